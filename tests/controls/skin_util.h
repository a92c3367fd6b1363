/*
 * Paints plain test pictures, writes them into the sandbox and feeds made-up mouse events to a
 * widget. The pointer helpers move, press and release all go through mouse, which uses sendEvent,
 * so the widget has handled the event by the time the call returns and no event loop is needed.
 */
#pragma once
// Small helpers of the skinned-control suites.
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <filesystem>
#include <string>

#include "platform/fonts.h"
#include "tests/support/sandbox.h"

namespace skintest {

inline QImage solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Writes a BMP below the sandbox's program folder; returns its full path.
inline std::string writeBmp(const std::string& rel, const QImage& img) {
    std::filesystem::path p = std::filesystem::path(vxtest::sandbox().programDir) / rel;
    // QImage::save does not create folders, so those named in rel are made first.
    std::filesystem::create_directories(p.parent_path());
    img.save(QString::fromStdString(p.string()), "BMP");
    return p.string();
}

inline QColor at(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

inline void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::NoButton,
                  Qt::MouseButtons held = Qt::NoButton) {
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
inline void move(QWidget* w, QPoint pos, Qt::MouseButtons held = Qt::NoButton) {
    mouse(w, QEvent::MouseMove, pos, Qt::NoButton, held);
}
inline void press(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton) {
    // Qt counts the button going down among the held ones; a release leaves it out.
    mouse(w, QEvent::MouseButtonPress, pos, b, b);
}
inline void release(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton) {
    mouse(w, QEvent::MouseButtonRelease, pos, b, Qt::NoButton);
}

// Shows a top-level widget and waits (bounded) until it is on screen.
inline bool showAndWait(QWidget* w) {
    w->show();
    for (int i = 0; i < 200; ++i) {
        if (w->windowHandle() && w->windowHandle()->isExposed())
            return true;
        // A turn ends when no event is pending or after about 10 ms, so the 200 turns are a limit
        // and not a fixed wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return false;
}

inline void setUpFonts() { vx::fonts::installSubstitutions(); }

} // namespace skintest
