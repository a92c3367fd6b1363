// The sound layer with its default devices (PortAudio) on the machine as it
// is: nothing before the first sound starts PortAudio, and the first sound
// starts it without a word from ALSA or JACK on stderr; a machine without a
// sound card is told in one line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/sound.h"
#include "platform/sound_internal.h"
#include "tests/platform/stderr_capture.h"

namespace snd = vx::sound;

namespace {

// The default devices, and a JACK server name nobody serves (so JACK has
// its say on a machine that runs a server as well).
void UseDefaultDevices() {
    unsetenv("VX_AUDIO_SINK");
    unsetenv("VX_AUDIO_SOURCE");
    setenv("JACK_DEFAULT_SERVER", ("vx-none-" + std::to_string(::getpid())).c_str(), 1);
}

std::vector<std::string> LibraryLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (vxtest::IsSoundLibraryLine(l))
            out.push_back(l);
    return out;
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

TEST(SoundStart, WhatTheProgramDoesAtItsStartLeavesPortAudioAlone) {
    UseDefaultDevices();
    vxtest::StderrCapture err;
    // The live audio player's opening: the count, the device, its buffers.
    EXPECT_EQ(snd::OutputDeviceCount(), 1);
    std::unique_ptr<snd::SoundDevice> device = snd::SoundDevice::Create();
    ASSERT_TRUE(device);
    snd::WaveFormat pcm;
    std::vector<std::unique_ptr<snd::SoundBuffer>> buffers;
    for (int i = 0; i < 4; ++i) {
        buffers.push_back(device->CreateBuffer(pcm, 16000));
        ASSERT_TRUE(buffers.back());
        buffers.back()->SetVolume(0);
        buffers.back()->SetCurrentPosition(0);
    }
    const std::vector<std::uint8_t> piece(4000, 0x40);
    EXPECT_TRUE(buffers[0]->Write(0, piece.data(), int(piece.size())));
    // Its mu-law writer: the wave-out device and its prepared headers.
    snd::WaveFormat mulaw;
    mulaw.encoding = snd::Encoding::MuLaw;
    mulaw.bitsPerSample = 8;
    std::unique_ptr<snd::WaveOut> out = snd::WaveOut::Open(mulaw);
    ASSERT_TRUE(out);
    std::vector<std::uint8_t> data(1024, 0xFF);
    snd::WaveHeader header;
    header.data = data.data();
    header.bufferLength = std::uint32_t(data.size());
    EXPECT_TRUE(out->Prepare(&header));
    const unsigned timer = vx::timeSetEvent(20, 5, [](unsigned) {}, true);
    EXPECT_NE(timer, 0u);
    EXPECT_TRUE(vx::timeKillEvent(timer));
    out.reset();
    buffers.clear();
    device.reset();
    EXPECT_FALSE(snd::detail::PortAudioStarted());
    EXPECT_EQ(vxtest::Joined(err.Lines()), "");
}

// What a use opened, closed in the reverse order.
using Kept = std::vector<std::shared_ptr<void>>;

struct FirstSound {
    const char* name;
    bool output;   // the output's line, else the input's
    void (*start)(Kept& kept);
};

void PrintTo(const FirstSound& c, std::ostream* os) { *os << c.name; }

class SoundStartFirstUse : public ::testing::TestWithParam<FirstSound> {};

TEST_P(SoundStartFirstUse, SaysNothingButOneLineWithoutADevice) {
    UseDefaultDevices();
    const FirstSound& c = GetParam();
    vxtest::StderrCapture err;
    Kept kept;
    c.start(kept);
    ASSERT_TRUE(WaitUntil([] { return snd::detail::PortAudioStarted(); }, 10000));
    // Counted once the opening is over (both hold PortAudio's set-up lock).
    const int devices = c.output ? snd::OutputDeviceCount() : snd::InputDeviceCount();
    // A second use finds what the first found and says nothing more.
    c.start(kept);
    EXPECT_EQ(c.output ? snd::OutputDeviceCount() : snd::InputDeviceCount(), devices);
    while (!kept.empty())
        kept.pop_back();
    const std::vector<std::string> lines = err.Lines();
    EXPECT_EQ(LibraryLines(lines), std::vector<std::string>{}) << vxtest::Joined(lines);
    if (devices > 0) {
        EXPECT_EQ(vxtest::Joined(lines), "") << "a device opened";
        return;
    }
    EXPECT_EQ(vxtest::Joined(lines), c.output ? "sound: no sound device found; nothing is played\n"
                                              : "sound: no sound input device found; nothing is captured\n");
}

namespace {

void PlayABuffer(Kept& kept) {
    std::shared_ptr<snd::SoundDevice> device = snd::SoundDevice::Create();
    ASSERT_TRUE(device);
    std::shared_ptr<snd::SoundBuffer> buffer = device->CreateBuffer(snd::WaveFormat{}, 1600);
    ASSERT_TRUE(buffer);
    buffer->Play();
    kept.push_back(device);
    kept.push_back(buffer);
}

void WriteAHeader(Kept& kept) {
    snd::WaveFormat mulaw;
    mulaw.encoding = snd::Encoding::MuLaw;
    mulaw.bitsPerSample = 8;
    std::shared_ptr<snd::WaveOut> out = snd::WaveOut::Open(mulaw);
    ASSERT_TRUE(out);
    auto data = std::make_shared<std::vector<std::uint8_t>>(800, 0xFF);
    auto header = std::make_shared<snd::WaveHeader>();
    header->data = data->data();
    header->bufferLength = std::uint32_t(data->size());
    ASSERT_TRUE(out->Prepare(header.get()));
    ASSERT_TRUE(out->Write(header.get()));
    kept.push_back(data);
    kept.push_back(header);
    kept.push_back(out);   // closed before the header it resets
}

void CountInputs(Kept&) { snd::InputDeviceCount(); }

} // namespace

INSTANTIATE_TEST_SUITE_P(Uses, SoundStartFirstUse,
                         ::testing::Values(FirstSound{"buffer_played", true, PlayABuffer},
                                           FirstSound{"header_written", true, WriteAHeader},
                                           FirstSound{"inputs_counted", false, CountInputs}),
                         [](const ::testing::TestParamInfo<FirstSound>& i) { return std::string(i.param.name); });
