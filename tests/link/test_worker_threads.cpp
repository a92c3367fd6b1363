// The connection's worker threads against the recorder simulator: keep-alive
// cadence, merged request batches, PTZ preset tours, the rate-adaptation
// rule, and that every thread ends after a disconnect.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "tests/link/dispatch_support.h"

using conntest::Record;
using conntest::WaitFor;
using conntest::WaitLoginAnswer;
using disptest::Client;
using disptest::Config;
using disptest::EventLines;
using disptest::UseTimeScale;

namespace {

// The numbers of "event <what> ..." lines, one vector per line.
std::vector<std::vector<long long>> Numbers(const vxtest::DvrSim& sim, const std::string& prefix) {
    std::vector<std::vector<long long>> out;
    for (const std::string& line : EventLines(sim, prefix)) {
        std::istringstream in(line);
        std::vector<long long> v;
        for (long long x; in >> x;)
            v.push_back(x);
        out.push_back(v);
    }
    return out;
}

// Mean distance of the last numbers of the lines, in ms.
double MeanInterval(const std::vector<std::vector<long long>>& lines) {
    if (lines.size() < 2)
        return 0;
    return double(lines.back().back() - lines.front().back()) / double(lines.size() - 1);
}

std::size_t TaskCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

struct Login {
    explicit Login(const std::string& config) : sim(config) { info = Record("127.0.0.1", sim.port()); }
    bool Connect() {
        server.Init(nullptr, &info);
        return client.manager.Connect(&server) == 0 && WaitLoginAnswer(server) && server.GetStatusCount() == 1;
    }
    vxtest::DvrSim sim;
    Client client;
    VXNetServer server;
    DvrConnectInfo info;
};

std::unique_ptr<VXNetServer::RequestBatch> Batch(int count, std::uint32_t length, int firstTag) {
    auto b = std::make_unique<VXNetServer::RequestBatch>();
    b->count = count;
    b->kind = 200;
    for (int i = 0; i < count; ++i)
        b->records[i] = dvr::BatchRecord{firstTag + i, length << 8 | 18, std::uint64_t(0x1000) * std::uint64_t(i + 1)};
    return b;
}

} // namespace

TEST(WorkerThreads, KeepAlivePeriodFollowsTheNetworkTestValue) {
    for (auto [value, period] : {std::pair{3, 100}, {0, 100}, {4, 100}, {-7, 100}, {5, 5}, {5000, 5000}, {5003, 5003}})
        EXPECT_EQ(VXNetServer::KeepAlivePeriod(value), period) << value;

    struct Case {
        int networkTest;
        const char* scale;
        double realPeriodMs;
    };
    // The default 5,000 ms runs under the test time scale (250 ms real).
    for (const Case& c : {Case{3, "1", 100}, Case{5000, "0.05", 250}}) {
        SCOPED_TRACE(c.networkTest);
        UseTimeScale(c.scale);
        Login login(Config(""));
        login.client.host.networkTest = c.networkTest;
        ASSERT_TRUE(login.Connect());
        ASSERT_TRUE(WaitFor([&] { return Numbers(login.sim, "event names 1 ").size() >= 6; }, 5000));
        const auto lines = Numbers(login.sim, "event names 1 ");
        const double mean = MeanInterval(lines);
        EXPECT_GE(mean, c.realPeriodMs * 0.85);
        EXPECT_LE(mean, c.realPeriodMs * 2.0);
        for (auto& p : login.sim.fromClient(46)) {
            if (p.bytes[8] == 1) {
                EXPECT_EQ(p.bytes.size(), 12u);
            }
        }
        login.client.manager.DisconnectAll();
        UseTimeScale("1");
    }
}

// Queued batches are merged while the merge holds 50 records or fewer and
// never past 99; each merge is one command 102 of 24-byte records.
TEST(WorkerThreads, QueuedBatchesAreMergedIntoCommand102) {
    struct Case {
        const char* name;
        std::vector<int> batches;    // record counts, in queue order
        std::uint32_t length;        // of every record
        std::vector<std::size_t> packets;   // bytes of each command 102
    };
    const Case cases[] = {
        {"three of 20", {20, 20, 20}, 1000, {1452}},
        {"60 goes alone", {60, 20}, 1000, {1452, 492}},
        {"50 and 50 stay apart", {50, 50}, 1000, {1212, 1212}},
        {"a long record in pieces", {1}, 100000, {108}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Login login(Config(""));
        // Queued before the login: the batch sender finds them all at once.
        int tag = 1;
        for (int n : c.batches) {
            login.server.QueueRequestBatch(Batch(n, c.length, tag));
            tag += n;
        }
        ASSERT_TRUE(login.Connect());
        ASSERT_TRUE(WaitFor([&] { return login.sim.fromClient(102).size() >= c.packets.size(); }));
        vx::Sleep(100);
        const auto sent = login.sim.fromClient(102);
        ASSERT_EQ(sent.size(), c.packets.size());
        for (std::size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ(sent[i].bytes.size(), c.packets[i]) << i;
        EXPECT_EQ(login.server.GetQueuedBatchCount(), 0u);
        const std::string first = vxtest::toHex(sent[0].bytes);
        if (c.length == 1000 && c.packets[0] == 1452) {
            EXPECT_EQ(first.substr(0, 24), "000005a800a1660000ac0500");
            // Tag 1, kind 18, length 1000, position 0x1000, offset 0, whole 1000.
            EXPECT_EQ(first.substr(24, 48), "0100000012e803000010000000000000" "00000000e8030000");
        }
        if (c.length == 100000) {
            for (int k = 0; k < 4; ++k) {
                const std::uint8_t* r = sent[0].bytes.data() + 12 + 24 * k;
                const std::uint32_t len = r[5] | r[6] << 8 | r[7] << 16;
                const std::uint32_t off = r[16] | r[17] << 8 | r[18] << 16 | std::uint32_t(r[19]) << 24;
                const std::uint32_t whole = r[20] | r[21] << 8 | r[22] << 16 | std::uint32_t(r[23]) << 24;
                EXPECT_EQ(len, k < 3 ? 32768u : 1696u);
                EXPECT_EQ(off, 32768u * std::uint32_t(k));
                EXPECT_EQ(whole, 100000u);
            }
        }
        EXPECT_EQ(EventLines(login.sim, "event error batch").size(), 0u);
        login.client.manager.DisconnectAll();
    }
}

// A tour goes to the presets start..end in turn at its interval; stopped and
// started again it goes on where it was; an end below the start repeats the
// start preset.
TEST(WorkerThreads, PresetTourVisitsStartToEnd) {
    UseTimeScale("0.1");   // one second of the tour is 100 ms
    Login login(Config("channels = 2\n", "ptz = PELCO-D\n"));
    ASSERT_TRUE(login.Connect());
    // Each camera's tour thread has started once its PTZ information was asked.
    ASSERT_TRUE(WaitFor([&] { return Numbers(login.sim, "event ptz ").size() >= 2; }));
    auto presets = [&](int channel) {
        std::vector<long long> out;
        for (auto& v : Numbers(login.sim, "event ptz "))
            if (v.size() == 5 && v[0] == channel && v[1] == 26 && v[2] == 1)
                out.push_back(v[3]);
        return out;
    };
    VXNetServer& s = login.server;
    s.SetTour(1, 3, 5, 1);
    s.BeginPtzAction(1);
    ASSERT_TRUE(WaitFor([&] { return presets(1).size() >= 5; }));
    s.EndPtzAction(1);
    EXPECT_TRUE(s.IsTourRunning(1) == false);
    auto seen = presets(1);
    EXPECT_EQ(std::vector<long long>(seen.begin(), seen.begin() + 5), (std::vector<long long>{3, 4, 5, 3, 4}));

    // About one (scaled) second apart.
    std::vector<long long> times;
    for (auto& v : Numbers(login.sim, "event ptz "))
        if (v[0] == 1 && v[1] == 26)
            times.push_back(v[4]);
    EXPECT_GE(double(times[4] - times[0]) / 4, 85.0);

    vx::Sleep(3000);   // a paused tour sends nothing
    seen = presets(1);
    const std::size_t stoppedAt = seen.size();
    vx::Sleep(3000);
    EXPECT_EQ(presets(1).size(), stoppedAt);
    const long long last = seen.back();
    s.BeginPtzAction(1);
    ASSERT_TRUE(WaitFor([&] { return presets(1).size() > stoppedAt; }));
    s.EndPtzAction(1);
    EXPECT_EQ(presets(1)[stoppedAt], last == 5 ? 3 : last + 1);

    s.SetTour(0, 7, 4, 1);
    s.BeginPtzAction(0);
    ASSERT_TRUE(WaitFor([&] { return presets(0).size() >= 3; }));
    s.EndPtzAction(0);
    seen = presets(0);
    EXPECT_EQ(std::vector<long long>(seen.begin(), seen.begin() + 3), (std::vector<long long>{7, 7, 7}));
    login.client.manager.DisconnectAll();
    UseTimeScale("1");
}

TEST(WorkerThreads, RateAdaptationTable) {
    struct Case {
        int frames, rate, load, tileRate, result;
    };
    const Case cases[] = {
        {100, 25, 50, 30, 20},   // above the measured rate: down to it
        {100, 25, 90, 30, 20},   // ... and not lower under load
        {100, 20, 90, 30, 19},   // at the measured rate: down one under load
        {100, 20, 50, 30, 21},   // ... up one when the machine is idle
        {100, 20, 70, 30, 20},   // between 60 and 80 nothing changes
        {100, 19, 50, 30, 19},   // below the measured rate: kept
        {100, 25, 50, 15, 15},   // the tile's rate caps every result
        {100, 20, 50, 15, 15},
        {100, 20, 90, 15, 15},
        {3, 4, 90, 30, 1},       // g is at least 1; never below 1
        {0, 5, 50, 30, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VXNetServer::AdaptSecondRate(c.frames, c.rate, c.load, c.tileRate), c.result)
            << c.frames << " frames, rate " << c.rate << ", load " << c.load << ", tile " << c.tileRate;
}

// A device-class-2 recorder runs every worker; after the disconnect they
// all end by themselves and what was queued is freed.
TEST(WorkerThreads, AllThreadsEndAfterDisconnect) {
    Login login(Config("device_class = 2\n", "ptz = PELCO-D\n"));
    const std::size_t baseline = TaskCount();
    ASSERT_TRUE(login.Connect());
    VXNetServer& s = login.server;
    // Audio in, talk, rate adaptation, batch sender, keep-alive, four tours.
    ASSERT_TRUE(WaitFor([&] { return s.GetRunningWorkerCount() == 9; })) << s.GetRunningWorkerCount();
    EXPECT_GE(TaskCount(), baseline + 9);
    s.SetTour(2, 1, 3, 5);
    s.BeginPtzAction(2);

    s.QueueRequestBatch(Batch(10, 100, 1));
    login.client.manager.Disconnect(&s);
    EXPECT_TRUE(WaitFor([&] { return s.GetRunningWorkerCount() == 0 && TaskCount() <= baseline; }, 2000))
        << s.GetRunningWorkerCount() << " workers, " << TaskCount() << " tasks of " << baseline;
    EXPECT_FALSE(s.IsTourRunning(2));
    // Sent or dropped by the ending sender; one queued now waits for the next
    // login (and goes with the connection).
    EXPECT_EQ(s.GetQueuedBatchCount(), 0u);
    s.QueueRequestBatch(Batch(10, 100, 1));
    EXPECT_EQ(s.GetQueuedBatchCount(), 1u);
}
