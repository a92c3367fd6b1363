// Live audio on and off, talk packets, and the talk and audio-in threads of
// a connection, against the recorder simulator.
#include <gtest/gtest.h>

#include <regex>

#include "audio/g711.h"
#include "audio/sonrel.h"
#include "audio/wave_player.h"
#include "link/net_manager.h"
#include "tests/link/live_audio_support.h"

using namespace wavetest;
using audiotest::FakeAudioHost;
using audiotest::HexFromClient;
using conntest::Client;
using conntest::Record;
using conntest::SimConfig;
using conntest::WaitFor;
using conntest::WaitLoginAnswer;

namespace {

// Passes the spaced text through bytes and back, so it takes the form toHex writes and compares
// equal with what HexFromClient returns, while the expected packets stay readable.
std::string Hex(const char* spaced) { return vxtest::toHex(vxtest::fromHex(spaced)); }

// The search is pinned to position 0, so a line counts when it starts with the prefix. A shorter
// prefix therefore counts more: "event talk audio" takes in packets of every size, "event talk
// audio 1024" just the full mu-law ones.
int CountLines(const vxtest::DvrSim& sim, const std::string& prefix) {
    int n = 0;
    std::istringstream in(sim.log());
    for (std::string line; std::getline(in, line);)
        n += line.rfind(prefix, 0) == 0;
    return n;
}

// A connected recorder of device class 0 for one test.
struct Linked {
    // GoogleTest's ASSERT macros cannot be used in a constructor, so the outcome goes into
    // connected. It is true when Connect returned 0 and the login was answered too; each test
    // asserts it before going on.
    explicit Linked(const std::string& config) : sim(config) {
        info = Record("127.0.0.1", sim.port());
        server.Init(nullptr, &info);
        connected = client.manager.Connect(&server) == 0 && WaitLoginAnswer(server);
    }
    ~Linked() { client.manager.Disconnect(&server); }
    // Member order matters: the simulator comes first because its port goes into the record, and
    // it is destroyed last. The destructor body disconnects while all the members still exist.
    vxtest::DvrSim sim;
    Client client;
    DvrConnectInfo info;
    VXNetServer server;
    bool connected = false;
};

// The text ends inside the [audio] section, so extra adds more audio keys unless it opens a
// section of its own.
std::string TalkConfig(const std::string& talkFile, const std::string& extra = "") {
    return SimConfig("rights = 0x17\n") + "[audio]\ntalk_file = " + talkFile + "\n" + extra;
}

} // namespace

TEST(LiveAudioControl, OnAndOffSendTheirBytes) {
    UseNullDevices();
    // Rights 0x10: the login reply's audio masks count (channels 0-3 here).
    Linked link(SimConfig("rights = 0x17\n"));
    ASSERT_TRUE(link.connected);
    VXNetServer& s = link.server;
    EXPECT_EQ(s.GetLiveAudioChannel(), -1);

    s.StartLiveAudio(3);
    ASSERT_TRUE(link.sim.waitForLine("event live audio on 3"));
    // The first four bytes give the length after themselves, high byte first: 12 of 16. 3D is
    // command 61, and 10 00 repeats the total of 16, low byte first. The last four bytes are a
    // channel mask, 1 << 3 = 8.
    EXPECT_EQ(HexFromClient(link.sim, 61), std::vector<std::string>{Hex("00 00 00 0C 00 A1 3D 00 00 10 00 00 08 00 00 00")});
    EXPECT_EQ(s.GetLiveAudioChannel(), 3);

    s.StopLiveAudio(3);
    ASSERT_TRUE(link.sim.waitForLine("event live audio off 8"));
    // Same layout for command 62 (3E), but the mask takes two bytes here, so the total is 14 (0E)
    // and the leading length 10 (0A).
    EXPECT_EQ(HexFromClient(link.sim, 62), std::vector<std::string>{Hex("00 00 00 0A 00 A1 3E 00 00 0E 00 00 08 00")});
    EXPECT_EQ(s.GetLiveAudioChannel(), -1);

    // Cameras without audio, or none at all: nothing is sent.
    for (int camera : {5, -1, 20})
        s.StartLiveAudio(camera);
    // The talk commands also serve as a fence: once the simulator has logged "talk off", a live
    // audio request sent before it would have arrived as well, so the count of command 61 below
    // can be relied on.
    EXPECT_EQ(s.SendTalkStart(), 0);
    EXPECT_EQ(s.SendTalkStop(), 0);
    ASSERT_TRUE(link.sim.waitForLine("event talk off"));
    EXPECT_EQ(HexFromClient(link.sim, 61).size(), 1u);
    EXPECT_EQ(s.GetLiveAudioChannel(), -1);
    EXPECT_EQ(HexFromClient(link.sim, 63), std::vector<std::string>{Hex("00 00 00 08 00 A1 3F 00 00 0C 00 00")});
    EXPECT_EQ(HexFromClient(link.sim, 64), std::vector<std::string>{Hex("00 00 00 08 00 A1 40 00 00 0C 00 00")});
}

// The connection's end stops the channel listened to and forgets it.
TEST(LiveAudioControl, DisconnectStopsTheChannelListenedTo) {
    UseNullDevices();
    Linked link(SimConfig("rights = 0x17\n"));
    ASSERT_TRUE(link.connected);
    VXNetServer& s = link.server;
    // Channel 2 gives the mask 1 << 2 = 4, which the "off 4" event and the last bytes of the
    // command must show when the connection ends without a StopLiveAudio call.
    s.StartLiveAudio(2);
    ASSERT_TRUE(link.sim.waitForLine("event live audio on 2"));
    link.client.manager.Disconnect(&s);
    ASSERT_TRUE(link.sim.waitForLine("event live audio off 4"));
    EXPECT_EQ(HexFromClient(link.sim, 62), std::vector<std::string>{Hex("00 00 00 0A 00 A1 3E 00 00 0E 00 00 04 00")});
    EXPECT_EQ(s.GetLiveAudioChannel(), -1);
}

TEST(Talk, APacketCarriesTheAudioAsGiven) {
    UseNullDevices();
    const std::string talk = vxtest::sandboxPath("talk", ".raw");
    Linked link(TalkConfig(talk));
    ASSERT_TRUE(link.connected);
    VXNetServer& s = link.server;

    std::vector<std::uint8_t> audio(1000);
    // Neighbouring bytes differ (1, 14, 27 and so on, wrapping at 256), so a swap, a shift or an
    // offset would show up in the comparison with the copy kept in given.
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = std::uint8_t(i * 13 + 1);
    const auto given = audio;
    // An empty block is turned down with -1 and sends nothing; the single packet of command 41
    // counted below confirms it.
    EXPECT_EQ(s.SendTalkAudio(audio.data(), 0), -1);
    EXPECT_EQ(s.SendTalkAudio(audio.data(), int(audio.size())), 0);
    ASSERT_TRUE(link.sim.waitForLine("event talk audio 1000"));
    EXPECT_EQ(audio, given) << "device class 0 leaves the caller's bytes alone";
    const auto packets = link.sim.fromClient(41);
    ASSERT_EQ(packets.size(), 1u);
    const auto& p = packets[0].bytes;
    ASSERT_EQ(p.size(), 1032u);
    // The header is 32 bytes, so 1000 audio bytes make 1032 (0x0408). That total stands low byte
    // first at bytes 9 and 16, while the leading length is 1032 - 4 = 0x0404, high byte first.
    EXPECT_EQ(vxtest::toHex(p.data(), 32),
              Hex("00 00 04 04 00 A1 29 00 00 08 04 00 12 00 00 00 08 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin() + 32, p.end()), given);
    EXPECT_EQ(vxtest::readFile(talk), std::string(given.begin(), given.end()));

    // The queue refuses an empty block, a null pointer and more than 9000 bytes. Exactly 9000 is
    // accepted, and the block stays queued because this test runs no TalkThread for the device
    // class 0 connection.
    EXPECT_EQ(s.QueueTalkAudio(audio.data(), 0, 4), E_FAIL);
    EXPECT_EQ(s.QueueTalkAudio(nullptr, 100, 4), E_FAIL);
    std::vector<std::uint8_t> big(9001);
    EXPECT_EQ(s.QueueTalkAudio(big.data(), 9001, 4), E_FAIL);
    EXPECT_EQ(s.QueueTalkAudio(big.data(), 9000, 4), 0);
    EXPECT_EQ(s.GetTalkQueueLength(), 1u);
}

// A tone at the recorder's microphone input comes out of the recorder:
// encoded as the audio panel does for G.726 talk and sent at once, or
// queued as 16-bit samples and turned into mu-law packets by the talk thread.
class TalkTone : public ::testing::TestWithParam<const char*> {};

TEST_P(TalkTone, ReachesTheRecorderAndDecodesBackToTheTone) {
    const bool thread = std::string(GetParam()) == "mulaw_thread";
    UseWavSink(WriteWav(Tone(3 * 8000, 1000, 8000)));
    const std::string talk = vxtest::sandboxPath("talk", ".raw");
    Linked link(TalkConfig(talk));
    ASSERT_TRUE(link.connected);
    VXNetServer& s = link.server;

    // G.726 coding adapts to the samples before, so one encoder outside the callback serves all
    // buffers. It is declared before mic, whose callback refers to it, and so outlives the
    // recorder.
    CSonrel encoder;
    CWaveRecorder mic;
    std::thread talker;
    if (thread) {
        // Device class 0 gets its talk thread from the test here. It starts before the microphone,
        // so something is already emptying the queue when the first buffer comes in.
        talker = std::thread([&] { s.TalkThread(); });
        // A buffer of 8192 bytes holds 4096 samples of 16 bits; at one mu-law byte per sample that
        // makes four packets of 1024.
        ASSERT_EQ(mic.Open(8192, 8000, 16, [&](const std::uint8_t* d, int n) { s.QueueTalkAudio(d, n, 4); }), 0);
    } else {
        // A buffer of 8000 bytes splits into five frames of 1600. Each frame of 800 samples
        // becomes 200 code bytes, 2 bits a sample, so one buffer fills one packet of 1000 bytes.
        ASSERT_EQ(mic.Open(8000, 8000, 16, [&](const std::uint8_t* d, int n) {
            unsigned char code[1000];
            std::vector<std::uint8_t> pcm(d, d + n);
            for (int f = 0; f < 5 && (f + 1) * 1600 <= n; ++f)
                encoder.Encode_Frame(1, 0, pcm.data() + f * 1600, code + f * 200, 1600);
            s.SendTalkAudio(code, 1000);
        }), 0);
    }
    ASSERT_EQ(s.SendTalkStart(), 0);
    ASSERT_EQ(mic.Start(), 0);
    // Eight mu-law packets are two microphone buffers, about one second of sound; three G.726
    // packets are three buffers, 1.5 seconds. Both fit into the three-second tone.
    const int packets = thread ? 8 : 3;
    ASSERT_TRUE(WaitFor([&] { return CountLines(link.sim, "event talk audio") >= packets; }, 10000));
    // The order matters: capture ends first so that no callback queues more audio, then talk is
    // switched off, and Disconnect comes before the join because TalkThread runs until the
    // connection ends.
    mic.Stop();
    mic.Close();
    s.SendTalkStop();
    ASSERT_TRUE(link.sim.waitForLine("event talk off"));
    link.client.manager.Disconnect(&s);
    if (talker.joinable())
        talker.join();

    EXPECT_EQ(CountLines(link.sim, "event error"), 0);
    const int sent = CountLines(link.sim, "event talk audio");
    // Equal counts mean that every talk packet had the full size for its path, with no short one
    // among them.
    EXPECT_EQ(CountLines(link.sim, thread ? "event talk audio 1024" : "event talk audio 1000"), sent);
    if (thread) {
        EXPECT_EQ(sent % 4, 0) << "8,192-byte buffers give four mu-law packets each";
    }
    const auto m = ToneCheck(thread ? "ulaw" : "g726", talk);
    if (thread) {
        // Mu-law codes each sample by itself, so pitch and noise can both be held to tight limits.
        // The 2-bit G.726 path is much coarser and is checked for its pitch alone, within 10 Hz.
        EXPECT_NEAR(m.at("freq"), 1000, 2);
        EXPECT_GE(m.at("snr"), 30);
    } else {
        EXPECT_NEAR(m.at("freq"), 1000, 10);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, TalkTone, ::testing::Values("g726_frames", "mulaw_thread"));

TEST(AudioIn, BlocksWaitForTheLiveAudioChannel) {
    UseNullDevices();
    FakeAudioHost host;
    Linked link(SimConfig());
    ASSERT_TRUE(link.connected);
    VXNetServer& s = link.server;
    host.ShowLive(0, s.GetPeerIndex(), 0);
    host.SetCameraAudioOn(s, 0, 1);
    CWavePlayer* player = link.client.manager.GetLiveAudio()->GetPlayer();
    std::thread audioIn([&] { s.AudioInThread(); });

    std::vector<std::uint8_t> block(kAudioBlockBytes, 0xF0);
    for (int k = 0; k < 3; ++k)
        s.QueueAudioBlock(s.GetPeerIndex(), 0, block.data(), int(block.size()), 4);
    // An empty queue shows that the audio-in thread has taken all three blocks, so a player count
    // of 0 means they were dropped and not merely still waiting.
    ASSERT_TRUE(WaitFor([&] { return s.GetAudioInQueueLength() == 0; }));
    EXPECT_EQ(player->GetQueuedCount(), 0) << "nobody listens: thrown away";

    s.StartLiveAudio(0);
    s.QueueAudioBlock(s.GetPeerIndex(), 0, block.data(), int(block.size()), 4);
    // With channel 0 listened to, one block of kAudioBlockBytes becomes two queued player buffers.
    // The count is checked again after the join, to show that ending the connection leaves them in
    // place.
    EXPECT_TRUE(WaitFor([&] { return player->GetQueuedCount() == 2; }));
    link.client.manager.Disconnect(&s);
    audioIn.join();
    EXPECT_EQ(player->GetQueuedCount(), 2);
}

// Live audio and talk of one device-class-2 recorder at once: every thread
// of both paths runs (the live-data split, the connection's audio-in and
// talk threads, capture, the device clock and its timer).
TEST(LiveAudioAndTalk, RunAtOnce) {
    const std::string sink = UseWavSink(WriteWav(Tone(3 * 8000, 1000, 8000)));
    const std::string talk = vxtest::sandboxPath("talk", ".raw");
    FakeAudioHost host;
    // The recorder plays 600 Hz while the microphone hears 1000 Hz, so sound that strayed from one
    // direction into the other would show as a wrong pitch in the checks at the end.
    Linked link(SimConfig("device_class = 2\n") + "[login]\naudio_mode = 4\n[audio]\ntalk_file = " + talk +
                "\nlive = mulaw\nseconds = 1.0\ntone = 600\n");
    ASSERT_TRUE(link.connected);
    VXNetServer& s = link.server;
    ASSERT_EQ(s.GetDeviceClass(), 2);
    CLiveAudio* receiver = link.client.manager.GetLiveAudio();
    host.ShowLive(0, s.GetPeerIndex(), 0);
    {
        // The recorder lives in an inner scope and is closed there, so its callback can no longer
        // reach the server when the connection is taken down.
        CWaveRecorder mic;
        ASSERT_EQ(mic.Open(8192, 8000, 16, [&](const std::uint8_t* d, int n) { s.QueueTalkAudio(d, n, 4); }), 0);
        s.SendTalkStart();
        ASSERT_EQ(mic.Start(), 0);
        receiver->StartListen(&s, 0, 1);
        ASSERT_TRUE(link.sim.waitForLine("event live audio end", 10000));
        ASSERT_TRUE(WaitFor([&] { return CountLines(link.sim, "event talk audio") >= 8; }, 10000));
        WaitForWav(sink, 8000 + 6000, 300, 10000);
        receiver->StopListen();
        mic.Close();
        s.SendTalkStop();
    }
    link.client.manager.Disconnect(&s);

    EXPECT_EQ(CountLines(link.sim, "event error"), 0);
    const auto heard = ToneCheck("wav", sink);
    EXPECT_NEAR(heard.at("freq"), 600, 3);
    // One second of live audio at 8000 samples a second should be heard as 8000 samples; 80 allows
    // one percent at the edges.
    EXPECT_NEAR(heard.at("end") - heard.at("start"), 8000, 80);
    const auto said = ToneCheck("ulaw", talk);
    EXPECT_NEAR(said.at("freq"), 1000, 2);
    EXPECT_GE(said.at("snr"), 30);
}

// Device class 2: live audio is asked for by channel number and never
// switched off by command; talk leaves the connection's own talk thread in
// 40-byte-header packets.
TEST(DeviceClass2, LiveAudioByChannelNumberAndMulawTalkPackets) {
    UseNullDevices();
    const std::string talk = vxtest::sandboxPath("talk", ".raw");
    Linked link(SimConfig("device_class = 2\n") + "[login]\naudio_mode = 4\n[audio]\ntalk_file = " + talk + "\n");
    ASSERT_TRUE(link.connected);
    VXNetServer& s = link.server;
    ASSERT_EQ(s.GetDeviceClass(), 2);
    ASSERT_EQ(s.GetAudioMode(), 4);

    s.StartLiveAudio(3);
    ASSERT_TRUE(link.sim.waitForLine("event live audio on 3"));
    // The last four bytes hold the plain channel number 3, where device class 0 would send the
    // mask 8.
    EXPECT_EQ(HexFromClient(link.sim, 61), std::vector<std::string>{Hex("00 00 00 0C 00 A1 3D 00 00 10 00 00 03 00 00 00")});
    s.StopLiveAudio(3);
    EXPECT_EQ(s.GetLiveAudioChannel(), 3) << "kept";

    // 1,074 samples: one packet of 1,024 mu-law bytes, the rest dropped.
    const auto tone = Tone(1074, 1000, 9000);
    const auto pcm = Bytes(tone);
    // No TalkThread is started by the test: for this device class the connection runs its own,
    // which turns the 2148 queued bytes into one packet and drops the last 50 samples.
    ASSERT_EQ(s.QueueTalkAudio(pcm.data(), int(pcm.size()), 4), 0);
    ASSERT_TRUE(link.sim.waitForLine("event talk audio 1024"));
    s.SendTalkStop();
    ASSERT_TRUE(link.sim.waitForLine("event talk off"));
    // "Talk off" was sent after StopLiveAudio, so a command 62 would have been recorded by now.
    EXPECT_TRUE(HexFromClient(link.sim, 62).empty());
    const auto packets = link.sim.fromClient(41);
    ASSERT_EQ(packets.size(), 1u);
    const auto& p = packets[0].bytes;
    ASSERT_EQ(p.size(), 1076u);
    // The packet is 40 header bytes, 12 zero bytes and 1024 of audio: 1076 (0x0434), with 1072
    // (0x0430) in front. Byte 16 starts the count after the header, 1036 (0x040C), so it includes
    // the 12 zero bytes.
    EXPECT_EQ(vxtest::toHex(p.data(), 20), Hex("00 00 04 30 00 A1 29 00 00 34 04 00 50 00 00 00 0C 04 00 00"));
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin() + 20, p.begin() + 52), std::vector<std::uint8_t>(32, 0));
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(p[52 + std::size_t(i)], LinearToUlaw(tone[std::size_t(i)])) << "sample " << i;
}

TEST(DeviceClass2, EightBitTalkIsOffsetAndWordSwappedInPlace) {
    UseNullDevices();
    Linked link(SimConfig("device_class = 2\n") + "[login]\naudio_mode = 3\nflags46 = 1\n");
    ASSERT_TRUE(link.connected);
    VXNetServer& s = link.server;
    ASSERT_EQ(s.GetDeviceClass(), 2);
    ASSERT_EQ(s.GetAudioMode(), 3);
    ASSERT_EQ(s.GetByteOrderFlag(), 1);

    std::vector<std::uint8_t> audio(512);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = std::uint8_t(i);
    std::vector<std::uint8_t> want(audio.size());
    // Each group of four bytes is reversed, then 0x80 is added modulo 256. Byte 0 takes audio[3]
    // and becomes 0x83, byte 4 takes audio[7] and becomes 0x87, and byte 128 takes 131, which
    // wraps to 0x03. It must be worked out before the send, which overwrites audio.
    for (std::size_t i = 0; i < audio.size(); ++i)
        want[i] = std::uint8_t(audio[(i & ~std::size_t(3)) + 3 - (i & 3)] + 0x80);
    ASSERT_EQ(s.SendTalkAudio(audio.data(), int(audio.size())), 0);
    EXPECT_EQ(audio, want) << "the caller's buffer is changed";
    ASSERT_TRUE(link.sim.waitForLine("event talk audio 512"));
    const auto p = link.sim.fromClient(41).at(0).bytes;
    ASSERT_EQ(p.size(), 552u);
    // Here the audio follows the 40-byte header directly, without the 12 zero bytes of the mu-law
    // packets: 552 (0x0228) in total, 548 (0x0224) in front, and 512 (0x0200) as the count after
    // the header.
    EXPECT_EQ(vxtest::toHex(p.data(), 20), Hex("00 00 02 24 00 A1 29 00 00 28 02 00 50 00 00 00 00 02 00 00"));
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin() + 40, p.end()), want);
}
