#pragma once
// The live client's main window (dialog 102): the one owner of the client's
// long-lived objects. It starts them in a fixed order when it initialises
// and stops them in a fixed order when the operator leaves; the program's
// life is its modal loop.
//
// Other windows and threads reach it through CMainDlg::Instance(). Its
// title "VELK_PRO" is registered on the message bus, where it takes
// messages 1034 (reload the site tree), 2249 (from the configuration
// library: 4 system log, 5 restart) and 7768 (leave without the question).
#include <QBrush>
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/speaker_mixer.h"
#include "platform/colorref.h"
#include "platform/cpu_load.h"
#include "platform/dynlib.h"
#include "platform/sync.h"
#include "platform/winmsg.h"
#include "shell/cameo_panel.h"
#include "shell/program_log.h"
#include "shell/ptz_button.h"
#include "shell/sync_groups.h"
#include "site/event_setup.h"

class QBasicTimer;
class BitmapSlider;
class CDVRList;
class CDVRSetupDlg;
class VXBackupDlg;
class CDlgAdjust;
class CDlgAlarm;
class CDlgAudio;
class CFullScreenDlg;
class CMsgDlg;
class CPlaybackDlg;
class VXPlaybackDlg;
class CSearchControl;
class CSearchMulti;
class CSearchView;
class CSiteTree;
class ClientSettings;
class NetManager;
class SkinButton;
class ToolTipCtrl;
class VXItemCommon;
class VXItemDVR;
class VXLiveControl;
class MainDlgHosts;
class ClockText;

namespace vx {
class LanguageText;
}

// One recorder to connect again, with the tiles its cameras showed.
struct ReconnectRequest {
    VXItemDVR* item = nullptr;
    int tiles[16];
    int playbackMode = 0;
};

// A camera's motion and sensor state as its recorder reported it, with the
// tile that shows the camera live (-1 none).
struct CameraEventNotice {
    std::string recorderName;
    int camera = 0;
    int motion = 0;
    int sensor = 0;
    int tile = -1;
};

// An event line of a camera item (recorder, text, time, peer, camera, tree
// index); the main window takes it and lets it go.
struct CameraEventLine {
    std::string recorderName;
    std::string text;
    std::string dateTime;
    int peer = 0;
    int camera = 0;
    int treeIndex = 0;
};

// Like the other windows of this folder that reach the site tree and the
// recording windows, it has no Q_OBJECT: the folder's generated meta-object
// code must not pull those libraries into programs that use only the
// shell's controls.
class CMainDlg : public QDialog {
public:
    static constexpr int kDialogId = 102;
    static constexpr vx::UINT kMsgReloadTree = 1034;
    static constexpr vx::UINT kMsgConfigLibrary = 2249;
    static constexpr vx::UINT kMsgExitWithoutQuestion = 7768;
    static constexpr int kTimerClock = 999;
    static constexpr int kTimerEventHold = 1111;    // the pop-up's hold ends
    static constexpr int kTimerEventSound = 2222;   // its sound again
    static constexpr int kBrushCount = 10;
    static constexpr int kSoundNameCount = 99;
    static constexpr int kSearchViewCount = 80;
    static constexpr int kNoAlarm = 999;
    static constexpr int kEventSoundRepeatMs = 1500;
    // The exit waits this long at most for the reconnect worker's attempt.
    static constexpr std::uint32_t kReconnectEndWaitMs = 3000;
    // The exit waits this long at most for the live engine's threads.
    static constexpr std::uint32_t kThreadsEndedWaitMs = 10000;
    // The recorders' workers notice a disconnect within 100 ms.
    static constexpr std::uint32_t kWorkerEndWaitMs = 500;
    static constexpr const char* kCaptionStart = "VTX - Orvanta";
    static constexpr const char* kTitle = "VELK_PRO";
    static constexpr const char* kDefaultFace = "Microsoft Sans Serif";

    explicit CMainDlg(QWidget* parent = nullptr);
    ~CMainDlg() override;

    // The one main window (null before its construction and after it is gone).
    static CMainDlg* Instance();

    // The program's arguments after its name; two or more place the window.
    void SetCommandLine(std::vector<std::string> args) { m_args = std::move(args); }

    // Initialises, runs the modal loop and returns how the dialog ended.
    int DoModal();
    bool OnInitDialog();
    // The exit sequence (close button, WM_CLOSE, message 7768, failed login).
    void OnCancel();
    // Enter does nothing.
    void OnOK() {}

    // ---- services for the rest of the client -------------------------------
    CCameoPanel* GetCameoPanel() { return &m_cameoPanel; }
    VXItemCommon* GetTreeRoot() const;
    CSiteTree* GetDvrListTree() const;
    std::string GetInstallDir() const { return m_installDir; }
    vx::LanguageText* GetLanguageText() const { return m_language.get(); }
    int IsClosing() const { return m_closing.load(); }
    // Writes the install folder's "TreeConfig.ini" and announces it.
    void SaveTreeConfig();
    // A dropped recorder to connect again (any thread).
    void QueueConnect(VXItemDVR* item, const int tiles[16], int playbackMode);
    NetManager* GetNetManager() const { return m_netManager; }
    VXLiveControl* GetLiveControl() const;
    vx::HMODULE GetConfigLibrary() const { return m_configLibrary; }
    ClientSettings* GetClientSettings() const { return m_clientSettings.get(); }
    vx::ProgramLog& GetProgramLog() { return m_programLog; }
    CMsgDlg* GetWaitBox() const { return m_waitBox; }
    CDVRList* GetDvrList() const { return m_dvrList; }
    CDVRSetupDlg* GetSetupDlg() const { return m_setupDlg; }
    VXBackupDlg* GetBackupDlg() const { return m_backupDlg; }
    VXPlaybackDlg* GetPlaybackDlg() const { return m_playbackDlg; }
    CDlgAdjust* GetAdjustPanel() const { return m_adjust; }
    CDlgAudio* GetAudioPanel() const { return m_audio; }
    CSearchControl* GetSearchControl() const { return m_searchControl; }
    const QBrush& GetBrush(int n) const { return m_brushes[static_cast<std::size_t>(n < 0 || n >= kBrushCount ? 0 : n)]; }
    const QFont& GetDialogFont() const { return m_dialogFont; }
    QString GetTitleFace() const { return m_titleFace; }
    QString GetSecondFace() const { return m_secondFace; }
    int GetSoundCount() const { return m_soundCount; }
    const std::string& GetSoundName(int n) const;
    const EventEntry& GetEventEntry(int n) const;
    int GetPopupHold() const { return m_popupHold; }
    SpeakerMixer& GetMixer() { return m_mixer; }
    bool ReconnectWorkerRunning() const { return m_workerRunning.load(); }
    std::size_t ReconnectQueueLength();

    // Event actions (UI thread): one notice per camera of a channel status,
    // in the order they arrived.
    void OnEventPopup(const CameraEventNotice& notice);
    void NotifyCameraEvent(std::unique_ptr<CameraEventLine> line);
    int GetEventFired(int n) const;
    // The hold of an entry's dwell index (0-6, others clamped) in ms.
    static int EventHoldMs(int dwell);

    // Commands, clock and timers.
    // Modes that are no layout of the wall (8, 12 and up) are refused.
    void SetSplitMode(int mode, int nextPage, int restore);
    int GetSplitCount() const;
    int GetSplitMode() const { return m_splitMode.load(); }
    int GetDateType() const { return m_dateType.load(); }
    // The smallest split that shows the highest tile in use.
    void FitSplitToCameos();
    // The wall laid out again at its size (mode -1, next page).
    void RelayoutWall();
    void SetLiveAudioCheck(int state);
    // The client setup dialog (the setup button and the site tree's item).
    int RunClientSetupDialog();
    void SelectPanelTab(int tab);
    int GetPanelTab() const { return m_panelTab; }
    // A button or list of the window by control id, as a click would.
    void OnCommand(int controlId);
    void OnPtzSpeedSelected(int index);
    void OnPresetSelected(int index);
    // The volume slider moved (message 10449).
    void OnVolumeMoving(int position);
    // Full-screen kind of the selected tiles: 1 a native PTZ camera, 2 a
    // web-CGI one, 0 none.
    int FullScreenKind();
    void UpdateClockTexts();
    std::string GetTimeText() const { return m_timeText; }
    std::string GetDateText() const { return m_dateText; }
    // Whole-system load in percent; the last good reading (0 before one).
    int GetCpuLoad() const { return m_cpuLoad.load(); }

    // Playback sync groups, request numbers and the per-tile search flags.
    int NextRequestId() { return m_sync.NextRequestId(); }
    int SetSearchMode(int n) { return m_sync.SetSearchMode(n); }
    bool SyncGroupTime(int g, int t, int v, int d) { return m_sync.SyncGroupTime(g, t, v, d); }
    int NewSyncGroup();
    SyncGroups& GetSyncGroups() { return m_sync; }
    CSearchMulti* GetSearchMulti() const { return m_searchMulti; }
    // Timers of the window by their numbers (999 clock, 1111 and 2222 events).
    void SetTimer(int id, int intervalMs);
    void KillTimer(int id);
    bool TimerRunning(int id) const;
    // The period a timer was last started with, in designed ms (0 never).
    int TimerInterval(int id) const;
    void OnTimer(int id);

    // Skin.
    void LoadSkin(const std::string& folder);
    SkinButton* Button(int controlId) const;
    // The camera the PTZ buttons (the window's and the full-screen bar's)
    // steer; false without one.
    bool ptzTarget(PTZButton::Target* out);
    ToolTipCtrl* GetToolTip() const { return m_toolTip; }

    // Messages from other programs and parts (UI thread).
    vx::LRESULT OnWindowMessage(vx::UINT msg, vx::WPARAM wParam, vx::LPARAM lParam);

    // ---- fields other parts read and write ---------------------------------
    std::atomic<int> m_netTestValue{5000};
    std::atomic<int> m_frameRateTest[3] = {};
    std::atomic<int> m_logoType{0};
    std::atomic<int> m_dateType{0};
    std::atomic<int> m_dualType{0};
    std::atomic<int> m_playbackActive{0};
    std::atomic<int> m_loggedIn{0};
    std::atomic<int> m_eventHoldEnded{0};
    std::atomic<int> m_currentAlarm{999};
    int m_layoutShift = 0;
    int m_paintBackground = 1;
    std::atomic<int> m_cpuLoad{0};
    std::atomic<int> m_ptzSpeedIndex{2};    // of list 1095, for other threads
    std::atomic<int> m_showFullScreenBar{1}; // the full-screen view's control bar
    // The full-screen view while it runs, and its flag (read by drawing threads).
    std::atomic<CFullScreenDlg*> m_fullScreen{nullptr};
    std::atomic<int> m_fullScreenActive{0};
    // The back buffer of the full-screen view; it lives as long as the
    // window, so no drawing thread ever holds a stale one.
    TileSurface& GetFullScreenSurface() { return m_fullScreenSurface; }
    // The client size of the window the live engine draws into: the
    // full-screen view while it runs, else the wall.
    QSize RendererWindowSize();

    // Tests: every start-up and exit step is reported here by name, in order.
    using TraceHook = std::function<void(const std::string& step)>;
    static void SetTraceHookForTests(TraceHook hook);

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void accept() override;
    void paintEvent(QPaintEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void trace(const char* step);
    void readInstallDir();
    void readDisplayOptions();
    void readEventSetup();
    void createRecordWindows();
    void releaseRecordWindows();
    void connectWorker();
    void serveReconnect(const ReconnectRequest& request);
    // False when the program began closing or the recorder left the tree.
    bool reconnectGoesOn(VXItemDVR* item);
    // Sleeps n times 100 ms while reconnectGoesOn(item) holds.
    bool reconnectPause(VXItemDVR* item, int n);
    void placeReconnected(const ReconnectRequest& request, int peer);
    void onEventHoldEnd();
    void onEventSoundRepeat();
    void playEventSound(int entry);
    void endDialog(int result);
    void pumpTimes(int times, std::uint32_t sleepMs);
    bool exitSaveAllowed() const;
    void connectCommands();
    void startPlayer();
    void toggleLiveAudio();
    void ptzSetup();
    void drawClockTexts();

    std::vector<std::string> m_args;
    std::string m_installDir;
    vx::HMODULE m_configLibrary = nullptr;
    std::unique_ptr<vx::LanguageText> m_language;
    std::unique_ptr<ClientSettings> m_clientSettings;
    std::unique_ptr<vx::TitledWindow> m_titled;
    std::unique_ptr<MainDlgHosts> m_hosts;
    SpeakerMixer m_mixer;
    vx::ProgramLog m_programLog;
    NetManager* m_netManager = nullptr;
    CCameoPanel m_cameoPanel;
    TileSurface m_fullScreenSurface;
    BitmapSlider* m_volumeSlider = nullptr;

    QString m_titleFace;
    QString m_secondFace;
    QFont m_dialogFont;
    std::array<QBrush, kBrushCount> m_brushes;

    // Child dialogs and windows.
    CDVRList* m_dvrList = nullptr;
    VXBackupDlg* m_backupDlg = nullptr;
    CDVRSetupDlg* m_setupDlg = nullptr;
    CDlgAdjust* m_adjust = nullptr;
    CDlgAlarm* m_alarm = nullptr;
    CDlgAudio* m_audio = nullptr;
    CSearchControl* m_searchControl = nullptr;
    CMsgDlg* m_waitBox = nullptr;
    CSearchMulti* m_searchMulti = nullptr;
    std::array<CSearchView*, kSearchViewCount> m_searchViews{};
    CSearchView* m_sharedView = nullptr;
    VXPlaybackDlg* m_playbackDlg = nullptr;
    SyncGroups m_sync;

    // Event actions and sounds.
    std::array<EventEntry, EventSetup::kEntryCount> m_events{};
    std::array<int, EventSetup::kEntryCount> m_eventFired{};
    std::array<std::string, kSoundNameCount> m_soundNames;
    int m_soundCount = 0;
    int m_popupHold = 0;

    // Skin.
    QImage m_background;
    std::map<int, SkinButton*> m_buttons;
    ToolTipCtrl* m_toolTip = nullptr;

    // Clock, split and timers.
    std::atomic<int> m_splitMode{7};   // read by the live engine's display thread
    int m_panelTab = 0;
    std::string m_timeText;
    std::string m_dateText;
    ClockText* m_timeLabel = nullptr;
    ClockText* m_dateLabel = nullptr;
    vx::CpuLoadMeter m_cpuMeter;
    std::map<int, std::unique_ptr<QBasicTimer>> m_timers;
    std::map<int, int> m_timerIntervals;

    // Reconnect worker and its queue.
    vx::CriticalSection m_connectLock;
    std::deque<ReconnectRequest*> m_reconnectQueue;
    std::thread m_worker;
    std::atomic<bool> m_workerRunning{false};

    std::atomic<int> m_closing{0};
    bool m_exitRunning = false;
    bool m_exitDone = false;
    bool m_inExec = false;
    bool m_ended = false;
    int m_endResult = 0;
};
