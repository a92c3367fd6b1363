/*
 * Adds pausing, seeking and hover reports to a horizontal slider and leaves the handle itself to
 * QSlider. A left press pauses and starts a drag; moves during it and the release seek.
 */
#include "player/time_slider.h"

#include <QEvent>
#include <QMouseEvent>

namespace player {

CTimeSlider::CTimeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) { setMouseTracking(true); }

bool CTimeSlider::event(QEvent* e) {
    // Swallowed before dispatch: the keyboard never moves it.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
        e->accept();
        return true;
    }
    return QSlider::event(e);
}

void CTimeSlider::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        m_dragging = true;
        PauseForSlider();
    }
    QSlider::mousePressEvent(e);
}

void CTimeSlider::mouseMoveEvent(QMouseEvent* e) {
    // The base class moves the handle first, so the seek below sees its new position.
    QSlider::mouseMoveEvent(e);
    if (m_dragging)
        SeekToSlider(*this);
    if (!m_hover) {
        // The grab keeps moves coming from outside the rectangle, which is how leaving is noticed.
        grabMouse();
        m_hover = true;
    } else if (!rect().contains(e->position().toPoint())) {
        m_hover = false;
        releaseMouse();
    }
    OnSliderHover(m_hover);
}

void CTimeSlider::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        m_dragging = false;
        SeekToSlider(*this);
    }
    QSlider::mouseReleaseEvent(e);
}

} // namespace player
