/*
 * Checks how a skinned button paints itself and which input a restricted line edit accepts. The
 * button tests set size, colours, style and check state, grab the widget into an image and compare
 * single pixels with the expected RGB. The caption test instead measures the bounding box of the
 * white pixels. The edit tests feed key and input-method events, then look at the remaining text
 * and the recorded message boxes.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QString>
#include <QTest>
#include <utility>

#include "config/edit_ext.h"
#include "config/skin_button.h"
#include "tests/support/msgbox_recorder.h"
#include "tests/controls/skin_util.h"

namespace {

// The side buttons' colours and their RGB as Python reads the COLORREFs:
// (c & 0xFF, (c >> 8) & 0xFF, c >> 16).
constexpr vx::COLORREF kBorder = 0x623010, kFill = 0x9C5931, kActive = 0xF7691F, kInner = 0x321C04;
// For example 0x623010 has low byte 0x10 = 16, then 0x30 = 48 and 0x62 = 98, so red comes from the
// lowest byte.
const QColor kBorderRgb(16, 48, 98), kFillRgb(49, 89, 156), kActiveRgb(31, 105, 247), kInnerRgb(4, 28, 50);

// RGB32 makes each pixel opaque, so pixelColor compares equal to the QColor constants, whose alpha
// is 255.
QImage render(CSkinButton& b) { return b.grab().toImage().convertToFormat(QImage::Format_RGB32); }

class CSkinButtonTest : public ::testing::Test {
protected:
    void SetUp() override { skintest::setUpFonts(); }
    CSkinButton button;
};

} // namespace

TEST_F(CSkinButtonTest, SideButtonBorderAndFillFollowTheCheck) {
    button.resize(100, 25);
    button.SetColors(kBorder, kFill, kActive, kInner);
    QImage normal = render(button);
    EXPECT_EQ(normal.pixelColor(0, 0), kBorderRgb);
    EXPECT_EQ(normal.pixelColor(50, 12), kFillRgb);
    // The centre rectangle of a 25-pixel button is given upside down.
    EXPECT_EQ(normal.pixelColor(15, 10), kFillRgb);
    EXPECT_EQ(normal.pixelColor(99, 24), kBorderRgb);
    button.SetCheck(1);
    QImage checked = render(button);
    EXPECT_EQ(checked.pixelColor(0, 0), kBorderRgb);
    EXPECT_EQ(checked.pixelColor(50, 12), kActiveRgb);
}

TEST_F(CSkinButtonTest, CheckedTabHasSquareBottomAndFillToTheEdge) {
    button.resize(80, 30);
    // The active colour is kFill here and the normal fill equals the border, so kFillRgb in the
    // image can only come from the checked state.
    button.SetColors(kBorder, kBorder, kFill, kInner);
    button.SetStyle(1, 0, 1, 0, 1);
    button.SetCheck(1);
    QImage img = render(button);
    const int h = img.height();
    EXPECT_EQ(img.pixelColor(3, h - 1), kFillRgb);   // tab fill
    EXPECT_EQ(img.pixelColor(1, h - 1), kInnerRgb);  // squared bottom-left
    EXPECT_EQ(img.pixelColor(1, 1), kBorderRgb);     // round top-left
    // Unchecked, the tab fill is not drawn.
    button.SetCheck(0);
    EXPECT_EQ(render(button).pixelColor(3, h - 1), kInnerRgb);
}

TEST_F(CSkinButtonTest, SetColorsRestoresRoundCornersAndNoTabFill) {
    button.resize(100, 25);
    button.SetColors(kBorder, kFill, kActive, kInner);
    button.SetStyle(0, 0, 0, 0, 1);
    button.SetCheck(1);
    QImage square = render(button);
    EXPECT_EQ(square.pixelColor(1, 1), kInnerRgb);
    EXPECT_EQ(square.pixelColor(3, 23), kActiveRgb);
    // The colours are the same as before, so the corners change through the call itself: SetStyle
    // has to come after SetColors or its settings are lost.
    button.SetColors(kBorder, kFill, kActive, kInner);
    QImage round = render(button);
    EXPECT_EQ(round.pixelColor(1, 1), kBorderRgb);
    EXPECT_EQ(round.pixelColor(98, 23), kBorderRgb);
}

namespace {
// Bounds of the white caption pixels.
QRect ink(const QImage& img) {
    // A null rectangle united with a pixel gives that pixel, so an image without pure white
    // returns null, which the callers assert against. Blended edge pixels do not count.
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == QColor(Qt::white))
                r |= QRect(x, y, 1, 1);
    return r;
}
} // namespace

TEST_F(CSkinButtonTest, CaptionStandsOnItsBaselineLeftOrCentred) {
    const std::pair<int, int> rows[] = {{14, 0}, {18, 0}, {14, 3}, {18, -2}};
    for (auto [height, offset] : rows) {
        SCOPED_TRACE(testing::Message() << "height " << height << " offset " << offset);
        CSkinButton b;
        b.resize(160, 40);
        b.SetColors(kBorder, kFill, kActive, kInner);
        b.setText(QStringLiteral("HIH"));
        b.SetShowText(true);
        b.SetFontHeight(height);
        b.SetTextShift(offset);
        // For a height of 40, offset 3 gives 20 + 3 + 4 = 27. The letters have no descenders, so
        // their last ink row is 26.
        const int baseline = 40 / 2 + offset + 4;
        QRect centred = ink(render(b));
        ASSERT_FALSE(centred.isNull());
        EXPECT_EQ(centred.bottom(), baseline - 1);
        // QRect::right() is inclusive, hence the + 1; the middle may lie within 2 pixels of 81.
        EXPECT_NEAR((centred.left() + centred.right() + 1) / 2.0, 160 / 2 + 1, 2.0);
        b.SetTextAlign(0);
        QRect left = ink(render(b));
        ASSERT_FALSE(left.isNull());
        EXPECT_EQ(left.bottom(), baseline - 1);
        EXPECT_GE(left.left(), 11);
        EXPECT_LE(left.left(), 13);
        EXPECT_EQ(left.width(), centred.width());
        if (height == 18) {
            EXPECT_GT(left.height(), 11);
        }
    }
}

TEST(CEditExtTest, TakesOnlyLettersAndDigits) {
    vxtest::DialogRecorder boxes;
    CEditExt edit;
    QTest::keyClicks(&edit, QStringLiteral("a1 B"));
    EXPECT_EQ(edit.text(), QStringLiteral("a1B"));
    // All four are refused, so the Backspace that follows removes the B.
    QTest::keyClicks(&edit, QStringLiteral("-_.;"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), QStringLiteral("a1"));
    EXPECT_TRUE(edit.inputMethodHints() & Qt::ImhLatinOnly);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST(CEditExtTest, InputMethodTextEmptiesTheBoxWithOneMessage) {
    vxtest::DialogRecorder boxes;
    CEditExt edit;
    QTest::keyClicks(&edit, QStringLiteral("cam1"));
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\xED\x95\x9C"));
    // Sent directly because keyClicks produces key events, not input-method events. The earlier
    // "cam1" must vanish too, not just the committed text.
    QCoreApplication::sendEvent(&edit, &commit);
    EXPECT_TRUE(edit.text().isEmpty());
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_TRUE(boxes.shown(QStringLiteral("Enter only english."), QStringLiteral("Dorvik")));
    // An event without text (the input method closing) changes nothing.
    QTest::keyClicks(&edit, QStringLiteral("x"));
    QInputMethodEvent empty;
    QCoreApplication::sendEvent(&edit, &empty);
    EXPECT_EQ(edit.text(), QStringLiteral("x"));
    EXPECT_EQ(boxes.boxes().size(), 1u);
}
