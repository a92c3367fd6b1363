// The operator's road in the whole client: a recorder of the site tree
// connected through its Connect command and the connect dialog, its camera
// items built from the login, its cameras placed on the wall and a tile
// showing the recorder's decoded live picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>

#include "link/vx_net_server.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "tests/shell/live_road_support.h"

using maintest::WaitFor;

namespace {

constexpr int kCameras = 4;

// Colours inside the tile, its title and border left out. The idle and the
// black picture have a handful; the simulator's test pattern hundreds.
int ColoursInTile(const QImage& shot, const QRect& tile) {
    std::set<QRgb> colours;
    const QRect inner = tile.adjusted(tile.width() / 8, tile.height() / 5, -tile.width() / 8, -tile.height() / 8);
    for (int y = inner.top(); y <= inner.bottom(); y += 2)
        for (int x = inner.left(); x <= inner.right(); x += 2)
            if (shot.rect().contains(x, y))
                colours.insert(shot.pixel(x, y));
    return static_cast<int>(colours.size());
}

struct Road {
    bool connected = false;
    int cameraItems = 0;
    int tilesPlaced = 0;
    int idleColours = -1;
    int liveColours = -1;
    int warm = 0, idleWarm = -1;
    QImage idle, shot;
    // From the Connect command, in ms (-1: not seen): logged in, camera 0's
    // stream asked for, the connect dialog closed (cameras placed), the
    // first frame of camera 0 queued for its channel thread, the picture.
    double loggedIn = -1, streamAsked = -1, placed = -1, frameQueued = -1, picture = -1;
};

// The client started with the recorder in its site tree; the recorder
// connected by the tree's Connect command, then (bounded) waits for its
// camera items, its tiles and, when asked, a live picture in tile 0.
Road RunRoad(bool waitPicture) {
    livetest::LinkLiveProgramFiles();
    // The recorder streams at the rate asked for and hands each new stream
    // the key frame it holds at once, as recorders do.
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", kCameras) + "device_class = 2\n[live]\nstart = key\nrate = asked\n");
    if (sim.port() == 0)
        return {};
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), kCameras}}));

    Road road;
    livetest::RunMainWindow([&](CMainDlg& m) {
        CCameoPanel* wall = m.GetCameoPanel();
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        if (!dvr)
            return;
        road.idle = livetest::Grab(m);
        road.idleColours = ColoursInTile(road.idle, livetest::TileInWindow(m, 0));
        road.idleWarm = livetest::WarmPixels(road.idle, livetest::TileInWindow(m, 0));
        VXNetServer& server = dvr->GetNetServer();
        // Each step of the road as the window sees it, also inside the
        // connect dialog's own event loop.
        const auto t0 = std::chrono::steady_clock::now();
        auto since = [&t0] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(); };
        QTimer steps;
        QObject::connect(&steps, &QTimer::timeout, [&] {
            int login = 0, status = 0;
            server.GetLoginState(&login, &status);
            if (road.loggedIn < 0 && login > 0 && status > 0)
                road.loggedIn = since();
            if (road.streamAsked < 0 && (server.GetRequestedStreams() & 1u))
                road.streamAsked = since();
            const VXNetServer::ChannelState* c0 = server.Channel(0);
            if (road.frameQueued < 0 && road.streamAsked >= 0 && c0 && c0->frameCounter.load() > 0)
                road.frameQueued = since();
        });
        steps.start(1);
        livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect);
        road.placed = since();
        road.connected = server.IsConnected();
        const int peer = server.GetPeerIndex();
        WaitFor([&] {
            return dvr->GetChildCount() == kCameras && livetest::TilesPlaced(*wall, peer, 0, kCameras) == kCameras;
        });
        road.cameraItems = dvr->GetChildCount();
        road.tilesPlaced = livetest::TilesPlaced(*wall, peer, 0, kCameras);
        WaitFor([&] {
            road.shot = livetest::Grab(m);
            road.liveColours = ColoursInTile(road.shot, livetest::TileInWindow(m, 0));
            road.warm = livetest::WarmPixels(road.shot, livetest::TileInWindow(m, 0));
            if (road.warm > 100 && road.picture < 0)
                road.picture = since();
            return !waitPicture || road.warm > 100;
        }, 15000);
    });
    return road;
}

} // namespace

TEST(LiveRoad, SiteTreeConnectBuildsCameraItemsAndPlacesThemOnTiles) {
    const Road road = RunRoad(false);
    EXPECT_TRUE(road.connected);
    EXPECT_EQ(road.cameraItems, kCameras);
    EXPECT_EQ(road.tilesPlaced, kCameras);
    ASSERT_FALSE(road.shot.isNull());
    const std::string path = vxtest::outputPath("live-road-placed.png");
    EXPECT_TRUE(road.shot.save(QString::fromStdString(path)));
    RecordProperty("screenshot", path);
}

TEST(LiveRoad, ATileShowsTheDecodedPicture) {
    const Road road = RunRoad(true);
    ASSERT_EQ(road.tilesPlaced, kCameras);
    EXPECT_GE(road.idleColours, 0);
    ASSERT_FALSE(road.shot.isNull());
    const std::string path = vxtest::outputPath("live-road-picture.png");
    EXPECT_TRUE(road.shot.save(QString::fromStdString(path)));
    RecordProperty("screenshot", path);
    EXPECT_EQ(road.idleWarm, 0);
    EXPECT_GT(road.warm, 100) << "the tile shows the decoded picture";
    std::printf("[ figures ] connect to first picture %.0f ms: logged in %.0f, first stream asked %.0f, cameras "
                "placed %.0f, first frame queued %.0f\n",
                road.picture, road.loggedIn, road.streamAsked, road.placed, road.frameQueued);
    RecordProperty("connect_to_first_picture_ms", std::to_string(static_cast<int>(road.picture)));
}

// A tree file that was read only in part (its root block never closed) is
// kept byte for byte while a recorder of it connects and its camera names
// arrive (each of which saves the tree), and at the exit.
TEST(LiveRoad, AHalfReadTreeFileSurvivesAConnect) {
    livetest::LinkLiveProgramFiles();
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", kCameras) + "device_class = 2\n");
    ASSERT_NE(sim.port(), 0);
    std::string text = livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), kCameras}});
    text.resize(text.rfind("} 0"));   // cut where another program was still writing
    const std::string path = vxtest::writeFile("prog/TreeConfig.ini", text);

    bool connected = false;
    std::string named, during;
    livetest::RunMainWindow([&](CMainDlg& m) {
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        if (!dvr)
            return;
        livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect);
        connected = dvr->GetNetServer().IsConnected();
        WaitFor([&] {
            VXItemCommon* camera = dvr->GetChild(0);
            named = camera ? camera->GetName() : "";
            return named == "CAM1" && !sim.fromClient(34).empty();
        });
        during = vxtest::readFile(path);
    });
    EXPECT_TRUE(connected);
    EXPECT_EQ(named, "CAM1") << "the camera names arrived";
    EXPECT_EQ(during, text);
    EXPECT_EQ(vxtest::readFile(path), text) << "and the exit kept it too";
}
