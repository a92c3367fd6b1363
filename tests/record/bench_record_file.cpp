// The record file's writer filling one 3,000-frame block, against plain
// appends of the same frames to one file. Every frame rewrites the index's
// block head and head record and reads the whole index back, so the index
// work grows with the block. "ratio" = writer time / plain append time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/binfile.h"
#include "record/store_record_file.h"

namespace {

// Taken from the writer's own limit, so one iteration fills a block exactly.
constexpr int kFrames = vx::store::CRecordFile::kMaxFrames;

struct Material {
    std::string dir;
    std::vector<std::vector<std::uint8_t>> frames;   // small-stream sizes: 1.5-6 KB
};

const Material& material() {
    static Material m = [] {
        Material out;
        out.dir = (std::filesystem::temp_directory_path() / "vxbench.XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs the string's own
        // writable buffer.
        if (!mkdtemp(out.dir.data()))
            std::abort();
        // A fixed seed gives the same sizes and bytes on each run, which keeps results comparable.
        std::mt19937 rng(7);
        for (int i = 0; i < kFrames; ++i) {
            // Every 15th frame, 200 of the 3,000, has 6,000 bytes; the others have 1,500 to 2,299.
            std::vector<std::uint8_t> f(i % 15 == 0 ? 6000 : 1500 + rng() % 800);
            for (auto& b : f)
                b = static_cast<std::uint8_t>(rng());
            out.frames.push_back(std::move(f));
        }
        return out;
    }();
    return m;
}

// Seconds taken by the latest iteration: each one overwrites the value, so the ratio compares two
// single passes and not averages.
double g_writer = 0, g_plain = 0;

void clear(const std::string& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
}

void BM_RecordFileBlock(benchmark::State& state) {
    const Material& m = material();
    const std::string folder = m.dir + "/rf/";
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration needs an empty folder and a new writer, or it would meet the files of the
        // iteration before. Neither is timed.
        clear(folder);
        vx::store::CRecordFile rf;
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            const auto& f = m.frames[static_cast<std::size_t>(i)];
            // The last argument is true for the same indexes that material() made large; any
            // result but 0 counts as a refusal.
            if (rf.WriteFrame(folder, "20261227103005x", "bench", f.data(), static_cast<int>(f.size()), 67, 0, 0, 0,
                              i % 15 == 0) != 0)
                state.SkipWithError("write refused");
        }
        g_writer = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["frames"] = kFrames;
    // g_plain is still 0 when the plain benchmark was filtered out, and no ratio is shown then.
    if (g_plain > 0)
        state.counters["ratio"] = g_writer / g_plain;
}

void BM_PlainAppends(benchmark::State& state) {
    const Material& m = material();
    const std::string folder = m.dir + "/plain/";
    for (auto _ : state) {
        state.PauseTiming();
        clear(folder);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& f : m.frames) {
            // A new file object for each frame, so every append pays for opening the file and
            // seeking to its end as well as for the write.
            vx::BinaryFile out;
            if (!out.Open(folder + "x103005.001", vx::BinaryFile::Mode::kOpenAlways) || !out.SeekEnd() ||
                !out.Write(f.data(), f.size()))
                state.SkipWithError("append failed");
        }
        g_plain = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["frames"] = kFrames;
}

} // namespace

// Registered first because BM_RecordFileBlock divides by the time this one leaves in g_plain.
BENCHMARK(BM_PlainAppends)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordFileBlock)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Done after both benchmarks, which share the folder. If neither ran, material() makes it here
    // just before it is removed.
    std::filesystem::remove_all(material().dir);
    return 0;
}
