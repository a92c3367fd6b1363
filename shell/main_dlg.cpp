/*
 * Builds the main window in a fixed order, serves it while it runs and takes it down again.
 * OnInitDialog makes the settings, hosts, connection manager, panels and record windows, asks for
 * the login and starts the reconnect worker last. Requests from QueueConnect are served on that
 * worker, which posts the tile changes back to the UI thread. Event notices raise an alarm, timed
 * by one timer for its hold and one for its sound. OnCancel runs the exit sequence, and m_closing,
 * set there, is what stops the worker, the posted work and new alarms. The destructor frees the
 * rest and also copes with an exit sequence that did not run.
 */
#include "shell/main_dlg.h"

#include <QBasicTimer>
#include <QCloseEvent>
#include <QPointer>
#include <QPushButton>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "controls/bitmap_slider.h"
#include "controls/language_text.h"
#include "controls/shell_utils.h"
#include "controls/skin_button.h"
#include "link/net_engine.h"
#include "link/net_manager.h"
#include "link/net_request_host.h"
#include "link/record_services.h"
#include "link/search_panel_host.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "platform/fonts.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/sound.h"
#include "platform/uithread.h"
#include "record/backup_dlg.h"
#include "record/cgi_http_link.h"
#include "record/live_recorder.h"
#include "record/playback_dlg.h"
#include "record/search_control.h"
#include "record/search_multi.h"
#include "record/search_view.h"
#include "shell/dlg_adjust.h"
#include "shell/dlg_alarm.h"
#include "shell/dlg_audio.h"
#include "shell/live_print_module.h"
#include "shell/main_dlg_hosts.h"
#include "shell/msg_dlg.h"
#include "shell/vx_message_box.h"
#include "site/account.h"
#include "site/client_settings.h"
#include "site/dvr_list.h"
#include "site/dvr_setup_dlg.h"
#include "site/password_dlg.h"
#include "site/site_tree_ctrl.h"
#include "site/tree_config.h"
#include "site/vx_item_common.h"
#include "site/vx_item_dvr.h"

namespace {

// A playback pane's picture in the print module, shown modally.
void printPlaybackPane(QWidget* parent, const std::string& backupPath, const VXPlaybackDlg::PrintRequest& r) {
    // A pane without a picture opens no dialog at all.
    if (r.picture.isNull())
        return;
    PrintImageInfo info;
    // RGB32 has four bytes a pixel whatever the pane delivered, which makes the depth and size set
    // below hold.
    const QImage pic = r.picture.convertToFormat(QImage::Format_RGB32);
    info.width = pic.width();
    info.height = pic.height();
    info.bitsPerPixel = 32;
    info.pictureSize = info.width * info.height * 4;
    info.picture.resize(std::size_t(info.pictureSize));
    // Copied row by row, since the record's rows must follow each other at width x 4 bytes.
    for (int y = 0; y < info.height; ++y)
        std::memcpy(info.picture.data() + std::size_t(y) * std::size_t(info.width) * 4, pic.constScanLine(y),
                    std::size_t(info.width) * 4);
    info.zoomX = info.zoomY = float(r.zoom);
    info.panX = r.pan.x();
    info.panY = r.pan.y();
    // Nothing is put between the two parts, so the backup path has to end with a separator:
    // "D:/Rec/" gives "D:/Rec/Image".
    info.imageFolder = PrintImageInfo::Field(backupPath + "Image");
    info.recorderName = PrintImageInfo::Field(r.recorderName);
    info.recorderAddress = PrintImageInfo::Field(r.address);
    info.cameraName = PrintImageInfo::Field(r.cameraName);
    info.dateTime = PrintImageInfo::Field(r.dateTime);
    info.events = PrintImageInfo::Field(r.kind);
    info.cameraInput = PrintImageInfo::Field(r.channel);
    CLivePrintModule dlg(parent);
    dlg.SetImage(info);
    dlg.DoModal();
}

} // namespace

namespace {

// Set by the constructor and cleared by the destructor; atomic because Instance() may be asked
// from other threads.
std::atomic<CMainDlg*> g_mainDlg{nullptr};

std::mutex& traceLock() {
    static std::mutex m;
    return m;
}
CMainDlg::TraceHook& traceHook() {
    static CMainDlg::TraceHook hook;
    return hook;
}

constexpr const char* kRegistryKey = "Software\\VELK_PRO";
constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 768;
// Values are COLORREF, with red in the lowest byte: 0xC2956A is red 0x6A, green 0x95, blue 0xC2.
// The position is the index into m_brushes, so reordering changes which brush gets which colour.
constexpr vx::COLORREF kBrushColours[CMainDlg::kBrushCount] = {
    0xB5B5B5, 0x808080, 0xFFFFFF, 0x8B8B8B, 0x646464, 0x7C7C7C, 0xC5C5C5, 0xC2956A, 0x000000, 0x7C5335,
};
constexpr int kVolumeSlider = 1190;
constexpr int kLiveAudioButton = 1033;

int atoiText(const std::string& s) { return std::atoi(s.c_str()); }

} // namespace

CMainDlg::CMainDlg(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint) {
    setObjectName(QString::number(kDialogId));
    // The install folder the registry may replace: the program folder.
    m_installDir = vx::paths::programDir() + "/";
    // Instance() answers from here on, long before OnInitDialog has filled the members, so users
    // must expect null for the tree, the manager and the dialogs.
    g_mainDlg = this;
    m_paintBackground = 1;
    m_logoType = 0;
    m_dateType = 0;
    m_closing = 0;
    m_searchViews.fill(nullptr);
    m_playbackActive = 0;
    m_mixer.Open();
}

CMainDlg::~CMainDlg() {
    m_titled.reset();   // no message reaches a window that is going
    // Must be set before the join: the worker leaves its loops only when it sees this flag. The
    // join in turn comes before the tree and the manager are taken apart, since the worker uses
    // both.
    m_closing = 1;
    if (m_worker.joinable())
        m_worker.join();
    if (!m_exitDone && m_netManager) {
        // Gone without the exit sequence: leave no recorder or engine behind.
        m_netManager->DisconnectAll();
        NetEngineShutdown();
    }
    // The recorders' workers ask the hosts below until they notice the
    // disconnect; none of them runs on when the hosts go.
    if (VXItemCommon* root = GetTreeRoot()) {
        std::vector<VXItemCommon*> recorders;
        root->CollectItems(kItemDvr, recorders);
        for (VXItemCommon* r : recorders)
            static_cast<VXItemDVR*>(r)->GetNetServer().JoinEndedWorkers(kWorkerEndWaitMs);
    }
    // Cleared while the host object still exists: m_hosts is a member and is destroyed only after
    // this body.
    SetNetServerHost(nullptr);
    SetNetRequestHost(nullptr);
    SetTreeItemHost(nullptr);
    SetSiteTreeHost(nullptr);
    SetLiveTileHost(nullptr);
    SetSearchPanelHost(nullptr);
    SetBackupHost(nullptr);
    SetRemoteSetupHost(nullptr);
    releaseRecordWindows();
    delete m_netManager;
    m_netManager = nullptr;
    SetLiveAudioHost(nullptr);
    vx::sound::StopSoundFile();
    m_mixer.Close();
    // No lock is needed, as the worker has been joined. Requests it did not take still belong to
    // the queue.
    for (ReconnectRequest* r : m_reconnectQueue)
        delete r;
    m_reconnectQueue.clear();
    CMainDlg* self = this;
    // Clears the global only if it still names this window, so a window made later keeps its
    // place. The exchange needs a variable it can write to, hence the copy of this.
    g_mainDlg.compare_exchange_strong(self, nullptr);
    // The program log ends with its member; the child windows go with the
    // window itself.
}

CMainDlg* CMainDlg::Instance() { return g_mainDlg.load(); }

void CMainDlg::SetTraceHookForTests(TraceHook hook) {
    std::lock_guard<std::mutex> lk(traceLock());
    traceHook() = std::move(hook);
}

void CMainDlg::trace(const char* step) {
    // The hook is copied under the lock and called without it, so a hook may itself set or remove
    // the hook.
    TraceHook hook;
    {
        std::lock_guard<std::mutex> lk(traceLock());
        hook = traceHook();
    }
    if (hook)
        hook(step);
}

VXItemCommon* CMainDlg::GetTreeRoot() const {
    CSiteTree* tree = GetDvrListTree();
    return tree ? tree->GetRootItem() : nullptr;
}

CSiteTree* CMainDlg::GetDvrListTree() const { return m_dvrList ? m_dvrList->GetTree() : nullptr; }

VXLiveControl* CMainDlg::GetLiveControl() const { return m_netManager ? m_netManager->GetLiveControl() : nullptr; }

const std::string& CMainDlg::GetSoundName(int n) const {
    static const std::string none;
    // An index out of range gives a shared empty text that lives as long as the process, so the
    // reference stays valid.
    return n >= 0 && n < m_soundCount ? m_soundNames[static_cast<std::size_t>(n)] : none;
}

const EventEntry& CMainDlg::GetEventEntry(int n) const {
    // An index out of range answers entry 0 and not an empty entry; a caller that must tell them
    // apart has to check the index first.
    return m_events[static_cast<std::size_t>(n < 0 || n >= EventSetup::kEntryCount ? 0 : n)];
}

// ---- start-up ----------------------------------------------------------------

int CMainDlg::DoModal() {
    OnInitDialog();
    // A refused login ends the dialog inside OnInitDialog, before any loop runs, and exec() must
    // then not be entered.
    if (m_ended)
        return m_endResult;
    // Tells endDialog whether there is a loop to leave.
    m_inExec = true;
    const int r = exec();
    m_inExec = false;
    return m_ended ? m_endResult : r;
}

void CMainDlg::readInstallDir() {
    std::string dir;
    // Without a value, or with an empty one, the program folder from the constructor stays. The
    // folder must end with a slash in both cases, because file names are appended to it directly.
    if (vx::ReadRegistryString(vx::HKEY_LOCAL_MACHINE, kRegistryKey, "InstallDir", dir) && !dir.empty()) {
        dir = vx::paths::toNative(dir);
        if (dir.back() != '/')
            dir += '/';
        m_installDir = dir;
    }
}

void CMainDlg::readDisplayOptions() {
    // A missing value and a text without a number both read as 0.
    auto number = [](const char* name) {
        std::string v;
        return vx::ReadRegistryString(vx::HKEY_LOCAL_MACHINE, kRegistryKey, name, v) ? atoiText(v) : 0;
    };
    m_logoType = number("LogoType");
    m_dateType = number("DateType");
    m_dualType = number("DualType");
}

// Later steps rely on earlier ones, so the order matters, and the trace names let a test follow
// it. The result is true even after a refused login; DoModal looks at m_ended instead.
bool CMainDlg::OnInitDialog() {
    trace("init");
    readInstallDir();
    trace("install_dir");
    m_configLibrary = vx::LoadLibrary("Dorvik.dll");  // a failed load shows itself at first use
    trace("config_library");
    readDisplayOptions();
    trace("display_options");
    m_language = std::make_unique<vx::LanguageText>();
    m_language->SetPath(vx::paths::resolve(m_installDir + "Script.txt"));
    trace("language_table");
    // Faces and the dialog font.
    const std::string key = "SYSTEM_FONT";
    const std::string face = m_language->GetText(key);
    m_titleFace = face == key ? QString::fromLatin1(kDefaultFace) : QString::fromStdString(face);
    m_secondFace = m_titleFace;
    m_dialogFont = vx::fonts::fromPoints(QString::fromLatin1(kDefaultFace), 10);
    setFont(m_dialogFont);
    trace("fonts");

    // Volume slider, hidden until the caption is set.
    m_volumeSlider = new BitmapSlider(this, kVolumeSlider);
    m_volumeSlider->setObjectName(QString::number(kVolumeSlider));
    m_volumeSlider->LoadChannelPictures(221, 222);
    m_volumeSlider->LoadThumbPictures(135, 136);
    m_volumeSlider->SetMargins(0, 19, 0, 0);
    m_volumeSlider->SetRange(0, 14);
    m_volumeSlider->hide();
    std::uint32_t volume = 0;
    // The range has 15 positions and a step is 4096: a volume of 40960 gives position 10. A mixer
    // that cannot be read shows 0.
    m_volumeSlider->SetPos(m_mixer.GetVolume(&volume) ? static_cast<int>(volume / 4096) : 0);
    m_volumeSlider->move(862, 607);
    m_volumeSlider->resize(m_volumeSlider->sizeHint());
    trace("volume_slider");

    // Event state and the brushes.
    m_eventHoldEnded = 0;
    m_popupHold = 0;
    m_currentAlarm = 999;
    for (int i = 0; i < kBrushCount; ++i)
        m_brushes[static_cast<std::size_t>(i)] = QBrush(vx::toQColor(kBrushColours[i]));
    trace("brushes");
    for (int i = 0; i < kSearchViewCount; ++i)
        m_sync.ClearSearchMode(i);
    m_eventFired.fill(0);
    trace("flags");
    // The desktop's window-drag setting belongs to the user: left alone.

    // Caption, then the title other programs address.
    setWindowTitle(QString::fromLatin1(kCaptionStart));
    // Messages can arrive from here on, before the tree and the setup dialog exist, which is why
    // OnWindowMessage tests both for null.
    m_titled = std::make_unique<vx::TitledWindow>(
        kCaptionStart, [this](vx::UINT m, vx::WPARAM w, vx::LPARAM l) { return OnWindowMessage(m, w, l); }, this);
    m_volumeSlider->show();
    setWindowTitle(QString::fromLatin1(kTitle));
    m_titled->setTitle(kTitle);
    trace("caption");

    // Placement, off the screen too when asked.
    int left, top;
    // A single argument is a test switch and no position. Without a position the window is
    // centred: on 1920 x 1080 it goes to left 448, top 156. Given values are taken as they are,
    // negative ones included.
    if (m_args.size() < 2) {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QSize s = screen ? screen->geometry().size() : QSize(kWindowWidth, kWindowHeight);
        left = s.width() / 2 - kWindowWidth / 2;
        top = s.height() / 2 - kWindowHeight / 2;
    } else {
        left = atoiText(m_args[0]);
        top = atoiText(m_args[1]);
    }
    setGeometry(left, top, kWindowWidth, kWindowHeight);
    m_layoutShift = 0;
    trace("position");

    VXMessageBox::Instance();
    trace("notify_box");
    m_clientSettings = std::make_unique<ClientSettings>();
    m_clientSettings->Init(m_installDir);
    trace("client_settings");
    // The wall, at its final size before the live engine makes its
    // renderer on it.
    m_cameoPanel.setParent(this);
    m_cameoPanel.Place(32, 33, 770, 548);
    m_cameoPanel.show();
    trace("wall_place");

    // The connection manager with the engines; the hosts they ask.
    m_hosts = std::make_unique<MainDlgHosts>(*this);
    // Registered before the manager is created, so the first question of an engine already finds
    // its host. The destructor sets each of these globals back to null; one added here needs the
    // same there.
    SetNetServerHost(m_hosts.get());
    SetTreeItemHost(m_hosts.get());
    SetSiteTreeHost(m_hosts.get());
    SetLiveAudioHost(m_hosts.get());
    SetNetRequestHost(m_hosts.get());
    SetLiveTileHost(m_hosts.get());
    SetSearchPanelHost(m_hosts.get());
    SetBackupHost(m_hosts.get());
    SetRemoteSetupHost(m_hosts.get());
    m_cameoPanel.SetHost(m_hosts.get());
    // The live engine makes its recorder when it starts.
    VXLiveRecorder::Install();
    // Web-CGI recorders connect over the HTTP link.
    CCgiHttpLink::Install();
    m_netManager = new NetManager();
    m_netManager->SetLiveHosts(m_hosts.get(), m_hosts.get());
    m_netManager->Init();
    trace("net_manager");

    UpdateClockTexts();
    trace("clock");
    m_cameoPanel.SetLiveControl(m_netManager->GetLiveControl());
    m_cameoPanel.Init();
    trace("wall_init");
    m_programLog.Start(m_installDir);
    trace("program_log");
    // Child dialogs.
    m_dvrList = new CDVRList(this);
    m_dvrList->Create();
    m_backupDlg = new VXBackupDlg(this);
    // The record code finds its windows through these shared slots. releaseRecordWindows empties a
    // slot before it deletes the window in it.
    GetRecordWindows().backupDlg = m_backupDlg;
    m_setupDlg = new CDVRSetupDlg(this);
    m_setupDlg->Create(m_installDir, m_configLibrary, m_language.get());
    trace("child_dialogs");

    // The panels.
    m_adjust = new CDlgAdjust(this);
    m_adjust->Attach(&m_cameoPanel, m_netManager->GetLiveControl(), m_language.get());
    m_adjust->Create(this);
    m_adjust->SetSkinFolder(m_installDir + "Resource\\Orvanta\\Adjust\\");
    m_alarm = new CDlgAlarm(this);
    m_alarm->Create(this);
    m_alarm->SetSkinFolder(m_installDir + "Resource\\Orvanta\\Alarm\\");
    m_audio = new CDlgAudio(this);
    m_audio->Create(this);
    m_audio->LoadSkin(m_installDir + "Resource\\Orvanta\\Audio\\", m_language.get());
    trace("panels");

    m_searchControl = new CSearchControl(this);
    m_searchControl->hide();
    m_waitBox = new CMsgDlg(this);
    m_waitBox->CreateBox(this);
    trace("search_control_wait_box");

    LoadSkin(m_installDir + "Resource\\Orvanta\\");
    connectCommands();
    trace("skin");
    SelectPanelTab(0);
    trace("panel_tab");
    UpdateClockTexts();
    SetTimer(kTimerClock, 1000);
    trace("clock_timer");
    m_searchMulti = new VXSearchMulti(this);
    GetRecordWindows().searchMulti = m_searchMulti;
    trace("search_multi");
    for (int i = 0; i < kSearchViewCount; ++i) {
        auto* view = new VXSearchView();
        // The number given to Init is also the slot below, so view and tile keep the same index.
        view->Init(i);
        m_searchViews[static_cast<std::size_t>(i)] = view;
        GetRecordWindows().tileViews[i] = view;
    }
    auto* shared = new VXSearchView();
    shared->Init(VXSearchView::kSharedView);
    m_sharedView = shared;
    GetRecordWindows().sharedView = m_sharedView;
    GetRecordWindows().searchFlags = &m_sync;
    trace("search_views");
    SetSplitMode(7, 0, 0);
    trace("split_mode");
    // Administrator login; anything but OK ends the program.
    m_loggedIn = 1;
    trace("login");
    {
        CPasswordDlg login(vx::paths::resolve(m_installDir + account::kFileName), this);
        if (login.DoModal() != vx::IDOK) {
            // Set before OnCancel, which would otherwise ask whether to end the program.
            m_loggedIn = 0;
            OnCancel();
        }
    }
    // Also true when an exit request arrived while the login was shown. The worker and the
    // playback window are then not created.
    if (m_closing)
        return true;   // the program is ending: nothing more to start

    readEventSetup();
    trace("event_setup");
    if (SkinButton* b = Button(kLiveAudioButton))
        b->setGeometry(820, 605, 36, 36);
    trace("live_audio_button");
    m_playbackDlg = new VXPlaybackDlg(this);
    GetRecordWindows().playbackDlg = m_playbackDlg;
    // The handler holds this and reads m_playbackDlg when called, so releaseRecordWindows removes
    // it before that window is deleted.
    VXPlaybackDlg::SetPrintHandler([this](const VXPlaybackDlg::PrintRequest& r) {
        printPlaybackPane(m_playbackDlg, m_hosts->BackupPath(), r);
    });
    trace("playback_window");
    // Set here and not in the thread: an exit right after the start could otherwise read false and
    // disconnect while the worker is just beginning.
    m_workerRunning = true;
    m_worker = std::thread([this] { connectWorker(); });
    trace("reconnect_worker");
    return true;
}


void CMainDlg::readEventSetup() {
    const EventSetup setup = ReadEventSetup(vx::paths::resolve(m_installDir + "EventSetup.ini"));
    m_events = setup.entries;
    m_popupHold = setup.popupHold;
    // Never more names than the table holds, whatever the file says.
    m_soundCount = std::min<int>({setup.soundCount, static_cast<int>(setup.soundNames.size()), kSoundNameCount});
    // A negative count from the file would come out as the smallest value above.
    if (m_soundCount < 0)
        m_soundCount = 0;
    // Runs over the whole table, so names beyond the count are emptied and none stays from an
    // earlier reading.
    for (int k = 0; k < kSoundNameCount; ++k)
        m_soundNames[static_cast<std::size_t>(k)] =
            k < m_soundCount ? setup.soundNames[static_cast<std::size_t>(k)] : std::string();
}

void CMainDlg::releaseRecordWindows() {
    // Each slot is emptied before its object is deleted, so a later reader finds null and not a
    // dead pointer. The compare leaves a slot alone if something else has been put there since.
    RecordWindows& rw = GetRecordWindows();
    const SearchFlagTable* flags = &m_sync;
    rw.searchFlags.compare_exchange_strong(flags, nullptr);
    for (int i = 0; i < kSearchViewCount; ++i) {
        CSearchView* v = m_searchViews[static_cast<std::size_t>(i)];
        // A separate copy, because a failed compare overwrites it with the slot's content, while v
        // is still needed for the delete.
        CSearchView* expected = v;
        rw.tileViews[i].compare_exchange_strong(expected, nullptr);
        delete v;
        m_searchViews[static_cast<std::size_t>(i)] = nullptr;
    }
    auto drop = [](auto& slot, auto*& p) {
        auto* expected = p;
        slot.compare_exchange_strong(expected, nullptr);
        delete p;
        p = nullptr;
    };
    drop(rw.sharedView, m_sharedView);
    drop(rw.searchMulti, m_searchMulti);
    // Written out and not passed to drop, since the slot holds the base class and the expected
    // value must have exactly the slot's type.
    if (m_backupDlg) {
        CDVRBackupDlg* expected = m_backupDlg;
        rw.backupDlg.compare_exchange_strong(expected, nullptr);
        delete m_backupDlg;
        m_backupDlg = nullptr;
    }
    if (m_playbackDlg) {
        CPlaybackDlg* expected = m_playbackDlg;
        rw.playbackDlg.compare_exchange_strong(expected, nullptr);
        VXPlaybackDlg::SetPrintHandler({});
        delete m_playbackDlg;
        m_playbackDlg = nullptr;
    }
}

// ---- services ----------------------------------------------------------------------

bool CMainDlg::exitSaveAllowed() const {
    // A file that was there at start-up but could not be read whole is
    // never replaced by the tree we made without it.
    CSiteTree* tree = GetDvrListTree();
    // Without a tree nothing may be saved either.
    return tree && MaySaveOverTreeFile(tree->GetLoadStatus());
}

void CMainDlg::SaveTreeConfig() {
    // No tree, or one that may not replace the file, means that nothing is written and no change
    // is announced.
    VXItemCommon* root = GetTreeRoot();
    if (!root || !exitSaveAllowed())
        return;
    root->SaveTreeConfig(m_installDir + kTreeFileName);
    // Which screen of a two-screen installation this client serves is not
    // recorded anywhere else: DualType 2 counts as the second one.
    VXItemCommon::NotifyTreeChanged(m_dualType != 0, m_dualType >= 2 ? 1 : 0);
}

void CMainDlg::QueueConnect(VXItemDVR* item, const int tiles[16], int playbackMode) {
    // Filled before the lock is taken, to hold it briefly. From the push on, the queue owns the
    // request; the worker or the destructor deletes it. The item is only pointed to.
    auto* r = new ReconnectRequest();
    r->item = item;
    // The index is the camera and the value its tile. Without a list all are -1, so the recorder
    // is reconnected but put on no tile.
    for (int k = 0; k < 16; ++k)
        r->tiles[k] = tiles ? tiles[k] : -1;
    r->playbackMode = playbackMode;
    vx::CriticalSectionLock lk(m_connectLock);
    m_reconnectQueue.push_back(r);
}

std::size_t CMainDlg::ReconnectQueueLength() {
    vx::CriticalSectionLock lk(m_connectLock);
    return m_reconnectQueue.size();
}

vx::LRESULT CMainDlg::OnWindowMessage(vx::UINT msg, vx::WPARAM wParam, vx::LPARAM lParam) {
    switch (msg) {
    case kMsgReloadTree:
        if (VXItemCommon* root = GetTreeRoot())
            root->ReloadTreeConfig(m_installDir + kTreeFileName);
        trace("reload_tree");
        return 0;
    case kMsgConfigLibrary:
        trace(("config_library_request " + std::to_string(wParam) + " " + std::to_string(lParam)).c_str());
        if (m_setupDlg && wParam == 4)
            m_setupDlg->RequestSystemLog();
        else if (m_setupDlg && wParam == 5)
            m_setupDlg->RestartRecorder();
        return 0;
    case kMsgExitWithoutQuestion:
        // Makes OnCancel skip its question.
        m_loggedIn = 0;
        // The sender gets its answer at once; the exit runs from the loop.
        QMetaObject::invokeMethod(this, [this] { OnCancel(); }, Qt::QueuedConnection);
        return 0;
    default:
        return 0;
    }
}

// ---- exit ----------------------------------------------------------------------------

void CMainDlg::pumpTimes(int times, std::uint32_t sleepMs) {
    // Keeps the UI thread's queued work going while it waits: 51 rounds of 10 ms are about half a
    // second.
    for (int i = 0; i < times; ++i) {
        vx::PumpMessages();
        vx::Sleep(sleepMs);
    }
}

// Close button, Escape, a refused login and the exit message all end up here. The order matters:
// the worker stops first so that it cannot reconnect, the tree is saved before the connections go,
// and the engine is shut down after its threads have had time to end. The waits pump messages, so
// other handlers, this one included, can be entered meanwhile.
void CMainDlg::OnCancel() {
    if (m_exitRunning || m_ended)
        return;
    if (m_loggedIn == 1) {
        trace("exit_question");
        const int answer = vx::MessageBox(this, m_language->GetQText("EXIT_QUESTION"),
                                          m_language->GetQText("EXIT_PROGRAM"), vx::MB_YESNO);
        // Asked again because the box runs its own message loop, in which another exit may have
        // started.
        if (answer != vx::IDYES || m_exitRunning || m_ended)
            return;
    }
    // Not reset: once past the question, the exit cannot be called off or started twice.
    m_exitRunning = true;

    if (m_playbackDlg)
        m_playbackDlg->OnBnClickedPause();
    trace("pause_playback");
    if (m_waitBox) {
        m_waitBox->StartProgress(999, m_language->GetText("PLEASE_WAIT"), 1, 3);
        m_waitBox->CancelButton()->hide();
        // The user can neither cancel nor close the box while the exit runs.
        m_waitBox->setEnabled(false);
    }
    trace("wait_box");
    m_closing = 1;
    trace("closing");
    // No reconnect attempt may outlast the disconnects below.
    vx::PumpUntil([this] { return !m_workerRunning.load(); }, kReconnectEndWaitMs, 10);
    if (exitSaveAllowed())
        SaveTreeConfig();
    trace("save_tree");
    if (m_netManager)
        m_netManager->DisconnectAll();
    trace("disconnect_all");
    VXLiveControl* live = GetLiveControl();
    // Bounded: an engine whose threads never ran never reports their end.
    vx::PumpUntil([live] { return !live || live->ThreadsEnded() != 0; }, kThreadsEndedWaitMs, 50);
    trace("threads_ended");
    NetEngineShutdown();
    trace("engine_shutdown");
    pumpTimes(51, 10);
    hide();
    pumpTimes(51, 10);
    trace("hidden");
    KillTimer(kTimerClock);
    KillTimer(kTimerEventHold);
    KillTimer(kTimerEventSound);
    trace("timers_killed");
    if (m_waitBox && m_waitBox->m_expected > 0) {
        m_waitBox->m_finished = m_waitBox->m_expected.load();
        m_waitBox->StepProgress("");
    }
    trace("wait_box_closed");
    // Tells the destructor that the connections and the engine are already down, so it does not
    // end them a second time.
    m_exitDone = true;
    endDialog(vx::IDCANCEL);
    trace("end_dialog");
}

void CMainDlg::endDialog(int result) {
    // Set before the prompts are rejected. A login closed here returns into OnInitDialog, which
    // calls OnCancel again, and that call must find the exit already under way.
    m_ended = true;
    m_endResult = result;
    // Prompts this window owns (the login) end with it.
    for (QDialog* d : findChildren<QDialog*>())
        if (d->isVisible() && d->windowModality() != Qt::NonModal)
            d->reject();
    // Before exec() there is no loop to leave; DoModal then sees m_ended.
    if (m_inExec)
        done(result);
}

void CMainDlg::closeEvent(QCloseEvent* e) {
    // Qt must not close the window by itself, as the question may be answered with no. The window
    // goes when endDialog runs.
    e->ignore();
    OnCancel();
}

// QDialog calls this for Escape, which would otherwise close the window without the exit sequence.
// done() does not come through here, so endDialog cannot loop back.
void CMainDlg::reject() { OnCancel(); }

void CMainDlg::accept() { OnOK(); }

// ---- timers ----------------------------------------------------------------------------

void CMainDlg::SetTimer(int id, int intervalMs) {
    // An id that already runs is restarted with the new period.
    auto& t = m_timers[id];
    if (!t)
        t = std::make_unique<QBasicTimer>();
    // The period as asked for, before scaling; TimerInterval still reports it after KillTimer.
    m_timerIntervals[id] = intervalMs;
    // Periods follow the test time scale like every other wait.
    const double scaled = double(intervalMs) * vx::timeScale();
    // 1000 ms at a scale of 0.01 becomes 10 ms. The floor of 1 matters because a period of 0 would
    // fire whenever the loop is idle.
    t->start(std::max(1, static_cast<int>(scaled)), Qt::PreciseTimer, this);
}

int CMainDlg::TimerInterval(int id) const {
    auto it = m_timerIntervals.find(id);
    return it == m_timerIntervals.end() ? 0 : it->second;
}

void CMainDlg::KillTimer(int id) {
    auto it = m_timers.find(id);
    // Stopped but left in the map, so a handler called from the loop in timerEvent can stop its
    // own timer.
    if (it != m_timers.end() && it->second)
        it->second->stop();
}

bool CMainDlg::TimerRunning(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second && it->second->isActive();
}

void CMainDlg::timerEvent(QTimerEvent* e) {
    for (auto& [id, t] : m_timers)
        if (t && t->timerId() == e->timerId()) {
            // The loop is left straight after the handler, which may have added timers to the map.
            OnTimer(id);
            return;
        }
    QDialog::timerEvent(e);
}

// ---- reconnect worker -------------------------------------------------------------------

bool CMainDlg::reconnectGoesOn(VXItemDVR* item) {
    // Tested before the tree lock, so a worker asked to stop does not first wait for the tree.
    if (m_closing)
        return false;
    // Recorder items that leave the tree are kept until the process ends,
    // so the pointer stays good; a request for one that left is dropped.
    std::lock_guard<vx::CriticalSection> g(VXItemCommon::GetTreeLock());
    VXItemCommon* root = GetTreeRoot();
    if (!item || !root || !VXItemCommon::IsLiveItem(item))
        return false;
    std::vector<VXItemCommon*> recorders;
    root->CollectItems(kItemDvr, recorders);
    // Compared by address: an item that still exists but no longer hangs under the root ends its
    // request too.
    return std::find(recorders.begin(), recorders.end(), item) != recorders.end();
}

bool CMainDlg::reconnectPause(VXItemDVR* item, int n) {
    // Slices of 100 ms with a check before each and one at the end: n = 10 waits about a second,
    // yet gives up within roughly 100 ms of an exit or of the recorder's removal.
    for (int i = 0; i < n; ++i) {
        if (!reconnectGoesOn(item))
            return false;
        vx::Sleep(100);
    }
    return reconnectGoesOn(item);
}

void CMainDlg::connectWorker() {
    while (!m_closing) {
        bool empty;
        {
            vx::CriticalSectionLock lk(m_connectLock);
            empty = m_reconnectQueue.empty();
        }
        if (empty) {
            // An empty queue is looked at about once a second, with the exit flag read every 100
            // ms.
            for (int i = 0; i < 10 && !m_closing; ++i)
                vx::Sleep(100);
            continue;
        }
        // Five seconds pass before a request is taken, which gives a dropped recorder time to come
        // back. The lock is not held, so QueueConnect is not held up.
        for (int i = 0; i < 50 && !m_closing; ++i)
            vx::Sleep(100);
        if (m_closing)
            break;
        std::unique_ptr<ReconnectRequest> request;
        {
            vx::CriticalSectionLock lk(m_connectLock);
            // Checked again, since the lock was released during the wait.
            if (m_reconnectQueue.empty())
                continue;
            // Ownership moves from the queue to the pointer, which deletes the request after it
            // has been served.
            request.reset(m_reconnectQueue.front());
            m_reconnectQueue.pop_front();
        }
        // Served outside the lock and one at a time: a recorder that stays unreachable keeps the
        // requests behind it waiting.
        serveReconnect(*request);
    }
    // The last thing the thread does, as OnCancel waits for it before it disconnects.
    m_workerRunning = false;
}

void CMainDlg::serveReconnect(const ReconnectRequest& request) {
    VXItemDVR* item = request.item;
    if (!reconnectGoesOn(item))
        return;
    VXNetServer& server = item->GetNetServer();
    if (server.IsConnected())
        return;   // a request before this one brought it back
    NetManager* manager = m_netManager;
    // Goes on without a limit on attempts. It ends when the recorder is back, its automatic
    // reconnect is switched off, it leaves the tree or the program closes.
    while (server.GetNoAutoReconnect() != 1) {
        if (!reconnectGoesOn(item))
            return;
        if (!manager || manager->Connect(&server) < 0) {
            // Paced like a refusal, not tried again at once.
            if (!reconnectPause(item, 10))
                return;
            continue;
        }
        bool done = false, retry = false;
        // 2000 polls of 30 ms give one attempt about a minute. Success needs both login and status
        // at 1 or more; a negative login of -1 or -2 or a lost connection asks for another
        // attempt.
        for (int poll = 0; poll < 2000 && !done && !retry; ++poll) {
            vx::Sleep(30);
            int login = 0, status = 0;
            server.GetLoginState(&login, &status);
            if (login == -2) {
                vx::Sleep(100);
                server.Disconnect();
                retry = true;
            } else if (login == -1 || !server.IsConnected()) {
                vx::Sleep(100);
                server.GetLoginState(&login, &status);
                server.Disconnect();
                retry = true;
            } else if (login >= 1 && status >= 1) {
                done = true;
            } else if (!reconnectGoesOn(item)) {
                // Leaves both flags false, so the branch for the time-out below also handles this
                // case.
                break;
            }
        }
        if (done) {
            if (m_closing) {
                // The exit's disconnects may have run already.
                manager->Disconnect(&server);
                return;
            }
            server.SetReconnectWhenDropped(true);
            placeReconnected(request, server.GetPeerIndex());
            return;
        }
        // With retry set the connection was already dropped inside the poll loop.
        if (!retry) {
            // Time-out, or the program closing, or the recorder gone.
            manager->Disconnect(&server);
            if (!reconnectGoesOn(item))
                return;
        }
        // About a second between attempts, so a recorder that refuses at once is not flooded.
        if (!reconnectPause(item, 10))
            return;
    }
}

void CMainDlg::placeReconnected(const ReconnectRequest& request, int peer) {
    // The wall and the playback window belong to the UI thread.
    QPointer<CMainDlg> self(this);
    VXItemDVR* item = request.item;
    // Copied, because the request is deleted as soon as the worker is done with it, which may be
    // before the posted function runs.
    std::array<int, 16> tiles;
    std::copy(std::begin(request.tiles), std::end(request.tiles), tiles.begin());
    const int playbackMode = request.playbackMode;
    vx::ui::post([self, item, tiles, playbackMode, peer] {
        // All is checked again on the UI thread: between posting and running, the window may have
        // been deleted, which empties the QPointer, or the exit begun, or the recorder left the
        // tree.
        if (!self || self->m_closing || !self->reconnectGoesOn(item))
            return;
        VXNetServer& server = item->GetNetServer();
        if (!server.IsConnected() || server.GetPeerIndex() != peer)
            return;   // dropped again meanwhile: its next request places it
        // tiles[2] = 5 puts camera 2 on tile 5. An entry of -1 or one beyond the wall is skipped.
        for (int k = 0; k < 16; ++k)
            if (tiles[static_cast<std::size_t>(k)] >= 0 && tiles[static_cast<std::size_t>(k)] < kCameoCount)
                self->m_cameoPanel.AssignCamera(tiles[static_cast<std::size_t>(k)], peer, k, 0);
        if (self->m_playbackActive && playbackMode == 1 && self->m_playbackDlg)
            self->m_playbackDlg->SetDvr(peer);
        if (VXLiveControl* live = self->GetLiveControl())
            live->RedrawAll();
    });
}

// ---- event actions ----------------------------------------------------------------------

int CMainDlg::GetEventFired(int n) const {
    return n >= 0 && n < EventSetup::kEntryCount ? m_eventFired[static_cast<std::size_t>(n)] : 0;
}

int CMainDlg::EventHoldMs(int dwell) {
    // Index 0 stands for one second; a hand-edited file stays within 0-6.
    dwell = std::clamp(dwell, 0, 6);
    // Half a second is added to every hold: index 0 gives 1500 ms, 3 gives 15500, and 9 is first
    // cut to 6 and gives 30500.
    return (dwell == 0 ? 1000 : dwell * 5000) + 500;
}

void CMainDlg::OnEventPopup(const CameraEventNotice& n) {
    if (m_closing)
        return;   // the exit has stopped the timers for good
    // First pass: entries for this recorder and camera are marked fired or not, while those of
    // other cameras keep their mark. The second pass then looks for the first fired entry in the
    // whole table.
    for (int i = 0; i < EventSetup::kEntryCount; ++i) {
        const EventEntry& e = m_events[static_cast<std::size_t>(i)];
        if (e.recorderName != n.recorderName || e.camera != n.camera)
            continue;
        // Kinds other than all, motion and sensor name no event.
        const bool off = (e.eventKind == 1 && n.motion == 0 && n.sensor == 0) ||
                         (e.eventKind == 2 && n.motion == 0) || (e.eventKind == 3 && n.sensor == 0) ||
                         e.eventKind < 1 || e.eventKind > 3;
        // An entry for motion (kind 2) with motion 1 on tile 3 gets 1; with tile -1, a camera not
        // on the wall, it gets 0.
        m_eventFired[static_cast<std::size_t>(i)] = off ? 0 : (n.tile != -1 ? 1 : 0);
    }
    int top = -1;
    for (int i = 0; i < EventSetup::kEntryCount && top < 0; ++i)
        if (m_eventFired[static_cast<std::size_t>(i)] == 1)
            top = i;
    if (top >= 0) {
        const EventEntry& e = m_events[static_cast<std::size_t>(top)];
        // The first fired entry has priority. If entry 2 of another camera is still fired when
        // this notice fires entry 5, top is 2, and the notice neither changes the alarm nor
        // restarts its timers.
        if (e.recorderName == n.recorderName && e.camera == n.camera && n.tile >= 0 && n.tile < kCameoCount) {
            // Both timers start afresh, so a repeated notice for the leading entry prolongs the
            // hold.
            KillTimer(kTimerEventHold);
            KillTimer(kTimerEventSound);
            m_currentAlarm = top;
            // A new hold runs: the one that ended before it restores nothing.
            m_eventHoldEnded = 0;
            playEventSound(top);
            SetTimer(kTimerEventHold, EventHoldMs(e.dwellIndex));
            SetTimer(kTimerEventSound, kEventSoundRepeatMs);
            m_cameoPanel.SelectCameo(n.tile, 1, 0);
            SetSplitMode(0, 0, 0);
            return;
        }
    }
    // Reached when this notice started no alarm. The timer only sets the flag, so the earlier
    // layout returns with the first such notice after the hold and not at the moment it ends.
    if (m_eventHoldEnded == 1) {
        // Another split mode means the layout was changed during the hold, and then it is left as
        // it is.
        if (GetSplitMode() == 0 && m_popupHold == 0)
            SetSplitMode(m_cameoPanel.GetPreviousSplitMode(), 0, 1);
        // Cleared even if nothing was restored, so one ended hold gets one chance.
        m_eventHoldEnded = 0;
    }
}

void CMainDlg::NotifyCameraEvent(std::unique_ptr<CameraEventLine>) {
    // The event list stays hidden: the line is only let go.
}

void CMainDlg::onEventHoldEnd() {
    // The sound timer is not stopped here; with kNoAlarm set, its repeats play nothing.
    m_currentAlarm = kNoAlarm;
    m_eventHoldEnded = 1;
}

void CMainDlg::onEventSoundRepeat() {
    // Read once, so the value tested is the value used even if the alarm changes in between.
    const int entry = m_currentAlarm.load();
    if (entry >= 0 && entry < kNoAlarm)
        playEventSound(entry);
}

void CMainDlg::playEventSound(int entry) {
    if (entry < 0 || entry >= EventSetup::kEntryCount)
        return;
    const int sound = m_events[static_cast<std::size_t>(entry)].soundNumber;
    if (sound == 0) {
        vx::StartBeep();
        return;
    }
    std::string name;
    // Sound 3 gives "Warring3.wav". From 6 on, the number is used directly as the index into the
    // names from the event file, so their first six places are not reached from here. A number
    // that fits neither leaves the name empty.
    if (sound >= 1 && sound <= 5)
        name = "Warring" + std::to_string(sound) + ".wav";
    else if (sound >= 6 && sound < m_soundCount)
        name = m_soundNames[static_cast<std::size_t>(sound)];
    // A name from the file stays inside the Wave folder; others play nothing.
    if (!vx::paths::isSafeName(name)) {
        // Stops the sound of an earlier alarm, which would otherwise play on under the new one.
        vx::sound::StopSoundFile();
        return;
    }
    vx::sound::PlaySoundFile(vx::paths::resolve(m_installDir + "Resource\\Wave\\" + name));
}
