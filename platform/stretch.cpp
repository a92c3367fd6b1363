#include "platform/stretch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vx {
namespace {

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Words16 = std::uint16_t __attribute__((vector_size(32)));
using Bytes32 = std::uint8_t __attribute__((vector_size(32)));
using Words32 = std::uint16_t __attribute__((vector_size(64)));

// One step between two rows: the four bytes of each pixel, weight w of 256
// on b; eight pixels at a time.
inline __attribute__((always_inline)) void blendRows(std::uint32_t* __restrict out, const std::uint32_t* __restrict a, const std::uint32_t* __restrict b,
               int n, std::uint32_t w) {
    const std::uint32_t v = 256 - w;
    int i = 0;
    const auto wv = static_cast<std::uint16_t>(w), vv = static_cast<std::uint16_t>(v);
    for (; i + 8 <= n; i += 8) {
        Bytes32 pa, pb;
        std::memcpy(&pa, a + i, sizeof pa);
        std::memcpy(&pb, b + i, sizeof pb);
        const Words32 s = __builtin_convertvector(pa, Words32) * vv + __builtin_convertvector(pb, Words32) * wv;
        const Bytes32 r = __builtin_convertvector(s >> 8, Bytes32);
        std::memcpy(out + i, &r, sizeof r);
    }
    for (; i < n; ++i) {
        const std::uint32_t pa = a[i], pb = b[i];
        const std::uint32_t rb = (((pa & 0x00FF00FFu) * v + (pb & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
        const std::uint32_t ag = (((pa >> 8) & 0x00FF00FFu) * v + ((pb >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
        out[i] = rb | ag;
    }
}

inline __attribute__((always_inline)) std::uint32_t blend(std::uint32_t pa, std::uint32_t pb, std::uint32_t w) {
    const std::uint32_t v = 256 - w;
    const std::uint32_t rb = (((pa & 0x00FF00FFu) * v + (pb & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    const std::uint32_t ag = (((pa >> 8) & 0x00FF00FFu) * v + ((pb >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
    return rb | ag;
}

// Where destination pixel i of n samples a source of `size` pixels: the
// pixel left of (or above) the sample, its right neighbour and the weight
// of that neighbour (0-256), centres mapped onto centres.
struct Tap {
    int first, second;
    std::uint32_t weight;
};

void taps(int size, int n, std::vector<Tap>& out) {
    out.resize(static_cast<std::size_t>(n));
    const std::int64_t step = (static_cast<std::int64_t>(size) << 16) / n;
    std::int64_t pos = step / 2 - 0x8000;
    for (int i = 0; i < n; ++i, pos += step) {
        const std::int64_t p = std::clamp<std::int64_t>(pos, 0, static_cast<std::int64_t>(size - 1) << 16);
        const int first = static_cast<int>(p >> 16);
        out[static_cast<std::size_t>(i)] = {first, std::min(first + 1, size - 1),
                                            static_cast<std::uint32_t>((p & 0xFFFF) >> 8)};
    }
}

// The rows of a picture held whole.
struct WholeRows {
    const QImage& source;
    std::size_t rowBytes;
    void pair(int first, int second, const std::uint32_t*& a, const std::uint32_t*& b) {
        a = reinterpret_cast<const std::uint32_t*>(source.constScanLine(first));
        b = reinterpret_cast<const std::uint32_t*>(source.constScanLine(second));
    }
    void prefetch(int row) {
        const auto* p = source.constScanLine(row);
        for (std::size_t o = 0; o < rowBytes; o += 64)
            __builtin_prefetch(p + o);
    }
};

// The rows of a part of a picture, fetched band by band as the filter
// reaches them; they are still in the caches when it reads them.
struct BandRows {
    static constexpr int kBand = 32;
    int width, height;   // of the whole picture
    QRect part;
    const RowBands& fill;
    std::vector<std::uint32_t>& band;
    int begin = 0, end = 0;   // picture rows in the band
    bool failed = false;

    void load(int row) {
        // Bands start on even rows: pictures whose colours come in pairs of
        // rows convert such bands without a copy.
        begin = row & ~1;
        end = std::min(height, begin + kBand);
        if (!fill(begin, end - begin, reinterpret_cast<std::uint8_t*>(band.data())))
            failed = true;
    }
    void pair(int first, int second, const std::uint32_t*& a, const std::uint32_t*& b) {
        const int ra = part.y() + first, rb = part.y() + second;
        if (ra < begin || rb >= end)
            load(ra);
        a = band.data() + static_cast<std::size_t>(ra - begin) * static_cast<std::size_t>(width) + part.x();
        b = band.data() + static_cast<std::size_t>(rb - begin) * static_cast<std::size_t>(width) + part.x();
    }
    void prefetch(int) {}
};

// The rows of `to`, filtered; the source is `cols` pixels wide.
template <typename Rows>
inline __attribute__((always_inline)) void filterRowsOn(Rows& rows, int sourceWidth, QImage& dest, const QRect& to,
                                                        const QRect& target, const Tap* ys, const Tap* tx,
                                                        std::uint32_t* row, const Words16* weightsA,
                                                        const Words16* weightsB, std::uint32_t alpha) {
    const int cols = to.width(), groups = cols / 4;
    auto prefetchRows = [&](int y) {
        if (y > to.bottom())
            return;
        const Tap& t = ys[y - target.top()];
        rows.prefetch(t.first);
        rows.prefetch(t.second);
    };
    prefetchRows(to.top());
    prefetchRows(to.top() + 1);
    for (int y = to.top(); y <= to.bottom(); ++y) {
        const Tap& ty = ys[y - target.top()];
        // The rows after next come from memory while this one is filtered.
        prefetchRows(y + 2);
        const std::uint32_t* a;
        const std::uint32_t* b;
        rows.pair(ty.first, ty.second, a, b);
        blendRows(row, a, b, sourceWidth, ty.weight);
        const std::uint32_t* r = row;
        auto* out = reinterpret_cast<std::uint32_t*>(dest.scanLine(y)) + to.left();
        int x = 0;
        for (int g = 0; g < groups; ++g, x += 4) {
            const std::uint32_t fa[4] = {r[tx[x].first], r[tx[x + 1].first], r[tx[x + 2].first], r[tx[x + 3].first]};
            const std::uint32_t fb[4] = {r[tx[x].second], r[tx[x + 1].second], r[tx[x + 2].second],
                                         r[tx[x + 3].second]};
            Bytes16 pa, pb;
            std::memcpy(&pa, fa, sizeof pa);
            std::memcpy(&pb, fb, sizeof pb);
            const Words16 s = __builtin_convertvector(pa, Words16) * weightsA[g] +
                              __builtin_convertvector(pb, Words16) * weightsB[g];
            const Bytes16 px = __builtin_convertvector(s >> 8, Bytes16);
            std::uint32_t o[4];
            std::memcpy(o, &px, sizeof o);
            for (int k = 0; k < 4; ++k)
                out[x + k] = o[k] | alpha;
        }
        for (; x < cols; ++x)
            out[x] = blend(r[tx[x].first], r[tx[x].second], tx[x].weight) | alpha;
    }
}

// One copy of the loop for processors with wider vectors, one for the
// others: the same integer steps, so the same pixels. Chosen at the call
// (no resolver at load time, which sanitizer builds cannot run).
template <typename Rows>
__attribute__((target("avx2"))) void filterRowsWide(Rows& rows, int sourceWidth, QImage& dest, const QRect& to,
                                                    const QRect& target, const Tap* ys, const Tap* tx,
                                                    std::uint32_t* row, const Words16* weightsA,
                                                    const Words16* weightsB, std::uint32_t alpha) {
    filterRowsOn(rows, sourceWidth, dest, to, target, ys, tx, row, weightsA, weightsB, alpha);
}

template <typename Rows>
void filterRowsPlain(Rows& rows, int sourceWidth, QImage& dest, const QRect& to, const QRect& target, const Tap* ys,
                     const Tap* tx, std::uint32_t* row, const Words16* weightsA, const Words16* weightsB,
                     std::uint32_t alpha) {
    filterRowsOn(rows, sourceWidth, dest, to, target, ys, tx, row, weightsA, weightsB, alpha);
}

// The filter over a source of `size`, rows from `rows`.
template <typename Rows>
void stretch(Rows& rows, const QSize& size, QImage& dest, const QRect& target, const QRect& to, bool opaque) {
    thread_local std::vector<Tap> xs, ys;
    thread_local std::vector<std::uint32_t> row;
    thread_local std::vector<Words16> weightsA, weightsB;   // per 4 columns of the target
    taps(size.width(), target.width(), xs);
    taps(size.height(), target.height(), ys);
    row.resize(static_cast<std::size_t>(size.width()));
    const int cols = to.width(), groups = cols / 4;
    weightsA.resize(static_cast<std::size_t>(groups));
    weightsB.resize(static_cast<std::size_t>(groups));
    for (int g = 0; g < groups; ++g)
        for (int k = 0; k < 4; ++k) {
            const Tap& t = xs[static_cast<std::size_t>(to.left() - target.left() + g * 4 + k)];
            for (int c = 0; c < 4; ++c) {
                weightsA[static_cast<std::size_t>(g)][k * 4 + c] = static_cast<std::uint16_t>(256 - t.weight);
                weightsB[static_cast<std::size_t>(g)][k * 4 + c] = static_cast<std::uint16_t>(t.weight);
            }
        }
    static const bool wide = __builtin_cpu_supports("avx2");
    (wide ? filterRowsWide<Rows> : filterRowsPlain<Rows>)(rows, size.width(), dest, to, target, ys.data(),
                                                          xs.data() + (to.left() - target.left()), row.data(),
                                                          weightsA.data(), weightsB.data(),
                                                          opaque ? 0xFF000000u : 0);
}

} // namespace

void StretchBilinear(const QImage& source, QImage& dest, const QRect& target, const QRect& clip, bool opaque) {
    if (source.isNull() || dest.isNull() || target.isEmpty() || source.depth() != 32 || dest.depth() != 32)
        return;
    const QRect to = target & clip & dest.rect();
    if (to.isEmpty())
        return;
    WholeRows rows{source, static_cast<std::size_t>(source.width()) * 4};
    stretch(rows, source.size(), dest, target, to, opaque);
}

bool StretchBilinearBands(int width, int height, const QRect& part, const RowBands& fill, QImage& dest,
                          const QRect& target, const QRect& clip, bool opaque) {
    if (width <= 0 || height <= 0 || part.isEmpty() || !QRect(0, 0, width, height).contains(part) || dest.isNull() ||
        target.isEmpty() || dest.depth() != 32)
        return false;
    const QRect to = target & clip & dest.rect();
    if (to.isEmpty())
        return true;
    thread_local std::vector<std::uint32_t> band;
    band.resize(static_cast<std::size_t>(width) * BandRows::kBand);
    BandRows rows{width, height, part, fill, band};
    stretch(rows, part.size(), dest, target, to, opaque);
    return !rows.failed;
}

} // namespace vx
