// The video wall: tile rectangles of every split mode, paging, selection and
// lookups, start-up from Adjust.ini, and live pictures on a 16-tile wall.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <memory>
#include <vector>

#include "controls/owner_draw_menu.h"
#include "link/net_request_host.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "shell/cameo_panel.h"
#include "tests/link/conn_support.h"
#include "tests/link/dec_fixture.h"
#include "tests/support/sandbox.h"

namespace {

constexpr int kW = 770, kH = 548;   // the main window's wall

std::vector<CameoRect> pageRects(const CCameoPanel& wall) {
    std::vector<CameoRect> out;
    const int n = cameo::SplitTiles(wall.GetSplitMode());
    for (int k = 0; k < n; ++k) {
        const auto r = wall.GetCameoRect((wall.GetPageStart() + k) % kCameoCount);
        out.push_back(r ? *r : CameoRect{-1, -1, -1, -1});
    }
    return out;
}

std::vector<int> visibleTiles(const CCameoPanel& wall) {
    std::vector<int> out;
    for (int t = 0; t < kCameoCount; ++t)
        if (wall.GetCameo(t)->visible)
            out.push_back(t);
    return out;
}

std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int t = from; t <= to; ++t)
        v.push_back(t);
    return v;
}

void useTiles(CCameoPanel& wall, const std::vector<int>& tiles) {
    for (int t : tiles)
        wall.GetCameo(t)->inUse = 1;
}

// Every layout waits 50 ms for the stream restart; these suites need no
// real time.
class FastClock : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VX_TIME_SCALE", "0.02", 1);
        vx::reloadTimeScaleForTests();
    }
    void TearDown() override {
        unsetenv("VX_TIME_SCALE");
        vx::reloadTimeScaleForTests();
    }
};
using CameoLayout = FastClock;
using CameoPaging = FastClock;
using CameoSelection = FastClock;

} // namespace

TEST_F(CameoLayout, TileRectanglesOfEverySplitModeAtTheWallSize) {
    const struct {
        int mode;
        std::vector<CameoRect> rects;   // the page in placement order
    } cases[] = {
        {0, {{0, 0, 770, 548}}},
        {1, {{0, 0, 385, 274}, {385, 0, 770, 274}, {0, 274, 385, 548}, {385, 274, 770, 548}}},
        // Rounded, not truncated: 513.3 -> 513, 256.7 -> 257.
        {2, {{0, 0, 513, 365}, {513, 0, 770, 183}, {513, 183, 770, 365}, {0, 365, 257, 548}, {257, 365, 513, 548},
             {513, 365, 770, 548}}},
        {3, {{0, 0, 385, 274}, {385, 0, 770, 274}, {0, 274, 385, 548}, {385, 274, 577, 411}, {577, 274, 770, 411},
             {385, 411, 577, 548}, {577, 411, 770, 548}}},
        {4, {{0, 0, 256, 182}, {256, 0, 513, 182}, {513, 0, 770, 182}, {0, 182, 256, 365}, {256, 182, 513, 365},
             {513, 182, 770, 365}, {0, 365, 256, 548}, {256, 365, 513, 548}, {513, 365, 770, 548}}},
        {5, {{0, 0, 385, 274}, {385, 0, 770, 274}, {0, 274, 192, 411}, {192, 274, 385, 411}, {385, 274, 577, 411},
             {577, 274, 770, 411}, {0, 411, 192, 548}, {192, 411, 385, 548}, {385, 411, 577, 548},
             {577, 411, 770, 548}}},
        {6, {{192, 137, 577, 411}, {0, 0, 192, 137}, {192, 0, 385, 137}, {385, 0, 577, 137}, {577, 0, 770, 137},
             {0, 137, 192, 274}, {577, 137, 770, 274}, {0, 274, 192, 411}, {577, 274, 770, 411}, {0, 411, 192, 548},
             {192, 411, 385, 548}, {385, 411, 577, 548}, {577, 411, 770, 548}}},
        {7, {{0, 0, 192, 137}, {192, 0, 385, 137}, {385, 0, 577, 137}, {577, 0, 770, 137}, {0, 137, 192, 274},
             {192, 137, 385, 274}, {385, 137, 577, 274}, {577, 137, 770, 274}, {0, 274, 192, 411},
             {192, 274, 385, 411}, {385, 274, 577, 411}, {577, 274, 770, 411}, {0, 411, 192, 548},
             {192, 411, 385, 548}, {385, 411, 577, 548}, {577, 411, 770, 548}}},
    };
    for (const auto& c : cases) {
        CCameoPanel wall;
        wall.Layout(kW, kH, c.mode, 0, 0, 0);
        EXPECT_EQ(pageRects(wall), c.rects) << "mode " << c.mode;
        EXPECT_EQ(visibleTiles(wall), range(0, static_cast<int>(c.rects.size()) - 1)) << "mode " << c.mode;
        EXPECT_FALSE(wall.GetCameoRect(static_cast<int>(c.rects.size()))) << "off the page";
    }

    // The big grids, by a few tiles: first row, end of row, second row, last.
    const struct {
        int mode, grid;
        CameoRect first, second, rowEnd, secondRow, last;
    } grids[] = {
        {9, 6, {0, 0, 128, 91}, {128, 0, 256, 91}, {641, 0, 770, 91}, {0, 91, 128, 182}, {641, 456, 770, 548}},
        {10, 7, {0, 0, 110, 78}, {110, 0, 220, 78}, {660, 0, 770, 78}, {0, 78, 110, 156}, {660, 469, 770, 548}},
        {11, 8, {0, 0, 96, 68}, {96, 0, 192, 68}, {673, 0, 770, 68}, {0, 68, 96, 137}, {673, 479, 770, 548}},
    };
    for (const auto& g : grids) {
        CCameoPanel wall;
        wall.Layout(kW, kH, g.mode, 0, 0, 0);
        const std::vector<CameoRect> r = pageRects(wall);
        ASSERT_EQ(r.size(), static_cast<std::size_t>(g.grid * g.grid));
        EXPECT_EQ(r[0], g.first);
        EXPECT_EQ(r[1], g.second);
        EXPECT_EQ(r[g.grid - 1], g.rowEnd);
        EXPECT_EQ(r[g.grid], g.secondRow);
        EXPECT_EQ(r.back(), g.last);
        // Neighbours share their edges; the grid covers the wall.
        for (int k = 0; k < g.grid * g.grid; ++k) {
            if (k % g.grid != g.grid - 1) {
                EXPECT_EQ(r[k].right, r[k + 1].left) << g.mode << " " << k;
            }
            if (k + g.grid < g.grid * g.grid) {
                EXPECT_EQ(r[k].bottom, r[k + g.grid].top) << g.mode << " " << k;
            }
        }
    }
}

TEST_F(CameoLayout, OtherSizesUnknownModesAndTheMainWindowsFirstLayout) {
    CCameoPanel wall;
    // The first layout before a split is chosen: 64 tiles, no stream restart.
    wall.Layout(kW, kH, -1, 0, 0, 0);
    EXPECT_EQ(wall.GetSplitMode(), 11);
    EXPECT_EQ(visibleTiles(wall).size(), 64u);

    // A size of 0 x 0 collapses every tile to the origin.
    for (int mode : {0, 2, 6, 7, 11}) {
        wall.Layout(0, 0, mode, 0, 0, 0);
        for (int t = 0; t < kCameoCount; ++t)
            EXPECT_FALSE(wall.GetCameoRect(t)) << mode << " " << t;
        EXPECT_EQ(wall.CameoFromPoint(0, 0), -1);
    }

    // Modes without a layout leave the wall as it is.
    wall.Layout(kW, kH, 7, 0, 0, 0);
    for (int mode : {8, 12, 19, -2}) {
        wall.Layout(100, 100, mode, 0, 0, 0);
        EXPECT_EQ(wall.GetSplitMode(), 7);
        EXPECT_EQ(wall.GetLayoutWidth(), kW);
        EXPECT_EQ(*wall.GetCameoRect(15), (CameoRect{577, 411, 770, 548}));
    }
    EXPECT_EQ(cameo::SplitTiles(8), 0);
    EXPECT_EQ(wall.GetSplitCount(), 16);
}

TEST_F(CameoPaging, NextPageOfEveryKind) {
    // mode, tiles in use, page starts seen by pressing the split again
    const struct {
        const char* what;
        int mode;
        std::vector<int> used;
        std::vector<int> starts;
    } cases[] = {
        {"36 tiles alternate 0 and 28", 9, {}, {28, 0, 28}},
        {"49 tiles alternate 0 and 15", 10, {}, {15, 0, 15}},
        {"64 tiles stay at 0", 11, range(0, 63), {0, 0}},
        {"16 tiles, all in use", 7, range(0, 63), {16, 32, 48, 0}},
        {"16 tiles skip the empty pages", 7, {3, 40}, {32, 0, 32}},
        {"9 tiles: 63 starts a page when in use", 4, range(0, 63), {9, 18, 27, 36, 45, 54, 63, 0}},
        {"9 tiles: no 63, back to 0", 4, range(0, 62), {9, 18, 27, 36, 45, 54, 0}},
        {"nothing in use keeps the page", 1, {}, {0, 0}},
        {"1 tile steps to the next used tile, round", 0, {5, 9}, {5, 9, 5}},
    };
    for (const auto& c : cases) {
        CCameoPanel wall;
        useTiles(wall, c.used);
        wall.Layout(kW, kH, c.mode, 0, 0, 0);
        ASSERT_EQ(wall.GetPageStart(), 0) << c.what;
        std::vector<int> seen;
        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            wall.Layout(kW, kH, c.mode, 1, 0, 0);
            seen.push_back(wall.GetPageStart());
            // The first tile of the new page is the only one selected.
            EXPECT_EQ(wall.GetSelectedIndex(), c.mode == 11 ? 0 : wall.GetPageStart()) << c.what;
            EXPECT_EQ(wall.GetSelectedCount(), 1) << c.what;
        }
        EXPECT_EQ(seen, c.starts) << c.what;
    }

    // The page from 63 continues at tile 0.
    CCameoPanel wall;
    useTiles(wall, {63});
    wall.Layout(kW, kH, 4, 0, 0, 0);
    wall.SelectCameo(54, 1, 0);
    wall.Layout(kW, kH, 4, 0, 0, 0);
    ASSERT_EQ(wall.GetPageStart(), 54);
    wall.Layout(kW, kH, 4, 1, 0, 0);
    EXPECT_EQ(wall.GetPageStart(), 63);
    std::vector<int> shown = range(0, 7);
    shown.push_back(63);
    EXPECT_EQ(visibleTiles(wall), shown);
    EXPECT_EQ(*wall.GetCameoRect(63), (CameoRect{0, 0, 256, 182}));
    EXPECT_EQ(*wall.GetCameoRect(0), (CameoRect{256, 0, 513, 182}));

    // 36 tiles keep the start of 63; the pages then are 0 and 28 to 63.
    wall.Layout(kW, kH, 9, 0, 0, 0);
    EXPECT_EQ(wall.GetPageStart(), 63);
    wall.Layout(kW, kH, 9, 1, 0, 0);
    EXPECT_EQ(wall.GetPageStart(), 0);
    wall.Layout(kW, kH, 9, 1, 0, 0);
    EXPECT_EQ(visibleTiles(wall), range(28, 63));
}

TEST_F(CameoPaging, StartFollowsTheSelectionAndSingleViewReturns) {
    CCameoPanel wall;
    wall.Layout(kW, kH, 7, 0, 0, 0);
    wall.SelectCameo(21, 1, 0);
    wall.Layout(kW, kH, 7, 0, 0, 0);
    EXPECT_EQ(visibleTiles(wall), range(16, 31));

    wall.Layout(kW, kH, 1, 0, 0, 0);
    EXPECT_EQ(visibleTiles(wall), range(20, 23)) << "16 -> 4 tiles with 21 selected";

    wall.Layout(kW, kH, 7, 0, 0, 0);
    wall.Layout(kW, kH, 9, 0, 0, 0);
    EXPECT_EQ(wall.GetPageStart(), 16) << "36 tiles keep the start";
    EXPECT_EQ(visibleTiles(wall), range(16, 51));

    // Single view of the selected tile, then back to the split it left at
    // its page.
    wall.Layout(kW, kH, 7, 0, 0, 0);
    wall.Layout(kW, kH, 0, 0, 0, 0);
    EXPECT_EQ(visibleTiles(wall), std::vector<int>{21});
    EXPECT_EQ(wall.GetPreviousSplitMode(), 7);
    EXPECT_EQ(wall.GetSavedPageStart(), 16);
    wall.SelectCameo(40, 1, 0);   // the saved page wins over the selection
    wall.Layout(kW, kH, wall.GetPreviousSplitMode(), 0, 1, 0);
    EXPECT_EQ(visibleTiles(wall), range(16, 31));
    EXPECT_EQ(wall.GetPreviousSplitMode(), 7) << "the single mode is never recorded";

    // keepPage: the full-screen view keeps the page whatever is selected.
    wall.Layout(kW, kH, 1, 0, 0, 1);
    EXPECT_EQ(wall.GetPageStart(), 16);
}

TEST_F(CameoSelection, LookupsAndSelection) {
    CCameoPanel wall;
    wall.Layout(kW, kH, 1, 0, 0, 0);
    // The shared edge of tiles 0 and 1 (x = 385) and of 0 and 2 (y = 274).
    EXPECT_EQ(wall.CameoFromPoint(385, 100), 0);
    EXPECT_EQ(wall.CameoFromPoint(386, 100), 1);
    EXPECT_EQ(wall.CameoFromPoint(100, 274), 0);
    EXPECT_EQ(wall.CameoFromPoint(385, 274), 0);
    EXPECT_EQ(wall.CameoFromPoint(770, 548), 3);
    EXPECT_EQ(wall.CameoFromPoint(771, 10), -1);
    // Tiles off the page are never hit, not even at the origin.
    wall.SelectCameo(8, 1, 0);
    wall.Layout(kW, kH, 1, 0, 0, 0);
    EXPECT_EQ(wall.CameoFromPoint(0, 0), 8);
    EXPECT_EQ(wall.CameoFromPoint(-1, 0), -1);

    // Selection: ascending order, out-of-range ignored.
    wall.SelectCameo(30, 1, 0);
    wall.SelectCameo(5, 1, 1);
    wall.SelectCameo(17, 1, 1);
    wall.SelectCameo(64, 1, 1);
    wall.SelectCameo(-1, 1, 1);
    std::vector<int> list{99};
    EXPECT_EQ(wall.GetSelectedCameos(list), 3);
    EXPECT_EQ(list, (std::vector<int>{99, 5, 17, 30}));
    EXPECT_EQ(wall.GetSelectedIndex(), 5);
    wall.SelectCameo(5, 0, 0);
    EXPECT_EQ(wall.GetSelectedIndex(), 17);
    EXPECT_EQ(wall.GetSelectedCount(), 2);
    EXPECT_EQ(wall.IsSelected(30), 1);
    EXPECT_EQ(wall.IsSelected(64), 0);

    // Live and playback lookups; a released tile is found no more.
    EXPECT_EQ(wall.GetCameo(64), nullptr);
    EXPECT_EQ(wall.GetCameo(-1), nullptr);
    // Peer 7 is not connected, so the tile record is set by hand (placing
    // cameras of a connected recorder is covered by the wall-camera suite).
    CameoInfo* t9 = wall.GetCameo(9);
    t9->inUse = 1;
    t9->connection = 7;
    t9->camera = 2;
    ASSERT_NE(wall.FindLiveCameo(7, 2), nullptr);
    EXPECT_EQ(wall.FindLiveCameo(7, 2)->index, 9);
    EXPECT_EQ(wall.GetCameo(3)->inUse, 0);
    wall.CloseCameo(9);
    EXPECT_EQ(wall.FindLiveCameo(7, 2), nullptr);
    CameoInfo* pb = wall.GetCameo(12);
    pb->inUse = 1;
    pb->playbackSource = kPcSource;
    pb->playbackChannel = 4;
    EXPECT_EQ(wall.FindPlaybackCameo(kPcSource, 4), nullptr) << "not in playback mode";
    pb->playbackMode = 1;
    EXPECT_EQ(wall.FindPlaybackCameo(kPcSource, 4), pb);

    // A copy takes every field but the tile index.
    pb->zoom = 1.5f;
    pb->recordingState = 2;
    {
        std::lock_guard<std::mutex> lk(pb->recordLock);
        pb->dayFolder = "Live\\R\\20240101\\";
        pb->entries[39][55] = 0xA5;
    }
    CameoInfo& other = *wall.GetCameo(20);
    other = *pb;
    EXPECT_EQ(other.index, 20);
    EXPECT_EQ(other.zoom.load(), 1.5f);
    EXPECT_EQ(other.playbackChannel.load(), 4);
    EXPECT_EQ(other.recordingState.load(), 2);
    EXPECT_EQ(other.dayFolder, "Live\\R\\20240101\\");
    EXPECT_EQ(other.entries[39][55], 0xA5);
    // Reset keeps the index, the visible flag, the file state and the text.
    other.visible = 1;
    other.keyFrameOffset = 1234;
    other.Reset();
    EXPECT_EQ(other.index, 20);
    EXPECT_EQ(other.visible.load(), 1);
    EXPECT_EQ(other.keyFrameOffset.load(), 1234);
    EXPECT_EQ(other.dayFolder, "Live\\R\\20240101\\");
    EXPECT_EQ(other.playbackSource.load(), -1);
    EXPECT_EQ(other.zoom.load(), 1.0f);
    EXPECT_EQ(other.waitKeyFrame.load(), 1);
    EXPECT_EQ(other.liveFrameRate.load(), 15);
}

TEST_F(CameoSelection, PictureAdjustmentAndFrameRate) {
    struct Host : DetachedCameoPanelHost {
        void ClearSearchSync(int tile) override { cleared.push_back(tile); }
        std::vector<int> cleared;
    } host;
    CCameoPanel wall;
    wall.SetHost(&host);
    wall.SetBrightness(3, 70);
    wall.SetContrast(3, 20);
    wall.SetFilter(3, 2);
    for (int bad : {-1, 64}) {
        wall.SetBrightness(bad, 1);
        wall.SetContrast(bad, 1);
        wall.SetFilter(bad, 1);
        wall.SetFrameRate(bad, 1, 1);
    }
    const CameoInfo& c = *wall.GetCameo(3);
    EXPECT_EQ(c.brightness.load(), 70);
    EXPECT_EQ(c.contrast.load(), 20);
    EXPECT_EQ(c.filter.load(), 2);

    wall.SetFrameRate(3, 15, 1);   // unchanged: nothing happens
    EXPECT_TRUE(host.cleared.empty());
    wall.SetFrameRate(3, 0, 1);
    EXPECT_EQ(c.liveFrameRate.load(), 1) << "at least 1";
    wall.SetFrameRate(3, 30, 0);
    EXPECT_EQ(c.liveFrameRate.load(), 30);
    EXPECT_EQ(host.cleared, (std::vector<int>{3, 3}));
}

TEST(CameoInit, AdjustIniMenuAndPictures) {
    vxtest::linkFromBuild("res");
    vxtest::writeFile("prog/Script.txt", "[Orvanta]\nFREEZE=Halt\nOSD_SETUP=Texte\n");
    VXLiveControl engine;

    // Without Adjust.ini every tile starts at 0: decoder brightness -50,
    // contrast +30.
    {
        CCameoPanel wall;
        wall.SetLiveControl(&engine);
        wall.Init();
        for (int t = 0; t < kCameoCount; ++t) {
            EXPECT_EQ(wall.GetCameo(t)->brightness.load(), 0);
            EXPECT_EQ(engine.ModuleBrightness(t), -50) << t;
            EXPECT_EQ(engine.ModuleContrast(t), 30) << t;
        }
        EXPECT_EQ(wall.GetSplitMode(), 7);
        EXPECT_EQ(wall.GetPreviousSplitMode(), 7);
        EXPECT_EQ(wall.GetSelectedIndex(), 0);
        EXPECT_EQ(wall.GetSelectedCount(), 1);
        EXPECT_EQ(wall.IsSequencing(), 0);
    }

    vxtest::writeFile("prog/Adjust.ini",
                      "[CAMEO_ADJUST]\nBrightness 00=60\nContrast 00=45\nBrightness 07=3\nContrast 63=100\n");
    CCameoPanel wall;
    wall.SetLiveControl(&engine);
    wall.Init();
    EXPECT_EQ(wall.GetCameo(0)->brightness.load(), 60);
    EXPECT_EQ(wall.GetCameo(0)->contrast.load(), 45);
    EXPECT_EQ(engine.ModuleBrightness(0), 10);
    EXPECT_EQ(engine.ModuleContrast(0), 75);
    EXPECT_EQ(engine.ModuleBrightness(7), -47);
    EXPECT_EQ(engine.ModuleContrast(63), 130);
    EXPECT_EQ(engine.ModuleContrast(7), 30);

    // Pictures at their sizes, masked.
    ASSERT_EQ(wall.MenuImages().size(), 6);
    for (const QPixmap& icon : wall.MenuImages()) {
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(16, 16));
        EXPECT_EQ(icon.toImage().pixelColor(0, 0).alpha(), 0) << "the corner is mask";
    }
    EXPECT_EQ(wall.DragImage().size(), QSize(64, 64));

    // Menu 150: six popups; pictures and language texts on every one.
    ASSERT_NE(wall.Menu(), nullptr);
    EXPECT_EQ(wall.Menu()->GetMenuItemCount(), cameo::kPopupCount);
    for (int p = 0; p < cameo::kPopupCount; ++p) {
        OwnerDrawMenu* popup = wall.Menu()->GetSubMenu(p);
        ASSERT_NE(popup, nullptr) << p;
        EXPECT_EQ(popup->GetMenuString(cameo::kCmdFreeze, vx::MF_BYCOMMAND), QStringLiteral("Halt"));
        EXPECT_EQ(popup->GetMenuString(cameo::kCmdRecord, vx::MF_BYCOMMAND), QStringLiteral("RECORD"))
            << "a missing text is its key";
        EXPECT_EQ(popup->GetMenuString(cameo::kCmdViewSingle, vx::MF_BYCOMMAND), QStringLiteral("View Single"));
        int pictured = 0;
        for (const auto& rec : popup->Records())
            if (!rec->image.isNull())
                ++pictured;
        // View Single, Zoom In, Zoom Out, Print & Save; OSD Setup where it is.
        EXPECT_EQ(pictured, p < cameo::kWallPopup ? 5 : 4) << "popup " << p;
    }
    EXPECT_EQ(wall.Menu()->GetSubMenu(5)->GetMenuItemID(wall.Menu()->GetSubMenu(5)->GetMenuItemCount() - 1),
              cameo::kCmdFullScreenControl);
}

namespace {

constexpr int kPeer = 3;

// What the main window answers the live engine, from the wall and one
// recorder with 16 cameras.
class WallHosts : public DetachedLiveDrawHost, public DetachedLiveEngineHost {
public:
    explicit WallHosts(CCameoPanel& w) : wall(w) {}
    int SplitMode() override { return wall.GetSplitMode(); }
    bool GetCameo(int tile, CameoDrawInfo* out) override { return wall.GetDrawInfo(tile, out); }
    void SetCameoPan(int tile, int x, int y) override { wall.SetCameoPan(tile, x, y); }
    bool FindServer(int peer, ServerDrawInfo* out) override {
        if (peer != kPeer)
            return false;
        out->recorderName = QStringLiteral("DVR-01");
        out->channelMask = 0xFFFF;
        return true;
    }
    bool FindCamera(int peer, int camera, CameraDrawInfo* out) override {
        if (peer != kPeer || camera < 0 || camera > 15)
            return false;
        out->name = QStringLiteral("CAM %1").arg(camera + 1);
        return true;
    }
    bool IsClosing() override { return true; }
    vx::DrawWindow* TargetWindow() override { return &wall.Surface(); }
    vx::DrawWindow* WallWindow() override { return &wall.Surface(); }
    int SplitCount() override { return wall.GetSplitCount(); }
    int ChannelWidth(int channel) override { return wall.TileWidth(channel); }
    bool TileVisible(int tile) override { return wall.TileVisible(tile); }

    CCameoPanel& wall;
};

double psnr(const QImage& a, const QImage& b) {
    double se = 0;
    long n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                se += d * d;
            n += 3;
        }
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / se);
}

} // namespace

// Frames go through the engine's decode path straight into the tiles (the
// live data road from the recorder is not in this suite yet); the UI thread
// presents the back buffer the engine drew.
TEST(CameoWall, SixteenTilesShowDecodedPictures) {
    for (int n = 1; n <= 6; ++n)
        vxtest::linkFromBuild("libDEC_MODULE_" + std::to_string(n) + ".so");
    vxtest::linkFromBuild("res");
    const dectest::Stream s = dectest::MakeStream(vxtest::sandbox().root, 704, 576, 4);
    const std::vector<dectest::Bytes> ref = dectest::ReferencePictures(s);

    CCameoPanel wall;
    wall.Place(0, 0, kW, kH);
    WallHosts hosts(wall);
    VXLiveControl engine;
    engine.SetDrawHost(&hosts);
    engine.SetHost(&hosts);
    ASSERT_EQ(engine.Init(), 0);
    engine.SetUseDirectDrawChoice(0);   // composed here, so the pixels can be checked
    wall.SetLiveControl(&engine);
    wall.Init();
    wall.Layout(kW, kH, -1, 0, 0, 0);
    for (int t = 0; t < 16; ++t) {
        CameoInfo* c = wall.GetCameo(t);
        c->inUse = 1;
        c->connection = kPeer;
        c->camera = t;
    }
    wall.SelectCameo(0, 1, 0);
    wall.Layout(kW, kH, 7, 0, 0, 0);

    // Tile t shows frame t mod 4 of the stream.
    for (int t = 0; t < 16; ++t) {
        for (int f = 0; f <= t % 4; ++f) {
            const auto& au = s.frames[f];
            ASSERT_EQ(engine.DecodeH264Locked(au.data(), static_cast<int>(au.size()), t, f == 0, 0), 704576) << t;
        }
        LiveFrame frame;
        frame.peerIndex = kPeer;
        frame.camera = t;
        frame.width = 704;
        frame.height = 576;
        frame.date = 20240315;
        frame.time = 120000 + t;
        engine.SetCameoFrame(t, &frame);
    }
    engine.RedrawAll();

    wall.show();
    ASSERT_TRUE(vx::PumpUntil([&] { return !wall.Surface().RepaintPending(); }, 2000));
    const QImage shot = wall.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(kW, kH));
    const std::string path = vxtest::outputPath("wall-16-decoded.png");
    ASSERT_TRUE(shot.save(QString::fromStdString(path)));
    RecordProperty("screenshot", path);
    EXPECT_EQ(shot, wall.Surface().Snapshot().convertToFormat(QImage::Format_RGB32)) << "the UI thread presented it";

    // Two tiles against ffmpeg's decode, drawn the way a tile shows a
    // picture: the recorder's border lines trimmed, 97% of the rows,
    // stretched to the tile. The texts stay out of the compared area.
    for (int t : {5, 10}) {
        const QRect tile = wall.GetCameoRect(t)->ToQRect();
        const QImage picture(ref[t % 4].data(), 704, 576, QImage::Format_RGB32);
        const int h = 576 * 97 / 100;
        const QRect src(2, 4, 704 - 14 - 2, h - 4);
        QImage expected(tile.size(), QImage::Format_RGB32);
        {
            QPainter p(&expected);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(QRectF(0, 0, tile.width(), tile.height()), picture.copy(src),
                        QRectF(0, 0, src.width(), src.height()));
        }
        const QRect inner(10, 42, tile.width() - 20, tile.height() - 70);
        const double db = psnr(shot.copy(inner.translated(tile.topLeft())), expected.copy(inner));
        EXPECT_GT(db, 35.0) << "tile " << t;
        // And not merely any picture: another frame of the stream is far off.
        const QImage otherFrame(ref[(t + 1) % 4].data(), 704, 576, QImage::Format_RGB32);
        QImage wrong(tile.size(), QImage::Format_RGB32);
        {
            QPainter p(&wrong);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(QRectF(0, 0, tile.width(), tile.height()), otherFrame.copy(src),
                        QRectF(0, 0, src.width(), src.height()));
        }
        EXPECT_LT(psnr(shot.copy(inner.translated(tile.topLeft())), wrong.copy(inner)), db - 5) << "tile " << t;
    }
}

namespace {

// What the connection's requests read of the main window: the wall's split.
class SplitHost : public DetachedNetRequestHost {
public:
    explicit SplitHost(CCameoPanel& w) : wall(w) {}
    int SplitMode(VXNetServer&) override { return wall.GetSplitMode(); }
    int SplitCount(VXNetServer&) override { return wall.GetSplitCount(); }
    CCameoPanel& wall;
};

// The main window's share of the wall's host: camera items with PTZ and
// audio, and what the wall shows of them.
class ItemHost : public DetachedCameoPanelHost {
public:
    bool FindCamera(int /*peer*/, int camera, CameraDrawInfo* out) override {
        if (camera < 0 || camera >= 8)
            return false;
        out->ptzEnabled = camera == 4;
        out->hasAudio = out->audioOn = camera == 2;
        return true;
    }
    void ShowPtzControls(int kind) override { ptz.push_back(kind); }
    void SetLiveAudioButton(bool on) override { audio.push_back(on); }
    std::vector<int> ptz;
    std::vector<bool> audio;
};

// The simulator's stream lines from line `from` of its log on.
std::vector<std::string> streamLines(const vxtest::DvrSim& sim, std::size_t from) {
    std::istringstream in(sim.log());
    std::vector<std::string> out;
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("event stream ", 0) == 0 && n++ >= from)
            out.push_back(line.substr(13));
    return out;
}

std::size_t streamCount(const vxtest::DvrSim& sim) { return streamLines(sim, 0).size(); }

} // namespace

// What the recorder sees of the wall's stream restarts.
TEST(CameoStreams, LayoutChangesStopAndRestartTheStreamsWithCappedRates) {
    vxtest::DvrSim sim(conntest::SimConfig("channels = 8\n"));
    conntest::Client client;
    VXNetServer server;
    DvrConnectInfo info = conntest::Record("127.0.0.1", sim.port());
    server.Init(client.manager.GetLiveControl(), &info);
    ASSERT_EQ(client.manager.Connect(&server), 0);
    ASSERT_TRUE(conntest::WaitLoginAnswer(server));
    const int peer = server.GetPeerIndex();

    ItemHost items;
    CCameoPanel wall;
    SplitHost split(wall);
    SetNetRequestHost(&split);
    wall.SetHost(&items);
    wall.Place(0, 0, kW, kH);
    wall.Init();
    wall.Layout(kW, kH, -1, 0, 0, 0);
    for (int t = 0; t < 8; ++t)
        wall.AssignCamera(t, peer, t, 0);
    // The placed cameras' own starts reach the recorder before the layout
    // steps below count theirs.
    ASSERT_TRUE(vxtest::waitUntil([&] {
        int n = 0;
        for (const std::string& l : streamLines(sim, 0))
            n += l.rfind("start", 0) == 0 ? 1 : 0;
        return n >= 8;
    }));
    wall.GetCameo(2)->liveFrameRate = 30;

    // The selection decides the PTZ controls: camera 4 has PTZ on a native
    // recorder.
    items.ptz.clear();
    wall.SelectCameo(4, 1, 0);
    wall.SelectCameo(2, 1, 1);
    wall.SelectCameo(4, 0, 0);
    EXPECT_EQ(items.ptz, (std::vector<int>{1, 1, 0}));

    {
        // rate asked for each tile 0-7 at a split mode; 0 = no request
        struct Step {
            const char* what;
            int mode;
            std::vector<int> rates;
        };
        const Step steps[] = {
            {"16 tiles: at most 15", 7, {15, 15, 15, 15, 15, 15, 15, 15}},
            {"64 tiles: at most 2", 11, {2, 2, 2, 2, 2, 2, 2, 2}},
            {"36 tiles: at most 8", 9, {8, 8, 8, 8, 8, 8, 8, 8}},
            {"49 tiles: at most 5", 10, {5, 5, 5, 5, 5, 5, 5, 5}},
            // Tiles 4-7 leave the page; tile 5 records and keeps its stream.
            {"4 tiles: the tiles' own rates", 1, {15, 15, 30, 15, 0, 15, 0, 0}},
        };
        wall.GetCameo(5)->recordingState = 2;
        wall.SelectCameo(2, 1, 0);
        for (const Step& st : steps) {
            if (st.mode == 1)
                wall.SelectCameo(0, 1, 0);
            const std::size_t from = streamCount(sim);
            int starts = 0;
            for (int r : st.rates)
                starts += r ? 1 : 0;
            items.audio.clear();
            wall.Layout(kW, kH, st.mode, 0, 0, 0);
            ASSERT_TRUE(vxtest::waitUntil([&] {
                int n = 0;
                for (const std::string& l : streamLines(sim, from))
                    n += l.rfind("start", 0) == 0 ? 1 : 0;
                return n >= starts;
            })) << st.what;
            const std::vector<std::string> lines = streamLines(sim, from);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), "stop 255 inputs 0") << st.what << ": the whole live mask first";
            std::vector<std::string> wanted, seen;
            for (int t = 0; t < 8; ++t)
                if (st.rates[t])
                    wanted.push_back("start " + std::to_string(t) + " rate " + std::to_string(st.rates[t]) +
                                     " second 0");
            for (const std::string& l : lines)
                if (l.rfind("start", 0) == 0)
                    seen.push_back(l);
            EXPECT_EQ(seen, wanted) << st.what;
            // The lowest selected tile shows camera 2, whose audio is on.
            EXPECT_EQ(items.audio, std::vector<bool>{st.mode != 1}) << st.what;
        }

        // The same layout again asks for nothing; a frame-rate change asks
        // for the tile's second stream at once.
        const std::size_t from = streamCount(sim);
        wall.Layout(kW, kH, 1, 0, 0, 0);
        wall.SetFrameRate(1, 10, 1);
        wall.SetFrameRate(6, 10, 1);   // off the page: nothing
        ASSERT_TRUE(vxtest::waitUntil([&] { return streamCount(sim) > from; }));
        EXPECT_EQ(streamLines(sim, from), std::vector<std::string>{"start 1 rate 10 second 1"});
    }
    client.manager.Disconnect(&server);
    SetNetRequestHost(nullptr);
}
