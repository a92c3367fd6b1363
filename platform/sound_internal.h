#pragma once
// Inside the sound layer: the mixer that every output voice joins, the
// backends (PortAudio streams, the null and WAV devices on the device
// clock) and the wave-in target they fill.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sound.h"

namespace vx::sound::detail {

// ---- the setting ------------------------------------------------------------

struct DeviceSetting {
    enum Kind { PortAudio, Null, Wav, Invalid } kind = PortAudio;
    std::string arg;   // PortAudio: part of the device name ("" default); Wav: path
};
DeviceSetting SinkSetting();
DeviceSetting SourceSetting();

// ---- samples ------------------------------------------------------------------

std::int16_t MuLawToPcm(std::uint8_t code);
// One sample of a PCM or mu-law frame as 16-bit.
std::int16_t ReadSample(const WaveFormat& f, const std::uint8_t* frame);
void WriteSample(const WaveFormat& f, std::uint8_t* frame, std::int16_t s);

// ---- mixing -------------------------------------------------------------------

// Everything that sounds. Active and Mix run under Engine::mu.
class Voice {
public:
    virtual ~Voice() = default;
    virtual bool Active() const = 0;
    // Adds frames samples at kMixRate.
    virtual void Mix(std::int32_t* acc, int frames) = 0;
};

// An open output stream; closed when the last user lets go.
class Output {
public:
    virtual ~Output() = default;
    // A voice is about to sound (called outside Engine::mu). An output that
    // waits for its first sound opens its device now.
    virtual void Need() {}
};

class Engine {
public:
    static Engine& Get();

    std::mutex mu;   // the voices and everything they hold
    void Add(Voice* v);       // under mu
    void Remove(Voice* v);    // under mu

    // Mixes frames (at most kMaxRender) at kMixRate; false when nothing
    // was active (out is silence).
    static constexpr int kMaxRender = 1024;
    bool Render(std::int16_t* out, int frames);

    std::shared_ptr<Output> AcquireOutput(std::string* error);

private:
    std::vector<Voice*> voices_;
    std::mutex outputMu_;
    std::weak_ptr<Output> output_;
};

// ---- wave-in target --------------------------------------------------------------

class InputBackend {
public:
    virtual ~InputBackend() = default;
};

// What a capture backend fills: the queued headers of one WaveIn.
class CaptureTarget {
public:
    explicit CaptureTarget(const WaveFormat& f, WaveIn::DataProc proc) : format(f), proc_(std::move(proc)) {}
    const WaveFormat format;

    // Takes samples (16-bit, at format.samplesPerSec) into the queued
    // headers while started. Returns how many were taken; samples offered
    // while nothing is queued are not taken. Full headers go to the data
    // function after the lock is released.
    int Push(const std::int16_t* samples, int count);

    bool Prepare(WaveHeader* h);
    bool Unprepare(WaveHeader* h);
    bool Add(WaveHeader* h);
    bool SetStarted(bool on);
    void Reset();

private:
    std::mutex mu_;
    std::deque<WaveHeader*> queue_;
    bool started_ = false;
    WaveIn::DataProc proc_;
};

// ---- backends ---------------------------------------------------------------------

// PortAudio (sound_portaudio.cpp). name "" is the default device.
// PortAudio starts at the first sound: until then the default output
// counts as one device, and the output opens on its first Need, on a
// thread of its own. ALSA's and JACK's messages never reach the terminal;
// a missing device is logged in one line.
int PortAudioDeviceCount(bool output, const std::string& name, bool probe = false);
std::shared_ptr<Output> OpenPortAudioOutput(const std::string& name, std::string* error);
std::unique_ptr<InputBackend> OpenPortAudioInput(const std::string& name, CaptureTarget* target,
                                                 std::string* error);
// True once PortAudio has been started in this process.
bool PortAudioStarted();

// Device clock devices (sound_file.cpp).
std::shared_ptr<Output> OpenClockOutput(const DeviceSetting& s, std::string* error);
std::unique_ptr<InputBackend> OpenClockInput(const DeviceSetting& s, CaptureTarget* target,
                                             std::string* error);
// True when the WAV source's file can be read.
bool ClockSourceReadable(const DeviceSetting& s);
// The samples of a RIFF PCM or mu-law file as 16-bit mono at the file's
// rate (channels averaged); false with *error when it cannot be read.
bool ReadWavFile(const std::string& path, std::vector<std::int16_t>* samples, int* rate, std::string* error);

// The device clock: one thread stepping every 5 ms (scaled) while the
// process lives, started on first use.
class DeviceClock {
public:
    static constexpr int kStepMs = 5;
    static DeviceClock& Get();
    using StepFn = std::function<void(std::int64_t step)>;
    // Runs fn once per step from the next step on. Returns a handle.
    int Add(StepFn fn);
    // After it returns fn no longer runs (waits for a running step unless
    // called from the clock thread).
    void Remove(int handle);
    // Clock time in ms of the next step that sounds.
    std::int64_t NextStepMs();

private:
    DeviceClock() = default;
    void run();
    std::mutex mu_;
    std::condition_variable_any idle_;
    std::vector<std::pair<int, StepFn>> clients_;
    int nextHandle_ = 1;
    bool started_ = false;
    bool stepping_ = false;
    std::int64_t nextStep_ = 0;
    std::thread::id thread_;
};

// Timers driven by the device clock (called by it at the start of each step).
void FireDeviceTimers(std::int64_t nowMs);

} // namespace vx::sound::detail
