/*
 * Sets the flags, font, position and stacking of a tool window; CentreOnScreen works from the
 * widget's current size, so the size must be settled before it is called.
 */
#include "setuptool/window_frame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace falbrek {

void SetFixedToolWindow(QWidget* w) {
    w->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowCloseButtonHint);
}

QFont DesignFont() { return QFont(QStringLiteral("Microsoft Sans Serif"), 8); }

void CentreOnScreen(QWidget* w) {
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    w->move(area.x() + (area.width() - w->width()) / 2, area.y() + (area.height() - w->height()) / 2);
}

void ApplyTopmostRule(QWidget* w, std::int16_t notifyFlag) {
    if (notifyFlag != 0 || (w->windowFlags() & Qt::WindowStaysOnTopHint))
        return;
    // Changing a window flag hides a widget that is shown, so geometry and visibility are read
    // first and put back afterwards.
    const QRect geometry = w->geometry();
    const bool visible = w->isVisible();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    w->setGeometry(geometry);
    if (visible)
        w->show();
}

} // namespace falbrek
