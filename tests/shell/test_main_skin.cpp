// The main window's skin through the real window: every control drawn with
// its own picture at its place (a skin of one-colour BMPs in several
// layouts), the diagonal PTZ buttons hidden, the rounded shape over at
// least 1024 x 768, a missing picture left blank, the tooltips' texts,
// delay and colours, and a picture of the window with the generated skin.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "controls/bitmap_slider.h"
#include "controls/skin_button.h"
#include "controls/tool_tip_ctrl.h"
#include "platform/sound.h"
#include "shell/ptz_button.h"
#include "tests/shell/main_skin_support.h"

using skinmain::Bmp;
using skinmain::SameColour;

namespace {

// One row of the expected skin layout: the control id, its rectangle in window coordinates, and
// the picture for each button state. The two flags default to false, so plain rows can leave them
// out.
struct Control {
    int id;
    int x, y, w, h;
    // The index is the state. The drawing test looks only at entries 0 and 2, because nothing is
    // held down when the picture is taken; the two pressed entries still have their files written.
    std::vector<std::string> pictures;   // normal, pressed, checked, checked-pressed
    bool hidden = false;
    bool caption = false;                // a caption covers the centre
};

// Builds the table that both writes the skin files and checks the window, so a control added here
// is covered by both. Families of buttons share a file stem and differ by a digit, which is why
// they are built in loops.
std::vector<Control> Controls() {
    std::vector<Control> c = {
        {1032, 821, 366, 42, 33, {"rec_start1.bmp", "rec_start2.bmp", "rec_start3.bmp", "rec_start4.bmp"}},
        {1203, 815, 27, 184, 41, {"bmp_logo.bmp", "bmp_logo.bmp", "bmp_logo.bmp", "bmp_logo.bmp"}},
        {1033, 820, 605, 36, 36, {"LiveAudio1.bmp", "LiveAudio2.bmp", "LiveAudio3.bmp", "LiveAudio4.bmp"}},
        {1021, 828, 722, 80, 27, {"minimize1.bmp", "minimize2.bmp", "minimize1.bmp", "minimize2.bmp"}},
        {1000, 915, 722, 80, 27, {"Exit1.bmp", "Exit2.bmp", "Exit1.bmp", "Exit2.bmp"}},
        {1017, 906, 324, 42, 33,
         {"ScrMode/fullscr1.bmp", "ScrMode/fullscr2.bmp", "ScrMode/fullscr3.bmp", "ScrMode/fullscr4.bmp"}},
    };
    // These three arrays run in parallel, so an entry must be added or moved in all of them at
    // once. Index 7, for example, gives id 1011, 16 tiles and x 523, with pictures starting
    // "ScrMode/16Scr".
    const int splitIds[] = {1008, 1009, 1012, 1013, 1010, 1014, 1015, 1011, 1019, 1018, 1016};
    const int tiles[] = {1, 4, 6, 7, 9, 10, 13, 16, 36, 49, 64};
    const int xs[] = {82, 145, 208, 271, 334, 397, 460, 523, 586, 649, 712};
    for (int i = 0; i < 11; ++i) {
        const std::string s = "ScrMode/" + std::to_string(tiles[i]) + "Scr";
        // Both checked states use the file ending in 4; no file ending in 3 is expected for this
        // row, unlike the full screen button above.
        c.push_back({splitIds[i], xs[i], 599, 52, 52, {s + "1.bmp", s + "2.bmp", s + "4.bmp", s + "4.bmp"}});
    }
    const struct {
        int id, x;
        const char* stem;
    } tabs[] = {{1048, 823, "Adjust"}, {1050, 879, "Alarm"}, {1051, 935, "Audio"}};
    for (const auto& t : tabs) {
        const std::string s = std::string("OptionMode/") + t.stem;
        c.push_back({t.id, t.x, 426, 55, 32, {s + "1.bmp", s + "2.bmp", s + "4.bmp", s + "4.bmp"}});
    }
    const struct {
        int id, x, y;
        const char* stem;
    } progs[] = {{1145, 821, 324, "connect_"}, {1140, 864, 324, "player_"}, {1141, 948, 324, "setup_"},
                 {1144, 864, 366, "search_"},  {1146, 906, 366, "backup_"}, {1143, 948, 366, "config_"}};
    for (const auto& p : progs) {
        const std::string s = p.stem;
        // The checked states repeat the unchecked pictures, so these buttons are expected to look
        // the same whether checked or not.
        c.push_back({p.id, p.x, p.y, 42, 33, {s + "1.bmp", s + "2.bmp", s + "1.bmp", s + "2.bmp"}});
    }
    // This button differs from the three captioned ones below: its checked state takes
    // button2.bmp, so being checked shows.
    c.push_back({1152, 905, 145, 47, 21, {"button1.bmp", "button2.bmp", "button2.bmp", "button2.bmp"}, false, true});
    for (auto [id, x, y] : {std::tuple{1153, 955, 145}, {1147, 905, 170}, {1148, 955, 170}})
        c.push_back({id, x, y, 47, 21, {"button1.bmp", "button2.bmp", "button1.bmp", "button2.bmp"}, false, true});
    const struct {
        int id, x, y, w, h;
        const char* one;
        const char* two;
        bool hidden;
    } ptz[] = {
        {1134, 896, 196, 21, 15, "up1.bmp", "up2.bmp", false},
        {1142, 855, 204, 20, 20, "leftup1.bmp", "leftup2.bmp", true},
        {1149, 937, 204, 20, 20, "rightup1.bmp", "rightup2.bmp", true},
        {1151, 937, 286, 20, 20, "rightDown1.bmp", "rightDown2.bmp", true},
        {1135, 896, 299, 21, 16, "down1.bmp", "down2.bmp", false},
        {1132, 846, 245, 15, 21, "left1.bmp", "left2.bmp", false},
        {1133, 950, 245, 16, 21, "right1.bmp", "right2.bmp", false},
        {1137, 907, 213, 41, 42, "zoom+1.bmp", "zoom+2.bmp", false},
        {1136, 864, 213, 43, 42, "zoom-1.bmp", "zoom-2.bmp", false},
        {1139, 864, 255, 43, 42, "focus+1.bmp", "focus+2.bmp", false},
        {1138, 907, 255, 41, 42, "focus-1.bmp", "focus-2.bmp", false},
    };
    for (const auto& p : ptz)
        c.push_back({p.id, p.x, p.y, p.w, p.h, {p.one, p.two, p.one, p.two}, p.hidden});
    // Two spellings of one picture, as the names come.
    c.push_back({1150, 855, 286, 20, 20, {"leftDown1.bmp", "LeftDown2.bmp", "LeftDown1.bmp", "LeftDown2.bmp"}, true});
    return c;
}

// One colour per file, far enough apart for 565 pictures; kinds in turn.
class SolidSkin {
public:
    // Gives the same colour for a name on each call, and a new one for a new name. The number n
    // counts up from 1 and is split into three base-6 digits, one per channel: n = 1 gives (55, 7,
    // 7), n = 6 gives (7, 55, 7). That makes 216 different colours; with more names they would
    // repeat and a wrong picture could pass as the right one.
    QColor colour(const std::string& name) {
        auto it = colours_.find(name);
        if (it != colours_.end())
            return it->second;
        const int n = ++count_;
        const QColor c((n % 6) * 48 + 7, ((n / 6) % 6) * 48 + 7, ((n / 36) % 6) * 48 + 7);
        colours_[name] = c;
        return c;
    }
    // Writes a one-colour BMP under the program folder's skin directory. A name written twice
    // keeps its colour, since that comes from the map.
    void write(const std::string& name, int w, int h) {
        // The kind is taken from the count before colour() raises it, so successive new names step
        // through the kinds. A repeated name does not raise the count and may be rewritten as
        // another kind, which leaves its colour unchanged.
        const Bmp kind = static_cast<Bmp>(count_ % static_cast<int>(Bmp::Count));
        const QColor c = colour(name);
        vxtest::writeFile(vxtest::sandbox().programDir + "/Resource/Orvanta/" + name,
                          skinmain::SolidBmp(w, h, c, kind));
    }

private:
    std::map<std::string, QColor> colours_;
    // Names given a colour so far; it drives both the next colour and the next BMP kind.
    int count_ = 0;
};

// Window coordinates of the middle pixel, with halves rounded down: the 42 x 33 button at (821,
// 366) gives (842, 382).
QPoint Centre(const Control& c) { return {c.x + c.w / 2, c.y + c.h / 2}; }

// Writes a Script.txt with short texts of its own, leaving out the line whose key equals the
// argument. A key that matches no entry leaves the file complete.
void LanguageFileWithout(const std::string& missingKey) {
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"RECORD", "Rec"},         {"LIVE_AUDIO", "Listen"}, {"MINIMIZE", "Min"},   {"EXIT", "Quit"},
        {"FULL_SCREEN", "Full"},   {"ADJUST_CONTROL", "Pic"}, {"ALARM_CONTROL", "Alm"}, {"AUDIO_CONTROL", "Aud"},
        {"CONNECT", "Conn"},       {"MINI_PLAYER", "Play"},  {"SETUP", "Set up"},   {"SEARCH", "Find"},
        {"BACKUP", "Copy"},        {"CONFIG", "Remote"},     {"PRESET_TOUR", "Tour"}, {"PRESET_MOVE", "Go"},
        {"PRESET_SET", "Store"},   {"ZOOM_IN", "Z+"},        {"ZOOM_OUT", "Z-"},    {"FOCUS_IN", "F+"},
        {"FOCUS_OUT", "F-"},       {"PRESET", "Pos"},
    };
    std::string file = "[Orvanta]\nSYSTEM_FONT=Microsoft Sans Serif\n";
    for (const auto& [k, v] : texts)
        if (k != missingKey)
            file += k + "=" + v + "\n";
    vxtest::writeFile(vxtest::sandbox().programDir + "/Script.txt", file);
}

} // namespace

// Each shown control's centre has its state's picture colour, the hidden
// diagonals show nothing of theirs, the shape is rounded over 1024 x 768
// even for a smaller window, and the missing "config_1.bmp" leaves its
// button blank while the rest starts normally.
TEST(MainSkin, EachControlDrawsItsPictureAtItsPlace) {
    vxtest::linkFromBuild("res");
    LanguageFileWithout("");
    SolidSkin skin;
    // Asking for the background first gives it the first colour, (55, 7, 7), which no picture
    // written later shares.
    const QColor back = skin.colour("main.bmp");
    // Much smaller than the window, so the background points checked at the end lie outside one
    // copy of the picture and show its colour only if it is stretched or repeated.
    skin.write("main.bmp", 64, 48);
    const std::vector<Control> controls = Controls();
    const std::string missing = "config_1.bmp";
    for (const Control& c : controls)
        for (const std::string& p : c.pictures)
            if (p != missing)
                skin.write(p, 9, 7);
    // The login is asked during start-up, so its answer has to be in place before the window runs.
    vxtest::DialogRecorder dialogs;
    maintest::AnswerLogin(dialogs, true);

    QImage shot;
    QRect smallShape, fullShape;
    bool cornerOut = false, insideIn = false;
    std::map<int, bool> checked, visible;
    // The second callback runs first, before the skin is loaded; the first one inspects the window
    // when start-up is through.
    ASSERT_TRUE(skinmain::RunMainWindow(
        [&](CMainDlg& m) {
            fullShape = m.mask().boundingRect();
            cornerOut = !m.mask().contains(QPoint(0, 0));
            insideIn = m.mask().contains(QPoint(5, 5));
            for (const Control& c : controls) {
                SkinButton* b = m.Button(c.id);
                // A failed ASSERT leaves only this callback, not the test. The picture then stays
                // null and the check after the run stops the test.
                ASSERT_NE(b, nullptr) << c.id;
                EXPECT_EQ(b->geometry(), QRect(c.x, c.y, c.w, c.h)) << c.id;
                // The state is noted along with the picture, because the expected colour depends
                // on whether the button was checked at that moment.
                checked[c.id] = b->GetCheck() != 0;
                visible[c.id] = b->isVisible();
            }
            shot = m.grab().toImage();
        },
        [&](CMainDlg& m) {
            // The skin is loaded next, into a window smaller than its design.
            m.resize(800, 600);
            // The zero timer fires only when control is back in the event loop, after the skin has
            // been loaded. The shape is read while the window is still 800 x 600, and only then is
            // the full size restored for the other checks.
            QTimer::singleShot(0, &m, [&m, &smallShape] {
                smallShape = m.mask().boundingRect();
                m.resize(1024, 768);
            });
        }));
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString::fromStdString(vxtest::outputPath("main-skin-solid.png"))));

    EXPECT_EQ(smallShape, QRect(0, 0, 1024, 768));
    EXPECT_EQ(fullShape, QRect(0, 0, 1024, 768));
    EXPECT_TRUE(cornerOut);
    EXPECT_TRUE(insideIn);

    for (const Control& c : controls) {
        SCOPED_TRACE(c.id);
        // A caption is drawn over the middle: look beside it.
        const QPoint at = c.caption ? QPoint(c.x + 3, c.y + 3) : Centre(c);
        // A checked button is compared with its third picture: 1011, when checked, must show
        // ScrMode/16Scr4.bmp and not ScrMode/16Scr1.bmp.
        const std::string& picture = c.pictures[checked[c.id] ? 2 : 0];
        const QColor seen = shot.pixelColor(at);
        if (c.hidden) {
            EXPECT_FALSE(visible[c.id]);
            // The background cannot be expected here, because the centres of the hidden diagonals
            // fall on their neighbours. For 1142 the centre is (865, 214), inside the zoom button
            // 1136, which starts at (864, 213). So the check asks only that the diagonal's own
            // colour is absent.
            EXPECT_FALSE(SameColour(seen, skin.colour(picture)));
        } else if (picture == missing) {
            EXPECT_TRUE(visible[c.id]);
            // Button 1143 names the missing file for both its normal and its checked state, so
            // this branch is reached either way. The button must be visible and let the background
            // through.
            EXPECT_TRUE(SameColour(seen, back)) << seen.name().toStdString();
        } else {
            EXPECT_TRUE(visible[c.id]);
            EXPECT_TRUE(SameColour(seen, skin.colour(picture)))
                << picture << " " << seen.name().toStdString() << " " << skin.colour(picture).name().toStdString();
        }
    }
    // Between the controls: the background.
    EXPECT_TRUE(SameColour(shot.pixelColor(10, 700), back));
    // This point is right of every control in the table; the furthest edge is 955 + 47 = 1002.
    EXPECT_TRUE(SameColour(shot.pixelColor(1010, 500), back));
}

// Tooltips: the texts of the language file read at load, the key itself
// where the file has none, no tip on the controls without a key; shown
// 200 ms after the pointer comes to rest, black on 0xC8C8C8.
TEST(MainSkin, ToolTipsTextsDelayAndColours) {
    maintest::LinkProgramFiles();
    // The shipped texts, but without the player's.
    std::string script = vxtest::readFile(vxtest::buildProgramDir() + "/Script.txt");
    const std::size_t at = script.find("MINI_PLAYER=");
    ASSERT_NE(at, std::string::npos);
    // The count includes the newline, so the whole line goes and the next key still starts a line.
    // A line from 10 with its newline at 29 removes 20 characters.
    script.erase(at, script.find('\n', at) - at + 1);
    // Removing the entry first makes the write below create a new file, so if the entry is a link,
    // the build's own Script.txt is not written through it.
    std::filesystem::remove(vxtest::sandbox().programDir + "/Script.txt");
    vxtest::writeFile(vxtest::sandbox().programDir + "/Script.txt", script);
    vxtest::DialogRecorder dialogs;
    maintest::AnswerLogin(dialogs, true);

    const struct {
        int id;
        const char* text;
    } tips[] = {
        {1032, "Record"},      {1033, "Live Audio"},     {1021, "Minimize"},     {1000, "Exit"},
        {1017, "Full Screen"}, {1048, "Picture Adjust"}, {1050, "Alarm Output"}, {1051, "Audio"},
        {1145, "Connect"},     {1140, "MINI_PLAYER"},    {1141, "Setup"},        {1144, "Search"},
        {1146, "Backup"},      {1143, "Remote Setup"},   {1152, "Tour"},         {1147, "Go To"},
        {1148, "Set"},         {1137, "Zoom In"},        {1136, "Zoom Out"},     {1139, "Focus In"},
        {1138, "Focus Out"},
        // No key, no tip.
        {1203, ""}, {1153, ""}, {1008, ""}, {1016, ""}, {1134, ""}, {1135, ""}, {1132, ""}, {1133, ""},
    };
    // The starting values are the opposite of what is expected, so a callback that ends early
    // cannot pass the checks.
    bool shownAtOnce = true, shownLater = false;
    QString shownText;
    QColor tipBack, tipText, tipPixel;
    int delay = 0;
    vx::COLORREF back = 0, text = 0xFFFFFF;
    std::map<int, QString> seen;
    ASSERT_TRUE(skinmain::RunMainWindow([&](CMainDlg& m) {
        ToolTipCtrl* tt = m.GetToolTip();
        ASSERT_NE(tt, nullptr);
        for (const auto& t : tips)
            seen[t.id] = tt->GetText(m.Button(t.id));
        delay = tt->GetDelayTime(ToolTipCtrl::kInitial);
        back = tt->GetTipBkColor();
        text = tt->GetTipTextColor();
        // The pointer comes to rest on the player button.
        SkinButton* player = m.Button(1140);
        QTest::mouseMove(player, QPoint(5, 5));
        // The enter event is sent by hand, so the tooltip code gets one whatever the real pointer
        // does. Its three points are the local, the window and the global position.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(player->mapToGlobal(QPoint(5, 5))));
        QCoreApplication::sendEvent(player, &enter);
        // sendEvent returns once the event is handled and no event loop runs before this read, so
        // a tip seen here would have come without any delay.
        shownAtOnce = tt->IsTipShown();
        // The limit only keeps a missing tip from hanging the test. The 200 ms is checked through
        // GetDelayTime and is not measured.
        shownLater = maintest::WaitFor([&] { return tt->IsTipShown(); }, 5000);
        shownText = tt->TipText();
        QLabel* tip = tt->TipWindow();
        tipBack = tip->palette().color(QPalette::Window);
        tipText = tip->palette().color(QPalette::WindowText);
        // The palette tells only which colours were set; a pixel near the corner, away from the
        // text, shows that the background is really painted.
        tipPixel = tip->grab().toImage().pixelColor(1, 1);
    }));
    for (const auto& t : tips)
        EXPECT_EQ(seen[t.id].toStdString(), t.text) << t.id;
    EXPECT_EQ(delay, 200);
    // A COLORREF holds blue, green and red from high to low byte, but for a grey the order makes
    // no difference: 0xC8 is 200 in each channel.
    EXPECT_EQ(back, 0xC8C8C8u);
    EXPECT_EQ(text, 0x000000u);
    EXPECT_FALSE(shownAtOnce);
    EXPECT_TRUE(shownLater);
    EXPECT_EQ(shownText.toStdString(), "MINI_PLAYER");
    EXPECT_EQ(tipBack, QColor(200, 200, 200));
    EXPECT_EQ(tipText, QColor(0, 0, 0));
    EXPECT_EQ(tipPixel, QColor(200, 200, 200));
}

// The window with the art the build draws, for a person to look at; the
// PTZ lists stand at their places, disabled, with their items.
TEST(MainSkin, ScreenshotWithTheGeneratedSkin) {
    maintest::LinkProgramFiles();
    vxtest::DialogRecorder dialogs;
    maintest::AnswerLogin(dialogs, true);
    QImage shot;
    QRect speedAt, presetAt;
    bool speedOn = true, presetOn = true;
    QString speedText, lastPreset;
    int presets = 0;
    ASSERT_TRUE(skinmain::RunMainWindow([&](CMainDlg& m) {
        // The lists are looked up by object name, which is the control id written as text.
        auto* speed = m.findChild<QComboBox*>(QStringLiteral("1095"));
        auto* preset = m.findChild<QComboBox*>(QStringLiteral("1094"));
        ASSERT_TRUE(speed && preset);
        speedAt = speed->geometry();
        presetAt = preset->geometry();
        speedOn = speed->isEnabled();
        presetOn = preset->isEnabled();
        speedText = speed->currentText();
        presets = preset->count();
        // Items count from 0, so index 254 is the last of 255 and must read "Preset 255".
        lastPreset = preset->itemText(254);
        shot = m.grab().toImage();
    }));
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString::fromStdString(vxtest::outputPath("main-window-skin.png"))));
    // Only the top left corners are compared; the size of the lists is left open.
    EXPECT_EQ(speedAt.topLeft(), QPoint(810, 145));
    EXPECT_EQ(presetAt.topLeft(), QPoint(810, 170));
    EXPECT_FALSE(speedOn);
    EXPECT_FALSE(presetOn);
    EXPECT_EQ(speedText, QStringLiteral("Fast"));
    EXPECT_EQ(presets, 255);
    EXPECT_EQ(lastPreset, QStringLiteral("Preset 255"));
}

// The volume slider sets the speaker of the sound layer to position x 4096.
TEST(MainSkin, TheVolumeSliderSetsTheSpeaker) {
    maintest::LinkProgramFiles();
    vxtest::DialogRecorder dialogs;
    maintest::AnswerLogin(dialogs, true);
    int position = -1;
    std::uint32_t volume = 0;
    ASSERT_TRUE(skinmain::RunMainWindow([&](CMainDlg& m) {
        auto* slider = m.findChild<BitmapSlider*>(QStringLiteral("1190"));
        ASSERT_NE(slider, nullptr);
        // The click goes to the native window, so the point is mapped from the slider to window
        // coordinates and Qt finds the child under it. PosToPixel gives the x for position 7, and
        // the y lies 4 pixels above the slider's lower edge.
        const QPoint at = slider->mapTo(&m, QPoint(slider->PosToPixel(7), slider->height() - 4));
        QTest::mousePress(m.windowHandle(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(m.windowHandle(), Qt::LeftButton, {}, at);
        position = slider->GetPos();
        // Read while the window is still running, right after the click, so it is the slider's
        // effect and not something the exit leaves behind.
        volume = vx::sound::GetMasterVolume();
    }));
    // The volume belongs to the sound layer and outlives the window, so it is set to full again
    // for the tests that follow.
    vx::sound::SetMasterVolume(vx::sound::kMaxMasterVolume);
    EXPECT_EQ(position, 7);
    // Position 7 must give 7 x 4096 = 28672.
    EXPECT_EQ(volume, 7u * 4096u);
}
