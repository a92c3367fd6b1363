// A recorder item and its embedded connection with the simulated recorder:
// what the recorder reports reaches the item through the connection's owner,
// and the item follows the link's end, whichever side ends it.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/net_manager.h"
#include "link/net_server_host.h"
#include "link/vx_net_server.h"
#include "site/recorder_item_host.h"
#include "site/tree_rows.h"
#include "site/vx_item_common.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "tests/site/windowless_item_host.h"
#include "tests/link/conn_support.h"
#include "tests/support/dvrsim.h"
#include "tests/support/sandbox.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator counts what is in use (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

// The client's side as the main window answers it: every recorder fact goes
// to the item that owns the connection, and nothing else is known of it.
struct ItemHost : sitetest::WindowlessItemHost {
    std::string InstallDir() override { return vxtest::sandbox().programDir + "/"; }
};

// Alarm outputs 0 and 2 of 4 on, camera 2 hidden from a user without all of
// the first three rights.
std::string RecorderConfig() {
    return conntest::SimConfig("rights = 3\n"
                               "[login]\n"
                               "relays = 4\n"
                               "audio_count = 2\n"
                               "relay_states = 0x05\n"
                               "hidden = 0x0004\n"
                               "names = Gate,Yard,Store,Dock\n");
}

class RecorderLink : public ::testing::Test {
protected:
    void SetUp() override {
        SetNetServerHost(&host);
        ASSERT_EQ(manager.Init(), 0);
        root.SetTreeCtrl(&rows);
        auto* group = new VXItemGroup;
        group->Setup("Site");
        ASSERT_EQ(root.AddChild(group), 0);
        sim = std::make_unique<vxtest::DvrSim>(RecorderConfig());
        ASSERT_NE(sim->port(), 0);
        const DvrConnectInfo info = conntest::Record("127.0.0.1", sim->port());
        dvr = new VXItemDVR;
        dvr->Setup("Depot", nullptr, &info);
        ASSERT_EQ(group->AddChild(dvr), 0);
    }
    void TearDown() override {
        manager.DisconnectAll();
        if (VXItemCommon::IsLiveItem(dvr))
            Link().JoinEndedWorkers(500);   // before the host they ask goes
        NetEngineShutdown();
        vx::PumpMessages();
        root.RemoveChildren();
        SetNetServerHost(nullptr);
    }

    VXNetServer& Link() { return dvr->GetNetServer(); }
    // Logged in with the status of the recorder, the camera rows in place.
    void LogIn() {
        ASSERT_EQ(manager.Connect(&Link()), 0);
        ASSERT_TRUE(conntest::WaitLoginAnswer(Link()));
        ASSERT_GT(Link().GetLoginResult(), 0);
        ASSERT_TRUE(conntest::WaitFor([&] { return dvr->GetChildCount() == 4; }));
        rows.Flush();
    }
    VXItemCamera* CameraItem(int n) { return static_cast<VXItemCamera*>(dvr->FindItem(kItemCamera, 0, n)); }
    QTreeWidgetItem* Row(VXItemCommon* item) { return rows.RowItem(item->GetTreeRow()); }
    std::vector<int> Relays() {
        std::vector<int> out;
        for (int n = 0; n < VXItemDVR::kRelayCount; ++n)
            out.push_back(dvr->GetRelayState(n));
        return out;
    }
    // The recorder item the root maps the peer index to.
    VXItemCommon* ByPeer(int peer) { return root.FindItem(kItemDvr, 0, peer); }

    ItemHost host;
    NetManager manager;
    QTreeWidget widget;
    TreeRows rows{&widget};
    VXItemCommon root;
    VXItemDVR* dvr = nullptr;
    std::unique_ptr<vxtest::DvrSim> sim;
};

} // namespace

TEST_F(RecorderLink, LoginFillsTheItemFromTheRecorder) {
    EXPECT_EQ(ByPeer(Link().GetPeerIndex()), nullptr) << "not connected: no peer index answers";
    ASSERT_NO_FATAL_FAILURE(LogIn());
    const int peer = Link().GetPeerIndex();
    EXPECT_EQ(Link().GetOwnerItem(), dvr);
    EXPECT_EQ(ByPeer(peer), dvr);
    EXPECT_EQ(ByPeer(peer + 1), nullptr);
    EXPECT_EQ(dvr->GetImage(), kPictureDvrOnline);
    EXPECT_EQ(TreeRows::PictureOf(Row(dvr)), kPictureDvrOnline);

    EXPECT_EQ(dvr->GetCameraCount(), 4);
    EXPECT_EQ(dvr->GetRelayOutputCount(), 4);
    EXPECT_EQ(dvr->GetAudioChannelCount(), 2);
    EXPECT_EQ(Relays(), (std::vector<int>{1, 0, 1, 0, 0, 0, 0, 0}));

    const struct {
        const char* name;
        int hidden, picture;
    } cameras[] = {
        {"Gate", 0, kPictureCamera},
        {"Yard", 0, kPictureCamera},
        {"Store", 1, kPictureCameraOff},
        {"Dock", 0, kPictureCamera},
    };
    ASSERT_TRUE(conntest::WaitFor([&] { return CameraItem(3) && CameraItem(3)->GetName() == "Dock"; }));
    rows.Flush();
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE("camera " + std::to_string(n));
        VXItemCamera* c = CameraItem(n);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(dvr->GetChild(n), c) << "in camera order";
        EXPECT_EQ(c->GetName(), cameras[n].name);
        EXPECT_EQ(dvr->IsCameraHidden(n), cameras[n].hidden);
        EXPECT_EQ(c->GetImage(), cameras[n].picture);
        ASSERT_NE(Row(c), nullptr);
        EXPECT_EQ(Row(c)->parent(), Row(dvr));
        EXPECT_EQ(Row(c)->text(0).toStdString(), cameras[n].name);
        EXPECT_EQ(TreeRows::PictureOf(Row(c)), cameras[n].picture);
    }
}

// Outputs switched through the connection are what the item holds once the
// recorder reports its status again; an output beyond the item's eight
// changes none of them.
TEST_F(RecorderLink, RelaysSwitchedThroughTheConnectionReachTheItem) {
    ASSERT_NO_FATAL_FAILURE(LogIn());
    const struct {
        int output, state;
        std::vector<int> relays;
    } steps[] = {
        {1, 1, {1, 1, 1, 0, 0, 0, 0, 0}},
        {0, 0, {0, 1, 1, 0, 0, 0, 0, 0}},
        {7, 1, {0, 1, 1, 0, 0, 0, 0, 1}},
        {9, 1, {0, 1, 1, 0, 0, 0, 0, 1}},
        {2, 0, {0, 1, 0, 0, 0, 0, 0, 1}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE("output " + std::to_string(s.output) + " to " + std::to_string(s.state));
        const std::string seen = "event alarm out " + std::to_string(s.output) + " " + std::to_string(s.state);
        ASSERT_EQ(Link().SendAlarmOut(s.output, s.state), 0);
        ASSERT_TRUE(sim->waitForLine(seen));
        ASSERT_EQ(Link().RequestChannelStatus(), 0);
        // A status of an earlier request may still be on its way: the
        // item holds the outputs once this one is in.
        ASSERT_TRUE(conntest::WaitFor([&] { return Relays() == s.relays; }))
            << "relays now " << ::testing::PrintToString(Relays());
    }
    EXPECT_EQ(sim->log().find("event error"), std::string::npos) << sim->log();
}

// However the link ends, the item is offline, no longer found under its
// peer index and without camera items or rows; it keeps what the file
// keeps (the camera count and hidden marks).
class RecorderLinkEnd : public RecorderLink, public ::testing::WithParamInterface<bool> {};

TEST_P(RecorderLinkEnd, TheItemFollowsTheEndOfTheLink) {
    const bool recorderGoes = GetParam();
    ASSERT_NO_FATAL_FAILURE(LogIn());
    const int peer = Link().GetPeerIndex();
    ASSERT_EQ(Row(dvr)->childCount(), 4);

    if (recorderGoes)
        sim.reset();
    else
        manager.Disconnect(&Link());
    ASSERT_TRUE(conntest::WaitFor([&] {
        return !Link().IsConnected() && dvr->GetChildCount() == 0 && dvr->GetImage() == kPictureDvrOffline;
    }));
    rows.Flush();
    EXPECT_EQ(ByPeer(peer), nullptr);
    EXPECT_EQ(TreeRows::PictureOf(Row(dvr)), kPictureDvrOffline);
    EXPECT_EQ(Row(dvr)->childCount(), 0);
    EXPECT_EQ(dvr->GetCameraCount(), 4);
    EXPECT_EQ(dvr->IsCameraHidden(2), 1);
    EXPECT_EQ(Link().GetOwnerItem(), dvr);
}

INSTANTIATE_TEST_SUITE_P(Ends, RecorderLinkEnd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "RecorderStops" : "ClientDisconnects"; });

namespace {

int ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

} // namespace

// Connecting and disconnecting one recorder item again and again, with a
// live stream each time, leaves no thread behind and does not grow the heap.
TEST_F(RecorderLink, RepeatedConnectsLeaveNoThreadsOrMemoryBehind) {
    auto cycle = [&] {
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_EQ(Link().StartChannelStream(1, 30, 0), 0);
        manager.Disconnect(&Link());
        ASSERT_TRUE(conntest::WaitFor([&] { return !Link().IsConnected() && dvr->GetChildCount() == 0; }));
        rows.Flush();
        vx::PumpMessages();
    };
    // The first round starts what lives for the whole process (the engine
    // thread, the clock, the decoder modules).
    ASSERT_NO_FATAL_FAILURE(cycle());
    const int threads = ThreadCount();
    const std::size_t heap = HeapInUse();
    for (int i = 1; i < 100; ++i) {
        SCOPED_TRACE("round " + std::to_string(i + 1));
        ASSERT_NO_FATAL_FAILURE(cycle());
        EXPECT_EQ(Link().GetRunningWorkerCount(), 0);
    }
    EXPECT_EQ(ThreadCount(), threads);
    const std::size_t after = HeapInUse();
    std::printf("heap in use after round 1: %zu bytes, after round 100: %zu bytes\n", heap, after);
    // A leak of even 10 KB a round would show as 1 MB.
    EXPECT_LT(after, heap + (1u << 20));
}

// A removed recorder stays while its connection runs, and is freed once it
// is idle; a favourite tile that showed it then knows no recorder.
TEST_F(RecorderLink, ARemovedRecorderIsFreedOnceItsConnectionIsIdle) {
    ASSERT_NO_FATAL_FAILURE(LogIn());
    VXItemFavoriteCameo tile;
    tile.Setup("Depot:Gate", 0, dvr, 0);
    ASSERT_EQ(tile.GetRecorder(), dvr);

    ASSERT_EQ(dvr->Remove(), 0);
    vx::PumpMessages();
    ASSERT_TRUE(VXItemCommon::IsLiveItem(dvr)) << "kept while connected";
    EXPECT_EQ(tile.GetRecorder(), dvr);

    manager.Disconnect(&Link());
    ASSERT_TRUE(conntest::WaitFor([&] { return !VXItemCommon::IsLiveItem(dvr); }));
    dvr = nullptr;
    EXPECT_EQ(VXItemCommon::FreeIdleRemoved(), 0u);
    EXPECT_EQ(tile.GetRecorder(), nullptr);
    EXPECT_EQ(tile.SaveFields(nullptr, 0), E_FAIL);
}
