// The connection manager: engine start, register, disconnect order, dropped
// packets, and connects, disconnects and look-ups from many threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "link/dvr_packet.h"
#include "tests/link/conn_support.h"
#include "tests/support/msgbox_recorder.h"

using conntest::Client;
using conntest::Record;
using conntest::SimConfig;
using conntest::WaitFor;
using conntest::WaitLoginAnswer;

namespace {
int ignoreControl(int, const std::uint8_t*, int) { return 1; }
} // namespace

TEST(NetManager, EngineFailureIsReportedAndTheEnginesStillExist) {
    NetEngineConfig other;
    NetEngineInitConfig(&other);
    other.control = ignoreControl;
    ASSERT_EQ(NetEngineInit(&other), 1);   // the engine is taken: Init cannot start it

    vxtest::DialogRecorder dialogs;
    {
        NetManager manager;
        EXPECT_EQ(NetManager::Instance(), &manager);
        EXPECT_EQ(manager.Init(), -1);
        EXPECT_TRUE(dialogs.shown("Failure to init middleware", "Error"));
        EXPECT_NE(manager.GetLiveControl(), nullptr);
        EXPECT_NE(manager.GetLiveAudio(), nullptr);
    }
    EXPECT_EQ(NetManager::Instance(), nullptr);
    EXPECT_EQ(NetEngineShutdown(), 1);

    NetManager manager;
    EXPECT_EQ(manager.Init(), 0);
    EXPECT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(NetEngineShutdown(), 1);
}

// DisconnectAll takes the connections in the order they connected and
// empties the list, also when one of them had already gone.
TEST(NetManager, DisconnectAllGoesInConnectionOrder) {
    vxtest::DvrSim sim(SimConfig());
    Client client;
    VXNetServer a, b, c;
    client.host.Name(a, "A");
    client.host.Name(b, "B");
    client.host.Name(c, "C");
    VXNetServer* servers[] = {&b, &a, &c};   // connect order B, A, C
    DvrConnectInfo info = Record("127.0.0.1", sim.port());
    for (VXNetServer* s : servers) {
        s->Init(nullptr, &info);
        ASSERT_EQ(client.manager.Connect(s), 0);
    }
    for (VXNetServer* s : servers)
        ASSERT_TRUE(WaitLoginAnswer(*s));
    ASSERT_EQ(client.manager.GetServerList(), (std::vector<VXNetServer*>{&b, &a, &c}));

    EXPECT_EQ(c.Disconnect(), 0);   // directly, first
    client.manager.DisconnectAll();
    EXPECT_TRUE(client.manager.GetServerList().empty());
    for (VXNetServer* s : servers)
        EXPECT_FALSE(s->IsConnected());
    EXPECT_EQ(client.host.LinesWith("Disconnect"), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(sim.fromClient(60).size(), 3u);
}

// After a disconnect through the manager its peer index finds nothing, and
// what the engine still delivers for it reaches no connection.
TEST(NetManager, PacketForADisconnectedPeerIsDropped) {
    vxtest::DvrSim sim(SimConfig("rights = 3\n"));
    Client client;
    VXNetServer server;
    DvrConnectInfo info = Record("127.0.0.1", sim.port());
    server.Init(nullptr, &info);
    ASSERT_EQ(client.manager.Connect(&server), 0);
    ASSERT_TRUE(WaitLoginAnswer(server));
    const int peer = server.GetPeerIndex();
    ASSERT_EQ(server.GetLoginResult(), 3);

    client.manager.Disconnect(&server);
    EXPECT_EQ(client.manager.FindServer(peer), nullptr);
    EXPECT_EQ(client.manager.FindServer(57), nullptr);   // never registered

    // A login reply with other rights would change the connection.
    std::vector<std::uint8_t> reply = vxtest::fromHex(
        "00 00 00 1A 00 A1 02 00 00 1E 00 00 00 00 00 00 00 00 00 00 05 00 0F 00 0F 00 0F 00 0F 00");
    EXPECT_EQ(NetManager::OnEnginePacket(peer, reply.data(), int(reply.size())), -1);
    const std::uint8_t ended[4] = {1, 0xFF, 0, 1};
    EXPECT_EQ(NetManager::OnEngineControl(peer, ended, 4), -1);
    EXPECT_EQ(NetManager::OnEngineEvent(peer, 0, 0, 0), -1);
    EXPECT_EQ(server.GetLoginResult(), 3);
}

// Connects, disconnects and look-ups from several threads at once, some of
// them on one shared connection; run under ThreadSanitizer as well.
TEST(NetManager, ConnectDisconnectAndFindServerFromManyThreads) {
    setenv("VX_TIME_SCALE", "0.05", 1);
    vx::reloadTimeScaleForTests();
    vxtest::DvrSim sim(SimConfig());
    Client client;
    DvrConnectInfo info = Record("127.0.0.1", sim.port());
    constexpr int kOwners = 5, kRounds = 4;
    VXNetServer owned[kOwners];
    VXNetServer shared;
    for (auto& s : owned)
        s.Init(nullptr, &info);
    shared.Init(nullptr, &info);

    std::atomic<int> running{kOwners + 2};
    std::atomic<int> found{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kOwners; ++t)
        threads.emplace_back([&, t] {
            VXNetServer& s = owned[t];
            for (int round = 0; round < kRounds; ++round) {
                if (client.manager.Connect(&s) != 0)
                    continue;
                int result = 0, count = 0;
                for (int i = 0; i < 2000 && !(result > 0 && count > 0); ++i) {
                    s.GetLoginState(&result, &count);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                if (client.manager.FindServer(s.GetPeerIndex()) == &s)
                    ++found;
                client.manager.Disconnect(&s);
            }
            --running;
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                client.manager.Connect(&shared);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                client.manager.Disconnect(&shared);
            }
            --running;
        });
    threads.emplace_back([&] {
        std::mt19937 rng(7);
        while (!stop) {
            if (VXNetServer* s = client.manager.FindServer(int(rng() % 100)))
                (void)s->IsConnected();
            (void)client.manager.GetServerList();
        }
    });
    // The workers post window work here; keep it flowing.
    ASSERT_TRUE(WaitFor([&] { return running == 0; }, 60000));
    stop = true;
    for (auto& th : threads)
        th.join();
    vx::PumpMessages();
    EXPECT_EQ(found, kOwners * kRounds);
    for (auto& s : owned)
        EXPECT_FALSE(s.IsConnected());
    client.manager.DisconnectAll();
    EXPECT_FALSE(shared.IsConnected());
    EXPECT_TRUE(client.manager.GetServerList().empty());
}
