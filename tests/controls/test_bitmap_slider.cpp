/*
 * Drives a BitmapSlider with made-up mouse and key events and checks its position, its painted
 * pixels and the signals it sends. SetUp writes the pictures first, since the slider loads them by
 * number, and then turns both signals into Notice records in one list, so their order can be
 * checked too. The usual channel is 110 pixels wide and the thumb 10, so the thumb's centre
 * travels from 5 to 105: one pixel for each position of the range 0 to 100.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <climits>
#include <vector>

#include "controls/bitmap_resource.h"
#include "controls/bitmap_slider.h"
#include "tests/controls/skin_util.h"

using namespace skintest;

namespace {

// Resource pictures of these tests.
enum : int { kChannel = 901, kActive = 902, kThumb = 903, kThumbActive = 904, kMagenta = 905, kNarrow = 906 };
// All four colours differ, so one pixel is enough to tell which picture was painted there.
const QColor kChannelColour(0x20, 0x40, 0x60), kActiveColour(0x80, 0x10, 0x10), kThumbColour(0xF0, 0xF0, 0x00),
    kThumbActiveColour(0x00, 0xF0, 0xF0);

void writeResource(int id, const QImage& img) { writeBmp(vx::bitmapResourceFile(id), img); }

struct Notice {
    int msg, id, pos;
    bool operator==(const Notice& o) const { return msg == o.msg && id == o.id && pos == o.pos; }
};
// Lets gtest print the records of a failed comparison in readable form.
std::ostream& operator<<(std::ostream& os, const Notice& n) {
    return os << "{" << n.msg << ", " << n.id << ", " << n.pos << "}";
}

class SliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeResource(kChannel, solid(110, 10, kChannelColour));
        writeResource(kActive, solid(110, 10, kActiveColour));
        writeResource(kThumb, solid(10, 10, kThumbColour));
        writeResource(kThumbActive, solid(10, 10, kThumbActiveColour));
        // Magenta apart from row 5, so that one picture has both see-through and solid pixels once
        // magenta is the transparent colour.
        QImage m = solid(110, 10, Qt::magenta);
        for (int x = 0; x < 110; ++x)
            m.setPixelColor(x, 5, kChannelColour);
        writeResource(kMagenta, m);
        writeResource(kNarrow, solid(10, 10, kChannelColour));
        // The parent widget owns the slider and deletes it; 1069 is the id that comes back in each
        // notice.
        slider = new BitmapSlider(&parent, 1069);
        ASSERT_TRUE(slider->LoadChannelPictures(kChannel));
        ASSERT_TRUE(slider->LoadThumbPictures(kThumb));
        QObject::connect(slider, &BitmapSlider::sliderMoving,
                         [this](int id, int pos) { notices.push_back({BitmapSlider::kMsgMoving, id, pos}); });
        QObject::connect(slider, &BitmapSlider::sliderMoveEnded,
                         [this](int id, int pos) { notices.push_back({BitmapSlider::kMsgMoveEnded, id, pos}); });
    }
    // Empties the list as it returns it, so the next check sees only what came in between.
    std::vector<Notice> take() { return std::exchange(notices, {}); }
    void key(int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &e);
    }
    // grab paints the widget on the spot, so it need not be shown and no paint event has to be
    // awaited.
    QImage shot() { return slider->grab().toImage(); }

    QWidget parent;
    BitmapSlider* slider = nullptr;
    std::vector<Notice> notices;
};

} // namespace

TEST_F(SliderTest, PositionsAndPixelsAcrossTheTravel) {
    EXPECT_EQ(slider->size(), QSize(110, 10));
    EXPECT_EQ(slider->PosToPixel(0), 5);
    EXPECT_EQ(slider->PosToPixel(50), 55);
    EXPECT_EQ(slider->PosToPixel(100), 105);
    EXPECT_EQ(slider->PixelToPos(5), 0);
    EXPECT_EQ(slider->PixelToPos(105), 100);

    // Position 50 puts the centre at 55, so the thumb covers the pixels 50 to 59; the checks sit
    // on both sides of each edge.
    slider->SetPos(50);
    const QImage img = shot();
    EXPECT_EQ(img.pixelColor(49, 5), kChannelColour);
    EXPECT_EQ(img.pixelColor(50, 5), kThumbColour);
    EXPECT_EQ(img.pixelColor(59, 5), kThumbColour);
    EXPECT_EQ(img.pixelColor(60, 5), kChannelColour);

    // Margins narrow the travel.
    slider->SetMargins(2, 0, 8, 0);
    // The left margin 2 plus half a thumb gives 7; at the other end 110 - 8 - 5 gives 97.
    EXPECT_EQ(slider->PosToPixel(0), 7);
    EXPECT_EQ(slider->PosToPixel(100), 97);
}

TEST_F(SliderTest, SetPosClampsAndTheFirstValueIsTheResetPosition) {
    EXPECT_FALSE(slider->HasResetPos());
    // The value is clamped to 100 before it is kept as the reset position, and the later -4
    // changes the position alone.
    slider->SetPos(130);
    EXPECT_EQ(slider->GetPos(), 100);
    EXPECT_EQ(slider->ResetPos(), 100);
    slider->SetPos(-4);
    EXPECT_EQ(slider->GetPos(), 0);
    EXPECT_EQ(slider->ResetPos(), 100);

    // Range changes pull the reset position in, never the position.
    slider->SetPos(90);
    slider->SetRangeMax(80);
    EXPECT_EQ(slider->GetPos(), 90);
    EXPECT_EQ(slider->ResetPos(), 80);
    slider->SetRangeMin(85);
    EXPECT_EQ(slider->ResetPos(), 85);

    // A right press anywhere goes back to the reset position and reports a move as well as its
    // end.
    press(slider, {30, 5}, Qt::RightButton);
    EXPECT_EQ(slider->GetPos(), 85);
    EXPECT_EQ(take(), (std::vector<Notice>{{10449, 1069, 85}, {10450, 1069, 85}}));
}

// The first position is -1 here, a value that must not be mistaken for "none set yet"; the later
// 40 does not replace it.
TEST_F(SliderTest, ANegativeFirstPositionIsAResetPositionToo) {
    slider->SetRange(-70, 70);
    slider->SetPos(-1);
    slider->SetPos(40);
    press(slider, {30, 5}, Qt::RightButton);
    EXPECT_EQ(slider->GetPos(), -1);
    EXPECT_EQ(take().size(), 2u);
}

TEST_F(SliderTest, DraggingToAndBeyondTheEnds) {
    slider->SetPos(0);
    // Far from the thumb: it jumps under the pointer.
    press(slider, {80, 5});
    EXPECT_TRUE(slider->IsDragging());
    // The centre moves to pixel 80, which is 80 - 5 = 75 as a position.
    EXPECT_EQ(slider->GetPos(), 75);
    move(slider, {105, 5}, Qt::LeftButton);
    EXPECT_EQ(slider->GetPos(), 100);
    move(slider, {300, 5}, Qt::LeftButton); // nothing new at the end
    move(slider, {-40, 5}, Qt::LeftButton);
    EXPECT_EQ(slider->GetPos(), 0);
    release(slider, {-40, 5});
    EXPECT_FALSE(slider->IsDragging());
    // Four notices for five events: the move to 300 stays at 100 and is not reported, while the
    // release always reports the end with the final position.
    EXPECT_EQ(take(), (std::vector<Notice>{{10449, 1069, 75}, {10449, 1069, 100}, {10449, 1069, 0}, {10450, 1069, 0}}));
}

TEST_F(SliderTest, GrabbingTheThumbOffCentreKeepsTheOffset) {
    slider->SetPos(50); // centre 55
    // The thumb covers 50 to 59, so 58 hits it 3 pixels right of its centre. The press alone
    // changes nothing and sends nothing; the later pointer at 78 means a centre of 75 and so
    // position 70.
    press(slider, {58, 5});
    EXPECT_EQ(slider->GetPos(), 50);
    EXPECT_TRUE(take().empty());
    move(slider, {78, 5}, Qt::LeftButton); // centre 75
    EXPECT_EQ(slider->GetPos(), 70);
    // The active thumb shows while dragging.
    slider->LoadThumbPictures(kThumb, kThumbActive);
    EXPECT_EQ(shot().pixelColor(75, 5), kThumbActiveColour);
    release(slider, {78, 5});
    EXPECT_EQ(shot().pixelColor(75, 5), kThumbColour);
    EXPECT_EQ(take(), (std::vector<Notice>{{10449, 1069, 70}, {10450, 1069, 70}}));
}

TEST_F(SliderTest, KeysMoveByOneAndEveryKeyEndsAMove) {
    struct Row {
        int key;
        int from, to;
    };
    const Row rows[] = {
        {Qt::Key_Left, 40, 39}, {Qt::Key_Up, 40, 39},       {Qt::Key_Right, 40, 41},   {Qt::Key_Down, 40, 41},
        {Qt::Key_Left, 0, 0},   {Qt::Key_Right, 100, 100},  {Qt::Key_PageUp, 40, 40},  {Qt::Key_PageDown, 40, 40},
        {Qt::Key_Home, 40, 40}, {Qt::Key_End, 40, 40},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        slider->SetPos(r.from);
        key(r.key);
        EXPECT_EQ(slider->GetPos(), r.to);
        // One end notice and no moving notice, even where the position stays the same, as for Left
        // at 0 or Page Up. It also shows that SetPos sends nothing by itself.
        EXPECT_EQ(take(), (std::vector<Notice>{{10450, 1069, r.to}}));
    }
    // A key the slider has no use for must not report an end.
    key(Qt::Key_A);
    EXPECT_TRUE(take().empty());
}

TEST_F(SliderTest, ActivePartUpToTheThumbAndDisabledLook) {
    ASSERT_TRUE(slider->LoadChannelPictures(kChannel, kActive));
    slider->SetPos(50);
    QImage img = shot();
    // With the thumb on 50 to 59, pixel 20 lies in the active part and pixel 90 beyond it.
    EXPECT_EQ(img.pixelColor(20, 5), kActiveColour);
    EXPECT_EQ(img.pixelColor(90, 5), kChannelColour);

    slider->setEnabled(false);
    img = shot();
    EXPECT_EQ(img.pixelColor(20, 5), kChannelColour);
    EXPECT_EQ(img.pixelColor(55, 5), kChannelColour) << "no thumb while disabled";
    // A disabled widget must ignore left press, key and right press alike; the last would
    // otherwise go to the reset position.
    press(slider, {90, 5});
    key(Qt::Key_Right);
    press(slider, {90, 5}, Qt::RightButton);
    EXPECT_EQ(slider->GetPos(), 50);
    EXPECT_TRUE(take().empty());
}

TEST_F(SliderTest, TransparentChannelShowsTheParentThrough) {
    parent.resize(200, 40);
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(0x11, 0x99, 0x33));
    parent.setPalette(pal);
    parent.setAutoFillBackground(true);
    // The transparent colour is read from the picture's own pixel at 0, 0, which is magenta.
    ASSERT_TRUE(slider->LoadChannelPictures(kMagenta, 0, true, BitmapSlider::kPixelColour, 0, 0));
    slider->move(10, 10);
    slider->SetPos(0);
    const QImage img = parent.grab().toImage();
    // The slider sits at 10, 10 in the parent, hence the added tens. Row 1 is magenta and shows
    // the parent, row 5 is solid, and x = 3 lies under the thumb, which covers 0 to 9 at position
    // 0.
    EXPECT_EQ(img.pixelColor(10 + 60, 10 + 1), QColor(0x11, 0x99, 0x33));
    EXPECT_EQ(img.pixelColor(10 + 60, 10 + 5), kChannelColour);
    EXPECT_EQ(img.pixelColor(10 + 3, 10 + 1), kThumbColour);

    // A fixed colour works the same; a failed load leaves no channel.
    EXPECT_TRUE(slider->LoadChannelPictures(kMagenta, 0, true, vx::RGB(255, 0, 255)));
    EXPECT_EQ(parent.grab().toImage().pixelColor(10 + 60, 10 + 1), QColor(0x11, 0x99, 0x33));
    EXPECT_FALSE(slider->LoadChannelPictures(kChannel, 999));
    EXPECT_EQ(slider->PosToPixel(0), 5);
}

// The two forms differ on failure: the Load calls give up the old pictures, the Set calls keep
// them.
TEST_F(SliderTest, FailedLoadsUnloadOrKeepByForm) {
    EXPECT_FALSE(slider->LoadThumbPictures(999));
    slider->SetPos(50);
    EXPECT_EQ(shot().pixelColor(55, 5), kChannelColour) << "the thumb is gone";
    ASSERT_TRUE(slider->SetThumbBitmaps(kThumb));
    // The first picture exists and the second does not; the call fails as a whole and takes over
    // neither.
    EXPECT_FALSE(slider->SetThumbBitmaps(kThumb, 999));
    EXPECT_FALSE(slider->SetChannelBitmaps(999));
    const QImage img = shot();
    EXPECT_EQ(img.pixelColor(55, 5), kThumbColour) << "the old pictures stay";
    EXPECT_EQ(img.pixelColor(20, 5), kChannelColour);
    // Number 0 is accepted as a valid request and not treated as a missing picture.
    EXPECT_TRUE(slider->LoadChannelPictures(0));
    EXPECT_TRUE(slider->LoadThumbPictures(0));
}

// A range of one value and a travel of no pixels would each be a zero divisor when positions and
// pixels are scaled into each other.
TEST_F(SliderTest, EmptyRangeAndNoTravelDoNotBreak) {
    slider->SetRange(5, 5);
    slider->SetPos(9);
    EXPECT_EQ(slider->GetPos(), 5);
    EXPECT_EQ(slider->PosToPixel(5), 5);
    press(slider, {80, 5});
    release(slider, {80, 5});
    EXPECT_EQ(slider->GetPos(), 5);

    // A channel no wider than the thumb leaves no travel at all.
    slider->SetRange(0, 100);
    ASSERT_TRUE(slider->LoadChannelPictures(kNarrow));
    slider->SetPos(0);
    // Channel and thumb are both 10 wide, so the centre can only be at 5, and whatever the pixel,
    // the result is the lower end of the range.
    EXPECT_EQ(slider->PixelToPos(5), 0);
    EXPECT_EQ(slider->PixelToPos(400), 0);
    press(slider, {8, 5});
    EXPECT_EQ(slider->GetPos(), 0);
    release(slider, {8, 5});

    // Extreme ranges stay inside int.
    slider->SetRange(INT_MIN, INT_MAX);
    // The wide channel is needed again, so that the ends of the travel are 5 and 105.
    ASSERT_TRUE(slider->LoadChannelPictures(kChannel));
    slider->SetPos(INT_MAX);
    // One step up from INT_MAX must stay there and not wrap round; the span of this range does not
    // fit into an int either.
    key(Qt::Key_Right);
    EXPECT_EQ(slider->GetPos(), INT_MAX);
    EXPECT_EQ(slider->PosToPixel(INT_MAX), 105);
    EXPECT_EQ(slider->PixelToPos(5), INT_MIN);
}
