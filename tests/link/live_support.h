#pragma once
// Shared by the live-data and channel-thread suites: a wall of tiles as the
// live engine and the connection see it, a live recorder that keeps what it
// is given, and access to a connection's live state.
#include <QImage>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/live_frame.h"
#include "link/net_request_host.h"
#include "link/record_services.h"
#include "live/tile_surface.h"
#include "live/vx_live_control.h"
#include "tests/link/conn_support.h"

// Reaches the connection's live state.
struct VXNetServerTestAccess {
    static void Describe(VXNetServer& s, int deviceClass, int model, int cameras, int peer = 1) {
        s.deviceClass_ = deviceClass;
        s.modelCode_ = model;
        s.cameraCount_ = cameras;
        s.peerIndex_ = peer;
    }
    static void SetConnected(VXNetServer& s, bool on) { s.connected_ = on; }
    static void SetLive(VXNetServer& s, VXLiveControl* live) { s.live_ = live; }
    static void Request(VXNetServer& s, std::uint32_t mask) { s.requestedStreams_ = mask; }
    static void SetStarted(VXNetServer& s, int channel) { s.streamStarted_[channel] = 1; }
    static void SetFrameNumbers(VXNetServer& s, int on) { s.frameNumbersFlag_ = on; }
    static void Push(VXNetServer& s, std::unique_ptr<QueuedFrame> f) {
        vx::CriticalSectionLock lk(s.videoLock_);
        s.videoQueues_[f->channel].push_back(std::move(f));
    }
    // A frame as the receiver queues it, and one as the channel thread takes it.
    static void Queue(VXNetServer& s, std::unique_ptr<QueuedFrame> f) { s.queueLiveFrame(std::move(f)); }
    static std::unique_ptr<QueuedFrame> Take(VXNetServer& s, int channel) { return s.takeQueuedFrame(channel); }
    // Copies of the waiting frames of a channel.
    static std::vector<QueuedFrame> Queued(VXNetServer& s, int channel) {
        vx::CriticalSectionLock lk(s.videoLock_);
        std::vector<QueuedFrame> out;
        for (auto& f : s.videoQueues_[channel])
            out.push_back(*f);
        return out;
    }
    static int Send(VXNetServer& s, std::vector<std::uint8_t> packet) { return s.sendPacket(packet); }
};

namespace livetest {

// Tiles 0-63 in a grid on a back buffer; tile t shows camera `cameraOf[t]`
// of peer `peer` (-1: the tile is free).
class Wall : public DetachedLiveDrawHost, public conntest::RecordingHost, public DetachedNetRequestHost {
public:
    Wall(int tiles, int width, int height) : surface(width, height), tiles_(tiles) {
        int cols = 1;
        while (cols * cols < tiles)
            ++cols;
        for (int t = 0; t < kLiveTileCount; ++t) {
            CameoDrawInfo& c = cameos[t];
            c.visible = t < tiles;
            c.hasRect = t < tiles;
            if (t < tiles) {
                const int w = width / cols, h = height / cols;
                c.rect = QRect((t % cols) * w, (t / cols) * h, w, h);
            }
        }
    }
    void Show(int tile, int peer, int camera, int recording = 0) {
        std::lock_guard<std::mutex> lk(mu);
        CameoDrawInfo& c = cameos[tile];
        c.inUse = 1;
        c.livePeer = peer;
        c.liveCamera = camera;
        c.recordingState = recording;
        peer_ = peer;
        tileOf[camera] = tile;
    }
    void Set(int tile, int visible, int stopped) {
        std::lock_guard<std::mutex> lk(mu);
        cameos[tile].visible = visible;
        cameos[tile].stopped = stopped;
    }

    // Drawing.
    int SplitMode() override { return tiles_ == 1 ? 0 : (tiles_ <= 4 ? 1 : 7); }
    bool GetCameo(int tile, CameoDrawInfo* out) override {
        if (tile < 0 || tile >= kLiveTileCount)
            return false;
        std::lock_guard<std::mutex> lk(mu);
        *out = cameos[tile];
        return true;
    }
    bool FindServer(int peer, ServerDrawInfo* out) override {
        if (peer != peer_)
            return false;
        out->deviceClass = 2;
        out->recorderName = QStringLiteral("DVR");
        out->channelMask = 0xFFFFF;
        return true;
    }
    bool FindCamera(int peer, int camera, CameraDrawInfo* out) override {
        if (peer != peer_)
            return false;
        out->name = QStringLiteral("CAM %1").arg(camera + 1);
        return true;
    }
    bool IsClosing() override { return true; }   // no display thread
    vx::DrawWindow* TargetWindow() override { return &surface; }
    vx::DrawWindow* WallWindow() override { return nullptr; }   // GDI path: straight into the surface

    // Connection.
    int FindLiveCameo(VXNetServer&, int camera) override {
        std::lock_guard<std::mutex> lk(mu);
        auto it = tileOf.find(camera);
        return it == tileOf.end() ? -1 : it->second;
    }
    // Requests.
    int SplitMode(VXNetServer&) override { return SplitMode(); }
    int SplitCount(VXNetServer&) override { return tiles_; }

    TileSurface surface;
    std::mutex mu;
    CameoDrawInfo cameos[kLiveTileCount];
    std::map<int, int> tileOf;

private:
    int tiles_;
    int peer_ = -1;
};

// Keeps a copy of every frame the channel threads record.
struct Recorded {
    int tile;
    LiveFrame frame;
};
inline std::mutex& RecordedLock() {
    static std::mutex m;
    return m;
}
inline std::vector<Recorded>& RecordedFrames() {
    static std::vector<Recorded> v;
    return v;
}
class KeepingRecorder : public NoStoreRecorder {
public:
    int WriteLiveVideo(const LiveFrame& frame, int tile) override {
        std::lock_guard<std::mutex> lk(RecordedLock());
        RecordedFrames().push_back({tile, frame});
        return 0;
    }
};
inline std::vector<Recorded> TakeRecorded() {
    std::lock_guard<std::mutex> lk(RecordedLock());
    std::vector<Recorded> out;
    out.swap(RecordedFrames());
    return out;
}

// The engine with the decoder modules and the art from the build, drawing
// on the wall, with the keeping recorder.
struct Engine {
    explicit Engine(Wall& wall) {
        for (int n = 1; n <= kDecoderModuleCount; ++n)
            vxtest::linkFromBuild("libDEC_MODULE_" + std::to_string(n) + ".so");
        CLiveRecorder::SetFactory([]() -> CLiveRecorder* { return new KeepingRecorder; });
        live.SetDrawHost(&wall);
        live.Init();
        CLiveRecorder::SetFactory(nullptr);
    }
    VXLiveControl live;
};

} // namespace livetest
