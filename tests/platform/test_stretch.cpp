#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/stretch.h"

namespace {

// A picture with smooth parts, hard edges and a fourth byte that is not 0xFF.
QImage Pattern(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int r = x * 255 / std::max(1, w - 1), g = y * 255 / std::max(1, h - 1);
            const int b = ((x / 7 + y / 5) % 2) ? 230 : 20;
            row[x] = (std::uint32_t(x & 0x3F) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
        }
    }
    return img;
}

// Qt's filtered stretch, the picture the tiles showed before.
QImage QtStretch(const QImage& src, const QSize& size) {
    QImage out(size, QImage::Format_RGB32);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), src, QRectF(src.rect()));
    return out;
}

// Rows first..first+count-1 of src into out, as a module hands them;
// false outside the picture.
bool CopyRows(const QImage& src, int first, int count, std::uint8_t* out) {
    if (first < 0 || first + count > src.height())
        return false;
    for (int y = 0; y < count; ++y)
        std::memcpy(out + static_cast<std::size_t>(y) * src.width() * 4, src.constScanLine(first + y),
                    static_cast<std::size_t>(src.width()) * 4);
    return true;
}

int WorstDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

} // namespace

TEST(Stretch, GivesQtsFilteredPictureWithinOneStepAndOpaquePixels) {
    struct Case {
        int sw, sh, dw, dh;
    } cases[] = {
        {704, 558, 352, 288},   // 16 tiles of a 704 x 576 camera
        {704, 558, 176, 144},   // 64 tiles
        {1920, 1047, 960, 540}, // 4 tiles of 1080p
        {336, 224, 352, 288},   // the idle picture, enlarged
        {700, 556, 351, 287},   // sizes that are no whole ratio
        {5, 3, 17, 11},         // tiny pictures, strong enlargement
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        const QImage src = Pattern(c.sw, c.sh);
        QImage mine(c.dw, c.dh, QImage::Format_RGB32);
        mine.fill(Qt::black);
        vx::StretchBilinear(src, mine, mine.rect(), mine.rect(), true);
        EXPECT_LE(WorstDifference(mine, QtStretch(src, mine.size())), 1);
        for (int y = 0; y < mine.height(); ++y)
            for (int x = 0; x < mine.width(); ++x)
                ASSERT_EQ(qAlpha(reinterpret_cast<const QRgb*>(mine.constScanLine(y))[x]), 255);
    }
}

TEST(Stretch, WritesOnlyInsideTargetClipAndPicture) {
    const QImage src = Pattern(64, 48);
    QImage dest(100, 80, QImage::Format_RGB32);
    dest.fill(QColor(1, 2, 3));
    const QRect target(40, 30, 80, 60);   // runs past the picture's right and bottom
    const QRect clip(0, 0, 90, 70);
    vx::StretchBilinear(src, dest, target, clip, true);
    const QRect written = target & clip & dest.rect();
    QImage whole(target.size(), QImage::Format_RGB32);
    vx::StretchBilinear(src, whole, whole.rect(), whole.rect(), true);
    for (int y = 0; y < dest.height(); ++y)
        for (int x = 0; x < dest.width(); ++x) {
            const QRgb got = dest.pixel(x, y);
            if (written.contains(x, y))
                ASSERT_EQ(got, whole.pixel(x - target.x(), y - target.y())) << x << "," << y;
            else
                ASSERT_EQ(got, qRgb(1, 2, 3)) << x << "," << y;
        }
}

// A part of a picture stretched from rows fetched a band at a time gives the
// pixels of the same part stretched whole, shrunk and enlarged, and each
// row is fetched about once.
TEST(Stretch, BandsGiveThePixelsOfTheWholePart) {
    const QImage src = Pattern(704, 576);
    struct Case {
        QRect part;
        QSize size;
    };
    const Case cases[] = {{QRect(0, 0, 704, 558), QSize(352, 288)}, {QRect(4, 11, 686, 558), QSize(176, 144)},
                          {QRect(101, 57, 352, 288), QSize(704, 576)}, {QRect(0, 0, 704, 576), QSize(1408, 1152)},
                          {QRect(3, 1, 5, 3), QSize(33, 17)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.part.x() << "," << c.part.y() << " " << c.part.width() << "x"
                                          << c.part.height() << " -> " << c.size.width() << "x" << c.size.height());
        QImage whole(c.size, QImage::Format_RGB32), banded(c.size, QImage::Format_RGB32);
        vx::StretchBilinear(src.copy(c.part), whole, whole.rect(), whole.rect(), true);
        int fetched = 0;
        const vx::RowBands fill = [&](int first, int count, std::uint8_t* out) {
            if (!CopyRows(src, first, count, out))
                return false;
            fetched += count;
            return true;
        };
        banded.fill(0);
        ASSERT_TRUE(vx::StretchBilinearBands(src.width(), src.height(), c.part, fill, banded, banded.rect(),
                                             banded.rect(), true));
        EXPECT_EQ(WorstDifference(whole, banded), 0);
        EXPECT_EQ(whole, banded);
        EXPECT_LE(fetched, c.part.height() + c.part.height() / 16 + 34);
    }
    // A part outside the picture, or rows that cannot be had.
    QImage out(64, 64, QImage::Format_RGB32);
    const vx::RowBands refuse = [](int, int, std::uint8_t*) { return false; };
    EXPECT_FALSE(vx::StretchBilinearBands(704, 576, QRect(0, 0, 704, 576), refuse, out, out.rect(), out.rect(), true));
    const vx::RowBands never = [](int, int, std::uint8_t*) {
        ADD_FAILURE() << "no row of a part outside the picture is fetched";
        return true;
    };
    EXPECT_FALSE(vx::StretchBilinearBands(704, 576, QRect(600, 0, 200, 100), never, out, out.rect(), out.rect(), true));
}

namespace {

// The filter written out pixel by pixel: centres on centres, 8-bit
// weights, rows blended first, each step rounded down.
QImage ReferenceStretch(const QImage& src, const QSize& size) {
    auto taps = [](int from, int to, int i, int& first, int& second, int& weight) {
        const std::int64_t step = (static_cast<std::int64_t>(from) << 16) / to;
        const std::int64_t pos = std::clamp<std::int64_t>(step / 2 - 0x8000 + step * i, 0,
                                                          static_cast<std::int64_t>(from - 1) << 16);
        first = static_cast<int>(pos >> 16);
        second = std::min(first + 1, from - 1);
        weight = static_cast<int>((pos & 0xFFFF) >> 8);
    };
    QImage out(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        int y0, y1, wy;
        taps(src.height(), size.height(), y, y0, y1, wy);
        for (int x = 0; x < size.width(); ++x) {
            int x0, x1, wx;
            taps(src.width(), size.width(), x, x0, x1, wx);
            std::uint32_t px = 0;
            for (int k = 0; k < 3; ++k) {
                auto byte = [&](int xx, int yy) { return (src.pixel(xx, yy) >> (8 * k)) & 0xFF; };
                const std::uint32_t left = (byte(x0, y0) * (256 - wy) + byte(x0, y1) * wy) >> 8;
                const std::uint32_t right = (byte(x1, y0) * (256 - wy) + byte(x1, y1) * wy) >> 8;
                px |= ((left * (256 - wx) + right * wx) >> 8) << (8 * k);
            }
            out.setPixel(x, y, px | 0xFF000000u);
        }
    }
    return out;
}

} // namespace

// Halves (weight 128), whole pixels (weight 0) and all other weights give
// the written-out filter's pixels exactly, written into the caches or past
// them, at any alignment of the target.
TEST(Stretch, EveryWeightGivesTheWrittenOutFilter) {
    const QImage src = Pattern(704, 576);
    struct Case {
        QRect part;
        QSize size;
    };
    const Case cases[] = {
        {QRect(0, 0, 704, 576), QSize(352, 288)},   // halves both ways
        {QRect(0, 0, 704, 558), QSize(352, 288)},   // halves across, weights down
        {QRect(0, 0, 704, 576), QSize(176, 144)},   // quarters
        {QRect(5, 3, 6, 4), QSize(18, 12)},         // three times: whole pixels every third
        {QRect(2, 1, 700, 556), QSize(351, 287)},
    };
    for (const Case& c : cases)
        for (bool past : {false, true})
            for (int left : {0, 1, 3}) {
                SCOPED_TRACE(::testing::Message() << c.part.width() << "x" << c.part.height() << " -> "
                                                  << c.size.width() << "x" << c.size.height() << " past " << past
                                                  << " left " << left);
                const QImage part = src.copy(c.part);
                const QImage want = ReferenceStretch(part, c.size);
                QImage whole(c.size.width() + 4, c.size.height(), QImage::Format_RGB32);
                whole.fill(0);
                const QRect target(QPoint(left, 0), c.size);
                vx::StretchBilinear(part, whole, target, whole.rect(), true, past);
                EXPECT_EQ(whole.copy(target), want);
                const vx::RowBands fill = [&](int first, int count, std::uint8_t* out) {
                    for (int y = 0; y < count; ++y)
                        std::memcpy(out + static_cast<std::size_t>(y) * src.width() * 4,
                                    src.constScanLine(first + y), static_cast<std::size_t>(src.width()) * 4);
                    return true;
                };
                whole.fill(0);
                ASSERT_TRUE(vx::StretchBilinearBands(src.width(), src.height(), c.part, fill, whole, target,
                                                     whole.rect(), true, past));
                EXPECT_EQ(whole.copy(target), want);
            }
}

// Clipped at each edge of the picture, one-pixel sources and targets, odd
// widths and unaligned targets: every entry point writes exactly the
// written-out filter's pixels of the visible part and nothing else (run
// under the sanitizers too: the loops load and store only what is theirs).
TEST(Stretch, EdgeCasesOfEveryEntryPoint) {
    const QImage src = Pattern(37, 23);
    struct Case {
        QRect part;     // of src
        QRect target;   // in the 41 x 29 picture
        QRect clip;
    };
    const QRect all(0, 0, 41, 29);
    const Case cases[] = {
        {QRect(0, 0, 37, 23), QRect(-7, 3, 30, 20), all},     // past the left edge
        {QRect(0, 0, 37, 23), QRect(3, -5, 30, 20), all},     // past the top
        {QRect(0, 0, 37, 23), QRect(20, 4, 33, 17), all},     // past the right
        {QRect(0, 0, 37, 23), QRect(2, 18, 31, 19), all},     // past the bottom
        {QRect(0, 0, 37, 23), QRect(-3, -3, 47, 35), QRect(5, 4, 13, 9)},   // clipped inside
        {QRect(4, 5, 1, 1), QRect(3, 2, 19, 13), all},        // one source pixel
        {QRect(4, 5, 1, 9), QRect(1, 1, 17, 5), all},         // one source column
        {QRect(4, 5, 11, 1), QRect(1, 1, 9, 7), all},         // one source row
        {QRect(0, 0, 37, 23), QRect(5, 6, 1, 1), all},        // one target pixel
        {QRect(0, 0, 37, 23), QRect(1, 0, 1, 29), all},       // one target column
        {QRect(1, 1, 35, 21), QRect(3, 1, 17, 9), all},       // odd sizes, odd place
        {QRect(0, 0, 34, 22), QRect(1, 3, 17, 11), all},      // halves at an odd place
        {QRect(0, 0, 36, 22), QRect(2, 1, 18, 11), all},      // halves, pairs
        {QRect(0, 0, 37, 23), QRect(50, 2, 10, 10), all},     // wholly outside
    };
    const vx::RowBands fill = [&](int first, int count, std::uint8_t* out) {
        return CopyRows(src, first, count, out);
    };
    for (const Case& c : cases)
        for (bool past : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "part " << c.part.x() << "," << c.part.y() << " " << c.part.width()
                                              << "x" << c.part.height() << " target " << c.target.x() << ","
                                              << c.target.y() << " " << c.target.width() << "x" << c.target.height()
                                              << " past " << past);
            const QImage want = ReferenceStretch(src.copy(c.part), c.target.size());
            const QRect written = c.target & c.clip & all;
            auto check = [&](const QImage& got) {
                for (int y = 0; y < got.height(); ++y)
                    for (int x = 0; x < got.width(); ++x) {
                        const QRgb px = got.pixel(x, y);
                        if (written.contains(x, y))
                            ASSERT_EQ(px, want.pixel(x - c.target.x(), y - c.target.y())) << x << "," << y;
                        else
                            ASSERT_EQ(px, qRgb(1, 2, 3)) << x << "," << y;
                    }
            };
            QImage whole(all.size(), QImage::Format_RGB32);
            whole.fill(QColor(1, 2, 3));
            vx::StretchBilinear(src.copy(c.part), whole, c.target, c.clip, true, past);
            check(whole);
            QImage banded(all.size(), QImage::Format_RGB32);
            banded.fill(QColor(1, 2, 3));
            ASSERT_TRUE(vx::StretchBilinearBands(src.width(), src.height(), c.part, fill, banded, c.target, c.clip,
                                                 true, past));
            check(banded);
        }
}
