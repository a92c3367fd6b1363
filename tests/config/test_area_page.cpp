/*
 * Checks how a scroll bar moves a window of four channel rows, and how cells with an on/off text
 * pass their value to and from a field. A table gives the channel count, a start position and a
 * list of steps with the first row expected after each. The Rows fixture joins a real scroll bar,
 * the row logic and its label buttons, and records what the store and show callbacks receive. Each
 * step is played on the bar, then the callbacks, the bar and the labels are compared.
 */
#include <gtest/gtest.h>

#include <QScrollBar>
#include <array>
#include <memory>
#include <vector>

#include "config/area_page.h"

namespace {

using A = QAbstractSlider::SliderAction;
// Negative, so that it cannot be mistaken for one of Qt's slider actions.
constexpr int kThumb = -1; // press the thumb, track to target, release

struct Step {
    int action;
    int target; // thumb steps only
    int first;  // first row shown afterwards
};
struct Case {
    int maxChan;
    int start;
    std::vector<Step> steps;
};

// The bar is declared before rows because rows takes its address while being built. The buttons
// are owned by cells; labels holds plain pointers to them.
class Rows {
public:
    explicit Rows(int maxChan) : rows(&bar, [this](int f) { stored.push_back(f); }, [this](int f) { shown = f; }) {
        for (int r = 0; r < ChannelRows::kRows; ++r) {
            cells[std::size_t(r)] = std::make_unique<CSkinButton>();
            labels[std::size_t(r)] = cells[std::size_t(r)].get();
        }
        rows.SetLabels(labels);
        rows.Reset(maxChan);
    }
    // Drags the thumb to pos and releases it, then forgets the stores this caused, so that a test
    // sees those of its own steps.
    void startAt(int pos) {
        bar.setSliderDown(true);
        bar.setSliderPosition(pos);
        bar.setSliderDown(false);
        stored.clear();
    }
    // The caller must set firstBefore first: a thumb step checks against it that the rows stay put
    // while the thumb is held and move on release.
    void run(const Step& s) {
        if (s.action == kThumb) {
            bar.setSliderDown(true);
            bar.setSliderPosition(s.target);
            EXPECT_EQ(rows.First(), firstBefore) << "tracking moved the rows";
            bar.setSliderDown(false);
        } else {
            bar.triggerAction(static_cast<A>(s.action));
        }
    }
    QScrollBar bar{Qt::Vertical};
    ChannelRows rows;
    std::array<std::unique_ptr<CSkinButton>, ChannelRows::kRows> cells;
    std::array<QAbstractButton*, ChannelRows::kRows> labels{};
    std::vector<int> stored;
    int shown = -1;
    int firstBefore = 0;
};

} // namespace

TEST(ChannelRowsTest, StepsPagesAndThumbFollowTheRules) {
    // In the third case the thumb goes to 7, a single step back gives 6, and a page back goes from
    // 4, the multiple of four below 6, to 0. With 8 channels the last position is 8 - 4 = 4, so a
    // second page forward stays there; with 4 or fewer nothing moves.
    const Case cases[] = {
        {16, 0, {{A::SliderPageStepAdd, 0, 4}, {A::SliderPageStepAdd, 0, 8}, {A::SliderPageStepAdd, 0, 12},
                 {A::SliderPageStepAdd, 0, 12}}},
        {16, 12, {{A::SliderSingleStepAdd, 0, 12}, {A::SliderPageStepSub, 0, 8}}},
        {16, 0, {{kThumb, 7, 7}, {A::SliderSingleStepSub, 0, 6}, {A::SliderPageStepSub, 0, 0}}},
        {8, 0, {{A::SliderPageStepAdd, 0, 4}, {A::SliderPageStepAdd, 0, 4}, {A::SliderSingleStepSub, 0, 3},
                {A::SliderSingleStepAdd, 0, 4}, {A::SliderSingleStepAdd, 0, 4}}},
        {4, 0, {{A::SliderSingleStepAdd, 0, 0}, {A::SliderPageStepAdd, 0, 0}, {kThumb, 3, 0}}},
        {1, 0, {{A::SliderSingleStepAdd, 0, 0}, {A::SliderPageStepSub, 0, 0}, {kThumb, 2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "maxChan " << c.maxChan << " from " << c.start);
        Rows rows(c.maxChan);
        EXPECT_EQ(rows.bar.maximum(), std::max(0, c.maxChan - 4));
        EXPECT_EQ(rows.shown, 0);
        rows.startAt(c.start);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(testing::Message() << "action " << s.action);
            rows.firstBefore = rows.rows.First();
            rows.run(s);
            // The rows shown are stored before the move.
            ASSERT_FALSE(rows.stored.empty());
            EXPECT_EQ(rows.stored.back(), rows.firstBefore);
            EXPECT_EQ(rows.rows.First(), s.first);
            EXPECT_EQ(rows.shown, s.first);
            EXPECT_EQ(rows.bar.value(), s.first);
            // Labels count from 1, and the four go on past the channel count: with one channel
            // they still read 1 to 4.
            for (int r = 0; r < ChannelRows::kRows; ++r)
                EXPECT_EQ(rows.labels[std::size_t(r)]->text(), QString::number(s.first + r + 1));
        }
    }
}

// Position 13 is first rounded down to 12, then moved by 4 to 8 or 16. The target is not limited
// to the bar's range here.
TEST(ChannelRowsTest, PagesGoFromMultiplesOfFour) {
    EXPECT_EQ(ChannelRows::StepTarget(A::SliderPageStepSub, 13), 8);
    EXPECT_EQ(ChannelRows::StepTarget(A::SliderPageStepAdd, 13), 16);
    EXPECT_EQ(ChannelRows::StepTarget(A::SliderMove, 13), 13);
}

TEST(AreaPageCellsTest, OnOffCellsFlipShowAndStore) {
    CSkinButton cell;
    // An odd start value shows that storing a "-" cell leaves the field alone.
    int field = 7;
    cell.setText(QStringLiteral("-"));
    ToggleOnOff(&cell);
    StoreOnOff(&cell, field);
    EXPECT_EQ(cell.text(), QStringLiteral("-"));
    EXPECT_EQ(field, 7);
    ShowOnOff(&cell, 2);
    EXPECT_EQ(cell.text(), QStringLiteral("-"));
    ShowOnOff(&cell, 1);
    StoreOnOff(&cell, field);
    EXPECT_EQ(field, 1);
    ToggleOnOff(&cell);
    EXPECT_EQ(cell.text(), QStringLiteral("OFF"));
    StoreOnOff(&cell, field);
    EXPECT_EQ(field, 0);
}
