/*
 * A slider drawn from bitmap resources: a channel, a thumb, and for both an optional active
 * picture. Loading cuts out the transparent colour through masks, and the channel's size sets the
 * size of the widget. PosToPixel and PixelToPos convert between the position and the pixel of the
 * thumb's centre; mouse input goes through moveThumbTo, and each change of position ends in
 * SetPos, which clamps it and asks for a repaint. The range should be set before the first SetPos,
 * since that call also fixes the position a right click returns to.
 */
#include "controls/bitmap_slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>

#include "controls/bitmap_resource.h"

namespace {

const QRgb kMaskClear = 0xFFFFFFFF; // transparent here
const QRgb kMaskSolid = 0xFF000000;

// The mask of a picture (white where it has the transparent colour, black
// elsewhere); the picture's transparent pixels are turned black, so that
// mask-then-picture shows what lay underneath there.
QImage makeMask(QImage& pic, vx::COLORREF colour, int px, int py) {
    QRgb key;
    if (colour == BitmapSlider::kPixelColour) {
        px = std::clamp(px, 0, pic.width() - 1);
        py = std::clamp(py, 0, pic.height() - 1);
        // The key is read before the loop below turns matching pixels black, and its alpha is
        // forced to opaque because the comparison does the same to each pixel.
        key = pic.pixel(px, py) | 0xFF000000;
    } else {
        key = vx::toQColor(colour).rgb();
    }
    QImage mask(pic.size(), QImage::Format_RGB32);
    for (int y = 0; y < pic.height(); ++y) {
        auto* src = reinterpret_cast<QRgb*>(pic.scanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(mask.scanLine(y));
        for (int x = 0; x < pic.width(); ++x) {
            const bool clear = (src[x] | 0xFF000000) == key;
            dst[x] = clear ? kMaskClear : kMaskSolid;
            if (clear)
                src[x] = 0xFF000000;
        }
    }
    return mask;
}

// Draws src of pic at target; with a mask only where the mask is solid.
void drawPart(QPainter& p, const QPoint& target, const QImage& pic, const QImage* mask, const QRect& src) {
    const QRect part = src.intersected(pic.rect());
    if (part.isEmpty())
        return;
    // If clipping cut off the left or top of src, the target moves by the same amount: a src
    // starting at x = -3 is drawn 3 pixels further right, so the rest stays in place.
    const QPoint at = target + (part.topLeft() - src.topLeft());
    if (!mask || mask->isNull()) {
        p.drawImage(at, pic, part);
        return;
    }
    QImage out(part.size(), QImage::Format_ARGB32);
    for (int y = 0; y < part.height(); ++y) {
        const int sy = part.y() + y;
        const auto* from = reinterpret_cast<const QRgb*>(pic.constScanLine(sy));
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        // The mask may be smaller than the picture, since paintEvent pairs a picture with the mask
        // of another one; pixels beyond the mask count as solid.
        const bool maskRow = sy < mask->height();
        const auto* m = maskRow ? reinterpret_cast<const QRgb*>(mask->constScanLine(sy)) : nullptr;
        for (int x = 0; x < part.width(); ++x) {
            const int sx = part.x() + x;
            const bool clear = m && sx < mask->width() && m[sx] == kMaskClear;
            to[x] = clear ? 0u : (from[sx] | 0xFF000000);
        }
    }
    p.drawImage(at, out);
}

// Converting a double outside the int range is undefined in C++, so such values stop at the limits
// first.
int toInt(double v) {
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v); // truncated toward zero
}

} // namespace

BitmapSlider::BitmapSlider(QWidget* parent, int controlId) : QWidget(parent), m_id(controlId) {
    setObjectName(QString::number(controlId));
    setFocusPolicy(Qt::ClickFocus);
}

BitmapSlider::~BitmapSlider() = default;

// Fills out with a picture and, if activeId is not 0, its active partner. Either one missing fails
// the whole load and may leave out half filled, so callers pass a local object and take it over
// only on success.
bool BitmapSlider::loadPictures(Pictures& out, int id, int activeId, bool transparent, vx::COLORREF colour, int x,
                                int y) {
    out = Pictures{};
    out.picture = vx::loadBitmapResource(id);
    if (out.picture.isNull())
        return false;
    if (transparent)
        out.mask = makeMask(out.picture, colour, x, y);
    if (activeId != 0) {
        out.active = vx::loadBitmapResource(activeId);
        if (out.active.isNull())
            return false;
        if (transparent)
            out.activeMask = makeMask(out.active, colour, x, y);
        out.hasActive = true;
    }
    return true;
}

void BitmapSlider::unloadChannel() {
    m_channel = Pictures{};
    m_channelLoaded = false;
    m_channelTransparent = false;
}

void BitmapSlider::unloadThumb() {
    m_thumb = Pictures{};
    m_thumbLoaded = false;
    m_thumbTransparent = false;
}

// The Load and Set variants differ only in keepOldOnFailure: with it a failed load leaves the old
// channel on screen, without it the channel is emptied. An id of 0 is a request to remove the
// channel and counts as success.
bool BitmapSlider::applyChannel(int channelId, int activeId, bool transparent, vx::COLORREF colour, int x, int y,
                                bool keepOldOnFailure) {
    if (channelId == 0) {
        unloadChannel();
        update();
        return true;
    }
    Pictures pics;
    if (!loadPictures(pics, channelId, activeId, transparent, colour, x, y)) {
        if (!keepOldOnFailure) {
            unloadChannel();
            update();
        }
        return false;
    }
    m_channel = std::move(pics);
    m_width = m_channel.picture.width();
    m_height = m_channel.picture.height();
    // The widget takes the size of the normal picture, and m_width and m_height feed the travel
    // calculation, so a new channel also changes where the thumb sits.
    resize(m_width, m_height);
    m_channelTransparent = transparent;
    m_channelLoaded = true;
    update();
    return true;
}

bool BitmapSlider::applyThumb(int thumbId, int activeId, bool transparent, vx::COLORREF colour, int x, int y,
                              bool keepOldOnFailure) {
    if (thumbId == 0) {
        unloadThumb();
        update();
        return true;
    }
    Pictures pics;
    if (!loadPictures(pics, thumbId, activeId, transparent, colour, x, y)) {
        if (!keepOldOnFailure) {
            unloadThumb();
            update();
        }
        return false;
    }
    m_thumb = std::move(pics);
    m_thumbW = m_thumb.picture.width();
    m_thumbH = m_thumb.picture.height();
    // Without a channel picture the thumb's travel is measured on the widget's own size at this
    // moment.
    if (!m_channelLoaded) {
        m_width = width();
        m_height = height();
    }
    m_thumbTransparent = transparent;
    m_thumbLoaded = true;
    update();
    return true;
}

bool BitmapSlider::LoadChannelPictures(int channelId, int activeId, bool transparent, vx::COLORREF colour, int x,
                                       int y) {
    return applyChannel(channelId, activeId, transparent, colour, x, y, false);
}

bool BitmapSlider::LoadThumbPictures(int thumbId, int activeId, bool transparent, vx::COLORREF colour, int x, int y) {
    return applyThumb(thumbId, activeId, transparent, colour, x, y, false);
}

bool BitmapSlider::SetChannelBitmaps(int channelId, int activeId, bool transparent, vx::COLORREF colour, int x,
                                     int y) {
    return applyChannel(channelId, activeId, transparent, colour, x, y, true);
}

bool BitmapSlider::SetThumbBitmaps(int thumbId, int activeId, bool transparent, vx::COLORREF colour, int x, int y) {
    return applyThumb(thumbId, activeId, transparent, colour, x, y, true);
}

void BitmapSlider::SetRangeMin(int value, bool redraw) {
    // Only the reset position is pulled into the new range here; m_pos is clamped by SetPos alone,
    // so call that after narrowing the range.
    m_min = value;
    if (m_hasReset && m_resetPos < m_min)
        m_resetPos = m_min;
    if (redraw)
        update();
}

void BitmapSlider::SetRangeMax(int value, bool redraw) {
    m_max = value;
    if (m_hasReset && m_resetPos > m_max)
        m_resetPos = m_max;
    if (redraw)
        update();
}

void BitmapSlider::SetRange(int minimum, int maximum, bool redraw) {
    SetRangeMin(minimum, false);
    SetRangeMax(maximum, redraw);
}

void BitmapSlider::SetPos(int position) {
    // The lower limit is applied last and wins if the range is reversed. With a range of 0 to 10 a
    // first SetPos(15) stores 10, and 10 becomes the reset position too.
    m_pos = std::max(std::min(position, m_max), m_min);
    if (!m_hasReset) {
        m_hasReset = true;
        m_resetPos = m_pos;
    }
    update();
}

void BitmapSlider::SetMargins(int left, int top, int right, int bottom) {
    m_marginLeft = left;
    m_marginTop = top;
    m_marginRight = right;
    m_marginBottom = bottom;
}

void BitmapSlider::ShowFocusRect(bool flag, bool redraw) {
    m_drawFocusRect = flag;
    if (redraw)
        update();
}

void BitmapSlider::SetVertical(bool vertical) {
    m_vertical = vertical;
    update();
}

// Gives the centre of the thumb, not its edge. With a width of 200, no margins, a thumb of 20 and
// a range of 0 to 100, the travel is 180 and position 50 lands on 90 + 10 = 100. The span is a
// double because max - min may not fit an int.
int BitmapSlider::PosToPixel(int position) const {
    const double span = double(m_max) - double(m_min);
    // An empty range keeps the thumb at the start of its travel.
    const double ratio = span == 0 ? 0.0 : (double(position) - double(m_min)) / span;
    if (m_vertical) {
        const int travel = m_height - m_marginBottom - m_thumbH - m_marginTop;
        return m_marginTop + toInt(ratio * travel) + m_thumbH / 2;
    }
    const int travel = m_width - m_marginRight - m_thumbW - m_marginLeft;
    return m_marginLeft + toInt(travel * ratio) + m_thumbW / 2;
}

int BitmapSlider::PixelToPos(int pixel) const {
    const double span = double(m_max) - double(m_min);
    int travel, from;
    if (m_vertical) {
        travel = m_height - m_marginBottom - m_marginTop - m_thumbH;
        from = pixel - m_thumbH / 2 - m_marginTop;
    } else {
        travel = m_width - m_marginRight - m_marginLeft - m_thumbW;
        from = pixel - m_thumbW / 2 - m_marginLeft;
    }
    // No travel: every pixel is the start.
    if (travel == 0)
        return m_min;
    // The distance from the minimum is cut to a whole number before the minimum is added, so
    // negative ranges round the same way as positive ones: in -10 to 10 a distance of 5.5 becomes
    // 5 and gives -5, where cutting the sum -4.5 would give -4.
    return toInt(double(m_min) + toInt(double(from) / travel * span));
}

void BitmapSlider::moveThumbTo(int pointer) {
    const int half = thumbExtent() / 2;
    const int lo = (m_vertical ? m_marginTop : m_marginLeft) + half;
    const int hi = (m_vertical ? m_height - m_marginBottom : m_width - m_marginRight) - half;
    int centre = pointer - m_grabOffset;
    centre = std::max(std::min(centre, hi), lo);
    // Both conversions round down, so converting an unmoved thumb back could lose a step. With a
    // travel of 180, a thumb of 20 and a range of 0 to 100, position 1 sits at pixel 11, but pixel
    // 11 converts to 0. Comparing pixels first keeps a plain click on the thumb from changing the
    // value or emitting a signal.
    if (centre != PosToPixel(m_pos)) {
        SetPos(PixelToPos(centre));
        emit sliderMoving(m_id, m_pos);
    }
}

void BitmapSlider::mousePressEvent(QMouseEvent* e) {
    if (!m_enabled)
        return;
    const int at = axis(e->position().toPoint());
    if (e->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        m_dragging = true;
        const int centre = PosToPixel(m_pos);
        // A press on the thumb remembers its distance from the centre, so the thumb does not jump;
        // elsewhere the centre goes to the pointer. With the centre at 100 and a thumb of 20, a
        // press at 106 keeps an offset of 6, while one at 150 uses 0.
        m_grabOffset = std::abs(at - centre) > thumbExtent() / 2 ? 0 : at - centre;
        moveThumbTo(at);
        // moveThumbTo repaints only if the thumb moved, but the active thumb picture has to appear
        // in any case.
        update();
    } else if (e->button() == Qt::RightButton) {
        // Before the first SetPos there is no position to return to, so the click does nothing.
        if (m_hasReset) {
            SetPos(m_resetPos);
            update();
            emit sliderMoving(m_id, m_pos);
            emit sliderMoveEnded(m_id, m_pos);
        }
    }
}

void BitmapSlider::mouseMoveEvent(QMouseEvent* e) {
    if (!m_enabled || !m_dragging)
        return;
    moveThumbTo(axis(e->position().toPoint()));
}

void BitmapSlider::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_enabled || e->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    update();
    emit sliderMoveEnded(m_id, m_pos);
}

void BitmapSlider::keyPressEvent(QKeyEvent* e) {
    if (!m_enabled)
        return;
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        // The test avoids integer overflow at the lowest int; the limits of the range are kept by
        // SetPos.
        SetPos(m_pos - (m_pos == INT_MIN ? 0 : 1));
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        SetPos(m_pos + (m_pos == INT_MAX ? 0 : 1));
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // These keys are taken without moving the thumb, but like the arrow keys they still emit
        // sliderMoveEnded below.
        break;
    default:
        QWidget::keyPressEvent(e);
        return;
    }
    emit sliderMoveEnded(m_id, m_pos);
}

void BitmapSlider::focusInEvent(QFocusEvent* e) {
    m_hasFocus = true;
    update();
    QWidget::focusInEvent(e);
}

void BitmapSlider::focusOutEvent(QFocusEvent* e) {
    m_hasFocus = false;
    update();
    QWidget::focusOutEvent(e);
}

void BitmapSlider::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) {
        m_enabled = isEnabled();
        // Disabling ends a drag at once and without sliderMoveEnded, because the release handler
        // returns early while disabled.
        if (!m_enabled)
            m_dragging = false;
        update();
    }
    QWidget::changeEvent(e);
}

void BitmapSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A transparent channel lets the parent's background show through; any
    // other slider starts from its own background colour.
    if (!m_channelLoaded || !m_channelTransparent)
        p.fillRect(rect(), palette().color(backgroundRole()));

    // The thumb's centre is also the seam between the two channel pictures: at pixel 60 of a
    // 200-pixel channel the active one covers 0 to 59 and the normal one the other 140.
    const int pixel = PosToPixel(m_pos);
    if (m_channelLoaded) {
        const QImage& normal = m_channel.picture;
        const QImage* normalMask = m_channelTransparent ? &m_channel.mask : nullptr;
        if (m_channel.hasActive && m_enabled) {
            // Active picture up to the thumb, the normal one beyond; each
            // part through the other picture's mask, as the skin expects.
            const QImage* activeMask = m_channelTransparent ? &m_channel.activeMask : nullptr;
            QRect rest, done;
            if (m_vertical) {
                rest = QRect(0, pixel, normal.width(), std::max(0, normal.height() - pixel));
                done = QRect(0, 0, m_channel.active.width(), std::max(0, pixel));
            } else {
                rest = QRect(pixel, 0, std::max(0, normal.width() - pixel), normal.height());
                done = QRect(0, 0, std::max(0, pixel), m_channel.active.height());
            }
            drawPart(p, rest.topLeft(), normal, activeMask, rest);
            drawPart(p, done.topLeft(), m_channel.active, normalMask, done);
        } else {
            drawPart(p, QPoint(0, 0), normal, normalMask, normal.rect());
        }
    }

    // A disabled slider shows its normal channel picture without a thumb.
    if (m_thumbLoaded && m_enabled) {
        const QImage& pic = (m_dragging && m_thumb.hasActive) ? m_thumb.active : m_thumb.picture;
        // The mask of the normal thumb is used for the active picture too, so the two need the
        // same outline.
        const QImage* mask = m_thumbTransparent ? &m_thumb.mask : nullptr;
        const QPoint at = m_vertical ? QPoint(m_marginLeft, pixel - m_thumbH / 2)
                                     : QPoint(pixel - m_thumbW / 2, m_marginTop);
        drawPart(p, at, pic, mask, pic.rect());
    }

    if (m_drawFocusRect && m_hasFocus && m_enabled) {
        QPen pen(QColor(0xE6, 0xE9, 0xEE));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom lines one pixel beyond the rectangle, hence
        // the smaller size to stay inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
