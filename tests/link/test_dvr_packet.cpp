// Recorder packets: exact request bytes, the bounds of the reply readers,
// and the login against the recorder simulator.
#include <gtest/gtest.h>

#include <mutex>

#include "link/dvr_packet.h"
#include "link/net_engine.h"
#include "tests/support/dvrsim.h"

using vxtest::fromHex;
using vxtest::toHex;
using Bytes = std::vector<std::uint8_t>;

namespace {

// What the engine puts in front: bytes 0-5 are left zero by every builder.
std::string framed(const dvr::Packet& p) {
    // The copy keeps the builder's own packet unchanged. The length written into bytes 0 to 3,
    // high byte first, leaves out those four bytes themselves: the 24-byte login packet gives 20,
    // so 00 00 00 14. Byte 4 stays as the builder left it. The packet must have at least six
    // bytes, which the caller asserts first.
    Bytes b = p;
    const std::uint32_t len = std::uint32_t(b.size() - 4);
    b[0] = std::uint8_t(len >> 24);
    b[1] = std::uint8_t(len >> 16);
    b[2] = std::uint8_t(len >> 8);
    b[3] = std::uint8_t(len);
    b[5] = 0xA1;
    return toHex(b);
}

// Going through bytes and back drops the spaces, so the readable tables compare equal to what
// toHex gives for a packet.
std::string hex(const char* spaced) { return toHex(fromHex(spaced)); }

} // namespace

TEST(DvrPacket, RequestsHaveTheirExactBytes) {
    struct Case {
        const char* name;
        dvr::Packet packet;
        const char* bytes;
    };
    const std::uint8_t audio[3] = {9, 8, 7};
    const std::uint8_t chunk[2] = {0xAB, 0xCD};
    // Behind the big-endian length in front, multi-byte fields are little-endian: file code 1111
    // is 0x457 and appears as 57 04 00 00. In these rows byte 9 holds the size of the whole
    // packet, so login has 0x18 (24) there against 0x14 (20) in front. ChannelBit(9) is 0x0200 and
    // is sent as 00 02. A value of 255 in SystemCommand leaves the bytes after the command number
    // zero. The batch row uses 0x100000000 because it does not fit in 32 bits and so shows the
    // field's full eight bytes.
    const Case cases[] = {
        {"login", dvr::Login("admin", "1234"),
         "00 00 00 14 00 A1 01 00 01 18 00 00 00 05 04 61 64 6D 69 6E 31 32 33 34"},
        {"clock", dvr::ClockRequest(), "00 00 00 08 00 A1 2A 00 00 0C 00 00"},
        {"system info", dvr::SystemInfoRequest(), "00 00 00 0C 00 A1 1C 00 00 10 00 00 00 00 03 23"},
        {"disconnect", dvr::Disconnect(), "00 00 00 0C 00 A1 3C 00 00 10 00 00 00 00 00 00"},
        {"channel status", dvr::ChannelStatusRequest(), "00 00 00 08 00 A1 22 00 01 0C 00 00"},
        {"system command with value", dvr::SystemCommand(3, 1),
         "00 00 00 0C 00 A1 1A 00 00 10 00 00 03 01 01 00"},
        {"system command without", dvr::SystemCommand(1, 255),
         "00 00 00 0C 00 A1 1A 00 00 10 00 00 01 00 00 00"},
        {"stream start", dvr::StreamStart(dvr::ChannelBit(9), 15, 1),
         "00 00 00 0C 00 A1 03 00 00 10 00 00 00 02 0F 01"},
        {"ptz", dvr::PtzControl(2, 14, 0, 5), "00 00 00 0E 00 A1 09 00 00 12 00 00 02 0E 00 05 05 05"},
        {"file request", dvr::FileRequest(81, "ab", 0),
         "00 00 00 14 00 A1 0F 00 00 18 00 00 51 00 00 00 00 00 00 00 02 61 62 00"},
        {"file announce", dvr::FileAnnounce(0x1234, 0xBEEF),
         "00 00 00 12 00 A1 11 00 00 16 00 00 51 00 00 00 34 12 00 00 EF BE"},
        {"chunk request", dvr::ChunkRequest(1111, 512, 32768, 1),
         "00 00 00 14 00 A1 12 00 01 18 00 00 57 04 00 00 00 02 00 00 00 80 00 00"},
        {"chunk data", dvr::ChunkData(81, 7, chunk, 2),
         "00 00 00 12 00 A1 13 00 00 16 00 00 51 00 00 00 07 00 00 00 AB CD"},
        {"setup info", dvr::SetupInfoRequest(1), "00 00 00 0A 00 A1 47 00 01 0E 00 00 01 00"},
        {"stream control", dvr::StreamControl(0x0004, 13, 3, true, false),
         "00 00 00 10 00 A1 87 00 00 14 00 00 04 00 0D 00 03 01 00 00"},
        {"playback", dvr::PlaybackRequest(0x0102, 3, 4, 2, 5, 6, 7),
         "00 00 00 1C 00 A1 95 00 00 20 00 00 00 06 02 00 05 00 02 01 03 00 00 00 04 00 00 00 00 00 07 00"},
        {"live audio off", dvr::LiveAudioOff(0x0008), "00 00 00 0A 00 A1 3E 00 00 0E 00 00 08 00"},
        {"talk audio, class 0", dvr::TalkAudio(false, 3, audio, 3),
         "00 00 00 1F 00 A1 29 00 00 23 00 00 12 00 00 00 23 00 00 00"
         " 00 00 00 00 00 00 00 00 00 00 00 00 09 08 07"},
        {"batch, second form",
         dvr::BatchSecond(285, {{0x11, 5, 32768, 0x100000000ull, 32768, 100000}}),
         "00 00 00 20 00 A1 66 00 00 24 00 00 11 00 00 00 05 00 80 00"
         " 00 00 00 00 01 00 00 00 00 80 00 00 A0 86 01 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Twelve bytes is the bare header. A refused packet is empty, and the six-byte slice and
        // the writes in framed would then run outside it.
        ASSERT_GE(c.packet.size(), 12u);
        // This has to look at the packet before framing: framed overwrites bytes 0 to 3 and byte
        // 5, so a builder that wrote there would otherwise go unnoticed.
        EXPECT_EQ(toHex(Bytes(c.packet.begin(), c.packet.begin() + 6)), "000000000000");
        EXPECT_EQ(framed(c.packet), hex(c.bytes));
    }
}

TEST(DvrPacket, EveryRequestStatesItsOwnLength) {
    const std::uint8_t px[6] = {};
    const std::vector<dvr::Packet> all{
        dvr::StreamStop(0xFFFF, true), dvr::PtzInfoRequest(1), dvr::FileDone(81),
        dvr::SearchRequest({}), dvr::AlarmOut(1, 1), dvr::KeyFrameRequest(3),
        dvr::TalkAudio(true, 4, px, 6), dvr::CameraNamesRequest(1), dvr::AudioChannel(2),
        dvr::LiveAudioOn(4), dvr::TalkOn(), dvr::TalkOff(), dvr::BatchFirst(5, {{1, 2, 3}}),
        dvr::ChoiceListRequest(1), dvr::ChannelMapRequest(), dvr::PlaybackSetting(1),
        dvr::ChannelTypesRequest(), dvr::CameraNamePicture(2, 1, "A", px, 6), dvr::CameraName(0, "x"),
    };
    // The sizes pair with the packets above by position, so a new request needs its size at the
    // same index. The loop runs to all.size(), and a shorter table would be read past its end. The
    // sizes include the 12-byte header: CameraName is 12 + 4 + 50 = 66 whatever the name's length.
    const std::size_t sizes[] = {16, 13, 17, 36, 14, 13, 58, 12, 16, 16, 12, 12, 28, 13, 12, 20, 12, 30, 66};
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        DvrPacketHeader h;
        // Asserted rather than expected, because the checks below read fields that are only
        // meaningful after a successful read.
        ASSERT_TRUE(DvrPacketHeader::Read(all[i].data(), all[i].size(), &h));
        EXPECT_EQ(all[i].size(), sizes[i]);
        // The total in the header counts every byte of the packet, unlike the length in front,
        // which is four less.
        EXPECT_EQ(h.totalLength, all[i].size());
        EXPECT_EQ(h.status, 0);
    }
}

// A builder answers a field it can't carry with an empty packet, not with a shortened one, so
// callers have to test for empty before sending. Where both sides of a limit are checked, the
// largest accepted value stands next to the first refused one.
TEST(DvrPacket, OversizeFieldsAreRefused) {
    const std::string t255(255, 'a'), t256(256, 'a');
    // The login holds each text's length in a single byte, so 255 is the most it can state. The 15
    // is the 12-byte header plus three bytes, the last two being the lengths; both texts follow,
    // 510 bytes here.
    EXPECT_EQ(dvr::Login(t255, t255).size(), 15u + 510u);
    EXPECT_TRUE(dvr::Login(t256, "1").empty());
    EXPECT_TRUE(dvr::Login("admin", t256).empty());
    EXPECT_TRUE(dvr::FileRequest(81, t256, 0).empty());
    // One byte longer than the limit, so the same buffer serves the largest accepted chunk (size -
    // 1) and the first refused one. The 20 bytes in front of the data are the header, the
    // four-byte file code and the four-byte offset.
    Bytes big(dvr::kMaxChunkData + 1);
    EXPECT_EQ(dvr::ChunkData(81, 0, big.data(), big.size() - 1).size(), 20u + dvr::kMaxChunkData);
    EXPECT_TRUE(dvr::ChunkData(81, 0, big.data(), big.size()).empty());
    EXPECT_TRUE(dvr::BatchFirst(1, std::vector<dvr::BatchRecord>(50)).empty());
    EXPECT_TRUE(dvr::BatchSecond(1, std::vector<dvr::BatchPiece>(99)).empty());
    // 98 pieces of 24 bytes are the last count that fits, giving 12 + 2352 = 2364 bytes; the 99
    // above are refused.
    EXPECT_EQ(dvr::BatchSecond(1, std::vector<dvr::BatchPiece>(98)).size(), 12u + 24u * 98u);
    EXPECT_TRUE(dvr::CameraNamePicture(1, 1, "ABCD", big.data(), 3).empty());
}

TEST(DvrPacket, CameraNameIsCutToFiftyBytesOnACharacterBoundary) {
    struct Case {
        std::string name;
        std::size_t kept;
    };
    // The limit counts bytes, not characters. In the third row 49 letters and a two-byte character
    // make 51 bytes; cutting at 50 would leave half a character, so the cut moves back to 49. In
    // the fourth, the three-byte character fills bytes 49 to 51, so only the 48 letters stay. The
    // last row is exactly 50 bytes and needs no cut, so its incomplete character is kept.
    const Case cases[] = {
        {std::string(60, 'n'), 50},
        {"abc", 3},
        {std::string(49, 'n') + "\xC3\xA9", 49},            // é would straddle byte 50
        {std::string(48, 'n') + "\xE2\x82\xAC" "x", 48},    // so would €
        {std::string(48, 'n') + "\xC3\xA9" "x", 50},        // ends right at 50
        {std::string(49, 'n') + "\xC3", 50},                // 50 bytes stay as they are
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dvr::Packet p = dvr::CameraName(7, c.name);
        ASSERT_EQ(p.size(), 66u);
        EXPECT_EQ(p[12], 7);
        // The length byte gives what was kept, not the length of the name passed in.
        EXPECT_EQ(p[13], c.kept);
        EXPECT_EQ(p[14], 1);
        EXPECT_EQ(p[15], 0);
        EXPECT_EQ(std::string(p.begin() + 16, p.begin() + 16 + long(c.kept)), c.name.substr(0, c.kept));
        // The name field is always 50 bytes wide, and what the name doesn't fill must be zero: for
        // "abc" that is bytes 19 to 65.
        for (std::size_t i = 16 + c.kept; i < 66; ++i)
            ASSERT_EQ(p[i], 0) << "byte " << i;
    }
}

TEST(DvrPacket, ReadersStayInsideShortPackets) {
    // A login reply of 21 bytes has its rights but no masks.
    Bytes login(21, 0);
    login[6] = dvr::kLoginReply;
    // Byte 20 is the last one of the 21. It is read as a signed value, so 0x83 (131) becomes 131 -
    // 256 = -125.
    login[20] = 0x83;
    dvr::LoginReply lr;
    ASSERT_TRUE(dvr::ReadLoginReply(login.data(), login.size(), &lr));
    EXPECT_EQ(lr.rights, -125);
    EXPECT_FALSE(lr.hasMasks);
    // 23 bytes: the live mask's second byte is missing and reads as 0.
    login.resize(23, 0);
    // At 23 bytes hasMasks is already true, yet liveMask is 0 in spite of the 0x0F here. The flag
    // therefore doesn't promise a complete mask.
    login[22] = 0x0F;
    ASSERT_TRUE(dvr::ReadLoginReply(login.data(), login.size(), &lr));
    EXPECT_TRUE(lr.hasMasks);
    EXPECT_EQ(lr.liveMask, 0);
    // Eleven bytes are one short of the header, so the read fails altogether instead of giving
    // partial fields.
    EXPECT_FALSE(dvr::ReadLoginReply(login.data(), 11, &lr));

    // Counts that claim more than the packet holds are cut to what is there.
    Bytes types = fromHex("000000000000 99 00 00 10 00 00 14 000000 04 05");
    // The count in byte 12 is 0x14, or 20, but only two kinds follow from byte 16 on, so two come
    // back.
    std::vector<std::uint8_t> kinds;
    ASSERT_TRUE(dvr::ReadChannelTypes(types.data(), types.size(), &kinds));
    EXPECT_EQ(kinds, (Bytes{4, 5}));

    // The list claims five entries. The first has length 2 and is "hi"; the second claims nine
    // bytes with only two left, and it is dropped whole rather than shortened.
    Bytes choices = fromHex("000000000000 51 00 00 00 00 00 02 05 02 6869 09 6162");
    dvr::ChoiceListReply cl;
    ASSERT_TRUE(dvr::ReadChoiceList(choices.data(), choices.size(), &cl));
    EXPECT_EQ(cl.listNumber, 2);
    EXPECT_EQ(cl.entries, std::vector<std::string>{"hi"});

    Bytes ptz = fromHex("000000000000 07 00 00 00 00 00 03 C8 4E4F4E45");
    dvr::PtzProtocolReply pp;
    ASSERT_TRUE(dvr::ReadPtzProtocol(ptz.data(), ptz.size(), &pp));
    EXPECT_EQ(pp.name, "");  // a length above 127 counts as 0
    // Nine bytes are claimed and four are there. Here the text is cut to the four present, unlike
    // a choice list entry, which is dropped.
    ptz[13] = 9;
    ASSERT_TRUE(dvr::ReadPtzProtocol(ptz.data(), ptz.size(), &pp));
    EXPECT_EQ(pp.name, "NONE");

    // Camera names: whole 16-byte entries only, the 16th byte never belongs.
    Bytes names(12 + 16 + 10, 0);
    std::fill(names.begin() + 12, names.end(), 'c');
    dvr::CameraNamesReply cn;
    ASSERT_TRUE(dvr::ReadCameraNames(names.data(), names.size(), &cn));
    EXPECT_EQ(cn.names, std::vector<std::string>{std::string(15, 'c')});

    Bytes chunk = fromHex("000000000000 13 00 00 00 00 00 51000000 10000000 AABB");
    dvr::FileReply fr;
    ASSERT_TRUE(dvr::ReadFileReply(chunk.data(), chunk.size(), &fr));
    EXPECT_EQ(fr.fileCode, 81u);
    EXPECT_EQ(fr.sizeOrOffset, 16u);
    // The length comes from the packet's size: 22 bytes less the 20 before the data. It is
    // asserted because the next check indexes the second data byte.
    ASSERT_EQ(fr.dataLength, 2u);
    EXPECT_EQ(fr.data[1], 0xBB);
    chunk[6] = dvr::kChunkRequest;
    EXPECT_FALSE(dvr::ReadFileReply(chunk.data(), chunk.size(), &fr));  // needs 24 bytes

    Bytes info(40, 0);
    info[12] = 0x27;
    info[14] = 0xFF;
    info[32] = 0xF0;
    info[33] = 0xA0;
    dvr::SystemInfoReply si;
    ASSERT_TRUE(dvr::ReadSystemInfo(info.data(), info.size(), &si));
    // Byte 14 is read as signed, so 0xFF gives -1; a caller can't use the count as a size
    // unchecked.
    EXPECT_EQ(si.cameraCount, -1);
    EXPECT_EQ(si.codecVersion, 0xA0F0u);
    EXPECT_TRUE(si.hasRelayCount);
    EXPECT_FALSE(si.hasAudio);
    EXPECT_EQ(si.modelId73, 0);
    EXPECT_EQ(si.firstBytes[39], 0);
}

namespace {
// Guards g_packets, which the engine's callback fills while the test polls it.
std::mutex g_mutex;
std::vector<Bytes> g_packets;
int onPacket(int, std::uint8_t* msg, int len) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Copies the message, so nothing here depends on the engine's buffer after the callback
    // returns.
    g_packets.emplace_back(msg, msg + len);
    return 1;
}
// Returns a copy made under the lock, so the caller can look through it while more packets arrive.
std::vector<Bytes> packets() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_packets;
}
} // namespace

TEST(DvrPacketWithSimulator, LoginIsAcceptedOrRefusedByTheRecorder) {
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4));
    ASSERT_NE(sim.port(), 0);
    NetEngineConfig cfg;
    // The defaults go in first; called later, this would overwrite the fields set below.
    NetEngineInitConfig(&cfg);
    cfg.maxConnected = 4;
    cfg.packet = onPacket;
    ASSERT_EQ(NetEngineInit(&cfg), 1);

    struct Case {
        const char* password;
        std::uint8_t status;
    };
    for (const Case& c : {Case{"1234", 0}, Case{"12345", 1}}) {
        SCOPED_TRACE(c.password);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // Without this the second login would find the first one's reply still stored, and the
            // wait below would end at once with the wrong answer.
            g_packets.clear();
        }
        int idx = NetEngineConnect("127.0.0.1", sim.port());
        ASSERT_GE(idx, 0);
        dvr::Packet login = dvr::Login("admin", c.password);
        // The packet goes out as built, with bytes 0 to 5 still zero; the engine fills them in.
        ASSERT_EQ(NetEngineSend(idx, login.data(), int(login.size())), int(login.size()));
        ASSERT_TRUE(vxtest::waitUntil([] { return !packets().empty(); }));
        dvr::LoginReply reply;
        Bytes got = packets()[0];
        ASSERT_EQ(got[6], dvr::kLoginReply);
        ASSERT_TRUE(dvr::ReadLoginReply(got.data(), got.size(), &reply));
        EXPECT_EQ(reply.status, c.status);
        // Rights and mask are checked only for an accepted login. 0x000F has bits 0 to 3 set.
        if (c.status == 0) {
            EXPECT_EQ(reply.rights, 7);
            EXPECT_EQ(reply.liveMask, 0x000F);
        }
        NetEngineClose(idx);
    }
    auto logins = sim.fromClient(dvr::kLogin);
    ASSERT_EQ(logins.size(), 2u);
    // What the simulator received carries 00 00 00 14 00 A1 in front, which shows that the engine
    // adds the same framing as framed does.
    EXPECT_EQ(toHex(logins[0].bytes), hex("00 00 00 14 00 A1 01 00 01 18 00 00 00 05 04 61 64 6D 69 6E 31 32 33 34"));
    EXPECT_TRUE(sim.waitForLine("event login accepted"));
    EXPECT_TRUE(sim.waitForLine("event login refused"));
    EXPECT_EQ(NetEngineShutdown(), 1);
}
