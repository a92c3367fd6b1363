// The operator's road in the whole client: a recorder of the site tree
// connected through its Connect command and the connect dialog, its camera
// items built from the login, its cameras placed on the wall and a tile
// showing the recorder's decoded live picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>

#include <set>
#include <string>

#include "link/vx_net_server.h"
#include "platform/winmsg.h"
#include "shell/cameo_panel.h"
#include "shell/dvr_connect_dlg.h"
#include "site/site_tree_ctrl.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "tests/shell/main_dlg_support.h"

using maintest::AnswerLogin;
using maintest::Steps;
using maintest::WaitFor;

namespace {

constexpr int kCameras = 4;

// One group with one recorder, in the tree file's block form.
std::string TreeFile(int port) {
    return "* root 0 0\n{\n\tINDEX\t\t0\n\tITEMTYPE\t0\n\n"
           "\t* Site_One 1 1\n\t{\n\t\tINDEX\t\t1\n\t\tITEMTYPE\t1\n\n"
           "\t\t* Front_Door 2 2\n\t\t{\n\t\t\tINDEX\t\t2\n\t\t\tITEMTYPE\t2\n"
           "\t\t\tIP\t\t127.0.0.1\n\t\t\tPORT\t\t" + std::to_string(port) + "\n"
           "\t\t\tID\t\tadmin\n\t\t\tPASSWORD\t1234\n\t\t\tCAEMRANUM\t4\n"
           "\t\t\tHIDDENCAMERA 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n\t\t\tMODELTYPE    0\n\n"
           "\t\t} 2\n\n\t} 1\n\n} 0\n\n";
}

// Colours inside the tile, its title and border left out. The idle and the
// black picture have a handful; the simulator's test pattern hundreds.
int ColoursInTile(const QImage& shot, const QRect& tile) {
    std::set<QRgb> colours;
    const QRect inner = tile.adjusted(tile.width() / 8, tile.height() / 5, -tile.width() / 8, -tile.height() / 8);
    for (int y = inner.top(); y <= inner.bottom(); y += 2)
        for (int x = inner.left(); x <= inner.right(); x += 2)
            if (shot.rect().contains(x, y))
                colours.insert(shot.pixel(x, y));
    return static_cast<int>(colours.size());
}

// Strongly coloured pixels (red, green, yellow) in a rectangle: the idle
// picture has only blue and grey, the simulator's test pattern has many.
int WarmPixels(const QImage& shot, const QRect& r) {
    int warm = 0;
    for (int y = r.top(); y <= r.bottom(); y += 3)
        for (int x = r.left(); x <= r.right(); x += 3) {
            if (!shot.rect().contains(x, y))
                continue;
            const QColor c = shot.pixelColor(x, y);
            warm += c.hsvSaturation() > 150 && c.value() > 100 && (c.hsvHue() < 150 || c.hsvHue() > 280);
        }
    return warm;
}

struct Road {
    bool connected = false;
    int cameraItems = 0;
    int tilesPlaced = 0;
    int idleColours = -1;
    int liveColours = -1;
    int warm = 0, idleWarm = -1;
    QImage idle, shot;
};

// The client started with the recorder in its site tree; the recorder
// connected by the tree's Connect command, then (bounded) waits for its
// camera items, its tiles and, when asked, a live picture in tile 0.
Road RunRoad(bool waitPicture) {
    maintest::LinkProgramFiles();
    for (int n = 1; n <= 6; ++n)
        vxtest::linkFromBuild("libDEC_MODULE_" + std::to_string(n) + ".so");
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", kCameras) + "device_class = 2\n[live]\n");
    if (sim.port() == 0)
        return {};
    vxtest::writeFile("prog/TreeConfig.ini", TreeFile(sim.port()));
    vxtest::DialogRecorder dialogs;
    AnswerLogin(dialogs, true);

    Road road;
    Steps steps;
    steps.at("reconnect_worker", [&] {
        QTimer::singleShot(0, [&] {
            CMainDlg* m = CMainDlg::Instance();
            CCameoPanel* wall = m->GetCameoPanel();
            CSiteTree* tree = m->GetDvrListTree();
            auto* dvr = tree ? static_cast<VXItemDVR*>(m->GetTreeRoot()->FindByType(kItemDvr, true)) : nullptr;
            auto tileRect = [&](int t) {
                const QRect r = wall->GetCameoRect(t).value_or(CameoRect{}).ToQRect();
                return QRect(wall->mapTo(m, r.topLeft()), r.size());
            };
            if (dvr) {
                road.idle = m->grab().toImage().convertToFormat(QImage::Format_RGB32);
                road.idleColours = ColoursInTile(road.idle, tileRect(0));
                road.idleWarm = WarmPixels(road.idle, tileRect(0));
                // Never left waiting on the dialog should the connect fail.
                QTimer::singleShot(30000, m, [] {
                    if (CDVRConnectDlg* d = CDVRConnectDlg::Current())
                        d->done(QDialog::Rejected);
                });
                if (tree->FocusItem(tree->RowOf(dvr)))
                    tree->OnCommand(sitetree::kCmdConnect);   // returns once the dialog closed
                VXNetServer& server = dvr->GetNetServer();
                road.connected = server.IsConnected();
                const int peer = server.GetPeerIndex();
                auto placed = [&] {
                    int n = 0;
                    for (int t = 0; t < kCameras; ++t) {
                        const CameoInfo* c = wall->GetCameo(t);
                        n += c->inUse && c->connection == peer && c->camera == t;
                    }
                    return n;
                };
                WaitFor([&] { return dvr->GetChildCount() == kCameras && placed() == kCameras; });
                road.cameraItems = dvr->GetChildCount();
                road.tilesPlaced = placed();
                WaitFor([&] {
                    road.shot = m->grab().toImage().convertToFormat(QImage::Format_RGB32);
                    road.liveColours = ColoursInTile(road.shot, tileRect(0));
                    road.warm = WarmPixels(road.shot, tileRect(0));
                    return !waitPicture || road.warm > 100;
                }, 15000);
            }
            vx::WindowHandle w = vx::FindWindow(CMainDlg::kTitle);
            if (w)
                vx::PostMessage(w, CMainDlg::kMsgExitWithoutQuestion, 0, 0);
            else
                m->OnCancel();
        });
    });
    {
        CMainDlg dlg;
        dlg.DoModal();
    }

    return road;
}

} // namespace

TEST(LiveRoad, SiteTreeConnectBuildsCameraItemsAndPlacesThemOnTiles) {
    const Road road = RunRoad(false);
    EXPECT_TRUE(road.connected);
    EXPECT_EQ(road.cameraItems, kCameras);
    EXPECT_EQ(road.tilesPlaced, kCameras);
    ASSERT_FALSE(road.shot.isNull());
    const std::string path = vxtest::outputPath("live-road-placed.png");
    EXPECT_TRUE(road.shot.save(QString::fromStdString(path)));
    RecordProperty("screenshot", path);
}

TEST(LiveRoad, ATileShowsTheDecodedPicture) {
    const Road road = RunRoad(true);
    ASSERT_EQ(road.tilesPlaced, kCameras);
    EXPECT_GE(road.idleColours, 0);
    ASSERT_FALSE(road.shot.isNull());
    const std::string path = vxtest::outputPath("live-road-picture.png");
    EXPECT_TRUE(road.shot.save(QString::fromStdString(path)));
    RecordProperty("screenshot", path);
    EXPECT_EQ(road.idleWarm, 0);
    EXPECT_GT(road.warm, 100) << "the tile shows the decoded picture";
}
