// Decode + convert per frame through a decoder module (the engine's path:
// VTX_DecodeH264_Split then VTX_GetDecodeBuffer) beside a plain libavcodec
// decode of the same frames. "ratio" = module time / plain decode time.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include "tests/link/dec_fixture.h"
#include "tests/link/plain_h264.h"

using namespace dectest;

namespace {

constexpr int kFrames = 25;

// Builds the stream for a size on first use and keeps it, so encoding stays out of the timed
// loops. Map nodes do not move, so the returned reference outlives later insertions.
const Stream& material(int w, int h) {
    struct TempDir {
        std::string path = (std::filesystem::temp_directory_path() / "vxbench.XXXXXX").string();
        TempDir() {
            // mkdtemp replaces the X characters in place, so path then names the real folder.
            if (!mkdtemp(path.data()))
                throw std::runtime_error("no temp folder");
        }
        ~TempDir() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static TempDir tmp;
    static std::map<std::pair<int, int>, Stream> cache;
    const std::string& dir = tmp.path;
    auto it = cache.find({w, h});
    // The frame count is also the key interval, so the stream should open with its only key frame
    // and can be replayed from the start without a break in references.
    if (it == cache.end())
        it = cache.emplace(std::pair{w, h}, MakeStream(dir, w, h, kFrames, kFrames)).first;
    return it->second;
}

const DecApi& module() {
    static DecApi api = [] {
        // The final 0 keeps a value already set by the caller. It has to run before the load on
        // the next line.
        setenv("VX_PROGRAM_DIR", VX_BENCH_PROGRAM_DIR, 0);
        return LoadDecApi("DEC_MODULE_1.DLL");
    }();
    return api;
}


double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Plain decode time per frame, measured over a few passes of the stream.
double plainPerFrame(const Stream& s) {
    // One untimed pass warms the decoder, then 4 passes of 25 frames give 100 timed decodes.
    PlainDecoder d;
    for (const Bytes& f : s.frames)
        d.decode(f);
    const int passes = 4;
    auto t0 = std::chrono::steady_clock::now();
    for (int p = 0; p < passes; ++p)
        for (const Bytes& f : s.frames)
            d.decode(f);
    return seconds(std::chrono::steady_clock::now() - t0) / (passes * static_cast<double>(s.frames.size()));
}

void BM_PlainDecode(benchmark::State& state) {
    const Stream& s = material(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    PlainDecoder d;
    std::size_t i = 0;
    for (auto _ : state)
        d.decode(s.frames[i++ % s.frames.size()]);
    state.SetItemsProcessed(state.iterations());
}

void BM_ModuleDecodeConvert(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const Stream& s = material(w, h);
    const DecApi& api = module();
    // Leaves before init, so no call is made through a module that failed to load.
    if (!api.ok()) {
        state.SkipWithError("DEC_MODULE_1 not built");
        return;
    }
    const int handle = api.init(1);
    // The 64 spare bytes pay for the alignment: an address 16 past a boundary skips 48, and one
    // already on a boundary skips 0 because of the outer remainder. At most 63 bytes are lost, so
    // the picture still fits.
    Bytes picture(static_cast<std::size_t>(w) * h * 4 + 64);
    // 64-byte aligned, as the engine's buffers are.
    std::uint8_t* out = picture.data() + (64 - reinterpret_cast<std::uintptr_t>(picture.data()) % 64) % 64;
    std::size_t i = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const Bytes& f = s.frames[i++ % s.frames.size()];
        int code = api.decode(f.data(), static_cast<int>(f.size()), nullptr, handle, 0, 0);
        // Fetch runs only for codes above 100000; after any other result this iteration leaves out
        // untouched, yet it still counts as a frame in the average.
        if (code > 100000)
            api.fetch(out, handle);
        benchmark::DoNotOptimize(out[0]);
    }
    // Taken before the plain decode runs, so that work does not enter the module's time.
    const double perFrame = seconds(std::chrono::steady_clock::now() - t0) / static_cast<double>(state.iterations());
    const double plain = plainPerFrame(s);
    state.SetItemsProcessed(state.iterations());
    state.counters["ms_per_frame"] = perFrame * 1e3;
    state.counters["plain_ms_per_frame"] = plain * 1e3;
    // 6 ms against 4 ms gives 1.5; a zero plain time reports 0 instead of dividing.
    state.counters["ratio"] = plain > 0 ? perFrame / plain : 0;
}

void sizes(benchmark::internal::Benchmark* b) {
    // Each pair arrives as range(0) = width and range(1) = height.
    b->Args({704, 576})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_PlainDecode)->Apply(sizes);
BENCHMARK(BM_ModuleDecodeConvert)->Apply(sizes);
