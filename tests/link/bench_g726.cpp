// Decoding speed in frames of 800 samples (0.1 s of audio) per second: our
// decoders beside spandsp's and FFmpeg's on the same code bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/g726.h"
#include "audio/g726_24.h"
#include "audio/sonrel.h"
#include "tests/link/audio_signal.h"
#include "tests/link/ffmpeg_ref.h"
#include "tests/link/spandsp_ref.h"

namespace {

constexpr int kFrames = 50;

// kFrames frames of codes at the given width, LSB first, from FFmpeg's encoder.
const std::vector<std::uint8_t>& stream(int bits) {
    // Indexed directly by code width, so widths up to 4 fit and slots 0 and 1 stay unused. An
    // empty slot means not encoded yet.
    static std::vector<std::uint8_t> s[5];
    if (s[bits].empty())
        s[bits] = audiotest::FfG726(bits, true).encode(audiotest::speechLike(800 * kFrames, 20000, 5));
    return s[bits];
}

// 200, 300 or 400 bytes for 2, 3 or 4 bits; 800 samples always fill whole bytes.
int frameBytes(int bits) { return 800 * bits / 8; }

// One iteration is one frame, so 1,000 frames/s means 100 times real time.
void report(benchmark::State& state) {
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Ours(benchmark::State& state) {
    const int bits = int(state.range(0));
    const auto& data = stream(bits);
    const int fb = frameBytes(bits);
    CSonrel sonrel;
    G726Codec24 codec24;
    G726Coder32 coder32;
    // Only the 4-bit branch uses this coder, and it needs the frame size before the loop.
    coder32.Init(fb);
    short out[800];
    unsigned char outBytes[1600];
    int f = 0;
    for (auto _ : state) {
        // The cast only satisfies the decoders' parameter types: the bytes are shared by all three
        // benchmarks and must not be changed. At 3 bits, frame 51 wraps to index 1, offset 300.
        auto* in = const_cast<unsigned char*>(data.data()) + (f++ % kFrames) * fb;
        if (bits == 2)
            sonrel.Decode_Frame(1, 0, in, out, fb);
        else if (bits == 3)
            codec24.Decode(in, fb, out, 800);
        else
            coder32.Decode(in, outBytes);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(outBytes);
    }
    report(state);
}

void BM_Spandsp(benchmark::State& state) {
    const int bits = int(state.range(0));
    const auto& data = stream(bits);
    const int fb = frameBytes(bits);
    // The rate follows from the width, 3 bits x 8000 = 24000 bit/s, and the packing must match the
    // LSB-first stream.
    g726_state_t* s = g726_init(nullptr, bits * 8000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
    std::int16_t out[800];
    int f = 0;
    for (auto _ : state) {
        g726_decode(s, out, data.data() + (f++ % kFrames) * fb, fb);
        benchmark::DoNotOptimize(out);
    }
    g726_free(s);
    report(state);
}

void BM_Ffmpeg(benchmark::State& state) {
    const int bits = int(state.range(0));
    const auto& data = stream(bits);
    const int fb = frameBytes(bits);
    audiotest::FfG726 dec(bits, false);
    std::vector<std::int16_t> out;
    // clear() keeps this capacity, so an 800-sample frame needs no allocation inside the timed
    // loop.
    out.reserve(1600);
    int f = 0;
    for (auto _ : state) {
        out.clear();
        dec.decodePacket(data.data() + (f++ % kFrames) * fb, fb, out);
        benchmark::DoNotOptimize(out.data());
    }
    report(state);
}

} // namespace

// Runs widths 2, 3 and 4. A width of 5 would index past the stream cache and fall into the 4-bit
// branch.
BENCHMARK(BM_Ours)->ArgName("bits")->DenseRange(2, 4);
BENCHMARK(BM_Spandsp)->ArgName("bits")->DenseRange(2, 4);
BENCHMARK(BM_Ffmpeg)->ArgName("bits")->DenseRange(2, 4);
