/*
 * Checks a deinterlacer that moves picture rows down by one and smooths out rows standing apart
 * from both neighbours. Small grey pictures go through the whole-frame call, which works in place
 * and sets each pixel's fourth byte to 255, so that byte also tells whether a picture was
 * processed. The line-level calls write from a source to a separate buffer, and the plain and
 * vector variants must agree byte for byte on seeded random input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "live/deinterlace.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A grey 32-bit picture whose row r has the value rows[r] (spare byte 0x11).
Bytes greyPicture(int width, const std::vector<int>& rows) {
    Bytes p(static_cast<std::size_t>(width) * rows.size() * 4);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                p[(r * width + x) * 4 + c] = c == 3 ? 0x11 : static_cast<std::uint8_t>(rows[r]);
    return p;
}

// Every pixel of row r is grey rows[r] with byte 3 = 255.
void expectRows(const Bytes& p, int width, const std::vector<int>& rows) {
    // ASSERT_EQ in a void helper leaves just this helper, so after a mismatch the caller goes on
    // with its next case.
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(p[(r * width + x) * 4 + c], c == 3 ? 255 : rows[r]) << "row " << r << " x " << x;
}

} // namespace

TEST(Deinterlace, FilterTable) {
    // Rows 0 and 1 stay in place. With {20, 200, 20, 20, 20, 20}, output row 2 would take 200 from
    // source row 1, but source rows 0 and 2 are both 20, so it becomes 20, while row 1 itself
    // keeps 200.
    struct Case { const char* what; std::vector<int> in, out; };
    const Case cases[] = {
        // Rows that change steadily: nothing filtered, D(k) = S(k-1) from row 2 on.
        {"shift only", {0, 10, 20, 30, 40, 50, 60, 70}, {0, 10, 10, 20, 30, 40, 50, 60}},
        {"spike removed one row lower", {20, 20, 20, 200, 20, 20, 20, 20}, {20, 20, 20, 20, 20, 20, 20, 20}},
        {"spike in row 1", {20, 200, 20, 20, 20, 20}, {20, 200, 20, 20, 20, 20}},
        {"opposite deviations kept", {20, 20, 20, 30, 40, 40, 40, 40}, {20, 20, 20, 20, 30, 40, 40, 40}},
        {"dip removed", {180, 180, 180, 0, 180, 180}, {180, 180, 180, 180, 180, 180}},
        {"small spike kept", {20, 20, 20, 36, 20, 20}, {20, 20, 20, 20, 36, 20}},
        {"odd height keeps the shift", {0, 10, 20, 30, 40}, {0, 10, 10, 20, 30}},
        {"two rows", {5, 9}, {5, 9}},
        {"three rows", {5, 9, 13}, {5, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes p = greyPicture(16, c.in);
        DeinterlaceFrame(p.data(), 0, 16, static_cast<int>(c.in.size()), 1);
        expectRows(p, 16, c.out);
    }
}

TEST(Deinterlace, PicturesOutsideTheLimitsStayAsTheyAre) {
    Bytes one = greyPicture(8, {7});
    // The comparison covers the spare bytes too, so even setting them to 255 would fail.
    Bytes before = one;
    DeinterlaceFrame(one.data(), 0, 8, 1, 1);
    EXPECT_EQ(one, before);

    const int width = kDeinterlaceMaxPixels / 2 + 1;   // two rows, one pixel too many
    Bytes big(static_cast<std::size_t>(width) * 2 * 4, 0x11);
    DeinterlaceFrame(big.data(), 0, width, 2, 1);
    EXPECT_EQ(big[3], 0x11);
    EXPECT_EQ(big.back(), 0x11);

    // Two rows of half the limit each are still accepted; the last spare byte turning 255 shows
    // it.
    Bytes largest(static_cast<std::size_t>(kDeinterlaceMaxPixels / 2) * 2 * 4, 0x11);
    DeinterlaceFrame(largest.data(), 0, kDeinterlaceMaxPixels / 2, 2, 1);
    EXPECT_EQ(largest.back(), 255);
}

TEST(Deinterlace, RowTailsAreCopiedUnfiltered) {
    // Width 3 in mode 1: 9 bytes a row, one whole group and one byte more.
    const int width = 3, height = 4;
    Bytes src(36, 20);
    for (int i = 0; i < 9; ++i)
        src[9 + i] = 200;   // row 1, a spike over its whole length
    // Row 1 becomes D2 filtered: the group is smoothed, its ninth byte is not.
    Bytes dst(36, 0);
    // Output row 2 starts at byte 2 * 9 = 18. Its group is bytes 18 to 25, and byte 26 is the
    // tail, copied straight from source byte 17.
    DeinterlaceLines(src.data(), dst.data(), width, height, 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(dst[18 + i], 20) << i;
    EXPECT_EQ(dst[26], 200);
}

TEST(Deinterlace, VectorAndPlainGiveTheSameBytes) {
    std::mt19937 rng(12345);
    auto byte = [&rng] { return static_cast<int>(rng() & 0xFF); };
    struct Shape { int width, height, mode; };
    std::vector<Shape> shapes;
    for (int i = 0; i < 150; ++i)
        shapes.push_back({704, 480, 1});
    // Small widths cover rows without a whole 8-byte group and rows with a tail: width 1 in mode 2
    // has 2 bytes, width 5 has 10.
    for (int w = 1; w <= 40; ++w)
        shapes.push_back({w, 2 + w % 7, 1 + w % 2});
    shapes.push_back({1920, 1081, 1});
    shapes.push_back({352, 240, 2});

    long filtered = 0, kept = 0;
    for (std::size_t n = 0; n < shapes.size(); ++n) {
        const Shape s = shapes[n];
        const std::size_t len = static_cast<std::size_t>(s.width) * (s.mode == 1 ? 3 : 2);
        Bytes src(len * s.height);
        // Half noise, half combed rows (two levels with noise), so that both
        // branches of the lane test are taken.
        const bool combed = n % 2 == 1;
        const int lo = byte(), hi = byte();
        for (std::size_t r = 0; r < static_cast<std::size_t>(s.height); ++r)
            for (std::size_t i = 0; i < len; i += 4) {
                std::uint32_t bits = rng();
                for (std::size_t j = i; j < i + 4 && j < len; ++j, bits >>= 8)
                    src[r * len + j] =
                        static_cast<std::uint8_t>(combed ? (r % 2 ? hi : lo) + (bits & 7) : bits & 0xFF);
            }
        // The different fill values make a byte that neither variant writes show up as a mismatch.
        Bytes plain(src.size(), 0x5A), vec(src.size(), 0xA5);
        DeinterlaceLinesPlain(src.data(), plain.data(), s.width, s.height, s.mode);
        DeinterlaceLinesVector(src.data(), vec.data(), s.width, s.height, s.mode);
        ASSERT_EQ(plain, vec) << "shape " << n << ": " << s.width << "x" << s.height << " mode " << s.mode;
        // Compares even output rows from 2 on with the source row above, leaving out the last
        // rows: height 480 ends at row 478, height 1081 at 1078, and heights 2 and 3 give none.
        for (int k = 0; 2 * k + 2 < s.height && k <= s.height / 2 - 2; ++k) {
            const std::size_t row = static_cast<std::size_t>(2 * k + 2) * len, from = static_cast<std::size_t>(2 * k + 1) * len;
            // Tails are left out because they are never filtered and would inflate the kept count.
            for (std::size_t i = 0; i < (len & ~std::size_t{7}); i += 2)
                (plain[row + i] == src[from + i] && plain[row + i + 1] == src[from + i + 1] ? kept : filtered) += 1;
        }
    }
    // Guards against input that exercises one branch alone. A 704x480 picture adds 1056 pairs in
    // each of 239 rows, 252384 in all.
    EXPECT_GT(filtered, 100000);
    EXPECT_GT(kept, 100000);
}
