/*
 * Converts 800-sample frames to and from 2-bit codes, going through a work window of 32 kept
 * samples followed by 800 new ones. Filtering or copying starts among the kept samples, and the
 * window's last 32 become the next frame's history, so frames join without a gap when state and
 * history pass unchanged from call to call.
 */
#include "audio/g726_frame.h"

#include <algorithm>
#include <cstring>

#include "audio/g711.h"
#include "audio/g726.h"

const std::int16_t kG726HalfBandTaps[32] = {
    0, -7, 0, 68, 0, -211, 0, 466, 0, -890, 0, 1622, 0, -3183, 0, 10328,
    16381, 10328, 0, -3183, 0, 1622, 0, -890, 0, 466, 0, -211, 0, 68, 0, -7,
};

namespace {

bool IsMulaw(char law) { return law == 'u' || law == 'U'; }

std::int16_t Saturate16(std::int64_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

// Reads 32 samples from w, so a start up to place 800 stays inside the window.
std::int16_t Filter(const std::int16_t* w) {
    std::int64_t sum = 0;
    for (int j = 0; j < 32; ++j)
        sum += static_cast<std::int64_t>(kG726HalfBandTaps[j]) * w[j];
    return Saturate16(sum >> 15);
}

} // namespace

int G726DecodeFrame16(G726State& state, std::int16_t history[kG726FrameHistory], int raw,
                      char law, const unsigned char* in, short* out, int nbytes) {
    if (!history || !in || !out)
        return 0;
    // A larger frame would run past the work window: decode one frame's worth.
    const int maxBytes = raw ? kG726DirectFrameBytes : kG726InterpFrameBytes;
    const int n = std::clamp(nbytes, 0, maxBytes);

    std::int16_t w[kG726FrameWindow] = {};
    std::memcpy(w, history, sizeof(std::int16_t) * kG726FrameHistory);
    std::int16_t* fresh = w + kG726FrameHistory;
    for (int k = 0; k < n * 4; ++k) {
        const int code = (in[k >> 2] >> (2 * (k & 3))) & 3;
        // Saturated: a plain doubling would wrap the loudest signals.
        const std::int16_t v = Saturate16(2 * G726DecodeLinear14(state, code, 2));
        // When interpolating, the zero places halve the filter's gain, which the doubling above
        // restores. k = 3 fills place 7 and leaves place 6 at 0.
        if (raw)
            fresh[k] = v;
        else
            fresh[2 * k + 1] = v;  // the even place of the pair stays 0
    }

    std::int16_t pcm[kG726FrameSamples];
    if (raw) {
        std::memcpy(pcm, w, sizeof pcm);
    } else {
        for (int i = 0; i < kG726FrameSamples; ++i)
            pcm[i] = Filter(w + i);
    }
    std::memcpy(history, w + kG726FrameSamples, sizeof(std::int16_t) * kG726FrameHistory);

    if (IsMulaw(law))
        LinearToMulaw(pcm, reinterpret_cast<unsigned char*>(pcm), kG726FrameSamples);
    std::memcpy(out, pcm, kG726FrameOutputBytes);
    return raw ? n * 4 : n * 8;
}

int G726EncodeFrame16(G726State& state, std::int16_t window[kG726FrameWindow], int raw,
                      char law, const unsigned char* in, unsigned char* out, int nbytes) {
    const bool mulaw = IsMulaw(law);
    const int need = mulaw ? kG726FrameSamples : kG726FrameOutputBytes;
    if (!window || !in || !out || nbytes < need)
        return 0;
    std::int16_t* fresh = window + kG726FrameHistory;
    if (mulaw)
        MulawToLinear(in, fresh, kG726FrameSamples);
    else
        std::memcpy(fresh, in, kG726FrameOutputBytes);

    int written = 0;
    int acc = 0;
    int accBits = 0;
    // The first code lands in the lowest bits: codes 1, 2, 3, 0 give 1 + 8 + 48 = 57.
    auto put = [&](int code) {
        acc |= code << accBits;
        accBits += 2;
        if (accBits == 8) {
            out[written++] = static_cast<unsigned char>(acc);
            acc = 0;
            accBits = 0;
        }
    };
    // Direct mode starts at the kept samples, which causes the 32-sample lag; the last 32 new ones
    // wait for the next frame.
    if (raw) {
        for (int k = 0; k < kG726FrameSamples; ++k)
            put(G726EncodeLinear14(state, window[k] >> 1, 2));
    } else {
        // The filter runs at every second place only, so 800 samples give 400 codes, or 100 bytes.
        for (int k = 0; k < kG726FrameSamples / 2; ++k)
            put(G726EncodeLinear14(state, Filter(window + 2 * k + 1), 2));
    }
    std::memmove(window, window + kG726FrameSamples, sizeof(std::int16_t) * kG726FrameHistory);
    return written;
}
