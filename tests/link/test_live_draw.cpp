// Live tiles on screen: picture, zoom and pan, frame and selection, on-screen
// texts and markers, on the GDI and the DirectDraw path, and the window's
// presentation.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "live/ddraw_renderer.h"
#include "live/tile_surface.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "tests/link/dec_fixture.h"
#include "tests/support/sandbox.h"

namespace {

// Draws camera tiles through a real VXLiveControl onto an in-memory surface and checks the pixels
// that come out. A fake wall acts as the engine's host: a test fills its tiles, cameras and
// settings, builds the engine on it, passes frames to DrawCameo and reads back a snapshot. On the
// GDI path the draw shows at once, while on the DirectDraw path the back buffer must be presented
// first, by the test or by a display thread. The last two tests feed decoded H.264 instead of raw
// pixels, and one test exercises the surface and its view without an engine.
constexpr int kPeer = 1;

// The video wall as drawing sees it: row-by-row layouts, one recorder with a
// camera item per tile, settings and a back buffer.
class FakeWall : public DetachedLiveDrawHost {
public:
    FakeWall(int w, int h) : surface(w, h), width(w), height(h) {}

    // Places the tiles in a square grid of round(sqrt(n)) columns and as many rows. With 16 tiles
    // on 1280 x 960 a cell is 320 x 240, so tile 5 is column 1, row 1 and covers 320..639 by
    // 240..479. Tiles past n keep their old rectangle but are marked as having none.
    void Layout(int mode) {
        split = mode;
        const int n = osd::SplitTiles(mode);
        const int cols = static_cast<int>(std::lround(std::sqrt(n)));
        const double cw = static_cast<double>(width) / cols, ch = static_cast<double>(height) / cols;
        for (int t = 0; t < kLiveTileCount; ++t) {
            CameoDrawInfo& c = cameos[t];
            c.visible = t < n;
            c.hasRect = t < n;
            if (t < n) {
                const int col = t % cols, row = t / cols;
                // QRect built from two points includes both corners, hence the -1. Both edges are
                // truncated from the same product, so neighbours meet without gap or overlap:
                // three columns on 100 pixels give 0..32, 33..65 and 66..99.
                c.rect = QRect(QPoint(static_cast<int>(col * cw), static_cast<int>(row * ch)),
                               QPoint(static_cast<int>((col + 1) * cw) - 1, static_cast<int>((row + 1) * ch) - 1));
            }
        }
    }
    // Ties tile t to camera t of the one recorder. Indexing the camera map creates the entry, and
    // without it FindCamera would fail and the tile would not be drawn.
    void UseCameras(int tiles) {
        ServerDrawInfo& s = servers[kPeer];
        s.recorderName = QStringLiteral("DVR-01");
        s.channelMask = 0xFFFF;
        for (int t = 0; t < tiles; ++t) {
            cameos[t].inUse = 1;
            cameos[t].livePeer = kPeer;
            cameos[t].liveCamera = t;
            cameras[{kPeer, t}].name = QStringLiteral("CAM %1").arg(t + 1);
        }
    }

    int SplitMode() override { return split; }
    bool GetCameo(int tile, CameoDrawInfo* out) override {
        if (tile < 0 || tile >= kLiveTileCount)
            return false;
        // The caller gets a copy made under the lock, so a pan written by SetCameoPan cannot show
        // up half changed in it.
        std::lock_guard<std::mutex> lk(m);
        *out = cameos[tile];
        return true;
    }
    // The engine reports a corrected pan here. The tile index is not checked, so it must be a
    // valid one; the counter lets a test tell a needed write from a needless one.
    void SetCameoPan(int tile, int x, int y) override {
        std::lock_guard<std::mutex> lk(m);
        cameos[tile].panX = x;
        cameos[tile].panY = y;
        ++panWrites;
    }
    // An unknown peer returns false and leaves the output untouched. FramesThatAreNotDrawn uses
    // this by giving a tile a peer that has no entry.
    bool FindServer(int peer, ServerDrawInfo* out) override {
        auto it = servers.find(peer);
        if (it == servers.end())
            return false;
        *out = it->second;
        return true;
    }
    bool FindCamera(int peer, int camera, CameraDrawInfo* out) override {
        auto it = cameras.find({peer, camera});
        if (it == cameras.end())
            return false;
        *out = it->second;
        return true;
    }
    bool GetSearchView(int tile, SearchDrawInfo* out) override {
        // No test here fills views, so this lookup fails and the tiles are drawn as live ones.
        auto it = views.find(tile);
        if (it == views.end())
            return false;
        *out = it->second;
        return true;
    }
    OsdSettings Osd() override { return osdSettings; }
    int DateType() override { return dateType; }
    bool IsClosing() override { return closing; }
    // Target and wall are the same surface, so one snapshot sees the result of a direct draw as
    // well as that of a present.
    vx::DrawWindow* TargetWindow() override { return &surface; }
    vx::DrawWindow* WallWindow() override { return &surface; }

    TileSurface surface;
    int width, height;
    int split = 1;
    // Guards cameos and panWrites inside GetCameo and SetCameoPan only. Tests touch both directly,
    // which works while no other thread is drawing.
    std::mutex m;
    CameoDrawInfo cameos[kLiveTileCount];
    int panWrites = 0;
    std::map<int, ServerDrawInfo> servers;
    std::map<std::pair<int, int>, CameraDrawInfo> cameras;
    std::map<int, SearchDrawInfo> views;
    OsdSettings osdSettings;
    int dateType = 0;
    std::atomic<bool> closing{true};   // no display thread unless a test wants one
};

// A tightly packed picture, top row first, four bytes a pixel in the order blue, green, red and an
// unused zero. Its size in bytes is passed along with each draw and must cover the frame's width
// and height.
struct Picture {
    int w, h;
    std::vector<std::uint8_t> px;
    Picture(int width, int height) : w(width), h(height), px(static_cast<std::size_t>(width) * height * 4, 0) {}
    void set(int x, int y, int r, int g, int b) {
        // Rows have no padding: in a 704-wide picture pixel (2, 1) starts at byte (704 + 2) * 4 =
        // 2824. Coordinates are not checked.
        std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * w + x) * 4;
        p[0] = static_cast<std::uint8_t>(b);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(r);
    }
    static Picture Solid(int w, int h, int r, int g, int b) {
        Picture p(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.set(x, y, r, g, b);
        return p;
    }
    // Red follows x, green follows y.
    static Picture Gradient(int w, int h, int blue = 0) {
        // Both sides must be at least 2, because the ramps divide by w - 1 and h - 1. At width
        // 704, column 352 gets red 352 * 255 / 703 = 127 after truncation.
        Picture p(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.set(x, y, x * 255 / (w - 1), y * 255 / (h - 1), blue);
        return p;
    }
};

// Date and time are packed as decimal digits, here 2024-03-15 and 12:34:56. The size must match
// the pixels handed over with the frame, unless a test wants a mismatch.
LiveFrame liveFrame(int camera, int w = 704, int h = 576) {
    LiveFrame f;
    f.peerIndex = kPeer;
    f.camera = camera;
    f.width = w;
    f.height = h;
    f.date = 20240315;
    f.time = 123456;
    f.playState = -1;
    return f;
}

// The host is set before Init, and the engine goes on asking it during draws, so the wall must
// outlive the engine. Tests declare the wall first, which makes the engine go first at the end of
// the scope.
std::unique_ptr<VXLiveControl> makeEngine(FakeWall& wall) {
    auto e = std::make_unique<VXLiveControl>();
    e->SetDrawHost(&wall);
    EXPECT_EQ(e->Init(), 0);
    EXPECT_EQ(e->DirectDrawReady(), 1);
    return e;
}

// Does by hand what the display thread does otherwise: takes the renderer's lock and brings the
// back buffer to the surface. A DirectDraw result must not be read from the surface before this.
void present(VXLiveControl& e) {
    DDrawRenderer* r = e.GetRenderer();
    vx::CriticalSectionLock lk(r->LockObject());
    r->Present();
}

// Draws the first `tiles` tiles with their own frames and one picture.
QImage drawTiles(VXLiveControl& e, FakeWall& wall, int tiles, const Picture& pic, int dd) {
    // Each tile gets a fresh frame, since DrawCameo may change the one it is given. One present
    // after the loop shows all the tiles together.
    for (int t = 0; t < tiles; ++t) {
        LiveFrame f = liveFrame(t, pic.w, pic.h);
        e.DrawCameo(t, &f, pic.px.data(), pic.px.size(), dd);
    }
    if (dd)
        present(e);
    return wall.surface.Snapshot();
}

// The smallest rectangle holding every pixel of colour c inside area.
QRect boundsOf(const QImage& img, const QRect& area, const QColor& c) {
    // Starts as a null rectangle, which uniting with a first pixel simply replaces, so an empty
    // result means the colour was not found. Matches at (10, 5) and (14, 9) give a 5 x 5 box. Only
    // exact matches count, not blended edge pixels.
    QRect box;
    // Clipping to the image keeps pixelColor within range; an area wholly outside gives an empty
    // rectangle and the loops do not run.
    const QRect a = area & img.rect();
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            if (img.pixelColor(x, y) == c)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Must equal the text colour set in osdOff, or the searches for on-screen texts would find
// nothing.
const QColor kYellow(255, 255, 0);
const QColor kSelect(120, 120, 255);
const QColor kWhite(255, 255, 255);

// Turns off the six text items and fixes the text colour, so that yellow found on a tile comes
// from the item or marker under test.
OsdSettings osdOff() {
    OsdSettings s;
    s.cameraName = s.recorderName = s.date = s.time = s.event = s.cameoNumber = 0;
    s.color = static_cast<int>(vx::RGB(255, 255, 0));
    return s;
}

} // namespace

TEST(LiveDraw, OsdTablesAndTexts) {
    const QString name40(40, QLatin1Char('n'));
    // The limit counts the characters kept, not the dots: 40 letters become 16 plus "...", 19 in
    // all.
    EXPECT_EQ(osd::CutName(name40, osd::CameraNameLimit(4, 3)), QString(16, QLatin1Char('n')) + "...");
    EXPECT_EQ(osd::CutName(QStringLiteral("short"), 8), QStringLiteral("short"));
    struct Limit {
        int mode, tile, recorder, camera;
    };
    // In the mixed layouts the limit depends on the tile as well as the mode: mode 2 allows a
    // camera name 48 characters on tile 6 but 16 on tile 7. The recorder limit is 4 above the
    // camera limit, except in the 18/16 rows, where it is 2 above.
    const Limit limits[] = {{0, 0, 84, 80},  {1, 2, 36, 32}, {2, 6, 52, 48}, {2, 7, 18, 16}, {3, 8, 36, 32},
                            {3, 3, 12, 8},   {4, 5, 18, 16}, {5, 11, 36, 32}, {5, 12, 12, 8}, {6, 13, 36, 32},
                            {6, 14, 12, 8},  {7, 0, 12, 8},  {9, 0, 8, 4},   {11, 63, 8, 4}};
    for (const Limit& l : limits) {
        EXPECT_EQ(osd::RecorderNameLimit(l.mode, l.tile), l.recorder) << l.mode << "/" << l.tile;
        EXPECT_EQ(osd::CameraNameLimit(l.mode, l.tile), l.camera) << l.mode << "/" << l.tile;
    }
    EXPECT_EQ(osd::FormatDate(20240315, 0), QStringLiteral("03/15/2024"));
    EXPECT_EQ(osd::FormatDate(20240315, 1), QStringLiteral("2024/03/15"));
    EXPECT_EQ(osd::FormatDate(20240315, 2), QStringLiteral("15/03/2024"));
    // A morning time has only five digits as a number, so the leading zero of the hour has to be
    // put back.
    EXPECT_EQ(osd::FormatTime(93005), QStringLiteral("09:30:05"));
    // 255 and 3 occur once in the block, so those checks fix the places of the colour (index 5)
    // and the sequence time (index 8). The 0 and 1 checks cannot single out a position.
    const int block[9] = {0, 1, 0, 1, 0, 255, 1, 1, 3};
    const OsdSettings s = OsdSettings::FromBlock(block);
    EXPECT_EQ(s.cameraName, 0);
    EXPECT_EQ(s.recorderName, 1);
    EXPECT_EQ(s.color, 255);
    EXPECT_EQ(s.sequenceTime, 3);
}

TEST(LiveDraw, SelectionFrameSitsInsideTheTileFrame) {
    const Picture grey = Picture::Solid(704, 576, 60, 60, 60);
    for (int mode : {1, 4, 7}) {
        for (int dd : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " dd " << dd);
            FakeWall wall(640, 480);
            wall.Layout(mode);
            wall.UseCameras(osd::SplitTiles(mode));
            wall.osdSettings = osdOff();
            wall.cameos[1].selected = 1;
            auto e = makeEngine(wall);
            const QImage img = drawTiles(*e, wall, osd::SplitTiles(mode), grey, dd);

            const QRect r = wall.cameos[1].rect;
            // R and B lie one past the last pixel. In mode 1 tile 1 spans 320..639, so R is 640:
            // the white frame is at 320 and 639, the selection at 322, 323, 636 and 637, and the
            // picture is back by 325.
            const int L = r.x(), T = r.y(), R = r.x() + r.width(), B = r.y() + r.height();
            const int mx = (L + R) / 2, my = (T + B) / 2;
            for (QPoint p : {QPoint(L + 2, my), QPoint(L + 3, my), QPoint(R - 4, my), QPoint(R - 3, my),
                             QPoint(mx, T + 2), QPoint(mx, T + 3), QPoint(mx, B - 4), QPoint(mx, B - 3)})
                EXPECT_EQ(img.pixelColor(p), kSelect) << p.x() << "," << p.y();
            for (QPoint p : {QPoint(L, my), QPoint(R - 1, my), QPoint(mx, T), QPoint(mx, B - 1)})
                EXPECT_EQ(img.pixelColor(p), kWhite) << p.x() << "," << p.y();
            EXPECT_EQ(img.pixelColor(L + 5, my), QColor(60, 60, 60));

            // Tile 0 is not selected: the place two pixels in, where a selection would be, must
            // already show the picture.
            const QRect o = wall.cameos[0].rect;
            EXPECT_EQ(img.pixelColor(o.x(), o.center().y()), kWhite);
            EXPECT_EQ(img.pixelColor(o.x() + 2, o.center().y()), QColor(60, 60, 60));
        }
    }
    // A single view shows no selection.
    FakeWall one(320, 240);
    one.Layout(0);
    one.UseCameras(1);
    one.cameos[0].selected = 1;
    auto e = makeEngine(one);
    const QImage img = drawTiles(*e, one, 1, grey, 0);
    EXPECT_EQ(img.pixelColor(2, 120), QColor(60, 60, 60));
}

TEST(LiveDraw, ZoomShowsThePanRectanglePulledBackInside) {
    const Picture pic = Picture::Gradient(704, 576);
    struct Case {
        int panX, panY;
        int wantX, wantY;
    };
    // At zoom 2 a 704 x 576 picture shows 352 x 288 of itself, so the pan can be at most 704 - 352
    // = 352 and 576 - 288 = 288. The first case is pulled back to that; the second fits and stays.
    const Case cases[] = {{500, 400, 352, 288}, {100, 50, 100, 50}};
    for (const Case& c : cases) {
        for (int dd : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "pan " << c.panX << "," << c.panY << " dd " << dd);
            FakeWall wall(704, 576);
            wall.Layout(0);
            wall.UseCameras(1);
            wall.osdSettings = osdOff();
            wall.cameos[0].zoom = 2.0f;
            wall.cameos[0].panX = c.panX;
            wall.cameos[0].panY = c.panY;
            auto e = makeEngine(wall);
            const QImage img = drawTiles(*e, wall, 1, pic, dd);
            EXPECT_EQ(wall.cameos[0].panX, c.wantX);
            EXPECT_EQ(wall.cameos[0].panY, c.wantY);
            // The corrected pan is written back once, and a pan that fits causes no write. Testing
            // x alone is enough, as each case changes both axes or neither.
            EXPECT_EQ(wall.panWrites, c.wantX != c.panX ? 1 : 0);

            // Source: 352 x 288 at the pan, less the border trim of a
            // 576-line picture (left 4, top 11, right 14, bottom 7).
            const double sl = c.wantX + 4, st = c.wantY + 11, sw = 352 - 18, sh = 288 - 18;
            for (QPoint p : {QPoint(100, 100), QPoint(352, 288), QPoint(600, 300), QPoint(200, 500)}) {
                // Maps the centre of a screen pixel back to the source. For pan 352 and x = 100:
                // 356 + 100.5 * 334 / 704 - 0.5 = 403.2, which the gradient turns into red 146.
                const double sx = sl + (p.x() + 0.5) * sw / 704 - 0.5, sy = st + (p.y() + 0.5) * sh / 576 - 0.5;
                const QColor got = img.pixelColor(p);
                // One red level spans about 2.8 source columns, so the tolerance allows for the
                // truncated gradient and the scaler's rounding, roughly 7 columns in all.
                EXPECT_NEAR(got.red(), sx * 255 / 703, 2.5) << p.x() << "," << p.y();
                EXPECT_NEAR(got.green(), sy * 255 / 575, 2.5) << p.x() << "," << p.y();
            }
        }
    }
}

TEST(LiveDraw, OnScreenTextsAppearOnlyWhereConfigured) {
    // The values index the flags array below, so both must keep the same order.
    enum Item { Number, Camera, Recorder, Date, Time, Event };
    const Picture black = Picture::Solid(704, 576, 0, 0, 0);
    struct Layout {
        int mode, tile;
    };
    for (Layout lay : {Layout{1, 0}, Layout{7, 5}, Layout{9, 8}}) {
        for (int dd : {0, 1}) {
            FakeWall wall(960, 720);
            wall.Layout(lay.mode);
            wall.UseCameras(osd::SplitTiles(lay.mode));
            // The event text needs something to report; without motion the Event item would have
            // nothing to show when switched on.
            wall.cameras[{kPeer, lay.tile}].motion = true;
            auto e = makeEngine(wall);
            for (int item = Number; item <= Event; ++item) {
                // On comes before off on the same surface, so the second pass also shows that a
                // redraw wipes the text left by the first.
                for (bool on : {true, false}) {
                    SCOPED_TRACE(::testing::Message() << "mode " << lay.mode << " dd " << dd << " item " << item
                                                      << (on ? " on" : " off"));
                    OsdSettings s = osdOff();
                    int* flags[] = {&s.cameoNumber, &s.cameraName, &s.recorderName, &s.date, &s.time, &s.event};
                    *flags[item] = on ? 1 : 0;
                    wall.osdSettings = s;
                    LiveFrame f = liveFrame(lay.tile);
                    e->DrawCameo(lay.tile, &f, black.px.data(), black.px.size(), dd);
                    if (dd)
                        present(*e);
                    const QImage img = wall.surface.Snapshot();
                    const QRect r = wall.cameos[lay.tile].rect;
                    const int L = r.x(), T = r.y(), R = r.x() + r.width(), B = r.y() + r.height();
                    const int fh = osd::FontHeight(lay.mode);
                    const QRect box = boundsOf(img, r, kYellow);
                    // The date is never shown in the 36-, 49- and 64-tile layouts.
                    const bool shown = on && !(item == Date && lay.mode == 9);
                    // Fatal on purpose: the position checks below mean nothing for an empty box.
                    ASSERT_EQ(!box.isEmpty(), shown);
                    if (!shown)
                        continue;
                    // The band each text must stay within, taken from the tile's edges and the
                    // layout's font height. The box must lie wholly inside it, so stray yellow
                    // elsewhere in the tile fails as well.
                    QRect where;
                    switch (item) {
                    case Number: where = QRect(QPoint(L + 8, T + 5), QPoint(L + 40, T + 5 + fh)); break;
                    case Camera: where = QRect(QPoint(L + 13, T + 5), QPoint(R - 1, T + 5 + fh)); break;
                    case Recorder: where = QRect(QPoint(L + 8, B - 5 - fh), QPoint(R - 1, B - 5)); break;
                    case Date:
                    case Time: where = QRect(QPoint(L + 8, T + 5), QPoint(R - 8, T + 5 + fh)); break;
                    case Event: where = QRect(QPoint(L + 8, (T + B) / 2 - fh), QPoint(R - 8, (T + B) / 2 + 4)); break;
                    }
                    EXPECT_TRUE(where.contains(box)) << "box " << box.x() << "," << box.y() << " " << box.width()
                                                     << "x" << box.height();
                    if (item == Date || item == Time) {
                        // A few pixels of slack, because the ink of the last character need not
                        // reach the end of its cell.
                        EXPECT_GE(box.right(), R - 8 - 3);   // right-aligned
                    }
                    if (item == Event) {
                        EXPECT_LE(std::abs(box.center().x() - (L + R) / 2), 3);   // centred
                    }
                }
            }
        }
    }
}

TEST(LiveDraw, MarkersAndSecondLine) {
    const Picture black = Picture::Solid(704, 576, 0, 0, 0);
    const QColor red(255, 0, 0), green(80, 255, 80);
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture and work only on
        // the wall they are given.
        void (*setUp)(FakeWall&);
        QColor colour;
        bool corner;   // bottom-right corner, else the second line
        bool expected;
    };
    const Case cases[] = {
        {"recording", [](FakeWall& w) { w.cameos[0].recordingState = 2; }, red, true, true},
        {"not recording", [](FakeWall&) {}, red, true, false},
        {"PTZ", [](FakeWall& w) { w.cameras[{kPeer, 0}].ptzEnabled = true; }, kYellow, true, true},
        {"PTZ on model 20",
         [](FakeWall& w) {
             // The PTZ marker needs more than the camera's flag: model 20 and web recorders
             // suppress it even when the flag is set.
             w.cameras[{kPeer, 0}].ptzEnabled = true;
             w.servers[kPeer].modelCode = 20;
         },
         kYellow, true, false},
        {"PTZ on a web recorder",
         [](FakeWall& w) {
             w.cameras[{kPeer, 0}].ptzEnabled = true;
             w.servers[kPeer].webCgi = true;
         },
         kYellow, true, false},
        {"stopped", [](FakeWall& w) { w.cameos[0].stopped = 1; }, green, false, true},
        {"audio", [](FakeWall& w) { w.cameras[{kPeer, 0}].hasAudio = true; }, QColor(180, 180, 255), false, true},
    };
    for (const Case& c : cases) {
        for (int dd : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << c.what << " dd " << dd);
            FakeWall wall(640, 480);
            wall.Layout(1);
            wall.UseCameras(4);
            wall.osdSettings = osdOff();
            // Runs before the engine is built and draws, so the changed state is in place for the
            // first draw.
            c.setUp(wall);
            auto e = makeEngine(wall);
            const QImage img = drawTiles(*e, wall, 1, black, dd);
            const QRect r = wall.cameos[0].rect;
            const int L = r.x(), T = r.y(), R = r.x() + r.width(), B = r.y() + r.height();
            const QRect area = c.corner ? QRect(QPoint(R - 8 - 60, B - 5 - 16), QPoint(R - 8, B - 5))
                                        : QRect(QPoint(L + 8, T + 5 + 16), QPoint(L + 60, T + 5 + 32));
            EXPECT_EQ(!boundsOf(img, area, c.colour).isEmpty(), c.expected);
        }
    }
}

TEST(LiveDraw, FramesThatAreNotDrawn) {
    const Picture grey = Picture::Solid(960, 576, 90, 90, 90);
    for (int dd : {0, 1}) {
        SCOPED_TRACE(dd);
        FakeWall wall(640, 480);
        wall.Layout(1);
        wall.UseCameras(4);
        // Set explicitly because the class decides whether decode-only frames are drawn; the end
        // of the test switches it to 2.
        wall.servers[kPeer].deviceClass = 0;
        auto e = makeEngine(wall);
        // Takes the frame by value, so a change DrawCameo makes to it does not reach the caller
        // and decodeOnly can be used again later. True means that not one pixel of the whole
        // surface changed.
        auto unchanged = [&](LiveFrame f, int tile, const Picture* pic = nullptr) {
            if (!pic)
                pic = &grey;
            const QImage before = wall.surface.Snapshot();
            e->DrawCameo(tile, &f, pic->px.data(), pic->px.size(), dd);
            if (dd)
                present(*e);
            return wall.surface.Snapshot() == before;
        };
        EXPECT_TRUE(unchanged(liveFrame(0, 99, 576), 0));     // narrower than 100
        EXPECT_TRUE(unchanged(liveFrame(0, 704, 99), 0));     // lower than 100
        LiveFrame decodeOnly = liveFrame(0);
        decodeOnly.decodeOnly = 1;
        EXPECT_TRUE(unchanged(decodeOnly, 0));
        LiveFrame stranger = liveFrame(1);
        // The frame still names the known peer; it is the tile's own peer that no longer resolves.
        wall.cameos[1].livePeer = 7;                          // no such connection
        EXPECT_TRUE(unchanged(stranger, 1));
        wall.cameras.erase({kPeer, 2});                       // no camera item
        EXPECT_TRUE(unchanged(liveFrame(2), 2));
        // 1920 x 1080 needs 8,294,400 bytes, while the picture supplies 960 * 576 * 4 = 2,211,840.
        LiveFrame tooBig = liveFrame(3, 1920, 1080);          // more than the picture holds
        EXPECT_TRUE(unchanged(tooBig, 3));
        // The counter-check: an ordinary frame does change the surface, so the refusals above are
        // not just draws without visible effect.
        EXPECT_FALSE(unchanged(liveFrame(0), 0));

        // Device class 2 draws decode-only frames.
        wall.servers[kPeer].deviceClass = 2;
        // Tile 0 already shows the grey picture, so a different shade is needed for a successful
        // draw to be noticed.
        const Picture light = Picture::Solid(704, 576, 150, 150, 150);
        EXPECT_FALSE(unchanged(decodeOnly, 0, &light));
    }
}

TEST(LiveDraw, HalfWidthStreamsAndHiddenCameras) {
    const Picture grey = Picture::Solid(960, 576, 90, 90, 90);
    FakeWall wall(640, 480);
    wall.Layout(1);
    wall.UseCameras(4);
    wall.osdSettings = osdOff();
    wall.osdSettings.date = 1;
    wall.osdSettings.cameoNumber = 1;
    auto e = makeEngine(wall);

    // A 960-wide frame on a multi-tile wall is read as 480 x 272.
    LiveFrame wide = liveFrame(0, 960, 576);
    e->DrawCameo(0, &wide, grey.px.data(), grey.px.size(), 0);
    // DrawCameo writes the reduced size back into the caller's frame.
    EXPECT_EQ(wide.width, 480);
    EXPECT_EQ(wide.height, 272);
    EXPECT_EQ(wall.surface.Snapshot().pixelColor(wall.cameos[0].rect.center()), QColor(90, 90, 90));

    // A hidden camera shows black, its number, and no date.
    wall.cameras[{kPeer, 1}].hidden = true;
    LiveFrame f = liveFrame(1);
    e->DrawCameo(1, &f, grey.px.data(), grey.px.size(), 0);
    const QImage img = wall.surface.Snapshot();
    const QRect r = wall.cameos[1].rect;
    EXPECT_EQ(img.pixelColor(r.center()), QColor(0, 0, 0));
    // The number is looked for at the left end of the top line and the date in its right half, so
    // one yellow text cannot be taken for the other.
    EXPECT_FALSE(boundsOf(img, QRect(r.x(), r.y(), 60, 30), kYellow).isEmpty());
    EXPECT_TRUE(boundsOf(img, QRect(r.center().x(), r.y(), r.width() / 2, 30), kYellow).isEmpty());

    // Video loss likewise shows the black picture.
    wall.cameras[{kPeer, 2}].hasVideo = false;
    // Camera state is looked up at draw time, so the loss of video takes effect without rebuilding
    // the engine.
    LiveFrame g = liveFrame(2);
    e->DrawCameo(2, &g, grey.px.data(), grey.px.size(), 0);
    EXPECT_EQ(wall.surface.Snapshot().pixelColor(wall.cameos[2].rect.center()), QColor(0, 0, 0));
}

TEST(LiveDraw, BothPathsGiveTheSamePicture) {
    // Identical on a 32-bit display; one step of a 5-bit channel on the
    // 16- and 15-bit ones.
    struct Case {
        int bpp;
        int tolerance;
    };
    // Five bits give 32 levels over 256 values, so neighbouring levels are 8 apart, which is the
    // tolerance for the 16- and 15-bit displays.
    for (Case c : {Case{32, 0}, Case{16, 8}, Case{15, 8}}) {
        SCOPED_TRACE(c.bpp);
        // Set before the engine is built, so that the engine starts with this colour depth.
        vx::SetDisplayMode({1920, 1080, c.bpp});
        FakeWall wall(1280, 960);
        wall.Layout(7);
        wall.UseCameras(16);
        wall.cameos[5].selected = 1;
        wall.cameos[6].recordingState = 2;
        wall.cameras[{kPeer, 7}].motion = true;
        wall.cameras[{kPeer, 8}].stateFlag = true;
        auto e = makeEngine(wall);
        const Picture pic = Picture::Gradient(704, 576, 128);
        const QImage gdi = drawTiles(*e, wall, 16, pic, 0);
        wall.surface.Resize(1280, 960);
        const QImage dd = drawTiles(*e, wall, 16, pic, 1);
        int worst = 0;
        for (int y = 0; y < gdi.height(); ++y)
            for (int x = 0; x < gdi.width(); ++x) {
                const QColor a = gdi.pixelColor(x, y), b = dd.pixelColor(x, y);
                // Keeps the largest difference of a single channel over the whole wall, so one
                // wrong pixel is enough to fail; an average would hide it.
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
            }
        EXPECT_LE(worst, c.tolerance);
        // The display mode is not part of the wall or the engine and would carry over into later
        // tests. The check before it is non-fatal, so this line is reached even when the pictures
        // differ.
        vx::SetDisplayMode({1920, 1080, 32});
    }
}

TEST(LiveDraw, SurfaceAsksForOneRepaintUntilPainted) {
    TileSurface s(64, 48);
    // Atomic because the handler runs on the worker thread that puts the pixels.
    std::atomic<int> asks{0};
    s.SetRepaintHandler([&] { ++asks; });
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    std::thread worker([&] {
        // x runs from 0 to 49, so the 8-pixel square stays on the 64-pixel surface and the strip
        // reaches column 56. That is why column 55 is checked below.
        for (int i = 0; i < 50; ++i)
            s.PutPixels(red, red.rect(), QPoint(i % 56, 0));
    });
    worker.join();
    EXPECT_EQ(asks, 1);
    QImage shown(64, 48, QImage::Format_RGB32);
    {
        // The inner scope ends the painter before the image it draws on is read.
        QPainter p(&shown);
        s.Paint(p);
    }
    EXPECT_FALSE(s.RepaintPending());
    EXPECT_EQ(shown.pixelColor(55, 4), QColor(255, 0, 0));
    // The square covers -4..3 by 44..51, of which only 0..3 by 44..47 is on the surface. Painting
    // cleared the pending state, so this put asks for a repaint again.
    s.PutPixels(red, red.rect(), QPoint(-4, 44));   // clipped at the corner
    EXPECT_EQ(asks, 2);
    EXPECT_EQ(s.Snapshot().pixelColor(0, 47), QColor(255, 0, 0));

    // The window presents what the surface holds.
    TileSurface wallSurface(64, 48);
    TileSurfaceView view(&wallSurface);
    view.resize(64, 48);
    wallSurface.PutPixels(red, red.rect(), QPoint(10, 10));
    // Grabbing renders the widget, so the paint happens here without a visible window or an event
    // loop.
    const QImage grabbed = view.grab().toImage();
    EXPECT_EQ(grabbed.pixelColor(12, 12), QColor(255, 0, 0));
    EXPECT_EQ(grabbed.pixelColor(30, 30), QColor(0, 0, 0));
    EXPECT_GE(view.PaintCount(), 1);
}

TEST(LiveDraw, DisplayThreadPresentsTheBackBuffer) {
    FakeWall wall(320, 240);
    wall.Layout(0);
    wall.UseCameras(1);
    // Cleared before the engine is built, so that it runs with a display thread. The test does not
    // call present(), so the picture can reach the surface only through that thread.
    wall.closing = false;
    auto e = makeEngine(wall);
    const Picture pic = Picture::Solid(704, 576, 200, 30, 30);
    LiveFrame f = liveFrame(0);
    e->DrawCameo(0, &f, pic.px.data(), pic.px.size(), 1);
    const QPoint centre(160, 120);
    bool shown = false;
    // Polls because the thread presents in its own time: up to 500 waits of 10 ms, about 5
    // seconds, ending as soon as the colour appears.
    for (int i = 0; i < 500 && !shown; ++i) {
        vx::Sleep(10);
        shown = wall.surface.Snapshot().pixelColor(centre) == QColor(200, 30, 30);
    }
    EXPECT_TRUE(shown);
    // Tells the display thread to stop while the engine and the wall still exist. The check above
    // is non-fatal, so this is reached on failure too.
    wall.closing = true;
}

TEST(LiveDraw, WallShotOfSixteenDecodedTiles) {
    for (int n = 1; n <= 6; ++n)
        vxtest::linkFromBuild("libDEC_MODULE_" + std::to_string(n) + ".so");
    // One frame is enough: each of the 16 tiles decodes the same key frame into its own picture.
    const dectest::Stream s = dectest::MakeStream(vxtest::sandbox().root, 704, 576, 1);
    FakeWall wall(1280, 960);
    wall.Layout(7);
    wall.UseCameras(16);
    wall.cameos[5].selected = 1;
    wall.cameos[2].recordingState = 2;
    wall.cameos[6].stopped = 1;
    wall.cameras[{kPeer, 3}].ptzEnabled = true;
    wall.cameras[{kPeer, 7}].motion = true;
    wall.cameras[{kPeer, 9}].stateFlag = true;
    wall.cameras[{kPeer, 10}].hasAudio = true;
    wall.cameras[{kPeer, 12}].name = QStringLiteral("A camera name far too long for the tile");
    auto e = makeEngine(wall);
    for (int t = 0; t < 16; ++t) {
        const auto& key = s.frames[0];
        ASSERT_EQ(e->DecodeH264Locked(key.data(), static_cast<int>(key.size()), t, 1, 0), 704576) << t;
        LiveFrame f = liveFrame(t);
        // Hands over the frame's details only. RedrawAll gets no pixels and has to use what the
        // decoder left for each tile.
        e->SetCameoFrame(t, &f);
    }
    e->RedrawAll();
    const QImage shot = wall.surface.Snapshot();
    ASSERT_TRUE(shot.save(QStringLiteral("/tmp/wall-shot.png")));
    for (int t = 0; t < 16; ++t) {
        const QRect r = wall.cameos[t].rect;
        // Cuts away the frame, the selection and the text lines at top and bottom, so that the
        // colours counted come from the picture. A 320 x 240 tile leaves 280 x 160, sampled at 40
        // * 23 = 920 points.
        const QRect inner = r.adjusted(20, 40, -20, -40);
        // A picture: many colours, not one.
        std::vector<QRgb> seen;
        for (int y = inner.top(); y <= inner.bottom(); y += 7)
            for (int x = inner.left(); x <= inner.right(); x += 7)
                seen.push_back(shot.pixel(x, y));
        std::sort(seen.begin(), seen.end());
        // Sorting puts equal colours side by side, so the length left by unique is the number of
        // different ones.
        EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 20) << t;
    }
}

// A decoded tile is drawn straight from its module (the buffer gets the
// picture only when read): the same pixels as a draw from the buffer, on
// both paths, zoomed and trimmed too; the buffer then holds the picture.
TEST(LiveDraw, DecodedTilesDrawAsFromTheirBuffer) {
    for (int n = 1; n <= 6; ++n)
        vxtest::linkFromBuild("libDEC_MODULE_" + std::to_string(n) + ".so");
    const dectest::Stream s = dectest::MakeStream(vxtest::sandbox().root, 704, 576, 2);
    for (int dd : {1, 0}) {
        SCOPED_TRACE(dd);
        FakeWall wall(1280, 960);
        wall.Layout(7);
        wall.UseCameras(16);
        wall.servers[kPeer].deviceClass = 0;   // the border trim
        wall.cameos[3].zoom = 2.0f;
        // Within the limits of 352 and 288 for zoom 2, so the pan is used as it stands.
        wall.cameos[3].panX = 101;
        wall.cameos[3].panY = 57;
        auto e = makeEngine(wall);
        auto decodeAll = [&](std::size_t frame) {
            for (int t = 0; t < 16; ++t) {
                const auto& f = s.frames[frame];
                // A fatal failure leaves only this lambda, not the test, so the draws after it
                // would still run.
                ASSERT_EQ(e->DecodeH264Locked(f.data(), static_cast<int>(f.size()), t, frame == 0 ? 1 : 0, 0), 704576);
                LiveFrame lf = liveFrame(t);
                e->SetCameoFrame(t, &lf);
            }
        };
        auto drawAll = [&] {
            // With no frame and no pixels the engine falls back on the details from SetCameoFrame
            // and the decoded picture.
            for (int t = 0; t < 16; ++t)
                e->DrawCameo(t, nullptr, nullptr, 0, dd);
            if (dd)
                present(*e);
            return wall.surface.Snapshot();
        };
        decodeAll(0);
        decodeAll(1);
        // Must come before TilePicture is read below: reading fills the buffer, and both draws
        // would then use the same source.
        const QImage fromModule = drawAll();
        std::vector<std::vector<std::uint8_t>> pictures;
        for (int t = 0; t < 16; ++t) {
            // The tile's lock is held while the picture is fetched and copied, so the pixels are
            // not replaced halfway. The copy of 704 * 576 * 4 bytes stays valid after the lock is
            // released.
            vx::CriticalSectionLock lk(e->GetTileLock(t));
            const std::uint8_t* p = e->TilePicture(t).Data();
            pictures.emplace_back(p, p + 704 * 576 * 4);
        }
        const QImage fromBuffer = drawAll();
        EXPECT_EQ(fromModule, fromBuffer);
        // The second picture, not the first: ffmpeg's decode of frame 1.
        const std::vector<dectest::Bytes> refs = dectest::ReferencePictures(s);
        // Samples tiles 0, 5, 10 and 15. The comparison allows small differences from the
        // reference decode, but 45 dB demands a near-identical picture.
        for (int t = 0; t < 16; t += 5)
            EXPECT_GE(dectest::PsnrBgrx(pictures[static_cast<std::size_t>(t)].data(), refs[1].data(), 704 * 576), 45.0);
    }
}
