#pragma once
// Sound devices in place of DirectSound, the wave-out and wave-in devices and
// the multimedia timer:
//   - SoundDevice / SoundBuffer: static secondary buffers mixed onto the
//     default output; a buffer plays once from its position to its end.
//   - WaveOut: headers of 16-bit PCM, 8-bit PCM or G.711 mu-law played in
//     the order written; a header is done once it has been played.
//   - WaveIn: capture into queued headers; a full header is handed to the
//     data function on the device's own thread.
//   - timeSetEvent / timeKillEvent: one-shot and periodic timers.
//
// Which device sounds is a setting, read from the environment whenever a
// device is counted or opened:
//   VX_AUDIO_SINK    "portaudio" (also when unset): the default PortAudio
//                    output; "portaudio:<text>": the PortAudio output device
//                    whose name contains <text>; "null": a device that plays
//                    into nothing but keeps time; "wav:<path>": writes what
//                    plays to a WAV file (16-bit mono, 8,000 Hz).
//   VX_AUDIO_SOURCE  "portaudio", "portaudio:<text>", "null" (silence) or
//                    "wav:<path>" (the samples of the file in order, then
//                    silence). Unset: PortAudio when the sink is PortAudio,
//                    else "null".
// A PortAudio device that is missing counts as no device, with one
// exception: PortAudio is started only when sound is first needed (a buffer
// played, a header written, a count of inputs or of a named device), so
// until then the default output counts as one. An output device missing at
// the first sound is logged in one line ("sound: no sound device found"),
// and nothing is heard; the messages of ALSA and JACK stay off the terminal.
//
// Everything is mixed at 8,000 Hz mono. The null and WAV devices run on a
// device clock thread of their own (real time, following the platform's
// test time scale), and the timers created while the sink is one of them run
// on that clock: a timer's step lands on an exact sample position of the
// output. With PortAudio the timers run on a steady-clock thread.
//
// The WAV sink writes only while something plays (a buffer, or a wave-out
// header): the file holds what played, back to back, without idle time. Its
// header is kept up to date after every write. The WAV source is lossless:
// it moves on only while a header is queued and capture is started.
//
// Buffers, headers and devices may be used from any thread. The data
// function and the timer functions run without any lock of this layer held,
// except that timers on the device clock run inside its step (see StepHold).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vx::sound {

constexpr int kMixRate = 8000;

enum class Encoding { Pcm, MuLaw };

struct WaveFormat {
    Encoding encoding = Encoding::Pcm;
    int channels = 1;           // 1 (mono) only
    int samplesPerSec = kMixRate;
    int bitsPerSample = 16;     // PCM: 8 (unsigned) or 16 (signed little-endian); mu-law: 8
    int blockAlign() const { return channels * bitsPerSample / 8; }
    int avgBytesPerSec() const { return samplesPerSec * blockAlign(); }
    // Rates 1,000-192,000, the sizes above.
    bool valid() const;
};

// The devices the setting names: 0 when there is none (no PortAudio device,
// a named one that is missing, a sink or source text that means nothing).
int OutputDeviceCount();
int InputDeviceCount();
// The output devices, asking PortAudio now: for the moment sound is about to
// be needed (an operator's listen command), so a missing card can be told.
int ProbeOutputDeviceCount();

class SoundBuffer;

// The output device, opened while the object lives.
class SoundDevice {
public:
    // Null when no device opens; *error (when given) says why. A PortAudio
    // device opens at its first sound (see above).
    static std::unique_ptr<SoundDevice> Create(std::string* error = nullptr);
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // A silent buffer of bytes (whole blocks), stopped at position 0. Null
    // for a format other than PCM or a size outside 1 byte to 16 MiB.
    std::unique_ptr<SoundBuffer> CreateBuffer(const WaveFormat& format, int bytes);

    struct Impl;
private:
    explicit SoundDevice(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

class SoundBuffer {
public:
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    int Size() const;
    // Copies length bytes at offset (the part outside the buffer is refused:
    // false, nothing written). Zero fills with silence.
    bool Write(int offset, const void* data, int length);
    bool Zero(int offset, int length);
    // Plays once from the current position; stops by itself at the end.
    void Play();
    void Stop();
    // Bytes from the start (kept inside the buffer, whole blocks).
    void SetCurrentPosition(int bytes);
    int GetCurrentPosition() const;
    bool IsPlaying() const;
    // Hundredths of a decibel, 0 (full level) down to -10,000 (silent).
    void SetVolume(int level);

    struct Impl;
private:
    friend class SoundDevice;
    explicit SoundBuffer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

// A wave header: the caller's memory, which the device reads (wave-out) or
// fills (wave-in) while the header is queued.
constexpr std::uint32_t WHDR_DONE = 0x01;
constexpr std::uint32_t WHDR_PREPARED = 0x02;
constexpr std::uint32_t WHDR_INQUEUE = 0x10;

struct WaveHeader {
    std::uint8_t* data = nullptr;
    std::uint32_t bufferLength = 0;
    std::uint32_t bytesRecorded = 0;   // wave-in: bytes captured
    std::atomic<std::uint32_t> flags{0};
    bool done() const { return (flags.load() & WHDR_DONE) != 0; }
    bool inQueue() const { return (flags.load() & WHDR_INQUEUE) != 0; }
};

class WaveOut {
public:
    // Null when no device opens or the format is not valid.
    static std::unique_ptr<WaveOut> Open(const WaveFormat& format, std::string* error = nullptr);
    // Resets and closes.
    ~WaveOut();
    WaveOut(const WaveOut&) = delete;
    WaveOut& operator=(const WaveOut&) = delete;

    // False for a header without data or still queued.
    bool Prepare(WaveHeader* header);
    bool Unprepare(WaveHeader* header);
    // Queues a prepared header; its bufferLength bytes play after the ones
    // queued before. False when it is not prepared or already queued.
    bool Write(WaveHeader* header);
    void Pause();
    void Restart();
    // Every queued header is done at once; playing stops.
    void Reset();

    struct Impl;
private:
    explicit WaveOut(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

class WaveIn {
public:
    // Called with each header the device has filled (done, bytesRecorded
    // set), on the device's thread. Like the system's callback it should
    // only hand the work on.
    using DataProc = std::function<void(WaveHeader* header)>;

    // Null when no device opens or the format is not valid (PCM only).
    static std::unique_ptr<WaveIn> Open(const WaveFormat& format, DataProc proc,
                                        std::string* error = nullptr);
    // Resets and closes.
    ~WaveIn();
    WaveIn(const WaveIn&) = delete;
    WaveIn& operator=(const WaveIn&) = delete;

    bool Prepare(WaveHeader* header);
    bool Unprepare(WaveHeader* header);
    // Queues a prepared header to be filled.
    bool AddBuffer(WaveHeader* header);
    bool Start();
    bool Stop();
    // Stops and hands back every queued header as done, without a data call.
    void Reset();

    struct Impl;
private:
    explicit WaveIn(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

// A WAV file played asynchronously, as sndPlaySound with SND_ASYNC: the
// call returns at once and the sound plays on the output to its end. RIFF
// PCM (8 or 16 bits) and mu-law files of any rate and channel count are
// converted to 8,000 Hz mono first. A new sound replaces the one playing;
// a file that is missing or cannot be read plays nothing (false) and the
// sound that played stops all the same.
bool PlaySoundFile(const std::string& path);
// Stops that sound and lets go of the output it held.
void StopSoundFile();
bool SoundFilePlaying();

// Keeps the device clock between two of its steps while it lives, so that a
// buffer started and a timer set under one hold begin in the same step: the
// timer then lands exactly where the buffer's piece ends, however the
// starting thread and the clock interleave. Recursive, and held already
// inside the clock's own timer functions. PortAudio keeps its own time.
class StepHold {
public:
    StepHold();
    ~StepHold();
    StepHold(const StepHold&) = delete;
    StepHold& operator=(const StepHold&) = delete;
};

// The speaker volume in place of the system mixer's master line: 0 (silent)
// to 65535 (full, the value at start). The layer's own mixer scales all it
// sends to the sink by it, whichever sink is set (PortAudio, WAV or null),
// so the WAV sink records what a listener would hear. Any thread.
constexpr std::uint32_t kMaxMasterVolume = 65535;
void SetMasterVolume(std::uint32_t volume);   // above the maximum: the maximum
std::uint32_t GetMasterVolume();

} // namespace vx::sound

namespace vx {

// Multimedia timer: proc(id) after delayMs, and then every delayMs when
// periodic. The delay follows the platform's test time scale. Returns the
// timer id, 0 when delayMs is 0 or proc is empty. resolutionMs is accepted
// (the timers are accurate to about 1 ms).
using TimerProc = std::function<void(unsigned id)>;
unsigned timeSetEvent(unsigned delayMs, unsigned resolutionMs, TimerProc proc, bool periodic);
// Ends the timer; waits for a call of it that is running, unless called
// from that call. False for an id that does not run.
bool timeKillEvent(unsigned id);

} // namespace vx
