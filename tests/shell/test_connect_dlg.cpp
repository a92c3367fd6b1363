// The connect-progress dialog against simulated recorders: the texts shown
// per recorder, how each failure leaves the connection, Cancel, and the
// placement of the cameras with the split it chooses.
#include <gtest/gtest.h>

#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "controls/skin_button.h"
#include "link/net_manager.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "shell/cameo_panel.h"
#include "shell/dvr_connect_dlg.h"
#include "site/vx_item_dvr.h"
#include "tests/link/conn_support.h"
#include "tests/support/sandbox.h"

namespace {

// The wall's size, used for the first layout and again on each split change, so that only the
// split differs between layouts.
constexpr int kW = 770, kH = 548;

// The wall's camera items: every camera the recorder reported, switched on.
class CameraItems : public DetachedCameoPanelHost {
public:
    // An index outside the recorder's camera count is refused and leaves both outputs untouched.
    // An unknown peer counts as zero cameras, so every index is refused for it.
    bool GetCameraItem(int peer, int camera, int* on, int* video) override {
        if (camera < 0 || camera >= GetRecorderCameraCount(peer))
            return false;
        *on = *video = 1;
        return true;
    }
    int GetRecorderCameraCount(int peer) override {
        // Neither a missing manager nor an unknown peer is an error here: both give 0, which makes
        // GetCameraItem refuse.
        VXNetServer* s = NetManager::Instance() ? NetManager::Instance()->FindServer(peer) : nullptr;
        return s ? s->GetCameraCount() : 0;
    }
};

// The main window as the dialog sees it: texts are their keys.
class Windows : public DVRConnectHost {
public:
    // Keeps a reference, so the wall must outlive this object; the fixture declares the wall first
    // for that reason.
    explicit Windows(CCameoPanel& w) : wall(w) {}
    CCameoPanel* CameoPanel() override { return &wall; }
    int GetSplitCount() override { return wall.GetSplitCount(); }
    // Only recorded. The wall itself changes in SetSplitMode alone.
    void RelayoutWall() override { calls.push_back("relayout"); }
    // Records the three arguments as one string, so "split 9 1 0" is mode 9, nextPage 1, restore
    // 0. It then really lays out the wall, so GetSplitCount, which reads the wall, answers for the
    // new split from then on.
    void SetSplitMode(int mode, int nextPage, int restore) override {
        calls.push_back("split " + std::to_string(mode) + " " + std::to_string(nextPage) + " " +
                        std::to_string(restore));
        wall.Layout(kW, kH, mode, 0, 0, 0);
    }
    bool DvrListExists() override { return true; }
    bool DvrListInListMode() override { return true; }
    void HideDvrList() override { calls.push_back("hide list"); }
    void SetDvrListConnectCaption(const QString& c) override { listCaption = c; }
    void ActivateMainWindow() override { calls.push_back("activate"); }
    void RedrawAll() override { calls.push_back("redraw"); }
    // Returning the key makes the expected texts independent of any language file.
    std::string LanguageText(const char* key) override { return key; }
    QString FontFace() override { return QStringLiteral("Microsoft Sans Serif"); }
    std::string InstallDir() override { return vxtest::sandbox().programDir + "/"; }

    CCameoPanel& wall;
    // Host calls in the order they came. The tests compare the whole list, so an extra, missing or
    // reordered call fails. Nothing here empties it between runs; a test that needs a fresh list
    // clears it.
    std::vector<std::string> calls;
    QString listCaption;
};

using Shown = std::vector<std::pair<std::string, std::string>>;   // heading, status

// What one run of the dialog showed and how it ended.
struct Outcome {
    // Starts at a value that is neither QDialog::Rejected (0) nor QDialog::Accepted (1).
    int result = -1;
    Shown shown;
    QString caption;          // of the close button when the worker finished
    // Whether the placement timer was running when the worker was first seen finished, before any
    // click.
    bool placementArmed = false;
};

// Member order matters: destruction runs backwards, so the recorders go first, then the windows,
// the wall and its camera items, and the client with its manager last. Each object is gone before
// the ones it was given pointers or references to.
class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        vxtest::linkFromBuild("Resource");
        wall.SetHost(&items);
        wall.Place(0, 0, kW, kH);
        wall.Init();
        wall.Layout(kW, kH, 7, 0, 0, 0);
    }
    void TearDown() override {
        // The hook belongs to the class, not to one dialog, and would carry over into the next
        // test if it stayed set.
        CDVRConnectDlg::SetStatusHookForTests({});
        client.manager.DisconnectAll();
        for (auto& r : recorders)
            r->GetNetServer().Disconnect();
    }

    // Each recorder sits behind its own unique_ptr, so the returned reference stays valid when
    // later calls make the vector grow.
    VXItemDVR& addRecorder(const std::string& name, std::uint16_t port, const std::string& password = "1234") {
        recorders.push_back(std::make_unique<VXItemDVR>());
        DvrConnectInfo info = conntest::Record("127.0.0.1", port, "admin", password);
        recorders.back()->Setup(name, client.manager.GetLiveControl(), &info);
        return *recorders.back();
    }

    // Runs the dialog over the recorders; when it waits on "CLOSE" the
    // operator presses it. onStatus may act on a status as it is shown.
    Outcome run(std::vector<VXItemDVR*> list, int alreadyCounts = 0, bool pressWhenFinished = false,
                std::function<void(CDVRConnectDlg&, const std::string&, const std::string&)> onStatus = {}) {
        Outcome out;
        CDVRConnectDlg dlg;
        dlg.SetHost(&windows);
        for (VXItemDVR* r : list)
            dlg.AddDvr(r);
        dlg.SetAlreadyConnectedCounts(alreadyCounts);
        dlg.SetShowAllCameras(0);
        // The hook captures this function's locals by reference, so it has to be taken out again
        // before they go out of scope. The status is stored before onStatus runs, so one that
        // triggers a cancel is still in the list.
        CDVRConnectDlg::SetStatusHookForTests([&](const std::string& h, const std::string& s) {
            out.shown.emplace_back(h, s);
            if (onStatus)
                onStatus(dlg, h, s);
        });
        // DoModal does not return until the dialog ends, so a timer served by the dialog's own
        // event loop watches the worker. The flag makes the finish count once, though the timer
        // keeps firing every 5 ms.
        bool seen = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (seen || !dlg.WorkerFinished())
                return;
            seen = true;
            // Caption and timer state are read before the click below, which can end the dialog.
            // With any caption but "CLOSE" and no pressWhenFinished nothing is pressed, and the
            // dialog has to end by itself.
            out.caption = dlg.CloseButton()->text();
            out.placementArmed = dlg.TimerRunning(CDVRConnectDlg::kTimerPlacement);
            if (out.caption == "CLOSE" || pressWhenFinished)
                dlg.CloseButton()->click();
        });
        watch.start(5);
        // 99 is neither Accepted nor Rejected, so a check of the result fails after a time-out.
        // With the dialog as context, the callback is dropped if the dialog is destroyed first.
        QTimer::singleShot(60000, &dlg, [&] { dlg.done(99); });   // never hang the suite
        out.result = dlg.DoModal();
        CDVRConnectDlg::SetStatusHookForTests({});
        return out;
    }

    static Shown texts(const std::string& heading, std::initializer_list<const char*> statuses) {
        Shown s;
        for (const char* t : statuses)
            s.emplace_back(heading, t);
        return s;
    }

    // The cameras each sim was asked to stream.
    static std::set<int> streamed(const vxtest::DvrSim& sim) {
        // Reads the sim's log line by line. The prefix is 19 characters long, so "event stream
        // start 12" yields camera 12. Being a set, the result hides repeated requests and their
        // order.
        std::istringstream in(sim.log());
        std::set<int> out;
        for (std::string l; std::getline(in, l);)
            if (l.rfind("event stream start ", 0) == 0)
                out.insert(std::stoi(l.substr(19)));
        return out;
    }

    conntest::Client client;
    CameraItems items;
    CCameoPanel wall;
    Windows windows{wall};
    std::vector<std::unique_ptr<VXItemDVR>> recorders;
};

using ConnectDialog = Fixture;

// Port 0, left by the zeroed address, lets the system pick a free port; getsockname then reads
// back which one. The socket never listens.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);   // nothing listens there now
    return ntohs(a.sin_port);
}

// Both ends are included: range(0, 3) is 0, 1, 2, 3. An end below the start gives an empty list.
std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i)
        v.push_back(i);
    return v;
}

} // namespace

TEST_F(ConnectDialog, TwoRecordersLogInAndTheirCamerasFillTheFreeTiles) {
    vxtest::DvrSim simA(conntest::SimConfig("channels = 4\n"));
    vxtest::DvrSim simB(conntest::SimConfig("channels = 16\n"));
    VXItemDVR& a = addRecorder("Rec A", simA.port());
    VXItemDVR& b = addRecorder("Rec B", simB.port());

    // A picture of the dialog at work, for a person to look at.
    QImage shot;
    // Taken while the second recorder waits for its login answer. If that status never appears the
    // image stays null, which the assertion after the run catches.
    const Outcome out = run({&a, &b}, 0, false, [&](CDVRConnectDlg& dlg, const std::string& h, const std::string& s) {
        if (h.rfind("2/2", 0) == 0 && s == "CHECK_LOGIN")
            shot = dlg.grab().toImage();
    });
    ASSERT_FALSE(shot.isNull());
    const std::string path = vxtest::outputPath("connect-dialog.png");
    EXPECT_TRUE(shot.save(QString::fromStdString(path)));
    RecordProperty("screenshot", path);
    // With several recorders the heading starts with position and total; a single one has no such
    // prefix. COMPLETE_CONNECT comes once, after the last login, under the last recorder's
    // heading.
    Shown want = texts("1/2 Rec A (127.0.0.1)", {"TRY_CONNECT", "CHECK_LOGIN", "SUCCESS_LOGIN"});
    for (auto& t : texts("2/2 Rec B (127.0.0.1)", {"TRY_CONNECT", "CHECK_LOGIN", "SUCCESS_LOGIN", "COMPLETE_CONNECT"}))
        want.push_back(t);
    EXPECT_EQ(out.shown, want);
    EXPECT_EQ(out.caption, "OK");
    EXPECT_TRUE(out.placementArmed);
    EXPECT_EQ(out.result, QDialog::Accepted) << "the 500 ms timer placed the cameras";
    EXPECT_TRUE(a.GetNetServer().GetReconnectWhenDropped());
    EXPECT_TRUE(b.GetNetServer().GetReconnectWhenDropped());

    // Tiles 0-3: recorder A's cameras, 4-19: recorder B's, in order.
    const int pa = a.GetNetServer().GetPeerIndex(), pb = b.GetNetServer().GetPeerIndex();
    // Recorder B's cameras start after A's four, so tile 4 shows its camera 0 and tile 19 its
    // camera 15.
    for (int t = 0; t < 20; ++t) {
        const CameoInfo& c = *wall.GetCameo(t);
        EXPECT_EQ(c.connection.load(), t < 4 ? pa : pb) << "tile " << t;
        EXPECT_EQ(c.camera.load(), t < 4 ? t : t - 4) << "tile " << t;
    }
    EXPECT_FALSE(wall.GetCameo(20)->inUse);
    // Highest tile 19: 36 tiles.
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"relayout", "split 9 1 0", "hide list", "activate", "redraw"}));
    EXPECT_EQ(wall.GetSelectedIndex(), 0);
    EXPECT_EQ(wall.GetSelectedCount(), 1);
    // Every placed camera's stream was asked for.
    auto asked = [](const std::vector<int>& v) { return std::set<int>(v.begin(), v.end()); };
    // The requests reach the sim on their own time, so its log is polled until all 16 cameras
    // appear.
    EXPECT_TRUE(conntest::WaitFor([&] { return streamed(simB).size() == 16; }, 10000));
    EXPECT_EQ(streamed(simA), asked(range(0, 3)));
    EXPECT_EQ(streamed(simB), asked(range(0, 15)));
}

TEST_F(ConnectDialog, FailuresAreShownPerRecorderAndLeaveTheConnectionAsTheyShould) {
    struct Case {
        const char* what;
        std::string config;        // empty: nothing listens
        std::string password;
        bool occupy;               // another client holds the recorder's only place
        // Any value but 1 is put in VX_TIME_SCALE for the dialog's run; 0.01 shortens the login
        // time-out.
        double timeScale;
        const char* last;
        bool connectedAfter;
        // Whether the sim receives a message 60, which these tests take as the disconnect. Not
        // checked when occupy is set, as the other client talks to the same sim.
        bool sawDisconnect;
    };
    const Case cases[] = {
        {"wrong password: refused and left alone", conntest::SimConfig(), "bad", false, 1, "FAIL_LOGIN", true, false},
        {"too many clients", conntest::SimConfig("max_clients = 1\n"), "1234", true, 1, "Excessive connected.", false,
         true},
        {"login never answered: time-out after 2,001 polls", conntest::SimConfig("answer = silent\n"), "1234", false,
         0.01, "FAIL_LOGIN", false, true},
        {"nothing listens", "", "1234", false, 1, "FAIL_CONNECT", false, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<vxtest::DvrSim> sim;
        if (!c.config.empty())
            sim = std::make_unique<vxtest::DvrSim>(c.config);
        const std::uint16_t port = sim ? sim->port() : static_cast<std::uint16_t>(closedPort());
        VXNetServer other;
        DvrConnectInfo otherInfo = conntest::Record("127.0.0.1", port);
        if (c.occupy) {
            // The other client must be fully logged in before the dialog starts, otherwise the
            // recorder's only place might still be free.
            other.Init(client.manager.GetLiveControl(), &otherInfo);
            ASSERT_EQ(client.manager.Connect(&other), 0) << c.what;
            ASSERT_TRUE(conntest::WaitLoginAnswer(other)) << c.what;
        }
        VXItemDVR& r = addRecorder("Solo", port, c.password);
        if (c.timeScale != 1) {
            setenv("VX_TIME_SCALE", std::to_string(c.timeScale).c_str(), 1);
            vx::reloadTimeScaleForTests();
        }
        const Outcome out = run({&r});
        // Put back before the checks, so that the scale covers the dialog's run alone and the next
        // case starts unscaled.
        unsetenv("VX_TIME_SCALE");
        vx::reloadTimeScaleForTests();

        const std::string heading = "Solo (127.0.0.1)";
        // Without a connection there is no login to check, so CHECK_LOGIN is missing from this
        // list only.
        if (std::string(c.last) == "FAIL_CONNECT")
            EXPECT_EQ(out.shown, texts(heading, {"TRY_CONNECT", "FAIL_CONNECT"})) << c.what;
        else
            EXPECT_EQ(out.shown, texts(heading, {"TRY_CONNECT", "CHECK_LOGIN", c.last})) << c.what;
        EXPECT_EQ(out.caption, "CLOSE") << c.what;
        EXPECT_EQ(out.result, QDialog::Rejected) << c.what;
        // A refused password leaves the connection up, while a full recorder and an unanswered
        // login end it.
        EXPECT_EQ(r.GetNetServer().IsConnected(), c.connectedAfter) << c.what;
        EXPECT_FALSE(r.GetNetServer().GetReconnectWhenDropped()) << c.what;
        if (sim && !c.occupy) {
            // The wait's own result is ignored; the next line decides. An expected message ends
            // the wait as soon as it arrives, so the limit can be generous. An absent one always
            // costs the full limit, hence the small 300.
            conntest::WaitFor([&] { return !sim->fromClient(60).empty(); }, c.sawDisconnect ? 5000 : 300);
            EXPECT_EQ(!sim->fromClient(60).empty(), c.sawDisconnect) << c.what;
        }
        EXPECT_TRUE(windows.calls.empty()) << c.what << ": nothing placed";
        if (c.occupy)
            client.manager.Disconnect(&other);
        // Needed because the wrong-password case is still connected here, and the recorders
        // themselves live until the test ends.
        client.manager.Disconnect(&r.GetNetServer());
    }
}

TEST_F(ConnectDialog, AlreadyConnectedRecorders) {
    vxtest::DvrSim sim(conntest::SimConfig("channels = 4\n"));
    VXItemDVR& r = addRecorder("Rec A", sim.port());
    // Connected and logged in outside the dialog, so the dialog meets a recorder that is already
    // up.
    ASSERT_EQ(client.manager.Connect(&r.GetNetServer()), 0);
    ASSERT_TRUE(conntest::WaitLoginAnswer(r.GetNetServer()));

    // Alone: nothing to place, the operator closes.
    Outcome out = run({&r});
    EXPECT_EQ(out.shown, texts("Rec A (127.0.0.1)", {"TRY_CONNECT", "ALREADY_CONNECTED"}));
    EXPECT_EQ(out.caption, "CLOSE");
    EXPECT_TRUE(r.GetNetServer().IsConnected()) << "not connected again, not disconnected";
    EXPECT_TRUE(windows.calls.empty());

    // Counting as logged in: the operator presses OK before the timer;
    // the cameras are placed once and the recorder list's button follows.
    out = run({&r}, 1, true);
    // The same recorder now gets SUCCESS_LOGIN in place of ALREADY_CONNECTED, still without
    // CHECK_LOGIN, because no new login takes place.
    EXPECT_EQ(out.shown, texts("Rec A (127.0.0.1)", {"TRY_CONNECT", "SUCCESS_LOGIN", "COMPLETE_CONNECT"}));
    EXPECT_EQ(out.caption, "OK");
    EXPECT_EQ(windows.listCaption, "Disconnect");
    // The exact list also proves the single placement: had the timer placed the cameras again
    // after the click, its calls would follow these.
    EXPECT_EQ(windows.calls,
              (std::vector<std::string>{"relayout", "split 1 1 0", "hide list", "activate", "redraw"}))
        << "tiles 0-3 in use: 4 tiles";
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(wall.GetCameo(t)->camera.load(), t);
    EXPECT_TRUE(r.GetNetServer().IsConnected());
}

TEST_F(ConnectDialog, CancelWhileConnectingDisconnectsEveryListedRecorder) {
    // One recorder for each state a cancel can meet: connected before the dialog opened, logged in
    // by this run, and still waiting for its login answer. The silent one never answers, which
    // holds the dialog at CHECK_LOGIN until the click.
    vxtest::DvrSim good(conntest::SimConfig("channels = 4\n"));
    vxtest::DvrSim silent(conntest::SimConfig("answer = silent\n"));
    vxtest::DvrSim before(conntest::SimConfig("channels = 4\n"));
    VXItemDVR& a = addRecorder("Early", before.port());
    VXItemDVR& b = addRecorder("Good", good.port());
    VXItemDVR& c = addRecorder("Silent", silent.port());
    ASSERT_EQ(client.manager.Connect(&a.GetNetServer()), 0);
    ASSERT_TRUE(conntest::WaitLoginAnswer(a.GetNetServer()));

    // The click is queued, not made inside the hook, so the dialog finishes showing the status
    // before the cancel arrives.
    const Outcome out = run({&a, &b, &c}, 0, false, [](CDVRConnectDlg& dlg, const std::string& h, const std::string& s) {
        if (h.rfind("3/3", 0) == 0 && s == "CHECK_LOGIN")
            QTimer::singleShot(0, dlg.CloseButton(), [&dlg] { dlg.CloseButton()->click(); });
    });
    EXPECT_EQ(out.result, QDialog::Rejected);
    ASSERT_FALSE(out.shown.empty());
    // The cancelled login adds no further status, not even a failure.
    EXPECT_EQ(out.shown.back(), (std::pair<std::string, std::string>{"3/3 Silent (127.0.0.1)", "CHECK_LOGIN"}));
    // The recorder that was connected before the dialog opened is dropped as well.
    for (VXItemDVR* r : {&a, &b, &c}) {
        EXPECT_FALSE(r->GetNetServer().IsConnected()) << r->GetName();
        EXPECT_FALSE(r->GetNetServer().GetReconnectWhenDropped()) << r->GetName();
    }
    for (const vxtest::DvrSim* sim : {&before, &good, &silent})
        EXPECT_TRUE(conntest::WaitFor([&] { return !sim->fromClient(60).empty(); }, 5000))
            << "the recorder saw the disconnect";
    EXPECT_TRUE(windows.calls.empty()) << "nothing placed";
}

TEST_F(ConnectDialog, SplitChosenFromTheHighestTileInUse) {
    // Pairs at both edges of each step. Highest tile 8 needs 9 tiles, which mode 4 still holds;
    // tile 9 needs a tenth and moves to mode 7 with 16. There is no step between 16 and 36 tiles,
    // so 16 to 35 all give mode 9.
    const std::pair<int, int> modes[] = {{0, 0}, {1, 1},  {3, 1},  {4, 4},  {8, 4},   {9, 7},   {15, 7},
                                         {16, 9}, {35, 9}, {36, 10}, {48, 10}, {49, 11}, {63, 11}};
    for (auto [highest, mode] : modes)
        EXPECT_EQ(CDVRConnectDlg::SplitModeFor(highest), mode) << "highest tile " << highest;

    struct Case {
        const char* what;
        std::vector<int> inUse;
        int splitMode;   // before
        int selected;    // -1 none
        std::vector<std::string> calls;
    };
    // These calls are expected in every case, even when the split is kept.
    const std::vector<std::string> tail = {"hide list", "activate", "redraw"};
    auto with = [&](std::vector<std::string> v) {
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    // The split is kept only if the chosen mode equals the current one and the selected tile lies
    // on its page. With tiles 0-2 in use the choice is mode 1, four tiles: selected tile 3 is on
    // the page, tile 5 is not, so the same mode is set again.
    const Case cases[] = {
        {"tiles 0-4: 9 tiles", range(0, 4), 7, 0, with({"relayout", "split 4 1 0"})},
        {"tile 0 alone, nothing selected: 1 tile set again", {0}, 0, -1, with({"relayout", "split 0 1 0"})},
        {"tile 0 alone, tile 0 selected, 1 tile: kept", {0}, 0, 0, with({})},
        {"4 tiles, the selection on the page: kept", range(0, 2), 1, 3, with({})},
        {"4 tiles, the selection off the page: set again", range(0, 2), 1, 5, with({"relayout", "split 1 1 0"})},
        {"every tile in use at 64: kept", range(0, 63), 11, 40, with({})},
        {"every tile in use from 16 tiles", range(0, 63), 7, 0, with({"relayout", "split 11 1 0"})},
        {"nothing in use from 64 tiles: no relayout first", {}, 11, 0, with({"split 0 1 0"})},
    };
    for (const Case& c : cases) {
        // The wall is shared by all cases, so the tiles of the previous one must be emptied first.
        for (int t = 0; t < kCameoCount; ++t)
            wall.GetCameo(t)->Reset();
        for (int t : c.inUse) {
            wall.GetCameo(t)->inUse = 1;
            // A different number for each tile, so a tile that was moved or overwritten shows up
            // in the check below.
            wall.GetCameo(t)->connection = 1000 + t;   // no such recorder
            wall.GetCameo(t)->camera = t;
        }
        wall.Layout(kW, kH, c.splitMode, 0, 0, 0);
        // A case with selected -1 makes only this call and so starts with no tile selected.
        wall.SelectCameo(0, 0, 0);
        if (c.selected >= 0)
            wall.SelectCameo(c.selected, 1, 0);
        // Drops the previous case's calls, so the comparison sees this click alone.
        windows.calls.clear();
        CDVRConnectDlg dlg;
        dlg.SetHost(&windows);
        // The handler is called directly: no DoModal, no worker and no recorders in the list. The
        // result is therefore read from the dialog afterwards.
        dlg.OnBnClickedAllCameraView();
        EXPECT_EQ(windows.calls, c.calls) << c.what;
        for (int t = 0; t < kCameoCount; ++t) {
            // The split may change, but the set of used tiles may not: nothing is added, dropped
            // or moved.
            const bool used = std::find(c.inUse.begin(), c.inUse.end(), t) != c.inUse.end();
            EXPECT_EQ(wall.GetCameo(t)->inUse.load(), used ? 1 : 0) << c.what << ": tile " << t;
            if (used) {
                EXPECT_EQ(wall.GetCameo(t)->connection.load(), 1000 + t) << c.what;
            }
        }
        // Tile 0 ends up selected even where the split was kept and another tile, such as 3 or 40,
        // was selected before.
        EXPECT_EQ(wall.GetSelectedIndex(), 0) << c.what;
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << c.what;
    }
}
