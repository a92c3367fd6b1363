#include "platform/stretch.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vx {
namespace {

using U16x16 = std::uint16_t __attribute__((vector_size(32)));
using U32x8 = std::uint32_t __attribute__((vector_size(32)));

// Each byte of a and b averaged, rounded down: what the weighted blend
// gives at the weight 128 of 256, without widening to 16 bits.
template <typename V>
inline __attribute__((always_inline)) void halfway(const V& a, const V& b, V& out) {
    out = (a & b) + ((a ^ b) >> 1 & 0x7F7F7F7Fu);
}

// One step between two rows: the four bytes of each pixel, weight w of 256
// on b; eight pixels at a time. Returns the row to read: a itself when b has
// no weight.
inline __attribute__((always_inline)) const std::uint32_t* blendRows(std::uint32_t* __restrict out,
                                                                     const std::uint32_t* __restrict a,
                                                                     const std::uint32_t* __restrict b, int n,
                                                                     std::uint32_t w) {
    if (w == 0)
        return a;
    const std::uint32_t v = 256 - w;
    int i = 0;
    if (w == 128) {
        for (; i + 8 <= n; i += 8) {
            U32x8 pa, pb;
            std::memcpy(&pa, a + i, sizeof pa);
            std::memcpy(&pb, b + i, sizeof pb);
            U32x8 r;
            halfway(pa, pb, r);
            std::memcpy(out + i, &r, sizeof r);
        }
    } else {
        // The even and the odd bytes each in 16-bit lanes where they lie:
        // no widening, packing or lane moves, and a sum never above 65,280.
        const auto wv = static_cast<std::uint16_t>(w), vv = static_cast<std::uint16_t>(v);
        for (; i + 8 <= n; i += 8) {
            U16x16 pa, pb;
            std::memcpy(&pa, a + i, sizeof pa);
            std::memcpy(&pb, b + i, sizeof pb);
            const U16x16 even = ((pa & 0x00FF) * vv + (pb & 0x00FF) * wv) >> 8;
            const U16x16 odd = ((pa >> 8) * vv + (pb >> 8) * wv) & 0xFF00;
            const U16x16 r = even | odd;
            std::memcpy(out + i, &r, sizeof r);
        }
    }
    for (; i < n; ++i) {
        const std::uint32_t pa = a[i], pb = b[i];
        const std::uint32_t rb = (((pa & 0x00FF00FFu) * v + (pb & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
        const std::uint32_t ag = (((pa >> 8) & 0x00FF00FFu) * v + ((pb >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
        out[i] = rb | ag;
    }
    return out;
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

// What the filter needs besides the rows: the target, the part of it to
// write, the taps of its rows and columns (and the columns' weights per 4
// columns, for the vectors), the vertical step's row.
struct Filter {
    int sourceWidth;
    QRect to, target;
    const Tap* ys;
    const Tap* tx;   // from to.left()
    // Per 8 columns, each weight in its pixel's two lanes; read unaligned,
    // since the storage is aligned only for its 16-bit elements.
    const std::uint16_t* weightsA;
    const std::uint16_t* weightsB;
    std::uint32_t* row;
    bool half;     // every column's weight is 128
    bool pairs;    // and column x blends pixels 2x and 2x + 1 of the row from tx[0].first
    bool stream;   // past the caches
    std::uint32_t alpha;
};

// A finished group of pixels to the picture; streamed past the caches
// when asked and aligned.
template <bool stream, typename V>
inline __attribute__((always_inline)) void put(std::uint32_t* out, const V& px) {
    if (stream && (reinterpret_cast<std::uintptr_t>(out) & 15) == 0) {
        for (std::size_t i = 0; i < sizeof(V) / 16; ++i) {
            __m128i part;
            std::memcpy(&part, reinterpret_cast<const char*>(&px) + i * 16, 16);
            _mm_stream_si128(reinterpret_cast<__m128i*>(out) + i, part);
        }
    } else {
        std::memcpy(out, &px, sizeof px);
    }
}

// One row across: out[x] from r at the columns' taps: neighbours side by
// side, or picked one by one.
enum class Columns { Weighed, Halves, Pairs };

template <Columns kind, bool stream>
inline __attribute__((always_inline)) void filterColumns(std::uint32_t* __restrict out,
                                                         const std::uint32_t* __restrict r, const Filter& f) {
    // Held here: the stores to out could otherwise change them for all
    // the compiler knows.
    const Tap* __restrict tx = f.tx;
    const std::uint16_t* __restrict weightsA = f.weightsA;
    const std::uint16_t* __restrict weightsB = f.weightsB;
    const std::uint32_t alpha = f.alpha;
    const int cols = f.to.width();
    int x = 0;
    if constexpr (kind == Columns::Pairs) {
        // Exactly half as wide: the neighbours taken apart in registers.
        const std::uint32_t* p = r + tx[0].first;
        for (; x + 8 <= cols; x += 8) {
            U32x8 lo, hi;
            std::memcpy(&lo, p + 2 * x, sizeof lo);
            std::memcpy(&hi, p + 2 * x + 8, sizeof hi);
            const U32x8 pa = __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14);
            const U32x8 pb = __builtin_shufflevector(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15);
            U32x8 px;
            halfway(pa, pb, px);
            px |= alpha;
            put<stream>(out + x, px);
        }
    } else if constexpr (kind == Columns::Halves) {
        // Built in registers: eight stores read back as one vector would
        // stall on store forwarding.
        for (; x + 8 <= cols; x += 8) {
            const Tap* t = tx + x;
            const U32x8 pa = {r[t[0].first], r[t[1].first], r[t[2].first], r[t[3].first],
                              r[t[4].first], r[t[5].first], r[t[6].first], r[t[7].first]};
            const U32x8 pb = {r[t[0].second], r[t[1].second], r[t[2].second], r[t[3].second],
                              r[t[4].second], r[t[5].second], r[t[6].second], r[t[7].second]};
            U32x8 px;
            halfway(pa, pb, px);
            px |= alpha;
            put<stream>(out + x, px);
        }
    } else {
        // As the rows' step: even and odd bytes in 16-bit lanes, each
        // pixel's weight in its two lanes.
        for (int g = 0; x + 8 <= cols; x += 8, ++g) {
            const Tap* t = tx + x;
            const std::uint32_t fa[8] = {r[t[0].first], r[t[1].first], r[t[2].first], r[t[3].first],
                                         r[t[4].first], r[t[5].first], r[t[6].first], r[t[7].first]};
            const std::uint32_t fb[8] = {r[t[0].second], r[t[1].second], r[t[2].second], r[t[3].second],
                                         r[t[4].second], r[t[5].second], r[t[6].second], r[t[7].second]};
            U16x16 pa, pb, wa, wb;
            std::memcpy(&pa, fa, sizeof pa);
            std::memcpy(&pb, fb, sizeof pb);
            std::memcpy(&wa, weightsA + 16 * g, sizeof wa);
            std::memcpy(&wb, weightsB + 16 * g, sizeof wb);
            const U16x16 even = ((pa & 0x00FF) * wa + (pb & 0x00FF) * wb) >> 8;
            const U16x16 odd = ((pa >> 8) * wa + (pb >> 8) * wb) & 0xFF00;
            U32x8 px;
            const U16x16 both = even | odd;
            std::memcpy(&px, &both, sizeof px);
            px |= alpha;
            put<stream>(out + x, px);
        }
    }
    for (; x < cols; ++x)
        out[x] = blend(r[tx[x].first], r[tx[x].second], tx[x].weight) | alpha;
}

// The rows of `to`, filtered.
template <Columns kind, bool stream, typename Rows>
inline __attribute__((always_inline)) void filterRowsOf(Rows& rows, QImage& dest, const Filter& f) {
    auto prefetchRows = [&](int y) {
        if (y > f.to.bottom())
            return;
        const Tap& t = f.ys[y - f.target.top()];
        rows.prefetch(t.first);
        rows.prefetch(t.second);
    };
    prefetchRows(f.to.top());
    prefetchRows(f.to.top() + 1);
    for (int y = f.to.top(); y <= f.to.bottom(); ++y) {
        const Tap& ty = f.ys[y - f.target.top()];
        // The rows after next come from memory while this one is filtered.
        prefetchRows(y + 2);
        const std::uint32_t* a;
        const std::uint32_t* b;
        rows.pair(ty.first, ty.second, a, b);
        const std::uint32_t* r = blendRows(f.row, a, b, f.sourceWidth, ty.weight);
        filterColumns<kind, stream>(reinterpret_cast<std::uint32_t*>(dest.scanLine(y)) + f.to.left(), r, f);
    }
}

template <typename Rows>
inline __attribute__((always_inline)) void filterRowsOn(Rows& rows, QImage& dest, const Filter& f) {
    if (f.stream) {
        if (f.pairs)
            filterRowsOf<Columns::Pairs, true>(rows, dest, f);
        else if (f.half)
            filterRowsOf<Columns::Halves, true>(rows, dest, f);
        else
            filterRowsOf<Columns::Weighed, true>(rows, dest, f);
    } else if (f.pairs) {
        filterRowsOf<Columns::Pairs, false>(rows, dest, f);
    } else if (f.half) {
        filterRowsOf<Columns::Halves, false>(rows, dest, f);
    } else {
        filterRowsOf<Columns::Weighed, false>(rows, dest, f);
    }
}

// One copy of the loop for processors with wider vectors, one for the
// others: the same integer steps, so the same pixels. Chosen at the call
// (no resolver at load time, which sanitizer builds cannot run).
template <typename Rows>
__attribute__((target("avx2"))) void filterRowsWide(Rows& rows, QImage& dest, const Filter& f) {
    filterRowsOn(rows, dest, f);
}

template <typename Rows>
void filterRowsPlain(Rows& rows, QImage& dest, const Filter& f) {
    filterRowsOn(rows, dest, f);
}

// The filter over a source of `size`, rows from `rows`.
template <typename Rows>
void stretch(Rows& rows, const QSize& size, QImage& dest, const QRect& target, const QRect& to, bool opaque,
             bool stream) {
    thread_local std::vector<Tap> xs, ys;
    thread_local std::vector<std::uint32_t> row;
    thread_local std::vector<std::uint16_t> weightsA, weightsB;
    taps(size.width(), target.width(), xs);
    taps(size.height(), target.height(), ys);
    row.resize(static_cast<std::size_t>(size.width()));
    const int cols = to.width(), groups = cols / 8;
    const Tap* tx = xs.data() + (to.left() - target.left());
    weightsA.resize(static_cast<std::size_t>(groups) * 16);
    weightsB.resize(static_cast<std::size_t>(groups) * 16);
    bool half = true;
    bool pairs = true;
    for (int x = 0; x < cols; ++x) {
        half = half && tx[x].weight == 128;
        pairs = pairs && tx[x].first == tx[0].first + 2 * x && tx[x].second == tx[x].first + 1;
    }
    for (int g = 0; g < groups; ++g)
        for (int k = 0; k < 8; ++k) {
            const Tap& t = tx[g * 8 + k];
            for (int c = 0; c < 2; ++c) {
                const auto at = static_cast<std::size_t>(g * 16 + k * 2 + c);
                weightsA[at] = static_cast<std::uint16_t>(256 - t.weight);
                weightsB[at] = static_cast<std::uint16_t>(t.weight);
            }
        }
    const Filter f{size.width(),    to,   target, ys.data(), tx, weightsA.data(), weightsB.data(), row.data(),
                   half,            half && pairs, stream, opaque ? 0xFF000000u : 0};
    static const bool wide = __builtin_cpu_supports("avx2");
    (wide ? filterRowsWide<Rows> : filterRowsPlain<Rows>)(rows, dest, f);
    if (stream)
        _mm_sfence();   // the streamed pixels are in the picture before anyone is told
}

} // namespace

void StretchBilinear(const QImage& source, QImage& dest, const QRect& target, const QRect& clip, bool opaque,
                     bool pastCaches) {
    if (source.isNull() || dest.isNull() || target.isEmpty() || source.depth() != 32 || dest.depth() != 32)
        return;
    const QRect to = target & clip & dest.rect();
    if (to.isEmpty())
        return;
    WholeRows rows{source, static_cast<std::size_t>(source.width()) * 4};
    stretch(rows, source.size(), dest, target, to, opaque, pastCaches);
}

bool StretchBilinearBands(int width, int height, const QRect& part, const RowBands& fill, QImage& dest,
                          const QRect& target, const QRect& clip, bool opaque, bool pastCaches) {
    if (width <= 0 || height <= 0 || part.isEmpty() || !QRect(0, 0, width, height).contains(part) || dest.isNull() ||
        target.isEmpty() || dest.depth() != 32)
        return false;
    const QRect to = target & clip & dest.rect();
    if (to.isEmpty())
        return true;
    thread_local std::vector<std::uint32_t> band;
    band.resize(static_cast<std::size_t>(width) * BandRows::kBand);
    BandRows rows{width, height, part, fill, band};
    stretch(rows, part.size(), dest, target, to, opaque, pastCaches);
    return !rows.failed;
}

} // namespace vx
