// The search view against the recorder simulator: its calendar, channel
// combo, day list and day maps, the timeline it draws, its transport
// refusals and its play thread's stop.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/record/search_view_support.h"

using namespace searchtest;

// Every month of 1900 to 2100: the slot of its first day and its length, as
// Python's calendar has them.
TEST(SearchCalendar, EveryMonthAgreesWithPython) {
    const std::string table =
        commandOutput("python3 -c 'import calendar\nfor y in range(1900, 2101):\n for m in range(1, 13):\n"
            "  w, n = calendar.monthrange(y, m); print(y, m, (w + 1) % 7, n)'");
    std::istringstream in(table);
    int y, m, first, days, months = 0;
    while (in >> y >> m >> first >> days) {
        ++months;
        ASSERT_EQ(searchview::FirstWeekday(y, m), first) << y << "-" << m;
        ASSERT_EQ(searchview::DaysInMonth(y, m), days) << y << "-" << m;
        const auto cells = searchview::CalendarDays(y, m);
        ASSERT_EQ(cells[std::size_t(first)], 1);
        ASSERT_EQ(cells[std::size_t(first + days - 1)], days);
        ASSERT_EQ(first == 0 ? 0 : cells[std::size_t(first - 1)], 0);
    }
    EXPECT_EQ(months, 201 * 12);
}

// Channel 17 of a 16-camera recorder: Cam01..Cam16 and IP_02; its day list
// asked part by part, its reads of the index as kind 19 on channel byte 1.
TEST(SearchView, IpCameraOfASixteenCameraRecorder) {
    const std::string data = DayMaps(R"({"parts": 4, "days": {"20240229": {}, "20240301": {"record": [[0, 100, 2]]}}})");
    vxtest::DvrSim sim(SimConfig("device_class = 1\nchannels = 16\n") + "[search]\ndata = " + data + "\n");
    Bound b(sim);
    ASSERT_TRUE(b.ok);
    b.view.OpenChannel(b.peer(), 17, kView, 0);
    QComboBox* combo = b.view.Window()->Combo();
    ASSERT_EQ(combo->count(), 17);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(combo->itemText(i), QString::asprintf("Cam%02d", i + 1));
    EXPECT_EQ(combo->itemText(16), QStringLiteral("IP_02"));
    EXPECT_EQ(combo->currentIndex(), 16);
    EXPECT_EQ(b.view.DrawnRow(), 1);
    EXPECT_EQ(b.view.FrameBufferSize(), 1572968u);
    EXPECT_FALSE(b.view.Window()->isVisible());

    b.view.ShowAndLoadInfo();
    EXPECT_TRUE(b.view.Window()->isVisible());
    ASSERT_TRUE(WaitFor([&] { return b.view.PendingRequest() == -1 && b.view.Month() == 3; }));
    EXPECT_EQ(Count(sim.log(), "event search 9 "), 4);
    EXPECT_EQ(b.view.DayList(), (std::vector<std::string>{"20240229", "20240301"}));
    EXPECT_EQ(b.view.Window()->MonthText()->text(), QStringLiteral("2024 - 03"));

    QTest::mouseClick(DayButton(b.view, 1), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return b.view.Window()->OkButton()->isEnabled(); }));
    QTest::mouseClick(b.view.Window()->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(sim.waitForLine("event search 19 "));
    EXPECT_EQ(Count(sim.log(), "event search 19 part 0 channel 1 date 20240301 time 0 0 offset 0 size 224 "), 1)
        << sim.log();
}

// The day list's marks and the selected day's mark across month changes.
TEST(SearchView, CalendarMarksFollowTheDayList) {
    const std::string data =
        DayMaps(R"({"parts": 4, "days": {"20231231": {}, "20240102": {}, "20240131": {}, "20240215": {}}})");
    vxtest::DvrSim sim(SimConfig("device_class = 1\n") + "[search]\ndata = " + data + "\n");
    Bound b(sim);
    ASSERT_TRUE(b.ok);
    b.view.OpenChannel(b.peer(), 0, kView, 0);
    b.view.ShowAndLoadInfo();
    ASSERT_TRUE(WaitFor([&] { return b.view.PendingRequest() == -1 && b.view.Month() == 2; }));
    b.view.OnPrevMonth();   // January 2024: the 2nd and the 31st hold recordings
    struct Case {
        int slot;   // 1 January 2024 is a Monday: slot 1
        const char* text;
        bool enabled;
    };
    for (const Case& c : {Case{0, "", false}, Case{1, "", false}, Case{2, "2", true}, Case{3, "", false},
                          Case{31, "31", true}, Case{32, "", false}, Case{41, "", false}}) {
        SCOPED_TRACE(c.slot);
        SkinButton* d = b.view.Window()->DayButton(c.slot);
        EXPECT_EQ(d->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(d->isEnabled(), c.enabled);
        EXPECT_EQ(d->GetCheck(), c.enabled ? 0 : 1);
    }
    QTest::mouseClick(DayButton(b.view, 31), Qt::LeftButton);
    EXPECT_EQ(b.view.SelectedDate(), "20240131");
    auto marks = [&] {
        std::vector<int> out;
        for (int s = 0; s < searchview::kCalendarSlots; ++s)
            if (b.view.Window()->DayButton(s)->GetMark())
                out.push_back(s);
        return out;
    };
    EXPECT_EQ(marks(), std::vector<int>{31});
    QTest::mouseClick(b.view.Window()->findChild<QWidget*>("1105"), Qt::LeftButton);   // December 2023
    EXPECT_EQ(b.view.Window()->MonthText()->text(), QStringLiteral("2023 - 12"));
    EXPECT_TRUE(marks().empty());
    EXPECT_EQ(DayButton(b.view, 31)->isEnabled(), true);
    QTest::mouseClick(b.view.Window()->findChild<QWidget*>("1006"), Qt::LeftButton);
    EXPECT_EQ(marks(), std::vector<int>{31});
    b.view.OnNextMonth();
    b.view.OnNextMonth();   // 2024-03
    b.view.OnPrevMonth();
    b.view.OnPrevMonth();
    EXPECT_EQ(marks(), std::vector<int>{31});
    // The year turns at both ends.
    for (int k = 0; k < 12; ++k)
        b.view.OnNextMonth();
    EXPECT_EQ(b.view.Window()->MonthText()->text(), QStringLiteral("2025 - 01"));
    EXPECT_TRUE(marks().empty());
}

// The timeline as drawn for channel 1 (x = 76 + 3c/10), filled from the
// record map and both forms of the event map.
TEST(SearchView, TimelinePixels) {
    // Channel 1 is bit 1; bit 0 (channel 0) marks slots that must not show.
    const std::string maps = R"({"parts": 4, "days": {
        "20240310": {"record": [[0, 0, 2], [1, 10, 2], [2, 479, 2], [0, 300, 1], [3, 600, 2], [0, 167, 2]],
                     "events": [[0, 5, 0, 0, [0, 0, 2]], [1, 12, 3, 1, [2]], [2, 0, 3, 0, [1]]]},
        "20240311": {"record": [[0, 20, 2]],
                     "events": [[3, 7, 30, 0, [0, 0, 0, 2]], [0, 8, 0, 0, [2, 0, 0, 0]], [1, 9, 0, 1, [1]]],
                     "long": true}}})";
    const std::string data = DayMaps(maps);
    vxtest::DvrSim sim(SimConfig("device_class = 1\nchannels = 4\n") + "[search]\ndata = " + data +
                       "\nfragment = 700\n");
    Bound b(sim);
    ASSERT_TRUE(b.ok);
    b.view.OpenChannel(b.peer(), 1, kView, 0);
    b.view.ShowAndLoadInfo();
    ASSERT_TRUE(WaitFor([&] { return b.view.PendingRequest() == -1 && b.view.Month() == 3; }));
    struct Pixel {
        int x;
        std::uint32_t rgb;
    };
    struct Day {
        int day;
        int position;
        std::vector<Pixel> pixels;
    };
    const std::vector<Day> days = {
        {10, 500, {{76, searchview::kBlue},    // slot 0
                   {79, searchview::kBlue},    // slot 10
                   {219, searchview::kBlue},   // slot 479
                   {220, searchview::kBlue},   // its closing line
                   {166, searchview::kGrey},   // slot 300 is channel 0's
                   {152, searchview::kGrey},   // slots 254-256: nothing
                   {76 + 120 * 3 / 10, searchview::kBlue},   // slot 600: bank 1, slot 120
                   {126, searchview::kGreen},  // the cursor; slot 167 lies under it
                   {106, searchview::kRed},    // 05:00, mask at +8
                   {76 + 241 * 3 / 10, searchview::kRed},    // 12:03 in bank 1
                   {77, searchview::kGrey}}},
        {11, 0, {{76, searchview::kGreen},     // cursor over slot 0
                 {82, searchview::kBlue},      // slot 20
                 {76 + 150 * 3 / 10, searchview::kRed},   // 07:30, mask at +18
                 {76 + 160 * 3 / 10, searchview::kRed},   // 08:00, mask at +12
                 {76 + 180 * 3 / 10, searchview::kGrey},  // 09:00 is channel 0's
                 {220, searchview::kGrey}}},
    };
    for (const Day& d : days) {
        SCOPED_TRACE(d.day);
        SkinButton* button = DayButton(b.view, d.day);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return b.view.Window()->OkButton()->isEnabled(); }));
        b.view.Window()->Slider()->setValue(d.position);
        const QImage shot = b.view.Window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (d.day == 10)
            shot.save(QString::fromStdString(vxtest::outputPath("search_view_timeline.png")));
        for (const Pixel& p : d.pixels)
            for (int y : {245, 252, 259}) {
                SCOPED_TRACE(testing::Message() << "x " << p.x << " y " << y);
                EXPECT_EQ(shot.pixel(p.x, y) & 0xFFFFFF, p.rgb);
            }
        for (int x = 70; x < 230; ++x) {
            if (x < 76 || x > 220) {
                EXPECT_NE(shot.pixel(x, 252) & 0xFFFFFF, searchview::kGrey) << x;
            }
        }
        EXPECT_NE(shot.pixel(150, 260) & 0xFFFFFF, searchview::kGrey);
        EXPECT_NE(shot.pixel(150, 244) & 0xFFFFFF, searchview::kGrey);
        EXPECT_EQ(b.view.Window()->TimeText()->text(),
                  QString::asprintf("%02d:%02d:00", d.position / 60, d.position % 60));
    }
    // Four parts of each map; the event map after the record map.
    EXPECT_EQ(Count(sim.log(), "event search 12 "), 8);
    EXPECT_EQ(Count(sim.log(), "event search 11 "), 8);
    // A cancelled request leaves an empty timeline.
    b.view.CancelRequest();
    EXPECT_EQ(b.view.TimelineOf(1), searchview::TimelineRow{});
}

// The event map's two forms as one reader sees them.
TEST(SearchViewMaps, EventRecordForms) {
    struct Case {
        bool longForm;
        std::size_t maskAt;
        int bank;
        int hour, minute;
        std::uint16_t bits, mask;
        int channel, slot;   // the entry that becomes 2, -1 none
    };
    for (const Case& c : {Case{false, 4, 0, 1, 2, 0x0001, 0xFFFF, 0, 20}, Case{false, 6, 1, 23, 59, 0x0100, 0xFFFF, 8, 959},
                          Case{false, 8, 0, 0, 0, 0x8000, 0xFFFF, 15, 0}, Case{true, 12, 0, 10, 0, 0x0004, 0xFFFF, 2, 200},
                          Case{true, 18, 1, 0, 3, 0x0002, 0xFFFF, 1, 481}, Case{true, 12, 0, 1, 0, 0x0002, 0xFFFD, -1, 0},
                          Case{false, 4, 0, 24, 0, 0x0001, 0xFFFF, -1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.longForm << " +" << c.maskAt);
        std::vector<std::uint8_t> map(c.longForm ? 104 : 96, 0);
        if (c.longForm) {
            map[96] = 0xA5, map[97] = 0xA5, map[98] = 0x55, map[99] = 0xAA;
        }
        std::vector<std::uint8_t> rec(c.longForm ? 20 : 10, 0);
        rec[0] = std::uint8_t(c.hour), rec[1] = std::uint8_t(c.minute), rec[3] = std::uint8_t(c.bank);
        rec[c.maskAt] = std::uint8_t(c.bits), rec[c.maskAt + 1] = std::uint8_t(c.bits >> 8);
        map.insert(map.end(), rec.begin(), rec.end());
        map.insert(map.end(), 5, 0xFF);   // a cut record at the end is no record
        searchview::Timeline t{};
        searchview::FillEventMap(map.data(), map.size(), c.mask, t);
        int marked = 0;
        for (int ch = 0; ch < 16; ++ch)
            for (int s = 0; s < searchview::kTimelineEntries; ++s)
                if (t[std::size_t(ch)][std::size_t(s)]) {
                    ++marked;
                    EXPECT_EQ(ch, c.channel);
                    EXPECT_EQ(s, c.slot);
                    EXPECT_EQ(t[std::size_t(ch)][std::size_t(s)], 2);
                }
        EXPECT_EQ(marked, c.channel < 0 ? 0 : 1);
    }
}

// Commands refused in the modes that forbid them change nothing and start
// no thread; the others take the mode and direction of the table.
TEST(SearchView, TransportTable) {
    vxtest::DvrSim sim(SimConfig("device_class = 2\n"));
    Bound b(sim);
    ASSERT_TRUE(b.ok);
    b.view.OpenChannel(b.peer(), 0, kView, 0);
    using V = VXSearchView;
    struct Case {
        const char* name;
        void (V::*op)();
        int from;
        int mode, direction;   // mode -1: refused
    };
    const Case cases[] = {
        {"Play", &V::Play, V::kAtEnd, -1, 0},          {"Play", &V::Play, V::kPaused, V::kForward, 1},
        {"PlayBackward", &V::PlayBackward, V::kAtStart, -1, 0},
        {"PlayBackward", &V::PlayBackward, V::kPaused, V::kBackward, -1},
        {"StepBackward", &V::StepBackward, V::kAtStart, -1, 0},
        {"StepBackward", &V::StepBackward, V::kAtEnd, V::kStepBackward, -1},
        {"StepForward", &V::StepForward, V::kAtEnd, -1, 0},
        {"StepForward", &V::StepForward, V::kAtStart, V::kStepForward, 1},
        {"FastForward", &V::FastForward, V::kAtEnd, -1, 0},
        {"FastForward", &V::FastForward, V::kForward, V::kFastForward, 5},
        {"FastBackward", &V::FastBackward, V::kAtStart, -1, 0},
        {"FastBackward", &V::FastBackward, V::kForward, V::kFastBackward, -5},
        {"Pause", &V::Pause, V::kAtStart, -1, 0},      {"Pause", &V::Pause, V::kAtEnd, -1, 0},
        {"Pause", &V::Pause, V::kForward, V::kPaused, 0},
        {"GoToStart", &V::GoToStart, V::kAtStart, -1, 0},
        {"GoToStart", &V::GoToStart, V::kForward, V::kAtStart, 0},
        {"GoToEnd", &V::GoToEnd, V::kAtEnd, -1, 0},    {"GoToEnd", &V::GoToEnd, V::kBackward, V::kAtEnd, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " in mode " << c.from);
        b.view.StopThread();
        b.view.playState = c.from;
        const int before = b.view.Direction();
        (b.view.*c.op)();
        if (c.mode < 0) {
            EXPECT_EQ(b.view.playState.load(), c.from);
            EXPECT_EQ(b.view.Direction(), before);
            EXPECT_EQ(b.view.playing.load(), 0);
        } else {
            EXPECT_EQ(b.view.playState.load(), c.mode);
            EXPECT_EQ(b.view.Direction(), c.direction);
        }
    }
    EXPECT_EQ(b.view.GetCurrentTime(), "240000");
}

// A play thread waiting for a recorder that does not answer ends as soon as
// it is stopped.
TEST(SearchView, StopThreadEndsAWaitingWorker) {
    vxtest::DvrSim sim(SimConfig("device_class = 2\n") + "[search]\ndata = " +
                       DayMaps(R"({"parts": 4, "days": {"20240310": {"record": [[0, 1, 4]]}}})") +
                       "\nslow_channel = 2\nslow_ms = 20000\n");
    Bound b(sim);
    ASSERT_TRUE(b.ok);
    b.view.OpenChannel(b.peer(), 2, kView, 0);
    b.view.ShowAndLoadInfo();
    ASSERT_TRUE(WaitFor([&] { return b.view.Month() == 3 && DayButton(b.view, 10); }));
    QTest::mouseClick(DayButton(b.view, 10), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return b.view.Window()->OkButton()->isEnabled(); }));
    for (int round = 0; round < 3; ++round) {
        QTest::mouseClick(b.view.Window()->OkButton(), Qt::LeftButton);
        // The recorder sleeps over the first request and reads no other meanwhile.
        ASSERT_TRUE(WaitFor([&] { return Count(sim.log(), "event search 18 ") == 1; }));
        QTest::qWait(50);
        EXPECT_EQ(b.view.playing.load(), 1);
        const auto t0 = std::chrono::steady_clock::now();
        b.view.StopThread();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        std::printf("StopThread on a waiting worker: %lld ms\n", static_cast<long long>(ms.count()));
        EXPECT_EQ(b.view.playing.load(), 0);
    }
}

// Close on a view whose tile is not in use hides it and asks for no stream.
TEST(SearchView, CloseOnAFreeTileSendsNothing) {
    vxtest::DvrSim sim(SimConfig("device_class = 2\n"));
    Bound b(sim);
    ASSERT_TRUE(b.ok);
    b.view.OpenChannel(b.peer(), 0, kView, 0);
    b.view.ShowAndLoadInfo();
    const std::size_t before = sim.fromClient(3).size();
    QTest::mouseClick(b.view.Window()->CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(b.view.Window()->isVisible());
    EXPECT_EQ(b.view.source.load(), -1);
    EXPECT_EQ(b.view.Window()->Combo()->count(), 0);
    EXPECT_EQ(b.view.FrameBufferSize(), 0u);
    QTest::qWait(200);
    EXPECT_EQ(sim.fromClient(3).size(), before);
}

namespace {

// A one-fragment command-32 reply of kind for view kView, as the recorder
// frames it.
std::vector<std::uint8_t> SearchReply(int kind, int part, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> p(28 + payload.size(), 0);
    const std::uint32_t total = std::uint32_t(p.size());
    const std::uint32_t len = total - 4;
    p[0] = std::uint8_t(len >> 24), p[1] = std::uint8_t(len >> 16), p[2] = std::uint8_t(len >> 8), p[3] = std::uint8_t(len);
    p[5] = 0xA1;
    p[6] = 32;
    p[8] = kView;
    p[9] = std::uint8_t(total), p[10] = std::uint8_t(total >> 8), p[11] = std::uint8_t(total >> 16);
    p[12] = std::uint8_t(part);
    p[16] = std::uint8_t(kind);
    const std::uint32_t whole = std::uint32_t(payload.size());
    for (int b = 0; b < 4; ++b)
        p[std::size_t(20 + b)] = std::uint8_t(whole >> (8 * b));
    std::copy(payload.begin(), payload.end(), p.begin() + 28);
    return p;
}

} // namespace

// Replies handed to the view on a thread of their own (beside the
// recorder's) while the UI thread opens, closes and opens it again; built
// with -DVX_SANITIZE=thread this is the race check of the view.
TEST(SearchView, RepliesOnASecondThreadWhileTheViewReopens) {
    const std::string data = DayMaps(R"({"parts": 4, "days": {"20240310": {"record": [[0, 5, 1]],
                                         "events": [[1, 1, 0, 0, [1]]]}}})");
    vxtest::DvrSim sim(SimConfig("device_class = 1\n") + "[search]\ndata = " + data + "\nfragment = 300\n");
    Bound b(sim);
    ASSERT_TRUE(b.ok);
    std::atomic<bool> done{false};
    std::atomic<int> fed{0};
    std::thread feeder([&] {
        std::vector<std::uint8_t> map(1920, 0x01), days = {'2', '0', '2', '4', '0', '3', '1', '0'};
        while (!done) {
            for (int part = 0; part < 4; ++part) {
                for (const auto& p : {SearchReply(12, part, map), SearchReply(11, part, map), SearchReply(9, part, days)})
                    b.view.OnSearchData(p.data(), int(p.size()), p.data() + 28);
            }
            ++fed;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int round = 0; round < 8; ++round) {
        b.view.OpenChannel(b.peer(), round % 4, kView, 0);
        b.view.ShowAndLoadInfo();
        WaitFor([&] { return b.view.PendingRequest() == -1 && b.view.Month() == 3; }, 3000);
        if (SkinButton* d = DayButton(b.view, 10))
            QTest::mouseClick(d, Qt::LeftButton);
        b.view.Play();
        QTest::qWait(20);
        b.view.OnBnClickedClose();
    }
    b.view.OpenChannel(b.peer(), 0, kView, 0);
    b.view.ShowAndLoadInfo();
    EXPECT_TRUE(WaitFor([&] { return b.view.PendingRequest() == -1 && b.view.Month() == 3; }));
    done = true;
    feeder.join();
    EXPECT_GT(fed.load(), 0);
    EXPECT_EQ(b.view.DayList(), std::vector<std::string>{"20240310"});
}
