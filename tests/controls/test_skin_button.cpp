/*
 * Drives skin buttons with synthetic mouse events and state setters, then reads back which picture
 * or caption they painted. Plain coloured pictures fill the slots, so one sampled pixel tells
 * which slot was drawn; the caption tests use black pictures, so that bright pixels belong to the
 * text. The last test loads the skin's picture files, compares them with the sizes of their places
 * and builds a whole window from them. The pixel checks paint through grab() or render(), which
 * need no visible window; the repaint count does need one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "controls/bitmap_cache.h"
#include "controls/bitmap_slider.h"
#include "controls/skin_button.h"
#include "tests/controls/skin_util.h"

using namespace skintest;

namespace {

// Gives every test five one-colour pictures and a button of the same size. The pictures are
// declared before the button, so they are destroyed after it and the addresses handed to
// SetBitmaps stay valid for its whole life.
class SkinButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        setUpFonts();
        for (int i = 0; i < 5; ++i)
            pics[i] = solid(20, 12, colours[i]);
        button.resize(20, 12);
    }
    // The argument order is the slot order: normal, pressed, checked, checked and pressed, mark.
    // An index into colours therefore names the slot as well.
    void bindAll() { button.SetBitmaps(&pics[0], &pics[1], &pics[2], &pics[3], &pics[4]); }
    QColor shown() { return button.grab().toImage().pixelColor(2, 2); }

    const QColor colours[5] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta};
    QImage pics[5];
    SkinButton button;
};

} // namespace

// Runs a fresh button through each row, so no hover or press carries over from the row before. The
// rows fix the precedence: the mark picture wins if there is one, then checked against unchecked,
// then pressed, which counts only together with hover. Hover alone changes nothing.
TEST_F(SkinButtonTest, PictureFollowsCheckHoverPressAndMark) {
    enum Input { kNone, kHover, kHoverPress, kPressOnly };
    struct Row {
        const char* name;
        bool checked;
        Input input;
        bool mark;
        // False passes a null mark picture; a marked button must then fall back to the picture of
        // its other states, here slot 3 for checked and pressed.
        bool markSlot;
        int expected; // index into colours
    };
    const Row rows[] = {
        {"normal", false, kNone, false, true, 0},
        {"hover", false, kHover, false, true, 0},
        {"hover and pressed", false, kHoverPress, false, true, 1},
        {"pressed without hover", false, kPressOnly, false, true, 0},
        {"checked", true, kNone, false, true, 2},
        {"checked, hover", true, kHover, false, true, 2},
        {"checked, hover and pressed", true, kHoverPress, false, true, 3},
        {"checked, pressed without hover", true, kPressOnly, false, true, 2},
        {"mark", false, kNone, true, true, 4},
        {"mark beats checked and pressed", true, kHoverPress, true, true, 4},
        {"mark without a mark picture", true, kHoverPress, true, false, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SkinButton b;
        b.resize(20, 12);
        b.SetBitmaps(&pics[0], &pics[1], &pics[2], &pics[3], r.markSlot ? &pics[4] : nullptr);
        b.SetCheck(r.checked);
        b.SetMark(r.mark);
        // The move has to come before the press, because a press on a button without hover does
        // not take. kPressOnly leaves the move out to show just that.
        if (r.input == kHover || r.input == kHoverPress)
            move(&b, {5, 5});
        if (r.input == kHoverPress || r.input == kPressOnly)
            press(&b, {5, 5});
        EXPECT_EQ(b.grab().toImage().pixelColor(2, 2), colours[r.expected]);
        if (r.input == kPressOnly) {
            EXPECT_FALSE(b.IsPressed()) << "without hover the press is forgotten";
        }
    }
}

// Follows one drag off the button and back, then a plain click. Leaving with the mouse button down
// loses the press for good, so the release at (6, 6) counts no click although it lands inside.
TEST_F(SkinButtonTest, SlidingOffShowsTheUnpressedPictureAndCancelsTheClick) {
    bindAll();
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });

    move(&button, {5, 5});
    press(&button, {5, 5});
    EXPECT_EQ(shown(), colours[1]);
    // x = 40 lies outside the 20 pixel wide button, while the left button is still reported as
    // held.
    move(&button, {40, 5}, Qt::LeftButton);
    EXPECT_FALSE(button.IsHover());
    EXPECT_EQ(shown(), colours[0]);
    // Coming back while the mouse button is still down takes the hover again
    // but not the press.
    move(&button, {6, 6}, Qt::LeftButton);
    EXPECT_TRUE(button.IsHover());
    EXPECT_EQ(shown(), colours[0]);
    release(&button, {6, 6});
    EXPECT_EQ(clicks, 0);

    // A plain click still clicks.
    move(&button, {5, 5});
    press(&button, {5, 5});
    release(&button, {5, 5});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(shown(), colours[0]);

    // Leaving without a press drops the hover.
    QEvent leave(QEvent::Leave);
    // sendEvent delivers the event before it returns, so the hover can be checked on the next
    // line.
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.IsHover());
}

// The checked slots are null here. The first shown() is more than a check: it paints the normal
// picture, which the checked button must then go on showing.
TEST_F(SkinButtonTest, EmptySlotKeepsWhatTheButtonShowed) {
    button.SetBitmaps(&pics[0], &pics[1], nullptr, nullptr);
    EXPECT_EQ(shown(), colours[0]);
    button.SetCheck(1);
    EXPECT_EQ(shown(), colours[0]);
    // Never drawn at all: nothing is painted.
    SkinButton bare;
    bare.resize(20, 12);
    QImage img(20, 12, QImage::Format_RGB32);
    img.fill(Qt::cyan);
    // DrawChildren alone leaves out DrawWindowBackground, which render() includes by default. The
    // widget's background would otherwise cover the cyan and hide whether the button painted
    // anything.
    bare.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(img.pixelColor(2, 2), QColor(Qt::cyan));
}

// Counts paint events without running the event loop between the calls, so a count that has
// already risen means the repaint happened inside the call. SetCheck and Redraw each add one,
// SetMark none.
TEST_F(SkinButtonTest, SetCheckRepaintsAtOnceMarkWaitsForRedraw) {
    bindAll();
    QWidget top;
    top.resize(40, 30);
    button.setParent(&top);
    ASSERT_TRUE(showAndWait(&top));
    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    // Installed after the window is up, so the paints of the first showing are not counted.
    button.installEventFilter(&counter);

    button.SetCheck(1);
    EXPECT_EQ(counter.paints, 1);
    button.SetMark(true);
    EXPECT_EQ(counter.paints, 1);
    button.Redraw();
    EXPECT_EQ(counter.paints, 2);
    // A parent deletes its children when destroyed, and button is a fixture member that must not
    // be deleted through top.
    button.setParent(nullptr);
}

namespace {

// The box of the caption's pixels (those brighter than the black picture),
// and the brightest caption colour.
struct Ink {
    // Stays empty if no pixel is bright enough, which the caption test rules out before it
    // compares positions.
    QRect box;
    QColor strongest;
};
// Scans every pixel once. The box grows by each pixel with a channel above 128, which leaves out
// the faint edges of smoothed letters. The strongest colour goes by the sum of the channels and
// has no threshold, so it is set even where the box stays empty.
Ink inkOf(const QImage& img) {
    Ink ink;
    int best = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            QColor c = img.pixelColor(x, y);
            int v = c.red() + c.green() + c.blue();
            if (std::max({c.red(), c.green(), c.blue()}) > 128)
                ink.box = ink.box.united(QRect(x, y, 1, 1));
            if (v > best) {
                best = v;
                ink.strongest = c;
            }
        }
    return ink;
}

} // namespace

// Compares the same letter on four buttons that differ in one respect each. Checked and pressed
// both shift it by (1, 1) from the plain place. The player button is neither, so its pressed
// offset plays no part, and its own offset of 3 puts the baseline at 30 / 2 + 3 = 18, one pixel
// above the plain one.
TEST_F(SkinButtonTest, CaptionMovesWithCheckedOrPressedAndTakesTheCheckedColour) {
    // The same picture fills four slots, so a change of state shows in the caption alone.
    const QImage black = solid(60, 30, Qt::black);
    auto make = [&](SkinButton& b) {
        b.resize(60, 30);
        b.SetBitmaps(&black, &black, &black, &black);
        b.setText("H");
        b.SetDrawCaption(true);
    };
    SkinButton plain, checked, pressed, player;
    make(plain);
    make(checked);
    make(pressed);
    make(player);
    checked.SetCheckedTextColor(vx::RGB(255, 0, 0));
    checked.SetCheck(1);
    move(&pressed, {5, 5});
    press(&pressed, {5, 5});
    player.SetTextOffset(0, 3);
    player.SetPressedTextOffset(1, 4);

    const Ink p = inkOf(plain.grab().toImage());
    const Ink c = inkOf(checked.grab().toImage());
    const Ink d = inkOf(pressed.grab().toImage());
    const Ink q = inkOf(player.grab().toImage());
    ASSERT_FALSE(p.box.isEmpty());
    // Baseline at h / 2 + 4 = 19: the letter stands on it.
    EXPECT_EQ(p.box.bottom(), 18);
    EXPECT_NEAR(p.box.center().x(), 30, 1);
    EXPECT_EQ(c.box.topLeft(), p.box.topLeft() + QPoint(1, 1));
    EXPECT_EQ(d.box.topLeft(), p.box.topLeft() + QPoint(1, 1));
    EXPECT_EQ(q.box.topLeft(), p.box.topLeft() + QPoint(0, -1));
    EXPECT_GT(p.strongest.green(), 200);
    EXPECT_GT(c.strongest.red(), 200);
    // The first caption colour is strong in green, so a low green value proves that the checked
    // colour replaced it.
    EXPECT_LT(c.strongest.green(), 60);
    EXPECT_LT(c.strongest.blue(), 60);
}

// Disabling the button is not enough to grey the caption; SetDisabledLook has to be on as well.
// The grey is read from strongest and not from the box, since a channel value of 0x80 does not
// pass the box's threshold of 128.
TEST_F(SkinButtonTest, DisabledLookGreysTheCaption) {
    const QImage black = solid(60, 30, Qt::black);
    SkinButton b;
    b.resize(60, 30);
    b.SetBitmaps(&black, &black, &black, &black);
    b.setText("H");
    b.SetDrawCaption(true);
    b.setEnabled(false);
    EXPECT_GT(inkOf(b.grab().toImage()).strongest.green(), 200) << "no disabled look asked for";
    b.SetDisabledLook(true);
    const QColor grey = inkOf(b.grab().toImage()).strongest;
    EXPECT_LE(grey.red(), 0x80);
    EXPECT_GT(grey.red(), 0x40);
}

// The main window's pictures as the skin generator draws them: every one
// loads and has the size of its button. With VX_SKIN_SHOT set, a picture
// of the window with its buttons and sliders is written there.
TEST(SkinArt, MainWindowPicturesLoadAtTheirButtonSizes) {
    setUpFonts();
    vxtest::linkFromBuild("Resource");
    vxtest::linkFromBuild("res");

    // Four names in slot order, from normal to checked and pressed, and the button's place as x,
    // y, width and height in the 1024 by 768 window. A name is repeated where two states share a
    // picture.
    struct ButtonCase {
        std::vector<std::string> names;
        QRect place;
    };
    // The order matters: the code below picks entries 6 and 15 to 18 by index. The names mix
    // backslashes and letter cases, such as leftDown1.bmp and LeftDown1.bmp, and the loader must
    // find each of them as written.
    std::vector<ButtonCase> buttonCases = {
        {{"rec_start1.bmp", "rec_start2.bmp", "rec_start3.bmp", "rec_start4.bmp"}, {821, 366, 42, 33}},
        {{"bmp_logo.bmp", "bmp_logo.bmp", "bmp_logo.bmp", "bmp_logo.bmp"}, {815, 27, 184, 41}},
        {{"LiveAudio1.bmp", "LiveAudio2.bmp", "LiveAudio3.bmp", "LiveAudio4.bmp"}, {820, 605, 36, 36}},
        {{"minimize1.bmp", "minimize2.bmp", "minimize1.bmp", "minimize2.bmp"}, {828, 722, 80, 27}},
        {{"Exit1.bmp", "Exit2.bmp", "Exit1.bmp", "Exit2.bmp"}, {915, 722, 80, 27}},
        {{"ScrMode\\fullscr1.bmp", "ScrMode\\fullscr2.bmp", "ScrMode\\fullscr3.bmp", "ScrMode\\fullscr4.bmp"},
         {906, 324, 42, 33}},
        {{"OptionMode\\Adjust1.bmp", "OptionMode\\Adjust2.bmp", "OptionMode\\Adjust4.bmp", "OptionMode\\Adjust4.bmp"},
         {823, 426, 55, 32}},
        {{"OptionMode\\Alarm1.bmp", "OptionMode\\Alarm2.bmp", "OptionMode\\Alarm4.bmp", "OptionMode\\Alarm4.bmp"},
         {879, 426, 55, 32}},
        {{"OptionMode\\Audio1.bmp", "OptionMode\\Audio2.bmp", "OptionMode\\Audio4.bmp", "OptionMode\\Audio4.bmp"},
         {935, 426, 55, 32}},
        {{"connect_1.bmp", "connect_2.bmp", "connect_1.bmp", "connect_2.bmp"}, {821, 324, 42, 33}},
        {{"player_1.bmp", "player_2.bmp", "player_1.bmp", "player_2.bmp"}, {864, 324, 42, 33}},
        {{"setup_1.bmp", "setup_2.bmp", "setup_1.bmp", "setup_2.bmp"}, {948, 324, 42, 33}},
        {{"search_1.bmp", "search_2.bmp", "search_1.bmp", "search_2.bmp"}, {864, 366, 42, 33}},
        {{"backup_1.bmp", "backup_2.bmp", "backup_1.bmp", "backup_2.bmp"}, {906, 366, 42, 33}},
        {{"config_1.bmp", "config_2.bmp", "config_1.bmp", "config_2.bmp"}, {948, 366, 42, 33}},
        {{"button1.bmp", "button2.bmp", "button2.bmp", "button2.bmp"}, {905, 145, 47, 21}},
        {{"button1.bmp", "button2.bmp", "button1.bmp", "button2.bmp"}, {955, 145, 47, 21}},
        {{"button1.bmp", "button2.bmp", "button1.bmp", "button2.bmp"}, {905, 170, 47, 21}},
        {{"button1.bmp", "button2.bmp", "button1.bmp", "button2.bmp"}, {955, 170, 47, 21}},
        {{"up1.bmp", "up2.bmp", "up1.bmp", "up2.bmp"}, {896, 196, 21, 15}},
        {{"leftup1.bmp", "leftup2.bmp", "leftup1.bmp", "leftup2.bmp"}, {855, 204, 20, 20}},
        {{"rightup1.bmp", "rightup2.bmp", "rightup1.bmp", "rightup2.bmp"}, {937, 204, 20, 20}},
        {{"leftDown1.bmp", "LeftDown2.bmp", "LeftDown1.bmp", "LeftDown2.bmp"}, {855, 286, 20, 20}},
        {{"rightDown1.bmp", "rightDown2.bmp", "rightDown1.bmp", "rightDown2.bmp"}, {937, 286, 20, 20}},
        {{"down1.bmp", "down2.bmp", "down1.bmp", "down2.bmp"}, {896, 299, 21, 16}},
        {{"left1.bmp", "left2.bmp", "left1.bmp", "left2.bmp"}, {846, 245, 15, 21}},
        {{"right1.bmp", "right2.bmp", "right1.bmp", "right2.bmp"}, {950, 245, 16, 21}},
        {{"zoom+1.bmp", "zoom+2.bmp", "zoom+1.bmp", "zoom+2.bmp"}, {907, 213, 41, 42}},
        {{"zoom-1.bmp", "zoom-2.bmp", "zoom-1.bmp", "zoom-2.bmp"}, {864, 213, 43, 42}},
        {{"focus+1.bmp", "focus+2.bmp", "focus+1.bmp", "focus+2.bmp"}, {864, 255, 43, 42}},
        {{"focus-1.bmp", "focus-2.bmp", "focus-1.bmp", "focus-2.bmp"}, {907, 255, 41, 42}},
    };
    // Eleven tile buttons go to the end of the list, 63 pixels apart from x = 82 to x = 712.
    // Counted from the end, size() - 4 is the eighth of them, the one for 16 tiles. Both checked
    // slots take the picture ending in 4.
    const int tiles[] = {1, 4, 6, 7, 9, 10, 13, 16, 36, 49, 64};
    for (int i = 0; i < 11; ++i) {
        const std::string n = "ScrMode\\" + std::to_string(tiles[i]) + "Scr";
        buttonCases.push_back({{n + "1.bmp", n + "2.bmp", n + "4.bmp", n + "4.bmp"}, {82 + 63 * i, 599, 52, 52}});
    }

    const std::string skin = vxtest::sandbox().programDir + "/Resource/Orvanta/";
    QWidget window;
    window.setFixedSize(1024, 768);
    BitmapCache& cache = BitmapCache::Instance();
    const QImage* back = cache.Get(skin + "main.bmp");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->size(), QSize(1024, 768));
    QPalette pal;
    pal.setBrush(QPalette::Window, QPixmap::fromImage(*back));
    window.setPalette(pal);
    // Without this Qt would not fill the widget from its palette, and the picture set as the
    // Window brush would not appear.
    window.setAutoFillBackground(true);

    std::vector<SkinButton*> buttons;
    for (const ButtonCase& s : buttonCases) {
        // The window is the parent and deletes the buttons; the vector merely keeps them for
        // access by index.
        auto* b = new SkinButton(&window);
        b->setGeometry(s.place);
        b->LoadImageFiles(skin, s.names[0], s.names[1], s.names[2], s.names[3]);
        for (int slot = 0; slot < 4; ++slot) {
            const QImage* pic = b->Picture(SkinButton::Slot(slot));
            ASSERT_NE(pic, nullptr) << s.names[slot];
            EXPECT_EQ(pic->size(), s.place.size()) << s.names[slot];
        }
        buttons.push_back(b);
    }
    // A few states to look at: 16 tiles and the adjust tab checked.
    buttons[buttonCases.size() - 4]->SetCheck(1);
    // Entry 6 of the list is the OptionMode\Adjust button.
    buttons[6]->SetCheck(1);
    for (int i : {15, 16, 17, 18}) {
        buttons[i]->SetDrawCaption(true);
        buttons[i]->setText(QStringList{"Auto", "Conf.", "Goto", "Set"}[i - 15]);
    }

    // The alarm panel's output buttons and the adjust panel's sliders.
    for (const char* name : {"Adjust/main.bmp", "Alarm/main.bmp"}) {
        const QImage* img = cache.Get(skin + name);
        ASSERT_NE(img, nullptr) << name;
        EXPECT_EQ(img->size(), QSize(140, 103)) << name;
    }
    const QImage* panelBack = cache.Get(skin + "Adjust/main.bmp");
    // Lives on the stack although it has a parent. Being declared after window, it is destroyed
    // first and takes itself off the window's list of children; the same holds for volume below.
    QWidget panel(&window);
    panel.setGeometry(837, 465, 140, 103);
    QPalette pp;
    pp.setBrush(QPalette::Window, QPixmap::fromImage(*panelBack));
    panel.setPalette(pp);
    panel.setAutoFillBackground(true);
    const int ids[] = {1070, 1069, 1071};
    const int positions[] = {15, 20, -35};
    // The sliders stand at y = 17, 47 and 77. Each is 100 by 16 at x = 35, so the last ends at 135
    // by 93, inside the 140 by 103 panel.
    for (int i = 0; i < 3; ++i) {
        auto* s = new BitmapSlider(&panel, ids[i]);
        s->move(35, 17 + 30 * i);
        ASSERT_TRUE(s->LoadChannelPictures(133, 134));
        ASSERT_TRUE(s->LoadThumbPictures(135, 136));
        // No resize comes before this, so the size must already be right once the pictures are
        // loaded.
        EXPECT_EQ(s->size(), QSize(100, 16));
        s->ShowFocusRect(false);
        s->SetMargins(2, 2, 2, 0);
        if (i == 0)
            s->SetRange(1, 30);
        else
            s->SetRange(-70, 70);
        // Set after the range: -35, for one, is a valid position only within -70 to 70.
        s->SetPos(positions[i]);
    }
    SkinButton alarm;
    alarm.LoadImageFiles(skin + "Alarm\\", "alarm.bmp", "alarmon.bmp", "alarmon.bmp", "alarmon.bmp");
    EXPECT_NE(alarm.Picture(SkinButton::kNormal), nullptr);
    EXPECT_NE(alarm.Picture(SkinButton::kChecked), nullptr);

    BitmapSlider volume(&window, 1190);
    ASSERT_TRUE(volume.LoadChannelPictures(221, 222));
    ASSERT_TRUE(volume.LoadThumbPictures(135, 136));
    volume.SetMargins(0, 19, 0, 0);
    volume.SetRange(0, 14);
    volume.SetPos(9);
    volume.move(880, 600);

    // Without the variable getenv returns null and no file is written. grab() paints the child
    // widgets too, although the window is never shown.
    if (const char* shot = std::getenv("VX_SKIN_SHOT")) {
        EXPECT_TRUE(window.grab().save(shot, "PNG"));
    }
}
