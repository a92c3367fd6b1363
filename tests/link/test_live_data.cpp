// Live data of a recorder: fragments put together by offset, the frames a
// connection queues per channel, pacing, and the audio cut into blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "link/dvr_packet.h"
#include "link/live_data.h"
#include "tests/link/dec_fixture.h"
#include "tests/link/live_support.h"

using Access = VXNetServerTestAccess;
using Bytes = std::vector<std::uint8_t>;

namespace {

// ---- a connection's side as the receiver sees it ----------------------------------------

struct FakeSink : live::LiveDataSink {
    int deviceClass = 2;
    int model = 0;
    bool numbers = false;
    bool eightBit = false;
    // The clock stands still unless a test moves it, which makes the pacing results exact.
    std::uint32_t now = 1000;
    int started = -1;          // channel whose next frame follows a stream start
    // With -1 the receiver holds back inter frames until a key frame arrives.
    int lastKeyId = 0;
    bool requested = true;
    // The channel selected for listening, with -1 for none.
    int audioChannel = -1;
    bool records = false;
    // The receiver keeps its pacing memory on this side: it reads both arrays through LastStamp
    // and LastArrival and writes them through SetLastFrame.
    std::uint32_t lastStamp[live::kChannels] = {};
    std::uint32_t lastArrival[live::kChannels] = {};
    std::vector<QueuedFrame> frames;
    std::vector<int> snapshots, stops;
    struct Audio { int camera; Bytes data; int codec; };
    std::vector<Audio> live, blocks, writes;
    std::vector<std::string> traces;

    int PeerIndex() override { return 3; }
    int DeviceClass() override { return deviceClass; }
    int ModelCode() override { return model; }
    bool FrameNumbersAnnounced() override { return numbers; }
    bool Audio8Bit() override { return eightBit; }
    std::uint32_t Now() override { return now; }
    bool StreamOn(int) override { return true; }
    int LastKeyId(int) override { return lastKeyId; }
    // Answers true once per start, then forgets it, so that one frame alone counts as the first.
    bool TakeStarted(int ch) override {
        const bool s = ch == started;
        if (s)
            started = -1;
        return s;
    }
    bool CameraPresent(int) override { return true; }
    bool ThreadRunning(int) override { return true; }
    bool Requested(int) override { return requested; }
    void StopChannel(int ch) override { stops.push_back(ch); }
    std::uint32_t LastStamp(int ch) override { return lastStamp[ch]; }
    std::uint32_t LastArrival(int ch) override { return lastArrival[ch]; }
    void SetLastFrame(int ch, std::uint32_t s, std::uint32_t a) override {
        lastStamp[ch] = s;
        lastArrival[ch] = a;
    }
    void CountFrame(int) override {}
    // Stores a copy. The frame that was handed over is freed on return.
    void QueueFrame(std::unique_ptr<QueuedFrame> f) override { frames.push_back(*f); }
    void SnapshotDue(int ch) override { snapshots.push_back(ch); }
    bool PlaybackData(const std::uint8_t*, int, const std::uint8_t*, int) override { return false; }
    int LiveAudioChannel() override { return audioChannel; }
    int MapB(int ch) override { return ch; }
    void LiveAudio(int camera, const std::uint8_t* d, int n, int codec) override {
        live.push_back({camera, Bytes(d, d + n), codec});
    }
    void QueueAudioBlock(int camera, const std::uint8_t* d, int n, int codec) override {
        blocks.push_back({camera, Bytes(d, d + n), codec});
    }
    bool TileRecords(int) override { return records; }
    // The codec argument is not kept, and -1 marks that in the record.
    void WriteLiveAudio(int camera, const std::uint8_t* d, int n, int) override {
        writes.push_back({camera, Bytes(d, d + n), -1});
    }
    void AfterQueued() override {}
    void Trace(const char* text) override { traces.push_back(text); }
};

// Writes the lowest byte first, so 0x01020304 becomes 04 03 02 01. The four bytes must already
// exist in the buffer, as the index is not checked.
void put32(Bytes& b, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[off + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// The header fields a test can vary. As they stand they describe a key frame of channel 0 with a
// 40-byte header and a 32-bit time stamp.
struct Pkt {
    int header = 40;
    // Bit 0x40 decides how Make fills bytes 32 to 35: one 32-bit stamp, or a 16-bit stamp followed
    // by the codec byte.
    std::uint8_t flags = 0x40;
    int channel = 0;
    int type = 1;
    int keyId = 1;
    std::int32_t frameLength = 0;
    std::int32_t offset = 0;
    std::uint32_t stamp = 0;
    std::uint8_t byte39 = 0;
    std::uint16_t mask36 = 0;
    std::uint8_t codec34 = 0;
};

// Builds a packet of header and data. The header must be at least 32 bytes long, since the fields
// up to byte 31 are written without a check.
Bytes Make(const Pkt& k, const Bytes& data) {
    Bytes p(std::size_t(k.header), 0);
    const std::size_t total = p.size() + data.size();
    // The first length is big-endian and leaves out its own four bytes. A 40-byte header with
    // 1,000 data bytes gives 1036, stored as 00 00 04 0C.
    p[0] = std::uint8_t((total - 4) >> 24);
    p[1] = std::uint8_t((total - 4) >> 16);
    p[2] = std::uint8_t((total - 4) >> 8);
    p[3] = std::uint8_t(total - 4);
    p[5] = 0xA1;
    p[6] = 41;
    // The second length is the full total in 24 bits, low byte first: 1040 becomes 10 04 00.
    p[9] = std::uint8_t(total);
    p[10] = std::uint8_t(total >> 8);
    p[11] = std::uint8_t(total >> 16);
    p[12] = k.flags;
    p[13] = std::uint8_t(k.keyId);
    p[14] = std::uint8_t(k.channel);
    p[15] = std::uint8_t(k.type);
    put32(p, 16, std::uint32_t(k.frameLength));
    put32(p, 20, std::uint32_t(k.offset));
    // Time and date are fixed, and the reassembly test looks for the same two values in the queued
    // frame.
    put32(p, 24, 123456);
    put32(p, 28, 20240102);
    // A 32-byte header ends before the stamp, so the stamp, mask and codec of the description are
    // ignored for it.
    if (k.header == 40) {
        if (k.flags & 0x40) {
            put32(p, 32, k.stamp);
        } else {
            p[32] = std::uint8_t(k.stamp);
            p[33] = std::uint8_t(k.stamp >> 8);
            p[34] = k.codec34;
        }
        p[36] = std::uint8_t(k.mask36);
        p[37] = std::uint8_t(k.mask36 >> 8);
        p[39] = k.byte39;
    }
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// A frame that starts like an H.264 sequence parameter set, followed by bytes that depend on their
// position, so that a misplaced fragment changes the content. The mark in byte 5 tells frames
// apart. For fewer than six bytes the head is cut to fit.
Bytes Picture(int n, std::uint8_t mark) {
    Bytes b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        b[std::size_t(i)] = std::uint8_t(i * 7);
    const std::uint8_t head[] = {0, 0, 0, 1, 0x67, mark};
    std::memcpy(b.data(), head, std::min<std::size_t>(sizeof head, b.size()));
    return b;
}

// Fragments (offset, length) of `frame`, cut from a body long enough for all.
void Feed(live::LiveDataReceiver& r, FakeSink& sink, int frameLength, const Bytes& body,
          const std::vector<std::pair<int, int>>& pieces, Pkt k = {}) {
    // Each fragment announces the same frame length, whatever its own size. A piece may reach past
    // that length as long as the body holds the bytes, which is how the overlong cases are made.
    k.frameLength = frameLength;
    for (auto [off, n] : pieces) {
        k.offset = off;
        const Bytes part(body.begin() + off, body.begin() + off + n);
        const Bytes p = Make(k, part);
        r.OnPacket(p.data(), int(p.size()), sink);
    }
}

} // namespace

// ---- reassembly --------------------------------------------------------------------------

TEST(LiveData, FragmentsAddUpToOneFrameOrTheFrameIsDropped) {
    // Long enough for the last piece of the edge case, which runs from 1,560,000 to 1,620,000.
    const Bytes body = Picture(1620000, 9);
    struct Case {
        const char* what;
        int frameLength;
        std::vector<std::pair<int, int>> pieces;
        bool queued;
        std::vector<std::string> traces;
    };
    std::vector<std::pair<int, int>> edge;
    // 27 pieces of 60,000 bytes. When the last one arrives the frame of 1,572,000 bytes lacks
    // 12,000, so the piece goes 48,000 bytes too far.
    for (int off = 0; off < 1572000; off += 60000)
        edge.push_back({off, 60000});
    // In the offset traces the left number is what the receiver has counted and the right one is
    // the fragment's offset. The misplaced fragment is counted too, so 30000 is followed by 60000,
    // and after the restart the count is 0.
    const Case cases[] = {
        {"three fragments of a 70,000-byte key frame", 70000, {{0, 30000}, {30000, 30000}, {60000, 10000}}, true, {}},
        {"an overlapping fragment", 70000, {{0, 30000}, {20000, 30000}, {30000, 30000}, {60000, 10000}}, false,
         {"Live Data Offset Error 30000 != 20000", "Live Data Offset Error 60000 != 30000",
          "Live Data Offset Error 0 != 60000"}},
        {"an overlong fragment", 70000, {{0, 30000}, {30000, 30000}, {60000, 30000}}, false, {}},
        {"a fragment past a frame that nearly fills the buffer", 1572000, edge, false, {}},
        {"a frame as long as the buffer", live::kReassemblyBytes, {{0, 60000}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sink and receiver for each case keep a half-collected frame from leaking into the
        // next.
        FakeSink sink;
        live::LiveDataReceiver r;
        Feed(r, sink, c.frameLength, body, c.pieces);
        EXPECT_EQ(sink.traces, c.traces);
        // Stops the test on a wrong count, since the checks below index the first frame.
        ASSERT_EQ(sink.frames.size(), c.queued ? 1u : 0u);
        if (c.queued) {
            EXPECT_EQ(sink.frames[0].length, c.frameLength);
            EXPECT_EQ(sink.frames[0].payload, Bytes(body.begin(), body.begin() + c.frameLength));
            EXPECT_EQ(sink.frames[0].frameType, 1);
            EXPECT_EQ(sink.frames[0].peerIndex, 3);
            EXPECT_EQ(sink.frames[0].date, 20240102);
            EXPECT_EQ(sink.frames[0].time, 123456);
        }
        // The next whole frame comes through.
        Feed(r, sink, 1000, body, {{0, 1000}});
        // A frame that starts at offset 0 must be accepted even directly after a broken one, so
        // the count rises by one in both kinds of case.
        EXPECT_EQ(sink.frames.size(), c.queued ? 2u : 1u);
    }
}

TEST(LiveData, FirstFrameAfterAStartAsksForASnapshotAndGoesOnAndClassTwoQueuesPictureStarts) {
    FakeSink sink;
    live::LiveDataReceiver r;
    // Marks channel 0 as just started, so the next frame asks for the snapshot.
    sink.started = 0;
    const Bytes key = Picture(500, 1);
    Feed(r, sink, 500, key, {{0, 500}});
    EXPECT_EQ(sink.snapshots, std::vector<int>{0});
    // The tile gets the stream's first key frame; the snapshot is a copy of its picture.
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0].frameType, 1);
    sink.frames.clear();
    struct Case { Bytes head; bool queued; };
    // The heads differ in start code and in the byte after it. In H.264, 0x41 is a slice that
    // other pictures may refer to, while 0x01 is one that none refers to, so leaving it out harms
    // no later picture.
    const Case cases[] = {{{0, 0, 0, 1, 0x67}, true},  {{0, 0, 0, 1, 0x41}, true}, {{0, 0, 0, 1, 0x01}, false},
                          {{0, 0, 1, 6, 5}, true},     {{6, 1, 0, 0, 0}, true},    {{0, 0, 1, 0x65, 0}, false},
                          {{1, 2, 3, 4, 5}, false}};
    for (const Case& c : cases) {
        Bytes f = c.head;
        // The filler brings each frame to the same length, so that the head alone decides.
        f.resize(100, 0x33);
        const std::size_t before = sink.frames.size();
        Feed(r, sink, 100, f, {{0, 100}});
        EXPECT_EQ(sink.frames.size() - before, c.queued ? 1u : 0u) << vxtest::toHex(c.head);
    }
    // Inter frames wait for a key frame after a stop; the requested mask decides.
    sink.lastKeyId = -1;
    Pkt inter;
    inter.type = 0;
    const std::size_t n = sink.frames.size();
    Feed(r, sink, 100, Picture(100, 2), {{0, 100}}, inter);
    EXPECT_EQ(sink.frames.size(), n);
    // With the key id restored, the requested mask alone can hold back the next frame. It is a key
    // frame, and still the channel is stopped and nothing is queued.
    sink.lastKeyId = 1;
    sink.requested = false;
    Feed(r, sink, 100, Picture(100, 2), {{0, 100}});
    EXPECT_EQ(sink.stops, std::vector<int>{0});
    EXPECT_EQ(sink.frames.size(), n);
}

TEST(LiveData, PacingTargetsByDeviceClass) {
    struct Case {
        const char* what;
        int deviceClass;
        int header;
        std::uint8_t flags;
        std::uint32_t first, second;
        std::uint32_t elapsed;
        std::uint8_t byte39;
        int interval, distance;
    };
    // Class 0 stamps count 60 per second: 2 of them are 33 ms, and after 10 ms have passed 23
    // remain. Class 2 stamps are milliseconds: 40 less 15 leaves 25, and less 70 is raised to 1.
    // Unsigned subtraction carries a stamp over its wrap: 0x18 - 0xFFFFFFF0 is 40.
    const Case cases[] = {
        {"class 0, stamps 100 and 102", 0, 40, 0x80, 100, 102, 0, 0, 33, 33},
        {"class 0, 10 ms already passed", 0, 40, 0x80, 100, 102, 10, 0, 23, 33},
        {"class 0, a gap beyond 60 fields", 0, 40, 0x80, 100, 200, 0, 0, 1, 1000},
        {"class 2, 40 ms stamps", 2, 40, 0x40, 5000, 5040, 15, 0, 25, 40},
        {"class 2, the stamp wrapped", 2, 40, 0x40, 0xFFFFFFF0u, 0x18, 0, 0, 40, 40},
        {"class 2, hold mark", 2, 40, 0x40, 5000, 5040, 0, 1, 1, 40},
        {"class 2, slower than the stamps", 2, 40, 0x40, 5000, 5040, 70, 0, 1, 40},
        {"class 0, 32-byte header: no pacing, no stamp", 0, 32, 0x00, 100, 102, 0, 0, 1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSink sink;
        sink.deviceClass = c.deviceClass;
        live::LiveDataReceiver r;
        Pkt k;
        k.header = c.header;
        k.flags = c.flags;
        k.stamp = c.first;
        const Bytes f = Picture(100, 0);
        Feed(r, sink, 100, f, {{0, 100}}, k);
        // The time that passes between two arrivals is taken off the interval but leaves the stamp
        // distance as it is.
        sink.now += c.elapsed;
        k.stamp = c.second;
        k.byte39 = c.byte39;
        Feed(r, sink, 100, f, {{0, 100}}, k);
        ASSERT_EQ(sink.frames.size(), 2u);
        // The first frame has nothing to be measured against, so it gets interval 1 and distance
        // 1000.
        EXPECT_EQ(sink.frames[0].frameInterval, 1) << "no frame before";
        EXPECT_EQ(sink.frames[0].stampDistance, 1000);
        EXPECT_EQ(sink.frames[1].frameInterval, c.interval);
        EXPECT_EQ(sink.frames[1].stampDistance, c.distance);
        // For these frames the codec field carries the device class.
        EXPECT_EQ(sink.frames[1].codec, c.deviceClass);
    }
}

TEST(LiveData, HeaderSizeStaysLongOnceSeenAndShortFramesAreEmpty) {
    FakeSink sink;
    sink.deviceClass = 0;
    live::LiveDataReceiver r;
    Pkt shortHead;
    shortHead.header = 32;
    shortHead.flags = 0;
    Feed(r, sink, 40, Picture(40, 0), {{0, 40}}, shortHead);
    EXPECT_FALSE(r.LongHeaderSeen());
    ASSERT_EQ(sink.frames.size(), 1u);
    // Type 2 marks a frame with too little content. It is queued all the same.
    EXPECT_EQ(sink.frames[0].frameType, 2) << "below 55 bytes on class 0";
    Pkt longHead;
    // Bit 0x80 announces the 40-byte header, and the receiver remembers it from here on.
    longHead.flags = 0x80;
    Feed(r, sink, 100, Picture(100, 0), {{0, 100}}, longHead);
    EXPECT_TRUE(r.LongHeaderSeen());
    // A later packet without the bit is still read with the 40-byte header.
    Pkt plain;
    plain.flags = 0;
    Feed(r, sink, 100, Picture(100, 5), {{0, 100}}, plain);
    ASSERT_EQ(sink.frames.size(), 3u);
    // Read with a 32-byte header, the payload would begin with 8 header bytes and the comparison
    // would fail.
    EXPECT_EQ(sink.frames[2].payload, Picture(100, 5));
}

TEST(LiveData, ClassOneLengthsAndAudioStayInsideTheFrame) {
    struct Case {
        const char* what;
        std::uint32_t word20;
        int frameLength;
        int audioChannel;
        int queuedLength;   // -1 not queued
        bool audio;
    };
    // The low 20 bits of the word at byte 20 are the picture length, and 104 bytes are added for
    // the queued frame: 3000 gives 3104. With 9000 the sum exceeds the frame of 4,000 bytes, so
    // nothing is queued.
    const Case cases[] = {
        {"picture of 3,000 bytes", 3000, 4000, -1, 3104, false},
        {"audio after the picture", (1u << 20) | 3000, 6000, 1, 3104, true},
        {"audio offset past the frame", (1u << 20) | 3000, 4000, 1, 3104, false},
        {"picture length past the frame", 9000, 4000, -1, -1, false},
        {"no picture", 0, 4000, -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSink sink;
        sink.deviceClass = 1;
        sink.audioChannel = c.audioChannel;
        live::LiveDataReceiver r;
        Bytes f = Picture(c.frameLength, 0);
        put32(f, 20, c.word20);
        f[31] = 0;
        Pkt k;
        k.header = 32;
        k.flags = 0;
        Feed(r, sink, c.frameLength, f, {{0, c.frameLength}}, k);
        ASSERT_EQ(sink.frames.size(), c.queuedLength < 0 ? 0u : 1u);
        if (c.queuedLength >= 0) {
            EXPECT_EQ(sink.frames[0].length, c.queuedLength);
        }
        ASSERT_EQ(sink.live.size(), c.audio ? 1u : 0u);
        if (c.audio) {
            // For channel 1 the audio starts at 3000 - 512 + 1640 = 4128 and ends at 4640. That
            // fits into 6,000 bytes but not into 4,000, which is why the same word gives audio in
            // one case and none in the other.
            const int at = 3000 - c.audioChannel * 512 + 1640;
            EXPECT_EQ(sink.live[0].data, Bytes(f.begin() + at, f.begin() + at + 512));
            EXPECT_EQ(sink.live[0].codec, 5);
        }
    }
}

TEST(LiveData, ClassTwoAudioBecomesBlocksByTag) {
    struct Case {
        const char* what;
        std::uint32_t tag;
        int selected;
        int packets;
        int frameLength;
        int blocks;
        int codec;
    };
    // The tags are four letters read as a little-endian number: 0x6C70636D is the bytes m, c, p,
    // l. Blocks hold 4,000 bytes, so four packets of 1,000 make one block and eight make two.
    const Case cases[] = {
        {"mcpl, 4 x 1,000 bytes", 0x6C70636D, 2, 4, 1024, 1, 6},
        {"walu, 8 x 1,000 bytes", 0x756C6177, 2, 8, 1024, 2, 4},
        {"another tag", 0x11223344, 2, 4, 1024, 0, 0},
        {"no channel selected", 0x6C70636D, -1, 4, 1024, 0, 0},
        {"a length beyond the packet", 0x6C70636D, 2, 4, 9000, 0, 0},
        {"a length beyond the staging area", 0x6C70636D, 2, 4, 40000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSink sink;
        sink.audioChannel = c.selected;
        live::LiveDataReceiver r;
        Bytes all;
        for (int i = 0; i < c.packets; ++i) {
            // A 24-byte audio head and 1,000 bytes of sound, together the 1,024 that the valid
            // cases announce.
            Bytes d(24 + 1000);
            put32(d, 0, 0xA00100);
            put32(d, 4, c.tag);
            // The content depends on the packet as well as the position, so packets joined in the
            // wrong order would be noticed.
            for (int j = 0; j < 1000; ++j)
                d[std::size_t(24 + j)] = std::uint8_t(i * 31 + j);
            // Collects the sound without the heads, the form in which the blocks must come out.
            all.insert(all.end(), d.begin() + 24, d.end());
            Pkt k;
            // Adds bit 0x10, which marks the packet as audio, to the stamp bit 0x40.
            k.flags = 0x50;
            k.frameLength = c.frameLength;
            const Bytes p = Make(k, d);
            r.OnPacket(p.data(), int(p.size()), sink);
        }
        ASSERT_EQ(int(sink.blocks.size()), c.blocks);
        for (int b = 0; b < c.blocks; ++b) {
            EXPECT_EQ(sink.blocks[std::size_t(b)].codec, c.codec);
            EXPECT_EQ(sink.blocks[std::size_t(b)].camera, 2);
            EXPECT_EQ(sink.blocks[std::size_t(b)].data, Bytes(all.begin() + b * 4000, all.begin() + b * 4000 + 4000));
        }
        // Audio must not turn up in the picture queue, even when it is discarded.
        EXPECT_TRUE(sink.frames.empty());
    }
}

TEST(LiveData, OtherClassesAudioFramesAndOversizedOnes) {
    FakeSink sink;
    sink.deviceClass = 0;
    sink.audioChannel = 1;
    live::LiveDataReceiver r;
    // A 1,020-byte G.726 frame; its codec byte 34 is the frame's byte 2.
    Bytes frame(1020);
    // Each byte equals its position modulo 256, so the result shows where the sound begins.
    for (int i = 0; i < 1020; ++i)
        frame[std::size_t(i)] = std::uint8_t(i);
    frame[2] = 1;
    Pkt k;
    k.header = 32;
    k.flags = 0x11;
    k.frameLength = 1020;
    const Bytes p = Make(k, frame);
    r.OnPacket(p.data(), int(p.size()), sink);
    ASSERT_EQ(sink.live.size(), 1u);
    EXPECT_EQ(sink.live[0].codec, 1);
    EXPECT_EQ(sink.live[0].camera, 1);
    // The first 20 bytes are the frame's head, and the 1,000 bytes after it are delivered.
    EXPECT_EQ(sink.live[0].data, Bytes(frame.begin() + 20, frame.end()));
    // A frame longer than the staging area is never collected; a fragment
    // beyond the frame length restarts the frame.
    for (int len : {20000, 100}) {
        k.frameLength = len;
        const Bytes q = Make(k, Bytes(500, 2));
        r.OnPacket(q.data(), int(q.size()), sink);
    }
    EXPECT_EQ(sink.live.size(), 1u);
    // The frame announced with 20,000 bytes leaves no trace. The one message belongs to the
    // 500-byte fragment of the 100-byte frame.
    ASSERT_EQ(sink.traces.size(), 1u);
    EXPECT_EQ(sink.traces[0], "Live Audio Data Size Error... 500 > 100");
}

// ---- a connection fed by the simulator ------------------------------------------------------

namespace {

// A logged-in class-2 connection whose channel 0 queues frames with no
// channel thread taking them.
struct QueueRig {
    // The text passed in is appended to the simulator's live section, after the device class has
    // been set to 2.
    explicit QueueRig(const std::string& live) : wall(4, 704, 576), sim(conntest::SimConfig("device_class = 2\n[live]\n" + live)) {
        SetNetServerHost(&wall);
        manager.Init();
        DvrConnectInfo info = conntest::Record("127.0.0.1", sim.port());
        server.Init(nullptr, &info);
        // A test assertion that returns early cannot be used in a constructor, so the outcome goes
        // into a flag that the tests check first. The chain stops at the first failure, and with
        // port 0 no connection is tried.
        ok = sim.port() != 0 && manager.Connect(&server) == 0 && conntest::WaitLoginAnswer(server) &&
             server.GetDeviceClass() == 2;
    }
    ~QueueRig() {
        // Start set these flags by hand and no channel thread stands behind them, so they are
        // cleared before the connections are closed.
        VXNetServer::ChannelState& c = *server.Channel(0);
        c.streamOn = 0;
        c.threadRunning = 0;
        manager.DisconnectAll();
        NetEngineShutdown();
        // The host is a member of this object. The global pointer to it must be gone before the
        // members are destroyed.
        SetNetServerHost(nullptr);
    }
    // Prepares channel 0 as if a viewer had opened it, then asks the recorder for the stream. The
    // state is set first because frames can arrive as soon as the request is sent.
    void Start(bool probe, int rate = 25) {
        VXNetServer::ChannelState& c = *server.Channel(0);
        // 0 instead of -1, so that inter frames are not held back to wait for a key frame.
        c.lastKeyId = 0;
        c.streamOn = 1;
        c.threadRunning = 1;   // frames stay in the queue
        c.cameraPresent = 1;
        Access::Request(server, 1);
        // With this mark the first frame also triggers the snapshot.
        if (probe)
            Access::SetStarted(server, 0);
        Access::Send(server, dvr::StreamControl(1, std::uint16_t(rate), 1, false, false));
    }
    // Waits for the end of the simulator's frames and for the queue to settle.
    std::vector<QueuedFrame> Settle() {
        EXPECT_TRUE(sim.waitForLine("event live end 0", 20000));
        std::size_t n = 0;
        // The queue counts as settled when two looks about 100 ms apart find the same number of
        // frames.
        conntest::WaitFor([&] {
            const std::size_t now = server.GetQueuedFrameCount(0);
            const bool same = now == n;
            n = now;
            vx::Sleep(100);
            return same;
        }, 10000);
        return Access::Queued(server, 0);
    }

    livetest::Wall wall;
    NetManager manager;
    vxtest::DvrSim sim;
    VXNetServer server;
    bool ok = false;
};

// Counts lines that begin with the prefix by searching for it after a line break. A match at the
// very start of the text has no break before it and is not counted.
int CountLines(const std::string& text, const std::string& prefix) {
    int n = 0;
    std::size_t at = 0;
    while ((at = text.find("\n" + prefix, at)) != std::string::npos) {
        ++n;
        ++at;
    }
    return n;
}

} // namespace

TEST(LiveData, SimulatorFragmentSequences) {
    QueueRig rig("loop = no\nsend = big,overlap,overlong,edge,big\n");
    ASSERT_TRUE(rig.ok);
    rig.Start(false);
    const auto q = rig.Settle();
    ASSERT_EQ(q.size(), 2u) << "the broken frames are dropped";
    for (std::size_t i = 0; i < q.size(); ++i) {
        EXPECT_EQ(q[i].length, 70000);
        ASSERT_EQ(q[i].payload.size(), 70000u);
        EXPECT_EQ(q[i].payload[4], 0x67);
        // The simulator writes the position in the send list into this byte, so 0 and 4 show that
        // the three broken frames between them are the ones missing.
        EXPECT_EQ(q[i].payload[5], i == 0 ? 0 : 4) << "the first and the last frame of the list";
        EXPECT_EQ(q[i].frameType, 1);
        EXPECT_EQ(q[i].codec, 2);
    }
}

TEST(LiveData, QueuedFramesAreTheStreamFromItsStartBarNonReferenceSlices) {
    // 40 frames with a key frame at every 20th, so the key frames are 0 and 20.
    const dectest::Stream s = dectest::MakeStream(vxtest::sandbox().root, 704, 576, 40, 20);
    QueueRig rig("loop = no\nnonref = 4\nstream = " + s.path + "\n");
    ASSERT_TRUE(rig.ok);
    rig.Start(true);
    const auto q = rig.Settle();

    // An outside tool counts the frames of the stream, so the expected number does not rest on the
    // test's own splitting of the file.
    FILE* p = popen(("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                     "-of csv=p=0 '" + s.path + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    int counted = 0;
    ASSERT_EQ(std::fscanf(p, "%d", &counted), 1);
    pclose(p);
    const std::string log = rig.sim.log();
    const int nonref = CountLines(log, "event live nonref 0 ");
    EXPECT_EQ(nonref, 9);
    // The first frame after the start too: the snapshot is taken from its picture.
    EXPECT_EQ(int(q.size()), counted - nonref);

    // Each queued frame is one access unit of the stream, in order.
    std::size_t next = 0;
    for (const QueuedFrame& f : q) {
        // Skips the frames that the simulator logged as non-reference slices. The line break at
        // the end of the search text keeps frame 1 from matching the line of frame 12.
        while (next < s.frames.size() && log.find("event live nonref 0 " + std::to_string(next) + "\n") != std::string::npos)
            ++next;
        ASSERT_LT(next, s.frames.size());
        EXPECT_EQ(f.payload, s.frames[next]) << next;
        // The type follows from the position in the stream, not in the queue, because left-out
        // frames shift the queue.
        EXPECT_EQ(f.frameType, next % 20 == 0 ? 1 : 0) << next;
        EXPECT_NE(f.payload[4], 0x01);
        if (&f != &q.front()) {
            // 25 frames per second are 40 ms apart, and this also holds for the frame after one
            // that was left out.
            EXPECT_EQ(f.stampDistance, 40);
        }
        ++next;
    }
}

namespace {

// A frame numbered in its first four bytes; every 25th a key frame.
std::unique_ptr<QueuedFrame> NumberedFrame(int number, std::size_t size) {
    // The size must be at least four bytes, or the number would not fit. Frame 50 is a key frame
    // with key id 2, and so are its 24 followers in the same group.
    auto f = std::make_unique<QueuedFrame>();
    f->payload.assign(size, 0);
    std::memcpy(f->payload.data(), &number, sizeof number);
    f->length = int(size);
    f->frameType = number % 25 == 0 ? 1 : 0;
    f->keyId = std::uint8_t(number / 25);
    f->codec = 2;
    return f;
}

int NumberOf(const QueuedFrame& f) {
    int n = 0;
    std::memcpy(&n, f.payload.data(), sizeof n);
    return n;
}

} // namespace

// Frames queued ten times as fast as they are taken: small ones reach the
// bound in frames, large ones the bound in bytes. Past it the channel drops
// up to the next key frame, asks the recorder for one, and logs once per
// episode: a short lull of the flood is the same episode; it ends once the
// channel thread has caught up a while after the bound was last reached.
TEST(LiveData, AChannelQueueFedFasterThanItIsTakenKeepsItsBound) {
    // The queue is filled directly through the test access, and the simulator is there to receive
    // the key frame requests.
    QueueRig rig("fps = 25\n");   // nothing is streamed: the test queues the frames
    ASSERT_TRUE(rig.ok);
    VXNetServer& s = rig.server;
    const std::string line = "Live queue of camera 1 full";
    struct Case {
        const char* what;
        std::size_t frameBytes;
        int frames;
        bool byCount;   // the frame count is reached before the bytes
    };
    // Numbers run on through both cases, so the order of what was taken can be checked over the
    // whole test.
    int number = 0;
    std::vector<int> taken;
    // Queues one frame and then notes the fill level, so a bound exceeded by a single frame would
    // be seen.
    auto push = [&](std::size_t size, std::size_t* maxFrames, std::size_t* maxBytes) {
        Access::Queue(s, NumberedFrame(number++, size));
        *maxFrames = std::max(*maxFrames, s.GetQueuedFrameCount(0));
        *maxBytes = std::max(*maxBytes, s.GetQueuedFrameBytes(0));
    };
    // Takes one frame as the channel thread would and notes its number. False means that the queue
    // was empty.
    auto take = [&] {
        std::unique_ptr<QueuedFrame> f = Access::Take(s, 0);
        if (f)
            taken.push_back(NumberOf(*f));
        return f != nullptr;
    };
    int episodes = 0;
    for (const Case& c : {Case{"10 KB frames", 10000, 3000, true}, Case{"100 KB frames", 100000, 1000, false}}) {
        SCOPED_TRACE(c.what);
        std::size_t maxFrames = 0, maxBytes = 0;
        // Empties the queue, then feeds 30 frames that are taken at once. 30 numbers in a row
        // contain a multiple of 25, so a channel that is dropping meets a key frame and resumes.
        auto catchUp = [&] {
            while (take()) {
            }
            std::size_t unused = 0;
            for (int i = 0; i < 30; ++i) {
                push(c.frameBytes, &unused, &unused);
                take();
            }
        };
        for (int i = 0; i < c.frames; ++i) {
            push(c.frameBytes, &maxFrames, &maxBytes);
            // One frame is taken for every ten queued.
            if (i % 10 == 9)
                take();
            if (i == c.frames / 2)
                catchUp();   // a lull
        }
        ++episodes;
        EXPECT_LE(maxFrames, VXNetServer::kLiveQueueFrames);
        EXPECT_LE(maxBytes, VXNetServer::kLiveQueueBytes);
        if (c.byCount)
            EXPECT_EQ(maxFrames, VXNetServer::kLiveQueueFrames);
        else
            EXPECT_GT(maxBytes, VXNetServer::kLiveQueueBytes - c.frameBytes);
        // Adds up the payloads that are really queued, to catch a byte counter that drifts when
        // frames are dropped.
        std::size_t held = 0;
        for (const QueuedFrame& f : Access::Queued(s, 0))
            held += f.payload.size();
        EXPECT_EQ(s.GetQueuedFrameBytes(0), held) << "the queue's byte count";
        // The wall keeps its log over both cases, so the expected count is 1 after the first and 2
        // after the second.
        EXPECT_EQ(rig.wall.CountStartingWith(line), episodes) << "one log line per episode";
        std::printf("[ figures  ] %s: at most %zu frames, %zu bytes queued\n", c.what, maxFrames, maxBytes);

        // The bound is not reached for a while and the channel thread
        // catches up: the episode is over.
        vx::Sleep(VXNetServer::kLiveQueueCalmMs + 100);
        catchUp();
    }
    EXPECT_EQ(rig.wall.CountStartingWith(line), 2);

    // What the channel thread took: in order, and after every gap a key frame.
    int gaps = 0;
    for (std::size_t i = 1; i < taken.size(); ++i) {
        // Strictly rising numbers rule out both a repeated frame and a swapped one.
        ASSERT_GT(taken[i], taken[i - 1]);
        if (taken[i] != taken[i - 1] + 1) {
            ++gaps;
            // Inter frames after a gap would refer to dropped pictures, so the first frame taken
            // after it must be a key frame.
            EXPECT_EQ(taken[i] % 25, 0) << "frame " << taken[i] << " after " << taken[i - 1];
        }
    }
    EXPECT_GT(gaps, 10);

    // Key frames asked for, for channel 0, at most once per group of frames.
    ASSERT_TRUE(conntest::WaitFor([&] { return !rig.sim.fromClient(40).empty(); }));
    // Leaves time for late requests, so that the upper limit below sees them too.
    vx::Sleep(200);
    const auto asked = rig.sim.fromClient(40);
    for (const auto& p : asked)
        EXPECT_EQ(p.bytes.at(12), 0);
    // The test queues 4,120 frames in total. That is 164 full groups of 25, so at most 165
    // requests are accepted.
    EXPECT_LE(asked.size(), std::size_t(number / 25 + 1));
    std::printf("[ figures  ] %d frames queued, %zu taken, %d gaps, %zu key frames asked for\n", number,
                taken.size(), gaps, asked.size());
}

// A recorder that hands a new viewer the key frame it holds: the probe takes
// that one, and the stream from its first frame is queued whole. The stream
// runs at the rate asked for, at most the camera's own, and a new rate for
// the running stream changes its pace and time stamps.
TEST(LiveData, SimulatorStartsWithItsKeyFrameAndFollowsTheAskedRate) {
    const dectest::Stream s = dectest::MakeStream(vxtest::sandbox().root, 352, 288, 30, 10);
    QueueRig rig("loop = no\nstart = key\nrate = asked\nfps = 25\nstream = " + s.path + "\n");
    ASSERT_TRUE(rig.ok);
    // Asks for 40 frames per second, more than the camera's 25, and the log line must show 25.
    rig.Start(true, 40);
    ASSERT_TRUE(rig.sim.waitForLine("event live rate 0 25"));
    // Lets some frames arrive at the first rate before the second request changes it.
    ASSERT_TRUE(conntest::WaitFor([&] { return rig.server.GetQueuedFrameCount(0) >= 8; }, 5000));
    Access::Send(rig.server, dvr::StreamControl(1, 10, 1, false, false));
    ASSERT_TRUE(rig.sim.waitForLine("event live rate 0 10"));
    const auto held = rig.Settle();
    // The key frame the recorder held, then the stream from its start.
    ASSERT_EQ(held.size(), s.frames.size() + 1);
    EXPECT_EQ(held[0].payload, s.frames[0]);
    EXPECT_EQ(held[0].frameType, 1);
    // Drops the held key frame, so that index i is again frame i of the stream.
    const std::vector<QueuedFrame> q(held.begin() + 1, held.end());
    int fast = 0, slow = 0;
    for (std::size_t i = 0; i < q.size(); ++i) {
        EXPECT_EQ(q[i].payload, s.frames[i]) << i;
        EXPECT_EQ(q[i].frameType, i % 10 == 0 ? 1 : 0) << i;
        if (i == 0)
            continue;
        // 25 frames per second give 40 ms and 10 give 100 ms. A value in between would mean that
        // the stamps do not follow the rate.
        EXPECT_TRUE(q[i].stampDistance == 40 || q[i].stampDistance == 100) << i << ": " << q[i].stampDistance;
        fast += q[i].stampDistance == 40;
        slow += q[i].stampDistance == 100;
        // Once the slower rate has begun, the faster one must not return. Frame 0 is left out
        // because its distance is measured to the held key frame.
        if (i > 1 && q[i - 1].stampDistance == 100) {
            EXPECT_EQ(q[i].stampDistance, 100) << i;
        }
    }
    EXPECT_GE(fast, 7);
    EXPECT_GE(slow, 5);
}
