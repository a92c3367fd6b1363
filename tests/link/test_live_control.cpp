// The live decode engine over the real decoder modules.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <thread>

#include "live/deinterlace.h"
#include "live/vx_live_control.h"
#include "platform/registry.h"
#include "tests/link/dec_fixture.h"
#include "tests/support/sandbox.h"

using namespace dectest;

namespace {

// The engine's questions to its owner, answered from values a test can set. The split count and
// channel width steer how far the scaled path reduces a picture, and the panes are plain buffers
// owned here. The engine gets a bare pointer to this object, so the tests declare the host before
// the engine and it is destroyed after it.
class TestHost : public DetachedLiveEngineHost {
public:
    std::atomic<int> split{16};
    std::atomic<int> width{704};
    // Locks minus unlocks. Zero after a decode shows that the calls were balanced, not that a lock
    // was taken.
    std::atomic<int> paneLocks{0};
    PictureBuffer panes[kPlaybackPaneCount];

    int SplitCount() override { return split; }
    int ChannelWidth(int) override { return width; }
    // The prefix shows where a text came from: the key MOTION comes back as T_MOTION.
    std::string LanguageText(const char* key) override { return std::string("T_") + key; }
    PictureBuffer* PanePicture(int pane) override { return &panes[pane]; }
    void LockPane(int) override { ++paneLocks; }
    void UnlockPane(int) override { --paneLocks; }
};

// Puts the three idle pictures a logo type can select next to the program.
void linkArt() {
    for (int id : {214, 223, 225})
        vxtest::linkFromBuild(IdlePictureFile(id));
}

// Links the listed modules before Init, so that ModuleLoaded reflects the list afterwards. File
// number n is module index n - 1. With modules missing, or none at all, Init is still expected to
// return 0.
std::unique_ptr<VXLiveControl> makeEngine(TestHost& host, std::initializer_list<int> modules = {1, 2, 3, 4, 5, 6}) {
    for (int n : modules)
        vxtest::linkFromBuild("libDEC_MODULE_" + std::to_string(n) + ".so");
    linkArt();
    auto engine = std::make_unique<VXLiveControl>();
    engine->SetHost(&host);
    EXPECT_EQ(engine->Init(), 0);
    return engine;
}

int size(const Bytes& b) { return static_cast<int>(b.size()); }

// Copies a tile's picture at 4 bytes per pixel, with its size taken from the tile's current
// record. Record and pixels are read under one hold of the decoder lock so that they belong
// together. A 704 x 576 tile gives 1,622,016 bytes.
Bytes tileBytes(const VXLiveControl& e, int tile) {
    vx::CriticalSectionLock lk(const_cast<VXLiveControl&>(e).GetDecoderLock());
    const LiveFrame& f = e.CameoFrame(tile);
    const std::uint8_t* p = e.TilePicture(tile).Data();
    return Bytes(p, p + static_cast<std::size_t>(f.width) * f.height * 4);
}

bool allZero(const Bytes& b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t v) { return v == 0; });
}

// The idle picture's 336 x 224 pixels against the bitmap file.
bool idleMatchesBitmap(const VXLiveControl& e, int resource) {
    QImage img(QString::fromStdString(vxtest::buildProgramDir() + "/" + IdlePictureFile(resource)));
    // In this format a pixel lies in memory as blue, green, red and a filler byte on a
    // little-endian machine, so the first three bytes compare directly with the engine's.
    img = img.convertToFormat(QImage::Format_RGB32);
    // A bitmap that could not be loaded has size 0 x 0 and ends here as well, before a row is
    // read.
    if (img.width() != kIdlePictureWidth || img.height() != kIdlePictureHeight)
        return false;
    const std::uint8_t* idle = e.IdlePicture();
    for (int y = 0; y < kIdlePictureHeight; ++y) {
        // The engine's idle picture has no padding between rows: pixel x = 1 of row 2 starts at
        // byte (2 * 336 + 1) * 4 = 2692.
        const std::uint8_t* row = img.constScanLine(y);
        for (int x = 0; x < kIdlePictureWidth; ++x)
            for (int c = 0; c < 3; ++c)
                if (idle[(y * kIdlePictureWidth + x) * 4 + c] != row[x * 4 + c])
                    return false;
    }
    return true;
}

} // namespace

TEST(LiveControl, InitBindsEveryChannel) {
    TestHost host;
    auto e = makeEngine(host);
    for (int m = 0; m < kDecoderModuleCount; ++m)
        EXPECT_TRUE(e->ModuleLoaded(m)) << m;
    // Tiles go round modules 1-4; panes use module 5; handles count per module.
    for (int c = 0; c < kDecoderChannelCount; ++c) {
        SCOPED_TRACE(c);
        if (c < kLiveTileCount) {
            // Channel 9 is module index 1 with handle 2: the remainder picks the module, the
            // quotient the handle inside it.
            EXPECT_EQ(e->ModuleIndexOf(c), c % 4);
            EXPECT_EQ(e->DecoderHandleOf(c), c / 4);
            // The size a tile has before its first decode. It differs from the idle picture's 336
            // x 224, which a tile takes on when its record is set to null.
            EXPECT_EQ(e->CameoFrame(c).width, 720);
            EXPECT_EQ(e->CameoFrame(c).height, 576);
            EXPECT_EQ(e->CameoFrame(c).peerIndex, -1);
            EXPECT_EQ(e->CameoFrame(c).playState, -1);
        } else {
            // Index 4 is module file 5. Its handles start again at 0 with the first pane.
            EXPECT_EQ(e->ModuleIndexOf(c), 4);
            EXPECT_EQ(e->DecoderHandleOf(c), c - kLiveTileCount);
        }
        // The lowest slider position corresponds to -50, so a new engine adds no brightness.
        EXPECT_EQ(e->ModuleBrightness(c), -50);
        EXPECT_EQ(e->ModuleContrast(c), 30);
        EXPECT_EQ(e->LastDecodeResult(c), 0);
    }
    const char* keys[] = {"T_MOTION", "T_SENSOR", "T_VIDEO_LOSS", "T_REC", "T_PTZ"};
    for (int i = 0; i < kMarkerTextCount; ++i)
        EXPECT_STREQ(e->MarkerText(i), keys[i]);
    const LiveFrame& idle = e->IdleFrame();
    EXPECT_EQ(idle.peerIndex, -1);
    EXPECT_EQ(idle.camera, -1);
    EXPECT_EQ(idle.width, 336);
    EXPECT_EQ(idle.height, 224);
    EXPECT_TRUE(allZero(Bytes(e->BlankPicture(), e->BlankPicture() + 480 * 272 * 4)));
    EXPECT_EQ(e->DirectDrawReady(), 0);
    EXPECT_EQ(e->UseDirectDraw(), 0);
    EXPECT_EQ(VXLiveControl::Current(), e.get());
}

TEST(LiveControl, IdlePictureFollowsLogoType) {
    struct Case { const char* value; int resource; };
    // Values other than 0 and 1 lead to 225, as the 7 shows. Text that is not a number counts as 0
    // and gives 214.
    const Case cases[] = {{nullptr, 214}, {"0", 214}, {"1", 223}, {"2", 225}, {"7", 225}, {"x", 214}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        // The missing value has to be the first case, because nothing here removes LogoType once a
        // later case has set it.
        if (c.value) {
            ASSERT_TRUE(vx::RegSetString(vx::HKEY_LOCAL_MACHINE, "Software\\VELK_PRO", "LogoType", c.value));
        }
        TestHost host;
        auto e = makeEngine(host, {});
        // The mapping from number to resource and the picture the engine really loaded are checked
        // separately, since either could be off alone.
        EXPECT_EQ(IdlePictureResource(c.value ? std::atoi(c.value) : 0), c.resource);
        EXPECT_TRUE(idleMatchesBitmap(*e, c.resource));
    }
}

class LiveControlSizes : public ::testing::TestWithParam<std::pair<int, int>> {};

// Walks one tile through decode with fetch, decode alone, fetch alone, and decode with fetch
// again. Comparing with the reference picture of the expected frame shows which step replaced the
// visible picture.
TEST_P(LiveControlSizes, LockedPathFillsTheTile) {
    const auto [w, h] = GetParam();
    Stream s = MakeStream(vxtest::sandbox().root, w, h, 3);
    std::vector<Bytes> refs = ReferencePictures(s);
    TestHost host;
    auto e = makeEngine(host);
    // Tile 5 lies on module index 1 with handle 1, so neither number is zero.
    const int tile = 5, code = vtx_size_code(w, h);
    const std::size_t pixels = static_cast<std::size_t>(w) * h;

    ASSERT_EQ(e->DecodeH264Locked(s.frames[0].data(), size(s.frames[0]), tile, 1, 0), code);
    EXPECT_EQ(e->CameoFrame(tile).width, w);
    EXPECT_EQ(e->CameoFrame(tile).height, h);
    EXPECT_EQ(e->LastDecodeResult(tile), code);
    // The comparison is a signal-to-noise limit of 45 dB, not byte equality, so small rounding
    // differences from the reference pass.
    EXPECT_GE(PsnrBgrx(tileBytes(*e, tile).data(), refs[0].data(), pixels), 45.0);

    // Decode only: the tile keeps its picture; the fetch afterwards brings the new one.
    ASSERT_EQ(e->DecodeH264Locked(s.frames[1].data(), size(s.frames[1]), tile, 0, 1), code);
    EXPECT_GE(PsnrBgrx(tileBytes(*e, tile).data(), refs[0].data(), pixels), 45.0);
    // A null payload of length 0 decodes nothing. It fetches the picture that the previous call
    // left in the decoder.
    ASSERT_EQ(e->DecodeH264Locked(nullptr, 0, tile, 0, 0), code);
    EXPECT_GE(PsnrBgrx(tileBytes(*e, tile).data(), refs[1].data(), pixels), 45.0);

    ASSERT_EQ(e->DecodeH264Locked(s.frames[2].data(), size(s.frames[2]), tile, 0, 0), code);
    EXPECT_GE(PsnrBgrx(tileBytes(*e, tile).data(), refs[2].data(), pixels), 45.0);
}

INSTANTIATE_TEST_SUITE_P(Streams, LiveControlSizes,
                         ::testing::Values(std::pair{704, 576}, std::pair{1920, 1080}),
                         [](const auto& info) {
                             // The test framework takes letters, digits and underscores in these
                             // names, hence the x between the numbers.
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

TEST(LiveControl, MissingModuleLeavesItsChannelsIdle) {
    Stream s = MakeStream(vxtest::sandbox().root, 704, 576, 1);
    TestHost host;
    auto e = makeEngine(host, {1, 2, 4, 5, 6});   // module 3 is not there
    EXPECT_FALSE(e->ModuleLoaded(2));
    EXPECT_TRUE(idleMatchesBitmap(*e, 214));
    const Bytes& key = s.frames[0];
    for (int t = 0; t < kLiveTileCount; ++t) {
        SCOPED_TRACE(t);
        // Init left the tile at 720 x 576. The idle size set here lets the checks below tell an
        // untouched record from one that a decode has written.
        e->SetCameoFrame(t, nullptr);
        // Module file 3 is index 2, which serves tiles 2, 6, 10 and so on.
        if (t % 4 == 2) {
            EXPECT_EQ(e->DecodeH264Locked(key.data(), size(key), t, 1, 0), kModuleMissing);
            EXPECT_EQ(e->DecodeH264Frame(key.data(), size(key), t), kModuleMissing);
            EXPECT_EQ(e->DecodeH264Scaled(key.data(), size(key), t, 0), kModuleMissing);
            EXPECT_EQ(e->CameoFrame(t).width, kIdlePictureWidth);
            EXPECT_EQ(e->CameoFrame(t).height, kIdlePictureHeight);
            EXPECT_TRUE(allZero(tileBytes(*e, t)));
        } else {
            // The result packs the size as width * 1000 + height, here 704 * 1000 + 576.
            EXPECT_EQ(e->DecodeH264Locked(key.data(), size(key), t, 1, 0), 704576);
            EXPECT_EQ(e->CameoFrame(t).width, 704);
        }
    }
}

// The scaled path reports 97 percent of the decoded height, rounded down: 576 becomes 558, 1080
// becomes 1047, 404 becomes 391. The decoder still writes the full height, so the buffer has to be
// larger than the reported picture.
TEST(LiveControl, ScaledPathReportsTheReducedHeight) {
    Stream sd = MakeStream(vxtest::sandbox().root, 704, 576, 1);
    Stream hd = MakeStream(vxtest::sandbox().root, 1920, 1080, 1);
    std::vector<Bytes> refs = ReferencePictures(sd);
    TestHost host;
    auto e = makeEngine(host);
    struct Case { const Stream* s; int split, width, code, w, h; };
    // From a height of 1,000 on the result is width * 10,000 + height, as in 1920 * 10,000 + 1047.
    const Case cases[] = {
        {&sd, 16, 800, 704558, 704, 558},      // step 1 keeps 704 x 576
        {&sd, 1, 100, 704558, 704, 558},       // one tile: step 0
        {&sd, 16, 300, 292232, 292, 232},      // step 5: 292 x 240
        {&hd, 1, 1920, 19201047, 1920, 1047},  // the 10,000 form
        {&hd, 4, 700, 720391, 720, 391},       // step 2: 720 x 404
    };
    const int tile = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        host.split = c.split;
        host.width = c.width;
        const Bytes& f = c.s->frames[0];
        ASSERT_EQ(e->DecodeH264Scaled(f.data(), size(f), tile, 0), c.code);
        // Record and buffer are read under the decoder lock, as in tileBytes.
        vx::CriticalSectionLock lk(e->GetDecoderLock());
        EXPECT_EQ(e->CameoFrame(tile).width, c.w);
        EXPECT_EQ(e->CameoFrame(tile).height, c.h);
        EXPECT_EQ(e->TilePicture(tile).Height(), c.h);
        // The module writes the whole picture; the buffer holds it.
        EXPECT_GE(e->TilePicture(tile).Capacity(), static_cast<std::size_t>(c.w) * (c.h * 100 / 97) * 4);
    }
    // The rows in use are the top of the picture.
    host.split = 16;
    host.width = 704;
    ASSERT_EQ(e->DecodeH264Scaled(sd.frames[0].data(), size(sd.frames[0]), tile, 0), 704558);
    // The first 558 rows of the full-size reference must match. A picture squeezed to 558 rows
    // instead of cut would fail here.
    EXPECT_GE(PsnrBgrx(tileBytes(*e, tile).data(), refs[0].data(), 704 * 558), 45.0);

    // A playback pane gets its picture under its busy flag.
    const int pane = 3;
    // Channel numbers from kLiveTileCount on address the playback panes, whose pictures belong to
    // the host and not to the engine.
    ASSERT_EQ(e->DecodeH264Scaled(sd.frames[0].data(), size(sd.frames[0]), kLiveTileCount + pane, 0), 704558);
    EXPECT_EQ(host.panes[pane].Width(), 704);
    EXPECT_EQ(host.panes[pane].Height(), 558);
    EXPECT_EQ(host.paneLocks, 0);
    EXPECT_EQ(e->GetFrameBuffer(kLiveTileCount + pane), host.panes[pane].Data());
    EXPECT_GE(PsnrBgrx(host.panes[pane].Data(), refs[0].data(), 704 * 558), 45.0);
}

TEST(LiveControl, ScaledResizeHappensUnderTheReadersLock) {
    // Two all-key-frame streams of different sizes alternate on one tile, so
    // every decode resizes its buffer while a reader walks the picture.
    Stream a = MakeStream(vxtest::sandbox().root, 704, 576, 6, 1);
    // The last argument makes each frame a key frame, so a stream can be entered or left at any
    // frame.
    Stream b = MakeStream(vxtest::sandbox().root, 1280, 720, 6, 1);
    TestHost host;
    host.width = 1280;   // step 1: both sizes stay
    auto e = makeEngine(host);
    const int tile = 12;
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        while (!done) {
            // The lock covers reading the size, taking the pointer and walking the pixels. If it
            // were released in between, a resize could leave the pointer or the size stale.
            vx::CriticalSectionLock lk(e->GetTileLock(tile));
            const LiveFrame& f = e->CameoFrame(tile);
            const std::uint8_t* p = e->TilePicture(tile).Data();
            unsigned sum = 0;
            // One byte in 64 is enough to touch the whole picture while keeping a pass short.
            for (std::size_t i = 0; i < static_cast<std::size_t>(f.width) * f.height * 4; i += 64)
                sum += p[i];
            (void)sum;
            ++reads;
        }
    });
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(e->DecodeH264Scaled(a.frames[i].data(), size(a.frames[i]), tile, 0), 704558);
        // 720 rows are reported as 698, so the result is 1280 * 1000 + 698. The size therefore
        // changes with each of the twelve calls.
        ASSERT_EQ(e->DecodeH264Scaled(b.frames[i].data(), size(b.frames[i]), tile, 0), 1280698);
    }
    // The reader uses the engine, so it is stopped and joined before the engine goes out of scope.
    done = true;
    reader.join();
    EXPECT_GT(reads, 0);
}

// The frame path is compared with the plain path plus an explicit filter pass. Both channels
// receive the whole stream, because inter frames need the pictures before them.
TEST(LiveControl, FramePathDeinterlaces480LinePictures) {
    Stream ntsc = MakeStream(vxtest::sandbox().root, 704, 480, 2);
    Stream pal = MakeStream(vxtest::sandbox().root, 704, 576, 1);
    TestHost host;
    auto e = makeEngine(host);
    // Output mode 2 gives the top rows only; each filtered row depends on
    // the rows above it alone.
    auto top = [](Bytes b, int height) {
        // Cuts a picture to the rows that output mode 2 delivers, so that rows below them do not
        // enter the comparison.
        b.resize(std::size_t(704) * std::size_t(vtx_mode2_rows(height)) * 4);
        return b;
    };
    // Channels 0 and 4 share module 1; 4 takes the plain path as the reference.
    for (const Bytes& f : ntsc.frames) {
        ASSERT_EQ(e->DecodeH264Frame(f.data(), size(f), 0), 704480);
        ASSERT_EQ(e->DecodeH264Locked(f.data(), size(f), 4, 0, 0), 704480);
        Bytes want = tileBytes(*e, 4);
        DeinterlaceFrame(want.data(), 0, 704, 480, 1);
        // Both pictures come from the same module, so here exact equality can be asked for.
        EXPECT_EQ(top(tileBytes(*e, 0), 480), top(want, 480));
    }
    // Without a payload the last picture is fetched and filtered again.
    Bytes before = tileBytes(*e, 0);
    ASSERT_EQ(e->DecodeH264Frame(nullptr, 0, 0), 704480);
    // The equal result shows that the filter ran on a freshly fetched picture and not a second
    // time on its own output.
    EXPECT_EQ(top(tileBytes(*e, 0), 480), top(before, 480));

    // 576-line pictures pass unfiltered: the frame path must now equal the plain path as it is.
    ASSERT_EQ(e->DecodeH264Frame(pal.frames[0].data(), size(pal.frames[0]), 0), 704576);
    ASSERT_EQ(e->DecodeH264Locked(pal.frames[0].data(), size(pal.frames[0]), 4, 0, 0), 704576);
    EXPECT_EQ(top(tileBytes(*e, 0), 576), top(tileBytes(*e, 4), 576));
}

TEST(LiveControl, ProbeDecodesOnModuleSixIntoItsBuffer) {
    Stream hd = MakeStream(vxtest::sandbox().root, 1920, 1080, 1);
    TestHost host;
    auto e = makeEngine(host);
    const Bytes& f = hd.frames[0];
    // The fill value reveals writes beyond the picture. The 256 extra bytes extend the check past
    // a 720 x 576 picture.
    Bytes out(720 * 576 * 4 + 256, 0xAB);
    // A 1920 x 1080 frame arrives reduced to 720 x 404, packed as 720 * 1000 + 404.
    EXPECT_EQ(e->DecodeProbe(f.data(), size(f), out.data(), 0), 720404);
    EXPECT_EQ(e->DecodeProbe(f.data(), size(f), out.data(), 15), 720404);
    EXPECT_TRUE(std::all_of(out.begin() + 720 * 404 * 4, out.end(), [](std::uint8_t v) { return v == 0xAB; }));
    EXPECT_LE(e->DecodeProbe(f.data(), size(f), out.data(), 16), 0);   // only 16 instances
}

TEST(LiveControl, WithoutModulesNothingDecodes) {
    Stream s = MakeStream(vxtest::sandbox().root, 704, 576, 1);
    TestHost host;
    auto e = makeEngine(host, {});
    const Bytes& f = s.frames[0];
    Bytes out(720 * 576 * 4);
    EXPECT_EQ(e->DecodeProbe(f.data(), size(f), out.data(), 0), kModuleMissing);
    for (int c : {0, 63, 64, 79}) {
        EXPECT_EQ(e->DecodeH264Locked(f.data(), size(f), c, 1, 0), kModuleMissing);
        // Even a fetch without payload reports the missing module, not the last result.
        EXPECT_EQ(e->DecodeH264Frame(nullptr, 0, c), kModuleMissing);
        EXPECT_EQ(e->DecodeH264Scaled(f.data(), size(f), c, 0), kModuleMissing);
    }
    EXPECT_EQ(SmallDecoderLock::Instance().Decode(f.data(), 0, out.data(), 0, 0, 0, 0, 0, 0), -1);
}

TEST(LiveControl, PictureSettingsReachTheModuleBeforeEveryFetch) {
    Stream s = MakeStream(vxtest::sandbox().root, 704, 576, 1);
    TestHost host;
    auto e = makeEngine(host);
    const int tile = 7;
    ASSERT_EQ(e->DecodeH264Locked(s.frames[0].data(), size(s.frames[0]), tile, 1, 0), 704576);
    Bytes base = tileBytes(*e, tile);
    // Position 0 corresponds to -50, so position 20 is -30.
    e->SetModuleBrightness(tile, -30);   // slider position 20
    // Fetching without a payload shows the setting acting on a picture decoded before the change.
    ASSERT_EQ(e->DecodeH264Locked(nullptr, 0, tile, 0, 0), 704576);
    Bytes bright = tileBytes(*e, tile);
    std::size_t wrong = 0;
    // Blue, green and red rise by 20 and stop at 255, so 250 becomes 255. The fourth byte is
    // expected to be 255.
    for (std::size_t i = 0; i < base.size(); ++i)
        wrong += bright[i] != (i % 4 == 3 ? 255 : std::min(255, base[i] + 20));
    EXPECT_EQ(wrong, 0u);
    e->SetModuleBrightness(tile, -50);
    ASSERT_EQ(e->DecodeH264Locked(nullptr, 0, tile, 0, 0), 704576);
    // Going back restores the exact bytes, so the setting does not accumulate in the decoder's
    // stored picture.
    EXPECT_EQ(tileBytes(*e, tile), base);
}

TEST(LiveControl, CurrentFramesAndClearing) {
    Stream s = MakeStream(vxtest::sandbox().root, 704, 576, 1);
    TestHost host;
    auto e = makeEngine(host);
    const int tile = 3;
    // This decode sizes the tile's buffer to 704 x 576, the limit that the oversized record below
    // runs into.
    ASSERT_EQ(e->DecodeH264Locked(s.frames[0].data(), size(s.frames[0]), tile, 1, 0), 704576);

    LiveFrame f;
    f.peerIndex = 4;
    f.camera = 2;
    f.width = 704;
    f.height = 576;
    f.payload = {1, 2, 3};
    f.length = 3;
    e->SetCameoFrame(tile, &f);
    EXPECT_EQ(e->CameoFrame(tile).peerIndex, 4);
    EXPECT_EQ(e->CameoFrame(tile).payload, f.payload);
    // A record that claims more than the buffer holds keeps the buffer's size.
    f.width = 4000;
    f.height = 4000;
    e->SetCameoFrame(tile, &f);
    EXPECT_EQ(e->CameoFrame(tile).width, 704);
    EXPECT_EQ(e->CameoFrame(tile).height, 576);

    // The tile must hold a picture first, or the check after clearing would prove nothing.
    EXPECT_FALSE(allZero(tileBytes(*e, tile)));
    e->ClearFrameBuffer(tile);
    EXPECT_TRUE(allZero(tileBytes(*e, tile)));
    EXPECT_EQ(e->CameoFrame(tile).length, 0);
    EXPECT_EQ(e->LastDecodeResult(tile), 0);

    e->SetCameoFrame(tile, nullptr);
    EXPECT_EQ(e->CameoFrame(tile).peerIndex, -1);
    EXPECT_EQ(e->CameoFrame(tile).camera, -1);
    EXPECT_EQ(e->CameoFrame(tile).width, 336);
    EXPECT_EQ(e->CameoFrame(tile).height, 224);
    EXPECT_EQ(e->GetFrameBuffer(tile), e->TilePicture(tile).Data());
    // The channel count is the first number past the end. It gives a null buffer here and -1 from
    // the decode below.
    EXPECT_EQ(e->GetFrameBuffer(kDecoderChannelCount), nullptr);
    EXPECT_EQ(e->DecodeH264Locked(s.frames[0].data(), size(s.frames[0]), kDecoderChannelCount, 1, 0), -1);
}
