// The two-thumb slider: normalisation, drags, clicks and keys of both forms,
// and a control too small or a range too empty to place its thumbs.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <vector>

#include "controls/range_slider.h"

namespace {

using Codes = std::vector<int>;

// Takes the first signal argument, the change code, in the order of emission. The tests compare
// whole sequences, so a notice too many or out of order fails them.
Codes CodesOf(const QSignalSpy& spy) {
    Codes out;
    for (const QList<QVariant>& args : spy)
        out.push_back(args.at(0).toInt());
    return out;
}

// 220 x 40: thumbs 30 wide, a track of 160 pixels over 0-160, so one unit
// is one pixel.
struct Slider {
    explicit Slider(CRangeSlider::Variant v, double left = 40, double right = 100) : s(nullptr, v) {
        s.resize(220, 40);
        // The limits come before the selection because SetRange clamps to the limits in force. The
        // notices this causes go uncounted, since the tests attach their spies after construction.
        s.SetMinMax(0, 160);
        s.SetRange(left, right);
        s.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&s));
    }
    // The centre of a part as painted now.
    QPoint centre(int part) const {
        // The rectangles are read again on each call because the thumbs move with the values. The
        // bar has no rectangle of its own here, so its centre is taken halfway between the inner
        // edges of the thumbs.
        const QRect l = s.LeftThumbRect(), r = s.RightThumbRect();
        if (part == CRangeSlider::kLeftThumb)
            return l.center();
        if (part == CRangeSlider::kRightThumb)
            return r.center();
        return QPoint((l.right() + r.left()) / 2, 20);
    }
    // Moves in two steps, half the way and then all of it, and releases where the second step
    // ended. A client therefore sends three notices, a number the drag test relies on.
    void drag(QPoint from, int dx) {
        QTest::mousePress(&s, Qt::LeftButton, {}, from);
        QTest::mouseMove(&s, from + QPoint(dx / 2, 0));
        QTest::mouseMove(&s, from + QPoint(dx, 0));
        QTest::mouseRelease(&s, Qt::LeftButton, {}, from + QPoint(dx, 0));
    }
    CRangeSlider s;
};

TEST(RangeSlider, SettersBringTheSelectionInsideTheLimits) {
    // a and b go to SetMinMax as given, and min and max are what must come back: 10, 0 is put in
    // order as 0, 10. In the codes, 0 reports the left value and 1 the right. With 12 and 15 both
    // beyond the maximum, the client reports the right one first and the player the left one.
    struct Case {
        CRangeSlider::Variant variant;
        double a, b, left, right;
        double min, max, wantLeft, wantRight;
        Codes codes;
    } cases[] = {
        {CRangeSlider::kClient, 10, 0, 2, 8, 0, 10, 2, 8, {}},
        {CRangeSlider::kClient, 0, 10, 2, 15, 0, 10, 2, 10, {1}},
        {CRangeSlider::kClient, 0, 10, 12, 15, 0, 10, 10, 10, {1, 0}},
        {CRangeSlider::kPlayer, 0, 10, 12, 15, 0, 10, 10, 10, {0, 1}},
        {CRangeSlider::kClient, 0, 10, -3, -1, 0, 10, 0, 0, {0, 1}},
        {CRangeSlider::kClient, 0, 10, 7, 3, 0, 10, 7, 3, {}},   // reversed inside the limits stays
    };
    for (const Case& c : cases) {
        CRangeSlider s(nullptr, c.variant);
        s.SetMinMax(c.a, c.b);
        // Created after SetMinMax, so it records only what SetRange sends.
        QSignalSpy spy(&s, &CRangeSlider::rangeChanged);
        s.SetRange(c.left, c.right);
        EXPECT_EQ(s.GetMin(), c.min);
        EXPECT_EQ(s.GetMax(), c.max);
        EXPECT_EQ(s.GetLeft(), c.wantLeft) << c.left << " " << c.right;
        EXPECT_EQ(s.GetRight(), c.wantRight) << c.left << " " << c.right;
        EXPECT_EQ(CodesOf(spy), c.codes) << c.left << " " << c.right << " variant " << c.variant;
    }
}

TEST(RangeSlider, InvertedValuesComeBackAsGiven) {
    CRangeSlider s;
    s.SetInverted(true);
    s.SetMinMax(0, 10);
    // 12 lies beyond the maximum and is clamped to 10 in the caller's terms, so the inversion must
    // not show through the getters.
    s.SetRange(2, 12);
    EXPECT_EQ(s.GetMin(), 0);
    EXPECT_EQ(s.GetMax(), 10);
    EXPECT_EQ(s.GetLeft(), 2);
    EXPECT_EQ(s.GetRight(), 10);
}

TEST(RangeSlider, DragsMoveTheirPartInsideTheLimits) {
    // Each drag starts from 40 to 100 at one unit per pixel. The bar dragged by 200 stops when its
    // right end meets 160, which leaves 100 to 160 with the width of 60 intact. A fixed of -1 sets
    // no width. With 30, the dragged thumb ends 30 from the other one however far the mouse went:
    // 40 + 30 = 70 for the right thumb, 100 - 30 = 70 for the left.
    struct Case {
        CRangeSlider::Variant variant;
        int part, dx;
        double fixed;
        double left, right;
        int moveCode;   // of the last notice while moving
    } cases[] = {
        {CRangeSlider::kClient, CRangeSlider::kLeftThumb, 30, -1, 70, 100, 0},
        {CRangeSlider::kClient, CRangeSlider::kLeftThumb, 200, -1, 100, 100, 0},   // never past the right
        {CRangeSlider::kClient, CRangeSlider::kLeftThumb, -200, -1, 0, 100, 0},
        {CRangeSlider::kClient, CRangeSlider::kRightThumb, -100, -1, 40, 40, 1},   // never below the left
        {CRangeSlider::kClient, CRangeSlider::kRightThumb, 200, -1, 40, 160, 1},
        {CRangeSlider::kClient, CRangeSlider::kBar, 200, -1, 100, 160, 2},         // the width is kept
        {CRangeSlider::kClient, CRangeSlider::kBar, -200, -1, 0, 60, 2},
        {CRangeSlider::kClient, CRangeSlider::kRightThumb, 40, 30, 40, 70, 0},     // fixed width: right stays, code 0
        {CRangeSlider::kClient, CRangeSlider::kLeftThumb, -30, 30, 70, 100, 0},
        {CRangeSlider::kPlayer, CRangeSlider::kLeftThumb, 30, -1, 70, 100, 0},
        {CRangeSlider::kPlayer, CRangeSlider::kBar, 200, -1, 100, 160, 2},
    };
    for (const Case& c : cases) {
        Slider t(c.variant);
        t.s.SetFixedRange(c.fixed);
        QSignalSpy changed(&t.s, &CRangeSlider::rangeChanged);
        QSignalSpy changing(&t.s, &CRangeSlider::rangeChanging);
        t.drag(t.centre(c.part), c.dx);
        EXPECT_NEAR(t.s.GetLeft(), c.left, 1e-9) << "part " << c.part << " dx " << c.dx;
        EXPECT_NEAR(t.s.GetRight(), c.right, 1e-9) << "part " << c.part << " dx " << c.dx;
        EXPECT_FALSE(t.s.IsTracking());
        // The client reports moves and release alike through rangeChanged. The player reports
        // moves through rangeChanging and keeps rangeChanged for the release.
        const Codes moving = CodesOf(c.variant == CRangeSlider::kClient ? changed : changing);
        ASSERT_FALSE(moving.empty());
        if (c.variant == CRangeSlider::kClient) {
            ASSERT_EQ(moving.size(), 3u);                 // two moves, then the release
            EXPECT_EQ(moving[1], c.moveCode) << "part " << c.part << " dx " << c.dx;
            EXPECT_EQ(moving[2], CRangeSlider::kBothChanged);
        } else {
            EXPECT_EQ(moving.back(), c.moveCode);
            ASSERT_EQ(changed.size(), 1);
            EXPECT_EQ(changed.at(0).at(0).toInt(), CRangeSlider::kBothChanged);
            EXPECT_EQ(changed.at(0).at(1).toInt(), c.part);
        }
    }
}

TEST(RangeSlider, ClicksWithoutMoving) {
    // A click on a client's thumb pushes it one unit outwards: right 100 to 101, left 40 to 39. At
    // a limit the value stays, and the code of that side comes before the release's 2, hence {1,
    // 2} and {0, 2}. The player never nudges but still reports the release.
    struct Case {
        CRangeSlider::Variant variant;
        double left, right;
        int x;                 // -1: the left thumb, -2 the right thumb, else this x
        double wantLeft, wantRight;
        Codes codes;           // rangeChanged codes
        int lastPart;          // the player's second argument of the last notice
    } cases[] = {
        {CRangeSlider::kClient, 40, 100, -2, 40, 101, {2}, 0},
        {CRangeSlider::kClient, 40, 160, -2, 40, 160, {1, 2}, 0},   // clamped at max
        {CRangeSlider::kClient, 40, 100, -1, 39, 100, {2}, 0},
        {CRangeSlider::kClient, 0, 100, -1, 0, 100, {0, 2}, 0},
        {CRangeSlider::kClient, 40, 60, 215, 40, 60, {}, 0},          // outside the parts
        {CRangeSlider::kPlayer, 40, 100, -2, 40, 100, {2}, 1},
        {CRangeSlider::kPlayer, 40, 60, 215, 40, 60, {2}, -1},        // outside: released all the same
    };
    for (const Case& c : cases) {
        Slider t(c.variant, c.left, c.right);
        QSignalSpy spy(&t.s, &CRangeSlider::rangeChanged);
        // Passing 0 and 1 relies on these being the values of kLeftThumb and kRightThumb.
        const QPoint at = c.x == -1 ? t.centre(0) : c.x == -2 ? t.centre(1) : QPoint(c.x, 20);
        QTest::mouseClick(&t.s, Qt::LeftButton, {}, at);
        EXPECT_EQ(t.s.GetLeft(), c.wantLeft);
        EXPECT_EQ(t.s.GetRight(), c.wantRight);
        EXPECT_EQ(CodesOf(spy), c.codes) << "x " << c.x << " variant " << c.variant;
        // lastPart counts only for the player, so the 0 in the client rows is never compared.
        if (c.variant == CRangeSlider::kPlayer && !spy.isEmpty()) {
            EXPECT_EQ(spy.last().at(1).toInt(), c.lastPart);
        }
    }
}

TEST(RangeSlider, ArrowKeysOfTheClient) {
    // A plain arrow shifts both ends by one, while Shift moves the right end alone and reports
    // code 0. Fractions are dropped before the step: 40.7 becomes 40 and then 41. A step that
    // would cross a limit is dropped whole, so 0 to 100 keeps its right end too, yet the notice is
    // still sent. Ctrl, Up and the player variant send none.
    struct Case {
        CRangeSlider::Variant variant;
        double left, right;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        double wantLeft, wantRight;
        Codes codes;
    } cases[] = {
        {CRangeSlider::kClient, 40, 100, Qt::Key_Right, {}, 41, 101, {2}},
        {CRangeSlider::kClient, 40, 100, Qt::Key_Left, {}, 39, 99, {2}},
        {CRangeSlider::kClient, 40, 100, Qt::Key_Right, Qt::ShiftModifier, 40, 101, {0}},
        {CRangeSlider::kClient, 40.7, 100.2, Qt::Key_Right, {}, 41, 101, {2}},   // truncated first
        {CRangeSlider::kClient, 0, 100, Qt::Key_Left, {}, 0, 100, {2}},          // would leave the limits
        {CRangeSlider::kClient, 40, 160, Qt::Key_Right, Qt::ShiftModifier, 40, 160, {0}},
        {CRangeSlider::kClient, 40, 100, Qt::Key_Right, Qt::ControlModifier, 40, 100, {}},
        {CRangeSlider::kClient, 40, 100, Qt::Key_Up, {}, 40, 100, {}},
        {CRangeSlider::kPlayer, 40, 100, Qt::Key_Right, {}, 40, 100, {}},
    };
    for (const Case& c : cases) {
        Slider t(c.variant, c.left, c.right);
        QSignalSpy spy(&t.s, &CRangeSlider::rangeChanged);
        QTest::keyClick(&t.s, c.key, c.mods);
        EXPECT_EQ(t.s.GetLeft(), c.wantLeft) << c.key;
        EXPECT_EQ(t.s.GetRight(), c.wantRight) << c.key;
        EXPECT_EQ(CodesOf(spy), c.codes) << c.key;
    }
}

TEST(RangeSlider, NoTrackOrNoRangePaintsNothingAndMovesNothing) {
    // A width of 10 is less than one thumb, 60 is exactly two thumbs of 30 with no track between
    // them, and 5 to 5 is a range of zero length.
    struct Case {
        int width;
        double min, max;
    } cases[] = {{10, 0, 100}, {60, 0, 100}, {220, 5, 5}};
    for (const Case& c : cases) {
        CRangeSlider s;
        s.resize(c.width, 40);
        s.SetMinMax(c.min, c.max);
        s.SetRange(c.min, c.max);
        s.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
        // grab() forces a paint with this geometry even if the window system has not asked for
        // one.
        const QImage shot = s.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(c.width / 2, 20));
        QTest::mouseMove(&s, QPoint(c.width - 1, 20));
        QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(c.width - 1, 20));
        QTest::keyClick(&s, Qt::Key_Right);
        // Scaling between pixels and values divides by the track or the range, and either can be
        // zero here, so infinities and NaN are ruled out before the exact comparison.
        EXPECT_TRUE(std::isfinite(s.GetLeft()) && std::isfinite(s.GetRight()));
        EXPECT_EQ(s.GetLeft(), c.min);
        EXPECT_EQ(s.GetRight(), c.max);
    }
}

} // namespace
