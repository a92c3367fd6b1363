#pragma once
// Comb removal for decoded interlaced pictures: an odd line that deviates
// from both neighbours in the same direction, by more than the neighbours
// differ from each other, becomes their average. The output lies one row
// lower than the source from row 2 on (the last source row is dropped).
#include <cstdint>

// Largest picture the shared work buffers hold, in pixels.
constexpr int kDeinterlaceMaxPixels = 2764800;

// Filters a 32-bit picture (blue, green, red, one spare byte; rows top to
// bottom, no gaps) in place and sets every spare byte to 255. A picture
// above kDeinterlaceMaxPixels pixels, or without width or with fewer than 2
// rows, is left as it is. The second
// argument and mode are not used (the lines are always filtered as 3-byte
// pixels). Safe to call from several threads; pictures are filtered one at
// a time.
void DeinterlaceFrame(std::uint8_t* picture, int unused, int width, int height, int mode);

// The line filter on packed rows of width x (3 bytes in mode 1, else 2)
// bytes: D0 = S0, D1 = S1, then D(2k+2) = S(2k+1) filtered against S(2k) and
// S(2k+2), D(2k+3) = S(2k+2). A last row the pairs do not reach (odd
// heights) is the plain row above it in the source, and bytes after the last
// whole 8-byte group of a row are copied unfiltered. src and dst must not
// overlap.
void DeinterlaceLines(const std::uint8_t* src, std::uint8_t* dst, int width, int height, int mode);

// The two builds of the line filter, for tests and benchmarks; they give
// the same bytes. DeinterlaceLines uses the vector one where the processor
// has it.
void DeinterlaceLinesPlain(const std::uint8_t* src, std::uint8_t* dst, int width, int height, int mode);
void DeinterlaceLinesVector(const std::uint8_t* src, std::uint8_t* dst, int width, int height, int mode);
