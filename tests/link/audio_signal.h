/*
 * Makes repeatable 8 kHz test audio and scores a second signal against a reference. A seeded
 * generator supplies both the syllable parameters and the noise; resonators shape the sound in
 * double precision, and the whole signal is scaled to 16 bits only at the end. All draws share one
 * sequence, so adding, dropping or reordering one changes everything after it for the same seed.
 */
#pragma once
// Speech-like test signal at 8 kHz: syllables of a voiced source (a glottal
// pulse train with gliding pitch through three gliding formant resonators)
// or of hiss, with onsets and decays, separated by near-silent pauses.
// Deterministic for a given seed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace audiotest {

class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : m_s(seed * 2654435761u + 1) {}
    std::uint32_t next() { return m_s = m_s * 1664525u + 1013904223u; }
    // Takes the upper 24 of the 32 bits, as the low bits of such a generator repeat soonest. The
    // largest result is (2^24 - 1) / 2^24, so 1 is not reached.
    double uniform() { return (next() >> 8) / 16777216.0; }  // [0, 1)
    double noise() { return 2.0 * uniform() - 1.0; }          // [-1, 1)

private:
    std::uint32_t m_s;
};

struct Resonator {
    double y1 = 0, y2 = 0;
    double step(double x, double freq, double bw) {
        // Pole radius from the bandwidth: 80 Hz gives exp(-0.0314), about 0.969. A positive
        // bandwidth keeps it below 1 and the filter stable.
        const double r = std::exp(-M_PI * bw / 8000.0);
        const double c = 2.0 * r * std::cos(2.0 * M_PI * freq / 8000.0);
        const double y = (1.0 - r) * x + c * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// count samples with peaks near peak (at most 32,767).
inline std::vector<std::int16_t> speechLike(int count, double peak, std::uint32_t seed = 1) {
    Lcg rng(seed);
    std::vector<double> v(count, 0.0);
    Resonator f1, f2, f3, hiss;
    double phase = 0;
    int pos = 0;
    while (pos < count) {
        const int len = 800 + static_cast<int>(rng.uniform() * 1600);  // 0.1-0.3 s
        const bool voiced = rng.uniform() < 0.75;
        const double p0 = 90 + rng.uniform() * 160, p1 = 90 + rng.uniform() * 160;
        const double a0 = 300 + rng.uniform() * 500, a1 = 300 + rng.uniform() * 500;
        const double b0 = 900 + rng.uniform() * 1400, b1 = 900 + rng.uniform() * 1400;
        const double gain = 0.3 + 0.7 * rng.uniform();
        for (int i = 0; i < len && pos < count; ++i, ++pos) {
            const double t = double(i) / len;
            const double env = gain * std::min(1.0, t * 8) * std::pow(1.0 - t, 0.7);
            double s;
            if (voiced) {
                // Counts pitch cycles: 100 Hz adds 0.0125 a sample, so a pulse comes every 80
                // samples. Subtracting 1 keeps the fraction, and below 250 Hz one subtraction is
                // enough.
                phase += (p0 + (p1 - p0) * t) / 8000.0;
                double pulse = 0;
                if (phase >= 1.0) {
                    phase -= 1.0;
                    pulse = 1.0;
                }
                double src = pulse + 0.02 * rng.noise();
                s = f1.step(src, a0 + (a1 - a0) * t, 80) * 1.0 +
                    f2.step(src, b0 + (b1 - b0) * t, 120) * 0.5 + f3.step(src, 2600, 200) * 0.2;
            } else {
                s = hiss.step(rng.noise(), 2200 + 800 * t, 900) * 0.3;
            }
            v[pos] = env * s;
        }
        // a pause with room noise
        const int gap = 200 + static_cast<int>(rng.uniform() * 1200);
        for (int i = 0; i < gap && pos < count; ++i, ++pos)
            v[pos] = 0.0005 * rng.noise();
    }
    // Nonzero start, so an all-zero signal is not divided by zero below.
    double maxAbs = 1e-9;
    for (double s : v)
        maxAbs = std::max(maxAbs, std::abs(s));
    std::vector<std::int16_t> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(v[i] / maxAbs * peak, -32768.0, 32767.0)));
    return out;
}

// Signal-to-noise ratio of test against ref, in dB.
inline double snrDb(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test) {
    // Only the common length is compared. The floor on err keeps identical signals finite: sig =
    // 1e9 gives 180 dB.
    double sig = 0, err = 0;
    const size_t n = std::min(ref.size(), test.size());
    for (size_t i = 0; i < n; ++i) {
        sig += double(ref[i]) * ref[i];
        const double d = double(ref[i]) - test[i];
        err += d * d;
    }
    return 10.0 * std::log10(sig / std::max(err, 1e-9));
}

} // namespace audiotest
