/*
 * Plays queued PCM pieces back to back on a timer, feeds mu-law bytes to a second output through a
 * writer thread, and records sound input. In the player, Write fills a buffer and queues it,
 * TryStart plays the first piece and sets the timer, and OnTimer takes the later steps through
 * PlayNext until the queue runs dry. Where locks nest, the order is startLock_, playLock_,
 * queueLock_. The recorder passes copies of its one device buffer from the device's thread to the
 * capture thread.
 */
#include "audio/wave_player.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "platform/msgbox.h"
#include "platform/uithread.h"

namespace {

// A box from a worker is handed to the UI thread, never waited for.
void soundBox(QWidget* parent, const char* text, const char* caption, unsigned flags) {
    if (vx::ui::isUiThread()) {
        vx::MessageBox(parent, QString::fromLatin1(text), QString::fromLatin1(caption), flags);
        return;
    }
    // The posted call keeps the bare pointers and runs later, so text and caption must be literals
    // or otherwise outlive it.
    vx::ui::post([text, caption, flags] {
        vx::MessageBox(nullptr, QString::fromLatin1(text), QString::fromLatin1(caption), flags);
    });
}

} // namespace

// ---- CWavePlayer ---------------------------------------------------------------

CWavePlayer::CWavePlayer() = default;

// The timer goes before playLock_ and queueLock_ are taken, because killing it waits for a running
// step that needs both. closing_ is set before the event so that the woken writer sees it and
// leaves.
CWavePlayer::~CWavePlayer() {
    StopTimer();
    closing_ = true;
    writeEvent_.Set();
    if (writer_.joinable())
        writer_.join();
    std::lock_guard<std::mutex> pl(playLock_);
    std::lock_guard<std::mutex> lk(queueLock_);
    queue_.clear();
    current_ = nullptr;
    for (auto& r : records_)
        r.buffer.reset();
    sound_.reset();
}

int CWavePlayer::Open(QWidget* window, int samplesPerSec, int bitsPerSample) {
    if (vx::sound::OutputDeviceCount() == 0)
        return E_FAIL;
    vx::sound::WaveFormat format;
    format.samplesPerSec = samplesPerSec;
    format.bitsPerSample = bitsPerSample;
    if (!format.valid())
        return E_FAIL;
    if (!writer_.joinable()) {
        closing_ = false;
        writer_ = std::thread([this] { MulawWriterThread(); });
        // Mu-law written right after Open must find the headers ready.
        std::unique_lock<std::mutex> ml(mulawLock_);
        // writerState_ also turns non-zero when the writer gives up, which ends the wait early;
        // Open goes on either way, so PCM does not depend on the mu-law device.
        writerCv_.wait_for(ml, std::chrono::seconds(2), [&] { return writerState_ != 0; });
    }
    window_ = window;

    std::unique_ptr<vx::sound::SoundDevice> sound = vx::sound::SoundDevice::Create();
    if (!sound) {
        soundBox(window, "Fail to Create Sound", "", vx::MB_OK);
        return E_FAIL;
    }
    // There is no cooperative level to set here: the device is shared.
    std::unique_ptr<vx::sound::SoundBuffer> buffers[kWaveBufferCount];
    // Built in locals, without the locks: a failure here leaves the former buffers, format and
    // queue untouched.
    for (auto& b : buffers) {
        b = sound->CreateBuffer(format, kWaveBufferBytes);
        if (!b)
            return E_FAIL;
        b->SetVolume(0);
    }

    std::lock_guard<std::mutex> pl(playLock_);
    std::lock_guard<std::mutex> lk(queueLock_);
    queue_.clear();
    current_ = nullptr;
    format_ = format;
    avgBytesPerSec_ = format.avgBytesPerSec();
    for (int i = 0; i < kWaveBufferCount; ++i) {
        records_[i].pieceLength = kWavePieceBytes;
        records_[i].buffer = std::move(buffers[i]);
        records_[i].inUse = false;
    }
    nextRecord_ = 0;
    // Replaced after the records, so the old buffers are gone before the device that made them.
    sound_ = std::move(sound);
    opened_ = true;
    return 0;
}

void CWavePlayer::SetQueueMode(int noTrimming, int queueLimit) {
    noTrimming_ = noTrimming;
    queueLimit_ = queueLimit;
}

void CWavePlayer::SetStartThreshold(int pieces) { startThreshold_ = pieces; }

int CWavePlayer::GetQueuedCount() const {
    std::lock_guard<std::mutex> lk(queueLock_);
    return int(queue_.size());
}

void CWavePlayer::Write(const std::uint8_t* data, int length) {
    if (length < 1 || !data)
        return;
    {
        std::lock_guard<std::mutex> lk(queueLock_);
        if (!opened_)
            return;
        BufferRecord& r = records_[nextRecord_];
        // Buffers are taken strictly in turn, so only the next one is tested, even if another is
        // free.
        if (r.inUse)
            return;   // every buffer busy: the piece is dropped
        r.inUse = true;
        nextRecord_ = (nextRecord_ + 1) % bufferCount_;
        // A released buffer may still be running through its silent tail, so it is stopped before
        // it is refilled.
        r.buffer->Stop();
        r.buffer->SetCurrentPosition(0);
        // The rest of the buffer is silence, whatever it held before.
        const int n = std::min(length, r.buffer->Size());
        r.buffer->Write(0, data, n);
        r.buffer->Zero(n, r.buffer->Size() - n);
        queue_.push_back(&r);
    }
    TryStart();
}

// Starts playback from idle only: at the default threshold of 2 the first Write just queues and
// the second starts. After that the timer takes the steps.
void CWavePlayer::TryStart() {
    std::lock_guard<std::mutex> sl(startLock_);
    {
        std::lock_guard<std::mutex> lk(queueLock_);
        if (playing_ || int(queue_.size()) < startThreshold_.load())
            return;
    }
    // The piece and the timer that ends it start in the same clock step.
    vx::sound::StepHold hold;
    const int d = PlayNext();
    if (d <= 0)
        return;
    // After a Reset the old timer can still be running; left alive it would step the queue a
    // second time in each period.
    StopTimer();
    // 4,000 bytes at 16,000 bytes a second give 250 ms.
    const unsigned period = unsigned(std::int64_t(d) * 1000 / avgBytesPerSec_);
    const unsigned id = vx::timeSetEvent(period, 5, [this](unsigned t) { OnTimer(t); }, true);
    std::lock_guard<std::mutex> tl(timerLock_);
    timer_ = id;
}

// The id is taken out under the lock but killed outside it, since the kill waits for a running
// OnTimer, which may itself want timerLock_.
void CWavePlayer::StopTimer() {
    unsigned id;
    {
        std::lock_guard<std::mutex> tl(timerLock_);
        id = timer_;
        timer_ = 0;
    }
    if (id)
        vx::timeKillEvent(id);   // waits for a step that runs
}

void CWavePlayer::OnTimer(unsigned id) {
    if (PlayNext() != 0)
        return;
    {
        std::lock_guard<std::mutex> tl(timerLock_);
        // TryStart may already have stored a newer timer, which must stay on record.
        if (timer_ == id)
            timer_ = 0;
    }
    vx::timeKillEvent(id);   // from its own call: does not wait
}

// Takes one step and returns the length of the piece started, or 0 when none was. playLock_ covers
// the whole step, so a timer step and a start cannot interleave.
int CWavePlayer::PlayNext() {
    std::lock_guard<std::mutex> pl(playLock_);
    BufferRecord* next = nullptr;
    {
        std::lock_guard<std::mutex> lk(queueLock_);
        playing_ = 1;
        // current_ stays marked in use on this path; a later step that finds a piece waiting
        // releases it.
        if (queue_.empty()) {
            // The current buffer plays out its silent tail.
            playing_ = 0;
            return 0;
        }
        if (!noTrimming_) {
            // With a limit of 4 and 7 pieces waiting, the 3 oldest are dropped, the fourth plays
            // and 3 remain. A limit of 0 or less empties the queue, and the step then ends
            // playback below.
            while (int(queue_.size()) > std::max(0, queueLimit_.load())) {
                queue_.front()->inUse = false;
                queue_.pop_front();
            }
        }
        if (!queue_.empty()) {
            next = queue_.front();
            queue_.pop_front();
        }
    }
    // Jumping past the piece moves the old buffer into its tail, so a 4,000-byte piece does not
    // sound over the next one. The mark is cleared after the jump because Write may refill the
    // buffer once it is clear.
    if (current_) {
        current_->buffer->SetCurrentPosition(current_->pieceLength);
        std::lock_guard<std::mutex> lk(queueLock_);
        current_->inUse = false;
    }
    if (!next) {
        current_ = nullptr;
        playing_ = 0;
        return 0;
    }
    next->buffer->SetCurrentPosition(0);
    next->buffer->Play();
    current_ = next;
    return next->pieceLength;
}

// Clearing playing_ lets a later Write start afresh; the timer ends itself on an empty queue or is
// replaced by TryStart. Both mu-law ring indices return to 0 together, so filling and submitting
// stay in step.
void CWavePlayer::Reset() {
    {
        std::lock_guard<std::mutex> lk(queueLock_);
        playing_ = 0;
        for (BufferRecord* r : queue_)
            r->inUse = false;
        queue_.clear();
    }
    std::lock_guard<std::mutex> ml(mulawLock_);
    mulawStaged_ = 0;
    mulawFillIndex_ = 0;
    mulawSubmitIndex_ = 0;
    for (int& n : mulawLength_)
        n = 0;
}

int CWavePlayer::GetMulawStaged() const {
    std::lock_guard<std::mutex> ml(mulawLock_);
    return mulawStaged_;
}

// 5,000 bytes put into an empty staging area fill two free headers and leave 904 bytes staged.
// Blocks that find no free header wait for a later call, since only this method moves them on.
void CWavePlayer::WriteMulaw(const std::uint8_t* data, int length) {
    if (length < 1 || !data)
        return;
    bool filled = false;
    {
        std::lock_guard<std::mutex> ml(mulawLock_);
        // What does not fit the staging area is dropped.
        const int n = std::min(length, kMulawStagingBytes - mulawStaged_);
        std::memcpy(mulawStaging_ + mulawStaged_, data, std::size_t(n));
        mulawStaged_ += n;
        // Every full block goes out at once, each into a header the device
        // has finished with.
        while (mulawReady_ && mulawStaged_ >= kMulawHeaderBytes) {
            vx::sound::WaveHeader& h = mulawHeaders_[mulawFillIndex_];
            // A non-zero length means filled but not yet submitted, inQueue means still with the
            // device; either way the bytes must not be overwritten.
            if (mulawLength_[mulawFillIndex_] != 0 || h.inQueue())
                break;
            std::memcpy(h.data, mulawStaging_, kMulawHeaderBytes);
            mulawLength_[mulawFillIndex_] = kMulawHeaderBytes;
            mulawFillIndex_ = (mulawFillIndex_ + 1) % kMulawHeaderCount;
            mulawStaged_ -= kMulawHeaderBytes;
            std::memmove(mulawStaging_, mulawStaging_ + kMulawHeaderBytes, std::size_t(mulawStaged_));
            filled = true;
        }
    }
    // Our event cannot fail to signal, so "Sound Send Error !" has no cause here.
    if (filled)
        writeEvent_.Set();
}

// Several signals can merge into one wake-up, hence the loop. A refused header keeps its length
// and its turn for the next wake-up.
void CWavePlayer::SubmitMulaw(vx::sound::WaveOut& out) {
    std::lock_guard<std::mutex> ml(mulawLock_);
    // Each filled header once, in the order filled.
    while (mulawLength_[mulawSubmitIndex_] > 0) {
        vx::sound::WaveHeader& h = mulawHeaders_[mulawSubmitIndex_];
        h.bufferLength = std::uint32_t(mulawLength_[mulawSubmitIndex_]);
        if (!out.Write(&h))
            break;
        mulawLength_[mulawSubmitIndex_] = 0;
        mulawSubmitIndex_ = (mulawSubmitIndex_ + 1) % kMulawHeaderCount;
    }
}

void CWavePlayer::MulawWriterThread() {
    std::unique_ptr<std::uint8_t[]> buffers(new (std::nothrow) std::uint8_t[kMulawHeaderCount * kMulawHeaderBytes]);
    auto ended = [this] {
        std::lock_guard<std::mutex> ml(mulawLock_);
        writerState_ = -1;
        writerCv_.notify_all();
    };
    if (!buffers) {
        ended();
        soundBox(nullptr, "Audio buffer alloc failed", "", vx::MB_OK);
        return;
    }
    vx::sound::WaveFormat mulaw;
    mulaw.encoding = vx::sound::Encoding::MuLaw;
    mulaw.samplesPerSec = 8000;
    mulaw.bitsPerSample = 8;
    std::unique_ptr<vx::sound::WaveOut> out = vx::sound::WaveOut::Open(mulaw);
    if (!out) {
        ended();
        return;
    }
    {
        std::lock_guard<std::mutex> ml(mulawLock_);
        mulawBuffers_ = std::move(buffers);
        for (int i = 0; i < kMulawHeaderCount; ++i) {
            vx::sound::WaveHeader& h = mulawHeaders_[i];
            h.data = mulawBuffers_.get() + i * kMulawHeaderBytes;
            h.bufferLength = kMulawHeaderBytes;
            out->Prepare(&h);
            mulawLength_[i] = 0;
        }
        mulawReady_ = true;
        writerState_ = 1;
        writerCv_.notify_all();
    }
    while (!closing_) {
        writeEvent_.Wait();
        if (closing_)
            break;
        SubmitMulaw(*out);
    }
    // As with Windows wave-out, headers must come back from the device before they are unprepared,
    // hence the reset first. mulawReady_ is cleared before the buffers go, which keeps WriteMulaw
    // off freed memory.
    out->Pause();
    out->Reset();
    std::lock_guard<std::mutex> ml(mulawLock_);
    mulawReady_ = false;
    mulawStaged_ = 0;
    for (auto& h : mulawHeaders_)
        out->Unprepare(&h);
    out.reset();
    for (auto& h : mulawHeaders_)
        h.data = nullptr;
    mulawBuffers_.reset();
    writerState_ = -1;
    writerCv_.notify_all();
}

// ---- CWaveRecorder --------------------------------------------------------------

CWaveRecorder::CWaveRecorder() = default;

CWaveRecorder::~CWaveRecorder() { Close(); }

// Close comes first so that the old capture thread is joined before consumer_ and the buffer are
// replaced. bufferBytes may range from one sample block to 16,777,216.
int CWaveRecorder::Open(int bufferBytes, int samplesPerSec, int bitsPerSample, Consumer consumer) {
    Close();
    vx::sound::WaveFormat format;
    format.samplesPerSec = samplesPerSec;
    format.bitsPerSample = bitsPerSample;
    if (!format.valid() || bufferBytes < format.blockAlign() || bufferBytes > (1 << 24))
        return E_FAIL;
    if (vx::sound::InputDeviceCount() == 0)
        return E_FAIL;
    consumer_ = std::move(consumer);
    buffer_.assign(std::size_t(bufferBytes), 0);
    header_.data = buffer_.data();
    header_.bufferLength = std::uint32_t(bufferBytes);
    header_.bytesRecorded = 0;
    header_.flags = 0;
    waveIn_ = vx::sound::WaveIn::Open(format, [this](vx::sound::WaveHeader* h) { OnData(h); });
    if (!waveIn_) {
        buffer_.clear();
        header_.data = nullptr;
        return E_FAIL;
    }
    {
        std::lock_guard<std::mutex> lk(pendingLock_);
        quit_ = false;
        pending_.clear();
    }
    capture_ = std::thread([this] { CaptureThread(); });
    return 0;
}

int CWaveRecorder::Start() {
    if (!waveIn_ || started_)
        return E_FAIL;
    // A buffer still queued from before a stop simply goes on.
    if (!header_.inQueue()) {
        if (!waveIn_->Prepare(&header_) || !waveIn_->AddBuffer(&header_)) {
            soundBox(nullptr, "error waveInPrepareHeader", "recoder",
                     vx::MB_OK | vx::MB_TOPMOST | vx::MB_ICONERROR);
            return E_FAIL;
        }
    }
    // Set before the device starts, or OnData could discard the first buffer.
    started_ = 1;
    waveIn_->Start();
    return 0;
}

// Only the flag changes: OnData then throws the next buffer away and nothing queues it again. A
// copy already pending still reaches the consumer.
int CWaveRecorder::Stop() {
    if (!started_)
        return E_FAIL;
    started_ = 0;
    return 0;
}

// The capture thread is joined before the device is torn down, because it uses waveIn_ and
// header_. The consumer runs on that thread, so it must not call Close: the thread would be
// joining itself.
void CWaveRecorder::Close() {
    started_ = 0;
    if (capture_.joinable()) {
        {
            std::lock_guard<std::mutex> lk(pendingLock_);
            quit_ = true;
        }
        pendingCv_.notify_all();
        capture_.join();
    }
    if (waveIn_) {
        waveIn_->Stop();
        waveIn_->Reset();
        waveIn_->Unprepare(&header_);
        waveIn_.reset();   // no data call runs after this
    }
    {
        std::lock_guard<std::mutex> lk(pendingLock_);
        pending_.clear();
    }
    buffer_.clear();
    buffer_.shrink_to_fit();
    header_.data = nullptr;
    header_.bufferLength = 0;
}

void CWaveRecorder::OnData(vx::sound::WaveHeader* h) {
    if (!started_)
        return;   // capture stopped: this buffer is discarded
    // Copied because the device gets the same buffer back before the consumer sees the data.
    std::vector<std::uint8_t> copy(h->data, h->data + std::min(h->bytesRecorded, h->bufferLength));
    {
        std::lock_guard<std::mutex> lk(pendingLock_);
        if (quit_)
            return;
        pending_.push_back(std::move(copy));
    }
    pendingCv_.notify_all();
}

void CWaveRecorder::CaptureThread() {
    for (;;) {
        std::vector<std::uint8_t> data;
        {
            std::unique_lock<std::mutex> lk(pendingLock_);
            pendingCv_.wait(lk, [&] { return quit_ || !pending_.empty(); });
            if (quit_)
                return;
            data = std::move(pending_.front());
            pending_.pop_front();
        }
        // Re-queue first, then hand the data on.
        if (started_) {
            waveIn_->Unprepare(&header_);
            if (!waveIn_->Prepare(&header_) || !waveIn_->AddBuffer(&header_))
                soundBox(nullptr, "error waveInPrepareHeader", "recoder",
                         vx::MB_OK | vx::MB_TOPMOST | vx::MB_ICONERROR);
            else
                waveIn_->Start();
        }
        // Runs without pendingLock_, so a slow consumer does not block OnData; the data is
        // delivered even when re-queueing failed.
        if (consumer_ && !data.empty())
            consumer_(data.data(), int(data.size()));
    }
}
