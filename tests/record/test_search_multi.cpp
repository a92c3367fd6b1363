// The multi search's tables without a recorder: the calendar against
// Python's calendar module, the day list, the record and event maps, the
// index heads and the minute under a click.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "record/search_multi.h"
#include "tests/support/command.h"

using namespace multisearch;

namespace {

void put16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

void put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    for (int k = 0; k < 8; ++k)
        b[at + std::size_t(k)] = std::uint8_t(v >> (8 * k));
}

int recorded(const Tables& t, int channel) {
    int n = 0;
    for (std::uint8_t v : t.record[std::size_t(channel)])
        n += v != 0;
    return n;
}

} // namespace

// Every month of 1900 to 2100: the slot of the 1st (Sunday first) and the
// month's length as Python's calendar module has them.
TEST(SearchMulti, CalendarMatchesPythonsCalendarFor1900To2100) {
    const std::string out = vxtest::commandOutput(
        "python3 -c 'import calendar\n"
        "for y in range(1900, 2101):\n"
        "  for m in range(1, 13):\n"
        "    w, n = calendar.monthrange(y, m)\n"
        "    print(y, m, (w + 1) % 7, n)'");
    std::istringstream in(out);
    int y, m, w, n, months = 0;
    while (in >> y >> m >> w >> n) {
        ++months;
        ASSERT_EQ(FirstWeekday(y, m), w) << y << "-" << m;
        ASSERT_EQ(DaysInMonth(y, m), n) << y << "-" << m;
        const auto cal = CalendarDays(y, m);
        ASSERT_EQ(cal[std::size_t(w)], 1) << y << "-" << m;
        ASSERT_EQ(cal[std::size_t(w + n - 1)], n) << y << "-" << m;
        if (w > 0) {
            ASSERT_EQ(cal[std::size_t(w - 1)], 0);
        }
    }
    EXPECT_EQ(months, 201 * 12);
    EXPECT_EQ(FirstWeekday(2000, 1), 6);   // a Saturday: the seventh slot
    for (auto [year, feb] : {std::pair{2000, 29}, {2024, 29}, {1900, 28}, {2100, 28}})
        EXPECT_EQ(DaysInMonth(year, 2), feb) << year;
}

// Parts that repeat days (several disks) store each day once, in order of
// first appearance; the text ends at its first zero byte or its length,
// and the table never holds more than 1,460 days.
TEST(SearchMulti, DayListsMergeEachDayOnceAndStopAtTheTable) {
    struct Case {
        std::vector<std::string> parts;
        std::vector<std::string> days;
    };
    const Case cases[] = {
        {{"20240314\r\n20240315\r\n", "20240315\n20240102\n"}, {"20240314", "20240315", "20240102"}},
        {{std::string("20240301\n\0" "20240302\n", 19)}, {"20240301"}},
        {{"2024-03-01 x 20240302 1234"}, {"20240301", "20240302"}},   // digits only, a short rest dropped
        {{""}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> days;
        for (const std::string& p : c.parts)
            MergeDayList(p.data(), p.size(), days);
        EXPECT_EQ(days, c.days) << c.parts.front();
    }
    std::string many;
    for (int d = 0; d < 1500; ++d)
        many += std::to_string(20000000 + d) + "\n";
    std::vector<std::string> days;
    MergeDayList(many.data(), many.size(), days);
    EXPECT_EQ(days.size(), 1460u);
    EXPECT_EQ(days.back(), std::to_string(20000000 + 1459));
}

// Firmware 318 marks three minutes a word, 319 one; channels outside the
// connection's mask stay empty; a payload shorter than its map is a status.
TEST(SearchMulti, RecordMapsMarkMinutesByFirmware) {
    struct Case {
        int firmware;
        std::size_t words;
        std::vector<int> minutes;   // of channel 0 for word 10 set
    };
    for (const Case& c : {Case{318, 960, {30, 31, 32}}, Case{319, 2880, {10}}}) {
        std::vector<std::uint8_t> map(2 * c.words);
        put16(map, 20, 0x0101 | 0x0002);    // channels 0, 1 and 8
        put16(map, 2 * (c.words - 1), 0x0001);
        Tables t;
        ASSERT_TRUE(FillRecordMap(map.data(), map.size(), c.firmware, 0xFFFD, t));   // channel 1 masked out
        for (int m : c.minutes)
            EXPECT_EQ(t.record[0][std::size_t(m)], 1) << c.firmware << " " << m;
        EXPECT_EQ(recorded(t, 0), int(c.minutes.size()) * 2) << c.firmware;
        EXPECT_EQ(recorded(t, 8), int(c.minutes.size())) << c.firmware;
        EXPECT_EQ(recorded(t, 1), 0);
        EXPECT_EQ(t.channelFlags[0], 1);
        EXPECT_EQ(t.channelFlags[1], 0);
        EXPECT_TRUE(t.hourFlags[0]);
        EXPECT_TRUE(t.hourFlags[23]);   // the second bank's last minute is 23:59
        EXPECT_EQ(t.hourMap[0][23][59], 1);
        Tables shorter;
        EXPECT_FALSE(FillRecordMap(map.data(), map.size() - 1, c.firmware, 0xFFFF, shorter)) << c.firmware;
        EXPECT_EQ(recorded(shorter, 0), 0);
    }
}

// Event records in both head layouts; a second-bank record marks minute
// t + 1,440 of the record table and the same hour and minute of the map.
TEST(SearchMulti, EventMapsMarkBothBanksInBothLayouts) {
    for (bool longForm : {false, true}) {
        const std::size_t head = longForm ? 104 : 96, size = longForm ? 20 : 10;
        std::vector<std::uint8_t> map(head + 3 * size);
        if (longForm) {
            map[96] = 0xA5, map[97] = 0xA5, map[98] = 0x55, map[99] = 0xAA;
        }
        auto rec = [&](int k, int hour, int minute, int bank, std::size_t maskAt, unsigned mask) {
            const std::size_t at = head + std::size_t(k) * size;
            map[at] = std::uint8_t(hour), map[at + 1] = std::uint8_t(minute), map[at + 3] = std::uint8_t(bank);
            put16(map, at + maskAt, mask);
        };
        rec(0, 8, 30, 0, longForm ? 12 : 4, 0x0001);
        rec(1, 8, 31, 1, longForm ? 18 : 8, 0x0100);   // last mask word, channel 8
        rec(2, 25, 0, 0, longForm ? 12 : 4, 0x0001);   // no hour of the day
        Tables t;
        ASSERT_TRUE(FillEventMap(map.data(), map.size(), 0xFFFF, t)) << longForm;
        EXPECT_EQ(t.record[0][8 * 60 + 30], 2) << longForm;
        EXPECT_EQ(t.record[8][1440 + 8 * 60 + 31], 2) << longForm;
        EXPECT_EQ(t.record[8][8 * 60 + 31], 0) << longForm;
        EXPECT_EQ(t.hourMap[8][8][31], 2) << longForm;
        EXPECT_EQ(t.hourMap[0][8][30], 2) << longForm;
        EXPECT_EQ(recorded(t, 0) + recorded(t, 8), 2) << longForm;
        Tables none;
        EXPECT_FALSE(FillEventMap(map.data(), 95, 0xFFFF, none));
    }
}

// Index heads: a minute counts when its mask bit is set and its slot is
// not before the first recorded second; the second mask makes it 2.
TEST(SearchMulti, IndexHeadsMarkRecordedAndMarkedMinutes) {
    std::vector<std::uint8_t> head(512);
    const int firstSlot = 512 + 960 * (10 * 60 + 20);
    head[8] = std::uint8_t(firstSlot), head[9] = std::uint8_t(firstSlot >> 8), head[10] = std::uint8_t(firstSlot >> 16);
    put64(head, 24 + 8 * 10, (1ull << 19) | (1ull << 20) | (1ull << 21) | (1ull << 22));
    put64(head, 224 + 8 * 10, 1ull << 22);
    Tables t;
    t.record[3][10 * 60 + 20] = 1;   // from the record map
    t.record[3][10 * 60 + 21] = 1;
    FillIndexHead(head.data(), 3, t);
    EXPECT_EQ(t.hourMap[3][10][19], 0);   // before the first second
    EXPECT_EQ(t.hourMap[3][10][20], 1);
    EXPECT_EQ(t.hourMap[3][10][21], 1);
    EXPECT_EQ(t.record[3][10 * 60 + 22], 2);
    EXPECT_EQ(t.hourMap[3][10][22], 2);
    EXPECT_EQ(t.firstTime, 102000);
    EXPECT_EQ(t.lastTime, 102200);
    EXPECT_EQ(t.channelFlags[3], 1);
}

TEST(SearchMulti, ClicksChooseTheMinuteUnderThem) {
    struct Case {
        int x, y, minute;
    };
    for (const Case& c : {Case{259, 50, -1}, {260, 50, 0}, {272, 50, 0}, {273, 50, 1}, {283, 50, 1}, {284, 50, 2},
                          {979, 207, 59}, {980, 50, -1}, {300, 46, -1}, {300, 208, -1}})
        EXPECT_EQ(MinuteAt(c.x, c.y), c.minute) << c.x << "," << c.y;
}
