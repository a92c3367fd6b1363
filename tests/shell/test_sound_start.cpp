// The whole client started with its default sound devices (PortAudio), as
// scripts/run starts it: the live audio is ready, PortAudio is not started
// and neither ALSA nor JACK says a word on stderr.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "audio/live_audio.h"
#include "link/net_manager.h"
#include "platform/sound_internal.h"
#include "tests/platform/stderr_capture.h"
#include "tests/shell/live_road_support.h"

TEST(SoundStart, TheProgramStartsWithoutStartingPortAudio) {
    livetest::LinkLiveProgramFiles();
    unsetenv("VX_AUDIO_SINK");
    unsetenv("VX_AUDIO_SOURCE");
    setenv("JACK_DEFAULT_SERVER", ("vx-none-" + std::to_string(::getpid())).c_str(), 1);
    vxtest::StderrCapture err;
    bool audioReady = false, startedInside = true;
    livetest::RunMainWindow([&](CMainDlg& m) {
        NetManager* net = m.GetNetManager();
        CLiveAudio* audio = net ? net->GetLiveAudio() : nullptr;
        audioReady = audio && audio->IsInitialised();
        startedInside = vx::sound::detail::PortAudioStarted();
    });
    EXPECT_TRUE(audioReady) << "the device opens at the first sound";
    EXPECT_FALSE(startedInside);
    EXPECT_FALSE(vx::sound::detail::PortAudioStarted()) << "nor on the way out";
    for (const std::string& line : err.Lines()) {
        EXPECT_FALSE(vxtest::IsSoundLibraryLine(line)) << line;
        EXPECT_EQ(line.rfind("sound:", 0), std::string::npos) << line;
    }
}
