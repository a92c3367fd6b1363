/*
 * Checks the small text window that accompanies a slider: its size, its place relative to an
 * owner, showing and hiding, its painting, and that it leaves the focus alone. Every test starts
 * from a fresh owner with a tip created on it. Tests that depend on the screen position,
 * visibility or focus show the owner first; size and painting are checked without that.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include "controls/bitmap_slider.h"
#include "controls/tip_window.h"
#include "tests/controls/skin_util.h"

using namespace skintest;

namespace {

class TipTest : public ::testing::Test {
protected:
    void SetUp() override {
        setUpFonts();
        owner.setGeometry(100, 80, 200, 120);
        tip.Create(&owner);
    }
    QWidget owner;
    // Declared after owner, so it is destroyed while the owner still exists.
    TipWindow tip;
};

} // namespace

// The width is the text's advance, at least 20, plus 6: an empty text gives 26, one 60 pixels wide
// gives 66. The height is the font's plus 2.
TEST_F(TipTest, SizeFollowsTheTextWithATwentyPixelFloor) {
    const QFontMetrics fm(tip.font());
    tip.SetText("");
    EXPECT_EQ(tip.size(), QSize(26, fm.height() + 2));
    tip.SetText(" 5");
    EXPECT_EQ(tip.width(), 26);
    const QString wide = "Brightness -70";
    tip.SetText(wide);
    EXPECT_EQ(tip.size(), QSize(fm.horizontalAdvance(wide) + 6, fm.height() + 2));
    EXPECT_FALSE(tip.isVisible()) << "setting the text does not show the tip";
}

TEST_F(TipTest, PositionIsTakenFromTheOwnersClientArea) {
    ASSERT_TRUE(showAndWait(&owner));
    tip.SetText("15");
    tip.SetPosition(4, 45);
    // With the client area at (100, 80) this is (104, 125).
    EXPECT_EQ(tip.geometry().topLeft(), owner.mapToGlobal(QPoint(4, 45)));
}

TEST_F(TipTest, ShowAndHideAreIdempotent) {
    ASSERT_TRUE(showAndWait(&owner));
    struct Counter : QObject {
        int shows = 0, hides = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            shows += e->type() == QEvent::Show;
            hides += e->type() == QEvent::Hide;
            return false;
        }
    } counter;
    // Installed before the first HideTip, which must send no hide event for a tip that was never
    // shown.
    tip.installEventFilter(&counter);
    tip.HideTip();
    EXPECT_EQ(counter.hides, 0);
    tip.ShowTip();
    tip.ShowTip();
    EXPECT_TRUE(tip.isVisible());
    EXPECT_EQ(counter.shows, 1);
    tip.HideTip();
    tip.HideTip();
    EXPECT_FALSE(tip.isVisible());
    EXPECT_EQ(counter.hides, 1);
}

TEST_F(TipTest, PaintsGreyWithABlackFrame) {
    tip.SetText("");
    const QImage img = tip.grab().toImage();
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(img.width() - 1, img.height() - 1), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() / 2), QColor(200, 200, 200));
    tip.SetText("I");
    const QImage text = tip.grab().toImage();
    // The letter starts three pixels in.
    int first = -1;
    // Goes column by column from the left, skipping the black frame, and stops at the first dark
    // pixel. If there is none, first stays -1 and the check below fails.
    for (int x = 1; x < text.width() - 1 && first < 0; ++x)
        for (int y = 1; y < text.height() - 1; ++y)
            if (text.pixelColor(x, y).red() < 120) {
                first = x;
                break;
            }
    EXPECT_GE(first, 3);
    EXPECT_LE(first, 5);
}

TEST_F(TipTest, TheTipNeverKeepsTheFocus) {
    auto* slider = new BitmapSlider(&owner, 1069);
    slider->resize(100, 16);
    ASSERT_TRUE(showAndWait(&owner));
    owner.activateWindow();
    // Activation arrives from the window system later, so events are processed for up to 100
    // rounds of at most 10 ms each.
    for (int i = 0; i < 100 && QApplication::activeWindow() != &owner; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(QApplication::activeWindow(), &owner);
    slider->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), slider);

    tip.SetText("20");
    tip.SetPosition(4, 45);
    tip.ShowTip();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &owner);
    press(&tip, {3, 3});
    release(&tip, {3, 3});
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), slider);
    // Even a direct request for the focus must leave it with the slider.
    tip.setFocus();
    EXPECT_EQ(QApplication::focusWidget(), slider);
}
