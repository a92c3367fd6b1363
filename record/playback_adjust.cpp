/*
 * Shows a small popup whose two sliders set brightness and contrast for the playback channels of
 * the live engine. Both slider signals end in apply, which writes the value to the channels and
 * shows or hides the tip; the constructor calls it too, so the engine starts out matching the
 * sliders. Rejecting only hides the popup, so its settings last as long as the object.
 */
#include "record/playback_adjust.h"

#include <QBitmap>
#include <QPainter>
#include <QPixmap>

#include "controls/bitmap_cache.h"
#include "controls/tip_window.h"
#include "link/record_services.h"
#include "live/vx_live_control.h"
#include "record/time_slider.h"

namespace {
constexpr QRgb kTransparent = 0xFFFF00FF;
constexpr int kFirstChannel = kRecordingSlots;
} // namespace

CPlaybackAdjust::CPlaybackAdjust(QWidget* parent, VXLiveControl* live)
    : QDialog(parent, Qt::Tool), m_live(live) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(QStringLiteral("Adjust"));
    setFixedSize(kWidth, kHeight);
    m_brightness = new CCustomSlider(this);
    m_contrast = new CCustomSlider(this);
    m_brightness->setObjectName(QString::number(kBrightness));
    m_contrast->setObjectName(QString::number(kContrast));
    m_brightness->setGeometry(40, 10, 160, 22);
    m_contrast->setGeometry(40, 44, 160, 22);
    m_tip = new TipWindow();
    m_tip->Create(this);
    for (CCustomSlider* s : {m_brightness, m_contrast}) {
        connect(s, &QSlider::valueChanged, this, [this, s] { apply(s); });
        connect(s, &QSlider::sliderMoved, this, [this, s] { apply(s); });
        s->SetReleased([this] { m_tip->HideTip(); });
        apply(s);
    }
    hide();
}

void CPlaybackAdjust::apply(CCustomSlider* slider) {
    // Looked up on each call when no engine was given, so an engine started later is still found.
    VXLiveControl* live = m_live ? m_live : VXLiveControl::Current();
    const int p = slider->sliderPosition();
    const bool brightness = slider == m_brightness;
    if (live)
        for (int c = kFirstChannel; c < kFirstChannel + kPlaybackPanes; ++c) {
            // At the start position 70 the engine gets brightness -50 or contrast 30, while the
            // tip shows 0.
            if (brightness)
                live->SetModuleBrightness(c, p - 120);
            else
                live->SetModuleContrast(c, p - 40);
        }
    if (slider->Dragging()) {
        m_tip->SetText(QString::asprintf("%2d", p - 70));
        m_tip->SetPosition(9, brightness ? 18 : 61);
        m_tip->ShowTip();
    } else {
        m_tip->HideTip();
    }
}

void CPlaybackAdjust::LoadSkin(const std::string& skinFolder) {
    std::string path = skinFolder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    const QImage* pic = BitmapCache::Instance().Get(path + "playback.bmp");
    m_picture = pic ? *pic : QImage();
    update();
}

void CPlaybackAdjust::ShowAt(const QPoint& opt) {
    // The popup is 210 by 76, so it ends 3 pixels left of the button and 2 above it. As a tool
    // window it needs screen coordinates.
    QPoint at(opt.x() - 213, opt.y() - 78);
    if (parentWidget())
        at = parentWidget()->mapToGlobal(at);
    move(at);
    show();
}

void CPlaybackAdjust::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (m_picture.isNull())
        return;
    // Magenta lets the dialog's own background show through.
    QPixmap pic = QPixmap::fromImage(m_picture);
    pic.setMask(QBitmap::fromImage(m_picture.createMaskFromColor(kTransparent, Qt::MaskInColor)));
    p.drawPixmap(0, 0, pic);
}

// Does not call QDialog::reject, so no finished signal is sent.
void CPlaybackAdjust::reject() {
    m_tip->HideTip();
    hide();
}
