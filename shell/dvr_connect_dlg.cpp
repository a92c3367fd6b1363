/*
 * Connects a list of recorders one after the other while a modal dialog shows the progress, then
 * puts their cameras on the wall. Run opens the dialog and starts ConnectThread, which shares only
 * the Work record with it and posts whatever is to be shown or decided to the UI thread. One
 * success leads to FinishSuccess and, by timer or button, to OnBnClickedAllCameraView; with none
 * the dialog stays until the user closes it. Closing goes through done, which stops the worker.
 * DVRConnectHost stands between the dialog and the main window, which may not exist.
 */
#include "shell/dvr_connect_dlg.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimerEvent>

#include <cstdio>
#include <mutex>

#include "controls/bitmap_resource.h"
#include "controls/language_text.h"
#include "controls/shell_utils.h"
#include "controls/skin_button.h"
#include "link/net_manager.h"
#include "link/vx_net_server.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "platform/fonts.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/uithread.h"
#include "shell/cameo_panel.h"
#include "shell/main_dlg.h"
#include "site/dvr_list.h"
#include "site/vx_item_dvr.h"

namespace {

// Set by OnInitDialog and cleared by done or the destructor. A dialog clears it only while it
// still holds that dialog's own address, so one that ends late does not wipe out a newer one.
std::atomic<CDVRConnectDlg*> g_openDialog{nullptr};
// The animation frame of every dialog; a new dialog goes on where the last
// one stopped.
std::atomic<int> g_animationFrame{0};
std::mutex g_hookLock;
CDVRConnectDlg::StatusHook g_statusHook;

// How long Cancel and the dialog's end wait for the worker to stop: it
// looks at the stop request at least every poll.
constexpr std::uint32_t kWorkerStopWaitMs = 500;

// The limit is that of the 260-byte heading in ShowStatus less its terminator: 259 bytes pass
// unchanged, 300 are cut to 259.
std::string cut(const std::string& text) {
    return text.size() < 260 ? text : text.substr(0, 259);
}

} // namespace

// ---- the windows around --------------------------------------------------------

CCameoPanel* DVRConnectHost::CameoPanel() {
    CMainDlg* main = CMainDlg::Instance();
    return main ? main->GetCameoPanel() : nullptr;
}

int DVRConnectHost::GetSplitCount() {
    if (CMainDlg* main = CMainDlg::Instance())
        return main->GetSplitCount();
    CCameoPanel* wall = CameoPanel();
    return wall ? wall->GetSplitCount() : 0;
}

void DVRConnectHost::RelayoutWall() {
    if (CCameoPanel* wall = CameoPanel())
        wall->Layout(wall->width(), wall->height(), -1, 1, 0, 0);
}

void DVRConnectHost::SetSplitMode(int mode, int nextPage, int restore) {
    if (CMainDlg* main = CMainDlg::Instance())
        main->SetSplitMode(mode, nextPage, restore);
}

bool DVRConnectHost::DvrListExists() {
    CMainDlg* main = CMainDlg::Instance();
    return main && main->GetDvrList();
}

bool DVRConnectHost::DvrListInListMode() {
    CMainDlg* main = CMainDlg::Instance();
    return main && main->GetDvrList() && main->GetDvrList()->GetMode() == CDVRList::kModeList;
}

void DVRConnectHost::HideDvrList() {
    if (CMainDlg* main = CMainDlg::Instance())
        if (CDVRList* list = main->GetDvrList())
            list->SetVisible(CDVRList::kHide);
}

void DVRConnectHost::SetDvrListConnectCaption(const QString& caption) {
    if (CMainDlg* main = CMainDlg::Instance())
        if (CDVRList* list = main->GetDvrList())
            if (auto* button = qobject_cast<QAbstractButton*>(list->Control(CDVRList::kConnect)))
                button->setText(caption);
}

void DVRConnectHost::ActivateMainWindow() {
    if (CMainDlg* main = CMainDlg::Instance()) {
        main->raise();
        main->activateWindow();
        main->setFocus();
    }
}

void DVRConnectHost::RedrawAll() {
    VXLiveControl* live = nullptr;
    // The manager is asked only when there is no main window; a main window without a live control
    // means no redraw.
    if (CMainDlg* main = CMainDlg::Instance())
        live = main->GetLiveControl();
    else if (NetManager* m = NetManager::Instance())
        live = m->GetLiveControl();
    if (live)
        live->RedrawAll();
}

std::string DVRConnectHost::LanguageText(const char* key) {
    if (CMainDlg* main = CMainDlg::Instance())
        if (vx::LanguageText* table = main->GetLanguageText())
            return table->GetText(key);
    // Built at the first call that finds no table in the main window, then reused. The language
    // lets only one thread build it.
    static vx::LanguageText* table = [] {
        auto* t = new vx::LanguageText();   // lives as long as the process
        t->SetPath(vx::LanguageText::DefaultPath());
        return t;
    }();
    return table->GetText(key);
}

QString DVRConnectHost::FontFace() {
    if (CMainDlg* main = CMainDlg::Instance())
        return main->GetTitleFace();
    return QString::fromLatin1(CMainDlg::kDefaultFace);
}

std::string DVRConnectHost::InstallDir() {
    if (CMainDlg* main = CMainDlg::Instance())
        return main->GetInstallDir();
    // OnInitDialog appends the skin's path directly, so the separator has to be there.
    return vx::paths::programDir() + "/";
}

// ---- the worker's state ----------------------------------------------------------

struct CDVRConnectDlg::Work {
    // Pointers without ownership. A worker left to itself goes on using them after the dialog has
    // closed, so the recorders have to outlive it.
    std::vector<VXItemDVR*> recorders;
    int alreadyConnectedCounts = 0;
    QPointer<CDVRConnectDlg> dialog;   // read on the UI thread only
    std::atomic<bool> stop{false};
    // Set before stop, because the worker reads it once it has seen stop.
    std::atomic<bool> disconnectOnStop{false};
    // True from the start, so that stopWorker also waits for a thread that has not yet begun to
    // run.
    std::atomic<bool> running{true};
};

// ---- the dialog --------------------------------------------------------------------

CDVRConnectDlg::CDVRConnectDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QString::number(kDialogId));
    setModal(true);
    // Dialog units are a quarter of the font's average width and an eighth of its height, so the
    // layout follows the font. Base units of 8 by 16 would give 182 * 8 / 4 = 364 by 100 * 16 / 8
    // = 200 pixels.
    const vx::fonts::BaseUnits base = vx::fonts::baseUnitsOf(vx::fonts::fromPoints("MS Shell Dlg", 9));
    setFixedSize(vx::fonts::dluToPixelsX(182, base), vx::fonts::dluToPixelsY(100, base));
    setFont(vx::fonts::fromPoints("MS Shell Dlg", 9));

    m_allCamera = new SkinButton(this);
    m_allCamera->setObjectName(QString::number(kAllCameraButton));
    m_allCamera->setGeometry(vx::fonts::dluToPixels(QRect(8, 80, 50, 14), base));
    m_allCamera->hide();
    m_close = new SkinButton(this);
    m_close->setObjectName(QString::number(kCloseButton));
    m_close->setGeometry(vx::fonts::dluToPixels(QRect(66, 80, 50, 14), base));
    QObject::connect(m_allCamera, &QAbstractButton::clicked, this, [this] { OnBnClickedAllCameraView(); });
    QObject::connect(m_close, &QAbstractButton::clicked, this, [this] { OnBnClickedCancel(); });
}

CDVRConnectDlg::~CDVRConnectDlg() {
    // After done the thread is already joined or detached. Without done this call is what prevents
    // the end of the program, which follows when a std::thread is destroyed while it can still be
    // joined.
    stopWorker(false);
    CDVRConnectDlg* self = this;
    g_openDialog.compare_exchange_strong(self, nullptr);
}

CDVRConnectDlg* CDVRConnectDlg::Current() { return g_openDialog.load(); }

void CDVRConnectDlg::SetStatusHookForTests(StatusHook hook) {
    std::lock_guard<std::mutex> lk(g_hookLock);
    g_statusHook = std::move(hook);
}

// Blocks until the dialog closes and returns its result. The dialog lives on this stack frame,
// which is why posted work reaches it only through the guarded pointer in Work.
int CDVRConnectDlg::Run(QWidget* parent, const std::vector<VXItemDVR*>& recorders, int alreadyConnectedCounts,
                        int showAllCameras, DVRConnectHost* host) {
    CDVRConnectDlg dlg(parent);
    dlg.SetHost(host);
    for (VXItemDVR* item : recorders)
        dlg.AddDvr(item);
    dlg.SetAlreadyConnectedCounts(alreadyConnectedCounts);
    dlg.SetShowAllCameras(showAllCameras);
    return dlg.DoModal();
}

// Null selects the dialog's own host, so m_host can be used afterwards without a check.
void CDVRConnectDlg::SetHost(DVRConnectHost* host) { m_host = host ? host : &m_defaultHost; }

void CDVRConnectDlg::AddDvr(VXItemDVR* item) {
    // Null entries are dropped here, as the worker and the button handlers use each one unchecked.
    if (item)
        m_recorders.push_back(item);
}

std::string CDVRConnectDlg::text(const char* key) { return m_host->LanguageText(key); }

int CDVRConnectDlg::DoModal() {
    if (!OnInitDialog())
        return Rejected;
    if (QWidget* p = parentWidget())
        vx::CenterWindowOn(p, this);
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    return exec();
}

bool CDVRConnectDlg::OnInitDialog() {
    g_openDialog = this;
    m_workerFinished = 0;
    // Cleared before the worker starts, since posted work is dropped while it is set.
    m_ending = false;
    if (!m_showAllCameras)
        m_allCamera->hide();
    LoadSkin(m_host->InstallDir() + "Resource\\Orvanta\\Connect\\");
    m_allCamera->setText(vx::text::toQt(text("ALL_CAMERA_VIEW")));
    m_close->setText(vx::text::toQt(text("CANCEL")));

    // A new record for each run, so a worker left over from an earlier one keeps its own. It is
    // filled before the thread starts, and the thread holds a share of it that can outlast the
    // dialog.
    m_work = std::make_shared<Work>();
    m_work->recorders = m_recorders;
    m_work->alreadyConnectedCounts = m_alreadyConnectedCounts;
    m_work->dialog = this;
    m_worker = std::thread(&CDVRConnectDlg::ConnectThread, m_work);
    m_timers[kTimerAnimation].start(100, this);
    return true;
}

void CDVRConnectDlg::LoadSkin(const std::string& folder) {
    m_background = vx::readBmpFile(vx::paths::resolve(folder + "BackGround.bmp"));
    m_animation = vx::readBmpFile(vx::paths::resolve(folder + "ConnectAni.bmp"));
    for (SkinButton* b : {m_allCamera, m_close}) {
        b->LoadImageFiles(folder, "Button1.bmp", "Button2.bmp", "Button2.bmp", "Button2.bmp");
        b->SetDrawCaption(true);
        b->SetTextColor(0xFFFFFF);
    }
}

bool CDVRConnectDlg::TimerRunning(int id) const {
    return id >= 0 && id < 2 && m_timers[id].isActive();
}

// ---- the worker -------------------------------------------------------------------------

void CDVRConnectDlg::ConnectThread(std::shared_ptr<Work> work) {
    // Window work goes to the UI thread, to the dialog while it is open.
    auto post = [&work](std::function<void(CDVRConnectDlg&)> fn) {
        // The posted function holds its own share of work, so it may run after the thread has
        // ended. Whether the dialog is still open is asked only then, on the UI thread, where it
        // also closes.
        vx::ui::post([work, fn = std::move(fn)] {
            CDVRConnectDlg* d = work->dialog.data();
            if (d && !d->m_ending)
                fn(*d);
        });
    };
    // key: a language key, or the fixed text itself.
    auto status = [&post](const char* key, bool fixed, int index) {
        // Only the pointer goes along, to be read later on the UI thread, so key has to be a
        // string that lasts, such as a literal.
        post([key, fixed, index](CDVRConnectDlg& d) { d.ShowStatus(fixed ? key : d.text(key), index); });
    };

    NetManager* manager = NetManager::Instance();
    const int n = static_cast<int>(work->recorders.size());
    int successes = 0;
    for (int i = 0; i < n && !work->stop; ++i) {
        VXNetServer& server = work->recorders[static_cast<std::size_t>(i)]->GetNetServer();
        status("TRY_CONNECT", false, i);
        if (server.IsConnected()) {
            // With the flag off, a list whose recorders are all connected already counts no
            // success and ends in FinishFailure.
            if (work->alreadyConnectedCounts) {
                status("SUCCESS_LOGIN", false, i);
                ++successes;
            } else {
                status("ALREADY_CONNECTED", false, i);
            }
            continue;
        }
        // Without a manager each connect fails, so past the check for a negative result manager is
        // known to be set.
        const int result = manager ? manager->Connect(&server) : E_FAIL;
        if (work->stop) {
            // Cancel may have come while the connect ran: it must not stay.
            if (result >= 0 && work->disconnectOnStop) {
                server.SetReconnectWhenDropped(false);
                manager->Disconnect(&server);
            }
            break;
        }
        if (result < 0) {
            status("FAIL_CONNECT", false, i);
            continue;
        }
        status("CHECK_LOGIN", false, i);
        // Ends on a stop, too many clients, a refused or dropped login, success, or running out of
        // time. The wait comes first, so time runs out after kPollLimit + 1 waits: a limit of 3
        // would allow polls 0 to 3. A stop in here disconnects nothing; OnBnClickedCancel does
        // that.
        for (int poll = 0; !work->stop; ++poll) {
            vx::Sleep(kPollMs);
            int login = 0, sysInfo = 0;
            server.GetLoginState(&login, &sysInfo);
            if (login == -2) {
                // The recorder has too many clients.
                vx::Sleep(100);
                status(kExcessive, true, i);
                manager->Disconnect(&server);
                break;
            }
            if (login == -1 || !server.IsConnected()) {
                // The connection can drop before the reason is known. Reading the state again
                // after 100 ms lets a late -2 show as too many clients instead of a failed login.
                vx::Sleep(100);
                server.GetLoginState(&login, &sysInfo);
                if (login == -2)
                    status(kExcessive, true, i);
                else
                    status("FAIL_LOGIN", false, i);
                break;
            }
            if (login >= 1 && sysInfo >= 1) {
                status("SUCCESS_LOGIN", false, i);
                ++successes;
                server.SetReconnectWhenDropped(true);
                break;
            }
            if (poll >= kPollLimit) {
                status("FAIL_LOGIN", false, i);
                // Through the manager, so that the connection is also
                // unregistered.
                manager->Disconnect(&server);
                break;
            }
        }
    }
    if (!work->stop) {
        const bool success = successes > 0;
        // One success is enough for the list as a whole. After a stop nothing is posted, as the
        // side that stopped the worker closes the dialog.
        post([success](CDVRConnectDlg& d) {
            if (success)
                d.FinishSuccess();
            else
                d.FinishFailure();
            d.MarkWorkerDone();
        });
    }
    // Has to stay the last step: stopWorker joins as soon as it reads false, and the UI thread
    // would wait for whatever followed.
    work->running = false;
}

void CDVRConnectDlg::stopWorker(bool disconnectAfter) {
    if (!m_work)
        return;
    if (disconnectAfter)
        m_work->disconnectOnStop = true;
    m_work->stop = true;
    std::shared_ptr<Work> work = m_work;
    vx::PumpUntil([&work] { return !work->running.load(); }, kWorkerStopWaitMs);
    // The join comes only after the worker has reported its end, so it returns at once. Joining
    // earlier would freeze the UI thread for as long as a connect lasts.
    if (m_worker.joinable()) {
        if (!work->running)
            m_worker.join();
        else
            m_worker.detach();   // still inside a connect; it ends by itself
    }
}

// ---- what the worker hands over -------------------------------------------------------------

void CDVRConnectDlg::ShowStatus(const std::string& textShown, int index) {
    const int n = static_cast<int>(m_recorders.size());
    // An index of -1 keeps the last heading, as for the closing message of FinishSuccess. So does
    // a recorder with an empty address.
    if (index >= 0 && index < n) {
        VXItemDVR* item = m_recorders[static_cast<std::size_t>(index)];
        const std::string address(item->GetNetServer().GetDvrInfo().address);
        if (!address.empty()) {
            const std::string name = item->GetName();
            char heading[260];
            // index counts from 0, so the second of three recorders shows as 2/3. snprintf cuts a
            // longer heading to fit the buffer.
            if (n >= 2)
                std::snprintf(heading, sizeof heading, "%d/%d %s (%s)", index + 1, n, name.c_str(), address.c_str());
            else
                std::snprintf(heading, sizeof heading, "%s (%s)", name.c_str(), address.c_str());
            m_heading = heading;
        }
    }
    m_status = cut(textShown);
    update();
    StatusHook hook;
    {
        // The hook is copied and then called without the lock, so it may itself set another hook.
        std::lock_guard<std::mutex> lk(g_hookLock);
        hook = g_statusHook;
    }
    if (hook)
        hook(m_heading, m_status);
}

void CDVRConnectDlg::FinishSuccess() {
    m_timers[kTimerAnimation].stop();
    ShowStatus(text("COMPLETE_CONNECT"), -1);
    // The caption is also a state: OnBnClickedCancel takes the text for OK to mean success. The
    // translations of OK, CANCEL and CLOSE therefore have to differ.
    m_close->setText(vx::text::toQt(text("OK")));
    // The closing message stays on view for half a second, unless the button is pressed first.
    m_timers[kTimerPlacement].start(500, this);
}

void CDVRConnectDlg::FinishFailure() {
    m_timers[kTimerAnimation].stop();
    m_close->setText(vx::text::toQt(text("CLOSE")));
}

// ---- commands ---------------------------------------------------------------------------------

void CDVRConnectDlg::OnBnClickedCancel() {
    if (m_ending)
        return;
    // The worker is stopped first, so that it does not go on to the next recorder; then the whole
    // list is disconnected, including recorders that were connected before. A connect still
    // running is undone by the worker itself through disconnectOnStop.
    if (!m_workerFinished) {
        stopWorker(true);
        NetManager* manager = NetManager::Instance();
        for (VXItemDVR* item : m_recorders) {
            VXNetServer& server = item->GetNetServer();
            server.SetReconnectWhenDropped(false);
            if (manager)
                manager->Disconnect(&server);
        }
    }
    if (m_close->text() == vx::text::toQt(text("OK"))) {
        OnBnClickedAllCameraView();
        if (!m_host->DvrListExists())
            return;
        if (m_host->DvrListInListMode())
            m_host->SetDvrListConnectCaption(QString::fromLatin1(kDisconnectCaption));
    }
    done(Rejected);
}

// highest is the index of the last used tile, counted from 0, and each limit is the first index
// that no longer fits. So 8, the ninth tile, gives mode 4, and 9 gives mode 7.
int CDVRConnectDlg::SplitModeFor(int highest) {
    if (highest < 1)
        return 0;
    if (highest < 4)
        return 1;
    if (highest < 9)
        return 4;
    if (highest < 16)
        return 7;
    if (highest < 36)
        return 9;
    if (highest < 49)
        return 10;
    return 11;
}

void CDVRConnectDlg::OnBnClickedAllCameraView() {
    // Runs once, whether from the timer or from the OK button.
    m_timers[kTimerPlacement].stop();
    CCameoPanel* wall = m_host->CameoPanel();
    if (wall) {
        // Read before SelectCameo below selects tile 0, because the decision to keep the split
        // needs the old selection.
        const int selected = wall->GetSelectedIndex();
        for (VXItemDVR* item : m_recorders) {
            // Searched afresh for each recorder, since the one before may have taken tiles. -1
            // means that the wall is full, and the recorder is then left out.
            int tile = -1;
            for (int t = 0; t < kCameoCount; ++t)
                if (!wall->GetCameo(t)->inUse) {
                    tile = t;
                    break;
                }
            VXNetServer& server = item->GetNetServer();
            if (tile >= 0 && server.IsConnected())
                wall->AssignDvrToFree(tile, server.GetPeerIndex());
        }
        // 0 stands both for tile 0 and for a wall with no tile in use; both lead to mode 0.
        int highest = 0;
        for (int t = kCameoCount - 1; t >= 0; --t)
            if (wall->GetCameo(t)->inUse) {
                highest = t;
                break;
            }
        const int current = m_host->GetSplitCount();
        wall->SelectCameo(0, 1, 0);

        const int mode = SplitModeFor(highest);
        const int tiles = cameo::SplitTiles(mode);
        // The split is kept only when it already has the right number of tiles and the tile
        // selected before lies among them. With 16 tiles a selection of 20 lies beyond the last
        // index, 15, so the split is set again; with 64 the count alone decides.
        bool keep = current == tiles;
        if (keep && tiles == 1)
            keep = selected == 0;
        else if (keep && tiles != 64)
            keep = selected <= tiles - 1;
        if (!keep) {
            if (current != 64)
                m_host->RelayoutWall();
            m_host->SetSplitMode(mode, 1, 0);
        }
    }
    m_host->HideDvrList();
    m_host->ActivateMainWindow();
    if (wall)
        wall->UpdateHttpChannels();
    m_host->RedrawAll();
    done(Accepted);
}

void CDVRConnectDlg::done(int result) {
    // Set first: stopWorker waits below, and posted work or a placement tick that arrives
    // meanwhile must not act on a closing dialog.
    m_ending = true;
    m_timers[kTimerAnimation].stop();
    m_timers[kTimerPlacement].stop();
    // false leaves connections as they are; only the button asks for them to be undone. Escape
    // also arrives here, through QDialog::reject.
    stopWorker(false);
    CDVRConnectDlg* self = this;
    g_openDialog.compare_exchange_strong(self, nullptr);
    QDialog::done(result);
}

// ---- timers, drawing, dragging ----------------------------------------------------------------

void CDVRConnectDlg::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_timers[kTimerAnimation].timerId()) {
        g_animationFrame = (g_animationFrame.load() + 1) % kAnimationFrames;
        // Only the animation's own square is repainted. DrawAnimation draws at the same position,
        // so the two have to change together.
        update(QRect(140, 21, kFrameSize, kFrameSize));
    } else if (e->timerId() == m_timers[kTimerPlacement].timerId()) {
        // The timer would go on repeating, so it is stopped at its first tick.
        m_timers[kTimerPlacement].stop();
        if (!m_ending)
            OnBnClickedAllCameraView();
    } else {
        QDialog::timerEvent(e);
    }
}

void CDVRConnectDlg::paintEvent(QPaintEvent*) {
    // Off screen first, then to the window in one piece.
    QImage off(size(), QImage::Format_RGB32);
    {
        // The inner block ends this painter before the image is drawn to the window. The image
        // starts with undefined pixels, which DrawContents covers with the background.
        QPainter p(&off);
        DrawContents(p);
    }
    QPainter p(this);
    p.drawImage(0, 0, off);
}

void CDVRConnectDlg::DrawContents(QPainter& p) {
    const int w = width(), h = height();
    if (!m_background.isNull())
        p.drawImage(QRect(0, 0, w, h), m_background);
    else
        p.fillRect(QRect(0, 0, w, h), QColor(0x22, 0x26, 0x2C));

    const QString face = m_host->FontFace();
    p.setFont(vx::fonts::fromHeight(face, face == QLatin1String("MS UI Gothic") ? 15 : 17, vx::fonts::FW_BOLD));
    // Taken after the font is set, since centring depends on its widths. The y passed to centred
    // is the text's baseline, not its top.
    const QFontMetrics fm = p.fontMetrics();
    auto centred = [&](const QString& t, int x, int y, const QColor& c) {
        p.setPen(c);
        p.drawText(x - fm.horizontalAdvance(t) / 2, y, t);
    };
    QString heading = vx::text::toQt(m_heading);
    if (heading.size() > kHeadingChars)
        heading = heading.left(kHeadingChars) + QStringLiteral("...");
    // The black copy, one pixel to the right and down, goes first and forms the shadow of the
    // white text.
    centred(heading, w / 2 + 1, h / 2 + 1, Qt::black);
    centred(heading, w / 2, h / 2, Qt::white);
    const QString status = vx::text::toQt(m_status);
    centred(status, w / 2 + 1, h / 2 + 31, Qt::black);
    centred(status, w / 2, h / 2 + 30, Qt::white);
    // Painting does not advance the animation; the timer does, so extra repaints leave its speed
    // unchanged.
    DrawAnimation(p, false);
}

void CDVRConnectDlg::DrawAnimation(QPainter& p, bool advance) {
    // The frames lie side by side in one picture: frame 3 starts at x = 3 * kFrameSize.
    const int k = g_animationFrame.load();
    if (!m_animation.isNull())
        p.drawImage(QPoint(140, 21), m_animation, QRect(kFrameSize * k, 0, kFrameSize, kFrameSize));
    if (advance)
        g_animationFrame = (k + 1) % kAnimationFrames;
}

void CDVRConnectDlg::mousePressEvent(QMouseEvent* e) {
    // The whole body drags the captionless dialog.
    if (e->button() == Qt::LeftButton) {
        m_dragging = true;
        // The distance from the window's corner to the pointer. Pressed at (500, 300) with the
        // corner at (420, 260) it is (80, 40); a move to (510, 300) then puts the corner at (430,
        // 260).
        m_dragOffset = e->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(e);
}

void CDVRConnectDlg::mouseMoveEvent(QMouseEvent* e) {
    if (m_dragging && (e->buttons() & Qt::LeftButton))
        move(e->globalPosition().toPoint() - m_dragOffset);
    QDialog::mouseMoveEvent(e);
}

void CDVRConnectDlg::mouseReleaseEvent(QMouseEvent* e) {
    m_dragging = false;
    QDialog::mouseReleaseEvent(e);
}
