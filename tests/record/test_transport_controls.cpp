// The client's time sliders, the playback picture-adjust popup and the
// search control panel as units: the time texts and seek times, what a
// release asks of the playback window and the live engine, the value tip,
// the transparent background picture and the panel's wait-box counting.
#include <gtest/gtest.h>

#include <QLabel>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "controls/skin_button.h"
#include "controls/tip_window.h"
#include "link/record_services.h"
#include "link/search_panel_host.h"
#include "live/vx_live_control.h"
#include "record/playback_adjust.h"
#include "record/search_control.h"
#include "record/time_slider.h"
#include "tests/support/sandbox.h"

namespace {

// The wait box and the selection as a script sees them.
struct ScriptHost : DetachedSearchPanelHost {
    std::vector<int> selected;
    std::vector<std::pair<int, int>> started;   // (count, mode)
    int steps = 0;
    int groups = 0;
    bool open = false;
    int expected = 0, finished = 0;
    std::vector<int> SelectedTiles() override { return selected; }
    int NewSyncGroup() override { return ++groups; }
    // Opening a box restarts the finished count but leaves the steps total running, so a test that
    // clicks twice must clear steps itself.
    void StartWaitBox(int count, const std::string&, int mode, int) override {
        started.push_back({count, mode});
        open = true;
        expected = count;
        finished = 0;
    }
    // The box closes once the finished steps reach the expected count. A box of 2 closes on its
    // second step; a box of 0 stays open until one step arrives, because the comparison is made
    // only here.
    void StepWaitBox(const std::string&) override {
        ++steps;
        if (++finished >= expected)
            open = false;
    }
    bool WaitBoxExpectsSteps() override { return open; }
};

// Installs the host for one scope. Declare it after the host, so that it is destroyed first and
// the pointer is cleared while the host still exists. It resets to null, not to an earlier host,
// so scopes must not be nested.
struct Installed {
    explicit Installed(SearchPanelHost& h) { SetSearchPanelHost(&h); }
    ~Installed() { SetSearchPanelHost(nullptr); }
};

// Records every seek in place of performing it, and lets a test choose the web answer that the
// sliders pass on when they fetch a frame.
struct ScriptPlayback : DetachedPlaybackDlg {
    std::vector<int> seeks;
    bool web = true;
    void SeekTo(int t) override { seeks.push_back(t); }
    bool WebCgi() const override { return web; }
};

// The same scoped pattern for the global playback window pointer; the dialog must be declared
// before it.
struct Registered {
    explicit Registered(CPlaybackDlg& d) { GetRecordWindows().playbackDlg = &d; }
    ~Registered() { GetRecordWindows().playbackDlg = nullptr; }
};

// initStyleOption is protected in QSlider; this makes it reachable, so the handle's place can be
// asked of the style instead of being hard-coded.
struct SliderAccess : QSlider {
    using QSlider::initStyleOption;
};

QPoint handleOf(QSlider& s) {
    QStyleOptionSlider opt;
    static_cast<SliderAccess&>(s).initStyleOption(&opt);
    return s.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, &s).center();
}

// Left press on the handle, dragged to each value in turn, released there.
void drag(QSlider& s, const std::vector<int>& to, const std::function<void()>& onMove = {}) {
    // The press has to hit the handle: a press on the groove would not put the slider into its
    // dragging state, which the next line checks.
    QTest::mousePress(&s, Qt::LeftButton, {}, handleOf(s));
    ASSERT_TRUE(s.isSliderDown());
    for (int v : to) {
        s.setSliderPosition(v);
        // Runs while the button is still down, the only moment at which drag-time effects such as
        // a value tip can be seen.
        if (onMove)
            onMove();
    }
    // The handle is located again because it has moved since the press; releasing at the old point
    // could count as a further move.
    QTest::mouseRelease(&s, Qt::LeftButton, {}, handleOf(s));
}

} // namespace

TEST(TimeSliders, TimeTextsAndSeekTimes) {
    // One position is three minutes, so 479 gives 1437 minutes, or 23:57, and 480 is the end of
    // the day.
    const struct { int p; const char* text; } steps[] = {
        {0, "00:00:00"}, {1, "00:03:00"}, {20, "01:00:00"}, {479, "23:57:00"}, {480, "24:00:00"}};
    for (const auto& c : steps)
        EXPECT_EQ(StepTimeText(c.p), c.text) << c.p;
    const struct { int p; const char* text; } minutes[] = {{0, "00:00:00"}, {61, "01:01:00"}, {1439, "23:59:00"}};
    for (const auto& c : minutes)
        EXPECT_EQ(MinuteTimeText(c.p), c.text) << c.p;
    EXPECT_EQ(SeekTimeOf("23:57:00"), "235700");
    EXPECT_EQ(SeekTimeOf("00:00:00"), "000000");
}

TEST(TimeSliders, DaySliderSeeksThePlaybackWindowOnRelease) {
    ScriptHost host;
    Installed in(host);
    ScriptPlayback dlg;
    Registered reg(dlg);
    CTimeSlider2 s;
    s.resize(300, 24);
    s.show();
    // Two positions are visited but only one seek is expected, so passing 700 must not seek.
    // Position 1439 is 23:59:00, which becomes 235900.
    drag(s, {700, 1439});
    EXPECT_EQ(dlg.seeks, std::vector<int>{235900});
    ASSERT_EQ(host.started.size(), 1u);
    EXPECT_EQ(host.started[0], std::make_pair(16, 1));
    EXPECT_FALSE(s.Dragging());
    EXPECT_TRUE(s.isEnabled());
    // Released where it already was: only the dragging flag clears.
    drag(s, {1439});
    EXPECT_EQ(dlg.seeks.size(), 1u);
    EXPECT_EQ(host.started.size(), 1u);
    EXPECT_FALSE(s.Dragging());
}

TEST(TimeSliders, AdjustReleaseFetchesAgainOnlyPausedPanesWithAFrame) {
    ScriptPlayback dlg;
    Registered reg(dlg);
    // pane: frame time, visible
    const struct { int pane, time, visible; } panes[] = {
        {0, 120000, 1}, {1, -1, 1}, {2, 999999, 1}, {3, 80000, 0}, {5, 90000, 1}, {15, 0, 1}};
    for (const auto& p : panes) {
        dlg.Pane(p.pane)->frameTime = p.time;
        dlg.Pane(p.pane)->visible = p.visible;
    }
    std::vector<std::pair<int, bool>> fetched;
    // The callback is static and captures a local vector by reference, so it has to be cleared
    // before this test returns.
    CCustomSlider::SetRefetch([&](int channel, bool web) {
        fetched.push_back({channel, web});
        return 352 * 1000 + 240;
    });
    CCustomSlider s;
    s.resize(200, 24);
    s.show();
    dlg.playMode = CPlaybackDlg::kForward;
    drag(s, {100});
    EXPECT_TRUE(fetched.empty());   // not paused
    dlg.playMode = CPlaybackDlg::kPause;
    dlg.web = false;
    drag(s, {30});
    // Pane n is fetched as channel 64 + n: panes 0, 5 and 15 give 64, 69 and 79. Times -1 and
    // 999999 mean no frame and pane 3 is hidden, while time 0 in pane 15 still counts as a frame.
    const std::vector<std::pair<int, bool>> want{{64, false}, {69, false}, {79, false}};
    EXPECT_EQ(fetched, want);
    fetched.clear();
    drag(s, {30});
    EXPECT_TRUE(fetched.empty());   // the same position
    CCustomSlider::SetRefetch({});
}

TEST(PlaybackAdjust, StartValuesTipAndTransparentPicture) {
    vxtest::linkFromBuild("Resource");
    VXLiveControl live;
    CPlaybackAdjust dlg(nullptr, &live);
    // Constructing the dialog is enough to set the start values on playback channels 64 to 79; no
    // slider has moved yet.
    for (int c = 64; c < 80; ++c) {
        EXPECT_EQ(live.ModuleBrightness(c), -50) << c;
        EXPECT_EQ(live.ModuleContrast(c), 30) << c;
    }
    dlg.LoadSkin(vxtest::sandbox().programDir + "/Resource/Orvanta/Adjust/");
    ASSERT_TRUE(dlg.HasPicture());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));

    std::vector<QString> tips;
    // The tip shows the position minus 70, so 0 reads -70 and 140 reads 70. A dash would mark a
    // move during which the tip was hidden.
    drag(*dlg.Brightness(), {0, 140}, [&] { tips.push_back(dlg.Tip()->IsShown() ? dlg.Tip()->Text() : "-"); });
    EXPECT_EQ(tips, (std::vector<QString>{"-70", "70"}));
    EXPECT_FALSE(dlg.Tip()->IsShown());
    // The start value is added to the slider's: 70 - 50 = 20 for brightness. For contrast below,
    // -70 + 30 = -40.
    EXPECT_EQ(live.ModuleBrightness(70), 20);
    drag(*dlg.Contrast(), {0});
    EXPECT_EQ(live.ModuleContrast(64), -40);
    EXPECT_EQ(live.ModuleBrightness(63), live.ModuleBrightness(0));   // a live channel is left alone

    // Magenta pixels of the picture show the dialog; the others the picture.
    const QImage pic(QString::fromStdString(vxtest::sandbox().programDir + "/Resource/Orvanta/Adjust/playback.bmp"));
    const QImage shot = dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QString::fromStdString(vxtest::outputPath("playback_adjust.png")));
    const QRgb back = dlg.palette().window().color().rgb();
    int magenta = 0;
    for (const QPoint at : {QPoint(38, 8), QPoint(203, 36 - 3), QPoint(39, 66), QPoint(2, 2), QPoint(20, 38)}) {
        const bool key = (pic.pixel(at) & 0xFFFFFF) == 0xFF00FF;
        magenta += key;
        EXPECT_EQ(shot.pixel(at), key ? back : pic.pixel(at)) << at.x() << "," << at.y();
    }
    // Three of the five points must be magenta and two not, so both branches of the comparison
    // above are known to have run.
    EXPECT_EQ(magenta, 3);
}

TEST(SearchControl, NothingSelectedClosesTheBoxAndMissingSkinStillWorks) {
    ScriptHost host;
    Installed in(host);
    CSearchControl panel;   // no art in this program folder
    EXPECT_EQ(panel.size(), QSize(353, 101));
    EXPECT_EQ(panel.Button(CSearchControl::kPlay)->geometry(), QRect(86, 23, 30, 29));
    // The panel is not shown yet, so isVisible would be false for every button; isVisibleTo tells
    // whether this one would appear with its parent.
    EXPECT_FALSE(panel.Button(CSearchControl::kReopen)->isVisibleTo(&panel));
    panel.show();
    QTest::mouseClick(panel.Button(CSearchControl::kFastFwd), Qt::LeftButton);
    ASSERT_EQ(host.started.size(), 1u);
    // With no tile selected the box is still opened, with a count of 0, and the single step that
    // follows is what closes it.
    EXPECT_EQ(host.started[0], std::make_pair(0, 0));
    EXPECT_EQ(host.steps, 1);
    EXPECT_FALSE(host.open);
    // Tiles without a search view: one step each, the box closes after them.
    host.selected = {3, 7};
    host.steps = 0;
    QTest::mouseClick(panel.Button(CSearchControl::kPlayBack), Qt::LeftButton);
    EXPECT_EQ(host.started.back(), std::make_pair(2, 0));
    EXPECT_EQ(host.steps, 2);
    EXPECT_FALSE(host.open);
    // Pause opens no box.
    QTest::mouseClick(panel.Button(CSearchControl::kPause), Qt::LeftButton);
    // Still two from the earlier clicks, so Pause added none.
    EXPECT_EQ(host.started.size(), 2u);
    EXPECT_TRUE(panel.Button(CSearchControl::kPlay)->isEnabled());
}

TEST(SearchControl, TimeTextFollowsTheSlider) {
    CSearchControl panel;
    // The slider starts at its minimum, so 0 comes last: setting it first would change nothing and
    // emit no signal to update the text.
    const struct { int p; const char* text; } cases[] = {{479, "23:57:00"}, {480, "24:00:00"}, {0, "00:00:00"}};
    for (const auto& c : cases) {
        panel.Slider()->setValue(c.p);
        EXPECT_EQ(panel.TimeText()->text().toStdString(), c.text);
    }
    EXPECT_EQ(panel.Slider()->maximum(), 480);
}
