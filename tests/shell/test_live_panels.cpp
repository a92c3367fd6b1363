// The picture-adjust and alarm-output panels and the PTZ buttons of the
// real main window, driven with the mouse against the recorder simulator:
// what Adjust.ini holds, the stream, alarm and PTZ requests the recorder
// receives, and how the panels sit on the window.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "controls/bitmap_slider.h"
#include "controls/tip_window.h"
#include "controls/tool_tip_ctrl.h"
#include "link/vx_net_server.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "shell/dlg_adjust.h"
#include "shell/dlg_alarm.h"
#include "shell/ptz_button.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "tests/shell/live_road_support.h"

using maintest::WaitFor;

namespace {

// Each test starts a simulated recorder, points the tree file at its port, runs the main window
// with a lambda that works the mouse, and compares what the lambda noted once the window has
// closed. The notes are locals of the test, captured by reference. Requests are judged by
// counting: a test takes the number of packets or log events before an action, waits, and then
// looks only at what came after that number. The helpers below turn the simulator's packets and
// log lines, and Adjust.ini, into plain values for these comparisons.
constexpr int kAdjustTab = 1048, kAlarmTab = 1050;
constexpr int kUpButton = 1134, kGotoButton = 1147, kAutoButton = 1152;
constexpr int kSpeedList = 1095, kPresetList = 1094;

// The condition never holds, so the wait lasts its full time. Used to keep a button held, to let
// earlier requests arrive before a count is taken, and to give an unwanted request time to show
// up.
void Pump(int ms) { WaitFor([] { return false; }, ms); }

// Connects the tree's recorder; its item, or null.
VXItemDVR* Connect(CMainDlg& m) {
    auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
    if (!dvr || !livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect))
        return nullptr;
    // The tiles are awaited because the tests click them right after connecting. A timeout here is
    // not reported; the connection state alone decides between the item and null.
    const int peer = dvr->GetNetServer().GetPeerIndex();
    WaitFor([&] { return livetest::TilesPlaced(*m.GetCameoPanel(), peer, 0, 4) == 4; });
    return dvr->GetNetServer().IsConnected() ? dvr : nullptr;
}

// The simulator must already have its port, since the port goes into the tree file, and the main
// window must start afterwards. Connect relies on the one recorder written here.
void Prepare(int sim) {
    livetest::LinkLiveProgramFiles();
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim, 4}}));
}

// Adjust.ini as Python's configparser reads it: "key=value" lines of
// [CAMEO_ADJUST], or "error ..." when it cannot.
std::map<std::string, std::string> ReadWithConfigParser(const std::string& file) {
    const std::string script = vxtest::sandbox().root + "/read_adjust.py";
    // Two settings keep the file's text as it is: without optionxform = str the parser would lower
    // the keys to "brightness 03" and the lookups by Key would miss, and interpolation=None keeps
    // a percent sign from being treated as a reference.
    vxtest::writeFile(script,
                      "import configparser, sys\n"
                      "cp = configparser.ConfigParser(interpolation=None)\n"
                      "cp.optionxform = str\n"
                      "cp.read(sys.argv[1])\n"
                      "for k, v in cp['CAMEO_ADJUST'].items():\n"
                      "    print('%s=%s' % (k, v))\n");
    // Only the script's standard output is read. If the section is missing or the file cannot be
    // parsed, Python fails before printing and the map comes back empty, which the callers notice
    // by the number of keys or by missing values.
    std::map<std::string, std::string> out;
    FILE* p = ::popen(("python3 '" + script + "' '" + file + "'").c_str(), "r");
    if (!p)
        return out;
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        // Split at the first equals sign, so "Brightness 03=20" gives the key "Brightness 03" and
        // the value "20". A line without one is dropped.
        const auto eq = s.find('=');
        if (eq != std::string::npos)
            out[s.substr(0, eq)] = s.substr(eq + 1);
    }
    ::pclose(p);
    return out;
}

// Builds the key as the file spells it, the tile number padded to two digits: "Brightness" and 3
// give "Brightness 03". The stem must be short, as the result is cut at 31 characters.
std::string Key(const char* stem, int tile) {
    char k[32];
    std::snprintf(k, sizeof k, "%s %02d", stem, tile);
    return k;
}

// The wall's tile clicked, with Ctrl to add to (or take from) the selection.
void ClickTile(CMainDlg& m, int tile, bool ctrl) {
    CCameoPanel* wall = m.GetCameoPanel();
    // The rectangle is optional. With none, the click goes to the centre of a default rectangle
    // instead of a tile, so callers have to choose a tile that the current split shows.
    const QPoint at = wall->GetCameoRect(tile).value_or(CameoRect{}).ToQRect().center();
    QTest::mouseClick(wall, Qt::LeftButton, ctrl ? Qt::ControlModifier : Qt::NoModifier, at);
}

// The slider dragged from its thumb to the pixel of position; released
// there (and brought to the position with the arrow keys) unless told not to.
void DragSlider(BitmapSlider* s, int position, bool release = true) {
    const int y = s->height() / 2;
    // A pixel that gives exactly this position (the travel is shorter than
    // the range, so not every position has one).
    int x = s->PosToPixel(position);
    // Takes the first pixel from the left that maps back to exactly the wanted position. If none
    // does, x keeps the value of PosToPixel and the arrow keys make up the difference after the
    // release.
    for (int px = 0; px < s->width(); ++px)
        if (s->PixelToPos(px) == position) {
            x = px;
            break;
        }
    // The press lands on the thumb's present place, so the slider is dragged and not clicked
    // beside its thumb. The halfway move makes it a drag in two steps.
    const QPoint from(s->PosToPixel(s->GetPos()), y), to(x, y);
    QTest::mousePress(s, Qt::LeftButton, {}, from);
    QTest::mouseMove(s, (from + to) / 2);
    QTest::mouseMove(s, to);
    // Leaves the mouse button down, so that a caller can look at the slider in mid-drag. That
    // caller has to send the release itself.
    if (!release)
        return;
    // The release comes before the arrow keys. Ten steps at most, so a slider that does not move
    // cannot hold the test up; the caller's own checks then fail on the value.
    QTest::mouseRelease(s, Qt::LeftButton, {}, to);
    // The last steps with the arrow keys, each a release of its own.
    for (int n = 0; n < 10 && s->GetPos() != position; ++n)
        QTest::keyClick(s, s->GetPos() < position ? Qt::Key_Right : Qt::Key_Left);
}

// Byte 14 of the stream requests (command 3) after the first `skip`.
std::vector<int> StreamRates(const vxtest::DvrSim& sim, std::size_t skip) {
    // The skip count must come from fromClient(3).size() before the action, because it counts
    // packets of command 3 and not all packets. A packet of 14 bytes or fewer has no byte 14 and
    // is left out, so the result can be shorter than the number of new packets.
    std::vector<int> rates;
    const std::vector<vxtest::SimPacket> p = sim.fromClient(3);
    for (std::size_t i = skip; i < p.size(); ++i)
        if (p[i].bytes.size() > 14)
            rates.push_back(p[i].bytes[14]);
    return rates;
}

// The fields stand in the order of the log line: "event ptz 0 2 3 0 1500" gives channel 0, action
// 2, value 3, speed 0 and ms 1500. Value is byte 14 of the packet. Only differences of ms are
// used.
struct PtzEvent {
    int channel, action, value, speed;
    long ms;
};

// The simulator's "event ptz" lines after the first `skip`.
std::vector<PtzEvent> PtzEvents(const vxtest::DvrSim& sim, std::size_t skip = 0) {
    // The whole log is parsed anew at each call, so calling this inside a wait sees events as they
    // come in. Other log lines do not match and are not counted, neither here nor in the skip
    // count.
    std::vector<PtzEvent> out;
    std::istringstream log(sim.log());
    std::string line;
    while (std::getline(log, line)) {
        PtzEvent e{};
        if (std::sscanf(line.c_str(), "event ptz %d %d %d %d %ld", &e.channel, &e.action, &e.value, &e.speed, &e.ms) ==
            5)
            out.push_back(e);
    }
    // The smaller of the two counts keeps the erase inside the vector when fewer events than skip
    // were found.
    out.erase(out.begin(), out.begin() + std::min(skip, out.size()));
    return out;
}

// A picture that cannot be written fails the test but does not end it. The path is stored in the
// test's results so that the shot can be found.
void SaveShot(const QImage& shot, const std::string& name) {
    const std::string path = vxtest::outputPath(name);
    EXPECT_TRUE(shot.save(QString::fromStdString(path)));
    ::testing::Test::RecordProperty("screenshot", path);
}

} // namespace

TEST(LivePanels, AdjustIniAndTheSlidersOfTheSelectedTiles) {
    // Firmware 3.08 asks every stream again as a main stream, which the
    // split caps.
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) + "firmware = 3.08\n");
    ASSERT_NE(sim.port(), 0);
    Prepare(sim.port());
    const std::string file = vxtest::sandbox().programDir + "/Adjust.ini";
    // With the file gone, the program has to write all its values at start-up, which is what
    // atStart captures.
    std::remove(file.c_str());

    std::map<std::string, std::string> atStart, afterRelease;
    std::vector<int> fourSplit, sixteenSplit;
    bool tipShown = false;
    QString tipText;
    QPoint tipAt, tipWanted;
    // -1 is not the expected 0, so the check below also fails when the lambda ends before it gets
    // this far.
    int brightnessWhileUnselected = -1;
    std::string fileBeforeUnselected, fileAfterUnselected;
    livetest::RunMainWindow([&](CMainDlg& m) {
        atStart = ReadWithConfigParser(file);
        // An ASSERT inside the lambda returns from the lambda only. The checks after RunMainWindow
        // still run, on whatever the locals hold by then.
        ASSERT_NE(Connect(m), nullptr);
        CDlgAdjust* adjust = m.GetAdjustPanel();
        QTest::mouseClick(m.Button(kAdjustTab), Qt::LeftButton);
        ASSERT_TRUE(adjust->isVisible());

        // Tiles 3 and 5: contrast first, then brightness.
        m.SetSplitMode(4, 1, 0);
        ClickTile(m, 3, false);
        ClickTile(m, 5, true);
        // Contrast is released first, so the brightness save that follows must leave the -12 in
        // the file. The file is read once, after both.
        DragSlider(adjust->Slider(CDlgAdjust::kContrast), -12);
        DragSlider(adjust->Slider(CDlgAdjust::kBrightness), 20);
        afterRelease = ReadWithConfigParser(file);

        // Frame rate at 30 for tiles 0 and 1, in four tiles and in sixteen.
        m.SetSplitMode(1, 1, 0);
        // Lets requests caused by the new split arrive before they are counted, so that only those
        // of the slider remain after the count.
        Pump(500);
        // A plain click replaces the earlier selection of tiles 3 and 5; the Ctrl click then adds
        // the second tile.
        ClickTile(m, 0, false);
        ClickTile(m, 1, true);
        std::size_t before = sim.fromClient(3).size();
        DragSlider(adjust->Slider(CDlgAdjust::kFrameRate), 30);
        // Waits for one request per selected tile. The later comparison is with exactly two
        // values, so a third request present in the reading fails it too.
        WaitFor([&] { return StreamRates(sim, before).size() >= 2; }, 3000);
        fourSplit = StreamRates(sim, before);
        m.SetSplitMode(7, 1, 0);
        Pump(500);
        ClickTile(m, 2, false);
        ClickTile(m, 3, true);
        before = sim.fromClient(3).size();
        DragSlider(adjust->Slider(CDlgAdjust::kFrameRate), 30);
        WaitFor([&] { return StreamRates(sim, before).size() >= 2; }, 3000);
        // The slider goes to 30 as before, but each request should now carry 15: the sixteen-tile
        // split halves what the four-tile split let through.
        sixteenSplit = StreamRates(sim, before);

        // No tile selected: the tip shows, nothing else changes.
        ClickTile(m, 2, true);
        ClickTile(m, 3, true);
        // Tiles 2 and 3 were the whole selection, so taking out both with Ctrl must leave none.
        // The rest of the lambda has no meaning otherwise.
        ASSERT_EQ(m.GetCameoPanel()->GetSelectedIndex(), -1);
        fileBeforeUnselected = vxtest::readFile(file);
        BitmapSlider* b = adjust->Slider(CDlgAdjust::kBrightness);
        // The button stays down while the tip's text and place are read, as the tip belongs to the
        // drag.
        DragSlider(b, -30, false);
        tipShown = adjust->Tip()->IsShown();
        tipText = adjust->Tip()->Text();
        tipAt = adjust->Tip()->pos();
        // The tip's position is in screen coordinates, so the point in the panel is converted
        // before the two are compared.
        tipWanted = adjust->mapToGlobal(QPoint(4, 45));
        brightnessWhileUnselected = m.GetCameoPanel()->GetCameo(0)->brightness;
        // The file is read again only after the release, since releasing a slider is the moment at
        // which values are saved.
        QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(b->PosToPixel(-30), b->height() / 2));
        fileAfterUnselected = vxtest::readFile(file);
    });

    int zeros = 0;
    for (const auto& [k, v] : atStart)
        zeros += v == "0";
    // Two keys, brightness and contrast, for each of 64 tiles make 128.
    EXPECT_EQ(atStart.size(), 128u) << "keys after start-up without Adjust.ini";
    EXPECT_EQ(zeros, 128);
    EXPECT_EQ(afterRelease[Key("Brightness", 3)], "20");
    EXPECT_EQ(afterRelease[Key("Brightness", 5)], "20");
    EXPECT_EQ(afterRelease[Key("Contrast", 3)], "-12");
    EXPECT_EQ(afterRelease[Key("Contrast", 5)], "-12");
    int untouched = 0;
    // A tile counts only if both its values are "0", so 64 tiles less the two dragged ones give
    // 62. A missing key reads as an empty text and lowers the count.
    for (int t = 0; t < 64; ++t)
        if (t != 3 && t != 5)
            untouched += afterRelease[Key("Brightness", t)] == "0" && afterRelease[Key("Contrast", t)] == "0";
    EXPECT_EQ(untouched, 62) << "tiles other than 3 and 5 keep their values";
    EXPECT_EQ(fourSplit, (std::vector<int>{30, 30})) << "byte 14 of the stream requests, four tiles";
    EXPECT_EQ(sixteenSplit, (std::vector<int>{15, 15})) << "byte 14 of the stream requests, sixteen tiles";
    EXPECT_TRUE(tipShown);
    EXPECT_EQ(tipText, QStringLiteral("-30"));
    EXPECT_LE((tipAt - tipWanted).manhattanLength(), 30) << "tip beside the brightness slider";
    EXPECT_EQ(brightnessWhileUnselected, 0);
    EXPECT_EQ(fileAfterUnselected, fileBeforeUnselected) << "no tile selected: Adjust.ini unchanged";
}

// The recorder is never connected here, so the values come from start-up alone. 1000 is brought
// down to 70 and -999 up to -70, while 33 lies inside the range and stays. The file is written
// back with the limited values and filled up to all 128 keys.
TEST(LivePanels, AHandEditedAdjustValueIsTakenAtTheSliderEnd) {
    vxtest::DvrSim sim;
    ASSERT_NE(sim.port(), 0);
    Prepare(sim.port());
    const std::string file = vxtest::sandbox().programDir + "/Adjust.ini";
    vxtest::writeFile(file, "[CAMEO_ADJUST]\nBrightness 00=1000\nContrast 00=-999\nBrightness 07=33\n");
    int slider = 0, wall = 0, wall7 = 0, module = 0;
    std::map<std::string, std::string> after;
    livetest::RunMainWindow([&](CMainDlg& m) {
        slider = m.GetAdjustPanel()->Slider(CDlgAdjust::kBrightness)->GetPos();
        wall = m.GetCameoPanel()->GetCameo(0)->brightness;
        wall7 = m.GetCameoPanel()->GetCameo(7)->brightness;
        // The decoder's scale is shifted by 50, so a tile's 70 arrives as 20.
        module = m.GetLiveControl()->ModuleBrightness(0);
        after = ReadWithConfigParser(file);
    });
    EXPECT_EQ(slider, 70);
    EXPECT_EQ(wall, 70);
    EXPECT_EQ(wall7, 33);
    EXPECT_EQ(module, 20) << "the decoder gets the clamped value - 50";
    EXPECT_EQ(after[Key("Brightness", 0)], "70");
    EXPECT_EQ(after[Key("Contrast", 0)], "-70");
    EXPECT_EQ(after.size(), 128u);
}

TEST(LivePanels, AlarmOutputsOfTheSelectedRecorder) {
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) + "[login]\nrelays = 4\n");
    ASSERT_NE(sim.port(), 0);
    Prepare(sim.port());

    std::vector<bool> shown;
    std::vector<std::string> sent;
    // The second flag starts at true and the count below at 99, the opposite of what is expected,
    // so a lambda that stops early cannot pass these checks by default.
    bool checkedAfterFirst = false, checkedAfterSecond = true;
    int listedAsNative = -1, listedAsHttp = -1;
    std::size_t sentWhileDisconnected = 99;
    bool keptSelection = false, disconnected = false;
    QString listTip;
    livetest::RunMainWindow([&](CMainDlg& m) {
        VXItemDVR* dvr = Connect(m);
        ASSERT_NE(dvr, nullptr);
        QTest::mouseClick(m.Button(kAlarmTab), Qt::LeftButton);
        auto* alarm = m.findChild<CDlgAlarm*>(QStringLiteral("135"));
        ASSERT_TRUE(alarm && alarm->isVisible());
        RecorderList* list = alarm->Recorders();
        // Opens the list, notes how many recorders it offers and clicks the wanted row. The count
        // is overwritten at each call, so the one checked at the end belongs to the last pick,
        // after the model type was set back.
        auto pick = [&](int row) {
            list->showPopup();
            QAbstractItemView* v = list->view();
            listedAsNative = list->count();
            if (row < list->count())
                QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(row, 0)).center());
            list->hidePopup();
        };
        // The number of outputs arrives after the connection. It has to be there before the
        // recorder is picked, because the visible buttons are read immediately afterwards.
        WaitFor([&] { return dvr->GetRelayOutputCount() == 4; }, 3000);
        pick(0);
        for (int i = 0; i < 8; ++i)
            shown.push_back(alarm->OutputButton(i)->isVisible());

        // Button 2 is the third output. Its first click switches the output on and its second
        // switches it off, each with one request.
        SkinButton* third = alarm->OutputButton(2);
        QTest::mouseClick(third, Qt::LeftButton);
        checkedAfterFirst = third->GetCheck() == 1;
        QTest::mouseClick(third, Qt::LeftButton);
        checkedAfterSecond = third->GetCheck() == 1;
        WaitFor([&] { return sim.fromClient(39).size() >= 2; }, 3000);
        for (const vxtest::SimPacket& p : sim.fromClient(39))
            sent.push_back(vxtest::toHex(p.bytes));

        // Dropped down again, the list keeps its recorder; its tip is the
        // recorder's address.
        list->showPopup();
        list->hidePopup();
        keptSelection = list->SelectedServer() == &dvr->GetNetServer();
        listTip = alarm->ToolTip()->GetText(list);

        // A recorder on the HTTP link is not offered.
        dvr->GetNetServer().GetDvrInfo().modelType = 1;
        list->showPopup();
        listedAsHttp = list->count();
        list->hidePopup();
        // Back to the native link, and the recorder is picked again because the list was just
        // empty. The step after this needs a selected recorder, or it would show nothing about the
        // lost connection.
        dvr->GetNetServer().GetDvrInfo().modelType = 0;
        pick(0);

        // Disconnected, the buttons send nothing.
        livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect);
        // The tree command that connected the recorder also disconnects it, and the link must be
        // down before the next click counts.
        WaitFor([&] { return !dvr->GetNetServer().IsConnected(); }, 3000);
        disconnected = !dvr->GetNetServer().IsConnected();
        const std::size_t before = sim.fromClient(39).size();
        QTest::mouseClick(alarm->OutputButton(0), Qt::LeftButton);
        Pump(300);
        sentWhileDisconnected = sim.fromClient(39).size() - before;
    });
    EXPECT_EQ(shown, (std::vector<bool>{true, true, true, true, false, false, false, false}));
    EXPECT_EQ(listedAsNative, 1);
    ASSERT_EQ(sent.size(), 2u);
    // Byte 6 is the command, 0x27 = 39. Byte 12 is the output counted from 0, here 2, and byte 13
    // is its new state, 1 for on; the second request differs only in that last byte.
    EXPECT_EQ(sent[0], vxtest::toHex(vxtest::fromHex("00 00 00 0A 00 A1 27 00 00 0E 00 00 02 01")));
    EXPECT_EQ(sent[1], vxtest::toHex(vxtest::fromHex("00 00 00 0A 00 A1 27 00 00 0E 00 00 02 00")));
    EXPECT_TRUE(checkedAfterFirst);
    EXPECT_FALSE(checkedAfterSecond);
    EXPECT_TRUE(sim.log().find("event alarm out 2 1") != std::string::npos);
    EXPECT_TRUE(keptSelection);
    EXPECT_EQ(listTip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(listedAsHttp, 0) << "a recorder on the HTTP link in the list";
    EXPECT_TRUE(disconnected);
    EXPECT_EQ(sentWhileDisconnected, 0u);
}

TEST(LivePanels, PtzButtonsSteerTheSelectedCamera) {
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) + "[login]\nptz = PELCO-D\n");
    ASSERT_NE(sim.port(), 0);
    Prepare(sim.port());

    std::vector<PtzEvent> hold, noRepeat, none, gotoPreset, slideOff;
    std::vector<std::uint8_t> stopBytes, gotoBytes;
    bool pressedWithoutTile = true, tourChecked = false, tourOff = false;
    std::vector<PtzEvent> tour, hidden;
    bool repeatingAfterHide = true;
    livetest::RunMainWindow([&](CMainDlg& m) {
        VXItemDVR* dvr = Connect(m);
        ASSERT_NE(dvr, nullptr);
        auto* cam = static_cast<VXItemCamera*>(dvr->FindItem(kItemCamera, 0, 0));
        // The camera learns of its PTZ support from the recorder after login, so the buttons are
        // not tried before that.
        WaitFor([&] { return cam && cam->IsPtzEnabled(); }, 3000);
        ClickTile(m, 0, false);
        auto* speed = m.findChild<QComboBox*>(QString::number(kSpeedList));
        auto* preset = m.findChild<QComboBox*>(QString::number(kPresetList));
        ASSERT_TRUE(speed && preset);
        speed->setCurrentIndex(1);   // "Normal": speed 3
        auto* up = static_cast<PTZButton*>(m.Button(kUpButton));
        const QPoint mid = up->rect().center();

        // Held for 2.2 s.
        std::size_t skip = PtzEvents(sim).size();
        QTest::mousePress(up, Qt::LeftButton, {}, mid);
        // Long enough for five commands, with values 3 to 7, and too short for a sixth.
        Pump(2200);
        QTest::mouseRelease(up, Qt::LeftButton, {}, mid);
        WaitFor([&] { return PtzEvents(sim, skip).size() >= 6; }, 2000);
        hold = PtzEvents(sim, skip);
        // Read before the next press, while the last packet of command 9 is still the stop that
        // ended this hold.
        const std::vector<vxtest::SimPacket> p9 = sim.fromClient(9);
        if (!p9.empty())
            stopBytes = p9.back().bytes;

        // No repeat: one command and stop.
        speed->setCurrentIndex(1);
        // If the list still stands at index 1, Qt signals no change when the same index is set
        // again, so the speed is also given to the button directly.
        up->SetSpeed(3);
        up->SetNoRepeat(1);
        skip = PtzEvents(sim).size();
        QTest::mousePress(up, Qt::LeftButton, {}, mid);
        // A hold long enough for a repeat to show, if SetNoRepeat had no effect.
        Pump(1000);
        QTest::mouseRelease(up, Qt::LeftButton, {}, mid);
        WaitFor([&] { return PtzEvents(sim, skip).size() >= 2; }, 2000);
        Pump(200);
        noRepeat = PtzEvents(sim, skip);
        up->SetNoRepeat(0);

        // Pressed, slid off, released outside.
        skip = PtzEvents(sim).size();
        QTest::mousePress(up, Qt::LeftButton, {}, mid);
        QTest::mouseMove(up, mid + QPoint(0, up->height()));
        // Both moves lie outside the button: from its middle, one height down is already half a
        // height below its edge.
        QTest::mouseMove(up, mid + QPoint(0, 3 * up->height()));
        QTest::mouseRelease(up, Qt::LeftButton, {}, mid + QPoint(0, 3 * up->height()));
        WaitFor([&] { return PtzEvents(sim, skip).size() >= 2; }, 2000);
        slideOff = PtzEvents(sim, skip);

        // The owner hides the button during a hold: stop at once, and
        // nothing more at the release.
        skip = PtzEvents(sim).size();
        QTest::mousePress(up, Qt::LeftButton, {}, mid);
        Pump(100);
        up->hide();
        WaitFor([&] { return PtzEvents(sim, skip).size() >= 2; }, 2000);
        // Shown again before the release, so that the release reaches a visible button. The stop
        // was already sent at the hiding, and the wait that follows would reveal a second one.
        up->show();
        QTest::mouseRelease(up, Qt::LeftButton, {}, mid);
        Pump(300);
        hidden = PtzEvents(sim, skip);
        repeatingAfterHide = up->IsRepeating();

        // Goto preset 12.
        preset->setCurrentIndex(11);
        // The preset list counts from 0, so index 11 is preset 12.
        auto* go = static_cast<PTZButton*>(m.Button(kGotoButton));
        skip = PtzEvents(sim).size();
        QTest::mouseClick(go, Qt::LeftButton);
        WaitFor([&] { return !PtzEvents(sim, skip).empty(); }, 2000);
        // The first event has arrived; this wait gives a stop the time to follow, and none may.
        Pump(300);
        gotoPreset = PtzEvents(sim, skip);
        if (!sim.fromClient(9).empty())
            gotoBytes = sim.fromClient(9).back().bytes;

        // Auto runs the camera's preset tour, checked, until pressed again.
        auto* autoButton = static_cast<PTZButton*>(m.Button(kAutoButton));
        VXNetServer& server = dvr->GetNetServer();
        server.SetTour(0, 1, 3, 1);
        skip = PtzEvents(sim).size();
        QTest::mouseClick(autoButton, Qt::LeftButton);
        // Read without any wait, so both the check mark and the running tour must result directly
        // from the click.
        tourChecked = autoButton->GetCheck() == 1 && server.IsTourRunning(0);
        WaitFor([&] { return PtzEvents(sim, skip).size() >= 2; }, 4000);
        QTest::mouseClick(autoButton, Qt::LeftButton);
        tourOff = autoButton->GetCheck() == 0 && !server.IsTourRunning(0);
        tour = PtzEvents(sim, skip);

        // No tile selected: nothing, not even the pressed picture.
        ClickTile(m, 0, true);
        ASSERT_EQ(m.GetCameoPanel()->GetSelectedIndex(), -1);
        skip = PtzEvents(sim).size();
        QTest::mousePress(up, Qt::LeftButton, {}, mid);
        // Read while the mouse button is down, the only time at which a pressed picture could be
        // seen.
        pressedWithoutTile = up->isDown() || up->IsPressed();
        Pump(500);
        QTest::mouseRelease(up, Qt::LeftButton, {}, mid);
        Pump(300);
        none = PtzEvents(sim, skip);
    });

    ASSERT_EQ(hold.size(), 6u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(hold[k].action, 2);
        // Each repeat is one faster than the one before: 3, 4, 5, 6, 7. The times are only
        // printed, since they vary with the machine's load.
        EXPECT_EQ(hold[k].value, 3 + k) << "byte 14 of command " << k;
        EXPECT_EQ(hold[k].speed, 0);
        std::printf("up held: value %d at %ld ms\n", hold[k].value, hold[k].ms - hold[0].ms);
    }
    std::printf("stop at %ld ms\n", hold[5].ms - hold[0].ms);
    EXPECT_EQ(hold[5].action, 1);
    EXPECT_EQ(hold[5].value, 0);
    EXPECT_EQ(hold[5].speed, 0);
    ASSERT_EQ(stopBytes.size(), 18u);
    EXPECT_EQ(vxtest::toHex(stopBytes), vxtest::toHex(vxtest::fromHex("00 00 00 0E 00 A1 09 00 00 12 00 00 00 01 00 00 00 00")));

    ASSERT_EQ(noRepeat.size(), 2u);
    EXPECT_EQ(noRepeat[0].action, 2);
    EXPECT_EQ(noRepeat[0].value, 3);
    EXPECT_EQ(noRepeat[1].action, 1);

    ASSERT_EQ(slideOff.size(), 2u) << "a press slid off the button still ends with stop";
    EXPECT_EQ(slideOff[0].action, 2);
    EXPECT_EQ(slideOff[1].action, 1);

    ASSERT_EQ(hidden.size(), 2u) << "a hold ended by hiding the button";
    EXPECT_EQ(hidden[0].action, 2);
    EXPECT_EQ(hidden[1].action, 1);
    EXPECT_FALSE(repeatingAfterHide);

    ASSERT_EQ(gotoPreset.size(), 1u) << "Goto sends no stop";
    EXPECT_EQ(gotoPreset[0].action, 26);
    // For Goto the speed field of the event carries the preset number, while the button's speed
    // stays in byte 14.
    EXPECT_EQ(gotoPreset[0].speed, 12);
    ASSERT_EQ(gotoBytes.size(), 18u);
    EXPECT_EQ(gotoBytes[13], 26);
    EXPECT_EQ(gotoBytes[14], 3) << "the button's speed";
    EXPECT_EQ(gotoBytes[15], 12);
    EXPECT_EQ(gotoBytes[16], 12);
    EXPECT_EQ(gotoBytes[17], 12);

    EXPECT_TRUE(tourChecked) << "Auto checked and the tour running";
    EXPECT_TRUE(tourOff) << "a second press ends the tour";
    // At least two, not exactly two: the tour goes on until the second click, so more moves may
    // have been logged by then.
    ASSERT_GE(tour.size(), 2u) << "the tour's preset moves";
    for (const PtzEvent& e : tour) {
        EXPECT_EQ(e.action, 26);
        EXPECT_EQ(e.value, 1);
    }

    EXPECT_TRUE(none.empty()) << "no tile selected: nothing sent";
    EXPECT_FALSE(pressedWithoutTile);
}

TEST(LivePanels, ThePanelsSitOnTheMainWindowThroughTheirMagenta) {
    vxtest::DvrSim sim;
    ASSERT_NE(sim.port(), 0);
    Prepare(sim.port());
    struct Shot {
        QImage image;
        QImage picture;   // the panel's own background
    };
    QImage bare;
    std::vector<Shot> shots;
    livetest::RunMainWindow([&](CMainDlg& m) {
        // The window without a panel is the reference for the see-through pixels, taken in the
        // same run so that the rest of the window matches.
        m.SelectPanelTab(1);   // no panel
        Pump(200);
        bare = livetest::Grab(m);
        for (int tab : {kAdjustTab, kAlarmTab}) {
            QTest::mouseClick(m.Button(tab), Qt::LeftButton);
            Pump(200);
            auto* panel = m.findChild<SkinPanel*>(QString::number(tab == kAdjustTab ? 133 : 135));
            ASSERT_TRUE(panel && panel->isVisible());
            EXPECT_EQ(panel->geometry(), QRect(837, 465, 140, 103));
            shots.push_back({livetest::Grab(m), panel->Background()});
        }
    });
    // The loop below indexes two file names and two shots, so a lambda that ended early must stop
    // the test here.
    ASSERT_EQ(shots.size(), 2u);
    const char* names[] = {"live-panels-adjust.png", "live-panels-alarm.png"};
    for (std::size_t i = 0; i < shots.size(); ++i) {
        SaveShot(shots[i].image, names[i]);
        const QImage& pic = shots[i].picture;
        ASSERT_FALSE(pic.isNull());
        int see = 0, same = 0, face = 0, covered = 0;
        for (int y = 0; y < pic.height(); ++y)
            for (int x = 0; x < pic.width(); ++x) {
                // The panel's corner lies at (837, 465) in the window, so its pixel (20, 95) is
                // the window's pixel (857, 560).
                const QPoint w(837 + x, 465 + y);
                if (qAlpha(pic.pixel(x, y)) == 0) {
                    ++see;
                    same += shots[i].image.pixel(w) == bare.pixel(w);
                } else if (x >= 20 && x <= 120 && y >= 95 && y <= 99) {   // clear of the controls
                    ++face;
                    // The alpha byte is set to full before comparing, because the grabbed window
                    // is opaque and only the colours matter.
                    covered += shots[i].image.pixel(w) == (pic.pixel(x, y) | 0xFF000000);
                }
            }
        // Without at least one such pixel the next check would compare 0 with 0 and pass on
        // nothing; the check on face guards the other count in the same way.
        EXPECT_GT(see, 0) << names[i] << ": the picture has magenta";
        EXPECT_EQ(same, see) << names[i] << ": the main window shows where the picture is magenta";
        EXPECT_GT(face, 0);
        EXPECT_EQ(covered, face) << names[i] << ": the picture drawn 1:1 elsewhere";
    }
}
