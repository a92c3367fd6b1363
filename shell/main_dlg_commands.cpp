// The main window's commands: the button bar, the split buttons and the
// split operations other windows call, full screen, recording, live audio,
// the panel tabs, the PTZ lists, the volume slider, the clock texts with
// the test displays and the CPU load, and the timer dispatch.
#include <QComboBox>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <cstdio>

#include "audio/live_audio.h"
#include "controls/bitmap_slider.h"
#include "controls/language_text.h"
#include "controls/shell_utils.h"
#include "controls/skin_button.h"
#include "link/net_engine.h"
#include "link/net_manager.h"
#include "link/record_services.h"
#include "link/vx_net_server.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "platform/fonts.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/sound.h"
#include "record/backup_dlg.h"
#include "shell/dlg_adjust.h"
#include "shell/dlg_alarm.h"
#include "shell/dlg_audio.h"
#include "shell/full_screen_dlg.h"
#include "shell/main_dlg.h"
#include "shell/main_dlg_hosts.h"
#include "shell/ptz_button.h"
#include "site/account.h"
#include "site/client_setup_dlg.h"
#include "site/dvr_list.h"
#include "site/dvr_setup_dlg.h"
#include "site/ptz_setup_dlg.h"
#include "site/upgrade_launcher.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"

// One clock text: white on the title bar's blue, the box as wide as the
// text, as an opaque text drawing leaves it.
class ClockText : public QWidget {
public:
    // Letting mouse events pass through hands a press on the clock to the main window behind it,
    // so the texts do not leave a dead spot in the area that drags the window.
    ClockText(QWidget* parent, const QFont& font) : QWidget(parent) {
        setFont(font);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void SetText(const QString& text) {
        // The clock timer sets these texts on each tick, so an unchanged text on a visible label
        // costs no resize or repaint. A hidden label goes through the full path even with the same
        // text.
        if (text == m_text && isVisible())
            return;
        m_text = text;
        const QFontMetrics fm(font());
        // An empty text has a width of 0; the box then keeps one pixel.
        resize(std::max(1, fm.horizontalAdvance(m_text)), fm.height());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), vx::toQColor(kBackground));
        p.setPen(Qt::white);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, m_text);
    }

private:
    // A COLORREF holds blue in the high byte and red in the low one: 0x521F03 is red 3, green 31,
    // blue 82.
    static constexpr vx::COLORREF kBackground = 0x521F03;
    QString m_text;
};

namespace {

// Tiles by split-mode index; unknown indexes show one.
constexpr int kSplitTiles[20] = {1, 4, 6, 7, 9, 10, 13, 16, 25, 36, 49, 64, 1, 6, 12, 20, 35, 48, 63, 64};
// Split buttons by split-mode index (8 has none).
constexpr int kSplitButtons[12] = {1008, 1009, 1012, 1013, 1010, 1014, 1015, 1011, 0, 1019, 1018, 1016};
// Direction buttons and Goto share the speed of list 1095.
constexpr int kSpeedButtons[] = {1134, 1135, 1132, 1133, 1142, 1149, 1150, 1151, 1147};
// Indexed by the row of the speed list, so row 2 gives speed 5. OnPtzSpeedSelected checks the row
// against these four entries and must change with them.
constexpr int kSpeedValues[4] = {1, 3, 5, 6};

constexpr int kCloseButton = 1000;
constexpr int kMinimiseButton = 1021;
constexpr int kFullScreenButton = 1017;
constexpr int kRecordButton = 1032;
constexpr int kLiveAudioButton = 1033;
// Indexed by tab number. Tab 1 has no button, and the 0 makes SelectPanelTab skip it.
constexpr int kTabButtons[4] = {1048, 0, 1050, 1051};
constexpr int kConnectButton = 1145;
constexpr int kSearchButton = 1144;
constexpr int kConfigButton = 1143;
constexpr int kBackupButton = 1146;
constexpr int kSetupButton = 1141;
constexpr int kPlayerButton = 1140;
constexpr int kLogoButton = 1203;
constexpr int kPtzSetupButton = 1153;
constexpr int kGotoButton = 1147;
constexpr int kSetButton = 1148;
constexpr int kSpeedList = 1095;
constexpr int kPresetList = 1094;

// Positions in the unshifted layout; drawClockTexts adds m_layoutShift to the x values but not to
// the y values.
constexpr int kTimeX = 850, kTimeY = 82, kDateX = 867, kDateY = 112;

// Mode 3 gives 7 tiles; -1 or 20 lies outside the table and gives 1.
int tilesOf(int mode) { return mode >= 0 && mode < 20 ? kSplitTiles[mode] : 1; }

// Returns null for a negative peer, before the network manager exists, or when the manager finds
// no such server, so callers test the result before they use it.
VXNetServer* serverAt(int peer) {
    NetManager* m = NetManager::Instance();
    return m && peer >= 0 ? m->FindServer(peer) : nullptr;
}

} // namespace

// ---- split modes ---------------------------------------------------------------

void CMainDlg::SetSplitMode(int mode, int nextPage, int restore) {
    if (cameo::SplitTiles(mode) <= 0)
        return;   // no layout of the wall: nothing changes
    m_cameoPanel.SetSequencing(0);
    // The split buttons act as one radio group: each is cleared first, then the one of the new
    // mode is set. The 0 entry stands for a mode without a button and is skipped.
    for (int id : kSplitButtons)
        if (SkinButton* b = id ? Button(id) : nullptr)
            b->SetCheck(0);
    if (SkinButton* b = Button(kSplitButtons[mode]))
        b->SetCheck(1);
    // The mode is stored before the layout runs, so a call to GetSplitCount from here on already
    // answers for the new split.
    m_splitMode = mode;
    const QSize size = RendererWindowSize();
    m_cameoPanel.Layout(size.width(), size.height(), mode, nextPage, restore, 0);
    for (int i = 0; i < kCameoCount; ++i)
        if (CSearchView* v = m_searchViews[static_cast<std::size_t>(i)])
            v->layoutWord = 0;
    // The redraw comes last because it needs the tile places that Layout has just worked out.
    if (VXLiveControl* live = GetLiveControl())
        live->RedrawAll();
}

// While full screen is active the pictures go to its own surface, so layouts must be measured
// there. MainDlgHosts::TargetWindow chooses by the same flag, and the two must agree or tiles
// would be laid out for one window and drawn on another.
QSize CMainDlg::RendererWindowSize() {
    if (m_fullScreenActive)
        return m_fullScreenSurface.ClientSize();
    return m_cameoPanel.size();
}

int CMainDlg::GetSplitCount() const { return tilesOf(m_splitMode.load()); }

// Unlike SetSplitMode, this passes -1 instead of a mode and leaves m_splitMode and the button
// checks alone.
void CMainDlg::RelayoutWall() {
    const QSize size = RendererWindowSize();
    m_cameoPanel.Layout(size.width(), size.height(), -1, 1, 0, 0);
}

void CMainDlg::FitSplitToCameos() {
    // The selection is read before SelectCameo moves it to tile 0, because the checks below need
    // to know which tile was selected on entry.
    const int selected = m_cameoPanel.GetSelectedIndex();
    // An empty wall and a wall with just tile 0 in use both leave this at 0, and both lead to the
    // single-tile split.
    int highest = 0;
    for (int t = 0; t < kCameoCount; ++t)
        if (m_cameoPanel.GetCameo(t)->inUse)
            highest = t;
    const int current = GetSplitCount();
    m_cameoPanel.SelectCameo(0, 1, 0);

    // Picks a square split that holds the highest tile in use. Tile 5 gives mode 4 with 9 tiles,
    // and tile 20 gives mode 9 with 36, since the 25-tile mode is not among the choices. From tile
    // 49 up it is mode 11 with 64.
    const int target = highest <= 0 ? 0 : highest <= 3 ? 1 : highest <= 8 ? 4 : highest <= 15 ? 7
                     : highest <= 35 ? 9 : highest <= 48 ? 10 : 11;
    const int tiles = tilesOf(target);
    // A 64-tile wall needs no look at the old selection, whereas the smaller splits do.
    if (target == 11) {
        if (current == 64)
            return;
    } else if (target == 0) {
        if (current == 1 && selected == 0)
            return;
    } else if (current == tiles && selected <= tiles - 1) {
        // The split already fits and the old selection lay inside it. With 9 tiles and tile 5 as
        // the highest in use, selected tile 8 ends here, but selected tile 20 goes on and has the
        // split laid out again.
        return;
    }
    if (target != 11 && current != 64)
        RelayoutWall();
    SetSplitMode(target, 1, 0);
}

void CMainDlg::SetLiveAudioCheck(int state) {
    // Just the value 1 sets the check; a state of 2, for example, clears it.
    if (SkinButton* b = Button(kLiveAudioButton))
        b->SetCheck(state == 1 ? 1 : 0);
}

// ---- panel tabs ------------------------------------------------------------------

void CMainDlg::SelectPanelTab(int tab) {
    // Each panel is told to show or hide on every call, so at most one stays open. The panels may
    // not exist yet, hence the tests. Tab 1 has neither panel nor button here: it hides the three
    // panels and clears their buttons.
    m_panelTab = tab;
    if (m_adjust)
        m_adjust->ShowPanel(tab == 0);
    if (m_alarm)
        m_alarm->ShowPanel(tab == 2);
    if (m_audio)
        m_audio->ShowPanel(tab == 3);
    for (int t = 0; t < 4; ++t)
        if (SkinButton* b = kTabButtons[t] ? Button(kTabButtons[t]) : nullptr)
            b->SetCheck(t == tab ? 1 : 0);
}

// ---- the buttons -------------------------------------------------------------------

void CMainDlg::connectCommands() {
    // Call this once per window: Qt adds a further connection each time, and a second call would
    // run every command twice per click. The id is captured by value because the lambdas outlive
    // the loop.
    const int commands[] = {kCloseButton,   kMinimiseButton, kFullScreenButton, kRecordButton, kLiveAudioButton,
                            kTabButtons[0], kTabButtons[2],  kTabButtons[3],    kConnectButton, kSearchButton,
                            kConfigButton,  kBackupButton,   kSetupButton,      kPlayerButton, kLogoButton,
                            kPtzSetupButton};
    for (int id : commands)
        if (SkinButton* b = Button(id))
            QObject::connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    for (int id : kSplitButtons)
        if (SkinButton* b = id ? Button(id) : nullptr)
            QObject::connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    // Controls carry their number as the object name, which is how the two lists are found among
    // the direct children.
    if (auto* speed = findChild<QComboBox*>(QString::number(kSpeedList), Qt::FindDirectChildrenOnly)) {
        QObject::connect(speed, &QComboBox::currentIndexChanged, this, [this](int i) { OnPtzSpeedSelected(i); });
        // The signal reports changes and not the row already selected, so the starting speed is
        // handed to the PTZ buttons here. An empty list gives -1, which the handler ignores.
        OnPtzSpeedSelected(speed->currentIndex());
    }
    if (auto* preset = findChild<QComboBox*>(QString::number(kPresetList), Qt::FindDirectChildrenOnly))
        QObject::connect(preset, &QComboBox::currentIndexChanged, this, [this](int i) { OnPresetSelected(i); });
    if (m_volumeSlider)
        QObject::connect(m_volumeSlider, &BitmapSlider::sliderMoving, this,
                         [this](int, int position) { OnVolumeMoving(position); });
}

void CMainDlg::OnCommand(int id) {
    // The position of the id in the table is the split mode: 1010 stands at index 4 and so asks
    // for 9 tiles. These ids are dealt with before the switch.
    for (int mode = 0; mode < 12; ++mode)
        if (kSplitButtons[mode] == id) {
            SetSplitMode(mode, 1, 0);
            return;
        }
    switch (id) {
    case kCloseButton:
        OnCancel();
        break;
    case kMinimiseButton:
        showMinimized();
        break;
    case kFullScreenButton: {
        // The kind is worked out from the tiles selected now, before the dialog opens. DoModal
        // returns when the dialog ends, so the object can live on the stack.
        CFullScreenDlg dlg(FullScreenKind(), this);
        dlg.DoModal();
        break;
    }
    case kRecordButton:
        // Without the recording store nothing would be written: no tile may
        // claim to record.
        if (!CLiveRecorder::Records()) {
            vx::StartBeep();
            break;
        }
        m_cameoPanel.ToggleRecording();
        break;
    case kLiveAudioButton:
        toggleLiveAudio();
        break;
    case 1048:
        SelectPanelTab(0);
        break;
    case 1050:
        SelectPanelTab(2);
        break;
    case 1051:
        SelectPanelTab(3);
        break;
    case kConnectButton:
        if (m_dvrList) {
            m_dvrList->SetMode(CDVRList::kModeList);
            m_dvrList->SetVisible(CDVRList::kShow);
        }
        break;
    case kSearchButton:
        // Search and backup keep out of each other's way: search is ignored while the backup
        // window is shown, and backup is ignored during playback or while the recorder list is
        // visible.
        if (m_backupDlg && m_backupDlg->showState == vx::SW_SHOW)
            break;
        if (m_playbackActive)
            break;   // the playback window restores itself once it is a window
        if (m_dvrList) {
            m_dvrList->SetMode(CDVRList::kModeSearch);
            m_dvrList->SetVisible(CDVRList::kShow);
        }
        break;
    case kConfigButton:
        if (m_setupDlg) {
            // The default page is opened only when the window comes up from hidden, so another
            // press does not take the operator away from the current page.
            if (m_setupDlg->GetShowState() != vx::SW_SHOW)
                m_setupDlg->OpenDefault();
            m_setupDlg->SetVisible(vx::SW_SHOW);
        }
        break;
    case kBackupButton:
        if (m_playbackActive || (m_dvrList && m_dvrList->GetVisibleState()))
            break;
        if (!m_backupDlg)
            break;
        // The list is reset only when the window was not showing; pressing the button again keeps
        // what is listed.
        if (m_backupDlg->showState != vx::SW_SHOW)
            m_backupDlg->ResetList();
        m_backupDlg->ShowDialog(vx::SW_SHOW);
        break;
    case kSetupButton:
        RunClientSetupDialog();
        break;
    case kPlayerButton:
        startPlayer();
        break;
    case kLogoButton: {
        CDVRLogo dlg(m_installDir, this);
        dlg.DoModal();
        break;
    }
    case kPtzSetupButton:
        ptzSetup();
        break;
    default:
        break;
    }
}

int CMainDlg::RunClientSetupDialog() {
    // The settings are passed by reference, so m_clientSettings must be set before this runs.
    CClientSetupDlg dlg(*m_clientSettings, vx::paths::resolve(m_installDir + account::kFileName), GetLiveControl(),
                        this);
    return dlg.DoModal();
}

void CMainDlg::startPlayer() {
    // The install folder may hold blanks: the program is started from its
    // path, never from a command line.
    const std::string exe = vx::ProgramPathFor(m_installDir + "Zentho_Pro.exe");
    if (!exe.empty())
        vx::StartProgram(exe, {});
}

int CMainDlg::FullScreenKind() {
    // Looks at the selected tiles whose camera has PTZ enabled. One such camera on a device of a
    // class other than 3 gives 1; if they are all of class 3 the result is 2; with none it is 0. A
    // mixed selection gives 1.
    bool native = false, web = false;
    std::vector<int> tiles;
    m_cameoPanel.GetSelectedCameos(tiles);
    for (int t : tiles) {
        const CameoInfo* c = m_cameoPanel.GetCameo(t);
        VXNetServer* server = serverAt(c->connection);
        VXItemCamera* cam = server ? FindCameraItem(c->connection, c->camera) : nullptr;
        if (!cam || !cam->IsPtzEnabled())
            continue;
        (server->GetDeviceClass() == 3 ? web : native) = true;
    }
    return native ? 1 : web ? 2 : 0;
}

void CMainDlg::toggleLiveAudio() {
    CLiveAudio* audio = m_netManager ? m_netManager->GetLiveAudio() : nullptr;
    // The sound card is first looked for here, where the operator needs it.
    if (!audio || !audio->IsInitialised() || vx::sound::ProbeOutputDeviceCount() == 0) {
        vx::MessageBox(this, m_language->GetQText("NO_AUDIO_DEVICE"), m_language->GetQText("NOTIFY"), vx::MB_OK);
        return;
    }
    const int tile = m_cameoPanel.GetSelectedIndex();
    if (tile < 0 || m_playbackActive)
        return;
    const CameoInfo* c = m_cameoPanel.GetCameo(tile);
    VXNetServer* server = serverAt(c->connection);
    if (!server || !server->IsConnected())
        return;
    VXItemCamera* cam = FindCameraItem(c->connection, c->camera);
    if (!cam || !cam->HasAudio())
        return;
    // The new state is the opposite of the camera's own flag, not of the button's check, because
    // the check may still show the state of a tile selected earlier.
    const int on = cam->IsAudioOn() ? 0 : 1;
    audio->StartListen(server, c->camera, on);
    SetLiveAudioCheck(on);
}

void CMainDlg::ptzSetup() {
    const int tile = m_cameoPanel.GetSelectedIndex();
    if (tile < 0)
        return;
    const CameoInfo* c = m_cameoPanel.GetCameo(tile);
    VXNetServer* server = serverAt(c->connection);
    if (!server)
        return;
    // The camera number is copied because the modal dialog runs its own event loop, during which
    // the tile may come to show another camera. The tour is thus written back to the camera it was
    // read from.
    const int camera = c->camera;
    CPTZSetup dlg(this);
    dlg.m_start = server->GetTourStart(camera);
    dlg.m_end = server->GetTourEnd(camera);
    dlg.m_interval = server->GetTourInterval(camera);
    if (dlg.DoModal() == vx::IDOK)
        server->SetTour(camera, dlg.m_start, dlg.m_end, dlg.m_interval);
}

void CMainDlg::OnPtzSpeedSelected(int index) {
    // A list without a current row reports -1; the upper bound matches the four entries of
    // kSpeedValues.
    if (index < 0 || index > 3)
        return;
    m_ptzSpeedIndex = index;
    for (int id : kSpeedButtons)
        if (auto* b = dynamic_cast<PTZButton*>(Button(id)))
            b->SetSpeed(kSpeedValues[index]);
}

void CMainDlg::OnPresetSelected(int index) {
    if (index < 0)
        return;
    for (int id : {kGotoButton, kSetButton})
        if (auto* b = dynamic_cast<PTZButton*>(Button(id)))
            b->SetPreset(index + 1);
}

void CMainDlg::OnVolumeMoving(int position) {
    // A failed call leaves the volume as it was; the mixer keeps the code.
    m_mixer.SetVolume(static_cast<std::uint32_t>(position < 0 ? 0 : position) * 4096u);
}

int CMainDlg::NewSyncGroup() {
    std::vector<int> tiles;
    m_cameoPanel.GetSelectedCameos(tiles);
    return m_sync.NewSyncGroup(tiles);
}

// ---- window drag ---------------------------------------------------------------------

void CMainDlg::mousePressEvent(QMouseEvent* e) {
    // No caption bar: any free spot of the window drags it.
    if (e->button() == Qt::LeftButton && windowHandle()) {
        // The window system carries out the move from here on. It needs a native window, so before
        // one exists the press goes to QDialog like the other buttons.
        windowHandle()->startSystemMove();
        e->accept();
        return;
    }
    QDialog::mousePressEvent(e);
}

// ---- clock and timers ------------------------------------------------------------------

void CMainDlg::UpdateClockTexts() {
    // The order of the blocks decides what is seen: the test displays overwrite the time and date
    // set first, and the pending-bytes text also replaces the recorder's time when both tests are
    // on.
    vx::SYSTEMTIME t;
    vx::GetLocalTime(&t);
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
    m_timeText = text;
    // Type 0 puts the month first, 1 the year and 2 the day. Another value keeps the date text of
    // the last tick.
    switch (m_dateType.load()) {
    case 1:
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.wYear, t.wMonth, t.wDay);
        m_dateText = text;
        break;
    case 0:
        std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.wMonth, t.wDay, t.wYear);
        m_dateText = text;
        break;
    case 2:
        std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.wDay, t.wMonth, t.wYear);
        m_dateText = text;
        break;
    default:
        break;
    }

    VXNetServer* first = m_netManager ? m_netManager->FindServer(0) : nullptr;
    int pending = 0;
    if (first)
        pending = std::max(0, NetEnginePendingBytes(0));

    if (m_frameRateTest[0]) {
        int sum = 0;
        for (int i = 0; i < kCameoCount; ++i) {
            CameoInfo* c = m_cameoPanel.GetCameo(i);
            // Reading and clearing in one atomic step loses no frame that CountShownFrame adds
            // meanwhile. The sum is the number of frames since the last tick.
            const int n = c->framesCounted.exchange(0);
            c->framesShown = n;
            sum += n;
        }
        std::snprintf(text, sizeof text, "%04d", sum);
        m_timeText = text;
        if (first) {
            // Zeroed first, so the text reads 00:00:00 if the recorder's time is not filled in.
            vx::SYSTEMTIME dvr{};
            first->GetDvrTime(&dvr);
            std::snprintf(text, sizeof text, "%02d:%02d:%02d------", dvr.wHour, dvr.wMinute, dvr.wSecond);
            m_dateText = text;
        }
    }
    if (m_frameRateTest[2]) {
        std::snprintf(text, sizeof text, "%08d", pending);
        m_dateText = text;
    }

    // A reading that failed, or the first one, keeps the last good load:
    // the frame-rate adaptation must not take it for an overload.
    const int load = m_cpuMeter.Sample();
    if (load >= 0)
        m_cpuLoad = load;

    drawClockTexts();
}

void CMainDlg::drawClockTexts() {
    // Both labels are made on the first tick, as children the main window deletes. Their fonts are
    // built once, so m_titleFace must be set by then.
    if (!m_timeLabel) {
        m_timeLabel = new ClockText(this, vx::fonts::fromHeight(m_titleFace, 31, vx::fonts::FW_BOLD));
        m_dateLabel = new ClockText(this, vx::fonts::fromHeight(m_titleFace, 17, vx::fonts::FW_BOLD));
    }
    // Placed anew on each tick, so a changed layout shift takes effect by the next one.
    m_timeLabel->move(kTimeX + m_layoutShift, kTimeY);
    m_dateLabel->move(kDateX + m_layoutShift, kDateY);
    m_timeLabel->SetText(QString::fromStdString(m_timeText));
    m_dateLabel->SetText(QString::fromStdString(m_dateText));
    // A child created after its parent was shown stays hidden until it is shown itself.
    m_timeLabel->show();
    m_dateLabel->show();
}

void CMainDlg::OnTimer(int id) {
    switch (id) {
    case kTimerClock:
        UpdateClockTexts();
        break;
    case kTimerEventHold:
        onEventHoldEnd();
        break;
    case kTimerEventSound:
        onEventSoundRepeat();
        break;
    default:
        // A timer nobody handles is stopped at its first tick instead of firing for ever.
        KillTimer(id);
        break;
    }
}
