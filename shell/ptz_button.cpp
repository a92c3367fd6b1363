/*
 * Sends camera movement commands while a skin button is held and makes sure a started movement is
 * stopped. A left press asks m_finder for the target, keeps it in m_held and sends the button's
 * code; for directions a timer then raises the speed. Release, focus loss, hiding, a lost mouse
 * grab and window deactivation all lead to endPress.
 */
#include "shell/ptz_button.h"

#include "shell/vx_message_box.h"

#include <QEvent>
#include <QMouseEvent>

#include "link/net_manager.h"
#include "link/vx_net_server.h"

namespace {
constexpr int kStop = 1;
constexpr int kTour = 64;
// A button with this code sends no command and shows no notice.
constexpr int kNothing = 65;
} // namespace

PTZButton::PTZButton(QWidget* parent) : SkinButton(parent) {}

PTZButton::~PTZButton() { m_repeat.stop(); }

// Looked up again by peer number at each use, so no server pointer is kept during a hold.
VXNetServer* PTZButton::server(int peer) const {
    NetManager* m = NetManager::Instance();
    return m && peer >= 0 ? m->FindServer(peer) : nullptr;
}

void PTZButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        SkinButton::mousePressEvent(e);
        return;
    }
    Target t;
    VXNetServer* s = m_finder && m_finder(&t) ? server(t.peer) : nullptr;
    // No target: the press is ignored, without even the pressed picture.
    m_ignoreRelease = !s;
    if (!s)
        return;
    if (t.ptzEnabled) {
        // Repeats and the stop use this copy, so they reach the camera that was pressed even if
        // the finder would now name another.
        m_held = t;
        if (isDirection(m_code)) {
            s->SendPtz(t.camera, m_code, m_speed, 0);
            m_moving = true;
            if (!m_noRepeat)
                m_repeat.start(kRepeatMs, this);
        } else if (m_code == kTour) {
            // Each press toggles: the check mark records that the action runs. m_moving stays
            // false, so the release does not stop it.
            if (GetCheck()) {
                s->EndPtzAction(t.camera);
                SetCheck(0);
            } else {
                s->BeginPtzAction(t.camera);
                SetCheck(1);
            }
        } else if (m_code != kNothing) {
            s->SendPtz(t.camera, m_code, m_speed, m_preset);
            // Decides whether endPress has a stop to send for this code.
            m_moving = sendsStop(m_code);
        }
    } else if (m_code != kNothing) {
        // Otherwise the press would do nothing at all.
        VXMessageBox::ShowNotice("PTZ is not available.", "The recorder names no PTZ protocol for this camera.");
    }
    SkinButton::mousePressEvent(e);
}

void PTZButton::endPress() {
    m_repeat.stop();
    if (!m_moving)
        return;
    // Cleared before sending, so when several events end the same press, one stop goes out.
    m_moving = false;
    if (VXNetServer* s = server(m_held.peer))
        s->SendPtz(m_held.camera, kStop, 0, 0);
}

void PTZButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        // A release wherever it happens ends the press, shown pressed or not.
        endPress();
        // The base class never saw this press, so it does not get the release either.
        if (m_ignoreRelease) {
            m_ignoreRelease = false;
            return;
        }
    }
    SkinButton::mouseReleaseEvent(e);
}

void PTZButton::mouseMoveEvent(QMouseEvent* e) {
    if (m_ignoreRelease)
        return;
    SkinButton::mouseMoveEvent(e);
}

void PTZButton::timerEvent(QTimerEvent* e) {
    if (e->timerId() != m_repeat.timerId()) {
        SkinButton::timerEvent(e);
        return;
    }
    VXNetServer* s = m_moving ? server(m_held.peer) : nullptr;
    if (!s || !isDirection(m_code)) {
        m_repeat.stop();
        return;
    }
    // Each tick adds one speed step and sends it; at kTopSpeed further ticks send nothing and the
    // movement goes on until the stop.
    if (m_speed < kTopSpeed) {
        ++m_speed;
        s->SendPtz(m_held.camera, m_code, m_speed, 0);
    }
}

void PTZButton::focusOutEvent(QFocusEvent* e) {
    endPress();
    SkinButton::focusOutEvent(e);
}

void PTZButton::hideEvent(QHideEvent* e) {
    // A hidden button may not receive the release, so the movement is ended here.
    endPress();
    SkinButton::hideEvent(e);
}

bool PTZButton::event(QEvent* e) {
    // A grab taken away (a box that pops up during a hold) ends the press.
    if (e->type() == QEvent::UngrabMouse || e->type() == QEvent::WindowDeactivate)
        endPress();
    return SkinButton::event(e);
}
