#pragma once
// The recorder models the tool serves and the recording frame-rate budget
// that keeps all channels within a recorder's capacity.
//
// A model code, video type or resolution from a settings file may be
// anything: every lookup stays inside its table (codes outside 12..20 take
// the 16-channel group, video types other than 0 take the PAL row,
// resolutions other than 0 and 1 answer like resolution 2).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace falbrek {

struct SetupTarget;

enum class BudgetGroup { FourChannel, EightChannel, SixteenChannel };

enum class SpotChoices {
    SeqOnly,        // "SEQ"
    EightChannel,   // "SEQ", "MUX(1~4)", "MUX(5~8)", "MUX(1~8)"
    SixteenChannel, // "SEQ" .. "MUX(1~16)"
};

struct ModelInfo {
    std::int16_t ModelCode;
    int ListPosition;             // position in the start-up model list
    int Channels;
    std::int16_t HighestChannel;
    BudgetGroup Group;
    int AuxOutputsShown;          // 3: the fourth aux output is hidden
    SpotChoices Spot;
    const char* Name;
};

// Codes 12..21 in list order.
const std::array<ModelInfo, 10>& ModelTable();
// nullptr for a code outside 12..21.
const ModelInfo* FindModel(std::int16_t modelCode);
// The model at a start-up list position 0..9, nullptr otherwise.
const ModelInfo* ModelAtListPosition(int position);

BudgetGroup GetBudgetGroup(std::int16_t modelCode);
int GroupChannels(BudgetGroup group);  // 4, 8 or 16
int AuxOutputsShown(std::int16_t modelCode);
// The spot list's multiplex entries (after one entry per channel).
std::vector<std::string> SpotMultiplexChoices(std::int16_t modelCode);

// Selectable recording frame rates per video type (row 0 NTSC, 1 PAL).
constexpr int kFrameRateCount = 11;
using FrameRateRow = std::array<std::int16_t, kFrameRateCount>;
inline constexpr std::array<FrameRateRow, 2> FrameRateTable{{
    {0, 1, 2, 3, 4, 5, 6, 8, 10, 15, 30},
    {0, 1, 2, 3, 4, 5, 7, 9, 13, 20, 25},
}};
// The row of a video type (other values than 0 and 1 are clamped).
const FrameRateRow& FrameRateRowOf(std::int16_t videoType);

namespace ModModel {
// Frames per second summed over all channels.
std::int16_t GetMaxTotalFps(std::int16_t modelCode, std::int16_t videoType, std::int16_t resolution);
// The highest FrameRateTable index one setting may give every channel.
std::int16_t GetMaxFpsIndex(std::int16_t modelCode, std::int16_t videoType, std::int16_t resolution);
} // namespace ModModel

namespace ModComFunction {
// The display name of a code 12..21, "" for any other.
std::string GetModelName(std::int16_t modelCode);
std::string GetModelName(const SetupTarget& target);
} // namespace ModComFunction

} // namespace falbrek
