// The software DirectDraw surfaces: pixel formats, pixel routines, fills and
// stretch blits at the surface edges, device contexts, the primary surface
// on its window, and surface loss.
#include <gtest/gtest.h>

#include <QPainter>

#include "live/tile_surface.h"
#include "platform/ddraw.h"

using namespace vx;

namespace {

// Sets the display's bits per pixel for one test and puts 32 back after.
struct DisplayBits {
    // Declared ahead of the manager and the surfaces, so that it is destroyed after them: a mode
    // change loses the surfaces that exist at that moment.
    explicit DisplayBits(int bpp) { SetDisplayMode({1920, 1080, bpp}); }
    ~DisplayBits() { SetDisplayMode({1920, 1080, 32}); }
};

// Ranges depend on the type: 0..31 for 15 bits, green up to 63 for 16 bits, 0..255 for 24 and 32.
// Type 8 uses r alone, as the palette index.
struct Channels {
    int r, g, b;
};

// A raw pixel value of a type from channel values in that type's range.
std::uint32_t pack(int type, Channels c) {
    // Nothing is masked, so a channel above its range would run into its neighbour. For type 16,
    // {30, 4, 20} gives 0xF000 | 0x80 | 0x14 = 0xF094.
    switch (type) {
    case 15: return static_cast<std::uint32_t>(c.r << 10 | c.g << 5 | c.b);
    case 16: return static_cast<std::uint32_t>(c.r << 11 | c.g << 5 | c.b);
    case 8: return static_cast<std::uint32_t>(c.r);
    default: return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
    }
}

// Takes 0..255 channels and drops the low bits that the type has no room for: 255 becomes 31, or
// 63 for the six-bit green, so full red is 0xF800 on 16 bits and 0x7C00 on 15.
std::uint32_t packRgb(int type, int r, int g, int b) {
    switch (type) {
    case 15: return pack(15, {r >> 3, g >> 3, b >> 3});
    case 16: return pack(16, {r >> 3, g >> 2, b >> 3});
    default: return pack(type, {r, g, b});
    }
}

const int kRgbTypes[] = {15, 16, 24, 32};

} // namespace

TEST(DDraw, ReadPixelFormatFromMasks) {
    struct Case {
        std::uint32_t flags;
        int bits;
        std::uint32_t r, g, b;
        int result, type;
        int rShift, gShift, bShift, rMask, gMask, bMask;
    };
    // A shift is the position of the mask's lowest set bit, and the stored mask is the mask moved
    // down by it: 0x07E0 gives shift 5 and 0x07E0 >> 5 = 63.
    const Case cases[] = {
        {DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 1, 15, 10, 5, 0, 31, 31, 31},
        {DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 1, 16, 11, 5, 0, 31, 63, 31},
        {DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 1, 24, 16, 8, 0, 255, 255, 255},
        {DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 1, 32, 16, 8, 0, 255, 255, 255},
        {DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 1, 8, 0, 0, 0, 0, 0, 0},
        {0, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0, 0, 0, 0, 0},   // not RGB
        {DDPF_RGB, 12, 0xF00, 0xF0, 0xF, 0, 0, 8, 4, 0, 15, 15, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, red mask " << std::hex << c.r);
        DDPixelFormatDesc d;
        d.flags = c.flags;
        d.rgbBitCount = c.bits;
        d.redMask = c.r;
        d.greenMask = c.g;
        d.blueMask = c.b;
        DDPixelFormat f;
        EXPECT_EQ(ReadPixelFormat(d, &f), c.result);
        EXPECT_EQ(f.type, c.type);
        if (c.result) {
            EXPECT_EQ(f.redShift, c.rShift);
            EXPECT_EQ(f.greenShift, c.gShift);
            EXPECT_EQ(f.blueShift, c.bShift);
            EXPECT_EQ(f.redMask, c.rMask);
            EXPECT_EQ(f.greenMask, c.gMask);
            EXPECT_EQ(f.blueMask, c.bMask);
        }
    }
    EXPECT_EQ(HasMmx(), 1);
}

TEST(DDraw, PixelRoutinesPerType) {
    struct Case {
        int type;
        Channels oldC, newC;
    };
    const Case cases[] = {
        {8, {40, 0, 0}, {200, 0, 0}},
        {15, {2, 30, 7}, {30, 4, 20}},
        {16, {2, 60, 7}, {30, 4, 20}},
        {24, {10, 250, 128}, {200, 3, 129}},
        {32, {10, 250, 128}, {200, 3, 129}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The surface takes its pixel format from the display mode, so the mode has to be set
        // before the surface is created.
        DisplayBits bits(c.type);
        DDrawManager m;
        DDrawSurface s;
        ASSERT_EQ(s.CreateOffscreen(&m, 8, 8, kSystemMemory), DD_OK);
        ASSERT_EQ(s.GetPixelFormat().type, c.type);
        const std::uint32_t oldV = pack(c.type, c.oldC), newV = pack(c.type, c.newC);

        s.PutPixel(1, 1, oldV);
        EXPECT_EQ(s.GetPixel(1, 1), oldV);
        // On the RGB types the ends of the range are exact: 0 leaves the old pixel and 256 gives
        // the new one, since (n - o) * 256 >> 8 is n - o.
        for (int alpha : {0, 128, 256}) {
            s.PutPixel(2, 2, oldV);
            s.BlendPixel(2, 2, newV, alpha);
            // The shift rounds a falling channel down, where a division would round towards zero:
            // from 250 to 3 at alpha 128 it is -31616 >> 8 = -124, so 126 and not 127.
            auto mix = [&](int o, int n) { return o + (((n - o) * alpha) >> 8); };
            const std::uint32_t want =
                c.type == 8 ? newV
                            : pack(c.type, {mix(c.oldC.r, c.newC.r), mix(c.oldC.g, c.newC.g), mix(c.oldC.b, c.newC.b)});
            EXPECT_EQ(s.GetPixel(2, 2), want) << "alpha " << alpha;
        }

        // Everything outside the clip rectangle is ignored.
        s.ColorFill(0);
        s.SetClipRect(QRect(2, 2, 4, 4));
        s.VLine(3, 7, 0, newV);   // reversed end points
        s.HLine(7, 0, 4, newV);
        s.PutPixel(1, 1, newV);
        // The rectangle overshoots the surface on all four sides and is cut to it. The loop below
        // then reads with the whole surface inside the clip.
        s.SetClipRect(QRect(-5, -5, 10004, 10004));
        EXPECT_EQ(s.ClipRect(), QRect(0, 0, 8, 8));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // The vertical line ran from row 7 up to 0 at column 3, the horizontal one from
                // column 7 to 0 at row 4; of both only the part within 2 to 5 is left.
                const bool on = (x == 3 && y >= 2 && y <= 5) || (y == 4 && x >= 2 && x <= 5);
                EXPECT_EQ(s.GetPixel(x, y), on ? newV : 0u) << x << "," << y;
            }
        s.SetClipRect(QRect(2, 2, 4, 4));
        EXPECT_EQ(s.GetPixel(0, 0), 0u);
    }
}

TEST(DDraw, FillAndStretchBlitClipAtTheSurfaceEdges) {
    for (int type : {16, 32}) {
        SCOPED_TRACE(type);
        DisplayBits bits(type);
        DDrawManager m;
        DDrawSurface dst, src;
        ASSERT_EQ(dst.CreateOffscreen(&m, 16, 16, kVideoMemory), DD_OK);
        ASSERT_EQ(src.CreateOffscreen(&m, 4, 4, kAnyMemory), DD_OK);
        const std::uint32_t blue = packRgb(type, 0, 0, 255), red = packRgb(type, 255, 0, 0),
                            green = packRgb(type, 0, 255, 0);
        // An ASSERT in a lambda ends only the lambda, so a mismatch stops this scan at its first
        // wrong pixel while the test goes on.
        auto expectArea = [&](const QRect& area, std::uint32_t inside, std::uint32_t outside) {
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    ASSERT_EQ(dst.GetPixel(x, y), area.contains(x, y) ? inside : outside) << x << "," << y;
        };

        ASSERT_EQ(dst.ColorFill(blue), DD_OK);
        // Columns -4 to 3 and rows 10 to 29 are asked for; the surface has 0 to 3 and 10 to 15 of
        // them, a 4 x 6 area.
        ASSERT_EQ(dst.ColorFill(red, QRect(-4, 10, 8, 20)), DD_OK);
        expectArea(QRect(0, 10, 4, 6), red, blue);

        // Twice the size, hanging over the top-left corner.
        src.ColorFill(green);
        dst.ColorFill(blue);
        // The 4 x 4 source is stretched to 16 x 16, and of that only the lower right quarter, 0 to
        // 7 each way, lies on the surface.
        const QRect over(-8, -8, 16, 16);
        ASSERT_EQ(dst.Blt(&over, &src, nullptr, DDBLT_WAIT), DD_OK);
        expectArea(QRect(0, 0, 8, 8), green, blue);

        // A source rectangle half outside its surface: only its inside part
        // lands, where it would have landed.
        dst.ColorFill(blue);
        // Four source columns go to eight, two destination columns apiece. Source columns -2 and
        // -1 would fill 0 to 3, which stay blue; columns 0 and 1 fill 4 to 7.
        const QRect srcHalf(-2, 0, 4, 4), to(0, 0, 8, 8);
        ASSERT_EQ(dst.Blt(&to, &src, &srcHalf, DDBLT_WAIT), DD_OK);
        expectArea(QRect(4, 0, 4, 8), green, blue);

        // 1:1 over the bottom-right corner copies the matching pixels.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                src.PutPixel(x, y, packRgb(type, x * 60, y * 60, 0));
        dst.ColorFill(blue);
        const QRect corner(14, 14, 4, 4);
        ASSERT_EQ(dst.Blt(&corner, &src, nullptr, DDBLT_WAIT), DD_OK);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Only a 2 x 2 corner fits: column 15, row 14 takes source pixel (1, 0). The
                // source pixels all differ, so a shifted copy would show.
                const std::uint32_t want = x >= 14 && y >= 14 ? src.GetPixel(x - 14, y - 14) : blue;
                ASSERT_EQ(dst.GetPixel(x, y), want) << x << "," << y;
            }

        const QRect empty(3, 3, 0, 5);
        EXPECT_EQ(dst.Blt(&empty, &src, nullptr, DDBLT_WAIT), DDERR_INVALIDRECT);
    }
}

TEST(DDraw, DeviceContextIsCountedAndDrawsOnEveryFormat) {
    for (int type : kRgbTypes) {
        SCOPED_TRACE(type);
        DisplayBits bits(type);
        DDrawManager m;
        DDrawSurface s;
        ASSERT_EQ(s.CreateOffscreen(&m, 32, 32, kAnyMemory), DD_OK);
        QPainter* dc = s.GetDC();
        ASSERT_NE(dc, nullptr);
        // A second call hands back the same painter and adds to the count, so two releases succeed
        // and the third, with none left, returns -1.
        EXPECT_EQ(s.GetDC(), dc);
        dc->fillRect(QRect(4, 4, 8, 8), QColor(255, 0, 0));
        DDSurfaceDesc d;
        EXPECT_EQ(s.Lock(nullptr, &d, DDLOCK_WAIT), DDERR_SURFACEBUSY);   // the context holds it
        EXPECT_EQ(s.ReleaseDC(), 0);
        EXPECT_EQ(s.ReleaseDC(), 0);
        EXPECT_EQ(s.ReleaseDC(), -1);
        // The fourth byte of a 32-bit pixel is not a colour.
        EXPECT_EQ(type == 32 ? s.GetPixel(5, 5) & 0xFFFFFFu : s.GetPixel(5, 5), packRgb(type, 255, 0, 0));
        EXPECT_EQ(s.GetPixel(3, 3), 0u);

        ASSERT_EQ(s.Lock(nullptr, &d, DDLOCK_WAIT), DD_OK);
        // Rows are padded to a multiple of four bytes, and type 15 is stored in 16 bits: 32 pixels
        // take 64 bytes at 15 or 16 bits, 96 at 24 and 128 at 32.
        EXPECT_EQ(d.pitch, (32 * (type == 15 ? 16 : type) / 8 + 3) & ~3);
        EXPECT_EQ(s.Unlock(), DD_OK);
        EXPECT_EQ(s.Unlock(), DDERR_NOTLOCKED);
    }
}

TEST(DDraw, ManagerShowsItsPrimaryOnTheWindow) {
    TileSurface window(64, 48);
    {
        DDrawManager m;
        EXPECT_EQ(m.Init(nullptr, 64, 48), -2);
    }
    {
        TileSurface unsized;
        DDrawManager m;
        EXPECT_EQ(m.Init(&unsized, 64, 48), -4);
    }
    {
        DDrawManager m;
        EXPECT_EQ(m.Init(&window, 0, 48), -8);
    }
    DDrawManager m;
    ASSERT_EQ(m.Init(&window, 64, 48), 0);
    EXPECT_EQ(m.Init(&window, 64, 48), -1);
    EXPECT_EQ(m.ScreenBitsPerPixel(), 32);
    EXPECT_EQ(m.BackBuffer()->ClipRect(), QRect(0, 0, 64, 48));

    m.BackBuffer()->ColorFill(0x00FF00);
    m.BackBuffer()->ColorFill(0xFF0000, QRect(0, 0, 10, 10));
    EXPECT_FALSE(window.RepaintPending());
    ASSERT_EQ(m.Primary()->Blt(nullptr, m.BackBuffer(), nullptr, DDBLT_WAIT), DD_OK);
    EXPECT_TRUE(window.RepaintPending());
    const QImage shown = window.Snapshot();
    EXPECT_EQ(shown.pixelColor(5, 5), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(40, 30), QColor(0, 255, 0));

    DDrawSurface a, b;
    ASSERT_EQ(a.CreateOffscreen(&m, 8, 8, kVideoMemory), DD_OK);
    ASSERT_EQ(b.CreateOffscreen(&m, 8, 8, kSystemMemory), DD_OK);
    EXPECT_GE(a.Id(), 1);
    EXPECT_EQ(b.Id(), a.Id() + 1);
    EXPECT_EQ(m.SurfaceCount(), 2);
}

TEST(DDraw, DisplayModeChangeLosesEverySurface) {
    TileSurface window(32, 32);
    DDrawManager m;
    ASSERT_EQ(m.Init(&window, 32, 32), 0);
    DDrawSurface off;
    ASSERT_EQ(off.CreateOffscreen(&m, 16, 16, kAnyMemory), DD_OK);
    EXPECT_FALSE(off.IsLost());
    {
        // The mode changes while m and off exist, which is what loses their surfaces; leaving the
        // scope changes it again, back to 32.
        DisplayBits bits(16);
        EXPECT_TRUE(off.IsLost());
        EXPECT_TRUE(m.Primary()->IsLost());
        DDSurfaceDesc d;
        EXPECT_EQ(off.Lock(nullptr, &d, DDLOCK_WAIT), DDERR_SURFACELOST);
        EXPECT_EQ(m.Primary()->Blt(nullptr, m.BackBuffer(), nullptr, DDBLT_WAIT), DDERR_SURFACELOST);
        EXPECT_EQ(off.ColorFill(0), DDERR_SURFACELOST);
        EXPECT_EQ(off.GetDC(), nullptr);

        DDrawSurface fresh;
        ASSERT_EQ(fresh.CreateOffscreen(&m, 16, 16, kAnyMemory), DD_OK);
        EXPECT_FALSE(fresh.IsLost());
        EXPECT_EQ(fresh.GetPixelFormat().type, 16);
    }
    // Created after the display went back to 32 bits, so it starts out intact and MarkLost alone
    // is what loses it.
    DDrawSurface marked;
    ASSERT_EQ(marked.CreateOffscreen(&m, 4, 4, kAnyMemory), DD_OK);
    marked.MarkLost();
    EXPECT_EQ(marked.ColorFill(0), DDERR_SURFACELOST);
}
