// A recorder that floods the live client with frames: the whole client (its
// main window and real hosts) connected to the hostile simulator, whose four
// cameras send their frames as fast as they can for 20 s. The client's
// memory stays near what it was when the flood began, each channel logs its
// full queue once, and the tiles show whole pictures of the stream
// afterwards, as ffmpeg decodes it.
#include <gtest/gtest.h>

#include <QImage>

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
