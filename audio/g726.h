#pragma once
// ITU-T G.726 ADPCM for 2-, 3- and 4-bit codes (16, 24, 32 kbit/s).
//
// The per-sample coder works on the standard's 14-bit linear signal; the
// sample codings add the outside forms: G.711 mu-law or A-law codes with the
// synchronous coding adjustment on decoding, or 16-bit linear samples (the
// 14-bit signal times 4, saturated).
#include <cstdint>

#include "audio/g726_state.h"

enum G726SampleCoding {
    kG726MuLaw = 1,
    kG726ALaw = 2,
    kG726Linear16 = 3,
};

// The standard's reset state: yl 34,816, yu 544, dq and sr the floating
// form of zero (32), everything else 0.
void G726ResetState(G726State& s);

// Core steps on the 14-bit signal. bits is 2, 3 or 4 (anything else is
// treated as 4); the code is masked to bits.
int G726EncodeLinear14(G726State& s, int sl, int bits);
int G726DecodeLinear14(G726State& s, int code, int bits);  // reconstructed signal

// Per-sample coder with an outside coding (G726SampleCoding).
// Encode: sample is a mu-law/A-law code or a 16-bit linear sample.
// Decode: returns a mu-law/A-law code or a 16-bit linear sample.
int G726EncodeSample(G726State& s, int sample, int coding, int bits);
int G726DecodeSample(G726State& s, int code, int coding, int bits);

// 32 kbit/s block coder: 4-bit codes, the first of each byte in the low
// nibble; samples are 16-bit little-endian.
class G726Coder32 {
public:
    G726Coder32();

    // Reset state; blocks of blockSize code bytes from now on.
    void Init(int blockSize);
    // Decodes exactly one block (block-size bytes of in) into 4 x block size
    // bytes of out; returns the bytes written (0 before Init).
    int Decode(const unsigned char* in, unsigned char* out);
    // Encodes length bytes of samples (pairs of samples, a trailing part of
    // a pair is ignored); returns the code bytes written (length / 4).
    int Encode(const unsigned char* samples, unsigned char* out, int length);
    void Clear();
    void Release();

    int BlockSize() const { return m_blockSize; }

private:
    std::int32_t m_blockSize = 0;
    std::int32_t m_count = 0;
    G726State m_state;
};
