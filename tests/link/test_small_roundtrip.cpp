// The decoder against the separate encoder of tools/smallenc: every stream the
// encoder writes must decode to the encoder's own pictures, sample by sample.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "live/small_decoder.h"
#include "live/small_picture_pool.h"
#include "tests/link/small_stream.h"
#include "tests/support/sandbox.h"
#include "tools/smallenc/small_encoder.h"

namespace {

using smallenc::Image;

// A scene with every kind of change: a moving gradient, a moving square, a
// patch of noise that changes each frame, a box whose level jumps, a corner
// that never changes and a patch that turns from texture to flat colours.
Image Scene(int w, int h, int t, int scale = 1) {
    Image im = smallenc::MakeImage(w, h);
    // A hash of position and frame number rather than a random generator, so the same arguments
    // give the same sample on every run. The unsigned products wrap by design, and the result is 0
    // to 255.
    auto noise = [](int x, int y, int t) {
        std::uint32_t v = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                          static_cast<std::uint32_t>(t) * 83492791u;
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        return static_cast<int>((v >> 15) & 255);
    };
    const int s = scale;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = (x * 3 / s + y * 2 / s + t * 5) & 255;
            // The square moves 9 samples right and 5 down per frame, times the scale: at scale 1
            // it starts at 20,30 and stands at 47,45 when t is 3. The remainder keeps it inside
            // the picture, which needs w and h above 48 * s. The patches below overwrite the
            // square where they overlap, so the order of these tests matters.
            const int sx = (20 + 9 * t) * s % (w - 48 * s), sy = (30 + 5 * t) * s % (h - 48 * s);
            if (x >= sx && x < sx + 48 * s && y >= sy && y < sy + 48 * s)
                v = 230;
            if (x >= w / 2 && x < w / 2 + 64 * s && y >= 16 * s && y < 80 * s)
                v = noise(x, y, t);
            // The whole box jumps between 30, 110 and 190 as t runs through its cycle of three.
            if (x >= 16 * s && x < 80 * s && y >= h - 80 * s && y < h - 16 * s)
                v = 30 + 80 * (t % 3);
            // Tested after the moving square and the gradient, so neither can disturb this corner.
            // The chroma loop holds the same area at 128, which leaves all three planes constant
            // here.
            if (x >= w - 64 * s && y < 64 * s)
                v = 90;
            // Noise in frame 0, then vertical bars 16 * s wide that shift with t. For t = 1 and
            // scale 1 the bars run 80, 120, 160, 200 from the left.
            if (x < 64 * s && y < 64 * s)
                v = t == 0 ? noise(x, y, 99) : 40 * (1 + (x / (16 * s) + t) % 5);
            im.y[y * w + x] = static_cast<std::uint8_t>(v);
        }
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            // Both gradients stay well inside a byte, cb within 98 to 157 and cr within 103 to
            // 152, so the casts below lose nothing.
            int cb = 128 + ((x / s + t * 3) % 60) - 30, cr = 128 + ((y / s * 2 + t) % 50) - 25;
            // The luma noise patch in half-size coordinates: w / 2 becomes w / 4, and rows 16 to
            // 80 become 8 to 40.
            if (x >= w / 4 && x < w / 4 + 32 * s && y >= 8 * s && y < 40 * s) {
                cb = noise(x, y, t + 7);
                cr = noise(y, x, t + 3);
            }
            if (x >= w / 2 - 32 * s && y < 32 * s)
                cb = cr = 128;
            im.cb[y * (w / 2) + x] = static_cast<std::uint8_t>(cb);
            im.cr[y * (w / 2) + x] = static_cast<std::uint8_t>(cr);
        }
    return im;
}

::testing::AssertionResult SamePlanes(const smalldec::SmallPicture& got, const Image& want) {
    // The lengths come from the encoder's planes, and one index serves both sides. The decoder's
    // planes must therefore be packed without row padding and be at least as long. Only the first
    // difference is reported.
    const std::size_t n = want.y.size(), nc = want.cb.size();
    for (std::size_t i = 0; i < n; ++i)
        if (got.y[i] != want.y[i])
            return ::testing::AssertionFailure() << "Y differs at " << i % want.width << "," << i / want.width
                                                 << ": " << int(got.y[i]) << " != " << int(want.y[i]);
    for (std::size_t i = 0; i < nc; ++i)
        if (got.cb[i] != want.cb[i] || got.cr[i] != want.cr[i])
            return ::testing::AssertionFailure() << "chroma differs at " << i;
    return ::testing::AssertionSuccess();
}

// Format 3 pixels of the encoder's pictures, single or composed.
std::vector<std::uint8_t> ExpectedBgr0(const smallenc::Reconstruction& rec, int layers, bool composed) {
    const int w = rec.base.width, h = rec.base.height;
    // Chroma is not interpolated: the four luma samples of a 2x2 block share one cb and one cr.
    // The bytes are stored as blue, green, red, zero.
    auto pixel = [](const Image& im, int x, int y, std::uint8_t* p) {
        int r, g, b;
        smalltest::Rgb(im.y[y * im.width + x], im.cb[(y / 2) * (im.width / 2) + x / 2],
                       im.cr[(y / 2) * (im.width / 2) + x / 2], &r, &g, &b);
        p[0] = static_cast<std::uint8_t>(b);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(r);
        p[3] = 0;
    };
    if (!composed) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixel(rec.base, x, y, &out[(y * w + x) * 4]);
        return out;
    }
    // A composed picture has twice the base size and interleaves the composition pictures. Number
    // (Y % 2) * 2 + X % 2 supplies the pixel, so X = 5, Y = 2 comes from picture 1 at 2,1. Two
    // layers have only pictures 0 and 1, which fill the even rows.
    const int W = 2 * w, H = 2 * h;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(W) * H * 4);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            std::uint8_t* p = &out[(Y * W + X) * 4];
            if (Y % 2 == 0 || layers == 4)
                pixel(rec.composition[(Y % 2) * 2 + X % 2], X / 2, Y / 2, p);
        }
    // With two layers each odd row is the mean of its neighbours, taken on the finished bytes and
    // rounded down: 10 and 13 give 11. This has to run after the even rows are complete. H is
    // even, so the last row is odd, has no row below and copies the one above.
    if (layers == 2)
        for (int Y = 1; Y < H; Y += 2)
            for (int i = 0; i < W * 4; ++i)
                out[Y * W * 4 + i] = Y == H - 1 ? out[(Y - 1) * W * 4 + i]
                                                : static_cast<std::uint8_t>((out[(Y - 1) * W * 4 + i] +
                                                                             out[(Y + 1) * W * 4 + i]) >> 1);
    return out;
}

// Each test gets a freshly initialised decoder and releases it afterwards, so no pictures or
// options carry over between tests. A failed assertion in SetUp skips the test body, but TearDown
// still runs.
class SmallRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SmallDecInit(480, 272), 0);
        // Set on channel 0, while the round trip below decodes on channel 7 and still expects the
        // pixel layout of ExpectedBgr0.
        ASSERT_EQ(SmallDecSetOption(0, 5, 3), 0);
    }
    void TearDown() override { SmallDecRelease(); }
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kSmallDecMaxOutputBytes);
};

using Counter = int smallenc::Stats::*;

// One encoder configuration with its base picture size. Each counter in mustHave must be above
// zero at the end, so a case cannot pass without having exercised the paths it was written for.
struct Case {
    const char* name;
    int width, height;
    smallenc::Settings settings;
    int frames;
    std::vector<Counter> mustHave;   // paths the stream must take
};

smallenc::Settings Make(bool variantA, int quant, int layers, int key, bool copy = false,
                        smallenc::DecoderSide side = {}) {
    smallenc::Settings s;
    s.variantA = variantA;
    s.quant = quant;
    s.layers = layers;
    s.keyInterval = key;
    s.copyLayer = copy;
    s.decoder = side;
    return s;
}

} // namespace

// Encoder and decoder advance in step, one frame at a time, because inter pictures build on
// earlier ones. After each frame the planes are compared before the output pixels, which shows
// whether a mismatch arises in decoding or only in composition and colour conversion.
TEST_F(SmallRoundTrip, EncoderStreamsDecodeToTheEncodersPictures) {
    using S = smallenc::Stats;
    const std::vector<Counter> intraPaths = {&S::intraMbs, &S::transformedBlocks, &S::tableCodes, &S::escapes,
                                             &S::lastCodes};
    const std::vector<Counter> interPaths = {&S::interPictures, &S::interMbs,     &S::skippedMbs,
                                             &S::intraMbsInInter, &S::dcOnlyBlocks, &S::longEscapes,
                                             &S::uncodedBlocks};
    const std::vector<Counter> layerPaths = {&S::layerIntraMbs, &S::layerInterMbs, &S::layerSkippedMbs,
                                             &S::interPictures};
    // Apart from the intra-only and monochrome cases, the frame count is one more than the key
    // interval. The stream thus runs through a full interval and into the next key picture.
    const Case cases[] = {
        {"intra only, variant A", 320, 240, Make(true, 0, 1, 1), 3, intraPaths},
        {"intra only, variant B", 336, 272, Make(false, 2, 1, 1), 3, intraPaths},
        {"inter frames, variant A", 320, 240, Make(true, 3, 1, 6), 7, interPaths},
        {"inter frames, variant B", 320, 224, Make(false, 1, 1, 6), 7, interPaths},
        {"inter frames, variant A, quant 5", 336, 256, Make(true, 5, 1, 4), 5, interPaths},
        {"two layers, variant A", 320, 240, Make(true, 4, 2, 4), 5, layerPaths},
        {"two layers, variant B", 336, 240, Make(false, 6, 2, 4), 5, layerPaths},
        {"four layers, variant A", 320, 240, Make(true, 0, 4, 3), 4, layerPaths},
        {"four layers, variant B", 320, 272, Make(false, 7, 4, 3), 4, layerPaths},
        {"copy layer, variant A", 320, 240, Make(true, 2, 4, 3, true), 4, {&S::copiedMbs, &S::interPictures}},
        {"adjusted picture, variant A", 320, 240, Make(true, 1, 4, 3, false, {20, -40, false, 2}), 4, layerPaths},
        {"adjusted picture, variant B", 320, 240, Make(false, 0, 2, 3, false, {-15, 30, false, 3}), 4, layerPaths},
        {"monochrome", 320, 240, Make(true, 3, 4, 3, false, {0, 0, true, 0}), 3, layerPaths},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int channel = 7;
        const smallenc::DecoderSide& side = c.settings.decoder;
        // All four options are set for every case, even when zero, because the channel is shared
        // and would otherwise keep the adjustment of the case before.
        ASSERT_EQ(SmallDecSetOption(channel, 2, side.brightness), 0);
        ASSERT_EQ(SmallDecSetOption(channel, 3, side.contrast), 0);
        ASSERT_EQ(SmallDecSetOption(channel, 4, side.monochrome), 0);
        ASSERT_EQ(SmallDecSetOption(channel, 7, side.multiplier), 0);
        smallenc::Encoder enc(c.width, c.height, c.settings);
        ASSERT_TRUE(enc.Valid());
        // The encoder is built with the base size but takes layered input at twice that size. A
        // 320x240 case with layers is fed 640x480 scenes, and the decoder must return width * 1000
        // + height of the composed picture, 640480.
        const int scale = c.settings.layers > 1 ? 2 : 1;
        const int expected = c.width * scale * 1000 + c.height * scale;
        for (int t = 0; t < c.frames; ++t) {
            SCOPED_TRACE(t);
            const auto payload = enc.Encode(Scene(c.width * scale, c.height * scale, t, scale));
            ASSERT_FALSE(payload.empty());
            ASSERT_EQ(SmallDecDecode(payload.data(), static_cast<int>(payload.size()), out.data(), channel, 1, 0, 0,
                                     c.settings.variantA),
                      expected);
            const smallenc::Reconstruction& rec = enc.Recon();
            auto& pool = smalldec::Pool();
            ASSERT_TRUE(SamePlanes(pool.Slot(channel).output, rec.base));
            // The second layer's own picture is looked up in slot 66, not in the slot of the
            // channel being decoded, and is compared only for four layers.
            if (c.settings.layers == 4) {
                ASSERT_TRUE(SamePlanes(pool.Slot(66).output, rec.layer2));
            }
            // A single-layer stream has no composition pictures, so the loop runs zero times for
            // it.
            for (int k = 0; k < (c.settings.layers > 1 ? c.settings.layers : 0); ++k) {
                ASSERT_TRUE(SamePlanes(pool.Composition(k), rec.composition[k])) << "composition " << k;
            }
            const auto want = ExpectedBgr0(rec, c.settings.layers, scale == 2);
            // Only the bytes of the expected picture are compared; the output buffer has the
            // maximum size and may hold anything beyond them.
            ASSERT_TRUE(std::equal(want.begin(), want.end(), out.begin())) << "output pixels";
        }
        const smallenc::Stats& st = enc.GetStats();
        // EXPECT rather than ASSERT, so one run shows every path the stream failed to take.
        for (Counter k : c.mustHave)
            EXPECT_GT(st.*k, 0);
    }
}

TEST_F(SmallRoundTrip, EmptyFramesAndSplitView) {
    // Without the full-size flag a layered stream shows its base picture.
    smallenc::Encoder enc(320, 240, Make(true, 0, 4, 10));
    for (int t = 0; t < 3; ++t) {
        const auto payload = enc.Encode(Scene(640, 480, t, 2));
        ASSERT_EQ(SmallDecDecode(payload.data(), static_cast<int>(payload.size()), out.data(), 0, 0, 0, 0, 1),
                  320240);
        ASSERT_TRUE(SamePlanes(smalldec::Pool().Slot(0).output, enc.Recon().base));
        const auto empty = smallenc::Encoder::EmptyFrame();
        EXPECT_EQ(SmallDecDecode(empty.data(), static_cast<int>(empty.size()), out.data(), 0, 0, 0, 0, 1), 0);
    }
}

namespace {

// Accepts 0, the listed width * 1000 + height sizes and the known error codes. Other negative
// values must have the top bit, at least one of bits 16 to 20 and nothing else: 0x80030000 passes,
// while 0x80000000 and 0x80010001 do not.
bool DefinedResult(int r) {
    const auto u = static_cast<std::uint32_t>(r);
    if (r >= 0)
        return r == 0 || r == 320240 || r == 336240 || r == 640480 || r == 672480;
    if (u == 0x80000001u || u == 0x80000010u || u == 0x80000020u || u == 0x80000040u)
        return true;
    return (u & 0x801F0000u) == u && (u & 0x001F0000u) != 0;
}

} // namespace

TEST_F(SmallRoundTrip, BrokenStreamsGiveErrors) {
    std::vector<std::vector<std::uint8_t>> frames;
    smallenc::Encoder enc(320, 240, Make(true, 0, 4, 3));
    for (int t = 0; t < 3; ++t)
        frames.push_back(enc.Encode(Scene(640, 480, t, 2)));
    smallenc::Encoder encB(320, 240, Make(false, 3, 2, 3));
    for (int t = 0; t < 3; ++t)
        frames.push_back(encB.Encode(Scene(640, 480, t, 2)));

    // Cut short anywhere: an error, never a read past the end.
    for (const auto& f : frames) {
        // About 200 cuts per frame, so a 5000 byte frame is cut every 25 bytes. The lower bound of
        // 1 keeps the loop moving for frames under 200 bytes, where the division gives 0.
        const std::size_t step = std::max<std::size_t>(1, f.size() / 200);
        for (std::size_t n = 0; n < f.size(); n += step) {
            // The copy has exactly the cut length, so a memory checker can notice a read beyond
            // it. The first cut is empty, and its data() may be null.
            std::vector<std::uint8_t> cut(f.begin(), f.begin() + static_cast<long>(n));
            const int r = SmallDecDecode(cut.data(), static_cast<int>(cut.size()), out.data(), 0, 1, 0, 0, 1);
            ASSERT_TRUE(DefinedResult(r)) << std::hex << r;
            ASSERT_NE(r, 640480) << "a cut frame is not a whole picture";
        }
    }
    // Bytes changed at random.
    std::mt19937 rng(12345);
    for (int i = 0; i < 1500; ++i) {
        std::vector<std::uint8_t> f = frames[rng() % frames.size()];
        const int flips = 1 + static_cast<int>(rng() % 8);
        // Flips may hit the same bit twice and cancel out, so an intact frame can reach the
        // decoder; that is why whole-picture results are allowed here, unlike for the cuts.
        for (int k = 0; k < flips; ++k)
            f[rng() % f.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        if (rng() % 4 == 0)
            std::fill(f.end() - 4, f.end() - 2, 0);   // keep the trailer valid
        // Channel, full-size flag and variant are drawn separately from the frame, so they often
        // do not match it. The decoder is not reset between rounds, so each call also meets
        // whatever state the damaged frames before it left.
        const int r = SmallDecDecode(f.data(), static_cast<int>(f.size()), out.data(), static_cast<int>(rng() % 4),
                                     static_cast<int>(rng() % 2), 0, static_cast<int>(rng() % 4),
                                     static_cast<int>(rng() % 2));
        ASSERT_TRUE(DefinedResult(r)) << std::hex << r;
    }
}

namespace {

// Returns standard output and error together, for use in failure messages. The status is that of
// pclose, a wait status rather than a plain exit code, so callers only compare it with 0; it is -1
// if the command could not be started.
std::string Shell(const std::string& cmd, int* status) {
    std::string text;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) {
        *status = -1;
        return text;
    }
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        text.append(buf, n);
    *status = pclose(p);
    return text;
}

// A file that cannot be opened gives an empty vector, just like an empty file. The check for a
// leftover output file relies on this.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Little-endian reads without a bounds check; the caller makes sure the bytes exist.
unsigned U16(const std::vector<std::uint8_t>& d, std::size_t at) { return d[at] | (d[at + 1] << 8); }
std::uint32_t U32(const std::vector<std::uint8_t>& d, std::size_t at) {
    // The top byte is widened to unsigned first, since shifting a value of 128 or more by 24 would
    // reach the sign bit of int.
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (std::uint32_t(d[at + 3]) << 24);
}

struct Record {
    int kind;
    std::uint32_t timeMs;
    std::vector<std::uint8_t> payload;
};

// Reads a stream file written by vx_smallenc.
bool ReadStreamFile(const std::string& path, int* width, int* height, int* layers, std::vector<Record>* records) {
    // The header takes 16 bytes. Each record then has 12 bytes, with payload length at 0, kind at
    // 4 and time at 8, followed by the payload: a 100 byte payload in the first record puts the
    // second at 128. The file must end exactly at a record boundary. Records are appended, so on
    // failure those already read remain in the vector.
    const auto d = ReadAll(path);
    if (d.size() < 16 || std::string(d.begin(), d.begin() + 4) != "VXSM" || U16(d, 4) != 1)
        return false;
    *width = static_cast<int>(U16(d, 6));
    *height = static_cast<int>(U16(d, 8));
    *layers = d[10];
    for (std::size_t at = 16; at < d.size();) {
        if (at + 12 > d.size())
            return false;
        const std::uint32_t n = U32(d, at);
        if (at + 12 + n > d.size())
            return false;
        records->push_back({d[at + 4], U32(d, at + 8),
                            std::vector<std::uint8_t>(d.begin() + static_cast<long>(at + 12),
                                                      d.begin() + static_cast<long>(at + 12 + n))});
        at += 12 + n;
    }
    return true;
}

} // namespace

TEST_F(SmallRoundTrip, CommandLineWritesAStreamFileFromFfmpegFrames) {
    const std::string dir = vxtest::sandbox().root;
    int status = 0;
    Shell("ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=640x480:rate=15 -frames:v 5 "
        "-pix_fmt yuv420p -f yuv4mpegpipe -y " + dir + "/in.y4m", &status);
    // The skip ends the whole test, including the PGM and failure checks below that do not use
    // ffmpeg.
    if (status != 0)
        GTEST_SKIP() << "ffmpeg with lavfi is needed";
    const std::string enc = VX_SMALLENC_PROGRAM;
    const std::string log =
        Shell(enc + " --layers 4 --key 3 --variant A --quant 1 " + dir + "/in.y4m -o " + dir + "/cam.vxs", &status);
    ASSERT_EQ(status, 0) << log;
    int w, h, layers;
    std::vector<Record> records;
    ASSERT_TRUE(ReadStreamFile(dir + "/cam.vxs", &w, &h, &layers, &records));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(layers, 4);
    ASSERT_EQ(records.size(), 5u);
    // Kind 1 marks a key picture: with --key 3 these are frames 0 and 3.
    const int kinds[5] = {1, 0, 0, 1, 0};
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].kind, kinds[i]);
        // Integer division at 15 frames per second gives 0, 66, 133, 200 and 266.
        EXPECT_EQ(records[i].timeMs, i * 1000 / 15);
        const auto& p = records[i].payload;
        EXPECT_EQ(SmallDecDecode(p.data(), static_cast<int>(p.size()), out.data(), 0, 1, 0, 0, 1), 640480);
    }

    // Grey PGM images, fitted to the picture size asked for.
    std::string pgm;
    // Two complete PGM images in one file, each with its own header and 100 * 60 = 6000 samples.
    // The program must turn them into two records.
    for (int k = 0; k < 2; ++k) {
        pgm += "P5\n# grey\n100 60\n255\n";
        for (int i = 0; i < 6000; ++i)
            pgm += static_cast<char>((i * 7 + k * 40) & 255);
    }
    vxtest::writeFile("grey.pgm", pgm);
    Shell(enc + " --picture 336x272 --variant B " + dir + "/grey.pgm -o " + dir + "/grey.vxs", &status);
    ASSERT_EQ(status, 0);
    // ReadStreamFile appends, so the five records of the first file have to go before the count is
    // checked.
    records.clear();
    ASSERT_TRUE(ReadStreamFile(dir + "/grey.vxs", &w, &h, &layers, &records));
    ASSERT_EQ(records.size(), 2u);
    for (const Record& r : records)
        EXPECT_EQ(SmallDecDecode(r.payload.data(), static_cast<int>(r.payload.size()), out.data(), 1, 0, 0, 0, 0),
                  336272);

    // Failures say so and leave no file behind.
    const std::string bad = Shell(enc + " " + dir + "/missing.y4m -o " + dir + "/none.vxs", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(bad.find("cannot open"), std::string::npos) << bad;
    EXPECT_TRUE(ReadAll(dir + "/none.vxs").empty());
    // Every size accepted above is a multiple of 16 in both directions; 300 and 200 are not, and
    // the program must refuse them.
    Shell(enc + " --picture 300x200 " + dir + "/grey.pgm -o " + dir + "/none.vxs", &status);
    EXPECT_NE(status, 0);
}
