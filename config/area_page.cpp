/*
 * Gives settings pages a common frame: a skinned modal dialog with SAVE and CLOSE, helpers that
 * use a cell's ON or OFF text as its value, and a scroller that shows many channels through a
 * fixed set of rows. SAVE goes through SaveArea and closes only on success, while leaving any
 * other way reloads the values through LoadArea. The scroller calls its store function for the
 * rows on view before it moves and its show function afterwards, so edits are not lost by
 * scrolling.
 */
#include "config/area_page.h"

#include <QPainter>
#include <algorithm>

#include "config/config_st_dlg.h"
#include "controls/bitmap_resource.h"
#include "platform/fonts.h"
#include "platform/msgbox.h"
#include "platform/paths.h"

namespace {
const QString kSaveFailed = QStringLiteral("The settings could not be written to the working copy.");
} // namespace

QRect DluRect(int x, int y, int w, int h) {
    using vx::fonts::dluToPixelsX;
    using vx::fonts::dluToPixelsY;
    return QRect(dluToPixelsX(x), dluToPixelsY(y), dluToPixelsX(w), dluToPixelsY(h));
}

void OffsetControl(QWidget* dialog, QWidget* control, int dx, int dy, int dw, int dh) {
    const QPoint at = GetControlOffset(dialog, control);
    control->setGeometry(at.x() + dx, at.y() + dy, control->width() + dw, control->height() + dh);
}

// Both corners are mapped to the dialog's top-level window and subtracted, so the control need not
// be a direct child of the dialog, but it must lie inside that window.
QPoint GetControlOffset(QWidget* dialog, QWidget* control) {
    return control->mapTo(dialog->window(), QPoint(0, 0)) - dialog->mapTo(dialog->window(), QPoint(0, 0));
}

void ToggleOnOff(QAbstractButton* cell) {
    if (cell->text() == QLatin1String("ON"))
        cell->setText(QStringLiteral("OFF"));
    else if (cell->text() == QLatin1String("OFF"))
        cell->setText(QStringLiteral("ON"));
}

// Values other than 0 and 1 leave the cell's text as it was.
void ShowOnOff(QAbstractButton* cell, int value) {
    if (value == 1)
        cell->setText(QStringLiteral("ON"));
    else if (value == 0)
        cell->setText(QStringLiteral("OFF"));
}

// The reverse of ShowOnOff; a cell with some other text leaves the field unchanged.
void StoreOnOff(const QAbstractButton* cell, int& field) {
    if (cell->text() == QLatin1String("ON"))
        field = 1;
    else if (cell->text() == QLatin1String("OFF"))
        field = 0;
}

AreaPage::AreaPage(CConfig_STDlg* container, int templateId, const char* title)
    : QDialog(container, Qt::Dialog | Qt::FramelessWindowHint), m_container(container),
      m_title(QString::fromLatin1(title)) {
    setObjectName(QString::number(templateId));
    setModal(true);
    setFixedSize(DluRect(0, 0, 452, 238).size());
    if (container)
        move(container->mapToGlobal(QPoint(0, 0)) + QPoint(10, 10));
    m_background = Picture(4024);
    // normal, pressed of SAVE, then of CLOSE
    const int ids[4] = {4021, 4018, 4019, 4020};
    for (int i = 0; i < 4; ++i)
        m_buttonPictures[std::size_t(i)] = Picture(ids[i]);
    m_save = new CSkinButton(this);
    m_save->setObjectName(QStringLiteral("1"));
    m_save->setText(QStringLiteral("SAVE"));
    m_save->setGeometry(DluRect(311, 211, 48, 20));
    m_save->SetBitmaps(&m_buttonPictures[0], &m_buttonPictures[1], &m_buttonPictures[0], &m_buttonPictures[0]);
    m_close = new CSkinButton(this);
    m_close->setObjectName(QStringLiteral("2"));
    m_close->setText(QStringLiteral("CLOSE"));
    m_close->setGeometry(DluRect(366, 211, 48, 20));
    m_close->SetBitmaps(&m_buttonPictures[2], &m_buttonPictures[3], &m_buttonPictures[2], &m_buttonPictures[2]);
    connect(m_save, &QAbstractButton::clicked, this, &AreaPage::OnBnClickedOk);
    connect(m_close, &QAbstractButton::clicked, this, &AreaPage::OnBnClickedCancel);
}

// Without a container there is no base folder, so the image is null; paintEvent then falls back to
// a plain fill.
QImage AreaPage::Picture(int id) const {
    if (!m_container)
        return {};
    const std::string path = m_container->State().baseFolder + "res/Dorvik/" + std::to_string(id) + ".bmp";
    return vx::readBmpFile(vx::paths::resolve(path));
}

CSkinButton* AreaPage::MakeCell(int id, const QRect& geometry, vx::COLORREF fill, const QString& text) {
    auto* cell = new CSkinButton(this);
    cell->setObjectName(QString::number(id));
    cell->setGeometry(geometry);
    cell->SetColors(fill == skin::kValue ? skin::kFill : fill, fill, skin::kActive, skin::kInner);
    cell->setText(text);
    cell->SetShowText(true);
    cell->SetTextColor(skin::kText);
    cell->SetCheckedTextColor(skin::kText);
    return cell;
}

// The dialog is accepted only after SaveArea reports success.
void AreaPage::OnBnClickedOk() {
    if (!SaveArea()) {
        // The edits stay on the page, so the operator can try again or close.
        vx::MessageBox(this, kSaveFailed, QStringLiteral("Dorvik"), vx::MB_OK | vx::MB_ICONEXCLAMATION);
        return;
    }
    QDialog::accept();
}

// LoadArea puts the stored values back before the page closes. m_closing turns away a second entry
// while that runs, and the base class reject is named explicitly because the override would lead
// back here.
void AreaPage::OnBnClickedCancel() {
    if (m_closing)
        return;
    m_closing = true;
    LoadArea();
    QDialog::reject();
    m_closing = false;
}

// Qt sends Escape and the window's close request through reject, so these discard edits just as
// CLOSE does.
void AreaPage::reject() { OnBnClickedCancel(); }

void AreaPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!m_background.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(rect(), m_background, m_background.rect());
    } else {
        p.fillRect(rect(), vx::toQColor(skin::kInner));
    }
    p.setFont(vx::fonts::fromHeight(QStringLiteral("Arial Bold"), 18, vx::fonts::FW_BOLD));
    p.setPen(Qt::black);
    // The title is drawn 30 times in black, at x 40 to 45 and y 33 to 37, and once in white at
    // (42, 35), which leaves a dark outline around the letters.
    for (int x = 40; x <= 45; ++x)
        for (int y = 33; y <= 37; ++y)
            p.drawText(QPoint(x, y), m_title);
    p.setPen(Qt::white);
    p.drawText(QPoint(42, 35), m_title);
}

ChannelRows::ChannelRows(QScrollBar* bar, std::function<void(int)> store, std::function<void(int)> show)
    : QObject(bar), m_bar(bar), m_store(std::move(store)), m_show(std::move(show)) {
    connect(bar, &QAbstractSlider::actionTriggered, this, &ChannelRows::onAction);
    connect(bar, &QAbstractSlider::sliderReleased, this, &ChannelRows::onReleased);
}

// With no more channels than rows the range is 0 to 0 and the bar cannot move. Nothing is stored
// here, and moveTo is called directly because setValue raises no slider action.
void ChannelRows::Reset(int maxChan) {
    m_bar->setRange(0, std::max(0, maxChan - kRows));
    m_bar->setValue(0);
    moveTo(0);
}

// Channels count from 0 inside and from 1 on the labels: with first at 16, the top row reads 17.
void ChannelRows::moveTo(int first) {
    m_first = first;
    for (int r = 0; r < kRows; ++r)
        if (QAbstractButton* label = m_labels[std::size_t(r)])
            label->setText(QString::number(first + r + 1));
    if (m_show)
        m_show(first);
}

// Page steps land on multiples of kRows: if kRows were 16, position 20 would page back to 0 or on
// to 32. A result outside the range, such as -1, is clamped by the slider.
int ChannelRows::StepTarget(int action, int pos) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        return pos - 1;
    case QAbstractSlider::SliderSingleStepAdd:
        return pos + 1;
    case QAbstractSlider::SliderPageStepSub:
        return pos / kRows * kRows - kRows;
    case QAbstractSlider::SliderPageStepAdd:
        return pos / kRows * kRows + kRows;
    default:
        return pos;
    }
}

// Qt raises this signal when the slider position has moved but value() has not, so value() still
// gives the starting point for the step.
void ChannelRows::onAction(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderPageStepSub:
    case QAbstractSlider::SliderPageStepAdd:
        break;
    default:
        return; // thumb tracking moves the thumb only
    }
    // The bar has applied its own step already: ours replaces it.
    m_bar->setSliderPosition(StepTarget(action, m_bar->value()));
    // m_first still names the rows on view, so the edits are stored under their old channels
    // before moveTo changes it.
    if (m_store)
        m_store(m_first);
    moveTo(m_bar->sliderPosition());
}

// Ends a thumb drag: the rows stood still while it lasted, so one store and one move cover the
// whole distance.
void ChannelRows::onReleased() {
    if (m_store)
        m_store(m_first);
    moveTo(m_bar->sliderPosition());
}
