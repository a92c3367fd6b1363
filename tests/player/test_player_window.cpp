// The player's main window as a user meets it: the application object with
// the program's command line starts the real window (offscreen), and mouse
// and keys come through the window system. Its places, buttons, split
// modes, time slider, dropped files, volume, keys and dragging.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <map>

#include "controls/bitmap_slider.h"
#include "controls/skin_button.h"
#include "controls/tool_tip_ctrl.h"
#include "platform/clock.h"
#include "platform/sound.h"
#include "player/cameo_panel.h"
#include "player/main_dlg.h"
#include "player/net_manager.h"
#include "player/player_app.h"
#include "player/search_view.h"
#include "player/time_slider.h"
#include "player/vx_live_control.h"
#include "tests/support/msgbox_recorder.h"
#include "tests/support/sandbox.h"

namespace {

std::string tracePath() { return vxtest::sandbox().root + "/player-trace.txt"; }
std::string trace() { return vxtest::readFile(tracePath()); }

// Runs the player as its program does, with `body` on the running window;
// the body ends the window itself or it is closed quietly afterwards.
void runPlayer(const std::vector<std::string>& args, const std::function<void(player::CMainDlg&)>& body) {
    setenv("VX_PLAYER_TRACE", tracePath().c_str(), 1);
    vxtest::linkFromBuild("res");
    QTimer::singleShot(0, [&] {
        player::CMainDlg* dlg = player::CMainDlg::Instance();
        ASSERT_NE(dlg, nullptr);
        body(*dlg);
        if (player::CMainDlg::Instance() && dlg->isVisible()) {
            ASSERT_TRUE(vx::SendMessage(vx::FindWindow("Zentho_Pro"), player::CMainDlg::kMsgCloseQuietly, 0, 0));
        }
    });
    player::CPlayerApp app;
    app.SetArguments(args);
    app.InitInstance();
}

template <typename T = QWidget>
T* child(player::CMainDlg& dlg, int id) {
    T* w = dlg.findChild<T*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// A click at the centre of a child, through the main window's QWindow.
void click(player::CMainDlg& dlg, int id) {
    QWidget* w = child(dlg, id);
    QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, {}, w->mapTo(&dlg, w->rect().center()));
}

QRect placeOf(player::CMainDlg& dlg, int id) {
    QWidget* w = child(dlg, id);
    return w ? QRect(w->mapTo(&dlg, QPoint(0, 0)), w->size()) : QRect();
}

} // namespace

// Places of the children by their control ids in four tiles and in one,
// the split buttons' checks, the tooltips, a screenshot, Enter and Escape.
TEST(PlayerWindow, ItsChildrenSitAtTheirPlacesAndTheSplitButtonsSwitchTheWall) {
    vxtest::DialogRecorder boxes;
    bool ran = false;
    runPlayer({}, [&](player::CMainDlg& dlg) {
        ran = true;
        EXPECT_EQ(dlg.size(), QSize(1024, 768));
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Zentho_Pro"));
        EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
        const std::map<int, QRect> places = {
            {1001, {32, 33, 770, 548}},  {171, {40, 589, 520, 47}},   {1178, {640, 592, 41, 41}},
            {1179, {690, 592, 41, 41}},  {1177, {740, 592, 41, 41}},  {1008, {305, 641, 52, 52}},
            {1009, {370, 641, 52, 52}},  {1010, {435, 641, 52, 52}},  {1011, {500, 641, 52, 52}},
            {1016, {595, 641, 52, 52}},  {1017, {660, 641, 52, 52}},  {1021, {828, 722, 80, 27}},
            {1000, {915, 722, 80, 27}},  {1033, {820, 605, 36, 36}},  {1023, {32, 561, 768, 20}},
        };
        for (const auto& [id, place] : places) {
            EXPECT_EQ(placeOf(dlg, id), place) << id;
            EXPECT_EQ(child(dlg, id)->isVisible(), id != 1023) << id;
        }
        for (int id : {1051, 1012, 1013, 1014, 1015, 1018, 1019, 1130, 1131, 1038, 1039, 1040, 1006, 1156, 1048,
                       1049, 1050})
            EXPECT_FALSE(child(dlg, id)->isVisible()) << id;
        EXPECT_EQ(child<SkinButton>(dlg, 1009)->GetCheck(), 1);

        ToolTipCtrl* tips = dlg.GetToolTip();
        ASSERT_NE(tips, nullptr);
        EXPECT_EQ(tips->GetDelayTime(ToolTipCtrl::kInitial), 200);
        EXPECT_EQ(tips->GetTipBkColor(), 0xC8C8C8u);
        const std::map<int, QString> texts = {{1021, "Minimize"}, {1000, "Exit"}, {1017, "Full Screen"},
                                              {1179, "AVI Convert"}, {1178, "Print & Save"}, {1177, "OSD Setup"},
                                              {1008, ""}};
        for (const auto& [id, text] : texts)
            EXPECT_EQ(tips->GetText(child(dlg, id)), text) << id;

        // The skin with its version text, white on a black shadow.
        const QImage shot = dlg.grab().toImage();
        EXPECT_TRUE(shot.save(QString::fromStdString(vxtest::outputPath("player-main-window.png"))));
        int white = 0, black = 0;
        for (int y = 768 - 41; y < 768 - 24; ++y)
            for (int x = 20; x < 82; ++x) {
                const QRgb c = shot.pixel(x, y);
                white += qRed(c) > 230 && qGreen(c) > 230 && qBlue(c) > 230;
                black += qRed(c) < 10 && qGreen(c) < 10 && qBlue(c) < 10;
            }
        EXPECT_GT(white, 20);
        EXPECT_GT(black, 20);

        click(dlg, 1008);
        EXPECT_EQ(placeOf(dlg, 1001), QRect(32, 33, 770, 528));
        EXPECT_TRUE(child(dlg, 1023)->isVisible());
        EXPECT_EQ(child<SkinButton>(dlg, 1008)->GetCheck(), 1);
        EXPECT_EQ(child<SkinButton>(dlg, 1009)->GetCheck(), 0);
        click(dlg, 1011);
        EXPECT_EQ(placeOf(dlg, 1001), QRect(32, 33, 770, 548));
        EXPECT_FALSE(child(dlg, 1023)->isVisible());
        EXPECT_EQ(dlg.GetSplitCount(), 16);

        // Enter does nothing; Escape asks, and No keeps the window.
        QTest::keyClick(dlg.windowHandle(), Qt::Key_Return);
        EXPECT_TRUE(boxes.boxes().empty());
        boxes.answerNext(vx::IDNO);
        QTest::keyClick(dlg.windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(boxes.shown(QStringLiteral("Are you sure exit?"), QStringLiteral("Exit program")));
        boxes.answerNext(vx::IDYES);
        click(dlg, 1000);
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(boxes.boxes().size(), 2u);
}

// Dragging the background moves the window by as much; the volume slider
// sets the speaker to position x 4096.
TEST(PlayerWindow, TheBackgroundDragsTheWindowAndTheVolumeSliderSetsTheSpeaker) {
    runPlayer({}, [&](player::CMainDlg& dlg) {
        QWindow* win = dlg.windowHandle();
        const QPoint before = dlg.pos();
        QTest::mousePress(win, Qt::LeftButton, {}, QPoint(600, 12));
        QTest::mouseMove(win, QPoint(650, 42));
        // Released where the pointer is: over the grabbed spot again.
        QTest::mouseRelease(win, Qt::LeftButton, {}, QPoint(600, 12));
        EXPECT_EQ(dlg.pos(), before + QPoint(50, 30));
        // A press on the wall is the wall's own.
        const QPoint moved = dlg.pos();
        QTest::mousePress(win, Qt::LeftButton, {}, QPoint(300, 300));
        QTest::mouseMove(win, QPoint(350, 300));
        QTest::mouseRelease(win, Qt::LeftButton, {}, QPoint(350, 300));
        EXPECT_EQ(dlg.pos(), moved);

        auto* volume = child<BitmapSlider>(dlg, 1180);
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->GetRangeMax(), 14);
        const QPoint at = volume->mapTo(&dlg, QPoint(volume->PosToPixel(7), volume->height() / 2));
        QTest::mousePress(win, Qt::LeftButton, {}, at);
        QTest::mouseRelease(win, Qt::LeftButton, {}, at);
        EXPECT_EQ(volume->GetPos(), 7);
        EXPECT_EQ(vx::sound::GetMasterVolume(), 7u * 4096u);
    });
    vx::sound::SetMasterVolume(vx::sound::kMaxMasterVolume);
}
