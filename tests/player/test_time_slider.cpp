// The player's slider: the keyboard never moves it; a drag marks it
// dragging until the release.
#include <gtest/gtest.h>

#include <QTest>

#include "player/time_slider.h"

// The value starts at 50 in 0 to 100, so a step either way or a jump to either end would show.
TEST(PlayerTimeSlider, KeysNeverMoveIt) {
    player::CTimeSlider s;
    s.setRange(0, 100);
    s.setValue(50);
    s.resize(200, 24);
    s.show();
    s.setFocus();
    for (Qt::Key k : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown,
                      Qt::Key_Home, Qt::Key_End}) {
        QTest::keyClick(&s, k);
        EXPECT_EQ(s.value(), 50) << k;
    }
}

TEST(PlayerTimeSlider, DraggingUntilRelease) {
    player::CTimeSlider s;
    s.setRange(0, 100);
    s.resize(200, 24);
    s.show();
    // No move is sent, so the press alone must set Dragging; it is read between press and release
    // because the release clears it.
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(100, 12));
    EXPECT_TRUE(s.Dragging());
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(100, 12));
    EXPECT_FALSE(s.Dragging());
}
