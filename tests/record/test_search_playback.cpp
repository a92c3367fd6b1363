// Remote playback of a recorded day by a search view against the recorder
// simulator: seeks land where the generator put the frames, play and fast
// play walk them in order across empty seconds, minutes and parts, and the
// part loops and the maps asked follow the recorder's kind.
#include "tests/record/search_view_support.h"

#include <QSlider>

using namespace searchtest;

namespace {

// Four seconds from 08:00:59 with 08:01:01 empty; the minute 08:01 on part 1.
constexpr const char* kSplitDay = R"(, "start": "080059", "parts": 4, "minute_parts": {"0801": 1},
                                     "empty_seconds": ["080101"])";

std::string SimFor(const RecordedDay& day, int deviceClass, int channels = 4, const std::string& extra = "") {
    return SimConfig("device_class = " + std::to_string(deviceClass) + "\nchannels = " + std::to_string(channels) +
                     "\n" + extra) +
           "[search]\ndata = " + day.data + "\n";
}

// The frames shown by one command, once its worker is done.
std::vector<VXSearchView::Shown> Shows(VXSearchView& v, const std::function<void()>& command) {
    v.ClearShownFrames();
    command();
    WaitFor([&] { return v.playing == 0; }, 20000);
    return v.ShownFrames();
}

std::vector<VXSearchView::Shown> Pick(const RecordedDay& d, const std::vector<int>& frames) {
    std::vector<VXSearchView::Shown> out;
    for (int f : frames)
        out.push_back(d.frames[std::size_t(f)]);
    return out;
}

} // namespace

TEST(SearchPlayback, SeeksAndPlayOfAnEntryBlockDay) {
    const RecordedDay day = MakeRecordedDay(2, 40, kSplitDay);
    ASSERT_EQ(day.frames.size(), 40u);
    vxtest::DvrSim sim(SimFor(day, 2));
    Bound b(sim);
    ASSERT_TRUE(b.ok);
    ASSERT_TRUE(OpenDay(b));
    VXSearchView& v = b.view;
    // "Ok" at 00:00: the first present minute, paused on its first picture.
    EXPECT_EQ(Shows(v, [&] { QTest::mouseClick(v.Window()->OkButton(), Qt::LeftButton); }), Pick(day, {0}));
    EXPECT_EQ(v.playState.load(), VXSearchView::kPaused);
    EXPECT_EQ(v.MinutePart(8, 0), 0);
    EXPECT_EQ(v.MinutePart(8, 1), 1);
    EXPECT_EQ(v.MinutePart(8, 2), -1);

    struct Seek {
        const char* time;
        int frame;
    };
    for (const Seek& s : {Seek{"080000", 0},    // its first slot lies before the first record
                          Seek{"075900", 0},    // nothing there: the next present minute
                          Seek{"080100", 10},   // on part 1
                          Seek{"240000", 10},   // the last present minute
                          Seek{"230000", 10},   // nothing after it: the minute before
                          Seek{"080030", 0}}) {
        SCOPED_TRACE(s.time);
        EXPECT_EQ(Shows(v, [&] { v.SeekToTime(s.time); }), Pick(day, {s.frame}));
    }
    // Play from the first frame: every frame in order, past the empty second,
    // then the end.
    Shows(v, [&] { v.SeekToTime("080000"); });
    std::vector<int> rest;
    for (int f = 1; f < 40; ++f)
        rest.push_back(f);
    EXPECT_EQ(Shows(v, [&] { v.Play(); }), Pick(day, rest));
    EXPECT_EQ(v.playState.load(), VXSearchView::kAtEnd);
    EXPECT_EQ(Shows(v, [&] { v.Play(); }), Pick(day, {})) << "refused at the end";
    // Backward from the end by key frames, over the empty second, to the start.
    EXPECT_EQ(Shows(v, [&] { v.PlayBackward(); }), Pick(day, {20, 10, 0}));
    EXPECT_EQ(v.playState.load(), VXSearchView::kAtStart);
    // Fast forward shows the key frames only.
    EXPECT_EQ(Shows(v, [&] { v.FastForward(); }), Pick(day, {10, 20, 30}));
    EXPECT_EQ(v.playState.load(), VXSearchView::kAtEnd);
    // Single steps.
    Shows(v, [&] { v.SeekToTime("080100"); });
    EXPECT_EQ(Shows(v, [&] { v.StepForward(); }), Pick(day, {11}));
    EXPECT_EQ(Shows(v, [&] { v.StepBackward(); }), Pick(day, {0}));
}

TEST(SearchPlayback, SeeksAndPlayOfAFrameHeadDay) {
    // 08:01:00 empty: the minute begins with a record whose bit 0 is clear.
    const RecordedDay day = MakeRecordedDay(1, 40, R"(, "start": "080059", "parts": 4, "empty_seconds": ["080100"])");
    vxtest::DvrSim sim(SimFor(day, 1));
    Bound b(sim);
    ASSERT_TRUE(b.ok);
    ASSERT_TRUE(OpenDay(b));
    VXSearchView& v = b.view;
    EXPECT_EQ(Shows(v, [&] { QTest::mouseClick(v.Window()->OkButton(), Qt::LeftButton); }), Pick(day, {0}));
    // Seeks go by minutes; a record with bit 0 clear passes to the next.
    EXPECT_EQ(Shows(v, [&] { v.SeekToTime("080130"); }), Pick(day, {10}));
    EXPECT_EQ(Shows(v, [&] { v.SeekToTime("080000"); }), Pick(day, {0}));
    EXPECT_EQ(Shows(v, [&] { v.SeekToTime("240000"); }), Pick(day, {10}));
    // Play follows the heads' links; backward steps the frame before.
    std::vector<int> rest;
    for (int f = 11; f < 40; ++f)
        rest.push_back(f);
    EXPECT_EQ(Shows(v, [&] { v.Play(); }), Pick(day, rest));
    EXPECT_EQ(v.playState.load(), VXSearchView::kAtEnd);
    EXPECT_EQ(Shows(v, [&] { v.StepBackward(); }), Pick(day, {38}));
    // Fast forward by the next-key links.
    Shows(v, [&] { v.SeekToTime("080000"); });
    EXPECT_EQ(Shows(v, [&] { v.FastForward(); }), Pick(day, {10, 20, 30}));
}

// Parts asked as the simulator logs them: one per camera of a class-2
// recorder, four for the others; device codes 20 and 21 ask no event map.
TEST(SearchPlayback, PartLoops) {
    struct Case {
        int deviceClass, channels;
        std::string extra;
        int parts;
        bool eventMap;
    };
    // Model 255 with 16 at byte 73 is device code 21, model 31 code 20.
    for (const Case& c : {Case{2, 8, "", 8, true}, Case{1, 8, "", 4, true}, Case{2, 4, "model = 31\n", 4, false},
                          Case{2, 4, "model = 255\n[login]\nmodel73 = 16\n", 4, false}}) {
        SCOPED_TRACE(testing::Message() << "class " << c.deviceClass << " " << c.extra);
        const RecordedDay day = MakeRecordedDay(c.deviceClass, 20, R"(, "start": "080000", "parts": )" +
                                                                       std::to_string(c.parts));
        vxtest::DvrSim sim(SimFor(day, c.deviceClass, c.channels, c.extra));
        Bound b(sim);
        ASSERT_TRUE(b.ok);
        ASSERT_TRUE(OpenDay(b));
        EXPECT_EQ(b.server.GetDeviceClass(), c.deviceClass);
        EXPECT_EQ(Shows(b.view, [&] { QTest::mouseClick(b.view.Window()->OkButton(), Qt::LeftButton); }), Pick(day, {0}));
        // Play goes on to the end of the day whichever decoder call the code picks.
        EXPECT_EQ(Shows(b.view, [&] { b.view.Play(); }).size(), day.frames.size() - 1);
        EXPECT_EQ(b.view.playState.load(), VXSearchView::kAtEnd);
        const std::string log = sim.log();
        const std::string head = c.deviceClass == 2 ? "512" : "224";
        for (int p = 0; p < 10; ++p) {
            const std::string part = " part " + std::to_string(p) + " ";
            const bool asked = p < c.parts;
            EXPECT_EQ(Count(log, "event search 9" + part), asked ? 1 : 0) << p;
            EXPECT_EQ(Count(log, "event search 12" + part), asked ? 1 : 0) << p;
            EXPECT_EQ(Count(log, "event search 11" + part), asked && c.eventMap ? 1 : 0) << p;
            EXPECT_EQ(Count(log, "event search 18" + part + "channel 0 date 20240315 time 0 0 offset 0 size " + head),
                      asked ? 1 : 0)
                << p;
        }
    }
}

// Replies the recorder gets wrong: totals of 0xFFFFFFFF, every fragment
// twice, packets that claim more than they carry. No crash, no buffer past
// its cap, and only frames the recorder holds are shown.
TEST(SearchPlayback, MalformedRepliesShowNothingUnsent) {
    const RecordedDay day = MakeRecordedDay(2, 20, R"(, "start": "080000", "parts": 4)");
    for (const char* mode : {"total", "twice", "short", "order"}) {
        SCOPED_TRACE(mode);
        vxtest::DvrSim sim(SimFor(day, 2) + "malformed = " + mode + "\nfragment = 3000\n");
        Bound b(sim);
        ASSERT_TRUE(b.ok);
        b.view.OpenChannel(b.peer(), 0, kView, 0);
        // The maps may not arrive whole: "Ok" is pressed when it can be.
        b.view.ShowAndLoadInfo();
        WaitFor([&] { return b.view.Month() == 3 && DayButton(b.view, 15); }, 3000);
        if (SkinButton* d = DayButton(b.view, 15))
            QTest::mouseClick(d, Qt::LeftButton);
        WaitFor([&] { return b.view.Window()->OkButton()->isEnabled(); }, 3000);
        std::vector<VXSearchView::Shown> shown;
        if (b.view.Window()->OkButton()->isEnabled()) {
            shown = Shows(b.view, [&] { QTest::mouseClick(b.view.Window()->OkButton(), Qt::LeftButton); });
            b.view.Play();
            WaitFor([&] { return b.view.playing == 0; }, 5000);
            b.view.StopThread();
            const auto played = b.view.ShownFrames();
            shown.insert(shown.end(), played.begin(), played.end());
        }
        for (const VXSearchView::Shown& s : shown)
            EXPECT_NE(std::find(day.frames.begin(), day.frames.end(), s), day.frames.end()) << s.time << " " << s.offset;
        EXPECT_LE(b.view.FrameBufferSize(), VXSearchView::kFrameBuffer);
        std::printf("%s: %zu frames shown\n", mode, shown.size());
    }
}

// The pacing level steps toward the rate a frame's time allows, one frame
// a second and thirty a second at the extremes.
TEST(SearchPlayback, PacingLevelSteps) {
    struct Case {
        int from, elapsed, to;
    };
    for (const Case& c : {Case{0, 5, 1}, Case{10, 5, 11}, Case{30, 5, 30}, Case{30, 0, 30}, Case{29, -3, 30},
                          Case{10, 100, 9}, Case{9, 100, 9}, Case{5, 100, 6}, Case{10, 400, 9}, Case{1, 400, 1},
                          Case{20, 999, 19}, Case{20, 1000, 1}, Case{20, 5000, 1}, Case{1, 600, 1}}) {
        SCOPED_TRACE(testing::Message() << c.from << " after " << c.elapsed << " ms");
        VXSearchView v;
        v.Init(kView);
        for (int k = 0; k < c.from; ++k)
            v.AdjustPace(1);   // 1 ms frames raise the level by one each
        ASSERT_EQ(v.PacingLevel(), c.from);
        v.AdjustPace(c.elapsed);
        EXPECT_EQ(v.PacingLevel(), c.to);
    }
}
