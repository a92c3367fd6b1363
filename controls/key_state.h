#pragma once
// Which Shift and Ctrl keys are down, for handlers that tell the left key
// from the right one. The sides are known where the windowing system names
// the key in its key events (X11 and Wayland keysyms and key codes); where it
// does not, a held Shift or Ctrl counts as both its left and its right key.
#include <Qt>

namespace vx {

inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_LSHIFT = 0xA0;
inline constexpr int VK_RSHIFT = 0xA1;
inline constexpr int VK_LCONTROL = 0xA2;
inline constexpr int VK_RCONTROL = 0xA3;

// Starts following key events application-wide (once; later calls do
// nothing). IsKeyDown installs it too, but only events after installation
// tell the sides apart.
void InstallKeyStateTracker();

// Whether the key is down. mods are the modifiers of the event being
// handled: a modifier they do not hold is up whatever was seen before.
bool IsKeyDown(int vk, Qt::KeyboardModifiers mods);

} // namespace vx
