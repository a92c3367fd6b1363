/*
 * Draws a button as one stretched picture picked by its check, hover, press and mark flags. The
 * mouse handlers keep the flags, and each paint turns them into a picture through choosePicture.
 * BuildFace renders that picture and the caption into an image, which paintEvent keeps and copies
 * to the widget. The slots are plain pointers: except for pictures held in m_owned, what they
 * point at must stay alive as long as the button may draw it.
 */
#include "controls/skin_button.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <string>

#include "controls/bitmap_cache.h"
#include "controls/bitmap_resource.h"
#include "platform/fonts.h"

namespace {
constexpr vx::COLORREF kDisabledText = 0x808080;

std::string join(std::string_view folder, std::string_view name) {
    std::string p(folder);
    p += name;
    return p;
}
} // namespace

SkinButton::SkinButton(QWidget* parent) : QAbstractButton(parent) {
    // Without tracking, moves arrive only while a mouse button is held, and hover is set from
    // moves.
    setMouseTracking(true);
}

SkinButton::~SkinButton() = default;

void SkinButton::LoadImageFiles(std::string_view folder, std::string_view normal, std::string_view pressed,
                                std::string_view checked, std::string_view checkedPressed, const char* mark) {
    BitmapCache& cache = BitmapCache::Instance();
    const std::string_view names[4] = {normal, pressed, checked, checkedPressed};
    const QImage* found[4];
    for (int i = 0; i < 4; ++i)
        found[i] = cache.Get(join(folder, names[i]));
    if (mark)
        m_slots[kMark] = cache.Get(join(folder, mark));
    for (int i = 0; i < 4; ++i) {
        // The slot is pointed elsewhere before the picture it may have used is freed, so it does
        // not dangle.
        m_slots[i] = found[i];
        m_owned[i].reset();
    }
}

void SkinButton::LoadBitmaps(int normal, int pressed, int checked, int checkedPressed) {
    const int ids[4] = {normal, pressed, checked, checkedPressed};
    for (int i = 0; i < 4; ++i) {
        QImage img = vx::loadBitmapResource(ids[i]);
        // An id that gives no picture empties its slot; in that state the button keeps its last
        // face.
        if (img.isNull()) {
            m_owned[i].reset();
            m_slots[i] = nullptr;
        } else {
            // This frees the slot's earlier picture, so the slot must be set again right after.
            m_owned[i] = std::make_unique<QImage>(std::move(img));
            m_slots[i] = m_owned[i].get();
        }
    }
}

void SkinButton::SetBitmaps(const QImage* normal, const QImage* pressed, const QImage* checked,
                            const QImage* checkedPressed, const QImage* mark) {
    const QImage* given[4] = {normal, pressed, checked, checkedPressed};
    for (int i = 0; i < 4; ++i) {
        m_slots[i] = given[i];
        m_owned[i].reset();
    }
    if (mark)
        m_slots[kMark] = mark;
}

void SkinButton::SetCheck(int value) {
    m_checked = value != 0;
    Redraw();
}

void SkinButton::Redraw() {
    // The choice also clears a stale pressed flag, shown or not.
    if (DrawsPictures())
        choosePicture();
    repaint();
}

const QImage* SkinButton::choosePicture() {
    // A press shows only while the pointer is over the button.
    const bool down = m_hover && m_pressed;
    const QImage* pic;
    if (m_checked)
        pic = m_slots[down ? kCheckedPressed : kChecked];
    else
        pic = m_slots[down ? kPressed : kNormal];
    if (!m_hover)
        m_pressed = false;
    // A mark with a picture wins over every state; without one the state's picture stands.
    if (m_mark && m_slots[kMark])
        pic = m_slots[kMark];
    return pic;
}

bool SkinButton::BuildFace(QImage& face) {
    const QImage* pic = choosePicture();
    if (!pic || pic->isNull())
        return false;
    QPainter p(&face);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(face.rect(), *pic, pic->rect());
    DrawCaption(p);
    return true;
}

void SkinButton::DrawCaption(QPainter& p) {
    if (!m_drawCaption)
        return;
    const int w = width(), h = height();
    const QString text = this->text();
    QFont f = vx::fonts::fromHeight(m_captionFace, m_captionHeight, vx::fonts::FW_BOLD);
    p.setFont(f);
    vx::COLORREF colour = m_checked ? m_checkedTextColor : m_textColor;
    if (m_disabledLook && !isEnabled())
        colour = kDisabledText;
    p.setPen(vx::toQColor(colour));
    // BuildFace has run choosePicture by now, so a press without hover is already cleared and does
    // not shift the caption.
    const bool moved = m_checked || m_pressed;
    // With height 24 and the default offsets the baseline is at 12 + 4 = 16, or 12 + 5 = 17 when
    // checked or pressed.
    const int y = h / 2 + (moved ? m_pressedOffY : m_offY);
    if (m_captionLeft) {
        p.drawText(QPoint(11, y), text);
        return;
    }
    const int x = w / 2 + (moved ? m_pressedOffX : m_offX);
    // Centred on the anchor, standing on the baseline through it.
    const int tw = QFontMetrics(f).horizontalAdvance(text);
    p.drawText(QPoint(x - tw / 2, y), text);
}

void SkinButton::paintEvent(QPaintEvent*) {
    QImage face(size(), QImage::Format_RGB32);
    if (!face.isNull() && BuildFace(face))
        m_face = std::move(face);
    // An empty slot draws nothing: the button keeps what it showed.
    if (!m_face.isNull()) {
        QPainter p(this);
        p.drawImage(0, 0, m_face);
    }
}

QSize SkinButton::sizeHint() const {
    if (const QImage* pic = m_slots[kNormal])
        return pic->size();
    return {40, 24};
}

void SkinButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        // Flags change before the base class runs, because its signals can run slots that read
        // them.
        m_pressed = true;
        m_capture = true;
        m_pressCancelled = false;
    }
    QAbstractButton::mousePressEvent(e);
}

void SkinButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        m_pressed = false;
        m_capture = false;
        m_pressCancelled = false;
    }
    QAbstractButton::mouseReleaseEvent(e);
}

void SkinButton::mouseMoveEvent(QMouseEvent* e) {
    // After a cancelled press the base class must not see moves, or it would set the button down
    // again when the pointer returns.
    if (!m_pressCancelled)
        QAbstractButton::mouseMoveEvent(e);
    const bool inside = rect().contains(e->position().toPoint());
    if (!m_capture) {
        // Without the capture only moves over the button count.
        if (!inside)
            return;
        m_capture = true;
        m_hover = true;
        Redraw();
    } else if (!inside) {
        // Hover is cleared before Redraw, so that choosePicture shows the state without a press
        // and drops m_pressed.
        m_hover = false;
        Redraw();
        m_capture = false;
        if ((e->buttons() & Qt::LeftButton) && !m_pressCancelled) {
            m_pressCancelled = true;
            // With down cleared, the base class does not emit clicked on the later release.
            setDown(false);
        }
    }
}

// While the left button is held, mouseMoveEvent handles leaving instead, since Qt keeps sending
// moves to the pressed widget.
void SkinButton::leaveEvent(QEvent* e) {
    // Qt tells us when the pointer has gone, capture or not.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        const bool wasHover = m_hover;
        m_hover = false;
        m_capture = false;
        if (wasHover)
            Redraw();
    }
    QAbstractButton::leaveEvent(e);
}
