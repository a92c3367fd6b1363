#pragma once
// Bilinear stretches of 32-bit pictures, done on the calling thread.
#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>

namespace vx {

// Stretches all of source over target of dest (both 32 bits a pixel),
// filtered between the four nearest pixels, pixel centres on pixel
// centres, edges repeated; only the part of target inside clip and dest is
// written. With opaque the fourth byte of each pixel written is 0xFF (what
// Qt expects of Format_RGB32), else it is filtered like the others.
// Channel threads stretch their tiles at once: Qt's painter would hand the
// rows of each to its one shared pool of threads and wait there. With
// pastCaches the pixels are written past the caches: for a picture that
// another thread reads next (a tile in a wall's back buffer), so that what
// this thread works on stays in them.
void StretchBilinear(const QImage& source, QImage& dest, const QRect& target, const QRect& clip, bool opaque,
                     bool pastCaches = false);

// Writes rows [first, first + count) of a picture, 4 bytes a pixel, no gap
// between rows, into out; false when it cannot.
using RowBands = std::function<bool(int first, int count, std::uint8_t* out)>;

// As StretchBilinear with the part `part` of a width x height picture as
// the source (the same pixels), its rows fetched from fill a band at a time
// as the filter reaches them, so that they are read while still in the
// caches. False when part lies outside the picture or fill failed (what was
// written then is of no use).
bool StretchBilinearBands(int width, int height, const QRect& part, const RowBands& fill, QImage& dest,
                          const QRect& target, const QRect& clip, bool opaque, bool pastCaches = false);

} // namespace vx
