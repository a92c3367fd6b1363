// The recorder connection against the recorder simulator: connect, login,
// refusals, disconnect, the DDNS fallback, the login prompt, web-CGI slots.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "link/cgi_link.h"
#include "platform/uithread.h"
#include "tests/link/conn_support.h"
#include "tests/support/msgbox_recorder.h"

using conntest::Client;
using conntest::Record;
using conntest::SimConfig;
using conntest::WaitFor;
using conntest::WaitLoginAnswer;

namespace {

// Keeps the order in which the simulator recorded the packets and leaves out its own replies, so a
// test can compare the whole request sequence at once.
std::vector<int> commandsFromClient(const vxtest::DvrSim& sim) {
    std::vector<int> out;
    for (auto& p : sim.packets())
        if (p.fromClient)
            out.push_back(p.command);
    return out;
}

// Counts whole seconds from the calendar date, so two times can be subtracted across midnight or a
// month's end: 23:59:58 and 00:00:01 on the next day differ by 3. Milliseconds are ignored.
std::int64_t secondsOf(const vx::SYSTEMTIME& t) {
    using namespace std::chrono;
    const sys_days date{year{t.wYear} / month{t.wMonth} / day{t.wDay}};
    return date.time_since_epoch().count() * 86400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
}

// Setting the variable is not enough by itself; the reload makes the platform layer take up the
// new value. The environment belongs to the whole process, not to one test.
void useTimeScale(const char* scale) {
    setenv("VX_TIME_SCALE", scale, 1);
    vx::reloadTimeScaleForTests();
}

} // namespace

TEST(DvrConnectInfo, BytesAreFieldByField) {
    // The address is longer than its field on purpose, and the port has two different bytes, so
    // that cutting and byte order can both be seen.
    DvrConnectInfo info = Record(std::string(300, 'a'), 0x1F90, "admin", "pw", 1);
    std::uint8_t b[kDvrConnectInfoSize];
    info.ToBytes(b);
    EXPECT_EQ(b[258], 'a');
    EXPECT_EQ(b[259], 0);   // cut to 259 bytes
    // Numbers are stored low byte first: 0x1F90 gives 0x90, then 0x1F. The text fields start at 0,
    // 262 and 522 and take 260 bytes each, with the port at 260 and the model type at 782.
    EXPECT_EQ(b[260], 0x90);
    EXPECT_EQ(b[261], 0x1F);
    EXPECT_EQ(std::memcmp(b + 262, "admin\0", 6), 0);
    EXPECT_EQ(std::memcmp(b + 522, "pw\0", 3), 0);
    EXPECT_EQ(b[782], 1);
    EXPECT_EQ(b[783], 0);

    DvrConnectInfo back;
    // A buffer one byte too short is refused as a whole.
    EXPECT_FALSE(DvrConnectInfo::FromBytes(b, kDvrConnectInfoSize - 1, &back));
    b[600] = 'x';   // a password without its zero
    // Fills the whole password field so that no zero ends it. FromBytes must then put one in the
    // last place itself, which leaves kDvrTextField - 1 characters and keeps strlen inside the
    // field.
    std::memset(b + 522, 'p', kDvrTextField);
    ASSERT_TRUE(DvrConnectInfo::FromBytes(b, kDvrConnectInfoSize, &back));
    EXPECT_EQ(back.port, 0x1F90);
    EXPECT_EQ(back.modelType, 1);
    EXPECT_EQ(std::string(back.id), "admin");
    EXPECT_EQ(std::strlen(back.password), kDvrTextField - 1);
}

// The login road ends logged in: the result is the rights byte, the status
// count 1; the requests follow the firmware.
TEST(VXNetServer, LoginAcceptedReachesLoggedInState) {
    // The two cases differ in one request: firmware 3.12 is also sent command 153, between 115 and
    // 46. The pair 135 and 6 comes four times because the simulated recorder has four cameras.
    struct Case {
        const char* firmware;
        std::vector<int> commands;
    };
    // Per camera stream control (135) and PTZ information (6), then the channel map (115).
    for (const Case& c : {Case{"3.10", {1, 42, 28, 135, 6, 135, 6, 135, 6, 135, 6, 115, 46, 34}},
                          Case{"3.12", {1, 42, 28, 135, 6, 135, 6, 135, 6, 135, 6, 115, 153, 46, 34}}}) {
        SCOPED_TRACE(c.firmware);
        vxtest::DvrSim sim(SimConfig(std::string("rights = 3\nfirmware = ") + c.firmware + "\n"));
        ASSERT_NE(sim.port(), 0);
        Client client;
        VXNetServer server;
        DvrConnectInfo info = Record("127.0.0.1", sim.port());
        server.Init(nullptr, &info);
        ASSERT_EQ(client.manager.Connect(&server), 0);
        EXPECT_TRUE(server.IsConnected());
        // The peer index is the key under which the manager finds the connection again.
        EXPECT_EQ(client.manager.FindServer(server.GetPeerIndex()), &server);
        ASSERT_TRUE(WaitLoginAnswer(server));
        int result = 0, count = 0;
        server.GetLoginState(&result, &count);
        // The 3 is the rights value written into the simulator's configuration above, passed
        // through as the login result.
        EXPECT_EQ(result, 3);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(server.GetResolvedAddress(), "127.0.0.1");
        EXPECT_EQ(server.GetCameraCount(), 4);
        // Four cameras set bits 0 to 3 of the mask.
        EXPECT_EQ(server.GetLiveMask(), 0x000F);
        EXPECT_EQ(commandsFromClient(sim), c.commands);
        // The simulator's clock is this PC's.
        vx::SYSTEMTIME dvr{}, pc{};
        server.GetDvrTime(&dvr);
        vx::GetLocalTime(&pc);
        // Five seconds leave room for the time between the recorder's answer and this reading.
        EXPECT_LE(std::abs(secondsOf(dvr) - secondsOf(pc)), 5);
        EXPECT_EQ(dvr.wDayOfWeek, pc.wDayOfWeek);
        // The server and simulator are locals of the loop body, so the connection is ended before
        // they are destroyed and the next case starts afresh.
        client.manager.DisconnectAll();
    }
}

TEST(VXNetServer, WrongPasswordGivesRefusal) {
    vxtest::DvrSim sim(SimConfig());
    Client client;
    VXNetServer server;
    DvrConnectInfo info = Record("127.0.0.1", sim.port(), "admin", "4321");
    server.Init(nullptr, &info);
    ASSERT_EQ(client.manager.Connect(&server), 0);
    ASSERT_TRUE(WaitLoginAnswer(server));
    int result = 0, count = 0;
    server.GetLoginState(&result, &count);
    // A refused password gives -1 and leaves the status count at 0, while an accepted login gives
    // a positive result and a count of 1.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(count, 0);
    // The refusal leaves the connection as it is, for the connect worker.
    EXPECT_TRUE(server.IsConnected());
    EXPECT_TRUE(sim.waitForLine("event login refused"));
}

// Too many clients: the recorder refuses the peer, the connection learns -2
// and disconnects itself; the first client stays.
TEST(VXNetServer, ExcessiveConnectedRefusalDisconnects) {
    vxtest::DvrSim sim(SimConfig("max_clients = 1\n"));
    Client client;
    VXNetServer first, second;
    DvrConnectInfo info = Record("127.0.0.1", sim.port());
    first.Init(nullptr, &info);
    second.Init(nullptr, &info);
    ASSERT_EQ(client.manager.Connect(&first), 0);
    ASSERT_TRUE(WaitLoginAnswer(first));
    // Connect still succeeds for the second client, because the refusal arrives after the
    // connection is made; that is why the test then waits for it to drop.
    ASSERT_EQ(client.manager.Connect(&second), 0);
    // The index must be read now: disconnecting sets it back to 0, and the old number is needed to
    // show that the manager no longer knows this peer.
    const int peer = second.GetPeerIndex();
    ASSERT_TRUE(WaitFor([&] { return !second.IsConnected(); }));
    EXPECT_EQ(second.GetLoginResult(), -2);
    EXPECT_EQ(client.manager.FindServer(peer), nullptr);
    EXPECT_TRUE(sim.waitForLine("event refused excessive"));
    EXPECT_TRUE(first.IsConnected());
    EXPECT_GT(first.GetLoginResult(), 0);
    auto list = client.manager.GetServerList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], &first);
}

// Disconnect sends command 60, then the engine closes the peer with its
// notice; ptz.ini keeps the tours; a second disconnect sends nothing.
TEST(VXNetServer, DisconnectSendsCommand60ThenTheEngineNotice) {
    vxtest::DvrSim sim(SimConfig());
    Client client;
    VXNetServer server;
    // The name decides the folder in which ptz.ini is written, as the path further down shows.
    client.host.Name(server, "Front door");
    DvrConnectInfo info = Record("127.0.0.1", sim.port());
    server.Init(nullptr, &info);
    ASSERT_EQ(client.manager.Connect(&server), 0);
    ASSERT_TRUE(WaitLoginAnswer(server));
    // Tour 2 gets start 3, end 5 and interval 7, three different values, so that mixed-up keys in
    // the file would be noticed.
    server.SetTour(2, 3, 5, 7);

    EXPECT_EQ(server.Disconnect(), 0);
    EXPECT_FALSE(server.IsConnected());
    EXPECT_EQ(server.GetPeerIndex(), 0);
    int result = 0, count = 0;
    server.GetLoginState(&result, &count);
    EXPECT_EQ(result, 7);   // kept until the next connect
    ASSERT_TRUE(sim.waitForLine("event close disconnect notice 0"));
    auto bye = sim.fromClient(60);
    ASSERT_EQ(bye.size(), 1u);
    // Sixteen bytes in all: the leading 0c is the 12 that follow, 3c is command 60, and 10 is the
    // total of 16.
    EXPECT_EQ(vxtest::toHex(bye[0].bytes), "0000000c00a13c000010000000000000");
    const std::string log = sim.log();
    // A missing first line would make find return npos, the largest value, so this comparison
    // fails for an absent event as well as for a wrong order.
    EXPECT_LT(log.find("event client disconnect"), log.find("event close disconnect notice 0"));

    EXPECT_EQ(server.Disconnect(), E_FAIL);
    EXPECT_EQ(sim.fromClient(60).size(), 1u);

    const std::string ini = vxtest::sandbox().programDir + "/BACKUP/Config/Front door/ptz.ini";
    // Python's own parser reads the file, with key case kept. All 16 tours need their three keys,
    // tour 2 the values set above, and the untouched tour 0 the defaults 1, 1 and 5. A missing
    // file or section raises an error and so also gives a non-zero exit.
    const std::string check =
        "import configparser,sys\n"
        "c=configparser.ConfigParser()\n"
        "c.optionxform=str\n"
        "c.read(sys.argv[1])\n"
        "s=c['PTZ Conf']\n"
        "ok=all(k+str(i) in s for i in range(16) for k in ('TourStart','TourEnd','TourInterval'))\n"
        "ok=ok and (s['TourStart2'],s['TourEnd2'],s['TourInterval2'])==('3','5','7')\n"
        "ok=ok and (s['TourStart0'],s['TourEnd0'],s['TourInterval0'])==('1','1','5')\n"
        "sys.exit(0 if ok else 1)\n";
    const std::string script = vxtest::writeFile("check_ptz.py", check);
    // The quotes are needed because the folder name contains a space.
    EXPECT_EQ(std::system(("python3 '" + script + "' '" + ini + "'").c_str()), 0);

    // The tours come back with the next connect.
    server.SetTour(2, 1, 1, 5);
    ASSERT_EQ(client.manager.Connect(&server), 0);
    EXPECT_EQ(server.GetTourStart(2), 3);
    EXPECT_EQ(server.GetTourInterval(2), 7);
}

TEST(VXNetServer, DisconnectOfUnconnectedSendsNothing) {
    vxtest::DvrSim sim(SimConfig());
    Client client;
    VXNetServer server;
    EXPECT_EQ(server.Disconnect(), E_FAIL);
    EXPECT_EQ(server.SendLogin(), -1);
    // Waits 200 ms for a connection that must not come; both calls have to fail without reaching
    // the recorder.
    EXPECT_FALSE(sim.waitForLine("event connect", 200));
}

// A recorder that never completes the handshake fails after the engine's
// connect time-out, and nothing stays registered.
TEST(VXNetServer, RecorderThatNeverAnswersFailsAfterTheTimeOut) {
    vxtest::DvrSim sim(SimConfig("answer = never\n"));
    ASSERT_NE(sim.port(), 0);
    Client client;
    VXNetServer server;
    DvrConnectInfo info = Record("127.0.0.1", sim.port());
    server.Init(nullptr, &info);
    const auto start = std::chrono::steady_clock::now();
    // Connect blocks until the engine gives up, so the time around this call is the time-out
    // itself. The bounds are wide, to tell it from an immediate refusal and from a hang.
    EXPECT_EQ(client.manager.Connect(&server), E_FAIL);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(500));   // a time-out, not a refusal
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_FALSE(server.IsConnected());
    EXPECT_TRUE(client.manager.GetServerList().empty());
}

TEST(VXNetServer, DdnsNameIsRetriedOnceWithTheAlternativeDomain) {
    vxtest::DvrSim sim(SimConfig());
    Client client;
    std::mutex mu;
    std::vector<std::string> asked;
    // The resolver is shared by all connections. This one knows just the alternative name and
    // notes each question, under a lock in case a lookup runs on another thread.
    VXNetServer::SetAddressResolver([&](const std::string& name) {
        std::lock_guard<std::mutex> lk(mu);
        asked.push_back(name);
        return name == "CAM.ddns2.vtx-dvr.example" ? std::string("127.0.0.1") : std::string();
    });
    struct Case {
        const char* address;
        int result;
        std::vector<std::string> lookups;
    };
    // The first name shows that the domain is matched whatever its case and that the host part is
    // carried over unchanged. The second lies in a different domain, so it is looked up once and
    // fails.
    const Case cases[] = {
        {"CAM.DDNS.VTX-DVR.EXAMPLE", 0, {"CAM.DDNS.VTX-DVR.EXAMPLE", "CAM.ddns2.vtx-dvr.example"}},
        {"cam.other.example", E_FAIL, {"cam.other.example"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        {
            std::lock_guard<std::mutex> lk(mu);
            asked.clear();
        }
        VXNetServer server;
        DvrConnectInfo info = Record(c.address, sim.port());
        server.Init(nullptr, &info);
        // Called on the server directly, without the manager, so the lookups recorded belong to
        // this one connection attempt.
        EXPECT_EQ(server.ConnectDvr(), c.result);
        {
            std::lock_guard<std::mutex> lk(mu);
            EXPECT_EQ(asked, c.lookups);
        }
        if (c.result == 0) {
            EXPECT_EQ(server.GetResolvedAddress(), "127.0.0.1");
            EXPECT_EQ(server.Disconnect(), 0);
        }
    }
    // The resolver refers to locals of this test and must be taken out before they go. The name
    // tried next has the known domain in the middle, not at its end, and so gets no alternative.
    VXNetServer::SetAddressResolver({});
    EXPECT_EQ(VXNetServer::DdnsFallback("x.ddns.vtx-dvr.example.org"), "");
}

// With no password stored the prompt asks for it, on the UI thread even when
// the connect runs on a worker; Cancel sends nothing.
TEST(VXNetServer, LoginPromptWhenNoPasswordIsStored) {
    vxtest::DvrSim sim(SimConfig());
    Client client;
    vxtest::DialogRecorder dialogs;
    // Atomic because the prompt handler may run on another thread than the test body, which
    // changes the answer between the two attempts.
    std::atomic<int> answer{vx::IDCANCEL};
    std::atomic<bool> onUiThread{false};
    dialogs.onPrompt([&](vx::dialogs::Request& r) {
        onUiThread = vx::ui::isUiThread();
        if (answer == vx::IDOK && r.values.size() == 2)
            r.values[1] = "1234";
        return answer.load();
    });
    VXNetServer server;
    // "NULLDATA" is the stored text that stands for no password, so it must lead to the prompt and
    // not be sent as a password.
    DvrConnectInfo info = Record("127.0.0.1", sim.port(), "admin", "NULLDATA");
    server.Init(nullptr, &info);

    EXPECT_EQ(client.manager.Connect(&server), E_FAIL);
    auto asked = dialogs.requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, vx::dialogs::kPrompt);
    EXPECT_EQ(asked[0].caption, "Login - 127.0.0.1");
    ASSERT_EQ(asked[0].values.size(), 2u);
    EXPECT_EQ(asked[0].values[0], "admin");
    EXPECT_EQ(asked[0].values[1], "");
    EXPECT_FALSE(sim.waitForLine("event connect", 300));

    answer = vx::IDOK;
    // Starts at 1, which is neither success nor E_FAIL, so the later check proves that the worker
    // stored its result.
    std::atomic<int> connected{1};
    std::thread worker([&] { connected = client.manager.Connect(&server); });
    ASSERT_TRUE(WaitFor([&] { return dialogs.requests().size() == 2; }));
    worker.join();
    EXPECT_EQ(connected, 0);
    // The flag holds the value from the latest prompt, the one raised by the worker's Connect, so
    // it shows that the question was moved to the UI thread.
    EXPECT_TRUE(onUiThread);
    ASSERT_TRUE(WaitLoginAnswer(server));
    EXPECT_GT(server.GetLoginResult(), 0);
    // The typed password serves this login alone; the record keeps its marker, so a later connect
    // has to ask again.
    EXPECT_EQ(std::string(server.GetDvrInfo().password), "NULLDATA");   // the record stays
}

namespace {

// A web-CGI link that opens at once and records its closes.
struct FakeLink : CCgiLink {
    using CCgiLink::CCgiLink;
    // Shared counters, because the links are created through the factory and the test has no
    // object of its own to ask.
    static inline std::atomic<int> opens{0};
    static inline std::atomic<int> closes{0};
    // Succeeds for any port text that ParsePort accepts, without touching the network, and sets
    // state to 1 or -1 along with the return value.
    int Open(const char*, const char* port, const char*, const char*, int) override {
        ++opens;
        open_ = ParsePort(port, nullptr);
        state = open_ ? 1 : -1;
        return open_ ? 0 : -1;
    }
    void Close(int) override {
        // Counts each call, even on a link that is not open.
        ++closes;
        open_ = false;
    }
    int IsOpen() override { return open_ ? 1 : 0; }
    bool open_ = false;
};

CCgiLink* makeFakeLink(VXNetServer* owner) { return new FakeLink(owner); }

} // namespace

TEST(VXNetServer, WebCgiRecordersTakePseudoSlots) {
    // Shrinks the waits scaled by the platform layer to a hundredth, to keep the test short.
    useTimeScale("0.01");
    Client client;
    CCgiLink::SetFactory(makeFakeLink);
    // Model type 1 makes this a web-CGI recorder; no simulator runs in this test, as the fake
    // links stand in for the connection.
    DvrConnectInfo info = Record("127.0.0.1", 8080, "admin", "1234", 1);

    VXNetServer web;
    web.Init(nullptr, &info);
    ASSERT_EQ(client.manager.Connect(&web), 0);
    // Peer indexes of such recorders are 100 plus the slot, so slot 0 gives 100.
    EXPECT_EQ(web.GetPeerIndex(), 100);
    EXPECT_EQ(web.GetDeviceClass(), 3);
    int result = 0, count = 0;
    web.GetLoginState(&result, &count);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(client.manager.FindServer(100), &web);
    EXPECT_EQ(web.GetControlLink()->mode, CCgiLink::Control);
    EXPECT_EQ(client.manager.TakePseudoSlot(), 1);   // slot 0 is the recorder's
    // Release takes the peer index and not the slot number: 101 gives back slot 1, which was taken
    // just above.
    client.manager.ReleasePseudoSlot(101);
    client.manager.Disconnect(&web);
    EXPECT_FALSE(web.IsConnected());
    EXPECT_EQ(web.GetLiveLink()->IsOpen(), 0);
    EXPECT_EQ(web.GetControlLink()->IsOpen(), 0);

    // All 100 slots taken: the 101st fails with its links closed.
    for (int i = 0; i < kPseudoSlots; ++i)
        ASSERT_EQ(client.manager.TakePseudoSlot(), i);
    VXNetServer extra;
    extra.Init(nullptr, &info);
    // Earlier closes are in the counter too, so the failed connect is judged by the increase.
    const int closesBefore = FakeLink::closes;
    EXPECT_EQ(client.manager.Connect(&extra), E_FAIL);
    EXPECT_FALSE(extra.IsConnected());
    ASSERT_NE(extra.GetLiveLink(), nullptr);
    EXPECT_EQ(extra.GetLiveLink()->IsOpen(), 0);
    EXPECT_GT(FakeLink::closes, closesBefore);
    EXPECT_TRUE(client.manager.GetServerList().empty());
    // Puts the factory back, so that later tests do not get fake links.
    CCgiLink::SetFactory(nullptr);
}

TEST(CCgiLink, PortTextMustBeOneTo65535) {
    std::uint16_t port = 0;
    EXPECT_TRUE(CCgiLink::ParsePort("65535", &port));
    EXPECT_EQ(port, 65535);
    // Besides values out of range, this covers text that a lenient parser would let through: 65536
    // would wrap to 0 in 16 bits and 70000 to 4464, "80x" has a tail, and " 80" a leading space.
    for (const char* bad : {"", "0", "65536", "70000", "-1", "80x", " 80"})
        EXPECT_FALSE(CCgiLink::ParsePort(bad, &port)) << bad;
}
