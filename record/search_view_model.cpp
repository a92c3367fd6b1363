/*
 * Turns dates and raw index replies into the tables a search window draws: a month grid, a list of
 * days, slot rows per channel and one strip of column colours. These are free functions without
 * shared state; the caller owns the Timeline and passes it in. FillRecordMap writes 1 and
 * FillEventMap writes 2 into the same cells without clearing them, so the later call wins where
 * both mark a slot. TimelineColumns then reads one finished row of that table.
 */
#include "record/search_view_model.h"

#include <algorithm>

namespace searchview {

namespace {
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
unsigned u16(const std::uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

} // namespace

int FirstWeekday(int year, int month) {
    // Zeller's congruence, shifted so that 0 is Sunday.
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, so a leap day comes last. March 2024: 2024
    // + 506 - 20 + 5 + 2 + 1 = 2518, and 2518 % 7 = 5, a Friday.
    int y = month < 3 ? year - 1 : year;
    return (y + y / 4 - y / 100 + y / 400 + t[(month - 1) % 12] + 1) % 7;
}

int DaysInMonth(int year, int month) {
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && leap(year) ? 29 : d[month - 1];
}

std::array<int, kCalendarSlots> CalendarDays(int year, int month) {
    std::array<int, kCalendarSlots> out{};
    const int first = FirstWeekday(year, month), n = DaysInMonth(year, month);
    // A 31-day month that starts on Saturday (6) ends at slot 36, within the 42.
    for (int d = 1; d <= n && first + d - 1 < kCalendarSlots; ++d)
        out[std::size_t(first + d - 1)] = d;
    return out;
}

void ParseDayList(const std::uint8_t* data, std::size_t length, std::vector<std::string>& days) {
    std::string digits;
    for (std::size_t i = 0; data && i < length; ++i)
        if (data[i] >= '0' && data[i] <= '9')
            digits += char(data[i]);
    // Separators are already gone, so days are cut by position alone; a rest of fewer than eight
    // digits is dropped.
    for (std::size_t at = 0; at + 8 <= digits.size(); at += 8) {
        std::string day = digits.substr(at, 8);
        if (days.size() >= std::size_t(kDayListSize))
            return;
        if (std::find(days.begin(), days.end(), day) == days.end())
            days.push_back(std::move(day));
    }
}

std::string LatestDay(const std::vector<std::string>& days) {
    // Strings of eight digits compare as text in the order of their numbers.
    std::string best = "00000000";
    for (const std::string& d : days)
        best = std::max(best, d);
    return best;
}

void FillRecordMap(const std::uint8_t* data, std::size_t length, std::uint16_t mask, Timeline& table,
                   std::array<int, kChannels>& hasRecordings) {
    const std::size_t words = std::min<std::size_t>(length / 2, kTimelineEntries);
    for (std::size_t s = 0; s < words; ++s)
        searchview::EachChannel(u16(data + 2 * s), mask, [&](int c) {
            // Slots of the second half land in bank 1, where the recorder puts them.
            table[std::size_t(c)][s] = 1;
            hasRecordings[std::size_t(c)] = 1;
        });
}

EventLayout EventLayoutOf(const std::uint8_t* data, std::size_t length) {
    EventLayout l;
    // The length is tested first, so bytes 96 to 99 exist when they are read.
    if (length >= 100 && data[96] == 0xA5 && data[97] == 0xA5 && data[98] == 0x55 && data[99] == 0xAA) {
        l.head = 104;
        l.record = 20;
        l.masks = {12, 14, 16, 18};
        l.maskCount = 4;
    }
    return l;
}

void FillEventMap(const std::uint8_t* data, std::size_t length, std::uint16_t mask, Timeline& table) {
    if (!data)
        return;
    const EventLayout l = EventLayoutOf(data, length);
    // A record cut off by the end of the data is left out.
    for (std::size_t at = l.head; at + l.record <= length; at += l.record) {
        const std::uint8_t* r = data + at;
        const int hour = r[0], minute = r[1];
        if (hour > 23 || minute > 59)
            continue;   // no slot of the day
        // 13:47 in the second bank: 827 / 3 = 275, plus 480 gives slot 755.
        const std::size_t slot = std::size_t((hour * 60 + minute) / 3 + (r[3] == 1 ? kSlots : 0));
        for (int m = 0; m < l.maskCount; ++m)
            searchview::EachChannel(u16(r + l.masks[std::size_t(m)]), mask, [&](int c) { table[std::size_t(c)][slot] = 2; });
    }
}

std::array<std::uint32_t, kTimelineRight - kTimelineLeft + 1> TimelineColumns(const TimelineRow& row, int position) {
    constexpr int kWidth = kTimelineRight - kTimelineLeft + 1;
    std::array<std::uint32_t, kWidth> col{};
    std::array<bool, kWidth> drawn{};
    // Minutes 0..1440 give columns 0..144, the whole width.
    const int cursor = std::clamp(position, 0, 1440) / 10;
    auto line = [&](int x, std::uint32_t colour) {
        if (x == cursor || x < 0 || x >= kWidth)
            return;
        col[std::size_t(x)] = colour;
        drawn[std::size_t(x)] = true;
    };
    // Events are drawn second, so red covers blue in a shared column.
    for (int value : {1, 2})
        for (int c = 0; c < kSlots; ++c) {
            if (row[std::size_t(c)] != value && row[std::size_t(c + kSlots)] != value)
                continue;
            const std::uint32_t colour = value == 1 ? kBlue : kRed;
            // Ten slots share three columns. Slot 479 gives 143, so the last column, 144, needs
            // its own line below.
            line(c * 3 / 10, colour);
            if (c == kSlots - 1)
                line(kTimelineRight - kTimelineLeft, colour);
        }
    for (int x = 0; x < kWidth; ++x)
        if (!drawn[std::size_t(x)] && x != cursor)
            col[std::size_t(x)] = kGrey;
    col[std::size_t(cursor)] = kGreen;
    return col;
}

} // namespace searchview
