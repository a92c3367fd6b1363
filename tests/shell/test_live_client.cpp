// The live client as scripts/run starts it (CLiveApp, its main window and
// every real host), against simulated recorders, driven with the mouse and
// the keys: connect and disconnect from the recorder list, a recorder that
// dies, reconnecting, the split after a disconnect, live audio, the site
// tree's wall and favourite commands, and the network-test switch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls/skin_button.h"
#include "link/vx_net_server.h"
#include "platform/winmsg.h"
#include "shell/cameo_panel.h"
#include "shell/dvr_connect_dlg.h"
#include "shell/live_app.h"
#include "site/dvr_list.h"
#include "site/site_tree_ctrl.h"
#include "site/tree_item_dlgs.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "tests/link/wave_support.h"
#include "tests/shell/live_road_support.h"

using livetest::StillStream;
using maintest::WaitFor;

namespace {

constexpr int kW = 352, kH = 288;
constexpr double kMatch = 35.0;       // dB: the tile shows this picture
constexpr double kSameIdle = 30.0;    // dB: the tile is back to its idle look
constexpr int kConnectButton = 1145;
constexpr int kLiveAudioButton = 1033;
constexpr int kNineSplitButton = 1010;
constexpr int kOneSplitButton = 1008;
constexpr int kFourSplitButton = 1009;

// Starts the program with these arguments, the administrator's shipped
// password at its login, and runs body once the main window is up; the
// window leaves afterwards. Dialogs opened by the site tree are worked by
// dialogStep when given.
void RunClient(const std::vector<std::string>& args, const std::function<void(CMainDlg&)>& body,
               std::function<int(QDialog&)> dialogStep = {}) {
    vxtest::DialogRecorder dialogs;
    livetest::RunProgram(dialogs, args, body, std::move(dialogStep));
}

VXItemDVR* Recorder(CMainDlg& m, const std::string& name) {
    return static_cast<VXItemDVR*>(m.GetTreeRoot()->FindByName(name, true));
}


std::vector<QRect> TileRects(CMainDlg& m, int count) {
    std::vector<QRect> r;
    for (int t = 0; t < count; ++t)
        r.push_back(livetest::TileInWindow(m, t));
    return r;
}

// Tiles 0..n-1 show their own channel's picture.
int TilesShowing(const QImage& shot, const std::vector<QRect>& tiles, const std::vector<StillStream>& streams) {
    int n = 0;
    for (std::size_t t = 0; t < tiles.size(); ++t)
        n += livetest::TilePsnr(shot, tiles[t], streams[t].picture) > kMatch;
    return n;
}

// Tiles 0..n-1 look as they did in the idle shot (pixels of the inner area).
int TilesIdle(const QImage& shot, const QImage& idle, const std::vector<QRect>& tiles) {
    int n = 0;
    for (const QRect& r : tiles) {
        const QRect inner = livetest::InnerArea(r.size()).translated(r.topLeft());
        n += livetest::Psnr(shot.copy(inner), idle.copy(inner)) > kSameIdle && livetest::WarmPixels(shot, r) == 0;
    }
    return n;
}

// Events are handled for a while.
void Pump(int ms) {
    WaitFor([] { return false; }, ms);
}

// Connects the recorder from the list and waits for its four cameras on
// tiles 0-3; its peer index.
int ConnectFour(CMainDlg& m, VXItemDVR* dvr) {
    livetest::PressConnectInList(m, dvr);
    const int peer = dvr->GetNetServer().GetPeerIndex();
    WaitFor([&] { return livetest::TilesPlaced(*m.GetCameoPanel(), peer, 0, 4) == 4; });
    return peer;
}

// The four-tile split; the tiles' rectangles and a shot of them idle.
std::vector<QRect> FourIdleTiles(CMainDlg& m, QImage* idle) {
    m.SetSplitMode(1, 1, 0);
    Pump(300);
    *idle = livetest::Grab(m);
    return TileRects(m, 4);
}

// Waits until tiles 0-3 show their own channel; how many do.
int WaitForLive(CMainDlg& m, const std::vector<QRect>& tiles, const std::vector<StillStream>& streams) {
    int n = 0;
    livetest::WaitForShot(m, [&](const QImage& s) { return (n = TilesShowing(s, tiles, streams)) == 4; }, 12000);
    return n;
}

QRect WallInWindow(CMainDlg& m) {
    CCameoPanel* wall = m.GetCameoPanel();
    return QRect(wall->mapTo(&m, QPoint(0, 0)), wall->size());
}

void SaveShot(const QImage& shot, const std::string& name) {
    const std::string path = vxtest::outputPath(name);
    shot.save(QString::fromStdString(path));
    ::testing::Test::RecordProperty("screenshot", path);
}

} // namespace

TEST(LiveClient, DisconnectReconnectAndTheSplitThroughTheRecorderList) {
    livetest::LinkLiveProgramFiles();
    const std::vector<StillStream> streams = livetest::MakeStillStreams(4, kW, kH);
    vxtest::DvrSim sim(livetest::RecorderConfig(4, streams));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));

    int live1 = 0, idleAfterDisconnect = 0, live2 = 0, placedAgain = 0, warmAfterSplit = -1, warmOnFreeTiles = -1;
    bool disconnected = false;
    RunClient({}, [&](CMainDlg& m) {
        VXItemDVR* dvr = Recorder(m, "Front Door");
        ASSERT_NE(dvr, nullptr);
        QImage idle;
        const std::vector<QRect> tiles = FourIdleTiles(m, &idle);   // the split the connect picks
        ConnectFour(m, dvr);
        live1 = WaitForLive(m, tiles, streams);

        // Nine tiles while connected: the free ones show nothing of the
        // pictures that covered them before.
        QTest::mouseClick(m.Button(kNineSplitButton), Qt::LeftButton);
        const QImage nine = livetest::WaitForShot(m, [&](const QImage& s) {
            warmOnFreeTiles = 0;
            for (int t = 4; t < 9; ++t)
                warmOnFreeTiles += livetest::WarmPixels(s, livetest::TileInWindow(m, t));
            return warmOnFreeTiles == 0;
        }, 2000);
        SaveShot(nine, "live-client-nine-tiles.png");
        QTest::mouseClick(m.Button(kFourSplitButton), Qt::LeftButton);
        WaitForLive(m, tiles, streams);

        // Disconnect: every tile of the recorder is its idle picture again.
        livetest::PressConnectInList(m, dvr);
        disconnected = !dvr->GetNetServer().IsConnected();
        const QImage after = livetest::WaitForShot(
            m, [&](const QImage& s) { return (idleAfterDisconnect = TilesIdle(s, idle, tiles)) == 4; }, 2000);
        SaveShot(after, "live-client-disconnected.png");

        // The same cameras come back on the same tiles, each its own picture.
        placedAgain = livetest::TilesPlaced(*m.GetCameoPanel(), ConnectFour(m, dvr), 0, 4);
        live2 = WaitForLive(m, tiles, streams);

        // Disconnected again, other splits show nothing of the old pictures.
        livetest::PressConnectInList(m, dvr);
        for (int button : {kNineSplitButton, kOneSplitButton, kNineSplitButton}) {
            QTest::mouseClick(m.Button(button), Qt::LeftButton);
            Pump(300);
            warmAfterSplit = std::max(warmAfterSplit, livetest::WarmPixels(livetest::Grab(m), WallInWindow(m)));
        }
        SaveShot(livetest::Grab(m), "live-client-split-after-disconnect.png");
    });
    EXPECT_EQ(live1, 4) << "tiles showing their camera after the connect";
    EXPECT_EQ(warmOnFreeTiles, 0) << "pixels of pictures on the free tiles of the nine-tile split";
    EXPECT_TRUE(disconnected);
    EXPECT_EQ(idleAfterDisconnect, 4) << "tiles idle within 2 s of the disconnect";
    EXPECT_EQ(placedAgain, 4) << "cameras on the tiles they had";
    EXPECT_EQ(live2, 4) << "tiles showing their camera after the reconnect";
    EXPECT_EQ(warmAfterSplit, 0) << "pixels of old pictures after split changes";
}

TEST(LiveClient, ARecorderThatDiesLeavesIdleTiles) {
    livetest::LinkLiveProgramFiles();
    const std::vector<StillStream> streams = livetest::MakeStillStreams(4, kW, kH);
    std::optional<vxtest::DvrSim> sim;
    sim.emplace(livetest::RecorderConfig(4, streams));
    ASSERT_NE(sim->port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim->port(), 4}}));

    int live = 0, idle = 0;
    bool dropped = false;
    RunClient({}, [&](CMainDlg& m) {
        VXItemDVR* dvr = Recorder(m, "Front Door");
        ASSERT_NE(dvr, nullptr);
        QImage before;
        const std::vector<QRect> tiles = FourIdleTiles(m, &before);
        ConnectFour(m, dvr);
        live = WaitForLive(m, tiles, streams);

        sim.reset();   // the recorder is gone
        WaitFor([&] { return !dvr->GetNetServer().IsConnected(); }, 3000);
        dropped = !dvr->GetNetServer().IsConnected();
        const QImage after =
            livetest::WaitForShot(m, [&](const QImage& s) { return (idle = TilesIdle(s, before, tiles)) == 4; }, 2000);
        SaveShot(after, "live-client-recorder-died.png");
    });
    EXPECT_EQ(live, 4);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(idle, 4) << "tiles idle within 2 s of the recorder's end";
}

// Device class 2 recorders keep sending the audio of a camera once asked
// (the client stops playing it); the others are told to stop (command 62).
TEST(LiveClient, TheLiveAudioButtonListensToTheSelectedCameraAndStops) {
    livetest::LinkLiveProgramFiles();
    const std::vector<StillStream> streams = livetest::MakeStillStreams(4, kW, kH);
    for (int deviceClass : {2, 0}) {
        SCOPED_TRACE("device class " + std::to_string(deviceClass));
        const std::string sink = wavetest::UseWavSink();
        const std::string config =
            vxtest::DvrSim::defaultConfig("admin", "1234", 4) +
            (deviceClass == 2 ? "device_class = 2\n" + livetest::LiveSection(streams) : std::string()) +
            "[audio]\ntone = 700\nseconds = 30\n";
        vxtest::DvrSim sim(config);
        ASSERT_NE(sim.port(), 0);
        vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));

        bool on = false, offAgain = true;
        std::size_t startRequests = 0, stopRequests = 0;
        int peakAfterStop = -1;
        RunClient({}, [&](CMainDlg& m) {
            VXItemDVR* dvr = Recorder(m, "Front Door");
            ASSERT_NE(dvr, nullptr);
            ConnectFour(m, dvr);
            CCameoPanel& wall = *m.GetCameoPanel();
            // The camera of the selected tile must report its audio first.
            auto* cam = static_cast<VXItemCamera*>(dvr->FindItem(kItemCamera, 0, 0));
            WaitFor([&] { return cam && cam->HasAudio(); });
            ASSERT_EQ(wall.GetSelectedIndex(), 0);

            SkinButton* button = m.Button(kLiveAudioButton);
            QTest::mouseClick(button, Qt::LeftButton);
            on = button->GetCheck() == 1;
            WaitFor([&] { return sim.waitForLine("event live audio on", 10); }, 3000);
            startRequests = sim.fromClient(61).size();
            wavetest::WaitForWav(sink, 8000, 0, 8000);

            QTest::mouseClick(button, Qt::LeftButton);
            offAgain = button->GetCheck() == 1;
            Pump(1000);
            stopRequests = sim.fromClient(62).size();
            // The last half second of the sink: nothing of the tone.
            const std::vector<std::int16_t> s = wavetest::ReadWav(sink);
            peakAfterStop = 0;
            for (std::size_t i = s.size() > 4000 ? s.size() - 4000 : 0; i < s.size(); ++i)
                peakAfterStop = std::max(peakAfterStop, std::abs(int(s[i])));
        });
        EXPECT_TRUE(on) << "the button shows live audio on";
        EXPECT_EQ(startRequests, 1u);
        const auto tone = wavetest::ToneCheck("wav", sink);
        EXPECT_NEAR(tone.count("freq") ? tone.at("freq") : 0, 700, 15) << "the recorder's tone was heard";
        EXPECT_FALSE(offAgain) << "a second press turns it off";
        EXPECT_EQ(stopRequests, deviceClass == 2 ? 0u : 1u);
        EXPECT_LT(peakAfterStop, 300) << "silence once stopped";
    }
}

TEST(LiveClient, SiteTreeCommandsChangeTheWallAndTheTreeFile) {
    livetest::LinkLiveProgramFiles();
    const std::vector<StillStream> streams = livetest::MakeStillStreams(4, kW, kH);
    vxtest::DvrSim sim(livetest::RecorderConfig(4, streams));
    ASSERT_NE(sim.port(), 0);
    std::string tree = livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}});
    tree.insert(tree.rfind("} 0"), "\t* Favorites 50 5\n\t{\n\t\tINDEX\t\t50\n\t\tITEMTYPE\t5\n\n\t} 50\n\n");
    vxtest::writeFile("prog/TreeConfig.ini", tree);

    // The dialogs the commands open: a favourite's name, a camera's name.
    std::string nextName;
    auto work = [&](QDialog& d) {
        for (auto* edit : d.findChildren<QLineEdit*>())
            if (edit->isVisible() && edit->isEnabled()) {
                edit->clear();
                QTest::keyClicks(edit, QString::fromStdString(nextName));
                break;
            }
        for (auto* b : d.findChildren<QPushButton*>())
            if (b->objectName() == QLatin1String("1")) {
                QTest::mouseClick(b, Qt::LeftButton);
                break;
            }
        return vx::IDOK;
    };
    int viewAll = 0, dropped = 0, favouriteTiles = -1;
    std::string treeFile, cameraName;
    bool nameSent = false;
    RunClient({}, [&](CMainDlg& m) {
        VXItemDVR* dvr = Recorder(m, "Front Door");
        ASSERT_NE(dvr, nullptr);
        const int peer = ConnectFour(m, dvr);
        CCameoPanel& wall = *m.GetCameoPanel();
        CDVRList* list = m.GetDvrList();
        CSiteTree* tree = list->GetTree();
        list->SetMode(CDVRList::kModeList);
        list->SetVisible(CDVRList::kShow);
        tree->expandAll();
        auto center = [&](VXItemCommon* item) { return tree->GetItemRect(tree->RowOf(item), true).center(); };
        auto rightClick = [&](VXItemCommon* item, unsigned command) {
            tree->SetMenuTracker([command](OwnerDrawMenu&, const QPoint&) { return command; });
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, center(item));
            QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, center(item));
            tree->SetMenuTracker({});
        };

        // The recorder dragged onto tile 20's place on the wall: its cameras
        // move there, and the tile after them is selected.
        m.SetSplitMode(9, 1, 0);
        const QPoint target = wall.mapToGlobal(wall.GetCameoRect(20)->ToQRect().center());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, center(dvr));
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, center(dvr));
        QTest::mouseMove(tree->viewport(), center(dvr) + QPoint(0, 12));
        QTest::mouseMove(tree->viewport(), tree->viewport()->mapFromGlobal(target));
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, tree->viewport()->mapFromGlobal(target));
        dropped = livetest::TilesPlaced(wall, peer, 20, 4);

        // View All Camera: the cameras on the free tiles from the selected one.
        rightClick(dvr, sitetree::kCmdViewAllCameras);
        viewAll = livetest::TilesPlaced(wall, peer, 24, 4);

        // A favourite of the wall, and a camera renamed.
        VXItemCommon* favorites = m.GetTreeRoot()->FindByType(kItemFavoriteRoot, true);
        ASSERT_NE(favorites, nullptr);
        nextName = "Evening";
        rightClick(favorites, sitetree::kCmdAddFavorite);
        if (VXItemCommon* f = m.GetTreeRoot()->FindByName("Evening", true))
            favouriteTiles = f->GetChildCount();
        nextName = "Back Yard";
        rightClick(dvr->FindItem(kItemCamera, 0, 1), sitetree::kCmdModifyCamera);
        treeFile = vxtest::readFile(vxtest::sandbox().programDir + "/TreeConfig.ini");
        if (VXItemCommon* cam = dvr->FindItem(kItemCamera, 0, 1))
            cameraName = cam->GetName();
        nameSent = sim.waitForLine("in 156", 3000);
    }, work);
    EXPECT_EQ(dropped, 4) << "the dropped recorder's cameras from the tile it was dropped on";
    EXPECT_EQ(viewAll, 4) << "View All Camera places the recorder's cameras from the selected tile";
    EXPECT_GT(favouriteTiles, 0) << "the favourite keeps the wall's tiles";
    EXPECT_NE(treeFile.find("Evening"), std::string::npos) << "the favourite is in TreeConfig.ini";
    EXPECT_EQ(cameraName, "Back Yard");
    EXPECT_TRUE(nameSent) << "the new name went to the recorder";
}

// The keep-alive periods the simulator sees, in real ms, over a while.
std::vector<long> KeepAliveGaps(const vxtest::DvrSim& sim, int watchMs) {
    std::vector<long> gaps;
    std::size_t seen = sim.fromClient(46).size();
    auto last = std::chrono::steady_clock::time_point{};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(watchMs);
    while (std::chrono::steady_clock::now() < end) {
        vx::PumpMessages();
        const std::size_t n = sim.fromClient(46).size();
        if (n > seen) {
            const auto now = std::chrono::steady_clock::now();
            if (last != std::chrono::steady_clock::time_point{})
                gaps.push_back(long(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()));
            last = now;
            seen = n;
        }
        vx::Sleep(5);
    }
    return gaps;
}

TEST(LiveClient, TheNetworkTestSwitchSetsTheKeepAlivePeriod) {
    livetest::LinkLiveProgramFiles();
    struct Case {
        const char* arg;
        long period;
        int watchMs;
    };
    for (const Case& c : {Case{"NET_TEST-2000", 2000, 7000}, Case{"NET_TEST-3", 100, 2000}}) {
        SCOPED_TRACE(c.arg);
        vxtest::DvrSim sim;
        ASSERT_NE(sim.port(), 0);
        vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));
        std::vector<long> gaps;
        RunClient({c.arg}, [&](CMainDlg& m) {
            livetest::PressConnectInList(m, Recorder(m, "Front Door"));
            gaps = KeepAliveGaps(sim, c.watchMs);
        });
        ASSERT_GE(gaps.size(), 2u);
        std::sort(gaps.begin(), gaps.end());
        const long median = gaps[gaps.size() / 2];
        std::printf("%s: %zu keep-alive gaps, median %ld ms\n", c.arg, gaps.size(), median);
        EXPECT_NEAR(median, c.period, c.period / 5 + 30) << "median keep-alive gap";
    }
}
