// The main window's skin: its shape, background and skinned buttons at the
// fixed places of the 1024 x 768 design.
#include <QComboBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <cstdio>
#include <string>

#include "controls/bitmap_resource.h"
#include "controls/language_text.h"
#include "controls/tool_tip_ctrl.h"
#include "link/net_manager.h"
#include "platform/paths.h"
#include "shell/main_dlg.h"
#include "shell/main_dlg_hosts.h"
#include "shell/ptz_button.h"
#include "site/vx_items.h"

namespace {

// One plain skinned button. The four picture names are relative to the skin folder and reach
// LoadImageFiles in this order, so a button with fewer looks repeats a name to fill all four
// slots. The x is the design position before m_layoutShift is added.
struct ButtonEntry {
    int id;
    const char* pictures[4];
    const char* tip;   // language key, null for none
    int x, y, w, h;
};

const ButtonEntry kButtons[] = {
    {1032, {"rec_start1.bmp", "rec_start2.bmp", "rec_start3.bmp", "rec_start4.bmp"}, "RECORD", 821, 366, 42, 33},
    {1203, {"bmp_logo.bmp", "bmp_logo.bmp", "bmp_logo.bmp", "bmp_logo.bmp"}, nullptr, 815, 27, 184, 41},
    {1033, {"LiveAudio1.bmp", "LiveAudio2.bmp", "LiveAudio3.bmp", "LiveAudio4.bmp"}, "LIVE_AUDIO", 820, 605, 36, 36},
    {1021, {"minimize1.bmp", "minimize2.bmp", "minimize1.bmp", "minimize2.bmp"}, "MINIMIZE", 828, 722, 80, 27},
    {1000, {"Exit1.bmp", "Exit2.bmp", "Exit1.bmp", "Exit2.bmp"}, "EXIT", 915, 722, 80, 27},
};

// Split buttons in the order of their tile counts.
const int kSplitIds[] = {1008, 1009, 1012, 1013, 1010, 1014, 1015, 1011, 1019, 1018, 1016};
// Runs parallel to kSplitIds and kSplitX: one index picks the id, the tile count and the x, so a
// new layout needs an entry at the same place in all three. Index 2, for example, is button 1012
// for 6 tiles at x 208. The count also forms the picture's file name.
const int kSplitTiles[] = {1, 4, 6, 7, 9, 10, 13, 16, 36, 49, 64};
const int kSplitX[] = {82, 145, 208, 271, 334, 397, 460, 523, 586, 649, 712};

const ButtonEntry kButtons2[] = {
    {1017, {"ScrMode\\fullscr1.bmp", "ScrMode\\fullscr2.bmp", "ScrMode\\fullscr3.bmp", "ScrMode\\fullscr4.bmp"},
     "FULL_SCREEN", 906, 324, 42, 33},
    {1048, {"OptionMode\\Adjust1.bmp", "OptionMode\\Adjust2.bmp", "OptionMode\\Adjust4.bmp", "OptionMode\\Adjust4.bmp"},
     "ADJUST_CONTROL", 823, 426, 55, 32},
    {1050, {"OptionMode\\Alarm1.bmp", "OptionMode\\Alarm2.bmp", "OptionMode\\Alarm4.bmp", "OptionMode\\Alarm4.bmp"},
     "ALARM_CONTROL", 879, 426, 55, 32},
    {1051, {"OptionMode\\Audio1.bmp", "OptionMode\\Audio2.bmp", "OptionMode\\Audio4.bmp", "OptionMode\\Audio4.bmp"},
     "AUDIO_CONTROL", 935, 426, 55, 32},
    {1145, {"connect_1.bmp", "connect_2.bmp", "connect_1.bmp", "connect_2.bmp"}, "CONNECT", 821, 324, 42, 33},
    {1140, {"player_1.bmp", "player_2.bmp", "player_1.bmp", "player_2.bmp"}, "MINI_PLAYER", 864, 324, 42, 33},
    {1141, {"setup_1.bmp", "setup_2.bmp", "setup_1.bmp", "setup_2.bmp"}, "SETUP", 948, 324, 42, 33},
    {1144, {"search_1.bmp", "search_2.bmp", "search_1.bmp", "search_2.bmp"}, "SEARCH", 864, 366, 42, 33},
    {1146, {"backup_1.bmp", "backup_2.bmp", "backup_1.bmp", "backup_2.bmp"}, "BACKUP", 906, 366, 42, 33},
    {1143, {"config_1.bmp", "config_2.bmp", "config_1.bmp", "config_2.bmp"}, "CONFIG", 948, 366, 42, 33},
};

// One camera-control button. The code and preset are handed to the PTZButton as they stand. The
// direction flag also selects the buttons that take the speed list's value, and a hidden entry is
// still created and registered, so Button() finds it.
struct PtzEntry {
    int id;
    const char* pictures[4];
    int code, preset;
    const char* caption;   // shown on the button, null for none
    const char* tip;
    int x, y, w, h;
    bool hidden, direction;
};

const PtzEntry kPtz[] = {
    {1152, {"button1.bmp", "button2.bmp", "button2.bmp", "button2.bmp"}, 64, 1, "Auto", "PRESET_TOUR", 905, 145, 47, 21, false, false},
    {1153, {"button1.bmp", "button2.bmp", "button1.bmp", "button2.bmp"}, 65, 0, "Conf.", nullptr, 955, 145, 47, 21, false, false},
    {1147, {"button1.bmp", "button2.bmp", "button1.bmp", "button2.bmp"}, 26, 1, "Goto", "PRESET_MOVE", 905, 170, 47, 21, false, false},
    {1148, {"button1.bmp", "button2.bmp", "button1.bmp", "button2.bmp"}, 24, 1, "Set", "PRESET_SET", 955, 170, 47, 21, false, false},
    {1134, {"up1.bmp", "up2.bmp", "up1.bmp", "up2.bmp"}, 2, 0, nullptr, nullptr, 896, 196, 21, 15, false, true},
    {1142, {"leftup1.bmp", "leftup2.bmp", "leftup1.bmp", "leftup2.bmp"}, 6, 0, nullptr, nullptr, 855, 204, 20, 20, true, true},
    {1149, {"rightup1.bmp", "rightup2.bmp", "rightup1.bmp", "rightup2.bmp"}, 7, 0, nullptr, nullptr, 937, 204, 20, 20, true, true},
    {1150, {"leftDown1.bmp", "LeftDown2.bmp", "LeftDown1.bmp", "LeftDown2.bmp"}, 8, 0, nullptr, nullptr, 855, 286, 20, 20, true, true},
    {1151, {"rightDown1.bmp", "rightDown2.bmp", "rightDown1.bmp", "rightDown2.bmp"}, 9, 0, nullptr, nullptr, 937, 286, 20, 20, true, true},
    {1135, {"down1.bmp", "down2.bmp", "down1.bmp", "down2.bmp"}, 3, 0, nullptr, nullptr, 896, 299, 21, 16, false, true},
    {1132, {"left1.bmp", "left2.bmp", "left1.bmp", "left2.bmp"}, 4, 0, nullptr, nullptr, 846, 245, 15, 21, false, true},
    {1133, {"right1.bmp", "right2.bmp", "right1.bmp", "right2.bmp"}, 5, 0, nullptr, nullptr, 950, 245, 16, 21, false, true},
    {1137, {"zoom+1.bmp", "zoom+2.bmp", "zoom+1.bmp", "zoom+2.bmp"}, 14, 0, nullptr, "ZOOM_IN", 907, 213, 41, 42, false, false},
    {1136, {"zoom-1.bmp", "zoom-2.bmp", "zoom-1.bmp", "zoom-2.bmp"}, 15, 0, nullptr, "ZOOM_OUT", 864, 213, 43, 42, false, false},
    {1139, {"focus+1.bmp", "focus+2.bmp", "focus+1.bmp", "focus+2.bmp"}, 20, 0, nullptr, "FOCUS_IN", 864, 255, 43, 42, false, false},
    {1138, {"focus-1.bmp", "focus-2.bmp", "focus-1.bmp", "focus-2.bmp"}, 21, 0, nullptr, "FOCUS_OUT", 907, 255, 41, 42, false, false},
};

constexpr int kToolTipDelayMs = 200;
// All three channels are equal, so this grey reads the same in either colour byte order.
constexpr vx::COLORREF kToolTipBack = 0xC8C8C8;
constexpr vx::COLORREF kToolTipText = 0x000000;

// Ids of the two lists. They are set as decimal object names on the combo boxes, which are not
// entered in m_buttons, so Button() returns null for them.
constexpr int kSpeedList = 1095;
constexpr int kPresetList = 1094;
// Zero-based index of "Fast" in the speed list; it must follow any change in the order of the
// items.
constexpr int kFastSpeed = 2;

} // namespace

// Finds a button by control id. An id that LoadSkin has not placed gives null, so callers with an
// uncertain id must test the result.
SkinButton* CMainDlg::Button(int controlId) const {
    auto it = m_buttons.find(controlId);
    return it == m_buttons.end() ? nullptr : it->second;
}

// Builds the window's look from one skin folder. File names are appended to the folder directly,
// so it must end with a separator. m_language must already be set, because the tips and the preset
// names are read from it here.
void CMainDlg::LoadSkin(const std::string& folder) {
    // Rounded corners over at least the 1024 x 768 window, so that a smaller
    // window still has the whole skin's shape.
    const QSize shape = size().expandedTo(QSize(1024, 768));
    // The size is taken per dimension: 800 x 600 gives a 1024 x 768 shape, 1280 x 720 gives 1280 x
    // 768. The mask is computed from the size at this moment, with a corner radius of 5.
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, shape.width(), shape.height()), 5, 5);
    setMask(QRegion(path.toFillPolygon().toPolygon()));

    if (!m_toolTip)
        m_toolTip = new ToolTipCtrl(this);
    m_toolTip->SetDelayTime(ToolTipCtrl::kAutomatic, kToolTipDelayMs);
    m_toolTip->SetTipBkColor(kToolTipBack);
    m_toolTip->SetTipTextColor(kToolTipText);

    // A missing picture leaves the background unpainted.
    m_background = vx::readBmpFile(vx::paths::resolve(folder + "main.bmp"));

    // The texts are read here once; a key the language file lacks shows itself.
    auto tip = [this](const char* key) { return key ? m_language->GetQText(key) : QString(); };
    // Shared set-up for plain and PTZ buttons: name, pictures, position, optional tip, then
    // registration under the id. The map holds plain pointers; the window owns the buttons as
    // their Qt parent.
    auto place = [&](SkinButton* b, int id, const char* const pictures[4], const char* key, int x, int y, int w,
                     int h) {
        b->setObjectName(QString::number(id));
        b->LoadImageFiles(folder, pictures[0], pictures[1], pictures[2], pictures[3]);
        b->setGeometry(x + m_layoutShift, y, w, h);
        if (key)
            m_toolTip->AddTool(b, tip(key));
        // Qt keeps a child hidden when it is added to a parent that is already visible, so it must
        // be shown explicitly.
        b->show();
        m_buttons[id] = b;
    };
    for (const ButtonEntry& s : kButtons)
        place(new SkinButton(this), s.id, s.pictures, s.tip, s.x, s.y, s.w, s.h);
    for (std::size_t i = 0; i < std::size(kSplitIds); ++i) {
        // The strings must outlive the place() call, since the pictures array only points into
        // them. For 4 tiles the names are 4Scr1, 4Scr2, 4Scr4 and 4Scr4, each under ScrMode and
        // ending in .bmp; the last two slots share a picture.
        std::string names[4];
        const char* suffix[4] = {"1", "2", "4", "4"};
        for (int k = 0; k < 4; ++k)
            names[k] = "ScrMode\\" + std::to_string(kSplitTiles[i]) + "Scr" + suffix[k] + ".bmp";
        const char* pictures[4] = {names[0].c_str(), names[1].c_str(), names[2].c_str(), names[3].c_str()};
        place(new SkinButton(this), kSplitIds[i], pictures, nullptr, kSplitX[i], 599, 52, 52);
    }
    for (const ButtonEntry& s : kButtons2)
        place(new SkinButton(this), s.id, s.pictures, s.tip, s.x, s.y, s.w, s.h);
    for (const PtzEntry& s : kPtz) {
        auto* b = new PTZButton(this);
        place(b, s.id, s.pictures, s.tip, s.x, s.y, s.w, s.h);
        b->SetPtzCode(s.code);
        b->SetPreset(s.preset);
        // A callback instead of a stored target: every call reads the tile selected at that
        // moment, so the button needs no update when the selection changes.
        b->SetTargetFinder([this](PTZButton::Target* t) { return ptzTarget(t); });
        if (s.caption) {
            b->setText(QString::fromLatin1(s.caption));
            b->SetDrawCaption(true);
        }
        if (s.direction)
            b->SetNoRepeat(0);
        // Must come after place(), which shows every button it sets up.
        if (s.hidden)
            b->hide();
    }

    // The PTZ lists, disabled until a camera with PTZ is chosen.
    auto* speed = new QComboBox(this);
    speed->setObjectName(QString::number(kSpeedList));
    speed->addItems({QStringLiteral("Slow"), QStringLiteral("Normal"), QStringLiteral("Fast"), QStringLiteral("Very Fast")});
    speed->setCurrentIndex(kFastSpeed);
    speed->setGeometry(810, 145, 90, 21);
    speed->setEnabled(false);
    auto* preset = new QComboBox(this);
    preset->setObjectName(QString::number(kPresetList));
    const QString presetText = m_language->GetQText("PRESET");
    // Item index 0 is preset 1, so the preset number is the index plus one. Numbers are padded to
    // two digits: 01, 10, 255.
    for (int n = 1; n <= 255; ++n)
        preset->addItem(QStringLiteral("%1 %2").arg(presetText).arg(n, 2, 10, QLatin1Char('0')));
    preset->setCurrentIndex(0);
    preset->setGeometry(810, 170, 90, 21);
    preset->setEnabled(false);
    // Gives the starting speed to the direction buttons and to 1147, the "Goto" button; zoom and
    // focus get none here. This runs after the list's index is set, so the value passed is 2. The
    // cast holds because every id in kPtz was placed as a PTZButton above and no other table uses
    // it.
    for (const PtzEntry& s : kPtz)
        if (s.direction || s.id == 1147)
            static_cast<PTZButton*>(Button(s.id))->SetSpeed(speed->currentIndex());
}

// Resolves the selected tile to a recorder connection and camera. It returns false and leaves the
// output untouched when no tile is selected, the tile has no connection, or the connection's
// server is not found. True only means that a target exists; callers must also look at ptzEnabled.
bool CMainDlg::ptzTarget(PTZButton::Target* out) {
    const int tile = m_cameoPanel.GetSelectedIndex();
    const CameoInfo* c = tile >= 0 ? m_cameoPanel.GetCameo(tile) : nullptr;
    NetManager* m = NetManager::Instance();
    if (!c || !m || c->connection < 0 || !m->FindServer(c->connection))
        return false;
    out->peer = c->connection;
    out->camera = c->camera;
    VXItemCamera* cam = FindCameraItem(c->connection, c->camera);
    // A camera without a tree item counts as having no PTZ, and the call still succeeds.
    out->ptzEnabled = cam && cam->IsPtzEnabled();
    return true;
}

// Stretches the background over the whole client area, width and height independently. With
// painting switched off or no picture loaded it returns before a painter is opened.
void CMainDlg::paintEvent(QPaintEvent*) {
    if (!m_paintBackground || m_background.isNull())
        return;
    // Stretched as it is, no smoothing: the skin's pixels keep their colours.
    QPainter p(this);
    p.drawImage(rect(), m_background);
}
