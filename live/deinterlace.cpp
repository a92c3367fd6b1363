/*
 * Removes interlace combing from a picture in memory. DeinterlaceFrame packs the 32-bit pixels
 * into 3-byte rows in one work buffer, has them filtered into a second one and unpacks the result
 * over the picture. The row walk is shared by both builds and hands whole 8-byte groups to a plain
 * or an SSE2 filter with the same 16-bit arithmetic, so their bytes agree. The two work buffers
 * are shared by all callers under one mutex; the line filters themselves keep no state.
 */
#include "live/deinterlace.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using Row = const std::uint8_t*;

// One 16-bit lane: a, b, c are the lanes of the rows above, itself, below.
inline std::uint16_t filterLane(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    // Only the low byte of each lane, halved to 0..127, decides; the high byte follows that
    // decision.
    std::uint16_t ah = (a & 0xFE) >> 1, bh = (b & 0xFE) >> 1, ch = (c & 0xFE) >> 1;
    // Positive when the middle row lies above or below both neighbours. Rows 100, 200, 100 halve
    // to 50, 100, 50 and give 2500, so the lane becomes the average 100; rows 20, 30, 40 give -25
    // and stay.
    std::uint16_t prod = static_cast<std::uint16_t>((ah - bh) * (ch - bh));
    std::uint16_t d = static_cast<std::uint16_t>(ah - ch);
    std::uint16_t sq = static_cast<std::uint16_t>(static_cast<std::uint32_t>(d) * d);
    // The neighbours' own difference raises the bar in steps: halved values 64 apart square to
    // 4096, which costs 625, while a difference below 64 costs nothing.
    std::uint16_t v = static_cast<std::uint16_t>(prod - static_cast<std::uint16_t>((sq >> 12) * 625));
    if (static_cast<std::int16_t>(v) > 73)
        return static_cast<std::uint16_t>(((a & 0xFEFE) >> 1) + ((c & 0xFEFE) >> 1));
    return b;
}

// Filters n bytes (a multiple of 8) of one row; lanes are little-endian.
void filterGroupsPlain(Row above, Row row, Row below, std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 2) {
        std::uint16_t a = static_cast<std::uint16_t>(above[i] | (above[i + 1] << 8));
        std::uint16_t b = static_cast<std::uint16_t>(row[i] | (row[i + 1] << 8));
        std::uint16_t c = static_cast<std::uint16_t>(below[i] | (below[i + 1] << 8));
        std::uint16_t r = filterLane(a, b, c);
        out[i] = static_cast<std::uint8_t>(r);
        out[i + 1] = static_cast<std::uint8_t>(r >> 8);
    }
}

#if defined(__SSE2__)
void filterGroupsVector(Row above, Row row, Row below, std::uint8_t* out, std::size_t n) {
    const __m128i lowMask = _mm_set1_epi16(0x00FE);
    const __m128i byteMask = _mm_set1_epi16(static_cast<short>(0xFEFE));
    const __m128i k625 = _mm_set1_epi16(625);
    const __m128i k73 = _mm_set1_epi16(73);
    std::size_t i = 0;
    // Must stay in step with filterLane: the low halves of the products wrap just as its 16-bit
    // casts do. The loads need no alignment, and a last group of 8 bytes goes to the plain filter.
    for (; i + 16 <= n; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + i));
        __m128i ah = _mm_srli_epi16(_mm_and_si128(a, lowMask), 1);
        __m128i bh = _mm_srli_epi16(_mm_and_si128(b, lowMask), 1);
        __m128i ch = _mm_srli_epi16(_mm_and_si128(c, lowMask), 1);
        __m128i prod = _mm_mullo_epi16(_mm_sub_epi16(ah, bh), _mm_sub_epi16(ch, bh));
        __m128i d = _mm_sub_epi16(ah, ch);
        __m128i pen = _mm_mullo_epi16(_mm_srli_epi16(_mm_mullo_epi16(d, d), 12), k625);
        // Each lane becomes all ones or all zeros, which lets the masks below choose between
        // average and original without a branch.
        __m128i sel = _mm_cmpgt_epi16(_mm_sub_epi16(prod, pen), k73);
        __m128i avg = _mm_add_epi16(_mm_srli_epi16(_mm_and_si128(a, byteMask), 1),
                                    _mm_srli_epi16(_mm_and_si128(c, byteMask), 1));
        __m128i r = _mm_or_si128(_mm_and_si128(sel, avg), _mm_andnot_si128(sel, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), r);
    }
    if (i < n)
        filterGroupsPlain(above + i, row + i, below + i, out + i, n - i);
}
#endif

using GroupFn = void (*)(Row, Row, Row, std::uint8_t*, std::size_t);

void deinterlaceLines(const std::uint8_t* src, std::uint8_t* dst, int width, int height, int mode,
                      GroupFn groups) {
    if (!src || !dst || width <= 0 || height <= 0)
        return;
    const std::size_t len = static_cast<std::size_t>(width) * (mode == 1 ? 3 : 2);
    // A row of 350 pixels at 3 bytes has 1050 bytes: 1048 are filtered and the last 2 copied.
    const std::size_t whole = len & ~static_cast<std::size_t>(7);
    auto S = [&](int r) { return src + static_cast<std::size_t>(r) * len; };
    auto D = [&](int r) { return dst + static_cast<std::size_t>(r) * len; };

    std::memcpy(D(0), S(0), len);
    if (height < 2)
        return;
    std::memcpy(D(1), S(1), len);
    int last = 1;   // highest destination row written
    // With 6 rows, k runs over 0 and 1: rows 2 and 4 are filtered, rows 3 and 5 copy source rows 2
    // and 4. With 5 rows only k = 0 runs, and the loop below fills row 4 from source row 3.
    for (int k = 0; k <= height / 2 - 2; ++k) {
        std::uint8_t* out = D(2 * k + 2);
        groups(S(2 * k), S(2 * k + 1), S(2 * k + 2), out, whole);
        std::memcpy(out + whole, S(2 * k + 1) + whole, len - whole);
        std::memcpy(D(2 * k + 3), S(2 * k + 2), len);
        last = 2 * k + 3;
    }
    // Odd heights: the pairs stop one row short; keep the shift.
    for (int r = last + 1; r < height; ++r)
        std::memcpy(D(r), S(r - 1), len);
}

constexpr std::size_t kWorkBytes = static_cast<std::size_t>(kDeinterlaceMaxPixels) * 3;

// Guards g_work, both the allocation and the contents.
std::mutex g_workMu;
std::unique_ptr<std::uint8_t[]> g_work[2];

} // namespace

void DeinterlaceLinesPlain(const std::uint8_t* src, std::uint8_t* dst, int width, int height, int mode) {
    deinterlaceLines(src, dst, width, height, mode, filterGroupsPlain);
}

void DeinterlaceLinesVector(const std::uint8_t* src, std::uint8_t* dst, int width, int height, int mode) {
#if defined(__SSE2__)
    deinterlaceLines(src, dst, width, height, mode, filterGroupsVector);
#else
    deinterlaceLines(src, dst, width, height, mode, filterGroupsPlain);
#endif
}

void DeinterlaceLines(const std::uint8_t* src, std::uint8_t* dst, int width, int height, int mode) {
    DeinterlaceLinesVector(src, dst, width, height, mode);
}

void DeinterlaceFrame(std::uint8_t* picture, int unused, int width, int height, int mode) {
    (void)unused;
    (void)mode;
    // Multiplied as 64 bits, so that large sizes cannot overflow before the comparison.
    if (!picture || width <= 0 || height < 2 ||
        static_cast<long long>(width) * height > kDeinterlaceMaxPixels)
        return;
    std::lock_guard<std::mutex> lk(g_workMu);
    // Allocated on first use and then kept. Both buffers exist or neither, so testing the first is
    // enough; after a failed allocation the picture stays unfiltered and the next call tries
    // again.
    if (!g_work[0]) {
        g_work[0].reset(new (std::nothrow) std::uint8_t[kWorkBytes]);
        g_work[1].reset(new (std::nothrow) std::uint8_t[kWorkBytes]);
        if (!g_work[0] || !g_work[1]) {
            g_work[0].reset();
            g_work[1].reset();
            return;
        }
    }
    std::uint8_t* packed = g_work[0].get();
    std::uint8_t* filtered = g_work[1].get();
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < pixels; ++i) {
        // Red goes first, and the order counts: the low byte of a lane decides for both bytes, so
        // the first three lanes are decided by red, blue and the next pixel's green.
        packed[i * 3] = picture[i * 4 + 2];
        packed[i * 3 + 1] = picture[i * 4 + 1];
        packed[i * 3 + 2] = picture[i * 4];
    }
    DeinterlaceLines(packed, filtered, width, height, 1);
    for (std::size_t i = 0; i < pixels; ++i) {
        picture[i * 4] = filtered[i * 3 + 2];
        picture[i * 4 + 1] = filtered[i * 3 + 1];
        picture[i * 4 + 2] = filtered[i * 3];
        picture[i * 4 + 3] = 255;
    }
}
