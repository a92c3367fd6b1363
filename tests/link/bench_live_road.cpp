// The live road of 16 channels of 704x576 H.264: command-41 packets handed
// to the connection (as the engine thread does), reassembled and queued,
// taken by 16 channel threads, decoded through the decoder modules and drawn
// into their tiles. Beside it a plain libavcodec decode of the same frames.
// "fps" = tiles drawn per second; "ratio" = road fps / plain decode fps.
// All time stamps are equal, so no pacing wait is part of the figure; the
// 1 ms pause after each queued frame is.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QGuiApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "link/channel_thread.h"
#include "link/net_request_host.h"
#include "link/net_server_host.h"
#include "link/tile_surface.h"
#include "link/vx_live_control.h"
#include "link/vx_net_server.h"
#include "platform/clock.h"
#include "tests/link/dec_fixture.h"
#include "tests/link/plain_h264.h"

using namespace dectest;

struct VXNetServerTestAccess {
    static void Prepare(VXNetServer& s, VXLiveControl* live, int channels) {
        s.deviceClass_ = 2;
        s.cameraCount_ = channels;
        s.peerIndex_ = 1;
        s.live_ = live;
        s.connected_ = true;
        s.requestedStreams_ = (1u << channels) - 1;
    }
    static void SetConnected(VXNetServer& s, bool on) { s.connected_ = on; }
};

namespace {

constexpr int kChannels = 16;
constexpr int kFrames = 50;
constexpr int kWidth = 704, kHeight = 576;

const Stream& material() {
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
    static TempDir tmp;
    static Stream s = MakeStream(tmp.path, kWidth, kHeight, kFrames, 25);
    return s;
}

// 16 tiles on a back buffer; camera n in tile n.
class Wall : public DetachedLiveDrawHost, public DetachedNetServerHost, public DetachedNetRequestHost, public DetachedLiveTileHost {
public:
    Wall() : surface(1408, 1152) {
        for (int t = 0; t < kChannels; ++t) {
            CameoDrawInfo& c = cameos[t];
            c.inUse = c.visible = 1;
            c.hasRect = true;
            c.livePeer = 1;
            c.liveCamera = t;
            c.rect = QRect((t % 4) * 352, (t / 4) * 288, 352, 288);
        }
    }
    int SplitMode() override { return 7; }
    bool GetCameo(int tile, CameoDrawInfo* out) override {
        if (tile < 0 || tile >= kChannels)
            return false;
        *out = cameos[tile];
        return true;
    }
    bool FindServer(int peer, ServerDrawInfo* out) override {
        out->deviceClass = 2;
        out->recorderName = QStringLiteral("DVR");
        return peer == 1;
    }
    bool FindCamera(int peer, int camera, CameraDrawInfo* out) override {
        out->name = QStringLiteral("CAM %1").arg(camera + 1);
        return peer == 1;
    }
    bool FrameRateTest() override { return true; }
    bool IsClosing() override { return true; }
    vx::DrawWindow* TargetWindow() override { return &surface; }
    int FindLiveCameo(VXNetServer&, int camera) override { return camera < kChannels ? camera : -1; }
    int SplitMode(VXNetServer&) override { return 7; }
    int SplitCount(VXNetServer&) override { return kChannels; }
    void CountShownFrame(int) override { ++drawn; }

    TileSurface surface;
    CameoDrawInfo cameos[kLiveTileCount];
    std::atomic<long> drawn{0};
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


// Plain decode of the same 16 channels, frames per second.
double plainFps(const Stream& s) {
    std::vector<std::unique_ptr<PlainDecoder>> d;
    for (int c = 0; c < kChannels; ++c)
        d.push_back(std::make_unique<PlainDecoder>());
    auto t0 = std::chrono::steady_clock::now();
    for (const Bytes& f : s.frames)
        for (auto& dec : d)
            dec->decode(f);
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return sec > 0 ? kChannels * static_cast<double>(s.frames.size()) / sec : 0;
}

QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "bench_live_road";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication a(argc, argv);
    return a;
}

void BM_PlainDecode16(benchmark::State& state) {
    const Stream& s = material();
    double fps = 0;
    for (auto _ : state)
        fps = plainFps(s);
    state.counters["fps"] = fps;
}

void BM_LiveRoad16(benchmark::State& state) {
    app();
    setenv("VX_PROGRAM_DIR", VX_BENCH_PROGRAM_DIR, 0);
    const Stream& s = material();
    // Every channel's packets, frame by frame.
    std::vector<std::vector<std::vector<Bytes>>> feed(s.frames.size());
    int keyId = 0;
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        const bool key = isKey(s.frames[i]);
        keyId += key ? 1 : 0;
        for (int c = 0; c < kChannels; ++c)
            feed[i].push_back(packets(s.frames[i], c, key, keyId));
    }

    Wall wall;
    SetNetServerHost(&wall);
    SetNetRequestHost(&wall);
    SetLiveTileHost(&wall);
    long fed = 0;
    double seconds = 0;
    {
        VXLiveControl live;
        live.SetDrawHost(&wall);
        live.Init();
        if (!live.ModuleLoaded(0)) {
            state.SkipWithError("decoder modules not built");
        } else {
            VXNetServer server;
            VXNetServerTestAccess::Prepare(server, &live, kChannels);
            std::vector<std::thread> threads;
            for (int c = 0; c < kChannels; ++c) {
                VXNetServer::ChannelState& st = *server.Channel(c);
                st.lastKeyId = 0;
                st.cameraPresent = 1;
                st.streamOn = 1;
                threads.emplace_back([&server, c] { server.ChannelThread(c); });
            }
            vx::PumpUntil([&] {
                for (int c = 0; c < kChannels; ++c)
                    if (!server.Channel(c)->threadRunning.load())
                        return false;
                return true;
            }, 5000);
            std::size_t next = 0;
            const auto t0 = std::chrono::steady_clock::now();
            for (auto _ : state) {
                // One frame of every channel; the queues are kept short so
                // that no frame is dropped as late.
                for (int c = 0; c < kChannels; ++c) {
                    while (server.GetQueuedFrameCount(c) > 4)
                        vx::Sleep(1);
                    for (const Bytes& p : feed[next][static_cast<std::size_t>(c)])
                        server.OnLiveData(p.data(), static_cast<int>(p.size()));
                }
                fed += kChannels;
                next = (next + 1) % feed.size();
            }
            vx::PumpUntil([&] { return wall.drawn.load() >= fed; }, 20000);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            for (int c = 0; c < kChannels; ++c)
                server.Channel(c)->streamOn = 0;
            for (auto& t : threads)
                t.join();
            VXNetServerTestAccess::SetConnected(server, false);
        }
    }
    SetLiveTileHost(nullptr);
    SetNetRequestHost(nullptr);
    SetNetServerHost(nullptr);
    const double fps = seconds > 0 ? static_cast<double>(wall.drawn.load()) / seconds : 0;
    const double plain = plainFps(s);
    state.counters["fps"] = fps;
    state.counters["drawn"] = static_cast<double>(wall.drawn.load());
    state.counters["fed"] = static_cast<double>(fed);
    state.counters["plain_fps"] = plain;
    state.counters["ratio"] = plain > 0 ? fps / plain : 0;
}

} // namespace

BENCHMARK(BM_PlainDecode16)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LiveRoad16)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();
