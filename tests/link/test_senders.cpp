// The connection's requests as the recorder simulator receives them: each
// request's bytes, the stream rules by split, model and firmware, request
// batches that need several packets, snapshots, and the web-CGI branches.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>

#include "link/cgi_link.h"
#include "link/dvr_packet.h"
#include "link/net_request_host.h"
#include "link/record_services.h"
#include "live/vx_live_control.h"
#include "tests/link/conn_support.h"
#include "tests/support/command.h"

using conntest::Record;
using conntest::SimConfig;
using conntest::WaitFor;
using conntest::WaitLoginAnswer;
using Bytes = std::vector<std::uint8_t>;

// Sets what the dispatcher would have learnt from the recorder.
struct VXNetServerTestAccess {
    // The defaults describe a class-0 recorder with four cameras and all mask bits set, so a test
    // changes just the fields its condition depends on.
    struct Description {
        int deviceClass = 0;
        int model = 0;
        int firmware = 320;
        int cameras = 4;
        std::uint16_t live = 0xFFFF;
        std::uint16_t ptz = 0xFFFF;
        int rights = 7;
        int profileFlag = 0;
    };
    // Overwrites all eight members on each call. A test that changes one property midway therefore
    // has to pass the same Description again with its other values intact.
    static void Describe(VXNetServer& s, const Description& d) {
        s.deviceClass_ = d.deviceClass;
        s.modelCode_ = d.model;
        s.firmware_ = d.firmware;
        s.cameraCount_ = d.cameras;
        s.liveMask_ = d.live;
        s.ptzMask_ = d.ptz;
        s.rights_ = d.rights;
        s.streamProfileFlag_ = d.profileFlag;
    }
    // (count, kind) of each queued batch.
    static std::vector<std::pair<int, int>> Queued(VXNetServer& s) {
        // The queue is read under its own lock and copied out as plain pairs, so the result stays
        // valid after the lock is released.
        vx::CriticalSectionLock lk(s.batchLock_);
        std::vector<std::pair<int, int>> out;
        for (auto& b : s.batchQueue_)
            out.emplace_back(b->count, b->kind);
        return out;
    }
    // A connected web-CGI recorder with these links (owned by the connection).
    static void AttachLinks(VXNetServer& s, CCgiLink* control, CCgiLink* playback, CCgiLink* data) {
        // The connection takes ownership through reset, so callers pass links made with new and
        // must not delete them. Mind the parameter names: the first argument becomes liveLink_ and
        // the third becomes controlLink_.
        s.liveLink_.reset(control);
        s.playbackLink_.reset(playback);
        s.controlLink_.reset(data);
        s.info_.modelType = 1;
        s.deviceClass_ = 3;
        // The pseudo peer index and the connected flag are set by hand in place of a login, so no
        // recorder is contacted.
        s.peerIndex_ = kPseudoPeerBase;
        s.connected_ = true;
    }
    static void SetFileRequest(VXNetServer& s, int index, int on) { s.fileRequest_[index] = on; }
    static std::uint32_t BytesToCome(VXNetServer& s) { return s.fileBytesToCome_.load(); }
};

namespace {

using Description = VXNetServerTestAccess::Description;

// Answers the connection's questions from the public fields below, which a test may change between
// requests, and writes the camera-item calls down as text, so one comparison covers both their
// arguments and their order.
class RequestHost : public DetachedNetRequestHost {
public:
    int SplitMode(VXNetServer&) override { return mode; }
    int SplitCount(VXNetServer&) override { return tiles; }
    bool FullScreenShown() override { return fullScreen; }
    int PtzSpeedIndex() override { return speedIndex; }
    std::vector<int> LiveCameras(VXNetServer&) override { return liveCameras; }
    bool ChannelListSelected(int channel) override { return selected.count(channel) != 0; }
    void SetCameraItem(VXNetServer&, int camera, int on, const std::string& name, int info,
                       const std::string& infoText) override {
        calls.push_back("item " + std::to_string(camera) + " " + std::to_string(on) + " " + name + " " +
                        std::to_string(info) + " " + infoText);
    }
    void SetCameraItemStatus(VXNetServer&, int camera, int video, bool covert, bool sensor, bool motion,
                             bool audio) override {
        // The four flags follow one another without spaces, in the order covert, sensor, motion,
        // audio; "status 1 1 1011" means camera 1, video 1 and every flag but sensor.
        calls.push_back("status " + std::to_string(camera) + " " + std::to_string(video) + " " +
                        std::to_string(covert) + std::to_string(sensor) + std::to_string(motion) +
                        std::to_string(audio));
    }
    void BuildCameraItems(VXNetServer&, const std::vector<std::string>& names) override {
        std::string line = "build";
        for (auto& n : names)
            line += " " + n;
        calls.push_back(line);
    }

    int mode = 1;
    int tiles = 4;
    bool fullScreen = false;
    int speedIndex = 2;
    std::vector<int> liveCameras;
    std::set<int> selected;
    std::vector<std::string> calls;
};

// Little-endian, as are the number fields of the requests; only the engine's length in front of a
// message goes the other way round.
void put32(Bytes& b, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[off + i] = std::uint8_t(v >> (8 * i));
}

Bytes le32(std::uint32_t v) {
    Bytes b(4);
    put32(b, 0, v);
    return b;
}

// A whole engine message as the recorder receives it: the engine's length
// and type, then command, status 0, parameter, total length, and payload
// bytes at their offsets (the rest zero).
Bytes Layout(int command, int parameter, std::size_t total, std::initializer_list<std::pair<std::size_t, Bytes>> at) {
    // The engine's length leaves out its own four bytes and is big-endian, while the total at byte
    // 9 counts the whole message and is little-endian. For 18 bytes, bytes 0 to 3 are 0, 0, 0, 14
    // and byte 9 is 18.
    Bytes b(total, 0);
    const std::uint32_t engine = std::uint32_t(total - 4);
    b[0] = std::uint8_t(engine >> 24);
    b[1] = std::uint8_t(engine >> 16);
    b[2] = std::uint8_t(engine >> 8);
    b[3] = std::uint8_t(engine);
    b[5] = 0xA1;
    b[6] = std::uint8_t(command);
    b[8] = std::uint8_t(parameter);
    b[9] = std::uint8_t(total);
    b[10] = std::uint8_t(total >> 8);
    b[11] = std::uint8_t(total >> 16);
    // The pairs are copied in order over the zeroed message, so a later one wins where two
    // overlap. Offsets count from the start of the message, the payload begins at 12, and each
    // piece has to end within total because std::copy does not check.
    for (auto& [off, bytes] : at)
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(off));
    return b;
}

std::string hex(const Bytes& b) { return vxtest::toHex(b); }

// A logged-in connection to the simulator and the windows it asks.
class Rig {
public:
    // The simulator is the first member and so is listening before the rest is built; its port is
    // then known when the connection record is made. The request host is installed before Connect,
    // so that calls made during login already reach it.
    explicit Rig(const std::string& extra = "") : sim(SimConfig(extra)) {
        SetNetRequestHost(&host);
        client.host.Name(server, "Front Door");
        DvrConnectInfo info = Record("127.0.0.1", sim.port());
        server.Init(nullptr, &info);
        // A constructor cannot use the fatal ASSERT macros, so the outcome is kept in ok and each
        // test asserts it first. The conditions run left to right and stop at the first failure.
        ok = sim.port() != 0 && client.manager.Connect(&server) == 0 && WaitLoginAnswer(server) &&
             server.GetLoginResult() > 0;
        // Discards the login traffic, so the first Take in a test starts with that test's own
        // requests.
        Take();
    }
    ~Rig() {
        // Disconnecting comes first, while server and host still exist, and the global host
        // pointer is cleared before the object it points to is destroyed.
        client.manager.DisconnectAll();
        SetNetRequestHost(nullptr);
    }

    // What the client sent since the last call: a marker request closes the
    // span. The keep-alive's camera-names requests are left out.
    std::vector<vxtest::SimPacket> Take() {
        // The tag runs through 0xE0 to 0xEF and then repeats. A repeat does no harm, because the
        // search starts at seen_, behind the markers already consumed.
        const std::uint8_t tag = std::uint8_t(0xE0 + (marks_++ % 16));
        server.SendAlarmOut(0xEE, tag);
        auto isMarker = [tag](const vxtest::SimPacket& p) {
            // Output 0xEE together with the tag keeps the marker apart from an alarm-output
            // request a test sends itself, such as output 3 with state 1.
            return p.fromClient && p.command == dvr::kAlarmOut && p.bytes.size() == 14 && p.bytes[12] == 0xEE &&
                   p.bytes[13] == tag;
        };
        std::vector<vxtest::SimPacket> all;
        // The marker travels behind the requests on the same connection, so once the simulator has
        // it, everything sent before it has arrived too. This is what lets an empty result prove
        // that nothing was sent, without a fixed sleep. After ten seconds the wait gives up and
        // the packets so far are used.
        WaitFor([&] {
            all = sim.packets();
            for (std::size_t i = seen_; i < all.size(); ++i)
                if (isMarker(all[i]))
                    return true;
            return false;
        }, 10000);
        std::vector<vxtest::SimPacket> out;
        for (std::size_t i = seen_; i < all.size(); ++i) {
            if (isMarker(all[i])) {
                // The next span begins behind the marker. If no marker came, seen_ stays where it
                // was and the same packets are returned again by the next call.
                seen_ = i + 1;
                break;
            }
            // Replies are skipped along with the camera-names requests, so a test cannot check
            // that command through Take.
            if (all[i].fromClient && all[i].command != dvr::kCameraNamesRequest)
                out.push_back(all[i]);
        }
        return out;
    }

    vxtest::DvrSim sim;
    conntest::Client client;
    RequestHost host;
    VXNetServer server;
    bool ok = false;

private:
    std::size_t seen_ = 0;
    int marks_ = 0;
};

std::vector<int> commandsOf(const std::vector<vxtest::SimPacket>& packets) {
    std::vector<int> out;
    for (auto& p : packets)
        out.push_back(p.command);
    return out;
}

std::vector<std::string> errorLines(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    // rfind with start position 0 can match just at the beginning, which makes this a prefix test.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("event error request", 0) == 0)
            out.push_back(line);
    return out;
}

} // namespace

// Each plain request, sent on a class-0 recorder, reaches the recorder with
// the layout of its command; requests whose rights or mask condition fails
// send nothing.
TEST(Senders, EachRequestArrivesWithItsLayout) {
    Rig rig;
    ASSERT_TRUE(rig.ok);
    VXNetServer& s = rig.server;
    Description d;
    // 0x0005 allows PTZ on channels 0 and 2, and 0x000F allows live pictures on channels 0 to 3.
    // The refused cases below use PTZ channel 1 and live channel 9.
    d.ptz = 0x0005;
    d.live = 0x000F;
    VXNetServerTestAccess::Describe(s, d);
    VXNetServerTestAccess::SetFileRequest(s, 2, 1);   // code 1112 was requested

    DetachedPlaybackDlg playback;
    // The global record windows now point to a local object, so the pointer has to be reset before
    // this test returns.
    GetRecordWindows().playbackDlg = &playback;
    playback.source = kPcSource;

    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    VXNetServer::SearchRequest realTime;
    realTime.peerIndex = s.GetPeerIndex();
    realTime.requestId = 85;
    realTime.value = 0x11223344;
    realTime.first = 1;
    realTime.second = 2;
    realTime.third = 3;
    realTime.number = "20240115";
    // The first six digits after the T are expected in the packet, as the number 123456, and the
    // byte before the 3 is 1 to say that a time is given.
    realTime.timeText = "T123456789";
    realTime.value2 = 7;
    realTime.value3 = -8;
    VXNetServer::SearchRequest noTime = realTime;
    // Without the T form the flag is 0 and the digits go out as a plain number, 99. The number
    // field likewise stops at the first non-digit: "12ab" is sent as 12.
    noTime.timeText = "x99";
    noTime.number = "12ab";

    struct Case {
        const char* what;
        std::function<void()> send;
        std::vector<Bytes> expect;   // empty: nothing is sent
    };
    const std::string longName(60, 'N');
    // The lambdas run in table order on one connection and capture by reference, so a case sees
    // what earlier ones changed. Limits show up as pairs: 32768 bytes is the chunk asked for by
    // the continued download, while an upload of 32769 sends nothing; a 60-byte camera name is cut
    // to 50. PTZ control repeats its speed in three bytes, which the simulator compares.
    const Case cases[] = {
        {"PTZ information", [&] { s.RequestPtzInfo(2); }, {Layout(6, 0, 13, {{12, {2}}})}},
        {"PTZ information outside the PTZ mask", [&] { s.RequestPtzInfo(1); }, {}},
        {"alarm output", [&] { s.SendAlarmOut(3, 1); }, {Layout(39, 0, 14, {{12, {3, 1}}})}},
        {"key frame", [&] { s.RequestKeyFrame(1); }, {Layout(40, 0, 13, {{12, {1}}})}},
        {"key frame outside the live mask", [&] { s.RequestKeyFrame(9); }, {}},
        {"channel map", [&] { s.RequestChannelMap(); }, {Layout(115, 0, 12, {})}},
        {"setup state", [&] { s.SendSetupState(1); }, {Layout(71, 1, 14, {{12, {1, 0}}})}},
        {"file request", [&] { s.RequestFile(1111, "abc", 5); },
         {Layout(15, 0, 25, {{12, le32(1111)}, {16, le32(5)}, {20, {3, 'a', 'b', 'c', 0}}})}},
        {"file done", [&] { s.SendFileDone(81); }, {Layout(16, 0, 17, {{12, le32(81)}, {16, {1}}})}},
        {"setup request", [&] { s.SendSetupRequest(0xBEEF, 70000); },
         {Layout(17, 0, 22, {{12, le32(81)}, {16, le32(70000)}, {20, {0xEF, 0xBE}}})}},
        {"chunk request", [&] { s.RequestFileChunk(1112, 65536, 32768, 1); },
         {Layout(18, 1, 24, {{12, le32(1112)}, {16, le32(65536)}, {20, le32(32768)}})}},
        {"download continued", [&] { s.ContinueFileDownload(99999, 1112); },
         {Layout(18, 0, 24, {{12, le32(1112)}, {16, le32(0)}, {20, le32(32768)}})}},
        {"download of a file not requested", [&] { s.ContinueFileDownload(5, 1113); }, {}},
        {"upload", [&] { s.UploadFile(32768, reinterpret_cast<const std::uint8_t*>("xyz"), 3); },
         {Layout(19, 0, 23, {{12, le32(81)}, {16, le32(32768)}, {20, {'x', 'y', 'z'}}})}},
        {"upload above one chunk", [&] { s.UploadFile(0, pixels.data(), 32769); }, {}},
        {"system command with value", [&] { s.SendSystemCommand(3, 1); }, {Layout(26, 0, 16, {{12, {3, 1, 1, 0}}})}},
        {"system command without value", [&] { s.SendSystemCommand(1, 255); }, {Layout(26, 0, 16, {{12, {1}}})}},
        {"choice list", [&] { s.RequestChoiceList(4); }, {Layout(80, 0, 13, {{12, {4}}})}},
        {"playback setting", [&] { s.SendPlaybackSetting(-2); }, {Layout(141, 0, 20, {{12, le32(0xFFFFFFFE)}})}},
        {"camera name", [&] { s.SendCameraName(2, "Gate"); }, {Layout(156, 0, 66, {{12, {2, 4, 1}}, {16, {'G', 'a', 't', 'e'}}})}},
        {"camera name of 60 bytes", [&] { s.SendCameraName(0, longName); },
         {Layout(156, 0, 66, {{12, {0, 50, 1}}, {16, Bytes(50, 'N')}})}},
        {"camera-title picture", [&] { s.SendPicture(2, 2, "Ab", 12, pixels.data()); },
         {Layout(155, 0, 36, {{13, {2, 2, 1, 'A', 'b', 0, 0}}, {20, le32(12)}, {24, pixels}})}},
        {"camera-title picture above its limit", [&] { s.SendPicture(60, 30, "A", 5400, nullptr); }, {}},
        {"PTZ control", [&] { s.SendPtz(0, 14, 0, 5); }, {Layout(9, 0, 18, {{12, {0, 14, 0, 5, 5, 5}}})}},
        {"PTZ control outside the PTZ mask", [&] { s.SendPtz(1, 14, 0, 5); }, {}},
        {"stream control announce", [&] { s.InitStreamControl(1); },
         {Layout(135, 0, 20, {{12, {2, 0, 1, 0, 3, 1, 0}}})}},
        {"search request with a time", [&] { s.SendSearchRequest(realTime); },
         {Layout(32, 85, 36, {{12, le32(0x11223344)}, {16, {1, 2, 1, 3}}, {20, le32(20240115)}, {24, le32(123456)},
                              {28, le32(7)}, {32, le32(0xFFFFFFF8)}})}},
        {"search request without a time", [&] { s.SendSearchRequest(noTime); },
         {Layout(32, 85, 36, {{12, le32(0x11223344)}, {16, {1, 2, 0, 3}}, {20, le32(12)}, {24, le32(99)},
                              {28, le32(7)}, {32, le32(0xFFFFFFF8)}})}},
        {"playback request from the local folder", [&] { s.SendPlaybackRequest(0x0102, 0x03040506, -1, 2, 7, 9); },
         {Layout(149, 0, 32, {{12, {0, 9, 2, 0, 7, 0, 2, 1, 6, 5, 4, 3, 0xFF, 0xFF, 0xFF, 0xFF}}})}},
        {"playback request from a recorder",
         [&] {
             // The source stays 5 from here on, so the local-folder case has to come before this
             // one. The two packets differ in their first payload byte, 0 against 2, and the
             // source itself appears at byte 30.
             playback.source = 5;
             s.SendPlaybackRequest(1, 2, 3, 1, 0, 0);
         },
         {Layout(149, 0, 32, {{12, {2, 0, 1, 0, 0, 0, 1, 0}}, {20, le32(2)}, {24, le32(3)}, {30, {5, 0}}})}},
        {"batch of the second form", [&] {
             // The second field packs the length above a low byte: (100 << 8) | 5 is sent as 05 64
             // 00 00. The 8-byte position follows, then the piece's offset 0 and the whole length
             // 100.
             dvr::BatchRecord r{7, (100u << 8) | 5, 0x1122334455667788ull};
             s.SendBatch(&r, 1, 5);
         },
         {Layout(102, 5, 36, {{12, {7, 0, 0, 0, 5, 100, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
                              {16 + 12, le32(0)}, {20 + 12, le32(100)}})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.send();
        // Taking after each case ties the packets to the request that caused them; the size check
        // stops the test before the loop could index past the expected list.
        auto got = rig.Take();
        ASSERT_EQ(got.size(), c.expect.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(hex(got[i].bytes), hex(c.expect[i]));
    }
    GetRecordWindows().playbackDlg = nullptr;
    // Left by two of the cases above: the playback setting was also stored in the window, and the
    // refused download of file 1113 did not replace the 99999 bytes noted for file 1112.
    EXPECT_EQ(playback.setting.load(), -2);
    EXPECT_EQ(VXNetServerTestAccess::BytesToCome(s), 99999u);

    // The login road's requests, last: their answers change the recorder's
    // description.
    s.RequestClock();
    s.RequestSystemInfo();
    s.RequestChannelTypes();
    s.RequestChannelStatus();
    auto login = rig.Take();
    std::map<int, std::string> seen;
    // emplace keeps the first packet of each command, so neither order nor repeats matter here. A
    // command that never came reads as an empty string below and fails the comparison.
    for (auto& p : login)
        seen.emplace(p.command, hex(p.bytes));
    EXPECT_EQ(seen[42], hex(Layout(42, 0, 12, {})));
    EXPECT_EQ(seen[28], hex(Layout(28, 0, 16, {{14, {3, 35}}})));
    EXPECT_EQ(seen[153], hex(Layout(153, 0, 12, {})));
    EXPECT_EQ(seen[34], hex(Layout(34, 1, 12, {})));

    // The simulator found every request well formed, and it does notice
    // one that is not.
    EXPECT_EQ(errorLines(rig.sim.log()), std::vector<std::string>{});
    // Handed straight to the engine, since the client's own senders would not build such packets.
    // The speed bytes here are 5, 5 and 6, and the second packet carries 50 records, one more than
    // the client puts into a packet of this form.
    Bytes bad = Layout(9, 0, 18, {{12, {0, 14, 0, 5, 5, 6}}});
    NetEngineSend(s.GetPeerIndex(), bad.data(), int(bad.size()));
    bad = Layout(66, 0, 12 + 16 * 50, {});
    NetEngineSend(s.GetPeerIndex(), bad.data(), int(bad.size()));
    // Used for its wait: when the marker has arrived, the simulator has received both bad packets
    // and their log lines can be compared.
    rig.Take();
    EXPECT_EQ(errorLines(rig.sim.log()),
              (std::vector<std::string>{"event error request 9 speed bytes differ", "event error request 66 50 records"}));
}

// Stream starts: the frame-rate caps of the split modes, the second-stream
// rules by firmware and model, the main stream and IP-camera inputs of
// device class 2.
TEST(Senders, StreamStartFollowsSplitFirmwareAndModel) {
    Rig rig;
    ASSERT_TRUE(rig.ok);
    VXNetServer& s = rig.server;
    struct Case {
        const char* what;
        int deviceClass, model, firmware, profileFlag;
        int mode, tiles;
        bool fullScreen;
        int channel, rate, second;
        std::vector<Bytes> expect;   // in order; stops included
        int storedRate;              // the channel's requested rate afterwards, -1 not checked
    };
    // The first payload byte is a channel mask, not a number: channel 2 gives 1 << 2, which is 4.
    auto start = [](int channel, int rate, int second) {
        return Layout(3, 0, 16, {{12, {std::uint8_t(1u << channel), 0, std::uint8_t(rate), std::uint8_t(second)}}});
    };
    auto stop = [](int channel) { return Layout(4, 0, 16, {{12, {std::uint8_t(1u << channel), 0, 0}}}); };
    // Takes the finished mask, unlike start and stop. Mask 2 is channel 1 for a camera; with ip
    // set it is IP-camera input 1, for example channel 5 on a recorder with four cameras, as 5 - 4
    // = 1.
    auto control = [](int mask, int rate, int profile, int ip) {
        return Layout(135, 0, 20,
                      {{12, {std::uint8_t(mask), 0, std::uint8_t(rate), 0, std::uint8_t(profile), 0, std::uint8_t(ip)}}});
    };
    // A cap lowers a rate and never raises it: on a class-0 recorder with 64 tiles, 30 becomes 2
    // but 1 stays 1. Firmware 308 falls back from the second stream to the main one, which then
    // follows the main stream's rules: rate 8 at 36 tiles on class 1, a stop and a control packet
    // on class 2. Models 20 and 21 send the main stream at 30 whatever the split or the asked
    // rate, 10 included.
    const Case cases[] = {
        {"class 0, 36 tiles", 0, 0, 320, 0, 9, 36, false, 2, 30, 0, {start(2, 8, 0)}, 8},
        {"class 0, 4 tiles", 0, 0, 320, 0, 1, 4, false, 2, 30, 0, {start(2, 30, 0)}, 30},
        {"class 0, 16 tiles", 0, 0, 320, 0, 7, 16, false, 1, 30, 0, {start(1, 15, 0)}, 15},
        {"class 0, 49 tiles", 0, 0, 320, 0, 10, 49, false, 1, 30, 0, {start(1, 5, 0)}, 5},
        {"class 0, 64 tiles", 0, 0, 320, 0, 11, 64, false, 1, 30, 0, {start(1, 2, 0)}, 2},
        {"class 0, 64 tiles, a lower rate stays", 0, 0, 320, 0, 11, 64, false, 1, 1, 0, {start(1, 1, 0)}, 1},
        {"class 1, second stream: no caps", 1, 0, 320, 0, 9, 36, false, 3, 30, 1, {start(3, 30, 1)}, -1},
        {"firmware 308: no second stream", 1, 0, 308, 0, 9, 36, false, 3, 30, 1, {start(3, 8, 0)}, 8},
        {"class 2 main stream, 36 tiles", 2, 7, 320, 0, 9, 36, false, 1, 30, 0, {stop(1), control(2, 13, 3, 0)}, 13},
        {"class 2 main stream, one tile", 2, 7, 320, 0, 0, 1, false, 1, 30, 0, {stop(1), control(2, 30, 1, 0)}, 30},
        {"class 2 main stream, profile flag", 2, 7, 320, 1, 1, 4, false, 1, 30, 0, {stop(1), control(2, 30, 1, 0)}, 30},
        {"model 20 main stream", 2, 20, 320, 0, 9, 36, false, 1, 30, 0, {stop(1), control(2, 30, 3, 0)}, 30},
        {"model 21 main stream", 2, 21, 320, 0, 7, 16, false, 1, 10, 0, {stop(1), control(2, 30, 3, 0)}, 30},
        {"class 2 second stream, 16 tiles", 2, 7, 320, 0, 7, 16, false, 1, 30, 1, {start(1, 16, 1)}, 16},
        {"class 2 second stream, profile flag", 2, 7, 320, 1, 7, 16, false, 1, 30, 1, {start(1, 8, 1)}, 8},
        {"class 2 second stream, full screen", 2, 7, 320, 1, 7, 16, true, 1, 30, 1, {start(1, 4, 1)}, 4},
        {"class 2 second stream, 64 tiles, full screen", 2, 7, 320, 0, 11, 64, true, 1, 30, 1, {start(1, 1, 1)}, 1},
        {"class 2 second stream, firmware 308", 2, 7, 308, 0, 7, 16, false, 1, 30, 1, {stop(1), control(2, 30, 3, 0)}, 30},
        {"model 21: no second stream", 2, 21, 320, 0, 1, 4, false, 1, 30, 1, {}, -1},
        {"model 20, one tile: no second stream", 2, 20, 320, 0, 0, 1, false, 1, 30, 1, {}, -1},
        {"model 20, 4 tiles: second stream", 2, 20, 320, 0, 1, 4, false, 1, 30, 1, {start(1, 30, 1)}, 30},
        {"IP-camera input of model 16", 2, 16, 320, 0, 1, 4, false, 5, 12, 0, {control(2, 0, 0, 1)}, 30},
        {"IP-camera input of another model", 2, 7, 320, 0, 1, 4, false, 5, 12, 0, {}, -1},
    };
    // All cases share one connection, so channel threads and stored rates carry over from case to
    // case. The description and the window state are therefore set anew before each start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Description d;
        d.deviceClass = c.deviceClass;
        d.model = c.model;
        d.firmware = c.firmware;
        d.profileFlag = c.profileFlag;
        VXNetServerTestAccess::Describe(s, d);
        rig.host.mode = c.mode;
        rig.host.tiles = c.tiles;
        rig.host.fullScreen = c.fullScreen;
        // The result is not checked, because the table also holds starts that are meant to send
        // nothing; the packets decide.
        s.StartChannelStream(c.channel, c.rate, c.second);
        auto got = rig.Take();
        // On a mismatch the command numbers are printed, which shows at once whether a stop or a
        // start is missing.
        ASSERT_EQ(got.size(), c.expect.size()) << ::testing::PrintToString(commandsOf(got));
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(hex(got[i].bytes), hex(c.expect[i]));
        if (c.storedRate >= 0) {
            EXPECT_EQ(s.Channel(c.channel)->frameRate.load(), c.storedRate);
        }
        // Byte 6 of the expected packet is its command, and 3 marks a real second-stream start.
        // The firmware 308 row begins with a stop, command 4, and is left out because it ran as a
        // main stream.
        if (c.deviceClass == 2 && c.second == 1 && !c.expect.empty() && c.expect[0][6] == 3) {
            EXPECT_EQ(s.Channel(c.channel)->secondRate.load(), c.storedRate);
        }
    }
    // The main streams ran channel threads and marked their first frame.
    EXPECT_EQ(s.Channel(1)->threadRunning.load(), 1);
    // Asking also clears the mark, so the second call has to answer false.
    EXPECT_TRUE(s.TakeStreamStarted(1));
    EXPECT_FALSE(s.TakeStreamStarted(1));
    // 0x6 covers channels 1 and 2; one of them still being requested is enough here.
    EXPECT_NE(s.GetRequestedStreams() & 0x6u, 0u);
    EXPECT_EQ(errorLines(rig.sim.log()), std::vector<std::string>{});
}

// Stops: a channel outside the live mask sends nothing yet returns only
// after its thread ended; an IP-camera input is stopped by its input bit;
// stopping everything sends the whole live mask first.
TEST(Senders, StreamStopWaitsForTheChannelThread) {
    Rig rig;
    ASSERT_TRUE(rig.ok);
    VXNetServer& s = rig.server;
    Description d;
    // The default live mask admits both starts; it is narrowed later, while the threads are
    // already running.
    VXNetServerTestAccess::Describe(s, d);
    ASSERT_EQ(s.StartChannelStream(2, 30, 0), 0);
    ASSERT_EQ(s.StartChannelStream(3, 30, 0), 0);
    rig.Take();
    ASSERT_EQ(s.Channel(2)->threadRunning.load(), 1);

    // Removes channel 2 from the mask while its thread still runs, the situation in which no stop
    // may be sent but the thread must end all the same.
    d.live = 0x0003;
    VXNetServerTestAccess::Describe(s, d);
    EXPECT_EQ(s.StopChannelStream(2), 0);
    // Read right after the call, with no wait in between, so a 0 shows that StopChannelStream
    // itself waited for the thread.
    EXPECT_EQ(s.Channel(2)->threadRunning.load(), 0);
    // The stop also puts the channel back to its resting values, second rate 1 and last key id -1,
    // so a later start does not inherit the old stream's state.
    EXPECT_EQ(s.Channel(2)->secondRate.load(), 1);
    EXPECT_EQ(s.Channel(2)->lastKeyId.load(), -1);
    EXPECT_TRUE(rig.Take().empty());

    // Channel 3 is back inside the mask, so this time the stop is sent: its bit is 0x08.
    d.live = 0x000F;
    VXNetServerTestAccess::Describe(s, d);
    EXPECT_EQ(s.StopChannelStream(3), 0);
    EXPECT_EQ(s.Channel(3)->threadRunning.load(), 0);
    EXPECT_EQ(s.GetRequestedStreams() & 0x8u, 0u);
    s.StopChannelStream(6);   // IP-camera input 2 of a 4-camera recorder
    // The input number is 6 - 4 = 2, so its mask is 0x04 and the last byte, 1, says that the mask
    // counts inputs rather than cameras.
    auto got = rig.Take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(hex(got[0].bytes), hex(Layout(4, 0, 16, {{12, {0x08, 0, 0}}})));
    EXPECT_EQ(hex(got[1].bytes), hex(Layout(4, 0, 16, {{12, {0x04, 0, 1}}})));

    s.StopAllStreams();
    got = rig.Take();
    // One stop for the mask 0x0F and then one for each of the four cameras make five. More packets
    // may follow, and the test leaves them open.
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(hex(got[0].bytes), hex(Layout(4, 0, 16, {{12, {0x0F, 0, 0}}})));
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(hex(got[1 + ch].bytes), hex(Layout(4, 0, 16, {{12, {std::uint8_t(1u << ch), 0, 0}}})));
}

// A channel thread that never ends fails the stop after the bounded wait
// instead of holding the caller.
TEST(Senders, StopOfAThreadThatNeverEndsIsBounded) {
    // Waits run at a hundredth of their length, so the test need not sit through the full limit.
    // The scale is reloaded after the variable is set, since setting it alone does not change a
    // value already read.
    setenv("VX_TIME_SCALE", "0.01", 1);
    vx::reloadTimeScaleForTests();
    VXNetServer s;
    Description d;
    VXNetServerTestAccess::Describe(s, d);
    s.Channel(1)->threadRunning = 1;   // no thread will ever clear it
    EXPECT_EQ(s.StopChannelStream(1), -1);
    // Puts the flag back by hand before s is destroyed, as no thread exists to do it.
    s.Channel(1)->threadRunning = 0;
}

// Batches that do not fit one packet go out as several whole packets, each
// within the recorder's limits; none is cut.
TEST(Senders, BatchesLargerThanOnePacketAreSplit) {
    Rig rig;
    ASSERT_TRUE(rig.ok);
    VXNetServer& s = rig.server;
    Description d;
    // Firmware 252 selects the first form, command 66 with 16 bytes a record; 320 further down
    // selects command 102 with 24 bytes a piece.
    d.firmware = 252;
    VXNetServerTestAccess::Describe(s, d);

    auto record = [](int i, std::uint32_t length) {
        // Positions are a million apart, so a position can be traced back to its record. The
        // length sits above a low byte of 5.
        return dvr::BatchRecord{i, (length << 8) | 5u, 1000000ull * std::uint64_t(i)};
    };
    // First form: 120 records in packets of 49, 49 and 22.
    std::vector<dvr::BatchRecord> first;
    for (int i = 0; i < 120; ++i)
        first.push_back(record(i, 512));
    EXPECT_EQ(s.SendBatch(first.data(), int(first.size()), 150), 0);
    auto got = rig.Take();
    ASSERT_EQ(commandsOf(got), (std::vector<int>{66, 66, 66}));
    Bytes records;
    std::vector<std::size_t> sizes;
    for (auto& p : got) {
        EXPECT_EQ(p.bytes[8], 0);   // kind above 100
        // The 12-byte head comes off before dividing by the record size; 49 records make a packet
        // of 796 bytes.
        sizes.push_back((p.bytes.size() - 12) / 16);
        // Joining the payloads lets the loop below check the records across packet borders, where
        // one could be lost, doubled or out of order.
        records.insert(records.end(), p.bytes.begin() + 12, p.bytes.end());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{49, 49, 22}));
    ASSERT_EQ(records.size(), 120u * 16);
    for (int i = 0; i < 120; ++i) {
        const std::uint8_t* r = records.data() + 16 * i;
        EXPECT_EQ(r[0], std::uint8_t(i));
        EXPECT_EQ(r[4] | r[5] << 8 | r[6] << 16 | r[7] << 24, (512 << 8) | 5);
    }

    // Second form: one record of 100,000 bytes gives four pieces.
    d.firmware = 320;
    VXNetServerTestAccess::Describe(s, d);
    // A piece holds at most 32768 bytes, so 100000 splits into three full pieces, 98304 bytes, and
    // a rest of 1696.
    dvr::BatchRecord big = record(3, 100000);
    EXPECT_EQ(s.SendBatch(&big, 1, 5), 0);
    got = rig.Take();
    ASSERT_EQ(got.size(), 1u);
    Bytes expect = Layout(102, 5, 12 + 4 * 24, {});
    const std::uint32_t lengths[] = {32768, 32768, 32768, 1696};
    for (int k = 0; k < 4; ++k) {
        Bytes piece(24, 0);
        piece[0] = 3;
        piece[4] = 5;
        // Byte 4 keeps the record's low byte and the length follows in bytes 5 to 7: 32768 is
        // written as 00 80 00.
        piece[5] = std::uint8_t(lengths[k]);
        piece[6] = std::uint8_t(lengths[k] >> 8);
        piece[7] = std::uint8_t(lengths[k] >> 16);
        // The position moves on with each piece: 3000000, 3032768, 3065536, 3098304.
        const std::uint64_t position = 3000000ull + 32768ull * k;
        for (int b = 0; b < 8; ++b)
            piece[8 + b] = std::uint8_t(position >> (8 * b));
        // Bytes 16 and 20 hold the piece's offset in the record and the record's whole length,
        // here 0, 32768, 65536 and 98304 of 100000.
        put32(piece, 16, 32768u * k);
        put32(piece, 20, 100000);
        std::copy(piece.begin(), piece.end(), expect.begin() + 12 + 24 * k);
    }
    EXPECT_EQ(hex(got[0].bytes), hex(expect));

    // Kind 285: each piece knows its place in the whole range.
    std::vector<dvr::BatchRecord> range = {record(0, 1000), record(1, 1000), record(2, 1000)};
    // For this kind the three records count as one range, so their offsets are 0, 1000 and 2000 of
    // 3000 instead of 0 of 1000 each. As with 150, a kind above 100 leaves the parameter byte 0.
    s.SendBatch(range.data(), 3, 285);
    got = rig.Take();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].bytes.size(), 12u + 3 * 24);
    EXPECT_EQ(got[0].bytes[8], 0);
    for (int i = 0; i < 3; ++i) {
        dvr::PacketReader r(got[0].bytes.data(), got[0].bytes.size());
        EXPECT_EQ(r.U32(12 + 24 * i + 16), 1000u * i);
        EXPECT_EQ(r.U32(12 + 24 * i + 20), 3000u);
    }

    // 60 records of four pieces each: packets of whole records, at most 98
    // pieces each; and a record of more pieces than one packet holds.
    std::vector<dvr::BatchRecord> many;
    // 98 pieces have room for 24 whole records of four, which is 96, so the 60 records give
    // packets of 96, 96 and 48.
    for (int i = 0; i < 60; ++i)
        many.push_back(record(i, 100000));
    // 4000000 bytes need 123 pieces. They do not fit behind the 48 and start a packet of their
    // own, 98 pieces and then 25.
    many.push_back(record(60, 4000000));
    EXPECT_EQ(s.SendBatch(many.data(), int(many.size()), 7), 0);
    got = rig.Take();
    std::map<int, std::uint64_t> bytesOf;   // tag -> bytes asked for
    std::map<int, std::set<std::size_t>> packetsOf;
    std::vector<std::size_t> pieces;
    for (std::size_t n = 0; n < got.size(); ++n) {
        const Bytes& b = got[n].bytes;
        ASSERT_EQ(got[n].command, 102);
        ASSERT_EQ((b.size() - 12) % 24, 0u);
        pieces.push_back((b.size() - 12) / 24);
        dvr::PacketReader r(b.data(), b.size());
        for (std::size_t off = 12; off < b.size(); off += 24) {
            const int tag = r.I32(off);
            // The length begins at byte 5 because byte 4 holds the low byte of the packed field.
            const std::uint32_t len = r.U24(off + 5);
            EXPECT_LE(len, 32768u);
            // Taking away the record's starting position leaves how far into it the piece begins,
            // which has to equal the offset it announces. The low 32 bits suffice, as the largest
            // position here stays below 64000000.
            EXPECT_EQ(r.U32(off + 8) - 1000000u * std::uint32_t(tag), r.U32(off + 16));
            // The sums prove that splitting neither loses nor repeats bytes, and the packet sets
            // show that the small records were kept whole.
            bytesOf[tag] += len;
            packetsOf[tag].insert(n);
        }
    }
    EXPECT_EQ(pieces, (std::vector<std::size_t>{96, 96, 48, 98, 25}));
    ASSERT_EQ(bytesOf.size(), 61u);
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(bytesOf[i], 100000u);
        EXPECT_EQ(packetsOf[i].size(), 1u);
    }
    EXPECT_EQ(bytesOf[60], 4000000u);
    EXPECT_EQ(errorLines(rig.sim.log()), std::vector<std::string>{});
}

// Other kinds on newer recorders wait in the batch queue, at most 99
// records an element; a negative count is refused.
TEST(Senders, OtherBatchKindsAreQueued) {
    // This connection is never opened, so an entry can appear in the queue only because SendBatch
    // put it there.
    VXNetServer s;
    Description d;
    VXNetServerTestAccess::Describe(s, d);
    std::vector<dvr::BatchRecord> records(150, dvr::BatchRecord{1, (10u << 8) | 1u, 0});
    EXPECT_EQ(s.SendBatch(records.data(), 150, 150), 0);
    // 150 records become elements of 99 and 51, each keeping the kind.
    EXPECT_EQ(VXNetServerTestAccess::Queued(s), (std::vector<std::pair<int, int>>{{99, 150}, {51, 150}}));
    EXPECT_EQ(s.SendBatch(records.data(), -1, 5), -1);
    // The first form and the immediate kinds never queue.
    EXPECT_EQ(s.SendBatch(records.data(), 10, 5), -1);   // not connected: nothing sent
    EXPECT_EQ(VXNetServerTestAccess::Queued(s).size(), 2u);
}

// The snapshot is a BMP of the asked size with the picture's pixels, in the
// recorder item's folder; an item name that is no plain name writes nothing.
TEST(Senders, SnapshotIsABmpOfTheGivenSize) {
    conntest::RecordingHost host;
    // The item's name comes from this host and forms the folder, so the host is installed before
    // the first snapshot and removed at the end, while it still exists.
    SetNetServerHost(&host);
    VXNetServer s;
    host.Name(s, "Front Door");
    const int w = 352, h = 240;
    Bytes picture(std::size_t(w) * h * 4);
    // Columns, rows and their XOR drive one colour each, so a mirrored or upside-down picture or
    // swapped colours would give mismatches. Blue wraps at 256, since the picture is 352 wide. The
    // fourth byte is not compared.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = picture.data() + (std::size_t(y) * w + x) * 4;
            p[0] = std::uint8_t(x);        // blue
            p[1] = std::uint8_t(y);        // green
            p[2] = std::uint8_t(x ^ y);    // red
            p[3] = 0;
        }
    const std::string folder = vxtest::sandbox().programDir + "/BACKUP/Config/Front Door";
    const std::string file = folder + "/cam0.bmp";
    ASSERT_EQ(s.SaveSnapshot(0, w, h, picture.data(), picture.size()), 0);

    const auto capture = vxtest::commandOutput;
    // An outside program reads the file, so a mistake in the header cannot be hidden by a matching
    // mistake in the project's own code.
    EXPECT_EQ(capture("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of "
                      "csv=p=0 '" + file + "'"),
              "bmp,352,240\n");
    // Decoding to bgra gives the same four-byte pixels, top row first, as the source; both sides
    // have 352 * 240 * 4 = 337920 bytes.
    const std::string raw = capture("ffmpeg -nostdin -v error -i '" + file + "' -f rawvideo -pix_fmt bgra -");
    ASSERT_EQ(raw.size(), picture.size());
    // Mismatches are counted and asserted once, so a broken picture gives one failure instead of
    // up to 253440.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < raw.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            wrong += std::uint8_t(raw[i + c]) != picture[i + c];
    EXPECT_EQ(wrong, 0u);

    // Without a picture of its own and without a live engine: black, and the
    // old file is replaced.
    ASSERT_EQ(s.SaveSnapshot(0, 176, 120), 0);
    EXPECT_EQ(capture("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + file + "'"), "176,120\n");
    // One byte less than width * height * 4 is refused, as are a negative channel and a zero
    // width.
    EXPECT_EQ(s.SaveSnapshot(1, w, h, picture.data(), picture.size() - 1), E_FAIL);
    EXPECT_EQ(s.SaveSnapshot(-1, w, h), E_FAIL);
    EXPECT_EQ(s.SaveSnapshot(1, 0, h), E_FAIL);

    host.Name(s, "../Escape");
    EXPECT_EQ(s.SaveSnapshot(0, w, h, picture.data(), picture.size()), E_FAIL);
    // From the Config folder, "../Escape" would lead to BACKUP/Escape, so this is where a folder
    // would appear if the name were used unchecked.
    EXPECT_FALSE(std::filesystem::exists(vxtest::sandbox().programDir + "/BACKUP/Escape"));
    SetNetServerHost(nullptr);
}

namespace {

// A web-CGI link that opens at once and notes what it is asked.
class FakeLink : public CCgiLink {
public:
    // The links share one list of calls and put their own name in front, so the order of calls
    // across different links can be compared as well.
    FakeLink(VXNetServer* owner, std::vector<std::string>* calls, const char* name)
        : CCgiLink(owner), calls_(calls), name_(name) {}
    int Open(const char*, const char*, const char*, const char*, int id) override {
        // The line takes down the fields as they stand on opening, so the connection has to set
        // mode, dates and times before it calls Open. Times are noted for playback and the delete
        // mask for backup audio.
        std::string line = "open mode " + std::to_string(mode.load()) + " id " + std::to_string(id);
        if (mode.load() == Playback)
            line += " date " + std::to_string(startDate.load()) + " time " + std::to_string(startTime.load()) +
                    " end " + std::to_string(endTime.load());
        if (mode.load() == BackupAudio)
            line += " delete " + std::to_string(deleteFirstMask.load());
        note(line);
        // Both open_ and state are set at once, so that code waiting for the link to open finds it
        // ready without a thread or a server.
        open_ = 1;
        state = 1;
        return 0;
    }
    void Close(int) override {
        note("close");
        open_ = 0;
    }
    int IsOpen() override { return open_; }
    void SendChannelRequest(std::uint16_t mask) override { note("channels " + std::to_string(mask)); }
    void SendPtzGo(int ch, int preset) override { note("go " + std::to_string(ch) + " " + std::to_string(preset)); }
    void SendPtzSet(int ch, int preset) override { note("set " + std::to_string(ch) + " " + std::to_string(preset)); }
    void SendPtzMove(int ch, int code, int speed) override {
        note("move " + std::to_string(ch) + " " + std::to_string(code) + " " + std::to_string(speed));
    }
    void SendPtzPreset(int a, int b, int c, int ch) override {
        note("tour " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
             std::to_string(ch));
    }
    void SendPtzStop(int ch) override { note("stop " + std::to_string(ch)); }
    void PublishDayMap(int v) override { note("day " + std::to_string(v)); }
    void ClearDayMap() override { note("clear"); }
    int SendRecordDayRequest(int r) override {
        note("request " + std::to_string(r));
        return 1;
    }
    int open_ = 0;

private:
    void note(const std::string& s) { calls_->push_back(name_ + " " + s); }
    std::vector<std::string>* calls_;
    std::string name_;
};

} // namespace

// Web-CGI recorders: PTZ goes to the live link with the link's codes,
// tours run on the recorder, playback opens the playback link and the
// control link in the audio kind that follows it,
// and the camera items learn what the link reads.
TEST(Senders, WebCgiRequestsGoToTheLinks) {
    setenv("VX_TIME_SCALE", "0.01", 1);
    vx::reloadTimeScaleForTests();
    RequestHost host;
    SetNetRequestHost(&host);
    // Declared before the connection and thus destroyed after it, so a link that is closed while
    // the connection goes away can still write to the list.
    std::vector<std::string> calls;
    VXNetServer s;
    Description d;
    d.cameras = 2;
    VXNetServerTestAccess::Describe(s, d);
    auto* live = new FakeLink(&s, &calls, "live");
    auto* playback = new FakeLink(&s, &calls, "playback");
    auto* control = new FakeLink(&s, &calls, "control");
    VXNetServerTestAccess::AttachLinks(s, live, playback, control);
    // Opened by hand, because no login does it here. The CID 41 turns up again when the control
    // link is opened on its own.
    live->open_ = 1;
    live->cid = 41;
    auto take = [&] {
        auto out = calls;
        calls.clear();
        return out;
    };

    struct Ptz {
        int action;
        const char* call;   // "" nothing
    };
    // The first number is the channel, 3. Moves carry the link's own code and the speed index 2
    // from the host, not the 7 that was passed; for actions 24 and 26 that 7 is the preset. Action
    // 9 has no counterpart and sends nothing.
    const Ptz ptz[] = {{1, "live move 3 8 2"}, {2, "live move 3 6 2"}, {3, "live move 3 7 2"},
                       {4, "live move 3 5 2"}, {5, "live move 3 4 2"}, {14, "live move 3 0 2"},
                       {15, "live move 3 1 2"}, {20, "live move 3 3 2"}, {21, "live move 3 2 2"},
                       {26, "live go 3 7"},     {24, "live set 3 7"},    {9, ""}};
    for (const Ptz& p : ptz) {
        SCOPED_TRACE(p.action);
        s.SendPtz(3, p.action, 1, 7);
        const auto got = take();
        EXPECT_EQ(got, *p.call ? std::vector<std::string>{p.call} : std::vector<std::string>{});
    }
    EXPECT_EQ(s.StartChannelStream(0, 30, 0), -1);   // the links carry the live streams

    // The tour is only stored here; the link hears of it when the PTZ action begins, with the
    // channel as the last number, and the end of the action sends a stop.
    s.SetTour(1, 3, 5, 10);
    s.BeginPtzAction(1);
    EXPECT_TRUE(s.IsTourRunning(1));
    s.EndPtzAction(1);
    EXPECT_FALSE(s.IsTourRunning(1));
    EXPECT_EQ(take(), (std::vector<std::string>{"live tour 3 5 10 1", "live stop 1"}));

    EXPECT_EQ(s.HttpUpdateChannels(), 0);   // no tile shows the recorder
    // Channels 0, 2 and 5 give the mask 1 + 4 + 32 = 37.
    host.liveCameras = {0, 2, 5};
    EXPECT_EQ(s.HttpUpdateChannels(), 1);
    EXPECT_EQ(s.HasChannel(2, 0), 1);
    EXPECT_EQ(s.HasChannel(3, 0), 0);
    // With 1 as second argument the channel-list selection decides instead of the live cameras:
    // channel 5 is live but not selected, so it gives 0.
    host.selected = {4};
    EXPECT_EQ(s.HasChannel(4, 1), 1);
    EXPECT_EQ(s.HasChannel(5, 1), 0);
    EXPECT_EQ(s.HasChannel(5, 7), 1);
    EXPECT_EQ(s.HttpPassRequest(20240501), 1);
    EXPECT_EQ(s.HttpStop(), 1);
    EXPECT_EQ(take(), (std::vector<std::string>{"live channels 37", "live day 20240501", "live clear"}));

    EXPECT_EQ(s.HttpSendCommand(4), 0);   // no playback yet
    EXPECT_EQ(s.HttpStartPlayback("240501", "123000", "124500", "0003"), 1);
    // Set after the first opening, so that only the next control link can show it, as id 77.
    playback->cid = 77;
    EXPECT_EQ(s.HttpSendCommand(4), 1);
    auto got = take();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "playback open mode 1 id 0 date 240501 time 123000 end 124500");
    // 1048575 is 0xFFFFF, twenty set bits. The control link opens after the playback link.
    EXPECT_EQ(got[1], "control open mode 4 id 0 delete 1048575");   // the backup's audio
    EXPECT_EQ(got[2], "playback request 4");
    // Links in use are closed before they are opened again with new times. Without an end time -1
    // is passed, and the request 9 goes to the control link rather than to the playback link.
    EXPECT_EQ(s.HttpStartPlaybackChannels(240501, 101500, 0x0003, 9), 0);
    got = take();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "playback close");
    EXPECT_EQ(got[1], "control close");
    EXPECT_EQ(got[2], "playback open mode 1 id 0 date 240501 time 101500 end -1");
    EXPECT_EQ(got[3], "control open mode 3 id 77");   // the playback link's CID
    EXPECT_EQ(got[4], "control request 9");
    {
        // channelText is read under the link's bufferLock; the mask 0x0003 has become the
        // four-digit text "0003".
        std::lock_guard<std::mutex> lk(playback->bufferLock);
        EXPECT_EQ(playback->channelText, "0003");
    }
    EXPECT_EQ(s.HttpOpenControlLink(), 0);
    // Both links are closed first, although just the control link opens again, now with the live
    // link's CID 41.
    EXPECT_EQ(take(), (std::vector<std::string>{"playback close", "control close", "control open mode 2 id 41"}));
    EXPECT_EQ(s.HttpSendCommand(4), 0);   // the playback link is no longer in use

    // What the control link reads of the channels reaches the camera items.
    s.SetCameraName(1, 1, "Yard", 1);
    s.SetCameraStatus(1, 0, 1, 0x28);
    s.SetCameraStatus(2, 1, 1, 0xFF);   // skipped
    s.LoadPtzTours();
    // Of the two status calls only the first reaches the host, and two cameras give two default
    // names in the build call.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"item 1 1 Yard 1 korvath", "status 1 1 1011", "build Camera1 Camera2"}));
    SetNetRequestHost(nullptr);
}
