#pragma once
// The live-audio receiver: one object for the whole run that turns every
// audio block reaching the client (recorder connections, the HTTP link, the
// playback views) into 8 kHz 16-bit mono PCM for its wave player, keeps
// track of the one camera the operator listens to, and hands live G.726
// blocks of recording tiles to the live recorder.
//
// OnAudioData may be entered from several threads at once (the engine
// thread, audio-in threads, HTTP readers, playback views): one lock keeps
// decoding and the hand-over to the player apart. StartListen and
// StopListen run on the UI thread and on connection teardown.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/g726.h"
#include "audio/sonrel.h"
#include "link/live_sinks.h"
#include "platform/winerror.h"

class CWavePlayer;
class VXNetServer;
class QWidget;

// Peer index of recorded audio played from the PC.
constexpr int kLocalAudioSource = -999;

// What the receiver needs of the windows and the site tree around it. The
// main window installs its host; the default one knows no camera items and
// no tiles. Called without any lock of the receiver held.
class LiveAudioHost {
public:
    virtual ~LiveAudioHost() = default;
    // The window the player is opened on.
    virtual QWidget* MainWindow() = 0;
    // The live-audio flag of the camera item (camera index 0-based) under
    // the connection's recorder item; 0 when there is no such item.
    virtual int IsCameraAudioOn(VXNetServer& server, int camera) = 0;
    // Sets that flag when the item exists.
    virtual void SetCameraAudioOn(VXNetServer& server, int camera, int on) = 0;
    // Clears the live-audio flag of every camera item of the site tree.
    virtual void ClearAllCameraAudio() = 0;
    struct Tile {
        int peer = -1;            // live peer index, -1 none
        int camera = -1;          // live camera
        int recordingState = 0;
        bool showsRecorded = false;   // the main window marks it as playing recorded data
    };
    // Tile 0-63; false when there is no wall.
    virtual bool GetTile(int tile, Tile* out) = 0;
    // The lowest tile that shows the recorder's camera live
    // (CCameoPanel::FindLiveCameo); false when none does.
    virtual bool FindLiveTile(int peer, int camera, Tile* out) = 0;
};

// The answers while no window is attached (before the main window installs
// its host, after it leaves, and in programs of one unit without windows).
class DetachedLiveAudioHost : public LiveAudioHost {
public:
    QWidget* MainWindow() override { return nullptr; }
    int IsCameraAudioOn(VXNetServer& server, int camera) override { (void)server, (void)camera; return 0; }
    void SetCameraAudioOn(VXNetServer& server, int camera, int on) override { (void)server, (void)camera, (void)on; }
    void ClearAllCameraAudio() override {}
    bool GetTile(int tile, Tile* out) override { (void)tile, (void)out; return false; }
    bool FindLiveTile(int peer, int camera, Tile* out) override { (void)peer, (void)camera, (void)out; return false; }
};

// Null restores the default host. The host must outlive its installation.
void SetLiveAudioHost(LiveAudioHost* host);
LiveAudioHost& GetLiveAudioHost();

// The connections reach the receiver through LiveAudioSink (its
// operations are the receiver's own).
class CLiveAudio : public LiveAudioSink {
public:
    static constexpr int kPcmBufferBytes = 30000;
    static constexpr int kPcmAccumulatorBytes = 32000;
    static constexpr int kCodedAccumulatorBytes = 8000;
    static constexpr int kFrameBytes = 200;
    static constexpr int kDecodeBytes = 20000;

    CLiveAudio();
    virtual ~CLiveAudio();
    CLiveAudio(const CLiveAudio&) = delete;
    CLiveAudio& operator=(const CLiveAudio&) = delete;

    // Buffers, the player opened for 8,000 Hz 16-bit. 0, or E_FAIL with the
    // receiver left uninitialised (no output device).
    int Init();
    int IsInitialised() const { return initialised_.load(); }

    // One block: peer index (kLocalAudioSource for the PC), camera, data,
    // length, codec type (0-9); the last value is ignored.
    void OnAudioData(int peerIndex, int camera, const std::uint8_t* data, int length, int codecType,
                     int unused = -1);

    void StartListen(VXNetServer* server, int camera, int on);
    void StopListen();
    void EncodeTalkMuLaw(const std::uint8_t* pcm, int samples, std::uint8_t* out);

    VXNetServer* GetListenedServer() const { return listened_.load(); }
    int GetListenedCamera() const { return listenedCamera_.load(); }
    // The frame codec; its encoder serves the audio panel's talk.
    CSonrel& FrameCodec() { return frameCodec_; }
    // The player (null before Init).
    CWavePlayer* GetPlayer() const { return player_.get(); }

private:
    void decode(int peerIndex, const std::uint8_t* data, int length, int codecType);
    void play(const std::uint8_t* pcm, int bytes);
    void handToRecorder(int peerIndex, const std::uint8_t* data, int length);

    std::unique_ptr<CWavePlayer> player_;
    CSonrel frameCodec_;
    G726Coder32 coder32_;
    std::unique_ptr<std::uint8_t[]> pcm_;
    std::unique_ptr<std::uint8_t[]> pcmAcc_;
    int pcmAccFill_ = 0;
    std::unique_ptr<std::uint8_t[]> codedAcc_;
    int codedAccFill_ = 0;
    std::unique_ptr<std::uint8_t[]> frame_;
    std::unique_ptr<std::uint8_t[]> decodeArea_;
    std::atomic<int> initialised_{0};
    std::atomic<VXNetServer*> listened_{nullptr};
    std::atomic<int> listenedCamera_{0};

    std::mutex decodeLock_;   // accumulators, work areas, codec states
};
