// The multi search from the real main window against the simulator: the
// site tree's Multi Search opens it for a connected recorder, which shows
// the month of its latest day; a day and an hour fill the minute map as the
// recorder's maps and index heads have it; "Ok" plays every camera in its
// own pane of the playback window, one pane view after the other.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "link/cgi_link.h"
#include "platform/clock.h"
#include "record/playback_dlg.h"
#include "record/search_multi.h"
#include "record/search_view.h"
#include "shell/msg_dlg.h"
#include "site/dvr_list.h"
#include "site/site_tree_ctrl.h"
#include "site/vx_item_dvr.h"
#include "tests/shell/live_road_support.h"
#include "tests/support/command.h"

using maintest::WaitFor;
namespace fs = std::filesystem;

namespace {

// (channel, minute of hour 10) -> 1 recorded, 2 marked, as the day's
// generator reports them.
using MinuteMap = std::map<std::pair<int, int>, int>;

std::string RecordedDay(int firmware, MinuteMap* minutes, const std::string& channels = "") {
    const std::string root = vxtest::sandboxPath("recordings", "");
    const std::string cmd = "python3 '" + vxtest::sourceDir() + "/tests/shell/multi_search_day.py' '" + root + "' " +
                            std::to_string(firmware) + (channels.empty() ? "" : " " + channels);
    const vxtest::CommandResult r = vxtest::runCommand(cmd);
    EXPECT_TRUE(r.ok) << cmd;
    std::istringstream in(r.out);
    int c, m, v;
    while (minutes && in >> c >> m >> v)
        (*minutes)[{c, m}] = v;
    return root;
}

std::string Config(int cameras, int deviceClass, const std::string& firmware, const std::string& data,
                   const std::string& search = "") {
    return vxtest::DvrSim::defaultConfig("admin", "1234", cameras) + "device_class = " + std::to_string(deviceClass) +
           "\nfirmware = " + firmware + "\n[search]\ndata = " + data + "\nfragment = 3000\n" + search;
}

VXSearchMulti* Multi() { return dynamic_cast<VXSearchMulti*>(GetRecordWindows().searchMulti.load()); }

// The site tree's Multi Search on the first recorder.
bool OpenFromTree(CMainDlg& m) {
    auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
    return livetest::RunTreeCommand(m, dvr, sitetree::kCmdMultiSearch) && Multi() && Multi()->Window()->isVisible();
}

// The main window's Search button, the recorder's row in the list and the
// list's Search button.
bool OpenFromList(CMainDlg& m) {
    auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
    QTest::mouseClick(m.Button(1144), Qt::LeftButton);
    CDVRList* list = m.GetDvrList();
    if (!dvr || !list || !list->isVisible())
        return false;
    CSiteTree* t = list->GetTree();
    t->expandAll();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->GetItemRect(t->RowOf(dvr), true).center());
    auto* button = static_cast<QPushButton*>(list->Control(CDVRList::kConnect));
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return Multi() && Multi()->Window()->isVisible() && !list->isVisible();
}

bool ClickDay(VXSearchMulti& multi, int day) {
    for (int s = 0; s < multisearch::kCalendarSlots; ++s)
        if (multi.Window()->DayButton(s)->text() == QString::number(day) && multi.Window()->DayButton(s)->isEnabled()) {
            QTest::mouseClick(multi.Window()->DayButton(s), Qt::LeftButton);
            return true;
        }
    return false;
}

std::vector<int> EnabledDays(VXSearchMulti& multi) {
    std::vector<int> out;
    for (int s = 0; s < multisearch::kCalendarSlots; ++s)
        if (multi.Window()->DayButton(s)->isEnabled())
            out.push_back(multi.Window()->DayButton(s)->text().toInt());
    return out;
}

// Requesters of the command-32 requests in the simulator's log, in order.
std::vector<int> Requesters(const std::string& log, const std::string& kind = "") {
    std::vector<int> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("event search " + kind, 0) != 0)
            continue;
        const std::size_t at = line.find(" requester ");
        if (at != std::string::npos)
            out.push_back(std::atoi(line.c_str() + at + 11));
    }
    return out;
}

// The simulator's log: every request of the kinds for parts 1 to 3 holds
// the part in its argument too.
void ExpectPartInBothFields(const std::string& log, const std::vector<int>& kinds) {
    for (int kind : kinds)
        for (int part = 1; part <= 3; ++part) {
            std::istringstream in(log);
            std::string line;
            int asked = 0, both = 0;
            const std::string head = "event search " + std::to_string(kind) + " part " + std::to_string(part) + " ";
            while (std::getline(in, line))
                if (line.rfind(head, 0) == 0) {
                    ++asked;
                    both += line.substr(line.rfind(" argument ") + 10) == std::to_string(part);
                }
            EXPECT_GE(asked, 1) << "kind " << kind << " part " << part;
            EXPECT_EQ(both, asked) << "kind " << kind << " part " << part;
        }
}

int Count(const std::string& log, const std::string& text) {
    int n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

QRgb Pixel(const QImage& shot, int x, int y) { return shot.pixel(x, y) & 0xFFFFFFu; }

// What the playback window is asked to do, passed on to the window.
struct PlaybackProbe {
    struct Dlg : DetachedPlaybackDlg {
        std::vector<std::string> calls;
        void ResetPanes() override {
            calls.push_back("reset");
            DetachedPlaybackDlg::ResetPanes();
        }
        void SetLayout(int panes, int keep) override {
            calls.push_back("layout " + std::to_string(panes) + " " + std::to_string(keep));
            DetachedPlaybackDlg::SetLayout(panes, keep);
        }
        void ClearPane(int k) override { calls.push_back("clear " + std::to_string(k)); }
        void OnBnClickedPlay() override { calls.push_back("play"); }
    };
    PlaybackProbe() : old(GetRecordWindows().playbackDlg.exchange(&dlg)) {}
    ~PlaybackProbe() { GetRecordWindows().playbackDlg = old; }
    Dlg dlg;
    CPlaybackDlg* old;
};

struct Loaded {
    bool opened = false, waitGone = false, okEnabled = false;
    QString month, time;
    std::vector<std::string> days;
    std::vector<int> enabled;
    int hour = -1, minute = -1;
    std::vector<int> marks, checked;
    QImage shot;
};

// Opens the multi search for the connected recorder and loads the 15th.
Loaded OpenAndLoad(CMainDlg& m, bool fromList = false) {
    Loaded l;
    l.opened = fromList ? OpenFromList(m) : OpenFromTree(m);
    VXSearchMulti* multi = Multi();
    if (!l.opened)
        return l;
    WaitFor([&] { return !multi->Loading() && multi->DayList().size() == 3 && livetest::WaitBoxGone(m); }, 20000);
    l.days = multi->DayList();
    l.month = multi->Window()->MonthText()->text();
    l.enabled = EnabledDays(*multi);
    if (!ClickDay(*multi, 15))
        return l;
    WaitFor([&] { return multi->Window()->OkButton()->isEnabled() && livetest::WaitBoxGone(m); }, 30000);
    l.waitGone = livetest::WaitBoxGone(m);
    l.okEnabled = multi->Window()->OkButton()->isEnabled();
    l.hour = multi->SelectedHour();
    l.minute = multi->SelectedMinute();
    l.time = multi->Window()->TimeText()->text();
    for (int h = 0; h < 24; ++h) {
        if (multi->Window()->HourButton(h)->GetMark())
            l.marks.push_back(h);
        if (multi->Window()->HourButton(h)->GetCheck())
            l.checked.push_back(h);
    }
    QTest::qWait(50);
    l.shot = multi->Window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return l;
}

// Every cell of hour 10 in the fill of its value, the selected minute's
// border red and every other border black.
void ExpectMap(const QImage& shot, const MinuteMap& minutes, int selected) {
    ASSERT_GE(shot.width(), 980);
    int wrong = 0;
    for (int r = 0; r < 16; ++r)
        for (int i = 0; i < 60; ++i) {
            const auto it = minutes.find({r, i});
            const int v = it == minutes.end() ? 0 : it->second;
            const int x = multisearch::kMapX + 12 * i, y = multisearch::kMapY + 10 * r;
            wrong += Pixel(shot, x + 5, y + 4) != multisearch::kFills[v];
            wrong += Pixel(shot, x, y) != (i == selected ? multisearch::kSelectedBorder : multisearch::kBorder);
            wrong += Pixel(shot, x + 11, y + 9) != (i == selected ? multisearch::kSelectedBorder : multisearch::kBorder);
            if (wrong == 1)
                ADD_FAILURE() << "channel " << r << " minute " << i << " value " << v << " fill " << std::hex
                              << Pixel(shot, x + 5, y + 4) << " border " << Pixel(shot, x, y), ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

void ExpectLoaded(const Loaded& l, int firstMinute) {
    EXPECT_TRUE(l.opened);
    // Parts repeat the 15th: stored once, in order of first appearance.
    EXPECT_EQ(l.days, (std::vector<std::string>{"20240314", "20240315", "20240210"}));
    EXPECT_EQ(l.month, QStringLiteral("2024 - 03"));
    EXPECT_EQ(l.enabled, (std::vector<int>{14, 15}));
    EXPECT_TRUE(l.waitGone);
    EXPECT_TRUE(l.okEnabled);
    EXPECT_EQ(l.hour, 10);
    EXPECT_EQ(l.minute, firstMinute);
    EXPECT_EQ(l.time.toStdString(), "10:" + std::to_string(firstMinute) + ":00");
    EXPECT_EQ(l.marks, (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(l.checked, (std::vector<int>{10}));
}

} // namespace

// Firmware 3.19: the record map of kind 21, one minute a word, then the
// index heads of every channel on every part; the map as the recorder has
// it; clicks at x 272 and 273 choose minutes 0 and 1; "Ok" fills 9 panes
// with the shared view and the pane views 64-71, each after the one before.
TEST(LiveMultiSearch, Firmware319ShowsTheDayAndOkPlaysEveryCameraInItsPane) {
    livetest::LinkLiveProgramFiles();
    MinuteMap minutes;
    vxtest::DvrSim sim(Config(8, 2, "3.19", RecordedDay(319, &minutes)));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 8}}));

    Loaded l;
    int afterClick0 = -1, afterClick1 = -1, afterEmpty = -1, hourAfter = -1, hourEmpty = -1;
    int split = 0, flagsSet = 0, savedSplit = 0, layoutIndex = 0;
    bool hidden = false, released = false, waitGone = false;
    std::vector<std::string> calls;
    std::string log;
    livetest::RunMainWindow([&](CMainDlg& m) {
        if (livetest::ConnectRecorder(m, 8) < 0)
            return;
        l = OpenAndLoad(m);
        VXSearchMulti* multi = Multi();
        if (!l.okEnabled)
            return;
        ExpectMap(l.shot, minutes, l.minute);
        l.shot.save(QString::fromStdString(vxtest::outputPath("live_multi_search.png")));

        // Hour 3 holds nothing: the choice stays. Hour 11 holds 11:00 and 11:01 of camera 8.
        QTest::mouseClick(multi->Window()->HourButton(3), Qt::LeftButton);
        hourEmpty = multi->SelectedHour();
        QTest::mouseClick(multi->Window()->HourButton(11), Qt::LeftButton);
        hourAfter = multi->SelectedHour();
        QTest::mouseClick(multi->Window(), Qt::LeftButton, {}, QPoint(273, 52));
        afterClick1 = multi->SelectedMinute();
        QTest::mouseClick(multi->Window(), Qt::LeftButton, {}, QPoint(272, 52));
        afterClick0 = multi->SelectedMinute();
        QTest::mouseClick(multi->Window(), Qt::LeftButton, {}, QPoint(300, 52));   // minute 3: nothing there
        afterEmpty = multi->SelectedMinute();
        QTest::mouseClick(multi->Window()->HourButton(10), Qt::LeftButton);

        PlaybackProbe probe;
        QTest::mouseClick(multi->Window()->OkButton(), Qt::LeftButton);   // returns once the panes loaded
        calls = probe.dlg.calls;
        split = probe.dlg.split;
        savedSplit = probe.dlg.savedSplit;
        layoutIndex = probe.dlg.layoutIndex;
        for (int v = 64; v < 72; ++v)
            flagsSet += m.GetSyncGroups().GetSearchMode(v);
        hidden = !multi->Window()->isVisible() && multi->searchFlag == 0;
        released = !multi->Holding() && multi->Peer() == -1;
        waitGone = WaitFor([&] { return livetest::WaitBoxGone(m); }, 5000);
        log = sim.log();
    });

    ExpectLoaded(l, 20);
    EXPECT_EQ(hourEmpty, 10);
    EXPECT_EQ(hourAfter, 11);
    EXPECT_EQ(afterClick1, 1);
    EXPECT_EQ(afterClick0, 0);
    EXPECT_EQ(afterEmpty, 0);
    // Kind 21 asked on the 8 parts, never kind 12; then a head of every channel on every part.
    EXPECT_EQ(Count(log, "event search 21 part "), 8);
    EXPECT_EQ(Count(log, "event search 12 part "), 0);
    EXPECT_EQ(Count(log, "event search 9 part "), 8);
    ExpectPartInBothFields(log, {9, 21});
    int heads = 0;
    for (int r : Requesters(log, "18 "))
        heads += r == 99;
    EXPECT_EQ(heads, 64);
    EXPECT_NE(log.find("event search 18 part 7 channel 7 date 20240315 time 0 0 offset 0 size 512 requester 99 "),
              std::string::npos);
    // Ok: 9 panes, the shared view (85), then the pane views in order.
    EXPECT_EQ(split, 9);
    EXPECT_EQ(savedSplit, 9);
    EXPECT_EQ(layoutIndex, 15);
    EXPECT_EQ(calls, (std::vector<std::string>{"reset", "layout 9 0", "play"}));
    EXPECT_EQ(flagsSet, 8);
    std::vector<int> panes;
    bool shared = false;
    for (int r : Requesters(log)) {
        shared = shared || r == 85;
        if (r >= 64 && r < 72 && (panes.empty() || panes.back() != r))
            panes.push_back(r);
    }
    EXPECT_TRUE(shared);
    EXPECT_EQ(panes, (std::vector<int>{64, 65, 66, 67, 68, 69, 70, 71}));
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(released);
    EXPECT_TRUE(waitGone);
}

// Firmware 3.18: kind 12, each word three minutes. Opened from the
// recorder list in search mode.
TEST(LiveMultiSearch, Firmware318MarksThreeMinutesAWord) {
    livetest::LinkLiveProgramFiles();
    MinuteMap minutes;
    vxtest::DvrSim sim(Config(8, 2, "3.18", RecordedDay(318, &minutes)));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 8}}));
    Loaded l;
    std::string log;
    std::vector<std::pair<std::string, std::vector<int>>> months;
    int checkedDay = -1;
    livetest::RunMainWindow([&](CMainDlg& m) {
        if (livetest::ConnectRecorder(m, 8) < 0)
            return;
        l = OpenAndLoad(m, true);
        if (l.okEnabled)
            ExpectMap(l.shot, minutes, l.minute);
        // The month buttons: April has no day, February the 10th; back in
        // March the chosen 15th is marked again.
        SearchMultiWindow* w = Multi()->Window();
        QTest::mouseClick(w->NextButton(), Qt::LeftButton);
        months.push_back({w->MonthText()->text().toStdString(), EnabledDays(*Multi())});
        QTest::mouseClick(w->PrevButton(), Qt::LeftButton);
        QTest::mouseClick(w->PrevButton(), Qt::LeftButton);
        months.push_back({w->MonthText()->text().toStdString(), EnabledDays(*Multi())});
        QTest::mouseClick(w->NextButton(), Qt::LeftButton);
        months.push_back({w->MonthText()->text().toStdString(), EnabledDays(*Multi())});
        for (int s = 0; s < multisearch::kCalendarSlots; ++s)
            if (w->DayButton(s)->GetCheck())
                checkedDay = w->DayButton(s)->text().toInt();
        log = sim.log();
        QTest::mouseClick(Multi()->Window()->CloseButton(), Qt::LeftButton);
    });
    ExpectLoaded(l, 18);
    EXPECT_EQ(months, (std::vector<std::pair<std::string, std::vector<int>>>{
                          {"2024 - 04", {}}, {"2024 - 02", {10}}, {"2024 - 03", {14, 15}}}));
    EXPECT_EQ(checkedDay, 15);
    EXPECT_EQ(Count(log, "event search 12 part "), 8);
    EXPECT_EQ(Count(log, "event search 21 part "), 0);
}

namespace {

// "Ok" waiting for pane view 65, whose camera's index replies come late:
// the recorder goes away once the view asked (drop), or the wait runs out
// of its bound (the time scale shortens it). The wait ends either way and
// leaves no wait box up.
struct SlowPane {
    bool opened = false, okEnabled = false, dropped = false, waitGone = false, connected = true;
    int stillLoading = -1;   // pane view 65's worker after "Ok"
    bool released = false;   // the search closed, its buffers freed
    std::string log;
    std::vector<std::string> calls;
};

SlowPane RunSlowPane(bool drop) {
    SlowPane r;
    livetest::LinkLiveProgramFiles();
    // Camera 1 alone recorded.
    auto sim = std::make_unique<vxtest::DvrSim>(
        Config(4, 1, "3.20", RecordedDay(319, nullptr, "1"), "slow_channel = 1\nslow_ms = 60000\n"));
    if (!sim->port())
        return r;
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim->port(), 4}}));
    livetest::RunMainWindow([&](CMainDlg& m) {
        if (livetest::ConnectRecorder(m, 4) < 0)
            return;
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        r.opened = OpenFromTree(m);
        VXSearchMulti* multi = Multi();
        if (!r.opened)
            return;
        WaitFor([&] { return !multi->Loading() && livetest::WaitBoxGone(m); }, 20000);
        if (!ClickDay(*multi, 15))
            return;
        r.okEnabled = WaitFor([&] { return multi->Window()->OkButton()->isEnabled() && livetest::WaitBoxGone(m); }, 20000);
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (drop && sim && sim->log().find("requester 65 ") != std::string::npos) {
                r.log = sim->log();
                sim.reset();
                r.dropped = true;
            }
        });
        watch.start(20);
        if (!drop) {
            setenv("VX_TIME_SCALE", "0.02", 1);
            vx::reloadTimeScaleForTests();
        }
        PlaybackProbe probe;
        QTest::mouseClick(multi->Window()->OkButton(), Qt::LeftButton);
        unsetenv("VX_TIME_SCALE");
        vx::reloadTimeScaleForTests();
        watch.stop();
        r.calls = probe.dlg.calls;
        r.stillLoading = GetRecordWindows().TileView(65)->playing.load();
        r.released = multi->searchFlag == 0 && !multi->Holding() && !multi->Window()->isVisible();
        if (sim)
            r.log = sim->log();
        r.connected = !WaitFor([&] { return !dvr->GetNetServer().IsConnected(); }, drop ? 5000 : 200);
        r.waitGone = WaitFor([&] { return livetest::WaitBoxGone(m); }, 5000);
    });
    return r;
}

} // namespace

TEST(LiveMultiSearch, ARecorderDroppedDuringOkEndsTheWait) {
    const SlowPane r = RunSlowPane(true);
    EXPECT_TRUE(r.opened);
    EXPECT_TRUE(r.okEnabled);
    EXPECT_TRUE(r.dropped);
    EXPECT_FALSE(r.connected);
    EXPECT_TRUE(r.waitGone);
    EXPECT_TRUE(r.released);
    EXPECT_EQ(r.log.find("requester 66 "), std::string::npos);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"reset", "layout 4 0"}));   // no play without the recorder
}

TEST(LiveMultiSearch, APaneViewThatNeverFinishesIsGivenUpAfterItsBound) {
    const SlowPane r = RunSlowPane(false);
    EXPECT_TRUE(r.opened);
    EXPECT_TRUE(r.okEnabled);
    EXPECT_TRUE(r.connected);
    EXPECT_TRUE(r.waitGone);
    EXPECT_TRUE(r.released);
    EXPECT_NE(r.log.find("requester 65 "), std::string::npos);
    EXPECT_EQ(r.stillLoading, 1);   // the wait ended by its bound, not by the view
    EXPECT_EQ(r.calls, (std::vector<std::string>{"reset", "layout 4 0", "play"}));
}

// A reply that comes after "Close" (the wait box's Cancel while the days
// load) freed the buffers is dropped: no next part is asked and nothing
// reaches the calendar.
TEST(LiveMultiSearch, RepliesAfterCloseAreDropped) {
    livetest::LinkLiveProgramFiles();
    vxtest::DvrSim sim(Config(4, 2, "3.20", RecordedDay(319, nullptr), "slow_channel = 0\nslow_ms = 1500\n"));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));
    bool opened = false, answered = false, holding = true;
    std::vector<std::string> days{"x"};
    std::vector<int> enabled{-1};
    livetest::RunMainWindow([&](CMainDlg& m) {
        if (livetest::ConnectRecorder(m, 4) < 0)
            return;
        opened = OpenFromTree(m);
        if (!opened)
            return;
        // The wait box holds the window; its Cancel closes the search.
        if (!m.GetWaitBox()->isVisible())
            return;
        QTest::mouseClick(m.GetWaitBox()->CancelButton(), Qt::LeftButton);
        auto replies = [&] {
            int n = 0;
            for (const vxtest::SimPacket& p : sim.packets())
                n += !p.fromClient && p.command == 32;
            return n;
        };
        answered = WaitFor([&] { return replies() > 0; }, 10000);
        QTest::qWait(300);
        days = Multi()->DayList();
        enabled = EnabledDays(*Multi());
        holding = Multi()->Holding();
    });
    EXPECT_TRUE(opened);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(days.empty());
    EXPECT_TRUE(enabled.empty());
    EXPECT_FALSE(holding);
    EXPECT_EQ(Count(sim.log(), "event search 9 part 1 "), 0);
}

namespace {

// The day-list reply of a web-CGI recorder: 32-byte records, big-endian
// (0, T1, T2, channel mask) and 16 bytes more, T1 as seconds since 1970.
std::string WebDayList() {
    const std::string path = vxtest::sandboxPath("days", ".bin");
    std::string r;
    auto rec = [&](std::uint32_t t, std::uint32_t mask) {
        const std::uint32_t w[4] = {0, t, 0xFFFFFFFFu, mask};
        for (std::uint32_t v : w)
            for (int s = 24; s >= 0; s -= 8)
                r += char(v >> s);
        r += std::string(16, '\0');
    };
    rec(1710498600u, 0x1);   // 2024-03-15 10:30, camera 1
    rec(1710499620u, 0x2);   // 10:47, camera 2
    rec(1710576300u, 0x1);   // 2024-03-16 08:05
    vxtest::writeFile(path, r);
    return path;
}

} // namespace

// A web-CGI recorder: the days of its day list, a day's minutes through
// the link's day map, and "Ok" posting the playback stream from the chosen
// minute with the cameras' mask.
TEST(LiveMultiSearch, AWebCgiRecorderShowsItsDaysAndOkStreamsItsCameras) {
    livetest::LinkLiveProgramFiles();
    setenv("TZ", "Asia/Tokyo", 1);   // the recorder's times are UTC whatever the zone
    tzset();
    vxtest::WebCgiSim sim("password = 1234\nchannels = 2\nsize = 352x288\ndaylist = " + WebDayList());
    ASSERT_GT(sim.port(), 0);
    std::string tree = livetest::TreeFile("Site_One", {{"Web_Gate", sim.port(), 2}});
    const std::string plain = "MODELTYPE    0";
    tree.replace(tree.find(plain), plain.size(), "MODELTYPE    1");
    vxtest::writeFile("prog/TreeConfig.ini", tree);

    bool connected = false, opened = false, okEnabled = false, posted = false;
    std::vector<std::string> days;
    std::vector<int> enabled;
    QString month, time;
    int hour = -1, minute = -1, v0 = -1, v1 = -1, other = -1;
    int playMode = 0, mask = 0, date = 0, first = 0, last = 0;
    std::vector<std::string> calls;
    livetest::RunMainWindow([&](CMainDlg& m) {
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        livetest::PressConnectInList(m, dvr);
        connected = WaitFor([&] { return dvr->GetNetServer().IsConnected(); }, 20000);
        if (!connected)
            return;
        opened = OpenFromTree(m);
        VXSearchMulti* multi = Multi();
        if (!opened)
            return;
        WaitFor([&] { return multi->DayList().size() == 2 && livetest::WaitBoxGone(m); }, 15000);
        days = multi->DayList();
        month = multi->Window()->MonthText()->text();
        enabled = EnabledDays(*multi);
        if (!ClickDay(*multi, 15))
            return;
        WaitFor([&] { return multi->Window()->OkButton()->isEnabled() && livetest::WaitBoxGone(m); }, 10000);
        okEnabled = multi->Window()->OkButton()->isEnabled();
        hour = multi->SelectedHour();
        minute = multi->SelectedMinute();
        time = multi->Window()->TimeText()->text();
        const multisearch::Tables t = multi->TablesCopy();
        v0 = t.hourMap[0][10][30];
        v1 = t.hourMap[1][10][47];
        other = t.hourMap[0][10][31] + t.hourMap[1][10][30];
        multi->Window()->grab().save(QString::fromStdString(vxtest::outputPath("live_multi_search_webcgi.png")));

        PlaybackProbe probe;
        QTest::mouseClick(multi->Window()->OkButton(), Qt::LeftButton);
        calls = probe.dlg.calls;
        playMode = probe.dlg.playMode;
        mask = probe.dlg.channelMask;
        date = probe.dlg.httpDate;
        first = probe.dlg.firstTime;
        last = probe.dlg.lastTime;
        posted = WaitFor([&] {
            for (const std::string& b : sim.lines("body"))
                if (b.rfind("MODE=2&", 0) == 0)
                    return true;
            return false;
        }, 10000);
    });
    unsetenv("TZ");
    tzset();
    ASSERT_TRUE(connected);
    EXPECT_TRUE(opened);
    EXPECT_EQ(days, (std::vector<std::string>{"20240315", "20240316"}));
    EXPECT_EQ(month, QStringLiteral("2024 - 03"));
    EXPECT_EQ(enabled, (std::vector<int>{15, 16}));
    EXPECT_TRUE(okEnabled);
    EXPECT_EQ(hour, 10);
    EXPECT_EQ(minute, 30);
    EXPECT_EQ(time, QStringLiteral("10:30:00"));
    EXPECT_EQ(v0, 1);
    EXPECT_EQ(v1, 1);
    EXPECT_EQ(other, 0);
    ASSERT_TRUE(posted);
    std::string body;
    for (const std::string& b : sim.lines("body"))
        if (b.rfind("MODE=2&", 0) == 0)
            body = b;
    EXPECT_EQ(body.rfind("MODE=2&STARTTIME=240315103000&", 0), 0u) << body;
    EXPECT_NE(body.find("CH=0003"), std::string::npos) << body;
    EXPECT_EQ(body.find("ENDTIME"), std::string::npos) << body;
    std::vector<std::string> expected{"reset", "layout 16 0"};
    for (int k = 0; k < 16; ++k)
        expected.push_back("clear " + std::to_string(k));
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(playMode, CPlaybackDlg::kForward);
    EXPECT_EQ(mask, 0x3);
    EXPECT_EQ(date, 240315);
    EXPECT_EQ(first, 103000);
    EXPECT_EQ(last, 104701);
}

namespace {

struct PaneDay {
    std::string data;
    std::vector<std::vector<VXSearchView::Shown>> frames;   // per channel, as a reader finds them
    std::vector<std::vector<QImage>> pictures;              // ffmpeg's decode of each
};

// Three seconds at 10 frames a second from 10:20:00 on channels 0-3 of a
// recorder of the device class, each channel a picture of its own hue.
PaneDay PanesDay(int deviceClass, int channels) {
    constexpr int kW = 352, kH = 240, kFrames = 30;
    PaneDay d;
    const std::string dir = vxtest::sandbox().root;
    std::string cameras;
    for (int c = 0; c < channels; ++c) {
        const std::string stream = dir + "/ch" + std::to_string(c) + ".h264";
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" +
                                 std::to_string(kH) + ":rate=10 -vf hue=h=" + std::to_string(c * 80) + " -frames:v " +
                                 std::to_string(kFrames) +
                                 " -c:v libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p -f h264 '" + stream + "'";
        EXPECT_EQ(std::system(make.c_str()), 0);
        d.pictures.push_back(livetest::DecodedPictures(stream, kW, kH));
        cameras += std::string(c ? ", " : "") + R"({"channel": )" + std::to_string(c) + R"(, "stream": ")" + stream + "\"}";
    }
    d.data = dir + "/recorded";
    vxtest::writeFile("day.json", R"({"class": )" + std::to_string(deviceClass) +
                                      R"(, "day": "20240315", "channels": [)" + cameras +
                                      R"(], "fps": 10, "start": "102000", "parts": 4})");
    const vxtest::CommandResult r = vxtest::runCommand("python3 '" + vxtest::sourceDir() + "/tools/dvrsim/recorded_day.py' '" +
                                                       d.data + "' '" + dir + "/day.json'");
    EXPECT_TRUE(r.ok);
    std::istringstream in(r.out);
    VXSearchView::Shown s;
    int index, key;
    d.frames.resize(std::size_t(channels));
    for (std::size_t row = 0; in >> s.part >> s.time >> index >> key >> s.offset >> s.length; ++row)
        d.frames[std::min(row / kFrames, std::size_t(channels - 1))].push_back(s);
    return d;
}

} // namespace

class MultiSearchPanes : public ::testing::TestWithParam<int> {};

// Both index layouts: the multi search of the recorder's day, "Ok", and the
// playback window's panes play each camera to its last frame, every frame
// in order, the last picture of each pane ffmpeg's decode of its channel.
TEST_P(MultiSearchPanes, OkPlaysEveryCameraInItsPaneAsFfmpegDecodesIt) {
    constexpr int kChannels = 4;
    livetest::LinkLiveProgramFiles();
    const PaneDay day = PanesDay(GetParam(), kChannels);
    ASSERT_EQ(day.frames.size(), std::size_t(kChannels));
    vxtest::DvrSim sim(Config(kChannels, GetParam(), "3.18", day.data));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), kChannels}}));

    bool okEnabled = false;
    std::vector<std::vector<VXSearchView::Shown>> shown(kChannels);
    std::vector<double> psnr(kChannels, 0.0);
    std::string log;
    livetest::RunMainWindow([&](CMainDlg& m) {
        if (livetest::ConnectRecorder(m, kChannels) < 0 || !OpenFromTree(m))
            return;
        VXSearchMulti* multi = Multi();
        WaitFor([&] { return !multi->Loading() && !multi->DayList().empty() && livetest::WaitBoxGone(m); }, 20000);
        if (!ClickDay(*multi, 15))
            return;
        okEnabled = WaitFor([&] { return multi->Window()->OkButton()->isEnabled() && livetest::WaitBoxGone(m); }, 30000);
        if (!okEnabled)
            return;
        QTest::mouseClick(multi->Window()->OkButton(), Qt::LeftButton);   // returns once the panes loaded
        VXPlaybackDlg& dlg = *m.GetPlaybackDlg();
        for (int k = 0; k < kChannels; ++k) {
            auto* view = static_cast<VXSearchView*>(GetRecordWindows().TileView(kRecordingSlots + k));
            WaitFor([&] { return view->playState == VXSearchView::kAtEnd && view->playing == 0; }, 20000);
            shown[std::size_t(k)] = view->ShownFrames();
            const auto& frames = day.frames[std::size_t(k)];
            if (shown[std::size_t(k)].empty() || !(shown[std::size_t(k)].back() == frames.back()))
                continue;
            const QImage got = livetest::PanePicture(*dlg.Pane(k));
            psnr[std::size_t(k)] = got.size() == QSize(352, 240) ? livetest::Psnr(got, day.pictures[std::size_t(k)].back()) : 0;
            std::printf("pane %d: %dx%d picture, PSNR %.1f dB\n", k, got.width(), got.height(), psnr[std::size_t(k)]);
        }
        WaitFor([] { return false; }, 300);
        dlg.grab().save(QString::fromStdString(vxtest::outputPath("multi_search_panes_" + std::to_string(GetParam()) + ".png")));
        dlg.hide();
        log = sim.log();
    });

    ASSERT_TRUE(okEnabled);
    for (int k = 0; k < kChannels; ++k) {
        const auto& s = shown[std::size_t(k)];
        const auto& frames = day.frames[std::size_t(k)];
        ASSERT_FALSE(s.empty()) << "pane " << k;
        // From the first picture the pane showed, every frame of the channel in order.
        const auto first = std::find(frames.begin(), frames.end(), s.front());
        ASSERT_NE(first, frames.end()) << "pane " << k;
        EXPECT_EQ(s, std::vector<VXSearchView::Shown>(first, frames.end())) << "pane " << k;
        EXPECT_GT(psnr[std::size_t(k)], 30.0) << "pane " << k;
    }
    ExpectPartInBothFields(log, GetParam() == 1 ? std::vector<int>{9, 11, 12} : std::vector<int>{9, 12});
}

INSTANTIATE_TEST_SUITE_P(IndexFormats, MultiSearchPanes, ::testing::Values(1, 2));
