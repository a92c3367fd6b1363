#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "audio/g726_24.h"
#include "platform/http.h"
#include "record/cgi_stream.h"
#include "tests/support/command.h"
#include "tests/support/dvrsim.h"
#include "tests/support/sandbox.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Packet {
    int cid, type;
    Bytes payload;
    bool operator==(const Packet&) const = default;
};

std::string pyRef(const std::string& args) {
    return vxtest::commandOutput("python3 " + vxtest::sourceDir() + "/tests/record/cgi_ref.py " + args);
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes frameOf(const Packet& p) {
    Bytes f = {0xFB, 0xFB, 0xFB, 0xFC, std::uint8_t(p.cid), std::uint8_t(p.type)};
    const std::uint32_t n = std::uint32_t(p.payload.size());
    for (int s = 24; s >= 0; s -= 8)
        f.push_back(std::uint8_t(n >> s));
    f.insert(f.end(), p.payload.begin(), p.payload.end());
    f.insert(f.end(), {0xFB, 0xFB, 0xFB, 0xFD});
    return f;
}

// Every packet of a stream fed in pieces of chunk bytes (0: whole).
std::vector<Packet> assemble(const Bytes& stream, std::size_t chunk) {
    cgi::CgiPacketAssembler a;
    a.Allocate();
    std::vector<Packet> out;
    cgi::PacketView v;
    const std::size_t step = chunk ? chunk : stream.size();
    for (std::size_t at = 0; at < stream.size(); at += step) {
        bool more = a.Feed(stream.data() + at, std::min(step, stream.size() - at), &v);
        while (more) {
            out.push_back({v.cid, v.type, Bytes(v.payload, v.payload + v.length)});
            more = a.Feed(nullptr, 0, &v);
        }
    }
    return out;
}

// About a second of the web-CGI recorder's live stream.
Bytes captureLive(const vxtest::WebCgiSim& sim, std::size_t bytes) {
    vx::http::Stream s;
    vx::http::Request r;
    r.host = "127.0.0.1";
    r.port = sim.port();
    r.path = "/cgi-bin/webapp.cgi?";
    r.http10 = true;
    r.body = "MODE=0&ID=admin&PW=1111&VER=3000&CH=0003";
    EXPECT_EQ(s.Open(r), 200);
    Bytes out;
    std::uint8_t buf[10000];
    while (out.size() < bytes) {
        const int n = s.Read(buf, sizeof buf, 5000);
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

} // namespace

// One stream gives the same packets whole, byte by byte, in 7-byte pieces
// and with noise between its frames (false markers, a length that cannot
// fit, a marker with a wrong end).
TEST(CgiStream, AssemblerGivesTheSamePacketsHoweverTheBytesCome) {
    vxtest::WebCgiSim sim("channels = 2\naudio = 1\nsize = 704x480,352x288");
    ASSERT_GT(sim.port(), 0);
    const Bytes stream = captureLive(sim, 200000);
    const std::vector<Packet> whole = assemble(stream, 0);
    ASSERT_GT(whole.size(), 10u);
    EXPECT_EQ(whole[0].type, 20);   // channel information, then the OK reply
    EXPECT_EQ(whole[1].type, 1);
    EXPECT_EQ(whole[1].payload, Bytes{10});
    for (std::size_t chunk : {std::size_t(1), std::size_t(7), std::size_t(10000)}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(assemble(stream, chunk), whole);
    }

    Bytes noisy = {0x01, 0xFB, 0xFB, 0xFB};
    for (const Packet& p : whole) {
        const Bytes f = frameOf(p);
        noisy.insert(noisy.end(), f.begin(), f.end());
        const Bytes junk = {0xFB, 0xFB, 0xFB, 0xFC, 7, 10, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,   // cannot fit
                            0xFB, 0xFB, 0xFB, 0xFC, 7, 10, 0, 0, 0, 1, 0x55, 0xFB, 0xFB, 0xFB, 0xFE,   // bad end
                            0x42, 0xFB};
        noisy.insert(noisy.end(), junk.begin(), junk.end());
    }
    // A frame is complete only once its end marker is there; the
    // trailing junk stays without a packet.
    for (std::size_t chunk : {std::size_t(0), std::size_t(7)}) {
        SCOPED_TRACE(chunk);
        std::vector<Packet> got = assemble(noisy, chunk);
        EXPECT_EQ(got, whole);
    }

    // A buffer that fills with noise drops its oldest bytes and goes on.
    Bytes flood(cgi::kAssemblerBytes + 300000, 0xFB);
    flood.insert(flood.end(), stream.begin(), stream.end());
    EXPECT_EQ(assemble(flood, 10000), whole);

    // More than 524,288 payload bytes are never a packet.
    Packet big{7, 10, Bytes(cgi::kMaxPayload + 1, 0x11)};
    Packet fits{7, 10, Bytes(cgi::kMaxPayload, 0x22)};
    Bytes two = frameOf(big);
    const Bytes f = frameOf(fits);
    two.insert(two.end(), f.begin(), f.end());
    EXPECT_EQ(assemble(two, 10000), (std::vector<Packet>{fits}));
}

// The parameter sets before key frames, read by an independent SPS reader.
TEST(CgiStream, ParameterSetsParseToTheirPictureSizes) {
    const struct {
        int code, width, height, bytes;
    } cases[] = {{0, 704, 240, 21}, {1, 352, 240, 21}, {2, 704, 480, 22},
                 {4, 704, 288, 22}, {5, 352, 288, 21}, {6, 704, 576, 22}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        int w = 0, h = 0;
        const char* standard = nullptr;
        cgi::ResolutionOf(c.code, &w, &h, &standard);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_STREQ(standard, c.code < 4 ? "NTSC" : "PAL");
        int n = 0;
        const std::uint8_t* ps = cgi::ParameterSets(w, h, &n);
        ASSERT_NE(ps, nullptr);
        EXPECT_EQ(n, c.bytes);
        std::istringstream lines(pyRef("sps " + vxtest::toHex(ps, std::size_t(n))));
        std::string sps, pps;
        std::getline(lines, sps);
        std::getline(lines, pps);
        const std::string want = "cropping=0 frame_mbs_only=1 gaps=0 height=" + std::to_string(c.height) +
                                 " level=30 log2_max_frame_num=9 log2_max_poc_lsb=10 num_ref_frames=1 poc_type=0 "
                                 "profile=66 sps_id=0 vui=0 width=" + std::to_string(c.width);
        EXPECT_EQ(sps, want);
        EXPECT_NE(pps.find("cabac=0"), std::string::npos) << pps;
        EXPECT_NE(pps.find("constrained_intra_pred=1"), std::string::npos) << pps;
        EXPECT_NE(pps.find("deblocking_control=0"), std::string::npos) << pps;
    }
    int n = 1;
    EXPECT_EQ(cgi::ParameterSets(640, 480, &n), nullptr);
    EXPECT_EQ(n, 0);
    int w = 0, h = 0;
    const char* standard = nullptr;
    cgi::ResolutionOf(3, &w, &h, &standard);
    EXPECT_EQ(w * 1000 + h, 704576);
    EXPECT_STREQ(standard, "NTSC");
}

// Headers whose data would lie outside the payload are refused.
TEST(CgiStream, MediaHeadersAreBoundedByThePayload) {
    auto header = [](std::uint32_t a, std::uint32_t b, std::uint32_t word17, int total) {
        Bytes p(std::size_t(total), 0);
        auto put = [&](int at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                p[std::size_t(at + i)] = std::uint8_t(v >> (24 - 8 * i));
        };
        put(8, a);
        put(57, b);
        put(17, word17);
        p[12] = 0x42;   // code 5
        p[56] = 3;
        return p;
    };
    const struct {
        std::uint32_t a, b, word17;
        int total;
        bool video, ok;
        int offset;
    } cases[] = {
        {1008, 1000, 100, 188, true, true, 88},
        {1008, 1000, 101, 188, true, false, 0},       // one byte past the end
        {1000, 1008, 10, 188, true, true, 72},        // behind the header's start, still inside
        {0, 0xFFFFFFFF, 0, 200, true, false, 0},      // far outside
        {0xFFFFFFFF, 0, 0, 200, true, false, 0},
        {1008, 1000, 120 | 1u << 22, 200, false, true, 80},   // audio: always at 80
        {0, 0, 0, 79, false, false, 0},               // no room for the header
    };
    for (const auto& c : cases) {
        const Bytes p = header(c.a, c.b, c.word17, c.total);
        cgi::MediaHeader h;
        EXPECT_EQ(cgi::ParseMediaHeader(p.data(), int(p.size()), c.video, &h), c.ok) << c.a << " " << c.b;
        if (c.ok) {
            EXPECT_EQ(h.dataOffset, c.offset);
            EXPECT_EQ(h.resolutionCode, 5);
            EXPECT_EQ(h.channel, 3);
        }
    }
}

// The 3,200 bytes of each packet: the 8-bit rule as Python applies it to
// our decoder's samples, exactly, and close to the rule applied to ffmpeg's
// decode of the same payload (ffmpeg's quantiser is not the standard's,
// against which our decoder is checked elsewhere).
TEST(CgiStream, AudioBytesFollowTheRuleAndFfmpegsDecode) {
    const std::string folder = vxtest::sandboxPath("audio", "");
    vxtest::commandOutput("mkdir -p " + folder);
    pyRef("audio " + folder);
    const Bytes coded = readBytes(folder + "/payload.g726");
    const Bytes ffBytes = readBytes(folder + "/bytes.bin");
    ASSERT_EQ(coded.size() % 1200, 0u);
    ASSERT_EQ(ffBytes.size(), coded.size() / 1200 * 3200);
    G726Codec24 codec;
    std::int16_t samples[cgi::kAudioCapacity];
    std::uint8_t out[cgi::kAudioBytes];
    Bytes got, pcm;
    for (std::size_t at = 0; at < coded.size(); at += 1200) {
        const int n = codec.Decode(coded.data() + at, 1200, samples, cgi::kAudioCapacity);
        ASSERT_EQ(n, 3200);
        cgi::AudioBytes(samples, n, out);
        got.insert(got.end(), out, out + cgi::kAudioBytes);
        for (int i = 0; i < n; ++i) {
            pcm.push_back(std::uint8_t(samples[i] & 0xFF));
            pcm.push_back(std::uint8_t((samples[i] >> 8) & 0xFF));
        }
    }
    {
        std::ofstream f(folder + "/ours.s16", std::ios::binary);
        f.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
    }
    pyRef("rule " + folder + "/ours.s16 " + folder + "/ours.bin");
    EXPECT_EQ(got, readBytes(folder + "/ours.bin"));
    EXPECT_NE(std::count(got.begin(), got.end(), 0x7F), 0);   // the loud wave reaches the top

    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const double a = std::int8_t(ffBytes[i]), d = a - std::int8_t(got[i]);
        signal += a * a;
        noise += d * d;
    }
    const double snr = 10 * std::log10(signal / std::max(noise, 1.0));
    std::printf("audio bytes against the rule over ffmpeg's decode: SNR %.1f dB\n", snr);
    EXPECT_GT(snr, 25.0);

    // The rule's edges, and silence past the decoded count.
    const std::int16_t edge[] = {0x7FC0, 0x0181, std::int16_t(0xFF90), 0x0080, std::int16_t(0x8000), 0x7E81};
    cgi::AudioBytes(edge, 6, out);
    EXPECT_EQ(vxtest::toHex(out, 6), vxtest::toHex(Bytes{0x7F, 0x02, 0xFF, 0x00, 0x80, 0x7F}));
    EXPECT_EQ(std::count(out + 6, out + cgi::kAudioBytes, 0), cgi::kAudioBytes - 6);
    EXPECT_EQ(codec.Decode(coded.data(), 1501, samples, cgi::kAudioCapacity), -1);   // dropped by the link
}

// Day-list records built with struct and calendar.timegm, read in a zone
// other than UTC: the days in order of first appearance and the minute
// words as masks; a record that ends the reply is taken; no 366th day.
TEST(CgiStream, DayListGivesDaysAndMinuteWords) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    const std::string folder = vxtest::sandboxPath("days", "");
    vxtest::commandOutput("mkdir -p " + folder);
    pyRef("days " + folder);
    const Bytes reply = readBytes(folder + "/reply.bin");
    ASSERT_EQ(reply.size() % 32, 0u);
    for (std::size_t chunk : {std::size_t(0), std::size_t(1), std::size_t(33)}) {
        SCOPED_TRACE(chunk);
        cgi::DayMap map;
        std::string text;
        const std::size_t step = chunk ? chunk : reply.size();
        for (std::size_t at = 0; at < reply.size(); at += step)
            map.AddReply(reply.data() + at, std::min(step, reply.size() - at), &text);
        map.EndReply();
        EXPECT_EQ(text, vxtest::readFile(folder + "/text.txt"));
        std::ostringstream words;
        for (int d = 0; d < map.DayCount(); ++d) {
            std::vector<std::uint32_t> minutes;
            ASSERT_TRUE(map.Minutes(map.Day(d), &minutes));
            for (int m = 0; m < cgi::kDayMinutes; ++m)
                if (minutes[std::size_t(m)])
                    words << map.Day(d) << " " << m << " " << minutes[std::size_t(m)] << "\n";
        }
        std::vector<std::string> got, want;
        std::istringstream g(words.str()), w(vxtest::readFile(folder + "/minutes.txt"));
        for (std::string line; std::getline(g, line);)
            got.push_back(line);
        for (std::string line; std::getline(w, line);)
            want.push_back(line);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }

    // 400 distinct days: the map keeps the first 365.
    Bytes many;
    for (int d = 0; d < 400; ++d) {
        const std::uint32_t t = 1700000000u + std::uint32_t(d) * 86400u;
        const std::uint8_t rec[16] = {0, 0, 0, 0, std::uint8_t(t >> 24), std::uint8_t(t >> 16), std::uint8_t(t >> 8),
                                      std::uint8_t(t), 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1};
        many.insert(many.end(), rec, rec + 16);
        many.insert(many.end(), 16, 0);
    }
    cgi::DayMap map;
    std::string text;
    map.AddReply(many.data(), many.size(), &text);
    EXPECT_EQ(map.DayCount(), cgi::kMapDays);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), cgi::kMapDays);
    map.Clear();
    EXPECT_EQ(map.DayCount(), 0);
    unsetenv("TZ");
    tzset();
}

// The request bodies; the dates of STARTTIME and ENDTIME are six digits
// whether they come as YYMMDD or YYYYMMDD.
TEST(CgiStream, RequestBodies) {
    const struct {
        std::string got, want;
    } cases[] = {
        {cgi::LiveBody("admin", "1111", "FFFF"), "MODE=0&ID=admin&PW=1111&VER=3000&CH=FFFF"},
        {cgi::LiveBody("admin", "a&b=c%d", "FFFF"), "MODE=0&ID=admin&PW=a%26b%3Dc%25d&VER=3000&CH=FFFF"},
        {cgi::PlaybackBody(240315, 103000, 104500, "admin", "1111", "000F"),
         "MODE=2&STARTTIME=240315103000&ENDTIME=240315104500&ID=admin&PW=1111&VER=3000&CH=000F"},
        {cgi::PlaybackBody(20240315, 103000, 104500, "admin", "1111", "000F"),
         "MODE=2&STARTTIME=240315103000&ENDTIME=240315104500&ID=admin&PW=1111&VER=3000&CH=000F"},
        {cgi::PlaybackBody(50102, 5, -1, "u", "p", "0001"), "MODE=2&STARTTIME=050102000005&ID=u&PW=p&VER=3000&CH=0001"},
        {cgi::ControlBody(10, "admin", "1111", 7), "MODE=10&ID=admin&PW=1111&VER=3000&CH=FFFF&CID=107"},
        {cgi::ControlBody(3, "admin", "1111", 7), "MODE=3&ID=admin&PW=1111&VER=3000&CH=FFFF&CID=107"},
        {cgi::ChannelBody(7, 0x25), "MODE=5&CID=7&OP=3&LEN=4&REQ=0025"},
        {cgi::RecordDayBody(7, 4), "MODE=5&CID=7&OP=8&LEN=1&REQ=4"},
        {cgi::StopBody(7), "MODE=5&CID=7&OP=5"},
        {cgi::DayListBody(7), "MODE=7&CID=7"},
        {cgi::PtzMoveBody(7, 2, 8, 3), "MODE=5&CID=7&OP=7&CH=2&LEN1&REQ=8"},
        {cgi::PtzMoveBody(7, 2, 4, 3), "MODE=5&CID=7&OP=7&CH=2&LEN1&REQ=4S3"},
        {cgi::PtzGoBody(7, 1, 5), "MODE=5&CID=7&OP=7&CH=1&LEN1&REQ=9G5"},
        {cgi::PtzSetBody(7, 1, 5), "MODE=5&CID=7&OP=7&CH=1&LEN1&REQ=9S5"},
        {cgi::PtzPresetBody(7, 1, 2, 3, 10), "MODE=5&CID=7&OP=7&CH=1&LEN1&REQ=10G2,3,10"},
        {cgi::PtzStopBody(7, 1), "MODE=5&CID=7&OP=7&CH=1&LEN1&REQ=11"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}
