// Picture and recorded audio kept together while a view plays forward: a
// picture that falls behind the audio's second skips the rest of its
// seconds (their first picture only) until it is in step, and every view of
// its group with it; a picture ahead of the audio waits for it. Folder
// sources built by tools/dvrsim/dataset_disk.py, pane views against the
// shared view of a simulated recorder.
#include "tests/record/search_view_support.h"

#include <QSlider>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "link/search_panel_host.h"
#include "tests/link/wave_support.h"

using namespace searchtest;

namespace {

int SecondOf(const std::string& t) {
    return t.size() < 6 ? -1
                        : std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(2, 2)) * 60 + std::stoi(t.substr(4, 2));
}

// Pictures shown per second of the day.
std::map<int, int> PerSecond(const std::vector<VXSearchView::Shown>& shown) {
    std::map<int, int> n;
    for (const auto& s : shown)
        ++n[SecondOf(s.time)];
    return n;
}

std::string Describe(const std::map<int, int>& perSecond) {
    std::string out;
    for (const auto& [s, n] : perSecond)
        out += std::to_string(s % 60) + ":" + std::to_string(n) + " ";
    return out;
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The window's answers with two stalls a test can ask for: the play thread
// of a view held when it shows a time (in its group's clock), the audio
// worker held once it has handed out a second (in its closing check).
struct StallingHost : DetachedSearchPanelHost {
    std::thread::id ui = std::this_thread::get_id();
    VXSearchView* audioView = nullptr;
    int pictureAt = -1, audioAt = -1, stallMs = 2500;
    std::mutex lock;
    std::map<int, bool> pictureHeld;
    bool audioHeld = false;
    std::atomic<int> reachedAtRelease{-1}, pictureAtRelease{-1};

    bool SyncGroupTime(int, int time, int view, int) override {
        {
            std::lock_guard<std::mutex> lk(lock);
            if (time != pictureAt || pictureHeld[view])
                return true;
            pictureHeld[view] = true;
        }
        Pause(stallMs);
        if (audioView && view == audioView->ViewIndex())
            reachedAtRelease = audioView->AudioSecondReached();
        return true;
    }
    bool IsClosing() override {
        if (std::this_thread::get_id() == ui || !audioView || audioAt < 0 || audioView->AudioSecondReached() != audioAt)
            return false;
        {
            std::lock_guard<std::mutex> lk(lock);
            if (audioHeld)
                return false;
            audioHeld = true;
        }
        Pause(stallMs);
        pictureAtRelease = SecondOf(audioView->GetCurrentTime());
        reachedAtRelease = audioView->AudioSecondReached();
        return false;
    }
};

struct TwoTiles : SearchFlagTable {
    int GetSearchMode(int v) const override { return v == 0 || v == 1; }
};

constexpr int kSeconds = 12, kStart = 12 * 3600;

// An hour file of channel 3 from 12:00:00, 10 pictures a second with a key
// picture each second, and its "a0" companion of as many seconds.
std::string MakeHourFile() {
    const std::string dir = vxtest::sandbox().root + "/catchup";
    const std::string src = vxtest::sandbox().root + "/catchup.h264";
    EXPECT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=10 -frames:v " +
                           std::to_string(kSeconds * 10) + " -c:v libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p"
                           " -f h264 '" + src + "'").c_str()),
              0);
    std::ofstream(dir + ".json") << R"({"class": 2, "day": "20240315", "channel": 2, "stream": ")" << src
                                 << R"(", "fps": 10, "start": "120000", "store": true, "audio": "a0", "audio_seconds": )"
                                 << kSeconds << "}";
    EXPECT_EQ(std::system(("python3 '" + vxtest::sourceDir() + "/tools/dvrsim/dataset_disk.py' '" + dir + "' '" + dir +
                           ".json' > /dev/null").c_str()),
              0);
    return dir + "/";
}

} // namespace

// View 0 plays with the companion's audio, view 1 the same file without;
// both are tiles of sync group 1.
TEST(AudioCatchUp, AFolderTileLaggingTheAudioSkipsAndOneAheadWaits) {
    const struct {
        const char* what;
        int pictureAt, audioAt;   // the stall asked for: HHMMSS shown, second of the day handed out
    } cases[] = {
        {"the picture held in second 2", 120002, -1},
        {"the audio held after second 3", -1, kStart + 3},
    };
    const std::string folder = MakeHourFile();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wavetest::UseWavSink();
        conntest::Client client;
        StallingHost host;
        TwoTiles flags;
        VXSearchView views[2];
        host.pictureAt = c.pictureAt;
        host.audioAt = c.audioAt;
        host.audioView = &views[0];
        SetSearchPanelHost(&host);
        RecordWindows& rw = GetRecordWindows();
        rw.searchFlags = &flags;
        for (int v = 0; v < 2; ++v) {
            views[v].Init(v);
            rw.tileViews[v] = &views[v];
            views[v].OpenLocalData("h120000.003", folder, v);
        }
        WaitFor([&] { return views[0].playing == 0 && views[1].playing == 0; }, 10000);
        for (auto& v : views) {
            v.ClearShownFrames();
            v.groupNumber = 1;
            v.Play();
        }
        views[0].StartAudio();
        WaitFor([&] { return views[0].playing == 0 && views[1].playing == 0; }, 30000);
        views[0].Halt();
        const std::map<int, int> played = PerSecond(views[0].ShownFrames()), other = PerSecond(views[1].ShownFrames());
        std::printf("%s: audio at release %d, picture at release %d; view 0 shown %s(%d catch-ups, %d waits); "
                    "view 1 shown %s(%d catch-ups)\n",
                    c.what, host.reachedAtRelease.load() - kStart,
                    host.pictureAtRelease.load() < 0 ? -1 : host.pictureAtRelease.load() - kStart,
                    Describe(played).c_str(), views[0].AudioCatchUps(), views[0].AudioWaits(), Describe(other).c_str(),
                    views[1].AudioCatchUps());
        for (auto& v : views)
            v.StopThread();
        rw.tileViews[0] = rw.tileViews[1] = nullptr;
        rw.searchFlags = nullptr;
        SetSearchPanelHost(nullptr);

        const int reached = host.reachedAtRelease.load() - kStart;
        ASSERT_GE(reached, 0);
        if (c.pictureAt >= 0) {
            // Held in second 2 while the audio went on: seconds 3 up to one
            // short of the audio's show their first picture only, then the
            // play goes on in step.
            ASSERT_GE(reached, 5) << "the audio went on while the picture was held";
            EXPECT_GE(views[0].AudioCatchUps(), reached - 3);
            for (int s = 3; s + 1 < reached; ++s)
                EXPECT_EQ(played.count(kStart + s) ? played.at(kStart + s) : 0, 1) << "second " << s;
            // In step again, whole seconds are shown.
            int whole = 0;
            for (const auto& [s, n] : played)
                whole += s >= kStart + reached && n == 10;
            EXPECT_GE(whole, 1);
            EXPECT_EQ(played.rbegin()->first, kStart + kSeconds - 1);
            // The tile of the same group without audio was flagged along.
            EXPECT_GE(views[1].AudioCatchUps(), 1);
        } else {
            // The audio held after second 3: the picture waited on the first
            // picture of second 4 and then played every picture of it.
            EXPECT_EQ(reached, 3);
            EXPECT_LE(host.pictureAtRelease.load() - kStart, 4);
            EXPECT_GT(views[0].AudioWaits(), 0);
            EXPECT_EQ(views[0].AudioCatchUps(), 0);
            EXPECT_EQ(played.count(kStart + 4) ? played.at(kStart + 4) : 0, 10);
            EXPECT_EQ(views[1].AudioCatchUps(), 0);
        }
    }
}

namespace {

constexpr int kCameras = 8, kPaneStart = 8 * 3600;


// 12 s of channel 3 from 08:00:00 at 10 pictures a second, with 16 audio
// frames of 8,212 bytes a second.
std::string MakePaneDay() {
    const std::string dir = vxtest::sandbox().root + "/panes";
    fs::create_directories(dir);
    const std::string stream = dir + "/day.h264";
    EXPECT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=10 -frames:v " +
                           std::to_string(kSeconds * 10) + " -c:v libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p"
                           " -f h264 '" + stream + "'").c_str()),
              0);
    std::ofstream(dir + "/day.json") << R"({"class": 2, "day": "20240315", "channel": )" << kPane << R"(, "stream": ")"
                                     << stream << R"(", "fps": 10, "start": "080000", "parts": )" << kCameras
                                     << R"(, "audio": {"length": 8212, "per_second": 16, "index": )" << kCameras << "}}";
    EXPECT_EQ(std::system(("python3 '" + vxtest::sourceDir() + "/tools/dvrsim/recorded_day.py' '" + dir +
                           "/recorded' '" + dir + "/day.json' > /dev/null").c_str()),
              0);
    return dir + "/recorded";
}

} // namespace

// The pane plays forward with its channel's audio; the playback window then
// moves the shared view's audio to another time: ahead of the picture, the
// pane catches up; behind it, the pane waits.
TEST(AudioCatchUp, APaneKeepsWithTheSharedViewsAudio) {
    const struct {
        const char* what;
        int playFor;            // seconds the pane plays in step first
        const char* audioFrom;  // where the audio is moved to
    } cases[] = {
        {"the audio moved ahead to 08:00:07", 0, "080007"},
        {"the audio moved back to 08:00:01", 5, "080001"},
    };
    const std::string data = MakePaneDay();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wavetest::UseWavSink();
        vxtest::DvrSim sim(SimConfig("device_class = 2\nchannels = " + std::to_string(kCameras) + "\n") +
                           "[search]\ndata = " + data + "\n");
        PaneViews p(sim);
        ASSERT_TRUE(p.ok);
        ASSERT_TRUE(p.Open(p.shared, kCameras, 85, true));
        ASSERT_TRUE(p.Open(p.pane, kPane, kPaneView, false));
        const int audioFrom = SecondOf(c.audioFrom) - kPaneStart;
        auto paneSecond = [&] { return SecondOf(p.pane.GetCurrentTime()) - kPaneStart; };
        p.pane.ClearShownFrames();
        p.pane.Play();
        ASSERT_TRUE(WaitFor([&] { return p.shared.playing == 1; }, 5000));
        ASSERT_TRUE(WaitFor([&] { return paneSecond() >= c.playFor; }, 10000));
        p.shared.ServePane(kPane, kPane, c.audioFrom, true);
        const int moved = paneSecond();
        // While the audio is behind the second the pane was in, the farthest
        // second the pane showed.
        int aheadMost = -1;
        WaitFor([&] {
            const int at = paneSecond();
            const int audio = p.shared.AudioSecondReached() - kPaneStart;
            if (audio >= audioFrom && audio + 1 < moved)
                aheadMost = std::max(aheadMost, at);
            return p.pane.playing == 0;
        }, 30000);
        const std::map<int, int> played = PerSecond(p.pane.ShownFrames());
        std::printf("%s: pane shown %s(%d catch-ups, %d waits), farthest second while the audio was behind %d\n", c.what,
                    Describe(played).c_str(), p.pane.AudioCatchUps(), p.pane.AudioWaits(), aheadMost);
        auto count = [&](int s) { return played.count(kPaneStart + s) ? played.at(kPaneStart + s) : 0; };
        if (audioFrom > moved) {
            // From second 0 to the audio's 7: the seconds up to 5 show their
            // first picture only.
            EXPECT_GE(p.pane.AudioCatchUps(), audioFrom - 3);
            for (int s = 2; s <= audioFrom - 2; ++s)
                EXPECT_EQ(count(s), 1) << "second " << s;
        } else {
            // The pane waits for the audio moved back: it shows nothing
            // beyond the next second before the audio is in step again.
            std::printf("pane at %d when the audio moved back\n", moved);
            EXPECT_GE(moved, c.playFor);
            EXPECT_GT(p.pane.AudioWaits(), 0);
            EXPECT_GE(aheadMost, moved);
            EXPECT_LE(aheadMost, moved + 1);
        }
        EXPECT_EQ(played.rbegin()->first, kPaneStart + kSeconds - 1);
    }
}
