// The device-independent part of the sound layer: the setting, the mixer,
// secondary buffers, wave-out and wave-in queues, and the timers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "platform/clock.h"
#include "platform/sound_internal.h"

namespace vx::sound {
namespace detail {
namespace {

// Chooses the sound devices from environment settings, mixes playing sounds into one 16-bit stream
// and passes captured samples to callers' headers. Playback objects register as voices with the
// single Engine, whose Render runs the active ones under Engine::mu, the lock that also guards
// their positions and queues. Capture runs the other way: a backend pushes samples into a
// CaptureTarget, which fills queued headers under its own lock and calls the data callback after
// releasing it. Timers follow the device clock or a steady-clock thread, settled by the sink
// setting when each timer is set. Wave headers stay the caller's memory and must be prepared
// before queuing.
DeviceSetting parseSetting(const char* text) {
    DeviceSetting s;
    if (!text || !*text)
        return s;
    std::string t(text);
    if (t == "portaudio")
        return s;
    if (t.rfind("portaudio:", 0) == 0) {
        // Ten is the length of the prefix. With nothing after the colon the argument is empty,
        // which means the default device, just as plain "portaudio" does.
        s.arg = t.substr(10);
        return s;
    }
    if (t == "null") {
        s.kind = DeviceSetting::Null;
        return s;
    }
    // A bare "wav:" has no path, so it fails the length test and ends up as Invalid.
    if (t.rfind("wav:", 0) == 0 && t.size() > 4) {
        s.kind = DeviceSetting::Wav;
        s.arg = t.substr(4);
        return s;
    }
    // A misspelt setting becomes Invalid instead of the default, so opening fails with a message
    // and does not quietly use real hardware.
    s.kind = DeviceSetting::Invalid;
    return s;
}

} // namespace

DeviceSetting SinkSetting() { return parseSetting(std::getenv("VX_AUDIO_SINK")); }

// An unset source follows the sink: any sink other than PortAudio gives the null source, so a run
// without a real output does not open a microphone. A device name given for the sink is not
// carried over to the input.
DeviceSetting SourceSetting() {
    const char* v = std::getenv("VX_AUDIO_SOURCE");
    if (v && *v)
        return parseSetting(v);
    DeviceSetting sink = SinkSetting();
    DeviceSetting s;
    if (sink.kind != DeviceSetting::PortAudio)
        s.kind = DeviceSetting::Null;
    return s;
}

std::int16_t MuLawToPcm(std::uint8_t code) {
    // G.711: invert, then sign, 3-bit segment and 4-bit step.
    const int u = ~code & 0xFF;
    // The bias 0x84 is added before the segment shift and taken off after it. Code 0xFF gives u =
    // 0 and t = 132, hence 0; code 0x80 gives u = 0x7F, t = 252 << 7 = 32256, hence 32124; code
    // 0x00 gives -32124.
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return std::int16_t((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

std::int16_t ReadSample(const WaveFormat& f, const std::uint8_t* p) {
    if (f.encoding == Encoding::MuLaw)
        return MuLawToPcm(p[0]);
    // 8-bit PCM is unsigned with its middle at 128: byte 0 becomes -32768, 128 becomes 0 and 255
    // becomes 32512.
    if (f.bitsPerSample == 8)
        return std::int16_t((int(p[0]) - 128) * 256);
    // The bytes are joined low byte first, so the result does not depend on the host's byte order.
    return std::int16_t(std::uint16_t(p[0] | (p[1] << 8)));
}

// Writes linear PCM only and does not look at the encoding; WaveIn::Open turns mu-law away before
// a capture can get here.
void WriteSample(const WaveFormat& f, std::uint8_t* p, std::int16_t s) {
    if (f.bitsPerSample == 8) {
        p[0] = std::uint8_t((s >> 8) + 128);
        return;
    }
    p[0] = std::uint8_t(std::uint16_t(s) & 0xFF);
    p[1] = std::uint8_t(std::uint16_t(s) >> 8);
}

// ---- engine -------------------------------------------------------------------------

namespace {
// Atomic, so the volume can be set and read without taking the engine's lock.
std::atomic<std::uint32_t> g_masterVolume{kMaxMasterVolume};
} // namespace

Engine& Engine::Get() {
    // Never destroyed: devices may still be closing while the process ends.
    static Engine* e = new Engine;
    return *e;
}

// The caller holds mu, because Render walks this list. The pointer is not owned: each voice must
// be removed before its memory goes.
void Engine::Add(Voice* v) { voices_.push_back(v); }

void Engine::Remove(Voice* v) { voices_.erase(std::remove(voices_.begin(), voices_.end(), v), voices_.end()); }

// Fills out with the sum of the active voices and returns whether there was one; with none it
// writes silence. At most kMaxRender frames are written, so a larger request leaves the rest of
// out untouched.
bool Engine::Render(std::int16_t* out, int frames) {
    frames = std::clamp(frames, 0, kMaxRender);
    // Voices add up in 32 bits, so loud sounds overlapping do not wrap. Two samples of 30000 make
    // 60000 here and are clipped to 32767 only after the master volume is applied, so a lower
    // volume can bring the sum back into range.
    std::int32_t acc[kMaxRender];
    std::fill(acc, acc + frames, 0);
    bool any = false;
    {
        std::lock_guard<std::mutex> lk(mu);
        for (Voice* v : voices_) {
            if (!v->Active())
                continue;
            any = true;
            v->Mix(acc, frames);
        }
    }
    const std::int64_t volume = GetMasterVolume();
    for (int i = 0; i < frames; ++i) {
        // Full volume skips the scaling; otherwise the product is formed in 64 bits, where it
        // cannot overflow.
        const std::int64_t s = volume == kMaxMasterVolume ? acc[i] : std::int64_t(acc[i]) * volume / kMaxMasterVolume;
        out[i] = std::int16_t(std::clamp<std::int64_t>(s, -32768, 32767));
    }
    return any;
}

// All users share one Output. The engine keeps only a weak reference, so the device closes with
// its last user and the next call reads the setting afresh and opens a new one. Holding outputMu_
// throughout keeps two callers from opening two devices.
std::shared_ptr<Output> Engine::AcquireOutput(std::string* error) {
    std::lock_guard<std::mutex> lk(outputMu_);
    if (auto out = output_.lock())
        return out;
    DeviceSetting s = SinkSetting();
    std::shared_ptr<Output> out;
    std::string why;
    switch (s.kind) {
    case DeviceSetting::PortAudio:
        out = OpenPortAudioOutput(s.arg, &why);
        break;
    case DeviceSetting::Null:
    case DeviceSetting::Wav:
        out = OpenClockOutput(s, &why);
        break;
    case DeviceSetting::Invalid:
        why = "VX_AUDIO_SINK names no device";
        break;
    }
    if (!out && error)
        *error = why;
    // After a failure this stores an empty reference, so the next call tries again.
    output_ = out;
    return out;
}

// ---- wave-in target ------------------------------------------------------------------

int CaptureTarget::Push(const std::int16_t* samples, int count) {
    std::vector<WaveHeader*> full;
    int taken = 0;
    {
        std::lock_guard<std::mutex> lk(mu_);
        const int align = format.blockAlign();
        while (started_ && !queue_.empty() && taken < count) {
            WaveHeader* h = queue_.front();
            // Room is counted in whole samples. Prepare demands space for at least one and Add
            // clears bytesRecorded, so a queued header always has room and the loop moves on.
            const std::uint32_t room = (h->bufferLength - h->bytesRecorded) / std::uint32_t(align);
            const int n = int(std::min<std::uint32_t>(room, std::uint32_t(count - taken)));
            for (int i = 0; i < n; ++i)
                WriteSample(format, h->data + h->bytesRecorded + std::uint32_t(i * align), samples[taken + i]);
            h->bytesRecorded += std::uint32_t(n * align);
            taken += n;
            // A header is full once no whole sample fits: with 1601 bytes and 2-byte samples it is
            // done at 1600.
            if (h->bufferLength - h->bytesRecorded < std::uint32_t(align)) {
                queue_.pop_front();
                h->flags.store((h->flags.load() & ~WHDR_INQUEUE) | WHDR_DONE);
                full.push_back(h);
            }
        }
    }
    // The callbacks run after mu_ is released, so a callback may hand its header straight back
    // through Add, which takes the same lock.
    for (WaveHeader* h : full)
        if (proc_)
            proc_(h);
    return taken;
}

bool CaptureTarget::Prepare(WaveHeader* h) {
    if (!h || !h->data || h->bufferLength < std::uint32_t(format.blockAlign()) || h->inQueue())
        return false;
    h->flags.store(h->flags.load() | WHDR_PREPARED);
    return true;
}

bool CaptureTarget::Unprepare(WaveHeader* h) {
    if (!h || h->inQueue())
        return false;
    h->flags.store(h->flags.load() & ~WHDR_PREPARED);
    return true;
}

// Accepts only a prepared header that is not already queued; the same header twice would be filled
// twice. The header and its data must stay valid until WHDR_DONE is set.
bool CaptureTarget::Add(WaveHeader* h) {
    std::lock_guard<std::mutex> lk(mu_);
    if (!h || !(h->flags.load() & WHDR_PREPARED) || h->inQueue())
        return false;
    h->bytesRecorded = 0;
    h->flags.store((h->flags.load() & ~WHDR_DONE) | WHDR_INQUEUE);
    queue_.push_back(h);
    return true;
}

// Stopping leaves the queue alone: a half-filled header keeps its samples and is filled further
// after the next start.
bool CaptureTarget::SetStarted(bool on) {
    std::lock_guard<std::mutex> lk(mu_);
    started_ = on;
    return true;
}

// Stops capture and gives back every header as done, without calling the callback. bytesRecorded
// still tells how much a partly filled one holds.
void CaptureTarget::Reset() {
    std::lock_guard<std::mutex> lk(mu_);
    started_ = false;
    for (WaveHeader* h : queue_)
        h->flags.store((h->flags.load() & ~WHDR_INQUEUE) | WHDR_DONE);
    queue_.clear();
}

// ---- timers ------------------------------------------------------------------------------

namespace {

// Held by shared pointer in both the map and the list fire() works through, so an entry killed
// during its callback lives on until that callback has returned.
struct TimerEntry {
    unsigned id = 0;
    bool deviceClock = false;
    bool periodic = false;
    std::int64_t period = 0;   // device clock: clock ms; else steady µs
    std::int64_t due = 0;
    TimerProc proc;
    bool running = false;
    bool killed = false;
    // Meaningful only while running is set; Kill uses it to recognise a call from the timer's own
    // callback.
    std::thread::id runner;
};

class Timers {
public:
    static Timers& Get() {
        // Never destroyed, because the detached steady thread uses its mutex and map until the
        // process ends.
        static Timers* t = new Timers;
        return *t;
    }

    // Returns the new timer's id, or 0 for a zero delay or an empty callback.
    unsigned Set(unsigned delayMs, TimerProc proc, bool periodic) {
        if (delayMs == 0 || !proc)
            return 0;
        auto e = std::make_shared<TimerEntry>();
        e->periodic = periodic;
        e->proc = std::move(proc);
        const DeviceSetting sink = SinkSetting();
        e->deviceClock = sink.kind == DeviceSetting::Null || sink.kind == DeviceSetting::Wav;
        if (e->deviceClock) {
            // The clock itself follows the time scale.
            e->period = delayMs;
            // Counted from the clock's next step, not from the wall time.
            e->due = DeviceClock::Get().NextStepMs() + delayMs;
        } else {
            e->period = std::int64_t(double(delayMs) * 1000.0 * vx::timeScale());
            // A very small time scale could round the period down to 0, and a periodic timer would
            // then stay due without end.
            if (e->period < 1)
                e->period = 1;
            e->due = nowUs() + e->period;
        }
        std::lock_guard<std::mutex> lk(mu_);
        e->id = nextId_++;
        // When the counter wraps, 0 is skipped because Set returns it for failure.
        if (nextId_ == 0)
            nextId_ = 1;
        timers_[e->id] = e;
        if (!e->deviceClock) {
            if (!threadStarted_) {
                threadStarted_ = true;
                // The thread starts with the first steady timer. It blocks on mu_ until this call
                // has finished, so it finds the entry already in the map.
                std::thread([this] { runSteady(); }).detach();
            }
            // The thread may be sleeping towards a later timer and must work out its wait again.
            wake_.notify_all();
        }
        return e->id;
    }

    // Once this returns true, the callback is not running on another thread and will not start
    // again. The caller must therefore hold no lock that the callback needs.
    bool Kill(unsigned id) {
        std::unique_lock<std::mutex> lk(mu_);
        auto it = timers_.find(id);
        if (it == timers_.end())
            return false;
        std::shared_ptr<TimerEntry> e = it->second;
        timers_.erase(it);
        e->killed = true;
        // A callback that kills its own timer must not wait, since it would be waiting for itself
        // to return.
        if (e->running && e->runner != std::this_thread::get_id())
            done_.wait(lk, [&] { return !e->running; });
        return true;
    }

    void FireDevice(std::int64_t nowMs) { fire(true, nowMs); }

private:
    static std::int64_t nowUs() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Runs every timer of the clock that is due, one call each.
    void fire(bool deviceClock, std::int64_t now) {
        // The due timers are gathered first, because callbacks run unlocked and may set or kill
        // timers, which changes the map. A timer set by a callback waits for a later pass.
        std::vector<std::shared_ptr<TimerEntry>> due;
        std::unique_lock<std::mutex> lk(mu_);
        for (auto& [id, e] : timers_)
            if (e->deviceClock == deviceClock && e->due <= now)
                due.push_back(e);
        for (auto& e : due) {
            // An earlier callback in this pass may have killed this one.
            if (e->killed)
                continue;
            e->running = true;
            e->runner = std::this_thread::get_id();
            TimerProc proc = e->proc;
            lk.unlock();
            proc(e->id);
            lk.lock();
            e->running = false;
            done_.notify_all();
            if (e->killed)
                continue;
            if (e->periodic) {
                // The next call is reckoned from the due time, not from now, so small delays do
                // not add up.
                e->due += e->period;
                // With a period of 20, now at 1000 and due at 780, the limit is 1000 - 200 = 800,
                // so the missed calls are dropped and the next is due at 1020. At 820 it would
                // catch up, one call per pass.
                if (e->due <= now - 10 * e->period)   // far behind: no burst
                    e->due = now + e->period;
            } else {
                timers_.erase(e->id);
            }
        }
    }

    void runSteady() {
        std::unique_lock<std::mutex> lk(mu_);
        for (;;) {
            std::int64_t next = INT64_MAX;
            for (auto& [id, e] : timers_)
                if (!e->deviceClock)
                    next = std::min(next, e->due);
            const std::int64_t now = nowUs();
            if (next > now) {
                if (next == INT64_MAX)
                    wake_.wait(lk);
                else
                    wake_.wait_for(lk, std::chrono::microseconds(next - now));
                // After any wake-up the earliest due time is sought again: a timer may have been
                // added or killed, or the wake-up may be spurious.
                continue;
            }
            // fire() takes mu_ itself, so it must be free here.
            lk.unlock();
            fire(false, now);
            lk.lock();
        }
    }

    std::mutex mu_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::map<unsigned, std::shared_ptr<TimerEntry>> timers_;
    unsigned nextId_ = 1;
    bool threadStarted_ = false;
};

} // namespace

// Callbacks run on the calling thread, so a slow one holds up the caller.
void FireDeviceTimers(std::int64_t nowMs) { Timers::Get().FireDevice(nowMs); }

} // namespace detail

using namespace detail;

void SetMasterVolume(std::uint32_t volume) { detail::g_masterVolume = std::min(volume, kMaxMasterVolume); }

std::uint32_t GetMasterVolume() { return detail::g_masterVolume.load(); }

// Only mono is accepted, so a frame is one sample and the mixing loops need no channel handling.
bool WaveFormat::valid() const {
    if (channels != 1 || samplesPerSec < 1000 || samplesPerSec > 192000)
        return false;
    if (encoding == Encoding::MuLaw)
        return bitsPerSample == 8;
    return bitsPerSample == 8 || bitsPerSample == 16;
}

namespace {

int countOutputs(bool probe) {
    DeviceSetting s = SinkSetting();
    switch (s.kind) {
    case DeviceSetting::PortAudio:
        return PortAudioDeviceCount(true, s.arg, probe);
    case DeviceSetting::Null:
    case DeviceSetting::Wav:
        return 1;
    default:
        return 0;
    }
}

} // namespace

int OutputDeviceCount() { return countOutputs(false); }

// Really asks PortAudio, which starts it and scans the devices. OutputDeviceCount instead reports
// one default device for as long as PortAudio has not been started.
int ProbeOutputDeviceCount() { return countOutputs(true); }

int InputDeviceCount() {
    DeviceSetting s = SourceSetting();
    switch (s.kind) {
    case DeviceSetting::PortAudio:
        return PortAudioDeviceCount(false, s.arg);
    case DeviceSetting::Null:
        return 1;
    case DeviceSetting::Wav:
        // The file counts as a device only if it can be read, so a bad path shows up here as no
        // input.
        return ClockSourceReadable(s) ? 1 : 0;
    default:
        return 0;
    }
}

// ---- DirectSound-like buffers ------------------------------------------------------------

struct SoundDevice::Impl {
    std::shared_ptr<Output> output;
};

// A voice with a fixed block of samples that plays once to its end. Its fields are guarded by
// Engine::mu, except that output, format and the size of data stay as CreateBuffer set them.
struct SoundBuffer::Impl final : Voice {
    std::shared_ptr<Output> output;   // keeps the device open
    WaveFormat format;
    std::vector<std::uint8_t> data;
    std::uint64_t pos = 0;            // frames, 32.32 fixed point
    bool playing = false;
    double gain = 1.0;

    int frames() const { return int(data.size()) / format.blockAlign(); }
    bool Active() const override { return playing; }
    void Mix(std::int32_t* acc, int n) override {
        // The distance in source frames per output sample: at a mix rate of 8000, a 16000 Hz
        // buffer advances by 2.0 and a 4000 Hz one by 0.5.
        const std::uint64_t step = (std::uint64_t(format.samplesPerSec) << 32) / kMixRate;
        const int total = frames();
        const int align = format.blockAlign();
        for (int i = 0; i < n && playing; ++i) {
            const std::uint64_t idx = pos >> 32;
            if (idx < std::uint64_t(total)) {
                int s = ReadSample(format, &data[std::size_t(idx) * std::size_t(align)]);
                // Between two frames the value is interpolated: at position 1.5, with 100 and 200
                // on either side, it is 150. The last frame has no successor and is used as it is.
                if (std::uint32_t frac = std::uint32_t(pos); frac && idx + 1 < std::uint64_t(total)) {
                    const int s2 = ReadSample(format, &data[std::size_t(idx + 1) * std::size_t(align)]);
                    s += int((std::int64_t(s2 - s) * frac) >> 32);
                }
                acc[i] += gain == 1.0 ? s : int(std::lround(s * gain));
                pos += step;
            }
            // Stopped as soon as the end is reached, not one step later.
            if ((pos >> 32) >= std::uint64_t(total)) {
                // Rewinding here lets the next Play start from the beginning.
                playing = false;
                pos = 0;
            }
        }
    }
};

std::unique_ptr<SoundDevice> SoundDevice::Create(std::string* error) {
    auto impl = std::make_shared<Impl>();
    impl->output = Engine::Get().AcquireOutput(error);
    if (!impl->output)
        return nullptr;
    return std::unique_ptr<SoundDevice>(new SoundDevice(std::move(impl)));
}

SoundDevice::~SoundDevice() = default;

std::unique_ptr<SoundBuffer> SoundDevice::CreateBuffer(const WaveFormat& format, int bytes) {
    // Refuses mu-law, less than one frame and more than 16 MiB. Returns null without an error
    // text.
    if (!format.valid() || format.encoding != Encoding::Pcm || bytes < format.blockAlign() ||
        bytes > (16 << 20))
        return nullptr;
    auto impl = std::make_shared<SoundBuffer::Impl>();
    // Sharing the output lets a buffer outlive the SoundDevice that made it.
    impl->output = impl_->output;
    impl->format = format;
    const std::uint8_t silence = format.bitsPerSample == 8 ? 0x80 : 0;
    // The size is rounded down to whole frames, 1001 bytes of 16-bit sound becoming 1000, and
    // filled with silence, which is 0x80 for unsigned 8-bit samples.
    impl->data.assign(std::size_t(bytes - bytes % format.blockAlign()), silence);
    {
        std::lock_guard<std::mutex> lk(Engine::Get().mu);
        Engine::Get().Add(impl.get());
    }
    return std::unique_ptr<SoundBuffer>(new SoundBuffer(std::move(impl)));
}

// Taking the lock means no Render is inside Mix when the voice leaves the list. The lock is
// released before impl_ is destroyed; that may close the output, whose stream callback needs the
// same lock to finish.
SoundBuffer::~SoundBuffer() {
    std::lock_guard<std::mutex> lk(Engine::Get().mu);
    Engine::Get().Remove(impl_.get());
}

int SoundBuffer::Size() const { return int(impl_->data.size()); }

bool SoundBuffer::Write(int offset, const void* data, int length) {
    // Comparing length with the space left avoids the overflow that offset + length could have.
    // Size needs no lock, as it does not change after creation.
    if (!data || offset < 0 || length < 0 || offset > Size() || length > Size() - offset)
        return false;
    std::lock_guard<std::mutex> lk(Engine::Get().mu);
    std::memcpy(impl_->data.data() + offset, data, std::size_t(length));
    return true;
}

bool SoundBuffer::Zero(int offset, int length) {
    if (offset < 0 || length < 0 || offset > Size() || length > Size() - offset)
        return false;
    std::lock_guard<std::mutex> lk(Engine::Get().mu);
    std::memset(impl_->data.data() + offset, impl_->format.bitsPerSample == 8 ? 0x80 : 0, std::size_t(length));
    return true;
}

// Goes on from the current position, so Play after Stop resumes. Need is called before the
// engine's lock is taken, keeping the device's start out of the mixer's way.
void SoundBuffer::Play() {
    impl_->output->Need();
    std::lock_guard<std::mutex> lk(Engine::Get().mu);
    impl_->playing = true;
}

void SoundBuffer::Stop() {
    std::lock_guard<std::mutex> lk(Engine::Get().mu);
    impl_->playing = false;
}

void SoundBuffer::SetCurrentPosition(int bytes) {
    std::lock_guard<std::mutex> lk(Engine::Get().mu);
    // A byte offset inside a frame goes back to the frame's start: byte 5 of 16-bit sound is frame
    // 2. The fraction is cleared as well.
    const int frame = std::clamp(bytes, 0, Size()) / impl_->format.blockAlign();
    impl_->pos = std::uint64_t(frame) << 32;
}

int SoundBuffer::GetCurrentPosition() const {
    std::lock_guard<std::mutex> lk(Engine::Get().mu);
    return int(impl_->pos >> 32) * impl_->format.blockAlign();
}

bool SoundBuffer::IsPlaying() const {
    std::lock_guard<std::mutex> lk(Engine::Get().mu);
    return impl_->playing;
}

void SoundBuffer::SetVolume(int level) {
    level = std::clamp(level, -10000, 0);
    std::lock_guard<std::mutex> lk(Engine::Get().mu);
    // The level is in hundredths of a decibel: -600 gives 10^-0.3, about 0.5. The lowest level is
    // made true silence.
    impl_->gain = level <= -10000 ? 0.0 : std::pow(10.0, double(level) / 2000.0);
}

// ---- wave-out ----------------------------------------------------------------------------

struct WaveOut::Impl final : Voice {
    std::shared_ptr<Output> output;
    WaveFormat format;
    std::deque<WaveHeader*> queue;
    std::uint64_t pos = 0;   // frames into the front header, 32.32
    bool paused = false;

    bool Active() const override { return !paused && !queue.empty(); }
    void Mix(std::int32_t* acc, int n) override {
        const std::uint64_t step = (std::uint64_t(format.samplesPerSec) << 32) / kMixRate;
        const int align = format.blockAlign();
        for (int i = 0; i < n && !queue.empty(); ++i) {
            WaveHeader* h = queue.front();
            const std::uint64_t idx = pos >> 32;
            // A header ends when no whole sample is left, so a stray odd byte is skipped and an
            // empty header finishes at once. The test comes when the next sample is wanted: a
            // header used up exactly at the end of one Mix is marked done in the next.
            if ((idx + 1) * std::uint64_t(align) > h->bufferLength) {
                finishFront();
                --i;   // this output sample comes from the next header
                continue;
            }
            acc[i] += ReadSample(format, h->data + idx * std::uint64_t(align));
            pos += step;
        }
    }
    // Needs a non-empty queue and Engine::mu. The header leaves the queue before it is marked
    // done, because its owner may reuse it from then on.
    void finishFront() {
        WaveHeader* h = queue.front();
        queue.pop_front();
        pos = 0;
        h->flags.store((h->flags.load() & ~WHDR_INQUEUE) | WHDR_DONE);
    }
    void resetQueue() {
        while (!queue.empty())
            finishFront();
    }
};

std::unique_ptr<WaveOut> WaveOut::Open(const WaveFormat& format, std::string* error) {
    if (!format.valid()) {
        if (error)
            *error = "format not supported";
        return nullptr;
    }
    auto impl = std::make_shared<Impl>();
    impl->format = format;
    impl->output = Engine::Get().AcquireOutput(error);
    if (!impl->output)
        return nullptr;
    {
        std::lock_guard<std::mutex> lk(Engine::Get().mu);
        Engine::Get().Add(impl.get());
    }
    return std::unique_ptr<WaveOut>(new WaveOut(std::move(impl)));
}

WaveOut::~WaveOut() {
    std::lock_guard<std::mutex> lk(Engine::Get().mu);
    // Every queued header is marked done, so no caller is left waiting for one that will not be
    // played.
    impl_->resetQueue();
    Engine::Get().Remove(impl_.get());
}

bool WaveOut::Prepare(WaveHeader* h) {
    if (!h || !h->data || h->inQueue())
        return false;
    h->flags.store(h->flags.load() | WHDR_PREPARED);
    return true;
}

bool WaveOut::Unprepare(WaveHeader* h) {
    if (!h || h->inQueue())
        return false;
    h->flags.store(h->flags.load() & ~WHDR_PREPARED);
    return true;
}

// Queues a prepared header; its memory must stay valid until WHDR_DONE is set. Completion is shown
// by that flag alone, as wave-out has no callback.
bool WaveOut::Write(WaveHeader* h) {
    impl_->output->Need();
    std::lock_guard<std::mutex> lk(Engine::Get().mu);
    if (!h || !(h->flags.load() & WHDR_PREPARED) || h->inQueue())
        return false;
    h->flags.store((h->flags.load() & ~WHDR_DONE) | WHDR_INQUEUE);
    impl_->queue.push_back(h);
    return true;
}

// Queued headers and the position in the front one are kept, so Restart goes on where the sound
// broke off.
void WaveOut::Pause() {
    std::lock_guard<std::mutex> lk(Engine::Get().mu);
    impl_->paused = true;
}

void WaveOut::Restart() {
    std::lock_guard<std::mutex> lk(Engine::Get().mu);
    impl_->paused = false;
}

void WaveOut::Reset() {
    std::lock_guard<std::mutex> lk(Engine::Get().mu);
    impl_->resetQueue();
}

// ---- wave-in -------------------------------------------------------------------------------

struct WaveIn::Impl {
    // Declared before backend and so destroyed after it, since the backend keeps a plain pointer
    // to the target.
    std::unique_ptr<CaptureTarget> target;
    std::unique_ptr<InputBackend> backend;
};

std::unique_ptr<WaveIn> WaveIn::Open(const WaveFormat& format, DataProc proc, std::string* error) {
    if (!format.valid() || format.encoding != Encoding::Pcm) {
        if (error)
            *error = "format not supported";
        return nullptr;
    }
    auto impl = std::make_shared<Impl>();
    impl->target = std::make_unique<CaptureTarget>(format, std::move(proc));
    DeviceSetting s = SourceSetting();
    std::string why;
    switch (s.kind) {
    case DeviceSetting::PortAudio:
        impl->backend = OpenPortAudioInput(s.arg, impl->target.get(), &why);
        break;
    case DeviceSetting::Null:
    case DeviceSetting::Wav:
        impl->backend = OpenClockInput(s, impl->target.get(), &why);
        break;
    case DeviceSetting::Invalid:
        why = "VX_AUDIO_SOURCE names no device";
        break;
    }
    if (!impl->backend) {
        if (error)
            *error = why;
        return nullptr;
    }
    return std::unique_ptr<WaveIn>(new WaveIn(std::move(impl)));
}

WaveIn::~WaveIn() {
    // Reset comes first: it returns the headers and makes Push take nothing more while the backend
    // is still closing.
    impl_->target->Reset();
    impl_->backend.reset();   // no capture call runs after this
}

bool WaveIn::Prepare(WaveHeader* h) { return impl_->target->Prepare(h); }
bool WaveIn::Unprepare(WaveHeader* h) { return impl_->target->Unprepare(h); }
bool WaveIn::AddBuffer(WaveHeader* h) { return impl_->target->Add(h); }
bool WaveIn::Start() { return impl_->target->SetStarted(true); }
bool WaveIn::Stop() { return impl_->target->SetStarted(false); }
void WaveIn::Reset() { impl_->target->Reset(); }

} // namespace vx::sound

namespace vx {

unsigned timeSetEvent(unsigned delayMs, unsigned resolutionMs, TimerProc proc, bool periodic) {
    (void)resolutionMs;
    return sound::detail::Timers::Get().Set(delayMs, std::move(proc), periodic);
}

bool timeKillEvent(unsigned id) { return sound::detail::Timers::Get().Kill(id); }

} // namespace vx
