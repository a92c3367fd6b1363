// Every window of the live client takes the operator's input while the main
// window runs modally, as in the program: the program starts as scripts/run
// starts it (CLiveApp, the bundled recorder's config, its site tree and its
// recorded day), and each click and close goes to the window's QWindow, the
// way the window system delivers them, so Qt's modal blocking applies. A
// window that the main window's modal run blocks ignores them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QImageReader>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "record/backup_dlg.h"
#include "record/playback_dlg.h"
#include "record/search_multi.h"
#include "record/search_view.h"
#include "shell/dlg_audio.h"
#include "shell/full_screen_dlg.h"
#include "shell/live_print_module.h"
#include "shell/vx_message_box.h"
#include "site/dvr_setup_dlg.h"
#include "site/upgrade_launcher.h"
#include "tests/shell/live_road_support.h"
#include "tests/support/command.h"

using maintest::WaitFor;

namespace {

// A left click at a point of the widget, as the window system delivers it
// to the widget's window: only the left button down, and each click far
// enough from the last that no two make a double click.
void WindowClickAt(QWidget* w, const QPoint& at) {
    ASSERT_NE(w, nullptr);
    QWidget* top = w->window();
    QWindow* window = top->windowHandle();
    ASSERT_NE(window, nullptr);
    static ulong stamp = 1000000;
    const QPointF local = w->mapTo(top, at);
    const QPointF global = window->mapToGlobal(local.toPoint());
    using Sys = QWindowSystemInterface;
    stamp += 2000;
    Sys::handleMouseEvent<Sys::SynchronousDelivery>(window, stamp, local, global, Qt::LeftButton, Qt::LeftButton,
                                                    QEvent::MouseButtonPress);
    stamp += 50;
    Sys::handleMouseEvent<Sys::SynchronousDelivery>(window, stamp, local, global, Qt::NoButton, Qt::LeftButton,
                                                    QEvent::MouseButtonRelease);
    QApplication::processEvents();
}

void WindowClick(QWidget* w) {
    ASSERT_NE(w, nullptr);
    WindowClickAt(w, w->rect().center());
}

// The title bar's close (or Alt+F4) as the window system asks it.
void WindowClose(QWidget* top) {
    ASSERT_NE(top->windowHandle(), nullptr);
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(top->windowHandle());
    QApplication::processEvents();
}

template <class W = QWidget>
W* Control(QWidget* top, int id) {
    return top ? top->findChild<W*>(QString::number(id)) : nullptr;
}

// The bundled recorder of scripts/run, on the port the harness gave it,
// with today's recorded minute as scripts/run makes it.
std::string BundledRecorderConfig() {
    const std::string folder = vxtest::sandboxPath("recordings", "");
    const std::string make = "'" + vxtest::sourceDir() + "/scripts/sim-day' '" + folder + "' 4";
    EXPECT_EQ(std::system(make.c_str()), 0) << make;
    return vxtest::readFile(vxtest::sourceDir() + "/tools/dvrsim/default.ini") + "\n[search]\ndata = " + folder +
           "/data\n";
}

void WriteSiteTree(int port) {
    const vxtest::CommandResult tree = vxtest::runCommand("'" + vxtest::sourceDir() + "/scripts/sim-tree' '" +
                                                          vxtest::sourceDir() + "/tools/dvrsim/default.ini' " +
                                                          std::to_string(port));
    ASSERT_TRUE(tree.ok);
    vxtest::writeFile("prog/TreeConfig.ini", tree.out);
}

// The program as scripts/run starts it; dialogs that go through the modal
// hook are handed to step while they are shown.
struct Program {
    vxtest::DialogRecorder dialogs;
    std::function<int(QDialog&)> step;
    std::function<int(vx::dialogs::Request&)> other;

    void Run(const std::function<void(CMainDlg&)>& body) {
        livetest::RunProgram(
            dialogs, {}, body, [this](QDialog& d) { return step ? step(d) : vx::IDCANCEL; },
            [this](vx::dialogs::Request& r) { return other ? other(r) : vx::IDCANCEL; });
    }
};

// The recorder list from the connect button, the recorder's row and its
// Connect button, all clicked through their windows.
bool ConnectThroughList(CMainDlg& m) {
    WindowClick(m.Button(1145));
    CDVRList* list = m.GetDvrList();
    if (!list || !list->isVisible())
        return false;
    CSiteTree* t = list->GetTree();
    t->expandAll();
    auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
    WindowClickAt(t->viewport(), t->GetItemRect(t->RowOf(dvr), true).center());
    WindowClick(list->Control(CDVRList::kConnect));
    return dvr->GetNetServer().IsConnected() &&
           WaitFor([&] { return livetest::TilesPlaced(*m.GetCameoPanel(), dvr->GetNetServer().GetPeerIndex(), 0, 4) == 4; },
                   10000);
}

// The audio tab, the recorder list dropped down and its first row, the
// microphone button: all through their windows.
void PressMicForFirstRecorder(CMainDlg& m) {
    WindowClick(m.Button(1051));
    CDlgAudio* panel = m.GetAudioPanel();
    RecorderListBox* list = panel->RecorderList();
    WindowClick(list);
    QAbstractItemView* view = list->view();
    // A shown list takes a release only after the double-click interval.
    if (WaitFor([&] { return view->isVisible(); }, 2000) && (QTest::qWait(QApplication::doubleClickInterval() + 100), true))
        WindowClickAt(view->viewport(), view->visualRect(view->model()->index(0, 0)).center());
    WaitFor([&] { return !view->isVisible(); }, 2000);
    WindowClick(panel->MicButton());
}

int PtzCommands(const vxtest::DvrSim& sim) {
    int n = 0;
    const std::string log = sim.log();
    for (std::size_t at = log.find("event ptz "); at != std::string::npos; at = log.find("event ptz ", at + 1))
        ++n;
    return n;
}

} // namespace

// The recorder list, the tile's search window, Print & Save, the full-screen
// view and the notify box.
TEST(LiveWindows, TheWallsWindowsTakeClicksAndClose) {
    livetest::LinkLiveProgramFiles();
    vxtest::DvrSim sim(BundledRecorderConfig());
    ASSERT_NE(sim.port(), 0);
    WriteSiteTree(sim.port());

    Program p;
    bool connected = false, listClosed = false;
    bool searchShown = false, dayActed = false, searchClosed = false;
    int flagAfterClose = -1;
    bool saved = false, printClosed = false, fullBarHidden = false, fullClosed = false, fullNoticeClosed = false;
    bool noticeShown = false, noticeClosed = false;
    int ptzBefore = 0, ptzAfter = 0;
    bool talking = false, talkSent = false;
    std::string savedPath;
    QString printText;
    p.other = [&](vx::dialogs::Request& r) {
        if (r.kind == "filesave" && !r.values.empty()) {
            savedPath = r.values[0].toStdString() + ".jpg";
            r.values = {QString::fromStdString(savedPath)};
            return vx::IDOK;
        }
        return vx::IDCANCEL;
    };
    p.step = [&](QDialog& d) {
        if (d.objectName() == QLatin1String("101")) {   // the print window
            WindowClick(Control(&d, CLivePrintModule::kSaveId));
            saved = !savedPath.empty() && QImageReader(QString::fromStdString(savedPath)).canRead();
            WindowClose(&d);
            printClosed = !d.isVisible() || d.result() != 0;
        }
        return vx::IDCANCEL;
    };
    p.Run([&](CMainDlg& m) {
        connected = ConnectThroughList(m);
        WindowClose(m.GetDvrList());
        listClosed = !m.GetDvrList()->isVisible();
        if (!connected)
            return;
        CCameoPanel& wall = *m.GetCameoPanel();
        // The tile's search: today's recorded day, then the title bar's close.
        auto* view = static_cast<VXSearchView*>(GetRecordWindows().TileView(0));
        livetest::ChooseFromTileMenu(wall, 0, cameo::kCmdSearch);
        SearchViewWindow* w = view->Window();
        const QString today = QString::number(QDate::currentDate().day());
        auto todayButton = [&]() -> SkinButton* {
            for (int s = 0; s < searchview::kCalendarSlots; ++s)
                if (w->DayButton(s)->text() == today && w->DayButton(s)->isEnabled())
                    return w->DayButton(s);
            return nullptr;
        };
        searchShown = WaitFor([&] { return w->isVisible() && todayButton(); }, 30000);
        WindowClick(todayButton());
        dayActed = WaitFor([&] { return w->OkButton()->isEnabled(); }, 30000);
        WindowClose(w);
        searchClosed = !w->isVisible();
        flagAfterClose = m.GetSyncGroups().GetSearchMode(0);
        // Print & Save of the selected tile: the menu's text, then the print
        // window's Save and its close.
        wall.SetMenuTracker([&](OwnerDrawMenu& menu, const QPoint&) {
            printText = menu.GetMenuString(cameo::kCmdPrintSave, vx::MF_BYCOMMAND);
            return cameo::kCmdPrintSave;
        });
        QTest::mouseClick(&wall, Qt::RightButton, {}, wall.GetCameoRect(0)->ToQRect().center());
        wall.SetMenuTracker({});
        // The PTZ buttons steer the bundled recorder's camera.
        ptzBefore = PtzCommands(sim);
        if (SkinButton* right = m.Button(1133)) {
            WindowClick(right);
            sim.waitForLine("event ptz", 3000);
            ptzAfter = PtzCommands(sim);
        }
        // The microphone talks to the bundled recorder.
        setenv("VX_AUDIO_SOURCE", "null", 1);
        PressMicForFirstRecorder(m);
        talking = m.GetAudioPanel()->IsTalking();
        talkSent = sim.waitForLine("event talk audio", 10000);
        WindowClick(m.GetAudioPanel()->MicButton());

        // The full-screen view runs modally over the main window: worked
        // once its modal run began, ended by force should its close not come
        // through (then fullClosed stays false).
        QTimer poll;
        int polls = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Current() is set once its modal run begins.
            auto* full = dynamic_cast<CFullScreenDlg*>(QApplication::activeModalWidget());
            if (!full || CFullScreenDlg::Current() != full) {
                if (++polls > 200)
                    poll.stop();
                return;
            }
            poll.stop();
            // The notify box over the full-screen view.
            VXMessageBox::ShowNotice("A notice", "over the full screen");
            VXMessageBox* box = VXMessageBox::Instance();
            if (WaitFor([&] { return box->isVisible(); }, 3000)) {
                WindowClick(box->OkButton());
                fullNoticeClosed = WaitFor([&] { return !box->isVisible(); }, 3000);
            }
            QWidget* hide = nullptr;
            for (QWidget* c : full->findChildren<QWidget*>(QString::number(CFullScreenCtrlDlg::kHideId)))
                if (c->isVisible())
                    hide = c;
            if (hide) {
                QWidget* bar = hide->parentWidget();
                WindowClick(hide);
                fullBarHidden = WaitFor([&] { return !bar->isVisible(); }, 3000);
            }
            WindowClose(full);
            fullClosed = !full->isVisible();
            if (!fullClosed)
                full->done(0);
        });
        poll.start(50);
        WindowClick(m.Button(1017));
        poll.stop();
        // The notify box and its OK.
        VXMessageBox::ShowNotice("A notice", "for the operator");
        VXMessageBox* box = VXMessageBox::Instance();
        noticeShown = WaitFor([&] { return box->isVisible(); }, 3000);
        WindowClick(box->OkButton());
        noticeClosed = WaitFor([&] { return !box->isVisible(); }, 3000);
        m.grab().save(QString::fromStdString(vxtest::outputPath("live_windows_wall.png")));
    });

    EXPECT_TRUE(connected);
    EXPECT_TRUE(listClosed);
    EXPECT_TRUE(searchShown);
    EXPECT_TRUE(dayActed) << "a click on the search window's day";
    EXPECT_TRUE(searchClosed) << "the search window's title-bar close";
    EXPECT_EQ(flagAfterClose, 0);
    // "Print & Save" as the language file writes it, its ampersand no mnemonic.
    EXPECT_TRUE(QKeySequence::mnemonic(printText).isEmpty()) << printText.toStdString();
    EXPECT_EQ(printText.replace(QStringLiteral("&&"), QStringLiteral("&")), QStringLiteral("Print & Save"));
    EXPECT_TRUE(saved) << savedPath;
    EXPECT_TRUE(printClosed);
    EXPECT_GT(ptzAfter, ptzBefore);
    EXPECT_TRUE(talking);
    EXPECT_TRUE(talkSent) << "talk packets reach the recorder";
    EXPECT_TRUE(fullBarHidden);
    EXPECT_TRUE(fullClosed);
    EXPECT_TRUE(fullNoticeClosed) << "the notify box's OK over the full-screen view";
    EXPECT_TRUE(noticeShown);
    EXPECT_TRUE(noticeClosed);
}

// The dialogs of the main window's buttons and of the site tree.
TEST(LiveWindows, TheButtonsDialogsTakeClicksAndClose) {
    livetest::LinkLiveProgramFiles();
    vxtest::DvrSim sim(BundledRecorderConfig());
    ASSERT_NE(sim.port(), 0);
    WriteSiteTree(sim.port());

    struct Seen {
        bool shown = false, acted = false, closed = false;
    };
    std::map<std::string, Seen> seen;
    Program p;
    // A modal dialog: its first control clicked, then its title bar's close.
    p.step = [&](QDialog& d) {
        const std::string id = d.objectName().toStdString();
        Seen& s = seen[id];
        s.shown = d.isVisible();
        if (id == "180") {   // client setup: the overwrite box
            auto* box = Control<QCheckBox>(&d, 1070);
            const bool before = box && box->isChecked();
            WindowClick(box);
            s.acted = box && box->isChecked() != before;
        } else if (id == "221") {   // the logo dialog: S/W Upgrade asks the family
            WindowClick(Control(&d, CDVRLogo::kUpgradeButton));
            s.acted = seen.count("228") != 0;
        } else if (id == "228") {   // the family choice
            s.acted = true;
        } else if (id == "153") {   // PTZ setup: its first field takes the keys
            const auto edits = d.findChildren<QLineEdit*>();
            if (!edits.isEmpty()) {
                WindowClick(edits.front());
                QTest::keyClick(d.windowHandle(), Qt::Key_End);
                s.acted = edits.front()->hasFocus();
            }
        } else if (id == "223") {   // recorder information
            s.acted = true;
        }
        WindowClose(&d);
        s.closed = !d.isVisible() || d.result() != 0;
        return vx::IDCANCEL;
    };
    bool backupShown = false, backupActed = false, backupClosed = false;
    bool setupShown = false, setupActed = false, setupClosed = false;
    p.Run([&](CMainDlg& m) {
        ASSERT_TRUE(ConnectThroughList(m));
        WindowClose(m.GetDvrList());
        WindowClick(m.Button(1141));   // client setup
        WindowClick(m.Button(1203));   // logo
        WindowClick(m.Button(1153));   // PTZ setup
        livetest::RunTreeCommand(m, livetest::FindItem<VXItemDVR>(m, kItemDvr), sitetree::kCmdDvrInfo);

        // The backup dialog (modeless): the previous month's button.
        WindowClick(m.Button(1146));
        VXBackupDlg* backup = m.GetBackupDlg();
        backupShown = WaitFor([&] { return backup->isVisible(); }, 3000);
        auto* month = Control<QLabel>(backup, VXBackupDlg::kMonthText);
        const QString before = month ? month->text() : QString();
        WindowClick(Control(backup, VXBackupDlg::kPrevMonth));
        backupActed = month && WaitFor([&] { return month->text() != before; }, 3000);
        WindowClose(backup);
        backupClosed = !backup->isVisible();

        // The remote-setup dialog (modeless): its recorder list takes the focus.
        WindowClick(m.Button(1143));
        CDVRSetupDlg* setup = m.GetSetupDlg();
        setupShown = WaitFor([&] { return setup->isVisible(); }, 3000);
        auto* list = Control<QComboBox>(setup, CDVRSetupDlg::kRecorderList);
        WindowClick(list);
        setupActed = list && list->count() > 0 && list->view()->isVisible();
        if (list && list->view()->isVisible())
            QTest::keyClick(list->view()->window()->windowHandle(), Qt::Key_Escape);
        WindowClose(setup);
        setupClosed = !setup->isVisible();
    });

    for (const char* id : {"180", "221", "228", "153", "223"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(seen[id].shown);
        EXPECT_TRUE(seen[id].acted);
        EXPECT_TRUE(seen[id].closed);
    }
    EXPECT_TRUE(backupShown);
    EXPECT_TRUE(backupActed);
    EXPECT_TRUE(backupClosed);
    EXPECT_TRUE(setupShown);
    EXPECT_TRUE(setupActed);
    EXPECT_TRUE(setupClosed);
}

// The multi search of today's recorded minute and the playback window that
// its "Ok" opens.
TEST(LiveWindows, TheMultiSearchAndThePlaybackWindowTakeClicksAndClose) {
    livetest::LinkLiveProgramFiles();
    vxtest::DvrSim sim(BundledRecorderConfig());
    ASSERT_NE(sim.port(), 0);
    WriteSiteTree(sim.port());

    Program p;
    bool multiShown = false, dayActed = false, okActed = false, multiClosed = false;
    bool playbackActed = false, playbackClosed = false;
    p.Run([&](CMainDlg& m) {
        ASSERT_TRUE(ConnectThroughList(m));
        WindowClose(m.GetDvrList());
        auto* multi = dynamic_cast<VXSearchMulti*>(GetRecordWindows().searchMulti.load());
        ASSERT_NE(multi, nullptr);
        livetest::RunTreeCommand(m, livetest::FindItem<VXItemDVR>(m, kItemDvr), sitetree::kCmdMultiSearch);
        SearchMultiWindow* w = multi->Window();
        const QString today = QString::number(QDate::currentDate().day());
        auto todayButton = [&]() -> SkinButton* {
            for (int s = 0; s < multisearch::kCalendarSlots; ++s)
                if (w->DayButton(s)->text() == today && w->DayButton(s)->isEnabled())
                    return w->DayButton(s);
            return nullptr;
        };
        multiShown = WaitFor([&] { return w->isVisible(); }, 5000);
        dayActed = WaitFor([&] { return todayButton() != nullptr; }, 30000);
        WindowClick(todayButton());
        WaitFor([&] { return w->HourButton(8)->isEnabled(); }, 30000);
        WindowClick(w->HourButton(8));
        QTest::qWait(500);
        WindowClick(w->OkButton());
        VXPlaybackDlg* playback = m.GetPlaybackDlg();
        okActed = WaitFor([&] { return playback->isVisible(); }, 30000);
        // A click selects the first pane, the one-pane split shows it alone.
        // The buttons take clicks once every pane view loaded.
        okActed = okActed && WaitFor([&] { return playback->Button(VXPlaybackDlg::kSplit1)->isEnabled(); }, 30000);
        for (QWidget* c : playback->findChildren<QWidget*>())
            if (auto* pane = dynamic_cast<VXPlaybackCameo*>(c); pane && pane->isVisible()) {
                WindowClick(pane);
                break;
            }
        const bool selected = playback->selectedPane.load() >= 0;
        WindowClick(playback->Button(VXPlaybackDlg::kSplit1));
        playbackActed = selected && WaitFor([&] { return playback->split.load() == 1; }, 3000);
        playback->grab().save(QString::fromStdString(vxtest::outputPath("live_windows_playback.png")));
        WindowClose(playback);
        playbackClosed = WaitFor([&] { return !playback->isVisible(); }, 5000);
        if (w->isVisible())
            WindowClose(w);
        multiClosed = !w->isVisible();
    });
    EXPECT_TRUE(multiShown);
    EXPECT_TRUE(dayActed) << "today is a recorded day";
    EXPECT_TRUE(okActed);
    EXPECT_TRUE(playbackActed);
    EXPECT_TRUE(playbackClosed);
    EXPECT_TRUE(multiClosed);
}

// A recorder whose cameras name no PTZ protocol and whose audio mode takes
// no talk: the PTZ button and the microphone say so in the notify box and
// send nothing.
TEST(LiveWindows, FeaturesTheRecorderLacksSaySo) {
    livetest::LinkLiveProgramFiles();
    setenv("VX_AUDIO_SOURCE", "null", 1);
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) + "device_class = 2\n[login]\nptz = NONE\n"
                       "audio_mode = 0\n");
    ASSERT_NE(sim.port(), 0);
    WriteSiteTree(sim.port());
    Program p;
    std::string ptzNotice, talkNotice;
    bool talking = true;
    p.Run([&](CMainDlg& m) {
        ASSERT_TRUE(ConnectThroughList(m));
        WindowClose(m.GetDvrList());
        VXMessageBox* box = VXMessageBox::Instance();
        auto notice = [&] {
            if (!WaitFor([&] { return box->isVisible(); }, 3000))
                return std::string();
            const std::string text = box->Request().text1;
            WindowClick(box->OkButton());
            WaitFor([&] { return !box->isVisible(); }, 3000);
            return text;
        };
        WindowClick(m.Button(1133));   // PTZ right
        ptzNotice = notice();
        PressMicForFirstRecorder(m);
        talking = m.GetAudioPanel()->IsTalking();
        talkNotice = notice();
    });
    EXPECT_EQ(ptzNotice, "PTZ is not available.");
    EXPECT_EQ(talkNotice, "Talk is not available.");
    EXPECT_FALSE(talking);
    EXPECT_EQ(PtzCommands(sim), 0);
    EXPECT_TRUE(sim.fromClient(63).empty()) << "no talk start";
}
