/*
 * Codes and decodes G.726 one sample at a time in fixed-point arithmetic. Both directions share
 * one path: Predict derives a signal estimate and a step scale from the state, the encoder
 * quantises the difference from that estimate, and Reconstruct turns the code back into a signal
 * and adapts the state. Adaptation depends on nothing but state and code, so two ends that start
 * from the same reset and see the same codes in order stay in step. Predict must come before
 * Reconstruct for a sample, because Reconstruct overwrites what Predict reads.
 */
#include "audio/g726.h"

#include <algorithm>
#include <bit>

#include "audio/g711.h"

namespace {

// Tables of one code width, indexed by the code. wi is W(I) in the scale
// factor's units (the standard's 12-bit value times 32), fi is F(I).
struct RateTables {
    int bits;
    const int* decision;  // quantiser decision levels of DLN, ascending
    int levels;           // number of decision levels
    bool zeroLevel;       // the quantiser has an interval mapped to -infinity
    const int* dqln;
    const int* wi;
    const int* fi;
};

// The tables mirror around the middle: a code and its complement share a magnitude and differ in
// sign, as codes 1 and 6 do at 3 bits (both 135).
constexpr int kDecision16[] = {261};
constexpr int kDqln16[] = {116, 365, 365, 116};
constexpr int kWi16[] = {-704, 14048, 14048, -704};
constexpr int kFi16[] = {0, 7, 7, 0};

constexpr int kDecision24[] = {8, 218, 331};
constexpr int kDqln24[] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
constexpr int kWi24[] = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
constexpr int kFi24[] = {0, 1, 2, 7, 7, 2, 1, 0};

constexpr int kDecision32[] = {-124, 80, 178, 246, 300, 349, 400};
constexpr int kDqln32[] = {-2048, 4, 135, 213, 273, 323, 373, 425,
                           425, 373, 323, 273, 213, 135, 4, -2048};
constexpr int kWi32[] = {-384, 576, 1312, 2048, 3584, 6336, 11360, 35904,
                         35904, 11360, 6336, 3584, 2048, 1312, 576, -384};
constexpr int kFi32[] = {0, 0, 0, 1, 1, 1, 3, 7, 7, 3, 1, 1, 1, 0, 0, 0};

constexpr RateTables kRate16{2, kDecision16, 1, false, kDqln16, kWi16, kFi16};
constexpr RateTables kRate24{3, kDecision24, 3, true, kDqln24, kWi24, kFi24};
constexpr RateTables kRate32{4, kDecision32, 7, true, kDqln32, kWi32, kFi32};

const RateTables& TablesFor(int bits) {
    switch (bits) {
    case 2: return kRate16;
    case 3: return kRate24;
    default: return kRate32;
    }
}

int Saturate16(int v) { return std::clamp(v, -32768, 32767); }

int BitLength(int v) { return std::bit_width(static_cast<unsigned>(v)); }

// 11-bit floating form of a magnitude (sign added by the caller).
int FloatMagnitude(int mag) {
    if (mag == 0)
        return 32;
    int exp = BitLength(mag);
    return (exp << 6) + ((mag << 6) >> exp);
}

// FMULT: coefficient (Q14) times a value in floating form.
int Fmult(int an, int srn) {
    int anS = an < 0 ? 1 : 0;
    int anMag = anS ? (-(an >> 2)) & 8191 : an >> 2;
    int anExp = BitLength(anMag);
    int anMant = anMag ? (anMag << 6) >> anExp : 32;
    int srS = (srn >> 10) & 1;
    int srExp = (srn >> 6) & 15;
    int srMant = srn & 63;
    int wMant = (srMant * anMant + 48) >> 4;
    int wExp = srExp + anExp;
    int wMag = wExp <= 26 ? (wMant << 7) >> (26 - wExp) : ((wMant << 7) << (wExp - 26)) & 32767;
    return (srS ^ anS) ? -wMag : wMag;
}

struct Prediction {
    int se;   // signal estimate
    int sez;  // its zero-predictor part
    int y;    // quantiser scale factor
};

Prediction Predict(const G726State& s) {
    int sezi = 0;
    for (int n = 0; n < 6; ++n)
        sezi += Fmult(s.b[n], s.dq[n]);
    sezi = static_cast<std::int16_t>(sezi);
    int sei = static_cast<std::int16_t>(sezi + Fmult(s.a[1], s.sr[1]) + Fmult(s.a[0], s.sr[0]));

    // MIX of the unlocked and locked scale factors.
    int al = s.ap >= 256 ? 64 : s.ap >> 2;
    // yl carries 6 more fraction bits than yu. al runs from 0 (all locked) to 64 (all unlocked),
    // and the product is shifted as a magnitude so that it truncates toward zero.
    int yl6 = s.yl >> 6;
    int dif = s.yu - yl6;
    int prod = dif >= 0 ? (dif * al) >> 6 : -((-dif * al) >> 6);
    return {sei >> 1, sezi >> 1, yl6 + prod};
}

// Works on logarithms: dl is log2 of the magnitude with 7 fraction bits, and subtracting the scale
// replaces a division. With the 4-bit tables, d = 10 and y = 544 give dl = 416 and dln = 280,
// which passes four levels: code 4, or 15 - 4 = 11 for d = -10.
int Quantize(int d, int y, const RateTables& t) {
    int dqm = std::min(d < 0 ? -d : d, 32767);
    int exp = dqm ? BitLength(dqm) - 1 : 0;
    int dl = (exp << 7) + (((dqm << 7) >> exp) & 127);
    int dln = dl - (y >> 2);
    int i = 0;
    while (i < t.levels && dln >= t.decision[i])
        ++i;
    int top = 2 * t.levels + 1;
    if (d < 0)
        return top - i;
    if (i == 0 && t.zeroLevel)
        return top;  // the positive side has no zero code
    return i;
}

// Undoes Quantize's logarithm. Code 4 at y = 544 gives dql = 273 + 136 = 409, so dex 3, dqt 153
// and a magnitude of 9. An entry of -2048 gives 0, since y is at most 5120 and adds no more than
// 1280.
int ReconstructMagnitude(int dqln, int y) {
    int dql = dqln + (y >> 2);
    if (dql < 0)
        return 0;
    int dex = (dql >> 7) & 15;
    int dqt = 128 + (dql & 127);
    return (dqt << 7) >> (14 - dex);
}

// Reconstructs the code, adapts the state and returns the reconstructed
// signal.
int Reconstruct(G726State& s, int code, const Prediction& p, const RateTables& t) {
    const int dqs = (code >> (t.bits - 1)) & 1;
    const int dqMag = ReconstructMagnitude(t.dqln[code], p.y);
    const int dq = dqs ? -dqMag : dqMag;
    const int sr = p.se + dq;
    const int dqsez = dq + p.sez;
    const int y = p.y;

    // Transition detector, on the delayed tone flag and locked scale factor.
    int ylint = s.yl >> 15;
    // The threshold is three quarters of the locked scale in linear form, capped for large yl.
    // After reset, yl = 34816 gives (32 + 2) << 1 = 68 and a dqthr of 51.
    int ylfrac = (s.yl >> 10) & 31;
    int thr1 = (32 + ylfrac) << ylint;
    int thr2 = ylint > 9 ? 31 << 10 : thr1;
    int dqthr = (thr2 + (thr2 >> 1)) >> 1;
    bool tr = s.td != 0 && dqMag > dqthr;

    // Scale factor adaptation.
    int yu = std::clamp(y + ((t.wi[code] - y) >> 5), 544, 5120);
    int yl = s.yl + yu + ((-s.yl) >> 6);

    // Predictor adaptation.
    int pk0 = dqsez < 0 ? 1 : 0;
    // A zero partial signal has no usable sign, so the sign-driven steps of a1 and a2 are skipped
    // and only their leakage acts.
    bool sigpk = dqsez == 0;
    int a1 = s.a[0];
    int a2 = s.a[1];
    int a2p = a2 - (a2 >> 7);
    if (!sigpk) {
        int fa1 = std::clamp(a1, -8191, 8191) << 2;
        int fa = (pk0 ^ s.pk[0]) ? fa1 : -fa1;
        a2p += (((pk0 ^ s.pk[1]) ? -16384 : 16384) + fa) >> 7;
    }
    // a2 is limited first because a1's limit depends on it; together they keep the pole predictor
    // stable. In Q14, 12288 is 0.75 and 15360 is 0.9375.
    a2p = std::clamp(a2p, -12288, 12288);
    int a1p = a1 - (a1 >> 8);
    if (!sigpk)
        a1p += (pk0 ^ s.pk[0]) ? -192 : 192;
    int a1ul = 15360 - a2p;
    a1p = std::clamp(a1p, -a1ul, a1ul);
    std::int16_t b[6];
    for (int n = 0; n < 6; ++n) {
        // Leakage applies regardless; the sign step needs a nonzero difference. s.dq still holds
        // the earlier differences here, so the history shift has to come later.
        int bn = s.b[n] - (s.b[n] >> 8);
        if (dqMag != 0)
            bn += (dqs ^ ((s.dq[n] >> 10) & 1)) ? -128 : 128;
        b[n] = static_cast<std::int16_t>(bn);
    }
    bool tdp = a2p < -11776;

    // Speed control.
    int fi = t.fi[code];
    // Averages of F(I) over about 32 and 128 samples. dml has two more fraction bits, hence dms <<
    // 2 in the comparison.
    int dms = s.dms + (((fi << 9) - s.dms) >> 5);
    int dml = s.dml + (((fi << 11) - s.dml) >> 7);
    int dif = (dms << 2) - dml;
    if (dif < 0)
        dif = -dif;
    // Steady input lets ap decay toward 0 and the locked scale; a small scale, diverging averages
    // or a tone pull it toward 512 and the unlocked one.
    bool ax = !(y >= 1536 && dif < (dml >> 3) && !tdp);
    int ap = s.ap + (ax ? (512 - s.ap) >> 4 : (-s.ap) >> 4);

    s.yu = static_cast<std::int16_t>(yu);
    s.yl = yl;
    s.dms = static_cast<std::int16_t>(dms);
    s.dml = static_cast<std::int16_t>(dml);
    // On a transition the predictor restarts from zero and ap jumps to 256, where Predict uses the
    // unlocked scale alone.
    if (tr) {
        s.a[0] = s.a[1] = 0;
        for (auto& bn : s.b)
            bn = 0;
        s.td = 0;
        s.ap = 256;
    } else {
        s.a[0] = static_cast<std::int16_t>(a1p);
        s.a[1] = static_cast<std::int16_t>(a2p);
        for (int n = 0; n < 6; ++n)
            s.b[n] = b[n];
        s.td = tdp ? 1 : 0;
        s.ap = static_cast<std::int16_t>(ap);
    }
    for (int n = 5; n > 0; --n)
        s.dq[n] = s.dq[n - 1];
    s.dq[0] = static_cast<std::int16_t>((dqs << 10) + FloatMagnitude(dqMag));
    int srs = sr < 0 ? 1 : 0;
    s.sr[1] = s.sr[0];
    s.sr[0] = static_cast<std::int16_t>((srs << 10) + FloatMagnitude(srs ? (-sr) & 32767 : sr));
    s.pk[1] = s.pk[0];
    s.pk[0] = static_cast<std::int16_t>(pk0);
    return sr;
}

// G.711 A-law on 16-bit samples (negative values in one's complement).
unsigned char AlawEncode16(int v) {
    int mask = 0xD5;
    if (v < 0) {
        mask = 0x55;
        v = -v - 1;
    }
    v = std::min(v, 32767);  // beyond the last segment: the largest code
    int seg = 0;
    for (int x = v >> 8; x != 0; x >>= 1)
        ++seg;
    int mant = (v >> (seg ? seg + 3 : 4)) & 0x0F;
    return static_cast<unsigned char>(((seg << 4) | mant) ^ mask);
}

int AlawDecode16(int code) {
    int a = (code ^ 0x55) & 0xFF;
    int i = (a & 0x0F) << 4;
    int seg = (a & 0x70) >> 4;
    i = seg ? (i + 0x108) << (seg - 1) : i + 8;
    return (a & 0x80) ? i : -i;
}

unsigned char MulawEncode16(int v) {
    short s = static_cast<short>(Saturate16(v));
    unsigned char c;
    LinearToMulaw(&s, &c, 1);
    return c;
}

// Codes in order of the signal value they stand for (most negative first).
int Ordered(int code, const RateTables& t) { return code ^ (1 << (t.bits - 1)); }

// Synchronous coding adjustment: re-quantise the PCM output and move it one
// step when it would not give the same code again.
int Synchronise(int sp, int code, const Prediction& p, const RateTables& t, bool alaw) {
    int lin = alaw ? AlawDecode16(sp) : UlawToLinear(static_cast<unsigned char>(sp));
    int id = Quantize((lin >> 2) - p.se, p.y, t);
    if (id == code)
        return sp;
    bool lower = Ordered(id, t) > Ordered(code, t);
    if (alaw) {
        int a = sp ^ 0x55;
        // With 0x55 undone, bit 7 marks positive values and the rest grows with magnitude. Steps
        // cross zero between 0x80 and 0x00 and stop at the two ends.
        if (a & 0x80) {
            if (lower)
                a = a == 0x80 ? 0x00 : a - 1;
            else
                a = a == 0xFF ? a : a + 1;
        } else {
            if (lower)
                a = a == 0x7F ? a : a + 1;
            else
                a = a == 0x00 ? 0x80 : a - 1;
        }
        return a ^ 0x55;
    }
    // Mu-law codes run against the signal: 0x80 is the largest positive, 0x00 the most negative.
    // 0xFF and 0x7F both mean zero, so crossing zero skips one of them.
    if (sp & 0x80) {
        if (lower)
            return sp == 0xFF ? 0x7E : sp + 1;
        return sp == 0x80 ? sp : sp - 1;
    }
    if (lower)
        return sp == 0x00 ? sp : sp - 1;
    return sp == 0x7F ? 0xFE : sp + 1;
}

} // namespace

void G726ResetState(G726State& s) {
    s = G726State{};
    // This is 64 * 544, so both scale factors start equal.
    s.yl = 34816;
    s.yu = 544;
    for (auto& v : s.dq)
        v = 32;
    for (auto& v : s.sr)
        v = 32;
}

int G726EncodeLinear14(G726State& s, int sl, int bits) {
    const RateTables& t = TablesFor(bits);
    Prediction p = Predict(s);
    int code = Quantize(sl - p.se, p.y, t);
    // The returned signal is not needed; the call keeps the encoder's state in step with the
    // decoder's.
    Reconstruct(s, code, p, t);
    return code;
}

int G726DecodeLinear14(G726State& s, int code, int bits) {
    const RateTables& t = TablesFor(bits);
    Prediction p = Predict(s);
    return Reconstruct(s, code & ((1 << t.bits) - 1), p, t);
}

int G726EncodeSample(G726State& s, int sample, int coding, int bits) {
    int sl;
    switch (coding) {
    case kG726MuLaw: sl = UlawToLinear(static_cast<unsigned char>(sample)) >> 2; break;
    case kG726ALaw: sl = AlawDecode16(sample & 0xFF) >> 2; break;
    default: sl = static_cast<std::int16_t>(sample) >> 2; break;
    }
    return G726EncodeLinear14(s, sl, bits);
}

int G726DecodeSample(G726State& s, int code, int coding, int bits) {
    const RateTables& t = TablesFor(bits);
    code &= (1 << t.bits) - 1;
    Prediction p = Predict(s);
    int sr = Reconstruct(s, code, p, t);
    switch (coding) {
    case kG726MuLaw: return Synchronise(MulawEncode16(sr * 4), code, p, t, false);
    // The lowest bit of the 14-bit signal is dropped for A-law, so sr = 5 gives 16, not 20.
    case kG726ALaw: return Synchronise(AlawEncode16((sr >> 1) * 8), code, p, t, true);
    default: return Saturate16(sr * 4);
    }
}

G726Coder32::G726Coder32() { G726ResetState(m_state); }

void G726Coder32::Init(int blockSize) {
    G726ResetState(m_state);
    m_blockSize = blockSize > 0 ? blockSize : 0;
}

int G726Coder32::Decode(const unsigned char* in, unsigned char* out) {
    if (!in || !out || m_blockSize <= 0)
        return 0;
    unsigned char* o = out;
    for (int i = 0; i < m_blockSize; ++i) {
        // Order matters: the low nibble came first in time, and a code adapts the state for the
        // next one.
        for (int code : {in[i] & 0x0F, in[i] >> 4}) {
            int v = G726DecodeSample(m_state, code, kG726Linear16, 4);
            *o++ = static_cast<unsigned char>(v & 0xFF);
            *o++ = static_cast<unsigned char>((v >> 8) & 0xFF);
        }
    }
    return static_cast<int>(o - out);
}

int G726Coder32::Encode(const unsigned char* samples, unsigned char* out, int length) {
    if (!samples || !out || length <= 0)
        return 0;
    int n = length / 4;
    for (int i = 0; i < n; ++i) {
        const unsigned char* p = samples + 4 * i;
        int s0 = static_cast<std::int16_t>(p[0] | (p[1] << 8));
        int s1 = static_cast<std::int16_t>(p[2] | (p[3] << 8));
        int lo = G726EncodeSample(m_state, s0, kG726Linear16, 4);
        int hi = G726EncodeSample(m_state, s1, kG726Linear16, 4);
        out[i] = static_cast<unsigned char>(lo | (hi << 4));
    }
    return n;
}

// Leaves the adaptation state and block size as they are; Init resets them.
void G726Coder32::Clear() { m_count = 0; }

void G726Coder32::Release() {}
