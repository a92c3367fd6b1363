// The decoder modules against ffmpeg's own decode of libx264 streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

#include "tests/link/dec_fixture.h"
#include "tests/support/sandbox.h"

using namespace dectest;

namespace {

constexpr std::uint8_t kGuard = 0xAB;

DecApi loadModule(int n = 1) {
    vxtest::linkFromBuild("libDEC_MODULE_" + std::to_string(n) + ".so");
    DecApi api = LoadDecApi(("DEC_MODULE_" + std::to_string(n) + ".DLL").c_str());
    EXPECT_TRUE(api.ok());
    return api;
}

// n writable bytes that end right at a page the process may not touch: a
// write past them faults at once.
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t n) : n_(n) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // n is rounded up to whole pages and one page is added for the guard: with 4096-byte
        // pages, n = 5000 gives 8192 + 4096 = 12288.
        span_ = (n + page - 1) / page * page + page;
        void* p = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        base_ = static_cast<std::uint8_t*>(p);
        if (mprotect(base_ + span_ - page, page, PROT_NONE) != 0)
            throw std::runtime_error("mprotect failed");
        // The bytes end exactly where the guard page starts, so the slack lies in front: for n =
        // 5000 data_ is base_ + 3192. It is therefore not aligned in general.
        data_ = base_ + span_ - page - n;
    }
    ~GuardedBuffer() { munmap(base_, span_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    std::uint8_t* data() { return data_; }
    std::size_t size() const { return n_; }

private:
    std::uint8_t* base_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::size_t span_ = 0, n_ = 0;
};

// From offset 0 it shows that the buffer was not written at all; with a picture in it, the check
// starts behind the picture, whose bytes may happen to equal the guard value.
bool guardIntact(const Bytes& b, std::size_t from) {
    return std::all_of(b.begin() + static_cast<long>(from), b.end(), [](std::uint8_t v) { return v == kGuard; });
}

bool spareBytesAre255(const Bytes& b, std::size_t pixels) {
    for (std::size_t p = 0; p < pixels; ++p)
        if (b[p * 4 + 3] != 255)
            return false;
    return true;
}

} // namespace

TEST(DecModuleCodes, SizeCodesBothWays) {
    struct Case { int w, h, code; };
    // The code is the width's digits followed by the height's, padded to at least three: 100 x 1
    // is 100001, 1920 x 1080 is 19201080. Six digits split 3 + 3, seven 4 + 3, eight 4 + 4. So 720
    // x 1280 has no code: 7201280 would read as 7201 x 280.
    const Case cases[] = {
        {704, 576, 704576}, {1280, 720, 1280720}, {1920, 1080, 19201080}, {100, 1, 100001},
        {1280, 1024, 12801024}, {352, 240, 352240},
        // No code carries these unambiguously.
        {720, 1280, VTX_ESIZE}, {99, 999, VTX_ESIZE}, {100, 0, VTX_ESIZE}, {0, 576, VTX_ESIZE},
        {10000, 10, VTX_ESIZE}, {2000, 10000, VTX_ESIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(vtx_size_code(c.w, c.h), c.code);
        if (c.code > 0) {
            int w = 0, h = 0;
            ASSERT_TRUE(vtx_parse_size_code(c.code, &w, &h));
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
        }
    }
    int w = -1, h = -1;
    // This would be 100 x 0, and a height of 0 has no code; 100001 is the smallest one that stands
    // for a size.
    EXPECT_FALSE(vtx_parse_size_code(100000, &w, &h));
    EXPECT_FALSE(vtx_parse_size_code(0, &w, &h));
    EXPECT_FALSE(vtx_parse_size_code(-999, &w, &h));
}

TEST(DecModuleCodes, ScaleStepsShrinkIntoTheirBox) {
    struct Case { int w, h, step, ow, oh; };
    // A step bounds the size, keeps the aspect ratio and rounds down to even numbers; step 0 keeps
    // the size. 1920 x 1080 at step 2 is limited to 720 wide, which gives a height of 405 and so
    // 404. A picture that already fits, such as 704 x 576 at step 2, is not enlarged.
    const Case cases[] = {
        {1920, 1080, 0, 1920, 1080}, {1920, 1080, 1, 1920, 1080}, {2560, 1440, 1, 1920, 1080},
        {1920, 1080, 2, 720, 404},   {1280, 720, 2, 720, 404},    {704, 576, 2, 704, 576},
        {704, 576, 1, 704, 576},     {1280, 720, 3, 640, 360},    {704, 576, 6, 220, 180},
        {704, 480, 4, 480, 326},     {352, 240, 5, 320, 218},
    };
    for (const Case& c : cases) {
        int ow = 0, oh = 0;
        vtx_scaled_size(c.w, c.h, c.step, &ow, &oh);
        EXPECT_EQ(ow, c.ow) << c.w << "x" << c.h << " step " << c.step;
        EXPECT_EQ(oh, c.oh) << c.w << "x" << c.h << " step " << c.step;
    }
    // The probe's step never exceeds the probe's 720 x 576 buffer.
    for (int w = 16; w <= 4096; w += 88)
        for (int h = 16; h <= 2304; h += 72) {
            // decode is given no length for its output buffer, so the caller's fixed buffer is
            // large enough only if both limits hold; tall shapes test the height, wide ones the
            // width.
            int ow = 0, oh = 0;
            vtx_scaled_size(w, h, 2, &ow, &oh);
            ASSERT_LE(ow, 720);
            ASSERT_LE(oh, 576);
        }
}

struct StreamCase {
    int width, height, code;
};
// googletest finds this by argument-dependent lookup, so it must stay in StreamCase's namespace;
// without it a failing case would print as raw bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class DecModuleStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(DecModuleStreams, PicturesMatchFfmpegDecode) {
    const StreamCase c = GetParam();
    Stream s = MakeStream(vxtest::sandbox().root, c.width, c.height, 4);
    EXPECT_EQ(ProbeSize(s.path), std::to_string(c.width) + "x" + std::to_string(c.height));
    std::vector<Bytes> refs = ReferencePictures(s);
    ASSERT_EQ(refs.size(), s.frames.size());

    DecApi api = loadModule();
    ASSERT_TRUE(api.ok());
    // Both instances get every frame from the first on, because a decoder may need earlier
    // pictures of the stream for a later frame. plain keeps the picture for a fetch, direct writes
    // it during the decode.
    const int plain = api.init(1);
    const int direct = api.init(1);
    ASSERT_GE(plain, 0);
    ASSERT_GE(direct, 0);
    const std::size_t pixels = static_cast<std::size_t>(c.width) * c.height;
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Bytes& f = s.frames[i];
        ASSERT_EQ(api.decode(f.data(), static_cast<int>(f.size()), nullptr, plain, 0, 0), c.code);
        Bytes pic(pixels * 4 + 256, kGuard);
        EXPECT_EQ(api.fetch(pic.data(), plain), c.code);
        EXPECT_TRUE(guardIntact(pic, pixels * 4)) << "wrote past the picture";
        EXPECT_TRUE(spareBytesAre255(pic, pixels));
        EXPECT_GE(PsnrBgrx(pic.data(), refs[i].data(), pixels), 45.0);

        // Mode 2 with an output buffer gives the top rows of the same picture at once.
        const std::size_t topBytes = static_cast<std::size_t>(c.width) * vtx_mode2_rows(c.height) * 4;
        Bytes out(pixels * 4 + 256, kGuard);
        ASSERT_EQ(api.decode(f.data(), static_cast<int>(f.size()), out.data(), direct, 2, 0), c.code);
        // The return code still names the whole picture although fewer rows are written. The check
        // starts at the end of the top rows, so it covers the lower rows and the 256 extra bytes:
        // for 704 x 576 from byte 704 * 558 * 4 = 1571328.
        EXPECT_TRUE(guardIntact(out, topBytes));
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(topBytes), pic.begin()));
    }
}

// The instantiation also takes in the TEST_P bodies further down, since googletest expands them
// only once all are registered.
INSTANTIATE_TEST_SUITE_P(Sizes, DecModuleStreams,
                         ::testing::Values(StreamCase{704, 576, 704576}, StreamCase{1280, 720, 1280720},
                                           StreamCase{1920, 1080, 19201080}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// Mode 2 writes width x trunc(0.97 x height) x 4 bytes and no more, into the
// decode's buffer and at a fetch alike: the top rows of mode 0's picture.
TEST_P(DecModuleStreams, ModeTwoWritesOnlyTheTopRows) {
    const StreamCase c = GetParam();
    Stream s = MakeStream(vxtest::sandbox().root, c.width, c.height, 2);
    DecApi api = loadModule();
    ASSERT_TRUE(api.ok());
    for (int step = 0; step <= VTX_MAX_SCALE_STEP; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // Each step starts with a new pair of instances, so the stream is decoded from its first
        // frame at that step.
        const int whole = api.init(1), top = api.init(1);
        ASSERT_GE(whole, 0);
        ASSERT_GE(top, 0);
        int w = 0, h = 0;
        vtx_scaled_size(c.width, c.height, step, &w, &h);
        const int rows = vtx_mode2_rows(h);
        const std::size_t topBytes = static_cast<std::size_t>(w) * rows * 4;
        for (const Bytes& f : s.frames) {
            const int len = static_cast<int>(f.size());
            const int code = api.decode(f.data(), len, nullptr, whole, 0, step);
            ASSERT_EQ(code, vtx_size_code(w, h));
            Bytes pic(static_cast<std::size_t>(w) * h * 4);
            ASSERT_EQ(api.fetch(pic.data(), whole), code);

            // Each buffer has exactly the bytes of the top rows, so one byte more hits the guard
            // page and ends the test process instead of failing an expectation.
            GuardedBuffer out(topBytes), fetched(topBytes);
            ASSERT_EQ(api.decode(f.data(), len, out.data(), top, 2, step), code);
            // fetch takes no mode: the instance goes by the mode of its last decode, so here too
            // only the top rows are written.
            ASSERT_EQ(api.fetch(fetched.data(), top), code);
            EXPECT_TRUE(std::equal(out.data(), out.data() + topBytes, pic.begin()));
            EXPECT_TRUE(std::equal(fetched.data(), fetched.data() + topBytes, pic.begin()));
        }
    }
}

// Rows fetched a band at a time are the rows of the whole fetch, for
// pictures at their own size and scaled ones, whole and mode-2 ones, with
// the picture settings applied; rows beyond the picture or the buffer are
// refused without a write.
TEST_P(DecModuleStreams, RowsAreThoseOfTheWholePicture) {
    const StreamCase c = GetParam();
    Stream s = MakeStream(vxtest::sandbox().root, c.width, c.height, 2);
    DecApi api = loadModule();
    ASSERT_TRUE(api.ok());
    for (int step : {0, 3})
        for (int mode : {0, 2}) {
            SCOPED_TRACE("step " + std::to_string(step) + " mode " + std::to_string(mode));
            const int h = api.init(1);
            int w = 0, ph = 0;
            vtx_scaled_size(c.width, c.height, step, &w, &ph);
            const int rows = mode == 2 ? vtx_mode2_rows(ph) : ph;
            const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
            for (std::size_t i = 0; i < s.frames.size(); ++i) {
                const Bytes& f = s.frames[i];
                const int code = api.decode(f.data(), static_cast<int>(f.size()), nullptr, h, mode, step);
                ASSERT_EQ(code, vtx_size_code(w, ph));
                // The settings change on the second frame, after its decode and before the
                // fetches. Frame 0 thus covers the initial settings and frame 1 changed ones, and
                // the whole fetch and the bands have to apply them alike.
                if (i == 1) {
                    api.setBrightness(0, -20, h);
                    api.setContrast(0, 50, h);
                }
                Bytes whole(rowBytes * static_cast<std::size_t>(ph));
                ASSERT_EQ(api.fetch(whole.data(), h), code);
                struct Band { int first, count; };
                // The bands begin on odd rows as well as even ones and reach the last row allowed;
                // with 558 rows the band at rows - 3 is 555 to 557.
                for (Band b : {Band{0, rows}, Band{0, 32}, Band{1, 31}, Band{7, 2}, Band{32, 1}, Band{rows - 3, 3},
                               Band{rows - 1, 1}}) {
                    SCOPED_TRACE(std::to_string(b.first) + "+" + std::to_string(b.count));
                    const std::size_t n = rowBytes * static_cast<std::size_t>(b.count);
                    GuardedBuffer out(n);
                    ASSERT_EQ(api.fetchRows(out.data(), static_cast<int>(n), h, b.first, b.count), code);
                    EXPECT_TRUE(std::equal(out.data(), out.data() + n, whole.begin() + static_cast<long>(rowBytes) * b.first));
                }
                Bytes guard(rowBytes * 2, kGuard);
                // In turn: one row past the end, which in mode 2 is a row the picture has but the
                // mode does not give; a buffer one byte short of two rows; a negative first row.
                EXPECT_EQ(api.fetchRows(guard.data(), static_cast<int>(guard.size()), h, rows - 1, 2), VTX_EARG);
                EXPECT_EQ(api.fetchRows(guard.data(), static_cast<int>(rowBytes * 2 - 1), h, 0, 2), VTX_EARG);
                EXPECT_EQ(api.fetchRows(guard.data(), static_cast<int>(guard.size()), h, -1, 1), VTX_EARG);
                EXPECT_TRUE(guardIntact(guard, 0));
            }
            // The instance stays valid after reinit and only loses its picture, which is why the
            // answer is VTX_NO_PICTURE and not VTX_EARG.
            EXPECT_EQ(api.reinit(h), 0);
            Bytes none(rowBytes);
            EXPECT_EQ(api.fetchRows(none.data(), static_cast<int>(none.size()), h, 0, 1), VTX_NO_PICTURE);
        }
}

TEST(DecModule, ProbeStepFitsTheProbeBuffer) {
    Stream s = MakeStream(vxtest::sandbox().root, 1920, 1080, 2);
    std::vector<Bytes> refs = ReferencePictures(s, 720, 404);
    DecApi api = loadModule(6);
    ASSERT_TRUE(api.ok());
    const int h = api.init(1);
    const std::size_t probeBytes = 720 * 576 * 4, picBytes = 720 * 404 * 4;
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        Bytes out(probeBytes + 256, kGuard);
        const Bytes& f = s.frames[i];
        ASSERT_EQ(api.decode(f.data(), static_cast<int>(f.size()), out.data(), h, 0, 2), 720404);
        EXPECT_TRUE(guardIntact(out, picBytes));
        EXPECT_GE(PsnrBgrx(out.data(), refs[i].data(), 720 * 404), 35.0);   // scaled, so not bit-equal
    }
}

TEST(DecModule, BrightnessAndContrastApplyAtEveryFetch) {
    Stream s = MakeStream(vxtest::sandbox().root, 704, 576, 1);
    DecApi api = loadModule();
    const int h = api.init(1);
    const Bytes& f = s.frames[0];
    ASSERT_EQ(api.decode(f.data(), static_cast<int>(f.size()), nullptr, h, 0, 0), 704576);
    const std::size_t n = 704 * 576 * 4;
    Bytes base(n), pic(n);
    api.fetch(base.data(), h);

    struct Case { int brightness, contrast; };
    const Case cases[] = {{-30, 30}, {-90, 30}, {-50, 50}, {-50, 0}, {-40, 60}, {500, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.brightness) + "/" + std::to_string(c.contrast));
        ASSERT_EQ(api.setBrightness(0, c.brightness, h), 0);
        ASSERT_EQ(api.setContrast(0, c.contrast, h), 0);
        // No decode comes between the cases: each fetch works from the stored picture, so settings
        // replace each other and do not add up.
        api.fetch(pic.data(), h);
        // Settings are clamped first and then taken relative to neutral: brightness -50 adds 0,
        // contrast 30 is a gain of 100 percent. 500 is clamped to 50 and adds 100.
        const int add = std::clamp(c.brightness, -150, 50) + 50;
        const int gain = 100 + std::clamp(c.contrast, -70, 130) - 30;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Contrast scales the distance from 128, and the division cuts towards zero. At
            // -40/60, which is add 10 and gain 130, a byte of 200 gives 128 + 72 * 130 / 100 + 10
            // = 128 + 93 + 10 = 231.
            int want = i % 4 == 3 ? 255 : std::clamp(128 + (base[i] - 128) * gain / 100 + add, 0, 255);
            wrong += pic[i] != want;
        }
        EXPECT_EQ(wrong, 0u);
    }
    api.setBrightness(0, VTX_NEUTRAL_BRIGHTNESS, h);
    api.setContrast(0, VTX_NEUTRAL_CONTRAST, h);
    api.fetch(pic.data(), h);
    EXPECT_EQ(pic, base);
}

TEST(DecModule, RefusesBadCallsAndSurvivesBadData) {
    Stream s = MakeStream(vxtest::sandbox().root, 704, 576, 2);
    DecApi api = loadModule();
    const int h = api.init(1);
    const Bytes& key = s.frames[0];
    const int len = static_cast<int>(key.size());
    Bytes pic(704 * 576 * 4, kGuard);

    EXPECT_EQ(api.decode(key.data(), len, nullptr, h + 1, 0, 0), VTX_EARG);   // no such instance
    EXPECT_EQ(api.decode(key.data(), len, nullptr, -1, 0, 0), VTX_EARG);
    EXPECT_EQ(api.decode(nullptr, len, nullptr, h, 0, 0), VTX_EARG);
    EXPECT_EQ(api.decode(key.data(), 0, nullptr, h, 0, 0), VTX_EARG);
    EXPECT_EQ(api.decode(key.data(), len, nullptr, h, 1, 0), VTX_EARG);
    EXPECT_EQ(api.decode(key.data(), len, nullptr, h, 0, 7), VTX_EARG);
    EXPECT_EQ(api.fetch(pic.data(), h + 1), VTX_EARG);
    EXPECT_EQ(api.fetch(nullptr, h), VTX_EARG);
    EXPECT_EQ(api.setBrightness(0, 0, h + 1), VTX_EARG);
    EXPECT_EQ(api.setContrast(0, 0, -5), VTX_EARG);
    EXPECT_EQ(api.reinit(h + 1), VTX_EARG);
    EXPECT_EQ(api.deleteSws(h + 1), VTX_EARG);

    // Nothing decoded yet: a fetch writes nothing.
    EXPECT_EQ(api.fetch(pic.data(), h), VTX_NO_PICTURE);
    EXPECT_TRUE(guardIntact(pic, 0));

    // Garbage and a cut key frame: no picture or an error, never a crash.
    Bytes junk(5000);
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<std::uint8_t>(i * 131 + 7);
    // 100000 lies just below the smallest size code, 100001, so the bound admits error and
    // no-picture results and excludes a reported size.
    EXPECT_LE(api.decode(junk.data(), static_cast<int>(junk.size()), nullptr, h, 0, 0), 100000);
    int cut = api.decode(key.data(), len / 3, nullptr, h, 0, 0);
    // A decoder may make a whole picture out of a cut frame by concealment, so the full size code
    // is accepted too.
    EXPECT_TRUE(cut <= 100000 || cut == 704576) << cut;

    ASSERT_EQ(api.decode(key.data(), len, nullptr, h, 0, 0), 704576);
    ASSERT_EQ(api.deleteSws(h), 0);
    EXPECT_EQ(api.fetch(pic.data(), h), 704576);   // the converter comes back

    ASSERT_EQ(api.reinit(h), 0);
    // The earlier fetch filled pic, so the guard value has to be put back before it can show that
    // nothing was written.
    std::fill(pic.begin(), pic.end(), kGuard);
    EXPECT_EQ(api.fetch(pic.data(), h), VTX_NO_PICTURE);
    EXPECT_TRUE(guardIntact(pic, 0));
    EXPECT_EQ(api.decode(key.data(), len, nullptr, h, 0, 0), 704576);
}

TEST(DecModule, InstancesAndModulesKeepApart) {
    Stream a = MakeStream(vxtest::sandbox().root, 704, 576, 3);
    Stream b = MakeStream(vxtest::sandbox().root, 1280, 720, 3);
    std::vector<Bytes> refA = ReferencePictures(a), refB = ReferencePictures(b);

    DecApi one = loadModule(1);
    DecApi two = loadModule(2);
    ASSERT_TRUE(one.ok() && two.ok());
    EXPECT_EQ(one.init(1), 0);
    EXPECT_EQ(one.init(1), 1);
    EXPECT_EQ(two.init(1), 0);   // each module counts its own instances
    EXPECT_EQ(one.init(1), 2);

    // Instances 0 and 2 of module 1 decode their streams frame by frame in turn.
    Bytes picA(704 * 576 * 4), picB(1280 * 720 * 4);
    // Two streams of different sizes alternate within one module; decoder state shared between
    // instances would spoil the references of the other stream and lower the PSNR.
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(one.decode(a.frames[i].data(), static_cast<int>(a.frames[i].size()), nullptr, 0, 0, 0), 704576);
        ASSERT_EQ(one.decode(b.frames[i].data(), static_cast<int>(b.frames[i].size()), nullptr, 2, 0, 0), 1280720);
        one.fetch(picA.data(), 0);
        one.fetch(picB.data(), 2);
        EXPECT_GE(PsnrBgrx(picA.data(), refA[i].data(), 704 * 576), 45.0);
        EXPECT_GE(PsnrBgrx(picB.data(), refB[i].data(), 1280 * 720), 45.0);
    }
    // Instance 1 got no frame while its neighbours 0 and 2 did, and neither did module 2's
    // instance 0, so the pictures of module 1 must not show up in them.
    EXPECT_EQ(one.fetch(picA.data(), 1), VTX_NO_PICTURE);
    EXPECT_EQ(two.fetch(picA.data(), 0), VTX_NO_PICTURE);
}
