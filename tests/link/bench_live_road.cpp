// The live road: command-41 packets handed to the connections (as the
// engine thread does), reassembled and queued, taken by one channel thread
// per camera, decoded through the decoder modules and drawn into their
// tiles on the DirectDraw path (the display thread presenting the back
// buffer). Beside it, in the same run, plain libavcodec + libswscale
// decoding and converting the same frames to BGRA on one thread, and on one
// thread per channel at once.
//
// Counters: cpu_ms_per_frame = CPU time of the whole process per drawn
// frame; plain_cpu_ms_per_frame = the plain decode + convert per frame;
// ratio = the two divided; plain_parallel_cpu_ms_per_frame and
// ratio_parallel = the same with one plain decoder thread per channel
// running at once and never waiting: the headline, the honest reference for
// a road of as many channel threads; plain_paced_cpu_ms_per_frame and
// ratio_paced = the same again with the two 1 ms sleeps a channel thread
// keeps before each frame (a decoder that waits between frames finds its
// caches cold), which explains part of the gap but hides it as a headline;
// channel_cpu_ms_per_frame = the part of the
// channel threads (take, decode, convert, draw); drawn / fed = frames drawn
// and handed over;
// cores = CPU time / wall time of the road. All time stamps are equal, so
// no pacing wait is part of the figure.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <QGuiApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "link/channel_thread.h"
#include "link/net_request_host.h"
#include "link/net_server_host.h"
#include "link/vx_net_server.h"
#include "live/tile_surface.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "tests/link/dec_fixture.h"
#include "tests/link/plain_h264.h"

using namespace dectest;

struct VXNetServerTestAccess {
    static void Prepare(VXNetServer& s, VXLiveControl* live, int peer, int channels) {
        s.deviceClass_ = 2;
        s.cameraCount_ = channels;
        s.peerIndex_ = peer;
        s.live_ = live;
        s.connected_ = true;
        s.requestedStreams_ = (1u << channels) - 1;
    }
    static void SetConnected(VXNetServer& s, bool on) { s.connected_ = on; }
};

namespace {

constexpr int kCamerasPerRecorder = 16;

double cpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct TempDir {
    std::string path = (std::filesystem::temp_directory_path() / "vxbench.XXXXXX").string();
    TempDir() {
        if (!mkdtemp(path.data()))
            throw std::runtime_error("no temp folder");
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// 50 frames, a key frame every 25, as a recorder sends them.
const Stream& material(int w, int h) {
    static TempDir tmp;
    static std::map<std::pair<int, int>, Stream> made;
    auto it = made.find({w, h});
    if (it == made.end())
        it = made.emplace(std::make_pair(w, h), MakeStream(tmp.path, w, h, 50, 25)).first;
    return it->second;
}

int splitModeFor(int tiles) { return tiles <= 1 ? 0 : tiles <= 4 ? 1 : tiles <= 16 ? 7 : tiles <= 36 ? 9 : 11; }

// The wall: `tiles` tiles in a square grid; recorder r (peer r + 1) shows
// its camera c in tile r x 16 + c.
class Wall : public DetachedLiveDrawHost, public DetachedNetServerHost, public DetachedNetRequestHost,
             public DetachedLiveTileHost {
public:
    Wall(int tiles, int width, int height) : surface(width, height), tiles_(tiles), split_(splitModeFor(tiles)) {
        int cols = 1;
        while (cols * cols < tiles)
            ++cols;
        for (int t = 0; t < tiles; ++t) {
            CameoDrawInfo& c = cameos[t];
            c.inUse = c.visible = 1;
            c.hasRect = true;
            c.livePeer = t / kCamerasPerRecorder + 1;
            c.liveCamera = t % kCamerasPerRecorder;
            c.rect = QRect((t % cols) * width / cols, (t / cols) * height / cols, width / cols, height / cols);
        }
    }
    int SplitMode() override { return split_; }
    bool GetCameo(int tile, CameoDrawInfo* out) override {
        if (tile < 0 || tile >= kLiveTileCount)
            return false;
        *out = cameos[tile];
        return true;
    }
    bool FindServer(int peer, ServerDrawInfo* out) override {
        out->deviceClass = 2;
        out->recorderName = QStringLiteral("DVR %1").arg(peer);
        return validPeer(peer);
    }
    bool FindCamera(int peer, int camera, CameraDrawInfo* out) override {
        out->name = QStringLiteral("CAM %1").arg(camera + 1);
        return validPeer(peer);
    }
    bool FrameRateTest() override { return true; }
    bool IsClosing() override { return closing.load(); }
    vx::DrawWindow* TargetWindow() override { return &surface; }
    vx::DrawWindow* WallWindow() override { return &surface; }
    int FindLiveCameo(VXNetServer& s, int camera) override {
        const int t = (s.GetPeerIndex() - 1) * kCamerasPerRecorder + camera;
        return camera < kCamerasPerRecorder && t >= 0 && t < tiles_ ? t : -1;
    }
    int SplitMode(VXNetServer&) override { return split_; }
    int SplitCount(VXNetServer&) override { return tiles_; }
    void CountShownFrame(int) override { ++drawn; }

    TileSurface surface;
    CameoDrawInfo cameos[kLiveTileCount];
    std::atomic<long> drawn{0};
    std::atomic<bool> closing{false};

private:
    bool validPeer(int peer) const { return peer >= 1 && peer <= (tiles_ + kCamerasPerRecorder - 1) / kCamerasPerRecorder; }
    int tiles_;
    int split_;
};

// The packets of one frame of a channel: 40-byte headers, 32,000-byte fragments.
std::vector<Bytes> packets(const Bytes& frame, int channel, bool key, int keyId) {
    std::vector<Bytes> out;
    const int n = static_cast<int>(frame.size());
    for (int off = 0; off < n; off += 32000) {
        const int len = std::min(32000, n - off);
        Bytes p(40 + static_cast<std::size_t>(len), 0);
        const std::size_t total = p.size();
        p[0] = std::uint8_t((total - 4) >> 24);
        p[1] = std::uint8_t((total - 4) >> 16);
        p[2] = std::uint8_t((total - 4) >> 8);
        p[3] = std::uint8_t(total - 4);
        p[5] = 0xA1;
        p[6] = 41;
        p[12] = 0x40;
        p[13] = std::uint8_t(keyId);
        p[14] = std::uint8_t(channel);
        p[15] = key ? 1 : 0;
        for (int i = 0; i < 4; ++i) {
            p[16 + i] = std::uint8_t(n >> (8 * i));
            p[20 + i] = std::uint8_t(off >> (8 * i));
        }
        std::memcpy(p.data() + 40, frame.data() + off, static_cast<std::size_t>(len));
        out.push_back(std::move(p));
    }
    return out;
}

bool isKey(const Bytes& f) {
    for (std::size_t i = 0; i + 4 < f.size(); ++i)
        if (f[i] == 0 && f[i + 1] == 0 && f[i + 2] == 1 && (f[i + 3] & 0x1F) == 5)
            return true;
    return false;
}

// Plain decode and BGRA conversion of `rounds` frames of `channels`
// channels on this thread, after the first: CPU seconds per frame. With
// paced, each frame waits the channel thread's two 1 ms sleeps (before it
// takes a frame and the pacing wait) first.
double plainCpuPerFrame(const Stream& s, int channels, int rounds, bool paced = false) {
    struct Channel {
        PlainDecoder dec;
        SwsContext* sws = nullptr;
        std::vector<std::uint8_t> out;
        ~Channel() { sws_freeContext(sws); }
    };
    std::vector<std::unique_ptr<Channel>> ch;
    for (int c = 0; c < channels; ++c)
        ch.push_back(std::make_unique<Channel>());
    long frames = 0;
    double t0 = 0;
    // Round 0, the first frame, warms the decoders as the road's warm-up does.
    for (int r = 0; r <= rounds; ++r) {
        if (r == 1) {
            frames = 0;
            t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        }
        const Bytes& f = s.frames[static_cast<std::size_t>(r) % s.frames.size()];
        for (auto& c : ch) {
            if (paced) {
                vx::Sleep(1);
                vx::Sleep(1);
            }
            AVCodecContext* ctx = c->dec.ctx;
            av_new_packet(c->dec.pkt, static_cast<int>(f.size()));
            std::memcpy(c->dec.pkt->data, f.data(), f.size());
            avcodec_send_packet(ctx, c->dec.pkt);
            av_packet_unref(c->dec.pkt);
            while (avcodec_receive_frame(ctx, c->dec.frame) == 0) {
                AVFrame* fr = c->dec.frame;
                c->sws = sws_getCachedContext(c->sws, fr->width, fr->height, static_cast<AVPixelFormat>(fr->format),
                                              fr->width, fr->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr,
                                              nullptr);
                c->out.resize(static_cast<std::size_t>(fr->width) * fr->height * 4);
                std::uint8_t* planes[4] = {c->out.data(), nullptr, nullptr, nullptr};
                int strides[4] = {fr->width * 4, 0, 0, 0};
                sws_scale(c->sws, fr->data, fr->linesize, 0, fr->height, planes, strides);
                benchmark::DoNotOptimize(c->out.data());
                ++frames;
            }
        }
    }
    const double sec = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
    return frames > 0 ? sec / static_cast<double>(frames) : 0;
}

// The same, one thread per channel all at once, as the channel threads run:
// the decoder's own cost when as many decoders share the machine's cores
// and caches.
double plainParallelCpuPerFrame(const Stream& s, int channels, int rounds, bool paced = false) {
    std::vector<double> perFrame(static_cast<std::size_t>(channels), 0);
    std::vector<std::thread> threads;
    for (int c = 0; c < channels; ++c)
        threads.emplace_back(
            [&, c] { perFrame[static_cast<std::size_t>(c)] = plainCpuPerFrame(s, 1, rounds, paced); });
    for (auto& t : threads)
        t.join();
    double sum = 0;
    for (double v : perFrame)
        sum += v;
    return channels > 0 ? sum / channels : 0;
}

QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "bench_live_road";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication a(argc, argv);
    return a;
}

// Args: channels, picture width, picture height, wall width, wall height.
void BM_LiveRoad(benchmark::State& state) {
    app();
    setenv("VX_PROGRAM_DIR", VX_BENCH_PROGRAM_DIR, 0);
    const int channels = static_cast<int>(state.range(0));
    const Stream& s = material(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    const int recorders = (channels + kCamerasPerRecorder - 1) / kCamerasPerRecorder;
    // Every camera's packets, frame by frame.
    std::vector<std::vector<std::vector<Bytes>>> feed(s.frames.size());
    int keyId = 0;
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        const bool key = isKey(s.frames[i]);
        keyId += key ? 1 : 0;
        for (int c = 0; c < std::min(channels, kCamerasPerRecorder); ++c)
            feed[i].push_back(packets(s.frames[i], c, key, keyId));
    }

    Wall wall(channels, static_cast<int>(state.range(3)), static_cast<int>(state.range(4)));
    SetNetServerHost(&wall);
    SetNetRequestHost(&wall);
    SetLiveTileHost(&wall);
    long fed = 0;
    double seconds = 0, cpu = 0;
    std::atomic<double> channelCpu{0};
    {
        VXLiveControl live;
        live.SetDrawHost(&wall);
        live.Init();
        if (!live.ModuleLoaded(0)) {
            state.SkipWithError("decoder modules not built");
        } else {
            std::vector<std::unique_ptr<VXNetServer>> servers;
            std::vector<std::thread> threads;
            for (int r = 0; r < recorders; ++r) {
                const int cams = std::min(kCamerasPerRecorder, channels - r * kCamerasPerRecorder);
                servers.push_back(std::make_unique<VXNetServer>());
                VXNetServer& server = *servers.back();
                VXNetServerTestAccess::Prepare(server, &live, r + 1, cams);
                for (int c = 0; c < cams; ++c) {
                    VXNetServer::ChannelState& st = *server.Channel(c);
                    st.lastKeyId = 0;
                    st.cameraPresent = 1;
                    st.streamOn = 1;
                    threads.emplace_back([&server, c, &channelCpu] {
                        server.ChannelThread(c);
                        channelCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                    });
                }
            }
            vx::PumpUntil([&] {
                for (int r = 0; r < recorders; ++r)
                    for (int c = 0; c < std::min(kCamerasPerRecorder, channels - r * kCamerasPerRecorder); ++c)
                        if (!servers[static_cast<std::size_t>(r)]->Channel(c)->threadRunning.load())
                            return false;
                return true;
            }, 5000);
            // One frame of every camera before the clock starts: the decoders,
            // buffers and fonts a channel makes on its first picture are
            // start-up, not the cost of a frame.
            long warm = 0;
            for (int r = 0; r < recorders; ++r) {
                VXNetServer& server = *servers[static_cast<std::size_t>(r)];
                const int cams = std::min(kCamerasPerRecorder, channels - r * kCamerasPerRecorder);
                for (int c = 0; c < cams; ++c)
                    for (const Bytes& p : feed[0][static_cast<std::size_t>(c)])
                        server.OnLiveData(p.data(), static_cast<int>(p.size()));
                warm += cams;
            }
            vx::PumpUntil([&] { return wall.drawn.load() >= warm; }, 30000);
            wall.drawn = 0;
            for (auto& t : threads) {
                clockid_t id;
                if (pthread_getcpuclockid(t.native_handle(), &id) == 0)
                    channelCpu -= cpuSeconds(id);
            }
            std::size_t next = 1;
            const auto t0 = std::chrono::steady_clock::now();
            const double c0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
            for (auto _ : state) {
                // One frame of every camera; the queues are kept short so
                // that no frame is dropped as late.
                for (int r = 0; r < recorders; ++r) {
                    VXNetServer& server = *servers[static_cast<std::size_t>(r)];
                    const int cams = std::min(kCamerasPerRecorder, channels - r * kCamerasPerRecorder);
                    for (int c = 0; c < cams; ++c) {
                        while (server.GetQueuedFrameCount(c) > 4)
                            vx::Sleep(1);
                        for (const Bytes& p : feed[next][static_cast<std::size_t>(c)])
                            server.OnLiveData(p.data(), static_cast<int>(p.size()));
                    }
                }
                fed += channels;
                next = (next + 1) % feed.size();
            }
            vx::PumpUntil([&] { return wall.drawn.load() >= fed; }, 30000);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
            wall.closing = true;
            for (auto& server : servers)
                for (int c = 0; c < kCamerasPerRecorder; ++c)
                    server->Channel(c)->streamOn = 0;
            for (auto& t : threads)
                t.join();
            for (auto& server : servers)
                VXNetServerTestAccess::SetConnected(*server, false);
        }
    }
    SetLiveTileHost(nullptr);
    SetNetRequestHost(nullptr);
    SetNetServerHost(nullptr);
    const long drawn = wall.drawn.load();
    const double perFrame = drawn > 0 ? cpu / static_cast<double>(drawn) : 0;
    const double plain = plainCpuPerFrame(s, channels, static_cast<int>(fed / std::max(1, channels)));
    state.counters["cpu_ms_per_frame"] = perFrame * 1000;
    state.counters["plain_cpu_ms_per_frame"] = plain * 1000;
    state.counters["ratio"] = plain > 0 ? perFrame / plain : 0;
    const double parallel = plainParallelCpuPerFrame(s, channels, static_cast<int>(fed / std::max(1, channels)));
    state.counters["plain_parallel_cpu_ms_per_frame"] = parallel * 1000;
    state.counters["ratio_parallel"] = parallel > 0 ? perFrame / parallel : 0;
    const double paced = plainParallelCpuPerFrame(s, channels, static_cast<int>(fed / std::max(1, channels)), true);
    state.counters["plain_paced_cpu_ms_per_frame"] = paced * 1000;
    state.counters["ratio_paced"] = paced > 0 ? perFrame / paced : 0;
    state.counters["channel_cpu_ms_per_frame"] = drawn > 0 ? channelCpu.load() / static_cast<double>(drawn) * 1000 : 0;
    state.counters["drawn"] = static_cast<double>(drawn);
    state.counters["fed"] = static_cast<double>(fed);
    state.counters["cores"] = seconds > 0 ? cpu / seconds : 0;
}

} // namespace

BENCHMARK(BM_LiveRoad)
    ->Args({16, 704, 576, 1408, 1152})
    ->Args({64, 704, 576, 1408, 1152})
    ->Args({4, 1920, 1080, 1920, 1080})
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
