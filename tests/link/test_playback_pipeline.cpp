// Recorded video on its way to the tiles (pushed by the search views,
// dispatched, decoded and drawn by the engine's threads) and the frames of
// the HTTP links of a web-CGI recorder (live tiles, playback panes, backup).
#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "link/cgi_link.h"
#include "link/live_frame.h"
#include "link/net_manager.h"
#include "link/net_server_host.h"
#include "link/record_services.h"
#include "link/vx_net_server.h"
#include "live/small_decoder.h"
#include "live/tile_surface.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "tests/link/conn_support.h"
#include "tests/link/dec_fixture.h"
#include "tests/support/dvrsim.h"
#include "tests/support/sandbox.h"
#include "tools/smallenc/small_encoder.h"

// Sets what the dispatcher would have learnt from the recorder.
struct VXNetServerTestAccess {
    static void SetDeviceClass(VXNetServer& s, int deviceClass) { s.deviceClass_ = deviceClass; }
};

namespace {

constexpr int kW = 352, kH = 288;   // one tile of the 4 x 4 wall, and the streams' size
// Rows the field path shows of a picture: output mode 2 writes only these.
const int kFieldRows = vtx_mode2_rows(kH);
constexpr int kCols = 4;
constexpr int kWebPeer = 100;       // the first web-CGI recorder's pseudo peer index
constexpr int kDate = 20240315;

// Every draw the engine puts on the wall: when, which tile, and the frame
// the tile showed then.
struct Draw {
    std::uint32_t tick;
    int tile;
    int time;
    int playState;
};

class DrawLog : public TileSurface {
public:
    DrawLog() : TileSurface(kW * kCols, kH * kCols) {}
    void PutPixels(const QImage& pixels, const QRect& source, const QPoint& at) override {
        const int tile = at.y() / kH * kCols + at.x() / kW;
        if (VXLiveControl* e = engine.load()) {
            // The engine draws holding its decoder lock.
            const LiveFrame& f = e->CameoFrame(tile);
            std::lock_guard<std::mutex> lk(mu);
            draws.push_back({vx::timeGetTime(), tile, f.time, f.playState});
        }
        TileSurface::PutPixels(pixels, source, at);
    }
    std::vector<Draw> Of(int tile) {
        std::lock_guard<std::mutex> lk(mu);
        std::vector<Draw> out;
        for (const Draw& d : draws)
            if (d.tile == tile)
                out.push_back(d);
        return out;
    }
    std::atomic<VXLiveControl*> engine{nullptr};
    std::mutex mu;
    std::vector<Draw> draws;
};

// The wall of 16 visible tiles, one web-CGI recorder's camera items, and
// the windows around the engine.
class Wall : public DetachedLiveDrawHost, public DetachedLiveEngineHost, public DetachedNetServerHost {
public:
    Wall() {
        for (int t = 0; t < kLiveTileCount; ++t) {
            CameoDrawInfo& c = cameos[t];
            c.visible = t < 16;
            c.hasRect = t < 16;
            c.rect = QRect(t % kCols * kW, t / kCols * kH, kW, kH);
        }
    }
    void ShowLive(int tile, int peer, int camera, int recording = 0) {
        std::lock_guard<std::mutex> lk(mu);
        CameoDrawInfo& c = cameos[tile];
        c.inUse = 1;
        c.playbackMode = 0;
        c.livePeer = peer;
        c.liveCamera = camera;
        c.recordingState = recording;
    }
    void ShowPlayback(int tile, int source, int channel) {
        std::lock_guard<std::mutex> lk(mu);
        CameoDrawInfo& c = cameos[tile];
        c.inUse = 1;
        c.playbackMode = 1;
        c.playbackSource = source;
        c.playbackChannel = channel;
    }
    void Stop(int tile, int stopped) {
        std::lock_guard<std::mutex> lk(mu);
        cameos[tile].stopped = stopped;
    }

    // Drawing.
    int SplitMode() override { return 7; }
    bool GetCameo(int tile, CameoDrawInfo* out) override {
        if (tile < 0 || tile >= kLiveTileCount)
            return false;
        std::lock_guard<std::mutex> lk(mu);
        *out = cameos[tile];
        return true;
    }
    bool FindServer(int peer, ServerDrawInfo* out) override {
        if (peer == nativePeer.load()) {
            out->recorderName = QStringLiteral("DVR");
            out->channelMask = 0xF;
            return true;
        }
        if (peer != kWebPeer)
            return false;
        out->deviceClass = 3;
        out->webCgi = true;
        out->recorderName = QStringLiteral("WEB");
        out->channelMask = 0xFFFF;
        return true;
    }
    bool FindCamera(int peer, int camera, CameraDrawInfo* out) override {
        if (peer != kWebPeer && peer != nativePeer.load())
            return false;
        out->name = QStringLiteral("CAM %1").arg(camera + 1);
        out->audioOn = audioOn.load();
        return true;
    }
    OsdSettings Osd() override {
        std::lock_guard<std::mutex> lk(mu);
        return osd;
    }
    int DateType() override { return dateType.load(); }
    bool IsClosing() override { return closing.load(); }
    vx::DrawWindow* TargetWindow() override { return &surface; }

    // Engine.
    int SplitCount() override { return 16; }
    int ChannelWidth(int) override { return kW; }
    bool WaitsForKeyFrame(int tile) override { return (keyWait.load() >> tile) & 1; }
    void ClearKeyFrameWait(int tile) override { keyWait &= ~(std::uint64_t(1) << tile); }

    // Connection.
    std::string ItemName(VXNetServer&) override { return "name"; }
    int FindLiveCameo(VXNetServer& s, int camera) override {
        std::lock_guard<std::mutex> lk(mu);
        for (int t = 0; t < kLiveTileCount; ++t)
            if (cameos[t].livePeer == s.GetPeerIndex() && cameos[t].liveCamera == camera)
                return t;
        return -1;
    }
    bool IsCameraHidden(VXNetServer&, int) override { return cameraHidden.load(); }

    DrawLog surface;
    std::mutex mu;
    CameoDrawInfo cameos[kLiveTileCount];
    std::atomic<bool> audioOn{false};
    std::atomic<bool> closing{false};
    std::atomic<int> dateType{1};
    std::atomic<int> nativePeer{-2};
    std::atomic<std::uint64_t> keyWait{0};   // bit t: tile t waits for a key frame
    std::atomic<bool> cameraHidden{false};
    OsdSettings osd;
};

// What the engine hands the recording store.
struct Stored {
    int tileOrPeer;
    LiveFrame frame;
    bool direct;
};
std::mutex g_storedLock;
std::vector<Stored> g_stored;
class KeepingRecorder : public NoStoreRecorder {
public:
    int WriteLiveVideo(const LiveFrame& f, int tile) override {
        std::lock_guard<std::mutex> lk(g_storedLock);
        g_stored.push_back({tile, f, false});
        return 0;
    }
    int WriteDirectVideo(const LiveFrame& f, int peer) override {
        std::lock_guard<std::mutex> lk(g_storedLock);
        g_stored.push_back({peer, f, true});
        return 0;
    }
};
std::vector<Stored> TakeStored() {
    std::lock_guard<std::mutex> lk(g_storedLock);
    std::vector<Stored> out;
    out.swap(g_stored);
    return out;
}

// An HTTP link that opens at once.
struct OpenLink : CCgiLink {
    using CCgiLink::CCgiLink;
    int Open(const char*, const char*, const char*, const char*, int) override {
        open_ = true;
        state = 1;
        return 0;
    }
    void Close(int) override { open_ = false; }
    int IsOpen() override { return open_ ? 1 : 0; }
    std::atomic<bool> open_{false};
};

struct Backup : DetachedBackupDlg {
    void UpdateProgress(int channel, int hhmmss) override {
        std::lock_guard<std::mutex> lk(mu);
        progress.emplace_back(channel, hhmmss);
    }
    std::mutex mu;
    std::vector<std::pair<int, int>> progress;
};

struct CountingPane : DetachedPlaybackCameo {
    void Redraw() override { ++redraws; }
    std::atomic<int> redraws{0};
};

// The manager (without its socket engine), the wall, the engine over the
// built decoder modules, and, on request, a connected web-CGI recorder.
struct Rig {
    Rig() {
        for (int n = 1; n <= kDecoderModuleCount; ++n)
            vxtest::linkFromBuild("libDEC_MODULE_" + std::to_string(n) + ".so");
        SetNetServerHost(&wall);
        CLiveRecorder::SetFactory([]() -> CLiveRecorder* { return new KeepingRecorder; });
        engine = std::make_unique<VXLiveControl>();
        engine->SetDrawHost(&wall);
        engine->SetHost(&wall);
        engine->Init();
        engine->SetUseDirectDrawChoice(0);
        CLiveRecorder::SetFactory(nullptr);
        wall.surface.engine = engine.get();
        TakeStored();
    }
    ~Rig() {
        if (native) {
            manager.Disconnect(native.get());
            native.reset();
            NetEngineShutdown();
        }
        if (web) {
            manager.Disconnect(web.get());
            web.reset();
        }
        CCgiLink::SetFactory(nullptr);
        engine.reset();
        GetRecordWindows().playbackDlg = nullptr;
        GetRecordWindows().backupDlg = nullptr;
        vx::PumpMessages();
        SetNetServerHost(nullptr);
    }
    VXNetServer& Web() {
        CCgiLink::SetFactory([](VXNetServer* owner) -> CCgiLink* { return new OpenLink(owner); });
        web = std::make_unique<VXNetServer>();
        DvrConnectInfo info;
        info.SetAddress("127.0.0.1");
        info.port = 8080;
        info.SetId("admin");
        info.SetPassword("1234");
        info.modelType = 1;
        web->Init(engine.get(), &info);
        EXPECT_EQ(manager.Connect(web.get()), 0);
        EXPECT_EQ(web->GetPeerIndex(), kWebPeer);
        return *web;
    }
    // A recorder of the native protocol, played by the simulator.
    VXNetServer& Native(const vxtest::DvrSim& sim) {
        manager.Init();
        native = std::make_unique<VXNetServer>();
        DvrConnectInfo info = conntest::Record("127.0.0.1", sim.port());
        native->Init(engine.get(), &info);
        EXPECT_EQ(manager.Connect(native.get()), 0);
        EXPECT_TRUE(conntest::WaitLoginAnswer(*native));
        wall.nativePeer = native->GetPeerIndex();
        return *native;
    }
    void Push(int source, int channel, const dectest::Bytes& f, int type, int time, int playState, int codec = 2,
              int keyId = 0) {
        engine->PushLiveData(source, channel, f.data(), static_cast<int>(f.size()), type, keyId, 0, 0, kDate, time,
                             codec, 0, playState, 100);
    }
    std::size_t Pending() {
        vx::CriticalSectionLock lk(engine->GetPendingLock());
        return engine->GetPendingList().size();
    }
    std::size_t Queued(int tile) {
        vx::CriticalSectionLock lk(engine->GetPendingLock());
        return engine->GetTileQueue(tile).size();
    }
    // rows: how many top rows count (the field path's output mode 2 writes
    // the top 97 % of them).
    double TilePsnr(int tile, const dectest::Bytes& ref, int rows = kH) {
        vx::CriticalSectionLock lk(engine->GetDecoderLock());
        const PictureBuffer& pb = engine->TilePicture(tile);
        if (pb.Width() != kW || pb.Height() != kH || ref.size() != std::size_t(kW) * kH * 4)
            return 0;
        return dectest::PsnrBgrx(pb.Data(), ref.data(), std::size_t(kW) * std::size_t(rows));
    }
    int CurrentTime(int tile) {
        vx::CriticalSectionLock lk(engine->GetDecoderLock());
        return engine->CameoFrame(tile).time;
    }

    NetManager manager;   // first: the engine's threads look for it
    Wall wall;
    std::unique_ptr<VXLiveControl> engine;
    std::unique_ptr<VXNetServer> web;
    std::unique_ptr<VXNetServer> native;
};

// Until done() or about ten real seconds.
bool Await(const std::function<bool()>& done, int ms = 10000) {
    return vxtest::waitUntil([&] {
        vx::PumpMessages();
        return done();
    }, ms);
}

dectest::Stream Stream(int frames, int gop = 0) {
    static int n = 0;
    const std::string dir = vxtest::sandbox().root + "/s" + std::to_string(n++);
    std::system(("mkdir -p '" + dir + "'").c_str());
    return dectest::MakeStream(dir, kW, kH, frames, gop);
}

// 1 for an access unit with an IDR slice (the encoder may add key frames of
// its own), else 0.
int Type(const dectest::Stream& s, std::size_t i) {
    const dectest::Bytes& f = s.frames[i];
    for (std::size_t k = 0; k + 3 < f.size(); ++k)
        if (f[k] == 0 && f[k + 1] == 0 && f[k + 2] == 1 && (f[k + 3] & 0x1F) == 5)
            return 1;
    return 0;
}

// 320 x 240 small-stream frames of a moving gradient: an intra picture
// first and at each frame of `keys`, inter pictures between.
struct SmallStream {
    std::vector<dectest::Bytes> frames;
    std::vector<int> type;   // 1 key, 0 inter
};
SmallStream Small(int frames, std::initializer_list<int> keys = {}, bool variantA = true) {
    smallenc::Settings set;
    set.variantA = variantA;
    set.keyInterval = 1000;
    smallenc::Encoder enc(320, 240, set);
    SmallStream s;
    for (int t = 0; t < frames; ++t) {
        smallenc::Image im = smallenc::MakeImage(320, 240);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                im.y[std::size_t(y * 320 + x)] = std::uint8_t((x + 2 * y + 9 * t) & 255);
        const bool key = std::find(keys.begin(), keys.end(), t) != keys.end();
        s.frames.push_back(enc.Encode(im, key));
        s.type.push_back(enc.LastWasIntra() ? 1 : 0);
    }
    return s;
}

// One push of a small-stream run: the frame, its key id, whether the tile
// shows it, and whether the tile is marked as waiting for a key frame first.
struct SmallStep {
    int frame;
    int keyId;
    bool shown;
    bool mark = false;
};

// Pushes the steps one at a time, each once the one before was handled (a
// shown frame drawn, a dropped one taken by its decode thread); step i is
// pushed with time i. The times the tile drew.
std::vector<int> PlaySmall(Rig& rig, int tile, int source, int channel, int playState, const SmallStream& s,
                           const std::vector<SmallStep>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const SmallStep& st = steps[i];
        SCOPED_TRACE(i);
        if (st.mark)
            rig.wall.keyWait |= std::uint64_t(1) << tile;
        const std::size_t k = std::size_t(st.frame);
        rig.Push(source, channel, s.frames[k], s.type[k], int(i), playState, 0, st.keyId);
        if (st.shown) {
            EXPECT_TRUE(Await([&] {
                const auto d = rig.wall.surface.Of(tile);
                return !d.empty() && d.back().time == int(i);
            }));
        } else {
            EXPECT_TRUE(Await([&] { return rig.Pending() == 0 && rig.Queued(tile) == 0; }));
        }
    }
    std::vector<int> times;
    for (const Draw& d : rig.wall.surface.Of(tile))
        times.push_back(d.time);
    return times;
}

// The step indexes whose frames are shown.
std::vector<int> Shown(const std::vector<SmallStep>& steps) {
    std::vector<int> out;
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i].shown)
            out.push_back(int(i));
    return out;
}

} // namespace

// A view plays at 100 ms a frame: each frame is drawn once, in order, about
// 100 ms after the one before. Paused (nothing pushed) the last frame stays
// shown; a step shows the one frame at once with its play state.
TEST(PlaybackPipeline, FramesAreDrawnAtTheirPaceInOrderAndAPauseAndAStepShowWhatWasPushed) {
    const int n = 20;
    const dectest::Stream s = Stream(n + 1);
    const auto ref = dectest::ReferencePictures(s);
    Rig rig;
    rig.wall.ShowPlayback(0, kPcSource, 0);

    std::vector<std::uint32_t> pushed;
    for (int i = 0; i < n; ++i) {
        pushed.push_back(vx::timeGetTime());
        rig.Push(kPcSource, 0, s.frames[std::size_t(i)], Type(s, std::size_t(i)), i, 5);
        vx::Sleep(100);
    }
    const bool allDrawn = Await([&] { return rig.wall.surface.Of(0).size() >= std::size_t(n); });
    std::vector<Draw> draws = rig.wall.surface.Of(0);
    ASSERT_TRUE(allDrawn);
    std::vector<int> times;
    for (const Draw& d : draws)
        times.push_back(d.time);
    std::vector<int> expected(n);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(times, expected);
    // Each frame is drawn after its own push and before the one after the
    // next, so the tile follows the pushes' pace whatever the scheduler
    // does to both threads.
    for (std::size_t i = 0; i < draws.size() && i < pushed.size(); ++i) {
        EXPECT_GE(static_cast<int>(draws[i].tick - pushed[i]), 0) << i;
        if (i + 2 < pushed.size()) {
            EXPECT_LT(static_cast<int>(draws[i].tick - pushed[i + 2]), 0) << i;
        }
    }
    const double mean = double(draws.back().tick - draws.front().tick) / double(n - 1);
    const double pushMean = double(pushed.back() - pushed.front()) / double(n - 1);
    EXPECT_NEAR(mean, pushMean, 15.0);
    EXPECT_GE(rig.TilePsnr(0, ref[std::size_t(n - 1)]), 99.0);

    // Pause: nothing more is drawn; the tile keeps the last frame.
    vx::Sleep(400);
    EXPECT_EQ(rig.wall.surface.Of(0).size(), std::size_t(n));
    EXPECT_EQ(rig.CurrentTime(0), n - 1);

    // Step: one frame, state 1, shown on the next dispatch.
    const std::uint32_t t0 = vx::timeGetTime();
    rig.Push(kPcSource, 0, s.frames[std::size_t(n)], Type(s, std::size_t(n)), n, 1);
    ASSERT_TRUE(Await([&] { return rig.wall.surface.Of(0).size() == std::size_t(n + 1); }));
    const Draw step = rig.wall.surface.Of(0).back();
    EXPECT_EQ(step.time, n);
    EXPECT_EQ(step.playState, 1);
    EXPECT_LE(static_cast<int>(step.tick - t0), 250);
    EXPECT_GE(rig.TilePsnr(0, ref[std::size_t(n)]), 99.0);
}

// A time without recorded data is pushed without payload in state 99 and
// reaches the tile as an empty frame; an empty push of a playing recording
// is dropped before it is queued.
TEST(PlaybackPipeline, EmptyPushIsQueuedOnlyForATimeWithoutData) {
    Rig rig;
    rig.wall.ShowPlayback(2, kPcSource, 5);
    struct Case {
        int playState;
        std::size_t queued;
    } cases[] = {{5, 0}, {99, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playState);
        {
            vx::CriticalSectionLock lk(rig.engine->GetPendingLock());   // no dispatch meanwhile
            rig.engine->PushLiveData(kPcSource, 5, nullptr, 0, 1, 5, 0, 0, kDate, 0, 0, 0, c.playState, -1);
            EXPECT_EQ(rig.engine->GetPendingList().size(), c.queued);
            if (c.queued) {
                const LiveFrame& f = *rig.engine->GetPendingList().back();
                EXPECT_EQ(f.frameType, 2);
                EXPECT_EQ(f.length, 0);
            }
        }
    }
    ASSERT_TRUE(Await([&] { return !rig.wall.surface.Of(2).empty(); }));
    const Draw d = rig.wall.surface.Of(2).back();
    EXPECT_EQ(d.playState, 99);
}

// With the camera's live audio on, a live-state frame waits 500 ms in the
// pending list; a playback frame leaves at the next dispatch.
TEST(PlaybackPipeline, LiveStateFramesWaitForTheLiveAudio) {
    const dectest::Stream s = Stream(1);
    Rig rig;
    rig.Web();
    rig.wall.audioOn = true;
    rig.wall.ShowLive(1, kWebPeer, 0);
    rig.wall.ShowPlayback(2, kWebPeer, 1);

    struct Case {
        const char* what;
        int tile, channel, playState, minMs, maxMs;
    } cases[] = {
        {"live state, audio on", 1, 0, -1, 480, 500 + 33 + 400},
        {"playback", 2, 1, 5, 0, 33 + 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t arrival;
        {
            vx::CriticalSectionLock lk(rig.engine->GetPendingLock());
            rig.Push(kWebPeer, c.channel, s.frames[0], 1, 0, c.playState);
            arrival = rig.engine->GetPendingList().back()->arrivalTime;
        }
        std::uint32_t lastSeen = arrival, gone = 0;
        ASSERT_TRUE(vxtest::waitUntil([&] {
            const std::uint32_t now = vx::timeGetTime();
            if (rig.Pending() != 0) {
                lastSeen = now;
                return false;
            }
            gone = now;
            return true;
        }, 5000));
        EXPECT_GE(static_cast<int>(lastSeen - arrival), c.minMs);
        EXPECT_LE(static_cast<int>(gone - arrival), c.maxMs);
        ASSERT_TRUE(Await([&] { return !rig.wall.surface.Of(c.tile).empty(); }));
    }
}

// More than 30 frames queued for a tile: its inter frames are skipped until
// the next key frame. The picture tells which frames were decoded.
TEST(PlaybackPipeline, ABacklogOfMoreThanThirtyFramesSkipsToTheNextKeyFrame) {
    struct Case {
        const char* what;
        int frames, gop, shown;
    } cases[] = {
        {"31 queued: none skipped", 31, 0, 30},
        {"32 queued: the inter frames skipped", 32, 0, 0},
        {"skipping ends at the next key frame", 36, 32, 35},
    };
    Rig rig;
    rig.wall.ShowPlayback(0, kPcSource, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const dectest::Stream s = Stream(c.frames, c.gop);
        const auto ref = dectest::ReferencePictures(s);
        {
            // One dispatch releases them all.
            vx::CriticalSectionLock lk(rig.engine->GetPendingLock());
            for (int i = 0; i < c.frames; ++i)
                rig.Push(kPcSource, 0, s.frames[std::size_t(i)], Type(s, std::size_t(i)), 1000 + i, 5);
        }
        ASSERT_TRUE(Await([&] { return rig.Pending() == 0 && rig.Queued(0) == 0; }));
        vx::Sleep(300);   // the last frame taken is decoded
        EXPECT_EQ(rig.CurrentTime(0), 1000 + c.shown);
        EXPECT_GE(rig.TilePsnr(0, ref[std::size_t(c.shown)]), 99.0);
    }
}

// A time without recorded data shows "No Data" in the tile when the camera
// is one of the recorder's (its bit in the login's channel mask), else
// "BLOCKED": the tile equals the on-screen texts of such a frame drawn by
// themselves on black.
TEST(PlaybackPipeline, ATimeWithoutDataShowsNoDataOrBlocked) {
    Rig rig;
    rig.Web();
    {
        std::lock_guard<std::mutex> lk(rig.wall.mu);
        OsdSettings& o = rig.wall.osd;
        o.cameraName = o.recorderName = o.date = o.time = o.event = o.cameoNumber = 0;
        o.color = static_cast<int>(vx::RGB(255, 255, 0));
    }
    auto texts = [&](int tile, int channel, std::uint32_t mask) {
        QImage img(kW, kH, QImage::Format_RGB32);
        img.fill(Qt::black);
        LiveFrame f;
        f.peerIndex = kWebPeer;
        f.camera = channel;
        f.playState = 99;
        f.width = kW;
        f.height = kH;
        ServerDrawInfo server;
        server.channelMask = mask;
        CameraDrawInfo cam;
        QPainter p(&img);
        rig.engine->DrawOsd(tile, p, img.rect(), f, &cam, &server);
        p.end();
        return img.convertToFormat(QImage::Format_RGB888);
    };
    struct Case {
        const char* what;
        int tile, channel;
        bool noData;
    } cases[] = {{"a camera of the recorder", 8, 5, true}, {"no camera of the recorder", 9, 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.wall.ShowPlayback(c.tile, kWebPeer, c.channel);
        const QImage noData = texts(c.tile, c.channel, 1u << c.channel);
        const QImage blocked = texts(c.tile, c.channel, 0);
        ASSERT_NE(noData, blocked);
        // As the view pushes it: no payload, key id = channel, codec 0.
        rig.engine->PushLiveData(kWebPeer, c.channel, nullptr, 0, 1, c.channel, 0, 0, kDate, 0, 0, 0, 99, -1);
        const QRect r(c.tile % kCols * kW, c.tile / kCols * kH, kW, kH);
        QImage shown;
        EXPECT_TRUE(Await([&] {
            shown = rig.wall.surface.Snapshot().copy(r).convertToFormat(QImage::Format_RGB888);
            return shown == noData || shown == blocked;
        }));
        EXPECT_TRUE(shown == (c.noData ? noData : blocked));
    }
}

// A small stream is decoded from a key frame on: inter frames before the
// tile's first key frame, and frames of another key id than its last key
// frame's, are dropped. The first tile's decoder is handed the key frame
// and an inter frame beforehand, so only the pipeline keeps them off the
// tile.
TEST(PlaybackPipeline, SmallStreamFramesWaitForAKeyFrameOfTheirKeyId) {
    const SmallStream s = Small(7, {4});
    ASSERT_EQ(s.type, (std::vector<int>{1, 0, 0, 0, 1, 0, 0}));
    Rig rig;
    {
        std::vector<std::uint8_t> out(kSmallDecMaxOutputBytes);
        for (int i : {0, 1})
            ASSERT_EQ(SmallDecoderLock::Instance().Decode(s.frames[std::size_t(i)].data(),
                                                          int(s.frames[std::size_t(i)].size()), out.data(), 0, 0, 0,
                                                          0, 1, 0),
                      320240);
    }
    struct Case {
        const char* what;
        int tile;
        std::vector<SmallStep> steps;
    } cases[] = {
        {"inter frames before the first key frame", 0,
         {{1, 0, false}, {2, 0, false}, {0, 0, true}, {1, 0, true}, {2, 0, true}}},
        {"frames of another key id", 1,
         {{0, 7, true}, {1, 7, true}, {2, 8, false}, {3, 7, true}, {4, 8, true}, {5, 8, true}, {6, 7, false},
          {6, 8, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.wall.ShowPlayback(c.tile, kPcSource, c.tile);
        EXPECT_EQ(PlaySmall(rig, c.tile, kPcSource, c.tile, 5, s, c.steps), Shown(c.steps));
        EXPECT_EQ(rig.engine->LastPictureWidth(c.tile), 320);
        EXPECT_EQ(rig.engine->LastPictureHeight(c.tile), 240);
    }
}

// A tile whose live small stream was asked for again takes small-stream
// frames from the next key frame on, which clears its mark. For each live
// frame it drops, the recorder is asked for a key frame of the camera.
TEST(PlaybackPipeline, ATileWaitingForAKeyFrameDropsOtherFramesAndAsksTheRecorderForOne) {
    vxtest::DvrSim sim(conntest::SimConfig());
    ASSERT_NE(sim.port(), 0);
    Rig rig;
    VXNetServer& dvr = rig.Native(sim);
    const int peer = dvr.GetPeerIndex();
    const SmallStream s = Small(3, {}, dvr.GetCodecParam() != 0);
    rig.wall.ShowLive(4, peer, 1);
    rig.wall.ShowPlayback(5, peer, 2);
    // Marked before any key frame, and again within a group whose key frame
    // was shown.
    const std::vector<SmallStep> steps = {{1, 0, false, true}, {0, 0, true}, {1, 0, true},
                                          {2, 0, false, true}, {0, 0, true}, {1, 0, true}};
    struct Case {
        const char* what;
        int tile, channel, playState;
    } cases[] = {{"playback", 5, 2, 5}, {"live", 4, 1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlaySmall(rig, c.tile, peer, c.channel, c.playState, s, steps), Shown(steps));
        EXPECT_EQ(rig.wall.keyWait.load(), 0u);
    }
    // The connection sends in order: two requests, for the live camera only.
    auto requested = [&] {
        std::vector<int> channels;
        for (const vxtest::SimPacket& p : sim.fromClient(40))
            channels.push_back(p.bytes.size() > 12 ? p.bytes[12] : -1);
        return channels;
    };
    EXPECT_TRUE(conntest::WaitFor([&] { return requested().size() >= 2; }));
    EXPECT_EQ(requested(), (std::vector<int>{1, 1}));
    EXPECT_TRUE(sim.waitForLine("event live key frame 1"));
}

// A frame for a tile that is not on the wall keeps the tile's decoder
// current as the recorder's device class says: class 2 decodes without
// fetching the picture, class 1 decodes the scaled picture; both store the
// frame and the picture's size. Frames of class 0 and of the PC are
// dropped. Nothing is drawn.
TEST(PlaybackPipeline, FramesForAHiddenTileAreDecodedByTheRecordersDeviceClass) {
    const dectest::Stream s = Stream(1);
    Rig rig;
    VXNetServer& web = rig.Web();
    struct Case {
        const char* what;
        int deviceClass, source, tile, w, h;
    } cases[] = {
        {"class 0", 0, kWebPeer, 20, 0, 0},
        {"the PC", 2, kPcSource, 21, 0, 0},
        {"class 2", 2, kWebPeer, 22, kW, kH},
        {"class 1", 1, kWebPeer, 23, kW, kH * 97 / 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VXNetServerTestAccess::SetDeviceClass(web, c.deviceClass);
        rig.wall.ShowPlayback(c.tile, c.source, 3);
        const int before = rig.CurrentTime(c.tile);
        rig.Push(c.source, 3, s.frames[0], 1, 500 + c.tile, 5);
        if (c.w) {
            EXPECT_TRUE(Await([&] { return rig.CurrentTime(c.tile) == 500 + c.tile; }));
        } else {
            ASSERT_TRUE(Await([&] { return rig.Pending() == 0 && rig.Queued(c.tile) == 0; }));
            vx::Sleep(200);   // the frame taken is handled
            EXPECT_EQ(rig.CurrentTime(c.tile), before);
        }
        EXPECT_EQ(rig.engine->LastPictureWidth(c.tile), c.w);
        EXPECT_EQ(rig.engine->LastPictureHeight(c.tile), c.h);
        EXPECT_TRUE(rig.wall.surface.Of(c.tile).empty());
        rig.wall.ShowPlayback(c.tile, c.source, -1);   // the next case's channel 3 is its own
    }
    VXNetServerTestAccess::SetDeviceClass(web, 3);
}

// A view's frame of a camera that a tile records live goes to the live
// recorder with that tile, unless the recorder item hides the camera.
TEST(PlaybackPipeline, PushedFramesOfACameraRecordedLiveAreRecorded) {
    const dectest::Stream s = Stream(1);
    Rig rig;
    rig.Web();
    rig.wall.ShowLive(6, kWebPeer, 3, 1);
    rig.wall.ShowLive(7, kWebPeer, 4, 0);
    struct Case {
        const char* what;
        int camera;
        bool hidden;
        int tile;   // -1: nothing recorded
    } cases[] = {{"recording", 3, false, 6}, {"hidden camera", 3, true, -1}, {"not recording", 4, false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.wall.cameraHidden = c.hidden;
        rig.Push(kWebPeer, c.camera, s.frames[0], 1, 77, -1);
        const std::vector<Stored> stored = TakeStored();
        if (c.tile < 0) {
            EXPECT_TRUE(stored.empty());
            continue;
        }
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_FALSE(stored[0].direct);
        EXPECT_EQ(stored[0].tileOrPeer, c.tile);
        const LiveFrame& f = stored[0].frame;
        EXPECT_EQ(f.camera, c.camera);
        EXPECT_EQ(f.time, 77);
        EXPECT_EQ(f.playState, -1);
        EXPECT_EQ(f.payload, s.frames[0]);
        EXPECT_EQ(f.length, int(s.frames[0].size()));
    }
}

// Live H.264 of the HTTP link is decoded and drawn into the tile that shows
// the camera at once, recorded first when the tile records; a stopped tile,
// a camera no tile shows and an oversized frame are refused.
TEST(HttpFrames, LiveFramesReachTheirTile) {
    const dectest::Stream s = Stream(6);
    const auto ref = dectest::ReferencePictures(s);
    Rig rig;
    VXNetServer& web = rig.Web();
    rig.wall.ShowLive(3, kWebPeer, 2, 1);
    web.GetLiveLink()->frameDate = kDate;   // the live link reads the frames' time
    web.GetLiveLink()->frameTime = 101500;

    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        SCOPED_TRACE(i);
        const dectest::Bytes& f = s.frames[i];
        ASSERT_EQ(web.PushHttpLiveFrame(2, f.data(), int(f.size()), i == 0 ? 0 : 1), 1);
        EXPECT_GE(rig.TilePsnr(3, ref[i], kFieldRows), 99.0);
    }
    EXPECT_EQ(rig.wall.surface.Of(3).size(), s.frames.size());
    const std::vector<Stored> stored = TakeStored();
    ASSERT_EQ(stored.size(), s.frames.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i].tileOrPeer, 3);
        EXPECT_EQ(stored[i].frame.frameType, i == 0 ? 1 : 0);
        EXPECT_EQ(stored[i].frame.codec, 3);
        EXPECT_EQ(stored[i].frame.camera, 2);
        EXPECT_EQ(stored[i].frame.date, kDate);
        EXPECT_EQ(stored[i].frame.time, 101500);
        EXPECT_EQ(stored[i].frame.playState, -1);
    }

    const dectest::Bytes big(VXNetServer::kHttpFrameMax + VXNetServer::kHttpFrameRoom + 1, 0);
    EXPECT_EQ(web.PushHttpLiveFrame(2, big.data(), int(big.size()), 0), 0);
    EXPECT_EQ(web.PushHttpLiveFrame(7, s.frames[0].data(), int(s.frames[0].size()), 0), 0);   // no tile
    EXPECT_EQ(web.PushHttpLiveFrame(-1, s.frames[0].data(), int(s.frames[0].size()), 0), 0);
    rig.wall.Stop(3, 1);
    EXPECT_EQ(web.PushHttpLiveFrame(2, s.frames[0].data(), int(s.frames[0].size()), 0), 0);
    EXPECT_TRUE(TakeStored().empty());
    EXPECT_EQ(rig.wall.surface.Of(3).size(), s.frames.size());
}

// A playback frame of the HTTP link lands in its pane of the playback
// window with the pane's time and the window's caption; during an HTTP
// backup it goes to the recording store instead.
TEST(HttpFrames, PlaybackFramesReachTheirPaneOrTheBackup) {
    const dectest::Stream s = Stream(3);
    const auto ref = dectest::ReferencePictures(s);
    Rig rig;
    VXNetServer& web = rig.Web();
    DetachedPlaybackDlg dlg;
    GetRecordWindows().playbackDlg = &dlg;
    CCgiLink& link = *web.GetPlaybackLink();
    link.frameDate = kDate;
    link.frameTime = 123456;

    struct Case {
        int dateType;
        const char* caption;
    } cases[] = {{1, "2024/03/15  [name - 127.0.0.1]"}, {0, "03/15/2024  [name - 127.0.0.1]"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        rig.wall.dateType = c.dateType;
        {
            std::lock_guard<std::mutex> lk(dlg.textLock);
            dlg.dateText.clear();
            dlg.sliderLabel = "label";
        }
        dlg.sliderMarkers = 2;
        dlg.sliderState = 0;
        for (std::size_t i = 0; i < s.frames.size(); ++i)
            ASSERT_EQ(web.PushHttpPlaybackFrame(4, s.frames[i].data(), int(s.frames[i].size()), i == 0 ? 0 : 1), 1);
        CPlaybackCameo& pane = *dlg.Pane(4);
        EXPECT_EQ(pane.pictureWidth.load(), kW);
        EXPECT_EQ(pane.pictureHeight.load(), kH);
        EXPECT_EQ(std::string(pane.timeText), "12:34:56");
        EXPECT_EQ(pane.busy.load(), 0);
        EXPECT_GE(dectest::PsnrBgrx(pane.Picture().Data(), ref.back().data(), std::size_t(kW) * kFieldRows), 99.0);
        EXPECT_EQ(dlg.shownTime.load(), 123456);
        EXPECT_EQ(dlg.sliderState.load(), 99);
        EXPECT_EQ(web.GetHttpPlaybackDate(), "20240315");
        std::lock_guard<std::mutex> lk(dlg.textLock);
        EXPECT_EQ(dlg.caption, c.caption);
        EXPECT_EQ(dlg.dateText, "20240315");
        EXPECT_EQ(dlg.sliderLabel, "");
    }
    const dectest::Bytes big(VXNetServer::kHttpFrameMax + VXNetServer::kHttpFrameRoom + 1, 0);
    EXPECT_EQ(web.PushHttpPlaybackFrame(4, big.data(), int(big.size()), 0), 0);

    // Backup over the HTTP link: stored for the recorder, progress reported.
    Backup backup;
    backup.backupMode = 5;
    GetRecordWindows().backupDlg = &backup;
    dlg.Pane(6)->Picture().Reallocate(kW, kH, 0);
    ASSERT_EQ(web.PushHttpPlaybackFrame(6, s.frames[0].data(), int(s.frames[0].size()), 0), 1);
    const std::vector<Stored> stored = TakeStored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0].direct);
    EXPECT_EQ(stored[0].tileOrPeer, kWebPeer);
    EXPECT_EQ(stored[0].frame.camera, 6);
    EXPECT_EQ(stored[0].frame.frameType, 1);
    EXPECT_EQ(backup.progress, (std::vector<std::pair<int, int>>{{6, 123456}}));
    const dectest::Bytes untouched(std::size_t(kW) * kH * 4, 0);
    EXPECT_TRUE(std::equal(untouched.begin(), untouched.end(), dlg.Pane(6)->Picture().Data()));
}

// While a pane is busy (the window draws it) the link's thread waits; the
// picture changes only after the window let it go.
TEST(HttpFrames, ABusyPaneIsNotDrawnInto) {
    const dectest::Stream s = Stream(1);
    const auto ref = dectest::ReferencePictures(s);
    Rig rig;
    VXNetServer& web = rig.Web();
    DetachedPlaybackDlg dlg;
    GetRecordWindows().playbackDlg = &dlg;
    CPlaybackCameo& pane = *dlg.Pane(0);
    pane.Picture().Reallocate(kW, kH, 0);
    pane.Lock();
    std::atomic<int> result{-1};
    std::thread linkThread([&] { result = web.PushHttpPlaybackFrame(0, s.frames[0].data(), int(s.frames[0].size()), 0); });
    vx::Sleep(300);
    EXPECT_EQ(result.load(), -1);
    const std::uint8_t* p = pane.Picture().Data();
    EXPECT_TRUE(std::all_of(p, p + std::size_t(kW) * kH * 4, [](std::uint8_t v) { return v == 0; }));
    pane.Unlock();
    linkThread.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_GE(dectest::PsnrBgrx(pane.Picture().Data(), ref[0].data(), std::size_t(kW) * kFieldRows), 99.0);
}

// Sixteen views play into sixteen tiles while a link fills the sixteen
// panes of the playback window: every tile and pane ends on the stream's
// last picture (the run ThreadSanitizer checks).
TEST(PlaybackPipeline, SixteenTilesAndSixteenPanesAtOnce) {
    const int n = 12;
    const dectest::Stream s = Stream(n, 6);
    const auto ref = dectest::ReferencePictures(s);
    Rig rig;
    VXNetServer& web = rig.Web();
    DetachedPlaybackDlg dlg;
    GetRecordWindows().playbackDlg = &dlg;
    web.GetPlaybackLink()->frameDate = kDate;
    for (int t = 0; t < 16; ++t)
        rig.wall.ShowPlayback(t, t % 2 ? kPcSource : kWebPeer, t);

    std::vector<std::thread> views;
    for (int t = 0; t < 16; ++t)
        views.emplace_back([&, t] {
            for (int i = 0; i < n; ++i) {
                rig.Push(t % 2 ? kPcSource : kWebPeer, t, s.frames[std::size_t(i)], Type(s, std::size_t(i)), i, 5);
                vx::Sleep(40);
            }
        });
    std::thread linkThread([&] {
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < kPlaybackPaneCount; ++c) {
                web.GetPlaybackLink()->frameTime = i;
                web.PushHttpPlaybackFrame(c, s.frames[std::size_t(i)].data(), int(s.frames[std::size_t(i)].size()),
                                          Type(s, std::size_t(i)) ? 0 : 1);
            }
    });
    for (auto& v : views)
        v.join();
    linkThread.join();
    for (int t = 0; t < 16; ++t) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(Await([&] { return rig.CurrentTime(t) == n - 1; }));
        EXPECT_TRUE(Await([&] {
            const auto d = rig.wall.surface.Of(t);
            return !d.empty() && d.back().time == n - 1;
        }));
        EXPECT_GE(rig.TilePsnr(t, ref.back()), 99.0);
        std::vector<int> times;
        for (const Draw& d : rig.wall.surface.Of(t))
            times.push_back(d.time);
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    }
    for (int c = 0; c < kPlaybackPaneCount; ++c) {
        SCOPED_TRACE(c);
        CPlaybackCameo& pane = *dlg.Pane(c);
        pane.Lock();
        EXPECT_GE(dectest::PsnrBgrx(pane.Picture().Data(), ref.back().data(), std::size_t(kW) * kFieldRows), 99.0);
        pane.Unlock();
    }
}

// At the exit the decode threads see the closing flag, end, and report it.
TEST(PlaybackPipeline, ThreadsReportTheirEndWhenTheMainWindowCloses) {
    Rig rig;
    EXPECT_EQ(rig.engine->ThreadsEnded(), 0);
    rig.wall.closing = true;
    EXPECT_TRUE(Await([&] { return rig.engine->ThreadsEnded() == 1; }, 2000));
}
