/*
 * Checks the tables that tie a model code to its channel count, frame-rate budget, highest usable
 * rate index and spot choices. The expected figures are written out by hand per channel group, and
 * rowOf picks the group for a code, so a wrong table entry cannot confirm itself. The budget test
 * also works out the rule behind each index from the rate row. The last test adds up the factory
 * rates of each model and holds them against the same budget.
 */
#include <gtest/gtest.h>

#include <set>

#include "setuptool/model_table.h"
#include "setuptool/setup_state.h"

using namespace falbrek;

namespace {

// Expected budget and highest index per group, video type and resolution.
struct GroupRow {
    int channels;
    // The budget is the sum over all channels, while index below is a position in the rate row and
    // not a rate. Both are read as [video type][resolution].
    std::int16_t budget[2][3];
    std::int16_t index[2][3];
};
constexpr GroupRow kFour{4, {{120, 120, 120}, {100, 100, 100}}, {{10, 10, 10}, {10, 10, 10}}};
// Video type 1, third resolution: index 7 is rate 9, and 9 * 8 = 72 fits into 100, while the next
// rate, 13, would need 104.
constexpr GroupRow kEight{8, {{240, 240, 120}, {200, 200, 100}}, {{10, 10, 9}, {10, 10, 7}}};
constexpr GroupRow kSixteen{16, {{240, 480, 120}, {200, 400, 100}}, {{9, 10, 6}, {7, 10, 5}}};

const GroupRow& rowOf(std::int16_t code) {
    switch (code) {
    case 12: case 13: case 16: case 19: return kFour;
    case 14: case 17: case 20: return kEight;
    // Takes 15, 18 and 21 as well as codes that belong to no model, since those are expected to
    // get the sixteen-channel figures.
    default: return kSixteen;
    }
}

} // namespace

TEST(SetupModelTable, RowsOfTheTenModels) {
    struct Row {
        std::int16_t code;
        int channels;
        std::int16_t n;
        int aux;
        std::size_t spotEntries;
    };
    // The order matters: a row's position here is also the list position handed to
    // ModelAtListPosition.
    const Row rows[] = {
        {12, 4, 3, 4, 1},   {13, 4, 3, 3, 1},  {14, 8, 7, 3, 1}, {15, 16, 15, 3, 1}, {16, 4, 3, 4, 1},
        {17, 8, 7, 4, 1},   {18, 16, 15, 4, 1}, {19, 4, 3, 4, 8}, {20, 8, 7, 4, 4},  {21, 16, 15, 4, 8},
    };
    std::set<std::string> names;
    for (std::size_t p = 0; p < std::size(rows); ++p) {
        const Row& r = rows[p];
        const ModelInfo* m = ModelAtListPosition(static_cast<int>(p));
        // Ends the test on a null model, because the next lines read through the pointer.
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->ModelCode, r.code);
        EXPECT_EQ(FindModel(r.code), m);
        EXPECT_EQ(m->Channels, r.channels);
        EXPECT_EQ(m->HighestChannel, r.n);
        EXPECT_EQ(GroupChannels(GetBudgetGroup(r.code)), r.channels) << r.code;
        EXPECT_EQ(AuxOutputsShown(r.code), r.aux) << r.code;
        const auto spot = SpotMultiplexChoices(r.code);
        // Must hold before front() is called, which needs a non-empty list.
        ASSERT_EQ(spot.size(), r.spotEntries) << r.code;
        EXPECT_EQ(spot.front(), "SEQ");
        const std::string name = ModComFunction::GetModelName(r.code);
        EXPECT_FALSE(name.empty());
        names.insert(name);
    }
    // The set drops duplicates, so ten entries prove that no two models share a name.
    EXPECT_EQ(names.size(), 10u);
    EXPECT_EQ(SpotMultiplexChoices(20).back(), "MUX(1~8)");
    EXPECT_EQ(SpotMultiplexChoices(21).back(), "MUX(1~16)");
    EXPECT_EQ(ModelAtListPosition(10), nullptr);
    EXPECT_EQ(ModelAtListPosition(-1), nullptr);

    // An unknown code finds no model and has an empty name, yet still gets the sixteen-channel
    // budget group and a single spot entry.
    for (std::int16_t other : {std::int16_t{11}, std::int16_t{22}, std::int16_t{99}, std::int16_t{-1}}) {
        EXPECT_EQ(FindModel(other), nullptr);
        EXPECT_EQ(ModComFunction::GetModelName(other), "");
        EXPECT_EQ(GetBudgetGroup(other), BudgetGroup::SixteenChannel);
        EXPECT_EQ(SpotMultiplexChoices(other).size(), 1u);
    }
    SetupTarget t;
    t.ModelCode = 21;
    EXPECT_EQ(ModComFunction::GetModelName(t), ModComFunction::GetModelName(21));
}

TEST(SetupModelTable, BudgetAndHighestIndexForEveryCell) {
    const std::int16_t codes[] = {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 11, 22, 99, -3};
    for (std::int16_t code : codes) {
        const GroupRow& g = rowOf(code);
        for (std::int16_t video = 0; video < 2; ++video) {
            const FrameRateRow& rates = FrameRateRowOf(video);
            for (std::int16_t res = -1; res <= 3; ++res) {
                // Resolutions -1 and 3 are tried on purpose and must give the third column, just
                // as 2 does.
                const int col = res == 0 || res == 1 ? res : 2;  // outside 0..2 answers like 2
                const std::int16_t idx = ModModel::GetMaxFpsIndex(code, video, res);
                const std::int16_t budget = ModModel::GetMaxTotalFps(code, video, res);
                SCOPED_TRACE(testing::Message() << "code " << code << " video " << video << " res " << res);
                EXPECT_EQ(idx, g.index[video][col]);
                EXPECT_EQ(budget, g.budget[video][col]);
                // Both bounds are asserted because idx is used as a subscript into rates just
                // below.
                ASSERT_GE(idx, 0);
                ASSERT_LT(idx, kFrameRateCount);
                // The largest rate that fits the budget for all channels.
                EXPECT_LE(rates[static_cast<std::size_t>(idx)] * g.channels, budget);
                // At the top index there is no higher rate to compare with. Below it, the next
                // rate must break the budget, or the index would be too low.
                if (idx + 1 < kFrameRateCount) {
                    EXPECT_GT(rates[static_cast<std::size_t>(idx + 1)] * g.channels, budget);
                }
            }
        }
    }
}

TEST(SetupModelTable, FrameRateRowsAndForeignVideoTypes) {
    EXPECT_EQ(FrameRateRowOf(0), (FrameRateRow{0, 1, 2, 3, 4, 5, 6, 8, 10, 15, 30}));
    EXPECT_EQ(FrameRateRowOf(1), (FrameRateRow{0, 1, 2, 3, 4, 5, 7, 9, 13, 20, 25}));
    // A settings file may carry any video type: it never reads past the table.
    EXPECT_EQ(&FrameRateRowOf(7), &FrameRateRowOf(1));
    EXPECT_EQ(&FrameRateRowOf(-2), &FrameRateRowOf(1));
    // Video type 7 counts as 1: 200 shared by 16 channels leaves 12.5 each, and the highest rate
    // below that is 9, at index 7.
    EXPECT_EQ(ModModel::GetMaxFpsIndex(15, 7, 0), 7);
    EXPECT_EQ(ModModel::GetMaxTotalFps(15, 7, 1), 400);
}

// No model's factory frame rates exceed its recording budget.
TEST(SetupModelTable, FactoryDefaultsStayWithinTheBudget) {
    for (const ModelInfo& m : ModelTable()) {
        for (std::int16_t video = 0; video < 2; ++video) {
            SetupState s;
            s.Target.ModelCode = m.ModelCode;
            s.Target.HighestChannel = m.HighestChannel;
            s.CurrentVideoType = video;
            // The model, its highest channel and the video type are set first. The arrays have to
            // be sized before the defaults are filled in and the loop below reads them per
            // channel.
            ASSERT_TRUE(SelectModel::ReDimChannelArrays(s));
            SetAllDefaults(s);
            const FrameRateRow& rates = FrameRateRowOf(video);
            for (std::int16_t res = 0; res < 3; ++res) {
                SCOPED_TRACE(testing::Message() << "code " << m.ModelCode << " video " << video << " res " << res);
                const int budget = ModModel::GetMaxTotalFps(m.ModelCode, video, res);
                int total = 0;
                int dualTotal = 0;
                for (int c = 0; c < m.Channels; ++c) {
                    // Fps holds an index into the rate row, so it is turned into a rate before
                    // adding. Recording and network rates are summed apart, each against the full
                    // budget.
                    total += rates[s.Records.Record.Channels[static_cast<std::size_t>(c)].Fps[static_cast<std::size_t>(res)]];
                    dualTotal += rates[s.Records.Network.Dual[static_cast<std::size_t>(c)].DualFps[static_cast<std::size_t>(res)]];
                }
                EXPECT_LE(total, budget);
                EXPECT_LE(dualTotal, budget);
            }
        }
    }
}
