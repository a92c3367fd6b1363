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

// The rows of `to`, filtered.
inline __attribute__((always_inline)) void filterRowsOn(const QImage& source, QImage& dest, const QRect& to,
                                                        const QRect& target, const Tap* ys, const Tap* tx,
                                                        std::uint32_t* row, const Words16* weightsA,
                                                        const Words16* weightsB, std::uint32_t alpha) {
    const int cols = to.width(), groups = cols / 4;
    const std::size_t rowBytes = static_cast<std::size_t>(source.width()) * 4;
    auto prefetchRows = [&](int y) {
        if (y > to.bottom())
            return;
        const Tap& t = ys[y - target.top()];
        for (int k = 0; k < 2; ++k) {
            const auto* p = source.constScanLine(k ? t.second : t.first);
            for (std::size_t o = 0; o < rowBytes; o += 64)
                __builtin_prefetch(p + o);
        }
    };
    prefetchRows(to.top());
    prefetchRows(to.top() + 1);
    for (int y = to.top(); y <= to.bottom(); ++y) {
        const Tap& ty = ys[y - target.top()];
        // The rows after next come from memory while this one is filtered.
        prefetchRows(y + 2);
        const auto* a = reinterpret_cast<const std::uint32_t*>(source.constScanLine(ty.first));
        const auto* b = reinterpret_cast<const std::uint32_t*>(source.constScanLine(ty.second));
        blendRows(row, a, b, source.width(), ty.weight);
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
__attribute__((target("avx2"))) void filterRowsWide(const QImage& source, QImage& dest, const QRect& to,
                                                    const QRect& target, const Tap* ys, const Tap* tx,
                                                    std::uint32_t* row, const Words16* weightsA,
                                                    const Words16* weightsB, std::uint32_t alpha) {
    filterRowsOn(source, dest, to, target, ys, tx, row, weightsA, weightsB, alpha);
}

void filterRowsPlain(const QImage& source, QImage& dest, const QRect& to, const QRect& target, const Tap* ys,
                     const Tap* tx, std::uint32_t* row, const Words16* weightsA, const Words16* weightsB,
                     std::uint32_t alpha) {
    filterRowsOn(source, dest, to, target, ys, tx, row, weightsA, weightsB, alpha);
}

} // namespace

void StretchBilinear(const QImage& source, QImage& dest, const QRect& target, const QRect& clip, bool opaque) {
    if (source.isNull() || dest.isNull() || target.isEmpty() || source.depth() != 32 || dest.depth() != 32)
        return;
    const QRect to = target & clip & dest.rect();
    if (to.isEmpty())
        return;
    thread_local std::vector<Tap> xs, ys;
    thread_local std::vector<std::uint32_t> row;
    thread_local std::vector<Words16> weightsA, weightsB;   // per 4 columns of the target
    taps(source.width(), target.width(), xs);
    taps(source.height(), target.height(), ys);
    row.resize(static_cast<std::size_t>(source.width()));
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
    (wide ? filterRowsWide : filterRowsPlain)(source, dest, to, target, ys.data(),
                                              xs.data() + (to.left() - target.left()), row.data(), weightsA.data(),
                                              weightsB.data(), opaque ? 0xFF000000u : 0);
}

} // namespace vx
