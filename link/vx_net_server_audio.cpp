// Live audio on and off, talk, and the class-2 talk and audio-in threads of
// a recorder connection.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "link/byte_swap.h"
#include "link/cgi_link.h"
#include "link/dvr_packet.h"
#include "link/live_sinks.h"
#include "link/net_manager.h"
#include "link/vx_net_server.h"
#include "platform/clock.h"

namespace {

// TalkThread cuts its audio into packets of exactly these sizes, 1024 encoded bytes in mode 4 and
// 512 raw bytes in mode 3. Both are multiples of 4, so the word swap in SendTalkAudio adds no
// padding to them.
constexpr int kTalkMode4Packet = 1024;   // mu-law bytes per talk packet
constexpr int kTalkMode3Packet = 512;
// Shared by the talk queue and the audio-in queue. At 256 records the oldest is removed before the
// new one goes in, so neither grows past that.
constexpr std::size_t kQueueLimit = 256;   // records kept while a queue is not emptied

} // namespace

// Gives the recorder channel for a camera, or -1 when the camera is out of range. With map entry 5
// for camera 3 the result is 5; with an entry outside 0 to 15 it stays 3. Cameras from 16 up
// bypass the map.
int VXNetServer::ChannelOfCamera(int camera) const {
    if (camera < 0 || camera >= kServerChannels)
        return -1;
    // The channel map of the recorder when it sent one, else the camera itself.
    if (camera < 16) {
        const int v = channelMapA_[camera].load();
        if (v >= 0 && v < 16)
            return v;
    }
    return camera;
}

void VXNetServer::StartLiveAudio(int camera) {
    // Model type 1 gets no packet from here: the control link receives the camera number itself,
    // unmapped and without the mask test below.
    if (info_.modelType == 1) {
        if (controlLink_)
            controlLink_->liveAudioChannel = camera;
        return;
    }
    const int ch = ChannelOfCamera(camera);
    // The range test has to come first, as it keeps the shift within the mask. A channel whose bit
    // is clear is ignored and the current live channel stays.
    if (ch < 0 || ch > 15 || !(audioMask1_.load() & (1u << ch)))
        return;
    if (deviceClass_ == 1) {
        // These recorders carry their audio in the channel streams.
        liveAudioChannel_ = ch;
        audioAssemblyCount_ = 0;
        // Streams already requested are left alone; the others are started, whichever channel was
        // picked.
        for (int c = 0; c < kServerChannels; ++c)
            if (!(requestedStreams_.load() & (1u << c)))
                StartChannelStream(c, -1, 0);
        return;
    }
    // One byte: the channel bit of channels 8 and above is lost.
    dvr::Packet p = dvr::LiveAudioOn(deviceClass_ == 2 ? std::uint8_t(ch) : std::uint8_t(1u << ch));
    sendPacket(p);
    audioAssemblyCount_ = 0;
    liveAudioChannel_ = ch;
}

void VXNetServer::StopLiveAudio(int camera) {
    if (info_.modelType == 1) {
        if (controlLink_)
            controlLink_->liveAudioChannel = -1;
        return;
    }
    // From here on just class 0 continues, so the off packet and the reset of liveAudioChannel_
    // below apply to that class alone.
    if (deviceClass_ != 0)
        return;
    const int ch = ChannelOfCamera(camera);
    if (ch < 0 || ch > 15)
        return;
    // The mask is 16 bits wide, enough for channels 0 to 15: channel 10 gives 0x0400.
    dvr::Packet p = dvr::LiveAudioOff(std::uint16_t(1u << ch));
    sendPacket(p);
    // Stopping a channel other than the live one still sends the packet but leaves the live
    // channel and its assembly state alone.
    if (ch == liveAudioChannel_.load()) {
        liveAudioChannel_ = -1;
        audioAssemblyCount_ = 0;
    }
}

int VXNetServer::SendTalkStart() {
    dvr::Packet p = dvr::TalkOn();
    return sendPacket(p);
}

int VXNetServer::SendTalkStop() {
    dvr::Packet p = dvr::TalkOff();
    return sendPacket(p);
}

int VXNetServer::QueueTalkAudio(const std::uint8_t* data, int length, int audioMode) {
    if (!data || length < 1 || length > kTalkRecordBytes)
        return E_FAIL;
    // The record is filled before the lock is taken, so allocation and copy do not hold up
    // TalkThread.
    auto rec = std::make_unique<TalkRecord>();
    std::memcpy(rec->data, data, std::size_t(length));
    rec->length = length;
    rec->audioMode = audioMode;
    vx::CriticalSectionLock lk(talkLock_);
    if (talkQueue_.size() >= kQueueLimit)
        talkQueue_.pop_front();   // a stalled sender loses the oldest
    talkQueue_.push_back(std::move(rec));
    return 0;
}

// For class 2 the caller's buffer may be rewritten in place, so the same bytes must not be passed
// in twice. The encoding follows the connection's audioMode_, not the mode stored in the queued
// record.
int VXNetServer::SendTalkAudio(std::uint8_t* data, int length, int) {
    if (!data || length < 1)
        return -1;
    const bool class2 = deviceClass_ == 2;
    const int mode = audioMode_.load();
    if (class2) {
        // The addition wraps at 256: the unsigned midpoint 0x80 becomes 0x00 and 0xFF becomes
        // 0x7F.
        if (mode == 3)
            for (int i = 0; i < length; ++i)
                data[i] = std::uint8_t(data[i] + 0x80);   // 8-bit unsigned to signed
        if (byteOrderFlag_ == 1) {
            // Whole words, the last one padded, never past the caller's bytes.
            std::vector<std::uint8_t> words((std::size_t(length) + 3) & ~std::size_t(3), 0);
            std::memcpy(words.data(), data, std::size_t(length));
            ByteSwapBuffer32(words.data(), int(words.size()));
            std::memcpy(data, words.data(), std::size_t(length));
        }
    }
    dvr::Packet p = dvr::TalkAudio(class2, mode, data, std::size_t(length));
    return sendPacket(p);
}

void VXNetServer::QueueAudioBlock(int peerIndex, int camera, const std::uint8_t* data, int length, int codecType) {
    if (!data || length < 1 || length > kAudioBlockBytes)
        return;
    // The bytes are copied, so the caller may reuse its buffer as soon as this returns.
    auto b = std::make_unique<AudioBlock>();
    b->peerIndex = peerIndex;
    b->channel = camera;
    std::memcpy(b->data, data, std::size_t(length));
    b->length = length;
    b->codecType = codecType;
    vx::CriticalSectionLock lk(audioLock_);
    if (audioInQueue_.size() >= kQueueLimit)
        audioInQueue_.pop_front();
    audioInQueue_.push_back(std::move(b));
}

std::size_t VXNetServer::GetAudioInQueueLength() {
    vx::CriticalSectionLock lk(audioLock_);
    return audioInQueue_.size();
}

std::size_t VXNetServer::GetTalkQueueLength() {
    vx::CriticalSectionLock lk(talkLock_);
    return talkQueue_.size();
}

// Hands the oldest record to the caller, or null at once when there is none. It does not wait,
// which is why TalkThread sleeps between tries.
std::unique_ptr<VXNetServer::TalkRecord> VXNetServer::takeTalk() {
    vx::CriticalSectionLock lk(talkLock_);
    if (talkQueue_.empty())
        return nullptr;
    auto rec = std::move(talkQueue_.front());
    talkQueue_.pop_front();
    return rec;
}

std::unique_ptr<AudioBlock> VXNetServer::takeAudioBlock() {
    vx::CriticalSectionLock lk(audioLock_);
    if (audioInQueue_.empty())
        return nullptr;
    auto b = std::move(audioInQueue_.front());
    audioInQueue_.pop_front();
    return b;
}

void VXNetServer::TalkThread() {
    // Large enough for any record: mu-law takes one byte per 16-bit sample, so at most half of it
    // is filled.
    std::unique_ptr<std::uint8_t[]> conv(new std::uint8_t[kTalkRecordBytes]);
    while (connected_) {
        std::unique_ptr<TalkRecord> rec = takeTalk();
        if (!rec) {
            vx::Sleep(1);
            continue;
        }
        if (rec->audioMode == 4) {
            // 16-bit samples to mu-law by the audio side; a last part under a
            // packet is dropped.
            NetManager* manager = NetManager::Instance();
            LiveAudioSink* audio = manager ? manager->GetAudioSink() : nullptr;
            if (!audio)
                continue;
            const int n = rec->length / 2;
            audio->EncodeTalkMuLaw(rec->data, n, conv.get());
            // A record of 3000 bytes holds 1500 samples: one packet of 1024 goes out and 476
            // samples are left.
            for (int off = 0; off + kTalkMode4Packet <= n; off += kTalkMode4Packet)
                SendTalkAudio(conv.get() + off, kTalkMode4Packet, 0);
        } else if (rec->audioMode == 3) {
            // Sent without conversion by the audio side. 1300 bytes make two packets, and the last
            // 276 bytes are dropped.
            for (int off = 0; off + kTalkMode3Packet <= rec->length; off += kTalkMode3Packet)
                SendTalkAudio(rec->data + off, kTalkMode3Packet, 0);
        }
    }
    // Records still queued when the connection ends are discarded, not sent.
    while (takeTalk())
        vx::Sleep(1);
}

void VXNetServer::AudioInThread() {
    while (connected_) {
        std::unique_ptr<AudioBlock> b = takeAudioBlock();
        if (!b) {
            vx::Sleep(1);
            continue;
        }
        // Nobody listens: what came is thrown away.
        if (liveAudioChannel_.load() == -1) {
            vx::Sleep(1);
            continue;
        }
        NetManager* manager = NetManager::Instance();
        // The manager and its sink are looked up again for each block, so a sink that comes or
        // goes while the thread runs is noticed. Without one the block is dropped.
        if (LiveAudioSink* audio = manager ? manager->GetAudioSink() : nullptr)
            audio->OnAudioData(b->peerIndex, b->channel, b->data, b->length, b->codecType, -1);
    }
    while (takeAudioBlock()) {
    }
}
