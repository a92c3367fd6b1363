// WAV files played asynchronously: converted to the mixer's 8 kHz mono, a
// new sound replacing the one playing, unreadable files playing nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/sound.h"
#include "platform/sound_internal.h"
#include "tests/link/wave_support.h"

TEST(SoundPlay, AFileAtTheMixRateReachesTheSinkAsItIs) {
    const std::string sink = wavetest::UseWavSink();
    const auto tone = wavetest::Tone(4000, 700, 9000);
    ASSERT_TRUE(vx::sound::PlaySoundFile(wavetest::WriteWav(tone, 8000, 1)));
    EXPECT_EQ(wavetest::WaitForWav(sink, tone.size(), 200), tone);
    EXPECT_FALSE(vx::sound::SoundFilePlaying());
    vx::sound::StopSoundFile();
}

TEST(SoundPlay, OtherRatesAndStereoBecomeEightKilohertzMono) {
    const std::string sink = wavetest::UseWavSink();
    // 16 kHz stereo, the same 500 Hz tone on both channels: one second.
    const auto mono = wavetest::Tone(16000, 250, 8000);   // Tone counts in 8 kHz samples
    std::vector<std::int16_t> stereo;
    for (std::int16_t v : mono)
        stereo.insert(stereo.end(), {v, v});
    ASSERT_TRUE(vx::sound::PlaySoundFile(wavetest::WriteWav(stereo, 16000, 2)));
    const auto got = wavetest::WaitForWav(sink, 8000, 200);
    vx::sound::StopSoundFile();
    EXPECT_EQ(got.size(), 8000u);
    // 500 Hz for a second: a thousand sign changes.
    int crossings = 0;
    for (std::size_t i = 1; i < got.size(); ++i)
        crossings += (got[i - 1] < 0) != (got[i] < 0);
    EXPECT_NEAR(crossings, 1000, 4);
}

TEST(SoundPlay, ANewSoundReplacesTheOnePlayingAndABadFilePlaysNothing) {
    const std::string sink = wavetest::UseWavSink();
    wavetest::SpeedUp(1);
    const auto longTone = wavetest::Tone(80000, 400, 9000);   // 10 s
    const auto shortTone = wavetest::Tone(800, 900, 9000);
    ASSERT_TRUE(vx::sound::PlaySoundFile(wavetest::WriteWav(longTone, 8000, 1)));
    wavetest::WaitForWav(sink, 400, 0);
    ASSERT_TRUE(vx::sound::PlaySoundFile(wavetest::WriteWav(shortTone, 8000, 1)));
    const auto got = wavetest::WaitForWav(sink, 800, 300);
    ASSERT_GE(got.size(), shortTone.size());
    EXPECT_LT(got.size(), 8000u) << "the long tone stopped";
    EXPECT_TRUE(std::equal(shortTone.begin(), shortTone.end(), got.end() - std::ptrdiff_t(shortTone.size())))
        << "the sink ends with the whole new sound";

    ASSERT_TRUE(vx::sound::PlaySoundFile(wavetest::WriteWav(longTone, 8000, 1)));
    EXPECT_FALSE(vx::sound::PlaySoundFile(vxtest::sandboxPath("missing", ".wav")));
    EXPECT_FALSE(vx::sound::SoundFilePlaying()) << "the failed call stopped the sound before it";
    const std::string text = vxtest::sandboxPath("text", ".wav");
    std::ofstream(text) << "not a wave file";
    EXPECT_FALSE(vx::sound::PlaySoundFile(text));
    vx::sound::StopSoundFile();
}

// The speaker volume scales what the sink receives: 7 x 4096 of 65535 on a
// file played at full level, and the next sound at full level again.
TEST(SoundPlay, TheSpeakerVolumeScalesWhatTheSinkReceives) {
    const std::string sink = wavetest::UseWavSink();
    const auto tone = wavetest::Tone(4000, 700, 9000);
    vx::sound::SetMasterVolume(7 * 4096);
    EXPECT_EQ(vx::sound::GetMasterVolume(), 7u * 4096u);
    ASSERT_TRUE(vx::sound::PlaySoundFile(wavetest::WriteWav(tone, 8000, 1)));
    const auto got = wavetest::WaitForWav(sink, tone.size(), 200);
    vx::sound::StopSoundFile();
    vx::sound::SetMasterVolume(70000);   // past the top: full level
    EXPECT_EQ(vx::sound::GetMasterVolume(), vx::sound::kMaxMasterVolume);
    ASSERT_EQ(got.size(), tone.size());
    for (std::size_t i = 0; i < tone.size(); ++i)
        ASSERT_EQ(got[i], static_cast<std::int16_t>(std::int64_t(tone[i]) * 7 * 4096 / 65535)) << i;
}

// A file may end with an odd-sized chunk whose pad byte is missing: the
// reader stops there with the samples it has, reading nothing past the end
// (the sanitizer builds see such a read).
TEST(SoundPlay, AnOddLastChunkWithoutItsPadEndsTheFile) {
    const auto tone = wavetest::Tone(800, 700, 9000);
    const std::string path = wavetest::WriteWav(tone, 8000, 1);
    {
        std::ofstream f(path, std::ios::binary | std::ios::app);
        f.write("LIST\x03\x00\x00\x00" "abc", 11);
    }
    {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekg(0, std::ios::end);
        const std::uint32_t riff = std::uint32_t(f.tellg()) - 8;
        f.seekp(4);
        f.put(char(riff)).put(char(riff >> 8)).put(char(riff >> 16)).put(char(riff >> 24));
    }
    std::vector<std::int16_t> samples;
    int rate = 0;
    std::string error;
    ASSERT_TRUE(vx::sound::detail::ReadWavFile(path, &samples, &rate, &error)) << error;
    EXPECT_EQ(rate, 8000);
    EXPECT_EQ(samples, tone);
}
