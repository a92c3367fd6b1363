// The page controls against the plain Qt widgets they stand on: each row
// shows what Qt does by itself and what the control keeps instead.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include <cstdint>

#include "setuptool/form_controls.h"

namespace {

using namespace falbrek;

TEST(FormLayer, ListsKeepTheirSelectionRules) {
    QWidget page;
    // Qt: a filled list selects its first item and a set to the current
    // index signals nothing.
    QComboBox plain(&page);
    int plainChanges = 0;
    QObject::connect(&plain, &QComboBox::currentIndexChanged, [&](int) { ++plainChanges; });
    plain.addItems({"CH  1", "CH  2", "CH  3"});
    EXPECT_EQ(plain.currentIndex(), 0);
    const int afterFill = plainChanges;
    plain.setCurrentIndex(0);
    EXPECT_EQ(plainChanges, afterFill);

    FormCombo list(QStringLiteral("Combo_MotionChannel"), &page);
    int clicks = 0;
    list.Click = [&] { ++clicks; };
    list.Fill({"CH  1", "CH  2", "CH  3"});
    EXPECT_EQ(list.ListIndex(), -1) << "a fill leaves no selection";
    EXPECT_EQ(clicks, 0);
    list.AddItem(QStringLiteral("ALL"));
    EXPECT_EQ(list.ListIndex(), -1);

    struct Case {
        int set;
        bool taken;
        int index;
        int clicks;
    };
    // Runs in order: each row starts where the row before left the list.
    const Case cases[] = {
        {1, true, 1, 1},   // a set runs Click
        {1, true, 1, 2},   // the current index again runs it again
        {4, false, 1, 2},  // beyond the list: skipped, nothing runs
        {-2, false, 1, 2},
        {3, true, 3, 3},
        {-1, true, -1, 3}, // cleared without a Click
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(list.SetListIndex(c.set), c.taken);
        EXPECT_EQ(list.ListIndex(), c.index);
        EXPECT_EQ(clicks, c.clicks);
    }
    // A refill drops the selection again and keeps no old item.
    list.SetListIndex(2);
    list.Fill({"CH  1", "CH  2"});
    EXPECT_EQ(list.ListIndex(), -1);
    EXPECT_EQ(list.ListCount(), 2);
}

TEST(FormLayer, OptionRowsRunClickForASetByCode) {
    QWidget page;
    OptionRow row("Display_CameraName", 2, &page);
    EXPECT_EQ(row.Button(0)->objectName(), "Display_CameraName(0)");
    EXPECT_EQ(row.Button(2), nullptr);
    std::vector<int> seen;
    row.Click = [&](int i) { seen.push_back(i); };
    EXPECT_EQ(row.Value(), -1);
    EXPECT_TRUE(row.SetValue(1));
    EXPECT_TRUE(row.SetValue(1));
    EXPECT_FALSE(row.SetValue(2));
    EXPECT_EQ(row.Value(), 1);
    EXPECT_EQ(seen, (std::vector<int>{1, 1}));
    // The user's click on the other button.
    page.show();
    QTest::mouseClick(row.Button(0), Qt::LeftButton, {}, QPoint(6, row.Button(0)->height() / 2));
    EXPECT_EQ(row.Value(), 0);
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 0}));
}

TEST(FormLayer, SlidersNeverClampAStoredValue) {
    QWidget page;
    // Qt clamps and reports the clamped value, which a Change handler would
    // write back into the record.
    std::uint8_t plainRecord = 20;
    QSlider plain(Qt::Horizontal, &page);
    plain.setRange(0, 15);
    QObject::connect(&plain, &QSlider::valueChanged, [&](int v) { plainRecord = static_cast<std::uint8_t>(v); });
    plain.setValue(plainRecord);
    EXPECT_EQ(plainRecord, 15);

    std::uint8_t record = 20;
    FormSlider slider(QStringLiteral("Contrast"), 0, 15, &page);
    slider.SetValue(8);
    slider.Change = [&] { record = static_cast<std::uint8_t>(slider.Value()); };
    EXPECT_FALSE(slider.SetValue(record));
    EXPECT_EQ(record, 20) << "the record keeps its value";
    EXPECT_EQ(slider.Value(), 8) << "the slider stays as it was";
    EXPECT_TRUE(slider.SetValue(12));
    EXPECT_EQ(record, 12);
}

TEST(FormLayer, TextBoxesLimitTypingOnlyAndFilterKeys) {
    QWidget page;
    const QString thirteen = QStringLiteral("ABCDEFGHIJKLM");
    // Qt cuts a text set by code to the maximum length.
    QLineEdit plain(&page);
    plain.setMaxLength(12);
    plain.setText(thirteen);
    EXPECT_EQ(plain.text().size(), 12);

    TextBox box(QStringLiteral("txtDVRName"), &page);
    box.MaxLength = 12;
    box.SetText(thirteen);
    EXPECT_EQ(box.text(), thirteen);
    page.show();
    box.setFocus();
    box.end(false);
    QTest::keyClicks(&box, QStringLiteral("N"));
    EXPECT_EQ(box.text(), thirteen) << "typing stops at the limit";
    QTest::keyClick(&box, Qt::Key_Backspace);
    EXPECT_EQ(box.text(), thirteen.left(12));

    // A paste, by key or by the context menu, stops at the limit too.
    QApplication::clipboard()->setText(QStringLiteral("0123456789"));
    box.SetText(QStringLiteral("DVR"));
    box.end(false);
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box.text(), "DVR012345678");
    box.SetText(QStringLiteral("DVR"));
    box.end(false);
    box.paste();
    EXPECT_EQ(box.text(), "DVR");

    TextBox digits(QStringLiteral("txtDVRID"), &page);
    digits.MaxLength = 3;
    std::vector<int> keys;
    digits.KeyPress = [&](int& key) {
        keys.push_back(key);
        if (key != 8 && (key < '0' || key > '9'))
            key = 0;
    };
    digits.setFocus();
    QTest::keyClicks(&digits, QStringLiteral("1a2b34"));
    EXPECT_EQ(digits.text(), "123");
    QTest::keyClick(&digits, Qt::Key_Backspace);
    EXPECT_EQ(digits.text(), "12");
    EXPECT_EQ(keys.back(), 8);
}

TEST(FormLayer, PopupMenusAndOtherWindowsMoveNoControlFocus) {
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* first = new TextBox(QStringLiteral("txtDNSServer1"), &page);
    auto* second = new TextBox(QStringLiteral("txtNTPServerAddress"), &page);
    layout->addWidget(first);
    layout->addWidget(second);
    int firstLost = 0, firstGot = 0, secondGot = 0;
    first->LostFocus = [&] { ++firstLost; };
    first->GotFocus = [&] { ++firstGot; };
    second->GotFocus = [&] { ++secondGot; };
    page.show();
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    second->setFocus(Qt::OtherFocusReason);
    first->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(firstGot, 1);
    secondGot = 0;
    firstLost = 0;

    // A popup menu takes the keyboard and gives it back.
    QMenu menu;
    menu.addAction(QStringLiteral("Read From DVR"));
    menu.popup(page.mapToGlobal(QPoint(10, 10)));
    QTest::qWait(20);
    ASSERT_TRUE(menu.isVisible());
    menu.close();
    QTest::qWait(20);
    EXPECT_EQ(firstLost, 0);

    // Another window, as a message box, becomes active and closes again.
    QDialog box(&page);
    box.show();
    QApplication::setActiveWindow(&box);
    QTest::qWait(20);
    box.close();
    QApplication::setActiveWindow(&page);
    QTest::qWait(20);
    EXPECT_EQ(firstLost, 0);
    EXPECT_EQ(firstGot, 1);
    EXPECT_TRUE(first->hasFocus());

    // A click into the other box is a LostFocus and a GotFocus.
    QTest::mouseClick(second, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(firstLost, 1);
    EXPECT_EQ(secondGot, 1);
}

TEST(FormLayer, EachStepStandsAlone) {
    std::vector<int> channels{1, 2, 3, 4};
    std::array<int, 2> rows{0, 0};
    std::vector<int> ran;
    EXPECT_TRUE(RunStep([&] { At(channels, 3) = 40; ran.push_back(1); }));
    EXPECT_FALSE(RunStep([&] { At(channels, 4) = 50; ran.push_back(2); }));
    EXPECT_FALSE(RunStep([&] { At(rows, -1) = 1; ran.push_back(3); }));
    EXPECT_TRUE(RunStep([&] { At(rows, 1) = 7; ran.push_back(4); }));
    EXPECT_EQ(ran, (std::vector<int>{1, 4}));
    EXPECT_EQ(channels, (std::vector<int>{1, 2, 3, 40}));
    EXPECT_EQ(rows[1], 7);
}

TEST(FormLayer, FramesMoveInTwips) {
    QWidget page;
    QWidget frame(&page);
    MoveTwips(&frame, 2520, 0, 9975, 9015);
    EXPECT_EQ(frame.geometry(), QRect(168, 0, 665, 601));
    ResizeTwips(&frame, 4575, 5655);
    EXPECT_EQ(frame.size(), QSize(305, 377));
    MoveTwips(&frame, 360, 960);
    EXPECT_EQ(frame.pos(), QPoint(24, 64));
    EXPECT_EQ(ArrayName("Menu", 7), "Menu(7)");
}

} // namespace
