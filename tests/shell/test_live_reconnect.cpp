// The main window's reconnect worker against the simulator: a recorder that
// drops comes back on its tiles after the 5 s wait, refusals are retried a
// second apart, the site tree's disconnect ends the retries and the exit
// ends the worker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "controls/skin_button.h"
#include "link/vx_net_server.h"
#include "shell/cameo_panel.h"
#include "shell/dvr_connect_dlg.h"
#include "site/dvr_list.h"
#include "site/site_tree_ctrl.h"
#include "site/vx_item_dvr.h"
#include "tests/shell/live_road_support.h"

using maintest::WaitFor;

namespace {

constexpr int kConnectButton = 1145;

// A simulator that takes commands from a file of the sandbox.
struct Sim {
    std::string control = vxtest::sandboxPath("control", ".txt");
    vxtest::DvrSim sim;
    explicit Sim(const std::string& extra = "")
        : sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) + extra + "\n[control]\nfile = " + control + "\n") {}
    void command(const std::string& line) {
        std::ofstream f(control, std::ios::app);
        f << line << "\n";
    }
    // The simulator's clock (ms) of each "event ctl <what> ..." line.
    std::vector<long> times(const std::string& what) const {
        std::vector<long> out;
        std::istringstream in(sim.log());
        std::string line;
        const std::string prefix = "event ctl " + what + " ";
        while (std::getline(in, line))
            if (line.rfind(prefix, 0) == 0) {
                const std::string rest = line.substr(prefix.size());
                out.push_back(std::stol(rest.substr(rest.find_last_of(' ') + 1)));
            }
        return out;
    }
};

long nowMs() {
    // CLOCK_MONOTONIC, the clock of the simulator's log lines.
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch()).count());
}

VXItemDVR* Recorder(CMainDlg& m) { return livetest::FindItem<VXItemDVR>(m, kItemDvr); }


// Connected, with cameras 0-3 moved to tiles 4-7; the peer index.
int ConnectOnTilesFourToSeven(CMainDlg& m, VXItemDVR* dvr) {
    m.SetSplitMode(7, 1, 0);
    livetest::PressConnectInList(m, dvr);
    const int peer = dvr->GetNetServer().GetPeerIndex();
    CCameoPanel& wall = *m.GetCameoPanel();
    WaitFor([&] { return livetest::TilesPlaced(wall, peer, 0, 4) == 4; });
    for (int k = 0; k < 4; ++k)
        wall.SwapCameos(k, k + 4);
    return peer;
}

void UseTree(int port) {
    livetest::LinkLiveProgramFiles();
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", port, 4}}));
}

} // namespace

// Dropped with cameras 0-3 on tiles 4-7: the next connection comes after the
// 5 s wait, logs in, starts the streams and puts the cameras on tiles 4-7
// again. A second request queued for the same drop connects nothing more.
TEST(LiveReconnect, ADroppedRecorderComesBackOnItsTilesAfterTheWait) {
    Sim s;
    ASSERT_NE(s.sim.port(), 0);
    UseTree(s.sim.port());
    int before = -1, after = -1, secondRequests = -1, connectsAfterDrop = -1;
    long waited = -1;
    std::size_t streamsBefore = 0, streamsAfter = 0;
    bool dropped = false;
    // Stream starts: alone (3), as stream control (135) or in request batches (102).
    auto streamRequests = [&] {
        return s.sim.fromClient(3).size() + s.sim.fromClient(135).size() + s.sim.fromClient(102).size();
    };
    livetest::RunMainWindow([&](CMainDlg& m) {
        VXItemDVR* dvr = Recorder(m);
        ASSERT_NE(dvr, nullptr);
        CCameoPanel& wall = *m.GetCameoPanel();
        const int peer = ConnectOnTilesFourToSeven(m, dvr);
        before = livetest::TilesPlaced(wall, peer, 4, 4);
        WaitFor([&] { return streamRequests() >= 1; });
        WaitFor([] { return false; }, 500);
        streamsBefore = streamRequests();
        const std::size_t connects = s.times("connect").size();

        s.command("drop");
        dropped = WaitFor([&] { return !dvr->GetNetServer().IsConnected() && m.ReconnectQueueLength() == 1; });
        // The same drop reported twice before the worker took the first.
        int tiles[16];
        for (int k = 0; k < 16; ++k)
            tiles[k] = dvr->GetNetServer().GetDroppedTile(k);
        m.QueueConnect(dvr, tiles, 0);
        secondRequests = int(m.ReconnectQueueLength());

        WaitFor([&] { return s.times("connect").size() > connects; }, 15000);
        const std::vector<long> drops = s.times("drop"), again = s.times("connect");
        if (!drops.empty() && again.size() > connects)
            waited = again[connects] - drops.back();
        WaitFor([&] {
            const int p = dvr->GetNetServer().GetPeerIndex();
            return dvr->GetNetServer().IsConnected() && livetest::TilesPlaced(wall, p, 4, 4) == 4;
        }, 15000);
        after = livetest::TilesPlaced(wall, dvr->GetNetServer().GetPeerIndex(), 4, 4);
        WaitFor([&] { return streamRequests() > streamsBefore; });
        streamsAfter = streamRequests();

        // The second request is taken after its own wait and dropped.
        WaitFor([&] { return m.ReconnectQueueLength() == 0; }, 10000);
        WaitFor([] { return false; }, 1000);
        connectsAfterDrop = int(s.times("connect").size() - connects);
    });
    EXPECT_EQ(before, 4) << "cameras 0-3 on tiles 4-7 before the drop";
    EXPECT_TRUE(dropped);
    EXPECT_EQ(secondRequests, 2);
    EXPECT_GE(waited, 5000) << "ms from the drop to the next connection";
    RecordProperty("reconnect_after_ms", std::to_string(waited));
    EXPECT_EQ(after, 4) << "cameras 0-3 back on tiles 4-7";
    EXPECT_GT(streamsAfter, streamsBefore) << "the streams asked for again";
    EXPECT_EQ(connectsAfterDrop, 1) << "two requests of one drop, one reconnection";
    EXPECT_NE(s.sim.log().find("event ctl login accepted"), std::string::npos);
}

// Refused twice (too many clients, or a wrong password), then accepted: the
// attempts follow each other after the 1 s pause, and the third one holds.
TEST(LiveReconnect, RefusedTwiceThenAccepted) {
    for (const char* kind : {"excessive", "password"}) {
        SCOPED_TRACE(kind);
        Sim s;
        ASSERT_NE(s.sim.port(), 0);
        UseTree(s.sim.port());
        std::vector<long> refused, connects;
        std::size_t connectsBefore = 0;
        int placed = -1;
        livetest::RunMainWindow([&](CMainDlg& m) {
            VXItemDVR* dvr = Recorder(m);
            ASSERT_NE(dvr, nullptr);
            ConnectOnTilesFourToSeven(m, dvr);
            connectsBefore = s.times("connect").size();
            s.command(std::string("refuse 2 ") + kind);
            s.command("drop");
            CCameoPanel& wall = *m.GetCameoPanel();
            WaitFor([&] { return !dvr->GetNetServer().IsConnected(); });
            WaitFor([&] {
                const int p = dvr->GetNetServer().GetPeerIndex();
                return dvr->GetNetServer().IsConnected() && livetest::TilesPlaced(wall, p, 4, 4) == 4;
            }, 30000);
            placed = livetest::TilesPlaced(wall, dvr->GetNetServer().GetPeerIndex(), 4, 4);
            refused = s.times("login refused " + std::string(kind));
            connects = s.times("connect");
        });
        ASSERT_EQ(refused.size(), 2u);
        ASSERT_EQ(connects.size(), connectsBefore + 3) << "three attempts after the drop";
        for (std::size_t i = 0; i < 2; ++i) {
            const long gap = connects[connectsBefore + i + 1] - refused[i];
            EXPECT_GE(gap, 1000) << "attempt " << i + 2 << " after the refusal";
            RecordProperty("attempt_gap_" + std::to_string(i), std::to_string(gap));
        }
        EXPECT_EQ(placed, 4) << "the third attempt logged in and the cameras are back";
    }
}

// While refusals are retried, the site tree's group disconnect marks the
// recorder: the attempt in progress is the last one.
TEST(LiveReconnect, TheSiteTreeDisconnectEndsTheRetries) {
    Sim s;
    ASSERT_NE(s.sim.port(), 0);
    UseTree(s.sim.port());
    std::size_t atDisconnect = 0, settled = 0, later = 0;
    bool retrying = false;
    livetest::RunMainWindow([&](CMainDlg& m) {
        VXItemDVR* dvr = Recorder(m);
        ASSERT_NE(dvr, nullptr);
        ConnectOnTilesFourToSeven(m, dvr);
        const std::size_t connects = s.times("connect").size();
        s.command("refuse 100 excessive");
        s.command("drop");
        retrying = WaitFor([&] { return s.times("connect").size() >= connects + 2; }, 20000);
        VXItemCommon* group = m.GetTreeRoot()->FindByType(kItemGroup, true);
        ASSERT_TRUE(livetest::RunTreeCommand(m, group, sitetree::kCmdGroupDisconnect));
        atDisconnect = s.times("connect").size();
        WaitFor([] { return false; }, 2500);
        settled = s.times("connect").size();
        WaitFor([] { return false; }, 3000);
        later = s.times("connect").size();
    });
    EXPECT_TRUE(retrying);
    EXPECT_LE(settled, atDisconnect + 1) << "no connection after the attempt in progress";
    EXPECT_EQ(later, settled);
}

// The exit during the 5 s wait: the worker has ended before the recorders
// are disconnected, and no connection follows.
TEST(LiveReconnect, ClosingDuringTheWaitEndsTheWorker) {
    Sim s;
    ASSERT_NE(s.sim.port(), 0);
    UseTree(s.sim.port());
    std::size_t connects = 0;
    long closingAt = 0, endedAt = 0;
    bool queued = false, runningAtDisconnect = true;
    vxtest::DialogRecorder dialogs;
    maintest::AnswerLogin(dialogs, true);
    maintest::Steps st;
    maintest::Steps* steps = &st;
    steps->at("closing", [&] { closingAt = nowMs(); });
    steps->at("disconnect_all", [&] {
        endedAt = nowMs();   // the exit waits for the worker before this step
        runningAtDisconnect = CMainDlg::Instance()->ReconnectWorkerRunning();
    });
    steps->at("reconnect_worker", [&] {
        QTimer::singleShot(0, [&] {
            CMainDlg& m = *CMainDlg::Instance();
            VXItemDVR* dvr = Recorder(m);
            ConnectOnTilesFourToSeven(m, dvr);
            connects = s.times("connect").size();
            s.command("drop");
            queued = WaitFor([&] { return m.ReconnectQueueLength() == 1; });
            WaitFor([] { return false; }, 1000);   // inside the 5 s wait
            vx::PostMessage(vx::FindWindow(CMainDlg::kTitle), CMainDlg::kMsgExitWithoutQuestion, 0, 0);
        });
    });
    {
        CMainDlg dlg;
        dlg.DoModal();
    }
    WaitFor([] { return false; }, 6000);
    EXPECT_TRUE(queued);
    EXPECT_FALSE(runningAtDisconnect) << "the worker ended before the disconnects";
    RecordProperty("worker_end_ms", std::to_string(endedAt - closingAt));
    std::printf("reconnect worker ended at most %ld ms after the closing flag\n", endedAt - closingAt);
    EXPECT_EQ(s.times("connect").size(), connects) << "nothing connects after the exit";
}
