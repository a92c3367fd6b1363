#pragma once
// The client's two sound devices.
//
// CWavePlayer plays 8 kHz 16-bit mono PCM piece by piece: each piece is
// copied into one of 30 secondary buffers and queued; once enough pieces
// are queued a periodic timer starts the next buffer every piece duration
// (250 ms for 4,000 bytes), so that each piece starts as the one before
// ends. A second path plays G.711 mu-law bytes through wave-out: 2,048-byte
// headers filled from a staging area and handed to the device by a writer
// thread.
//
// CWaveRecorder captures the default input into one buffer and hands each
// full buffer to its consumer, on a capture thread of its own (re-queueing
// the buffer first).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound.h"
#include "platform/sync.h"
#include "platform/winerror.h"

class QWidget;

constexpr int kWaveBufferCount = 30;
constexpr int kWaveBufferBytes = 16000;
constexpr int kWavePieceBytes = 4000;
constexpr int kMulawHeaderCount = 5;
constexpr int kMulawHeaderBytes = 2048;
constexpr int kMulawStagingBytes = 20480;

class CWavePlayer {
public:
    CWavePlayer();
    ~CWavePlayer();
    CWavePlayer(const CWavePlayer&) = delete;
    CWavePlayer& operator=(const CWavePlayer&) = delete;

    // 0, or E_FAIL when there is no output device or it does not open
    // ("Fail to Create Sound").
    int Open(QWidget* window, int samplesPerSec, int bitsPerSample);
    // noTrimming 0: before each step the queue is cut to queueLimit pieces,
    // the oldest dropped.
    void SetQueueMode(int noTrimming, int queueLimit);
    void SetStartThreshold(int pieces);
    // Queues one piece of at most 16,000 bytes (longer ones are cut); the
    // piece is dropped when the next buffer is still in use.
    void Write(const std::uint8_t* data, int length);
    // Queues mu-law bytes; every full 2,048 bytes go to a free header.
    void WriteMulaw(const std::uint8_t* data, int length);
    // Drops everything queued; the buffer that plays plays out.
    void Reset();

    bool IsPlaying() const { return playing_.load() != 0; }
    int GetQueuedCount() const;
    int GetMulawStaged() const;

private:
    struct BufferRecord {
        int pieceLength = kWavePieceBytes;
        std::unique_ptr<vx::sound::SoundBuffer> buffer;
        bool inUse = false;   // under queueLock_
    };

    void TryStart();
    int PlayNext();
    void OnTimer(unsigned id);
    void StopTimer();
    void MulawWriterThread();
    void SubmitMulaw(vx::sound::WaveOut& out);

    std::atomic<int> playing_{0};
    std::atomic<int> noTrimming_{0};
    std::atomic<int> queueLimit_{4};
    QWidget* window_ = nullptr;
    int avgBytesPerSec_ = 16000;
    std::mutex timerLock_;
    unsigned timer_ = 0;                 // under timerLock_
    std::atomic<int> startThreshold_{2};
    BufferRecord records_[kWaveBufferCount];
    int bufferCount_ = kWaveBufferCount;
    int nextRecord_ = 0;                 // under queueLock_
    vx::sound::WaveFormat format_;
    BufferRecord* current_ = nullptr;    // under playLock_
    std::unique_ptr<vx::sound::SoundDevice> sound_;
    std::deque<BufferRecord*> queue_;    // under queueLock_
    mutable std::mutex queueLock_;
    std::mutex playLock_;                // one step at a time
    std::mutex startLock_;               // one start at a time
    bool opened_ = false;                // under queueLock_

    // Mu-law path.
    vx::Event writeEvent_{false, true};  // "WriteEvent": automatic reset, created signalled
    mutable std::mutex mulawLock_;
    vx::sound::WaveHeader mulawHeaders_[kMulawHeaderCount];
    int mulawLength_[kMulawHeaderCount] = {};   // bytes waiting in each header, 0 free
    std::unique_ptr<std::uint8_t[]> mulawBuffers_;
    std::uint8_t mulawStaging_[kMulawStagingBytes] = {};
    int mulawStaged_ = 0;
    int mulawFillIndex_ = 0;
    int mulawSubmitIndex_ = 0;
    bool mulawReady_ = false;            // the writer has its buffers
    int writerState_ = 0;                // under mulawLock_: 0 starting, 1 running, -1 ended
    std::condition_variable writerCv_;
    std::atomic<bool> closing_{false};
    std::thread writer_;
};

class CWaveRecorder {
public:
    using Consumer = std::function<void(const std::uint8_t* data, int length)>;

    CWaveRecorder();
    ~CWaveRecorder();
    CWaveRecorder(const CWaveRecorder&) = delete;
    CWaveRecorder& operator=(const CWaveRecorder&) = delete;

    // 0, or E_FAIL when there is no input device or it does not open.
    int Open(int bufferBytes, int samplesPerSec, int bitsPerSample, Consumer consumer);
    int Start();
    // Capture ends after the buffer in progress, whose data is discarded.
    int Stop();
    void Close();

    bool IsOpen() const { return waveIn_ != nullptr; }
    bool IsStarted() const { return started_.load() != 0; }

private:
    void OnData(vx::sound::WaveHeader* header);   // the device's thread
    void CaptureThread();

    std::unique_ptr<vx::sound::WaveIn> waveIn_;
    std::vector<std::uint8_t> buffer_;
    vx::sound::WaveHeader header_;
    std::atomic<int> started_{0};
    Consumer consumer_;

    std::mutex pendingLock_;
    std::condition_variable pendingCv_;
    std::deque<std::vector<std::uint8_t>> pending_;   // copies of full buffers
    bool quit_ = false;
    std::thread capture_;
};
