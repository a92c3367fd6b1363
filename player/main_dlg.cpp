/*
 * Runs the player's main window from start to exit. DoModal builds everything through OnInitDialog
 * and then runs the dialog loop, which OnCancel ends. A path to open is there at the start or
 * comes byte by byte through onMessage; openFileToOpen and openOn then place it, or the entries of
 * its list, on tiles that each have a search view. SetSplitMode keeps the wall, the renderer and
 * the time slider in step, and m_currentTile names the tile the slider serves, or -1. The free
 * slider functions reach the window through g_mainDlg.
 */
#include "player/main_dlg.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <filesystem>
#include <system_error>
#include <vector>

#include "controls/bitmap_slider.h"
#include "controls/owner_draw_menu.h"
#include "controls/skin_button.h"
#include "live/small_decoder.h"
#include "platform/binfile.h"
#include "platform/clock.h"
#include "platform/colorref.h"
#include "platform/dynlib.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "player/associations.h"
#include "player/cameo_panel.h"
#include "player/language_text.h"
#include "player/net_manager.h"
#include "player/panels.h"
#include "player/pc_folder_tree.h"
#include "player/search_view.h"
#include "player/start_file.h"
#include "player/time_slider.h"
#include "player/trace.h"
#include "player/vx_live_control.h"
#include "player/work_folder.h"
#include "site/client_settings.h"

namespace player {
namespace {

CMainDlg* g_mainDlg = nullptr;

constexpr int kTiles = CCameoPanel::kTiles;
constexpr std::size_t kMaxInstallDir = 250;
// A list file is a few lines; more than this is no list of ours.
constexpr std::int64_t kMaxListBytes = 1 << 20;
constexpr vx::COLORREF kSliderBackground = 0xA29D9E;
// The single view is 20 pixels lower to make room for the time slider: 33 + 528 = 561, the
// slider's top, and 561 + 20 = 581, the bottom of the full wall.
constexpr int kWallX = 32, kWallY = 33, kWallWidth = 770, kWallHeight = 548, kWallSingleHeight = 528;
constexpr int kPreviewHideMs = 500;
constexpr int kStartTimerMs = 500;   // timer 4444

bool readable(const std::string& path) {
    vx::BinaryFile f;
    return f.Open(path, vx::BinaryFile::Mode::kRead);
}

std::string readList(const std::string& path) {
    vx::BinaryFile f;
    if (!f.Open(path, vx::BinaryFile::Mode::kRead))
        return {};
    const std::int64_t length = f.Length();
    // An empty file, a failed length and an oversized file all look like an empty list to the
    // caller.
    if (length <= 0 || length > kMaxListBytes)
        return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    const long got = f.Read(text.data(), text.size());
    // Cut to what was really read, so a short read leaves no zero bytes at the end and a failed
    // one gives an empty text.
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

} // namespace

CMainDlg::CMainDlg(QWidget* parent) : QDialog(parent) {
    g_mainDlg = this;
    setObjectName(QStringLiteral("102"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setAcceptDrops(true);
    m_mixer.Open();
}

CMainDlg::~CMainDlg() {
    // The controllers have no parent window: they go before the manager.
    for (auto& v : m_searchViews)
        v.reset();
    // The window's callback captures this object, so it goes while the members it uses still
    // exist.
    m_window.reset();
    // The wall is a child widget and is deleted later by the base class, so the surface given to
    // the renderer is still there at this point.
    m_netManager.reset();
    // A later instance may have taken the pointer over; then it stays.
    if (g_mainDlg == this)
        g_mainDlg = nullptr;
}

CMainDlg* CMainDlg::Instance() { return g_mainDlg; }

// The time slider reports to the main window and its transport panel.
void SeekToSlider(CTimeSlider& slider) {
    CMainDlg* main = CMainDlg::Instance();
    // Other sliders of the same class are ignored; only the main window's own one may seek.
    if (main && main->GetTimeSlider() == &slider)
        main->SeekToSlider();
}

void OnSliderHover(bool hover) {
    if (CMainDlg* main = CMainDlg::Instance())
        main->OnSliderHover(hover ? 1 : 0);
}

void PauseForSlider() {
    if (CMainDlg* main = CMainDlg::Instance())
        main->PauseForSlider();
}

int CMainDlg::DoModal() {
    OnInitDialog();
    // An exit that ran during OnInitDialog could not call done(), as no loop was running yet.
    // Entering exec() now would start a loop for a window that has already ended.
    if (m_ended)
        return vx::IDCANCEL;
    m_inExec = true;
    const int r = exec();
    m_inExec = false;
    return r;
}

void CMainDlg::companionFiles() { WriteCompanionFiles(vx::paths::executablePath()); }

void CMainDlg::readInstallDir() {
    std::optional<std::string> dir = vx::RegGetString(vx::HKEY_LOCAL_MACHINE, "Software\\VELK_PRO", "InstallDir");
    // Without it the client's folder is taken to be ours, never one relative
    // to the current folder.
    std::string folder = dir && !dir->empty() && dir->size() <= kMaxInstallDir ? vx::paths::toNative(*dir)
                                                                                 : vx::paths::programDir();
    // m_installDir must end in a slash, because file names such as "Script.txt" are appended to it
    // directly.
    if (folder.back() != '/')
        folder += '/';
    m_installDir = folder;
}

// Takes the first candidate that exists as a file, in the order lib folder, program folder,
// install folder. It needs m_installDir, so readInstallDir comes first. With no match the path
// stays empty and the in-use flag 0.
void CMainDlg::chooseDecoderModule() {
    const std::string exe = vx::paths::executablePath();
    const std::string f = exe.substr(0, exe.find_last_of('/'));
    const std::string candidates[] = {f + "/lib/DEC_SMALL.DLL", f + "/DEC_SMALL.DLL", m_installDir + "/DEC_SMALL.DLL"};
    m_decoderModulePath.clear();
    m_decoderModuleInUse = 0;
    for (std::size_t i = 0; i < std::size(candidates); ++i) {
        if (!vx::IsFile(vx::LibraryPathFor(candidates[i])))
            continue;
        // The name is kept as listed; LibraryPathFor served only to test for the file.
        m_decoderModulePath = candidates[i];
        m_decoderModuleInUse = 1;
        // Only a module in the lib folder moves the current folder to the program's. A failure is
        // left in ec and changes nothing else.
        if (i == 0) {
            std::error_code ec;
            std::filesystem::current_path(f, ec);
        }
        break;
    }
}

// The order of the steps matters. The preview timer, the wall, the manager and the search views
// must exist before SetSplitMode uses them, and the install folder must be known before the
// decoder, the settings and the texts are loaded. The file to open comes last, when tiles and
// panels are ready.
bool CMainDlg::OnInitDialog() {
    companionFiles();

    m_timeSlider = new CTimeSlider(this);
    m_timeSlider->setObjectName(QStringLiteral("1023"));
    m_timeSlider->setGeometry(32, 561, 768, 20);
    m_timeSlider->hide();
    QPalette sliderArea = palette();
    sliderArea.setColor(QPalette::Window, vx::toQColor(kSliderBackground));
    m_timeSlider->setPalette(sliderArea);
    m_aviExport = 0;
    m_sliderRange = 0;
    m_hoverState = 0;
    m_currentTile = -1;
    for (auto& f : m_searchFlags)
        f = 0;
    m_previewHideTimer = new QTimer(this);
    m_previewHideTimer->setSingleShot(true);
    m_previewHideTimer->setInterval(kPreviewHideMs);
    connect(m_previewHideTimer, &QTimer::timeout, this, [this] { hidePreviews(); });

    // Full-window dragging is the window system's business here.
    OwnerDrawMenu::SetDrawMode(1);

    m_window = std::make_unique<vx::TitledWindow>(
        kStartTitle, [this](vx::UINT msg, vx::WPARAM w, vx::LPARAM l) { return onMessage(msg, w, l); }, this);
    setWindowTitle(QString::fromLatin1(kStartTitle));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        m_screenWidth = screen->size().width();
        m_screenHeight = screen->size().height();
    }

    RegisterFileTypes(vx::paths::executablePath());

    // Centres a 1024 by 768 window: on a 1920 by 1080 screen its corner is at 448, 156.
    setGeometry(m_screenWidth / 2 - 512, m_screenHeight / 2 - 384, 1024, 768);
    m_liveAudioButton = new SkinButton(this);
    m_liveAudioButton->setObjectName(QStringLiteral("1033"));
    m_liveAudioButton->hide();
    m_volumeSlider = new BitmapSlider(this, 1180);
    m_volumeSlider->setObjectName(QStringLiteral("1180"));
    m_volumeSlider->hide();

    readInstallDir();

    setWindowTitle(QString::fromLatin1(kTitle));
    m_window->setTitle(kTitle);

    m_liveAudioButton->setGeometry(820, 605, 36, 36);
    m_liveAudioButton->show();
    m_volumeSlider->SetChannelBitmaps(312, 313);
    m_volumeSlider->SetThumbBitmaps(179, 180);
    m_volumeSlider->SetRange(0, 14);
    m_volumeSlider->setGeometry(862, 615, 100, 16);
    std::uint32_t volume = 0;
    // Scales the mixer's volume to slider steps of 4096, so 32768 gives position 8. If the volume
    // can't be read, the slider starts at 0.
    m_volumeSlider->SetPos(m_mixer.GetVolume(&volume) ? static_cast<int>(volume / 4096) : 0);
    connect(m_volumeSlider, &BitmapSlider::sliderMoving, this, [this](int, int position) { OnVolumeMoving(position); });
    m_volumeSlider->show();

    chooseDecoderModule();

    m_clientSettings = std::make_unique<ClientSettings>();
    m_clientSettings->Init(m_installDir);
    CNotifyBox::Create();

    m_languageText = std::make_unique<LanguageText>();
    m_languageText->Load(m_installDir + "Script.txt");
    m_mainFont = m_languageText->GetText("SYSTEM_FONT");
    // Used only if the text table has no SYSTEM_FONT line.
    if (m_mainFont.empty())
        m_mainFont = "Arial";
    m_secondFont = m_mainFont;

    m_cameoPanel = new CCameoPanel(this);
    m_cameoPanel->setGeometry(kWallX, kWallY, kWallWidth, kWallHeight);
    // The wall is still hidden and its resize event may come later, but InitRenderer below needs
    // the surface at full size now.
    m_cameoPanel->Surface().Resize(kWallWidth, kWallHeight);

    m_netManager = std::make_unique<NetManager>();
    // The manager gets the addresses of these members, not their values, so they must stay in
    // place while it lives; m_closing is raised through this link at exit.
    m_netManager->Init({&m_decoderModulePath, &m_decoderModuleInUse, &m_closing});
    m_netManager->GetLiveControl()->InitRenderer(&m_cameoPanel->Surface(), kWallWidth, kWallHeight);

    m_cameoPanel->Init(this);

    for (int i = 0; i < static_cast<int>(m_previews.size()); ++i)
        m_previews[static_cast<std::size_t>(i)] = new CPreviewDlg(i, this);

    m_tree = new CPcFolderTree(this);
    m_tree->Init();
    m_tree->move(820, 40);
    m_tree->resize(m_tree->width() + 25, m_tree->height() + 45);

    createPanels();
    createButtons();
    loadSkin();
    SelectPanelTab(0);

    for (int n = 0; n < kTiles; ++n)
        m_searchViews[static_cast<std::size_t>(n)] = std::make_unique<CSearchView>(n);

    SetSplitMode(1, 0, 0);
    m_startTimer = new QTimer(this);
    m_startTimer->setSingleShot(true);
    connect(m_startTimer, &QTimer::timeout, this, [this] {
        m_previewHideTimer->stop();
        hidePreviews();
    });
    m_startTimer->start(kStartTimerMs);

    hide();
    // From here on OnCancel asks before it exits.
    m_shown = 1;
    show();
    m_tree->show();
    Trace("started");

    if (!m_fileToOpen.empty())
        openFileToOpen(false);
    return true;
}

void CMainDlg::createPanels() {
    m_adjust = new CDlgAdjust(this);
    m_adjust->Init();
    m_alarm = new CDlgAlarm(this);
    m_alarm->Init();
    m_audio = new CDlgAudio(this);
    m_audio->Init();
    m_searchControl = new CSearchControl(this);
    m_searchControl->setGeometry(40, 589, 520, 47);
    m_searchTime = new CSearchTime(this);
    m_searchEvent = new CSearchEvent(this);
    m_aviConvert = new CAVIConvert(this);
    m_msgDlg = new CMsgDlg(this);
}

int CMainDlg::SplitCount(int mode) {
    static constexpr int kCounts[] = {1, 4, 6, 7, 9, 10, 13, 16, 25, 36, 49, 64};
    // A mode outside the table counts as a single tile, so callers may divide by the result. Modes
    // 8 to 11 give more than the sixteen tiles there are; users of the count must also check
    // kTiles.
    return mode >= 0 && mode < static_cast<int>(std::size(kCounts)) ? kCounts[mode] : 1;
}

int CMainDlg::GetSplitCount() const { return SplitCount(m_splitMode); }

int CMainDlg::NextRequestId() {
    static std::mutex requestLock;
    static int counter = 0;
    // The value is taken under the lock: two threads never share one.
    std::lock_guard<std::mutex> hold(requestLock);
    // The first number is 1, and 0 comes up only after 9999, when the count starts again.
    counter = counter >= 9999 ? 0 : counter + 1;
    return counter;
}

void CMainDlg::hidePreviews() {
    for (CPreviewDlg* p : m_previews)
        if (p)
            p->ShowPreview(false);
}

// Switches the wall to a split mode and sets the time slider to match. Mode 0 shows one tile with
// the slider below it; every other mode hides the slider and the previews. m_layoutChange is 1 for
// the whole change.
void CMainDlg::SetSplitMode(int mode, int advance, int keepPage) {
    m_layoutChange = 1;
    // All are cleared first, so a mode without a button leaves none checked.
    for (int m : {0, 1, 4, 7, 11})
        if (SkinButton* b = m_splitButtons[static_cast<std::size_t>(m)])
            b->SetCheck(0);
    if (mode >= 0 && mode < static_cast<int>(m_splitButtons.size()) && m_splitButtons[static_cast<std::size_t>(mode)])
        m_splitButtons[static_cast<std::size_t>(mode)]->SetCheck(1);

    VXLiveControl* engine = m_netManager->GetLiveControl();
    DDrawRenderer* renderer = engine->GetRenderer();
    // Resizing the surface and attaching it again happen under the renderer's lock, so that
    // nothing is drawn through that lock while the two disagree on the size.
    renderer->Lock();
    const bool single = m_cameoPanel->height() == kWallSingleHeight;
    const int height = mode == 0 ? kWallSingleHeight : kWallHeight;
    // Only a change between single and split view alters the wall's height; going from 4 to 9
    // tiles keeps the surface.
    if ((mode == 0) != single) {
        m_cameoPanel->setGeometry(kWallX, kWallY, kWallWidth, height);
        m_cameoPanel->Surface().Resize(kWallWidth, height);
        renderer->Attach(&m_cameoPanel->Surface(), kWallWidth, height);
    }
    renderer->Clear(0);
    renderer->Unlock();

    if (mode != 0) {
        m_previewHideTimer->stop();
        hidePreviews();
    }
    for (auto& v : m_searchViews)
        if (v)
            v->ResetAchievedRate();
    // Read after the resize above, so the layout gets the new size.
    const QSize client = m_cameoPanel->Surface().ClientSize();
    m_cameoPanel->SetLayout(client.width(), client.height(), mode, advance, keepPage, 0);
    m_splitMode = mode;
    engine->RedrawAll();

    if (mode != 0) {
        m_currentTile = -1;
        m_timeSlider->hide();
    } else {
        const int tile = m_cameoPanel->GetSelectedIndex();
        m_timeSlider->show();
        m_timeSlider->setMinimum(0);
        // Stays 0 if the tile is not in use or its source is not open, which leaves the slider no
        // range to move in.
        m_sliderRange = 0;
        if (tile >= 0 && m_cameoPanel->IsInUse(tile)) {
            m_currentTile = tile;
            CSearchView* view = GetSearchView(tile);
            if (view->IsSourceOpen())
                m_sliderRange = view->GetTimeRange();
            m_timeSlider->setMaximum(m_sliderRange);
            m_timeSlider->setValue(view->GetTimePosition());
            view->ForgetLastFrame();
        } else {
            m_currentTile = -1;
            m_timeSlider->setMaximum(0);
            m_timeSlider->setValue(0);
        }
    }
    m_layoutChange = 0;
}

void CMainDlg::UpdateTimeSlider() {
    if (m_seekGuard)
        return;
    // m_currentTile is -1 in every split view, which gives no view, so the slider is then left
    // alone.
    CSearchView* view = GetSearchView(m_currentTile);
    if (!view)
        return;
    const int range = view->GetTimeRange();
    // The range can change while a file is shown. The maximum is set first, so the position below
    // is set against the new range.
    if (range != m_sliderRange) {
        m_timeSlider->setMaximum(range);
        m_sliderRange = range;
    }
    m_timeSlider->setValue(view->GetTimePosition());
}

void CMainDlg::SeekToSlider() {
    // Raised before the slider is read: an UpdateTimeSlider that runs during the seek would
    // otherwise put the old position back.
    m_seekGuard = 1;
    const int position = m_timeSlider->value();
    if (CSearchView* view = GetSearchView(m_currentTile))
        view->Seek(position);
    m_seekGuard = 0;
}

void CMainDlg::OnSliderHover(int state) {
    CSearchView* view = GetSearchView(m_currentTile);
    // Repeated reports of the same state are dropped, so the hide timer is not started anew by
    // each one. Without a view in index mode m_hoverState also keeps its value.
    if (state == m_hoverState || !view || !view->IsIndexMode())
        return;
    m_hoverState = state;
    if (state == 1) {
        m_previewHideTimer->stop();
        for (CPreviewDlg* p : m_previews)
            p->ShowPreview(true);
    } else {
        // Hiding waits 500 ms, and a return to the slider within that time stops the timer, so the
        // previews do not flicker.
        m_previewHideTimer->start();
    }
    view->ResetAchievedRate();
}

void CMainDlg::PauseForSlider() {
    if (m_searchControl)
        m_searchControl->OnBnClickedPause();
}

void CMainDlg::PlaceAtBottomCentre(QWidget* window) const {
    if (!window)
        return;
    const QRect main = frameGeometry();
    // A child is placed in this window's coordinates, a top-level one on
    // the screen.
    const QPoint origin = window->isWindow() ? main.topLeft() : QPoint(0, 0);
    // In a 1024 by 768 main window a child of 200 by 100 goes to 412, 668.
    window->move(origin.x() + main.width() / 2 - window->width() / 2,
                 origin.y() + main.height() - window->height());
}

void CMainDlg::SetSearchMode(int tile, int on) {
    if (tile >= 0 && tile < kTiles)
        m_searchFlags[static_cast<std::size_t>(tile)] = on;
}

// A number that is no tile reads as not in use, so callers need no range check of their own.
int CMainDlg::GetSearchMode(int tile) const {
    return tile >= 0 && tile < kTiles ? m_searchFlags[static_cast<std::size_t>(tile)].load() : 0;
}

CSearchView* CMainDlg::GetSearchView(int tile) const {
    return tile >= 0 && tile < kTiles ? m_searchViews[static_cast<std::size_t>(tile)].get() : nullptr;
}

// A path is handed over as one begin message, one message per byte and one open message. Begin
// must come first, as it clears the last path and the too-long mark.
vx::LRESULT CMainDlg::onMessage(vx::UINT msg, vx::WPARAM wParam, vx::LPARAM lParam) {
    switch (msg) {
    case kMsgSysCommand:
        if (wParam == kScRestore) {
            if (isMinimized())
                showNormal();
            raise();
            activateWindow();
            Trace("foreground");
        }
        return 0;
    case kMsgFileBegin:
        m_fileToOpen.clear();
        m_fileTooLong = false;
        return 0;
    case kMsgFileByte:
        // A path past the limit is dropped whole when it is opened.
        if (m_fileToOpen.size() < kMaxPathText)
            m_fileToOpen += static_cast<char>(lParam & 0xFF);
        else
            m_fileTooLong = true;
        return 0;
    case kMsgFileOpen:
        if (!m_fileTooLong && !m_exiting)
            openFileToOpen(true);
        return 0;
    case kMsgCloseQuietly:
        // Answered at once; the exit runs from the loop, so the sender
        // never waits for it.
        QTimer::singleShot(0, this, [this] {
            // Makes OnCancel skip its question and hide the window instead.
            m_shown = 0;
            OnCancel();
        });
        return 0;
    default:
        return 0;
    }
}

// Starts at the selected tile and lets openOn move n on, so a list fills tiles one after another.
// handOver is true for a path that came by message and false for the one given at the start.
void CMainDlg::openFileToOpen(bool handOver) {
    int n = m_cameoPanel->GetSelectedIndex();
    if (n < 0 || m_fileToOpen.empty())
        return;
    const StartPath start = SplitStartPath(m_fileToOpen);
    if (!IsFileList(start.name)) {
        openOn(&n, handOver, start.folder, start.name);
        // A single file that was handed over starts paused; files from a list do not.
        if (handOver)
            m_searchControl->OnBnClickedPause();
    } else {
        for (const ListEntry& e : ScanFileList(readList(start.folder + start.name))) {
            // An entry for which no file is found is skipped and uses up no tile.
            const std::string file = ListEntryFile(start.folder, e, readable);
            if (!file.empty())
                openOn(&n, handOver, start.folder, file);
        }
    }
    m_netManager->GetLiveControl()->RedrawAll();
}

// n is both input and output: the next list entry starts from the tile left here. If tile 0 is
// free, its file sets the search flag, so the next entry sees tile 0 in use and goes to tile 1;
// after tile 15 comes 0.
void CMainDlg::openOn(int* n, bool handOver, const std::string& folder, const std::string& name) {
    if (m_searchFlags[static_cast<std::size_t>(*n)]) {
        *n = (*n + 1) % kTiles;
        if (!handOver)
            m_cameoPanel->SelectCameo(*n, true, false);
    }
    m_cameoPanel->OpenLocalFile(*n, folder, name);
    // In this state the open does not count: the tile is marked free and n steps back. Adding
    // kTiles keeps the result from going negative, so 0 becomes 15.
    if (GetSearchView(*n)->GetFrameState() == 2) {
        m_searchFlags[static_cast<std::size_t>(*n)] = 0;
        *n = (*n + kTiles - 1) % kTiles;
        if (!handOver)
            m_cameoPanel->SelectCameo(*n, true, false);
    }
    if (handOver) {
        // The selection should land on a tile the user can see. With tiles 0 to 3 shown, n = 4
        // becomes 0.
        if (!m_cameoPanel->IsVisibleTile(*n)) {
            const int first = m_cameoPanel->FirstVisibleTile();
            if (first >= 0)
                *n = first;
        }
        m_cameoPanel->SelectCameo(*n, true, false);
    }
}

void CMainDlg::closeEvent(QCloseEvent* e) {
    // Qt must not close the window by itself; OnCancel may still be answered with no, and
    // otherwise ends the dialog through done().
    e->ignore();
    OnCancel();
}

// The one way out, for the close button and for a quiet close. Work is stopped from the outside
// in: the search views, the connections, the decode thread, then the decoder libraries, and last
// the files they were loaded from.
void CMainDlg::OnCancel() {
    if (m_exiting)
        return;
    if (m_shown == 1) {
        const QString text = QString::fromStdString(m_languageText->GetText("EXIT_QUESTION"));
        const QString caption = QString::fromStdString(m_languageText->GetText("EXIT_PROGRAM"));
        // A quiet close may have run the exit while the question was open.
        if (vx::MessageBox(this, text, caption, vx::MB_YESNO) != vx::IDYES || m_exiting)
            return;
    } else {
        hide();
    }
    // Set before the slow steps, so a second call returns at once and a file handed over now is
    // not opened.
    m_exiting = true;
    for (int n = 0; n < kTiles; ++n) {
        CSearchView* view = GetSearchView(n);
        // The flag is tested as well as the source, since only tiles in use have playback to stop.
        if (m_searchFlags[static_cast<std::size_t>(n)] && view->IsSourceOpen()) {
            view->StopThread();
            view->Pause();
        }
    }
    // The manager holds this flag's address and can see the exit coming during the pause, before
    // its connections are cut.
    m_closing = 1;
    vx::Sleep(500);
    m_netManager->DisconnectAll();
    // Bounded: a decode thread that does not end keeps its kit loaded, and
    // the exit goes on without it.
    VXLiveControl* engine = m_netManager->GetLiveControl();
    // Checks every 50 ms and gives up once kDecodeWaitMs has passed.
    for (int waited = 0; !engine->IsDecodeThreadEnded() && waited < kDecodeWaitMs; waited += 50)
        vx::Sleep(50);
    Trace(engine->IsDecodeThreadEnded() ? "decode thread ended" : "decode thread still running");
    SmallDecoder::ReleaseAll();
    DeleteInstaller();
    engine->Unload();
    // After Unload, so that the kit's files are no longer in use by the engine when they are
    // removed.
    DeleteKit();
    RemoveCdData();
    Trace("exit");
    // Tells DoModal not to enter its loop if the exit came before exec().
    m_ended = true;
    if (m_inExec)
        done(vx::IDCANCEL);
}

} // namespace player
