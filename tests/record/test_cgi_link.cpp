#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "link/net_manager.h"
#include "link/vx_net_server.h"
#include "platform/clock.h"
#include "record/cgi_http_link.h"
#include "tests/link/conn_support.h"
#include "tests/support/dvrsim.h"

namespace {

void useTimeScale(const char* scale) {
    setenv("VX_TIME_SCALE", scale, 1);
    vx::reloadTimeScaleForTests();
}

bool waitFor(const std::function<bool()>& done, int ms = 10000) { return conntest::WaitFor(done, ms); }

std::string portText(const vxtest::WebCgiSim& sim) { return std::to_string(sim.port()); }

// The form fields of the n-th logged body, as parse_qs read them.
QJsonObject form(const vxtest::WebCgiSim& sim, std::size_t n) {
    const auto forms = sim.lines("form");
    if (n >= forms.size())
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(forms[n])).object();
}

std::vector<double> connectionTimes(const vxtest::WebCgiSim& sim) {
    std::vector<double> out;
    for (const std::string& line : sim.lines("event connection")) {
        std::istringstream in(line);
        int n = 0;
        double t = 0;
        in >> n >> t;
        out.push_back(t);
    }
    return out;
}

} // namespace

// The stream requests as the recorder sees them: request line, agents,
// content type and bodies, with a password that needs escaping arriving as
// one value; then the commands of a connected link and its stop request.
TEST(CgiLink, RequestsReachTheRecorderAsFormed) {
    useTimeScale("1");
    vxtest::WebCgiSim sim("password = a&b=c%d\nchannels = 2");
    ASSERT_GT(sim.port(), 0);

    CCgiHttpLink live(nullptr);
    live.mode = CCgiLink::Live;
    live.Open("127.0.0.1", portText(sim).c_str(), "admin", "a&b=c%d");
    ASSERT_TRUE(waitFor([&] { return live.state.load() == 1 && live.cid.load() == 7; }));
    EXPECT_EQ(sim.lines("request"), std::vector<std::string>{"POST /cgi-bin/webapp.cgi? HTTP/1.0"});
    EXPECT_EQ(sim.lines("agent"), std::vector<std::string>{"HTTPCONNECT"});
    EXPECT_EQ(sim.lines("type"), std::vector<std::string>{"application/x-www-form-urlencoded"});
    EXPECT_EQ(sim.lines("body")[0], "MODE=0&ID=admin&PW=a%26b%3Dc%25d&VER=3000&CH=FFFF");
    EXPECT_EQ(form(sim, 0)["PW"].toArray(), QJsonArray{"a&b=c%d"});
    EXPECT_EQ(form(sim, 0).size(), 5);   // no field injected

    live.SendPtzMove(2, 8, 3);
    live.SendPtzMove(2, 4, 3);
    live.SendPtzGo(1, 5);
    live.SendPtzPreset(2, 3, 10, 1);
    live.SendChannelRequest(0x0003);   // waits for its request
    ASSERT_TRUE(waitFor([&] { return sim.lines("body").size() >= 6; }));
    live.Close(0);
    EXPECT_EQ(live.state.load(), -1);
    EXPECT_EQ(live.IsOpen(), 0);
    ASSERT_TRUE(waitFor([&] { return sim.lines("body").size() >= 7; }));

    std::vector<std::string> bodies = sim.lines("body");
    ASSERT_EQ(bodies.size(), 7u);
    std::sort(bodies.begin() + 1, bodies.begin() + 6);   // the PTZ forms do not wait for one another
    EXPECT_EQ(bodies, (std::vector<std::string>{
                          "MODE=0&ID=admin&PW=a%26b%3Dc%25d&VER=3000&CH=FFFF",
                          "MODE=5&CID=7&OP=3&LEN=4&REQ=0003",
                          "MODE=5&CID=7&OP=7&CH=1&LEN1&REQ=10G2,3,10",
                          "MODE=5&CID=7&OP=7&CH=1&LEN1&REQ=9G5",
                          "MODE=5&CID=7&OP=7&CH=2&LEN1&REQ=4S3",
                          "MODE=5&CID=7&OP=7&CH=2&LEN1&REQ=8",
                          "MODE=5&CID=7&OP=5",
                      }));
    const auto agents = sim.lines("agent");
    EXPECT_EQ(std::count(agents.begin(), agents.end(), "MPEGCGITEST"), 6);

    // The other kinds' stream bodies.
    const struct {
        int kind, startDate, startTime, endTime, cid;
        const char* channels;
        const char* body;
    } kinds[] = {
        {CCgiLink::Playback, 20240315, 103000, 104500, 0, "000F",
         "MODE=2&STARTTIME=240315103000&ENDTIME=240315104500&ID=admin&PW=a%26b%3Dc%25d&VER=3000&CH=000F"},
        {CCgiLink::Playback, 240315, 103000, -1, 0, "0001",
         "MODE=2&STARTTIME=240315103000&ID=admin&PW=a%26b%3Dc%25d&VER=3000&CH=0001"},
        {CCgiLink::Control, 0, 0, -1, 7, "FFFF", "MODE=10&ID=admin&PW=a%26b%3Dc%25d&VER=3000&CH=FFFF&CID=107"},
        {CCgiLink::PlaybackAudio, 0, 0, -1, 9, "FFFF", "MODE=3&ID=admin&PW=a%26b%3Dc%25d&VER=3000&CH=FFFF&CID=109"},
        {CCgiLink::BackupAudio, 0, 0, -1, 9, "FFFF", "MODE=3&ID=admin&PW=a%26b%3Dc%25d&VER=3000&CH=FFFF&CID=109"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.body);
        const std::size_t before = sim.lines("body").size();
        CCgiHttpLink link(nullptr);
        link.mode = k.kind;
        link.startDate = k.startDate;
        link.startTime = k.startTime;
        link.endTime = k.endTime;
        {
            std::lock_guard<std::mutex> lk(link.bufferLock);
            link.channelText = k.channels;
        }
        link.Open("127.0.0.1", portText(sim).c_str(), "admin", "a&b=c%d", k.cid);
        ASSERT_TRUE(waitFor([&] { return link.state.load() != 0; }));
        link.Close(0);
        ASSERT_GT(sim.lines("body").size(), before);
        EXPECT_EQ(sim.lines("body")[before], k.body);
    }
}

// A status other than 200 fails the open; a reply packet other than OK
// ends the stream.
TEST(CgiLink, RefusedStreamsEndTheReader) {
    useTimeScale("0.05");
    for (const char* config : {"status = 404", "password = other"}) {
        SCOPED_TRACE(config);
        vxtest::WebCgiSim sim(config);
        ASSERT_GT(sim.port(), 0);
        CCgiHttpLink link(nullptr);
        link.Open("127.0.0.1", portText(sim).c_str(), "admin", "1111");
        ASSERT_TRUE(waitFor([&] { return link.readerRunning.load() == 0; }));
        EXPECT_EQ(link.state.load(), -1);
        EXPECT_EQ(link.Connected(), 0);
        EXPECT_EQ(sim.connections(), 1);   // no retry
        link.Close(0);
    }
}

// Three empty polls reconnect, and every further one again until data
// comes; reconnects never come faster than one a second, even from a
// recorder that ends every body at once. (The control link: a silent live
// link meets its watchdog first.)
TEST(CgiLink, SilenceReconnectsAtMostOnceASecond) {
    useTimeScale("0.02");   // 200 ms polls, 20 ms between reconnects
    const double gap = 1.0 * 0.02, poll = 10.0 * 0.02;
    {
        vxtest::WebCgiSim sim("silent = 1");
        ASSERT_GT(sim.port(), 0);
        CCgiHttpLink link(nullptr);
        link.mode = CCgiLink::Control;
        link.Open("127.0.0.1", portText(sim).c_str(), "admin", "1111", 7);
        ASSERT_TRUE(waitFor([&] { return sim.connections() >= 4; }));
        const auto t = connectionTimes(sim);
        EXPECT_GE(t[1] - t[0], 3 * poll * 0.9);   // the third empty poll reconnects
        EXPECT_GE(t[2] - t[1], poll * 0.9);       // then every poll
        EXPECT_EQ(link.state.load(), 0);
        link.Close(0);
        EXPECT_EQ(link.state.load(), -1);
    }
    {
        vxtest::WebCgiSim sim("hangup = 1");
        ASSERT_GT(sim.port(), 0);
        CCgiHttpLink link(nullptr);
        link.mode = CCgiLink::Control;
        link.Open("127.0.0.1", portText(sim).c_str(), "admin", "1111", 7);
        ASSERT_TRUE(waitFor([&] { return sim.connections() >= 12; }));
        link.Close(0);
        const auto t = connectionTimes(sim);
        double shortest = 1e9;
        for (std::size_t i = 1; i < t.size(); ++i)
            shortest = std::min(shortest, t[i] - t[i - 1]);
        std::printf("%zu connects, shortest gap %.1f ms (at least %.1f ms)\n", t.size(), shortest * 1000, gap * 1000);
        EXPECT_GE(shortest, gap * 0.9);
    }
}

// Close while the reader waits on a silent recorder: the wait ends at
// once, the reader is joined and nothing runs on the link afterwards.
TEST(CgiLink, CloseEndsABlockedReader) {
    useTimeScale("1");
    vxtest::WebCgiSim sim("silent = 1");
    ASSERT_GT(sim.port(), 0);
    auto link = std::make_unique<CCgiHttpLink>(nullptr);
    link->Open("127.0.0.1", portText(sim).c_str(), "admin", "1111");
    ASSERT_TRUE(sim.waitForLine("event stream"));
    vx::Sleep(200);
    const auto t0 = std::chrono::steady_clock::now();
    link->Close(0);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    std::printf("Close of a blocked reader took %lld ms\n", static_cast<long long>(ms));
    EXPECT_EQ(link->IsOpen(), 0);
    EXPECT_EQ(link->readerRunning.load(), 0);
    EXPECT_EQ(link->state.load(), -1);
    link.reset();   // nothing may touch it now (ThreadSanitizer runs this too)
    EXPECT_EQ(sim.connections(), 1);
}

// The live link of a connected web-CGI recorder: when its stream goes
// silent for the watchdog's time, the recorder is disconnected.
TEST(CgiLink, WatchdogDisconnectsTheRecorder) {
    useTimeScale("0.01");   // 600 ms watchdog, 100 ms polls
    vxtest::WebCgiSim sim("stall_after = 3\nonce = 1\nchannels = 2");
    ASSERT_GT(sim.port(), 0);
    conntest::Client client;
    CCgiHttpLink::Install();
    DvrConnectInfo info = conntest::Record("127.0.0.1", sim.port(), "admin", "1111", 1);
    VXNetServer web;
    web.Init(nullptr, &info);
    ASSERT_EQ(client.manager.Connect(&web), 0);
    EXPECT_TRUE(web.IsConnected());
    ASSERT_NE(web.GetLiveLink(), nullptr);
    EXPECT_EQ(web.GetLiveLink()->cid.load(), 7);
    EXPECT_EQ(web.GetCameraCount(), 2);
    // The control link follows with the live stream's CID + 100.
    ASSERT_TRUE(sim.waitForLine("event stream 10"));
    EXPECT_EQ(form(sim, 1)["CID"].toArray(), QJsonArray{"107"});
    ASSERT_TRUE(waitFor([&] { return !web.IsConnected(); }, 20000));
    EXPECT_EQ(web.GetLiveLink()->IsOpen(), 0);
    CCgiLink::SetFactory(nullptr);
}
