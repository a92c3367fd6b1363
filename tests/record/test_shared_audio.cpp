// The playback window's shared view plays the recorded audio of the chosen
// pane of a class-2 recorder of 8 cameras: what the WAV sink receives is
// that channel's blocks of the recorder's audio frames as ffmpeg decodes
// them (8-bit PCM or mu-law by the frames' layout), in time order; pausing
// the pane's view stops it.
#include "tests/record/search_view_support.h"
#include "tests/link/wave_support.h"

#include <QSlider>

#include <cstdlib>
#include <cstring>

using namespace searchtest;

namespace {

constexpr int kCameras = 8;


std::string MakeDay(int length, int perSecond) {
    const std::string dir = vxtest::sandbox().root + "/audio" + std::to_string(length);
    fs::create_directories(dir);
    const std::string stream = dir + "/day.h264";
    EXPECT_TRUE(wavetest::WritePictureStream(stream));
    std::ofstream(dir + "/day.json") << R"({"class": 2, "day": "20240315", "channel": )" << kPane
                                     << R"(, "stream": ")" << stream << R"(", "fps": 10, "start": "080000", "parts": )"
                                     << kCameras << R"(, "audio": {"length": )" << length << R"(, "per_second": )"
                                     << perSecond << R"(, "index": )" << kCameras << "}}";
    EXPECT_EQ(std::system(("python3 '" + vxtest::sourceDir() + "/tools/dvrsim/recorded_day.py' '" + dir +
                           "/recorded' '" + dir + "/day.json' > /dev/null")
                              .c_str()),
              0);
    return dir + "/recorded";
}

} // namespace

TEST(SharedAudio, ThePanesChannelOfEveryLayoutReachesTheSink) {
    struct Case {
        int length, perSecond;
        const char* format;   // of the blocks, as ffmpeg reads them
    };
    // At the end the view keeps back what does not fill a 4,000-byte piece,
    // and the player what does not reach its start of 4 pieces of 2,000.
    constexpr std::size_t kHeld = 4000 + 3 * 2000;
    for (const Case& c : {Case{8212, 16, "u8"}, Case{16416, 8, "mulaw"}, Case{4 + 324 * 8, 25, "mulaw"}}) {
        SCOPED_TRACE(c.length);
        const std::string data = MakeDay(c.length, c.perSecond);
        const std::string wav = vxtest::sandbox().root + "/sink" + std::to_string(c.length) + ".wav";
        setenv("VX_AUDIO_SINK", ("wav:" + wav).c_str(), 1);
        vxtest::DvrSim sim(SimConfig("device_class = 2\nchannels = " + std::to_string(kCameras) + "\n") +
                           "[search]\ndata = " + data + "\n");
        {
            PaneViews v(sim);
            ASSERT_TRUE(v.ok);
            ASSERT_TRUE(v.Open(v.shared, kCameras, 85, true));
            EXPECT_EQ(v.shared.ServedPane(), kPane);
            ASSERT_TRUE(v.Open(v.pane, kPane, kPaneView, false));
            EXPECT_FALSE(v.pane.ShownFrames().empty());
            // The pane plays forward and takes its channel's audio along.
            v.pane.Play();
            ASSERT_TRUE(WaitFor([&] { return v.shared.playing == 1; }, 5000));
            // Three seconds of audio, then the queued blocks played out.
            ASSERT_TRUE(WaitFor([&] { return v.shared.playing == 0; }, 15000));
            EXPECT_EQ(v.shared.ServedPane(), -1);
            wavetest::WaitWhileWavGrows(wav, [] { QTest::qWait(400); });
        }
        const std::vector<std::int16_t> want = wavetest::FfmpegPcm(data + "/audio_" + std::to_string(kPane) + ".raw", c.format);
        const std::vector<std::int16_t> got = wavetest::ReadWav(wav);
        ASSERT_FALSE(want.empty());
        const wavetest::SinkMatch match = wavetest::MatchSink(got, want);
        const std::size_t same = match.same, loud = match.loud;
        std::printf("%zu samples received of %zu, the first %zu as decoded, %zu after them not silent\n", got.size(),
                    want.size(), same, loud);
        // The channel's audio as decoded, in order, then only the player's silence.
        EXPECT_GE(same + kHeld, want.size());
        EXPECT_EQ(loud, 0u);
    }
    unsetenv("VX_AUDIO_SINK");
}

TEST(SharedAudio, PausingThePaneStopsItsAudio) {
    const std::string data = MakeDay(8212, 16);
    const std::string wav = vxtest::sandbox().root + "/pause.wav";
    setenv("VX_AUDIO_SINK", ("wav:" + wav).c_str(), 1);
    vxtest::DvrSim sim(SimConfig("device_class = 2\nchannels = 8\n") + "[search]\ndata = " + data + "\n");
    PaneViews v(sim);
    ASSERT_TRUE(v.ok);
    ASSERT_TRUE(v.Open(v.shared, kCameras, 85, true));
    ASSERT_TRUE(v.Open(v.pane, kPane, kPaneView, false));
    v.pane.Play();
    ASSERT_TRUE(WaitFor([&] { return !wavetest::ReadWav(wav).empty(); }, 5000));
    v.pane.Pause();
    EXPECT_EQ(v.shared.playing.load(), 0);
    const std::size_t atPause = wavetest::ReadWav(wav).size();
    QTest::qWait(2000);
    const std::vector<std::int16_t> all = wavetest::ReadWav(wav);
    std::size_t loud = 0;
    for (std::size_t i = atPause; i < all.size(); ++i)
        loud += all[i] != 0;
    std::printf("samples at the pause %zu, 2 s later %zu, %zu of them not silent\n", atPause, all.size(), loud);
    // The piece that played at the pause plays out (a quarter second), no more sound comes.
    EXPECT_LE(loud, 2000u);
    unsetenv("VX_AUDIO_SINK");
}
