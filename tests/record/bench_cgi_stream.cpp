// The HTTP link's stream parse and frame hand-over against a plain copy of
// the same bytes: ten seconds of two 704 x 480 H.264 channels (libx264,
// -bf 0, key frame every 10) framed as the web-CGI recorder sends them, fed
// in the reader's 10,000-byte reads. The parse side assembles every packet,
// reads its media header and copies the frame, with the parameter sets
// before key frames, into a frame buffer; the plain side copies the same
// reads into one buffer. "ratio" = parse time / copy time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "record/cgi_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores v high byte first at b[at] to b[at + 3], which must already exist: 1000 becomes 00 00 03
// E8.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

// Access units of an Annex B stream: every slice ends one.
std::vector<std::pair<Bytes, bool>> units(const Bytes& es) {
    std::vector<std::pair<Bytes, bool>> out;
    Bytes cur;
    bool key = false;
    std::size_t i = 0, n = es.size();
    std::vector<std::size_t> starts;
    while (i + 3 <= n) {
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
            // A four-byte start code is taken from its leading zero, so that this zero goes with
            // the unit it opens and not onto the end of the one before.
            starts.push_back(i > 0 && es[i - 1] == 0 ? i - 1 : i);
            i += 3;
        } else {
            ++i;
        }
    }
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t b = starts[k], e = k + 1 < starts.size() ? starts[k + 1] : n;
        // The third byte is 1 for a three-byte start code, which puts the NAL header at b + 3;
        // otherwise the code has four bytes and the header is at b + 4.
        const std::size_t head = es[b + 2] == 1 ? b + 3 : b + 4;
        const int t = es[head] & 0x1F;
        cur.insert(cur.end(), es.begin() + std::ptrdiff_t(b), es.begin() + std::ptrdiff_t(e));
        // Types 1 and 5 are the slices, 5 being IDR. Whatever comes before a slice, such as
        // parameter sets, waits in cur and leaves with it; anything after the last slice is
        // dropped.
        if (t == 1 || t == 5) {
            key |= t == 5;
            out.emplace_back(std::move(cur), key);
            // A moved-from vector has no promised content, so it is emptied before the next unit
            // is gathered.
            cur.clear();
            key = false;
        }
    }
    return out;
}

const Bytes& Stream() {
    // Built on the first call and shared by both benchmarks, which ask for it before their loops,
    // so the encoding is never timed and both sides see the same bytes.
    static Bytes stream = [] {
        const std::string path = "/tmp/vx-bench-cgi-" + std::to_string(::getpid()) + ".h264";
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=704x480:rate=10 -frames:v 100"
                                 " -c:v libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p -f h264 '" + path + "'";
        if (std::system(make.c_str()) != 0)
            throw std::runtime_error("ffmpeg failed");
        std::ifstream in(path, std::ios::binary);
        const Bytes es((std::istreambuf_iterator<char>(in)), {});
        std::remove(path.c_str());
        Bytes s;
        std::uint32_t t = 1710498600;
        for (const auto& [data, key] : units(es)) {
            for (int channel = 0; channel < 2; ++channel) {
                // The payload is an 80-byte header, zero except for the fields set below, followed
                // by the frame.
                Bytes p(80 + data.size(), 0);
                put32(p, 8, 1000);
                put32(p, 57, 1000);
                p[12] = 0x04;   // 704 x 480
                // The size shares its word with bit 22, set when the frame is not a key frame, so
                // a frame must stay under 4,194,304 bytes. A 5,000-byte non-key frame gives
                // 4,199,304.
                put32(p, 17, std::uint32_t(data.size()) | (key ? 0u : 1u << 22));
                put32(p, 37, t);
                p[56] = std::uint8_t(channel);
                std::memcpy(p.data() + 80, data.data(), data.size());
                // Around each payload go six head bytes, its length in four bytes with the high
                // byte first, and a four-byte tail: 14 bytes more than p.
                const Bytes head = {0xFB, 0xFB, 0xFB, 0xFC, 7, 10};
                s.insert(s.end(), head.begin(), head.end());
                for (int sh = 24; sh >= 0; sh -= 8)
                    s.push_back(std::uint8_t(p.size() >> sh));
                s.insert(s.end(), p.begin(), p.end());
                s.insert(s.end(), {0xFB, 0xFB, 0xFB, 0xFD});
            }
            ++t;
        }
        return s;
    }();
    return stream;
}

constexpr std::size_t kRead = 10000;

// Sums over all timed passes, kept outside the benchmarks because BM_PlainCopy needs the parse
// total for its ratio.
double g_parseNs = 0, g_copyNs = 0;

void BM_ParseAndDeliver(benchmark::State& state) {
    const Bytes& s = Stream();
    cgi::CgiPacketAssembler a;
    a.Allocate();
    // The extra 32 bytes make room for the parameter sets that go in front of a key frame.
    Bytes frame(cgi::kMaxPayload + 32);
    std::size_t frames = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < s.size(); at += kRead) {
            cgi::PacketView v;
            // Reads are cut without regard to packet borders, so a packet may span several reads
            // and a read may end several packets. The last read is shorter, hence the min.
            bool more = a.Feed(s.data() + at, std::min(kRead, s.size() - at), &v);
            while (more) {
                cgi::MediaHeader h;
                if (v.type == 10 && cgi::ParseMediaHeader(v.payload, v.length, true, &h)) {
                    // n stays 0 unless parameter sets are fetched, and the frame then goes to the
                    // start of the buffer; otherwise it follows their n bytes.
                    int w = 0, hh = 0, n = 0;
                    const char* standard = nullptr;
                    cgi::ResolutionOf(h.resolutionCode, &w, &hh, &standard);
                    const std::uint8_t* ps = h.frameKind == 0 ? cgi::ParameterSets(w, hh, &n) : nullptr;
                    if (ps)
                        std::memcpy(frame.data(), ps, std::size_t(n));
                    std::memcpy(frame.data() + n, v.payload + h.dataOffset, std::size_t(h.dataLength));
                    benchmark::DoNotOptimize(frame.data());
                    ++frames;
                }
                // Feeding no bytes asks for the next packet in what was already given; the next
                // read is fed only when there is none left.
                more = a.Feed(nullptr, 0, &v);
            }
        }
        g_parseNs += double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.size()));
    // Frames in one pass: 100 units on two channels make 200 when every packet is accepted.
    state.counters["frames"] = double(frames) / double(state.iterations());
}

void BM_PlainCopy(benchmark::State& state) {
    const Bytes& s = Stream();
    Bytes into(s.size());
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < s.size(); at += kRead)
            std::memcpy(into.data() + at, s.data() + at, std::min(kRead, s.size() - at));
        benchmark::DoNotOptimize(into.data());
        g_copyNs += double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.size()));
    // The numerator comes from the other benchmark, so the ratio is 0 when a filter leaves that
    // one out.
    state.counters["ratio"] = g_copyNs > 0 ? g_parseNs / g_copyNs : 0;
}

} // namespace

// The parse side is registered first so that its total exists when BM_PlainCopy works out the
// ratio. Both make 50 passes, so the two sums cover the same amount of data.
BENCHMARK(BM_ParseAndDeliver)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)->Iterations(50)->Unit(benchmark::kMillisecond);
