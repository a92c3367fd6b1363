#pragma once
// The shape every window of the tool shares: a fixed border without
// minimise and maximise boxes, centred on the screen, in the forms' font,
// and topmost while the client that started the tool wants it.
#include <QFont>

#include <cstdint>

class QWidget;

namespace falbrek {

// Fixed border, title and close box only.
void SetFixedToolWindow(QWidget* w);
// The design font of the windows before a language is applied.
QFont DesignFont();
void CentreOnScreen(QWidget* w);
// While the client that started the tool wants it (notify flag 0), the
// window stays above all others. Applied once, before the window is first
// shown: new flags on a shown window hide and show it again, which activates
// it again, so applying them at every activation would loop.
void ApplyTopmostRule(QWidget* w, std::int16_t notifyFlag);

} // namespace falbrek
