// The live-audio receiver: decoding by codec type into the wave player,
// which recorder blocks play, listening, and a tone from the simulator.
#include <gtest/gtest.h>

#include "audio/g711.h"
#include "audio/g726.h"
#include "audio/sonrel.h"
#include "audio/wave_player.h"
#include "link/net_manager.h"
#include "link/record_services.h"
#include "live/vx_live_control.h"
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

// Codes PCM as direct frames, 1,600 bytes to 200. One encoder serves all frames because its state
// runs on from frame to frame, and a tail shorter than a frame is left out.
std::vector<std::uint8_t> G726Frames16(const std::vector<std::int16_t>& pcm) {
    CSonrel enc;
    std::vector<std::uint8_t> out;
    auto bytes = Bytes(pcm);
    for (std::size_t off = 0; off + 1600 <= bytes.size(); off += 1600) {
        unsigned char code[200];
        enc.Encode_Frame(1, 0, bytes.data() + off, code, 1600);
        out.insert(out.end(), code, code + 200);
    }
    return out;
}

std::vector<std::uint8_t> Mulaw(const std::vector<std::int16_t>& pcm) {
    std::vector<std::uint8_t> out(pcm.size());
    for (std::size_t i = 0; i < pcm.size(); ++i)
        out[i] = LinearToUlaw(pcm[i]);
    return out;
}

// One row of the codec table: blocks of blockBytes each go to the receiver in turn. The list
// queuedAfter may be shorter than the number of blocks, and blocks beyond its end have no count
// checked. With samples at 0 the codec must be ignored altogether.
struct DecodeCase {
    const char* name;
    int codec;
    int blockBytes;
    int blocks;
    std::vector<int> queuedAfter;   // pieces queued after each of the first blocks
    int samples;                    // samples that play
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class ReceiverDecode : public ::testing::TestWithParam<DecodeCase> {};

// The input of a case and the samples it must give, decoded independently.
void MakeCase(const DecodeCase& c, std::vector<std::uint8_t>* in, std::vector<std::int16_t>* want) {
    // Shared by all codecs, so it has to be long enough for the largest case, which plays 12,000
    // samples.
    const auto tone = Tone(16000, 1000, 9000);
    switch (c.codec) {
    case 0: {
        *in = G726Frames16(tone);
        CSonrel dec;
        for (std::size_t off = 0; off + 200 <= in->size(); off += 200) {
            short s[800];
            dec.Decode_Frame(1, 0, in->data() + off, s, 200);
            want->insert(want->end(), s, s + 800);
        }
        break;
    }
    case 1:
    case 2: {
        G726Coder32 enc;
        enc.Init(2000);
        const auto b = Bytes(tone);
        // 16-bit samples become 4-bit codes, so the codes take a quarter of the PCM's bytes.
        in->resize(b.size() / 4);
        enc.Encode(b.data(), in->data(), int(b.size()));
        G726Coder32 dec;
        dec.Init(2000);
        // Decodes in the 2,000-byte blocks given to Init, however the case cuts its own blocks;
        // the receiver has to arrive at the same samples from pieces of 500 or 700 bytes.
        for (std::size_t off = 0; off + 2000 <= in->size(); off += 2000) {
            std::uint8_t pcm[8000];
            dec.Decode(in->data() + off, pcm);
            for (int i = 0; i < 4000; ++i)
                want->push_back(std::int16_t(pcm[2 * i] | pcm[2 * i + 1] << 8));
        }
        break;
    }
    case 4:
    case 5:
    case 9:
        *in = Mulaw(tone);
        if (c.codec == 9) {
            // A block of the PC's recordings: only its first 4,000 bytes count.
            for (std::size_t off = 0; off < in->size(); off += std::size_t(c.blockBytes))
                for (int i = 0; i < 4000 && off + std::size_t(i) < in->size(); ++i)
                    want->push_back(UlawToLinear((*in)[off + std::size_t(i)]));
        } else {
            for (std::uint8_t v : *in)
                want->push_back(UlawToLinear(v));
        }
        break;
    // Unsigned 8-bit samples centred on 128. A sample of 9,000 is sent as 35 + 128 = 163 and comes
    // back as 35 * 256 = 8,960, so the expected values are taken from the bytes and not from the
    // tone.
    case 6:
        for (std::int16_t s : tone)
            in->push_back(std::uint8_t((s >> 8) + 128));
        for (std::uint8_t v : *in)
            want->push_back(std::int16_t((int(v) - 128) * 256));
        break;
    default:
        *in = Bytes(tone);
        break;
    }
    // Cuts the input to what the blocks will carry and the expectation to what must sound. Six
    // blocks of 700 bytes are 4,200, but just two full 2,000-byte units decode, so 8,000 samples
    // are expected and 200 bytes stay behind in the receiver.
    in->resize(std::min(in->size(), std::size_t(c.blockBytes) * std::size_t(c.blocks)));
    want->resize(std::size_t(c.samples));
}

} // namespace

TEST_P(ReceiverDecode, GivesTheSamplesOfItsCodecInPieces) {
    const DecodeCase& c = GetParam();
    // The sink has to be chosen before Init, which opens the output device.
    const std::string sink = UseWavSink();
    SpeedUp(10);
    FakeAudioHost host;
    CLiveAudio receiver;
    ASSERT_EQ(receiver.Init(), 0);
    ASSERT_TRUE(receiver.IsInitialised());
    std::vector<std::uint8_t> in;
    std::vector<std::int16_t> want;
    MakeCase(c, &in, &want);

    for (int k = 0; k < c.blocks; ++k) {
        receiver.OnAudioData(kLocalAudioSource, 0, in.data() + std::size_t(k) * std::size_t(c.blockBytes),
                             c.blockBytes, c.codec, -1);
        if (std::size_t(k) < c.queuedAfter.size()) {
            EXPECT_EQ(receiver.GetPlayer()->GetQueuedCount(), c.queuedAfter[std::size_t(k)]) << "after block " << k + 1;
        }
    }
    // An ignored codec gives no event to wait for, so the test lets a second pass and then checks
    // that nothing was queued or written.
    if (c.samples == 0) {
        vx::Sleep(1000);
        EXPECT_EQ(receiver.GetPlayer()->GetQueuedCount(), 0);
        EXPECT_TRUE(ReadWav(sink).empty());
        return;
    }
    const auto got = WaitForWav(sink, std::size_t(c.samples), 100);
    // The file may run past the expected samples because the last buffer is filled up, so the
    // length is a lower bound and the surplus is checked to be silence further down.
    ASSERT_GE(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "sample " << i;
    for (std::size_t i = want.size(); i < got.size(); ++i)
        ASSERT_EQ(got[i], 0) << "nothing beyond the decoded samples, at " << i;
}

// The counts follow from the gathering. Four mu-law blocks of 3,000 bytes leave 3,000, 2,000,
// 1,000 and 0 bytes waiting, so all 12,000 samples sound. In the mulaw_wave_out case the queue
// stays at 0 although its 8,192 samples must still reach the sink. The lambda's names become part
// of the test names, where GoogleTest accepts letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Codecs, ReceiverDecode,
    ::testing::Values(
        // 1,000 bytes of five frames: 8,000 bytes of PCM in two pieces.
        DecodeCase{"g726_16k_frames", 0, 1000, 2, {2}, 8000},
        // Every fourth 500-byte block completes 2,000 code bytes.
        DecodeCase{"g726_32k_500", 1, 500, 8, {0, 0, 0, 2, 2, 2, 2}, 8000},
        // Blocks that do not add up to 2,000 keep the rest for the next.
        DecodeCase{"g726_32k_700", 2, 700, 6, {0, 0, 2, 2, 2}, 8000},
        // The second 3,000-byte block expands 4,000 bytes and keeps 2,000.
        DecodeCase{"mulaw_gathered", 4, 3000, 4, {0, 2}, 12000},
        DecodeCase{"mulaw_wave_out", 5, 2048, 4, {0, 0, 0, 0}, 8192},
        DecodeCase{"pcm8", 6, 4000, 2, {2}, 8000},
        DecodeCase{"mulaw_pc_first_4000", 9, 5000, 2, {2}, 8000},
        DecodeCase{"ignored_3", 3, 4000, 2, {0, 0}, 0},
        DecodeCase{"ignored_10", 10, 4000, 2, {0, 0}, 0}),
    [](const ::testing::TestParamInfo<DecodeCase>& i) { return std::string(i.param.name); });

TEST(LiveAudio, WithoutAnOutputDeviceItStaysUninitialised) {
    // Has to be set before Init. The setting lasts for the rest of the process, so a test that
    // runs later must choose its own sink.
    setenv("VX_AUDIO_SINK", "portaudio:vx-no-such-device", 1);
    CLiveAudio receiver;
    EXPECT_EQ(receiver.Init(), E_FAIL);
    EXPECT_EQ(receiver.IsInitialised(), 0);
    std::vector<std::uint8_t> block(1000, 0x55);
    // With Init failed there is no player, so each decoding path and the listen calls must return
    // without touching one.
    for (int codec : {0, 1, 4, 5, 6, 9})
        receiver.OnAudioData(kLocalAudioSource, 0, block.data(), int(block.size()), codec, -1);
    receiver.StartListen(nullptr, 0, 1);
    receiver.StopListen();
    EXPECT_EQ(receiver.GetPlayer(), nullptr);
}

TEST(LiveAudio, RecorderBlocksPlayOnlyForTheListenedCamera) {
    UseNullDevices();
    FakeAudioHost host(4);
    vxtest::DvrSim sim(SimConfig());
    Client client;
    VXNetServer server;
    DvrConnectInfo info = Record("127.0.0.1", sim.port());
    server.Init(nullptr, &info);
    ASSERT_EQ(client.manager.Connect(&server), 0);
    ASSERT_TRUE(WaitLoginAnswer(server));
    const int peer = server.GetPeerIndex();
    host.ShowLive(0, peer, 1);
    CLiveAudio* receiver = client.manager.GetLiveAudio();
    ASSERT_TRUE(receiver && receiver->IsInitialised());
    CWavePlayer* player = receiver->GetPlayer();
    std::vector<std::uint8_t> pcm(3000, 0x11), pcm7(4000, 0x22);

    // Three blocks make 9,000 bytes, more than the 8,000 at which codec 8 queues, so an empty
    // queue shows that they were turned away and not merely too short.
    receiver->OnAudioData(peer, 1, pcm.data(), 3000, 8, -1);
    receiver->OnAudioData(peer, 1, pcm.data(), 3000, 8, -1);
    receiver->OnAudioData(peer, 1, pcm.data(), 3000, 8, -1);
    EXPECT_EQ(player->GetQueuedCount(), 0) << "nobody listens";

    // From here on the same blocks count. If the receiver had kept the 9,000 bytes from before,
    // the three blocks below would bring the total to 18,000 and queue four pieces instead of two.
    receiver->StartListen(&server, 1, 1);
    EXPECT_EQ(receiver->GetListenedServer(), &server);
    // Device class 0 with audio mode 0: every camera item of the recorder.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(host.Flag(server, c), 1) << "camera " << c;
    // The request crosses a socket, so the test waits until the simulator has logged it before
    // reading its bytes. They differ from those of the tone test's class 0 request in one place,
    // 02 for camera 1 where camera 0 has 01.
    ASSERT_TRUE(sim.waitForLine("in 61"));
    EXPECT_EQ(HexFromClient(sim, 61).back(), vxtest::toHex(vxtest::fromHex("00 00 00 0C 00 A1 3D 00 00 10 00 00 02 00 00 00")));

    // Codec 8 is gathered to 8,000 bytes; codec 7 plays what came.
    for (int k = 0; k < 3; ++k)
        receiver->OnAudioData(peer, 1, pcm.data(), 3000, 8, -1);
    // Of the 9,000 bytes, 8,000 are queued as two pieces and 1,000 go on waiting. The 4,000 bytes
    // of codec 7 then add one piece at once.
    EXPECT_EQ(player->GetQueuedCount(), 2);
    receiver->OnAudioData(peer, 1, pcm7.data(), 4000, 7, -1);
    EXPECT_EQ(player->GetQueuedCount(), 3);
    receiver->OnAudioData(peer + 17, 1, pcm7.data(), 4000, 7, -1);   // no such connection
    receiver->OnAudioData(peer, 1, pcm7.data(), 4000, 3, -1);        // no such codec
    EXPECT_EQ(player->GetQueuedCount(), 3);

    // Stopping must undo the whole listening state: the queue is emptied, the server forgotten,
    // the camera flag cleared and the recorder told. A block that arrives afterwards is dropped.
    receiver->StopListen();
    EXPECT_EQ(player->GetQueuedCount(), 0);
    EXPECT_EQ(receiver->GetListenedServer(), nullptr);
    EXPECT_EQ(host.Clears(), 1);
    EXPECT_EQ(host.Flag(server, 1), 0);
    ASSERT_TRUE(sim.waitForLine("in 62"));
    EXPECT_EQ(HexFromClient(sim, 62).back(), vxtest::toHex(vxtest::fromHex("00 00 00 0A 00 A1 3E 00 00 0E 00 00 02 00")));
    receiver->OnAudioData(peer, 1, pcm7.data(), 4000, 7, -1);
    EXPECT_EQ(player->GetQueuedCount(), 0);
    // The server is declared after the client and so destroyed before it; disconnecting here ends
    // the connection while both still exist.
    client.manager.Disconnect(&server);
}

TEST(LiveAudio, RecordingTilesGetTheRecordersG726Blocks) {
    struct Write {
        int peer, camera, length, time;
        std::vector<std::uint8_t> data;
    };
    // Static because member functions of a local struct cannot use the automatic variables of the
    // function around it.
    static std::mutex mu;
    static std::vector<Write> writes;
    struct FakeRecorder : NoStoreRecorder {
        int WriteLiveAudio(int peer, int camera, const std::uint8_t* d, int n, int time) override {
            std::lock_guard<std::mutex> lk(mu);
            // Copies the bytes, since the pointer is guaranteed to the recorder just for the
            // length of the call.
            writes.push_back({peer, camera, n, time, std::vector<std::uint8_t>(d, d + n)});
            return 0;
        }
    };
    UseNullDevices();
    // The factory has to be in place while the Client is built, as it is taken away right after.
    // That keeps later tests from getting a recorder that writes into this test's list.
    CLiveRecorder::SetFactory([]() -> CLiveRecorder* { return new FakeRecorder; });
    FakeAudioHost host;
    Client client;
    CLiveRecorder::SetFactory(nullptr);
    if (!client.manager.GetLiveControl()->GetRecorder())
        GTEST_SKIP() << "the live engine keeps no live recorder yet";
    host.ShowLive(3, 5, 2, 2);    // records
    host.ShowLive(7, 5, 0, 1);    // about to record: not yet
    host.ShowLive(9, 6, 1, 3);    // another recorder
    host.ShowLive(12, 5, 3, 2);   // records another camera of it
    std::vector<std::uint8_t> block(1000);
    // The step of 7 makes neighbouring bytes differ, so shifted or cut data would not compare
    // equal.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = std::uint8_t(i * 7);
    CLiveAudio* receiver = client.manager.GetLiveAudio();
    // The block belongs to camera 1, yet tiles 3 and 12 record cameras 2 and 3 of the same
    // recorder. Both get it, each under its own tile's camera number, which is why 2 and then 3
    // are expected below.
    receiver->OnAudioData(5, 1, block.data(), 1000, 0, -1);   // camera 1 is not listened to
    receiver->OnAudioData(5, 1, block.data(), 1000, 4, -1);   // not G.726: not recorded
    EXPECT_EQ(receiver->GetPlayer()->GetQueuedCount(), 0);
    std::lock_guard<std::mutex> lk(mu);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].camera, 2);
    EXPECT_EQ(writes[1].camera, 3);
    for (auto& w : writes) {
        EXPECT_EQ(w.peer, 5);
        EXPECT_EQ(w.length, 1000);
        EXPECT_EQ(w.time, -1);
        EXPECT_EQ(w.data, block);
    }
}

// A tone the simulator sends as live audio: G.726 frames of a device-class-0
// recorder straight to the receiver, or mu-law of a device-class-2 recorder
// through the connection's audio-in thread.
class SimulatorTone : public ::testing::TestWithParam<const char*> {};

TEST_P(SimulatorTone, ComesOutOfTheWavSinkAtItsRateAndLength) {
    const bool class2 = std::string(GetParam()) == "mulaw";
    const std::string sink = UseWavSink();
    FakeAudioHost host;
    // The simulator takes its device class from this text: the mu-law run sets 2, and the other
    // run leaves the setting out and expects 0 after login.
    vxtest::DvrSim sim(SimConfig(class2 ? "device_class = 2\n" : "") + "[audio]\nlive = " + GetParam() +
                       "\ntone = 1000\nseconds = 1.0\n");
    Client client;
    VXNetServer server;
    DvrConnectInfo info = Record("127.0.0.1", sim.port());
    server.Init(nullptr, &info);
    ASSERT_EQ(client.manager.Connect(&server), 0);
    ASSERT_TRUE(WaitLoginAnswer(server));
    ASSERT_EQ(server.GetDeviceClass(), class2 ? 2 : 0);
    host.ShowLive(0, server.GetPeerIndex(), 0);
    CLiveAudio* receiver = client.manager.GetLiveAudio();
    ASSERT_TRUE(receiver->IsInitialised());
    {
        receiver->StartListen(&server, 0, 1);
        ASSERT_TRUE(sim.waitForLine("event live audio on 0"));
        EXPECT_EQ(HexFromClient(sim, 61).back(),
                  vxtest::toHex(vxtest::fromHex(class2 ? "00 00 00 0C 00 A1 3D 00 00 10 00 00 00 00 00 00"
                                                       : "00 00 00 0C 00 A1 3D 00 00 10 00 00 01 00 00 00")));
        ASSERT_TRUE(sim.waitForLine("event live audio end", 10000));
        // 1 s of tone, then the last buffer's silent tail.
        WaitForWav(sink, 8000 + 6000, 300, 10000);
        // Stopping empties the player's queue, so it has to wait until the tone and its tail are
        // in the file; earlier it would cut the recording short.
        receiver->StopListen();
    }
    if (class2) {
        EXPECT_TRUE(HexFromClient(sim, 62).empty()) << "device class 2 is never switched off";
    } else {
        ASSERT_TRUE(sim.waitForLine("event live audio off 1"));
        EXPECT_EQ(HexFromClient(sim, 62).back(),
                  vxtest::toHex(vxtest::fromHex("00 00 00 0A 00 A1 3E 00 00 0E 00 00 01 00")));
    }
    client.manager.Disconnect(&server);

    // Start and end are counted in samples, so 80 allows 10 ms of error on the second of tone. The
    // 14,000 frames are the tone's 8,000 and a silent tail of 6,000.
    const auto m = ToneCheck("wav", sink);
    EXPECT_EQ(m.at("rate"), 8000);
    EXPECT_EQ(m.at("channels"), 1);
    EXPECT_EQ(m.at("width"), 2);
    EXPECT_NEAR(m.at("end") - m.at("start"), 8000, 80) << "1.0 s of tone";
    EXPECT_NEAR(m.at("freq"), 1000, 3);
    EXPECT_NEAR(m.at("frames"), 14000, 120);
}

INSTANTIATE_TEST_SUITE_P(Forms, SimulatorTone, ::testing::Values("g726", "mulaw"));
