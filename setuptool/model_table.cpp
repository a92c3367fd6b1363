/*
 * Holds the fixed facts about the recorder models and answers questions about them: names, list
 * positions, spot choices, auxiliary outputs and frame rate limits. The frame rate limits go from
 * the model code to a budget group, then by video type and resolution. Unknown codes get a default
 * answer instead of an error, such as null, an empty name or the sixteen-channel limits.
 */
#include "setuptool/model_table.h"

#include "setuptool/setup_state.h"

namespace falbrek {

namespace {

using G = BudgetGroup;
using S = SpotChoices;

// Row order matters: ModelAtListPosition uses the position as the index, and the second column
// repeats it, 0 to 9. The channel group is also coded in GetBudgetGroup and the 3 or 4 auxiliary
// outputs in AuxOutputsShown, so a new model has to agree with those too.
const std::array<ModelInfo, 10> kModels{{
    {12, 0, 4, 3, G::FourChannel, 4, S::SeqOnly, "VX-H404"},
    {13, 1, 4, 3, G::FourChannel, 3, S::SeqOnly, "VX-H414"},
    {14, 2, 8, 7, G::EightChannel, 3, S::SeqOnly, "VX-H418"},
    {15, 3, 16, 15, G::SixteenChannel, 3, S::SeqOnly, "VX-H416"},
    {16, 4, 4, 3, G::FourChannel, 4, S::SeqOnly, "VX-H504 Compact"},
    {17, 5, 8, 7, G::EightChannel, 4, S::SeqOnly, "VX-H508 Compact"},
    {18, 6, 16, 15, G::SixteenChannel, 4, S::SeqOnly, "VX-H516 Compact"},
    {19, 7, 4, 3, G::FourChannel, 4, S::SixteenChannel, "VX-H604"},
    {20, 8, 8, 7, G::EightChannel, 4, S::EightChannel, "VX-H608"},
    {21, 9, 16, 15, G::SixteenChannel, 4, S::SixteenChannel, "VX-H616"},
}};

// Budget per group, video type and resolution.
constexpr std::int16_t kBudget[3][2][3] = {
    {{120, 120, 120}, {100, 100, 100}},
    {{240, 240, 120}, {200, 200, 100}},
    {{240, 480, 120}, {200, 400, 100}},
};

int groupIndex(BudgetGroup g) {
    switch (g) {
    case G::FourChannel: return 0;
    case G::EightChannel: return 1;
    case G::SixteenChannel: return 2;
    }
    return 2;
}

// Whatever is not NTSC uses the second row.
int videoRow(std::int16_t videoType) { return videoType == kVideoNtsc ? 0 : 1; }

// 0 and 1 as they are; everything else is read as 2.
int resolutionColumn(std::int16_t resolution) { return resolution == 0 || resolution == 1 ? resolution : 2; }

} // namespace

const std::array<ModelInfo, 10>& ModelTable() { return kModels; }

const ModelInfo* FindModel(std::int16_t modelCode) {
    for (const ModelInfo& m : kModels)
        if (m.ModelCode == modelCode)
            return &m;
    return nullptr;
}

// A position outside 0 to 9, such as -1 from a list without a selection, gives null.
const ModelInfo* ModelAtListPosition(int position) {
    if (position < 0 || position >= static_cast<int>(kModels.size()))
        return nullptr;
    return &kModels[static_cast<std::size_t>(position)];
}

BudgetGroup GetBudgetGroup(std::int16_t modelCode) {
    switch (modelCode) {
    case 12: case 13: case 16: case 19: return G::FourChannel;
    case 14: case 17: case 20: return G::EightChannel;
    default: return G::SixteenChannel;
    }
}

int GroupChannels(BudgetGroup group) {
    switch (group) {
    case G::FourChannel: return 4;
    case G::EightChannel: return 8;
    case G::SixteenChannel: return 16;
    }
    return 16;
}

int AuxOutputsShown(std::int16_t modelCode) {
    return modelCode >= 13 && modelCode <= 15 ? 3 : 4;
}

// A code that is not in the table gets the shortest list, SEQ alone.
std::vector<std::string> SpotMultiplexChoices(std::int16_t modelCode) {
    const ModelInfo* m = FindModel(modelCode);
    switch (m ? m->Spot : S::SeqOnly) {
    case S::EightChannel:
        return {"SEQ", "MUX(1~4)", "MUX(5~8)", "MUX(1~8)"};
    case S::SixteenChannel:
        return {"SEQ", "MUX(1~4)", "MUX(5~8)", "MUX(9~12)", "MUX(13~16)", "MUX(1~8)", "MUX(8~16)", "MUX(1~16)"};
    case S::SeqOnly:
        break;
    }
    return {"SEQ"};
}

const FrameRateRow& FrameRateRowOf(std::int16_t videoType) {
    return FrameRateTable[static_cast<std::size_t>(videoRow(videoType))];
}

namespace ModModel {

// Code 14 on NTSC at resolution 2 reads kBudget[1][0][2] = 120; code 15 on any other video type at
// resolution 1 reads kBudget[2][1][1] = 400.
std::int16_t GetMaxTotalFps(std::int16_t modelCode, std::int16_t videoType, std::int16_t resolution) {
    return kBudget[groupIndex(GetBudgetGroup(modelCode))][videoRow(videoType)][resolutionColumn(resolution)];
}

// The result is a position in the video type's frame rate row, not a rate. Code 15 on NTSC gives 9
// at resolution 0, the last position at 1 and 6 at 2.
std::int16_t GetMaxFpsIndex(std::int16_t modelCode, std::int16_t videoType, std::int16_t resolution) {
    const std::int16_t last = static_cast<std::int16_t>(FrameRateRowOf(videoType).size() - 1);
    const bool ntsc = videoRow(videoType) == 0;
    switch (GetBudgetGroup(modelCode)) {
    case G::FourChannel:
        return last;
    case G::EightChannel:
        if (resolution == 0 || resolution == 1)
            return last;
        return ntsc ? 9 : 7;
    case G::SixteenChannel:
        if (resolution == 0)
            return ntsc ? 9 : 7;
        if (resolution == 1)
            return last;
        return ntsc ? 6 : 5;
    }
    return 0;
}

} // namespace ModModel

namespace ModComFunction {

std::string GetModelName(std::int16_t modelCode) {
    const ModelInfo* m = FindModel(modelCode);
    return m ? m->Name : "";
}

std::string GetModelName(const SetupTarget& target) { return GetModelName(target.ModelCode); }

} // namespace ModComFunction

} // namespace falbrek
