// The recorded audio of a folder source played from the PC: hour-file
// companions and data sets built by tools/dvrsim/dataset_disk.py, which also
// writes what a reader hands the decoder second by second; the WAV-file sink
// must hold ffmpeg's decode of exactly those bytes.
#include <gtest/gtest.h>

#include <QTest>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/live_audio.h"
#include "link/net_manager.h"
#include "record/search_view.h"
#include "record/store_dataset.h"
#include "record/store_record_file.h"
#include "tests/link/conn_support.h"
#include "tests/link/wave_support.h"
#include "tests/support/command.h"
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

struct AudioCase {
    const char* what;
    const char* layout;      // more keys of the generator's layout
    const char* companion;   // its file name
    int kind;
    const char* ffmpegFormat;   // how ffmpeg reads the bytes handed to the decoder
    std::size_t samples = 24000;   // what comes out: mu-law is expanded 4,000 bytes at a time
    unsigned recordMask = 0;       // a record file's interleaved companion of these channels
    int recordCamera = 0;
    // Codec 5 plays through a wave-out of its own, 2,048 bytes a header: the
    // sink's step after each header may end in silence.
    std::size_t padded = 0;
};

// A record file of camera c.recordCamera playing 4 s and its companion of
// kind 4: three seconds of each recorded channel, 4 bytes of every channel
// in each group and as many whole groups as a 512-byte block holds. Returns
// the file to open; `expect` gets the camera's own bytes.
std::string MakeRecordFile(const AudioCase& c, const std::string& dir, const std::string& expect) {
    fs::create_directories(dir);
    vx::store::CRecordFile writer;
    const std::vector<std::uint8_t> frame(500, 7);
    for (int k = 0; k < 40; ++k)
        if (writer.WriteFrame(dir, "20240315120000x", "Gate", frame.data(), int(frame.size()), 100, 0, 0,
                              c.recordCamera, k % 10 == 0) != 0)
            return {};
    std::string name;
    for (auto& f : fs::directory_iterator(dir))
        if (f.path().filename().string()[0] == 'x')
            name = f.path().filename().string();
    const int n = std::popcount(c.recordMask), perBlock = 512 / (4 * n), seconds = 3;
    const int groups = 2000 * seconds;
    std::vector<std::uint8_t> file(48 + std::size_t((groups + perBlock - 1) / perBlock) * 512, 0);
    const std::uint32_t mark = 0x11FF55AA;
    std::memcpy(file.data() + 4, &mark, 4);
    file[8] = 4;
    file[18] = std::uint8_t(c.recordMask);
    file[19] = std::uint8_t(c.recordMask >> 8);
    std::vector<std::uint8_t> own;
    for (int ch = 0, place = 0; ch < 16; ++ch) {
        if (!(c.recordMask >> ch & 1))
            continue;
        for (int g = 0; g < groups; ++g)
            for (int b = 0; b < 4; ++b) {
                const auto v = std::uint8_t((g * 4 + b) * (ch + 3) + 17 * ch);
                file[48 + std::size_t(g / perBlock) * 512 + std::size_t(g % perBlock * 4 * n + 4 * place + b)] = v;
                if (ch == c.recordCamera)
                    own.push_back(v);
            }
        ++place;
    }
    std::ofstream(dir + "a" + name.substr(0, 7) + ".a", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    std::ofstream(expect, std::ios::binary).write(reinterpret_cast<const char*>(own.data()), std::streamsize(own.size()));
    return name;
}
void PrintTo(const AudioCase& c, std::ostream* os) { *os << c.what; }

} // namespace

class LocalAudioKinds : public ::testing::TestWithParam<AudioCase> {};

TEST_P(LocalAudioKinds, TheSinkHoldsTheDecodeOfEachSecondsTreatedBytes) {
    const AudioCase& c = GetParam();
    const std::string sink = wavetest::UseWavSink();
    conntest::Client client;
    ASSERT_TRUE(client.manager.GetLiveAudio() && client.manager.GetLiveAudio()->IsInitialised());

    const std::string dir = vxtest::sandbox().root + "/store_" + c.what;
    const bool dataSet = std::string(c.layout).find("\"store\": false") != std::string::npos;
    std::string recordFile, expect;
    if (c.recordMask) {
        expect = dir + "/own.expect";
        recordFile = MakeRecordFile(c, dir + "/", expect);
        ASSERT_FALSE(recordFile.empty());
    } else {
        const std::string src = vxtest::sandbox().root + "/src.h264";
        ASSERT_TRUE(wavetest::WritePictureStream(src));
        std::ofstream(dir + ".json") << R"({"class": 2, "day": "20240315", "channel": 2, "stream": ")" << src
                                     << R"(", "fps": 10, "start": "120000", "store": true, "audio_seconds": 3)"
                                     << c.layout << "}";
        ASSERT_EQ(std::system(("python3 '" + vxtest::sourceDir() + "/tools/dvrsim/dataset_disk.py' '" + dir + "' '" + dir +
                               ".json' > /dev/null").c_str()),
                  0);
        expect = (dataSet ? dir + "/20240315/" : dir + "/") + c.companion + ".expect";
    }
    ASSERT_TRUE(fs::exists(expect));
    const std::string pcm = vxtest::commandOutput("ffmpeg -nostdin -v error -f " + std::string(c.ffmpegFormat) + " -ar 8000 -ac 1 -i '" +
                                expect + "' -f s16le -");
    std::vector<std::int16_t> want(pcm.size() / 2);
    std::memcpy(want.data(), pcm.data(), want.size() * 2);
    ASSERT_GE(want.size(), c.samples);
    want.resize(c.samples);

    VXSearchView view;
    view.Init(kView);
    if (c.recordMask)
        view.OpenLocalData(recordFile, dir + "/", kView);
    else if (dataSet)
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
    for (std::size_t i = 0, j = 0; j < want.size(); ++i, ++j) {
        if (c.padded && j % c.padded == 0)
            while (i < got.size() && got[i] == 0 && want[j] != 0)
                ++i;
        ASSERT_LT(i, got.size());
        ASSERT_EQ(got[i], want[j]) << "second " << j / 8000 << ", sample " << j % 8000;
    }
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
                  "intra_idx.000", 6, "mulaw", 24000},
        // The frames of two channel files carry the blocks, every other
        // frame each, stamped in turn: mu-law staged 2,048 bytes at a time.
        AudioCase{"frames_224", R"(, "class": 1, "store": false, "frame_audio": {"every": 2, "also": [{"channel": 4, )"
                                R"("phase": 1, "shift": 200}]})", "frame_audio", 5, "mulaw", 7 * 2048, 0, 0, 2048},
        // Three channels leave 8 bytes of each block unused; the camera is the third of them.
        AudioCase{"record_three_channels", "", "", 100, "mulaw", 24000, 0b1011, 3},
        AudioCase{"record_one_channel", "", "", 100, "mulaw", 24000, 0b0100, 2}),
    [](const auto& info) { return std::string(info.param.what); });

// What a record file's companion head gives the record's channel.
TEST(RecordAudioHead, KindChannelsAndPlaceFollowTheMask) {
    auto head = [](std::uint32_t kind, unsigned mask, std::uint32_t start) {
        std::vector<std::uint8_t> h(50, 0);
        const std::uint32_t mark = 0x11FF55AA;
        std::memcpy(h.data() + 4, &mark, 4);
        std::memcpy(h.data() + 8, &kind, 4);
        h[18] = std::uint8_t(mask);
        h[19] = std::uint8_t(mask >> 8);
        std::memcpy(h.data() + 28, &start, 4);
        return h;
    };
    const struct {
        const char* what;
        std::vector<std::uint8_t> head;
        int channel, kind, channels, position;
        std::uint64_t dataStart;
    } cases[] = {
        {"no mark", std::vector<std::uint8_t>(50, 0), 3, 0, 1, 0, 48},
        {"too short a head", std::vector<std::uint8_t>(20, 0), 0, 0, 1, 0, 48},
        {"kind 1", head(1, 0, 0), 5, 1, 1, 5, 48},
        {"kind 2 of four", head(2, 0xF, 0), 2, 2, 4, 2, 48},
        {"kind 2 of fewer is kind 1", head(2, 0x7, 0), 2, 1, 1, 2, 48},
        {"kind 2 without the channel", head(2, 0xF0, 0), 2, -1, 1, 2, 48},
        {"kind 4 place among the recorded", head(4, 0b1011'0010, 100), 7, 4, 4, 3, 148},
        {"kind 4 without the channel", head(4, 0b1011'0010, 0), 2, -1, 1, 0, 48},
        {"kind 4 of channel 15", head(4, 0xFFFF, 0), 15, 4, 16, 15, 48},
        {"unknown kind", head(3, 0xF, 0), 1, -1, 1, 1, 48},
    };
    for (const auto& c : cases) {
        const vx::store::RecordAudio a = vx::store::ParseRecordAudio(c.head, c.channel);
        EXPECT_EQ(a.kind, c.kind) << c.what;
        if (a.kind < 0)
            continue;
        EXPECT_EQ(a.channels, c.channels) << c.what;
        EXPECT_EQ(a.position, c.position) << c.what;
        EXPECT_EQ(a.dataStart, c.dataStart) << c.what;
    }
}

// Second by second, kinds 0 to 2 cut their bytes as the decoder takes them,
// and a second past the end gives nothing.
TEST(RecordAudioHead, PlainKindsCutEachSecond) {
    const std::string path = vxtest::sandbox().root + "/companion.a";
    std::vector<std::uint8_t> file(48 + 16000 * 2);
    for (std::size_t k = 0; k < file.size(); ++k)
        file[k] = std::uint8_t(k * 7 + k / 251);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    struct Want {
        std::size_t at, count, stride;
        int codec;
    };
    const struct {
        const char* what;
        vx::store::RecordAudio a;
        std::int64_t second;
        std::vector<Want> pieces;
    } cases[] = {
        {"kind 0", {0, 1, 0, 48}, 1, {{4000, 1000, 1, 0}, {5000, 1000, 1, 0}}},
        {"kind 0 at the end", {0, 1, 0, 48}, 15, {{32000, 48, 1, 0}}},
        {"kind 0 past the end", {0, 1, 0, 48}, 16, {}},
        {"kind 1", {1, 1, 0, 48}, 2, {{8048, 2000, 1, 1}, {10048, 2000, 1, 1}}},
        {"kind 1 past the end", {1, 1, 0, 48}, 8, {}},
        {"kind 2, third channel", {2, 4, 2, 48}, 1, {{16050, 2000, 4, 2}, {24050, 2000, 4, 2}}},
        {"kind 2 past the end", {2, 4, 2, 48}, 2, {}},
    };
    for (const auto& c : cases) {
        std::vector<vx::store::AudioPiece> got;
        EXPECT_EQ(vx::store::RecordAudioSecond(path, c.a, c.second, got), !c.pieces.empty()) << c.what;
        ASSERT_EQ(got.size(), c.pieces.size()) << c.what;
        for (std::size_t p = 0; p < got.size(); ++p) {
            std::vector<std::uint8_t> want;
            for (std::size_t k = 0; k < c.pieces[p].count; ++k)
                want.push_back(file[c.pieces[p].at + k * c.pieces[p].stride]);
            EXPECT_EQ(got[p].bytes, want) << c.what << ", piece " << p;
            EXPECT_EQ(got[p].codec, c.pieces[p].codec) << c.what;
        }
    }
}

// The frame records of a 224-byte data set cut or bent: the walk of a
// second takes the blocks that lie whole in the file and ends where the
// links stop leading on.
TEST(FrameAudio, CutAndBentRecordsGiveTheBlocksThatLieInTheFile) {
    const std::string src = vxtest::sandbox().root + "/src.h264", dir = vxtest::sandbox().root + "/frames";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=10 -frames:v 20 -c:v "
                           "libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p -f h264 '" + src + "'").c_str()),
              0);
    std::ofstream(dir + ".json") << R"({"class": 1, "day": "20240315", "channel": 1, "stream": ")" << src
                                 << R"(", "fps": 10, "start": "120000", "frame_audio": {"every": 1}})";
    const std::string listing = vxtest::commandOutput("python3 '" + vxtest::sourceDir() + "/tools/dvrsim/dataset_disk.py' '" + dir +
                                       "' '" + dir + ".json'");
    // The frame heads of the first second, as the generator lists them.
    std::istringstream in(listing);
    std::string opened, t;
    in >> opened;
    std::vector<std::int64_t> heads;
    int n, key;
    std::int64_t off, length;
    while (in >> t >> n >> key >> off >> length)
        if (t == "120000")
            heads.push_back(off);
    ASSERT_EQ(heads.size(), 10u);
    const std::string index = dir + "/20240315/intra_idx.002", data = dir + "/stream/stream_000.002";
    const std::string indexBytes = vxtest::readFile(index), dataBytes = vxtest::readFile(data);
    const std::string expect = vxtest::readFile(dir + "/20240315/frame_audio.expect");
    ASSERT_EQ(expect.size(), 20u * 512);
    auto put = [](std::string& b, std::int64_t at, std::uint64_t v, int bytes) {
        for (int k = 0; k < bytes; ++k)
            b[std::size_t(at + k)] = char(v >> (8 * k));
    };
    const struct {
        const char* what;
        std::function<void(std::string& index, std::string& data)> bend;
        std::vector<int> blocks;   // the first second's frames whose blocks come, in order
    } cases[] = {
        {"whole", [](std::string&, std::string&) {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"a link back to its own record",
         [&](std::string&, std::string& d) { put(d, heads[3] + 44, std::uint64_t(heads[3]), 8); }, {0, 1, 2, 3}},
        {"a link past the end", [&](std::string&, std::string& d) { put(d, heads[2] + 44, 1u << 30, 8); }, {0, 1, 2}},
        {"a payload length past the end", [&](std::string&, std::string& d) { put(d, heads[5] + 20, 0x1FFFFF, 4); },
         {0, 1, 2, 3, 4, 6, 7, 8, 9}},
        // Channel 1's block of frame 6 ends 512 bytes before frame 7's head.
        {"the stream cut inside a record's block",
         [&](std::string&, std::string& d) { d.resize(std::size_t(heads[7] - 600)); }, {0, 1, 2, 3, 4, 5}},
        {"the index cut inside the minute's first record", [&](std::string& i, std::string&) {
             i.resize(224 + 36 * std::size_t(12 * 3600) + 20);
         }, {}},
    };
    for (const auto& c : cases) {
        std::string i = indexBytes, d = dataBytes;
        c.bend(i, d);
        std::ofstream(index, std::ios::binary | std::ios::trunc).write(i.data(), std::streamsize(i.size()));
        std::ofstream(data, std::ios::binary | std::ios::trunc).write(d.data(), std::streamsize(d.size()));
        std::vector<std::uint8_t> got;
        EXPECT_EQ(vx::store::FrameAudioSecond(index, data, 1, 12 * 3600, got), !c.blocks.empty()) << c.what;
        std::string want;
        for (int b : c.blocks)
            want += expect.substr(512 * std::size_t(b), 512);
        EXPECT_EQ(got.size(), want.size()) << c.what;
        EXPECT_TRUE(std::string(got.begin(), got.end()) == want) << c.what;
    }
}
