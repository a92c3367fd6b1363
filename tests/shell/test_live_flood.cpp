// A recorder that floods the live client with frames: the whole client (its
// main window and real hosts) connected to the hostile simulator, whose four
// cameras send their frames as fast as they can for 20 s. The client's
// memory stays near what it was when the flood began, each channel logs its
// full queue once, and the tiles show whole pictures of the stream
// afterwards, as ffmpeg decodes it.
#include <gtest/gtest.h>

#include <QImage>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "link/vx_net_server.h"
#include "shell/program_log.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "tests/shell/live_road_support.h"

using maintest::WaitFor;

namespace {

constexpr int kW = 352, kH = 288;      // small frames: the simulator sends more of them
constexpr int kCameras = 4;
constexpr double kMatch = 35.0;        // dB: the tile shows a whole picture of the stream
constexpr int kFloodS = 20;
constexpr long kMemoryMarginKb = 50 * 1024;

// The resident memory of this process, which is the client.
long RssKb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Every program-log record while it lives.
struct CapturedLog {
    CapturedLog() {
        vx::SetProgramLogSinkForTests([this](const vx::ProgramLogRecord& r) {
            std::lock_guard<std::mutex> lk(mu);
            messages.push_back(r.message);
        });
    }
    ~CapturedLog() { vx::SetProgramLogSinkForTests({}); }
    int CountStartingWith(const std::string& text) {
        std::lock_guard<std::mutex> lk(mu);
        return int(std::count_if(messages.begin(), messages.end(),
                                 [&](const std::string& m) { return m.rfind(text, 0) == 0; }));
    }
    std::mutex mu;
    std::vector<std::string> messages;
};

// Tiles 0..3 that show a whole picture of the stream.
int WholeTiles(const QImage& shot, const std::vector<QRect>& tiles, const livetest::MovingStream& stream) {
    int n = 0;
    for (const QRect& r : tiles)
        n += livetest::BestPsnr(shot, r, stream.pictures) > kMatch;
    return n;
}

// The simulator's "event hostile live <channel> <frames> <ms>" lines.
struct FloodEnd {
    int channel, frames, ms;
};
std::vector<FloodEnd> FloodEnds(const std::string& log) {
    std::vector<FloodEnd> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        FloodEnd e{};
        if (std::sscanf(line.c_str(), "event hostile live %d %d %d", &e.channel, &e.frames, &e.ms) == 3)
            out.push_back(e);
    }
    return out;
}

} // namespace

TEST(LiveFlood, AFloodOfLiveFramesKeepsTheMemoryBoundAndThePicturesWhole) {
    livetest::LinkLiveProgramFiles();
    const livetest::MovingStream stream = livetest::MakeMovingStream(50, kW, kH);
    ASSERT_EQ(stream.pictures.size(), 50u);
    // The flood begins when the test writes this file.
    const std::string floodFile = vxtest::sandbox().root + "/flood-now";
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", kCameras) +
                       "device_class = 2\n[live]\nstream = " + stream.path + "\nfps = 25\n[hostile]\nlive_flood = 0 " +
                       std::to_string(kFloodS) + "\nlive_flood_file = " + floodFile + "\n");
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), kCameras}}));
    CapturedLog log;

    int wholeBefore = 0, wholeAfter = 0;
    long connectKb = -1, startKb = -1, peakKb = -1, afterKb = -1;
    std::size_t peakFrames = 0, peakBytes = 0;
    bool floodEnded = false;
    QImage shot;
    livetest::RunMainWindow([&](CMainDlg& m) {
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        connectKb = RssKb();
        if (!livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect))
            return;
        VXNetServer& server = dvr->GetNetServer();
        CCameoPanel& wall = *m.GetCameoPanel();
        const int peer = server.GetPeerIndex();
        WaitFor([&] { return livetest::TilesPlaced(wall, peer, 0, kCameras) == kCameras; });
        std::vector<QRect> tiles;
        for (int t = 0; t < kCameras; ++t)
            tiles.push_back(livetest::TileInWindow(m, t));
        livetest::WaitForShot(m, [&](const QImage& s) { return (wholeBefore = WholeTiles(s, tiles, stream)) == 4; },
                              10000);
        startKb = RssKb();
        vxtest::writeFile("flood-now", "now\n");

        // The flood, the client's memory and queues watched every 100 ms.
        auto next = std::chrono::steady_clock::now();
        floodEnded = WaitFor([&] {
            const auto now = std::chrono::steady_clock::now();
            if (now < next)
                return false;
            next = now + std::chrono::milliseconds(100);
            peakKb = std::max(peakKb, RssKb());
            for (int c = 0; c < kCameras; ++c) {
                peakFrames = std::max(peakFrames, server.GetQueuedFrameCount(c));
                peakBytes = std::max(peakBytes, server.GetQueuedFrameBytes(c));
            }
            return FloodEnds(sim.log()).size() == std::size_t(kCameras);
        }, (kFloodS + 20) * 1000);

        // Afterwards: every tile a whole picture of the stream.
        shot = livetest::WaitForShot(m, [&](const QImage& s) { return (wholeAfter = WholeTiles(s, tiles, stream)) == 4; },
                                     10000);
        afterKb = RssKb();
    });

    const std::vector<FloodEnd> ends = FloodEnds(sim.log());
    double rate = 0;
    long frames = 0;
    for (const FloodEnd& e : ends) {
        frames += e.frames;
        rate += e.ms > 0 ? 1000.0 * e.frames / e.ms : 0;
    }
    const std::size_t keyRequests = sim.fromClient(40).size();
    std::printf("[ figures  ] flood of %d cameras for %d s: %ld frames, %.0f frames/s reached; client memory "
                "%ld kB before the connect, %ld kB when the flood began, peak %ld kB (+%ld kB), %ld kB after; "
                "at most %zu frames / %zu bytes queued per channel; %zu key frames asked for\n",
                kCameras, kFloodS, frames, rate, connectKb, startKb, peakKb, peakKb - startKb, afterKb, peakFrames,
                peakBytes, keyRequests);
    RecordProperty("flood_frames_per_second", std::to_string(static_cast<long>(rate)));
    RecordProperty("memory_growth_kb", std::to_string(peakKb - startKb));
    if (!shot.isNull()) {
        const std::string path = vxtest::outputPath("live-flood-after.png");
        shot.save(QString::fromStdString(path));
        RecordProperty("screenshot", path);
    }

    EXPECT_EQ(wholeBefore, 4) << "tiles with a whole picture after the connect";
    ASSERT_TRUE(floodEnded) << "every camera's flood ended";
    EXPECT_GT(startKb, 0);
    EXPECT_LE(peakKb - startKb, kMemoryMarginKb) << "memory growth during the flood";
    EXPECT_LE(peakFrames, VXNetServer::kLiveQueueFrames);
    EXPECT_LE(peakBytes, VXNetServer::kLiveQueueBytes);
    for (int c = 1; c <= kCameras; ++c)
        EXPECT_EQ(log.CountStartingWith("Live queue of camera " + std::to_string(c) + " full"), 1)
            << "camera " << c << ": one log line for the flood";
    EXPECT_GT(keyRequests, 0u);
    EXPECT_EQ(wholeAfter, 4) << "tiles with a whole picture after the flood";
}

namespace {

// From the Connect command on the recorder named `name` to the first live
// picture on one of its tiles, in ms; -1 when none comes.
double ConnectToFirstPicture(CMainDlg& m, const char* name) {
    auto* dvr = dynamic_cast<VXItemDVR*>(m.GetTreeRoot()->FindByName(name, true));
    if (!dvr)
        return -1;
    CCameoPanel& wall = *m.GetCameoPanel();
    const auto start = std::chrono::steady_clock::now();
    if (!livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect))
        return -1;
    const int peer = dvr->GetNetServer().GetPeerIndex();
    // A tile of the recorder shows the test pattern's colours, not the
    // blank or the waiting picture.
    const auto picture = [&](int t) {
        const QImage img = wall.grab(wall.GetCameoRect(t)->ToQRect()).toImage().scaled(32, 24);
        QSet<QRgb> seen;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                seen.insert(img.pixel(x, y));
        return seen.size() > 100;
    };
    const bool shown = WaitFor([&] {
        for (int t = 0; t < 16; ++t) {
            const CameoInfo* c = wall.GetCameo(t);
            if (c && c->connection == peer && c->inUse && picture(t))
                return true;
        }
        return false;
    }, 20000);
    return shown ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() : -1;
}

} // namespace

// A recorder flooding camera-name, PTZ and status replies does not hold up
// another recorder's way from its login to live pictures: the engine thread
// never waits on the flooder's behalf, and a flood of names saves the tree
// file at most once per turn of the UI thread.
TEST(LiveFlood, AReplyFloodOfOneRecorderDoesNotDelayAnothersLogin) {
    livetest::LinkLiveProgramFiles();
    const livetest::MovingStream stream = livetest::MakeMovingStream(50, kW, kH);
    const std::string live = "device_class = 2\n[live]\nstream = " + stream.path + "\nfps = 25\n";
    vxtest::DvrSim quiet(vxtest::DvrSim::defaultConfig("admin", "1234", kCameras) + live);
    vxtest::DvrSim hostile(vxtest::DvrSim::defaultConfig("admin", "1234", kCameras) + live +
                           "[hostile]\nptz_flood = 20000\nstatus_flood = 20000\nnames_flood = 100000000\n");
    ASSERT_NE(quiet.port(), 0);
    ASSERT_NE(hostile.port(), 0);
    const std::string tree =
        livetest::TreeFile("Site_One", {{"Hostile", hostile.port(), kCameras}, {"Quiet", quiet.port(), kCameras}});

    const auto median = [](std::vector<double> t) {
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    };
    std::vector<double> normal, flooded;
    for (int round = 0; round < 3; ++round) {
        vxtest::writeFile("prog/TreeConfig.ini", tree);
        livetest::RunMainWindow([&](CMainDlg& m) { normal.push_back(ConnectToFirstPicture(m, "Quiet")); });
    }
    bool floodRan = false, floodOver = true;
    for (int round = 0; round < 3; ++round) {
        vxtest::writeFile("prog/TreeConfig.ini", tree);
        livetest::RunMainWindow([&](CMainDlg& m) {
            auto* dvr = dynamic_cast<VXItemDVR*>(m.GetTreeRoot()->FindByName("Hostile", true));
            if (!livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect))
                return;
            // Under way once the PTZ and status floods are out and the names go.
            floodRan = WaitFor([&] { return hostile.log().find("event hostile status") != std::string::npos; });
            flooded.push_back(ConnectToFirstPicture(m, "Quiet"));
            floodOver = hostile.log().find("event hostile names") != std::string::npos;
        });
    }
    ASSERT_EQ(normal.size(), 3u);
    ASSERT_EQ(flooded.size(), 3u);
    const double a = median(normal), b = median(flooded);
    std::printf("[ figures  ] second recorder's connect to its first live picture: %.0f ms normally "
                "(%.0f/%.0f/%.0f), %.0f ms during the reply flood (%.0f/%.0f/%.0f)\n",
                a, normal[0], normal[1], normal[2], b, flooded[0], flooded[1], flooded[2]);
    RecordProperty("login_ms_normal", std::to_string(long(a)));
    RecordProperty("login_ms_flooded", std::to_string(long(b)));
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_TRUE(floodRan);
    EXPECT_FALSE(floodOver) << "the names flood was still under way";
    // The figures above are the measure; a shared host's noise is far above
    // 150 ms, so only a stall (seconds, as before the engine stopped waiting
    // on a flooding recorder) fails here.
    EXPECT_LT(b, 2 * a + 1000) << "the flood stalls the other recorder's login";
}
