// The frame renderer over the software surfaces: upload conversion against
// Qt's own, clipping of large pictures, lock failure, loss and rebuild,
// tiles composed in the back buffer itself.
#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "live/ddraw_renderer.h"
#include "live/tile_surface.h"

using namespace vx;

namespace {

struct DisplayBits {
    explicit DisplayBits(int bpp) { SetDisplayMode({1920, 1080, bpp}); }
    ~DisplayBits() { SetDisplayMode({1920, 1080, 32}); }
};

std::vector<std::uint8_t> randomPicture(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h * 4);
    for (auto& b : p)
        b = static_cast<std::uint8_t>(rng());
    return p;
}

// The frame surface's bytes of row y.
std::vector<std::uint8_t> frameRow(DDrawRenderer& r, int y, int bytes) {
    DDSurfaceDesc d;
    EXPECT_EQ(r.FrameSurface()->Lock(nullptr, &d, DDLOCK_WAIT), DD_OK);
    std::vector<std::uint8_t> row(d.bits + static_cast<std::size_t>(y) * d.pitch,
                                  d.bits + static_cast<std::size_t>(y) * d.pitch + bytes);
    r.FrameSurface()->Unlock();
    return row;
}

} // namespace

TEST(DDrawRenderer, UploadConvertsLikeQt) {
    struct Case {
        int bpp;
        QImage::Format qt;
        int bytes;
        std::uint32_t red;
    };
    const Case cases[] = {
        {15, QImage::Format_RGB555, 2, 0x7C00},
        {16, QImage::Format_RGB16, 2, 0xF800},
        {24, QImage::Format_RGB888, 3, 0xFF0000},
        {32, QImage::Format_RGB32, 4, 0x00FF0000},
    };
    // 335 pixels: rows of a width that is no multiple of 16 are copied whole.
    for (const Case& c : cases)
    for (const int w : {64, 335}) {
        SCOPED_TRACE(c.bpp);
        SCOPED_TRACE(w);
        const int h = 64;
        DisplayBits bits(c.bpp);
        TileSurface window(64, 64);
        DDrawRenderer r;
        ASSERT_EQ(r.Create(&window, 64, 64, 384, 128), 0);

        const std::uint8_t red[4] = {0, 0, 255, 0};
        ASSERT_EQ(r.UploadFrame(red, 1, 1), DD_OK);
        std::uint32_t v = 0;
        const auto px = frameRow(r, 0, c.bytes);
        std::memcpy(&v, px.data(), c.bytes);
        EXPECT_EQ(v, c.red);

        const auto pic = randomPicture(w, h, 7);
        ASSERT_EQ(r.UploadFrame(pic.data(), w, h), DD_OK);
        const QImage ref = QImage(pic.data(), w, h, w * 4, QImage::Format_RGB32).convertToFormat(c.qt);
        for (int y = 0; y < h; ++y) {
            const auto row = frameRow(r, y, w * c.bytes);
            const std::uint8_t* q = ref.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* ours = row.data() + x * c.bytes;
                const std::uint8_t* theirs = q + x * c.bytes;
                if (c.bpp == 24) {
                    // Ours keeps the bytes blue, green, red; Qt's RGB888 red first.
                    ASSERT_TRUE(ours[0] == theirs[2] && ours[1] == theirs[1] && ours[2] == theirs[0]) << x << "," << y;
                } else if (c.bpp == 32) {
                    ASSERT_EQ(std::memcmp(ours, pic.data() + (y * w + x) * 4, 4), 0) << x << "," << y;
                } else {
                    ASSERT_EQ(std::memcmp(ours, theirs, c.bytes), 0) << x << "," << y;
                }
            }
        }
    }
}

TEST(DDrawRenderer, LargerPictureIsClippedToTheFrameSurface) {
    TileSurface window(32, 32);
    DDrawRenderer r;
    ASSERT_EQ(r.Create(&window, 32, 32, 1920, 1080), 0);
    const int w = 2000, h = 1200;
    const auto pic = randomPicture(w, h, 3);
    ASSERT_EQ(r.UploadFrame(pic.data(), w, h), DD_OK);
    for (int y : {0, 540, 1079}) {
        const auto row = frameRow(r, y, 1920 * 4);
        EXPECT_EQ(std::memcmp(row.data(), pic.data() + static_cast<std::size_t>(y) * w * 4, 1920 * 4), 0) << y;
    }
}

TEST(DDrawRenderer, FailingLockLeavesTheFrameSurfaceAlone) {
    TileSurface window(32, 32);
    DDrawRenderer r;
    ASSERT_EQ(r.Create(&window, 32, 32, 64, 64), 0);
    const auto first = randomPicture(64, 64, 1);
    ASSERT_EQ(r.UploadFrame(first.data(), 64, 64), DD_OK);
    r.FrameSurface()->InjectLockFailure(true);
    const auto second = randomPicture(64, 64, 2);
    // Reported, so that the caller does not blit the old picture as new.
    EXPECT_EQ(r.UploadFrame(second.data(), 64, 64), DDERR_SURFACEBUSY);
    r.FrameSurface()->InjectLockFailure(false);
    const auto row = frameRow(r, 10, 64 * 4);
    EXPECT_EQ(std::memcmp(row.data(), first.data() + 10 * 64 * 4, 64 * 4), 0);
}

TEST(DDrawRenderer, LostSurfaceIsRebuiltAndDrawnAgain) {
    TileSurface window(80, 60);
    DDrawRenderer r;
    ASSERT_EQ(r.Create(&window, 80, 60, 320, 240), 0);
    const std::vector<std::uint8_t> white(40 * 30 * 4, 0xFF);
    ASSERT_EQ(r.UploadFrame(white.data(), 40, 30), DD_OK);
    ASSERT_EQ(r.BltTo(QRect(0, 0, 40, 30), QRect(0, 0, 80, 60)), DD_OK);
    ASSERT_EQ(r.Present(), DD_OK);
    EXPECT_EQ(window.Snapshot().pixelColor(40, 30), QColor(255, 255, 255));

    // The display goes to 16 bits: everything is lost.
    DisplayBits bits(16);
    const int oldId = r.FrameSurface()->Id();
    ASSERT_EQ(r.Present(), DD_OK);
    ASSERT_NE(r.Manager(), nullptr);
    ASSERT_NE(r.FrameSurface(), nullptr);
    EXPECT_NE(r.FrameSurface()->Id(), oldId);
    EXPECT_FALSE(r.FrameSurface()->IsLost());
    EXPECT_EQ(r.FrameSurface()->GetPixelFormat().type, 16);
    EXPECT_EQ(r.Manager()->BackBuffer()->GetPixel(40, 30), 0u);
    EXPECT_EQ(r.FrameWidth(), 320);

    const std::vector<std::uint8_t> red = [] {
        std::vector<std::uint8_t> p(40 * 30 * 4, 0);
        for (std::size_t i = 2; i < p.size(); i += 4)
            p[i] = 0xFF;
        return p;
    }();
    ASSERT_EQ(r.UploadFrame(red.data(), 40, 30), DD_OK);
    ASSERT_EQ(r.BltTo(QRect(0, 0, 40, 30), QRect(0, 0, 40, 30)), DD_OK);
    ASSERT_EQ(r.Present(), DD_OK);
    const QImage shown = window.Snapshot();
    EXPECT_EQ(shown.pixelColor(20, 15), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(60, 45), QColor(0, 0, 0));

    // A surface lost on its own is rebuilt on the next upload.
    r.FrameSurface()->MarkLost();
    ASSERT_EQ(r.UploadFrame(red.data(), 40, 30), DD_OK);
    EXPECT_FALSE(r.FrameSurface()->IsLost());
}

TEST(DDrawRenderer, FailedBuildsLeaveNoObjects) {
    DDrawRenderer r;
    EXPECT_EQ(r.Create(nullptr, 80, 60, 320, 240), -2);
    EXPECT_EQ(r.Manager(), nullptr);
    EXPECT_EQ(r.BltTo(QRect(0, 0, 4, 4), QRect(0, 0, 4, 4)), E_FAIL);
    EXPECT_EQ(r.Present(), E_FAIL);
    EXPECT_EQ(r.GetSurfaceDC(), nullptr);
    const std::uint8_t px[4] = {};
    EXPECT_EQ(r.UploadFrame(px, 1, 1), E_FAIL);
    EXPECT_EQ(r.Clear(0), E_FAIL);

    // On an 8-bit display the frame surface's pitch is below two bytes a
    // pixel: the rebuild is refused.
    TileSurface window(80, 60);
    ASSERT_EQ(r.Attach(&window, 80, 60), 0);
    EXPECT_EQ(r.FrameWidth(), 320);
    DisplayBits bits(8);
    EXPECT_EQ(r.Recreate(), E_FAIL);
    EXPECT_EQ(r.Manager(), nullptr);
    EXPECT_EQ(r.FrameSurface(), nullptr);
}

TEST(DDrawRenderer, ClearFillsBackBufferAndWindow) {
    TileSurface window(16, 16);
    DDrawRenderer r;
    ASSERT_EQ(r.Create(&window, 16, 16, 32, 32), 0);
    ASSERT_EQ(r.Clear(0x0000FF), DD_OK);
    EXPECT_EQ(window.Snapshot().pixelColor(8, 8), QColor(0, 0, 255));
    EXPECT_EQ(r.Manager()->BackBuffer()->GetPixel(3, 3), 0x0000FFu);
}

TEST(DDrawRenderer, ComposesInTheBackBufferAndHoldsItUntilGivenBack) {
    TileSurface window(64, 48);
    DDrawRenderer r;
    ASSERT_EQ(r.Create(&window, 64, 48, 32, 32), 0);
    ASSERT_TRUE(r.BackBufferIs32());
    DDrawSurface& back = *r.Manager()->BackBuffer();

    // Refused: not wholly inside, the back buffer's context out, its lock failing.
    QImage view;
    EXPECT_FALSE(r.BeginCompose(QRect(40, 30, 32, 24), &view));
    ASSERT_NE(r.GetSurfaceDC(), nullptr);
    EXPECT_FALSE(r.BeginCompose(QRect(0, 0, 8, 8), &view));
    r.ReleaseSurfaceDC();
    back.InjectLockFailure(true);
    EXPECT_FALSE(r.BeginCompose(QRect(0, 0, 8, 8), &view));
    back.InjectLockFailure(false);

    // Two tiles at once, each written in its own place.
    QImage left, right;
    ASSERT_TRUE(r.BeginCompose(QRect(0, 0, 32, 48), &left));
    ASSERT_TRUE(r.BeginCompose(QRect(32, 8, 16, 16), &right));
    ASSERT_EQ(left.size(), QSize(32, 48));
    // Each pixel has one writer: a place that meets a view out is refused.
    QImage other;
    EXPECT_FALSE(r.BeginCompose(QRect(31, 40, 8, 8), &other));
    EXPECT_FALSE(r.BeginCompose(QRect(40, 20, 16, 16), &other));
    left.fill(QColor(0, 0, 255));
    right.fill(QColor(0, 255, 0));
    r.EndCompose(QRect(32, 8, 16, 16));
    // An operation on the surfaces waits for the view still out, so the
    // fill lands after the last write into it.
    std::thread clear([&r] { r.Clear(0xFF0000); });
    left.setPixelColor(5, 5, QColor(255, 255, 255));
    r.EndCompose(QRect(0, 0, 32, 48));
    clear.join();
    EXPECT_EQ(back.GetPixel(5, 5), 0xFF0000u);
    EXPECT_EQ(back.GetPixel(40, 12), 0xFF0000u);

    // A view handed out again for the same place keeps its paint engine;
    // one for another place of the same size is a new view there.
    ASSERT_TRUE(r.BeginCompose(QRect(32, 8, 16, 16), &right));
    const QPaintEngine* engine = right.paintEngine();
    right.fill(QColor(0, 255, 0));
    r.EndCompose(QRect(32, 8, 16, 16));
    ASSERT_TRUE(r.BeginCompose(QRect(32, 8, 16, 16), &right));
    EXPECT_EQ(right.paintEngine(), engine);
    r.EndCompose(QRect(32, 8, 16, 16));
    ASSERT_TRUE(r.BeginCompose(QRect(0, 32, 16, 16), &right));
    right.fill(QColor(255, 255, 0));
    r.EndCompose(QRect(0, 32, 16, 16));
    EXPECT_EQ(back.GetPixel(3, 36) & 0xFFFFFFu, 0xFFFF00u);
    EXPECT_EQ(back.GetPixel(40, 12) & 0xFFFFFFu, 0x00FF00u);
    ASSERT_EQ(r.Present(), DD_OK);
    const QImage shown = window.Snapshot();
    EXPECT_EQ(shown.pixelColor(40, 12), QColor(0, 255, 0));
    EXPECT_EQ(shown.pixelColor(20, 30), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(40, 30), QColor(255, 0, 0));
}

// While another thread holds the renderer, a display loop that reads the
// busy mark skips its presents instead of waiting; once it is given back
// the loop presents again.
TEST(DDrawRenderer, TheDisplayLoopSkipsItsPresentsWhileTheRendererIsHeld) {
    TileSurface window(80, 60);
    DDrawRenderer r;
    ASSERT_EQ(r.Create(&window, 80, 60, 320, 240), 0);
    EXPECT_FALSE(r.IsLocked());
    std::atomic<bool> stop{false};
    std::thread display([&] {
        while (!stop) {
            if (!r.IsLocked()) {
                r.Lock();
                r.Present();
                r.Unlock();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    while (r.Presents() < 3)
        std::this_thread::yield();
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        r.Lock();
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        r.Unlock();
    });
    while (!held)
        std::this_thread::yield();
    // A present that had passed the mark before the holder came may finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long before = r.Presents();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(r.Presents(), before);
    EXPECT_TRUE(r.IsLocked());
    release = true;
    holder.join();
    while (r.Presents() < before + 3)
        std::this_thread::yield();
    stop = true;
    display.join();
    EXPECT_FALSE(r.IsLocked());
}

TEST(DDrawRenderer, APresentLeavesATileBeingComposedAsTheWindowShowedIt) {
    TileSurface window(64, 48);
    DDrawRenderer r;
    ASSERT_EQ(r.Create(&window, 64, 48, 32, 32), 0);
    ASSERT_EQ(r.Clear(0x0000FF), DD_OK);   // blue everywhere
    DDrawSurface& back = *r.Manager()->BackBuffer();
    const QRect a(0, 0, 32, 24), b(32, 24, 32, 24);

    // Tile a drawn whole and presented; tile b half drawn when the next
    // present comes, tile a drawn again meanwhile.
    QImage view;
    ASSERT_TRUE(r.BeginCompose(a, &view));
    view.fill(QColor(0, 255, 0));
    r.EndCompose(a);
    ASSERT_EQ(r.Present(), DD_OK);
    const long before = r.Presents();
    QImage half;
    ASSERT_TRUE(r.BeginCompose(b, &half));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 32; ++x)
            half.setPixelColor(x, y, QColor(255, 255, 0));
    ASSERT_TRUE(r.BeginCompose(a, &view));
    view.fill(QColor(255, 0, 255));
    r.EndCompose(a);
    // Not held back by the view out, and a copy in beside it goes in.
    QImage put(8, 8, QImage::Format_RGB32);
    put.fill(QColor(255, 255, 255));
    ASSERT_TRUE(r.PutTile(put, QPoint(0, 40)));
    ASSERT_EQ(r.Present(), DD_OK);
    EXPECT_EQ(r.Presents(), before + 1);
    QImage shown = window.Snapshot();
    EXPECT_EQ(shown.pixelColor(10, 10), QColor(255, 0, 255)) << "the finished tile is shown";
    EXPECT_EQ(shown.pixelColor(4, 44), QColor(255, 255, 255));
    EXPECT_EQ(shown.pixelColor(40, 26), QColor(0, 0, 255)) << "no part of a tile still being drawn";
    EXPECT_EQ(shown.pixelColor(40, 40), QColor(0, 0, 255));
    EXPECT_EQ(shown.pixelColor(40, 10), QColor(0, 0, 255));

    // Given back: the next present shows it whole.
    for (int y = 12; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            half.setPixelColor(x, y, QColor(255, 255, 0));
    r.EndCompose(b);
    EXPECT_EQ(back.GetPixel(40, 40) & 0xFFFFFFu, 0xFFFF00u);
    ASSERT_EQ(r.Present(), DD_OK);
    shown = window.Snapshot();
    EXPECT_EQ(shown.pixelColor(40, 26), QColor(255, 255, 0));
    EXPECT_EQ(shown.pixelColor(40, 40), QColor(255, 255, 0));
    EXPECT_EQ(shown.pixelColor(10, 10), QColor(255, 0, 255));
}
