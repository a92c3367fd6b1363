// Print & Save from the real main window's wall against a streaming
// simulated recorder: the tile's picture reaches the print-and-save dialog,
// whose saved file and printed page show it as ffmpeg decodes the stream.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "controls/bitmap_resource.h"
#include "controls/owner_draw_menu.h"
#include "shell/live_print_module.h"
#include "site/account.h"
#include "site/prompt_window.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "tests/shell/live_road_support.h"

using livetest::StillStream;
using maintest::WaitFor;

namespace {

constexpr int kW = 352, kH = 288;

} // namespace

TEST(PrintFromWall, TheSavedPictureShowsTheTilesCamera) {
    livetest::LinkLiveProgramFiles();
    const std::vector<StillStream> streams = livetest::MakeStillStreams(4, kW, kH);
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) + "device_class = 2\n" +
                       livetest::LiveSection(streams));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));
    const std::string dir = vxtest::sandbox().root;
    const QString bmp = QString::fromStdString(dir + "/tile2.bmp");
    const QString pdf = QString::fromStdString(dir + "/tile2.pdf");
    CLivePrintModule::ResetSaveCounterForTests();

    vxtest::DialogRecorder dialogs;
    QString proposed;
    int dialogsShown = 0;
    dialogs.onPrompt([&](vx::dialogs::Request& r) {
        if (r.kind == prompt::kAdminPassword && !r.values.empty()) {
            r.values[0] = QString::fromStdString(account::InitialAdminPassword());
            return vx::IDOK;
        }
        if (r.kind == "dialog" && r.text == "101") {
            ++dialogsShown;
            if (CLivePrintModule* d = CLivePrintModule::Current()) {
                QTest::mouseClick(d->findChild<QWidget*>(QString::number(CLivePrintModule::kSaveId)), Qt::LeftButton);
                QTest::mouseClick(d->findChild<QWidget*>(QString::number(CLivePrintModule::kPrintId)), Qt::LeftButton);
            }
            return vx::IDCANCEL;
        }
        if (r.kind == "filesave") {
            proposed = r.values.empty() ? QString() : r.values[0];
            r.values = {bmp};
            return vx::IDOK;
        }
        if (r.kind == "print") {
            r.values = {pdf};
            return vx::IDOK;
        }
        return vx::IDCANCEL;
    });
    maintest::Steps steps;
    bool connected = false;
    steps.at("reconnect_worker", [&] {
        QTimer::singleShot(0, [&] {
            CMainDlg& m = *CMainDlg::Instance();
            CCameoPanel& wall = *m.GetCameoPanel();
            auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
            if (livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect) && dvr->GetNetServer().IsConnected()) {
                connected = true;
                const int peer = dvr->GetNetServer().GetPeerIndex();
                WaitFor([&] { return livetest::TilesPlaced(wall, peer, 0, 4) == 4; });
                // Tile 2 showing its picture, then Print & Save from its menu.
                const QRect tile = livetest::TileInWindow(m, 2);
                livetest::WaitForShot(m, [&](const QImage& s) {
                    return livetest::TilePsnr(s, tile, streams[2].picture) > 35;
                }, 12000);
                livetest::ChooseFromTileMenu(wall, 2, cameo::kCmdPrintSave);
            }
            if (vx::WindowHandle w = vx::FindWindow(CMainDlg::kTitle))
                vx::PostMessage(w, CMainDlg::kMsgExitWithoutQuestion, 0, 0);
            else
                m.OnCancel();
        });
    });
    {
        CMainDlg dlg;
        dlg.DoModal();
    }

    ASSERT_TRUE(connected);
    EXPECT_EQ(dialogsShown, 1);
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("Image/000 Front Door(CAM3)"))) << proposed.toStdString();
    const QImage saved = vx::readBmpFile(bmp.toStdString()).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(saved.size(), QSize(684, 590));
    // The 352 x 288 picture at 320 x 240 in the middle of the area above the
    // texts; the rows above the logo compared.
    const QRect target((684 - 320) / 2, (590 - 80 - 240) / 2, 320, 240);
    const QImage want = streams[2].picture.scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage shown = saved.copy(target.adjusted(0, 0, 0, -70));
    const double own = livetest::Psnr(shown, want.copy(0, 0, 320, 170));
    const QImage other = streams[3].picture.scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_GT(own, 30.0);
    EXPECT_LT(livetest::Psnr(shown, other.copy(0, 0, 320, 170)), own - 5) << "not merely any picture";
    EXPECT_TRUE(QFile::exists(pdf)) << "printed from the same dialog";
    saved.save(QString::fromStdString(vxtest::outputPath("print-from-wall.png")));
}
