// Asynchronous playback of WAV files: one sound at a time, on a buffer of
// the mixer.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sound_internal.h"

namespace vx::sound {
namespace {

// Plays one WAV file at a time through a single SoundBuffer. PlaySoundFile reads and converts the
// file, replaces the current sound and starts the new one; the device stays open for later files
// until StopSoundFile releases it. The one shared player is guarded by its mutex.
struct FilePlayer {
    std::mutex mu;
    std::unique_ptr<SoundDevice> device;
    std::unique_ptr<SoundBuffer> buffer;
};

FilePlayer& player() {
    static FilePlayer* p = new FilePlayer;   // sounds may still end while the process does
    return *p;
}

// Linear interpolation to the mixer's rate; the same samples at 8,000 Hz.
std::vector<std::int16_t> toMixRate(const std::vector<std::int16_t>& in, int rate) {
    if (rate == kMixRate || in.empty() || rate <= 0)
        return in;
    // One second at 44,100 Hz, 44,100 samples, becomes 8,000. Rounding down keeps each source
    // index inside the input.
    const std::size_t n = std::size_t(std::uint64_t(in.size()) * kMixRate / std::uint64_t(rate));
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = double(i) * rate / kMixRate;
        const std::size_t k = std::size_t(x);
        const double a = in[k];
        const double b = k + 1 < in.size() ? in[k + 1] : a;
        out[i] = std::int16_t(a + (b - a) * (x - double(k)));
    }
    return out;
}

} // namespace

bool PlaySoundFile(const std::string& path) {
    std::vector<std::int16_t> samples;
    int rate = 0;
    std::string why;
    std::vector<std::int16_t> pcm;
    // Reading and converting happen before the lock is taken, so a long file does not hold up the
    // other calls.
    if (detail::ReadWavFile(path, &samples, &rate, &why))
        pcm = toMixRate(samples, rate);

    FilePlayer& p = player();
    std::lock_guard<std::mutex> lk(p.mu);
    // The old sound ends even when the new file cannot be read.
    if (p.buffer) {
        p.buffer->Stop();
        p.buffer.reset();
    }
    if (pcm.empty())
        return false;
    if (!p.device && !(p.device = SoundDevice::Create()))
        return false;
    WaveFormat format;   // 8,000 Hz, mono, 16 bits
    // CreateBuffer's limit of 16 MiB is about 17 minutes here; a longer sound gives 0 and is
    // refused.
    const int bytes = int(pcm.size() * 2 > std::size_t(16 << 20) ? 0 : pcm.size() * 2);
    if (bytes <= 0 || !(p.buffer = p.device->CreateBuffer(format, bytes)))
        return false;
    std::vector<std::uint8_t> le(static_cast<std::size_t>(bytes));
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        // Low byte first, the order in which ReadSample joins them.
        le[2 * i] = std::uint8_t(std::uint16_t(pcm[i]) & 0xFF);
        le[2 * i + 1] = std::uint8_t(std::uint16_t(pcm[i]) >> 8);
    }
    p.buffer->Write(0, le.data(), bytes);
    p.buffer->Play();
    return true;
}

void StopSoundFile() {
    FilePlayer& p = player();
    std::lock_guard<std::mutex> lk(p.mu);
    if (p.buffer)
        p.buffer->Stop();
    // Buffer and device each hold the output, so both must go before it can close.
    p.buffer.reset();
    p.device.reset();
}

bool SoundFilePlaying() {
    FilePlayer& p = player();
    std::lock_guard<std::mutex> lk(p.mu);
    return p.buffer && p.buffer->IsPlaying();
}

} // namespace vx::sound
