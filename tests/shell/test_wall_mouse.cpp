// The video wall's mouse, context menu, commands and sequencing in the real
// main window: clicks with the left and right Ctrl and Shift keys, drag and
// drop of live tiles against a streaming simulated recorder, the menu's item
// states, sequencing on the test time scale, Freeze and Print & Save.
//
// The left and right keys: the key events carry the X11 keysyms
// (Control_L 0xffe3, Control_R 0xffe4, Shift_L 0xffe1, Shift_R 0xffe2) as
// nativeVirtualKey, as the xcb platform delivers them; the offscreen
// platform of the suite gives none of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "controls/bitmap_slider.h"
#include "controls/key_state.h"
#include "controls/language_text.h"
#include "controls/owner_draw_menu.h"
#include "link/record_services.h"
#include "link/vx_net_server.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "record/live_recorder.h"
#include "shell/dlg_adjust.h"
#include "shell/live_print_module.h"
#include "site/client_settings.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "tests/link/wave_support.h"
#include "tests/shell/live_road_support.h"

using livetest::StillStream;
using maintest::WaitFor;

namespace {

// The size handed to MakeStillStreams for each simulated camera. The Print & Save test doesn't
// count on it: it reads the frame's size from the live control and only asks that the width is
// above 0.
constexpr int kW = 352, kH = 288;
constexpr double kMatch = 35.0;   // dB: the tile shows this picture

// "event live start <channel>" lines of the simulator's log.
int LiveStarts(const vxtest::DvrSim& sim, int channel) {
    // Each call scans the log from its start, so the result is a running total. Callers take one
    // count before an action and compare it with one taken afterwards.
    std::istringstream log(sim.log());
    // The whole line has to be equal, so "event live start 1" doesn't count a line for channel 12.
    const std::string want = "event live start " + std::to_string(channel);
    int n = 0;
    for (std::string line; std::getline(log, line);)
        n += line == want;
    return n;
}

// The rectangle is looked up anew on each call and used without a null check. Call this only for a
// tile of the present split, and take the point again after a split change.
QPoint Centre(CCameoPanel& wall, int tile) { return wall.GetCameoRect(tile)->ToQRect().center(); }

// A set makes the comparison independent of the order in which the wall lists its tiles.
std::set<int> Selection(CCameoPanel& wall) {
    std::vector<int> v;
    wall.GetSelectedCameos(v);
    return {v.begin(), v.end()};
}

// A key as the xcb platform reports it: Qt key, X keysym, X key code.
struct Key {
    const char* name;
    Qt::Key key;
    // Sent with the press only; SendKey releases with no modifier. Left and right keys share the
    // same value here, so only the keysym tells them apart.
    Qt::KeyboardModifier modifier;
    // 0 means no key at all; ClickWith tests this field and not the Qt key.
    quint32 keysym;
    quint32 keycode;
};
const Key kNoKey{"none", Qt::Key_unknown, Qt::NoModifier, 0, 0};
const Key kCtrlL{"Control_L", Qt::Key_Control, Qt::ControlModifier, 0xFFE3, 37};
const Key kCtrlR{"Control_R", Qt::Key_Control, Qt::ControlModifier, 0xFFE4, 105};
const Key kShiftL{"Shift_L", Qt::Key_Shift, Qt::ShiftModifier, 0xFFE1, 50};
const Key kShiftR{"Shift_R", Qt::Key_Shift, Qt::ShiftModifier, 0xFFE2, 62};

// sendEvent delivers before it returns, so the key state is up to date by the time ClickWith
// clicks, and the event can live on the stack.
void SendKey(QWidget* w, const Key& k, bool down) {
    // QKeyEvent takes the native scan code first and the native virtual key second, so the X key
    // code goes before the keysym. Swapped, the left and right keys could no longer be told apart
    // by nativeVirtualKey.
    QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, k.key, down ? k.modifier : Qt::NoModifier, k.keycode,
                k.keysym, 0);
    QApplication::sendEvent(w, &e);
}

// A left click on the wall with a key held (kNoKey: none).
void ClickWith(CCameoPanel& wall, const Key& k, const QPoint& p) {
    if (k.keysym)
        SendKey(&wall, k, true);
    // The click carries the Qt modifier for the right keys too. A wall that went by the modifier
    // alone would therefore treat Control_R like Control_L, and the tests would notice.
    QTest::mouseClick(&wall, Qt::LeftButton, k.keysym ? Qt::KeyboardModifiers(k.modifier) : Qt::NoModifier, p);
    if (k.keysym)
        SendKey(&wall, k, false);
    // Separate clicks, never taken for a double-click.
    QTest::qWait(QApplication::doubleClickInterval() + 20);
}

// The items of a popup: state bits and texts.
struct MenuShot {
    // Both maps stay empty when the menu never opened. at() then throws std::out_of_range, so a
    // menu that failed to open can't pass for one with plain items.
    std::map<unsigned, unsigned> state;
    std::map<unsigned, QString> text;
    bool grayed(unsigned id) const { return (state.at(id) & vx::MF_GRAYED) != 0; }
    bool checked(unsigned id) const { return (state.at(id) & vx::MF_CHECKED) != 0; }
};

// Copies states and texts out of the popup, so a test can check them after the main window has
// closed. An id that is missing from this list makes grayed(), checked() and text.at() throw, so
// add new commands here first.
MenuShot Read(OwnerDrawMenu& popup) {
    MenuShot s;
    for (unsigned id : {cameo::kCmdViewSingle, cameo::kCmdZoomIn, cameo::kCmdZoomOut, cameo::kCmdLiveAudio,
                        cameo::kCmdFreeze, cameo::kCmdRecord, cameo::kCmdSequencing, cameo::kCmdSearch,
                        cameo::kCmdSearchControl, cameo::kCmdPrintSave, cameo::kCmdUseDirectX}) {
        s.state[id] = popup.GetMenuState(id, vx::MF_BYCOMMAND);
        s.text[id] = popup.GetMenuString(id, vx::MF_BYCOMMAND);
    }
    return s;
}

// A right click on the wall at p; the menu is read and answers command.
MenuShot RightClick(CCameoPanel& wall, const QPoint& p, unsigned command = 0) {
    MenuShot shot;
    // The tracker takes the place of the open menu. It reads the items first and then answers with
    // the command, so the shot shows the state before the command acts. The default answer 0
    // chooses nothing.
    wall.SetMenuTracker([&](OwnerDrawMenu& popup, const QPoint&) {
        shot = Read(popup);
        return command;
    });
    // The tracker has to run within this click, because it is taken out again on the next line.
    QTest::mouseClick(&wall, Qt::RightButton, {}, p);
    // The tracker holds references to locals of this function, so it must not stay installed after
    // the return. Without a tracker the wall opens the real popup.
    wall.SetMenuTracker({});
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    return shot;
}

} // namespace

// The steps form one chain: each click starts from the selection the previous one left, so a step
// can't be moved or dropped without working out the later ones again. Selections and slider
// positions are gathered while the window runs and compared afterwards.
TEST(WallMouse, ClicksSelectWithTheLeftCtrlAndShiftOnly) {
    maintest::LinkProgramFiles();
    vxtest::DialogRecorder dialogs;
    struct Step {
        // A reference to one of the constants above, which outlive the list. Don't put a temporary
        // Key here.
        const Key& key;
        int tile;            // -1: the shared edge of tiles 5 and 6
        std::set<int> want;
    };
    // From {5}, left Ctrl on 7 gives {5, 7} and on 5 leaves {7}. Left Shift on 2 runs from 7 down
    // to 2; the lowest selected tile is then 2, so Shift on 9 gives 2 to 9.
    const std::vector<Step> steps = {
        {kNoKey, 5, {5}},
        {kCtrlL, 7, {5, 7}},          // left Ctrl toggles
        {kCtrlL, 5, {7}},
        {kShiftL, 2, {2, 3, 4, 5, 6, 7}},   // from the lowest selected, either way
        {kShiftL, 9, {2, 3, 4, 5, 6, 7, 8, 9}},
        {kCtrlR, 11, {11}},           // the right keys click plainly
        {kShiftR, 3, {3}},
        {kCtrlL, 3, {}},              // nothing selected
        {kShiftL, 4, {0, 1, 2, 3, 4}},      // then from tile 0
        {kNoKey, -1, {5}},            // the shared edge: the lower tile
    };
    std::vector<std::set<int>> got;
    // Both arrays are in the order frame rate, brightness, contrast, filter.
    int adjustSingle[4] = {}, adjustMany[4] = {};
    std::pair<int, int> single, back;
    vx::InstallKeyStateTracker();
    livetest::RunMainWindow(dialogs, [&](CMainDlg& m) {
        // The split has to show tiles 0 to 11 at once, since the steps click as far as tile 11.
        m.SetSplitMode(7, 0, 0);
        CCameoPanel& wall = *m.GetCameoPanel();
        // Four different values, 61, 42, 1 and 9, so that two sliders mixed up with each other
        // would show in the comparison.
        wall.SetBrightness(5, 61);
        wall.SetContrast(5, 42);
        wall.SetFilter(5, 1);
        wall.SetFrameRate(5, 9, 0);
        for (const Step& s : steps) {
            SCOPED_TRACE(s.key.name);
            // For tile -1 the point is the right edge of tile 5 at half its height, which is also
            // where tile 6 begins.
            const QPoint p = s.tile >= 0 ? Centre(wall, s.tile)
                                         : QPoint(wall.GetCameoRect(5)->right, Centre(wall, 5).y());
            ClickWith(wall, s.key, p);
            got.push_back(Selection(wall));
            // True for the first step only: the later click on tile 5 holds left Ctrl, and the
            // click on the shared edge has tile -1.
            if (s.tile == 5 && s.key.keysym == 0) {
                const CDlgAdjust* a = m.GetAdjustPanel();
                adjustSingle[0] = a->Slider(CDlgAdjust::kFrameRate)->GetPos();
                adjustSingle[1] = a->Slider(CDlgAdjust::kBrightness)->GetPos();
                adjustSingle[2] = a->Slider(CDlgAdjust::kContrast)->GetPos();
                adjustSingle[3] = a->Slider(CDlgAdjust::kFilter)->GetPos();
            }
            // The second step, when tiles 5 and 7 are both selected and the panel has no single
            // tile to show.
            if (s.tile == 7 && s.key.keysym) {
                const CDlgAdjust* a = m.GetAdjustPanel();
                adjustMany[0] = a->Slider(CDlgAdjust::kFrameRate)->GetPos();
                adjustMany[1] = a->Slider(CDlgAdjust::kBrightness)->GetPos();
                adjustMany[2] = a->Slider(CDlgAdjust::kContrast)->GetPos();
                adjustMany[3] = a->Slider(CDlgAdjust::kFilter)->GetPos();
            }
        }
        // A double-click shows the tile alone, the next one the split again.
        QTest::mouseDClick(&wall, Qt::LeftButton, {}, Centre(wall, 6));
        // Split mode and first tile of the page: {0, 6} means one tile on the wall, namely tile 6.
        single = {wall.GetSplitMode(), wall.GetPageStart()};
        // Keeps the two double-clicks apart, so the second isn't taken as a continuation of the
        // first.
        QTest::qWait(QApplication::doubleClickInterval() + 20);
        // The centre is taken again because tile 6 now has the rectangle of the one-tile split.
        QTest::mouseDClick(&wall, Qt::LeftButton, {}, Centre(wall, 6));
        back = {wall.GetSplitMode(), wall.GetPageStart()};
    });
    EXPECT_EQ(single, std::make_pair(0, 6));
    EXPECT_EQ(back, std::make_pair(7, 0));
    // Stops before the loop indexes got, which would be shorter if the window run had ended early.
    ASSERT_EQ(got.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(got[i], steps[i].want) << "step " << i << " (" << steps[i].key.name << " on tile " << steps[i].tile
                                         << ")";
    EXPECT_EQ(std::vector<int>(adjustSingle, adjustSingle + 4), (std::vector<int>{9, 61, 42, 1}))
        << "the adjust panel shows the one selected tile";
    EXPECT_EQ(std::vector<int>(adjustMany, adjustMany + 4), (std::vector<int>{15, 0, 0, 0}))
        << "and 15, 0, 0, 0 for two tiles";
}

TEST(WallMouse, DraggingALiveTileOntoAnotherExchangesThem) {
    livetest::LinkLiveProgramFiles();
    // Eight cameras with pictures of their own: streams[2].picture can be recognised on tile 5
    // after the exchange, and tiles from 8 on are left without a camera.
    const std::vector<StillStream> streams = livetest::MakeStillStreams(8, kW, kH);
    // The simulator comes before the tree file because that file needs its port.
    vxtest::DvrSim sim(livetest::RecorderConfig(8, streams));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 8}}));
    vxtest::DialogRecorder dialogs;

    // A copy of the values, since GetCameo points at the wall's own state, which goes on changing
    // with the later drags.
    struct Tile {
        int camera, brightness, contrast, filter, rate;
        float zoom;
        int panX, panY;
    };
    auto read = [](CCameoPanel& w, int t) {
        const CameoInfo* c = w.GetCameo(t);
        return Tile{c->camera, c->brightness, c->contrast, c->filter, c->liveFrameRate, c->zoom, c->panX, c->panY};
    };
    Tile two{}, five{};
    // The starting values are ones the checks below reject, such as -1 where 0 is expected, so a
    // run that ends early can't pass.
    int starts2 = 0, starts5 = 0, beepsFree = 0, beepsPlayback = 0, split0Drag = -1;
    bool imageFollowed = false, freeUnchanged = false, playbackUnchanged = false;
    double showsSwapped = 0;
    QPoint panned, panStart;
    int zoomedDrag = -1;
    livetest::RunMainWindow(dialogs, [&](CMainDlg& m) {
        const int peer = livetest::ConnectRecorder(m, 8);
        // Inside the lambda a failed ASSERT leaves only the lambda. The test body goes on and
        // checks the starting values.
        ASSERT_GE(peer, 0);
        m.SetSplitMode(7, 0, 0);
        CCameoPanel& wall = *m.GetCameoPanel();
        // Tile 2 gets picture settings and a rate, tile 5 gets zoom and pan. After the exchange
        // each set has to be found on the other tile, so a value that stayed behind is noticed.
        wall.SetBrightness(2, 60);
        wall.SetContrast(2, 40);
        wall.SetFilter(2, 1);
        wall.SetFrameRate(2, 7, 1);
        wall.GetCameo(5)->zoom = 2.0f;
        wall.SetCameoPan(5, 30, 20);
        // Both streams have to be running before the counts are taken. Otherwise a first start
        // that came late would count as the stream being asked for again.
        WaitFor([&] { return LiveStarts(sim, 2) > 0 && LiveStarts(sim, 5) > 0; }, 5000);
        const int before2 = LiveStarts(sim, 2), before5 = LiveStarts(sim, 5);

        // Press on tile 2, move past 20 pixels, the picture follows, drop on 5.
        const QPoint from = Centre(wall, 2), to = Centre(wall, 5);
        QTest::mousePress(&wall, Qt::LeftButton, {}, from);
        QTest::mouseMove(&wall, from + QPoint(25, 0));
        QTest::mouseMove(&wall, to);
        QWidget* picture = wall.DragWindow();
        // Has to be read before the release, while the drag is still on. The picture is placed in
        // screen coordinates, hence mapToGlobal; the null test comes before the pointer is used.
        imageFollowed = wall.IsDragging() && picture && picture->isVisible() &&
                        picture->pos() == wall.mapToGlobal(to) - QPoint(32, 32);
        QTest::mouseRelease(&wall, Qt::LeftButton, {}, to);
        // Read straight after the release: the exchange of the tiles' values is expected to be
        // done by then, while the streams get time to start again below.
        two = read(wall, 2);
        five = read(wall, 5);
        WaitFor([&] { return LiveStarts(sim, 2) > before2 && LiveStarts(sim, 5) > before5; }, 5000);
        starts2 = LiveStarts(sim, 2) - before2;
        starts5 = LiveStarts(sim, 5) - before5;
        // In the coordinates of the main window, which the screenshot uses; Centre gives points
        // within the wall.
        const std::vector<QRect> tiles = {livetest::TileInWindow(m, 5)};
        livetest::WaitForShot(m, [&](const QImage& s) {
            // The assignment keeps the last value measured, so a failure reports how close the
            // picture came and not just that time ran out.
            return (showsSwapped = livetest::TilePsnr(s, tiles[0], streams[2].picture)) > kMatch;
        }, 8000);
        QTest::qWait(QApplication::doubleClickInterval() + 20);

        // Onto a free tile, onto a playback tile: a beep, nothing changes.
        auto drag = [&](int a, int b) {
            const QPoint p = Centre(wall, a), q = Centre(wall, b);
            QTest::mousePress(&wall, Qt::LeftButton, {}, p);
            // 30 pixels are past the 20 at which a drag begins, this time straight down.
            QTest::mouseMove(&wall, p + QPoint(0, 30));
            QTest::mouseMove(&wall, q);
            QTest::mouseRelease(&wall, Qt::LeftButton, {}, q);
            QTest::qWait(QApplication::doubleClickInterval() + 20);
        };
        int beeps = dialogs.beeps();
        // The recorder has channels 0 to 7, so tile 12 has no camera.
        drag(1, 12);
        beepsFree = dialogs.beeps() - beeps;
        freeUnchanged = wall.GetCameo(1)->camera == 1 && !wall.GetCameo(12)->inUse;
        // This pointer into the wall's state is used across the drag that follows, both to check
        // tile 6 and to put it back.
        CameoInfo* six = wall.GetCameo(6);
        // The playback state is only written into the tile; no recording is opened. All three
        // fields are put back after the drag so that tile 6 is a live tile again.
        six->playbackMode = 1;
        six->playbackSource = peer;
        six->playbackChannel = 6;
        beeps = dialogs.beeps();
        drag(1, 6);
        beepsPlayback = dialogs.beeps() - beeps;
        playbackUnchanged = wall.GetCameo(1)->camera == 1 && six->camera == 6 && six->playbackMode == 1;
        six->playbackMode = 0;
        six->playbackSource = -1;
        six->playbackChannel = -1;

        // A press in a zoomed tile pans it (tile 2 now holds the zoom).
        panStart = QPoint(wall.GetCameo(2)->panX, wall.GetCameo(2)->panY);
        const QPoint z = Centre(wall, 2);
        QTest::mousePress(&wall, Qt::LeftButton, {}, z);
        // The cursor goes 10 left and 25 up, and the pan grows by the same amounts: from 30, 20 to
        // 40, 45. The 25 pixels would also have begun a drag if the tile weren't zoomed.
        QTest::mouseMove(&wall, z + QPoint(-10, -25));
        // Asked before the release, since afterwards there is no drag in either case.
        zoomedDrag = wall.IsDragging();
        QTest::mouseRelease(&wall, Qt::LeftButton, {}, z + QPoint(-10, -25));
        panned = QPoint(wall.GetCameo(2)->panX, wall.GetCameo(2)->panY);
        QTest::qWait(QApplication::doubleClickInterval() + 20);

        // One tile on the wall: no drag.
        QTest::mouseClick(&wall, Qt::LeftButton, {}, Centre(wall, 1));
        QTest::qWait(QApplication::doubleClickInterval() + 20);
        // The click just before was on tile 1, which isn't zoomed. With a zoomed tile alone on the
        // wall, the press would pan, and the missing drag would prove nothing about the split.
        m.SetSplitMode(0, 0, 0);
        // Asks the wall which tile it shows instead of taking it for granted; the other tiles have
        // no place in this split.
        const QPoint c = Centre(wall, wall.GetPageStart());
        QTest::mousePress(&wall, Qt::LeftButton, {}, c);
        QTest::mouseMove(&wall, c + QPoint(60, 60));
        // Covers both a running drag and a source tile noted for one; DragSource is below 0 when
        // there is none.
        split0Drag = wall.IsDragging() || wall.DragSource() >= 0;
        QTest::mouseRelease(&wall, Qt::LeftButton, {}, c + QPoint(60, 60));
    });
    EXPECT_TRUE(imageFollowed) << "the drag picture follows the cursor, hot spot 32, 32";
    EXPECT_EQ(five.camera, 2);
    EXPECT_EQ(five.brightness, 60);
    EXPECT_EQ(five.contrast, 40);
    EXPECT_EQ(five.filter, 1);
    EXPECT_EQ(five.rate, 7);
    EXPECT_FLOAT_EQ(five.zoom, 1.0f);
    EXPECT_EQ(two.camera, 5);
    // Tile 5's brightness and rate were never set in this test, so 0 and 15 are the values it
    // started with, carried along with camera 5.
    EXPECT_EQ(two.brightness, 0);
    EXPECT_EQ(two.rate, 15);
    EXPECT_FLOAT_EQ(two.zoom, 2.0f);
    EXPECT_EQ(QPoint(two.panX, two.panY), QPoint(30, 20));
    EXPECT_GE(starts2, 1) << "camera 2's stream asked for again";
    EXPECT_GE(starts5, 1) << "camera 5's stream asked for again";
    EXPECT_GT(showsSwapped, kMatch) << "tile 5 shows camera 2's picture";
    EXPECT_EQ(beepsFree, 1);
    EXPECT_TRUE(freeUnchanged);
    EXPECT_EQ(beepsPlayback, 1);
    EXPECT_TRUE(playbackUnchanged);
    EXPECT_EQ(zoomedDrag, 0) << "a zoomed tile pans instead of dragging";
    EXPECT_EQ(panned, panStart + QPoint(10, 25));
    EXPECT_EQ(split0Drag, 0) << "no drag with one tile";
}

// The zoom, selection, recording and sequencing states are set up one after another on the same
// wall, and each menu is read in the state the earlier commands left. The order of the right
// clicks is therefore part of the test.
TEST(WallMouse, TheMenuShowsTheStatesOfTheTileAndTheSelection) {
    maintest::LinkProgramFiles();
    vxtest::DialogRecorder dialogs;
    std::string zoomIn, zoomOut;
    struct Row {
        const char* what;
        MenuShot shot;
    };
    std::vector<Row> rows;
    MenuShot outside;
    int recordBeeps = -1, recordState = -1, viewSplit = -1, viewPage = -1;
    bool storeMark = false;
    std::set<int> viewSelection;
    QImage menuShot;
    livetest::RunMainWindow(dialogs, [&](CMainDlg& m) {
        // The texts are taken from the loaded language, so the checks don't depend on its wording.
        zoomIn = m.GetLanguageText()->GetText("ZOOM_IN");
        zoomOut = m.GetLanguageText()->GetText("ZOOM_OUT");
        m.SetSplitMode(7, 0, 0);
        CCameoPanel& wall = *m.GetCameoPanel();
        const QPoint p = Centre(wall, 3);
        // The menu is read before its command acts: this shot is of zoom 1.0, and Zoom In then
        // takes the tile to 1.5 for the next shot.
        rows.push_back({"zoom 1.0", RightClick(wall, p, cameo::kCmdZoomIn)});
        rows.push_back({"zoom 1.5", RightClick(wall, p, cameo::kCmdZoomIn)});
        // Reads the menu at 2.0 and chooses nothing, so the tile stays there.
        rows.push_back({"zoom 2.0", RightClick(wall, p)});
        ClickWith(wall, kCtrlL, Centre(wall, 4));
        // Opened on tile 3, which belongs to the selection, so both tiles stay selected.
        rows.push_back({"two tiles", RightClick(wall, p)});

        // A tile that claims to record: no mark and a beep without a store.
        // The main window installed the store; it is taken away here and
        // put back afterwards.
        ClickWith(wall, kNoKey, p);
        // Only the state is written; nothing is being recorded.
        wall.GetCameo(3)->recordingState = 1;
        // Has to be read while the store is still installed, to show that the same tile state does
        // give a mark then.
        storeMark = RightClick(wall, p).checked(cameo::kCmdRecord);
        CLiveRecorder::SetFactory(nullptr);
        rows.push_back({"recording", RightClick(wall, p)});
        // Cleared before the Record command, so that a 0 read afterwards shows that the command
        // started nothing.
        wall.GetCameo(3)->recordingState = 0;
        const int beeps = dialogs.beeps();
        RightClick(wall, p, cameo::kCmdRecord);
        recordBeeps = dialogs.beeps() - beeps;
        recordState = wall.GetCameo(3)->recordingState;
        VXLiveRecorder::Install();

        // Outside every tile only Use DirectX and Sequencing change.
        wall.GetCameo(3)->zoom = 1.0f;
        // Tile 3's zoom was just set back to 1.0 by hand. A menu that worked out its zoom items
        // afresh would now offer Zoom In, so the checks below can tell that they were left alone.
        wall.SetSequencing(1);
        // RightClick can't be used here because it clicks inside the wall. The tracker returns 0u
        // so that its type matches the unsigned command.
        wall.SetMenuTracker([&](OwnerDrawMenu& popup, const QPoint&) {
            outside = Read(popup);
            return 0u;
        });
        // This handler takes a screen position; 4 pixels above and left of the wall's corner lies
        // outside every tile.
        wall.OnRButtonDown(wall.mapToGlobal(QPoint(-4, -4)));
        wall.SetSequencing(0);

        // The open menu as the operator sees it.
        QTimer::singleShot(300, [&] {
            // The timer is set before the click, so it fires even if the popup keeps the click in
            // an event loop of its own. With no popup open the picture stays null, and the ASSERT
            // on it fails.
            if (QWidget* popup = QApplication::activePopupWidget()) {
                menuShot = popup->grab().toImage();
                popup->close();
            }
        });
        // With no tracker the click opens the real popup, which can be grabbed.
        wall.SetMenuTracker({});
        QTest::mouseClick(&wall, Qt::RightButton, {}, Centre(wall, 6));
        QTest::qWait(QApplication::doubleClickInterval() + 20);

        // View Single acts on the tile the menu was opened on, wherever the
        // item was clicked.
        QCursor::setPos(wall.mapToGlobal(Centre(wall, 0)));
        // The cursor was just placed over tile 0, so a command that went by the cursor would show
        // page 0 and not 9.
        RightClick(wall, Centre(wall, 9), cameo::kCmdViewSingle);
        viewSplit = wall.GetSplitMode();
        viewPage = wall.GetPageStart();
        viewSelection = Selection(wall);
    });
    ASSERT_EQ(rows.size(), 5u);
    const MenuShot& z1 = rows[0].shot;
    // Each zoom item names the factor it leads to: at 1.0 Zoom In says x1.5, at 1.5 it says x2.0
    // and Zoom Out says x1.0. An item that can go no further is greyed and has no factor.
    EXPECT_EQ(z1.text.at(cameo::kCmdZoomIn).toStdString(), zoomIn + "     x1.5");
    EXPECT_FALSE(z1.grayed(cameo::kCmdZoomIn));
    EXPECT_EQ(z1.text.at(cameo::kCmdZoomOut).toStdString(), zoomOut);
    EXPECT_TRUE(z1.grayed(cameo::kCmdZoomOut)) << "Zoom Out greyed at 1.0";
    const MenuShot& z15 = rows[1].shot;
    EXPECT_EQ(z15.text.at(cameo::kCmdZoomIn).toStdString(), zoomIn + "     x2.0");
    EXPECT_EQ(z15.text.at(cameo::kCmdZoomOut).toStdString(), zoomOut + "   x1.0");
    EXPECT_FALSE(z15.grayed(cameo::kCmdZoomOut));
    const MenuShot& z2 = rows[2].shot;
    EXPECT_TRUE(z2.grayed(cameo::kCmdZoomIn)) << "Zoom In greyed at 2.0";
    EXPECT_EQ(z2.text.at(cameo::kCmdZoomIn).toStdString(), zoomIn);
    EXPECT_EQ(z2.text.at(cameo::kCmdZoomOut).toStdString(), zoomOut + "   x1.5");
    EXPECT_FALSE(z2.grayed(cameo::kCmdViewSingle));
    const MenuShot& two = rows[3].shot;
    // These three act on a single tile, so they are greyed as soon as two are selected.
    for (unsigned id : {cameo::kCmdZoomIn, cameo::kCmdZoomOut, cameo::kCmdViewSingle})
        EXPECT_TRUE(two.grayed(id)) << "item " << id << " with two tiles";
    EXPECT_EQ(two.text.at(cameo::kCmdZoomIn).toStdString(), zoomIn);
    EXPECT_TRUE(storeMark) << "the REC mark of a recording tile";
    EXPECT_FALSE(rows[4].shot.checked(cameo::kCmdRecord)) << "no REC mark without a recording store";
    EXPECT_EQ(recordBeeps, 1);
    EXPECT_EQ(recordState, 0);

    EXPECT_TRUE(outside.checked(cameo::kCmdSequencing));
    EXPECT_FALSE(outside.grayed(cameo::kCmdUseDirectX));
    // The zoom items stay as the last showing on a tile at 2.0 left them.
    EXPECT_TRUE(outside.grayed(cameo::kCmdZoomIn));
    EXPECT_EQ(outside.text.at(cameo::kCmdZoomOut).toStdString(), zoomOut + "   x1.5");

    EXPECT_EQ(viewSplit, 0);
    EXPECT_EQ(viewPage, 9);
    EXPECT_EQ(viewSelection, std::set<int>{9});

    ASSERT_FALSE(menuShot.isNull()) << "the menu opened";
    const std::string path = vxtest::outputPath("wall-context-menu.png");
    EXPECT_TRUE(menuShot.save(QString::fromStdString(path)));
    ::testing::Test::RecordProperty("screenshot", path);
}

TEST(WallMouse, SequencingPagesThroughTheTilesOnItsTimer) {
    maintest::LinkProgramFiles();
    // The scale is read again only by the reload call, so the two lines belong together. The same
    // pair at the end keeps the short scale from reaching later tests.
    setenv("VX_TIME_SCALE", "0.02", 1);
    vx::reloadTimeScaleForTests();
    // With Seq Time=3 the period is (3 + 5) x 1000 = 8000 ms.
    vxtest::writeFile("prog/ClientSetup.ini", "[Orvanta OSD Setup]\nSeq Time=3\n");
    vxtest::DialogRecorder dialogs;
    int period = 0, onAfterSplit = -1, selectedIn64 = -1, pageIn64 = -1;
    std::vector<int> pages;
    livetest::RunMainWindow(dialogs, [&](CMainDlg& m) {
        CCameoPanel& wall = *m.GetCameoPanel();
        m.SetSplitMode(9, 0, 0);
        // Switched on through the menu, so the command is tested along with the timer.
        RightClick(wall, Centre(wall, 0), cameo::kCmdSequencing);
        // The period comes in unscaled milliseconds: 8000 is expected although the test runs at
        // 0.02.
        period = wall.SequencePeriodMs();
        // 8 s a step on the 1:50 time scale: 160 ms.
        for (int k = 0; k < 4; ++k) {
            // Each round waits for a change from the page shown now. If none comes in time, the
            // same page is noted twice and the check for alternating pages fails.
            const int now = wall.GetPageStart();
            WaitFor([&] { return wall.GetPageStart() != now; }, 3000);
            pages.push_back(wall.GetPageStart());
        }
        // Changed while sequencing is still on, which is what the next line needs.
        m.SetSplitMode(11, 0, 0);
        onAfterSplit = wall.IsSequencing();
        ClickWith(wall, kNoKey, Centre(wall, 40));
        wall.SetSequencing(1);
        // At 160 ms a step there is time for five steps, so a wall that did move on would be
        // caught.
        QTest::qWait(800);
        selectedIn64 = wall.GetSelectedIndex();
        pageIn64 = wall.GetPageStart();
        wall.SetSequencing(0);
    });
    unsetenv("VX_TIME_SCALE");
    vx::reloadTimeScaleForTests();
    EXPECT_EQ(period, 8000) << "(Seq Time + 5) x 1000 ms";
    ASSERT_EQ(pages.size(), 4u);
    for (std::size_t k = 0; k < pages.size(); ++k) {
        EXPECT_TRUE(pages[k] == 0 || pages[k] == 28) << "page " << pages[k];
        if (k > 0) {
            EXPECT_NE(pages[k], pages[k - 1]) << "the two pages alternate";
        }
    }
    EXPECT_EQ(onAfterSplit, 0) << "a split change ends sequencing";
    EXPECT_EQ(selectedIn64, 40) << "64 tiles: nothing moves";
    EXPECT_EQ(pageIn64, 0);
}

TEST(WallMouse, FreezeWithTheFirstTileHeldResumesEverySelectedTile) {
    livetest::LinkLiveProgramFiles();
    const std::vector<StillStream> streams = livetest::MakeStillStreams(4, kW, kH);
    vxtest::DvrSim sim(livetest::RecorderConfig(4, streams));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));
    vxtest::DialogRecorder dialogs;
    // heldOne starts at -1 and stopsOne at 0, which the checks below reject if the run ends early.
    int heldOne = -1, stopsOne = 0;
    std::vector<int> stoppedAfter, startsAfter;
    livetest::RunMainWindow(dialogs, [&](CMainDlg& m) {
        ASSERT_GE(livetest::ConnectRecorder(m, 4), 0);
        m.SetSplitMode(1, 0, 0);
        CCameoPanel& wall = *m.GetCameoPanel();
        // The streams have to be running first, or there would be nothing for Freeze to stop.
        WaitFor([&] { return LiveStarts(sim, 0) > 0 && LiveStarts(sim, 2) > 0; }, 5000);
        // Counts like LiveStarts, whole lines from the start of the log, but for the stop lines.
        auto stops = [&](int ch) {
            std::istringstream log(sim.log());
            int n = 0;
            for (std::string line; std::getline(log, line);)
                n += line == "event live stop " + std::to_string(ch);
            return n;
        };
        // Tile 0 alone held.
        ClickWith(wall, kNoKey, Centre(wall, 0));
        // Stops logged up to now; only a further one counts as the effect of Freeze.
        const int stops0 = stops(0);
        RightClick(wall, Centre(wall, 0), cameo::kCmdFreeze);
        heldOne = wall.GetCameo(0)->stopped;
        WaitFor([&] { return stops(0) > stops0; }, 3000);
        stopsOne = stops(0) - stops0;

        // Tiles 0-2 selected, the first held: Freeze resumes all three.
        ClickWith(wall, kShiftL, Centre(wall, 2));
        // Tile 0 was the only one selected, so left Shift on tile 2 has just selected 0 to 2. The
        // counts are taken before the command, so that a start it causes can't be missed.
        int before[3];
        for (int ch = 0; ch < 3; ++ch)
            before[ch] = LiveStarts(sim, ch);
        // Tile 0 is held, 1 and 2 are not, and the menu is opened on tile 1. Turning each tile
        // over by itself would give 0, 1, 1; the expected 0, 0, 0 shows that the first selected
        // tile decides for all.
        RightClick(wall, Centre(wall, 1), cameo::kCmdFreeze);
        for (int t = 0; t < 3; ++t)
            stoppedAfter.push_back(wall.GetCameo(t)->stopped);
        // True only when all three channels have a new start, including the two that weren't held.
        WaitFor([&] {
            for (int ch = 0; ch < 3; ++ch)
                if (LiveStarts(sim, ch) <= before[ch])
                    return false;
            return true;
        }, 5000);
        for (int ch = 0; ch < 3; ++ch)
            startsAfter.push_back(LiveStarts(sim, ch) - before[ch]);
    });
    EXPECT_EQ(heldOne, 1);
    EXPECT_GE(stopsOne, 1) << "the held tile's stream stopped";
    EXPECT_EQ(stoppedAfter, (std::vector<int>{0, 0, 0}));
    ASSERT_EQ(startsAfter.size(), 3u);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_GE(startsAfter[ch], 1) << "camera " << ch << " streams again";
}

TEST(WallMouse, PrintAndSaveFillsThePictureRecordOfTheTile) {
    livetest::LinkLiveProgramFiles();
    const std::vector<StillStream> streams = livetest::MakeStillStreams(2, kW, kH);
    vxtest::DvrSim sim(livetest::RecorderConfig(2, streams));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 2}}));
    vxtest::DialogRecorder dialogs;
    std::vector<PrintImageInfo> printed;
    // Runs in place of the modal dialog: it copies the picture record while the dialog exists and
    // answers Cancel, so nothing waits for an operator.
    CLivePrintModule::SetModalHookForTests([&](CLivePrintModule& dlg) {
        printed.push_back(dlg.Image());
        return vx::IDCANCEL;
    });
    struct Frame {
        int date = 0, time = 0, width = 0, height = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Frame> frames;
    std::string backup, motion, sensor, none, caption = "Stairs 2";
    livetest::RunMainWindow(dialogs, [&](CMainDlg& m) {
        ASSERT_GE(livetest::ConnectRecorder(m, 2), 0);
        m.SetSplitMode(1, 0, 0);
        CCameoPanel& wall = *m.GetCameoPanel();
        const QRect r0 = livetest::TileInWindow(m, 0);
        // Print & Save needs a decoded picture, so the test waits until tile 0 shows camera 0's.
        livetest::WaitForShot(m, [&](const QImage& s) { return livetest::TilePsnr(s, r0, streams[0].picture) > kMatch; },
                              10000);
        backup = m.GetClientSettings()->GetBackupPath();
        motion = m.GetLanguageText()->GetText("MOTION");
        sensor = m.GetLanguageText()->GetText("SENSOR");
        none = m.GetLanguageText()->GetText("NONE");
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        auto* cam0 = static_cast<VXItemCamera*>(dvr->FindItem(kItemCamera, 0, 0));
        auto* cam1 = static_cast<VXItemCamera*>(dvr->FindItem(kItemCamera, 0, 1));
        ASSERT_TRUE(cam0 && cam1);
        VXLiveControl* live = m.GetLiveControl();
        // Only tile 0 gets zoom and pan; tile 1 stays at 1.0 and 0, so a record filled from the
        // wrong tile is noticed.
        wall.GetCameo(0)->zoom = 1.5f;
        wall.SetCameoPan(0, 12, 8);
        // The live tile, once per date type; the channel goes on meanwhile.
        for (int type : {1, 0, 2}) {
            // The date type is changed between the menus, so the record has to follow the present
            // setting and not one read at the start.
            m.m_dateType = type;
            // Set again in each round because the running channel may have changed the states
            // since the last one.
            cam0->SetMotion(1);
            cam0->SetSensor(1);
            cam1->SetMotion(0);
            cam1->SetSensor(0);
            cam1->SetVideo(1);
            for (int t : {0, 1}) {
                RightClick(wall, Centre(wall, t), cameo::kCmdPrintSave);
                // Held while date, size and pixels are copied, so that all of them belong to one
                // frame. The copy is made after the menu, perhaps from a later frame than the
                // printed one; the pixels still match because the stream shows a still picture.
                vx::CriticalSectionLock lk(live->GetTileLock(t));
                Frame f;
                f.date = live->CameoFrame(t).date;
                f.time = live->CameoFrame(t).time;
                f.width = live->CameoFrame(t).width;
                f.height = live->CameoFrame(t).height;
                const std::uint8_t* d = live->TilePicture(t).Data();
                // Four bytes a pixel, as in the 32 bits checked below: 352 x 288 would make 405504
                // bytes. The cast comes first so that the product is worked out in size_t.
                f.bytes.assign(d, d + std::size_t(f.width) * f.height * 4);
                frames.push_back(std::move(f));
            }
        }
        // Recordings of a PC folder on tile 3.
        CameoInfo* pc = wall.GetCameo(3);
        // The tile is made to look like a playback tile by writing its state; no folder is opened.
        // The fields are put back after the menu.
        pc->inUse = 1;
        pc->playbackMode = 1;
        pc->playbackSource = kPcFolderSource;
        pc->playbackChannel = 0;
        // The caption may only be changed under the view's text lock. Without a view it isn't set,
        // and the check of the camera name fails.
        if (CSearchView* view = GetRecordWindows().TileView(3)) {
            std::lock_guard<std::mutex> lk(view->textLock);
            view->caption = caption;
        }
        RightClick(wall, Centre(wall, 3), cameo::kCmdPrintSave);
        pc->playbackMode = 0;
        pc->playbackSource = -1;
        pc->inUse = 0;
    });
    // The hook is kept outside this test and refers to its local list, so it has to be removed
    // before the test returns.
    CLivePrintModule::SetModalHookForTests({});
    // Three date types on two tiles make six records, and the PC folder adds the seventh.
    ASSERT_EQ(printed.size(), 7u);
    ASSERT_EQ(frames.size(), 6u);
    // Indexed by date type. Types 0 and 2 have the same pattern, so the order of day and month is
    // settled by comparing the numbers further down.
    const std::regex formats[3] = {
        std::regex(R"((\d\d)/(\d\d)/(\d{4}) (\d\d):(\d\d):(\d\d))"),   // type 0 month/day/year
        std::regex(R"((\d{4})/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d))"),   // type 1
        std::regex(R"((\d\d)/(\d\d)/(\d{4}) (\d\d):(\d\d):(\d\d))"),   // type 2 day/month/year
    };
    // Has to list the types in the same order as the loop that took the pictures.
    const int types[3] = {1, 0, 2};
    for (std::size_t i = 0; i < 6; ++i) {
        const PrintImageInfo& p = printed[i];
        const Frame& f = frames[i];
        // The two tiles alternate within each type: record 3 is tile 1 with types[1], which is
        // date type 0.
        const int tile = int(i % 2), type = types[i / 2];
        SCOPED_TRACE("tile " + std::to_string(tile) + " date type " + std::to_string(type));
        EXPECT_EQ(p.recorderName, "Front Door");
        EXPECT_EQ(p.recorderAddress, "127.0.0.1");
        EXPECT_EQ(p.cameraInput, "1");
        EXPECT_EQ(p.imageFolder, backup + "Image");
        EXPECT_EQ(p.events, tile == 0 ? motion + "&" + sensor : none);
        EXPECT_EQ(p.bitsPerPixel, 32);
        EXPECT_GT(f.width, 0);
        EXPECT_EQ(p.width, f.width);
        EXPECT_EQ(p.height, f.height);
        EXPECT_EQ(p.pictureSize, int(f.bytes.size()));
        EXPECT_TRUE(p.picture == f.bytes) << "the tile's picture, byte for byte";
        EXPECT_FLOAT_EQ(p.zoomX, tile == 0 ? 1.5f : 1.0f);
        EXPECT_EQ(p.panX, tile == 0 ? 12 : 0);
        std::smatch mt;
        // The ASSERT protects the groups read below. They hold digits only, so stoi always finds a
        // number.
        ASSERT_TRUE(std::regex_match(p.dateTime, mt, formats[type])) << p.dateTime;
        // The date is one number, year x 10000 + month x 100 + day. Dividing by 100 drops the day,
        // and % 100 of that leaves the month.
        const int year = f.date / 10000, month = f.date / 100 % 100, day = f.date % 100;
        const int a = std::stoi(mt[1]), b = std::stoi(mt[2]), c = std::stoi(mt[3]);
        if (type == 1)
            EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({year, month, day}));
        else if (type == 0)
            EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({month, day, year}));
        else
            EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({day, month, year}));
        EXPECT_GT(f.date, 20000000) << "the frame carries the recorder's date";
    }
    EXPECT_NE(printed[0].cameraName, "");
    const PrintImageInfo& pc = printed[6];
    EXPECT_EQ(pc.recorderName, "My PC");
    EXPECT_EQ(pc.recorderAddress, "0.0.0.0");
    EXPECT_EQ(pc.cameraName, caption);
    EXPECT_EQ(pc.cameraInput, "1");
    EXPECT_EQ(pc.imageFolder, backup + "Image");
}

TEST(WallMouse, TheMenusLiveAudioListensOrSaysThereIsNoSoundCard) {
    livetest::LinkLiveProgramFiles();
    const std::vector<StillStream> streams = livetest::MakeStillStreams(2, kW, kH);
    // The added section gives the simulated recorder a tone to send as live audio.
    vxtest::DvrSim sim(livetest::RecorderConfig(2, streams) + "[audio]\ntone = 700\nseconds = 30\n");
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 2}}));

    // No output device at all: the notice, nothing asked of the recorder.
    setenv("VX_AUDIO_SINK", "no-such-device", 1);
    std::string noDevice, notify;
    int boxes = 0;
    {
        // The inner block ends this recorder of dialogs before the second one is made, so the
        // second run starts with no boxes noted.
        vxtest::DialogRecorder dialogs;
        livetest::RunMainWindow(dialogs, [&](CMainDlg& m) {
            noDevice = m.GetLanguageText()->GetText("NO_AUDIO_DEVICE");
            notify = m.GetLanguageText()->GetText("NOTIFY");
            CCameoPanel& wall = *m.GetCameoPanel();
            // No recorder is connected in this run; the notice has to come from the missing device
            // alone.
            RightClick(wall, Centre(wall, 0), cameo::kCmdLiveAudio);
            // Text and caption both have to match, so other message boxes aren't counted.
            for (const auto& r : dialogs.boxes())
                boxes += r.text == QString::fromStdString(noDevice) && r.caption == QString::fromStdString(notify);
        });
    }
    EXPECT_EQ(boxes, 1) << "the NO_AUDIO_DEVICE notice";

    // A sound card: the menu turns the selected camera's live audio on and
    // shows it checked the next time.
    wavetest::UseWavSink();
    bool heard = false, checkedAfter = false, enabledBefore = false;
    vxtest::DialogRecorder dialogs;
    livetest::RunMainWindow(dialogs, [&](CMainDlg& m) {
        ASSERT_GE(livetest::ConnectRecorder(m, 2), 0);
        CCameoPanel& wall = *m.GetCameoPanel();
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        auto* cam = static_cast<VXItemCamera*>(dvr->FindItem(kItemCamera, 0, 0));
        // The item is greyed until the camera is known to have audio, which is learnt only after
        // connecting.
        WaitFor([&] { return cam && cam->HasAudio(); });
        // The shot is taken before the command acts, so one right click shows that the item was
        // enabled and then turns the audio on.
        enabledBefore = !RightClick(wall, Centre(wall, 0), cameo::kCmdLiveAudio).grayed(cameo::kCmdLiveAudio);
        // Waits for the recorder's side before the menu is opened again, so the check mark is read
        // after the request has arrived.
        heard = sim.waitForLine("event live audio on", 3000);
        checkedAfter = RightClick(wall, Centre(wall, 0)).checked(cameo::kCmdLiveAudio);
    });
    // Later tests in the same process must not inherit the sink chosen here.
    unsetenv("VX_AUDIO_SINK");
    EXPECT_TRUE(enabledBefore) << "a camera with audio";
    EXPECT_TRUE(heard) << "the recorder was asked for the camera's audio";
    EXPECT_TRUE(checkedAfter);
}
