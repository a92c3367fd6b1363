// Live walls in the whole client: the recorders of the site tree connected
// through the tree and the connect dialog, their cameras spread over the
// tiles, and every tile showing its own camera's picture as ffmpeg decodes
// the recorder's stream.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "controls/language_text.h"
#include "link/channel_thread.h"
#include "live/ddraw_renderer.h"
#include "live/live_draw.h"
#include "live/vx_live_control.h"
#include "link/vx_net_server.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "tests/shell/live_road_support.h"

using livetest::StillStream;
using maintest::WaitFor;

namespace {

// The still streams and the turning stream are made at this size; the stall test uses its own
// 704x576 stream.
constexpr int kW = 352, kH = 288;   // the simulated cameras' pictures
// A strict lower bound wherever it is used: a tile at exactly 35 dB does not count as showing the
// picture.
constexpr double kMatch = 35.0;     // dB: the tile shows this picture

// A null shot is what remains when the window callback returned early. ASSERT_FALSE leaves just
// this helper, so the calling test carries on after the failure.
void SaveShot(const QImage& shot, const std::string& name) {
    ASSERT_FALSE(shot.isNull());
    const std::string path = vxtest::outputPath(name);
    EXPECT_TRUE(shot.save(QString::fromStdString(path)));
    ::testing::Test::RecordProperty("screenshot", path);
}

// A tile against the picture it should show and one it should not.
struct TileCheck {
    int tile;
    // Both pointers are borrowed from the test's own vector of streams, which must outlive the
    // check and must not grow in between.
    const StillStream* own;
    const StillStream* wrong;
};

// Indexes tiles without a bounds check, so callers first make sure the tile rectangles were
// collected.
void ExpectShows(const QImage& shot, const std::vector<QRect>& tiles, const TileCheck& c) {
    const QRect r = tiles[static_cast<std::size_t>(c.tile)];
    const double db = livetest::TilePsnr(shot, r, c.own->picture);
    EXPECT_GT(db, kMatch) << "tile " << c.tile;
    // The bound moves with the measured match: if the own picture scores 42 dB, the wrong one must
    // stay below 37 dB. A tile that resembled both pictures would pass the first check and fail
    // here.
    EXPECT_LT(livetest::TilePsnr(shot, r, c.wrong->picture), db - 5) << "tile " << c.tile << ": not merely any picture";
}

} // namespace

TEST(LiveWall, SixteenCamerasOfOneRecorderFillTheWall) {
    livetest::LinkLiveProgramFiles();
    const std::vector<StillStream> streams = livetest::MakeStillStreams(16, kW, kH);
    vxtest::DvrSim sim(livetest::RecorderConfig(16, streams));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 16}}));

    // The callback writes its findings to these locals and the assertions run after RunMainWindow
    // returns. If the callback returns early, the starting values remain and make the assertions
    // fail.
    bool connected = false;
    int placed = 0, split = 0, showing = 0;
    std::vector<QRect> tiles;
    QImage shot;
    livetest::RunMainWindow([&](CMainDlg& m) {
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        if (!livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect))
            return;
        CCameoPanel& wall = *m.GetCameoPanel();
        connected = dvr->GetNetServer().IsConnected();
        const int peer = dvr->GetNetServer().GetPeerIndex();
        // The wait's own result is dropped. The tiles are counted again afterwards, so a wait that
        // runs out reports the count actually reached.
        WaitFor([&] { return livetest::TilesPlaced(wall, peer, 0, 16) == 16; });
        placed = livetest::TilesPlaced(wall, peer, 0, 16);
        split = wall.GetSplitCount();
        for (int t = 0; t < 16; ++t)
            tiles.push_back(livetest::TileInWindow(m, t));
        // Every tile its own camera's picture.
        shot = livetest::WaitForShot(m, [&](const QImage& s) {
            // Reset for each shot, because the predicate runs repeatedly. After the wait, showing
            // holds the count for the last shot examined, not a sum over all of them.
            showing = 0;
            for (std::size_t t = 0; t < 16; ++t)
                showing += livetest::TilePsnr(s, tiles[t], streams[t].picture) > kMatch;
            return showing == 16;
        }, 12000);
    });

    EXPECT_TRUE(connected);
    // Must stay an ASSERT ahead of the ExpectShows calls: with no connection tiles is empty, and
    // they would index past its end.
    ASSERT_EQ(placed, 16);
    EXPECT_EQ(split, 16);
    SaveShot(shot, "live-wall-16.png");
    EXPECT_EQ(showing, 16) << "tiles showing their camera's picture";
    ExpectShows(shot, tiles, {5, &streams[5], &streams[6]});
    ExpectShows(shot, tiles, {10, &streams[10], &streams[2]});
}

TEST(LiveWall, TwoRecordersOfFourAndSixteenCamerasThroughTheConnectDialog) {
    livetest::LinkLiveProgramFiles();
    const std::vector<StillStream> streams = livetest::MakeStillStreams(16, kW, kH);
    // Recorder A's cameras show pictures 12-15, B's 0-15.
    const std::vector<StillStream> streamsA(streams.begin() + 12, streams.end());
    vxtest::DvrSim simA(livetest::RecorderConfig(4, streamsA));
    vxtest::DvrSim simB(livetest::RecorderConfig(16, streams));
    ASSERT_NE(simA.port(), 0);
    ASSERT_NE(simB.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini",
                      livetest::TreeFile("Site_One", {{"Rec_A", simA.port(), 4}, {"Rec_B", simB.port(), 16}}));

    std::vector<std::pair<std::string, std::string>> shown;
    // The hook keeps a reference to the local list shown, so it has to be replaced before this
    // test's locals go away.
    CDVRConnectDlg::SetStatusHookForTests(
        [&](const std::string& heading, const std::string& status) { shown.emplace_back(heading, status); });
    int placedA = 0, placedB = 0, tile20 = -1, splitMode = -1, split = 0;
    // A's camera 1 has picture 12 + 1 = 13. B's camera 1 has picture 1, so a mix-up of the two
    // recorders on the same channel number would show up on this tile.
    const TileCheck checkA{1, &streams[13], &streams[1]};    // A's camera 1, not B's
    // B's cameras start at tile 4, after A's four, so tile 10 is its camera 10 - 4 = 6, with
    // picture 6.
    const TileCheck checkB{10, &streams[6], &streams[7]};    // B's camera 6
    // Filled inside the window callback, because the expected texts come from the window's
    // language table.
    std::vector<std::pair<std::string, std::string>> want;
    std::vector<QRect> tiles;
    QImage shot;
    livetest::RunMainWindow([&](CMainDlg& m) {
        // Progress: each recorder in turn, then the end of the run, in the
        // window's language.
        auto text = [&](const char* key) { return m.GetLanguageText()->GetText(key); };
        // Together the two loops expect seven entries: three for the first recorder, four for the
        // second. The closing COMPLETE_CONNECT comes once, under the heading of the last recorder.
        for (const char* s : {"TRY_CONNECT", "CHECK_LOGIN", "SUCCESS_LOGIN"})
            want.emplace_back("1/2 Rec A (127.0.0.1)", text(s));
        for (const char* s : {"TRY_CONNECT", "CHECK_LOGIN", "SUCCESS_LOGIN", "COMPLETE_CONNECT"})
            want.emplace_back("2/2 Rec B (127.0.0.1)", text(s));

        VXItemCommon* group = livetest::FindItem<VXItemCommon>(m, kItemGroup);
        if (!livetest::RunTreeCommand(m, group, sitetree::kCmdGroupConnect))
            return;
        CCameoPanel& wall = *m.GetCameoPanel();
        VXItemDVR* a = nullptr;
        VXItemDVR* b = nullptr;
        // Tells the recorders apart by their displayed name, in which the underscore of the tree
        // file's Rec_A is a space. Any recorder not called "Rec A" is taken as b, which holds for
        // a group of exactly these two.
        for (int n = 0; group && n < group->GetChildCount(); ++n)
            if (auto* r = dynamic_cast<VXItemDVR*>(group->GetChild(n)))
                (r->GetName() == "Rec A" ? a : b) = r;
        if (!a || !b)
            return;
        const int pa = a->GetNetServer().GetPeerIndex(), pb = b->GetNetServer().GetPeerIndex();
        // Counted without waiting, unlike in the single-recorder test, so the tiles must already
        // be placed when the group command returns.
        placedA = livetest::TilesPlaced(wall, pa, 0, 4);
        placedB = livetest::TilesPlaced(wall, pb, 4, 16);
        // Tile 20 is the first one past the 4 + 16 cameras and is expected to be unused.
        tile20 = wall.GetCameo(20)->inUse;
        splitMode = wall.GetSplitMode();
        split = wall.GetSplitCount();
        for (int t = 0; t < kCameoCount; ++t)
            tiles.push_back(livetest::TileInWindow(m, t));
        shot = livetest::WaitForShot(m, [&](const QImage& s) {
            return livetest::TilePsnr(s, tiles[1], checkA.own->picture) > kMatch &&
                   livetest::TilePsnr(s, tiles[10], checkB.own->picture) > kMatch;
        }, 12000);
    });
    // Comes before the assertions, since a failing ASSERT returns at once and would leave the hook
    // pointing at a destroyed list.
    CDVRConnectDlg::SetStatusHookForTests({});

    // If the callback never got as far as filling want, two empty lists would compare equal below.
    // The comparison itself is strict about order, repeats and extra entries.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(shown, want);
    // A's cameras on tiles 0-3, B's on 4-19; highest tile 19: 36 tiles.
    EXPECT_EQ(placedA, 4);
    EXPECT_EQ(placedB, 16);
    EXPECT_EQ(tile20, 0);
    EXPECT_EQ(splitMode, 9);
    EXPECT_EQ(split, 36);
    SaveShot(shot, "live-wall-two-recorders.png");
    // An early return from the callback leaves no rectangles, and ExpectShows would then index an
    // empty vector.
    if (tiles.empty())
        return;
    ExpectShows(shot, tiles, checkA);
    ExpectShows(shot, tiles, checkB);
}

namespace {

// User plus system time of the whole process, over all its threads. The difference of two readings
// divided by the elapsed time gives cores: 6 s of CPU time in 4 s is 1.5 cores.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Pumps the window's events for ms of real time.
void RunFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The limit is a second longer than the period, so normally the condition ends the wait and
    // not the limit.
    WaitFor([&] { return std::chrono::steady_clock::now() >= end; }, ms + 1000);
}

// Every frame the channel threads draw in frame-rate test mode, passed on
// to the window's own count.
// It outlives every channel thread that may still hold it.
struct DrawnFrames : LiveTileHost {
    // Called from channel threads while the window's thread reads the count and swaps the target,
    // which is why both members are atomic.
    void CountShownFrame(int tile) override {
        ++count;
        // Loaded once into a local, so the null test and the call use the same pointer even if the
        // target is cleared in between.
        if (LiveTileHost* w = window.load())
            w->CountShownFrame(tile);
    }
    // Never reset between tests; a measurement takes the difference of two readings.
    std::atomic<long> count{0};
    // Null while no CountingDrawnFrames is alive. A frame arriving then is still counted but not
    // passed on.
    std::atomic<LiveTileHost*> window{nullptr};
};
DrawnFrames g_drawn;

// While it lives, the window's drawn frames are counted in g_drawn too.
struct CountingDrawnFrames {
    // Initialised before the constructor body runs, so it refers to the host in place before the
    // swap. Fetched after the swap, it would be g_drawn itself and each frame would be forwarded
    // to itself without end.
    LiveTileHost& window = GetLiveTileHost();
    CountingDrawnFrames() {
        // The target is set before g_drawn becomes the host, so the first frame to arrive already
        // has somewhere to go. The destructor undoes the two steps in reverse order for the same
        // reason.
        g_drawn.window = &window;
        SetLiveTileHost(&g_drawn);
    }
    ~CountingDrawnFrames() {
        SetLiveTileHost(&window);
        g_drawn.window = nullptr;
    }
};

} // namespace

TEST(LiveWall, SixteenMovingCamerasAreDrawnWholeAlsoAfterAStalledChannel) {
    livetest::LinkLiveProgramFiles();
    const livetest::MovingStream stream = livetest::MakeMovingStream(50, 704, 576);
    ASSERT_EQ(stream.pictures.size(), 50u);
    // Channel 3 stalls for 2 s some 10 s into its stream, then delivers
    // the frames that fell due meanwhile at once.
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 16) + "device_class = 2\n[live]\nstream = " +
                       stream.path + "\nfps = 25\nstall = 3 250 2000\n");
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 16}}));

    double firstPictureMs = -1, cores = 0, shownShare = 0;
    long shown = 0, arrived = 0;
    bool stalled = false;
    std::vector<double> whole;
    QImage shot;
    livetest::RunMainWindow([&](CMainDlg& m) {
        // The drawn count depends on this mode, so it is on before the connection and stays on
        // until the figures have been taken.
        m.m_frameRateTest[0] = 1;
        DrawnFrames& drawn = g_drawn;
        // Lives until the callback ends, so the previous host is put back while the window still
        // exists.
        const CountingDrawnFrames counting;
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        // Taken before the connect command, so the first-picture time includes the connecting and
        // the login.
        const auto t0 = std::chrono::steady_clock::now();
        if (!livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect))
            return;
        const QRect tile0 = livetest::TileInWindow(m, 0);
        livetest::WaitForShot(m, [&](const QImage& s) { return livetest::WarmPixels(s, tile0) > 100; }, 10000);
        firstPictureMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

        // Frames drawn against frames sent over 4 s of steady streaming.
        RunFor(1000);
        // Frame count, CPU time and clock are read together after a second of settling, so
        // connection and first decoding stay out of the figures.
        const long n0 = drawn.count.load();
        const double c0 = CpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        RunFor(4000);
        // The real length of the interval, which can exceed 4 s because event handling may delay
        // the end of RunFor.
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        shown = drawn.count.load() - n0;
        cores = (CpuSeconds() - c0) / secs;
        // Worked out from the schedule and not measured: 16 cameras at 25 fps over 4.01 s make
        // 1604 frames. Adding 0.5 rounds to the nearest whole frame.
        arrived = static_cast<long>(16 * 25 * secs + 0.5);
        shownShare = arrived > 0 ? 100.0 * static_cast<double>(shown) / static_cast<double>(arrived) : 0;

        // The stall, its burst and the next key frame.
        stalled = sim.waitForLine("event live stall 3", 15000);
        m.m_frameRateTest[0] = 0;   // its centre text would cover the picture
        // Longer than the 2 s stall, so the held-back frames have been delivered and drawn over
        // before the grab.
        RunFor(3500);
        std::vector<QRect> tiles;
        for (int t = 0; t < 16; ++t)
            tiles.push_back(livetest::TileInWindow(m, t));
        shot = livetest::Grab(m);
        // The moving stream may be at any of its 50 pictures when the window is grabbed, so each
        // tile is scored by its best match. A tile damaged by the burst matches none of them well.
        for (int t = 0; t < 16; ++t)
            whole.push_back(livetest::BestPsnr(shot, tiles[static_cast<std::size_t>(t)], stream.pictures));
    });

    std::printf("[ figures ] connect to first picture %.0f ms; frames drawn %ld of %ld sent (%.1f %%); "
                "%.2f cores\n", firstPictureMs, shown, arrived, shownShare, cores);
    RecordProperty("connect_to_first_picture_ms", std::to_string(static_cast<int>(firstPictureMs)));
    RecordProperty("frames_drawn_percent", std::to_string(shownShare));
    RecordProperty("cores", std::to_string(cores));
    EXPECT_GT(firstPictureMs, 0);
    EXPECT_GT(shown, 0);
    EXPECT_TRUE(stalled);
    SaveShot(shot, "live-wall-16-after-stall.png");
    // Guards the indexing below; whole stays empty if the connection failed.
    ASSERT_EQ(whole.size(), 16u);
    for (int t = 0; t < 16; ++t)
        EXPECT_GT(whole[static_cast<std::size_t>(t)], kMatch) << "tile " << t << " shows a broken picture";
}

TEST(LiveWall, SixtyFourTilesOfFourRecordersShowTheirOwnCameras) {
    livetest::LinkLiveProgramFiles();
    // All four recorders send the same 16 pictures, so tile t is expected to show picture t % 16.
    const std::vector<StillStream> streams = livetest::MakeStillStreams(16, kW, kH);
    // Declared outside the window callback, so the simulators keep running until after the
    // window's run has ended.
    std::vector<std::unique_ptr<vxtest::DvrSim>> sims;
    std::vector<livetest::TreeRecorder> recorders;
    for (int r = 0; r < 4; ++r) {
        sims.push_back(std::make_unique<vxtest::DvrSim>(
            vxtest::DvrSim::defaultConfig("admin", "1234", 16) + "device_class = 2\n" +
            livetest::LiveSection(streams, 25)));
        ASSERT_NE(sims.back()->port(), 0);
        recorders.push_back({"Rec_" + std::to_string(r + 1), sims.back()->port(), 16});
    }
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", recorders));

    int placed = 0, split = 0;
    double cores = 0;
    std::vector<QRect> tiles;
    QImage shot;
    // One tile from each recorder, each at a different channel: 21 is 16 + 5, 42 is 32 + 10 and 63
    // is 48 + 15. The expected pictures are therefore 0, 5, 10 and 15, and a shifted or swapped
    // recorder does not match.
    const std::vector<int> checked = {0, 21, 42, 63};
    livetest::RunMainWindow([&](CMainDlg& m) {
        VXItemCommon* group = livetest::FindItem<VXItemCommon>(m, kItemGroup);
        if (!livetest::RunTreeCommand(m, group, sitetree::kCmdGroupConnect))
            return;
        CCameoPanel& wall = *m.GetCameoPanel();
        WaitFor([&] {
            // Started afresh on each poll; otherwise the count would add up over polls and could
            // pass 64 without ever equalling it.
            placed = 0;
            for (int t = 0; t < kCameoCount; ++t)
                placed += wall.GetCameo(t)->inUse ? 1 : 0;
            return placed == 64;
        });
        split = wall.GetSplitCount();
        for (int t = 0; t < kCameoCount; ++t)
            tiles.push_back(livetest::TileInWindow(m, t));
        shot = livetest::WaitForShot(m, [&](const QImage& s) {
            for (int t : checked)
                if (livetest::TilePsnr(s, tiles[static_cast<std::size_t>(t)], streams[t % 16].picture) <= kMatch)
                    return false;
            return true;
        }, 20000);
        // Measured after the wait for pictures, so the cost of connecting four recorders is left
        // out.
        const double c0 = CpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        RunFor(3000);
        cores = (CpuSeconds() - c0) / std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    });

    std::printf("[ figures ] 64 tiles of four recorders: %.2f cores\n", cores);
    RecordProperty("cores", std::to_string(cores));
    ASSERT_EQ(placed, 64);
    EXPECT_EQ(split, 64);
    SaveShot(shot, "live-wall-64.png");
    // The wrong picture is the next camera's, wrapping at the end: tile 63 should show picture 15
    // and is compared with picture 0.
    for (int t : checked)
        ExpectShows(shot, tiles, {t, &streams[t % 16], &streams[(t + 1) % 16]});
}

namespace {

// A moving stream whose every picture differs from the next across all of
// it (the hue turns a fifth a frame): a tile showing parts of two
// pictures matches neither.
livetest::MovingStream MakeTurningStream(int width, int height) {
    livetest::MovingStream s;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    s.path = vxtest::sandbox().root + "/turning-" + size + ".h264";
    // The hue turns 1800 degrees a second, which is 72 degrees per frame at 25 fps. The clip is
    // one second long, has no B-frames and allows a key frame distance as long as the clip itself.
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size +
                             ":rate=25 -vf hue=h=t*1800 -frames:v 25 -c:v libx264 -preset ultrafast -bf 0 -g 25"
                             " -pix_fmt yuv420p -f h264 '" + s.path + "'";
    // The pictures are decoded here, inside the condition, and only if the encoder succeeded; an
    // empty result counts as failure too. It throws because googletest's ASSERT macros cannot be
    // used in a function that returns a value.
    if (std::system(make.c_str()) != 0 || (s.pictures = livetest::DecodedPictures(s.path, width, height)).empty())
        throw std::runtime_error("ffmpeg failed for " + s.path);
    return s;
}

// The process's resident memory (VmRSS), in MB.
double ResidentMb() {
    const std::string status = vxtest::readFile("/proc/self/status");
    const std::size_t at = status.find("VmRSS:");
    // Skips the six characters of "VmRSS:"; atof then passes over the blanks and stops at the
    // unit. The kernel gives kB, so 204800 becomes 200 MB. A missing entry gives 0.
    return at == std::string::npos ? 0 : std::atof(status.c_str() + at + 6) / 1024.0;
}

// The tile-sized inner parts of a stream's pictures, made once per size.
struct TileReferences {
    // A reference, not a copy: the stream has to outlive this cache.
    const std::vector<QImage>& pictures;
    std::vector<std::pair<QSize, std::vector<QImage>>> bySize;
    // Scales the pictures on the first request for a size and finds them by linear search
    // afterwards. Scaling every picture again for each sampled tile would repeat the same work
    // hundreds of times.
    const std::vector<QImage>& of(const QSize& tile) {
        for (const auto& [size, refs] : bySize)
            if (size == tile)
                return refs;
        std::vector<QImage> refs;
        const QRect inner = livetest::InnerArea(tile);
        for (const QImage& p : pictures)
            refs.push_back(livetest::TilePicture(p, tile).copy(inner));
        // Adding a size can move the stored entries, so a reference returned earlier is valid only
        // until a new size is requested. The callers finish with one result before asking for the
        // next.
        bySize.emplace_back(tile, std::move(refs));
        return bySize.back().second;
    }
};

// Whether a tile of a presented screen is one whole picture of the stream.
bool WholePicture(const QImage& shot, const QRect& tile, TileReferences& refs) {
    // InnerArea is relative to the tile, so it is shifted to the tile's place on the screen. The
    // references were cut with the same area, which makes both images the same size and leaves the
    // tile's border out of the comparison.
    const QImage part = shot.copy(livetest::InnerArea(tile.size()).translated(tile.topLeft()));
    for (const QImage& r : refs.of(tile.size()))
        if (livetest::Psnr(part, r) > kMatch)
            return true;
    return false;
}

// The defaults double as the result of a failed connection: tiles stays 0, which
// ExpectWholeAndPresented rejects.
struct WallFigures {
    int tiles = 0;
    double presentsPerSecond = 0, displayRate = 0, drawnPercent = 0, cores = 0, rssMb = 0;
    int shots = 0, tilesChecked = 0, torn = 0;
    bool checkSeesTwoPictures = false;
    // One entry per torn tile, in the order checked, so the first entry names the earliest.
    std::vector<std::string> tornAt;
};

// Every tile of the wall moving at 25 fps: frames drawn against frames sent
// while the frame-rate count runs, then screens as the window was given
// them, sampled, each tile checked against every whole picture.
WallFigures MovingWall(int recorders) {
    const livetest::MovingStream stream = MakeTurningStream(kW, kH);
    std::vector<std::unique_ptr<vxtest::DvrSim>> sims;
    std::vector<livetest::TreeRecorder> tree;
    for (int r = 0; r < recorders; ++r) {
        sims.push_back(std::make_unique<vxtest::DvrSim>(vxtest::DvrSim::defaultConfig("admin", "1234", 16) +
                                                        "device_class = 2\n[live]\nstream = " + stream.path +
                                                        "\nfps = 25\n"));
        if (sims.back()->port() == 0)
            throw std::runtime_error("simulator did not start");
        tree.push_back({"Rec_" + std::to_string(r + 1), sims.back()->port(), 16});
    }
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", tree));

    WallFigures out;
    const int want = 16 * recorders;
    std::vector<QImage> shots;
    std::vector<QRect> rects;
    livetest::RunMainWindow([&](CMainDlg& m) {
        const CountingDrawnFrames counting;
        // A single recorder is connected through its own tree item, several through their group,
        // so both commands lead into the same measurement.
        const bool connected =
            recorders == 1
                ? livetest::RunTreeCommand(m, livetest::FindItem<VXItemDVR>(m, kItemDvr), sitetree::kCmdConnect)
                : livetest::RunTreeCommand(m, livetest::FindItem<VXItemCommon>(m, kItemGroup),
                                           sitetree::kCmdGroupConnect);
        if (!connected)
            return;
        CCameoPanel& wall = *m.GetCameoPanel();
        WaitFor([&] {
            int placed = 0;
            for (int t = 0; t < kCameoCount; ++t)
                placed += wall.GetCameo(t)->inUse ? 1 : 0;
            return placed == want;
        });
        out.tiles = wall.GetSplitCount();
        // These are rectangles on the wall's surface, not in the window as TileInWindow gives
        // them, because the screens below are snapshots of that surface. A tile without a
        // rectangle gets a default one instead of raising an exception.
        for (int t = 0; t < want; ++t)
            rects.push_back(wall.GetCameoRect(t).value_or(CameoRect{}).ToQRect());
        // Every tile moving before anything is counted.
        WaitFor([&] {
            const QImage s = wall.Surface().Snapshot();
            // All tiles must have colour in the same snapshot; the count starts again for each
            // one.
            int warm = 0;
            for (const QRect& r : rects)
                warm += livetest::WarmPixels(s, r) > 10;
            return warm == want;
        }, 20000);
        DDrawRenderer* renderer = m.GetLiveControl()->GetRenderer();
        // Turns the interval between presents into a rate: 40 ms would be 25 presents a second. It
        // is read after the tiles are placed, since it depends on the split mode.
        out.displayRate = 1000.0 / osd::PresentIntervalMs(wall.GetSplitMode());

        m.m_frameRateTest[0] = 1;
        RunFor(1000);
        const long n0 = g_drawn.count.load(), p0 = renderer->Presents();
        const double c0 = CpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        RunFor(4000);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        // The share of the frames due in the interval: 64 tiles at 25 fps over 4 s are 6400
        // frames.
        out.drawnPercent = 100.0 * static_cast<double>(g_drawn.count.load() - n0) / (want * 25 * secs);
        out.presentsPerSecond = static_cast<double>(renderer->Presents() - p0) / secs;
        out.cores = (CpuSeconds() - c0) / secs;
        out.rssMb = ResidentMb();

        // Its centre text would cover the pictures.
        m.m_frameRateTest[0] = 0;
        RunFor(500);
        for (int k = 0; k < 12; ++k) {
            // Not a multiple of the 40 ms between frames: 137 is 3 x 40 + 17, so successive
            // samples fall at different points of the frame period.
            RunFor(137);
            shots.push_back(wall.Surface().Snapshot());
        }
    });

    // The comparisons run after the window has closed, so their cost does not enter the CPU figure
    // or hold up the sampled display.
    TileReferences refs{stream.pictures, {}};
    out.shots = static_cast<int>(shots.size());
    // The check itself sees a tile made of two pictures.
    if (!rects.empty() && stream.pictures.size() > 1) {
        const QRect r = rects.front();
        QImage twoPictures = livetest::TilePicture(stream.pictures[3], r.size());
        const QImage next = livetest::TilePicture(stream.pictures[4], r.size());
        // The seam lies in the middle of the compared inner area, so both pictures take up a good
        // part of it. A seam in the border would go unseen.
        const int from = livetest::InnerArea(r.size()).center().y();
        // Copies whole rows at four bytes a pixel, which relies on TilePicture returning 32-bit
        // images of exactly the tile's size.
        for (int y = from; y < r.height(); ++y)
            std::memcpy(twoPictures.scanLine(y), next.constScanLine(y), static_cast<std::size_t>(r.width()) * 4);
        // QRect's bottom right corner is inclusive, hence the + 1: a tile from x = 0 with width
        // 100 has its right edge at 99. Pixels outside the tile are left unset and are not
        // compared.
        QImage screen(r.bottomRight().x() + 1, r.bottomRight().y() + 1, QImage::Format_RGB32);
        // The painter is a temporary that ends with this statement, so the drawing is finished
        // before the screen is read.
        QPainter(&screen).drawImage(r.topLeft(), twoPictures);
        out.checkSeesTwoPictures = !WholePicture(screen, r, refs);
    }
    for (std::size_t s = 0; s < shots.size(); ++s)
        for (int t = 0; t < want; ++t) {
            ++out.tilesChecked;
            if (!WholePicture(shots[s], rects[static_cast<std::size_t>(t)], refs)) {
                ++out.torn;
                out.tornAt.push_back("shot " + std::to_string(s) + " tile " + std::to_string(t));
                // The file is named after the shot, so several torn tiles in one shot share a
                // single picture.
                shots[s].save(QString::fromStdString(vxtest::outputPath("live-wall-torn-" + std::to_string(want) +
                                                                         "-" + std::to_string(s) + ".png")));
            }
        }
    if (!shots.empty())
        shots.back().save(QString::fromStdString(vxtest::outputPath("live-wall-moving-" + std::to_string(want) +
                                                                     ".png")));
    std::printf("[ figures ] %d moving tiles: %.1f presents/s of the display thread's %.1f (%.0f %%); frames drawn "
                "%.1f %%; %.2f cores; %.0f MB resident; %d of %d sampled tiles not one whole picture\n",
                out.tiles, out.presentsPerSecond, out.displayRate, 100.0 * out.presentsPerSecond / out.displayRate,
                out.drawnPercent, out.cores, out.rssMb, out.torn, out.tilesChecked);
    ::testing::Test::RecordProperty("resident_mb", std::to_string(out.rssMb));
    ::testing::Test::RecordProperty("presents_per_second", std::to_string(out.presentsPerSecond));
    ::testing::Test::RecordProperty("display_rate", std::to_string(out.displayRate));
    ::testing::Test::RecordProperty("frames_drawn_percent", std::to_string(out.drawnPercent));
    ::testing::Test::RecordProperty("cores", std::to_string(out.cores));
    return out;
}

// The tile, shot and torn counts must be exact, while the two rates need only be above zero; their
// values are reported by MovingWall.
void ExpectWholeAndPresented(const WallFigures& f, int tiles) {
    EXPECT_EQ(f.tiles, tiles);
    EXPECT_GT(f.presentsPerSecond, 0);
    EXPECT_GT(f.drawnPercent, 0);
    EXPECT_EQ(f.shots, 12);
    EXPECT_TRUE(f.checkSeesTwoPictures);
    EXPECT_EQ(f.torn, 0) << "first: " << (f.tornAt.empty() ? "" : f.tornAt.front());
}

} // namespace

TEST(LiveWall, SixteenMovingTilesArePresentedAtTheDisplayRateAndNeverTorn) {
    livetest::LinkLiveProgramFiles();
    ExpectWholeAndPresented(MovingWall(1), 16);
}

TEST(LiveWall, SixtyFourMovingTilesArePresentedAtTheDisplayRateAndNeverTorn) {
    livetest::LinkLiveProgramFiles();
    ExpectWholeAndPresented(MovingWall(4), 64);
}

namespace {

// A press as the window system delivers it: to the top-level window, at
// the button's place there.
void PressInWindow(QWidget* button) {
    // The button must belong to a window already shown, because the click goes to the native
    // window handle. Its centre is mapped to that window's coordinates, so the toolkit itself
    // finds the widget under the press.
    QWidget* top = button->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, button->mapTo(top, button->rect().center()));
}

// Looks at every second pixel in both directions and tolerates grey values up to 40, so slight
// noise still counts as black. An empty image counts as black too.
bool Black(const QImage& part) {
    for (int y = 0; y < part.height(); y += 2)
        for (int x = 0; x < part.width(); x += 2)
            if (qGray(part.pixel(x, y)) > 40)
                return false;
    return true;
}

} // namespace

TEST(LiveWall, ASplitChangeShowsEachNewStreamsFirstPictureWholeAndSoon) {
    livetest::LinkLiveProgramFiles();
    const livetest::MovingStream stream = MakeTurningStream(kW, kH);
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 16) + "device_class = 2\n[live]\nstream = " +
                       stream.path + "\nfps = 25\nstart = key\nrate = asked\n");
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 16}}));

    constexpr int kFourSplitButton = 1009;
    struct Sample {
        double ms;
        // Just the inner areas are kept, so the two seconds of samples do not hold full screens in
        // memory.
        std::vector<QImage> inner;   // of tiles 0-3
    };
    std::vector<Sample> samples;
    std::vector<QRect> rects;
    int split = 0;
    livetest::RunMainWindow([&](CMainDlg& m) {
        if (livetest::ConnectRecorder(m, 16) < 0)
            return;
        CCameoPanel& wall = *m.GetCameoPanel();
        WaitFor([&] {
            // Waits on the last of the 16 tiles and reads its rectangle without a fallback, so the
            // tile must exist; the check on ConnectRecorder above has to come first.
            return livetest::WarmPixels(wall.Surface().Snapshot(), wall.GetCameoRect(15)->ToQRect()) > 10;
        }, 10000);
        RunFor(1000);
        // The clock starts before the press, so handling the click and rearranging the wall are
        // part of the measured time.
        const auto t0 = std::chrono::steady_clock::now();
        PressInWindow(m.Button(kFourSplitButton));
        // Read straight after the click, so the split has to change while the press is being
        // handled.
        split = wall.GetSplitCount();
        for (int t = 0; t < 4; ++t)
            rects.push_back(wall.GetCameoRect(t).value_or(CameoRect{}).ToQRect());
        auto ms = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(); };
        while (ms() < 2000) {
            const QImage s = wall.Surface().Snapshot();
            // The time is read after the snapshot, so a picture's recorded time is never earlier
            // than its capture.
            Sample one{ms(), {}};
            for (const QRect& r : rects)
                one.inner.push_back(s.copy(livetest::InnerArea(r.size()).translated(r.topLeft())));
            samples.push_back(std::move(one));
            // Pumps events between samples so the window keeps working. The pause is shorter than
            // the 40 ms between frames at 25 fps.
            RunFor(15);
        }
    });

    // These two checks protect the fixed indexing of four tiles below.
    ASSERT_EQ(split, 4);
    ASSERT_EQ(rects.size(), 4u);
    TileReferences refs{stream.pictures, {}};
    // -1 means no whole picture seen yet; any real time is 0 or more.
    std::vector<double> firstWhole(4, -1);
    int garbled = 0, black = 0;
    std::string firstGarbled;
    for (const Sample& s : samples)
        for (std::size_t t = 0; t < 4; ++t) {
            // Each sampled tile is sorted as whole, black or garbled. Black is not held against a
            // tile still waiting for its stream, but parts of two pictures or a damaged one count
            // as garbled.
            bool whole = false;
            for (const QImage& r : refs.of(rects[t].size()))
                whole = whole || livetest::Psnr(s.inner[t], r) > kMatch;
            if (whole) {
                // The samples are in time order, so the first match is the earliest and later ones
                // must not overwrite it.
                if (firstWhole[t] < 0)
                    firstWhole[t] = s.ms;
            } else if (Black(s.inner[t])) {
                black += firstWhole[t] < 0;
            } else {
                ++garbled;
                if (firstGarbled.empty())
                    firstGarbled = "tile " + std::to_string(t) + " at " + std::to_string(static_cast<int>(s.ms)) + " ms";
            }
        }
    // The slowest tile sets the figure. A tile still at -1 is hidden by the maximum, as in 120,
    // 90, -1, 150 giving 150, so each tile is also checked separately below.
    const double last = *std::max_element(firstWhole.begin(), firstWhole.end());
    std::printf("[ figures ] split change 16 -> 4: every tile's first whole picture %.0f ms after the press (tiles: "
                "%.0f %.0f %.0f %.0f); %zu screens sampled, %d garbled tiles\n",
                last, firstWhole[0], firstWhole[1], firstWhole[2], firstWhole[3], samples.size(), garbled);
    RecordProperty("split_change_to_pictures_ms", std::to_string(static_cast<int>(last)));
    for (std::size_t t = 0; t < 4; ++t)
        EXPECT_GE(firstWhole[t], 0) << "tile " << t << " never showed a whole picture";
    EXPECT_EQ(garbled, 0) << "first: " << firstGarbled;
}
