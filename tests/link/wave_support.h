#pragma once
// Shared by the wave, live-audio and talk suites: the WAV sink and source
// of the sound layer in the sandbox, tones, and the Python tone checker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/support/dvrsim.h"
#include "tests/support/sandbox.h"

namespace wavetest {

// Output goes to a WAV file of the sandbox (returned); input, when given,
// comes from another.
// Audio time runs faster by this factor (tests without a recorder link).
inline void SpeedUp(double factor) {
    setenv("VX_TIME_SCALE", std::to_string(1.0 / factor).c_str(), 1);
    vx::reloadTimeScaleForTests();
}

// The null devices at normal speed, whatever a test before set.
inline void UseNullDevices() {
    setenv("VX_AUDIO_SINK", "null", 1);
    unsetenv("VX_AUDIO_SOURCE");
    SpeedUp(1);
}

inline std::string UseWavSink(const std::string& source = "") {
    UseNullDevices();
    const std::string out = vxtest::sandboxPath("sink", ".wav");
    setenv("VX_AUDIO_SINK", ("wav:" + out).c_str(), 1);
    if (!source.empty())
        setenv("VX_AUDIO_SOURCE", ("wav:" + source).c_str(), 1);
    return out;
}

inline std::vector<std::int16_t> Tone(int count, double freq, double peak, double phase = 0) {
    std::vector<std::int16_t> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        v[std::size_t(i)] = std::int16_t(std::lround(peak * std::sin(2 * M_PI * freq * i / 8000.0 + phase)));
    return v;
}

inline std::vector<std::uint8_t> Bytes(const std::vector<std::int16_t>& s) {
    std::vector<std::uint8_t> b(s.size() * 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
        b[2 * i] = std::uint8_t(std::uint16_t(s[i]) & 0xFF);
        b[2 * i + 1] = std::uint8_t(std::uint16_t(s[i]) >> 8);
    }
    return b;
}

// A 16-bit PCM file (channels interleaved in s).
inline std::string WriteWav(const std::vector<std::int16_t>& s, int rate = 8000, int channels = 1) {
    const std::string path = vxtest::sandboxPath("source", ".wav");
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.put(char(v)).put(char(v >> 8)).put(char(v >> 16)).put(char(v >> 24)); };
    auto u16 = [&](std::uint16_t v) { f.put(char(v)).put(char(v >> 8)); };
    const std::uint32_t bytes = std::uint32_t(s.size() * 2);
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(std::uint16_t(channels));
    u32(std::uint32_t(rate));
    u32(std::uint32_t(rate * 2 * channels));
    u16(std::uint16_t(2 * channels));
    u16(16);
    f.write("data", 4);
    u32(bytes);
    const auto b = Bytes(s);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return path;
}

// The samples of a 16-bit mono WAV file as the sink writes it (empty when
// it is not one).
inline std::vector<std::int16_t> ReadWav(const std::string& path) {
    const std::string b = vxtest::readFile(path);
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(36, 4, "data") != 0)
        return {};
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
    };
    const std::size_t n = std::min<std::size_t>(u32(40), b.size() - 44) / 2;
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = std::int16_t(std::uint16_t(std::uint8_t(b[44 + 2 * i]) | std::uint8_t(b[45 + 2 * i]) << 8));
    return s;
}

// ffmpeg's 16-bit decode of raw 8 kHz mono audio in the given format
// ("u8", "mulaw", ...), with options for the input (a head to skip).
inline std::vector<std::int16_t> FfmpegPcm(const std::string& raw, const char* format,
                                           const std::string& inputOptions = "") {
    const std::string out = raw + ".s16";
    EXPECT_EQ(std::system(("ffmpeg -nostdin -v error -y " + inputOptions + " -f " + format + " -ar 8000 -ac 1 -i '" + raw +
                           "' -f s16le -acodec pcm_s16le '" + out + "'").c_str()),
              0);
    const std::string b = vxtest::readFile(out);
    std::vector<std::int16_t> s(b.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(std::uint16_t(std::uint8_t(b[2 * i]) | std::uint8_t(b[2 * i + 1]) << 8));
    return s;
}

// Three seconds of small pictures (176x144, 10 a second, a key frame every
// 10) as a bare H.264 stream, for recordings whose sound is under test;
// false when ffmpeg failed.
inline bool WritePictureStream(const std::string& path) {
    return std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=10 -frames:v 30 "
                        "-c:v libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p -f h264 '" + path + "'")
                           .c_str()) == 0;
}

// How a sink's samples compare with a reference decode: how many from the
// start equal it, and how many after `from` (the end of those when
// negative) are not silent.
struct SinkMatch {
    std::size_t same = 0, loud = 0;
};
inline SinkMatch MatchSink(const std::vector<std::int16_t>& got, const std::vector<std::int16_t>& want,
                           long from = -1) {
    SinkMatch m;
    while (m.same < got.size() && m.same < want.size() && got[m.same] == want[m.same])
        ++m.same;
    for (std::size_t i = from < 0 ? m.same : static_cast<std::size_t>(from); i < got.size(); ++i)
        m.loud += got[i] != 0;
    return m;
}

// Until the sink's file has samples and stops growing: pause (a wait that
// keeps the caller's events going) between looks, at most 20 of them.
template <class Pause>
inline void WaitWhileWavGrows(const std::string& path, Pause pause) {
    std::size_t last = 0;
    for (int k = 0; k < 20; ++k) {
        pause();
        const std::size_t now = ReadWav(path).size();
        if (now == last && now > 0)
            break;
        last = now;
    }
}

// Waits (real ms) until the sink holds at least frames samples and then
// nothing more arrives for quietMs.
inline std::vector<std::int16_t> WaitForWav(const std::string& path, std::size_t frames, int quietMs,
                                            int timeoutMs = 15000) {
    std::size_t last = 0;
    int still = 0;
    std::vector<std::int16_t> s;
    vxtest::waitUntil([&] {
        vx::PumpMessages();
        s = ReadWav(path);
        still = s.size() == last ? still + 10 : 0;
        last = s.size();
        return s.size() >= frames && still >= quietMs;
    }, timeoutMs);
    return s;
}

// tone_check.py's measurement: rate, channels, width, frames, start, end,
// freq, snr.
inline std::map<std::string, double> ToneCheck(const std::string& kind, const std::string& path) {
    const std::string cmd = "python3 " + vxtest::sourceDir() + "/tests/link/peers/tone_check.py " + kind + " '" +
                            path + "'";
    std::map<std::string, double> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        text += buf;
    pclose(p);
    std::regex item("\"(\\w+)\": (-?[0-9.eE+-]+)");
    for (std::sregex_iterator it(text.begin(), text.end(), item), end; it != end; ++it)
        out[(*it)[1]] = std::stod((*it)[2]);
    return out;
}

} // namespace wavetest
