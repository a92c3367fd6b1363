#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "link/net_manager.h"
#include "link/record_services.h"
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
        // The stop request of the link before may come in between.
        std::vector<std::string> streams;
        const auto all = sim.lines("body");
        for (std::size_t i = before; i < all.size(); ++i)
            if (all[i].rfind("MODE=5&", 0) != 0)
                streams.push_back(all[i]);
        EXPECT_EQ(streams, std::vector<std::string>{k.body});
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

namespace {

// The backup dialog and the multi search as the link sees them.
struct BackupWindow : DetachedBackupDlg {
    std::string folder;
    int start = 0;
    std::vector<HttpDayMap> maps;
    std::string dayList;
    std::string ChannelFolder(int channel) override { return channel < 2 ? folder + "/ch" + std::to_string(channel) : ""; }
    int ChannelStartTime(int) override { return start; }
    void ShowHttpDayMap(const HttpDayMap& m) override { maps.push_back(m); }
    void ShowHttpDayList(int, const char* text, int n) override { dayList.assign(text, std::size_t(n)); }
};

struct MultiSearch : DetachedSearchMulti {
    std::vector<HttpDayMap> maps;
    std::string dayList;
    void ShowHttpDayMap(const HttpDayMap& m) override { maps.push_back(m); }
    void ParseDayList(int, const char* text, int n) override { dayList.assign(text, std::size_t(n)); }
};

} // namespace

// A backup's audio files: 16,000 zero bytes for every second between the
// channel's backup start and its first packet, then the packets; a file
// that already holds data only grows by the packets; a channel marked for
// it loses its old file first.
TEST(CgiLink, BackupAudioFilesStartWithSilenceUpToTheirFirstPacket) {
    useTimeScale("1");
    vxtest::WebCgiSim sim("audio = 1\nchannels = 2");
    ASSERT_GT(sim.port(), 0);
    BackupWindow backup;
    backup.folder = vxtest::sandboxPath("backup", "");
    std::filesystem::create_directories(backup.folder + "/ch0");
    std::filesystem::create_directories(backup.folder + "/ch1");
    const std::time_t begun = std::time(nullptr) - 3;
    std::tm tm{};
    gmtime_r(&begun, &tm);
    backup.start = tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec;
    char name[32];
    std::snprintf(name, sizeof name, "/ah%02d%02d%02d.", tm.tm_hour, tm.tm_min, tm.tm_sec);
    const std::string file0 = backup.folder + "/ch0" + name + "001", file1 = backup.folder + "/ch1" + name + "002";
    const std::string old(100, 'o');
    vxtest::writeFile(file0, old);
    vxtest::writeFile(file1, old);
    GetRecordWindows().backupDlg = &backup;

    VXNetServer owner;   // not connected: only the backup's files are written
    CCgiHttpLink link(&owner);
    link.mode = CCgiLink::BackupAudio;
    link.deleteFirstMask = 1u;   // channel 0 only
    link.Open("127.0.0.1", portText(sim).c_str(), "admin", "1111", 7);
    auto size = [](const std::string& f) { return vxtest::readFile(f).size(); };
    ASSERT_TRUE(waitFor([&] { return size(file0) > 3 * 16000 + 3200 && size(file1) > 100 + 3200; }));
    link.Close(0);
    GetRecordWindows().backupDlg = nullptr;

    const std::string a = vxtest::readFile(file0), b = vxtest::readFile(file1);
    std::size_t zeros = 0;
    while (zeros < a.size() && a[zeros] == 0)
        ++zeros;
    // 3 s, or 4 when a second turned between the start and the packet.
    EXPECT_GE(zeros, 3u * 16000) << a.size();
    EXPECT_TRUE((a.size() - 3 * 16000) % 3200 == 0 || (a.size() - 4 * 16000) % 3200 == 0) << a.size();
    EXPECT_LT(zeros, 4u * 16000 + 3200);
    EXPECT_EQ(b.substr(0, 100), old);
    EXPECT_EQ((b.size() - 100) % 3200, 0u);
}

// The day list asked through a connected live link goes to the multi
// search (or the backup dialog while it is shown), and one day's map to
// whichever of the two is shown, with the hour and minute it opens at.
TEST(CgiLink, DayListAndDayMapsReachTheShownWindow) {
    useTimeScale("1");
    const std::string reply = vxtest::sandboxPath("days", ".bin");
    {
        // 2024-03-15 10:30 and 10:47 (channels 1 and 2), 2024-03-16 08:05 (channel 16).
        std::string r;
        auto rec = [&](std::uint32_t t, std::uint32_t mask) {
            const std::uint32_t w[4] = {0, t, 0xFFFFFFFFu, mask};
            for (std::uint32_t v : w)
                for (int s = 24; s >= 0; s -= 8)
                    r += char(v >> s);
            r += std::string(16, '\0');
        };
        rec(1710498600u, 0x1);
        rec(1710499620u, 0x2);
        rec(1710576300u, 0x8000);
        vxtest::writeFile(reply, r);
    }
    vxtest::WebCgiSim sim("daylist = " + reply);
    ASSERT_GT(sim.port(), 0);
    BackupWindow backup;
    MultiSearch multi;
    GetRecordWindows().backupDlg = &backup;
    GetRecordWindows().searchMulti = &multi;

    CCgiHttpLink live(nullptr);
    live.Open("127.0.0.1", portText(sim).c_str(), "admin", "1111");
    ASSERT_TRUE(waitFor([&] { return live.Connected() == 1; }));
    live.ClearDayMap();
    ASSERT_TRUE(waitFor([&] { return !multi.dayList.empty(); }));
    EXPECT_EQ(multi.dayList, "20240315\n20240316\n");
    EXPECT_TRUE(backup.dayList.empty());
    EXPECT_EQ(sim.lines("body").back(), "MODE=7&CID=7");

    live.PublishDayMap(20240315);
    ASSERT_EQ(multi.maps.size(), 1u);
    EXPECT_TRUE(multi.maps[0].listed);
    EXPECT_EQ(multi.maps[0].currentHour, 10);
    EXPECT_EQ(multi.maps[0].selectedMinute, 630);   // the earliest minute of the hour
    EXPECT_EQ(multi.maps[0].minutes[647], 0x2u);

    backup.showState = 5;
    live.PublishDayMap(20240315);
    live.PublishDayMap(20240101);   // not listed
    ASSERT_EQ(backup.maps.size(), 2u);
    EXPECT_EQ(backup.maps[0].currentHour, 10);
    EXPECT_EQ(backup.maps[0].selectedMinute, 647);   // the latest minute
    EXPECT_EQ(backup.maps[0].firstShownMinute, 642);
    EXPECT_FALSE(backup.maps[1].listed);
    EXPECT_EQ(multi.maps.size(), 1u);
    live.Close(0);
    GetRecordWindows().backupDlg = nullptr;
    GetRecordWindows().searchMulti = nullptr;
}
