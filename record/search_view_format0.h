#pragma once
// The time list of a record-file recorder: which recordings a day holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace searchview {

constexpr std::size_t kMaxTimeList = 500;

// The recordings of one reply part that hold the channel: each line names a
// recording by its first seven characters ("x" and HHMMSS) and lists the
// recorded channels as hex digits behind them; an entry is the name and the
// part digit. Lines whose name is not a letter and six digits are skipped;
// the text ends at its first zero byte.
void ParseTimeList(const std::uint8_t* text, std::size_t length, int channel, int part,
                   std::vector<std::string>& out);

// At most 500 entries, by their time and part and then the letter.
void SortTimeList(std::vector<std::string>& entries);

// The last entry whose time is not after HHMMSS; the first when all are.
// -1 for an empty list.
int SegmentAt(const std::vector<std::string>& entries, const std::string& hhmmss);

} // namespace searchview
