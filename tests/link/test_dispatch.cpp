// The receive dispatcher: the login sequence against the recorder simulator
// for each device class, the model-id table, and replies fed straight into
// the dispatcher, hostile ones included.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "link/record_services.h"
#include "tests/link/dispatch_support.h"

using conntest::Record;
using conntest::WaitFor;
using conntest::WaitLoginAnswer;
using disptest::Body;
using disptest::Client;
using disptest::Config;
using disptest::Feed;
using disptest::Reply;

namespace {

std::vector<std::uint8_t> SystemInfo(int model, int cameras, int major, int minor) {
    return Reply(29, Body(92, {{12, model}, {14, cameras}, {41, major}, {42, minor}}));
}

bool Sent(const vxtest::DvrSim& sim, int command) { return !sim.fromClient(command).empty(); }

} // namespace

TEST(DispatchModelTable, ModelIdsGiveClassAndCode) {
    struct Case {
        int id, id73, audioMode;
        int deviceClass, modelCode, audio8Bit;
        bool supported;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, true},       {4, 0, 0, 0, 4, 0, true},       {12, 0, 0, 0, 12, 0, true},
        {5, 0, 0, 0, 5, 0, false},      {10, 0, 0, 0, 10, 0, false},    {11, 0, 0, 0, 11, 0, false},
        {15, 0, 0, 0, 15, 0, false},    {0x10, 0, 0, 0, 16, 0, true},   {0x11, 0, 0, 0, 7, 0, true},
        {0x12, 0, 0, 0, 4, 0, true},    {0x23, 0, 0, 0, 14, 0, true},   {0x34, 0, 0, 0, 14, 0, true},
        {0x15, 0, 0, 1, 1, 0, true},    {0x26, 0, 0, 2, 15, 1, true},   {0x27, 0, 0, 2, 16, 1, true},
        {0x18, 0, 3, 2, 17, 1, true},   {0x18, 0, 0, 2, 17, 0, true},   {0x19, 0, 3, 2, 18, 1, true},
        {0x19, 0, 1, 2, 18, 0, true},   {0x1A, 0, 3, 2, 17, 0, true},   {0x1B, 0, 0, 2, 17, 1, true},
        {0x1C, 0, 0, 0, 12, 0, true},   {0x1D, 0, 0, 2, 19, 0, true},   {0xAE, 0, 0, 2, 19, 0, true},
        {0xAF, 0, 0, 2, 20, 0, true},   {176, 0, 0, 0, 176, 0, true},   {254, 0, 0, 0, 254, 0, true},
        {255, 16, 0, 2, 21, 0, true},   {255, 3, 0, 0, 14, 0, true},    {255, 0x27, 0, 0, 0x27, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " byte73 " << c.id73 << " audio " << c.audioMode);
        const auto m = VXNetServer::TranslateModelId(std::uint8_t(c.id), std::uint8_t(c.id73), std::uint8_t(c.audioMode));
        EXPECT_EQ(m.deviceClass, c.deviceClass);
        EXPECT_EQ(m.modelCode, c.modelCode);
        EXPECT_EQ(m.audio8Bit, c.audio8Bit);
        EXPECT_EQ(m.supported, c.supported);
    }
}

// One recorder of each device class: the login completes and the connection
// and the tree hold what the simulator sent.
TEST(DispatchLogin, SequenceCompletesForEachDeviceClass) {
    struct Case {
        const char* recorder;
        const char* login;
        int deviceClass, modelCode;
        bool mapRequested, typesRequested;
        std::vector<int> mapA, mapB, kinds;
        std::string firstName;   // as the camera item shows it
        std::size_t items;
    };
    const Case cases[] = {
        {"device_class = 0\nfirmware = 2.50\n", "names = Kamera-\xC3\xBC,Back,Yard,Gate\n", 0, 14, false, false,
         {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 0, 0, 0}, "Kamera-\xC3\xBC", 4},
        {"device_class = 1\nfirmware = 3.10\n", "channel_map = 1,0,3,2\n", 1, 1, true, false, {1, 0, 3, 2},
         {1, 0, 3, 2}, {0, 0, 0, 0}, "CAM1", 4},
        {"device_class = 2\nfirmware = 3.20\n",
         "names = Kamera-\xC3\xBC,Back,Yard,Gate\nchannel_types = 4,5,6,1\nchannel_map = 0,1,2,3\nip_inputs = 1\n", 2, 16,
         true, true, {0, 1, 2, 3}, {0, 1, 2, 3}, {1, 2, 3, 0}, "Kamera-\xC3\xBC", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorder);
        vxtest::DvrSim sim(Config(c.recorder, c.login));
        ASSERT_NE(sim.port(), 0);
        Client client;
        VXNetServer server;
        DvrConnectInfo info = Record("127.0.0.1", sim.port());
        server.Init(nullptr, &info);
        ASSERT_EQ(client.manager.Connect(&server), 0);
        ASSERT_TRUE(WaitLoginAnswer(server));
        EXPECT_EQ(server.GetLoginResult(), 7);
        EXPECT_EQ(server.GetStatusCount(), 1);
        EXPECT_EQ(server.GetDeviceClass(), c.deviceClass);
        EXPECT_EQ(server.GetModelCode(), c.modelCode);
        EXPECT_EQ(server.GetCameraCount(), 4);
        EXPECT_EQ(server.GetLiveMask(), 0x000F);
        EXPECT_EQ(server.GetPtzMask(), 0x000F);
        EXPECT_EQ(Sent(sim, 115), c.mapRequested);
        EXPECT_EQ(Sent(sim, 153), c.typesRequested);
        EXPECT_TRUE(Sent(sim, 46));
        EXPECT_EQ(sim.fromClient(6).size(), 4u);   // PTZ information of each camera

        // The camera-names reply is answered by the status request before
        // the map reply may have come: wait for the names on the items.
        ASSERT_TRUE(WaitFor([&] {
            auto cams = client.host.Cameras();
            return cams.size() == c.items && cams[0].name == c.firstName && cams[3].state.audio.has_value();
        }));
        auto cams = client.host.Cameras();
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(cams[i].state.on, 1);
            EXPECT_EQ(cams[i].state.video, 1);
            EXPECT_EQ(cams[i].state.audio, 1);
            EXPECT_EQ(server.GetChannelMap(0, i), c.mapA[std::size_t(i)]);
            EXPECT_EQ(server.GetChannelMap(1, i), c.mapB[std::size_t(i)]);
            EXPECT_EQ(server.GetChannelKind(i), c.kinds[std::size_t(i)]);
        }
        EXPECT_EQ(server.GetChannelMap(0, 4), c.mapRequested ? -1 : 4);
        if (c.deviceClass == 2) {
            // Model 16 with byte 70 set: four IP-camera inputs behind the cameras.
            EXPECT_EQ(server.GetIpInputCount(), 4);
            EXPECT_EQ(cams[4].name, "IPCAM_1");
            EXPECT_EQ(cams[7].name, "IPCAM_4");
            EXPECT_EQ(cams[7].state.on, 0);
            EXPECT_EQ(server.GetCameraName(0), "Kamera-\xC3\xBC");
            EXPECT_EQ(server.GetAudio8Bit(), 1);
            EXPECT_TRUE(WaitFor([&] { return server.GetQualityLevels() == 4; }));   // reply 82 of the 5-level table
        } else {
            EXPECT_EQ(server.GetCameraName(0), "");
            EXPECT_EQ(server.GetQualityLevels(), 4);
        }
        EXPECT_EQ(client.host.LinesWith("Number of camera : 4").size(), 1u);
        EXPECT_EQ(client.host.LinesWith("Codec Ver 41200 1").size(), 1u);
        client.manager.DisconnectAll();
    }
}

TEST(DispatchLogin, UnsupportedModelsLogAndDisconnect) {
    struct Case {
        const char* model;
        const char* logLine;
    };
    for (const Case& c : {Case{"model = 10\n", "Model : 10"}, Case{"model = 15\n", "Unknown DVR Model ID 15"},
                          Case{"model = 5\n", "Model : 5"}}) {
        SCOPED_TRACE(c.model);
        vxtest::DvrSim sim(Config(c.model));
        Client client;
        VXNetServer server;
        DvrConnectInfo info = Record("127.0.0.1", sim.port());
        server.Init(nullptr, &info);
        ASSERT_EQ(client.manager.Connect(&server), 0);
        ASSERT_TRUE(WaitFor([&] { return !server.IsConnected(); }));
        EXPECT_EQ(client.host.LinesWith(c.logLine).size(), 1u);
        EXPECT_EQ(server.GetStatusCount(), 0);
        EXPECT_TRUE(client.manager.GetServerList().empty());
        EXPECT_TRUE(sim.waitForLine("event client disconnect"));
        EXPECT_FALSE(Sent(sim, 46));
        EXPECT_TRUE(client.host.Cameras().empty());
    }
}

TEST(DispatchReplies, LoginReplyRightsAndMasks) {
    struct Case {
        std::size_t length;
        int status, rights;
        std::uint16_t live, ptz, audio1, audio2;
        int result;
    };
    // 30-byte replies carry masks 0x0003 (live), 0x0005 (PTZ), 0x0006, 0x0007.
    const Case cases[] = {
        {21, 0, 0x03, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 3},
        {21, 0, 0x00, 0xFFFF, 0x0000, 0x0000, 0x0000, 1},
        {21, 0, -128, 0xFFFF, 0x0000, 0x0000, 0x0000, -1},
        {30, 0, 0x12, 0x0003, 0x0005, 0x0006, 0x0007, 0x12},
        {30, 0, 0x02, 0x0003, 0x0005, 0xFFFF, 0xFFFF, 2},
        {30, 0, 0x01, 0x0003, 0x0005, 0x0000, 0x0000, 1},
        {30, 1, 0x03, 0x0000, 0x0000, 0x0000, 0x0000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes, rights " << c.rights);
        VXNetServer server;
        Feed(server, Reply(2, Body(c.length - 12, {{20, c.rights}, {22, 3}, {24, 5}, {26, 6}, {28, 7}}), c.status));
        EXPECT_EQ(server.GetLoginResult(), c.result);
        EXPECT_EQ(server.GetLiveMask(), c.live);
        EXPECT_EQ(server.GetPtzMask(), c.ptz);
        EXPECT_EQ(server.GetAudioMask(0), c.audio1);
        EXPECT_EQ(server.GetAudioMask(1), c.audio2);
    }
}

// Camera names arrive as UTF-8 in 15 bytes and are kept as UTF-8 by every
// device class: a character the field cut short goes, and a name from a
// recorder that still sends its legacy code page is read in that page.
TEST(DispatchReplies, CameraNamesAreKeptAsUtf8) {
    struct Case {
        std::string sent, kept;
    };
    const std::string hangul = "\xEC\xA0\x95\xEB\xAC\xB8\xEC\xB9\xB4\xEB\xA9\x94\xEB\x9D\xBC";   // five syllables
    const Case cases[] = {
        {"Kamera 1 T\xC3\xBCr", "Kamera 1 T\xC3\xBCr"},
        {hangul, hangul},
        {"T\xFCr Nord", "T\xC3\xBCr Nord"},                        // Latin-1
        {"Eingang Nord T\xC3", "Eingang Nord T"},                   // "Tü" cut by the field
        {"Eingang Nord \xEC\xA0", "Eingang Nord "},                 // so is a Hangul syllable
        {"\xC3\xBC" "berall", "\xC3\xBC" "berall"},
    };
    for (int model : {0x23, 0x27}) {   // device classes 0 and 2
        Client client;
        VXNetServer server;
        Feed(server, SystemInfo(model, 4, 3, 20));
        ASSERT_EQ(client.host.Cameras().size(), 4u);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "model " << model << ": " << c.sent);
            ASSERT_LE(c.sent.size(), 15u);
            std::vector<std::uint8_t> body(16 * 4 + 4, 0);
            std::copy(c.sent.begin(), c.sent.end(), body.begin());
            Feed(server, Reply(47, body, 0, 1));
            EXPECT_EQ(client.host.Cameras()[0].name, c.kept);
            EXPECT_EQ(server.GetCameraName(0), model == 0x27 ? c.kept : "");
        }
    }
}

// Counts and indexes from the recorder never leave their tables.
TEST(DispatchReplies, CountsAndMapsAreClamped) {
    Client client;
    VXNetServer server;
    struct CountCase {
        int wire, kept;
    };
    for (CountCase c : {CountCase{4, 4}, CountCase{0x7F, 16}, CountCase{0xF0, 0}, CountCase{20, 16}}) {
        Feed(server, SystemInfo(0x23, c.wire, 3, 20));
        EXPECT_EQ(server.GetCameraCount(), c.kept) << c.wire;
    }
    EXPECT_EQ(client.host.Cameras().size(), 4u);   // built once, by the first reply

    Feed(server, SystemInfo(0x23, 4, 3, 20));
    Feed(server, Reply(116, {0, 3, 16, 2}));
    const int mapA[16] = {0, 3, 16, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    const int mapB[16] = {0, -1, 3, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(server.GetChannelMap(0, i), mapA[i]) << i;
        EXPECT_EQ(server.GetChannelMap(1, i), mapB[i]) << i;
    }
    // A map running far past 16 positions, values beyond every camera.
    Feed(server, Reply(116, std::vector<std::uint8_t>(300, 0xC8)));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(server.GetChannelMap(0, i), 16);
        EXPECT_EQ(server.GetChannelMap(1, i), -1);
    }
    Feed(server, Reply(115, {}));
    EXPECT_EQ(server.GetChannelMap(0, 7), 7);
    EXPECT_EQ(server.GetChannelMap(1, 15), 15);

    // Channel types: a count of 255 with 24 type bytes fills the 20 kinds.
    std::vector<std::uint8_t> types = {255, 0, 0, 0};
    for (int i = 0; i < 24; ++i)
        types.push_back(std::uint8_t(4 + i % 4));
    Feed(server, Reply(153, types));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(server.GetChannelKind(i), i % 4 == 3 ? 0 : i % 4 + 1) << i;
    EXPECT_EQ(server.GetChannelKind(20), 0);
    Feed(server, Reply(153, {2, 0, 0, 0, 6}));   // two announced, one sent
    EXPECT_EQ(server.GetChannelKind(0), 3);
    EXPECT_EQ(server.GetChannelKind(1), 2);      // unchanged

    // PTZ replies address 16 channels.
    Feed(server, Reply(10, {3, 61, 0xFE}));
    Feed(server, Reply(10, {200, 61, 5}));
    Feed(server, Reply(10, {4, 62, 5}));
    EXPECT_EQ(server.GetPtzInfo(3), -2);
    EXPECT_EQ(server.GetPtzInfo(4), 0);

    // Every reply cut at every length: nothing is read past the packet.
    for (int command : {2, 7, 10, 16, 17, 18, 19, 27, 29, 32, 33, 34, 35, 43, 47, 67, 80, 81, 82, 103, 116, 153, 156})
        for (std::size_t n = 12; n < 40; ++n) {
            std::vector<std::uint8_t> p = Reply(command, std::vector<std::uint8_t>(n - 12, 0xFF), 0, 1);
            server.DispatchPacket(p.data(), int(p.size()));   // exactly n bytes on the heap
        }
    EXPECT_LE(server.GetCameraCount(), 16);
}

TEST(DispatchReplies, ChannelStatusWaitsForTheFirstCompleteReply) {
    Client client;
    VXNetServer server;
    Feed(server, Reply(2, Body(18, {{20, 0x01}})));   // rights without the three admin bits
    Feed(server, SystemInfo(0x23, 4, 3, 20));
    auto before = client.host.Cameras();
    ASSERT_EQ(before.size(), 4u);

    auto status = [](int complete) {
        return Reply(35, Body(31, {{14, 0x01}, {22, 0x05}, {24, 0x0D}, {26, 0x09}, {28, 0x08}, {30, 0x04}}), 0,
                     complete);
    };
    Feed(server, status(0));
    EXPECT_EQ(server.GetStatusCount(), 0);
    auto after = client.host.Cameras();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(after[i].updates, before[i].updates) << i;
    EXPECT_TRUE(client.host.Popups().empty());

    Feed(server, Reply(35, Body(31, {{24, 0x0F}}), 1, 1));   // failure status
    EXPECT_EQ(server.GetStatusCount(), 0);

    Feed(server, status(1));
    EXPECT_EQ(server.GetStatusCount(), 1);
    auto cams = client.host.Cameras();
    EXPECT_EQ(cams[0].state.on, 1);
    EXPECT_EQ(cams[0].state.video, 1);
    EXPECT_EQ(cams[0].state.motion, 1);
    EXPECT_EQ(cams[1].state.on, 0);
    EXPECT_EQ(cams[1].state.video, 1);   // a camera that is off keeps its picture
    EXPECT_EQ(cams[2].state.video, 0);
    EXPECT_EQ(cams[2].hidden, 1);
    EXPECT_EQ(cams[3].state.covert, 1);
    EXPECT_EQ(client.host.Popups(), (std::vector<int>{0, 1, 2, 3}));
    auto relays = client.host.Relays();
    EXPECT_EQ(relays[0], 1);
    EXPECT_EQ(relays[1], 0);
    EXPECT_EQ(relays[2], 1);

    Feed(server, status(0));   // after the first complete one, every status counts
    EXPECT_EQ(client.host.Popups().size(), 8u);
}

// The simulator sends hostile replies: short, counts beyond the tables,
// texts without their end. The login goes on and nothing is read outside.
TEST(DispatchLogin, MalformedRepliesDoNotBreakTheLogin) {
    for (const char* login : {"malformed = 43,29,35\n", "malformed = 7,47,116,153\nptz = PELCO\n"}) {
        SCOPED_TRACE(login);
        vxtest::DvrSim sim(Config("firmware = 3.20\n", login));
        Client client;
        VXNetServer server;
        DvrConnectInfo info = Record("127.0.0.1", sim.port());
        server.Init(nullptr, &info);
        ASSERT_EQ(client.manager.Connect(&server), 0);
        ASSERT_TRUE(WaitLoginAnswer(server));
        EXPECT_TRUE(server.IsConnected());
        EXPECT_EQ(server.GetStatusCount(), 1);
        EXPECT_LE(server.GetCameraCount(), 16);
        for (int i = 0; i < 16; ++i)
            EXPECT_LE(server.GetChannelMap(0, i), 16);
        client.manager.DisconnectAll();
    }
}

namespace {

// Windows that note which handler got which packet.
struct Calls {
    std::mutex mu;
    std::vector<std::string> seen;
    void Add(const std::string& who, const std::uint8_t* packet, const std::uint8_t* data, std::size_t offset) {
        std::lock_guard<std::mutex> lk(mu);
        seen.push_back(who + (data == packet + offset ? "" : " bad data"));
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lk(mu);
        return std::exchange(seen, {});
    }
};

struct View : CSearchView {
    View(Calls& c, std::string n) : calls(c), name(std::move(n)) {}
    void OnSearchData(const std::uint8_t* p, int, const std::uint8_t* d) override {
        calls.Add(name + " search b19=" + std::to_string(p[19]), p, d, 28);
    }
    void OnPlaybackFrame(const std::uint8_t* p, int) override { calls.Add(name + " frame", p, p, 0); }
    void OnStreamData(const std::uint8_t* p, int, const std::uint8_t* d) override { calls.Add(name + " stream", p, d, 36); }
    void OnDayList(const std::uint8_t* p, int, const std::uint8_t* d) override { calls.Add(name + " days", p, d, 36); }
    void OnTimeList(const std::uint8_t* p, int, const std::uint8_t* d) override { calls.Add(name + " times", p, d, 36); }
    void OnFrameIndex(const std::uint8_t* p, int, const std::uint8_t* d) override { calls.Add(name + " index", p, d, 36); }
    void OnFrameData(const std::uint8_t* p, int, const std::uint8_t* d) override { calls.Add(name + " data", p, d, 36); }
    Calls& calls;
    std::string name;
};

struct Multi : DetachedSearchMulti {
    explicit Multi(Calls& c) : calls(c) {}
    void OnSearchReply(const std::uint8_t* p, int, const std::uint8_t* d) override {
        calls.Add("multi b19=" + std::to_string(p[19]), p, d, 28);
    }
    Calls& calls;
};

struct Backup : DetachedBackupDlg {
    explicit Backup(Calls& c) : calls(c) {}
    void OnSearchData(const std::uint8_t* p, int, const std::uint8_t* d) override {
        calls.Add("backup search b19=" + std::to_string(p[19]), p, d, 28);
    }
    void OnBackupIndex(const std::uint8_t* p, int, const std::uint8_t* d) override { calls.Add("backup index", p, d, 36); }
    void OnBackupData(const std::uint8_t* p, int, const std::uint8_t* d) override { calls.Add("backup data", p, d, 36); }
    Calls& calls;
};

std::vector<std::uint8_t> SearchReply(int command, int requester, int kind) {
    return Reply(command, Body(24, {{12, 9}, {16, kind}, {19, 1}}), 0, requester);
}

std::vector<std::uint8_t> SearchData(int requestId, int tile) {
    std::vector<std::uint8_t> body(40, 0);
    body[0] = std::uint8_t(requestId);
    body[1] = std::uint8_t(requestId >> 8);
    return Reply(103, body, 0, tile);
}

} // namespace

struct Flags : SearchFlagTable {
    int GetSearchMode(int v) const override { return v >= 0 && v < kTileSearchViews ? on[v] : 0; }
    int on[kTileSearchViews] = {};
};

// Each packet reaches the one receiver its command, requester or request
// number, the recorder's device class and the views' search flags name, or
// none.
TEST(DispatchReplies, SearchPlaybackAndBackupRepliesAreRouted) {
    Calls calls;
    View tile5(calls, "view5"), tile6(calls, "view6"), tile79(calls, "view79"), shared(calls, "shared");
    Multi multi(calls);
    Backup backup(calls);
    Flags flags;
    RecordWindows& w = GetRecordWindows();
    w.tileViews[5] = &tile5;
    w.tileViews[6] = &tile6;
    w.tileViews[79] = &tile79;
    w.sharedView = &shared;
    w.searchMulti = &multi;
    w.backupDlg = &backup;
    w.searchFlags = &flags;
    flags.on[5] = 1;
    flags.on[79] = 1;   // tile 6 is bound but not searching

    vxtest::DvrSim sim(Config("device_class = 2\n"));
    {
        Client client;
        VXNetServer server;
        DvrConnectInfo info = Record("127.0.0.1", sim.port());
        server.Init(nullptr, &info);
        ASSERT_EQ(client.manager.Connect(&server), 0);
        ASSERT_TRUE(WaitLoginAnswer(server));
        ASSERT_EQ(server.GetDeviceClass(), 2);

        struct Case {
            int deviceClass;   // the system information fed first when it changes
            std::vector<std::uint8_t> packet;
            std::vector<std::string> seen;
        };
        const int models[3] = {0x23, 0x15, 0x16};
        const Case cases[] = {
            // Commands 32 and 33 by requester; 33 of kinds 18 and 19 to a view
            // or the backup list carries its part at 19.
            {2, SearchReply(32, 99, 18), {"multi b19=1"}},
            {2, SearchReply(33, 99, 18), {"multi b19=1"}},
            {2, SearchReply(33, 98, 18), {"backup search b19=1"}},
            {2, SearchReply(32, 98, 18), {"backup search b19=1"}},
            {2, SearchReply(32, 85, 18), {"shared search b19=1"}},
            {2, SearchReply(33, 85, 19), {"shared search b19=9"}},
            {2, SearchReply(32, 5, 18), {"view5 search b19=1"}},
            {2, SearchReply(33, 5, 18), {"view5 search b19=9"}},
            {2, SearchReply(33, 5, 19), {"view5 search b19=9"}},
            {2, SearchReply(33, 5, 17), {"view5 search b19=1"}},
            {2, SearchReply(33, 79, 18), {"view79 search b19=9"}},
            {2, SearchReply(32, 6, 18), {}},   // flag clear
            {2, SearchReply(33, 6, 18), {}},
            {2, SearchReply(32, 7, 18), {}},   // no view
            {2, SearchReply(32, 100, 18), {"backup search b19=1"}},
            {2, SearchReply(33, 100, 18), {"backup search b19=9"}},
            {2, SearchReply(32, 255, 12), {"backup search b19=1"}},
            {2, SearchReply(32, 80, 18), {"backup search b19=1"}},
            {2, SearchReply(32, 97, 18), {"backup search b19=1"}},
            {1, SearchReply(32, 5, 18), {"view5 search b19=1"}},
            {0, SearchReply(32, 6, 18), {}},
            {2, Reply(32, Body(10), 0, 99), {}},   // shorter than its payload offset
            // Command 67 by view index with its flag.
            {2, Reply(67, Body(10), 0, 5), {"view5 frame"}},
            {2, Reply(67, Body(10), 0, 6), {}},
            {2, Reply(67, Body(10), 0, 85), {}},
            {2, Reply(67, Body(10), 0, 200), {}},
            // Command 103 by request number for classes 1 and 2.
            {2, SearchData(105, 0), {"view5 index"}},
            {2, SearchData(205, 0), {"view5 data"}},
            {2, SearchData(179, 0), {"view79 index"}},
            {2, SearchData(106, 0), {}},
            {2, SearchData(206, 0), {}},
            {2, SearchData(185, 0), {"shared index"}},
            {2, SearchData(285, 0), {"shared data"}},
            {2, SearchData(300, 0), {"backup index"}},
            {2, SearchData(379, 0), {"backup index"}},
            {2, SearchData(400, 0), {"backup data"}},
            {2, SearchData(479, 0), {"backup data"}},
            {2, SearchData(180, 0), {}},
            {2, SearchData(380, 0), {}},
            {2, SearchData(480, 0), {}},
            {2, SearchData(500, 0), {}},
            {2, SearchData(99, 5), {}},
            {1, SearchData(105, 0), {"view5 days"}},
            {1, SearchData(205, 0), {"view5 times"}},
            {1, SearchData(106, 0), {}},
            {1, SearchData(185, 0), {"shared index"}},
            {1, SearchData(285, 0), {"shared data"}},
            {1, SearchData(310, 0), {"backup index"}},
            {1, SearchData(500, 0), {}},
            // Other classes by requester, a view with its flag only.
            {0, SearchData(105, 5), {"view5 stream"}},
            {0, SearchData(105, 6), {}},
            {0, SearchData(105, 85), {}},
            {0, SearchData(185, 99), {}},
            {0, SearchData(105, 200), {}},
            {2, Reply(103, Body(20), 0, 5), {}},   // shorter than its payload offset
        };
        int current = 2;
        for (const Case& c : cases) {
            SCOPED_TRACE(vxtest::toHex(c.packet));
            if (c.deviceClass != current) {
                Feed(server, SystemInfo(models[c.deviceClass], 4, 3, 20));
                ASSERT_EQ(server.GetDeviceClass(), c.deviceClass);
                current = c.deviceClass;
            }
            Feed(server, c.packet);
            EXPECT_EQ(calls.Take(), c.seen);
        }

        // Without the main window's flags no view gets anything.
        w.searchFlags = nullptr;
        Feed(server, SearchReply(32, 5, 18));
        Feed(server, SearchData(105, 5));
        EXPECT_TRUE(calls.Take().empty());
        w.searchFlags = &flags;

        server.Disconnect();
        Feed(server, SearchReply(32, 99, 18));
        Feed(server, SearchData(105, 5));
        Feed(server, Reply(67, Body(10), 0, 5));
        EXPECT_TRUE(calls.Take().empty());
    }
    w.tileViews[5] = nullptr;
    w.tileViews[6] = nullptr;
    w.tileViews[79] = nullptr;
    w.sharedView = nullptr;
    w.searchMulti = nullptr;
    w.backupDlg = nullptr;
    w.searchFlags = nullptr;
}

// Replies of the remote setup: quality table, disk status, choice lists,
// the file-transfer steps and the setup result.
TEST(DispatchReplies, SetupRepliesOfAConnectedRecorder) {
    vxtest::DvrSim sim(Config(""));
    Client client;
    VXNetServer server;
    DvrConnectInfo info = Record("127.0.0.1", sim.port());
    server.Init(nullptr, &info);
    ASSERT_EQ(client.manager.Connect(&server), 0);
    ASSERT_TRUE(WaitLoginAnswer(server));

    // Quality table: the highest level with a value, cut by the limit byte.
    struct Quality {
        std::initializer_list<std::pair<std::size_t, int>> set;
        int levels;
    };
    for (const Quality& q : {Quality{{{28 + 12 * 6, 1}}, 6}, Quality{{{28 + 12 * 6, 1}, {21, 3}}, 3},
                             Quality{{{28 + 12 * 14, 1}}, 9}, Quality{{}, 1}, Quality{{{28 + 12 * 6, 1}, {21, 7}}, 6}}) {
        Feed(server, Reply(82, Body(186, q.set), 0, 1));
        EXPECT_EQ(server.GetQualityLevels(), q.levels);
    }
    // A short disk status is kept as 208 bytes, the rest zero; list 1 follows.
    Feed(server, Reply(82, Body(10, {{21, 2}}), 0, 0));
    const auto disk = client.host.Disk();
    ASSERT_EQ(disk.size(), 208u);
    EXPECT_EQ(disk[6], 82);
    EXPECT_EQ(disk[21], 2);
    EXPECT_EQ(disk[200], 0);
    ASSERT_TRUE(WaitFor([&] { return sim.fromClient(80).size() == 1; }));
    EXPECT_EQ(sim.fromClient(80)[0].bytes[12], 1);

    // Choice lists: two entries; a count beyond 99 is cut; an entry that runs
    // past the packet ends the lists with the file request.
    Feed(server, Reply(81, {1, 2, 3, 'a', 'b', 'c', 1, 'x'}));
    EXPECT_EQ(server.GetChoiceList(1), (std::vector<std::string>{"abc", "x"}));
    std::vector<std::uint8_t> many = {2, 250};
    for (int i = 0; i < 250; ++i) {
        many.push_back(1);
        many.push_back(std::uint8_t('A' + i % 26));
    }
    Feed(server, Reply(81, many));
    EXPECT_EQ(server.GetChoiceList(2).size(), 99u);
    Feed(server, Reply(81, {3, 2, 1, 'q', 9, 'z'}));
    EXPECT_EQ(server.GetChoiceList(3), std::vector<std::string>{"q"});
    Feed(server, Reply(81, {9, 0}));   // no such list
    EXPECT_TRUE(server.GetChoiceList(9).empty());
    ASSERT_TRUE(WaitFor([&] { return sim.fromClient(15).size() == 2 && sim.fromClient(80).size() == 3; }));
    for (auto& p : sim.fromClient(15))
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.bytes.data()) + 21), "conf/setup.ini");

    // File steps: an announced small file gets a 512-byte chunk request; a
    // finished log asks for the next one.
    Feed(server, Reply(17, {10, 0, 0, 0, 0, 1, 0, 0}));
    Feed(server, Reply(16, {0x57, 0x04, 0, 0}));   // 1111
    ASSERT_TRUE(WaitFor([&] { return sim.fromClient(18).size() == 1 && sim.fromClient(15).size() == 3; }));
    const auto chunk = sim.fromClient(18)[0].bytes;
    EXPECT_EQ(vxtest::toHex(std::vector<std::uint8_t>(chunk.begin() + 12, chunk.end())),
              "0a0000000000000000020000");
    const auto next = sim.fromClient(15)[2].bytes;
    EXPECT_EQ(next[12] | next[13] << 8, 1112);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(next.data()) + 21), "zemalog.1");

    // Setup result and camera-name result.
    Feed(server, Reply(156, {}, 0));
    Feed(server, Reply(156, {}, 1));
    ASSERT_TRUE(WaitFor([&] { return sim.fromClient(26).size() == 1; }));
    EXPECT_EQ(sim.fromClient(26)[0].bytes[12], 7);
}

// A recorder flooding the engine thread with PTZ protocol replies (each
// once answered after a 100 ms pause) does not hold up the login of another
// recorder on the same thread. The login times go to the test output.
TEST(DispatchLogin, AFloodFromOneRecorderDoesNotHoldUpAnother) {
    vxtest::DvrSim quiet(Config("device_class = 2\n"));
    vxtest::DvrSim hostile(Config("device_class = 2\n") + "[hostile]\nptz_flood = 1000000\n");
    ASSERT_NE(quiet.port(), 0);
    ASSERT_NE(hostile.port(), 0);
    Client client;
    const auto loginMs = [&] {
        VXNetServer server;
        DvrConnectInfo info = Record("127.0.0.1", quiet.port());
        server.Init(nullptr, &info);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(client.manager.Connect(&server), 0);
        EXPECT_TRUE(WaitLoginAnswer(server));
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(server.GetStatusCount(), 1);
        client.manager.Disconnect(&server);
        return ms;
    };
    const auto median = [&] {
        std::vector<double> t{loginMs(), loginMs(), loginMs()};
        std::sort(t.begin(), t.end());
        return t[1];
    };
    const double normal = median();

    VXNetServer flooder;
    DvrConnectInfo info = Record("127.0.0.1", hostile.port());
    flooder.Init(nullptr, &info);
    ASSERT_EQ(client.manager.Connect(&flooder), 0);
    // The flood is under way once the client answered a PTZ protocol.
    ASSERT_TRUE(WaitFor([&] { return !hostile.fromClient(9).empty(); })) << hostile.log().substr(0, 3000);
    const double flooded = median();
    const bool stillFlooding = hostile.log().find("event hostile ptz") == std::string::npos;
    std::printf("[ figures  ] second recorder's login: %.1f ms normally, %.1f ms during the flood (%.2fx)%s\n", normal,
                flooded, flooded / normal, stillFlooding ? "" : " (the flood had ended)");
    EXPECT_TRUE(stillFlooding);
    EXPECT_LT(flooded, 1.5 * normal + 50.0) << "normal " << normal << " ms";
    client.manager.Disconnect(&flooder);
}

// Recorders that misbehave on purpose: absurd camera counts, a flood of
// channel status, a byte at a time, a reset in the login. The client keeps
// its counts in range, a second recorder on the same engine thread logs in
// meanwhile, and the hostile one disconnects without a hang. The times go
// to the test output.
TEST(DispatchLogin, HostileRecordersLeaveTheClientWhole) {
    struct Case {
        const char* hostile;
        int cameras;      // kept camera count; -1 when the login does not finish
        const char* event;   // a simulator line that shows the mode worked
    };
    const Case cases[] = {
        {"camera_count = -1", 0, nullptr},
        {"camera_count = 127", 16, nullptr},
        {"status_flood = 1000000", 4, "event hostile status 1000000"},
        {"slow_send = 1", 4, nullptr},
        {"reset_after = 3", -1, "event hostile reset 3"},
    };
    vxtest::DvrSim quiet(Config("device_class = 2\n"));
    ASSERT_NE(quiet.port(), 0);
    Client client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostile);
        vxtest::DvrSim sim(Config("device_class = 2\n") + "[hostile]\n" + c.hostile + "\n");
        ASSERT_NE(sim.port(), 0);
        VXNetServer server;
        DvrConnectInfo info = Record("127.0.0.1", sim.port());
        server.Init(nullptr, &info);
        const auto t0 = std::chrono::steady_clock::now();
        const auto since = [](std::chrono::steady_clock::time_point t) {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
        };
        const int counted = client.host.CountStartingWith("Number of camera");
        client.manager.Connect(&server);
        if (c.cameras >= 0) {
            EXPECT_TRUE(WaitLoginAnswer(server, 20000));
            // The system information is taken.
            EXPECT_TRUE(WaitFor([&] { return client.host.CountStartingWith("Number of camera") > counted; }, 20000));
            EXPECT_TRUE(server.IsConnected());
            EXPECT_EQ(server.GetCameraCount(), c.cameras);
        } else {
            EXPECT_TRUE(WaitFor([&] { return !server.IsConnected(); }, 10000)) << "the reset connection is closed";
        }
        const double loginMs = since(t0);
        for (int i = 0; i < 16; ++i)
            EXPECT_LE(server.GetChannelMap(0, i), 16);

        // Another recorder meanwhile.
        VXNetServer other;
        DvrConnectInfo otherInfo = Record("127.0.0.1", quiet.port());
        other.Init(nullptr, &otherInfo);
        const auto t1 = std::chrono::steady_clock::now();
        EXPECT_EQ(client.manager.Connect(&other), 0);
        EXPECT_TRUE(WaitLoginAnswer(other));
        EXPECT_EQ(other.GetStatusCount(), 1);
        const double otherMs = since(t1);
        client.manager.Disconnect(&other);
        const bool during = c.event && sim.log().find(c.event) == std::string::npos;
        if (c.event) {
            EXPECT_TRUE(sim.waitForLine(c.event, 60000)) << sim.log().substr(0, 2000);
        }

        const auto t2 = std::chrono::steady_clock::now();
        client.manager.Disconnect(&server);
        EXPECT_FALSE(server.IsConnected());
        std::printf("[ figures  ] %s: login %.0f ms, another recorder's login %.0f ms%s, disconnect %.0f ms\n",
                    c.hostile, loginMs, otherMs, during ? " (during the flood)" : "", since(t2));
    }
}
