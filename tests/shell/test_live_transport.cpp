// The search control panel and its time slider in the real main window
// against a simulated recorder whose day holds the same minute and a half
// on three channels: three tiles play it, two are selected, and the
// panel's buttons and slider steer those two alone.
#include <gtest/gtest.h>

#include <QStyle>
#include <QLabel>
#include <QStyleOptionSlider>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "controls/owner_draw_menu.h"
#include "controls/skin_button.h"
#include "link/search_panel_host.h"
#include "record/search_control.h"
#include "record/search_view.h"
#include "record/time_slider.h"
#include "shell/msg_dlg.h"
#include "tests/shell/live_road_support.h"

using maintest::WaitFor;
namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 900;   // 90 s at 10 a second from 23:56:30
constexpr int kChannels = 3;

struct Day {
    std::string data;
    std::vector<VXSearchView::Shown> frames;
};

// Channel 0's recording made by ffmpeg and the generator; channels 1 and 2
// share its frames through copies of its index and its marks in the record
// maps.
Day MakeDay() {
    Day d;
    const std::string dir = vxtest::sandbox().root;
    const std::string stream = dir + "/day.h264";
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=352x240:rate=10 -frames:v " +
                             std::to_string(kFrames) + " -c:v libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p"
                             " -f h264 '" + stream + "'";
    EXPECT_EQ(std::system(make.c_str()), 0);
    d.data = dir + "/recorded";
    std::ofstream(dir + "/day.json") << R"({"class": 2, "day": "20240315", "channel": 0, "stream": ")" << stream
                                     << R"(", "fps": 10, "start": "235630", "parts": 4})";
    const std::string gen = "python3 '" + vxtest::sourceDir() +
                            "/tools/dvrsim/recorded_day.py' '" + d.data + "' '" + dir + "/day.json' > '" + dir +
                            "/day.txt'";
    EXPECT_EQ(std::system(gen.c_str()), 0);
    std::istringstream in(vxtest::readFile(dir + "/day.txt"));
    VXSearchView::Shown s;
    int index, key;
    while (in >> s.part >> s.time >> index >> key >> s.offset >> s.length)
        d.frames.push_back(s);
    for (int p = 0; p < 4; ++p) {
        const fs::path day = fs::path(d.data) / ("part" + std::to_string(p)) / "20240315";
        if (fs::exists(day / "idx00.bin"))
            for (int c = 1; c < kChannels; ++c)
                fs::copy_file(day / "idx00.bin", day / ("idx0" + std::to_string(c) + ".bin"));
        std::string map = vxtest::readFile((day / "k12.bin").string());
        for (std::size_t w = 0; w + 1 < map.size(); w += 2)
            if (map[w] & 1)
                map[w] = char(map[w] | 0x06);
        std::ofstream(day / "k12.bin", std::ios::binary | std::ios::trunc) << map;
    }
    return d;
}

struct SliderAccess : QSlider {
    using QSlider::initStyleOption;
};

// The slider dragged by its handle to position and released there.
void DragTo(QSlider& s, int position) {
    QStyleOptionSlider opt;
    static_cast<SliderAccess&>(s).initStyleOption(&opt);
    const QPoint handle = s.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, &s).center();
    QTest::mousePress(&s, Qt::LeftButton, {}, handle);
    s.setSliderPosition(position);
    QTest::mouseRelease(&s, Qt::LeftButton, {}, handle);
}

// The index reads the simulator answered after the first `from` bytes of
// its log: (channel, offset).
std::vector<std::pair<int, long>> IndexReads(const std::string& log, std::size_t from) {
    std::vector<std::pair<int, long>> out;
    std::istringstream in(log.substr(std::min(from, log.size())));
    std::string line;
    while (std::getline(in, line)) {
        const auto at = line.find("event search 18 ");
        if (at == std::string::npos)
            continue;
        std::istringstream f(line.substr(at + 16));
        std::string w;
        int channel = -1;
        long offset = -1;
        while (f >> w) {
            if (w == "channel")
                f >> channel;
            else if (w == "offset")
                f >> offset;
        }
        out.push_back({channel, offset});
    }
    return out;
}

// The simulator answered a search of this kind for the requester after
// the first `from` bytes of its log.
bool RequesterAsked(const std::string& log, std::size_t from, int kind, int requester) {
    std::istringstream in(log.substr(std::min(from, log.size())));
    std::string line;
    const std::string head = "event search " + std::to_string(kind) + " ";
    const std::string tail = " requester " + std::to_string(requester) + " ";
    while (std::getline(in, line))
        if (line.find(head) != std::string::npos && line.find(tail) != std::string::npos)
            return true;
    return false;
}

// Index records of the seconds of minute hh:mm (class 2: 512 + 16 s).
bool InMinute(long offset, int hh, int mm) {
    const long first = 512 + 16L * (hh * 3600 + mm * 60);
    return offset >= first && offset < first + 16 * 60;
}

} // namespace

namespace {

int SecondOf(const std::string& hhmmss) {
    const int t = std::atoi(hhmmss.c_str());
    return t / 10000 * 3600 + t / 100 % 100 * 60 + t % 100;
}

} // namespace

TEST(LiveTransport, PanelAndSliderSteerOnlyTheSelectedPlayingTiles) {
    livetest::LinkLiveProgramFiles();
    const Day day = MakeDay();
    ASSERT_EQ(day.frames.size(), std::size_t(kFrames));
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) + "device_class = 2\n[search]\ndata = " +
                       day.data + "\n");
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));

    struct Seen {
        int group0 = -2, group1 = -2, group2 = -2;
        int state0 = -1, state1 = -1, state2 = -1, playing2 = -1;
        bool boxOpenAfter = true;
    };
    Seen play, fast, pause, slid, start, none;
    bool pauseOpenedBox = true, sameOpenedBox = true;
    std::vector<std::pair<int, long>> seekReads, sameReads;
    std::string time0, time1;
    std::string panelTime, viewTime;
    std::vector<VXSearchView::Shown> first0;
    bool reopen0 = false, reopen1 = true;
    livetest::RunMainWindow([&](CMainDlg& m) {
        if (livetest::ConnectRecorder(m, 4) < 0)
            return;
        CCameoPanel& wall = *m.GetCameoPanel();
        CMsgDlg& box = *m.GetWaitBox();
        VXSearchView* v[kChannels];
        for (int t = 0; t < kChannels; ++t) {
            v[t] = static_cast<VXSearchView*>(GetRecordWindows().TileView(t));
            livetest::ChooseFromTileMenu(wall, t, cameo::kCmdSearch);
            if (!WaitFor([&] { return v[t]->Month() == 3 && v[t]->PendingRequest() == -1; }, 10000))
                return;
            SearchViewWindow* w = v[t]->Window();
            for (int s = 0; s < searchview::kCalendarSlots; ++s)
                if (w->DayButton(s)->text() == QStringLiteral("15"))
                    QTest::mouseClick(w->DayButton(s), Qt::LeftButton);
            if (!WaitFor([&] { return w->OkButton()->isEnabled(); }, 10000))
                return;
            w->Slider()->setValue(23 * 60 + 56);
            QTest::mouseClick(w->OkButton(), Qt::LeftButton);
            if (!WaitFor([&] { return v[t]->playing == 0 && v[t]->PictureShown(); }, 10000))
                return;
            WaitFor([&] { return !box.isVisible(); }, 5000);
        }
        // The panel from the wall's menu.
        livetest::ChooseFromTileMenu(wall, 2, cameo::kCmdSearchControl);
        auto* panel = m.GetSearchControl();
        if (!WaitFor([&] { return panel->isVisible(); }, 3000))
            return;
        auto click = [&](int id) {
            QTest::mouseClick(panel->Button(id), Qt::LeftButton);
        };
        auto seen = [&] {
            Seen s;
            s.boxOpenAfter = !WaitFor([&] { return !box.isVisible(); }, 10000);
            s.group0 = v[0]->groupNumber, s.group1 = v[1]->groupNumber, s.group2 = v[2]->groupNumber;
            s.state0 = v[0]->playState, s.state1 = v[1]->playState, s.state2 = v[2]->playState;
            s.playing2 = v[2]->playing;
            return s;
        };
        const QPoint at0 = wall.GetCameoRect(0)->ToQRect().center(), at1 = wall.GetCameoRect(1)->ToQRect().center(),
                     at2 = wall.GetCameoRect(2)->ToQRect().center();
        // Tile 2 alone plays, then tiles 0 and 1 together.
        QTest::mouseClick(&wall, Qt::LeftButton, {}, at2);
        click(CSearchControl::kPlay);
        WaitFor([&] { return !box.isVisible(); }, 10000);
        QTest::mouseClick(&wall, Qt::LeftButton, {}, at0);
        QTest::mouseClick(&wall, Qt::LeftButton, Qt::ControlModifier, at1);
        click(CSearchControl::kPlay);
        play = seen();
        // The panel's time follows the first selected tile while it plays.
        WaitFor([&] {
            panel->FollowPlayingTile();
            panelTime = panel->TimeText()->text().remove(u':').toStdString();
            viewTime = v[0]->GetCurrentTime();
            return panelTime != "000000";
        }, 10000);
        click(CSearchControl::kFastFwd);
        fast = seen();
        click(CSearchControl::kPause);
        pauseOpenedBox = box.isVisible();
        pause = seen();

        // The slider at 479 seeks both to 23:57:00.
        std::size_t mark = sim.log().size();
        DragTo(*panel->Slider(), 479);
        WaitFor([&] { return !box.isVisible(); }, 10000);
        WaitFor([&] { return v[0]->playing == 0 && v[1]->playing == 0; }, 10000);
        slid = seen();
        seekReads = IndexReads(sim.log(), mark);
        time0 = v[0]->GetCurrentTime(), time1 = v[1]->GetCurrentTime();
        mark = sim.log().size();
        DragTo(*panel->Slider(), 479);
        sameOpenedBox = box.isVisible();
        QTest::qWait(300);
        sameReads = IndexReads(sim.log(), mark);

        v[0]->ClearShownFrames();
        click(CSearchControl::kFirst);
        start = seen();
        WaitFor([&] { return v[0]->playing == 0 && !v[0]->ShownFrames().empty(); }, 10000);
        first0 = v[0]->ShownFrames();
        panel->grab().save(QString::fromStdString(vxtest::outputPath("search_control.png")));

        // The hidden 1131 opens the first qualifying tile's view again, and
        // only that one: it asks for the recorder's days.
        mark = sim.log().size();
        panel->Button(CSearchControl::kReopen)->click();
        WaitFor([&] { return RequesterAsked(sim.log(), mark, 9, 0); }, 5000);
        WaitFor([&] { return v[0]->PendingRequest() == -1 && !box.isVisible(); }, 10000);
        reopen0 = RequesterAsked(sim.log(), mark, 9, 0);
        reopen1 = RequesterAsked(sim.log(), mark, 9, 1);

        // Nothing selected: the box closes at once and no view changes.
        QTest::mouseClick(&wall, Qt::LeftButton, Qt::ControlModifier, at0);
        QTest::mouseClick(&wall, Qt::LeftButton, Qt::ControlModifier, at1);
        click(CSearchControl::kPlay);
        none.boxOpenAfter = box.isVisible();
        none.state0 = v[0]->playState, none.state1 = v[1]->playState;
        none.state2 = v[2]->playState, none.playing2 = v[2]->playing;
    });

    // ">": the two share a new group, not tile 2's.
    ASSERT_EQ(panelTime.size(), 6u) << panelTime;
    EXPECT_LE(std::abs(SecondOf(panelTime) - SecondOf(viewTime)), 1) << panelTime << " " << viewTime;
    EXPECT_FALSE(play.boxOpenAfter);
    EXPECT_GE(play.group0, 0);
    EXPECT_EQ(play.group0, play.group1);
    EXPECT_NE(play.group0, play.group2);
    EXPECT_EQ(play.state0, VXSearchView::kForward);
    EXPECT_EQ(play.state1, VXSearchView::kForward);
    // ">>": another new group for both; tile 2 goes on playing.
    EXPECT_FALSE(fast.boxOpenAfter);
    EXPECT_EQ(fast.group0, fast.group1);
    EXPECT_NE(fast.group0, play.group0);
    EXPECT_EQ(fast.state0, VXSearchView::kFastForward);
    EXPECT_EQ(fast.state1, VXSearchView::kFastForward);
    EXPECT_EQ(fast.state2, VXSearchView::kForward);
    EXPECT_EQ(fast.playing2, 1);
    // "||": no wait box.
    EXPECT_FALSE(pauseOpenedBox);
    EXPECT_EQ(pause.group0, pause.group1);
    EXPECT_EQ(pause.state0, VXSearchView::kPaused);
    EXPECT_EQ(pause.state1, VXSearchView::kPaused);
    EXPECT_EQ(pause.state2, VXSearchView::kForward);
    EXPECT_EQ(pause.playing2, 1);
    // The slider: both channels' index reads of 23:57 (tile 2 reads its
    // own as it plays through that minute).
    EXPECT_EQ(time0, "235700");
    EXPECT_EQ(time1, "235700");
    bool read[kChannels] = {};
    for (auto [channel, offset] : seekReads) {
        ASSERT_GE(channel, 0);
        ASSERT_LT(channel, kChannels);
        if (InMinute(offset, 23, 57))
            read[channel] = true;
    }
    EXPECT_TRUE(read[0]);
    EXPECT_TRUE(read[1]);
    EXPECT_EQ(slid.state2, VXSearchView::kForward);
    EXPECT_EQ(slid.playing2, 1);
    EXPECT_FALSE(sameOpenedBox);
    EXPECT_TRUE(sameReads.empty());
    // "|<": the first picture of the day.
    EXPECT_FALSE(start.boxOpenAfter);
    EXPECT_EQ(start.group0, start.group1);
    ASSERT_FALSE(first0.empty());
    EXPECT_EQ(first0.back(), day.frames.front());
    EXPECT_EQ(start.state2, VXSearchView::kForward);
    EXPECT_TRUE(reopen0);
    EXPECT_FALSE(reopen1);
    // Nothing selected.
    EXPECT_FALSE(none.boxOpenAfter);
    EXPECT_EQ(none.state1, start.state1);
    EXPECT_EQ(none.state2, VXSearchView::kForward);
    EXPECT_EQ(none.playing2, 1);
}

namespace {

// Search on tile t, the 15th, the minute and "Ok"; true once its first
// picture is shown.
bool OpenTile(CMainDlg& m, int t, int minute) {
    CCameoPanel& wall = *m.GetCameoPanel();
    auto* v = static_cast<VXSearchView*>(GetRecordWindows().TileView(t));
    livetest::ChooseFromTileMenu(wall, t, cameo::kCmdSearch);
    if (!WaitFor([&] { return v->Month() == 3 && v->PendingRequest() == -1; }, 10000))
        return false;
    SearchViewWindow* w = v->Window();
    for (int s = 0; s < searchview::kCalendarSlots; ++s)
        if (w->DayButton(s)->text() == QStringLiteral("15"))
            QTest::mouseClick(w->DayButton(s), Qt::LeftButton);
    if (!WaitFor([&] { return w->OkButton()->isEnabled(); }, 10000))
        return false;
    w->Slider()->setValue(minute);
    QTest::mouseClick(w->OkButton(), Qt::LeftButton);
    return WaitFor([&] { return v->playing == 0 && v->PictureShown(); }, 10000) &&
           WaitFor([&] { return !m.GetWaitBox()->isVisible(); }, 5000);
}


} // namespace

// Two tiles played together from the panel share a sync group: while the
// recorder answers channel 1's index reads 400 ms late (its second then
// takes 1.3 s to show), tile 0 waits for it and the two stay within a
// second of each other.
TEST(LiveTransport, SyncGroupHoldsBackTheTileAheadOfASlowedChannel) {
    livetest::LinkLiveProgramFiles();
    const Day day = MakeDay();
    ASSERT_EQ(day.frames.size(), std::size_t(kFrames));
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) + "device_class = 2\n[search]\ndata = " +
                       day.data + "\nlag_channel = 1\nlag_ms = 400\n");
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));

    int group0 = -2, group1 = -2, worst = -1, start = 0, end0 = 0, end1 = 0, pacing1 = -1;
    livetest::RunMainWindow([&](CMainDlg& m) {
        if (livetest::ConnectRecorder(m, 4) < 0)
            return;
        for (int t = 0; t < 2; ++t)
            if (!OpenTile(m, t, 23 * 60 + 56))
                return;
        VXSearchView* v[2] = {static_cast<VXSearchView*>(GetRecordWindows().TileView(0)),
                              static_cast<VXSearchView*>(GetRecordWindows().TileView(1))};
        start = SecondOf(v[0]->GetCurrentTime());
        CCameoPanel& wall = *m.GetCameoPanel();
        livetest::ChooseFromTileMenu(wall, 0, cameo::kCmdSearchControl);
        auto* panel = m.GetSearchControl();
        if (!WaitFor([&] { return panel->isVisible(); }, 3000))
            return;
        QTest::mouseClick(&wall, Qt::LeftButton, {}, wall.GetCameoRect(0)->ToQRect().center());
        QTest::mouseClick(&wall, Qt::LeftButton, Qt::ControlModifier, wall.GetCameoRect(1)->ToQRect().center());
        QTest::mouseClick(panel->Button(CSearchControl::kPlay), Qt::LeftButton);
        group0 = v[0]->groupNumber, group1 = v[1]->groupNumber;
        // Eight seconds of play, the two times read every 20 ms.
        for (int k = 0; k < 400; ++k) {
            QTest::qWait(20);
            const int a = SecondOf(v[0]->GetCurrentTime()), b = SecondOf(v[1]->GetCurrentTime());
            worst = std::max(worst, std::abs(a - b));
        }
        end0 = SecondOf(v[0]->GetCurrentTime());
        end1 = SecondOf(v[1]->GetCurrentTime());
        pacing1 = v[1]->PacingLevel();
        QTest::mouseClick(panel->Button(CSearchControl::kPause), Qt::LeftButton);
    });

    EXPECT_GE(group0, 0);
    EXPECT_EQ(group0, group1);
    std::printf("tiles from %d: tile 0 at +%d s, tile 1 at +%d s, apart at most %d s, pacing of tile 1 %d\n", start,
                end0 - start, end1 - start, worst, pacing1);
    // Both played (the slowed one at 1.3 s a second), never more than a second apart.
    EXPECT_GE(end1 - start, 3);
    EXPECT_GE(end0 - start, 3);
    EXPECT_LE(worst, 1);
}
