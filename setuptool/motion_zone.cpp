/*
 * Lets the user mark a channel's motion cells with the mouse on a picture and keeps the marks as
 * packed bits in the settings records. ZoneEditor holds a working copy of the cells, which the
 * mouse handlers change and paintEvent draws. The dialog unpacks the stored bits into the editor
 * in ShowZone and packs them back only when OK is pressed, so Cancel leaves the records as they
 * were. FormLoad has to run after construction, because the constructor only builds the controls.
 */
#include "setuptool/motion_zone.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <cstdio>

#include "platform/paths.h"
#include "setuptool/form_language.h"
#include "setuptool/setup_state.h"
#include "setuptool/window_frame.h"

namespace falbrek {

namespace {

// 240 / 15 gives NTSC rows of 16 pixels, as wide as the columns (352 / 22). PAL's 18 rows do not
// divide 240 evenly.
constexpr int kNtscRows = 15;
constexpr int kCells = kMotionZoneRows * kMotionZoneColumns;  // 396
constexpr int kChannels = kMaxHighestChannel + 1;

const QColor kPlainBackground(48, 52, 60);
const QColor kMarked(255, 40, 40, 150);
const QColor kGridLine(255, 255, 255, 90);

} // namespace

// The size is fixed because all cell arithmetic uses kWidth and kHeight, not the widget's current
// size. Without mouse tracking, move events come only while a button is held.
ZoneEditor::ZoneEditor(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MotionDetectCtrl"));
    setFixedSize(kWidth, kHeight);
    setMouseTracking(false);
}

// The old picture is dropped before the read, so a failed read cannot leave another channel's
// picture behind the cells. The path is kept even then.
void ZoneEditor::SetBackgroundPicture(const QString& path) {
    path_ = path;
    picture_ = QImage();
    QImage read(path, "JPG");
    if (!read.isNull())
        picture_ = read.scaled(kWidth, kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    update();
}

// Only the row count changes. Marks in rows 15 to 17 stay in cells_ and are returned by GetZone.
void ZoneEditor::VideoStandard(std::int16_t standard) {
    rows_ = standard == 0 ? kNtscRows : kMotionZoneRows;
    update();
}

ZoneCells ZoneEditor::GetZone() const { return cells_; }

void ZoneEditor::SetZone(const ZoneCells& cells) {
    cells_ = cells;
    update();
}

// Both edges come from the same rounded formula, so neighbouring cells meet without a gap. With 18
// rows, row 1 spans y 13 to 26 (13 pixels) and row 2 spans 26 to 40 (14 pixels).
QRect ZoneEditor::CellRect(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= kMotionZoneColumns)
        return {};
    const int x0 = column * kWidth / kMotionZoneColumns;
    const int x1 = (column + 1) * kWidth / kMotionZoneColumns;
    const int y0 = row * kHeight / rows_;
    const int y1 = (row + 1) * kHeight / rows_;
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

bool ZoneEditor::cellAt(const QPoint& p, int& row, int& column) const {
    // A drag can leave the widget. Integer division rounds towards zero, so without this test x =
    // -5 would count as column 0.
    if (p.x() < 0 || p.y() < 0 || p.x() >= kWidth || p.y() >= kHeight)
        return false;
    column = p.x() * kMotionZoneColumns / kWidth;
    row = p.y() * rows_ / kHeight;
    return row < rows_ && column < kMotionZoneColumns;
}

void ZoneEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (picture_.isNull())
        p.fillRect(rect(), kPlainBackground);
    else
        p.drawImage(0, 0, picture_);
    // The marks go over the picture, half transparent so that it shows through, and the grid goes
    // on top of both.
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < kMotionZoneColumns; ++c)
            if (cells_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])
                p.fillRect(CellRect(r, c), kMarked);
    p.setPen(kGridLine);
    for (int c = 1; c < kMotionZoneColumns; ++c) {
        const int x = c * kWidth / kMotionZoneColumns;
        p.drawLine(x, 0, x, kHeight - 1);
    }
    for (int r = 1; r < rows_; ++r) {
        const int y = r * kHeight / rows_;
        p.drawLine(0, y, kWidth - 1, y);
    }
}

void ZoneEditor::mousePressEvent(QMouseEvent* e) {
    int r = 0, c = 0;
    if (e->button() != Qt::LeftButton || !cellAt(e->position().toPoint(), r, c))
        return;
    std::uint8_t& cell = cells_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    cell = cell ? 0 : 1;
    // The state the first cell gets is kept for the whole drag, so crossing a cell twice does not
    // toggle it back.
    paintValue_ = cell;
    painting_ = true;
    update();
}

void ZoneEditor::mouseMoveEvent(QMouseEvent* e) {
    int r = 0, c = 0;
    if (!painting_ || !cellAt(e->position().toPoint(), r, c))
        return;
    std::uint8_t& cell = cells_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    // Repaints only when a cell really changes, not for each small move inside one.
    if (cell != paintValue_) {
        cell = paintValue_;
        update();
    }
}

void ZoneEditor::mouseReleaseEvent(QMouseEvent*) { painting_ = false; }

ZoneCells ConvertArraytoCtrlFormat(const SetupState& s, int channel) {
    ZoneCells cells{};
    const auto& zones = s.Records.Event.MotionZone;
    if (channel < 0 || channel >= static_cast<int>(zones.size()))
        return cells;
    const MotionZoneBits& bits = zones[static_cast<std::size_t>(channel)];
    // Cell k = 30 is row 1, column 8, and is read from bit 6 of byte 3.
    for (int k = 0; k < kCells; ++k)
        cells[static_cast<std::size_t>(k / kMotionZoneColumns)][static_cast<std::size_t>(k % kMotionZoneColumns)] =
            (bits[static_cast<std::size_t>(k / 8)] >> (k % 8)) & 1;
    return cells;
}

MotionZoneBits PackZoneCells(const ZoneCells& cells) {
    MotionZoneBits bits{};
    // Any non-zero cell counts as marked. The last one, row 17 and column 21, is k = 395 and sets
    // bit 3 of byte 49.
    for (int k = 0; k < kCells; ++k)
        if (cells[static_cast<std::size_t>(k / kMotionZoneColumns)][static_cast<std::size_t>(k % kMotionZoneColumns)])
            bits[static_cast<std::size_t>(k / 8)] = static_cast<std::uint8_t>(bits[static_cast<std::size_t>(k / 8)] | (1u << (k % 8)));
    return bits;
}

QString ZonePicturePath(int channel) {
    if (channel < 0 || channel >= kChannels)
        return {};
    char name[40];
    std::snprintf(name, sizeof name, "tmp/MotionDetectImage_CH%02d.jpg", channel);
    return QString::fromStdString(vx::paths::programFile(name));
}

MotionDetectionZoneForm::MotionDetectionZoneForm(SetupState& s, int channel, QWidget* parent)
    : QDialog(parent), s_(s), channel_(channel) {
    setObjectName(QStringLiteral("MotionDetectionZoneForm"));
    setWindowTitle(QStringLiteral("Detection Zone"));
    SetFixedToolWindow(this);
    setFont(DesignFont());
    setModal(true);
    editor_ = new ZoneEditor(this);
    editor_->move(12, 12);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdDetectionSave"));
    ok->setGeometry(12 + ZoneEditor::kWidth - 196, 12 + ZoneEditor::kHeight + 10, 94, 28);
    connect(ok, &QPushButton::clicked, this, [this] { cmdDetectionSave_Click(); });
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cmdDetectionCancel"));
    cancel->setGeometry(12 + ZoneEditor::kWidth - 94, 12 + ZoneEditor::kHeight + 10, 94, 28);
    connect(cancel, &QPushButton::clicked, this, [this] { cmdDetectionCancel_Click(); });
    setFixedSize(ZoneEditor::kWidth + 24, ZoneEditor::kHeight + 60);
}

void MotionDetectionZoneForm::FormLoad() {
    ModIcon::SetFormIcon(this, kIconFile);
    editor_->VideoStandard(s_.CurrentVideoType);
    ShowZone(channel_);
    ApplyTopmostRule(this, s_.NotifyFlag);
    CentreOnScreen(this);
}

// Reads the records again, so marks not yet saved are replaced. Channel -1 gives an empty grid and
// no picture path.
void MotionDetectionZoneForm::ShowZone(int channel) {
    const ZoneCells cells = ConvertArraytoCtrlFormat(s_, channel);
    // The picture is the recorder's: only a start with its connection data
    // has one to show.
    if (s_.ConnectInfoGiven) {
        const QString path = ZonePicturePath(channel);
        if (!path.isEmpty())
            editor_->SetBackgroundPicture(path);
    }
    editor_->SetZone(cells);
}

void MotionDetectionZoneForm::ConvertCtrlFormattoArray(int channel) {
    auto& zones = s_.Records.Event.MotionZone;
    if (channel < 0 || channel >= static_cast<int>(zones.size()))
        return;
    // Replaces the channel's whole zone. Under NTSC the unseen rows go back with the marks they
    // were loaded with.
    zones[static_cast<std::size_t>(channel)] = PackZoneCells(editor_->GetZone());
}

void MotionDetectionZoneForm::cmdDetectionSave_Click() {
    ConvertCtrlFormattoArray(channel_);
    accept();
}

void MotionDetectionZoneForm::cmdDetectionCancel_Click() { reject(); }

} // namespace falbrek
