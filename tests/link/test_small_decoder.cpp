/*
 * Checks a small block-based video decoder: its tables and inverse transform directly, and whole
 * frames through the SmallDec calls. Frames are written bit by bit with helpers such as FlatFrame,
 * SkipFrame and LayeredFlatFrame and passed to Decode; tests then read the pixel buffer or the
 * decoder's picture pool. Pool, options and references live outside the fixture, which therefore
 * initialises, resets and releases them around its tests. Within a test, order matters, since an
 * inter picture builds on the one decoded before it. A successful decode returns width times 1000
 * plus height, a failed one a status with the top bit set.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "live/small_decoder.h"
#include "live/small_decoder_detail.h"
#include "live/small_picture_pool.h"
#include "tests/link/small_stream.h"

using smalltest::Bits;
using smalltest::FlatMb;

namespace {

// One row of a coefficient code table. The rows are compared with what the decoder's lookup gives,
// so a code must be written exactly as it stands in the bitstream, first bit first.
struct ExpectedCode {
    const char* code;   // without the sign bit
    // last is 1 when the block ends with this coefficient, run is the number of zero coefficients
    // skipped before it, and level is its magnitude, because the sign follows as a separate bit.
    int last, run, level;
};

// ITU-T H.263 Table 16: code without sign, last, run, level.
const ExpectedCode kH263Tcoef[102] = {
    {"10", 0, 0, 1}, {"1111", 0, 0, 2}, {"010101", 0, 0, 3},
    {"0010111", 0, 0, 4}, {"00011111", 0, 0, 5}, {"000100101", 0, 0, 6},
    {"000100100", 0, 0, 7}, {"0000100001", 0, 0, 8}, {"0000100000", 0, 0, 9},
    {"00000000111", 0, 0, 10}, {"00000000110", 0, 0, 11}, {"00000100000", 0, 0, 12},
    {"110", 0, 1, 1}, {"010100", 0, 1, 2}, {"00011110", 0, 1, 3},
    {"0000001111", 0, 1, 4}, {"00000100001", 0, 1, 5}, {"000001010000", 0, 1, 6},
    {"1110", 0, 2, 1}, {"00011101", 0, 2, 2}, {"0000001110", 0, 2, 3},
    {"000001010001", 0, 2, 4}, {"01101", 0, 3, 1}, {"000100011", 0, 3, 2},
    {"0000001101", 0, 3, 3}, {"01100", 0, 4, 1}, {"000100010", 0, 4, 2},
    {"000001010010", 0, 4, 3}, {"01011", 0, 5, 1}, {"0000001100", 0, 5, 2},
    {"000001010011", 0, 5, 3}, {"010011", 0, 6, 1}, {"0000001011", 0, 6, 2},
    {"000001010100", 0, 6, 3}, {"010010", 0, 7, 1}, {"0000001010", 0, 7, 2},
    {"010001", 0, 8, 1}, {"0000001001", 0, 8, 2}, {"010000", 0, 9, 1},
    {"0000001000", 0, 9, 2}, {"0010110", 0, 10, 1}, {"000001010101", 0, 10, 2},
    {"0010101", 0, 11, 1}, {"0010100", 0, 12, 1}, {"00011100", 0, 13, 1},
    {"00011011", 0, 14, 1}, {"000100001", 0, 15, 1}, {"000100000", 0, 16, 1},
    {"000011111", 0, 17, 1}, {"000011110", 0, 18, 1}, {"000011101", 0, 19, 1},
    {"000011100", 0, 20, 1}, {"000011011", 0, 21, 1}, {"000011010", 0, 22, 1},
    {"00000100010", 0, 23, 1}, {"00000100011", 0, 24, 1}, {"000001010110", 0, 25, 1},
    {"000001010111", 0, 26, 1}, {"0111", 1, 0, 1}, {"000011001", 1, 0, 2},
    {"00000000101", 1, 0, 3}, {"001111", 1, 1, 1}, {"00000000100", 1, 1, 2},
    {"001110", 1, 2, 1}, {"001101", 1, 3, 1}, {"001100", 1, 4, 1},
    {"0010011", 1, 5, 1}, {"0010010", 1, 6, 1}, {"0010001", 1, 7, 1},
    {"0010000", 1, 8, 1}, {"00011010", 1, 9, 1}, {"00011001", 1, 10, 1},
    {"00011000", 1, 11, 1}, {"00010111", 1, 12, 1}, {"00010110", 1, 13, 1},
    {"00010101", 1, 14, 1}, {"00010100", 1, 15, 1}, {"00010011", 1, 16, 1},
    {"000011000", 1, 17, 1}, {"000010111", 1, 18, 1}, {"000010110", 1, 19, 1},
    {"000010101", 1, 20, 1}, {"000010100", 1, 21, 1}, {"000010011", 1, 22, 1},
    {"000010010", 1, 23, 1}, {"000010001", 1, 24, 1}, {"0000000111", 1, 25, 1},
    {"0000000110", 1, 26, 1}, {"0000000101", 1, 27, 1}, {"0000000100", 1, 28, 1},
    {"00000100100", 1, 29, 1}, {"00000100101", 1, 30, 1}, {"00000100110", 1, 31, 1},
    {"00000100111", 1, 32, 1}, {"000001011000", 1, 33, 1}, {"000001011001", 1, 34, 1},
    {"000001011010", 1, 35, 1}, {"000001011011", 1, 36, 1}, {"000001011100", 1, 37, 1},
    {"000001011101", 1, 38, 1}, {"000001011110", 1, 39, 1}, {"000001011111", 1, 40, 1},
};
// ITU-T H.263 Annex I, Table I.2.
const ExpectedCode kH263AdvancedIntra[102] = {
    {"10", 0, 0, 1}, {"110", 0, 0, 2}, {"1110", 0, 0, 3},
    {"01100", 0, 0, 4}, {"01101", 0, 0, 5}, {"010000", 0, 0, 6},
    {"010001", 0, 0, 7}, {"010010", 0, 0, 8}, {"0010110", 0, 0, 9},
    {"00011011", 0, 0, 10}, {"000100000", 0, 0, 11}, {"000100001", 0, 0, 12},
    {"000011010", 0, 0, 13}, {"000011011", 0, 0, 14}, {"000011100", 0, 0, 15},
    {"000011101", 0, 0, 16}, {"000011110", 0, 0, 17}, {"000011111", 0, 0, 18},
    {"00000100011", 0, 0, 19}, {"00000100010", 0, 0, 20}, {"000001010111", 0, 0, 21},
    {"000001010110", 0, 0, 22}, {"000001010101", 0, 0, 23}, {"000001010100", 0, 0, 24},
    {"000001010011", 0, 0, 25}, {"1111", 0, 1, 1}, {"010100", 0, 1, 2},
    {"0010100", 0, 1, 3}, {"00011110", 0, 1, 4}, {"0000001111", 0, 1, 5},
    {"00000100001", 0, 1, 6}, {"000001010000", 0, 1, 7}, {"01011", 0, 2, 1},
    {"0010101", 0, 2, 2}, {"0000001110", 0, 2, 3}, {"0000001001", 0, 2, 4},
    {"010101", 0, 3, 1}, {"00011101", 0, 3, 2}, {"0000001101", 0, 3, 3},
    {"000001010001", 0, 3, 4}, {"010011", 0, 4, 1}, {"000100011", 0, 4, 2},
    {"00000000111", 0, 4, 3}, {"0010111", 0, 5, 1}, {"000100010", 0, 5, 2},
    {"000001010010", 0, 5, 3}, {"00011100", 0, 6, 1}, {"0000001100", 0, 6, 2},
    {"00011111", 0, 7, 1}, {"0000001011", 0, 7, 2}, {"000100101", 0, 8, 1},
    {"0000001010", 0, 8, 2}, {"000100100", 0, 9, 1}, {"00000000110", 0, 9, 2},
    {"0000100001", 0, 10, 1}, {"0000100000", 0, 11, 1}, {"0000001000", 0, 12, 1},
    {"00000100000", 0, 13, 1}, {"0111", 1, 0, 1}, {"001100", 1, 0, 2},
    {"0010000", 1, 0, 3}, {"00010011", 1, 0, 4}, {"000010001", 1, 0, 5},
    {"000010010", 1, 0, 6}, {"0000000100", 1, 0, 7}, {"00000100111", 1, 0, 8},
    {"00000100110", 1, 0, 9}, {"000001011111", 1, 0, 10}, {"001111", 1, 1, 1},
    {"000010011", 1, 1, 2}, {"0000000101", 1, 1, 3}, {"00000100101", 1, 1, 4},
    {"001110", 1, 2, 1}, {"000010100", 1, 2, 2}, {"00000100100", 1, 2, 3},
    {"001101", 1, 3, 1}, {"0000000110", 1, 3, 2}, {"000001011110", 1, 3, 3},
    {"0010001", 1, 4, 1}, {"0000000111", 1, 4, 2}, {"0010011", 1, 5, 1},
    {"000001011101", 1, 5, 2}, {"0010010", 1, 6, 1}, {"000001011100", 1, 6, 2},
    {"00010100", 1, 7, 1}, {"000001011011", 1, 7, 2}, {"00010101", 1, 8, 1},
    {"00011010", 1, 9, 1}, {"00011001", 1, 10, 1}, {"00011000", 1, 11, 1},
    {"00010111", 1, 12, 1}, {"00010110", 1, 13, 1}, {"000011001", 1, 14, 1},
    {"000010101", 1, 15, 1}, {"000010110", 1, 16, 1}, {"000011000", 1, 17, 1},
    {"000010111", 1, 18, 1}, {"00000000100", 1, 19, 1}, {"00000000101", 1, 20, 1},
    {"000001011000", 1, 21, 1}, {"000001011001", 1, 22, 1}, {"000001011010", 1, 23, 1},
};

// ISO/IEC 13818-2 default intra quantiser matrix, row-major.
const std::uint8_t kMpegDefaultIntra[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};

// A macroblock covers 16 x 16 luma samples, so 320 x 240 takes 20 columns and 15 rows, 300 in
// total. A picture built with a different count would leave the decoder out of step with the bits
// that follow.
constexpr int kMbs320x240 = 20 * 15;

// Fixture for the tests that need decoder pictures. It gives them a known starting state, a short
// Decode call and access to samples both before and after colour conversion.
class SmallDecoderTest : public ::testing::Test {
protected:
    // Options outlive a single test because the decoder holds them, so what an earlier test set
    // has to be cleared here. The 480 x 272 pictures are large enough for the biggest stream size
    // used below, 336 x 272.
    void SetUp() override {
        ASSERT_EQ(SmallDecInit(480, 272), 0);
        // Format 3 writes four bytes per pixel, which is what Bgr0 relies on. A test that picks
        // another format has to read the buffer with its own pixel size.
        ASSERT_EQ(SmallDecSetOption(0, 5, 3), 0);
        // Options 2 and 3 are brightness and contrast, 4 is monochrome, 6 is bottom-up and 7 is
        // the multiplier. Option 5 is not in the list because it was just set to the format the
        // tests expect.
        for (int ch = 0; ch < 4; ++ch)
            for (int option : {2, 3, 4, 6, 7})
                SmallDecSetOption(ch, option, 0);
    }
    // Some tests have already released the decoder when they end, so this can be a second release
    // in a row and has to be harmless then.
    void TearDown() override { SmallDecRelease(); }

    // Runs one payload through the decoder into the shared buffer. The result is kept signed:
    // tests cast it to unsigned to compare a status such as 0x80000010, which is negative as an
    // int.
    int Decode(const std::vector<std::uint8_t>& p, int channel = 0, int fullSize = 0, int variant = 1,
               int filter = 0) {
        // The sixth argument is fixed at 0 in this suite. Filter and variant are passed in the
        // reverse of their order in this helper's parameter list, so take care when changing
        // either.
        return SmallDecDecode(p.data(), static_cast<int>(p.size()), out.data(), channel, fullSize, 0, filter,
                              variant);
    }
    // Sample of the channel's decoded picture.
    static int Y(int x, int y, int channel = 0) { return smalldec::Pool().Slot(channel).output.y[y * 320 + x]; }
    // Pixel of a format 3 output of the given width.
    std::array<int, 4> Bgr0(int x, int y, int width = 320) const {
        // The row length is the output width, not the decoded width: a full size picture needs 640
        // here. With 320 by mistake, pixel (0, 1) would land in the middle of row 0.
        const std::uint8_t* p = out.data() + (static_cast<std::size_t>(y) * width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    // Sized for the largest output, so one buffer serves the various formats and sizes. Its
    // content survives from one Decode to the next, which means a failed call can leave old pixels
    // in it.
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kSmallDecMaxOutputBytes);
};

// Gives the four luma blocks the same value. Chroma 128 is the neutral value, so the defaults
// produce a grey macroblock.
FlatMb Flat(int y, int cb = 128, int cr = 128) { return FlatMb{{y, y, y, y}, cb, cr}; }

// An intra frame of flat macroblocks, closed by its end marker.
template <typename F>
std::vector<std::uint8_t> FlatFrame(F mb, bool wide = false, int heightCode = 0, int quant = 0, int layers = 1) {
    // Macroblock rows by height code: 15, 14, 16 and 17 rows give 240, 224, 256 and 272 lines. The
    // code passed to Finish must match the number of rows written, hence the one variable for
    // both.
    static const int kDown[4] = {15, 14, 16, 17};
    // Header, macroblocks and end marker have to be written in this order, since the bits are
    // simply appended. The callback receives the macroblock index in raster order, so i % 20 is
    // the column and i / 20 the row of a 320 wide picture.
    Bits b;
    b.Header(true, quant, wide, layers);
    // A wide picture has 21 macroblocks per row, 21 x 16 = 336 samples, and a normal one 20. Wide
    // with height code 3 therefore writes 21 x 17 = 357 macroblocks.
    smalltest::FlatIntraPicture(b, (wide ? 21 : 20) * kDown[heightCode], mb);
    b.EndMarker();
    return b.Finish(heightCode);
}
// Shorthand for a picture of one colour in the default 320 x 240 size. The overload is chosen by
// the int argument; a callable goes to the template above.
std::vector<std::uint8_t> FlatFrame(int y, int cb = 128, int cr = 128) {
    return FlatFrame([&](int) { return Flat(y, cb, cr); });
}

// An inter frame in which every macroblock is copied from the reference.
std::vector<std::uint8_t> SkipFrame(bool wide = false) {
    // Writes a picture that carries no samples of its own, so what it shows comes entirely from
    // the stored reference. That makes it a probe for whether a channel has a reference and what
    // is in it.
    Bits b;
    b.Header(false, 0, wide);
    // A single 1 bit marks a macroblock as skipped. The height is fixed at 15 rows, so the wide
    // form is 336 x 240.
    for (int i = 0; i < (wide ? 21 : 20) * 15; ++i)
        b.Str("1");
    b.EndMarker();
    return b.Finish();
}

// A flat frame with layers: layers 1 and 3 carry nothing, layer 2 is flat.
std::vector<std::uint8_t> LayeredFlatFrame(int layers, int y, int y2 = 0, int cb = 128, int cr = 128) {
    // The layers follow one another in a single payload, each with its own header, macroblocks and
    // end marker. Each header repeats the total number of layers and states its own number,
    // starting with 0 for the base picture.
    Bits b;
    b.Header(true, 0, false, layers, 0);
    smalltest::FlatIntraPicture(b, kMbs320x240, [&](int) { return Flat(y, cb, cr); });
    b.EndMarker();
    for (int layer = 1; layer < layers; ++layer) {
        b.Header(true, 0, false, layers, layer);
        // Layer 2 is written like a base picture, with complete flat macroblocks, while layers 1
        // and 3 take one skip bit per macroblock. With two layers the y2 value is therefore never
        // used.
        if (layer == 2)
            smalltest::FlatIntraPicture(b, kMbs320x240, [&](int) { return Flat(y2, cb, cr); });
        else
            for (int i = 0; i < kMbs320x240; ++i)
                b.Str("1");
        b.EndMarker();
    }
    return b.Finish();
}

// Code book of one table as the decoder reads it: code bits without the sign.
std::map<std::string, std::array<int, 3>> DecoderCodes(bool intra, bool* consistent, int* escapes, int* invalid) {
    // Keyed by the code bits as text so the result can be looked up with the strings of the tables
    // above. Many windows reduce to the same key, one for each combination of sign and following
    // bits.
    std::map<std::string, std::array<int, 3>> codes;
    *consistent = true;
    *escapes = *invalid = 0;
    // Thirteen bits hold the longest code, twelve bits, plus its sign. Going through the 8192
    // possible windows covers whatever the lookup can be asked.
    for (std::uint32_t b = 0; b < 8192; ++b) {
        const smalldec::CoefCode c = smalldec::LookupCoefficient(b, intra);
        std::string bits;
        // Bit 12 comes first because it is the first bit read from the stream, so the text reads
        // in the same direction as the tables.
        for (int i = 12; i >= 0; --i)
            bits.push_back(((b >> i) & 1) ? '1' : '0');
        // A window with the expected prefix counts 1 and a wrong one counts 1000. The caller's
        // comparison with 16 then fails if an invalid window appears elsewhere, even when the
        // number of windows happens to be right.
        if (c.invalid) {
            *invalid += bits.compare(0, 9, "000000000") == 0 ? 1 : 1000;
            continue;
        }
        // Escapes are counted in the same way. Seven fixed bits leave six free ones, so the exact
        // prefix 0000011 yields 64 windows.
        if (c.escape) {
            *escapes += bits.compare(0, 7, "0000011") == 0 ? 1 : 1000;
            continue;
        }
        // The length reported by the lookup includes the sign bit, which is dropped here. For the
        // code 10 the length is 3 and the key keeps two characters.
        const std::string code = bits.substr(0, c.length - 1);
        const std::array<int, 3> entry{c.last, c.run, c.level};
        // The first window of a code stores its meaning and later ones must agree with it. A
        // lookup whose result depended on the sign or on bits after the code would clear the flag.
        auto [it, added] = codes.emplace(code, entry);
        if (!added && it->second != entry)
            *consistent = false;
    }
    return codes;
}

} // namespace

// Compares the lookup with the tables in both directions: the codes found must number 102, fill
// the code space, and include each row with its meaning. An extra, absent or altered code breaks
// at least one of these checks.
TEST(SmallDecoderTables, CoefficientCodesAreTheH263Tables) {
    struct Case {
        const char* name;
        bool intra;
        const ExpectedCode* expected;
    };
    for (const Case& t : {Case{"inter = H.263 TCOEF", false, kH263Tcoef},
                          Case{"intra = H.263 advanced intra", true, kH263AdvancedIntra}}) {
        SCOPED_TRACE(t.name);
        bool consistent;
        int escapes, invalid;
        const auto codes = DecoderCodes(t.intra, &consistent, &escapes, &invalid);
        EXPECT_TRUE(consistent) << "one code, two meanings";
        EXPECT_EQ(escapes, 1 << 6) << "escape is exactly 0000011";
        EXPECT_EQ(invalid, 1 << 4) << "only nine or more zeros are invalid";
        // An assertion rather than an expectation, because the checks below make little sense for
        // a code book of the wrong size.
        ASSERT_EQ(codes.size(), 102u);
        // Complete prefix code: the codes, the escape and the invalid prefix fill the space.
        int kraft = (1 << 6) + (1 << 4);
        // A code of n bits owns 2^(13 - n) of the 8192 windows; the code 10, for example, owns
        // 2048. If the sum with the 64 escape and 16 invalid windows is exactly 8192, no window is
        // left over or claimed twice.
        for (const auto& [code, e] : codes)
            kraft += 1 << (13 - static_cast<int>(code.size()));
        EXPECT_EQ(kraft, 8192);
        for (int i = 0; i < 102; ++i) {
            const ExpectedCode& e = t.expected[i];
            auto it = codes.find(e.code);
            // Must stop the test when the code is absent, since the next line dereferences the
            // iterator.
            ASSERT_NE(it, codes.end()) << e.code;
            EXPECT_EQ(it->second, (std::array<int, 3>{e.last, e.run, e.level})) << e.code;
        }
    }
}

// Checks the matrices by content at selected rows and by identity across the eight quant indexes,
// then checks the scan order that pairs coefficients with matrix entries.
TEST(SmallDecoderTables, QuantiserMatrices) {
    // Variant B's M6 is the MPEG-2 default intra matrix.
    EXPECT_EQ(std::memcmp(smalldec::MatrixB(2), kMpegDefaultIntra, 64), 0);
    // M1 is close to it but not the same: three entries of the last rows.
    std::vector<std::array<int, 2>> diffs;
    // Collects each differing position with the decoder's value there, so a failure prints the
    // full list. The default matrix has 69, 69 and 83 at positions 55, 62 and 63, where the
    // decoder has 70, 70 and 88.
    for (int i = 0; i < 64; ++i)
        if (smalldec::MatrixA(0)[i] != kMpegDefaultIntra[i])
            diffs.push_back({i, smalldec::MatrixA(0)[i]});
    EXPECT_EQ(diffs, (std::vector<std::array<int, 2>>{{55, 70}, {62, 70}, {63, 88}}));
    // Matrix by quant index: A M1 M2 M1 M3 M2 M1 M2 M1, B M5 M7 M6 M6 M7 M7 M6 M6.
    const int groupsA[8] = {1, 2, 1, 3, 2, 1, 2, 1}, groupsB[8] = {5, 7, 6, 6, 7, 7, 6, 6};
    // The pointers are compared, not the contents, so two indexes in one group must return the
    // very same matrix. Indexes 0 and 2 are both in group 1 and have to match, while 0 and 1 must
    // differ.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            EXPECT_EQ(smalldec::MatrixA(i) == smalldec::MatrixA(j), groupsA[i] == groupsA[j]) << i << " " << j;
            EXPECT_EQ(smalldec::MatrixB(i) == smalldec::MatrixB(j), groupsB[i] == groupsB[j]) << i << " " << j;
        }
    // Names a matrix, one of its rows and the eight values expected there. Only selected rows are
    // listed, which is enough to tell the matrices apart.
    struct Row {
        const std::uint8_t* m;
        int row;
        std::array<int, 8> values;
    };
    for (const Row& r : {Row{smalldec::MatrixA(1), 7, {18, 19, 23, 25, 32, 37, 48, 60}},
                         Row{smalldec::MatrixA(3), 7, {36, 38, 46, 50, 64, 74, 96, 120}},
                         Row{smalldec::MatrixChroma(), 0, {8, 18, 24, 48, 100, 100, 100, 100}},
                         Row{smalldec::MatrixChroma(), 2, {24, 26, 56, 100, 100, 100, 100, 100}},
                         Row{smalldec::MatrixChroma(), 3, {48, 68, 100, 100, 100, 100, 100, 100}},
                         Row{smalldec::MatrixChroma(), 5, {100, 100, 100, 100, 100, 100, 100, 100}},
                         Row{smalldec::MatrixB(0), 0, {8, 8, 8, 8, 8, 8, 12, 12}},
                         Row{smalldec::MatrixB(1), 6, {19, 22, 24, 26, 27, 29, 32, 32}}}) {
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(r.m[r.row * 8 + c], r.values[c]) << "row " << r.row << " column " << c;
    }
    // The scan walks the anti-diagonals, alternating direction.
    int k = 0;
    for (int s = 0; s < 15; ++s)
        for (int i = 0; i <= s; ++i) {
            // On odd diagonals the row grows, on even ones it shrinks. For s = 1 this gives
            // positions 1 and 8, for s = 2 it gives 16, 9 and 2, the usual zigzag start.
            const int row = (s & 1) ? i : s - i, col = s - row;
            // Diagonals beyond the seventh run partly outside the 8 x 8 block. Those places are
            // skipped without advancing k, so k reaches exactly 64 at the end.
            if (row < 8 && col < 8) {
                EXPECT_EQ(smalldec::kZigzag[k++], row * 8 + col);
            }
        }
}

namespace {

// Random numbers of IEEE Std 1180-1990.
struct Ieee1180Random {
    std::uint32_t x = 1;
    // Returns an integer from -lo to hi, so lo is passed as a magnitude: Next(256, 255) covers
    // -256 to 255.
    int Next(int lo, int hi) {
        // Relies on unsigned arithmetic wrapping at 32 bits; with a signed type the overflow would
        // be undefined.
        x = x * 1103515245u + 12345u;
        // Scales the random bits to the range from 0 up to, but not including, lo + hi + 1. The
        // cast then truncates a non-negative number, and subtracting lo afterwards keeps the
        // values evenly spread; truncating a negative number would favour zero.
        const double v = double(x & 0x7FFFFFFEu) / double(0x7FFFFFFF) * (lo + hi + 1);
        return static_cast<int>(v) - lo;
    }
};

// Separable double-precision transforms: c[u][x] is the basis.
struct Basis {
    double c[8][8];
    Basis() {
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                c[u][x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
    }
    // forward: out[v][u] = sum c[v][i] c[u][j] in[i][j]; inverse swaps the roles.
    void Apply(const double* in, double* out, bool inverse) const {
        double t[64];
        for (int i = 0; i < 8; ++i)
            for (int u = 0; u < 8; ++u) {
                double s = 0;
                for (int j = 0; j < 8; ++j)
                    s += (inverse ? c[j][u] : c[u][j]) * in[i * 8 + j];
                t[i * 8 + u] = s;
            }
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) {
                double s = 0;
                for (int i = 0; i < 8; ++i)
                    s += (inverse ? c[i][v] : c[v][i]) * t[i * 8 + u];
                out[v * 8 + u] = s;
            }
    }
};

} // namespace

// Follows the accuracy procedure: random samples go through the exact forward transform, the
// rounded coefficients go through both inverses, and the differences are collected per position.
// It needs no decoder pictures, so it runs without the fixture.
TEST(SmallDecoderTransform, MeetsIeee1180) {
    struct Range {
        int lo, hi;
    };
    const Basis basis;
    for (const Range range : {Range{256, 255}, Range{5, 5}, Range{300, 300}}) {
        for (const int sign : {1, -1}) {
            SCOPED_TRACE(testing::Message() << "-" << range.lo << ".." << range.hi << " sign " << sign);
            // Created anew for each sign, so the second run uses the same blocks negated. An
            // inverse transform that rounds positive and negative values differently would show up
            // here.
            Ieee1180Random rnd;
            double err[64] = {}, sq[64] = {};
            int peak = 0;
            const int blocks = 10000;
            for (int n = 0; n < blocks; ++n) {
                double x[64], f[64], back[64];
                for (double& v : x)
                    v = sign * rnd.Next(range.lo, range.hi);
                basis.Apply(x, f, false);
                int test[64];
                for (int i = 0; i < 64; ++i) {
                    // Coefficients are rounded and limited to 12 bits, and the limited values are
                    // written back to f. Both inverses thus start from identical input, and the
                    // rounding here is not counted as their error.
                    test[i] = std::clamp(static_cast<int>(std::lround(f[i])), -2048, 2047);
                    f[i] = test[i];
                }
                basis.Apply(f, back, true);
                // Works in place: test holds coefficients before the call and samples after it.
                smalldec::InverseTransform(test);
                for (int i = 0; i < 64; ++i) {
                    // The reference is limited to -256..255 while test is compared as it comes.
                    // The transform must therefore limit its own output, which matters for the
                    // range of 300, where sums exceed these bounds.
                    const int ref = std::clamp(static_cast<int>(std::lround(back[i])), -256, 255);
                    const int e = test[i] - ref;
                    // The signed sum reveals a systematic bias, the squared sum the size of the
                    // errors. Errors of +1 and -1 cancel in the first but not in the second.
                    err[i] += e;
                    sq[i] += e * e;
                    peak = std::max(peak, std::abs(e));
                }
            }
            double totalErr = 0, totalSq = 0;
            for (int i = 0; i < 64; ++i) {
                // Limits for a single position are looser than the overall ones further down,
                // because 10000 samples average out less than 640000. A bias confined to one
                // position is still caught here.
                EXPECT_LE(sq[i] / blocks, 0.06) << "position " << i;
                EXPECT_LE(std::fabs(err[i] / blocks), 0.015) << "position " << i;
                totalErr += err[i];
                totalSq += sq[i];
            }
            EXPECT_LE(peak, 1);
            EXPECT_LE(totalSq / (64.0 * blocks), 0.02);
            EXPECT_LE(std::fabs(totalErr / (64.0 * blocks)), 0.0015);
        }
    }
    // An all-zero block must give exactly zero, with no rounding offset left in the output.
    int zero[64] = {};
    smalldec::InverseTransform(zero);
    for (int v : zero)
        EXPECT_EQ(v, 0);
}

// Covers how a payload is recognised before and after the macroblock data, and which size is
// reported. Expected values are unsigned so that status values and sizes fit in one table.
TEST_F(SmallDecoderTest, FrameLayoutCases) {
    // Takes the payload by value and changes one byte counted from the end, 1 being the last.
    // Passing the full size therefore reaches the first byte, which is how the leading bits are
    // damaged.
    auto withTrailerByte = [](std::vector<std::uint8_t> p, std::size_t fromEnd, std::uint8_t v) {
        p[p.size() - fromEnd] = v;
        return p;
    };
    auto build = [](const std::function<void(Bits&)>& f, int heightCode = 0) {
        Bits b;
        f(b);
        return b.Finish(heightCode);
    };
    // Shared by several cases and also decoded unchanged, so the damaged variants differ from a
    // valid frame in exactly one byte.
    const auto flat = FlatFrame(90);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> payload;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"empty frame", {0, 0, 0, 0, 0x80, 0x00, 0, 0}, 0},
        {"empty frame, picture after it", withTrailerByte({0, 0, 0, 0, 0x80, 0x00, 1, 2, 3, 4, 5, 6}, 1, 0), 0},
        {"first bits not zero", withTrailerByte(flat, flat.size(), 1), 0x80000020u},
        {"trailer bits 0-15 set", withTrailerByte(flat, 3, 0x10), 0x80000040u},
        {"too short", {0, 0, 0}, 0x80000020u},
        {"only an end marker", build([](Bits& b) { b.EndMarker(); }), 0x80000020u},
        {"marker bit 0", build([](Bits& b) { b.StartCode(); b.Str("0000 01 0 0 000 0000"); }), 0x80000040u},
        {"no end marker after the picture",
         build([](Bits& b) {
             b.Header(true);
             smalltest::FlatIntraPicture(b, kMbs320x240, [](int) { return Flat(90); });
             b.Header(true);
         }),
         0x80000040u},
        {"320 x 240", flat, 320240},
        {"320 x 224", FlatFrame([](int) { return Flat(90); }, false, 1), 320224},
        {"320 x 256", FlatFrame([](int) { return Flat(90); }, false, 2), 320256},
        {"336 x 272", FlatFrame([](int) { return Flat(90); }, true, 3), 336272},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<std::uint32_t>(Decode(c.payload)), c.expected);
    }
    // An empty frame needs no decoder.
    SmallDecRelease();
    EXPECT_EQ(Decode(cases[0].payload), 0);
}

// Feeds one bad code at a time as the start of the first macroblock. Each kind of code has its own
// bit in the status, so the value tells which part of the syntax was rejected.
TEST_F(SmallDecoderTest, InvalidCodesGiveTheirStatusBits) {
    struct Case {
        const char* name;
        bool intra;
        const char* bits;   // the first macroblock
        std::uint32_t expected;
    };
    // In the coefficient case 1 is the chroma code, 01000 marks block 0 as coded, 01100100 is its
    // DC of 100, and the thirteen zeros then stand where a coefficient is expected. The bits
    // before the bad code have to be valid, or an earlier check would answer.
    const Case cases[] = {
        {"intra chroma code 000", true, "000", 0x80010000u},
        {"intra luma pattern 15", true, "1 01111", 0x80040000u},
        {"coefficient with nine zeros", true, "1 01000 01100100 0000000000000", 0x80100000u},
        {"inter type 0000", false, "0 0000", 0x80020000u},
        {"inter type 000100", false, "0 000100", 0x80020000u},
        {"inter luma pattern 0", false, "0 1 00000", 0x80080000u},
        {"intra luma pattern 15 in an inter picture", false, "0 0010 01111", 0x80040000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the channel a fresh reference before each case. Without it the inter cases would
        // end with status 0x80000010 before their codes were looked at.
        ASSERT_EQ(Decode(FlatFrame(60)), 320240);
        Bits b;
        b.Header(c.intra);
        b.Str(c.bits);
        b.EndMarker();
        EXPECT_EQ(static_cast<std::uint32_t>(Decode(b.Finish())), c.expected);
    }
}

// The steps depend on one another: refused at first, accepted after an intra picture, then refused
// again for another channel, for another size and after a failed intra picture.
TEST_F(SmallDecoderTest, InterPictureNeedsAnIntraPicture) {
    EXPECT_EQ(static_cast<std::uint32_t>(Decode(SkipFrame())), 0x80000010u);
    ASSERT_EQ(Decode(FlatFrame(77)), 320240);
    EXPECT_EQ(Decode(SkipFrame()), 320240);
    EXPECT_EQ(Y(0, 0), 77);
    EXPECT_EQ(Y(319, 239), 77);
    // Another channel has its own reference.
    EXPECT_EQ(static_cast<std::uint32_t>(Decode(SkipFrame(), 1)), 0x80000010u);
    // An inter picture of another size has no reference to decode against.
    EXPECT_EQ(static_cast<std::uint32_t>(Decode(SkipFrame(true))), 0x80000010u);
    // A broken intra picture leaves none either.
    Bits broken;
    broken.Header(true);
    broken.Str("000");
    broken.EndMarker();
    EXPECT_LT(Decode(broken.Finish()), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(Decode(SkipFrame())), 0x80000010u);
}

// Uses two luma values in neighbouring macroblocks, so one frame shows both the correction and the
// limiting to 0..255.
TEST_F(SmallDecoderTest, BrightnessAndContrast) {
    const auto frame = FlatFrame([](int i) { return Flat(i % 2 ? 250 : 100); });
    struct Case {
        int variant, brightness, contrast;
        int from100, from250;
    };
    // The variant 1 numbers fit y + y x contrast / 128 + brightness: 100 with contrast 64 gives
    // 150, and 250 with -64 and -30 gives 250 - 125 - 30 = 95. Variant 0 pivots at 128 instead:
    // contrast -64 halves the distance, so 100 becomes 114 and 250 becomes 189.
    const Case cases[] = {
        {1, 20, 0, 120, 255},  {0, 20, 0, 120, 255},   {1, 0, 64, 150, 255},
        {1, -30, -64, 20, 95}, {0, 0, 64, 0, 255},     {0, 0, -64, 114, 189},
        {0, 10, 8, 96, 255},   {1, -127, 0, 0, 123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " b " << c.brightness << " c " << c.contrast);
        ASSERT_EQ(SmallDecSetOption(0, 2, c.brightness), 0);
        ASSERT_EQ(SmallDecSetOption(0, 3, c.contrast), 0);
        ASSERT_EQ(Decode(frame, 0, 0, c.variant), 320240);
        EXPECT_EQ(Y(0, 0), c.from100);
        EXPECT_EQ(Y(16, 0), c.from250);
        // The reference keeps the decoded samples: a skip shows the same.
        ASSERT_EQ(Decode(SkipFrame(), 0, 0, c.variant), 320240);
        // If the correction went into the reference it would be applied twice, and brightness 20
        // would turn 100 into 140 here instead of 120.
        EXPECT_EQ(Y(0, 0), c.from100);
    }
}

// Blocks are numbered down the columns, so block 1 lies below block 0 and not beside it. One
// coefficient in block 1 makes its position in the macroblock visible.
TEST_F(SmallDecoderTest, PatternBitFourCodesTheBottomLeftBlock) {
    Bits b;
    b.Header(true);
    b.Str("1 00100");    // chroma 0, luma pattern 0100: pattern bit 4
    b.Put(100, 8);       // block 0 DC
    b.Put(100, 8);       // block 1 DC, then its coefficients
    // An intra block has its DC sent separately, so run 0 means scan position 1. The code 0111
    // stands for last 1, run 0, level 1, and the extra 1 is the minus sign.
    b.Str("0111 1");     // last, run 0, level -1 at scan position 1
    // DC values of the four blocks still to come: luma blocks 2 and 3, then the two chroma blocks.
    // Their chroma value does not matter, since the test looks at luma alone.
    for (int i = 0; i < 4; ++i)
        b.Put(100, 8);
    smalltest::FlatIntraPicture(b, kMbs320x240 - 1, [](int) { return Flat(100); });
    b.EndMarker();
    ASSERT_EQ(Decode(b.Finish()), 320240);

    // The expected block is built from coefficients: a DC of 100 enters the transform as 800, and
    // matrix entry 16 gives -16 >> 1 = -8.
    int blk[64] = {800, -8};   // -1 x M1[1] >> 1 at position 1
    smalldec::InverseTransform(blk);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Inside the bottom left block the sample is looked up relative to that block, hence y
            // - 8. The other three blocks must stay at their DC of 100.
            const int expected = (y >= 8 && x < 8) ? std::clamp(blk[(y - 8) * 8 + x], 0, 255) : 100;
            EXPECT_EQ(Y(x, y), expected) << x << "," << y;
        }
    // The coefficient varies along the row, so the two ends must differ. This rules out passing
    // with a block that is flat on both sides of the comparison.
    EXPECT_NE(Y(0, 8), Y(7, 8));
}

// A block whose runs lead past its end is not treated as a broken picture: the decode succeeds and
// the remaining macroblocks stay aligned. The first half checks this for an intra block, the
// second for an inter block.
TEST_F(SmallDecoderTest, RunsPastTheBlockKeepOnlyTheDc) {
    Bits b;
    b.Header(true);
    b.Str("1 01000");    // block 0 coded
    b.Put(100, 8);
    // Starting at position 1, run 62 leads to position 63. With no last flag set there is no place
    // for another coefficient, so the reader must stop here and take the next bits as the DC of
    // block 1.
    b.Escape(0, 62, 5);  // position 63, not last: the block runs out
    for (int i = 0; i < 5; ++i)
        b.Put(100, 8);
    smalltest::FlatIntraPicture(b, kMbs320x240 - 1, [](int) { return Flat(100); });
    b.EndMarker();
    ASSERT_EQ(Decode(b.Finish()), 320240);
    // The level of 5 must have no effect: had it been kept, block 0 would show a fine pattern
    // around 100.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(Y(x, y), 100);

    Bits inter;
    // This picture adds to the flat 100 decoded above, so the order of the two decodes matters.
    inter.Header(false);
    inter.Str("0 1 01000");      // inter macroblock, block 0 coded
    // An inter block has no separate DC, so run 0 addresses position 0. The next code would land
    // on position 1 + 63 = 64, outside the block.
    inter.Escape(0, 0, 7);       // DC residual 7
    inter.Escape(0, 63, 1);      // past position 63
    for (int i = 1; i < kMbs320x240; ++i)
        inter.Str("1");
    inter.EndMarker();
    ASSERT_EQ(Decode(inter.Finish()), 320240);
    // The DC residual survives, 100 + 7 = 107 from corner to corner of block 0, while the block
    // below keeps the reference value.
    EXPECT_EQ(Y(0, 0), 107);
    EXPECT_EQ(Y(7, 7), 107);
    EXPECT_EQ(Y(0, 8), 100);
}

// Follows one layer 1 difference through the decoder, from its stored form to the composed
// pictures and the 640 x 480 output.
TEST_F(SmallDecoderTest, LayerOneDcOnlyBlock) {
    Bits b;
    b.Header(true, 0, false, 2, 0);
    smalltest::FlatIntraPicture(b, kMbs320x240, [](int) { return Flat(100); });
    b.EndMarker();
    b.Header(true, 0, false, 2, 1);
    b.Str("0 1 01000");          // type 0, inter luma pattern 1000: block 0
    b.Escape(1, 0, 6);           // DC level 6 alone
    for (int i = 1; i < kMbs320x240; ++i)
        b.Str("1");
    b.EndMarker();
    const auto frame = b.Finish();
    ASSERT_EQ(Decode(frame, 0, 1), 640480);
    const smalldec::SmallPicture& c0 = smalldec::Pool().Composition(0);
    const smalldec::SmallPicture& c1 = smalldec::Pool().Composition(1);
    // Slot 65 lies beyond the channel numbers 0 to 63 that Decode accepts and receives the picture
    // of layer 1.
    const auto& r = smalldec::Pool().Slot(65).reference;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The difference of 6 enters composition 0 at half its size, 100 + 3, and composition
            // 1 in full, 100 + 6. Samples outside block 0 keep the base value in both.
            const bool inBlock = x < 8 && y < 8;
            EXPECT_EQ(c0.y[y * 320 + x], inBlock ? 103 : 100);
            EXPECT_EQ(c1.y[y * 320 + x], inBlock ? 106 : 100);
        }
    // The reference is laid out block by block, 64 samples in a row, and not in picture rows. The
    // cast matters because layer samples are signed differences; entries 64 to 127 belong to the
    // next block, which carries nothing.
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(static_cast<std::int8_t>(r[i]), 6);
        EXPECT_EQ(r[64 + i], 0);
    }
    // Output pixels 0 and 2 come from inside the changed block, while pixel 16 corresponds to base
    // column 8, just outside it.
    EXPECT_EQ(Bgr0(0, 0, 640), Bgr0(2, 0, 640));
    EXPECT_NE(Bgr0(0, 0, 640), Bgr0(16, 0, 640));
}

// Each layer needs an intra picture of its own before an inter one. The base picture being intra
// does not help, because layer 1 has a separate reference.
TEST_F(SmallDecoderTest, LayerOneInterBeforeIntraFails) {
    Bits b;
    b.Header(true, 0, false, 2, 0);
    smalltest::FlatIntraPicture(b, kMbs320x240, [](int) { return Flat(100); });
    b.EndMarker();
    b.Header(false, 0, false, 2, 1);
    for (int i = 0; i < kMbs320x240; ++i)
        b.Str("1");
    b.EndMarker();
    const auto frame = b.Finish();
    EXPECT_EQ(static_cast<std::uint32_t>(Decode(frame, 0, 1)), 0x80000010u);
    EXPECT_EQ(Decode(frame, 0, 0), 320240);   // the base picture alone decodes
    // This frame supplies the intra picture for layer 1, after which the very payload refused
    // above decodes.
    ASSERT_EQ(Decode(LayeredFlatFrame(2, 100), 0, 1), 640480);
    EXPECT_EQ(Decode(frame, 0, 1), 640480);
    // A missing layer is an error.
    EXPECT_EQ(static_cast<std::uint32_t>(Decode(FlatFrame([](int) { return Flat(1); }, false, 0, 0, 2), 0, 1)),
              0x80000020u);
}

TEST_F(SmallDecoderTest, SharpenKernels) {
    // A vertical edge at x = 160: 50 to the left, 150 to the right.
    const auto frame = FlatFrame([](int i) { return Flat(i % 20 < 10 ? 50 : 150); });
    struct Case {
        int kind, left, right, lastColumn;
    };
    // The expected values fit a step of 100 added by half for kind 1, 150 + 50 = 200, and in full
    // for kind 2, 150 + 100 = 250. Kind 3 exceeds the range and stops at 255, and the dark side
    // stops at 0 in each case.
    for (const Case c : {Case{1, 0, 200, 200}, Case{2, 0, 250, 250}, Case{3, 0, 255, 255}}) {
        SCOPED_TRACE(c.kind);
        ASSERT_EQ(Decode(frame, 0, 0, 1, c.kind), 320240);
        EXPECT_EQ(Y(159, 5), c.left);
        EXPECT_EQ(Y(160, 5), c.right);
        // Away from the edge the neighbours are equal and the filter must change nothing.
        EXPECT_EQ(Y(100, 5), 50);
        EXPECT_EQ(Y(200, 5), 150);
        EXPECT_EQ(Y(159, 0), 50) << "first row kept";
        EXPECT_EQ(Y(160, 239), 150) << "last row kept";
        // The last column's right neighbour is the next row's first sample.
        EXPECT_EQ(Y(319, 5), c.lastColumn);
    }
    ASSERT_EQ(Decode(frame, 0, 0, 1, 4), 320240);
    EXPECT_EQ(Y(159, 5), 50) << "no filter 4";
}

// The cases run in order on shared state: a rejected value is checked by the option still holding
// what an earlier case stored. Reordering them changes what the checks mean.
TEST_F(SmallDecoderTest, Options) {
    struct Case {
        int channel, option, value, result;
        std::function<bool()> check;
    };
    // A reference to the live options of channel 0, captured by the check functions, so each check
    // sees the state after its own call.
    auto& o = smalldec::Options(0);
    ASSERT_EQ(SmallDecSetOption(0, 2, 33), 0);
    // Brightness and contrast take -127 to 127 and refuse values outside it. The switches store 1
    // for a positive value and 0 for a negative one, and the output format is shared by the
    // channels, so its check reads a global value.
    const Case cases[] = {
        {0, 2, 128, -1, [&] { return o.brightness == 33; }},
        {0, 2, -128, -1, [&] { return o.brightness == 33; }},
        {0, 2, -127, 0, [&] { return o.brightness == -127; }},
        {0, 3, 127, 0, [&] { return o.contrast == 127; }},
        {0, 3, 200, -1, [&] { return o.contrast == 127; }},
        {0, 1, 5, 0, [&] { return o.option1 == 1; }},
        {0, 4, 1, 0, [&] { return o.monochrome == 1; }},
        {0, 4, -3, 0, [&] { return o.monochrome == 0; }},
        {0, 6, 2, 0, [&] { return o.bottomUp == 1; }},
        {0, 5, 6, 0, [&] { return smalldec::OutputFormat() == 6; }},
        {0, 5, 7, -1, [&] { return smalldec::OutputFormat() == 6; }},
        {0, 5, -1, -1, [&] { return smalldec::OutputFormat() == 6; }},
        {0, 7, 3, 0, [&] { return o.multiplier == 3; }},
        {0, 7, -5, 0, [&] { return o.multiplier == 0; }},
        {0, 0, 1, -1, [] { return true; }},
        {0, 10, 1, -1, [] { return true; }},
        {64, 2, 1, -1, [] { return true; }},
        {-1, 2, 1, -1, [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " option " << c.option << " value " << c.value);
        EXPECT_EQ(SmallDecSetOption(c.channel, c.option, c.value), c.result);
        EXPECT_TRUE(c.check());
    }
    // Options 8 and 9 report the last header of the channel.
    ASSERT_EQ(Decode(FlatFrame([](int) { return Flat(1); }, false, 0, 5, 4)), 320240);
    EXPECT_EQ(SmallDecSetOption(0, 8, 0), 5);
    EXPECT_EQ(SmallDecSetOption(0, 9, 0), 4);
}

// With Cb at 128 blue stays at the luma of 100. Cr lies 100 above neutral, which lifts red to the
// limit of 255 and lowers green to 10; the fourth byte is 0.
TEST_F(SmallDecoderTest, ColourConversionExample) {
    ASSERT_EQ(Decode(FlatFrame(100, 128, 228)), 320240);
    EXPECT_EQ(Bgr0(0, 0), (std::array<int, 4>{100, 10, 255, 0}));
    EXPECT_EQ(Bgr0(319, 239), (std::array<int, 4>{100, 10, 255, 0}));
}

TEST_F(SmallDecoderTest, ColourOfEveryFormatOverAGrid) {
    // Y in steps of 17, Cb and Cr in steps of 15: four Y values per macroblock.
    std::vector<FlatMb> mbs;
    for (int cb = 0; cb < 256; cb += 15)
        for (int cr = 0; cr < 256; cr += 15)
            for (int y = 0; y < 256; y += 68)
                mbs.push_back(FlatMb{{y, y + 17, y + 34, y + 51}, cb, cr});
    // At 300 macroblocks per picture the list takes five frames. The last one has 96 left, and the
    // rest is filled with black luma that the comparison skips.
    for (std::size_t first = 0; first < mbs.size(); first += kMbs320x240) {
        const auto frame = FlatFrame([&](int i) {
            return first + i < mbs.size() ? mbs[first + i] : Flat(0);
        });
        for (int format = 0; format < 7; ++format) {
            SCOPED_TRACE(format);
            ASSERT_EQ(SmallDecSetOption(0, 5, format), 0);
            ASSERT_EQ(Decode(frame), 320240);
            const int bpp = smalldec::BytesPerPixel(format);
            for (int i = 0; i < kMbs320x240 && first + i < mbs.size(); ++i) {
                const FlatMb& mb = mbs[first + i];
                for (int blk = 0; blk < 4; ++blk) {
                    // Maps block numbers down the columns: block 1 is at (0, 8) and block 2 at (8,
                    // 0) within the macroblock. One pixel per block is enough, as the colour is
                    // constant over it.
                    const int x = (i % 20) * 16 + (blk >> 1) * 8, y = (i / 20) * 16 + (blk & 1) * 8;
                    const std::uint8_t* p = out.data() + (y * 320 + x) * bpp;
                    int r, g, b;
                    smalltest::Rgb(mb.y[blk], mb.cb, mb.cr, &r, &g, &b);
                    std::array<int, 4> got{}, want{};
                    switch (format) {
                    case 0: case 1: got = {p[0], p[1], p[2], 0}; want = {b, g, r, 0}; break;
                    case 2: got = {p[0], p[1], p[2], 0}; want = {r, g, b, 0}; break;
                    case 3: got = {p[0], p[1], p[2], p[3]}; want = {b, g, r, 0}; break;
                    case 4: got = {p[0], p[1], p[2], p[3]}; want = {r, g, b, 0}; break;
                    // Sixteen bit formats are stored low byte first. Format 5 keeps the top 5, 6
                    // and 5 bits of red, green and blue with red highest, and format 6 swaps red
                    // and blue.
                    case 5: got = {p[0] | (p[1] << 8)}; want = {((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)}; break;
                    default: got = {p[0] | (p[1] << 8)}; want = {((b >> 3) << 11) | ((g >> 2) << 5) | (r >> 3)}; break;
                    }
                    ASSERT_EQ(got, want) << "Y " << mb.y[blk] << " Cb " << mb.cb << " Cr " << mb.cr;
                }
            }
        }
    }
}

// The first macroblock row is darker than the others, so the two ends of the output can be told
// apart once the picture is flipped.
TEST_F(SmallDecoderTest, BottomUpAndMonochrome) {
    const auto frame = FlatFrame([](int i) { return i < 20 ? Flat(100, 200, 60) : Flat(200, 200, 60); });
    ASSERT_EQ(SmallDecSetOption(0, 6, 1), 0);
    ASSERT_EQ(Decode(frame), 320240);
    EXPECT_EQ(Bgr0(0, 239), Bgr0(5, 224));
    EXPECT_NE(Bgr0(0, 239), Bgr0(0, 0));
    ASSERT_EQ(SmallDecSetOption(0, 6, 0), 0);
    ASSERT_EQ(Decode(frame), 320240);
    const auto top = Bgr0(0, 0);
    EXPECT_EQ(SmallDecSetOption(0, 4, 1), 0);
    ASSERT_EQ(Decode(frame), 320240);
    // Monochrome puts the luma in all three colour bytes although the chroma is far from neutral.
    // The layered case below checks the same for full size output.
    EXPECT_EQ(Bgr0(0, 0), (std::array<int, 4>{100, 100, 100, 0}));
    EXPECT_NE(top, Bgr0(0, 0));
    ASSERT_EQ(Decode(LayeredFlatFrame(4, 100, 100, 200, 60), 0, 1), 640480);
    EXPECT_EQ(Bgr0(1, 1, 640), (std::array<int, 4>{100, 100, 100, 0}));
}

namespace {

// A buffer of n bytes that ends right at an inaccessible page.
class GuardedBuffer {
public:
    // Rounds n up to whole pages and adds one more as the guard, then places the data so that it
    // ends where the guard starts. With 4096 byte pages, 365568 bytes need 90 pages plus the
    // guard, and the data begins 3072 bytes into the mapping.
    explicit GuardedBuffer(std::size_t n) : n_(n) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        pages_ = (n + page - 1) / page + 1;
        size_ = pages_ * page;
        base_ = static_cast<std::uint8_t*>(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        // From here on a write even one byte past the data stops the test program at the faulting
        // instruction.
        mprotect(base_ + size_ - page, page, PROT_NONE);
        data_ = base_ + size_ - page - n;
    }
    // The object owns the mapping, guard page included, and returns it as one piece from base_,
    // not from data_.
    ~GuardedBuffer() { munmap(base_, size_); }
    std::uint8_t* data() { return data_; }
    void Fill(std::uint8_t v) { std::memset(data_, v, n_); }
    std::vector<std::uint8_t> Copy() const { return {data_, data_ + n_}; }

private:
    std::size_t n_, pages_, size_;
    std::uint8_t* base_;
    std::uint8_t* data_;
};

} // namespace

// Two questions are answered at once: the guard page catches writes past the end, and decoding
// over two different fill values reveals bytes that were left alone.
TEST_F(SmallDecoderTest, OutputFillsExactlyItsSize) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> frame;
        int fullSize, format;
        std::size_t bytes;
        int result;
    };
    // The byte counts are width x height x bytes per pixel: 640 x 480 x 3 = 921600 for format 0
    // and 336 x 272 x 4 = 365568 for format 4. The result gives the output size, so layers without
    // full size still report 320240.
    const Case cases[] = {
        {"320 x 240, format 3", FlatFrame(100, 90, 160), 0, 3, 307200, 320240},
        {"4 layers full size, format 3", LayeredFlatFrame(4, 100, 150), 1, 3, 1228800, 640480},
        {"2 layers full size, format 0", LayeredFlatFrame(2, 100), 1, 0, 921600, 640480},
        {"2 layers full size, format 5", LayeredFlatFrame(2, 100), 1, 5, 614400, 640480},
        {"4 layers, no full size, format 6", LayeredFlatFrame(4, 100, 150), 0, 6, 153600, 320240},
        {"336 x 272, format 4", FlatFrame([](int) { return Flat(100, 90, 160); }, true, 3), 0, 4, 365568, 336272},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SmallDecSetOption(0, 5, c.format), 0);
        GuardedBuffer buf(c.bytes);
        buf.Fill(0x00);
        ASSERT_EQ(SmallDecDecode(c.frame.data(), static_cast<int>(c.frame.size()), buf.data(), 0, c.fullSize, 0,
                                 0, 1),
                  c.result);
        const auto first = buf.Copy();
        buf.Fill(0xFF);
        ASSERT_EQ(SmallDecDecode(c.frame.data(), static_cast<int>(c.frame.size()), buf.data(), 0, c.fullSize, 0,
                                 0, 1),
                  c.result);
        // A byte the decoder skipped would be 0x00 in the first copy and 0xFF in the second. The
        // frames are intra, so the repeated decode gives the same pixels.
        EXPECT_EQ(first, buf.Copy()) << "every byte written";
    }
}

// With two layers the base picture supplies the even output lines and the odd ones are made from
// them, in a way that depends on the format.
TEST_F(SmallDecoderTest, TwoLayersMakeTheOddRows) {
    // Macroblock rows alternate 100 and 200, so output rows 30 and 32 differ.
    Bits b;
    b.Header(true, 0, false, 2, 0);
    smalltest::FlatIntraPicture(b, kMbs320x240, [](int i) { return Flat((i / 20) % 2 ? 200 : 100, 100, 180); });
    b.EndMarker();
    b.Header(true, 0, false, 2, 1);
    for (int i = 0; i < kMbs320x240; ++i)
        b.Str("1");
    b.EndMarker();
    const auto frame = b.Finish();
    for (int format : {2, 3}) {
        ASSERT_EQ(SmallDecSetOption(0, 5, format), 0);
        ASSERT_EQ(Decode(frame, 0, 1), 640480);
        const int bpp = format == 2 ? 3 : 4;
        auto px = [&](int x, int y) {
            const std::uint8_t* p = out.data() + (y * 640 + x) * bpp;
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        EXPECT_EQ(px(0, 30), px(1, 30));
        EXPECT_NE(px(0, 30), px(0, 32));
        if (format == 2) {
            EXPECT_EQ(px(0, 31), px(0, 30)) << "copied";
        } else {
            // The average rounds down: neighbours of 100 and 201 would give 150.
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(px(0, 31)[k], (px(0, 30)[k] + px(0, 32)[k]) >> 1) << "averaged";
        }
        EXPECT_EQ(px(0, 479), px(0, 478)) << "last odd row copies";
    }
}

// Buffer sizes follow from the dimensions given at initialisation: 480 x 272 = 130560 luma
// samples, a quarter of that per chroma plane, and one and a half times the luma count for a
// reference.
TEST_F(SmallDecoderTest, PoolSizes) {
    auto& pool = smalldec::Pool();
    for (int s = 0; s < smalldec::kSlotCount; ++s) {
        ASSERT_EQ(pool.Slot(s).reference.size(), 195840u);
        ASSERT_EQ(pool.Slot(s).output.y.size(), 130560u);
        ASSERT_EQ(pool.Slot(s).output.cb.size(), 32640u);
        ASSERT_EQ(pool.Slot(s).output.cr.size(), 32640u);
    }
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(pool.Composition(c).y.size(), 130560u);
        EXPECT_EQ(pool.Composition(c).cb.size(), 32640u);
    }
    // Initialising again without a release replaces the old sizes, and the pool reference taken
    // above stays usable. The new luma size is 336 x 272 = 91392, and 137088 is one and a half
    // times that.
    ASSERT_EQ(SmallDecInit(336, 272), 0);
    EXPECT_EQ(pool.Slot(67).reference.size(), 137088u);
    EXPECT_EQ(pool.Slot(0).output.y.size(), 91392u);
    EXPECT_EQ(Decode(FlatFrame([](int) { return Flat(1); }, true, 3)), 336272);
}

// Walks through the states in which no picture can be decoded and checks which status wins. The
// steps build on one another, as most of them change whether the pictures exist.
TEST_F(SmallDecoderTest, RefusesWithoutPictures) {
    const auto frame = FlatFrame(50);
    EXPECT_EQ(static_cast<std::uint32_t>(Decode(frame, 64)), 0x80000001u);
    EXPECT_EQ(static_cast<std::uint32_t>(Decode(frame, -1)), 0x80000001u);
    SmallDecRelease();
    EXPECT_EQ(static_cast<std::uint32_t>(Decode(frame)), 0x80000001u);
    EXPECT_EQ(SmallDecInit(0, 272), -1);
    EXPECT_EQ(static_cast<std::uint32_t>(Decode(frame)), 0x80000001u);
    // The product of these dimensions does not fit in 32 bits, so the size has to be rejected
    // rather than wrapped. A failed initialisation leaves the decoder without pictures, as the
    // next decode shows.
    EXPECT_EQ(SmallDecInit(100000, 100000), -1);
    EXPECT_EQ(static_cast<std::uint32_t>(Decode(frame)), 0x80000001u);
    // Pictures too small for the stream's picture.
    ASSERT_EQ(SmallDecInit(320, 240), 0);
    EXPECT_EQ(Decode(frame), 320240);
    EXPECT_EQ(static_cast<std::uint32_t>(Decode(FlatFrame([](int) { return Flat(1); }, true, 3))), 0x80000040u);
    SmallDecoder::ReleaseAll();
    EXPECT_EQ(static_cast<std::uint32_t>(Decode(frame)), 0x80000001u);
    // Without pictures the answer is 0x80000001 even for a null payload, so that check comes
    // first. Once pictures exist, a null payload gives 0x80000020 whatever length is claimed.
    EXPECT_EQ(SmallDecDecode(nullptr, 0, nullptr, 0, 0, 0, 0, 1), static_cast<int>(0x80000001u));
    ASSERT_EQ(SmallDecInit(480, 272), 0);
    EXPECT_EQ(SmallDecDecode(nullptr, 100, nullptr, 0, 0, 0, 0, 1), static_cast<int>(0x80000020u));
    // A null output pointer is accepted: the picture is decoded and its size reported, but no
    // pixels are delivered.
    EXPECT_EQ(SmallDecDecode(frame.data(), static_cast<int>(frame.size()), nullptr, 0, 0, 0, 0, 1), 320240);
}
