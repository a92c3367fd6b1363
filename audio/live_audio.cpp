/*
 * Plays live audio from recorders or the local source and passes coded audio to recording tiles.
 * OnAudioData filters a packet and, under decodeLock_, decode turns it into sound for the wave
 * player; block codecs first collect data in accumulators that last between packets. StartListen
 * and StopListen choose the one server and camera being listened to, asking the host for tile
 * states and setting its camera switches. Init must succeed before packets have any effect, as
 * initialised_ gates them.
 */
#include "audio/live_audio.h"

#include <algorithm>
#include <cstring>

#include "audio/g711.h"
#include "audio/wave_player.h"
#include "link/net_manager.h"
#include "link/record_services.h"
#include "link/vx_net_server.h"

namespace {

DetachedLiveAudioHost g_defaultHost;
std::atomic<LiveAudioHost*> g_host{nullptr};

constexpr int kTileCount = 64;
constexpr int kCameraItems = 20;
constexpr int kG726Block32 = 2000;     // codec 1, 2: code bytes per decode
constexpr int kMulawBlock = 4000;      // codec 4
constexpr int kMulawRecorderBlock = 8000;   // codec 9 from recorders
constexpr int kPcmBlock = 8000;        // codec 7, 8

} // namespace

void SetLiveAudioHost(LiveAudioHost* host) { g_host = host; }

// Falls back to the detached host, so callers get a usable reference before a host is set or after
// it is set to null.
LiveAudioHost& GetLiveAudioHost() {
    LiveAudioHost* h = g_host.load();
    return h ? *h : g_defaultHost;
}

CLiveAudio::CLiveAudio() { coder32_.Clear(); }

CLiveAudio::~CLiveAudio() {
    // Cleared first so that a later packet returns before reaching the player.
    initialised_ = 0;
    player_.reset();
    coder32_.Release();
}

int CLiveAudio::Init() {
    if (initialised_)
        return 0;
    pcm_.reset(new std::uint8_t[kPcmBufferBytes]());
    pcmAcc_.reset(new std::uint8_t[kPcmAccumulatorBytes]());
    codedAcc_.reset(new std::uint8_t[kCodedAccumulatorBytes]());
    frame_.reset(new std::uint8_t[kFrameBytes]());
    decodeArea_.reset(new std::uint8_t[kDecodeBytes]());
    pcmAccFill_ = 0;
    codedAccFill_ = 0;
    auto player = std::make_unique<CWavePlayer>();
    // On failure the new player is dropped and initialised_ stays 0, so Init can be called again.
    if (player->Open(GetLiveAudioHost().MainWindow(), 8000, 16) < 0)
        return E_FAIL;
    player->SetQueueMode(1, 14);
    player->SetStartThreshold(4);
    player_ = std::move(player);
    coder32_.Init(kG726Block32);
    // Set last: packets are accepted from here on and need the player and buffers.
    initialised_ = 1;
    return 0;
}

void CLiveAudio::OnAudioData(int peerIndex, int camera, const std::uint8_t* data, int length, int codecType,
                             int) {
    if (!initialised_ || !data || length < 1)
        return;
    if (peerIndex == kLocalAudioSource) {
        // Local packets skip the server and camera checks; codecs 7 and 8 are not played from that
        // source.
        if (codecType == 7 || codecType == 8)
            return;
        std::lock_guard<std::mutex> lk(decodeLock_);
        decode(peerIndex, data, length, codecType);
        return;
    }
    NetManager* manager = NetManager::Instance();
    VXNetServer* server = manager ? manager->FindServer(peerIndex) : nullptr;
    // Model type 1 plays whatever the camera switch says.
    if (server && (server->GetDvrInfo().modelType == 1 || GetLiveAudioHost().IsCameraAudioOn(*server, camera))) {
        std::lock_guard<std::mutex> lk(decodeLock_);
        decode(peerIndex, data, length, codecType);
    }
    // Recording tiles get the recorder's G.726 audio whether it plays or not.
    if (codecType == 0)
        handToRecorder(peerIndex, data, length);
}

void CLiveAudio::play(const std::uint8_t* pcm, int bytes) {
    for (int off = 0; off < bytes; off += kWavePieceBytes)
        player_->Write(pcm + off, std::min(kWavePieceBytes, bytes - off));
}

// The caller must hold decodeLock_: the buffers, fill counts and coder states are shared by all
// packets. Unknown codecs are ignored.
void CLiveAudio::decode(int peerIndex, const std::uint8_t* data, int length, int codecType) {
    const bool local = peerIndex == kLocalAudioSource;
    std::uint8_t* pcm = pcm_.get();

    // Appends to an accumulator and runs step on every full block, keeping
    // the rest in order at the front (whatever sizes the blocks have).
    auto gather = [&](std::uint8_t* acc, int& fill, int capacity, int block, auto step) {
        int off = 0;
        while (off < length) {
            const int n = std::min(length - off, capacity - fill);
            std::memcpy(acc + fill, data + off, std::size_t(n));
            fill += n;
            off += n;
            // With a block of 4000 and 3900 bytes waiting, a 200-byte packet runs step once and
            // leaves 100. capacity must be at least block, or a full accumulator would take no
            // more data and the outer loop would not end.
            while (fill >= block) {
                step(acc);
                fill -= block;
                std::memmove(acc, acc + block, std::size_t(fill));
            }
        }
    };
    auto expandMulaw = [&](const std::uint8_t* in, int count) {
        for (int i = 0; i < count; ++i) {
            const std::uint16_t s = std::uint16_t(UlawToLinear(in[i]));
            pcm[2 * i] = std::uint8_t(s & 0xFF);
            pcm[2 * i + 1] = std::uint8_t(s >> 8);
        }
        play(pcm, 2 * count);
    };

    switch (codecType) {
    case 0: {
        // Up to five 200-byte frames, 800 samples each.
        const int n = std::min(length, 5 * kFrameBytes);
        int out = 0;
        for (int off = 0; off < n; off += kFrameBytes) {
            const int k = std::min(kFrameBytes, n - off);
            std::memcpy(frame_.get(), data + off, std::size_t(k));
            short samples[kG726FrameSamples];
            const int got = frameCodec_.Decode_Frame(1, 0, frame_.get(), samples, k);
            for (int i = 0; i < got && out + 2 <= kDecodeBytes; ++i, out += 2) {
                decodeArea_[out] = std::uint8_t(std::uint16_t(samples[i]) & 0xFF);
                decodeArea_[out + 1] = std::uint8_t(std::uint16_t(samples[i]) >> 8);
            }
        }
        play(decodeArea_.get(), out);
        break;
    }
    case 1:
    case 2:
        // 2000 code bytes hold 4000 codes, so a block gives 8000 bytes of samples.
        gather(codedAcc_.get(), codedAccFill_, kCodedAccumulatorBytes, kG726Block32, [&](const std::uint8_t* acc) {
            play(pcm, coder32_.Decode(acc, pcm));
        });
        break;
    case 4:
        gather(codedAcc_.get(), codedAccFill_, kCodedAccumulatorBytes, kMulawBlock,
               [&](const std::uint8_t* acc) { expandMulaw(acc, kMulawBlock); });
        break;
    case 5:
        player_->WriteMulaw(data, length);
        break;
    case 6: {
        const int n = std::min(length, kPcmBufferBytes / 2);
        for (int i = 0; i < n; ++i) {
            // Unsigned 8-bit input has its centre at 128: 0 becomes -32768, 128 becomes 0 and 255
            // becomes 32512.
            const std::uint16_t s = std::uint16_t((int(data[i]) - 128) * 256);
            pcm[2 * i] = std::uint8_t(s & 0xFF);
            pcm[2 * i + 1] = std::uint8_t(s >> 8);
        }
        play(pcm, 2 * n);
        break;
    }
    case 7: {
        // Clearing the low bit keeps whole 16-bit samples; bytes past 8000 are dropped.
        const int n = std::min(length, kPcmBlock) & ~1;
        std::memcpy(pcm, data, std::size_t(n));
        play(pcm, n);
        break;
    }
    case 8:
        gather(pcmAcc_.get(), pcmAccFill_, kPcmAccumulatorBytes, kPcmBlock,
               [&](const std::uint8_t* acc) { play(acc, kPcmBlock); });
        break;
    case 9:
        // Local packets play at once, up to 4000 bytes, while a recorder's are collected to 8000.
        if (local)
            expandMulaw(data, std::min(length, kMulawBlock));
        else
            gather(codedAcc_.get(), codedAccFill_, kCodedAccumulatorBytes, kMulawRecorderBlock,
                   [&](const std::uint8_t* acc) { expandMulaw(acc, kMulawRecorderBlock); });
        break;
    default:
        break;
    }
}

void CLiveAudio::handToRecorder(int peerIndex, const std::uint8_t* data, int length) {
    NetManager* manager = NetManager::Instance();
    LiveFrameSink* live = manager ? manager->GetFrameSink() : nullptr;
    CLiveRecorder* recorder = live ? live->GetRecorder() : nullptr;
    if (!recorder)
        return;
    LiveAudioHost& host = GetLiveAudioHost();
    for (int t = 0; t < kTileCount; ++t) {
        LiveAudioHost::Tile tile;
        // One peer can fill several recording tiles, so the packet goes out once per tile with
        // that tile's camera.
        if (host.GetTile(t, &tile) && tile.peer == peerIndex && tile.recordingState >= 2)
            recorder->WriteLiveAudio(peerIndex, tile.camera, data, length, -1);
    }
}

void CLiveAudio::StartListen(VXNetServer* server, int camera, int on) {
    if (!server)
        return;
    // Stops first even when on is 0, which makes that call a plain stop.
    StopListen();
    if (!on)
        return;
    LiveAudioHost& host = GetLiveAudioHost();
    // A recording tile already receives the recorder's audio; with no tile
    // nothing is requested.
    LiveAudioHost::Tile tile;
    if (host.FindLiveTile(server->GetPeerIndex(), camera, &tile) && tile.recordingState <= 0)
        server->StartLiveAudio(camera);
    // Stored before listened_, since StopListen takes the server first and then reads the camera.
    listenedCamera_ = camera;
    listened_ = server;
    // These modes and device classes switch on the one camera; otherwise all 20 camera items go
    // on.
    const int mode = server->GetAudioMode();
    if (mode == 2 || mode == 3 || server->GetDeviceClass() != 0) {
        host.SetCameraAudioOn(*server, camera, 1);
    } else {
        for (int c = 0; c < kCameraItems; ++c)
            host.SetCameraAudioOn(*server, c, 1);
    }
}

void CLiveAudio::EncodeTalkMuLaw(const std::uint8_t* pcm, int samples, std::uint8_t* out) {
    for (int i = 0; i < samples; ++i)
        out[i] = LinearToUlaw(short(std::uint16_t(pcm[2 * i] | (pcm[2 * i + 1] << 8))));
}

void CLiveAudio::StopListen() {
    if (player_)
        player_->Reset();
    LiveAudioHost& host = GetLiveAudioHost();
    RecordWindows& windows = GetRecordWindows();
    for (int t = 0; t < kTileCount; ++t) {
        LiveAudioHost::Tile tile;
        if (!host.GetTile(t, &tile) || !tile.showsRecorded)
            continue;
        CSearchView* view = windows.TileView(t);
        if (view && view->audioState.load() == 2)
            view->Halt();
    }
    // The exchange hands the server to one caller, so two stops at once cannot both end the
    // stream.
    VXNetServer* server = listened_.exchange(nullptr);
    if (!server)
        return;
    const int camera = listenedCamera_.load();
    LiveAudioHost::Tile tile;
    // A recording tile still needs the stream, so it is not stopped there.
    if (host.FindLiveTile(server->GetPeerIndex(), camera, &tile) && tile.recordingState <= 0)
        server->StopLiveAudio(camera);
    host.ClearAllCameraAudio();
    // Waits for a running decode, then drops partial blocks so that the next stream does not begin
    // with old audio.
    std::lock_guard<std::mutex> lk(decodeLock_);
    pcmAccFill_ = 0;
    codedAccFill_ = 0;
}
