#pragma once
// Bilinear stretches of 32-bit pictures, done on the calling thread.
#include <QImage>
#include <QRect>

namespace vx {

// Stretches all of source over target of dest (both 32 bits a pixel),
// filtered between the four nearest pixels, pixel centres on pixel
// centres, edges repeated; only the part of target inside clip and dest is
// written. With opaque the fourth byte of each pixel written is 0xFF (what
// Qt expects of Format_RGB32), else it is filtered like the others.
// Channel threads stretch their tiles at once: Qt's painter would hand the
// rows of each to its one shared pool of threads and wait there.
void StretchBilinear(const QImage& source, QImage& dest, const QRect& target, const QRect& clip, bool opaque);

} // namespace vx
