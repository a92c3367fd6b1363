// The configuration library inside the live client: Orvanta's remote-setup
// dialog loads build/bin/libDorvik.so from the program folder, embeds its
// container, hands it the default setup or a simulated recorder's download,
// and takes the working copy back through Save and Apply. Clicks and keys
// go to the windows as the window system sends them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <mutex>

#include "platform/process.h"
#include "platform/winmsg.h"
#include "site/dvr_setup_dlg.h"
#include "tests/config/dorvik_support.h"
#include "tests/shell/live_road_support.h"

using namespace dorviktest;
using maintest::WaitFor;

namespace {

constexpr int kConfigButton = 1143;

std::string Prog() { return vxtest::sandbox().programDir + "/"; }

// The client with the real library, and the default setup generated for
// it (with its camera pictures).
void StartingPoint() {
    livetest::LinkLiveProgramFiles();
    UseRealLibrary();
    Generate("prog/Default.ini", {"default", Prog(), "Default"});
}

// The container of the remote-setup dialog, opened with the Config button.
QWidget* OpenConfig(CMainDlg& m) {
    Click(m.Button(kConfigButton));
    CDVRSetupDlg* d = m.GetSetupDlg();
    if (!d || !WaitFor([&] { return d->isVisible() && d->windowHandle() && d->windowHandle()->isExposed(); }))
        return nullptr;
    return Container(d->ContainerFrame());
}

QWidget* Child(QWidget* w, int id) { return w ? w->findChild<QWidget*>(QString::number(id)) : nullptr; }

// The main window's steps from the moment it is called, in place of the
// program run's own record; like that record it reports the end of the
// engine's threads when closing begins.
struct StepLog {
    std::mutex mu;
    std::vector<std::string> steps;
    void Start() {
        CMainDlg::SetTraceHookForTests([this](const std::string& s) {
            {
                std::lock_guard<std::mutex> lk(mu);
                steps.push_back(s);
            }
            if (s == "closing")
                if (CMainDlg* m = CMainDlg::Instance())
                    if (VXLiveControl* live = m->GetLiveControl())
                        live->MarkThreadsEnded();
        });
    }
    int Count(const std::string& step) {
        std::lock_guard<std::mutex> lk(mu);
        return int(std::count(steps.begin(), steps.end(), step));
    }
};

void SaveShot(QWidget& w, const std::string& name) {
    const std::string path = vxtest::outputPath(name);
    w.grab().save(QString::fromStdString(path));
    ::testing::Test::RecordProperty("screenshot", path);
}

} // namespace

// The Config button shows the library's container in frame 1180 with its
// background and area buttons, "backup" disabled; the dialog's Save writes
// the working copy, which is the default setup as the client completed it,
// byte for byte, and private to the user.
TEST(DorvikClient, ConfigShowsTheContainerAndSaveWritesTheWorkingCopy) {
    StartingPoint();
    const std::string saved = vxtest::sandbox().root + "/saved/edited.ini";
    fs::create_directories(fs::path(saved).parent_path());
    vxtest::DialogRecorder dialogs;
    QRect geometry;
    bool visible = false, backupEnabled = true, othersEnabled = true, pictures = false;
    QRgb corner = 0;
    livetest::RunProgram(dialogs, {}, [&](CMainDlg& m) {
        QWidget* c = OpenConfig(m);
        ASSERT_NE(c, nullptr);
        geometry = c->geometry();
        visible = c->isVisible();
        const QImage shot = c->grab().toImage();
        corner = shot.pixel(2, 2);
        for (int id : {1547, 1548, 1549, 1550, 1551, 1553, 1554, 1555, 1560})
            othersEnabled = othersEnabled && Child(c, id) && Child(c, id)->isEnabled();
        backupEnabled = Child(c, 1552)->isEnabled();
        // The camera button shows its picture, not the background.
        const QPoint mid = Child(c, 1548)->geometry().center();
        pictures = shot.pixel(mid) != corner;
        SaveShot(*c, "dorvik-container.png");
        SaveShot(*m.GetSetupDlg(), "dorvik-remote-setup.png");
        Click(Child(m.GetSetupDlg(), CDVRSetupDlg::kSaveButton));
    }, {}, [&](vx::dialogs::Request& r) {
        if (r.kind != "filesave" || r.values.empty())
            return int(vx::IDCANCEL);
        r.values[0] = QString::fromStdString(saved);
        return int(vx::IDOK);
    });
    EXPECT_EQ(geometry, QRect(0, 0, DORVIK_CONTAINER_WIDTH, DORVIK_CONTAINER_HEIGHT));
    EXPECT_TRUE(visible);
    EXPECT_EQ(qRed(corner), 0x16);
    EXPECT_EQ(qGreen(corner), 0x31);
    EXPECT_EQ(qBlue(corner), 0x68);
    EXPECT_FALSE(backupEnabled);
    EXPECT_TRUE(othersEnabled);
    EXPECT_TRUE(pictures);
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_TRUE(SameBytes(saved, Prog() + "TEMP.ini"));
    EXPECT_TRUE(SameBytes(saved, Prog() + "Default.ini")) << "the default setup as the client completed it";
    EXPECT_EQ(ModeOf(Prog() + "TEMP.ini"), 0600u);
    EXPECT_EQ(IniValues(Prog() + "TEMP.ini")["RECINFO/ResIndex"], "0") << "the client's mirror sections are in";
    EXPECT_TRUE(dialogs.boxes().empty());
}

// Each area button opens its page modally through the one dialog hook;
// the page's CLOSE ends it, and the container stays as it was.
TEST(DorvikClient, AreaButtonsOpenTheirPagesThroughTheDialogHook) {
    StartingPoint();
    vxtest::DialogRecorder dialogs;
    const std::vector<std::pair<int, QString>> areas = {
        {1547, "201"}, {1548, "202"}, {1549, "203"}, {1560, "4021"},
        {1550, "204"}, {1553, "4045"}, {1554, "4046"}, {1551, "4040"}};
    std::vector<QString> opened;
    bool stillShown = true;
    livetest::RunProgram(dialogs, {}, [&](CMainDlg& m) {
        QWidget* c = OpenConfig(m);
        ASSERT_NE(c, nullptr);
        const std::string sha = Sha256(Prog() + "TEMP.ini");
        for (const auto& [button, page] : areas)
            Click(Child(c, button));
        stillShown = c->isVisible() && Sha256(Prog() + "TEMP.ini") == sha;
    }, [&](QDialog& page) {
        opened.push_back(page.objectName());
        Click(Child(&page, 2));
        return int(vx::IDCANCEL);
    });
    std::vector<QString> expected;
    for (const auto& a : areas)
        expected.push_back(a.second);
    EXPECT_EQ(opened, expected);
    EXPECT_TRUE(stillShown);
}

// "system log": the client's main window gets the request exactly once and
// opens the viewer after its log timer; a "VELK_PRO_1" window of another
// process gets it too.
TEST(DorvikClient, SystemLogAsksEveryClientWindow) {
    StartingPoint();
    const std::string ready = vxtest::sandbox().root + "/peer-ready";
    ASSERT_GT(vx::StartProgram(SYS_PEER_EXE, {"window", "VELK_PRO_1", ready}), 0) << vx::LastStartError();
    ASSERT_TRUE(vx::PumpUntil([&] { return fs::exists(ready); }, 10000));
    vxtest::DialogRecorder dialogs;
    StepLog log;
    int viewers = 0, requestsBeforeTimer = -1;
    livetest::RunProgram(dialogs, {}, [&](CMainDlg& m) {
        QWidget* c = OpenConfig(m);
        ASSERT_NE(c, nullptr);
        log.Start();
        Click(Child(c, 1555));
        ASSERT_TRUE(WaitFor([&] { return m.GetSetupDlg()->TimerRunning(CDVRSetupDlg::kTimerLog); }));
        requestsBeforeTimer = viewers;
        WaitFor([&] { return viewers > 0; });
        QTest::qWait(700);
    }, [&](QDialog& page) {
        if (page.objectName() == "4042")
            ++viewers;
        return int(vx::IDCANCEL);
    });
    EXPECT_EQ(log.Count("config_library_request 4 0"), 1);
    EXPECT_EQ(requestsBeforeTimer, 0) << "the viewer waits for the timer";
    EXPECT_EQ(viewers, 1);
    ASSERT_TRUE(vx::PumpUntil([&] { return vxtest::readFile(ready + ".log").find("2249 4 0") != std::string::npos; },
                              5000));
    const std::string peer = vxtest::readFile(ready + ".log");
    EXPECT_EQ(peer.find("2249 4 0"), peer.rfind("2249 4 0")) << peer;
    vx::PostMessage(vx::FindWindow("VELK_PRO_1"), 0x7fff, 0, 0);
}

// Enter and Escape while the container has the focus change nothing: the
// dialog stays, nothing is saved, no box opens.
TEST(DorvikClient, EnterAndEscapeOnTheContainerChangeNothing) {
    StartingPoint();
    vxtest::DialogRecorder dialogs;
    bool shown = false, focused = false;
    std::string before, after;
    livetest::RunProgram(dialogs, {}, [&](CMainDlg& m) {
        QWidget* c = OpenConfig(m);
        ASSERT_NE(c, nullptr);
        before = Sha256(Prog() + "TEMP.ini");
        m.GetSetupDlg()->activateWindow();
        c->setFocus();
        focused = c->hasFocus() || m.GetSetupDlg()->focusWidget() == c;
        for (Qt::Key k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            Key(c, k);
        QTest::qWait(200);
        shown = m.GetSetupDlg()->isVisible() && c->isVisible();
        after = Sha256(Prog() + "TEMP.ini");
    });
    EXPECT_TRUE(focused);
    EXPECT_TRUE(shown);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(dialogs.requests().size() <= 1u) << "the login only";
    for (const auto& r : dialogs.requests())
        EXPECT_NE(r.kind, "filesave");
    EXPECT_TRUE(dialogs.boxes().empty());
}

// A simulated recorder chosen in the dialog: its configuration (a whole
// file from the simulator's generator) is the working copy as the client
// wrote DOWNLOAD.ini, and Apply sends exactly that back.
TEST(DorvikClient, ARecordersConfigurationIsTheWorkingCopyAndGoesBack) {
    StartingPoint();
    const std::string served = Generate("served/setup.ini", {"recorder", "--channels", "4"});
    const std::string received = vxtest::sandbox().root + "/received.ini";
    vxtest::DvrSim shop("[recorder]\nname = Shop\naddress = 127.0.0.1\nport = 0\nchannels = 4\nid = admin\n"
                        "password = 1234\nrights = 7\nmodel = 0x1E\n"
                        "[login]\nproduct_date = 2024-03-05\nmac = 00 1A FF 05 0B C0\nflags46 = 1\naudio_count = 2\n"
                        "channel_types = 4,5,6,7\n"
                        "[setup]\ndisk_count = 2\nupload_path = " + received + "\n"
                        "[files]\nconf/setup.ini = " + served + "\n");
    ASSERT_NE(shop.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site", {{"Shop", shop.port(), 4}}));
    vxtest::DialogRecorder dialogs;
    bool downloaded = false, applied = false, sameAsDownload = false;
    QString closing;
    livetest::RunProgram(dialogs, {}, [&](CMainDlg& m) {
        auto* item = static_cast<VXItemDVR*>(m.GetTreeRoot()->FindByName("Shop", true));
        ASSERT_NE(item, nullptr);
        livetest::RunTreeCommand(m, item, sitetree::kCmdConnect);
        ASSERT_TRUE(WaitFor([&] { return item->GetNetServer().GetLoginResult() > 0; }));
        ASSERT_NE(OpenConfig(m), nullptr);
        CDVRSetupDlg* d = m.GetSetupDlg();
        QComboBox* list = d->RecorderList();
        d->FillRecorderList();
        const int at = list->findText(QStringLiteral("Shop"));
        ASSERT_GE(at, 0);
        list->setCurrentIndex(at);
        emit list->activated(at);
        downloaded = WaitFor([&] { return !m.GetWaitBox()->isVisible(); }, 15000);
        sameAsDownload = SameBytes(Prog() + "TEMP.ini", Prog() + "DOWNLOAD.ini");
        Click(Child(d, CDVRSetupDlg::kApplyButton));
        applied = WaitFor([&] { return !m.GetWaitBox()->isVisible(); }, 15000);
        closing = m.GetWaitBox()->ClosingText();
    });
    ASSERT_TRUE(downloaded);
    EXPECT_TRUE(sameAsDownload);
    // The recorder's file with the client's keys added, nothing of it lost.
    const std::string download = vxtest::readFile(Prog() + "DOWNLOAD.ini");
    EXPECT_NE(download.find("; one block per channel\r\n"), std::string::npos);
    auto ini = IniValues(Prog() + "DOWNLOAD.ini");
    EXPECT_EQ(ini["VENDOR_EXTRA/note"], "kept as it is");
    EXPECT_EQ(ini["CAMERASETUP/cameraTitle15"], "CAM16");
    EXPECT_EQ(ini["SYSINFO/Model"], "7");
    EXPECT_TRUE(applied);
    EXPECT_EQ(closing, QStringLiteral("Remote Setup Success"));
    EXPECT_TRUE(SameBytes(received, Prog() + "DOWNLOAD.ini"));
    EXPECT_TRUE(SameBytes(received, Prog() + "TEMP.ini"));
}
