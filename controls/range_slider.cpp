/*
 * Draws and drives a slider that picks a sub-range of a numeric interval with two thumbs and a bar
 * between them. The setters store the values, clamp them in normalize and then turn them into
 * pixel geometry in layoutParts. Painting, pressing and dragging call layoutParts first and stop
 * when it fails, because the hit rectangles and the pixel-to-value scale come from it. A press
 * records the part and the grab offset, moves turn the pointer back into values, and the release
 * ends the drag. The client variant reports drag moves through rangeChanged, the player variant
 * through rangeChanging.
 */
#include "controls/range_slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

namespace {

const QColor kStockGray(128, 128, 128);

// Windows' raised edge one pixel inside r: light top and left, dark bottom
// and right.
void raisedEdge(QPainter& p, const QRect& r, const QPalette& pal) {
    const QRect in = r.adjusted(1, 1, -1, -1);
    // Needs at least two pixels each way after the inset, as the light lines stop one pixel short
    // to leave the corners to the dark ones.
    if (in.width() < 2 || in.height() < 2)
        return;
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(in.left(), in.top(), in.right() - 1, in.top());
    p.drawLine(in.left(), in.top(), in.left(), in.bottom() - 1);
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(in.left(), in.bottom(), in.right(), in.bottom());
    p.drawLine(in.right(), in.top(), in.right(), in.bottom());
}

void triangle(QPainter& p, const QPoint& a, const QPoint& b, const QPoint& c) {
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygon({a, b, c}));
}

} // namespace

CRangeSlider::CRangeSlider(QWidget* parent, Variant variant) : QWidget(parent), m_variant(variant) {
    setProperty("windowClass", QStringLiteral("MFCRangeSlider"));
    // Focus by Tab or click is what lets the arrow keys reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
}

void CRangeSlider::SetMinMax(double a, double b) {
    const double lo = std::min(a, b), hi = std::max(a, b);
    // Inverted values are kept negated with their ends swapped, so 0..100 is stored as -100..0 and
    // larger values lie further left. The rest of the code can then assume m_min <= m_max.
    m_min = m_inverted ? -hi : lo;
    m_max = m_inverted ? -lo : hi;
    normalize();
    layoutParts();
    update();
}

void CRangeSlider::SetRange(double left, double right) {
    m_left = m_inverted ? -right : left;
    m_right = m_inverted ? -left : right;
    normalize();
    layoutParts();
    update();
}

// Clamps the selection into the interval and calls notifyChanged for each end it moves. An end
// pushed past the other drags it along, so a selection of 120..130 in 0..100 collapses to
// 100..100.
void CRangeSlider::normalize() {
    if (m_variant == kPlayer && m_left > m_max) {
        m_left = m_max;
        notifyChanged(kLeftChanged);
    }
    if (m_left < m_min) {
        m_left = m_min;
        notifyChanged(kLeftChanged);
        if (m_right < m_left) {
            m_right = m_left;
            notifyChanged(kRightChanged);
        }
    }
    if (m_right > m_max) {
        m_right = m_max;
        notifyChanged(kRightChanged);
        if (m_left > m_right) {
            m_left = m_right;
            notifyChanged(kLeftChanged);
        }
    }
}

bool CRangeSlider::layoutParts() {
    const int h = height();
    m_thumb = h * 3 / 4;
    // The track excludes both thumbs: the left value sits at the left thumb's inner edge, the
    // right value at the right thumb's, so equal values make the thumbs touch instead of overlap.
    m_track = width() - 2 * m_thumb;
    const double range = m_max - m_min;
    // A narrow control or an empty range has nowhere to put the thumbs.
    if (m_track <= 0 || m_thumb <= 0 || !(range > 0.0) || !std::isfinite(range)) {
        m_leftRect = m_rightRect = QRect();
        return false;
    }
    // For a 240x40 control the thumb is 30 and the track 180. Values 25 and 75 in 0..100 give m_x1
    // = 45 and m_x2 = 135, so the right thumb starts at 165. Adding 0.5 rounds to the nearest
    // pixel.
    m_x1 = int(m_track * (m_left - m_min) / range + 0.5);
    m_x2 = int(m_track * (m_right - m_min) / range + 0.5);
    m_leftRect = QRect(m_x1, 0, m_thumb, h);
    m_rightRect = QRect(m_x2 + m_thumb, 0, m_thumb, h);
    return true;
}

// The corners are inclusive. When the thumbs touch, the right edge falls left of the left edge and
// the rectangle is invalid, which callers must test.
QRect CRangeSlider::barRect() const {
    return QRect(QPoint(m_x1 + m_thumb + 1, 1), QPoint(m_x2 + m_thumb - 1, height() - 2));
}

void CRangeSlider::paintEvent(QPaintEvent*) {
    if (!layoutParts())
        return;
    QPainter p(this);
    const QPalette& pal = palette();
    const int w = m_thumb, h = height();
    p.setPen(Qt::black);
    p.setBrush(kStockGray);
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    auto thumb = [&](const QRect& r, int part) {
        p.setPen(Qt::black);
        p.setBrush(pal.color(QPalette::Button));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        // The thumb being dragged loses its raised edge and so looks pressed.
        if (!(m_tracking && m_part == part))
            raisedEdge(p, r, pal);
    };
    thumb(m_leftRect, kLeftThumb);
    triangle(p, QPoint(m_x1 + w / 3, h / 3), QPoint(m_x1 + w / 3, 2 * h / 3), QPoint(m_x1 + 2 * w / 3, h / 2));
    thumb(m_rightRect, kRightThumb);
    const int r0 = m_x2 + w;
    triangle(p, QPoint(r0 + 2 * w / 3, h / 3), QPoint(r0 + 2 * w / 3, 2 * h / 3), QPoint(r0 + w / 3, h / 2));

    const QRect bar = barRect();
    if (bar.isValid())
        p.fillRect(bar, Qt::white);
    if (hasFocus()) {
        const QRect f = bar.adjusted(3, 3, -3, -3);
        if (f.isValid()) {
            QPen dots(Qt::black);
            dots.setStyle(Qt::DotLine);
            p.setPen(dots);
            p.setBrush(Qt::NoBrush);
            p.drawRect(f.adjusted(0, 0, -1, -1));
        }
    }
}

void CRangeSlider::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    update();
    if (m_tracking || !layoutParts())
        return;
    const QPoint pt = e->position().toPoint();
    // The hit area of the bar spans the full height, unlike the painted one.
    const QRect bar(QPoint(m_leftRect.right() + 1, 0), QPoint(m_rightRect.left() - 1, height() - 1));
    if (m_leftRect.contains(pt))
        m_part = kLeftThumb;
    else if (m_rightRect.contains(pt))
        m_part = kRightThumb;
    else if (bar.isValid() && bar.contains(pt))
        m_part = kBar;
    else
        return;
    const QPoint centre(m_part == kLeftThumb ? m_x1 + m_thumb / 2
                    : m_part == kRightThumb ? m_x2 + m_thumb + m_thumb / 2
                                            : (m_x1 + m_x2) / 2 + m_thumb,
                    height() / 2);
    // Keeping the distance from the part's centre stops the part from jumping to the pointer on
    // the first move.
    m_pressOffset = pt - centre;
    m_tracking = true;
    m_moved = false;
}

void CRangeSlider::mouseMoveEvent(QMouseEvent* e) {
    if (!m_tracking || !layoutParts())
        return;
    m_moved = true;
    const double p = e->position().x() - m_pressOffset.x();
    const double range = m_max - m_min;
    const double w = m_thumb;
    int code = kLeftChanged;
    if (m_part == kLeftThumb) {
        // Inverts layoutParts from the thumb's centre: with the 240x40 control, centre 60 gives
        // (60 - 15) / 180 * 100 = 25. The right thumb subtracts one and a half thumbs, its centre
        // lying one thumb further along.
        m_left = m_min + (p - w / 2) / m_track * range;
        m_left = std::max(std::min(m_left, m_right), m_min);
        // A non-negative m_fixed is the widest span allowed; the dragged end is held back while
        // the other stays put.
        if (m_fixed >= 0 && m_fixed < m_right - m_left)
            m_left = m_right - m_fixed;
        code = kLeftChanged;
    } else if (m_part == kRightThumb) {
        const double before = m_right;
        m_right = m_min + (p - 3 * w / 2) / m_track * range;
        m_right = std::min(std::max(m_right, m_left), m_max);
        if (m_fixed >= 0 && m_fixed < m_right - m_left)
            m_right = m_left + m_fixed;
        code = m_right != before || m_right == m_max ? kRightChanged : kLeftChanged;
    } else {
        // The bar moves both ends and keeps their distance. At a limit it stops with the span
        // intact: 25..75 dragged far right in 0..100 ends as 50..100.
        const double d = m_right - m_left;
        m_left = m_min + (p - w) / m_track * range - d / 2;
        m_right = m_left + d;
        if (m_left <= m_min) {
            m_left = m_min;
            m_right = m_min + d;
        }
        if (m_right >= m_max) {
            m_right = m_max;
            m_left = m_max - d;
        }
        code = kBothChanged;
    }
    if (m_variant == kClient)
        emit rangeChanged(code, 0);
    else
        emit rangeChanging(code, 0);
    layoutParts();
    update();
}

void CRangeSlider::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    if (m_variant == kClient) {
        if (!m_tracking)
            return;
        // A click on a thumb without any move widens the selection by one unit on that side;
        // SetRange clamps it at the limit.
        if (!m_moved && m_part == kLeftThumb)
            SetRange(GetLeft() - 1, GetRight());
        else if (!m_moved && m_part == kRightThumb)
            SetRange(GetLeft(), GetRight() + 1);
        emit rangeChanged(kBothChanged, 0);
        m_tracking = false;
        update();
        return;
    }
    if (m_tracking) {
        m_tracking = false;
        update();
    }
    emit rangeChanged(kBothChanged, m_part);
}

// The second press of a double click is no press of the control.
void CRangeSlider::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }

void CRangeSlider::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    if (m_variant == kPlayer || (key != Qt::Key_Left && key != Qt::Key_Right) ||
        (e->modifiers() & Qt::ControlModifier)) {
        e->ignore();
        return;
    }
    layoutParts();
    if (m_track <= 0 || (m_max - m_min) / m_track == 0.0)
        return;
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const int step = key == Qt::Key_Left ? -1 : 1;
    // Fractions are dropped before stepping, so 25.7..75.2 becomes 26..76 on Right. With Shift the
    // left end takes no step.
    double left = std::trunc(m_left), right = std::trunc(m_right);
    if (!shift)
        left += step;
    right += step;
    // A step that would leave the interval is refused as a whole, not clamped, so the span does
    // not shrink at the limits.
    if (left >= m_min && right <= m_max) {
        m_left = left;
        m_right = right;
    }
    emit rangeChanged(shift ? kLeftChanged : kBothChanged, 0);
    layoutParts();
    update();
}
