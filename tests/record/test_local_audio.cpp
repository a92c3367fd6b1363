// The recorded audio of an hour file played from the PC: companions built
// by tools/dvrsim/dataset_disk.py, which also writes what a reader hands the
// decoder second by second; the WAV-file sink must hold ffmpeg's decode of
// exactly those bytes.
#include <gtest/gtest.h>

#include <QTest>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "link/live_audio.h"
#include "link/net_manager.h"
#include "record/search_view.h"
#include "tests/link/conn_support.h"
#include "tests/link/wave_support.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace {

constexpr int kView = 6;

bool WaitFor(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (done())
            return true;
        QTest::qWait(10);
    }
    return done();
}

std::string Output(const std::string& cmd) {
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = fread(buf, 1, sizeof buf, f))
            out.append(buf, n);
        pclose(f);
    }
    return out;
}

struct AudioCase {
    const char* what;
    const char* layout;      // more keys of the generator's layout
    const char* companion;   // its file name
    int kind;
    const char* ffmpegFormat;   // how ffmpeg reads the bytes handed to the decoder
    std::size_t samples = 24000;   // what comes out: mu-law is expanded 4,000 bytes at a time
};
void PrintTo(const AudioCase& c, std::ostream* os) { *os << c.what; }

} // namespace

class LocalAudioKinds : public ::testing::TestWithParam<AudioCase> {};

TEST_P(LocalAudioKinds, TheSinkHoldsTheDecodeOfEachSecondsTreatedBytes) {
    const AudioCase& c = GetParam();
    const std::string sink = wavetest::UseWavSink();
    conntest::Client client;
    ASSERT_TRUE(client.manager.GetLiveAudio() && client.manager.GetLiveAudio()->IsInitialised());

    const std::string dir = vxtest::sandbox().root + "/store_" + c.what;
    const std::string src = vxtest::sandbox().root + "/src.h264";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=10 -frames:v 30 -c:v "
                           "libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p -f h264 '" + src + "'").c_str()),
              0);
    std::ofstream(dir + ".json") << R"({"class": 2, "day": "20240315", "channel": 2, "stream": ")" << src
                                 << R"(", "fps": 10, "start": "120000", "store": true, "audio_seconds": 3)"
                                 << c.layout << "}";
    ASSERT_EQ(std::system(("python3 '" + vxtest::sourceDir() + "/tools/dvrsim/dataset_disk.py' '" + dir + "' '" + dir +
                           ".json' > /dev/null").c_str()),
              0);
    const bool dataSet = std::string(c.layout).find("audio0") != std::string::npos;
    const std::string expect = (dataSet ? dir + "/20240315/" : dir + "/") + c.companion + ".expect";
    ASSERT_TRUE(fs::exists(expect));
    const std::string pcm = Output("ffmpeg -nostdin -v error -f " + std::string(c.ffmpegFormat) + " -ar 8000 -ac 1 -i '" +
                                expect + "' -f s16le -");
    std::vector<std::int16_t> want(pcm.size() / 2);
    std::memcpy(want.data(), pcm.data(), want.size() * 2);
    ASSERT_GE(want.size(), c.samples);
    want.resize(c.samples);

    VXSearchView view;
    view.Init(kView);
    if (dataSet)
        view.OpenLocalData("intra_idx.003", dir + "/20240315/", kView);
    else
        view.OpenLocalData("h120000.003", dir + "/", kView);
    WaitFor([&] { return view.playing == 0; }, 10000);
    EXPECT_EQ(view.LocalAudioKind(), c.kind);
    ASSERT_EQ(view.audioState.load(), 1);
    view.Play();
    view.StartAudio();
    const std::vector<std::int16_t> got = wavetest::WaitForWav(sink, want.size(), 1500);
    view.Halt();
    view.StopThread();
    ASSERT_GE(got.size(), want.size());
    // Second by second: the first sample that differs names its second.
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "second " << i / 8000 << ", sample " << i % 8000;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LocalAudioKinds,
    ::testing::Values(
        AudioCase{"ah", R"(, "audio": "ah")", "ah120000.003", 7, "u8"},
        AudioCase{"ah_model3", R"(, "audio": "ah", "word0": 805306368)", "ah120000.003", 7, "mulaw"},
        AudioCase{"ah000", R"(, "audio": "ah000")", "ah120000.000", 8, "u8"},
        AudioCase{"ah000_model3", R"(, "audio": "ah000", "word0": 805306368)", "ah120000.000", 8, "mulaw"},
        AudioCase{"a0", R"(, "audio": "a0")", "a0120000.003", 9, "u8"},
        AudioCase{"a1", R"(, "audio": "a1")", "a1120000.003", 16, "mulaw"},
        AudioCase{"a2", R"(, "audio": "a2")", "a2120000.003", 17, "mulaw"},
        AudioCase{"channel0_512", R"(, "store": false, "audio0": {"layout": 8212, "entries": 16})", "intra_idx.000", 6,
                  "u8", 24000},
        AudioCase{"channel0_512_swapped", R"(, "store": false, "audio0": {"layout": 8212, "entries": 16, "swap": true})",
                  "intra_idx.000", 6, "u8", 24000},
        AudioCase{"channel0_1024", R"(, "store": false, "audio0": {"layout": 16416, "entries": 8, "swap": true})",
                  "intra_idx.000", 6, "mulaw", 24000}),
    [](const auto& info) { return std::string(info.param.what); });
