// The device clock and the devices that run on it: the null sink and
// source, the WAV-file sink and the WAV-file source.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/file_stamp.h"
#include "platform/sound_internal.h"

namespace vx::sound::detail {

// Held by the clock for each whole step, and by StepHold.
std::recursive_mutex& StepMutex() {
    // Allocated once and not freed, because the detached clock thread may still lock it while
    // static objects are destroyed at exit.
    static auto* m = new std::recursive_mutex;
    return *m;
}

// ---- device clock --------------------------------------------------------------------------

DeviceClock& DeviceClock::Get() {
    static DeviceClock* clock = new DeviceClock;   // its thread runs to the end of the process
    DeviceClock* c = clock;
    // Concurrent first callers are serialised here, so started_ lets exactly one of them start the
    // thread. The new thread's run() needs the same mutex and waits until this call returns.
    std::lock_guard<std::mutex> lk(c->mu_);
    if (!c->started_) {
        c->started_ = true;
        std::thread([c] { c->run(); }).detach();
    }
    return *c;
}

// Handles count up from 1, so 0 can stand for "not registered" in the devices below.
int DeviceClock::Add(StepFn fn) {
    std::lock_guard<std::mutex> lk(mu_);
    const int h = nextHandle_++;
    clients_.emplace_back(h, std::move(fn));
    return h;
}

void DeviceClock::Remove(int handle) {
    std::unique_lock<std::mutex> lk(mu_);
    // The clients run without mu_ held, so taking the lock does not prove that fn has finished;
    // stepping_ does. The clock thread must skip this wait, since it would be waiting for its own
    // step to end.
    if (stepping_ && std::this_thread::get_id() != thread_)
        idle_.wait(lk, [&] { return !stepping_; });
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                  [&](const auto& c) { return c.first == handle; }),
                   clients_.end());
}

// The counter moves on after the clients have run, so a timer function called in step 3 reads 15
// ms, the start of the step about to be rendered. Under a StepHold the value stands still.
std::int64_t DeviceClock::NextStepMs() {
    std::lock_guard<std::mutex> lk(mu_);
    return nextStep_ * kStepMs;
}

void DeviceClock::run() {
    using clock = std::chrono::steady_clock;
    {
        std::lock_guard<std::mutex> lk(mu_);
        thread_ = std::this_thread::get_id();
    }
    auto next = clock::now();
    for (;;) {
        // Taken before the step number is read and kept until the counter has moved on, so a
        // StepHold on another thread falls wholly between two steps.
        std::unique_lock<std::recursive_mutex> hold(StepMutex());
        std::int64_t step;
        {
            std::lock_guard<std::mutex> lk(mu_);
            step = nextStep_;
        }
        // Timers first: what they start sounds from this step on.
        FireDeviceTimers(step * kStepMs);
        // The list is copied so that the clients run without mu_. They can then call Add or Remove
        // without deadlock, and a client added meanwhile starts with the next step.
        std::vector<StepFn> fns;
        {
            std::lock_guard<std::mutex> lk(mu_);
            stepping_ = true;
            for (auto& c : clients_)
                fns.push_back(c.second);
        }
        for (auto& fn : fns)
            fn(step);
        {
            std::lock_guard<std::mutex> lk(mu_);
            stepping_ = false;
            ++nextStep_;
        }
        idle_.notify_all();
        // Released before sleeping; otherwise a StepHold would have to wait through the idle time
        // as well.
        hold.unlock();

        // The scale is read again on each pass. At scale 1 the period is 5,000 microseconds.
        const auto period = std::chrono::microseconds(std::int64_t(kStepMs * 1000.0 * vx::timeScale()));
        // Adding to the planned time, not to the time now, keeps small delays from piling up. A
        // step that ends 40 ms late is followed by steps without sleep until the schedule is met;
        // beyond 100 ms the backlog is dropped.
        next += period;
        const auto now = clock::now();
        if (next < now - std::chrono::milliseconds(100))
            next = now;   // stalled: carry on from now rather than race
        std::this_thread::sleep_until(next);
    }
}

// ---- WAV files ---------------------------------------------------------------------------------

namespace {

// 8,000 * 5 / 1000 = 40 frames, well inside the limit of Engine::kMaxRender.
constexpr int kStepFrames = kMixRate * DeviceClock::kStepMs / 1000;

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
// Little-endian on any host: 8,000 (0x1F40) is stored as 40 1F 00 00.
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}
std::uint32_t get16(const std::uint8_t* p) { return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8); }
std::uint32_t get32(const std::uint8_t* p) { return get16(p) | (get16(p + 2) << 16); }

// The null and WAV sinks in one class: without a file it still renders every step, so voices
// advance in real time and reach their end.
class ClockOutput final : public Output {
public:
    static std::shared_ptr<Output> Open(const DeviceSetting& s, std::string* error) {
        auto out = std::shared_ptr<ClockOutput>(new ClockOutput);
        if (s.kind == DeviceSetting::Wav) {
            out->file_ = std::fopen(s.arg.c_str(), "wb");
            if (!out->file_) {
                if (error)
                    *error = "cannot create " + s.arg;
                // The destructor runs here with handle_ still 0, which matches no client.
                return nullptr;
            }
            out->writeHeader();
        }
        ClockOutput* raw = out.get();
        // Registered last, because the clock thread may call step() at once and needs the file and
        // its header ready. The raw pointer keeps the clock from owning the output; the destructor
        // ends its use.
        out->handle_ = DeviceClock::Get().Add([raw](std::int64_t) { raw->step(); });
        return out;
    }

    ~ClockOutput() override {
        // Remove comes first: it waits for a running step, which may still be writing to file_.
        DeviceClock::Get().Remove(handle_);
        if (file_)
            std::fclose(file_);
    }

private:
    ClockOutput() = default;

    void step() {
        std::int16_t pcm[kStepFrames];
        // Render must come before the file test, since it is what moves the voices on. When it
        // reports that nothing was active, the idle step is left out of the file.
        if (!Engine::Get().Render(pcm, kStepFrames) || !file_)
            return;
        std::uint8_t bytes[2 * kStepFrames];
        for (int i = 0; i < kStepFrames; ++i)
            put16(bytes + 2 * i, std::uint16_t(pcm[i]));
        if (std::fwrite(bytes, 1, sizeof bytes, file_) != sizeof bytes)
            return;
        dataBytes_ += sizeof bytes;
        // Sizes kept current, so the file is whole at any moment.
        std::uint8_t v[4];
        // The RIFF size leaves out the first 8 bytes of the file. After one step of 80 data bytes
        // it is 116, for a file of 124.
        put32(v, 36 + dataBytes_);
        std::fseek(file_, 4, SEEK_SET);
        std::fwrite(v, 1, 4, file_);
        put32(v, dataBytes_);
        std::fseek(file_, 40, SEEK_SET);
        std::fwrite(v, 1, 4, file_);
        // Back to the end, or the next step would overwrite samples just after the header.
        std::fseek(file_, 0, SEEK_END);
        std::fflush(file_);
    }

    void writeHeader() {
        // 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header. step() patches
        // the sizes at offsets 4 and 40, so this layout must stay fixed.
        std::uint8_t h[44] = {};
        std::memcpy(h, "RIFF", 4);
        put32(h + 4, 36);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        put32(h + 16, 16);
        put16(h + 20, 1);            // PCM
        put16(h + 22, 1);            // mono
        put32(h + 24, kMixRate);
        put32(h + 28, kMixRate * 2);
        put16(h + 32, 2);
        put16(h + 34, 16);
        std::memcpy(h + 36, "data", 4);
        std::fwrite(h, 1, sizeof h, file_);
        std::fflush(file_);
    }

    std::FILE* file_ = nullptr;
    // Sample bytes written so far, without the 44-byte header.
    std::uint32_t dataBytes_ = 0;
    int handle_ = 0;
};

// The samples of a WAV file as 16-bit mono at the file's rate.
struct WavSamples {
    std::vector<std::int16_t> samples;
    int rate = 0;
};

constexpr long kMaxWavBytes = 64L << 20;

// Walks the chunks until a data chunk follows a usable format chunk, then averages the channels.
// error must not be null here; the callers pass a local string.
bool readWav(const std::string& path, WavSamples* out, std::string* error) {
    // Regular files only: a pipe in the file's place is refused, not waited on.
    std::string bytes;
    const int err = vx::detail::readWholeLimited(path, kMaxWavBytes, &bytes);
    if (err != 0 && err != EFBIG) {
        *error = "cannot open " + path;
        return false;
    }
    const std::vector<std::uint8_t> b(bytes.begin(), bytes.end());
    // A file over the size limit is reported as no WAV file, and the size test keeps both compares
    // inside the bytes read.
    if (err == EFBIG || b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        *error = path + " is no WAV file";
        return false;
    }
    WaveFormat fmt;
    bool haveFmt = false;
    int fileChannels = 0;
    std::size_t at = 12;
    // The pad byte of an odd chunk may be missing at the end of the file,
    // which leaves at one past the end.
    while (at <= b.size() && b.size() - at >= 8) {
        const std::uint32_t size = get32(&b[at + 4]);
        const std::size_t body = at + 8;
        const std::size_t avail = b.size() - body;
        // A chunk that claims more than the file holds is cut to what is there, so a truncated
        // recording still yields its samples.
        const std::size_t len = std::min<std::size_t>(size, avail);
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && len >= 16) {
            const std::uint32_t tag = get16(&b[body]);
            fileChannels = int(get16(&b[body + 2]));
            fmt.samplesPerSec = int(get32(&b[body + 4]));
            fmt.bitsPerSample = int(get16(&b[body + 14]));
            fmt.encoding = tag == 7 ? Encoding::MuLaw : Encoding::Pcm;
            // Another format tag leaves haveFmt false; the data chunk is then skipped and the
            // search goes on.
            haveFmt = (tag == 1 || tag == 7) && fileChannels >= 1 && fileChannels <= 8;
        } else if (std::memcmp(&b[at], "data", 4) == 0 && haveFmt) {
            // channels stays 1 in this format, so blockAlign() is the width of one channel's
            // sample. For 16-bit stereo that is 2, and frameBytes is 4.
            WaveFormat mono = fmt;
            // Checked before the division below, where a sample size under 8 bits would make
            // frameBytes 0.
            if (!mono.valid()) {
                *error = path + ": format not supported";
                return false;
            }
            const std::size_t frameBytes = std::size_t(fileChannels) * std::size_t(mono.blockAlign());
            const std::size_t frames = len / frameBytes;
            out->samples.resize(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                int sum = 0;
                for (int c = 0; c < fileChannels; ++c)
                    sum += ReadSample(mono, &b[body + i * frameBytes + std::size_t(c * mono.blockAlign())]);
                // Stereo samples 300 and -100 give 100. The sum of up to 8 channels fits an int,
                // and the average fits 16 bits again.
                out->samples[i] = std::int16_t(sum / fileChannels);
            }
            out->rate = mono.samplesPerSec;
            return true;
        }
        // Chunks start at even offsets: a 3-byte chunk with its body at 20 is followed by one at
        // 24.
        at = body + len + (len & 1);
    }
    *error = path + " has no audio";
    return false;
}

// Two positions are kept apart: passed_ follows the clock and sets how many samples a step offers,
// while next_ follows what the target has taken.
class ClockInput final : public InputBackend {
public:
    static std::unique_ptr<InputBackend> Open(const DeviceSetting& s, CaptureTarget* target,
                                              std::string* error) {
        auto in = std::unique_ptr<ClockInput>(new ClockInput(target));
        if (s.kind == DeviceSetting::Wav) {
            std::string why;
            if (!readWav(s.arg, &in->wav_, &why)) {
                if (error)
                    *error = why;
                return nullptr;
            }
        }
        ClockInput* raw = in.get();
        in->handle_ = DeviceClock::Get().Add([raw](std::int64_t step) { raw->step(step); });
        return in;
    }

    ~ClockInput() override { DeviceClock::Get().Remove(handle_); }

private:
    explicit ClockInput(CaptureTarget* t) : target_(t) {}

    // The next sample at the capture rate: the file's, resampled, then silence.
    std::int16_t sampleAt(std::uint64_t i) const {
        // Covers the null source too, whose rate is still 0.
        if (wav_.samples.empty())
            return 0;
        const int rate = target_->format.samplesPerSec;
        if (wav_.rate == rate)
            return i < wav_.samples.size() ? wav_.samples[i] : 0;
        // Linear interpolation: with a file at 8,000 Hz and capture at 16,000, i = 3 gives x =
        // 1.5, halfway between samples 1 and 2. The last sample fades towards 0.
        const double x = double(i) * wav_.rate / rate;
        const std::size_t k = std::size_t(x);
        if (k >= wav_.samples.size())
            return 0;
        const double t = x - double(k);
        const double a = wav_.samples[k];
        const double b = k + 1 < wav_.samples.size() ? wav_.samples[k + 1] : 0;
        return std::int16_t(a + (b - a) * t);
    }

    void step(std::int64_t step) {
        // Frames of clock time up to the end of this step at the capture rate.
        const std::int64_t rate = target_->format.samplesPerSec;
        // Computed from the step number, so rounding does not add up. At 11,025 Hz the first steps
        // offer 55 frames, and an eighth one 56, which makes 441 for 40 ms.
        const std::int64_t upTo = (step + 1) * DeviceClock::kStepMs * rate / 1000;
        // A device opened late starts at the current step instead of owing all the time since the
        // clock began.
        if (passed_ < 0)
            passed_ = step * DeviceClock::kStepMs * rate / 1000;
        const int n = int(std::clamp<std::int64_t>(upTo - passed_, 0, 4096));
        // Moves on even if nothing is taken, so a wait for headers is not made up later by a
        // burst.
        passed_ = upTo;
        std::int16_t buf[4096];
        for (int i = 0; i < n; ++i)
            buf[i] = sampleAt(next_ + std::uint64_t(i));
        // What no queued header takes is offered again later: nothing of the
        // file is lost.
        next_ += std::uint64_t(target_->Push(buf, n));
    }

    // Not owned; it has to outlive this object, whose destructor stops the steps that use it.
    CaptureTarget* target_;
    WavSamples wav_;
    std::uint64_t next_ = 0;     // next sample to deliver
    std::int64_t passed_ = -1;   // frames of clock time accounted for
    int handle_ = 0;
};

} // namespace

// Any kind other than Wav gives the null sink.
std::shared_ptr<Output> OpenClockOutput(const DeviceSetting& s, std::string* error) {
    return ClockOutput::Open(s, error);
}

std::unique_ptr<InputBackend> OpenClockInput(const DeviceSetting& s, CaptureTarget* target,
                                             std::string* error) {
    return ClockInput::Open(s, target, error);
}

bool ReadWavFile(const std::string& path, std::vector<std::int16_t>* samples, int* rate, std::string* error) {
    WavSamples w;
    std::string why;
    // On failure samples and rate are left as they were.
    if (!readWav(path, &w, &why)) {
        if (error)
            *error = why;
        return false;
    }
    *samples = std::move(w.samples);
    *rate = w.rate;
    return true;
}

bool ClockSourceReadable(const DeviceSetting& s) {
    return vx::detail::canReadRegular(s.arg);
}

} // namespace vx::sound::detail

namespace vx::sound {

// Waits for a running step to end, then blocks the next one, so a hold should be short. The same
// thread must release it.
StepHold::StepHold() { detail::StepMutex().lock(); }
StepHold::~StepHold() { detail::StepMutex().unlock(); }

} // namespace vx::sound
