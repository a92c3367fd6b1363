// The entry-block writer against plain appends of the same bytes: the
// frames of 16 channels of 704 x 576 H.264 (libx264, -bf 0, 2 Mbit/s) at 25 frames
// a second, written one by one into 16 hour files. "ratio" = writer time /
// plain append time for the same frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/binfile.h"
#include "record/store_writer.h"

namespace {

constexpr int kChannels = 16;
constexpr int kFps = 25;
constexpr int kFrames = 250;   // ten seconds per channel

// frames and keys run in parallel, one entry per frame. All 16 channels are fed this one set, so
// bytes is the total for a single channel.
struct Material {
    std::string dir;
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<bool> keys;
    std::size_t bytes = 0;
};

// Looks for a start code followed by NAL type 5, the low five bits of the header byte: 0x65 & 0x1F
// is 5. Input under four bytes gives false.
bool isIdr(const std::vector<std::uint8_t>& au) {
    for (std::size_t i = 0; i + 3 < au.size(); ++i)
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1 && (au[i + 3] & 0x1F) == 5)
            return true;
    return false;
}

// Kept apart from material() so that the cleanup at exit can tell whether a folder exists without
// starting the encoding.
std::string g_madeDir;   // removed at exit once made

const Material& material() {
    static Material m = [] {
        Material out;
        out.dir = (std::filesystem::temp_directory_path() / "vxbench.XXXXXX").string();
        if (!mkdtemp(out.dir.data()))
            throw std::runtime_error("no temp folder");
        g_madeDir = out.dir;
        const std::string src = out.dir + "/src.h264";
        // aud=1 puts a delimiter in front of each access unit; the split below depends on it.
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=704x576:rate=25,noise=alls=12:allf=t -frames:v " +
                                std::to_string(kFrames) +
                                " -c:v libx264 -bf 0 -g 25 -b:v 2M -maxrate 2M -bufsize 1M -x264-params aud=1 -bsf:v h264_mp4toannexb -f h264 " + src;
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("ffmpeg failed");
        std::ifstream in(src, std::ios::binary);
        const std::vector<std::uint8_t> s((std::istreambuf_iterator<char>(in)), {});
        std::vector<std::size_t> starts;
        // Type 9 is the access unit delimiter, so each hit starts a frame. With a four-byte start
        // code the start moves back one byte to take in the leading zero.
        for (std::size_t i = 0; i + 3 < s.size(); ++i)
            if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && (s[i + 3] & 0x1F) == 9)
                starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
        // The end of the stream closes the last frame: the loop below cuts between neighbouring
        // starts, so 250 delimiters need 251 entries.
        starts.push_back(s.size());
        for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
            out.frames.emplace_back(s.begin() + static_cast<long>(starts[k]), s.begin() + static_cast<long>(starts[k + 1]));
            out.keys.push_back(isIdr(out.frames.back()));
            out.bytes += out.frames.back().size();
        }
        return out;
    }();
    return m;
}

// Kind "h" and channel 0 give "/h120000.001": the extension is the channel counted from 1. The
// kinds h, ih and p keep the two passes from sharing files.
std::string path(const Material& m, const char* kind, int ch) {
    char b[32];
    std::snprintf(b, sizeof b, "/%s120000.%03d", kind, ch + 1);
    return m.dir + b;
}

// One whole pass in seconds. The writers are constructed before the clock starts; creating,
// filling and finishing the files all count.
double writerPass(const Material& m) {
    std::vector<vx::store::EntryBlockWriter> writers(kChannels);
    const auto t0 = std::chrono::steady_clock::now();
    for (int ch = 0; ch < kChannels; ++ch)
        writers[static_cast<std::size_t>(ch)].Create(path(m, "h", ch), path(m, "ih", ch), 0, 20240617, 120000);
    // Each frame goes to all 16 files before the next one, so writes alternate between files.
    // plainPass keeps the same order, or the ratio would also measure a different write pattern.
    for (std::size_t n = 0; n < m.frames.size(); ++n) {
        for (int ch = 0; ch < kChannels; ++ch) {
            vx::store::FrameFacts f;
            f.camera = ch;
            f.date = 20240617;
            // Whole seconds are added to the decimal HHMMSS value without a carry: frame 249 gives
            // 120009. This holds up to 1,500 frames; the next would give 120060.
            f.time = 120000 + static_cast<int>(n) / kFps;
            f.frameType = m.keys[n] ? 1 : 2;
            f.framesPerSecond = kFps;
            f.keyFlag = m.keys[n] ? 1 : 0;
            f.length = static_cast<int>(m.frames[n].size());
            writers[static_cast<std::size_t>(ch)].AddFrame(f, m.frames[n].data());
        }
    }
    // Finishing is timed, as closing is in plainPass.
    for (auto& w : writers)
        w.Finish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Writes the same bytes with one open and one close per channel, so the difference from writerPass
// is the cost of the writer's own work.
double plainPass(const Material& m) {
    std::vector<vx::BinaryFile> files(kChannels);
    const auto t0 = std::chrono::steady_clock::now();
    for (int ch = 0; ch < kChannels; ++ch)
        files[static_cast<std::size_t>(ch)].Open(path(m, "p", ch), vx::BinaryFile::Mode::kCreateAlways);
    for (const auto& fr : m.frames)
        for (auto& f : files)
            f.Write(fr.data(), fr.size());
    for (auto& f : files)
        f.Close();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_EntryBlockWriter(benchmark::State& state) {
    const Material& m = material();
    double writer = 0, plain = 0;
    for (auto _ : state) {
        // Each iteration runs both passes, so the ratio compares sums over equal numbers of passes
        // made close together. Only the writer's time is reported as the iteration's time.
        const double w = writerPass(m);
        state.SetIterationTime(w);
        writer += w;
        state.PauseTiming();
        plain += plainPass(m);
        state.ResumeTiming();
    }
    const double frames = static_cast<double>(m.frames.size()) * kChannels;
    // The value is for one iteration, 250 x 16 = 4,000 frames; the flag multiplies it by the
    // iterations and divides by the time, giving frames a second.
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes_per_frame"] = static_cast<double>(m.bytes) / static_cast<double>(m.frames.size());
    state.counters["ratio"] = plain > 0 ? writer / plain : 0;
}
// Manual time is needed because the loop also holds the plain pass, which must not count as the
// writer's.
BENCHMARK(BM_EntryBlockWriter)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PlainAppend(benchmark::State& state) {
    const Material& m = material();
    for (auto _ : state)
        state.SetIterationTime(plainPass(m));
    state.counters["frames"] = benchmark::Counter(static_cast<double>(m.frames.size()) * kChannels,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlainAppend)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The object is defined after g_madeDir and so is destroyed before it, while the string is still
// alive. The error_code form of remove_all reports failure without throwing, which matters in a
// destructor.
struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        if (!g_madeDir.empty())
            std::filesystem::remove_all(g_madeDir, ec);
    }
} cleanup;

} // namespace
