// The channel thread: live pictures of the simulator in their tiles, and the
// gates that decide which queued frames reach the live recorder and the tile.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "link/channel_thread.h"
#include "tests/link/dec_fixture.h"
#include "tests/link/live_support.h"

using Access = VXNetServerTestAccess;
using livetest::Engine;
using livetest::Wall;

namespace {

// Counts the frames shown in tile 0, the one tile the hand-fed tests use.
struct TileCounter : DetachedLiveTileHost {
    void CountShownFrame(int tile) override {
        if (tile == 0)
            ++count;
    }
    // Atomic because the channel thread counts while the test thread polls.
    std::atomic<int> count{0};
};

class FrameRateWall : public Wall {
public:
    using Wall::Wall;
    bool FrameRateTest() override { return true; }
};

// A connection with no link: frames are put in its queue by hand and one
// channel thread takes them to tile 0.
struct GateRig {
    explicit GateRig(int tiles = 4) : wall(tiles, 704, 576), engine(wall) {
        SetNetServerHost(&wall);
        SetNetRequestHost(&wall);
        SetLiveTileHost(&counter);
        Access::SetLive(server, &engine.live);
    }
    // The hosts are global pointers to members of this rig, so they are cleared before the members
    // go.
    ~GateRig() {
        Access::SetConnected(server, false);
        SetLiveTileHost(nullptr);
        SetNetRequestHost(nullptr);
        SetNetServerHost(nullptr);
    }
    // Runs the channel thread until every frame was taken; the frames the
    // recorder saw, by their time field.
    std::vector<int> Run(int channel, std::vector<std::unique_ptr<QueuedFrame>> frames, int lastKeyId) {
        // Throws away frames kept from an earlier run, since the list is shared by the whole
        // process.
        livetest::TakeRecorded();
        VXNetServer::ChannelState& c = *server.Channel(channel);
        c.lastKeyId = lastKeyId;
        c.cameraPresent = 1;
        c.streamOn = 1;
        Access::SetConnected(server, true);
        Access::Request(server, 1u << channel);
        // The whole list is queued before the thread starts, so the number of waiting frames at
        // each step is the same in every run.
        for (auto& f : frames)
            Access::Push(server, std::move(f));
        std::thread t([&] { server.ChannelThread(channel); });
        // An empty queue means only that the last frame was taken. The join below waits until the
        // thread is done with it, and only then are the records read.
        const bool taken = vxtest::waitUntil([&] { return server.GetQueuedFrameCount(channel) == 0; }, 10000);
        c.streamOn = 0;
        t.join();
        EXPECT_TRUE(taken);
        EXPECT_EQ(c.threadRunning.load(), 0);
        std::vector<int> out;
        for (auto& r : livetest::TakeRecorded()) {
            EXPECT_EQ(r.tile, 0);
            out.push_back(r.frame.time);
        }
        return out;
    }

    // Declaration order matters: the engine is built on the wall, and the server, which holds a
    // pointer to the engine, is destroyed first.
    FrameRateWall wall;
    Engine engine;
    TileCounter counter;
    VXNetServer server;
};

struct F {
    int type;     // 0 inter, 1 key
    int keyId;
    int number;
};

// Builds queue entries whose time field is their position in the list, so a recorded frame can be
// traced back to its entry. The payload is filler that holds no picture.
std::vector<std::unique_ptr<QueuedFrame>> Frames(int channel, int codec, const std::vector<F>& list,
                                                 int bytes = 40) {
    std::vector<std::unique_ptr<QueuedFrame>> out;
    int n = 0;
    for (const F& x : list) {
        auto q = std::make_unique<QueuedFrame>();
        q->peerIndex = 1;
        q->channel = channel;
        q->payload.assign(static_cast<std::size_t>(bytes), 0x55);
        q->length = bytes;
        q->frameType = static_cast<std::uint8_t>(x.type);
        q->keyId = static_cast<std::uint8_t>(x.keyId);
        q->frameNumber = static_cast<std::uint8_t>(x.number);
        q->codec = static_cast<std::uint8_t>(codec);
        q->frameInterval = 1;
        q->date = 20240102;
        q->time = n++;
        out.push_back(std::move(q));
    }
    return out;
}

} // namespace

TEST(ChannelThread, GatesDecideWhatIsRecordedAndShown) {
    struct Case {
        const char* what;
        int deviceClass, model, channel, lastKeyId, visible;
        std::vector<F> frames;
        std::vector<int> recorded;
    };
    // Key frame at position 0, inter frames at 1 to 14, key frame at 15 and its inter frame at 16.
    // With 0 taken, 16 frames wait, which is over 10, so dropping starts; it goes on to 14 even
    // though fewer than 10 wait by then.
    std::vector<F> backlog{{1, 1, 0}};
    for (int i = 0; i < 14; ++i)
        backlog.push_back({0, 1, 0});
    backlog.push_back({1, 2, 0});
    backlog.push_back({0, 2, 0});
    // The last list of each case holds positions, not frame numbers: in the first case numbers 4
    // and 5 stand at positions 3 and 4, which leaves 0, 1, 2, 5 and 6. In the third, position 0
    // names key frame 2 while 1 is current; the key frame at 1 makes 3 current, so position 2
    // passes and 3 does not.
    const Case cases[] = {
        {"frame numbers 0 1 2 4 5 0 1: 4 and 5 dropped", 0, 22, 0, 1, 1,
         {{1, 1, 0}, {0, 1, 1}, {0, 1, 2}, {0, 1, 4}, {0, 1, 5}, {0, 1, 0}, {0, 1, 1}}, {0, 1, 2, 5, 6}},
        {"inter frames before the first key frame after a stop", 0, 0, 0, -1, 1,
         {{0, 5, 0}, {0, 5, 0}, {1, 6, 0}, {0, 6, 0}, {0, 6, 0}}, {2, 3, 4}},
        {"inter frames of another key frame", 0, 0, 0, 1, 1, {{0, 2, 0}, {1, 3, 0}, {0, 3, 0}, {0, 2, 0}}, {1, 2}},
        {"backlog beyond 10 waiting frames: inter frames dropped up to the next key frame", 0, 0, 0, 1, 1, backlog,
         {0, 15, 16}},
        {"tile not visible: key frames only", 0, 0, 0, 1, 0, {{1, 1, 0}, {0, 1, 0}, {0, 1, 0}, {1, 2, 0}, {0, 2, 0}},
         {0, 3}},
        {"codec 1 on channel 16", 1, 0, 16, 1, 1, {{1, 1, 0}, {0, 1, 0}}, {0, 1}},
        {"codec 2 on channel 16", 2, 0, 16, 1, 1, {{1, 1, 0}, {0, 1, 0}}, {}},
    };
    // One rig serves all cases, so each pass sets the recorder type, tile and key id afresh.
    GateRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Access::Describe(rig.server, c.deviceClass, c.model, 4);
        Access::SetFrameNumbers(rig.server, 1);
        // Cases use channels 0 and 16; an entry left from another channel would still point to
        // tile 0.
        rig.wall.tileOf.clear();
        rig.wall.Show(0, 1, c.channel, 2);
        rig.wall.Set(0, c.visible, 0);
        // The device class is passed as the codec too, which is how the two channel 16 cases get
        // codecs 1 and 2.
        EXPECT_EQ(rig.Run(c.channel, Frames(c.channel, c.deviceClass, c.frames), c.lastKeyId), c.recorded);
    }
}

TEST(ChannelThread, EmptyFrameIsRecordedThenShownWithTheLastSize) {
    GateRig rig;
    Access::Describe(rig.server, 0, 0, 4);
    rig.wall.Show(0, 1, 2, 2);
    // The queued frame brings no size, so 336 x 272 in the checks below can only come from here.
    rig.engine.live.SetLastPictureSize(0, 336, 272);
    const int before = rig.counter.count;
    auto frames = Frames(2, 0, {{1, 1, 0}});
    VXNetServer::ChannelState& c = *rig.server.Channel(2);
    // Sets up the channel as GateRig::Run does, but by hand, because this test waits for the frame
    // to be shown and not just taken.
    c.lastKeyId = 1;
    c.cameraPresent = 1;
    c.streamOn = 1;
    Access::SetConnected(rig.server, true);
    Access::Request(rig.server, 1u << 2);
    livetest::TakeRecorded();
    Access::Push(rig.server, std::move(frames[0]));
    std::thread t([&] { rig.server.ChannelThread(2); });
    vxtest::waitUntil([&] { return rig.counter.count > before; }, 10000);
    c.streamOn = 0;
    t.join();
    auto rec = livetest::TakeRecorded();
    // Must stop the test on a mismatch, as the next checks index rec[0].
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].frame.frameType, 2) << "40 bytes of a class-0 recorder carry no picture";
    EXPECT_EQ(rec[0].frame.length, 40);
    EXPECT_EQ(rec[0].frame.codec, 0);
    EXPECT_EQ(rec[0].frame.playState, -1);
    EXPECT_EQ(rec[0].frame.firstOfGroup, 1);
    // CameoFrame gives a reference into the engine, so the lock is held while its fields are read.
    vx::CriticalSectionLock lk(rig.engine.live.GetDecoderLock());
    const LiveFrame& cur = rig.engine.live.CameoFrame(0);
    EXPECT_EQ(cur.frameType, 2);
    EXPECT_EQ(cur.camera, 2);
    EXPECT_EQ(cur.date, 20240102);
    EXPECT_EQ(cur.width, 336);
    EXPECT_EQ(cur.height, 272);
    EXPECT_EQ(rig.counter.count, before + 1) << "FRATE_TEST counts the drawn frame";
}

TEST(ChannelThread, FieldPathRecordersHandCodecThreeToTheRecorderOnly) {
    GateRig rig(1);
    Access::Describe(rig.server, 0, 21, 4);
    rig.wall.Show(0, 1, 0, 2);
    // Run gives back time fields, so the size says that both frames reached the recorder.
    auto got = rig.Run(0, Frames(0, 0, {{1, 1, 0}, {0, 1, 0}}), 1);
    EXPECT_EQ(got.size(), 2u);
    // Shown frames keep the queued codec.
    vx::CriticalSectionLock lk(rig.engine.live.GetDecoderLock());
    EXPECT_EQ(rig.engine.live.CameoFrame(0).codec, 0);
}

// The main road: four channels of the simulator, each in its tile.
TEST(ChannelThread, SimulatorChannelsAppearInTheirTiles) {
    // Four different sizes, so a picture that lands in the wrong tile fails the size check.
    const int sizes[4][2] = {{704, 576}, {640, 480}, {352, 288}, {480, 272}};
    std::vector<dectest::Stream> streams;
    std::string files;
    for (auto& wh : sizes) {
        streams.push_back(dectest::MakeStream(vxtest::sandbox().root, wh[0], wh[1], 20, 10));
        files += (files.empty() ? "" : ",") + streams.back().path;
    }
    // Four tiles make a 2 x 2 grid of 704 x 576 cells, as large as the biggest stream.
    Wall wall(4, 1408, 1152);
    SetNetServerHost(&wall);
    SetNetRequestHost(&wall);
    Engine engine(wall);
    {
        // Manager, simulator and server live in this inner block so that they are gone before the
        // hosts are cleared and the engine is destroyed.
        NetManager manager;
        manager.Init();
        // Without looping each stream ends, and its last picture stays in the tile to be compared.
        vxtest::DvrSim sim(conntest::SimConfig("device_class = 2\n[live]\nloop = no\nstream = " + files + "\n"));
        VXNetServer server;
        DvrConnectInfo info = conntest::Record("127.0.0.1", sim.port());
        server.Init(&engine.live, &info);
        ASSERT_NE(sim.port(), 0);
        ASSERT_EQ(manager.Connect(&server), 0);
        ASSERT_TRUE(conntest::WaitLoginAnswer(server));
        ASSERT_EQ(server.GetDeviceClass(), 2);
        // Tiles are assigned before the streams start, so the first frames already find their
        // tile; the peer index is read after the login.
        for (int t = 0; t < 4; ++t)
            wall.Show(t, server.GetPeerIndex(), t);
        for (int t = 0; t < 4; ++t)
            ASSERT_EQ(server.StartChannelStream(t, 25, 0), 0);

        // This says that the simulator has sent everything, not that the last frame is drawn,
        // hence the polling below.
        for (int t = 0; t < 4; ++t)
            ASSERT_TRUE(sim.waitForLine("event live end " + std::to_string(t), 20000)) << t;
        vx::SYSTEMTIME now;
        vx::GetLocalTime(&now);
        for (int t = 0; t < 4; ++t) {
            SCOPED_TRACE(t);
            const dectest::Stream& s = streams[std::size_t(t)];
            const auto ref = dectest::ReferencePictures(s);
            const dectest::Bytes& last = ref.back();
            double psnr = 0;
            // Each try takes the tile lock anew, so the channel thread can draw between tries.
            const bool same = conntest::WaitFor([&] {
                // The tile's picture and frame are its channel lock's.
                vx::CriticalSectionLock lk(engine.live.GetTileLock(t));
                const PictureBuffer& pb = engine.live.TilePicture(t);
                if (pb.Width() != s.width || pb.Height() != s.height)
                    return false;
                psnr = dectest::PsnrBgrx(pb.Data(), last.data(), std::size_t(s.width) * std::size_t(s.height));
                // 99 dB means a mean squared error below 0.00001 on 8-bit samples, so next to no
                // difference is allowed.
                return psnr >= 99.0;
            }, 10000);
            EXPECT_TRUE(same) << "tile picture against ffmpeg's last frame: " << psnr << " dB";
            vx::CriticalSectionLock lk(engine.live.GetTileLock(t));
            const LiveFrame& cur = engine.live.CameoFrame(t);
            EXPECT_EQ(cur.camera, t);
            EXPECT_EQ(cur.peerIndex, server.GetPeerIndex());
            EXPECT_EQ(cur.date, now.wYear * 10000 + now.wMonth * 100 + now.wDay);
            // Time is packed as HHMMSS: 134502 gives 13 * 3600 + 45 * 60 + 2 = 49502 seconds.
            const int secs = cur.time / 10000 * 3600 + cur.time / 100 % 100 * 60 + cur.time % 100;
            const int nowSecs = now.wHour * 3600 + now.wMinute * 60 + now.wSecond;
            // The clock was read once, after the streams ended, so the frame's stamp may differ by
            // some seconds.
            EXPECT_LE(std::abs(nowSecs - secs), 30);
            EXPECT_EQ(cur.width, s.width);
        }
        // Closes the connection while the server, the simulator and the engine still exist.
        manager.DisconnectAll();
        NetEngineShutdown();
    }
    SetNetRequestHost(nullptr);
    SetNetServerHost(nullptr);
}
