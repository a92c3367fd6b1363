#pragma once
// The search view's tables without its window: the calendar of a month, the
// day list, the day timeline of 16 channels in two banks of 480 three-minute
// slots, and the record and event maps that fill it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace searchview {

constexpr int kCalendarSlots = 42;
constexpr int kChannels = 16;
constexpr int kSlots = 480;             // one bank: 3-minute slots of a day
constexpr int kTimelineEntries = 2 * kSlots;
constexpr int kDayListSize = 1460;

// 0 nothing, 1 recording, 2 event recording.
using TimelineRow = std::array<int, kTimelineEntries>;
using Timeline = std::array<TimelineRow, kChannels>;

// Weekday of the first of the month, 0 = Sunday (Gregorian calendar).
int FirstWeekday(int year, int month);
int DaysInMonth(int year, int month);
// The 42 calendar slots: the day shown there, 0 for a blank slot.
std::array<int, kCalendarSlots> CalendarDays(int year, int month);

// The digits of a day-list reply cut into eight-digit days; the new ones
// are appended to days (never beyond kDayListSize).
void ParseDayList(const std::uint8_t* data, std::size_t length, std::vector<std::string>& days);
// The greatest day of the list ("00000000" when empty).
std::string LatestDay(const std::vector<std::string>& days);

// Record map (kind 12): 960 little-endian uint16, one per slot; low byte bit
// i channel i, high byte channel i + 8, only where mask has the channel. A
// marked slot is 1 in bank 0 and flags the channel.
void FillRecordMap(const std::uint8_t* data, std::size_t length, std::uint16_t mask, Timeline& table,
                   std::array<int, kChannels>& hasRecordings);

// Event map (kind 11): a 96-byte head, or 104 bytes when its uint32 at 96
// reads A5 A5 55 AA; then records to the end: 10 bytes with channel masks at
// 4, 6 and 8, or, after the longer head, 20 bytes with masks at 12, 14, 16
// and 18. Record 0 hour, 1 minute, 3 bank (1: the second). Each masked
// channel gets 2 at slot (hour * 60 + minute) / 3 of the bank.
struct EventLayout {
    std::size_t head = 96;
    std::size_t record = 10;
    std::array<std::size_t, 4> masks{4, 6, 8, 0};
    int maskCount = 3;
};
EventLayout EventLayoutOf(const std::uint8_t* data, std::size_t length);
void FillEventMap(const std::uint8_t* data, std::size_t length, std::uint16_t mask, Timeline& table);

// The colour of each timeline column x = 76..220 for one row and the slider
// position (minutes 0..1440), as 0xRRGGBB.
constexpr int kTimelineLeft = 76;
constexpr int kTimelineRight = 220;
constexpr int kTimelineTop = 245;
constexpr int kTimelineBottom = 260;   // the lines end above it
constexpr std::uint32_t kBlue = 0x0000FF, kRed = 0xFF0000, kGrey = 0x646464, kGreen = 0x00FF00;
std::array<std::uint32_t, kTimelineRight - kTimelineLeft + 1> TimelineColumns(const TimelineRow& row, int position);

// f(c) for every channel c of bits that the mask allows.
template <class F>
void EachChannel(unsigned bits, std::uint16_t mask, F&& f) {
    for (int c = 0; c < kChannels; ++c)
        if ((bits >> c & 1u) && (mask >> c & 1u))
            f(c);
}

} // namespace searchview
