// What the tiles of the wall show: cameras and recorders placed on tiles,
// swaps, holds, releases, recordings bound to tiles and live recording, as
// the simulated recorder sees the stream requests that follow.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "link/record_services.h"
#include "live/vx_live_control.h"
#include "shell/cameo_panel.h"
#include "tests/link/conn_support.h"
#include "tests/support/msgbox_recorder.h"
#include "tests/support/sandbox.h"

namespace {

// Place and Layout both get this same size, so the tiles are laid out for exactly the area the
// wall occupies.
constexpr int kW = 770, kH = 548;

// The recorder item's cameras as the main window answers them.
class Items : public DetachedCameoPanelHost {
public:
    // Camera numbers run from 0 to count - 1. With the default of 4, camera 3 has an item and
    // camera 9 has none, which a resume case below relies on.
    int count = 4;
    std::map<int, std::pair<int, int>> state;   // camera -> on, video (default: both)
    // The getter reads with operator[], so a tile whose flag was not set answers 0 and gains an
    // entry.
    std::map<int, int> searchFlags;
    // Kept in call order, so a test can check both which tiles entered search mode and that none
    // did so twice.
    std::vector<int> searchModes;
    std::vector<bool> audio;

    // The recorder argument is ignored: the answer is the same for any recorder. A false return
    // leaves on and video unwritten, so a caller may only read them after true.
    bool GetCameraItem(int, int camera, int* on, int* video) override {
        if (camera < 0 || camera >= count)
            return false;
        // Only cameras that differ from the default need an entry: state[3] = {0, 1} makes camera
        // 3 switched off but with video, while the others stay on.
        auto it = state.find(camera);
        *on = it == state.end() ? 1 : it->second.first;
        *video = it == state.end() ? 1 : it->second.second;
        return true;
    }
    int GetRecorderCameraCount(int) override { return count; }
    int GetSearchFlag(int tile) override { return searchFlags[tile]; }
    void SetSearchFlag(int tile, int flag) override { searchFlags[tile] = flag; }
    void SetSearchMode(int tile) override { searchModes.push_back(tile); }
    void SetLiveAudioButton(bool on) override { audio.push_back(on); }
};

// A tile's search view that notes what it is asked.
class View : public CSearchView {
public:
    // The overrides below only append here and do not call CSearchView, so nothing is opened or
    // played. A state change seen on the view therefore comes from the wall's code, not from these
    // methods.
    std::vector<std::string> calls;
    void OpenChannel(int source, int ch, int t, int mode) override {
        calls.push_back("open " + std::to_string(source) + " " + std::to_string(ch) + " " + std::to_string(t) +
                        " " + std::to_string(mode));
    }
    void ShowAndLoadInfo() override { calls.push_back("show"); }
    void StopThread() override { calls.push_back("stop"); }
    void OnBnClickedClose() override { calls.push_back("close"); }
    void EndPlay() override { calls.push_back("end"); }
    void Play() override { calls.push_back("play"); }
};

// One connected simulated recorder and a 16-tile wall.
struct Rig {
    // An argument replaces the default text instead of adding to it, so a test that passes its own
    // settings must repeat the channels line. The simulator is built in the initialiser list
    // because its port is needed for the connection record.
    explicit Rig(const std::string& extra = "channels = 4\n") : sim(conntest::SimConfig(extra)) {
        info = conntest::Record("127.0.0.1", sim.port());
        server.Init(client.manager.GetLiveControl(), &info);
        // The login answer is awaited only if Connect returned 0. A failure of either leaves ok
        // false, and each test asserts ok before it uses peer or the wall.
        ok = client.manager.Connect(&server) == 0 && conntest::WaitLoginAnswer(server);
        peer = server.GetPeerIndex();
        // The host is set before Init and Layout, so it is in place for whatever they ask of it.
        wall.SetHost(&items);
        wall.Place(0, 0, kW, kH);
        wall.Init();
        wall.Layout(kW, kH, 7, 0, 0, 0);
        // Whatever the recorder logged while connecting lies before this mark, so a test's first
        // waitLines counts only its own requests.
        mark();
    }
    // Runs before the members are destroyed, so the simulator, the client and the server object
    // are all still alive for the disconnect.
    ~Rig() { client.manager.Disconnect(&server); }

    // The stream lines since the last mark.
    void mark() { from = lines().size(); }
    // Parses the whole log anew on each call and keeps the lines with the prefix, which is 13
    // characters long. "event stream start 2 rate 15 second 0" becomes "start 2 rate 15 second 0",
    // the form that start() and stop() build.
    std::vector<std::string> lines() const {
        std::istringstream in(sim.log());
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            if (l.rfind("event stream ", 0) == 0)
                out.push_back(l.substr(13));
        return out;
    }
    // The offset is limited to the number of lines, so the range stays valid even if the log holds
    // fewer lines than the mark.
    std::vector<std::string> since() const {
        std::vector<std::string> all = lines();
        return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
    }
    // Waits until n stream lines came since the mark.
    std::vector<std::string> waitLines(std::size_t n) {
        // A timeout is not reported here: the lines that did come are returned, and the caller's
        // comparison fails on the difference. More than n may come back too, so comparing whole
        // vectors also catches an extra request that has already arrived.
        conntest::WaitFor([&] { return since().size() >= n; }, 5000);
        return since();
    }
    // tile -> camera of the tiles that show this recorder live.
    std::map<int, int> shown() {
        // A tile must be both in use and bound to peer. Tiles that a test merely flags as in use,
        // to block them, therefore do not appear.
        std::map<int, int> out;
        for (int t = 0; t < kCameoCount; ++t)
            if (wall.GetCameo(t)->inUse && wall.GetCameo(t)->connection == peer)
                out[t] = wall.GetCameo(t)->camera;
        return out;
    }
    // CloseCameo leaves a free tile's record alone, so Reset follows for every tile to remove
    // values a test wrote by hand. Closing live tiles sends stops, and waitQuiet puts those behind
    // the mark before the next step starts counting.
    void clear() {
        for (int t = 0; t < kCameoCount; ++t) {
            wall.CloseCameo(t);
            wall.GetCameo(t)->Reset();
        }
        waitQuiet();
    }
    // Until the recorder has logged everything asked so far.
    void waitQuiet() {
        // Quiet means that one round of two 50 waits added no stream line; each new line starts
        // another round. The mark moves at the end, so a following waitLines(1) waits for a line
        // that is really new.
        std::size_t n = lines().size();
        for (;;) {
            vx::Sleep(50);
            // The condition can't come true, so this uses its full time. WaitFor also lets work
            // posted to the UI thread run, which the plain sleep before it does not.
            conntest::WaitFor([] { return false; }, 50);
            const std::size_t m = lines().size();
            if (m == n)
                break;
            n = m;
        }
        mark();
    }

    // The order of these members matters. They are destroyed from the bottom up, so the wall goes
    // before the items it has as host, the server before the info it was given by address, and the
    // simulator last.
    vxtest::DvrSim sim;
    conntest::Client client;
    DvrConnectInfo info;
    VXNetServer server;
    Items items;
    CCameoPanel wall;
    bool ok = false;
    int peer = -1;
    std::size_t from = 0;
};

// The expected line for a stream request. The default of 15 is the frame rate of a freshly reset
// tile; start(2) gives "start 2 rate 15 second 0".
std::string start(int camera, int rate = 15) {
    return "start " + std::to_string(camera) + " rate " + std::to_string(rate) + " second 0";
}
// A start names the camera by number, but a stop carries a bit mask: stop(0) is "stop 1 inputs 0"
// and stop(2) is "stop 4 inputs 0".
std::string stop(int camera) { return "stop " + std::to_string(1 << camera) + " inputs 0"; }

} // namespace

// The arguments of AssignCamera are tile, recorder, camera and findFree. After a placement the
// selection moves to the tile behind the one used, so repeated assignments fill the wall in
// sequence.
TEST(WallCameras, AssignCameraMovesReplacesAndFindsFreeTiles) {
    Rig rig;
    ASSERT_TRUE(rig.ok);
    CCameoPanel& wall = rig.wall;

    wall.AssignCamera(1, rig.peer, 2, 0);
    EXPECT_EQ(rig.waitLines(1), std::vector<std::string>{start(2)});
    // The camera went to tile 1, so the next tile is selected.
    EXPECT_EQ(wall.GetSelectedIndex(), 2);

    // A camera shown elsewhere moves: the old tile's stream stops first,
    // then one start for the new tile.
    rig.mark();
    wall.AssignCamera(5, rig.peer, 2, 0);
    EXPECT_EQ(rig.waitLines(2), (std::vector<std::string>{stop(2), start(2)}));
    rig.waitQuiet();
    EXPECT_TRUE(rig.since().empty());
    EXPECT_EQ(rig.shown(), (std::map<int, int>{{5, 2}}));
    EXPECT_FALSE(wall.GetCameo(1)->inUse);
    EXPECT_EQ(wall.GetSelectedIndex(), 6);
    EXPECT_EQ(wall.GetSelectedCount(), 1);

    // Replacing: tile 5 gets camera 3, camera 2 stops.
    wall.AssignCamera(5, rig.peer, 3, 0);
    EXPECT_EQ(rig.waitLines(2), (std::vector<std::string>{stop(2), start(3)}));
    rig.waitQuiet();
    // findFree: the next free tile from 5 on.
    wall.AssignCamera(5, rig.peer, 1, 1);
    EXPECT_EQ(rig.waitLines(1), std::vector<std::string>{start(1)});
    rig.waitQuiet();
    EXPECT_EQ(rig.shown(), (std::map<int, int>{{5, 3}, {6, 1}}));
    EXPECT_EQ(wall.GetSelectedIndex(), 7);

    // A playback tile that also shows a camera keeps its recording and only
    // forgets the camera; no stop goes out for it.
    CameoInfo* pb = wall.GetCameo(9);
    // The record is written directly, so no stream was ever requested for this tile. It only looks
    // as if it showed camera 0 beside its recording.
    pb->inUse = 1;
    pb->playbackMode = 1;
    pb->connection = rig.peer;
    pb->camera = 0;
    wall.AssignCamera(10, rig.peer, 0, 0);
    // The start comes first, with no stop ahead of it, unlike the move from tile 1 to tile 5
    // above.
    EXPECT_EQ(rig.waitLines(1), std::vector<std::string>{start(0)});
    EXPECT_EQ(pb->playbackMode.load(), 1);
    EXPECT_EQ(pb->inUse.load(), 1);
    EXPECT_EQ(pb->connection.load(), -1);
    EXPECT_EQ(pb->camera.load(), -1);
    EXPECT_EQ(wall.GetCameo(10)->camera.load(), 0);
    rig.waitQuiet();

    // Tile 63 is followed by 0; a recorder not connected leaves the target
    // free; tiles outside 0-63 do nothing.
    wall.AssignCamera(63, 77, 0, 0);
    EXPECT_FALSE(wall.GetCameo(63)->inUse);
    EXPECT_EQ(wall.GetSelectedIndex(), 0);
    wall.AssignCamera(64, rig.peer, 0, 0);
    wall.AssignCamera(-1, rig.peer, 0, 0);
    EXPECT_EQ(wall.GetSelectedIndex(), 0);

    // Every tile in use: findFree places nothing.
    for (int t = 0; t < kCameoCount; ++t)
        wall.GetCameo(t)->inUse = 1;
    // Taken after the tiles are flagged, so any difference afterwards can only come from the
    // assignment.
    const std::map<int, int> before = rig.shown();
    wall.AssignCamera(20, rig.peer, 3, 1);
    EXPECT_EQ(rig.shown(), before);

    // From another thread the work reaches the UI thread, in order.
    rig.clear();
    std::thread worker([&] { wall.AssignCamera(4, rig.peer, 1, 0); });
    // Joining blocks the UI thread without running its events, so the posted assignment is still
    // waiting when the next line looks. The WaitFor after it gives the UI thread the chance to
    // carry it out.
    worker.join();
    EXPECT_FALSE(wall.GetCameo(4)->inUse) << "not yet: posted";
    conntest::WaitFor([&] { return wall.GetCameo(4)->inUse.load() == 1; }, 5000);
    EXPECT_EQ(rig.shown(), (std::map<int, int>{{4, 1}}));
}

TEST(WallCameras, WholeRecordersOnConsecutiveTiles) {
    Rig rig;
    ASSERT_TRUE(rig.ok);
    // With freeOnly, a tile in use costs the camera its place; the camera isn't pushed on to the
    // next tile. From 62 with 63 in use, camera 0 takes 62, camera 1 meets 63 and is left out, and
    // camera 2 wraps to tile 0. A camera that is off behaves differently: it takes no tile, so
    // with camera 1 off, camera 2 lands on tile 1.
    const struct {
        const char* what;
        bool freeOnly;
        int start;
        std::vector<int> inUse;     // tiles in use by something else
        int cameras;
        std::vector<int> off;       // cameras switched off
        std::map<int, int> shown;   // tile -> camera afterwards
    } cases[] = {
        {"from 62, 63 in use, two cameras", true, 62, {63}, 2, {}, {{62, 0}}},
        {"a third camera wraps to tile 0", true, 62, {63}, 3, {}, {{62, 0}, {0, 2}}},
        {"from 0, tiles 1 and 2 in use", true, 0, {1, 2}, 4, {}, {{0, 0}, {3, 3}}},
        {"cameras that are off use no tile", true, 0, {}, 4, {1}, {{0, 0}, {1, 2}, {2, 3}}},
        {"replacing what the tiles show", false, 0, {1}, 3, {}, {{0, 0}, {1, 1}, {2, 2}}},
        {"replacing, wrapping after 63", false, 63, {}, 2, {}, {{63, 0}, {0, 1}}},
    };
    for (const auto& c : cases) {
        // The cases share one rig, so tiles, camera count and switched-off cameras are all set
        // back before each one.
        rig.clear();
        rig.items.count = c.cameras;
        rig.items.state.clear();
        for (int cam : c.off)
            rig.items.state[cam] = {0, 1};
        // Only the flag is set, with no recorder bound. The tile counts as occupied but stays out
        // of shown() unless the assignment takes it over.
        for (int t : c.inUse)
            rig.wall.GetCameo(t)->inUse = 1;
        if (c.freeOnly)
            rig.wall.AssignDvrToFree(c.start, rig.peer);
        else
            rig.wall.AssignDvr(c.start, rig.peer);
        EXPECT_EQ(rig.shown(), c.shown) << c.what;
        // A tile in the expected result was meant to be replaced, so only the others must still be
        // in use by what held them before.
        for (int t : c.inUse)
            if (!c.shown.count(t)) {
                EXPECT_TRUE(rig.wall.GetCameo(t)->inUse) << c.what << ": tile " << t << " left alone";
            }
    }
    // A recorder that is not connected places nothing.
    rig.clear();
    rig.wall.AssignDvr(0, rig.peer + 50);
    rig.wall.AssignDvrToFree(0, rig.peer + 50);
    EXPECT_TRUE(rig.shown().empty());
}

namespace {

// A plain copy of the tile fields that a swap, hold or release may change, so whole records can be
// compared at once. Fields outside it, such as stopped and playbackSource, are not covered by
// these comparisons.
struct Rec {
    int inUse, connection, camera;
    float zoom;
    int panX, panY, brightness, contrast, filter, rate, playback, recording;
    // Compares the zoom exactly too, which works because zoom values are copied or reset, not
    // calculated.
    bool operator==(const Rec&) const = default;
};
// Lets the test framework print both records in readable form when a comparison fails.
std::ostream& operator<<(std::ostream& o, const Rec& r) {
    return o << "{use " << r.inUse << " conn " << r.connection << " cam " << r.camera << " zoom " << r.zoom << " pan "
             << r.panX << "," << r.panY << " adj " << r.brightness << "/" << r.contrast << "/" << r.filter << " rate "
             << r.rate << " pb " << r.playback << " rec " << r.recording << "}";
}
// The values are matched to Rec by position, so the order here must follow the order of its
// members. Most neighbours are ints, and a mix-up would still compile.
Rec recOf(const CameoInfo& c) {
    return {c.inUse, c.connection, c.camera, c.zoom, c.panX, c.panY, c.brightness, c.contrast, c.filter,
            c.liveFrameRate, c.playbackMode, c.recordingState};
}
// Writes the record without going through AssignCamera, so no stream is requested and the host
// isn't asked. It must set the same fields that recOf reads.
void setRec(CameoInfo& c, const Rec& r) {
    c.inUse = r.inUse;
    c.connection = r.connection;
    c.camera = r.camera;
    c.zoom = r.zoom;
    c.panX = r.panX;
    c.panY = r.panY;
    c.brightness = r.brightness;
    c.contrast = r.contrast;
    c.filter = r.filter;
    c.liveFrameRate = r.rate;
    c.playbackMode = r.playback;
    c.recordingState = r.recording;
}

} // namespace

TEST(WallCameras, SwapHoldAndReleaseAsTileRecords) {
    vxtest::DialogRecorder boxes;
    Rig rig;
    ASSERT_TRUE(rig.ok);
    const int P = rig.peer;
    // What a released tile must look like: no recorder or camera (-1), zoom 1, no pan or
    // adjustment, and a frame rate of 15.
    const Rec freeTile{0, -1, -1, 1.0f, 0, 0, 0, 0, 0, 15, 0, 0};
    View view4;
    // The registration is global and view4 is local, so it has to be taken back at the end of the
    // test. Only tile 4 has a view here, which is why only the step that starts with tile 4 in
    // playback expects calls.
    GetRecordWindows().tileViews[4] = &view4;

    struct Step {
        const char* what;
        std::map<int, Rec> before;
        std::function<void(CCameoPanel&)> act;
        std::map<int, Rec> after;
        int beeps;
        std::vector<std::string> viewCalls = {};   // of tile 4's search view
    };
    // The two live records differ in nearly every field, so a swap that forgets one shows up.
    // Frame rate and recording state are expected to travel with the camera as well.
    const Rec live2{1, P, 0, 2.0f, 10, 20, 60, 40, 1, 10, 0, 2};
    const Rec live3{1, P, 1, 1.5f, 5, 6, 0, 0, 0, 15, 0, 0};
    const Step steps[] = {
        {"swap with a free tile moves camera, zoom, pan and adjustment",
         {{2, live2}, {7, freeTile}},
         [](CCameoPanel& w) { w.SwapCameos(2, 7); },
         {{2, freeTile}, {7, live2}},
         0},
        {"swap of two live tiles exchanges them",
         {{2, live2}, {3, live3}},
         [](CCameoPanel& w) { w.SwapCameos(2, 3); },
         {{2, live3}, {3, live2}},
         0},
        {"a playback tile swapped onto a free tile returns to live and moves",
         {{4, {1, P, 2, 1.0f, 0, 0, 0, 0, 0, 15, 1, 1}}, {8, freeTile}},
         [](CCameoPanel& w) { w.SwapCameos(4, 8); },
         {{4, freeTile}, {8, {1, P, 2, 1.0f, 0, 0, 0, 0, 0, 15, 0, 0}}},
         0,
         {"stop", "close"}},
        {"hold stops the stream, the record stays",
         {{5, live3}},
         [](CCameoPanel& w) { w.SuspendLive(5, 1); },
         {{5, live3}},
         0},
        {"resume asks for the stream again",
         {{5, live3}},
         [](CCameoPanel& w) { w.SuspendLive(5, 0); },
         {{5, live3}},
         0},
        {"resume of a playback tile is refused with a beep",
         {{5, {1, P, 1, 1.0f, 0, 0, 0, 0, 0, 15, 1, 0}}},
         [](CCameoPanel& w) { w.SuspendLive(5, 0); },
         {{5, {1, P, 1, 1.0f, 0, 0, 0, 0, 0, 15, 1, 0}}},
         1},
        {"resume of a camera switched off releases the tile",
         {{5, {1, P, 3, 1.0f, 0, 0, 0, 0, 0, 15, 0, 0}}},
         [](CCameoPanel& w) { w.SuspendLive(5, 0); },
         {{5, freeTile}},
         0},
        {"resume of a camera without its item releases the tile",
         {{5, {1, P, 9, 1.0f, 0, 0, 0, 0, 0, 15, 0, 0}}},
         [](CCameoPanel& w) { w.SuspendLive(5, 0); },
         {{5, freeTile}},
         0},
        {"resume of a recorder not connected releases the tile",
         {{5, {1, P + 50, 1, 1.0f, 0, 0, 0, 0, 0, 15, 0, 0}}},
         [](CCameoPanel& w) { w.SuspendLive(5, 0); },
         {{5, freeTile}},
         0},
        {"release stops the stream and resets the record",
         {{6, live2}},
         [](CCameoPanel& w) { w.CloseCameo(6); },
         {{6, freeTile}},
         0},
    };
    // Needed by the step that resumes camera 3. It outlasts the loop's clear(), which resets tiles
    // but not the host's items.
    rig.items.state[3] = {0, 1};
    for (const Step& st : steps) {
        rig.clear();
        boxes.clear();
        view4.calls.clear();
        // Written after clear(), which would otherwise wipe the prepared records. Only the tiles
        // named in after are compared.
        for (const auto& [t, r] : st.before)
            setRec(*rig.wall.GetCameo(t), r);
        st.act(rig.wall);
        for (const auto& [t, r] : st.after)
            EXPECT_EQ(recOf(*rig.wall.GetCameo(t)), r) << st.what << ": tile " << t;
        EXPECT_EQ(boxes.beeps(), st.beeps) << st.what;
        EXPECT_EQ(view4.calls, st.viewCalls) << st.what;
    }
    GetRecordWindows().tileViews[4] = nullptr;
}

// Here the tiles get their cameras through AssignCamera, so real streams are running and the
// requests themselves can be checked, which the record comparison above doesn't do.
TEST(WallCameras, StreamRequestsOfSwapsHoldsAndReleases) {
    Rig rig;
    ASSERT_TRUE(rig.ok);
    CCameoPanel& w = rig.wall;
    w.AssignCamera(2, rig.peer, 0, 0);
    w.AssignCamera(3, rig.peer, 1, 0);
    rig.waitLines(2);
    rig.waitQuiet();

    // Moving onto a free tile: the camera's stream stops for the old tile
    // and starts for the new one.
    w.SwapCameos(2, 7);
    EXPECT_EQ(rig.waitLines(2), (std::vector<std::string>{stop(0), start(0)}));
    rig.waitQuiet();
    w.SuspendLive(7, 1);
    EXPECT_EQ(rig.waitLines(1), std::vector<std::string>{stop(0)});
    EXPECT_EQ(w.GetCameo(7)->stopped.load(), 1);
    rig.waitQuiet();
    // Set to 0 by hand, so the 1 found after the resume must come from SuspendLive: the tile waits
    // for a key frame again once its stream restarts.
    w.GetCameo(7)->waitKeyFrame = 0;
    w.SuspendLive(7, 0);
    EXPECT_EQ(rig.waitLines(1), std::vector<std::string>{start(0)});
    EXPECT_EQ(w.GetCameo(7)->stopped.load(), 0);
    EXPECT_EQ(w.GetCameo(7)->waitKeyFrame.load(), 1);
    rig.waitQuiet();
    w.CloseCameo(3);
    // Only camera 1, shown on tile 3, is stopped: the line is "stop 2 inputs 0". Camera 0 on tile
    // 7 is not named in the mask.
    EXPECT_EQ(rig.waitLines(1), std::vector<std::string>{stop(1)});
}

TEST(WallCameras, ReleaseReloadsThePictureAdjustment) {
    // Written before the rig builds the wall. The 03 in the keys is the tile number, not the
    // camera, which is 1 in this test.
    vxtest::writeFile("prog/Adjust.ini", "[CAMEO_ADJUST]\nBrightness 03=60\nContrast 03=20\n");
    Rig rig;
    ASSERT_TRUE(rig.ok);
    VXLiveControl* engine = rig.client.manager.GetLiveControl();
    ASSERT_NE(engine, nullptr);
    rig.wall.AssignCamera(3, rig.peer, 1, 0);
    // Moves the value away from the file's 60, so finding 60 after the release shows that it was
    // read again and not just left over.
    rig.wall.SetBrightness(3, 80);
    rig.wall.SelectCameo(3, 1, 0);
    // Drops the calls made while assigning and selecting, so the list holds only what CloseCameo
    // does.
    rig.items.audio.clear();
    rig.wall.CloseCameo(3);
    const CameoInfo& c = *rig.wall.GetCameo(3);
    EXPECT_EQ(c.inUse.load(), 0);
    EXPECT_EQ(c.brightness.load(), 60) << "the record keeps the file's value";
    EXPECT_EQ(c.contrast.load(), 20);
    // The engine does not hold the same numbers as the record: brightness 60 in the record is 10
    // here, and contrast 20 is 50.
    EXPECT_EQ(engine->ModuleBrightness(3), 10);
    EXPECT_EQ(engine->ModuleContrast(3), 50);
    EXPECT_EQ(rig.items.audio, std::vector<bool>{false}) << "the lowest selected tile: live audio off";
    // A free tile is left alone.
    rig.wall.SetBrightness(3, 5);
    // The tile was already released, so the 5 stays and the file's 60 is not loaded over it.
    rig.wall.CloseCameo(3);
    EXPECT_EQ(c.brightness.load(), 5);
}

TEST(WallCameras, RecordingRestartsTheStreamOnNativeRecordersOnly) {
    Rig rig("channels = 4\n[login]\naudio_mode = 1\n");
    ASSERT_TRUE(rig.ok);
    CCameoPanel& w = rig.wall;
    w.AssignCamera(0, rig.peer, 1, 0);
    rig.waitLines(1);
    w.SelectCameo(0, 1, 0);
    rig.waitQuiet();
    // A count taken beforehand, since messages of this kind may already have been sent; the toggle
    // must add exactly one.
    const std::size_t audioBefore = rig.sim.fromClient(61).size();

    // Works on the selected tiles. Going from 0 to 1 stops the running stream and starts it again,
    // giving "stop 2 inputs 0" and then the start for camera 1.
    w.ToggleRecording();
    EXPECT_EQ(rig.waitLines(2), (std::vector<std::string>{stop(1), start(1)}));
    EXPECT_EQ(w.GetCameo(0)->recordingState.load(), 1);
    EXPECT_TRUE(conntest::WaitFor([&] { return rig.sim.fromClient(61).size() == audioBefore + 1; }, 5000))
        << "live audio with audio mode 1";
    rig.waitQuiet();

    // Stopping asks for the shown stream again.
    w.GetCameo(0)->recordingState = 2;
    w.ToggleRecording();
    EXPECT_EQ(rig.waitLines(1), std::vector<std::string>{start(1)});
    EXPECT_EQ(w.GetCameo(0)->recordingState.load(), 0);
    rig.waitQuiet();

    // A recorder of the web-CGI family gets no requests.
    rig.server.GetDvrInfo().modelType = 1;
    w.ToggleRecording();
    EXPECT_EQ(w.GetCameo(0)->recordingState.load(), 1);
    rig.waitQuiet();
    EXPECT_TRUE(rig.since().empty());
    rig.server.GetDvrInfo().modelType = 0;

    // Playback tiles and tiles without a connection are skipped.
    w.GetCameo(0)->recordingState = 0;
    w.GetCameo(0)->playbackMode = 1;
    w.GetCameo(5)->inUse = 1;
    // The last argument 1 adds tile 5 to the selection, where 0 would replace it. Tile 0, now in
    // playback, and tile 5, in use without a recorder, are thus both offered to the toggle.
    w.SelectCameo(5, 1, 1);
    w.ToggleRecording();
    EXPECT_EQ(w.GetCameo(0)->recordingState.load(), 0);
    EXPECT_EQ(w.GetCameo(5)->recordingState.load(), 0);

    // StopRecording: every selected tile, no stream request; a search view
    // that records ends its play.
    View view;
    GetRecordWindows().tileViews[5] = &view;
    // The search flag marks tile 5 as having its search view open, and recordingMark below marks
    // that view as recording.
    rig.items.searchFlags[5] = 1;
    w.GetCameo(0)->recordingState = 2;
    w.GetCameo(5)->recordingState = 2;
    view.recordingMark = 1;
    rig.waitQuiet();
    w.StopRecording();
    EXPECT_EQ(w.GetCameo(0)->recordingState.load(), 0);
    EXPECT_EQ(w.GetCameo(5)->recordingState.load(), 0);
    EXPECT_EQ(view.calls, std::vector<std::string>{"end"});
    // The view's EndPlay only notes the call, so the mark is cleared by the wall itself.
    EXPECT_EQ(view.recordingMark.load(), 0);
    rig.waitQuiet();
    EXPECT_TRUE(rig.since().empty());
    GetRecordWindows().tileViews[5] = nullptr;
}

// The arguments of AttachPlayback are tile, recorder, channel and whether to bind (1) or unbind
// (0). Binding only holds the live stream and keeps the tile's camera, so unbinding can ask for
// the same stream again.
TEST(WallCameras, BindingATileToRecordingsAndBack) {
    Rig rig;
    ASSERT_TRUE(rig.ok);
    CCameoPanel& w = rig.wall;
    View view;
    GetRecordWindows().tileViews[5] = &view;
    w.AssignCamera(5, rig.peer, 0, 0);
    rig.waitLines(1);
    rig.waitQuiet();
    // Set so that the 0 checked after binding shows that AttachPlayback ends a live recording.
    w.GetCameo(5)->recordingState = 1;

    w.AttachPlayback(5, rig.peer, 0, 1);
    EXPECT_EQ(rig.waitLines(1), std::vector<std::string>{stop(0)}) << "the live stream is held";
    // A reference to the tile's own record, so the checks after unbinding see the new values
    // without fetching it again.
    const CameoInfo& c = *w.GetCameo(5);
    EXPECT_EQ(c.stopped.load(), 1);
    EXPECT_EQ(c.recordingState.load(), 0);
    EXPECT_EQ(c.playbackSource.load(), rig.peer);
    EXPECT_EQ(c.playbackChannel.load(), 0);
    EXPECT_EQ(c.playbackMode.load(), 0) << "only the view's playback enters playback mode";
    EXPECT_EQ(rig.items.searchModes, std::vector<int>{5});
    EXPECT_EQ(rig.items.searchFlags[5], 1);
    // The numbers after "open" are recorder, channel 0, tile 5 and mode 0. The channel has to be
    // opened before the view is shown and loads its information.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"open " + std::to_string(rig.peer) + " 0 5 0", "show"}));
    rig.waitQuiet();

    // The user plays; unbinding returns the tile to live.
    w.GetCameo(5)->playbackMode = 1;
    view.calls.clear();
    w.AttachPlayback(5, rig.peer, 0, 0);
    EXPECT_EQ(rig.waitLines(1), std::vector<std::string>{start(0)});
    EXPECT_EQ(view.calls, (std::vector<std::string>{"stop", "close"}));
    EXPECT_EQ(rig.items.searchFlags[5], 0);
    EXPECT_EQ(c.playbackMode.load(), 0);
    EXPECT_EQ(c.playbackSource.load(), -1);
    EXPECT_EQ(c.playbackChannel.load(), -1);
    EXPECT_EQ(c.stopped.load(), 0);
    // The tile stays in use: unbinding ends the playback but does not release the tile, unlike
    // CloseCameo.
    EXPECT_EQ(c.inUse.load(), 1);
    GetRecordWindows().tileViews[5] = nullptr;
}
