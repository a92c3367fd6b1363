/*
 * Checks how Windows font names, sizes and dialog units turn into Qt fonts and pixels. Expected
 * faces depend on which families the machine has installed, so those checks adapt to the font
 * database, while the size and unit checks use fixed numbers.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

#include "platform/fonts.h"

TEST(Fonts, WindowsFacesResolveToInstalledStandIns) {
    vx::fonts::installSubstitutions();
    struct Case {
        const char* face;
        const char* first;   // when installed
    } cases[] = {
        {"Microsoft Sans Serif", "Liberation Sans"}, {"MS Shell Dlg", "Liberation Sans"},
        {"MS Shell Dlg 2", "Liberation Sans"},       {"Arial", "Liberation Sans"},
        {"Tahoma", "Liberation Sans"},               {"Verdana", "Liberation Sans"},
        {"Courier New", "Liberation Mono"},          {"Times New Roman", "Liberation Serif"},
        {"Gulim", nullptr},                          {"MS UI Gothic", nullptr},
    };
    for (const Case& c : cases) {
        QStringList subs = vx::fonts::substitutesFor(c.face);
        ASSERT_FALSE(subs.isEmpty()) << c.face;
        if (c.first && QFontDatabase::hasFamily(c.first)) {
            EXPECT_EQ(subs.first(), c.first) << c.face;
        }
        if (QFontDatabase::hasFamily(c.face))
            continue;   // the real face is installed and wins
        EXPECT_EQ(QFontInfo(QFont(c.face)).family(), subs.first()) << c.face;
    }
    bool cjk = QFontDatabase::hasFamily("Noto Sans CJK KR");
    // Both sides must agree: the Korean face leads the list exactly when it is installed.
    EXPECT_EQ(vx::fonts::substitutesFor("Gulim").first() == "Noto Sans CJK KR", cjk);
    EXPECT_TRUE(vx::fonts::substitutesFor("Wingdings").isEmpty());
}

TEST(Fonts, SizesAtNinetySixDpi) {
    QFont f = vx::fonts::fromPoints("MS Shell Dlg", 8);
    // 8 points at 96 dpi are 8 * 96 / 72 = 10.67 pixels, rounded to 11.
    EXPECT_EQ(f.pixelSize(), 11);
    EXPECT_EQ(vx::fonts::fromPoints("Arial", 9, vx::fonts::FW_BOLD).weight(), QFont::Bold);
    // A negative height gives the character size directly, and 0 picks the default of 11 pixels. A
    // positive one is the whole cell, ascent plus descent, so the pixel size may come out smaller.
    EXPECT_EQ(vx::fonts::fromHeight("Arial", -13).pixelSize(), 13);
    EXPECT_EQ(vx::fonts::fromHeight("Arial", 0).pixelSize(), 11);
    QFont cell = vx::fonts::fromHeight("Arial", 16);
    EXPECT_LE(cell.pixelSize(), 16);
    EXPECT_NEAR(QFontMetrics(cell).height(), 16, 1);
}

TEST(Fonts, DialogUnitsToPixels) {
    struct Case {
        int dlu, x, y;
    } cases[] = {{0, 0, 0}, {1, 2, 2}, {4, 6, 7}, {8, 12, 13}, {10, 15, 16}, {-1, -2, -2}, {100, 150, 163}};
    for (const Case& c : cases) {
        EXPECT_EQ(vx::fonts::dluToPixelsX(c.dlu), c.x) << c.dlu;
        EXPECT_EQ(vx::fonts::dluToPixelsY(c.dlu), c.y) << c.dlu;
    }
    EXPECT_EQ(vx::fonts::dluToPixels(QRect(7, 7, 50, 14)), QRect(11, 11, 75, 23));
    vx::fonts::BaseUnits b = vx::fonts::baseUnitsOf(vx::fonts::fromPoints("MS Shell Dlg", 8));
    EXPECT_GT(b.x, 3);
    EXPECT_GT(b.y, 8);
}
