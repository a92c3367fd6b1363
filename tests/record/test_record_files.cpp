// Remote playback of a record-file recorder's day by a search view against
// the simulator: two recordings on two parts, seeks that land where the
// generator's listing says, play and steps across the recordings' border
// in both directions, and the bytes handed to the live engine; indexes read
// whole and indexes whose tables are fetched by batch reads.
#include "tests/record/search_view_support.h"
#include "tests/record/record_day_support.h"
#include "record/search_view_format0.h"

#include <QSlider>

#include <cstring>
#include <set>

using namespace searchtest;
using recordday::Range;
using recordday::WithKeys;

namespace {

// Two recordings of three seconds at 10 frames a second, a key frame and a
// block every 10 frames; the second on part 1.
constexpr const char* kTwoRecordings =
    R"("segments": [["080000", 30], ["080100", 30]], "block_frames": 10, "parts": 4, "segment_parts": {"080100": 1})";

std::string SimFor(const recordday::Day& day, const std::string& extra = "") {
    return SimConfig("device_class = 0\n") + "[search]\ndata = " + day.data + "\n" + extra;
}

struct Seen {
    std::vector<VXSearchView::Shown> shown;
    std::vector<std::uint64_t> hashes;
};

Seen Watch(VXSearchView& v, const std::function<void()>& command) {
    v.ClearShownFrames();
    const std::size_t before = v.PushedFrames().size();
    command();
    WaitFor([&] { return v.playing == 0; }, 30000);
    Seen s{v.ShownFrames(), {}};
    const auto pushed = v.PushedFrames();
    for (std::size_t i = before; i < pushed.size(); ++i)
        s.hashes.push_back(pushed[i].hash);
    return s;
}

} // namespace

// Whole indexes by kind 13 with frames by kind 14; indexes whose tables lie
// apart, read by batch reads answered by command 103 or 67, frames too.
TEST(RecordFilePlayback, TwoRecordingsOfADay) {
    struct Case {
        const char* name;
        const char* layout;
        const char* sim;
        bool batches;
    };
    for (const Case& c : std::vector<Case>{
             {"kind 14", "", "", false},
             {"batch 103", R"(, "separate": true)", "fragment = 700\n", true},
             {"batch 67", R"(, "separate": true)", "batch67 = yes\n", true},
         }) {
    SCOPED_TRACE(c.name);
    const recordday::Day day = recordday::MakeDay(60, 10, 10, kTwoRecordings + std::string(c.layout));
    ASSERT_EQ(day.frames.size(), 60u);
    vxtest::DvrSim sim(SimFor(day, c.sim));
    Bound b(sim);
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(b.server.GetDeviceClass(), 0);
    ASSERT_TRUE(OpenDay(b));
    VXSearchView& v = b.view;

    // "Ok" at 08:01: the time list of every part, and the second recording's first frame.
    v.Window()->Slider()->setValue(8 * 60 + 1);
    Seen ok = Watch(v, [&] { QTest::mouseClick(v.Window()->OkButton(), Qt::LeftButton); });
    EXPECT_EQ(v.TimeList(), (std::vector<std::string>{"x0800000", "x0801001"}));
    EXPECT_EQ(ok.shown, day.Shown({30}));
    EXPECT_EQ(ok.hashes, day.Hashes({30}));
    EXPECT_EQ(v.playState.load(), VXSearchView::kPaused);
    const std::string log = sim.log();
    for (int part = 0; part < 4; ++part)
        EXPECT_EQ(Count(log, "event search 10 part " + std::to_string(part) + " channel 0 date 20240315 time 0 0 "), 1);
    EXPECT_EQ(Count(log, "event search 13 part 1 channel 0 date 20240315 time 0 80100 "), 1);
    // Three blocks: their records, then their keys (request number 100 + the view index 3).
    EXPECT_EQ(Count(log, "event batch read 102 103 part 1 length 36 at "), c.batches ? 3 : 0);
    EXPECT_EQ(Count(log, "event batch read 102 103 part 1 length 12 at "), c.batches ? 3 : 0);
    EXPECT_EQ(Count(log, "event search 14 "), c.batches ? 0 : 1);

    // Backward into the first recording, each block's key frame before its frames.
    const Seen back = Watch(v, [&] { v.PlayBackward(); });
    EXPECT_EQ(back.shown, day.Shown(WithKeys(day, Range(29, 0), 10)));
    EXPECT_EQ(back.hashes, day.Hashes(WithKeys(day, Range(29, 0), 10)));
    EXPECT_EQ(v.playState.load(), VXSearchView::kAtStart);
    // Forward over the border to the last frame of the day.
    const Seen forward = Watch(v, [&] { v.Play(); });
    EXPECT_EQ(forward.shown, day.Shown(Range(1, 59)));
    EXPECT_EQ(forward.hashes, day.Hashes(Range(1, 59)));
    EXPECT_EQ(v.playState.load(), VXSearchView::kAtEnd);
    EXPECT_EQ(v.Direction(), 0);

    // Seeks against the generator's listing.
    for (const char* t : {"080000", "080001", "080002", "080030", "080100", "080101", "240000", "070000"}) {
        SCOPED_TRACE(t);
        const int want = recordday::SeekTarget(day, t);
        const Seen s = Watch(v, [&] { v.SeekToTime(t); });
        ASSERT_FALSE(s.shown.empty());
        EXPECT_EQ(s.shown.back(), day.Shown({want})[0]);
        EXPECT_EQ(s.hashes.back(), day.frames[std::size_t(want)].hash);
    }
    // Single steps over the border, both ways.
    Watch(v, [&] { v.SeekToTime("080100"); });
    EXPECT_EQ(Watch(v, [&] { v.StepBackward(); }).shown, day.Shown({20, 29}));
    EXPECT_EQ(Watch(v, [&] { v.StepForward(); }).shown, day.Shown({30}));
    EXPECT_EQ(Watch(v, [&] { v.StepForward(); }).shown, day.Shown({31}));
    EXPECT_EQ(v.Segment(), 1);
    }
}

// Time-list lines: the channels are the hex digits behind the name; the
// list keeps 500 entries, ordered by time, part and letter.
TEST(RecordFilePlayback, TimeListLines) {
    struct Case {
        const char* text;
        int channel, part;
        std::vector<std::string> want;
    };
    for (const Case& c : std::vector<Case>{
             {"x080000 0\r\nx090000 1\r\n", 0, 2, {"x0800002"}},
             {"x080000 0 A\nx090000 a\n", 10, 0, {"x0800000", "x0900000"}},
             {"x0800 0\nx08a000 0\n080000 0\nx080000\n", 0, 0, {}},   // short, not digits, no letter, no channel
             {"x120000 F\0x130000 F", 15, 3, {"x1200003"}},
         }) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> out;
        const std::string text(c.text, std::strlen(c.text) + (std::string(c.text).find("F") != std::string::npos ? 10 : 0));
        searchview::ParseTimeList(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), c.channel, c.part, out);
        EXPECT_EQ(out, c.want);
    }
    std::vector<std::string> list{"y0800001", "x0900000", "x0800001", "x0800000", "z0700009"};
    searchview::SortTimeList(list);
    EXPECT_EQ(list, (std::vector<std::string>{"z0700009", "x0800000", "x0800001", "y0800001", "x0900000"}));
    std::vector<std::string> many(600, "x0000000");
    searchview::SortTimeList(many);
    EXPECT_EQ(many.size(), searchview::kMaxTimeList);
    EXPECT_EQ(searchview::SegmentAt(list, "080000"), 3);
    EXPECT_EQ(searchview::SegmentAt(list, "075959"), 0);
    EXPECT_EQ(searchview::SegmentAt(list, "060000"), 0);
    EXPECT_EQ(searchview::SegmentAt(list, "240000"), 4);
    EXPECT_EQ(searchview::SegmentAt({}, "080000"), -1);
}

namespace {

void Put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = char(v >> (8 * i));
}
void Put16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = char(v), b[at + 1] = char(v >> 8);
}

} // namespace

// The second recording's index as a recorder might get it wrong: cut short,
// a head record longer than the file, counts far beyond the bytes, a run
// of 32,767 frames, frames beyond the data file, a time list of noise. The
// first recording still plays; nothing but the recorder's own frames is
// handed on, and no buffer grows past its cap.
TEST(RecordFilePlayback, MalformedPiecesAreRefused) {
    struct Case {
        const char* name;
        std::function<void(std::string& index, std::string& list)> spoil;
        // The index still reads: its frames are the bytes where it says,
        // until one reaches past the data file and its read fails.
        bool readable = false;
    };
    const std::vector<Case> cases = {
        {"cut", [](std::string& i, std::string&) { i.resize(i.size() / 2); }},
        {"head length", [](std::string& i, std::string&) { Put32(i, i.size() - 4, 0xFFFFFFFFu); }},
        {"block count",
         [](std::string& i, std::string&) {
             const std::size_t h = i.size() - (std::uint8_t(i[i.size() - 4]) | std::uint8_t(i[i.size() - 3]) << 8);
             Put32(i, h + 60, 0x7FFFFFFFu);
         }},
        {"block head",
         [](std::string& i, std::string&) {
             const std::size_t h = i.size() - (std::uint8_t(i[i.size() - 4]) | std::uint8_t(i[i.size() - 3]) << 8);
             const std::size_t head = std::uint8_t(i[h + 76]) | std::uint8_t(i[h + 77]) << 8;
             Put16(i, head + 14, 0xFFFF);   // frames
             Put16(i, head + 18, 0xFFFF);   // keys
         }},
        {"run", [](std::string& i, std::string&) { Put16(i, 0, 0xFFFF); }},
        {"lengths", [](std::string& i, std::string&) {
             for (std::size_t e = 0; e + 6 <= 60; e += 6)
                 Put16(i, e, 0x7FFF), i[e + 2] = char(0xFF), i[e + 3] = char(0xFF), i[e + 4] = char(0x7F);
         }, true},
        {"time list", [](std::string&, std::string& l) {
             for (std::size_t k = 0; k < l.size(); ++k)
                 l[k] = char((k * 37) ^ 0xA5);
             l += "x0801 \xFF\xFE\n\0\0x99999999";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const recordday::Day day = recordday::MakeDay(60, 10, 10, kTwoRecordings);
        ASSERT_EQ(day.frames.size(), 60u);
        const std::string dir = day.data + "/part1/20240315";
        std::string index = vxtest::readFile(dir + "/i00_080100.bin"), list = vxtest::readFile(dir + "/k10.bin");
        c.spoil(index, list);
        std::ofstream(dir + "/i00_080100.bin", std::ios::binary | std::ios::trunc) << index;
        std::ofstream(dir + "/k10.bin", std::ios::binary | std::ios::trunc) << list;
        vxtest::DvrSim sim(SimFor(day));
        Bound b(sim);
        ASSERT_TRUE(b.ok);
        ASSERT_TRUE(OpenDay(b));
        VXSearchView& v = b.view;
        v.Window()->Slider()->setValue(8 * 60 + 1);
        std::vector<VXSearchView::Shown> shown = Watch(v, [&] { QTest::mouseClick(v.Window()->OkButton(), Qt::LeftButton); }).shown;
        const Seen start = Watch(v, [&] { v.SeekToTime("080000"); });
        EXPECT_EQ(start.shown, day.Shown({0}));
        const Seen play = Watch(v, [&] { v.Play(); });
        ASSERT_GE(play.hashes.size(), 29u);
        EXPECT_EQ(std::vector<std::uint64_t>(play.hashes.begin(), play.hashes.begin() + 29), day.Hashes(Range(1, 29)))
            << "the first recording whole";
        shown.insert(shown.end(), play.shown.begin(), play.shown.end());
        v.StopThread();
        std::set<std::uint64_t> known;
        for (const auto& f : day.frames)
            known.insert(f.hash);
        for (const auto& p : v.PushedFrames())
            EXPECT_TRUE(c.readable ? p.length <= 0x7FFF * 2 : known.count(p.hash) != 0) << p.length;
        for (const auto& s : shown)
            EXPECT_TRUE(c.readable || s.time < std::string("080100")) << s.time;
        EXPECT_LE(v.FrameBufferSize(), VXSearchView::kFrameBuffer);
    }
}

namespace {

std::uint32_t Get32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | std::uint8_t(b[at + std::size_t(i)]);
    return v;
}

} // namespace

// Tables apart from the index that do not agree with it or with
// themselves: the second recording is refused, the first still plays and
// nothing but the recorder's own frames is handed on.
TEST(RecordFilePlayback, MalformedSeparateTablesAreRefused) {
    // The long head's first block: its size at 88 + 8, its record's offset at 88 + 20.
    struct Case {
        const char* name;
        std::function<void(std::string& index, std::string& disk)> spoil;
    };
    auto record = [](const std::string& i) { return std::size_t(Get32(i, 88 + 20)); };
    const std::vector<Case> cases = {
        {"marker", [&](std::string& i, std::string& d) { Put32(d, record(i), 0); }},
        {"key count", [&](std::string& i, std::string& d) { Put16(d, record(i) + 18, 0xFFFF); }},
        {"frame count", [&](std::string& i, std::string& d) { Put16(d, record(i) + 14, 0xFFFF); }},
        {"size below the tables", [&](std::string& i, std::string&) { Put32(i, 88 + 8, 20); }},
        {"size beyond the file", [&](std::string& i, std::string&) { Put32(i, 88 + 8, 0xFFFFFFFFu); }},
        {"record offset", [&](std::string& i, std::string&) { Put32(i, 88 + 24, 1); }},
        {"entries", [&](std::string& i, std::string& d) {
             const std::size_t r = record(i), n = Get32(i, 88 + 8) - 36 - 12;
             for (std::size_t k = r - n; k < r; ++k)
                 d[k] = char(0xFF);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const recordday::Day day =
            recordday::MakeDay(60, 10, 10, kTwoRecordings + std::string(R"(, "separate": true)"));
        ASSERT_EQ(day.frames.size(), 60u);
        const std::string part = day.data + "/part1", ixPath = part + "/20240315/i00_080100.bin";
        std::string index = vxtest::readFile(ixPath), disk = vxtest::readFile(part + "/disk.bin");
        ASSERT_GT(index.size(), 88u + 28u);
        c.spoil(index, disk);
        std::ofstream(ixPath, std::ios::binary | std::ios::trunc) << index;
        std::ofstream(part + "/disk.bin", std::ios::binary | std::ios::trunc) << disk;
        vxtest::DvrSim sim(SimFor(day));
        Bound b(sim);
        ASSERT_TRUE(b.ok);
        ASSERT_TRUE(OpenDay(b));
        VXSearchView& v = b.view;
        v.Window()->Slider()->setValue(8 * 60 + 1);
        std::vector<VXSearchView::Shown> shown =
            Watch(v, [&] { QTest::mouseClick(v.Window()->OkButton(), Qt::LeftButton); }).shown;
        EXPECT_EQ(Watch(v, [&] { v.SeekToTime("080000"); }).shown, day.Shown({0}));
        const Seen play = Watch(v, [&] { v.Play(); });
        EXPECT_EQ(play.hashes, day.Hashes(Range(1, 29)));
        shown.insert(shown.end(), play.shown.begin(), play.shown.end());
        for (const auto& s : shown)
            EXPECT_LT(s.time, std::string("080100"));
        EXPECT_EQ(v.Segment(), 0);
    }
}
