#pragma once
// Hand-made small-stream frames for the decoder suites: a bit writer that
// knows the frame layout, and the colour formula written out for checks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace smalltest {

class Bits {
public:
    void Put(std::uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            bits_.push_back(static_cast<std::uint8_t>((v >> i) & 1));
    }
    // "0101 1" style; spaces ignored.
    void Str(const std::string& s) {
        for (char c : s)
            if (c == '0' || c == '1')
                bits_.push_back(static_cast<std::uint8_t>(c - '0'));
    }
    void StartCode() { Put(1, 17); }
    void EndMarker() {
        StartCode();
        Put(0x40, 11);
    }
    // layers 1, 2 or 4; field = the layer's number.
    void Header(bool intra, int quant = 0, bool wide = false, int layers = 1, int field = 0, int seq = 0) {
        StartCode();
        Put(seq & 15, 4);
        Put(intra ? 1 : 0, 2);
        Put(0, 1);
        Put(1, 1);   // marker
        Put(quant & 7, 3);
        const int ll = layers == 1 ? 0 : (layers == 2 ? 1 : 2 | ((field >> 1) & 1));
        Put(((wide ? 1 : 0) << 3) | (ll << 1) | (layers == 1 ? 0 : (field & 1)), 4);
    }
    // Escape-coded coefficient.
    void Escape(int last, int run, int level) {
        Put(3, 7);
        Put(last, 1);
        const int mag = std::abs(level);
        Put(run ? 1 : 0, 1);
        Put(mag, 6);
        Put(level < 0 ? 1 : 0, 1);
        if (run)
            Put(run, 6);
    }
    // Packs the bits and appends the trailer word with the height code.
    std::vector<std::uint8_t> Finish(int heightCode = 0) const {
        std::vector<std::uint8_t> out;
        for (int lead = 0; lead < 8; ++lead) {
            out.assign((bits_.size() + lead + 7) / 8, 0);
            for (std::size_t i = 0; i < bits_.size(); ++i)
                if (bits_[i])
                    out[(i + lead) / 8] |= static_cast<std::uint8_t>(0x80 >> ((i + lead) % 8));
            if (!(out.size() >= 6 && out[4] == 0x80 && out[5] == 0))
                break;
        }
        out.insert(out.end(), {0, 0, 0, static_cast<std::uint8_t>((heightCode & 3) << 1)});
        return out;
    }

private:
    std::vector<std::uint8_t> bits_;
};

struct FlatMb {
    int y[4];   // luma blocks in decoding order: top-left, bottom-left, top-right, bottom-right
    int cb, cr;
};

// An intra macroblock whose six blocks are flat (no coefficients).
inline void FlatIntraMb(Bits& b, const FlatMb& mb) {
    b.Str("1 00000");   // chroma pattern 0, luma pattern 0
    for (int v : mb.y)
        b.Put(static_cast<std::uint32_t>(v), 8);
    b.Put(static_cast<std::uint32_t>(mb.cb), 8);
    b.Put(static_cast<std::uint32_t>(mb.cr), 8);
}

// A whole intra picture of flat macroblocks, mb(index) giving each one.
template <typename F>
void FlatIntraPicture(Bits& b, int mbCount, F mb) {
    for (int i = 0; i < mbCount; ++i)
        FlatIntraMb(b, mb(i));
}

inline int Chroma(int v) {
    const int c = static_cast<int>(std::trunc((v - 128) * 1.5));
    return std::clamp(c, -128, 127);
}

inline void Rgb(int y, int cb, int cr, int* r, int* g, int* b) {
    *r = std::clamp(y + static_cast<int>(std::trunc(1.4013377926421404 * Chroma(cr))), 0, 255);
    *g = std::clamp(y + static_cast<int>(std::trunc(-0.7136038186157518 * Chroma(cr))) +
                        static_cast<int>(std::trunc(-0.34441087613293053 * Chroma(cb))),
                    0, 255);
    *b = std::clamp(y + static_cast<int>(std::trunc(1.7734138972809665 * Chroma(cb))), 0, 255);
}

} // namespace smalltest
