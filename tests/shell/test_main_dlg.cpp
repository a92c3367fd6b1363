// The main window's start-up and exit: the order of its steps, the exit by
// message 7768 with recorders connected, the login cancelled, the exit
// question, the bounded wait for the live engine, the tree file kept when
// it gave no tree, the registry values and files, the placement, and a
// picture of the window.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QGuiApplication>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/language_text.h"
#include "controls/skin_button.h"
#include "link/record_services.h"
#include "link/vx_net_server.h"
#include "platform/registry.h"
#include "platform/winmsg.h"
#include "record/playback_dlg.h"
#include "site/dvr_setup_dlg.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "tests/shell/main_dlg_support.h"

namespace fs = std::filesystem;
using maintest::AnswerLogin;
using maintest::Steps;
using maintest::WaitFor;

namespace {

// Sleeps and pumps of the exit run faster (only where no recorder talks).
void FastClock() {
    setenv("VX_TIME_SCALE", "0.1", 1);
    vx::reloadTimeScaleForTests();
}

std::string ProgramFile(const std::string& name) { return vxtest::sandbox().programDir + "/" + name; }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The tree file's text with its line ends as LF.
std::string ReadTree(const std::string& path) {
    std::string text = vxtest::readFile(path);
    std::erase(text, '\r');
    return text;
}

void PostToMainWindow(vx::UINT msg, vx::WPARAM wParam = 0) {
    vx::WindowHandle w = vx::FindWindow(CMainDlg::kTitle);
    ASSERT_TRUE(w);
    ASSERT_TRUE(vx::PostMessage(w, msg, wParam, 0));
}

// A site with one group and one recorder, in the tree file's block form;
// the unknown line proves a rewrite when it is gone.
std::string TreeFile(int port) {
    return "* root 0 0\n{\n\tINDEX\t\t0\n\tITEMTYPE\t0\n\tLEFTOVER 1\n\n"
           "\t* Site_One 1 1\n\t{\n\t\tINDEX\t\t1\n\t\tITEMTYPE\t1\n\n"
           "\t\t* Front_Door 2 2\n\t\t{\n\t\t\tINDEX\t\t2\n\t\t\tITEMTYPE\t2\n"
           "\t\t\tIP\t\t127.0.0.1\n\t\t\tPORT\t\t" + std::to_string(port) + "\n"
           "\t\t\tID\t\tadmin\n\t\t\tPASSWORD\t1234\n\t\t\tCAEMRANUM\t4\n"
           "\t\t\tHIDDENCAMERA 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n\t\t\tMODELTYPE    0\n\n"
           "\t\t} 2\n\n\t} 1\n\n} 0\n\n";
}

} // namespace

// With two simulated recorders connected, message 7768 ends the program
// without a question; what each part of the start-up makes is there when
// the login is asked and when the start-up is through, each recorder got
// the disconnect command and the tree file holds both.
TEST(MainDlg, StartsWholeAndEndsOnMessage7768DisconnectingEveryRecorder) {
    maintest::LinkProgramFiles();
    vxtest::DvrSim simA, simB;
    ASSERT_NE(simA.port(), 0);
    ASSERT_NE(simB.port(), 0);
    vxtest::DialogRecorder dialogs;
    AnswerLogin(dialogs, true);
    std::vector<std::string> log;
    vx::SetProgramLogSinkForTests([&](const vx::ProgramLogRecord& r) { log.push_back(r.message); });

    struct {
        bool titled = false, manager = false, logStarted = false, views = false, clock = false;
        bool playback = true, worker = true;
        int tiles = 0;
    } atLogin;
    struct {
        bool playback = false, worker = false, skin = false;
        QRect audioButton;
    } atEnd;
    Steps steps;
    steps.at("login", [&] {
        CMainDlg* m = CMainDlg::Instance();
        atLogin.titled = static_cast<bool>(vx::FindWindow("VELK_PRO"));
        atLogin.manager = m->GetNetManager() != nullptr;
        atLogin.logStarted = !log.empty() && log.front() == vx::kLogStartProgram;
        atLogin.views = GetRecordWindows().TileView(79) != nullptr && GetRecordWindows().sharedView.load();
        atLogin.clock = m->TimerRunning(CMainDlg::kTimerClock);
        atLogin.tiles = m->GetSplitCount();
        atLogin.playback = m->GetPlaybackDlg() != nullptr;
        atLogin.worker = m->ReconnectWorkerRunning();
    });
    // Once the start-up is through: what the steps after the login left.
    steps.at("reconnect_worker", [&] {
        CMainDlg* m = CMainDlg::Instance();
        atEnd.playback = m->GetPlaybackDlg() != nullptr && GetRecordWindows().playbackDlg.load() == m->GetPlaybackDlg();
        atEnd.worker = m->ReconnectWorkerRunning();
        atEnd.skin = m->Button(1145) != nullptr && !m->Button(1145)->isHidden();
        if (SkinButton* b = m->Button(1033))
            atEnd.audioButton = b->geometry();
    });
    bool connected = false;
    steps.at("reconnect_worker", [&] {
        QTimer::singleShot(0, [&] {
            CMainDlg* m = CMainDlg::Instance();
            VXItemCommon* group = m->GetTreeRoot()->FindByType(kItemGroup, true);
            ASSERT_NE(group, nullptr);
            std::vector<VXItemDVR*> recorders;
            for (auto [name, port] : {std::pair{"Recorder A", simA.port()}, std::pair{"Recorder B", simB.port()}}) {
                DvrConnectInfo info;
                info.SetAddress("127.0.0.1");
                info.port = port;
                info.SetId("admin");
                info.SetPassword("1234");
                auto* d = new VXItemDVR();
                d->Setup(name, m->GetLiveControl(), &info);
                ASSERT_EQ(group->AddChild(d), 0);
                ASSERT_EQ(m->GetNetManager()->Connect(&d->GetNetServer()), 0);
                recorders.push_back(d);
            }
            connected = WaitFor([&] {
                for (VXItemDVR* d : recorders) {
                    int result = 0, status = 0;
                    d->GetNetServer().GetLoginState(&result, &status);
                    if (result <= 0 || status <= 0)
                        return false;
                }
                return true;
            });
            PostToMainWindow(CMainDlg::kMsgExitWithoutQuestion);
        });
    });

    {
        CMainDlg dlg;
        EXPECT_EQ(dlg.DoModal(), vx::IDCANCEL);
    }
    vx::SetProgramLogSinkForTests({});

    EXPECT_TRUE(connected);
    EXPECT_TRUE(dialogs.boxes().empty());
    // The exit ran its steps: the tree saved and every recorder told.
    for (const char* step : {"closing", "save_tree", "disconnect_all", "engine_shutdown", "end_dialog"})
        EXPECT_TRUE(steps.seen(step)) << step;
    EXPECT_TRUE(atEnd.playback);
    EXPECT_TRUE(atEnd.worker);
    EXPECT_TRUE(atEnd.skin);
    EXPECT_EQ(atEnd.audioButton, QRect(820, 605, 36, 36));
    EXPECT_TRUE(atLogin.titled);
    EXPECT_TRUE(atLogin.manager);
    EXPECT_TRUE(atLogin.logStarted);
    EXPECT_TRUE(atLogin.views);
    EXPECT_TRUE(atLogin.clock);
    EXPECT_EQ(atLogin.tiles, 16);
    EXPECT_FALSE(atLogin.playback);
    EXPECT_FALSE(atLogin.worker);
    EXPECT_EQ(simA.fromClient(60).size(), 1u);
    EXPECT_EQ(simB.fromClient(60).size(), 1u);
    const std::string tree = ReadTree(ProgramFile("TreeConfig.ini"));
    EXPECT_TRUE(Contains(tree, "* Recorder_A ")) << tree;
    EXPECT_TRUE(Contains(tree, "PORT\t\t" + std::to_string(simA.port()) + "\n")) << tree;
    EXPECT_TRUE(Contains(tree, "PORT\t\t" + std::to_string(simB.port()) + "\n")) << tree;
    EXPECT_EQ(fs::status(ProgramFile("TreeConfig.ini")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(vx::FindWindow("VELK_PRO"));
}

// Cancel at the login: no question, no recorder contacted, and the tree
// read at start-up is written back and announced to the e-map program.
TEST(MainDlg, CancelAtLoginEndsWithoutQuestionAndSavesTheTree) {
    maintest::LinkProgramFiles();
    FastClock();
    vxtest::DvrSim sim;
    vxtest::writeFile("prog/TreeConfig.ini", TreeFile(sim.port()));
    ASSERT_TRUE(fs::exists(ProgramFile("TreeConfig.ini")));
    vxtest::DialogRecorder dialogs;
    AnswerLogin(dialogs, false);
    int announced = 0;
    vx::TitledWindow emap("Plandrik", [&](vx::UINT msg, vx::WPARAM, vx::LPARAM) {
        announced += msg == CMainDlg::kMsgReloadTree;
        return vx::LRESULT{0};
    });
    Steps steps;
    std::string loaded;
    steps.at("login", [&] {
        if (VXItemCommon* d = CMainDlg::Instance()->GetTreeRoot()->FindByType(kItemDvr, true))
            loaded = d->GetName();
    });
    {
        CMainDlg dlg;
        EXPECT_EQ(dlg.DoModal(), vx::IDCANCEL);
    }
    EXPECT_EQ(loaded, "Front Door");
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_FALSE(steps.seen("exit_question"));
    EXPECT_FALSE(steps.seen("event_setup"));
    EXPECT_TRUE(steps.seen("end_dialog"));
    EXPECT_TRUE(sim.packets().empty());
    const std::string tree = ReadTree(ProgramFile("TreeConfig.ini"));
    EXPECT_FALSE(Contains(tree, "LEFTOVER")) << tree;
    EXPECT_TRUE(Contains(tree, "* Front_Door 2 2\n")) << tree;
    EXPECT_TRUE(Contains(tree, "PORT\t\t" + std::to_string(sim.port()) + "\n")) << tree;
}

// Logged in, the close button asks; No keeps the program, Yes ends it.
TEST(MainDlg, ExitQuestionOnlyAfterTheLoginAndNoKeepsRunning) {
    maintest::LinkProgramFiles();
    FastClock();
    vxtest::DialogRecorder dialogs;
    AnswerLogin(dialogs, true);
    Steps steps;
    bool closingAfterNo = true;
    steps.at("reconnect_worker", [&] {
        QTimer::singleShot(0, [&] {
            CMainDlg* m = CMainDlg::Instance();
            dialogs.answerNext(vx::IDNO);
            m->close();
            closingAfterNo = m->IsClosing() != 0 || steps.seen("closing");
            dialogs.answerNext(vx::IDYES);
            m->close();
        });
    });
    {
        CMainDlg dlg;
        EXPECT_EQ(dlg.DoModal(), vx::IDCANCEL);
    }
    EXPECT_FALSE(closingAfterNo);
    const auto boxes = dialogs.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& b : boxes) {
        EXPECT_EQ(b.text, QStringLiteral("Do you want to exit the program?"));
        EXPECT_EQ(b.caption, QStringLiteral("Exit Program"));
        EXPECT_EQ(b.flags & vx::MB_TYPEMASK, vx::MB_YESNO);
    }
    EXPECT_TRUE(steps.seen("end_dialog"));
}

// The live engine's decode threads see the closing flag and report their
// end, so the exit goes on long before its ten-second bound.
TEST(MainDlg, ExitWaitEndsWhenTheEngineThreadsReportTheirEnd) {
    maintest::LinkProgramFiles();
    setenv("VX_TIME_SCALE", "0.02", 1);
    vx::reloadTimeScaleForTests();
    vxtest::DialogRecorder dialogs;
    AnswerLogin(dialogs, false);
    Steps steps(false);
    int reported = -1;
    std::uint32_t waitStart = 0, waitEnd = 0;
    steps.at("disconnect_all", [&] { waitStart = vx::GetTickCount(); });
    steps.at("threads_ended", [&] {
        waitEnd = vx::GetTickCount();
        reported = CMainDlg::Instance()->GetLiveControl()->ThreadsEnded();
    });
    {
        CMainDlg dlg;
        EXPECT_EQ(dlg.DoModal(), vx::IDCANCEL);
    }
    EXPECT_EQ(reported, 1);
    EXPECT_LT(waitEnd - waitStart, CMainDlg::kThreadsEndedWaitMs / 2);
    EXPECT_TRUE(steps.seen("end_dialog"));
}

// A tree file that was there but could not be read whole is not replaced
// at exit; a file that was not there is written.
TEST(MainDlg, TreeFileNotReadWholeIsNotReplacedAtExit) {
    maintest::LinkProgramFiles();
    FastClock();
    vxtest::DialogRecorder dialogs;
    AnswerLogin(dialogs, false);
    const std::string file = ProgramFile("TreeConfig.ini");
    auto run = [] {
        CMainDlg dlg;
        return dlg.DoModal();
    };

    // Cut off before its root block ends (another program was writing it).
    const std::string cut = TreeFile(9000).substr(0, 120);
    vxtest::writeFile("prog/TreeConfig.ini", cut);
    EXPECT_EQ(run(), vx::IDCANCEL);
    EXPECT_EQ(vxtest::readFile(file), cut);

    fs::remove(file);
    EXPECT_EQ(run(), vx::IDCANCEL);
    EXPECT_TRUE(Contains(ReadTree(file), "* Default_Group "));
}

// The install folder and display options from the registry; the language
// file, the event setup, the log and the tree file taken from that folder;
// messages 2249 and 1034.
TEST(MainDlg, RegistryValuesFilesAndMessages) {
    maintest::LinkProgramFiles();
    FastClock();
    const std::string inst = vxtest::sandbox().root + "/inst";
    vxtest::writeFile("inst/Script.txt", "[Orvanta]\nSYSTEM_FONT=\nPLEASE_WAIT=Moment\n");
    std::string events = "[Event]\nDVR0=Front\nCamera0=2\nEvent0=2\nDwell0=3\nSound0=1\nHold=1\n[Sound]\nCount=150\n";
    for (int k = 0; k < 150; ++k)
        events += "index" + std::to_string(k) + "=s" + std::to_string(k) + ".wav\n";
    vxtest::writeFile("inst/EventSetup.ini", events);
    ASSERT_TRUE(vx::RegSetString(vx::HKEY_LOCAL_MACHINE, "Software\\VELK_PRO", "InstallDir", inst));
    ASSERT_TRUE(vx::RegSetString(vx::HKEY_LOCAL_MACHINE, "Software\\VELK_PRO", "LogoType", "1"));
    ASSERT_TRUE(vx::RegSetString(vx::HKEY_LOCAL_MACHINE, "Software\\VELK_PRO", "DualType", "2x"));
    vxtest::DialogRecorder dialogs;
    AnswerLogin(dialogs, true);
    Steps steps;
    steps.at("reconnect_worker", [&] {
        QTimer::singleShot(0, [&] {
            PostToMainWindow(CMainDlg::kMsgConfigLibrary, 4);
            PostToMainWindow(CMainDlg::kMsgConfigLibrary, 5);
            PostToMainWindow(CMainDlg::kMsgConfigLibrary, 7);
            PostToMainWindow(CMainDlg::kMsgReloadTree);
            PostToMainWindow(CMainDlg::kMsgExitWithoutQuestion);
        });
    });

    CMainDlg dlg;
    EXPECT_EQ(dlg.DoModal(), vx::IDCANCEL);
    EXPECT_EQ(dlg.GetInstallDir(), inst + "/");
    EXPECT_EQ(dlg.GetLanguageText()->Path(), inst + "/Script.txt");
    EXPECT_EQ(dlg.GetTitleFace(), QStringLiteral("Microsoft Sans Serif"));
    EXPECT_EQ(dlg.m_logoType.load(), 1);
    EXPECT_EQ(dlg.m_dateType.load(), 0);
    EXPECT_EQ(dlg.m_dualType.load(), 2);
    EXPECT_NE(dlg.GetConfigLibrary(), nullptr) << "loaded from the program folder";
    EXPECT_EQ(dlg.GetBrush(1).color(), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(dlg.GetBrush(7).color(), QColor(0x6A, 0x95, 0xC2));
    EXPECT_EQ(dlg.GetSoundCount(), 99);
    EXPECT_EQ(dlg.GetSoundName(0), "s0.wav");
    EXPECT_EQ(dlg.GetSoundName(98), "s98.wav");
    EXPECT_EQ(dlg.GetSoundName(99), "");
    EXPECT_EQ(dlg.GetPopupHold(), 1);
    EXPECT_EQ(dlg.GetEventEntry(0).recorderName, "Front");
    EXPECT_EQ(dlg.GetEventEntry(0).camera, 2);
    // The default setup's log request empties the log files and opens the
    // viewer soon; its restart request does nothing.
    EXPECT_TRUE(dlg.GetSetupDlg()->TimerRunning(CDVRSetupDlg::kTimerLog) ||
                vxtest::readFile(ProgramFile("dorvik.log")).find("LoadSystemLog 1") != std::string::npos);
    EXPECT_EQ(vxtest::readFile(ProgramFile("dorvik.log")).find("ShowConfigDlg"), std::string::npos);
    EXPECT_TRUE(steps.seen("reload_tree"));
    EXPECT_TRUE(fs::exists(inst + "/TreeConfig.ini"));
    EXPECT_TRUE(fs::exists(inst + "/Orvanta.log"));
    EXPECT_TRUE(fs::exists(inst + "/Account.ini"));
    EXPECT_FALSE(fs::exists(ProgramFile("TreeConfig.ini")));
}

// Two arguments place the window, off the screen too; otherwise it is
// centred at 1024 x 768.
TEST(MainDlg, WindowPlacementFromTheCommandLine) {
    maintest::LinkProgramFiles();
    FastClock();
    vxtest::DialogRecorder dialogs;
    AnswerLogin(dialogs, false);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QPoint centre(screen.width() / 2 - 512, screen.height() / 2 - 384);
    const struct {
        std::vector<std::string> args;
        QPoint at;
    } cases[] = {
        {{}, centre},
        {{"7"}, centre},
        {{"100", "200"}, {100, 200}},
        {{"-3000", "5000"}, {-3000, 5000}},
        {{"10", "20", "30"}, {10, 20}},
        {{"x", "12y"}, {0, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("none") : c.args[0]);
        Steps steps;
        QRect placed;
        steps.at("login", [&] { placed = CMainDlg::Instance()->geometry(); });
        CMainDlg dlg;
        dlg.SetCommandLine(c.args);
        dlg.DoModal();
        EXPECT_EQ(placed, QRect(c.at, QSize(1024, 768)));
    }
}

// The window as the operator sees it, kept in /tmp/main-shot.png.
TEST(MainDlg, ScreenshotOfTheMainWindow) {
    maintest::LinkProgramFiles();
    FastClock();
    vxtest::DialogRecorder dialogs;
    AnswerLogin(dialogs, true);
    Steps steps;
    QImage shot;
    steps.at("reconnect_worker", [&] {
        QTimer::singleShot(0, [&] {
            shot = CMainDlg::Instance()->grab().toImage();
            PostToMainWindow(CMainDlg::kMsgExitWithoutQuestion);
        });
    });
    {
        CMainDlg dlg;
        dlg.DoModal();
    }
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(1024, 768));
    EXPECT_TRUE(shot.save(QStringLiteral("/tmp/main-shot.png")));
    // The wall covers its place; the skin around it is not black.
    EXPECT_NE(shot.pixelColor(400, 300), shot.pixelColor(10, 700));
    EXPECT_NE(shot.pixelColor(10, 700), QColor(Qt::black));
}
