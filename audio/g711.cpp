#include "audio/g711.h"

namespace {

// Segment of a biased magnitude: the number of bits above the lowest
// segment's limit (lowestBits), 8 or more when beyond the last segment.
int Segment(int biased, int lowestBits) {
    int seg = 0;
    for (int v = biased >> lowestBits; v != 0; v >>= 1)
        ++seg;
    return seg;
}

unsigned char Mulaw16(int sample) {
    int mask = 0xFF;
    int mag = sample;
    if (sample < 0) {
        mag = -sample;
        mask = 0x7F;
    }
    mag += 132;
    int seg = Segment(mag, 8);
    if (seg >= 8)
        return static_cast<unsigned char>(0x7F ^ mask);
    return static_cast<unsigned char>(((seg << 4) | ((mag >> (seg + 3)) & 0x0F)) ^ mask);
}

} // namespace

unsigned char LinearToUlaw(short sample) {
    int v = sample >> 2;
    int mask = 0xFF;
    if (v < 0) {
        v = -v;
        mask = 0x7F;
    }
    if (v > 8159)
        v = 8159;
    v += 33;
    int seg = Segment(v, 6);
    if (seg >= 8)
        return static_cast<unsigned char>(0x7F ^ mask);
    return static_cast<unsigned char>(((seg << 4) | ((v >> (seg + 1)) & 0x0F)) ^ mask);
}

short UlawToLinear(unsigned char code) {
    int u = ~code & 0xFF;
    int t = (((u & 0x0F) << 3) + 132) << ((u & 0x70) >> 4);
    return static_cast<short>((u & 0x80) ? 132 - t : t - 132);
}

void LinearToMulaw(const short* in, unsigned char* out, int count) {
    // Forward order: byte i never lies beyond sample i, so in place is safe.
    for (int i = 0; i < count; ++i) {
        short v = in[i];
        out[i] = Mulaw16(v);
    }
}

void MulawToLinear(const unsigned char* in, short* out, int count) {
    // Backward order for in-place use (sample i covers bytes 2i and 2i+1).
    for (int i = count - 1; i >= 0; --i)
        out[i] = UlawToLinear(in[i]);
}
