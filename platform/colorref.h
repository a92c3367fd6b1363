/*
 * Packs and unpacks 8-bit colour channels with red in the lowest byte, and converts to and from
 * QColor without its alpha.
 */
#pragma once
// Windows colours are COLORREF values 0x00BBGGRR.
#include <QColor>
#include <cstdint>

namespace vx {

using COLORREF = std::uint32_t;

// RGB(255, 128, 0) gives 0x000080FF; a channel of 256 wraps to 0.
constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return c & 0xFF; }
constexpr int GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }

inline QColor toQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline COLORREF fromQColor(const QColor& q) { return RGB(q.red(), q.green(), q.blue()); }

} // namespace vx
