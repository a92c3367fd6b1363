// Live walls in the whole client: the recorders of the site tree connected
// through the tree and the connect dialog, their cameras spread over the
// tiles, and every tile showing its own camera's picture as ffmpeg decodes
// the recorder's stream.
#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <utility>
#include <vector>

#include "link/vx_net_server.h"
#include "site/vx_item_dvr.h"
#include "shell/language_text.h"
#include "site/vx_items.h"
#include "tests/shell/live_road_support.h"

using livetest::StillStream;
using maintest::WaitFor;

namespace {

constexpr int kW = 352, kH = 288;   // the simulated cameras' pictures
constexpr double kMatch = 35.0;     // dB: the tile shows this picture

std::string RecorderConfig(int channels, const std::vector<StillStream>& streams) {
    return vxtest::DvrSim::defaultConfig("admin", "1234", channels) + "device_class = 2\n" +
           livetest::LiveSection(streams);
}

void SaveShot(const QImage& shot, const std::string& name) {
    ASSERT_FALSE(shot.isNull());
    const std::string path = vxtest::outputPath(name);
    EXPECT_TRUE(shot.save(QString::fromStdString(path)));
    ::testing::Test::RecordProperty("screenshot", path);
}

// A tile against the picture it should show and one it should not.
struct TileCheck {
    int tile;
    const StillStream* own;
    const StillStream* wrong;
};

void ExpectShows(const QImage& shot, const std::vector<QRect>& tiles, const TileCheck& c) {
    const QRect r = tiles[static_cast<std::size_t>(c.tile)];
    const double db = livetest::TilePsnr(shot, r, c.own->picture);
    EXPECT_GT(db, kMatch) << "tile " << c.tile;
    EXPECT_LT(livetest::TilePsnr(shot, r, c.wrong->picture), db - 5) << "tile " << c.tile << ": not merely any picture";
}

} // namespace

TEST(LiveWall, SixteenCamerasOfOneRecorderFillTheWall) {
    livetest::LinkLiveProgramFiles();
    const std::vector<StillStream> streams = livetest::MakeStillStreams(16, kW, kH);
    vxtest::DvrSim sim(RecorderConfig(16, streams));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 16}}));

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
        WaitFor([&] { return livetest::TilesPlaced(wall, peer, 0, 16) == 16; });
        placed = livetest::TilesPlaced(wall, peer, 0, 16);
        split = wall.GetSplitCount();
        for (int t = 0; t < 16; ++t)
            tiles.push_back(livetest::TileInWindow(m, t));
        // Every tile its own camera's picture.
        shot = livetest::WaitForShot(m, [&](const QImage& s) {
            showing = 0;
            for (std::size_t t = 0; t < 16; ++t)
                showing += livetest::TilePsnr(s, tiles[t], streams[t].picture) > kMatch;
            return showing == 16;
        }, 12000);
    });

    EXPECT_TRUE(connected);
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
    vxtest::DvrSim simA(RecorderConfig(4, streamsA));
    vxtest::DvrSim simB(RecorderConfig(16, streams));
    ASSERT_NE(simA.port(), 0);
    ASSERT_NE(simB.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini",
                      livetest::TreeFile("Site_One", {{"Rec_A", simA.port(), 4}, {"Rec_B", simB.port(), 16}}));

    std::vector<std::pair<std::string, std::string>> shown;
    CDVRConnectDlg::SetStatusHookForTests(
        [&](const std::string& heading, const std::string& status) { shown.emplace_back(heading, status); });
    int placedA = 0, placedB = 0, tile20 = -1, splitMode = -1, split = 0;
    const TileCheck checkA{1, &streams[13], &streams[1]};    // A's camera 1, not B's
    const TileCheck checkB{10, &streams[6], &streams[7]};    // B's camera 6
    std::vector<std::pair<std::string, std::string>> want;
    std::vector<QRect> tiles;
    QImage shot;
    livetest::RunMainWindow([&](CMainDlg& m) {
        // Progress: each recorder in turn, then the end of the run, in the
        // window's language.
        auto text = [&](const char* key) { return m.GetLanguageText()->GetText(key); };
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
        for (int n = 0; group && n < group->GetChildCount(); ++n)
            if (auto* r = dynamic_cast<VXItemDVR*>(group->GetChild(n)))
                (r->GetName() == "Rec A" ? a : b) = r;
        if (!a || !b)
            return;
        const int pa = a->GetNetServer().GetPeerIndex(), pb = b->GetNetServer().GetPeerIndex();
        placedA = livetest::TilesPlaced(wall, pa, 0, 4);
        placedB = livetest::TilesPlaced(wall, pb, 4, 16);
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
    CDVRConnectDlg::SetStatusHookForTests({});

    ASSERT_FALSE(want.empty());
    EXPECT_EQ(shown, want);
    // A's cameras on tiles 0-3, B's on 4-19; highest tile 19: 36 tiles.
    EXPECT_EQ(placedA, 4);
    EXPECT_EQ(placedB, 16);
    EXPECT_EQ(tile20, 0);
    EXPECT_EQ(splitMode, 9);
    EXPECT_EQ(split, 36);
    SaveShot(shot, "live-wall-two-recorders.png");
    if (tiles.empty())
        return;
    ExpectShows(shot, tiles, checkA);
    ExpectShows(shot, tiles, checkB);
}
