#pragma once
// The shape every window of the tool shares: a fixed border without
// minimise and maximise boxes, centred on the screen, in the design font,
// and topmost while the client that started the tool wants it.
#include <QFont>

class QWidget;

namespace falbrek {

// Fixed border, title and close box only.
void SetFixedToolWindow(QWidget* w);
// The design font of the windows before a language is applied.
QFont DesignFont();
void CentreOnScreen(QWidget* w);
// Keeps the window above all others without moving or resizing it.
void MakeTopmost(QWidget* w);

} // namespace falbrek
