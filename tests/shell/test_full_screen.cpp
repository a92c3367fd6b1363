// The full-screen view in the real main window against a streaming simulated
// recorder: the window and its layout at the screen's size, the control bar
// in its corner, live pictures drawn into it and back on the wall after
// Exit, Hide and FullScreen Control, paging by the bar and by sequencing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "controls/owner_draw_menu.h"
#include "link/vx_net_server.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "shell/full_screen_dlg.h"
#include "shell/ptz_button.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "tests/shell/live_road_support.h"

using livetest::StillStream;
using maintest::WaitFor;

namespace {

// Size of the still pictures the simulated cameras stream, and the PSNR in dB above which a tile
// counts as showing a given picture. The same threshold ends the waits and is asserted afterwards,
// so a wait that times out also fails its check.
constexpr int kW = 352, kH = 288;
constexpr double kMatch = 35.0;
constexpr int kFullScreenButton = 1017;

// Counts stream starts from the simulator's log. rfind with position 0 can match only at the very
// start of a line, so the phrase further along a line does not count; each comparison adds 0 or 1.
int LiveStarts(const vxtest::DvrSim& sim) {
    std::istringstream log(sim.log());
    int n = 0;
    for (std::string line; std::getline(log, line);)
        n += line.rfind("event live start ", 0) == 0;
    return n;
}

// Runs body inside the full-screen view opened by the main window's button.
// (once its modal loop runs; it pumps events while it starts).
void InFullScreen(CMainDlg& m, const std::function<void(CFullScreenDlg&)>& body) {
    // The timers are set up first because the command at the end returns only after the view has
    // closed. Until then the timers are the only way to run code inside the view, and that
    // blocking call also keeps the locals captured by reference alive.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CFullScreenDlg* fs = CFullScreenDlg::Current();
        if (!fs || !fs->IsRunning())
            return;
        // Stopped before the body runs: the body pumps events while it waits, and a poll still
        // ticking would start the body a second time inside itself.
        poll.stop();
        body(*fs);
        // The body may have closed the view itself. Comparing the pointer with the current view
        // comes first, so a view that is gone is not asked whether it is visible.
        if (CFullScreenDlg::Current() == fs && fs->isVisible())
            fs->Exit();
    });
    poll.start(20);
    // Ends the view after 60 s if it never gets running or the body is stuck in a wait, so the
    // test fails on its checks and does not hang. It dies with this function and cannot close a
    // later view.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (CFullScreenDlg* fs = CFullScreenDlg::Current())
            fs->Exit();
    });
    guard.start(60000);
    m.OnCommand(kFullScreenButton);
}

// The bar's buttons carry their control id in decimal as object name, so 1049 is looked up as
// "1049". The callers use the result unchecked: pass only ids the bar has.
QPushButton* BarButton(CFullScreenDlg& fs, int id) {
    return fs.ControlBar()->findChild<QPushButton*>(QString::number(id));
}

// A tile without a rectangle gives the default one instead of an exception. The rectangle is in
// the wall's layout, which inside the view has the screen's size, so it also fits shots and clicks
// on the full-screen window.
QRect TileRect(CCameoPanel& wall, int t) { return wall.GetCameoRect(t).value_or(CameoRect{}).ToQRect(); }

QImage Shot(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Notes whether the main window is visible when the full-screen window closes.
struct CloseWatch : QObject {
    QWidget* main;
    // -1 until a close event arrives, which tells "never closed" apart from "closed with the main
    // window hidden" (0).
    int mainShownAtClose = -1;
    explicit CloseWatch(QWidget* m) : main(m) {}
    bool eventFilter(QObject*, QEvent* e) override {
        // Only the first close event is recorded; a later one, with the windows already switched
        // over, must not overwrite it.
        if (e->type() == QEvent::Close && mainShownAtClose < 0)
            mainShownAtClose = main->isVisible() ? 1 : 0;
        // The event is passed on, so watching does not keep the window from closing.
        return false;
    }
};

} // namespace

TEST(FullScreen, TheWallsPageFillsTheScreenAndReturnsAfterExit) {
    livetest::LinkLiveProgramFiles();
    // One picture per camera, so that a tile can be compared with its own camera's picture and
    // with a neighbour's.
    const std::vector<StillStream> streams = livetest::MakeStillStreams(16, kW, kH);
    vxtest::DvrSim sim(livetest::RecorderConfig(16, streams));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 16}}));
    vxtest::DialogRecorder dialogs;

    QRect screen, window, bar, narrowBar, wideBar;
    QSize layout, cell, wallSizeAfter;
    double fsDb = 0, wallDb = 0, wrongDb = 0;
    // Starting at -1 makes a step that was never reached fail its check, for instance when the
    // recorder does not connect and the body returns early.
    int mainShownAtClose = -1, stillOpen = -1, fullShownAfter = -1;
    QStringList barTexts;
    std::vector<std::vector<bool>> kindRows;
    int presetCount = 0, gotoPreset = 0, gotoCode = 0;
    QString firstPreset;
    livetest::RunMainWindow(dialogs, [&](CMainDlg& m) {
        CCameoPanel& wall = *m.GetCameoPanel();
        if (livetest::ConnectRecorder(m, 16) < 0)
            return;
        const QSize wallSize = wall.size();
        InFullScreen(m, [&](CFullScreenDlg& fs) {
            screen = QGuiApplication::primaryScreen()->geometry();
            window = fs.geometry();
            layout = QSize(wall.GetLayoutWidth(), wall.GetLayoutHeight());
            cell = TileRect(wall, 5).size();
            narrowBar = fs.ControlBar()->geometry();
            for (int id : {1000, 1140, 1049})
                barTexts << BarButton(fs, id)->text();
            // PTZ kinds: what each shows and enables (UP, L/U, the presets).
            CFullScreenCtrlDlg& b = *fs.ControlBar();
            // The order matters: 7 follows 2 to show that it leaves the state as it was. Placed
            // after 1 it would have to give the row of 1, and wantKinds would no longer fit.
            for (int kind : {1, 2, 7, 0}) {
                b.SetPtzKind(kind);
                auto* presets = b.findChild<QComboBox*>(QStringLiteral("1196"));
                kindRows.push_back({b.PtzButton(1028)->isEnabled(), !b.PtzButton(1034)->isHidden(),
                                    b.PtzButton(1034)->isEnabled(), presets->isEnabled()});
            }
            auto* presets = b.findChild<QComboBox*>(QStringLiteral("1196"));
            presetCount = presets->count();
            firstPreset = presets->itemText(0);
            // The list starts at "Preset 01", so index 11 is preset 12, which the goto button must
            // then carry.
            presets->setCurrentIndex(11);
            gotoPreset = b.PtzButton(CFullScreenCtrlDlg::kGotoId)->GetPreset();
            gotoCode = b.PtzButton(CFullScreenCtrlDlg::kGotoId)->GetPtzCode();
            // The shot handed to the callback is ignored: the picture has to be looked for in the
            // full-screen window, so each try grabs that one.
            QImage shot = livetest::WaitForShot(m, [&](const QImage&) {
                const QImage s = Shot(fs);
                fsDb = livetest::TilePsnr(s, TileRect(wall, 5), streams[5].picture);
                return fsDb > kMatch;
            }, 12000);
            const QImage s = Shot(fs);
            // The same tile against camera 6's picture. It must score at least 5 dB lower, or a
            // high match would say nothing about which camera is shown.
            wrongDb = livetest::TilePsnr(s, TileRect(wall, 5), streams[6].picture);
            // The first click widens the bar from 152 to 309 pixels, the second narrows it again;
            // the geometry after each is kept to show that the right edge stays put.
            QTest::mouseClick(BarButton(fs, 1049), Qt::LeftButton);
            wideBar = fs.ControlBar()->geometry();
            Shot(fs).save(QString::fromStdString(vxtest::outputPath("full-screen-with-bar.png")));
            QTest::mouseClick(BarButton(fs, 1049), Qt::LeftButton);
            bar = fs.ControlBar()->geometry();

            // Installed before the click because the close happens while the click is being
            // handled; the result is read straight after it.
            CloseWatch watch(&m);
            fs.installEventFilter(&watch);
            QTest::mouseClick(BarButton(fs, CFullScreenCtrlDlg::kExitId), Qt::LeftButton);
            mainShownAtClose = watch.mainShownAtClose;
            fs.removeEventFilter(&watch);
        });
        stillOpen = CFullScreenDlg::Current() != nullptr;
        fullShownAfter = m.m_fullScreenActive.load();
        wallSizeAfter = QSize(wall.GetLayoutWidth(), wall.GetLayoutHeight());
        // Back on the wall the tile is looked up in the main window's coordinates, since the shots
        // are now of that window.
        const QRect tile = livetest::TileInWindow(m, 5);
        livetest::WaitForShot(m, [&](const QImage& s) {
            wallDb = livetest::TilePsnr(s, tile, streams[5].picture);
            return wallDb > kMatch;
        }, 12000);
        EXPECT_EQ(wallSizeAfter, wallSize);
    });

    EXPECT_EQ(window, screen) << "the window covers the screen";
    EXPECT_EQ(layout, screen.size()) << "the wall laid out at the screen's size";
    // Sixteen tiles make four columns and four rows; one pixel of tolerance covers rounding when
    // the screen size does not divide by four.
    EXPECT_NEAR(cell.width(), screen.width() / 4, 1);
    EXPECT_NEAR(cell.height(), screen.height() / 4, 1);
    // QRect's right() is left + width - 1, hence the + 1 to reach the screen's width.
    EXPECT_EQ(narrowBar.right() + 1, screen.width());
    EXPECT_EQ(narrowBar.bottom() + 1, screen.height());
    EXPECT_EQ(narrowBar.width(), 309 - 157) << "narrowed: the PTZ part hidden";
    EXPECT_EQ(wideBar.width(), 309);
    EXPECT_EQ(wideBar.right(), narrowBar.right());
    EXPECT_EQ(bar, narrowBar);
    EXPECT_EQ(barTexts, (QStringList{"Exit", "Hide", "PTZ>"}));
    const std::vector<std::vector<bool>> wantKinds = {
        {true, true, true, true},      // 1: all
        {true, false, false, true},    // 2: no diagonals
        {true, false, false, true},    // 7: unchanged
        {false, false, false, false},  // 0: none
    };
    EXPECT_EQ(kindRows, wantKinds);
    EXPECT_EQ(presetCount, 99);
    EXPECT_EQ(firstPreset, QStringLiteral("Preset 01"));
    EXPECT_EQ(gotoPreset, 12);
    EXPECT_EQ(gotoCode, 26);
    EXPECT_GT(fsDb, kMatch) << "a tile of the full-screen view shows its camera";
    EXPECT_LT(wrongDb, fsDb - 5);
    EXPECT_EQ(mainShownAtClose, 1) << "the main window is shown before the view closes";
    EXPECT_EQ(stillOpen, 0);
    EXPECT_EQ(fullShownAfter, 0);
    EXPECT_GT(wallDb, kMatch) << "the wall shows live pictures again";
}

TEST(FullScreen, HideFullScreenControlAndPaging) {
    livetest::LinkLiveProgramFiles();
    // At 0.02 a 5 s sequencing period lasts 100 ms, which the waits below are measured against.
    setenv("VX_TIME_SCALE", "0.02", 1);
    vx::reloadTimeScaleForTests();
    vxtest::writeFile("prog/ClientSetup.ini", "[Orvanta OSD Setup]\nSeq Time=3\n");
    const std::vector<StillStream> streams = livetest::MakeStillStreams(4, kW, kH);
    vxtest::DvrSim sim(livetest::RecorderConfig(16, streams));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 16}}));
    vxtest::DialogRecorder dialogs;

    int hidden = -1, backByMenu = -1, backByCommand = -1, wallTimerIn = -1, wallTimerAfter = -1;
    int periodAfter = 0, startsBefore64 = 0, startsAfter64 = 0, pageIn64 = -1;
    qint64 menuMs = -1;
    std::vector<int> pages;
    int pageBefore = -1, pageAfterButton = -1, sequencingAfterButton = -1;
    std::vector<int> kinds;
    livetest::RunMainWindow(dialogs, [&](CMainDlg& m) {
        CCameoPanel& wall = *m.GetCameoPanel();
        const int peer = livetest::ConnectRecorder(m, 16);
        if (peer < 0)
            return;
        // Tiles 16-19 in use too: the 16-tile split has a second page.
        for (int t = 16; t < 20; ++t)
            wall.AssignCamera(t, peer, t - 16, 0);
        // Switched on before the view opens, so that the check of the wall's own timer means
        // something: it must be off inside the view and on again after it.
        wall.SetSequencing(1);
        InFullScreen(m, [&](CFullScreenDlg& fs) {
            wallTimerIn = wall.SequenceTimerActive();
            // Sequencing pages every 5 s (100 ms on the test time scale).
            for (int k = 0; k < 4; ++k) {
                // The page is read anew each round. If no change comes within 3 s, the same page
                // is stored twice and the comparison of neighbours fails.
                const int now = wall.GetPageStart();
                WaitFor([&] { return wall.GetPageStart() != now; }, 3000);
                pages.push_back(wall.GetPageStart());
            }
            // Hide, then FullScreen Control from popup 5.
            QTest::mouseClick(BarButton(fs, CFullScreenCtrlDlg::kHideId), Qt::LeftButton);
            WaitFor([&] { return !fs.ControlBar()->isVisible(); }, 2000);
            hidden = !fs.ControlBar()->isVisible();
            // Answers the popup menu with the command at once, so no real menu opens and waits for
            // a choice.
            wall.SetMenuTracker([](OwnerDrawMenu&, const QPoint&) { return cameo::kCmdFullScreenControl; });
            QElapsedTimer t;
            t.start();
            // The first tile of the current page is clicked because sequencing may have left
            // either page showing, 0 or 16.
            QTest::mouseClick(&fs, Qt::RightButton, {}, TileRect(wall, wall.GetPageStart()).center());
            WaitFor([&] { return fs.ControlBar()->isVisible(); }, 2000);
            menuMs = t.elapsed();
            backByMenu = fs.ControlBar()->isVisible();
            // Removed again so that the next return of the bar is due to the command alone.
            wall.SetMenuTracker({});
            // Hide, then command 32910 to the full-screen window.
            QTest::mouseClick(BarButton(fs, CFullScreenCtrlDlg::kHideId), Qt::LeftButton);
            WaitFor([&] { return !fs.ControlBar()->isVisible(); }, 2000);
            fs.OnCommand(CFullScreenDlg::kCmdShowBar);
            WaitFor([&] { return fs.ControlBar()->isVisible(); }, 2000);
            backByCommand = fs.ControlBar()->isVisible();

            // The bar's button of the current split shows the next page.
            pageBefore = wall.GetPageStart();
            QTest::mouseClick(BarButton(fs, 1011), Qt::LeftButton);
            pageAfterButton = wall.GetPageStart();
            sequencingAfterButton = wall.IsSequencing();
            kinds.push_back(fs.ControlBar()->PtzButton(1028)->isEnabled());

            // 64 tiles with sequencing on: no paging, no stream restarted.
            QTest::mouseClick(BarButton(fs, 1016), Qt::LeftButton);
            // Must come after the split button, as a split change ends sequencing.
            wall.SetSequencing(1);
            // Lets the streams started by the change to 64 tiles come up before the count is
            // taken, so only later restarts would show as a difference.
            QTest::qWait(300);
            startsBefore64 = LiveStarts(sim);
            QTest::qWait(600);   // six periods
            startsAfter64 = LiveStarts(sim);
            pageIn64 = wall.GetPageStart();
            QTest::mouseClick(BarButton(fs, CFullScreenCtrlDlg::kExitId), Qt::LeftButton);
        });
        // Read before sequencing is switched off below, which would stop the timer being checked.
        wallTimerAfter = wall.SequenceTimerActive();
        periodAfter = wall.SequencePeriodMs();
        wall.SetSequencing(0);
    });
    // The environment outlives the test; without this, later tests in the same process would run
    // on the short time scale.
    unsetenv("VX_TIME_SCALE");
    vx::reloadTimeScaleForTests();

    EXPECT_EQ(wallTimerIn, 0) << "the wall's own timer is off while the view pages";
    // Fatal, because an early return leaves the list empty and the loop below would then pass
    // without checking anything.
    ASSERT_EQ(pages.size(), 4u);
    for (std::size_t k = 0; k < pages.size(); ++k) {
        EXPECT_TRUE(pages[k] == 0 || pages[k] == 16) << "page " << pages[k];
        if (k > 0) {
            EXPECT_NE(pages[k], pages[k - 1]);
        }
    }
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(backByMenu, 1);
    EXPECT_EQ(backByCommand, 1);
    // Only reported, not checked against a limit: the time from the right click until the bar is
    // visible.
    RecordProperty("bar_back_after_ms", int(menuMs));
    std::printf("bar back after FullScreen Control: %lld ms\n", static_cast<long long>(menuMs));
    EXPECT_NE(pageAfterButton, pageBefore) << "the current split's button pages";
    EXPECT_TRUE(pageAfterButton == 0 || pageAfterButton == 16);
    EXPECT_EQ(sequencingAfterButton, 0) << "a split change ends sequencing";
    EXPECT_EQ(kinds, std::vector<int>{0}) << "no PTZ camera: the PTZ buttons are disabled";
    EXPECT_EQ(pageIn64, 0);
    EXPECT_EQ(startsAfter64, startsBefore64) << "64 tiles: sequencing restarts no stream";
    EXPECT_EQ(wallTimerAfter, 1);
    EXPECT_EQ(periodAfter, 5000) << "after the view the wall pages every 5000 ms";
}
