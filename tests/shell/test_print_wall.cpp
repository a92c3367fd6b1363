// Print & Save from the real main window's wall against a streaming
// simulated recorder: the tile's picture reaches the print-and-save dialog,
// whose saved file and printed page show it as ffmpeg decodes the stream.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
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

// The two scale factors to the dialog's 320 x 240 differ (352 / 320 = 1.1, 288 / 240 = 1.2), so
// the references below are scaled without keeping the aspect ratio.
constexpr int kW = 352, kH = 288;

// A class-2 recorder streaming the stills, in the site tree as "Front Door".
std::unique_ptr<vxtest::DvrSim> StillRecorder(const std::vector<StillStream>& streams) {
    auto sim = std::make_unique<vxtest::DvrSim>(vxtest::DvrSim::defaultConfig("admin", "1234", 4) +
                                                "device_class = 2\n" + livetest::LiveSection(streams));
    // The tree entry needs the port the simulator really got, so the file can be written only
    // after construction. Port 0 leaves the tree file unwritten, and the tests stop on it before
    // they start the program.
    if (sim->port() != 0)
        vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim->port(), 4}}));
    return sim;
}

// Tile 2 of a recorder streaming the stills, with Print & Save from its
// menu: the dialog's Save (answered by saveAs of the proposed name) and
// its Print (into pdf, when given).
struct WallSave {
    // Set once the connect command succeeded and the server reports a connection; without it the
    // other results say nothing about printing.
    bool connected = false;
    int dialogsShown = 0;
    // The name as the save request offered it, before saveAs replaced it.
    QString proposed;
};

// Runs the whole main window modally and returns after it has closed. The prompts are answered in
// one callback, while the work on the wall is queued from the reconnect_worker step.
WallSave SaveTile2(const std::vector<StillStream>& streams, const std::function<QString(const QString&)>& saveAs,
                   const QString& pdf) {
    WallSave out;
    bool& connected = out.connected;
    int& dialogsShown = out.dialogsShown;
    QString& proposed = out.proposed;
    vxtest::DialogRecorder dialogs;
    dialogs.onPrompt([&](vx::dialogs::Request& r) {
        if (r.kind == prompt::kAdminPassword && !r.values.empty()) {
            r.values[0] = QString::fromStdString(account::InitialAdminPassword());
            return vx::IDOK;
        }
        // Save and Print are clicked inside the answer to the dialog's own request, while the
        // dialog still exists. The file and print requests they raise therefore come back into
        // this same callback before it returns.
        if (r.kind == "dialog" && r.text == "101") {
            ++dialogsShown;
            // With no current dialog the request is still counted and cancelled, so the test fails
            // on the missing file instead of a null pointer.
            if (CLivePrintModule* d = CLivePrintModule::Current()) {
                QTest::mouseClick(d->findChild<QWidget*>(QString::number(CLivePrintModule::kSaveId)), Qt::LeftButton);
                if (!pdf.isEmpty())
                    QTest::mouseClick(d->findChild<QWidget*>(QString::number(CLivePrintModule::kPrintId)),
                                      Qt::LeftButton);
            }
            return vx::IDCANCEL;
        }
        if (r.kind == "filesave") {
            // Read before the next line overwrites the request's values, as saveAs and the tests
            // need the original proposal.
            proposed = r.values.empty() ? QString() : r.values[0];
            r.values = {saveAs(proposed)};
            return vx::IDOK;
        }
        if (r.kind == "print") {
            r.values = {pdf};
            return vx::IDOK;
        }
        // Any other request is cancelled, so an unexpected prompt cannot hold up the run.
        return vx::IDCANCEL;
    });
    maintest::Steps steps;
    steps.at("reconnect_worker", [&] {
        // Only queued here, so that the step returns first and the connecting and waiting run on a
        // later turn of the event loop.
        QTimer::singleShot(0, [&] {
            CMainDlg& m = *CMainDlg::Instance();
            CCameoPanel& wall = *m.GetCameoPanel();
            auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
            if (livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect) && dvr->GetNetServer().IsConnected()) {
                connected = true;
                const int peer = dvr->GetNetServer().GetPeerIndex();
                // The outcome of this wait and of the one for the picture is not checked here; a
                // timeout goes on to the menu and shows up in the tests' picture comparison.
                WaitFor([&] { return livetest::TilesPlaced(wall, peer, 0, 4) == 4; });
                // Tile 2 showing its picture, then Print & Save from its menu.
                const QRect tile = livetest::TileInWindow(m, 2);
                // Waits up to 12 seconds for more than 35 dB against still 2, because a tile can
                // be placed before its picture has arrived.
                livetest::WaitForShot(m, [&](const QImage& s) {
                    return livetest::TilePsnr(s, tile, streams[2].picture) > 35;
                }, 12000);
                livetest::ChooseFromTileMenu(wall, 2, cameo::kCmdPrintSave);
            }
            // Posted whether or not the connection succeeded, because DoModal below returns only
            // when the window closes. If the window is not found by its title, the dialog is
            // cancelled directly.
            if (vx::WindowHandle w = vx::FindWindow(CMainDlg::kTitle))
                vx::PostMessage(w, CMainDlg::kMsgExitWithoutQuestion, 0, 0);
            else
                m.OnCancel();
        });
    });
    {
        // The block destroys the window before the steps and the dialog recorder, whose callbacks
        // it may still reach while closing.
        CMainDlg dlg;
        dlg.DoModal();
    }

    return out;
}


} // namespace

// Saves tile 2 as a bitmap and prints it from one dialog, then compares the saved picture with the
// still of its own camera and with that of another.
TEST(PrintFromWall, TheSavedPictureShowsTheTilesCamera) {
    livetest::LinkLiveProgramFiles();
    const std::vector<StillStream> streams = livetest::MakeStillStreams(4, kW, kH);
    const std::unique_ptr<vxtest::DvrSim> sim = StillRecorder(streams);
    ASSERT_NE(sim->port(), 0);
    const std::string dir = vxtest::sandbox().root;
    const QString bmp = QString::fromStdString(dir + "/tile2.bmp");
    const QString pdf = QString::fromStdString(dir + "/tile2.pdf");
    // The proposed name is expected to begin with 000, which a count left by an earlier test would
    // change.
    CLivePrintModule::ResetSaveCounterForTests();

    // The proposal is ignored here and a .bmp path given instead; the file is read back as a
    // bitmap below.
    const WallSave w = SaveTile2(streams, [&](const QString&) { return bmp; }, pdf);
    const bool connected = w.connected;
    const int dialogsShown = w.dialogsShown;
    const QString proposed = w.proposed;
    ASSERT_TRUE(connected);
    EXPECT_EQ(dialogsShown, 1);
    // Tiles and streams count from 0 and camera names from 1, so tile 2 is CAM3. The tree file's
    // Front_Door appears with a space.
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("Image/000 Front Door(CAM3)"))) << proposed.toStdString();
    const QImage saved = vx::readBmpFile(bmp.toStdString()).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(saved.size(), QSize(684, 590));
    // The 352 x 288 picture at 320 x 240 in the middle of the area above the
    // texts; the rows above the logo compared.
    const QRect target((684 - 320) / 2, (590 - 80 - 240) / 2, 320, 240);
    const QImage want = streams[2].picture.scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The target begins at x = (684 - 320) / 2 = 182 and y = (590 - 80 - 240) / 2 = 135. Taking 70
    // off its 240 rows leaves 170, the height both references are cut to.
    const QImage shown = saved.copy(target.adjusted(0, 0, 0, -70));
    const double own = livetest::Psnr(shown, want.copy(0, 0, 320, 170));
    const QImage other = streams[3].picture.scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_GT(own, 30.0);
    // A control: with 36 dB for its own camera, the other camera has to stay below 31 dB.
    EXPECT_LT(livetest::Psnr(shown, other.copy(0, 0, 320, 170)), own - 5) << "not merely any picture";
    EXPECT_TRUE(QFile::exists(pdf)) << "printed from the same dialog";
    saved.save(QString::fromStdString(vxtest::outputPath("print-from-wall.png")));
}

// A fresh install has no pictures' folder yet: Save of the proposed name
// makes it and writes the JPEG of the tile as ffmpeg decodes the stream.
TEST(PrintFromWall, AFreshInstallSavesTheJpegInItsPicturesFolder) {
    livetest::LinkLiveProgramFiles();
    const std::vector<StillStream> streams = livetest::MakeStillStreams(4, kW, kH);
    const std::unique_ptr<vxtest::DvrSim> sim = StillRecorder(streams);
    ASSERT_NE(sim->port(), 0);
    CLivePrintModule::ResetSaveCounterForTests();
    const std::string folder = vxtest::sandbox().programDir + "/Backup/Image";
    // The folder must be absent beforehand, or the test would not show that saving creates it.
    ASSERT_FALSE(QFile::exists(QString::fromStdString(folder)));

    QString jpeg;
    // The assignment both keeps the full path for the checks below and returns it as the answer.
    // The empty pdf name leaves Print unclicked.
    const WallSave w = SaveTile2(streams, [&](const QString& proposed) { return jpeg = proposed + ".jpg"; }, {});
    ASSERT_TRUE(w.connected);
    EXPECT_EQ(w.dialogsShown, 1);
    EXPECT_TRUE(jpeg.startsWith(QString::fromStdString(folder) + "/")) << jpeg.toStdString();
    // The format is named so that the content has to decode as JPEG; the .jpg ending alone does
    // not pass.
    QImage saved(jpeg, "jpeg");
    ASSERT_FALSE(saved.isNull()) << jpeg.toStdString();
    saved = saved.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(saved.size(), QSize(684, 590));
    const QRect target((684 - 320) / 2, (590 - 80 - 240) / 2, 320, 240);
    const QImage shown = saved.copy(target.adjusted(0, 0, 0, -70));
    const double own = livetest::Psnr(
        shown, streams[2].picture.scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).copy(0, 0, 320, 170));
    const double other = livetest::Psnr(
        shown, streams[3].picture.scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).copy(0, 0, 320, 170));
    std::printf("saved JPEG against ffmpeg's decode: %.1f dB (another camera %.1f dB)\n", own, other);
    // JPEG is lossy, so closeness is asked for and not equality.
    EXPECT_GT(own, 30.0);
    EXPECT_LT(other, own - 5) << "not merely any picture";
}
