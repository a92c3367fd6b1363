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
#include <QStyle>
#include <QUrl>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <map>

#include "controls/bitmap_resource.h"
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

namespace {

// Records a flag of the window whenever a watched child changes size or
// is shown or hidden, i.e. in the middle of a layout change.
class FlagWatch : public QObject {
public:
    FlagWatch(player::CMainDlg& dlg, std::initializer_list<QWidget*> watched) : dlg_(dlg) {
        for (QWidget* w : watched)
            w->installEventFilter(this);
    }
    std::vector<int> seen;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show || e->type() == QEvent::Hide)
            seen.push_back(dlg_.LayoutChanging());
        return false;
    }

private:
    player::CMainDlg& dlg_;
};

} // namespace

// Each split mode: its checked button, the wall and the renderer at the
// single or multi size, the flag up for the whole change, and in single view
// the current tile and slider from the first selected tile.
TEST(PlayerWindow, SplitModesLayTheWallOutOnTheRendererAndSetTheCurrentTile) {
    const std::string dir = vxtest::sandbox().root + "/rec/";
    vxtest::writeFile(dir + "hd_idx.003", "index");
    runPlayer({}, [&](player::CMainDlg& dlg) {
        player::CCameoPanel* wall = dlg.GetCameoPanel();
        ASSERT_EQ(wall->OpenLocalFile(0, dir, "hd_idx.003"), 0);
        dlg.GetSearchView(0)->Seek(120);
        DDrawRenderer* renderer = player::NetManager::Instance()->GetLiveControl()->GetRenderer();
        FlagWatch watch(dlg, {wall, dlg.GetTimeSlider()});
        int lastHeight = 548;
        const struct {
            int button, selected;
            int height, checked, currentTile, range, position;
            bool slider;
        } cases[] = {
            {1008, 0, 528, 1008, 0, 3600, 120, true},
            {1010, 0, 548, 1010, -1, -1, -1, false},
            {1009, 2, 548, 1009, -1, -1, -1, false},
            {1008, 2, 528, 1008, -1, 0, 0, true},    // an empty tile follows nothing
            {1011, 2, 548, 1011, -1, -1, -1, false},
            {1008, 0, 528, 1008, 0, 3600, 120, true},
        };
        for (const auto& c : cases) {
            wall->SelectCameo(c.selected, true, false);
            watch.seen.clear();
            click(dlg, c.button);
            EXPECT_EQ(placeOf(dlg, 1001), QRect(32, 33, 770, c.height)) << c.button;
            EXPECT_EQ(renderer->WindowWidth(), 770);
            EXPECT_EQ(renderer->WindowHeight(), c.height) << c.button;
            EXPECT_EQ(wall->Surface().ClientSize(), QSize(770, c.height));
            for (int id : {1008, 1009, 1010, 1011})
                EXPECT_EQ(child<SkinButton>(dlg, id)->GetCheck(), id == c.checked ? 1 : 0) << c.button << " " << id;
            EXPECT_EQ(dlg.GetTimeSlider()->isVisible(), c.slider) << c.button;
            EXPECT_EQ(dlg.CurrentTile(), c.currentTile) << c.button;
            if (c.slider) {
                EXPECT_EQ(dlg.GetTimeSlider()->maximum(), c.range);
                EXPECT_EQ(dlg.GetTimeSlider()->value(), c.position);
                EXPECT_EQ(dlg.SliderRange(), c.range);
            }
            // Every switch between single and multi view is seen in the middle.
            EXPECT_EQ(watch.seen.empty(), c.height == lastHeight) << c.button;
            lastHeight = c.height;
            for (int f : watch.seen)
                EXPECT_EQ(f, 1) << c.button;
            EXPECT_EQ(dlg.LayoutChanging(), 0);
        }
        EXPECT_EQ(dlg.GetSearchView(0)->LastFrameOffset(), -1);

        // "4" again while four are shown: the next page.
        click(dlg, 1009);
        EXPECT_EQ(wall->FirstShown(), 0);
        click(dlg, 1009);
        EXPECT_EQ(wall->FirstShown(), 4);

        // Single view again: dragging the slider seeks tile 0's controller,
        // the pointer over it shows the previews and leaving hides them.
        wall->SelectCameo(0, true, false);
        click(dlg, 1008);
        QWindow* win = dlg.windowHandle();
        player::CTimeSlider* slider = dlg.GetTimeSlider();
        // On the thumb, which stands at 120 of 3600.
        const int thumb = slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider);
        const int thumbAt = QStyle::sliderPositionFromValue(0, 3600, 120, slider->width() - thumb) + thumb / 2;
        const QPoint left = slider->mapTo(&dlg, QPoint(thumbAt, 10));
        const QPoint right = slider->mapTo(&dlg, QPoint(700, 10));
        QTest::mouseMove(win, left);
        EXPECT_EQ(dlg.HoverState(), 1);
        EXPECT_TRUE(child(dlg, 314)->isVisible());
        QTest::mousePress(win, Qt::LeftButton, {}, left);
        QTest::mouseMove(win, right);
        QTest::mouseRelease(win, Qt::LeftButton, {}, right);
        EXPECT_GT(slider->value(), 3000);
        EXPECT_EQ(dlg.GetSearchView(0)->GetTimePosition(), slider->value());
        QTest::mouseMove(win, QPoint(600, 12));
        EXPECT_EQ(dlg.HoverState(), 0);
        EXPECT_TRUE(vx::PumpUntil([&] { return !child(dlg, 314)->isVisible(); }, 5000));
    });
}

namespace {

// A drag over the window and its drop, as the window system hands them to
// the main window's QWindow.
void drop(player::CMainDlg& dlg, const QString& path, const QPoint& at) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::NoButton, {});
    QApplication::sendEvent(dlg.windowHandle(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::NoButton, {});
    QApplication::sendEvent(dlg.windowHandle(), &move);
    QDropEvent e(QPointF(at), Qt::CopyAction, &data, Qt::NoButton, {});
    QApplication::sendEvent(dlg.windowHandle(), &e);
}

} // namespace

// A dropped data file or index opens on the tile under the pointer, which
// becomes the only selected one, after a pause; other names, files without
// a folder and drops beside the tiles do nothing.
TEST(PlayerWindow, ADroppedDataFileOpensOnTheTileUnderThePointer) {
    const std::string dir = vxtest::sandbox().root + "/drop/";
    for (const char* name : {"IhHHMMSS.003", "xHHMMSS.003", "Stream_000.001", "hd_idx.002"})
        vxtest::writeFile(dir + name, "data");
    runPlayer({}, [&](player::CMainDlg& dlg) {
        player::CCameoPanel* wall = dlg.GetCameoPanel();
        click(dlg, 1011);   // sixteen tiles, 192 x 137 each
        auto tileCentre = [&](int n) { return QPoint(32 + (n % 4) * 192 + 96, 33 + (n / 4) * 137 + 68); };
        const struct {
            std::string path;
            QPoint at;
            int tile;   // -1: nothing happens
        } cases[] = {
            {dir + "IhHHMMSS.003", tileCentre(5), 5},
            {dir + "xHHMMSS.003", tileCentre(6), -1},
            {"IhHHMMSS.003", tileCentre(7), -1},
            {dir + "IhHHMMSS.003", QPoint(900, 400), -1},
            {dir + "Stream_000.001", tileCentre(9), 9},
            {dir + "hd_idx.002", tileCentre(15), 15},
        };
        int selected = wall->GetSelectedIndex();
        for (const auto& c : cases) {
            const std::string before = trace();
            wall->SelectCameo(0, true, true);
            selected = wall->GetSelectedIndex();
            drop(dlg, QString::fromStdString(c.path), c.at);
            const std::string added = trace().substr(before.size());
            if (c.tile < 0) {
                EXPECT_EQ(added.find("OpenLocalFile"), std::string::npos) << c.path;
                EXPECT_EQ(wall->GetSelectedIndex(), selected) << c.path;
                continue;
            }
            const std::size_t cut = c.path.rfind('/');
            const std::string open = "OpenLocalFile " + std::to_string(c.tile) + " " + c.path.substr(0, cut + 1) +
                                     " " + c.path.substr(cut + 1);
            const std::size_t pause = added.find("OnBnClickedPause");
            EXPECT_NE(pause, std::string::npos) << c.path;
            EXPECT_GT(added.find(open), pause) << added;
            EXPECT_EQ(dlg.GetSearchMode(c.tile), 1);
            for (int n = 0; n < player::CCameoPanel::kTiles; ++n)
                EXPECT_EQ(wall->IsSelected(n), n == c.tile) << c.path << " " << n;
        }
    });
}

// The program's pictures as the build draws them, at the sizes of the
// window's places.
TEST(PlayerWindow, ItsBitmapResourcesHaveTheSizesOfTheirPlaces) {
    std::vector<std::pair<int, QSize>> sizes = {{302, {1024, 768}}, {230, {80, 27}},  {231, {80, 27}},
                                                {310, {36, 36}},    {311, {36, 36}},  {312, {100, 16}},
                                                {313, {100, 16}},   {179, {10, 16}},  {180, {10, 16}},
                                                {128, {32, 32}}};
    for (int id = 232; id <= 248; ++id)
        sizes.emplace_back(id, QSize(52, 52));
    for (int id = 304; id <= 309; ++id)
        sizes.emplace_back(id, QSize(41, 41));
    for (const auto& [id, size] : sizes) {
        const QImage img =
            vx::readBmpFile(vxtest::buildProgramDir() + "/res/Zentho_Pro/" + std::to_string(id) + ".bmp");
        EXPECT_EQ(img.size(), size) << id;
    }
}
