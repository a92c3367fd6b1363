// Live data (command 41) of a connected recorder on the engine thread: the
// receiver puts frames together; the connection queues them per channel,
// probes the first frame of a stream and hands audio to the live-audio side.
#include <algorithm>
#include <memory>
#include <new>

#include "link/live_sinks.h"
#include "link/net_manager.h"
#include "link/record_services.h"
#include "link/vx_net_server.h"
#include "platform/clock.h"

class VXNetServer::LiveSink final : public live::LiveDataSink {
public:
    explicit LiveSink(VXNetServer& s) : s_(s) {}

    int PeerIndex() override { return s_.peerIndex_.load(); }
    int DeviceClass() override { return s_.deviceClass_.load(); }
    int ModelCode() override { return s_.modelCode_.load(); }
    bool FrameNumbersAnnounced() override { return s_.frameNumbersFlag_.load() != 0; }
    bool Audio8Bit() override { return s_.audio8Bit_.load() != 0; }
    std::uint32_t Now() override { return vx::GetTickCount(); }

    bool StreamOn(int ch) override { return s_.channels_[ch].streamOn.load() != 0; }
    int LastKeyId(int ch) override { return s_.channels_[ch].lastKeyId.load(); }
    bool TakeStarted(int ch) override { return s_.TakeStreamStarted(ch); }
    bool CameraPresent(int ch) override { return s_.channels_[ch].cameraPresent.load() == 1; }
    bool ThreadRunning(int ch) override { return s_.channels_[ch].threadRunning.load() == 1; }
    bool Requested(int ch) override { return (s_.requestedStreams_.load() >> ch) & 1u; }
    void StopChannel(int ch) override { s_.StopChannelStream(ch); }
    std::uint32_t LastStamp(int ch) override { return static_cast<std::uint32_t>(s_.channels_[ch].lastStamp.load()); }
    std::uint32_t LastArrival(int ch) override { return s_.channels_[ch].lastArrival.load(); }
    void SetLastFrame(int ch, std::uint32_t stamp, std::uint32_t arrival) override {
        s_.channels_[ch].lastStamp = stamp;
        // 0 means "no frame yet".
        s_.channels_[ch].lastArrival = arrival ? arrival : 1;
    }
    void CountFrame(int ch) override {
        std::atomic<int>& n = s_.channels_[ch].frameCounter;
        int v = n.load();
        while (!n.compare_exchange_weak(v, v < 0 ? 1 : v + 1)) {
        }
    }
    void QueueFrame(std::unique_ptr<QueuedFrame> frame) override { s_.queueLiveFrame(std::move(frame)); }
    void SnapshotDue(int ch) override { s_.channels_[ch].snapshotDue = true; }

    bool PlaybackData(const std::uint8_t* packet, int length, const std::uint8_t* data, int fragment) override {
        CPlaybackDlg* dlg = GetRecordWindows().playbackDlg.load();
        if (!dlg)
            return false;
        dlg->OnPlaybackData(packet, length, data, fragment);
        return true;
    }

    int LiveAudioChannel() override { return s_.liveAudioChannel_.load(); }
    int MapB(int ch) override { return s_.GetChannelMap(1, ch); }
    void LiveAudio(int camera, const std::uint8_t* data, int length, int codec) override {
        NetManager* m = NetManager::Instance();
        if (LiveAudioSink* audio = m ? m->GetAudioSink() : nullptr)
            audio->OnAudioData(PeerIndex(), camera, data, length, codec, -1);
    }
    void QueueAudioBlock(int camera, const std::uint8_t* data, int length, int codec) override {
        s_.QueueAudioBlock(PeerIndex(), camera, data, length, codec);
    }
    bool TileRecords(int camera) override {
        LiveFrameSink* live = s_.live_.load();
        const int tile = GetNetServerHost().FindLiveCameo(s_, camera);
        CameoDrawInfo cameo;
        return live && tile >= 0 && live->TileCameo(tile, &cameo) && cameo.recordingState > 0;
    }
    void WriteLiveAudio(int camera, const std::uint8_t* data, int length, int time) override {
        LiveFrameSink* live = s_.live_.load();
        if (CLiveRecorder* rec = live ? live->GetRecorder() : nullptr)
            rec->WriteLiveAudio(PeerIndex(), camera, data, length, time);
    }

    // No pause: the engine thread serves every recorder, and the queue's
    // bound holds back a recorder that sends too fast.
    void AfterQueued() override {}

private:
    VXNetServer& s_;
};

void VXNetServer::OnLiveData(const std::uint8_t* packet, int length) {
    LiveSink sink(*this);
    liveData_.OnPacket(packet, length, sink);
}

void VXNetServer::queueLiveFrame(std::unique_ptr<QueuedFrame> frame) {
    const int ch = frame->channel;
    if (ch < 0 || ch >= kServerChannels)
        return;
    const bool key = frame->frameType == 1;
    const std::size_t bytes = frame->payload.size();
    bool bound = false, firstOfEpisode = false;
    std::size_t frames = 0, held = 0;
    {
        vx::CriticalSectionLock lk(videoLock_);
        auto& q = videoQueues_[ch];
        if (!videoDropping_[ch] && (q.size() >= kLiveQueueFrames || videoQueueBytes_[ch] + bytes > kLiveQueueBytes)) {
            bound = true;
            frames = q.size();
            held = videoQueueBytes_[ch];
            videoDropping_[ch] = true;
            firstOfEpisode = !videoOverloaded_[ch];
            videoOverloaded_[ch] = true;
            videoBoundTick_[ch] = vx::GetTickCount();
        }
        if (videoDropping_[ch]) {
            if (key) {
                // The key frame starts the picture afresh: what waits before
                // it is of no use any more.
                q.clear();
                videoQueueBytes_[ch] = 0;
                videoDropping_[ch] = false;
            } else {
                frame.reset();
            }
        }
        if (frame) {
            videoQueueBytes_[ch] += bytes;
            q.push_back(std::move(frame));
        }
    }
    channels_[ch].wake.Set();
    if (!bound)
        return;
    // A recorder that keeps sending too fast reaches the bound again and
    // again: one log line for the whole episode, a key frame asked for
    // each time the bound was reached on a frame that was none.
    if (firstOfEpisode)
        LogLine("Live queue of camera %d full (%zu frames, %zu bytes): frames dropped up to the next key frame",
                ch + 1, frames, held);
    if (!key)
        RequestKeyFrame(ch);
}

std::size_t VXNetServer::GetQueuedFrameCount(int channel) {
    if (channel < 0 || channel >= kServerChannels)
        return 0;
    vx::CriticalSectionLock lk(videoLock_);
    return videoQueues_[channel].size();
}

std::unique_ptr<QueuedFrame> VXNetServer::takeQueuedFrame(int channel) {
    vx::CriticalSectionLock lk(videoLock_);
    auto& q = videoQueues_[channel];
    if (q.empty())
        return nullptr;
    std::unique_ptr<QueuedFrame> f = std::move(q.front());
    q.pop_front();
    videoQueueBytes_[channel] -= std::min(videoQueueBytes_[channel], f->payload.size());
    // The channel thread has caught up with the recorder, and the bound
    // has not been reached for a while.
    if (q.empty() && videoOverloaded_[channel] && !videoDropping_[channel] &&
        vx::GetTickCount() - videoBoundTick_[channel] >= kLiveQueueCalmMs)
        videoOverloaded_[channel] = false;
    return f;
}

void VXNetServer::clearChannelQueue(int channel) {
    while (takeQueuedFrame(channel))
        vx::Sleep(1);
}

std::size_t VXNetServer::GetQueuedFrameBytes(int channel) {
    if (channel < 0 || channel >= kServerChannels)
        return 0;
    vx::CriticalSectionLock lk(videoLock_);
    return videoQueueBytes_[channel];
}
