// The operator's road in the setup scripts/run starts: the bundled
// simulator with its default config, the site tree scripts/sim-tree writes
// for it, the program's start with the administrator's shipped password,
// the recorder list from the connect button, Connect, and live pictures on
// the wall.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <string>

#include "controls/skin_button.h"
#include "platform/paths.h"
#include "platform/winmsg.h"
#include "shell/cameo_panel.h"
#include "shell/dvr_connect_dlg.h"
#include "shell/live_app.h"
#include "site/dvr_list.h"
#include "site/site_tree_ctrl.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "tests/shell/live_road_support.h"
#include "tests/support/command.h"

namespace {

// What scripts/sim-tree prints for a simulator config and port.
std::string SimTree(const std::string& config, int port) {
    // Single quotes keep a path with spaces one argument for the shell; the port is plain digits
    // and needs none.
    const std::string cmd = "bash '" + vxtest::sourceDir() + "/scripts/sim-tree' '" + config + "' " +
                            std::to_string(port);
    const vxtest::CommandResult r = vxtest::runCommand(cmd);
    // A failed script gives an empty text, so the search for the recorder's name ends the test
    // before the program starts.
    return r.ok ? r.out : std::string();
}

// Decoder modules mapped into the process.
int DecoderModulesLoaded() {
    // The kernel's list is read anew on each call, so the count is that of the moment and can be
    // compared before and after Connect.
    const std::string maps = vxtest::readFile("/proc/self/maps");
    int n = 0;
    // A library is listed once for each mapped segment, but find looks only for its presence:
    // modules 1 and 3 mapped give 2, however many lines they fill.
    for (int k = 1; k <= 6; ++k)
        n += maps.find("libDEC_MODULE_" + std::to_string(k) + ".so") != std::string::npos;
    return n;
}

} // namespace

// The whole program runs inside InitInstance, so the prompt handler and the startup step are
// registered first. They leave what they see in locals, which are checked once the window has
// ended. The starting values (-1, 0, false) fail those checks if a stage was never reached.
TEST(LiveStart, TheDefaultSetupFromTheStartToLivePictures) {
    livetest::LinkLiveProgramFiles();
    const std::string config = vxtest::sourceDir() + "/tools/dvrsim/default.ini";
    vxtest::DvrSim sim(vxtest::readFile(config));   // on a free port instead of 9010
    ASSERT_NE(sim.port(), 0);
    // The simulator must already have its port, because the port is written into the tree, and the
    // tree must be on disk before the program starts.
    const std::string tree = SimTree(config, sim.port());
    // The tree text carries the name with an underscore; the item is looked up below with a space.
    ASSERT_NE(tree.find("Simulated_DVR"), std::string::npos);
    vxtest::writeFile("prog/TreeConfig.ini", tree);

    // The administrator's password as the README gives it.
    vxtest::DialogRecorder dialogs;
    int logins = 0;
    const auto startAt = std::chrono::steady_clock::now();
    double promptMs = -1;
    int modulesAtPrompt = -1, modulesAfterConnect = -1;
    // A prompt of another kind, or one without a field to fill, is cancelled instead of answered
    // with the password.
    dialogs.onPrompt([&](vx::dialogs::Request& r) {
        if (r.kind != prompt::kAdminPassword || r.values.empty())
            return vx::IDCANCEL;
        // Only the first prompt is timed and has its modules counted; a repeated one would still
        // raise the login count and fail the check for 1.
        if (promptMs < 0) {
            promptMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startAt).count();
            modulesAtPrompt = DecoderModulesLoaded();
        }
        ++logins;
        r.values[0] = QStringLiteral("840362");
        return vx::IDOK;
    });

    bool listShown = false, connected = false;
    // Set just before the Connect click; sinceConnect reads it by reference and has no meaning
    // earlier.
    std::chrono::steady_clock::time_point connectAt;
    auto sinceConnect = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - connectAt).count();
    };
    double firstPictureMs = -1, allPicturesMs = -1, placedAtMs = -1, afterPlacementMs = -1;
    int cameras = 0, warm = -1, snapshotsWarm = 0;
    std::string shotPath;
    maintest::Steps steps;
    steps.at("reconnect_worker", [&] {
        // The zero timer puts the scenario off until an event loop runs, so the step's callback
        // returns at once and does not hold up the start with the blocking clicks below.
        QTimer::singleShot(0, [&] {
            CMainDlg* m = CMainDlg::Instance();
            // Never left waiting on the connect dialog should the connect fail.
            QTimer::singleShot(30000, m, [] {
                // Rejecting the dialog lets the Connect click return, and the scenario then goes
                // on to its exit message.
                if (CDVRConnectDlg* d = CDVRConnectDlg::Current())
                    d->done(QDialog::Rejected);
            });
            QTest::mouseClick(m->Button(1145), Qt::LeftButton);
            CDVRList* list = m->GetDvrList();
            listShown = list && list->isVisible();
            auto* dvr = static_cast<VXItemDVR*>(m->GetTreeRoot()->FindByName("Simulated DVR", true));
            if (listShown && dvr) {
                CSiteTree* t = list->GetTree();
                t->expandAll();
                // A Qt item view takes its mouse events on the viewport, so the row's centre is
                // clicked there and not on the tree itself.
                QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->GetItemRect(t->RowOf(dvr), true).center());
                // Taken before the click, since the click comes back only after login and
                // placement, which belong to the measured time.
                connectAt = std::chrono::steady_clock::now();
                if (auto* connect = static_cast<QPushButton*>(list->Control(CDVRList::kConnect)))
                    QTest::mouseClick(connect, Qt::LeftButton);   // returns once the dialog closed
                // The dialog ends with the placement its timer starts.
                placedAtMs = sinceConnect();
                connected = dvr->GetNetServer().IsConnected();
                modulesAfterConnect = DecoderModulesLoaded();
                CCameoPanel* wall = m->GetCameoPanel();
                const int peer = dvr->GetNetServer().GetPeerIndex();
                // A tile counts only when it holds this recorder's camera of its own number:
                // cameras 0 and 1 swapped would give 2, not 4.
                auto placed = [&] {
                    int n = 0;
                    for (int k = 0; k < 4; ++k) {
                        const CameoInfo* c = wall->GetCameo(k);
                        n += c->inUse && c->connection == peer && c->camera == k;
                    }
                    return n;
                };
                maintest::WaitFor([&] { return placed() == 4; });
                cameras = placed();
                // The first picture as the window is given it, looked for often.
                maintest::WaitFor([&] {
                    // One warm tile is enough here; the wait after it needs all four.
                    const QImage s = wall->Surface().Snapshot();
                    for (int k = 0; k < 4; ++k)
                        if (livetest::WarmPixels(s, wall->GetCameoRect(k).value_or(CameoRect{}).ToQRect()) > 100)
                            return true;
                    return false;
                }, 15000);
                firstPictureMs = sinceConnect();
                // Every placed camera's tile shows the simulator's picture.
                const QImage shot = livetest::WaitForShot(*m, [&](const QImage& s) {
                    // Starts above any real count, so the result is the poorest tile: 400, 250, 90
                    // and 300 warm pixels give 90, and the wait goes on.
                    warm = 1 << 30;
                    for (int k = 0; k < 4; ++k) {
                        const int w = livetest::WarmPixels(s, livetest::TileInWindow(*m, k));
                        if (w > 100 && firstPictureMs < 0)
                            firstPictureMs = sinceConnect();
                        warm = std::min(warm, w);
                    }
                    return warm > 100;
                }, 15000);
                allPicturesMs = sinceConnect();
                afterPlacementMs = firstPictureMs - placedAtMs;
                // Each camera's snapshot is a copy of a picture its tile decoded.
                for (int k = 0; k < 4; ++k) {
                    const QString file = QString::fromStdString(vx::paths::resolve(
                        m->GetInstallDir() + "BACKUP\\Config\\Simulated DVR\\cam" + std::to_string(k) + ".bmp"));
                    QImage snap;
                    // Loading is repeated until the file can be read; if it never can, the image
                    // stays null and the camera is not counted.
                    maintest::WaitFor([&] { return snap.load(file); }, 5000);
                    snapshotsWarm += !snap.isNull() && snap.width() > 300 &&
                                     livetest::WarmPixels(snap.convertToFormat(QImage::Format_RGB32), snap.rect()) > 100;
                }
                shotPath = vxtest::outputPath("live-start-default-setup.png");
                shot.save(QString::fromStdString(shotPath));
            }
            // Posted outside the branch, so the program also ends when the list or the recorder
            // was not found; otherwise InitInstance would keep running.
            vx::PostMessage(vx::FindWindow(CMainDlg::kTitle), CMainDlg::kMsgExitWithoutQuestion, 0, 0);
        });
    });
    CLiveApp app;
    app.SetArguments({});
    EXPECT_FALSE(app.InitInstance());   // the dialog-based program ends with its window

    // The figures come before the checks and are printed even when those fail; -1 stands for a
    // prompt never seen.
    std::printf("[ figures ] start to the password prompt %.0f ms\n", promptMs);
    RecordProperty("start_to_prompt_ms", std::to_string(static_cast<int>(promptMs)));
    std::printf("[ figures ] Connect to the first live picture %.0f ms, to all four %.0f ms; the placement at %.0f ms,"
                " %.0f ms before the first picture\n",
                firstPictureMs, allPicturesMs, placedAtMs, afterPlacementMs);
    RecordProperty("connect_to_first_picture_ms", std::to_string(static_cast<int>(firstPictureMs)));
    RecordProperty("placement_to_first_picture_ms", std::to_string(static_cast<int>(afterPlacementMs)));
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(modulesAtPrompt, 0) << "only live video needs the decoder modules";
    EXPECT_EQ(modulesAfterConnect, 6) << "the first connect loads them";
    EXPECT_TRUE(listShown) << "the connect button shows the recorder list";
    EXPECT_TRUE(connected);
    EXPECT_EQ(cameras, 4);
    EXPECT_GT(warm, 100) << "the four tiles show live pictures";
    EXPECT_EQ(snapshotsWarm, 4) << "every camera's first picture kept as its snapshot";
    // The path stays empty when the scenario never got as far as its picture.
    if (!shotPath.empty())
        RecordProperty("screenshot", shotPath);
}
