/*
 * Follows the Shift and Ctrl keys through an application-wide event filter and tells whether the
 * left, the right or either one is down. Tracker records presses and releases by side in the
 * shared KeyStates, and mouse events correct that record from their modifiers. IsKeyDown applies
 * the caller's modifiers in the same way before it reads, so a release that was never seen does
 * not leave a key down.
 */
#include "controls/key_state.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputEvent>
#include <QKeyEvent>
#include <QObject>

namespace vx {
namespace {

enum Side { kUnknown, kLeft, kRight };

// X keysyms and evdev-based key codes of the four keys.
constexpr quint32 kXkShiftL = 0xFFE1, kXkShiftR = 0xFFE2, kXkControlL = 0xFFE3, kXkControlR = 0xFFE4;
constexpr quint32 kKcShiftL = 50, kKcShiftR = 62, kKcControlL = 37, kKcControlR = 105;

struct KeyPair {
    bool left = false;
    bool right = false;
    bool unknown = false; // down without a known side
    void clear() { left = right = unknown = false; }
};

struct KeyStates {
    KeyPair shift, ctrl;
};

KeyStates& states() {
    static KeyStates s;
    return s;
}

// The fixed key codes are compared on these platforms only; elsewhere the same numbers may belong
// to other keys.
bool x11Like() {
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("xcb") || p.startsWith(QLatin1String("wayland"));
}

// The keysym decides first; the key code is the fallback when the keysym names neither side.
Side sideOf(const QKeyEvent* e, quint32 symL, quint32 symR, quint32 codeL, quint32 codeR) {
    const quint32 sym = e->nativeVirtualKey();
    if (sym == symL)
        return kLeft;
    if (sym == symR)
        return kRight;
    if (x11Like()) {
        const quint32 code = e->nativeScanCode();
        if (code == codeL)
            return kLeft;
        if (code == codeR)
            return kRight;
    }
    return kUnknown;
}

void keyEvent(KeyPair& k, bool down, Side side) {
    if (!down) {
        // A release without a known side cannot say which key went up, so it clears the whole
        // pair.
        if (side == kLeft)
            k.left = false;
        else if (side == kRight)
            k.right = false;
        else
            k.clear();
        // Once no known side is down, an unknown press is taken as ended too: a mouse event sets
        // unknown, then the left key's release clears it.
        if (!k.left && !k.right)
            k.unknown = false;
        return;
    }
    if (side == kLeft)
        k.left = true;
    else if (side == kRight)
        k.right = true;
    else
        k.unknown = true;
}

// A modifier an event does not hold is up; one it holds without a key seen
// counts as both sides.
void followModifiers(KeyPair& k, bool held) {
    if (!held)
        k.clear();
    else if (!k.left && !k.right)
        k.unknown = true;
}

class Tracker : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* ke = static_cast<QKeyEvent*>(e);
            const bool down = e->type() == QEvent::KeyPress;
            if (ke->key() == Qt::Key_Shift)
                keyEvent(states().shift, down, sideOf(ke, kXkShiftL, kXkShiftR, kKcShiftL, kKcShiftR));
            else if (ke->key() == Qt::Key_Control)
                keyEvent(states().ctrl, down, sideOf(ke, kXkControlL, kXkControlR, kKcControlL, kKcControlR));
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            // Mouse events carry the modifiers as well, which mends the record when a key changed
            // while another program had the keyboard.
            const auto m = static_cast<QInputEvent*>(e)->modifiers();
            followModifiers(states().shift, m & Qt::ShiftModifier);
            followModifiers(states().ctrl, m & Qt::ControlModifier);
            break;
        }
        default: break;
        }
        // The base filter returns false, so the events still reach their receivers.
        return QObject::eventFilter(o, e);
    }
};

} // namespace

void InstallKeyStateTracker() {
    static Tracker* tracker = nullptr;
    // Without an application object nothing is installed, and a later call tries again.
    if (tracker || !QCoreApplication::instance())
        return;
    tracker = new Tracker;
    tracker->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(tracker);
}

bool IsKeyDown(int vk, Qt::KeyboardModifiers mods) {
    InstallKeyStateTracker();
    const bool isShift = vk == VK_SHIFT || vk == VK_LSHIFT || vk == VK_RSHIFT;
    const bool isCtrl = vk == VK_CONTROL || vk == VK_LCONTROL || vk == VK_RCONTROL;
    if (!isShift && !isCtrl)
        return false;
    KeyPair& k = isShift ? states().shift : states().ctrl;
    // This writes to the shared record: Shift held but never seen sets unknown, and then both
    // VK_LSHIFT and VK_RSHIFT read as down.
    followModifiers(k, mods & (isShift ? Qt::ShiftModifier : Qt::ControlModifier));
    if (vk == VK_SHIFT || vk == VK_CONTROL)
        return k.left || k.right || k.unknown;
    const bool left = vk == VK_LSHIFT || vk == VK_LCONTROL;
    return (left ? k.left : k.right) || k.unknown;
}

} // namespace vx
