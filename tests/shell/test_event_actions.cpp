// The main window's event actions: the entries of EventSetup.ini against
// the notices of a channel status, the hold and sound timers, the split
// restored after the hold, the alarm sounds in the WAV sink, and a camera
// of the simulator popped up by its motion.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "controls/skin_button.h"
#include "shell/cameo_panel.h"
#include "site/dvr_list.h"
#include "site/site_tree_ctrl.h"
#include "site/vx_item_dvr.h"
#include "tests/link/wave_support.h"
#include "tests/shell/live_road_support.h"

using maintest::WaitFor;

namespace {

struct Entry {
    int n;
    const char* recorder;
    int camera, kind, dwell, sound;
};

std::string EventFile(const std::vector<Entry>& entries, int hold, const std::vector<std::string>& sounds = {}) {
    std::string t = "[Event]\n";
    for (const Entry& e : entries) {
        const std::string n = std::to_string(e.n);
        t += "DVR" + n + "=" + e.recorder + "\nCamera" + n + "=" + std::to_string(e.camera) + "\nEvent" + n + "=" +
             std::to_string(e.kind) + "\nDwell" + n + "=" + std::to_string(e.dwell) + "\nSound" + n + "=" +
             std::to_string(e.sound) + "\n";
    }
    t += "Hold=" + std::to_string(hold) + "\n[Sound]\nCount=" + std::to_string(sounds.size()) + "\n";
    for (std::size_t k = 0; k < sounds.size(); ++k)
        t += "index" + std::to_string(k) + "=" + sounds[k] + "\n";
    return t;
}

// Entry 0: motion of camera 0 of "Front Door"; entry 1: sensor of its
// camera 3 (the beep); entry 5: any event of camera 1 of "Back Yard".
const std::vector<Entry> kEntries = {
    {0, "Front Door", 0, 2, 0, 1},
    {1, "Front Door", 3, 3, 0, 0},
    {5, "Back Yard", 1, 1, 6, 2},
};

void Scale(double s) {
    setenv("VX_TIME_SCALE", std::to_string(s).c_str(), 1);
    vx::reloadTimeScaleForTests();
}

std::set<int> Selected(CCameoPanel& wall) {
    std::vector<int> list;
    wall.GetSelectedCameos(list);
    return {list.begin(), list.end()};
}

// Python wave's frames of a file as 16-bit samples.
std::vector<std::int16_t> WaveFrames(const std::string& path) {
    const std::string raw = vxtest::sandboxPath("frames", ".raw");
    const std::string cmd = "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                            "open(sys.argv[2],'wb').write(w.readframes(w.getnframes()))\" '" + path + "' '" + raw + "'";
    if (std::system(cmd.c_str()) != 0)
        return {};
    const std::string b = vxtest::readFile(raw);
    std::vector<std::int16_t> s(b.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(std::uint16_t(std::uint8_t(b[2 * i]) | std::uint8_t(b[2 * i + 1]) << 8));
    return s;
}

// How many times the sink holds the frames back to back; -1 when it holds
// anything else.
int Repeats(const std::vector<std::int16_t>& sink, const std::vector<std::int16_t>& frames) {
    if (frames.empty() || sink.size() % frames.size() != 0)
        return -1;
    for (std::size_t i = 0; i < sink.size(); ++i)
        if (sink[i] != frames[i % frames.size()])
            return -1;
    return int(sink.size() / frames.size());
}

std::string ProgramFile(const std::string& rel) { return vxtest::sandbox().programDir + "/" + rel; }

} // namespace

// Each case in a window of its own: the notices in order, then the entry
// whose alarm runs, the split, the selected tiles and the fire flags.
TEST(EventActions, TheEntriesAgainstTheNotices) {
    maintest::LinkProgramFiles();
    wavetest::UseNullDevices();
    Scale(0.05);
    vxtest::writeFile("prog/EventSetup.ini", EventFile(kEntries, 0));
    struct Case {
        const char* what;
        std::vector<CameraEventNotice> notices;
        int alarm;               // current alarm entry afterwards (999 none)
        int split;
        std::set<int> selected;  // checked when the alarm runs
        std::vector<int> fired;  // entries 0, 1 and 5
        int holdMs;              // timer 1111's period (0: not checked)
    };
    const std::vector<Case> cases = {
        {"entry 0 outranks entry 5", {{"Front Door", 0, 1, 0, 7}, {"Back Yard", 1, 1, 0, 3}}, 0, 0, {7}, {1, 0, 1},
         1500},
        {"entry 5 alone pops up, then entry 0 takes over", {{"Back Yard", 1, 0, 1, 3}, {"Front Door", 0, 1, 0, 7}},
         0, 0, {7}, {1, 0, 1}, 1500},
        {"entry 5 alone, dwell 6", {{"Back Yard", 1, 1, 1, 3}}, 5, 0, {3}, {0, 0, 1}, 30500},
        {"sensor entry pops up with sensor", {{"Front Door", 3, 0, 1, 2}}, 1, 0, {2}, {0, 1, 0}, 1500},
        {"motion clears a sensor entry", {{"Front Door", 3, 0, 1, 2}, {"Front Door", 3, 1, 0, 2}}, 1, 0, {2},
         {0, 0, 0}, 0},
        {"sensor does not fire a motion entry", {{"Front Door", 0, 0, 1, 7}}, 999, 7, {}, {0, 0, 0}, 0},
        {"a name differing in case matches nothing", {{"front door", 0, 1, 0, 7}}, 999, 7, {}, {0, 0, 0}, 0},
        {"a camera on no tile deactivates", {{"Front Door", 0, 1, 0, 7}, {"Front Door", 0, 1, 0, -1}}, 0, 0, {7},
         {0, 0, 0}, 0},
        {"nothing at all for another camera", {{"Front Door", 1, 1, 1, 4}}, 999, 7, {}, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int alarm = -1, split = -1, hold = -1;
        std::set<int> selected;
        std::vector<int> fired;
        livetest::RunMainWindow([&](CMainDlg& m) {
            m.SetSplitMode(7, 1, 0);
            for (const CameraEventNotice& n : c.notices)
                m.OnEventPopup(n);
            alarm = m.m_currentAlarm;
            split = m.GetSplitMode();
            selected = Selected(*m.GetCameoPanel());
            fired = {m.GetEventFired(0), m.GetEventFired(1), m.GetEventFired(5)};
            hold = m.TimerInterval(CMainDlg::kTimerEventHold);
        });
        EXPECT_EQ(alarm, c.alarm);
        EXPECT_EQ(split, c.split);
        if (c.alarm != 999) {
            EXPECT_EQ(selected, c.selected);
        }
        EXPECT_EQ(fired, c.fired);
        if (c.holdMs) {
            EXPECT_EQ(hold, c.holdMs);
        }
    }
}

// After the hold the previous split comes back with the next notice that
// does not pop up, not before; with "Popup Hold" the wall stays at one tile.
TEST(EventActions, TheSplitAfterTheHold) {
    maintest::LinkProgramFiles();
    wavetest::UseNullDevices();
    Scale(0.05);
    for (int hold : {0, 1}) {
        SCOPED_TRACE("Hold=" + std::to_string(hold));
        vxtest::writeFile("prog/EventSetup.ini", EventFile(kEntries, hold));
        int during = -1, ended = -1, withoutNotice = -1, afterNotice = -1, holdFlag = -1;
        bool soundTimer = false;
        livetest::RunMainWindow([&](CMainDlg& m) {
            m.SetSplitMode(4, 1, 0);
            m.OnEventPopup({"Front Door", 0, 1, 0, 7});
            during = m.GetSplitMode();
            WaitFor([&] { return m.m_eventHoldEnded == 1; }, 5000);
            ended = m.m_currentAlarm;
            WaitFor([] { return false; }, 300);   // four more hold periods, no notice
            withoutNotice = m.GetSplitMode();
            soundTimer = m.TimerRunning(CMainDlg::kTimerEventSound);
            holdFlag = m.GetPopupHold();
            m.OnEventPopup({"Front Door", 0, 0, 0, 7});
            afterNotice = m.GetSplitMode();
        });
        EXPECT_EQ(holdFlag, hold);
        EXPECT_EQ(during, 0);
        EXPECT_EQ(ended, 999) << "no alarm once the hold ended";
        EXPECT_TRUE(soundTimer) << "the repeat timer runs on until the next pop-up";
        EXPECT_EQ(withoutNotice, 0) << "no notice, no restore";
        EXPECT_EQ(afterNotice, hold ? 0 : 4);
    }
}

// What entry 0's sound number plays: the generated wave files, a sound
// name, nothing for names outside the Wave folder or missing files (the
// timers still run), and beeps for 0 and for numbers outside the table.
TEST(EventActions, TheSoundOfAnEntry) {
    maintest::LinkProgramFiles();
    struct Case {
        const char* what;
        int sound;
        std::vector<std::string> names;
        const char* file;   // what the sink holds once; null: nothing
        int beeps;
    };
    const std::vector<Case> cases = {
        {"sound 1", 1, {}, "Resource/Wave/Warring1.wav", 0},
        {"sound 5", 5, {}, "Resource/Wave/Warring5.wav", 0},
        {"sound name 7", 7, {"a", "b", "c", "d", "e", "f", "g", "Warring3.wav"}, "Resource/Wave/Warring3.wav", 0},
        {"a name leaving the Wave folder", 7, {"a", "b", "c", "d", "e", "f", "g", "../Orvanta/x.wav"}, nullptr, 0},
        {"a missing file", 7, {"a", "b", "c", "d", "e", "f", "g", "Missing.wav"}, nullptr, 0},
        // The file's reader turns numbers outside the table into the beep.
        {"number 6 beyond the six default names", 6, {}, nullptr, 1},
        {"a negative number", -3, {}, nullptr, 1},
        {"sound 0", 0, {}, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sink = wavetest::UseWavSink();
        Scale(0.05);
        vxtest::writeFile("prog/EventSetup.ini", EventFile({{0, "Front Door", 0, 2, 0, c.sound}}, 0, c.names));
        vxtest::DialogRecorder dialogs;
        maintest::AnswerLogin(dialogs, true);
        bool timers = false;
        int beepsAtPopup = -1;
        maintest::Steps steps;
        steps.at("reconnect_worker", [&] {
            QTimer::singleShot(0, [&] {
                CMainDlg& m = *CMainDlg::Instance();
                const int before = dialogs.beeps();
                m.OnEventPopup({"Front Door", 0, 1, 0, 0});
                timers = m.TimerRunning(CMainDlg::kTimerEventHold) && m.TimerRunning(CMainDlg::kTimerEventSound);
                WaitFor([] { return false; }, 20);
                beepsAtPopup = dialogs.beeps() - before;
                WaitFor([&] { return m.m_eventHoldEnded == 1; }, 5000);
                WaitFor([] { return false; }, 200);
                m.OnCancel();
            });
        });
        {
            CMainDlg dlg;
            dlg.DoModal();
        }
        EXPECT_TRUE(timers);
        const std::vector<std::int16_t> got = wavetest::ReadWav(sink);
        if (c.file) {
            EXPECT_EQ(Repeats(got, WaveFrames(ProgramFile(c.file))), 1) << got.size() << " samples in the sink";
        } else {
            EXPECT_TRUE(got.empty()) << got.size() << " samples in the sink";
        }
        EXPECT_GE(beepsAtPopup, c.beeps);
        if (c.beeps == 0) {
            EXPECT_EQ(beepsAtPopup, 0);
        }
    }
}

// The generated alarm sounds: 8 kHz mono 16-bit, shorter than the repeat,
// each of its own pitch.
TEST(EventActions, TheGeneratedAlarmSounds) {
    maintest::LinkProgramFiles();
    std::set<double> pitches;
    for (int n = 1; n <= 5; ++n) {
        const std::string path = ProgramFile("Resource/Wave/Warring" + std::to_string(n) + ".wav");
        const auto tone = wavetest::ToneCheck("wav", path);
        ASSERT_FALSE(tone.empty()) << path;
        EXPECT_EQ(tone.at("rate"), 8000);
        EXPECT_EQ(tone.at("channels"), 1);
        EXPECT_LT(tone.at("frames"), 12000) << "shorter than 1.5 s";
        pitches.insert(std::round(tone.at("freq") / 20));
    }
    EXPECT_EQ(pitches.size(), 5u);
}

// End to end: the simulator reports motion on camera 2, shown on tile 9;
// entry 0 (dwell 1: 5.5 s, sound 1) pops it up, Warring1.wav plays once per
// 1.5 s of the hold, and the next notice brings the split back.
TEST(EventActions, MotionFromTheRecorderPopsItsCameraUp) {
    const std::string sink = wavetest::UseWavSink();
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) +
                       "\n[events]\nschedule = 4000:0x4:0, 13000:0:0\n");
    ASSERT_NE(sim.port(), 0);
    livetest::LinkLiveProgramFiles();
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));
    vxtest::writeFile("prog/EventSetup.ini", EventFile({{0, "Front Door", 2, 2, 1, 1}}, 0));
    bool popped = false, restored = false;
    int split = -1, splitAfter = -1;
    std::set<int> selected;
    livetest::RunMainWindow([&](CMainDlg& m) {
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        ASSERT_NE(dvr, nullptr);
        QTest::mouseClick(m.Button(1145), Qt::LeftButton);
        CDVRList* list = m.GetDvrList();
        CSiteTree* t = list->GetTree();
        t->expandAll();
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->GetItemRect(t->RowOf(dvr), true).center());
        QTest::mouseClick(static_cast<QPushButton*>(list->Control(CDVRList::kConnect)), Qt::LeftButton);
        CCameoPanel& wall = *m.GetCameoPanel();
        const int peer = dvr->GetNetServer().GetPeerIndex();
        WaitFor([&] { return livetest::TilesPlaced(wall, peer, 0, 4) == 4; });
        m.SetSplitMode(7, 1, 0);
        wall.SwapCameos(2, 9);
        popped = WaitFor([&] { return m.m_currentAlarm == 0; }, 10000);
        split = m.GetSplitMode();
        selected = Selected(wall);
        WaitFor([&] { return m.m_eventHoldEnded == 1; }, 8000);
        WaitFor([] { return false; }, 1200);
        restored = WaitFor([&] { return m.GetSplitMode() != 0; }, 10000);
        splitAfter = m.GetSplitMode();
    });
    EXPECT_TRUE(popped);
    EXPECT_EQ(split, 0);
    EXPECT_EQ(selected, std::set<int>{9});
    EXPECT_EQ(Repeats(wavetest::ReadWav(sink), WaveFrames(ProgramFile("Resource/Wave/Warring1.wav"))), 4)
        << "plays at 0, 1.5, 3.0 and 4.5 s of the 5.5 s hold";
    EXPECT_TRUE(restored);
    EXPECT_EQ(splitAfter, 7) << "the split before the pop-up";
}
