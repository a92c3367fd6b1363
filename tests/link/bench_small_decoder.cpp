// Decode speed of the small-stream decoder per frame, on streams made by the
// encoder of tools/smallenc.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "live/small_decoder.h"
#include "tools/smallenc/small_encoder.h"

namespace {

// The picture depends on nothing but its arguments, so each run encodes the same frames. Luma
// mixes a gradient, moving blocks and a fine x * y texture, and `t` shifts the pattern so that
// inter frames have changes to code.
smallenc::Image Frame(int w, int h, int t) {
    smallenc::Image im = smallenc::MakeImage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Blocks are 40 pixels wide and 30 high in three brightness steps, moving 7 pixels
            // left per frame: at y = 0, x = 33 is in block 0 for t = 0 and in block 1 for t = 1,
            // as 40 / 40 = 1.
            const int box = ((x + 7 * t) / 40 + y / 30) % 3;
            im.y[y * w + x] = static_cast<std::uint8_t>((x + 2 * y + 3 * t + box * 50 + ((x * y) % 11) * 4) & 255);
        }
    for (std::size_t i = 0; i < im.cb.size(); ++i) {
        im.cb[i] = static_cast<std::uint8_t>(100 + (i + t) % 50);
        im.cr[i] = static_cast<std::uint8_t>(140 - (i / 160 + t) % 40);
    }
    return im;
}

// One group of pictures: an intra frame and the inter frames after it.
std::vector<std::vector<std::uint8_t>> Stream(bool variantA, int layers, int key) {
    smallenc::Settings s;
    s.variantA = variantA;
    s.layers = layers;
    s.keyInterval = key;
    s.quant = 3;
    smallenc::Encoder enc(320, 240, s);
    // With more than one layer the source pictures are 640x480, although the encoder is still
    // created with 320x240.
    const int scale = layers > 1 ? 2 : 1;
    std::vector<std::vector<std::uint8_t>> frames;
    for (int t = 0; t < key; ++t)
        frames.push_back(enc.Encode(Frame(320 * scale, 240 * scale, t)));
    return frames;
}

// Arguments: variant (1 = A), layers, frames per intra picture, full size.
void BM_SmallDecode(benchmark::State& state) {
    const bool variantA = state.range(0) != 0;
    const int layers = static_cast<int>(state.range(1));
    const int key = static_cast<int>(state.range(2));
    const int fullSize = static_cast<int>(state.range(3));
    // The whole group is encoded before the timed loop, so encoder time stays out of the result.
    const auto frames = Stream(variantA, layers, key);
    SmallDecInit(480, 272);
    SmallDecSetOption(0, 5, 3);
    std::vector<std::uint8_t> out(kSmallDecMaxOutputBytes);
    std::size_t i = 0, bytes = 0;
    for (auto _ : state) {
        // The index wraps to the intra frame after the last inter frame, so each inter frame
        // follows its predecessor: with 15 frames, iteration 15 decodes frame 0 again.
        const auto& f = frames[i++ % frames.size()];
        const int r = SmallDecDecode(f.data(), static_cast<int>(f.size()), out.data(), 0, fullSize, 0, 0, variantA);
        benchmark::DoNotOptimize(r);
        if (r <= 0)
            state.SkipWithError("decode failed");
        // Counts compressed input, so the reported byte rate is stream data and not decoded
        // pixels.
        bytes += f.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    SmallDecRelease();
}

BENCHMARK(BM_SmallDecode)
    ->ArgNames({"variantA", "layers", "key", "full"})
    ->Args({1, 1, 1, 0})
    ->Args({1, 1, 15, 0})
    ->Args({0, 1, 15, 0})
    ->Args({1, 2, 15, 1})
    ->Args({1, 4, 15, 1})
    ->Args({0, 4, 15, 1})
    ->Args({1, 4, 15, 0})
    ->Unit(benchmark::kMicrosecond);

} // namespace
