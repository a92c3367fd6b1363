// Recorded video in the tiles: the search views push frames, the dispatch
// thread releases them to the queue of the tile that shows them when they
// are due, and one decode thread per tile queue decodes them and draws in
// batches.
#include <algorithm>
#include <memory>
#include <new>

#include "link/live_data.h"
#include "link/net_manager.h"
#include "link/net_server_host.h"
#include "link/record_services.h"
#include "link/vx_net_server.h"
#include "live/small_decoder.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"

namespace {

constexpr int kSmallKeepSize = 999;          // small decoder: no new size, keep the last
constexpr int kAudioDelayMs = 500;           // live audio lags the pictures by this much
constexpr std::uint32_t kDispatchMs = 33;
constexpr std::uint32_t kIdleMs = 30;
constexpr std::uint32_t kIdleCheckMs = 500;  // an idle thread's look at the closing flag
constexpr std::size_t kBacklogFrames = 30;   // beyond this inter frames are skipped
constexpr int kNoKey = -999;

VXNetServer* findConnected(int peer) {
    NetManager* nm = NetManager::Instance();
    VXNetServer* s = nm ? nm->FindServer(peer) : nullptr;
    return s && s->IsConnected() ? s : nullptr;
}

} // namespace

// ---- lookups ------------------------------------------------------------------------

int VXLiveControl::FindLiveCameo(int peer, int camera) const {
    for (int t = 0; t < kLiveTileCount; ++t) {
        CameoDrawInfo c;
        if (drawHost_->GetCameo(t, &c) && c.livePeer == peer && c.liveCamera == camera)
            return t;
    }
    return -1;
}

int VXLiveControl::FindPlaybackCameo(int source, int channel) const {
    for (int t = 0; t < kLiveTileCount; ++t) {
        CameoDrawInfo c;
        if (drawHost_->GetCameo(t, &c) && c.playbackMode && c.playbackSource == source &&
            c.playbackChannel == channel)
            return t;
    }
    return -1;
}

// ---- push ---------------------------------------------------------------------------

void VXLiveControl::PushLiveData(int source, int channel, const std::uint8_t* payload, int length, int frameType,
                                 int keyId, int fullSizeHint, int ignored, int date, int time, int codec,
                                 int decodeOnly, int playState, int secondState) {
    (void)ignored;
    if (drawHost_->IsClosing())
        return;
    // Recordings played before any connect: the decoders are made here, on
    // the player's thread, not in the middle of the paced decode.
    LoadDecoderModules();
    if (length <= 0 && playState != 99)
        return;   // an empty push of a playing recording carries nothing
    if (length > kMaxFramePayload)
        return;
    std::unique_ptr<LiveFrame> f(new (std::nothrow) LiveFrame);
    if (!f)
        return;
    const bool copy = playState != 99 && payload && length > 0;
    try {
        if (copy)
            f->payload.assign(payload, payload + length);
        else
            f->payload.assign(1, 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    // Without a payload nothing of the length can be read.
    f->length = copy ? length : 0;
    f->arrivalTime = vx::timeGetTime();
    f->frameType = static_cast<std::uint8_t>(frameType);
    f->peerIndex = source;
    f->camera = channel;
    f->date = date;
    f->time = time;
    f->decodeOnly = decodeOnly;
    f->playState = playState;
    f->fullSizeHint = fullSizeHint;
    f->secondPlayState = secondState;
    f->keyId = keyId;
    f->codec = codec;
    if (f->length < live::kEmptyFrameLimit && codec != 2)
        f->frameType = 2;

    // A tile that records the camera live records what the view shows.
    const int tile = FindLiveCameo(source, channel);
    CameoDrawInfo cameo;
    if (tile >= 0 && drawHost_->GetCameo(tile, &cameo) && cameo.recordingState > 0 && recorder_) {
        NetManager* nm = NetManager::Instance();
        VXNetServer* server = nm ? nm->FindServer(source) : nullptr;
        if (!server || !GetNetServerHost().IsCameraHidden(*server, channel))
            recorder_->WriteLiveVideo(*f, tile);
    }

    vx::CriticalSectionLock lk(pendingLock_);
    pending_.push_back(std::move(f));
}

// ---- dispatch -----------------------------------------------------------------------

int VXLiveControl::audioDelayMs(const LiveFrame& f) const {
    if (!findConnected(f.peerIndex))
        return 0;
    CameraDrawInfo cam;
    return drawHost_->FindCamera(f.peerIndex, f.camera, &cam) && cam.audioOn ? kAudioDelayMs : 0;
}

void VXLiveControl::dispatchThread() {
    while (!stopWorkers_ && !drawHost_->IsClosing() && NetManager::Instance()) {
        if (workersStop_.Wait(kDispatchMs))
            return;
        if (drawHost_->IsClosing() || !NetManager::Instance())
            return;
        dispatchFrames();
    }
}

void VXLiveControl::dispatchFrames() {
    vx::CriticalSectionLock lk(pendingLock_);
    if (pending_.empty())
        return;
    const std::uint32_t now = vx::timeGetTime();
    for (auto it = pending_.begin(); it != pending_.end();) {
        const LiveFrame& f = **it;
        const bool due = f.playState >= 0 ||
                         static_cast<std::int32_t>(now - f.arrivalTime) >= audioDelayMs(f);
        if (!due) {
            ++it;
            continue;
        }
        std::unique_ptr<LiveFrame> frame = std::move(*it);
        it = pending_.erase(it);
        const int tile = frame->playState < 0 ? FindLiveCameo(frame->peerIndex, frame->camera)
                                              : FindPlaybackCameo(frame->peerIndex, frame->camera);
        if (tile >= 0) {
            tileQueues_[tile].push_back(std::move(frame));
            tileWake_[tile].Set();
        }
    }
}

// ---- decode -------------------------------------------------------------------------

// What one decode thread keeps of the tiles it decoded for.
class VXLiveControl::PlaybackDecoder {
public:
    PlaybackDecoder(VXLiveControl& e, int queue) : e_(e), queue_(queue) { std::fill(std::begin(lastKey_), std::end(lastKey_), kNoKey); }

    void Take(std::unique_ptr<LiveFrame> f, std::size_t queued);
    // Draws the pending pictures when the batch interval passed.
    void BatchDraw();
    bool HasPendingDraw() const {
        return std::any_of(std::begin(pendingDraw_), std::end(pendingDraw_), [](const auto& p) { return p != nullptr; });
    }

private:
    int decodeSmall(int tile, const LiveFrame& f, VXNetServer* server);
    void decodeHidden(int tile, std::unique_ptr<LiveFrame> f, VXNetServer* server);

    VXLiveControl& e_;
    int queue_;
    int lastKey_[kLiveTileCount];
    bool skipping_[kLiveTileCount] = {};
    std::unique_ptr<LiveFrame> pendingDraw_[kLiveTileCount];
};

void VXLiveControl::PlaybackDecoder::Take(std::unique_ptr<LiveFrame> f, std::size_t queued) {
    // Frames of recorders that went away, dropped frames, and frames no tile shows.
    VXNetServer* server = findConnected(f->peerIndex);
    if ((!server && f->peerIndex != kPcSource) || f->frameType == 3)
        return;
    const bool playback = f->playState >= 0;
    const int o = playback ? e_.FindPlaybackCameo(f->peerIndex, f->camera) : e_.FindLiveCameo(f->peerIndex, f->camera);
    CameoDrawInfo cameo;
    if (o < 0 || !e_.drawHost_->GetCameo(o, &cameo))
        return;
    const bool key = f->frameType == 1;
    const bool inter = f->frameType == 0;
    const bool empty = f->frameType == 2;

    // Backlog: skip inter frames until the next key frame.
    if (queued > kBacklogFrames)
        skipping_[o] = true;
    if (key) {
        lastKey_[o] = f->keyId;
        skipping_[o] = false;
    }
    if (skipping_[o] && inter && f->keyId == lastKey_[o])
        return;

    // A small stream asked for again starts at a key frame. Empty frames
    // carry no picture and need none.
    if (f->codec == 0 && !empty && e_.host_->WaitsForKeyFrame(o)) {
        if (key) {
            e_.host_->ClearKeyFrameWait(o);
        } else {
            if (!playback && server)
                server->RequestKeyFrame(f->camera);
            return;
        }
    }
    if (cameo.stopped && f->playState == -1)
        return;
    if (f->codec == 0 && !empty && f->keyId != lastKey_[o])
        return;

    if (cameo.inUse && cameo.visible) {
        int w = e_.LastPictureWidth(o), h = e_.LastPictureHeight(o);
        if (empty && (w <= 0 || h <= 0)) {
            // No picture decoded yet: the size of the tile's picture.
            vx::CriticalSectionLock lk(e_.channelLocks_[o]);
            w = e_.current_[o].width;
            h = e_.current_[o].height;
        }
        if (!empty) {
            bool picture = false;
            bool keepSize = false;
            int result = -1;
            switch (f->codec) {
            case 0:
                result = decodeSmall(o, *f, server);
                keepSize = result == kSmallKeepSize;
                picture = ParsePictureSize(result, &w, &h);   // a picture is above 100,000
                break;
            case 1:
            case 2:
                result = f->codec == 2 ? e_.DecodeH264Locked(f->payload.data(), f->length, o, f->frameType, f->decodeOnly)
                                       : e_.DecodeH264Scaled(f->payload.data(), f->length, o, 0);
                // The modules' size code: 100,000 or less is no picture.
                picture = ParsePictureSize(result, &w, &h);
                break;
            default:
                break;
            }
            if (!picture && !keepSize) {
                if (key)
                    lastKey_[o] = kNoKey;
                return;
            }
            if (picture)
                e_.SetLastPictureSize(o, w, h);
        }
        f->width = w;
        f->height = h;
        e_.SetCameoFrame(o, f.get());
        if (!f->decodeOnly)
            pendingDraw_[o] = std::move(f);
        BatchDraw();
        return;
    }
    if (!cameo.visible)
        decodeHidden(o, std::move(f), server);
}

int VXLiveControl::PlaybackDecoder::decodeSmall(int tile, const LiveFrame& f, VXNetServer* server) {
    int filter = 0, variant = 0, option7 = 0;
    if (!e_.host_->SmallDecodeParams(tile, &filter, &variant, &option7))
        filter = 0;
    variant = server ? server->GetCodecParam() : 1;
    option7 = server ? server->GetChannelCodecParam(f.camera) : 0;
    const int fullSize = e_.host_->SplitCount() == 1 && f.fullSizeHint > 0 ? 1 : 0;
    vx::CriticalSectionLock lk(e_.channelLocks_[tile]);
    if (!e_.roomForSmallPicture(tile))
        return -1;
    PictureBuffer& pb = e_.tiles_[tile];
    e_.fetchPending_[tile] = false;
    const int length = std::min<int>(f.length, static_cast<int>(f.payload.size()));
    const int result = SmallDecoderLock::Instance().Decode(f.payload.data(), length, pb.Data(), tile, fullSize, 0,
                                                           filter, variant, option7);
    int w = 0, h = 0;
    if (ParsePictureSize(result, &w, &h) &&
        static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4 > pb.Capacity())
        return -1;
    return result;
}

void VXLiveControl::PlaybackDecoder::decodeHidden(int o, std::unique_ptr<LiveFrame> f, VXNetServer* server) {
    // Keeps the module's reference pictures current; pictures of the PC and
    // of small-stream recorders wait for the tile to show again.
    if (!server || f->frameType == 2)
        return;
    int result;
    switch (server->GetDeviceClass()) {
    case 2: result = e_.DecodeH264Locked(f->payload.data(), f->length, o, f->frameType, 1); break;
    case 1: result = e_.DecodeH264Scaled(f->payload.data(), f->length, o, 0); break;
    default: return;
    }
    int w = 0, h = 0;
    if (!ParsePictureSize(result, &w, &h))
        return;
    e_.SetLastPictureSize(o, w, h);
    f->width = w;
    f->height = h;
    e_.SetCameoFrame(o, f.get());
}

void VXLiveControl::PlaybackDecoder::BatchDraw() {
    std::size_t length;
    {
        vx::CriticalSectionLock lk(e_.pendingLock_);
        length = e_.tileQueues_[queue_].size();
    }
    const int interval = std::clamp(static_cast<int>(std::min<std::size_t>(length, 1000)) - 10, 0, 60);
    const std::uint32_t now = vx::timeGetTime();
    if (static_cast<std::int32_t>(now - e_.lastBatchDraw_.load()) <= interval)
        return;
    e_.lastBatchDraw_ = now;
    const int dd = e_.UseDirectDraw();
    for (int t = 0; t < kLiveTileCount; ++t) {
        if (!pendingDraw_[t])
            continue;
        CameoDrawInfo c;
        if (e_.drawHost_->GetCameo(t, &c) && c.inUse && c.visible)
            e_.DrawCameo(t, pendingDraw_[t].get(), nullptr, 0, dd);
        pendingDraw_[t].reset();
    }
}

void VXLiveControl::decodeThread(int tile) {
    PlaybackDecoder decoder(*this, tile);
    bool ran = false;
    while (!drawHost_->IsClosing()) {
        if (stopWorkers_)
            return;
        ran = true;
        std::unique_ptr<LiveFrame> f;
        std::size_t queued = 0;
        {
            vx::CriticalSectionLock lk(pendingLock_);
            LiveFrameList& q = tileQueues_[tile];
            if (!q.empty()) {
                queued = q.size();
                f = std::move(q.front());
                q.pop_front();
            }
        }
        if (!f) {
            // A picture left over from the last batch is shown once its
            // interval passed, so the last frame before a pause appears.
            // An idle thread with nothing to draw leaves the batch time alone.
            // Without a picture to show, the thread sleeps until a frame
            // lands in its queue (looking at the closing flag now and then).
            const bool pendingDraw = decoder.HasPendingDraw();
            if (pendingDraw)
                decoder.BatchDraw();
            tileWake_[tile].Wait(pendingDraw ? kIdleMs : kIdleCheckMs);
            if (stopWorkers_)
                return;
            continue;
        }
        if (!NetManager::Instance())
            return;   // "GETNETWORK() is NULL": nothing can be decoded any more
        decoder.Take(std::move(f), queued);
    }
    // Only threads that ran report: an engine started under a closing host
    // (tools, tests) never had a loop to end.
    if (ran)
        MarkThreadsEnded();
}
