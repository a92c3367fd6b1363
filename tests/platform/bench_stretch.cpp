// Stretching a converted camera picture into its tile, as the channel
// threads do for every drawn frame: a picture that was just written (warm)
// and one of many tiles' buffers that is not in the caches (cold).
#include <benchmark/benchmark.h>

#include <QImage>

#include <cstdint>
#include <vector>

#include "platform/stretch.h"

namespace {

QImage Picture(int w, int h, int seed) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = static_cast<std::uint32_t>((x * 7 + y * 13 + seed) * 2654435761u);
    }
    return img;
}

// Args: source width, height, tile width, height, pictures taken in turn.
void BM_Stretch(benchmark::State& state) {
    const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
    const QSize tile(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
    std::vector<QImage> pictures;
    for (int i = 0; i < state.range(4); ++i)
        pictures.push_back(Picture(sw, sh, i));
    QImage canvas(tile, QImage::Format_RGB32);
    std::size_t next = 0;
    for (auto _ : state) {
        vx::StretchBilinear(pictures[next], canvas, canvas.rect(), canvas.rect(), true);
        benchmark::DoNotOptimize(canvas.constBits());
        next = (next + 1) % pictures.size();
    }
    state.counters["tile_pixels_per_s"] =
        benchmark::Counter(static_cast<double>(tile.width()) * tile.height(), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_Stretch)
    ->Args({704, 576, 352, 288, 1})
    ->Args({704, 576, 352, 288, 32})
    ->Args({704, 576, 176, 144, 32})
    ->Args({1920, 1080, 960, 540, 8})
    ->Args({704, 558, 351, 287, 1})
    ->Unit(benchmark::kMicrosecond);
