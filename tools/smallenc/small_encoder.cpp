/*
 * Encodes frames into a layered bit stream and rebuilds each picture alongside, so that prediction
 * works from the samples a decoder would hold. Encode splits a double-size frame into four sample
 * phases: phases 0 and 2 are coded as pictures, phases 1 and 3 as differences from the picture
 * just rebuilt. Both ways share the DCT, the quantiser, the run/level coder and one bit collector.
 * The layers must be coded in order, because an enhancement reads the reconstruction before it.
 * References and stored residuals change only in intra pictures, so inter pictures refer back to
 * the last intra one.
 */
#include "tools/smallenc/small_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include "tools/smallenc/encoder_tables.h"

namespace smallenc {

namespace {

using Codes = std::vector<std::pair<int, int>>;   // (run, signed level); the last one ends the block

int Clip(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
int Pixel(int v) { return Clip(v, 0, 255); }

// Plane 0 is luma, 1 Cb, 2 Cr.
std::uint8_t* PlaneOf(Image& im, int plane) {
    return plane == 0 ? im.y.data() : (plane == 1 ? im.cb.data() : im.cr.data());
}
const std::uint8_t* PlaneOf(const Image& im, int plane) {
    return plane == 0 ? im.y.data() : (plane == 1 ? im.cb.data() : im.cr.data());
}

// Where block b (0-3 luma: top-left, bottom-left, top-right, bottom-right;
// 4 Cb; 5 Cr) of a macroblock lies.
struct Where {
    int plane, offset, stride;
};
// Bit 0 of b selects the lower row and bit 1 the right column, so luma blocks run downwards first.
// With width 320, mx 1, my 0 and b 1 the offset is 8 * 320 + 16 = 2576.
Where BlockWhere(int width, int mx, int my, int b) {
    if (b < 4)
        return {0, (my * 16 + (b & 1) * 8) * width + mx * 16 + (b >> 1) * 8, width};
    return {b - 3, my * 8 * (width / 2) + mx * 8, width / 2};
}

// 1-D pass of the reference integer inverse transform. The row pass takes
// the inputs as they are; the column pass rounds its products by 1/8 and
// returns samples scaled by 1/64 more.
void Idct1d(const std::int64_t* in, int step, std::int64_t* out, bool columnPass) {
    // The constants are 2048 * sqrt(2) * cos(k * pi / 16), rounded.
    const std::int64_t c1 = 2841, c2 = 2676, c3 = 2408, c5 = 1609, c6 = 1108, c7 = 565;
    const int up = columnPass ? 8 : 11;
    const std::int64_t round0 = columnPass ? 8192 : 128;
    const std::int64_t add = columnPass ? 4 : 0;
    const int down = columnPass ? 3 : 0;
    const int finalShift = columnPass ? 14 : 8;
    const std::int64_t a0 = in[0], a1 = in[step], a2 = in[2 * step], a3 = in[3 * step], a4 = in[4 * step],
                       a5 = in[5 * step], a6 = in[6 * step], a7 = in[7 * step];
    // With only the first input set, the full calculation gives this same value, so the branch
    // merely saves work. A lone DC of 80 becomes 640 after the row pass and (640 + 32) >> 6 = 10
    // in each sample.
    if (!a1 && !a2 && !a3 && !a4 && !a5 && !a6 && !a7) {
        const std::int64_t v = columnPass ? (a0 + 32) >> 6 : a0 * 8;
        for (int k = 0; k < 8; ++k)
            out[k * step] = v;
        return;
    }
    // Odd part.
    std::int64_t t = c7 * (a1 + a7) + add;
    // Each rotation takes three multiplications where four would be usual: o1 works out as c1 * a1
    // + c7 * a7, and o7 as c7 * a1 - c1 * a7.
    std::int64_t o1 = (t + (c1 - c7) * a1) >> down;
    std::int64_t o7 = (t - (c1 + c7) * a7) >> down;
    t = c3 * (a5 + a3) + add;
    std::int64_t o5 = (t - (c3 - c5) * a5) >> down;
    std::int64_t o3 = (t - (c3 + c5) * a3) >> down;
    // Even part.
    const std::int64_t e0 = a0 * (std::int64_t(1) << up) + round0;
    // Written as a multiplication because shifting a negative value left was undefined before
    // C++20. The rounding term sits in e0 alone and reaches all eight outputs through the sums.
    const std::int64_t e4 = a4 * (std::int64_t(1) << up);
    std::int64_t s04 = e0 + e4, d04 = e0 - e4;
    t = c6 * (a2 + a6) + add;
    const std::int64_t r6 = (t - (c2 + c6) * a6) >> down;
    const std::int64_t r2 = (t + (c2 - c6) * a2) >> down;
    const std::int64_t p15 = o1 + o5, m15 = o1 - o5, p73 = o7 + o3, m73 = o7 - o3;
    const std::int64_t q0 = s04 + r2, q3 = s04 - r2, q1 = d04 + r6, q2 = d04 - r6;
    // 181 / 256 approximates 1 / sqrt(2).
    const std::int64_t h1 = (181 * (m15 + m73) + 128) >> 8;
    const std::int64_t h2 = (181 * (m15 - m73) + 128) >> 8;
    out[0] = (q0 + p15) >> finalShift;
    out[1 * step] = (q1 + h1) >> finalShift;
    out[2 * step] = (q2 + h2) >> finalShift;
    out[3 * step] = (q3 + p73) >> finalShift;
    out[4 * step] = (q3 - p73) >> finalShift;
    out[5 * step] = (q2 - h2) >> finalShift;
    out[6 * step] = (q1 - h1) >> finalShift;
    out[7 * step] = (q0 - p15) >> finalShift;
}

// Samples of a block of dequantised coefficients (raster), -256..255.
void Idct(const int coef[64], int samples[64]) {
    // Rows go from a to b, then columns from b back to a. The passes round differently, so
    // swapping them would change samples and let the reconstruction drift from the decoder's.
    std::int64_t a[64], b[64];
    for (int i = 0; i < 64; ++i)
        a[i] = coef[i];
    for (int r = 0; r < 8; ++r)
        Idct1d(a + 8 * r, 1, b + 8 * r, false);
    for (int c = 0; c < 8; ++c)
        Idct1d(b + c, 8, a + c, true);
    for (int i = 0; i < 64; ++i)
        samples[i] = static_cast<int>(std::clamp<std::int64_t>(a[i], -256, 255));
}

// Forward transform in floating point, rows then columns, so that rounding happens once, in the
// quantiser. The scale makes out[0] eight times the block's mean: a flat block of 100 gives 800.
// The cosine table is filled on the first call.
void Dct(const int in[64], double out[64]) {
    static double basis[8][8];
    static bool ready = false;
    if (!ready) {
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                basis[u][x] = (u == 0 ? std::sqrt(0.5) : 1.0) * 0.5 * std::cos((2 * x + 1) * u * M_PI / 16.0);
        ready = true;
    }
    double tmp[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int x = 0; x < 8; ++x)
                s += basis[u][x] * in[y * 8 + x];
            tmp[y * 8 + u] = s;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int y = 0; y < 8; ++y)
                s += basis[v][y] * tmp[y * 8 + u];
            out[v * 8 + u] = s;
        }
}

// Quantises from scan position `start`; position 0 (when start is 0) is a
// DC level worth 8 per step. coef receives what the decoder will rebuild.
void Quantise(const double f[64], int start, const std::uint8_t* matrix, int shift, int multiplier, Codes* codes,
              int coef[64]) {
    // A multiplier of 0 counts as 1.
    const int mult = multiplier ? multiplier : 1;
    int run = 0;
    for (int k = start; k < 64; ++k) {
        const int n = kScan[k];
        int level;
        // Repeats the decoder's integer arithmetic, including the shift that rounds negative
        // values down: with a matrix entry of 17 and shift 1, level 3 gives 25 but level -3 gives
        // -26.
        auto dequant = [&](int l) { return k == 0 ? l * 8 : ((l * matrix[n]) >> shift) * mult; };
        if (k == 0) {
            level = Clip(static_cast<int>(std::lround(f[0] / 8.0)), -127, 127);
        } else {
            // The step is the real-valued size of one level. With matrix 16, shift 1 and
            // multiplier 1 it is 8, so a coefficient of 100 gives 12.5, rounds to level 13 and is
            // rebuilt as 104.
            const double step = matrix[n] * double(mult) / double(1 << shift);
            level = static_cast<int>(std::lround(f[n] / step));
            // What an escape can carry after this run.
            const int cap = run >= 32 ? 31 : (run >= 16 ? 63 : 127);
            // The caps follow from the escape format in Writer::Coefficients. Levels from 64 up
            // need the top two bits of the run field, so the run must stay below 16. With runs
            // from 32 up, a level of 32 to 63 would set the same two marker bits as a long escape,
            // hence 31.
            level = Clip(level, -cap, cap);
            // Moves the level towards zero until the rebuilt value fits: with matrix 40, shift 0
            // and multiplier 1, level 60 would give 2400 and ends at 51, or 2040. It can reach 0
            // and then counts as part of the run.
            while (level && std::abs(dequant(level)) > 2047)
                level += level > 0 ? -1 : 1;
        }
        if (!level) {
            ++run;
            continue;
        }
        // Zeros after the final level leave no entry; the last flag of that level ends the block.
        codes->push_back({run, level});
        // codes follow the scan order, whereas coef is in raster order for Idct. Positions with
        // level 0 are not written, so the caller must pass a zeroed array.
        coef[n] = dequant(level);
        run = 0;
    }
}

// Finds a code by last flag, run and level magnitude, packed into one integer. Run and level fill
// a byte each, so keys do not collide. The map points into the array it was built from, which must
// hold 102 entries and outlive it.
struct Table {
    std::map<int, const VlcEntry*> byKey;
    explicit Table(const VlcEntry* e) {
        for (int i = 0; i < 102; ++i)
            byKey[(e[i].last << 16) | (e[i].run << 8) | e[i].level] = &e[i];
    }
    const VlcEntry* Find(int last, int run, int level) const {
        auto it = byKey.find((last << 16) | (run << 8) | level);
        return it == byKey.end() ? nullptr : it->second;
    }
};

const Table& InterTable() {
    static const Table t(kInterCodes);
    return t;
}
const Table& IntraTable() {
    static const Table t(kIntraCodes);
    return t;
}

// Variant A scales contrast from black: p 100, contrast 64 and brightness 10 give 100 + 50 + 10 =
// 160. Variant B scales around 128, and its positive contrast steps weigh eight times its negative
// ones.
int Adjust(int p, const Settings& s) {
    const int b = s.decoder.brightness, c = s.decoder.contrast;
    if (s.variantA)
        return Pixel(p + ((p * c) >> 7) + b);
    if (c < 0)
        return Pixel(b + p + (((p - 128) * c) >> 7));
    return Pixel(b + p + (((p - 128) * c) >> 4));
}

// The code is stored in the frame trailer; -1 also serves the constructor as the test for a
// supported height.
int HeightCode(int height) {
    switch (height) {
    case 240: return 0;
    case 224: return 1;
    case 256: return 2;
    case 272: return 3;
    default: return -1;
    }
}

} // namespace

// Chroma sides are halved and rounded down, so an odd last row or column has no chroma sample of
// its own.
Image MakeImage(int width, int height, std::uint8_t luma, std::uint8_t chroma) {
    Image im;
    im.width = width;
    im.height = height;
    im.y.assign(static_cast<std::size_t>(width) * height, luma);
    im.cb.assign(static_cast<std::size_t>(width / 2) * (height / 2), chroma);
    im.cr.assign(im.cb.size(), chroma);
    return im;
}

// Collects bits, most significant first.
struct Encoder::Writer {
    // One bit per element, 0 or 1, not packed: Encode may have to pack the whole stream again at
    // another bit offset.
    std::vector<std::uint8_t> bits;
    Stats* stats = nullptr;

    // Only the low n bits are sent, so callers can pass values with higher bits set.
    void Put(std::uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i)
            bits.push_back(static_cast<std::uint8_t>((value >> i) & 1));
    }
    // Sixteen zero bits and a one.
    void StartCode() { Put(1, 17); }
    void EndMarker() {
        StartCode();
        Put(0x040, 11);   // 00001 000000: the fifth bit marks the end
    }
    void Header(int sequence, bool intra, int quant, bool wide, int layers, int field) {
        StartCode();
        Put(sequence & 15, 4);
        Put(intra ? 1 : 0, 2);
        Put(0, 1);
        Put(1, 1);
        Put(quant & 7, 3);
        // Two bits for the layer layout: 0 for one layer, 1 for two, and 2 or 3 for the first or
        // second pair of four. The lowest header bit then tells the picture from its enhancement.
        // Field 3 of four layers, not wide, ends the header with 0111.
        const int ll = layers == 1 ? 0 : (layers == 2 ? 1 : 2 | ((field >> 1) & 1));
        Put(((wide ? 1 : 0) << 3) | (ll << 1) | (layers == 1 ? 0 : (field & 1)), 4);
    }
    void IntraChroma(int c) {
        // Pairs of value and length, giving the prefix codes 1, 001, 010 and 011. Bit 1 of c
        // stands for Cb, bit 0 for Cr.
        static const std::uint8_t code[4][2] = {{1, 1}, {1, 3}, {2, 3}, {3, 3}};
        Put(code[c][0], code[c][1]);
    }
    void IntraLuma(int l) {
        // The one-bit code means all four luma blocks are coded. Other patterns are at most 14, so
        // their five bits start with 0 and cannot be mistaken for it.
        if (l == 15)
            Put(1, 1);
        else
            Put(l, 5);   // 0 then four bits
    }
    void InterLuma(int l) {
        // Here the short code means no luma block is coded, the reverse of IntraLuma; the two must
        // not be exchanged.
        if (l == 0)
            Put(1, 1);
        else
            Put(l, 5);
    }
    void InterMbType(int v) {
        // Bit 2 of v marks intra in inter pictures, and the low two bits are the chroma pattern.
        static const std::uint8_t code[8][2] = {{1, 1}, {3, 3}, {2, 3}, {3, 4}, {2, 4}, {5, 6}, {6, 6}, {7, 6}};
        Put(code[v][0], code[v][1]);
    }
    void Coefficients(const Codes& codes, bool intraTable) {
        const Table& table = intraTable ? IntraTable() : InterTable();
        for (std::size_t i = 0; i < codes.size(); ++i) {
            // The last flag is the only end mark of a block, so a block without codes must be
            // signalled as uncoded in the pattern and not passed here.
            const int last = i + 1 == codes.size() ? 1 : 0;
            const int run = codes[i].first;
            const int level = codes[i].second;
            const int mag = std::abs(level);
            const int sign = level < 0 ? 1 : 0;
            stats->lastCodes += last;
            // A zero level is sent as an escape; EncodeEnhancement produces one as a placeholder.
            if (const VlcEntry* e = table.Find(last, run, mag); e && mag) {
                Put(e->code, e->bits);
                Put(sign, 1);
                ++stats->tableCodes;
                continue;
            }
            Put(3, 7);
            Put(last, 1);
            ++stats->escapes;
            if (mag >= 64) {
                // Levels 64-127 borrow the run field's two top bits.
                Put(1, 1);
                // Level 100 with run 5: the low five bits, 4, give 0x24 here. Bit 5 of the level
                // goes into the second field, 0x20 | 0x10 | 5 = 0x35. The top bit set in both
                // fields stands for the missing 64, and the run must be below 16.
                Put(0x20 | (mag & 0x1F), 6);
                Put(sign, 1);
                Put(0x20 | (((mag >> 5) & 1) << 4) | run, 6);
                ++stats->longEscapes;
            } else {
                // A run of 0 costs only this flag; the run field is left out.
                Put(run ? 1 : 0, 1);
                Put(mag, 6);
                Put(sign, 1);
                if (run)
                    Put(run, 6);
            }
        }
    }
};

Encoder::Encoder(int width, int height, const Settings& settings) : width_(width), height_(height), s_(settings) {
    // Bad settings do not throw; they leave valid_ false and Encode then returns an empty payload.
    valid_ = (width == 320 || width == 336) && HeightCode(height) >= 0 && s_.quant >= 0 && s_.quant <= 7 &&
             (s_.layers == 1 || s_.layers == 2 || s_.layers == 4) && s_.keyInterval >= 1 &&
             s_.decoder.multiplier >= 0 && s_.decoder.multiplier <= 255;
    if (s_.copyLayer && !(s_.variantA && s_.layers == 4))
        valid_ = false;
    // The coding loops write into these planes in place and never resize them, so they must have
    // their full size from the start. The initial contents are not used for prediction, since
    // Encode makes the first picture intra.
    baseRef_ = layer2Ref_ = MakeImage(width, height);
    recon_.base = recon_.layer2 = MakeImage(width, height);
    for (Image& c : recon_.composition)
        c = MakeImage(width, height);
    for (SignedImage* r : {&resid1_, &resid3_}) {
        r->y.assign(recon_.base.y.size(), 0);
        r->cb.assign(recon_.base.cb.size(), 0);
        r->cr.assign(recon_.base.cr.size(), 0);
    }
}

// Bytes 4 and 5 are the mark that Encode keeps out of its own frames.
std::vector<std::uint8_t> Encoder::EmptyFrame() { return {0, 0, 0, 0, 0x80, 0x00, 0, 0}; }

// Codes one picture, macroblock by macroblock. out receives the rebuilt picture as shown; ref is
// updated by intra pictures only, so inter pictures are all predicted from the last intra picture
// and not from each other. copySource is read only for a copy layer.
void Encoder::EncodePicture(Writer& w, const Image& target, bool intra, bool layer2, Image& ref, Image& out,
                            const Image* copySource) {
    const bool copyLayer = layer2 && s_.copyLayer;
    // A variant A layer 2 that starts with 32 one bits reads as a copy layer.
    const bool guard = layer2 && s_.variantA && !copyLayer;
    const int q = s_.quant;
    const std::uint8_t* lumaMatrix = s_.variantA ? LumaMatrixA(q) : MatrixB(q);
    const std::uint8_t* chromaMatrix = s_.variantA ? ChromaMatrixA() : MatrixB(q);
    // A shift of 1 halves the luma step for these quant indexes.
    const int lumaShift = (s_.variantA && (q == 0 || q == 4 || q == 5)) ? 1 : 0;
    const int mult = s_.decoder.multiplier;
    const int across = width_ / 16, down = height_ / 16;
    // A macroblock has 384 samples, 256 luma and 2 * 64 chroma, so skipThreshold is a mean
    // difference per sample.
    const int threshold = s_.skipThreshold * 384;
    enum { kIntra, kInter, kSkip, kCopy };

    int mbIndex = 0;
    for (int my = 0; my < down; ++my) {
        for (int mx = 0; mx < across; ++mx, ++mbIndex) {
            const Image& skipSource = copyLayer ? *copySource : ref;
            int mode;
            if (intra) {
                mode = copyLayer ? kCopy : kIntra;
            } else if (copyLayer && mbIndex < 32) {
                // Each copied macroblock writes a single 1 bit, so these form the 32 ones that
                // announce a copy layer. Later macroblocks may be coded normally.
                mode = kCopy;
            } else {
                // Three costs in absolute differences: against what a skip would show, against the
                // reference, and against each block's own mean. The last estimates intra coding,
                // which is chosen only when it beats the reference by more than the threshold.
                int sadSkip = 0, sadRef = 0, spread = 0;
                for (int b = 0; b < 6; ++b) {
                    const Where p = BlockWhere(width_, mx, my, b);
                    const std::uint8_t* t = PlaneOf(target, p.plane) + p.offset;
                    const std::uint8_t* sk = PlaneOf(skipSource, p.plane) + p.offset;
                    const std::uint8_t* rf = PlaneOf(ref, p.plane) + p.offset;
                    int sum = 0;
                    for (int r = 0; r < 8; ++r)
                        for (int c = 0; c < 8; ++c)
                            sum += t[r * p.stride + c];
                    const int mean = (sum + 32) / 64;
                    for (int r = 0; r < 8; ++r)
                        for (int c = 0; c < 8; ++c) {
                            const int v = t[r * p.stride + c];
                            sadSkip += std::abs(v - sk[r * p.stride + c]);
                            sadRef += std::abs(v - rf[r * p.stride + c]);
                            spread += std::abs(v - mean);
                        }
                }
                // Under the guard the first macroblock is never skipped, so an inter picture
                // begins with a 0 bit and cannot look like a copy layer.
                if (sadSkip <= threshold && !(guard && mbIndex == 0))
                    mode = copyLayer ? kCopy : kSkip;
                else
                    mode = spread + threshold < sadRef ? kIntra : kInter;
            }

            Codes codes[6];
            int dc[6] = {};
            int recon[6][64];
            int cbp = 0;
            for (int b = 0; b < 6; ++b) {
                const Where p = BlockWhere(width_, mx, my, b);
                const std::uint8_t* t = PlaneOf(target, p.plane) + p.offset;
                const std::uint8_t* rf = PlaneOf(mode == kCopy ? skipSource : ref, p.plane) + p.offset;
                const std::uint8_t* matrix = b < 4 ? lumaMatrix : chromaMatrix;
                const int shift = b < 4 ? lumaShift : 0;
                int in[64], coef[64] = {};
                double f[64];
                // These modes carry no data; the samples come straight from the source.
                if (mode == kSkip || mode == kCopy) {
                    for (int i = 0; i < 64; ++i)
                        recon[b][i] = rf[(i >> 3) * p.stride + (i & 7)];
                    continue;
                }
                for (int i = 0; i < 64; ++i)
                    in[i] = t[(i >> 3) * p.stride + (i & 7)] - (mode == kInter ? rf[(i >> 3) * p.stride + (i & 7)] : 0);
                Dct(in, f);
                if (mode == kIntra) {
                    // f[0] is eight times the mean, so this is the mean itself, sent in eight
                    // bits.
                    dc[b] = Pixel(static_cast<int>(std::lround(f[0] / 8.0)));
                    // Two one-bit pattern codes followed by a DC of 255 could begin a run of 32
                    // ones. A DC of 254 puts a 0 into the first ten bits.
                    if (guard && intra && mbIndex == 0 && b == 0)
                        dc[b] = std::min(dc[b], 254);
                    coef[0] = dc[b] * 8;
                    Quantise(f, 1, matrix, shift, mult, &codes[b], coef);
                    // Same result as the transform would give for a lone DC, without running it.
                    if (codes[b].empty()) {
                        for (int i = 0; i < 64; ++i)
                            recon[b][i] = dc[b];
                    } else {
                        int smp[64];
                        Idct(coef, smp);
                        for (int i = 0; i < 64; ++i)
                            recon[b][i] = Pixel(smp[i]);
                    }
                } else {
                    Quantise(f, 0, matrix, shift, mult, &codes[b], coef);
                    // A single code with run 0 is the DC alone. One DC level is worth 8 in the
                    // coefficient and so exactly 1 per sample: level 3 brightens the block by 3.
                    if (codes[b].size() == 1 && codes[b][0].first == 0) {
                        for (int i = 0; i < 64; ++i)
                            recon[b][i] = Pixel(rf[(i >> 3) * p.stride + (i & 7)] + codes[b][0].second);
                        ++stats_.dcOnlyBlocks;
                    } else if (!codes[b].empty()) {
                        int smp[64];
                        Idct(coef, smp);
                        for (int i = 0; i < 64; ++i)
                            recon[b][i] = Pixel(rf[(i >> 3) * p.stride + (i & 7)] + smp[i]);
                    } else {
                        for (int i = 0; i < 64; ++i)
                            recon[b][i] = rf[(i >> 3) * p.stride + (i & 7)];
                    }
                }
                if (!codes[b].empty()) {
                    // Block 0 has bit 5 and Cr bit 0, so cbp >> 2 is the luma pattern and cbp & 3
                    // the chroma pattern. Blocks 0 and 4 coded give 100010.
                    cbp |= 32 >> b;
                    if (mode == kIntra || codes[b].size() > 1 || codes[b][0].first != 0)
                        ++stats_.transformedBlocks;
                } else {
                    ++stats_.uncodedBlocks;
                }
            }
            // An inter macroblock with nothing coded is a skipped one.
            if (mode == kInter && cbp == 0 && !(guard && mbIndex == 0) && !copyLayer)
                mode = kSkip;

            // Macroblock header and blocks.
            if (intra) {
                if (mode == kCopy) {
                    w.Put(1, 1);
                } else {
                    w.IntraChroma(cbp & 3);
                    w.IntraLuma(cbp >> 2);
                }
            } else if (mode == kSkip || mode == kCopy) {
                w.Put(1, 1);
            } else {
                // A 0 bit announces a coded macroblock, where a lone 1 means skipped or copied.
                w.Put(0, 1);
                w.InterMbType((mode == kIntra ? 4 : 0) | (cbp & 3));
                if (mode == kIntra)
                    w.IntraLuma(cbp >> 2);
                else
                    w.InterLuma(cbp >> 2);
            }
            // Intra blocks send their DC even when uncoded in the pattern, which covers only the
            // other coefficients.
            for (int b = 0; b < 6; ++b) {
                if (mode == kIntra)
                    w.Put(static_cast<std::uint32_t>(dc[b]), 8);
                if ((mode == kIntra || mode == kInter) && !codes[b].empty())
                    w.Coefficients(codes[b], mode == kIntra);
            }
            switch (mode) {
            case kIntra: ++(intra ? stats_.intraMbs : stats_.intraMbsInInter); break;
            case kInter: ++stats_.interMbs; break;
            case kSkip: ++stats_.skippedMbs; break;
            default: ++stats_.copiedMbs; break;
            }

            // Done after the macroblock is coded, as its own prediction still needed the old
            // reference. The reference takes the samples before brightness and contrast.
            for (int b = 0; b < 6; ++b) {
                const Where p = BlockWhere(width_, mx, my, b);
                std::uint8_t* o = PlaneOf(out, p.plane) + p.offset;
                std::uint8_t* rf = PlaneOf(ref, p.plane) + p.offset;
                for (int i = 0; i < 64; ++i) {
                    o[(i >> 3) * p.stride + (i & 7)] = static_cast<std::uint8_t>(recon[b][i]);
                    if (intra)
                        rf[(i >> 3) * p.stride + (i & 7)] = static_cast<std::uint8_t>(recon[b][i]);
                }
            }
        }
    }
    // Picture adjustment touches only out, so it does not build up in the reference. Copied
    // macroblocks come from the base picture, which is already adjusted; a second pass would apply
    // it twice. Enhancements predict from the adjusted picture.
    if (!copyLayer) {
        if (s_.decoder.brightness || s_.decoder.contrast)
            for (std::uint8_t& p : out.y)
                p = static_cast<std::uint8_t>(Adjust(p, s_));
        if (s_.decoder.monochrome) {
            std::fill(out.cb.begin(), out.cb.end(), 128);
            std::fill(out.cr.begin(), out.cr.end(), 128);
        }
    }
}

// Codes target as a difference from pred, the picture of the same frame rebuilt just before. In
// inter pictures the residual stored by the last intra picture is added to the prediction. c0
// receives pred plus half the difference, c1 pred plus all of it.
void Encoder::EncodeEnhancement(Writer& w, const Image& target, bool intra, const Image& pred, SignedImage& resid,
                                Image& c0, Image& c1) {
    const int q = s_.quant;
    const std::uint8_t* lumaMatrix = s_.variantA ? LumaMatrixA(q) : MatrixB(q);
    const std::uint8_t* chromaMatrix = s_.variantA ? ChromaMatrixA() : MatrixB(q);
    // One more than the shifts in EncodePicture, so the levels here are half as coarse.
    const int lumaShift = s_.variantA ? ((q == 0 || q == 4 || q == 5) ? 2 : 1) : 1;
    const int across = width_ / 16, down = height_ / 16;
    const int threshold = s_.skipThreshold * 384;
    auto residPlane = [&](int plane) {
        return plane == 0 ? resid.y.data() : (plane == 1 ? resid.cb.data() : resid.cr.data());
    };

    for (int my = 0; my < down; ++my) {
        for (int mx = 0; mx < across; ++mx) {
            // Inter pictures: not coded, coded against P + R, or against P alone.
            bool skip = false, intraMb = intra;
            if (!intra) {
                int sadSkip = 0, sadPred = 0;
                for (int b = 0; b < 6; ++b) {
                    const Where p = BlockWhere(width_, mx, my, b);
                    const std::uint8_t* t = PlaneOf(target, p.plane) + p.offset;
                    const std::uint8_t* pp = PlaneOf(pred, p.plane) + p.offset;
                    const int* rq = residPlane(p.plane) + p.offset;
                    for (int r = 0; r < 8; ++r)
                        for (int c = 0; c < 8; ++c) {
                            const int i = r * p.stride + c;
                            sadSkip += std::abs(t[i] - Pixel(pp[i] + rq[i]));
                            sadPred += std::abs(t[i] - pp[i]);
                        }
                }
                skip = sadSkip <= threshold;
                // Here intra means coding against pred alone, dropping the stored residual. It
                // must win by more than half the threshold.
                intraMb = !skip && sadPred + threshold / 2 < sadSkip;
            }

            Codes codes[6];
            int cbp = 0;
            int coef[6][64] = {};
            if (!skip) {
                for (int b = 0; b < 6; ++b) {
                    const Where p = BlockWhere(width_, mx, my, b);
                    const std::uint8_t* t = PlaneOf(target, p.plane) + p.offset;
                    const std::uint8_t* pp = PlaneOf(pred, p.plane) + p.offset;
                    const int* rq = residPlane(p.plane) + p.offset;
                    int in[64];
                    double f[64];
                    for (int i = 0; i < 64; ++i) {
                        const int k = (i >> 3) * p.stride + (i & 7);
                        in[i] = t[k] - pp[k] - (intraMb ? 0 : rq[k]);
                    }
                    Dct(in, f);
                    // The multiplier is passed as 0, so it has no effect in enhancement layers.
                    Quantise(f, 0, b < 4 ? lumaMatrix : chromaMatrix, b < 4 ? lumaShift : 1, 0, &codes[b], coef[b]);
                    if (!codes[b].empty())
                        cbp |= 32 >> b;
                }
                // Intra pictures signal the luma pattern with at least one
                // block: block 3 then carries a zero DC, the same as nothing.
                if (intra && cbp && !(cbp >> 2)) {
                    cbp |= 4;
                    codes[3] = {{0, 0}};
                }
                // Nothing coded against pred plus residual equals a skip. With intraMb set it does
                // not: the macroblock must still be signalled so that the residual is left out.
                if (cbp == 0 && !intraMb)
                    skip = true;
            }

            if (intra) {
                if (cbp == 0) {
                    w.Put(1, 1);
                } else {
                    w.Put(0, 1);
                    // Intra pictures need no intra flag, so three pattern bits go in here; the bit
                    // of block 3 is sent again with the luma pattern.
                    w.InterMbType(cbp & 7);
                    w.InterLuma(cbp >> 2);
                }
            } else if (skip) {
                w.Put(1, 1);
            } else {
                w.Put(0, 1);
                w.InterMbType((intraMb ? 4 : 0) | (cbp & 3));
                if (intraMb)
                    w.IntraLuma(cbp >> 2);
                else
                    w.InterLuma(cbp >> 2);
            }
            ++(skip || (intra && cbp == 0) ? stats_.layerSkippedMbs
                                           : (intraMb ? stats_.layerIntraMbs : stats_.layerInterMbs));

            for (int b = 0; b < 6; ++b) {
                const Where p = BlockWhere(width_, mx, my, b);
                const std::uint8_t* pp = PlaneOf(pred, p.plane) + p.offset;
                std::uint8_t* o0 = PlaneOf(c0, p.plane) + p.offset;
                std::uint8_t* o1 = PlaneOf(c1, p.plane) + p.offset;
                int* rq = residPlane(p.plane) + p.offset;
                // Enhancement blocks use the inter table even in intra pictures.
                if (!codes[b].empty())
                    w.Coefficients(codes[b], false);
                const bool dcCoded = !codes[b].empty() && codes[b][0].first == 0;
                // A lone DC skips the transform. d then holds its level, which is the change per
                // sample.
                const bool transformed = !codes[b].empty() && !(codes[b].size() == 1 && dcCoded);
                if (codes[b].empty())
                    ++stats_.uncodedBlocks;
                else
                    ++(transformed ? stats_.transformedBlocks : stats_.dcOnlyBlocks);
                int r[64];
                if (transformed) {
                    Idct(coef[b], r);
                    // r holds samples by now, so this leaves the block's top left sample at the
                    // prediction; it does not remove the DC.
                    if (s_.variantA && !intra && intraMb)
                        r[0] = 0;
                }
                const int d = dcCoded ? codes[b][0].second : 0;
                for (int i = 0; i < 64; ++i) {
                    const int k = (i >> 3) * p.stride + (i & 7);
                    const int P = pp[k];
                    const int s = transformed ? r[i] : d;
                    int v0, v1;
                    if (intra) {
                        // Values outside -128 to 127 wrap, so 200 is stored as -56, while this
                        // picture still uses 200. Uncoded blocks store 0, which clears the
                        // residual of the previous intra picture.
                        rq[k] = static_cast<std::int8_t>(s);   // kept as a signed byte
                        v0 = P + (s >> 1);
                        v1 = P + s;
                    } else if (intraMb) {
                        // In inter pictures a block with only a DC adds nothing; d is ignored in
                        // this branch and the next.
                        v0 = transformed ? P + (s >> 1) : P;
                        v1 = transformed ? P + s : P;
                    } else {
                        // With pred 100, a stored residual of 6 and s -2, e is 4: c0 gets 102 and
                        // c1 104. The residual itself stays unchanged until the next intra
                        // picture.
                        const int e = transformed ? s + rq[k] : rq[k];
                        v0 = P + (e >> 1);
                        v1 = P + e;
                    }
                    o0[k] = static_cast<std::uint8_t>(Pixel(v0));
                    o1[k] = static_cast<std::uint8_t>(Pixel(v1));
                }
            }
        }
    }
}

// Returns an empty payload, with counters and references untouched, when the settings are invalid
// or the frame's size or planes do not fit.
std::vector<std::uint8_t> Encoder::Encode(const Image& frame, bool forceIntra) {
    if (!valid_)
        return {};
    const int scale = s_.layers > 1 ? 2 : 1;
    if (frame.width != width_ * scale || frame.height != height_ * scale ||
        frame.y.size() != static_cast<std::size_t>(frame.width) * frame.height ||
        frame.cb.size() != static_cast<std::size_t>(frame.width / 2) * (frame.height / 2) ||
        frame.cr.size() != frame.cb.size())
        return {};
    // With an interval of 15, frames 0, 15 and 30 are intra. The last test forces an intra picture
    // while there is none to predict from.
    const bool intra = forceIntra || frameNumber_ % s_.keyInterval == 0 || stats_.intraPictures == 0;

    // The four sample phases of the double-size frame.
    Image phase[4];
    if (scale == 1) {
        phase[0] = frame;
    } else {
        for (int k = 0; k < 4; ++k) {
            // Bit 0 of k selects odd columns and bit 1 odd rows: the sample at column 5, row 2
            // goes to phase 1 at column 2, row 1.
            const int dy = k >> 1, dx = k & 1;
            phase[k] = MakeImage(width_, height_);
            for (int y = 0; y < height_; ++y)
                for (int x = 0; x < width_; ++x)
                    phase[k].y[y * width_ + x] = frame.y[(2 * y + dy) * frame.width + 2 * x + dx];
            const int cw = width_ / 2, fcw = frame.width / 2;
            for (int y = 0; y < height_ / 2; ++y)
                for (int x = 0; x < cw; ++x) {
                    phase[k].cb[y * cw + x] = frame.cb[(2 * y + dy) * fcw + 2 * x + dx];
                    phase[k].cr[y * cw + x] = frame.cr[(2 * y + dy) * fcw + 2 * x + dx];
                }
        }
    }

    Writer w;
    w.stats = &stats_;
    const bool wide = width_ == 336;
    // All layers of a frame carry the same number, of which the header keeps the low four bits.
    const int seq = frameNumber_;
    w.Header(seq, intra, s_.quant, wide, s_.layers, 0);
    // Must come before the layers below, which read recon_.base.
    EncodePicture(w, phase[0], intra, false, baseRef_, recon_.base, nullptr);
    w.EndMarker();
    if (s_.layers > 1) {
        w.Header(seq, intra, s_.quant, wide, s_.layers, 1);
        EncodeEnhancement(w, phase[1], intra, recon_.base, resid1_, recon_.composition[0], recon_.composition[1]);
        w.EndMarker();
    }
    if (s_.layers == 4) {
        w.Header(seq, intra, s_.quant, wide, s_.layers, 2);
        // This layer has its own reference picture. The base reconstruction is passed only as the
        // source for a copy layer.
        EncodePicture(w, phase[2], intra, true, layer2Ref_, recon_.layer2, &recon_.base);
        w.EndMarker();
        w.Header(seq, intra, s_.quant, wide, s_.layers, 3);
        EncodeEnhancement(w, phase[3], intra, recon_.layer2, resid3_, recon_.composition[2], recon_.composition[3]);
        w.EndMarker();
    }
    // The enhancement adds coded chroma differences to the neutral prediction, so chroma has to be
    // reset here as well. The compositions are not used for prediction.
    if (s_.decoder.monochrome && s_.layers > 1)
        for (int k = 0; k < s_.layers; ++k) {
            std::fill(recon_.composition[k].cb.begin(), recon_.composition[k].cb.end(), 128);
            std::fill(recon_.composition[k].cr.begin(), recon_.composition[k].cr.end(), 128);
        }

    // Bytes 4-5 reading 80 00 mark an empty frame: shift the stream by
    // leading zero bits until they do not.
    std::vector<std::uint8_t> out;
    for (int lead = 0; lead < 8; ++lead) {
        // Rounded up to whole bytes, with zero bits filling the end. One leading bit is enough to
        // break the mark: the 1 that made byte 4 read 80 moves to its 0x40 position.
        out.assign((lead + w.bits.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < w.bits.size(); ++i)
            if (w.bits[i])
                out[(lead + i) >> 3] |= static_cast<std::uint8_t>(0x80 >> ((lead + i) & 7));
        if (!(out.size() >= 6 && out[4] == 0x80 && out[5] == 0x00))
            break;
    }
    // Trailer word, little-endian: bits 25-26 give the height.
    out.push_back(0);
    out.push_back(0);
    out.push_back(0);
    // The last byte holds bits 24-31, so the shift by one puts the code in bits 25-26: height 272
    // has code 3 and gives 6.
    out.push_back(static_cast<std::uint8_t>(HeightCode(height_) << 1));

    // Counters advance only for a finished frame, so a refused one does not use up a number or
    // shift the key frames.
    ++frameNumber_;
    ++stats_.frames;
    ++(intra ? stats_.intraPictures : stats_.interPictures);
    lastIntra_ = intra;
    return out;
}

} // namespace smallenc
