// The socket engine against hand-made Python peers on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "link/net_engine.h"
#include "platform/socket.h"
#include "tests/support/dvrsim.h"
#include "tests/support/sandbox.h"

using vxtest::fromHex;
using vxtest::toHex;
using vxtest::waitUntil;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Runs the socket engine over loopback connections to Python peers and checks both ends: what the
// engine hands to its callbacks and what a peer writes to its log. The callbacks store copies
// under g_mutex, and tests read snapshots of them, mostly after waitUntil or engineBarrier because
// delivery is asynchronous. Fixture tests begin with a running engine and empty lists; the others
// manage their own state. A message starts with a big-endian four-byte length, which leaves out
// those four bytes, and a two-byte type, so 20 bytes in all carry length 16.
struct Seen {
    int peer;
    Bytes bytes;
    long pass = 0;   // the engine's pass that handed it on
};

// Never reset between tests, so only equality of two recorded values means anything, not the value
// itself.
std::atomic<long> g_passes{0};
int countPass() {
    ++g_passes;
    return -1;
}

std::mutex g_mutex;
std::vector<Seen> g_control;
std::vector<Seen> g_packets;

// Copies the record under the lock, so a test can read the list from its own thread while the
// engine keeps running. Records not tied to a connection, such as port reports, arrive with peer
// -1.
int onControl(int peer, const std::uint8_t* rec, int len) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_control.push_back({peer, Bytes(rec, rec + len)});
    return 1;
}

// Stamps the message with the current pass count. That stays 0 until a test installs countPass as
// the pass hook.
int onPacket(int peer, std::uint8_t* msg, int len) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_packets.push_back({peer, Bytes(msg, msg + len), g_passes.load()});
    return 1;
}

std::vector<Seen> controlFor(int peer) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<Seen> out;
    for (auto& s : g_control)
        if (s.peer == peer)
            out.push_back(s);
    return out;
}

std::vector<Seen> packets() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_packets;
}

// The default limits fix the peer indexes the tests rely on: outgoing connections take 0 to 99,
// and the first accepted one gets 100.
int startEngine(int maxConnected = 100, int maxAccepted = 2) {
    NetEngineConfig cfg;
    NetEngineInitConfig(&cfg);
    cfg.maxConnected = maxConnected;
    cfg.maxAccepted = maxAccepted;
    cfg.control = onControl;
    cfg.packet = onPacket;
    return NetEngineInit(&cfg);
}

// Everything posted before it has been handled once its port report arrives.
void engineBarrier() {
    // Compares with the earlier count because reports from previous barriers stay in the list. A
    // failed ASSERT here leaves only this helper; the calling test goes on.
    std::size_t before = controlFor(-1).size();
    ASSERT_EQ(NetEnginePostCommand(kEngineCmdQueryPorts), 1);
    ASSERT_TRUE(waitUntil([&] { return controlFor(-1).size() > before; }));
}

// Counts this process's descriptors whose /proc link target starts with "socket:". Comparing the
// count before and after an engine run shows whether a socket was left open.
int openSockets() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d)) {
        char target[256] = {};
        std::string p = std::string("/proc/self/fd/") + e->d_name;
        // readlink does not terminate the string, so the returned length decides how much of the
        // buffer is used.
        ssize_t len = readlink(p.c_str(), target, sizeof target - 1);
        if (len > 0 && std::string(target, std::size_t(len)).rfind("socket:", 0) == 0)
            ++n;
    }
    closedir(d);
    return n;
}

// One run of tests/link/peers/engine_peer.py.
struct Peer {
    // The two paths must stay declared before proc and port. Members are initialised in
    // declaration order, and proc's initialiser calls args(), which reads both paths.
    std::string logPath = vxtest::sandboxPath("peer", ".log");
    std::string portPath = vxtest::sandboxPath("peer", ".port");
    vxtest::PythonProcess proc;
    int port;

    Peer(const std::string& scenario, std::vector<std::string> extra = {})
        : proc(vxtest::sourceDir() + "/tests/link/peers/engine_peer.py", args(scenario, extra)),
          port(proc.waitForPortFile(portPath)) {}

    std::vector<std::string> args(const std::string& scenario, std::vector<std::string> extra) {
        std::vector<std::string> a{"--scenario", scenario, "--port-file", portPath, "--log", logPath};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    // Reads the whole log again on each call, so waitLine sees lines the peer added since its last
    // poll.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(vxtest::readFile(logPath));
        std::string line;
        while (std::getline(in, line))
            out.push_back(line);
        return out;
    }
    bool waitLine(const std::string& line, int ms = 5000) const {
        return waitUntil([&] {
            for (auto& l : lines())
                if (l == line)
                    return true;
            return false;
        }, ms);
    }
    int connect() const { return NetEngineConnect("127.0.0.1", std::uint16_t(port)); }
};

// Builds the log line expected for a message given in hex: total size, decimal type, whether all
// body bytes are equal, and the full hex. For "0000000400110000" that is "msg 8 17 uniform
// 0000000400110000". The input needs at least the six prefix bytes.
std::string msgLine(const std::string& hex) {
    Bytes b = fromHex(hex);
    Bytes body(b.begin() + 6, b.end());
    bool uniform = true;
    for (auto c : body)
        uniform = uniform && c == body.front();
    std::ostringstream s;
    s << "msg " << b.size() << " " << ((b[4] << 8) | b[5]) << " " << (uniform ? "uniform" : "mixed")
      << " " << toHex(b);
    return s.str();
}

class NetEngineTest : public ::testing::Test {
protected:
    // The lists are emptied before the engine starts, so nothing from an earlier test can satisfy
    // a wait in this one.
    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_control.clear();
            g_packets.clear();
        }
        ASSERT_EQ(startEngine(), 1);
    }
    // Expects the engine to be still running, so a fixture test must not shut it down itself.
    void TearDown() override { EXPECT_EQ(NetEngineShutdown(), 1); }
};

} // namespace

TEST_F(NetEngineTest, SendWritesPrefixOnlyWhenLeftZeroAndRefusesOversize) {
    Peer peer("record");
    int idx = peer.connect();
    ASSERT_GE(idx, 0);

    // The first six bytes stay zero, which asks the engine to fill them in: 20 - 4 gives length
    // 0x10, followed by type 0x00a1.
    Bytes twenty(20, 0);
    for (int i = 6; i < 20; ++i)
        twenty[std::size_t(i)] = std::uint8_t(i);
    EXPECT_EQ(NetEngineSend(idx, twenty.data(), 20), 20);
    EXPECT_EQ(toHex(twenty).substr(0, 12), "0000001000a1");  // written in place

    // This prefix is already set, with length 6 for 10 bytes in all, and must reach the peer
    // unchanged.
    Bytes own = fromHex("00 00 00 06 00 A1 01 02 03 04");
    EXPECT_EQ(NetEngineSend(idx, own.data(), int(own.size())), int(own.size()));

    // The refused sends cover a message over the size limit, one shorter than the six-byte prefix,
    // and an index with no connection. None of them may show up in the peer's log.
    Bytes huge(70000, 0);
    EXPECT_EQ(NetEngineSend(idx, huge.data(), int(huge.size())), -1);
    Bytes tiny(5, 0);
    EXPECT_EQ(NetEngineSend(idx, tiny.data(), 5), -1);
    EXPECT_EQ(NetEngineSend(idx + 1, own.data(), int(own.size())), -1);

    NetEngineClose(idx);
    ASSERT_TRUE(peer.waitLine("eof"));
    // The third message is the closing notice the engine adds itself, type 0x11 with a zero body.
    std::vector<std::string> want{
        msgLine("0000001000a1060708090a0b0c0d0e0f10111213"),
        msgLine("0000000600a101020304"),
        msgLine("0000000400110000"),
        "eof",
    };
    EXPECT_EQ(peer.lines(), want);
}

TEST_F(NetEngineTest, CloseSendsNoticeReportsOnceAndIgnoresSecondClose) {
    Peer framed("record");
    Peer silent("record");
    int a = framed.connect();
    int b = silent.connect();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // An all-zero message makes the engine write the prefix, and that is what later earns this
    // peer its notice and its report.
    Bytes msg(12, 0);
    ASSERT_EQ(NetEngineSend(a, msg.data(), 12), 12);

    EXPECT_EQ(NetEngineClose(a), 1);
    ASSERT_TRUE(framed.waitLine("eof"));
    EXPECT_EQ(framed.lines().at(1), msgLine("0000000400110000"));
    ASSERT_TRUE(waitUntil([&] { return controlFor(a).size() == 1; }));
    EXPECT_EQ(controlFor(a)[0].bytes, (Bytes{1, 0, 0, 1}));

    // A repeated close still returns 1. The barrier after it gives a second report time to appear
    // before the count is checked.
    EXPECT_EQ(NetEngineClose(a), 1);
    engineBarrier();
    EXPECT_EQ(controlFor(a).size(), 1u);
    EXPECT_EQ(NetEngineSend(a, msg.data(), 12), -1);

    // A peer that never had an engine-written prefix gets no notice and no report.
    EXPECT_EQ(NetEngineClose(b), 1);
    ASSERT_TRUE(silent.waitLine("eof"));
    EXPECT_EQ(silent.lines(), std::vector<std::string>{"eof"});
    engineBarrier();
    EXPECT_TRUE(controlFor(b).empty());
}

TEST_F(NetEngineTest, MessageArrivingByteByByteIsDeliveredOnceWhole) {
    // Control messages of types 1 and 2 come first and are ignored.
    const std::string data = "0000000e00a1" "2a0000120000" "01020304aabb";
    // The leading bytes are two complete messages: length 2 with type 1 and no body, then length 4
    // with type 2 and body 0005. The engine has to step over both to find the start of the real
    // one.
    Peer peer("send", {"--hex", "0000000200010000000400020005" + data, "--pieces", "1"});
    int idx = peer.connect();
    ASSERT_GE(idx, 0);
    ASSERT_TRUE(waitUntil([] { return !packets().empty(); }));
    engineBarrier();
    auto got = packets();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].peer, idx);
    EXPECT_EQ(toHex(got[0].bytes), data);
    EXPECT_TRUE(controlFor(idx).empty());
}

// Many messages in one write are read in few receive calls, yet each pass
// hands on at most one message per peer, so one busy peer never holds up
// the others.
TEST_F(NetEngineTest, ABurstIsHandedOnOneMessagePerPeerPerPass) {
    NetEngineSetPassHook(countPass);
    // Removes the hook on every way out of the test, including a failed ASSERT, and does so before
    // TearDown stops the engine.
    struct Unhook {
        ~Unhook() { NetEngineSetPassHook(nullptr); }
    } unhook;
    auto burst = [](int fill, int count) {
        std::string hex;
        char b[8];
        for (int i = 0; i < count; ++i) {
            // Each message is 14 bytes: length 10, the type, then fill and sequence number
            // repeated four times. Byte 6 therefore names the sender and byte 7 the position in
            // its burst.
            hex += "0000000a00a1";
            std::snprintf(b, sizeof b, "%02x%02x", fill, i);
            for (int k = 0; k < 4; ++k)
                hex += b;
        }
        return hex;
    };
    Peer a("send", {"--hex", burst(0xA0, 60)});
    Peer b("send", {"--hex", burst(0xB0, 60)});
    const int ia = a.connect(), ib = b.connect();
    ASSERT_GE(ia, 0);
    ASSERT_GE(ib, 0);
    ASSERT_TRUE(waitUntil([] { return packets().size() >= 120; }));
    engineBarrier();
    const auto got = packets();
    ASSERT_EQ(got.size(), 120u);
    // Holds the next sequence number expected from each peer. The order is checked per peer, since
    // the two bursts may interleave freely.
    int next[2] = {0, 0};
    for (std::size_t i = 0; i < got.size(); ++i) {
        const int which = got[i].peer == ia ? 0 : 1;
        ASSERT_TRUE(got[i].peer == ia || got[i].peer == ib);
        ASSERT_EQ(got[i].bytes.size(), 14u);
        EXPECT_EQ(got[i].bytes[6], which == 0 ? 0xA0 : 0xB0);
        EXPECT_EQ(got[i].bytes[7], next[which]++) << "in order";
        // Compares with every earlier message, so a repeated peer and pass pair is found even when
        // the other peer's messages lie between.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(got[j].peer == got[i].peer && got[j].pass == got[i].pass)
                << "two messages of one peer in pass " << got[i].pass;
    }
    EXPECT_EQ(next[0], 60);
    EXPECT_EQ(next[1], 60);
}

TEST_F(NetEngineTest, LargestMessageIsDelivered) {
    // Length 0xfffc is 65532, and with its own four bytes that makes 65536, the same as 6 prefix
    // bytes plus 65530 of padding. One more, 65533, ends the connection in the next test.
    Peer peer("send", {"--hex", "0000fffc00a1", "--pad", "5a", "--pad-count", "65530"});
    ASSERT_GE(peer.connect(), 0);
    ASSERT_TRUE(waitUntil([] { return !packets().empty(); }));
    auto got = packets();
    ASSERT_EQ(got[0].bytes.size(), 65536u);
    EXPECT_EQ(got[0].bytes[65535], 0x5a);
}

TEST_F(NetEngineTest, EndingsGiveTheirControlRecords) {
    struct Case {
        const char* name;
        std::string hex;
        // When not 0, the peer sends this many bytes first and holds back the rest.
        int split;
        Bytes record;
    };
    const std::vector<Case> cases{
        {"length 0", "00000000", 0, {1, 0xFF, 0, 1}},
        {"top bit", "80000000", 0, {1, 0xFF, 0, 1}},
        {"length 65533", "0000fffd", 0, {1, 0xFF, 0, 1}},
        {"notice 0", "0000000400110000", 0, {1, 0xFF, 0, 1}},
        {"notice 1", "0000000400110001", 0, {1, 0xFD, 255, 1}},
        {"type 3", "0000000400030001", 0, {1, 0xFF, 0, 1}},
        {"type 99 at byte 6", "000000100063" "0102030405060708090a0b0c0d0e", 6, {1, 0xFF, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--hex", c.hex};
        if (c.split)
            args.insert(args.end(), {"--split", std::to_string(c.split)});
        Peer peer("send", args);
        int idx = peer.connect();
        ASSERT_GE(idx, 0);
        ASSERT_TRUE(waitUntil([&] { return !controlFor(idx).empty(); }));
        EXPECT_EQ(controlFor(idx)[0].bytes, c.record);
        // Six bytes hold just the length and type. The peer seeing the end before it sends the
        // remainder proves that the engine rejects the type without waiting for the body.
        if (c.split) {
            EXPECT_TRUE(peer.waitLine("eof-before-rest"));
        }
        // The next case may get the same peer index, and a record left over from this one would
        // end its wait at once.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_control.clear();
    }
    EXPECT_TRUE(packets().empty());
}

TEST_F(NetEngineTest, HundredPeersAreAllRead) {
    Peer peer("many", {"--count", "100"});
    std::vector<int> idx;
    for (int i = 0; i < 100; ++i) {
        idx.push_back(peer.connect());
        // Slots are handed out in ascending order, which lets the payload check below match peer i
        // with payload i.
        ASSERT_EQ(idx.back(), i);
    }
    EXPECT_EQ(peer.connect(), -1);  // no slot left
    ASSERT_TRUE(waitUntil([] { return packets().size() >= 100; }, 10000));
    // Starts at -1 so that a peer whose message never came fails the comparison, even peer 0.
    std::vector<int> payloadOf(100, -1);
    for (auto& p : packets()) {
        ASSERT_EQ(p.bytes.size(), 10u);
        ASSERT_GE(p.peer, 0);
        ASSERT_LT(p.peer, 100);
        payloadOf[std::size_t(p.peer)] = p.bytes[9];
    }
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(payloadOf[std::size_t(i)], i) << "peer " << i;
}

TEST_F(NetEngineTest, LargeMessagesFromSeveralThreadsStayWhole) {
    // The delayed reader lets the socket fill up, so that sends can meet a full buffer while four
    // threads compete for it.
    Peer peer("record", {"--read-delay", "300"});
    int idx = peer.connect();
    ASSERT_GE(idx, 0);
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([idx, t] {
            for (int i = 0; i < 10; ++i) {
                // The fill runs from 1 to 58 (3 * 16 + 9 + 1) and differs for each message. Bytes
                // of two messages mixed together would make the peer log "mixed".
                Bytes m(60000, std::uint8_t(t * 16 + i + 1));
                std::fill(m.begin(), m.begin() + 6, 0);
                int r;
                // A full socket drops the message (0); this caller tries again.
                while ((r = NetEngineSend(idx, m.data(), int(m.size()))) == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                // A failed ASSERT inside the lambda ends only this thread's sending; the line
                // count below then fails too.
                ASSERT_EQ(r, 60000);
            }
        });
    }
    for (auto& s : senders)
        s.join();
    NetEngineClose(idx);
    ASSERT_TRUE(peer.waitLine("eof", 10000));
    auto lines = peer.lines();
    // 4 threads times 10 messages, plus the closing notice and "eof".
    ASSERT_EQ(lines.size(), 42u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(lines[std::size_t(i)], "msg 60000 161 uniform");
}

TEST_F(NetEngineTest, ConnectFailures) {
    // The host must be a plain four-part address: a name, a fifth part and a null pointer each
    // give -1.
    EXPECT_EQ(NetEngineConnect("localhost", 80), -1);
    EXPECT_EQ(NetEngineConnect("127.0.0.1.5", 80), -1);
    EXPECT_EQ(NetEngineConnect(nullptr, 80), -1);

    // A port nobody listens on refuses at once.
    vx::net::Socket s = vx::net::OpenTcp();
    // Port 0 lets the system choose a free port. It is bound but never listened on, then released,
    // so a connect to it is refused.
    ASSERT_EQ(vx::net::Bind(s, "127.0.0.1", 0), 0);
    int closedPort = vx::net::LocalPort(s);
    vx::net::Close(s);
    EXPECT_EQ(NetEngineConnect("127.0.0.1", std::uint16_t(closedPort)), -1);

    // A listener whose accept queue is full drops the handshake: time-out.
    Peer silent("silent");
    int failures = 0;
    // How many connects the queue takes before it is full is not fixed, so up to four are tried
    // and the loop stops at the first failure.
    for (int i = 0; i < 4 && failures == 0; ++i)
        failures += silent.connect() < 0;
    EXPECT_EQ(failures, 1);
}

TEST_F(NetEngineTest, ListeningSideAcceptsAndReportsPorts) {
    // Borrows a free port number from the system and releases it, so that the engine can listen on
    // it.
    vx::net::Socket probe = vx::net::OpenTcp();
    ASSERT_EQ(vx::net::Bind(probe, "127.0.0.1", 0), 0);
    const int port = vx::net::LocalPort(probe);
    vx::net::Close(probe);

    ASSERT_EQ(NetEnginePostCommand(kEngineCmdOpenListen, std::uint16_t(port), 0), 1);
    engineBarrier();
    Bytes report = controlFor(-1).back().bytes;
    ASSERT_EQ(report.size(), std::size_t(kEnginePortReportSize));
    EXPECT_EQ(Bytes(report.begin(), report.begin() + 4), (Bytes{3, 0, 0, 1}));
    // The two port numbers follow a four-byte header and a pointer-sized field, at offset 12 where
    // pointers take 8 bytes. memcpy avoids an unaligned read. The second port was requested as 0
    // and is reported as 0xFFFF.
    std::uint16_t ports[2];
    std::memcpy(ports, report.data() + 4 + sizeof(const char*), 4);
    EXPECT_EQ(ports[0], port);
    EXPECT_EQ(ports[1], 0xFFFF);

    vx::net::Socket c = vx::net::OpenTcp();
    ASSERT_EQ(vx::net::ConnectWithTimeout(c, "127.0.0.1", std::uint16_t(port), 1000), 0);
    ASSERT_TRUE(waitUntil([] { return !controlFor(100).empty(); }));
    EXPECT_EQ(controlFor(100)[0].bytes, (Bytes{1, 0x10, 1, 1}));

    Bytes msg = fromHex("0000000600a1c0ffee00");
    ASSERT_EQ(vx::net::SendAll(c, msg.data(), msg.size(), 1000), long(msg.size()));
    ASSERT_TRUE(waitUntil([] { return !packets().empty(); }));
    EXPECT_EQ(packets()[0].peer, 100);
    EXPECT_EQ(packets()[0].bytes, msg);

    // Closing the listening side ends the accepted peer.
    ASSERT_EQ(NetEnginePostCommand(kEngineCmdClose, kEngineAllPeers), 1);
    std::uint8_t buf[16];
    // Readable with a receive of 0 bytes means an orderly end of the stream, not a time-out or
    // leftover data.
    EXPECT_EQ(vx::net::WaitReadable(c, 2000), 1);
    EXPECT_EQ(vx::net::Receive(c, buf, sizeof buf), 0);
    vx::net::Close(c);
}

TEST(NetEngineLife, ShutdownEndsEverythingAndEngineRestarts) {
    // Taken before the engine starts, as the baseline that both shutdowns must return to.
    const int before = openSockets();
    Peer peer("many", {"--count", "3"});
    ASSERT_EQ(startEngine(), 1);
    EXPECT_EQ(startEngine(), -1);  // already running
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(peer.connect(), i);
    EXPECT_GE(NetEnginePendingBytes(0), 0);

    EXPECT_EQ(NetEngineShutdown(), 1);
    EXPECT_EQ(openSockets(), before);
    Bytes msg(12, 0);
    // After shutdown the calls fail with -1 instead of reaching the old connection in slot 0.
    EXPECT_EQ(NetEngineSend(0, msg.data(), 12), -1);
    EXPECT_EQ(NetEngineClose(0), -1);
    EXPECT_EQ(NetEnginePendingBytes(0), -1);
    EXPECT_EQ(peer.connect(), -1);

    ASSERT_EQ(startEngine(), 1);
    EXPECT_EQ(NetEngineShutdown(), 1);
    EXPECT_EQ(openSockets(), before);
}

TEST(NetEngineControlRecords, ResynchroniseOnTheMarkByte) {
    std::uint8_t good[8];
    EngineMakeControlRecord(good, kEngineCmdClose, 7, 0);
    std::uint8_t bad[8];
    std::memcpy(bad, good, 8);
    // Flips one bit of the last byte, the check byte, from 02 to 03. The mark at the front stays
    // valid, so the reader collects all eight bytes before it rejects them.
    bad[7] ^= 1;

    Bytes stream{0x01, 0x02};  // noise before a record
    stream.insert(stream.end(), good, good + 8);
    stream.insert(stream.end(), bad, bad + 8);  // wrong check byte: dropped whole
    stream.insert(stream.end(), good, good + 8);

    EngineControlReader r;
    std::vector<Bytes> handled;
    std::size_t at = 0;
    while (at < stream.size()) {
        // The reader says how many bytes it wants next, and the caller copies no more than that to
        // buf + pos before calling EngineControlTake. The loop relies on the wanted count being at
        // least 1 each time.
        std::size_t n = std::min(EngineControlWant(r), stream.size() - at);
        std::memcpy(r.buf + r.pos, stream.data() + at, n);
        at += n;
        EngineControlTake(r, n, [&](const std::uint8_t* rec) { handled.emplace_back(rec, rec + 8); });
    }
    // Only the two good records come through: the noise before the first and the damaged one
    // between them must not cost a neighbour.
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(toHex(handled[0]), "5505000700000002");
}
