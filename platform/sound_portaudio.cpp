// The PortAudio devices: one output stream fed by the mixer, and capture
// streams for wave-in. Devices that refuse 8 kHz mono are opened at their
// own rate (and in stereo when they must) and converted here.
//
// PortAudio is started only when sound is first needed: its start scans
// every ALSA and JACK device. What ALSA and JACK have to say on the way (a
// machine without a sound card makes them say a lot) goes to their message
// hooks, set here to say nothing; the outcome is our own one log line.
#include <dlfcn.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/sound_internal.h"

namespace vx::sound::detail {
namespace {

// PortAudio's set-up calls are not thread-safe.
std::mutex& paLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

std::atomic<bool> g_started{false};

extern "C" {
// The shapes of snd_lib_error_handler_t and of JACK's message functions.
using AlsaMessageFn = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using AlsaSetFn = int (*)(AlsaMessageFn);
using JackMessageFn = void (*)(const char* text);
using JackSetFn = void (*)(JackMessageFn);
static void alsaSaysNothing(const char*, int, const char*, int, const char*, ...) {}
static void jackSaysNothing(const char*) {}
}

// The hooks are looked up in the libraries PortAudio brought into the
// process, so a PortAudio built without ALSA or JACK needs nothing here.
// (PortAudio asks JACK not to start a server; it sets its own silent JACK
// hook once it is connected.)
void quietSoundLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (auto set = reinterpret_cast<AlsaSetFn>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")))
            set(alsaSaysNothing);
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
            if (auto set = reinterpret_cast<JackSetFn>(dlsym(RTLD_DEFAULT, name)))
                set(jackSaysNothing);
    });
}

// One line per direction and process, however often the device is looked for.
void reportNoDevice(bool output, const std::string& name) {
    static std::atomic<bool> said[2];
    if (said[output ? 1 : 0].exchange(true))
        return;
    const char* what = output ? "sound device" : "sound input device";
    if (name.empty())
        std::fprintf(stderr, "sound: no %s found; %s\n", what, output ? "nothing is played" : "nothing is captured");
    else
        std::fprintf(stderr, "sound: no %s named \"%s\" found\n", what, name.c_str());
}

// One reference on PortAudio's library state. Under paLock.
class PaSession {
public:
    PaSession() : ok_(start()) {}
    ~PaSession() {
        if (ok_)
            Pa_Terminate();
    }
    PaSession(const PaSession&) = delete;
    PaSession& operator=(const PaSession&) = delete;
    bool ok() const { return ok_; }

private:
    static bool start() {
        quietSoundLibraries();
        g_started = true;
        return Pa_Initialize() == paNoError;
    }
    bool ok_;
};

int channelsOf(const PaDeviceInfo* info, bool output) {
    return output ? info->maxOutputChannels : info->maxInputChannels;
}

// The default device, or the first whose name contains name. Under paLock.
PaDeviceIndex findDevice(bool output, const std::string& name) {
    if (name.empty()) {
        PaDeviceIndex d = output ? Pa_GetDefaultOutputDevice() : Pa_GetDefaultInputDevice();
        if (d == paNoDevice)
            return paNoDevice;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
        return info && channelsOf(info, output) > 0 ? d : paNoDevice;
    }
    const PaDeviceIndex n = Pa_GetDeviceCount();
    for (PaDeviceIndex d = 0; d < n; ++d) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
        if (info && info->name && channelsOf(info, output) > 0 && std::strstr(info->name, name.c_str()))
            return d;
    }
    return paNoDevice;
}

// Opens a 16-bit stream on the device: mono at the wanted rate when it
// takes that, else its own rate and the fewest channels it takes.
PaError openStream(PaStream** stream, PaDeviceIndex d, bool output, int wantRate, int* rate,
                   int* channels, PaStreamCallback* cb, void* user) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
    PaStreamParameters p{};
    p.device = d;
    p.sampleFormat = paInt16;
    p.suggestedLatency = output ? info->defaultHighOutputLatency : info->defaultHighInputLatency;
    const int rates[2] = {wantRate, int(info->defaultSampleRate)};
    PaError err = paInvalidDevice;
    for (int r : rates) {
        for (int ch = 1; ch <= std::min(2, channelsOf(info, output)); ++ch) {
            p.channelCount = ch;
            const PaStreamParameters* in = output ? nullptr : &p;
            const PaStreamParameters* out = output ? &p : nullptr;
            if (Pa_IsFormatSupported(in, out, r) != paFormatIsSupported)
                continue;
            err = Pa_OpenStream(stream, in, out, r, paFramesPerBufferUnspecified, paClipOff, cb, user);
            if (err == paNoError) {
                *rate = r;
                *channels = ch;
                return paNoError;
            }
        }
    }
    return err;
}

// Linear rate conversion of a 16-bit mono stream.
class RateConverter {
public:
    void Set(int from, int to) {
        step_ = (std::uint64_t(from) << 32) / std::uint64_t(to);
    }
    // Writes n output samples, pulling input samples with next().
    template <class Next>
    void Produce(std::int16_t* out, int n, Next&& next) {
        for (int i = 0; i < n; ++i) {
            while (pos_ >= (std::uint64_t(1) << 32)) {
                pos_ -= std::uint64_t(1) << 32;
                a_ = b_;
                b_ = next();
            }
            const std::int64_t frac = std::int64_t(pos_ & 0xFFFFFFFFu);
            out[i] = std::int16_t(a_ + ((std::int64_t(b_ - a_) * frac) >> 32));
            pos_ += step_;
        }
    }

private:
    std::uint64_t step_ = std::uint64_t(1) << 32;
    std::uint64_t pos_ = 0;
    std::int32_t a_ = 0, b_ = 0;
};

// The same for samples pushed in one by one.
class PushConverter {
public:
    void Set(int from, int to) { step_ = (std::uint64_t(from) << 32) / std::uint64_t(to); }
    template <class Emit>
    void Feed(std::int16_t x, Emit&& emit) {
        while (pos_ < (std::uint64_t(1) << 32)) {
            emit(std::int16_t(a_ + ((std::int64_t(x - a_) * std::int64_t(pos_)) >> 32)));
            pos_ += step_;
        }
        pos_ -= std::uint64_t(1) << 32;
        a_ = x;
    }

private:
    std::uint64_t step_ = std::uint64_t(1) << 32;
    std::uint64_t pos_ = 0;
    std::int32_t a_ = 0;
};

class PaOutput final : public Output {
public:
    explicit PaOutput(std::string name) : name_(std::move(name)) {}

    // No other user is left, so Need() cannot start the opener meanwhile.
    ~PaOutput() override {
        if (opener_.joinable())
            opener_.join();
        std::lock_guard<std::mutex> lk(paLock());
        if (stream_) {
            Pa_StopStream(stream_);
            Pa_CloseStream(stream_);
        }
        session_.reset();
    }

    // The first sound opens the device on a thread of its own: whoever plays
    // first (a dispatcher, a timer) does not wait for the device scan. What
    // plays before the stream runs is heard from the point it has reached.
    void Need() override {
        std::call_once(needed_, [this] { opener_ = std::thread([this] { open(); }); });
    }

private:
    void open() {
        std::lock_guard<std::mutex> lk(paLock());
        session_ = std::make_unique<PaSession>();
        if (!session_->ok()) {
            std::fprintf(stderr, "sound: PortAudio does not start; nothing is played\n");
            session_.reset();
            return;
        }
        const PaDeviceIndex d = findDevice(true, name_);
        if (d == paNoDevice) {
            reportNoDevice(true, name_);
            session_.reset();
            return;
        }
        PaStream* stream = nullptr;
        PaError err = openStream(&stream, d, true, kMixRate, &rate_, &channels_, &PaOutput::callback, this);
        if (err == paNoError) {
            conv_.Set(kMixRate, rate_);   // before the first callback
            err = Pa_StartStream(stream);
        }
        if (err != paNoError) {
            std::fprintf(stderr, "sound: the sound device does not open (%s); nothing is played\n",
                         Pa_GetErrorText(err));
            if (stream)
                Pa_CloseStream(stream);
            session_.reset();
            return;
        }
        stream_ = stream;
    }

    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        static_cast<PaOutput*>(user)->render(static_cast<std::int16_t*>(output), int(frames));
        return paContinue;
    }

    std::int16_t nextMixed() {
        if (have_ == used_) {
            Engine::Get().Render(mix_, kChunk);
            have_ = kChunk;
            used_ = 0;
        }
        return mix_[used_++];
    }

    void render(std::int16_t* out, int frames) {
        std::int16_t mono[256];
        while (frames > 0) {
            const int n = std::min(frames, 256);
            if (rate_ == kMixRate)
                for (int i = 0; i < n; ++i)
                    mono[i] = nextMixed();
            else
                conv_.Produce(mono, n, [this] { return nextMixed(); });
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels_; ++c)
                    *out++ = mono[i];
            frames -= n;
        }
    }

    static constexpr int kChunk = 80;
    const std::string name_;
    std::once_flag needed_;
    std::thread opener_;
    std::unique_ptr<PaSession> session_;   // the rest is set by the opener under paLock
    PaStream* stream_ = nullptr;
    int rate_ = kMixRate;
    int channels_ = 1;
    RateConverter conv_;
    std::int16_t mix_[kChunk] = {};
    int have_ = 0, used_ = 0;
};

class PaInput final : public InputBackend {
public:
    static std::unique_ptr<InputBackend> Open(const std::string& name, CaptureTarget* target,
                                              std::string* error) {
        std::lock_guard<std::mutex> lk(paLock());
        auto in = std::unique_ptr<PaInput>(new PaInput(target));
        if (!in->session_.ok()) {
            *error = "PortAudio does not start";
            return nullptr;
        }
        const PaDeviceIndex d = findDevice(false, name);
        if (d == paNoDevice) {
            reportNoDevice(false, name);
            *error = "no input device";
            return nullptr;
        }
        PaError err = openStream(&in->stream_, d, false, target->format.samplesPerSec, &in->rate_,
                                 &in->channels_, &PaInput::callback, in.get());
        if (err == paNoError)
            err = Pa_StartStream(in->stream_);
        if (err != paNoError) {
            *error = Pa_GetErrorText(err);
            if (in->stream_)
                Pa_CloseStream(in->stream_);
            in->stream_ = nullptr;
            return nullptr;
        }
        in->conv_.Set(in->rate_, target->format.samplesPerSec);
        return in;
    }

    ~PaInput() override {
        std::lock_guard<std::mutex> lk(paLock());
        if (stream_) {
            Pa_StopStream(stream_);
            Pa_CloseStream(stream_);
        }
    }

private:
    explicit PaInput(CaptureTarget* t) : target_(t) {}

    static int callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        if (input)
            static_cast<PaInput*>(user)->capture(static_cast<const std::int16_t*>(input), int(frames));
        return paContinue;
    }

    void capture(const std::int16_t* in, int frames) {
        std::int16_t buf[512];
        if (rate_ == target_->format.samplesPerSec) {
            int at = 0;
            while (at < frames) {
                const int n = std::min(frames - at, 512);
                for (int i = 0; i < n; ++i)
                    buf[i] = in[std::size_t(at + i) * std::size_t(channels_)];
                target_->Push(buf, n);   // a real microphone does not wait
                at += n;
            }
            return;
        }
        int n = 0;
        for (int i = 0; i < frames; ++i) {
            conv_.Feed(in[std::size_t(i) * std::size_t(channels_)], [&](std::int16_t v) {
                buf[n++] = v;
                if (n == 512) {
                    target_->Push(buf, n);
                    n = 0;
                }
            });
        }
        if (n)
            target_->Push(buf, n);
    }

    PaSession session_;
    CaptureTarget* target_;
    PaStream* stream_ = nullptr;
    int rate_ = 0;
    int channels_ = 1;
    PushConverter conv_;
};

} // namespace

bool PortAudioStarted() { return g_started; }

int PortAudioDeviceCount(bool output, const std::string& name, bool probe) {
    // Asking PortAudio would start it, at the program's start; whether the
    // default output is there is known at the first sound.
    if (output && name.empty() && !g_started && !probe)
        return 1;
    std::lock_guard<std::mutex> lk(paLock());
    PaSession session;
    if (!session.ok())
        return 0;
    if (findDevice(output, name) == paNoDevice) {
        reportNoDevice(output, name);
        return 0;
    }
    if (!name.empty())
        return 1;
    int count = 0;
    const PaDeviceIndex n = Pa_GetDeviceCount();
    for (PaDeviceIndex d = 0; d < n; ++d)
        if (const PaDeviceInfo* info = Pa_GetDeviceInfo(d); info && channelsOf(info, output) > 0)
            ++count;
    return count;
}

std::shared_ptr<Output> OpenPortAudioOutput(const std::string& name, std::string*) {
    return std::make_shared<PaOutput>(name);
}

std::unique_ptr<InputBackend> OpenPortAudioInput(const std::string& name, CaptureTarget* target,
                                                 std::string* error) {
    std::string why;
    auto in = PaInput::Open(name, target, &why);
    if (!in && error)
        *error = why;
    return in;
}

} // namespace vx::sound::detail
