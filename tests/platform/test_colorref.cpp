/*
 * Checks that colours pack as 0x00BBGGRR: blue 82 is 0x52, green 31 is 0x1F.
 */
#include <gtest/gtest.h>

#include "platform/colorref.h"

TEST(ColorRef, ChannelsAreLowByteRed) {
    EXPECT_EQ(vx::RGB(3, 31, 82), 0x521F03u);
    QColor q = vx::toQColor(0x521F03);
    EXPECT_EQ(q.red(), 3);
    EXPECT_EQ(q.green(), 31);
    EXPECT_EQ(q.blue(), 82);
    EXPECT_EQ(vx::fromQColor(q), 0x521F03u);
}
