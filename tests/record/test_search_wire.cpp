// Search requests and replies against the recorder simulator: the request
// bytes as it captures them, and a receiver that asks part by part and
// reassembles what the simulator reads from recordings on disk.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "link/dvr_packet.h"
#include "link/record_services.h"
#include "record/search_request.h"
#include "tests/link/conn_support.h"
#include "tests/support/sandbox.h"
#include "tests/support/command.h"

using conntest::Client;
using conntest::Record;
using conntest::SimConfig;
using conntest::WaitFor;
using conntest::WaitLoginAnswer;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

namespace {

// The view number stands for the requester in search requests, the slot in tileViews and the one
// view that Flags answers for, so all three have to change together.
constexpr int kView = 5;
// Matches the "channels = 8" that SimWithData writes. The part-by-part test also uses it as the
// number of parts to ask for, so parts 2 to 7 get asked although Recordings fills just 0 and 1.
constexpr int kCameras = 8;

// The bytes depend on seed and position alone, so a test can rebuild the expected content by
// calling this again with the same arguments instead of keeping a copy.
Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    unsigned x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of a generator of this kind repeat after
        // very few steps. The unsigned arithmetic wraps by definition.
        v = std::uint8_t(x >> 16);
    }
    return b;
}

// Replaces a file that is already there. The temporary stream closes at the end of the statement,
// so the simulator can read the file as soon as this returns.
void WriteFile(const fs::path& p, const Bytes& b) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A file that cannot be opened gives an empty vector, not an error.
Bytes ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// One H.264 key frame made by ffmpeg (libx264, no B frames).
Bytes SourceFrame(const fs::path& dir) {
    // The name is fixed because the part-by-part test decodes this same file again to get the
    // picture it compares with. The directory must already exist, as ffmpeg does not create it.
    const fs::path out = dir / "source.h264";
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=352x240:rate=1 -frames:v 1 -c:v libx264 "
                            "-bf 0 -pix_fmt yuv420p -f h264 '" + out.string() + "'";
    // A failed run gives an empty frame, which the caller's lower size check turns into a test
    // failure.
    if (std::system(cmd.c_str()) != 0)
        return {};
    return ReadFile(out);
}

// The decoded picture's checksum line, as ffmpeg's framemd5 gives it.
std::string DecodedMd5(const fs::path& file) {
    // The grep removes framemd5's header lines, which start with '#', and leaves the frame lines.
    // A file that yields no picture leaves nothing to compare, so callers must check that the
    // expected text is not empty.
    const std::string cmd = "ffmpeg -v error -f h264 -i '" + file.string() + "' -f framemd5 - 2>/dev/null | grep -v '^#'";
    return vxtest::commandOutput(cmd);
}

struct Flags : SearchFlagTable {
    int GetSearchMode(int v) const override { return v == kView; }
};

// A view that asks one kind part by part: each completed part (data or a
// status reply) sends the request for the next from the dispatcher's thread.
struct Receiver : CSearchView {
    explicit Receiver(int peer) : peerIndex(peer) {}

    // Starts a run over parts 0 to parts - 1. The state is reset and the request sent under one
    // lock, so a reply that comes back at once waits in OnSearchData until the reset is finished.
    // The counters dropped, unreadable and regions are not reset and add up over several runs.
    void Ask(const SearchRequest& r, int parts) {
        std::lock_guard<std::mutex> lk(mu);
        request = r;
        lastPart = parts - 1;
        replies.clear();
        search.Reset();
        done = false;
        request.part = 0;
        request.argument = 0;
        SendSearchRequest(request);
    }

    // Takes one packet. Only a completed part or a status reply moves the run on; after any other
    // result the handler waits for further packets of the same part.
    void OnSearchData(const std::uint8_t* p, int n, const std::uint8_t*) override {
        std::lock_guard<std::mutex> lk(mu);
        dvr::ReplyFragment f;
        if (!dvr::ReadSearchFragment(p, std::size_t(n), &f)) {
            ++unreadable;
            return;
        }
        const dvr::ReplyAssembly::Result r = search.Add(f);
        if (r == dvr::ReplyAssembly::kDropped)
            ++dropped;
        if (r != dvr::ReplyAssembly::kComplete && r != dvr::ReplyAssembly::kStatus)
            return;
        // A status reply is stored as an empty entry, so a part with no recording still counts in
        // replies and the map ends up with one entry for each part asked.
        replies[int(f.part)] = r == dvr::ReplyAssembly::kStatus ? Bytes{} : Bytes(search.Data(), search.Data() + search.Length());
        statuses[int(f.part)] = search.Status();
        // With parts = 8, lastPart is 7: the replies for parts 0 to 6 each send another request,
        // and the reply for part 7 sets done.
        if (request.part >= lastPart) {
            done = true;
            return;
        }
        // The next request goes out while mu is held, so its reply cannot be handled before this
        // call is over. Nothing resets search between parts: the assembly has to take the next
        // part's fragments straight after a finished one.
        ++request.part;
        request.argument = request.part;
        SendSearchRequest(request);
    }

    // Regions from batch reads share the one assembly, data. The handler a packet arrives at
    // decides only whether the finished region lands in index or in frame.
    void OnFrameIndex(const std::uint8_t* p, int n, const std::uint8_t*) override { region(p, n, index); }
    void OnDayList(const std::uint8_t* p, int n, const std::uint8_t*) override { region(p, n, index); }
    // One packet: +16 the region's length in bits 8-31, the bytes from 28.
    void OnPlaybackFrame(const std::uint8_t* p, int n) override {
        std::lock_guard<std::mutex> lk(mu);
        const dvr::PacketReader r(p, std::size_t(n));
        // The shift drops the low byte, which is not part of the length: a length of 20000 is
        // stored as 5120000 plus whatever that byte holds.
        const std::size_t length = r.U32(16) >> 8;
        // The length comes from the packet, so it is checked against the bytes at hand before the
        // copy. A packet for another view, or one that claims too much, leaves played unchanged.
        if (r.U8(8) == kView && r.Has(28, length))
            played.assign(p + 28, p + 28 + length);
    }
    void OnTimeList(const std::uint8_t* p, int n, const std::uint8_t*) override { region(p, n, frame); }
    void OnStreamData(const std::uint8_t* p, int n, const std::uint8_t*) override { region(p, n, frame); }
    void OnFrameData(const std::uint8_t* p, int n, const std::uint8_t*) override { region(p, n, frame); }

    // Adds one fragment and copies the region out once it is complete. Packets that cannot be read
    // are passed over without touching the unreadable counter, which counts search replies only.
    void region(const std::uint8_t* p, int n, Bytes& out) {
        std::lock_guard<std::mutex> lk(mu);
        dvr::ReplyFragment f;
        if (!dvr::ReadDataFragment(p, std::size_t(n), &f))
            return;
        if (data.Add(f) == dvr::ReplyAssembly::kComplete) {
            out.assign(data.Data(), data.Data() + data.Length());
            // Raised after the copy and under the same lock, so a test that sees the new count
            // also sees the whole region.
            ++regions;
        }
    }

    // For polling from the test's thread. It takes mu, which is not recursive, so code that
    // already holds mu must read done directly.
    bool Done() {
        std::lock_guard<std::mutex> lk(mu);
        return done;
    }

    const int peerIndex;
    // Guards the request, the results and both assemblies, which the handlers change on the
    // dispatcher's thread while the test reads them on its own.
    std::mutex mu;
    SearchRequest request;
    int lastPart = 0;
    bool done = false;
    // Keyed by the part number in the reply, not by the one in the request.
    std::map<int, Bytes> replies;
    std::map<int, int> statuses;
    int dropped = 0, unreadable = 0, regions = 0;
    dvr::ReplyAssembly search{524288, {false, true, false, false}};
    dvr::ReplyAssembly data{1572864};
    Bytes index, frame, played;
};

// Two days of a class-2 recorder with 8 cameras on parts 0 and 1.
struct Recordings {
    fs::path root = fs::path(vxtest::sandbox().root) / "recordings";
    // The content of each file written through add, keyed by its path below root, for comparison
    // with what the receiver gets. A test that changes a file must change both the copy here and
    // the file on disk.
    std::map<std::string, Bytes> files;

    Recordings() {
        auto add = [&](const std::string& rel, Bytes b) {
            // The file is written first because the next line moves the bytes away.
            WriteFile(root / rel, b);
            files[rel] = std::move(b);
        };
        for (int part = 0; part < 2; ++part) {
            const std::string p = "part" + std::to_string(part) + "/";
            // The seeds here and below include the part number, so the same file differs between
            // part 0 and part 1 and a reply from the wrong part does not match.
            add(p + "days.bin", Pattern(64, 1 + part));
            for (const char* day : {"20240314", "20240315"}) {
                add(p + day + "/k12.bin", Pattern(1920, 10 + part));
                add(p + day + "/k11.bin", Pattern(1920, 20 + part));
                // Each index file is a 512-byte head and 3600 records of 16 bytes, 58112 bytes in
                // all. The record for second s starts at 512 + 16 * s.
                for (int ch = 0; ch < kCameras; ++ch)
                    add(p + day + "/idx" + (ch < 10 ? "0" : "") + std::to_string(ch) + ".bin",
                        Pattern(512 + 16 * 3600, 100 + ch + part));
            }
            // The batch reads take their regions from this file, with offsets counted from its
            // start.
            add(p + "disk.bin", Pattern(600000, 7 + part));
        }
    }
};

// The extra lines come last, so they still belong to the [search] section.
std::string SimWithData(const Recordings& rec, const std::string& extra = "") {
    return SimConfig("device_class = 2\nchannels = 8\n") + "[search]\ndata = " + rec.root.string() +
           "\nfragment = 1000\n" + extra;
}

// Logs a client in to the simulator. A constructor cannot use ASSERT macros, so the outcome is
// left in ok and each test has to check it before going on.
struct Connected {
    explicit Connected(const vxtest::DvrSim& sim) {
        info = Record("127.0.0.1", sim.port());
        server.Init(nullptr, &info);
        ok = client.manager.Connect(&server) == 0 && WaitLoginAnswer(server);
    }
    // Disconnects while all members still exist. Members are destroyed in reverse order, so
    // without this server and info would be gone before client.
    ~Connected() { client.manager.DisconnectAll(); }
    Client client;
    VXNetServer server;
    DvrConnectInfo info;
    bool ok = false;
};

} // namespace

// The request as the simulator captures it: the fields in their bytes, and
// the time texts' flag and number.
TEST(SearchWire, RequestBytesAsTheRecorderReceivesThem) {
    vxtest::DvrSim sim(SimConfig("device_class = 2\n"));
    Connected c(sim);
    ASSERT_TRUE(c.ok);
    const int peer = c.server.GetPeerIndex();

    SearchRequest example;
    example.kind = 18;
    example.date = "20240315";
    example.time = "0";
    example.offset = 512;
    example.size = 16;
    example.channel = 3;
    example.part = 1;
    example.requester = 64;
    example.peerIndex = peer;
    example.argument = 1;
    ASSERT_EQ(SendSearchRequest(example), 0);
    ASSERT_TRUE(WaitFor([&] { return sim.fromClient(32).size() == 1; }));
    const Bytes sent = sim.fromClient(32)[0].bytes;
    ASSERT_EQ(sent.size(), 36u);
    // The first four bytes are left out, so the text begins at byte 4 of the packet. Numbers are
    // little-endian: "bb d7 34 01" at byte 20 is 0x0134D7BB, the date 20240315, and "00 02 00 00"
    // at byte 28 is the offset 512.
    EXPECT_EQ(vxtest::toHex(Bytes(sent.begin() + 4, sent.end())),
              vxtest::toHex(vxtest::fromHex("00 a1 20 00 40 24 00 00 01 00 00 00 12 01 00 03 bb d7 34 01 "
                                            "00 00 00 00 00 02 00 00 10 00 00 00")));

    struct Case {
        std::string time;
        int flag;
        std::uint32_t number;
    };
    // The flag is 0 for the plain "0" and for texts that start with x, and 1 for the others. The
    // number is read after the first character and ends at the first character that is not a
    // digit, so "x12ab" gives 12 and "Tab" gives 0.
    const Case cases[] = {
        {"0", 0, 0},           {"x123456", 0, 123456}, {"T123456", 1, 123456}, {"0123456", 1, 123456},
        {"x235959", 0, 235959}, {"S000001", 1, 1},     {"x12ab", 0, 12},      {"Tab", 1, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.time);
        SearchRequest r = example;
        r.time = t.time;
        // The simulator keeps the packets of earlier cases, so the test waits for one more than
        // before and then looks at the last.
        const std::size_t before = sim.fromClient(32).size();
        ASSERT_EQ(SendSearchRequest(r), 0);
        ASSERT_TRUE(WaitFor([&] { return sim.fromClient(32).size() == before + 1; }));
        const Bytes b = sim.fromClient(32).back().bytes;
        ASSERT_EQ(b.size(), 36u);
        EXPECT_EQ(b[18], t.flag);
        // The top byte is cast before the shift, since shifting it by 24 as an int could reach the
        // sign bit. For 123456 the bytes are 40 e2 01 00.
        EXPECT_EQ(std::uint32_t(b[24] | b[25] << 8 | b[26] << 16 | std::uint32_t(b[27]) << 24), t.number);
        EXPECT_EQ(b[16], 18);
        EXPECT_EQ(b[8], 64);
    }
    EXPECT_TRUE(sim.waitForLine("event search 18 part 1 channel 3 date 20240315 time 0 0 offset 512 size 16 "
                                "requester 64 argument 1"));
    EXPECT_EQ(sim.log().find("event error search"), std::string::npos);

    // No connection under the peer index: nothing is sent.
    SearchRequest none = example;
    none.peerIndex = peer + 50;
    EXPECT_EQ(SendSearchRequest(none), -1);
}

// A registered receiver asks the day list, the record map, an index head
// and one second's index records part by part, and two regions by batch
// read; what it reassembles equals the recordings' bytes.
TEST(SearchWire, ReceiverReassemblesPartByPart) {
    Recordings rec;
    const Bytes source = SourceFrame(rec.root);
    ASSERT_GT(source.size(), 100u);
    // Keeps the frame inside disk.bin: starting at 250000 it ends before 550000, and the file has
    // 600000 bytes.
    ASSERT_LT(source.size(), 300000u);
    constexpr std::size_t kFrameAt = 250000;
    Bytes& disk1 = rec.files.at("part1/disk.bin");
    // The frame goes into the copy in memory and the file is then written again from it, so later
    // comparisons with rec.files include the frame.
    std::copy(source.begin(), source.end(), disk1.begin() + long(kFrameAt));
    WriteFile(rec.root / "part1/disk.bin", disk1);

    vxtest::DvrSim sim(SimWithData(rec));
    Connected c(sim);
    ASSERT_TRUE(c.ok);
    ASSERT_EQ(c.server.GetDeviceClass(), 2);
    ASSERT_EQ(c.server.GetCameraCount(), kCameras);
    const int peer = c.server.GetPeerIndex();

    Receiver view(peer);
    Flags flags;
    RecordWindows& w = GetRecordWindows();
    w.tileViews[kView] = &view;
    w.searchFlags = &flags;

    struct Ask {
        std::string name;
        int kind;
        std::string date;
        int channel, offset, size;
        std::string file;        // below part<P>/
        std::size_t at, length;  // of the file
    };
    // For kinds 9, 12 and 11 offset and size stay 0 and the whole file is expected. The kind 18
    // rows cut a piece out of an index file: second 754 lies at 512 + 16 * 754 = 12576, and a
    // minute is 60 records, 960 bytes.
    const Ask asks[] = {
        {"day list", 9, "0", 0, 0, 0, "days.bin", 0, 64},
        {"record map", 12, "20240315", 0, 0, 0, "20240315/k12.bin", 0, 1920},
        {"event map", 11, "20240314", 0, 0, 0, "20240314/k11.bin", 0, 1920},
        {"index head", 18, "20240315", 3, 0, 512, "20240315/idx03.bin", 0, 512},
        {"one second", 18, "20240314", 7, 512 + 16 * 754, 16, "20240314/idx07.bin", 512 + 16 * 754, 16},
        {"a minute", 18, "20240315", 1, 512 + 16 * 60, 960, "20240315/idx01.bin", 512 + 16 * 60, 960},
    };
    for (const Ask& a : asks) {
        SCOPED_TRACE(a.name);
        SearchRequest r;
        r.kind = std::uint8_t(a.kind);
        r.date = a.date;
        r.channel = a.channel;
        r.offset = a.offset;
        r.size = a.size;
        r.requester = kView;
        r.peerIndex = peer;
        view.Ask(r, kCameras);
        ASSERT_TRUE(WaitFor([&] { return view.Done(); }));
        // Taken after the wait, because Done needs the same mutex, and released at the end of the
        // round, because the next Ask locks it too.
        std::lock_guard<std::mutex> lk(view.mu);
        ASSERT_EQ(view.replies.size(), std::size_t(kCameras));
        for (int part = 0; part < kCameras; ++part) {
            SCOPED_TRACE(part);
            if (part < 2) {
                const Bytes& f = rec.files.at("part" + std::to_string(part) + "/" + a.file);
                EXPECT_EQ(view.replies[part], Bytes(f.begin() + long(a.at), f.begin() + long(a.at + a.length)));
                EXPECT_EQ(view.statuses[part], 0);
            } else {
                EXPECT_TRUE(view.replies[part].empty());   // nothing recorded there
                EXPECT_NE(view.statuses[part], 0);
            }
        }
        // The counter runs on from one ask to the next, so this also covers the rounds before.
        EXPECT_EQ(view.dropped, 0);
    }

    // Batch reads: an entry block (105) and a frame (205) of part 1.
    const dvr::BatchRecord reads[] = {BatchRead(105, 1, 56 * 25, 4096),
                                      BatchRead(205, 1, std::uint32_t(source.size()), kFrameAt)};
    // The two reads go out one after the other, the second once the first region is complete,
    // because both are put together in the same assembly.
    ASSERT_EQ(SendBatchReads(peer, &reads[0], 1, 105), 0);
    ASSERT_TRUE(WaitFor([&] { std::lock_guard<std::mutex> lk(view.mu); return view.regions == 1; }));
    ASSERT_EQ(SendBatchReads(peer, &reads[1], 1, 205), 0);
    ASSERT_TRUE(WaitFor([&] { std::lock_guard<std::mutex> lk(view.mu); return view.regions == 2; }));
    {
        std::lock_guard<std::mutex> lk(view.mu);
        const Bytes& disk = rec.files.at("part1/disk.bin");
        EXPECT_EQ(view.index, Bytes(disk.begin() + 4096, disk.begin() + 4096 + 56 * 25));
        EXPECT_EQ(view.frame, source);
        // The frame decodes to the source's picture.
        WriteFile(rec.root / "fetched.h264", view.frame);
        const std::string want = DecodedMd5(rec.root / "source.h264");
        // Without this check two failed decodes would give two empty texts and pass as equal.
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(DecodedMd5(rec.root / "fetched.h264"), want);
    }
    EXPECT_EQ(sim.log().find("event error"), std::string::npos);

    // The record windows outlive this test, while view and flags are locals. They are also
    // destroyed before c, whose destructor disconnects, so the pointers have to be cleared while
    // the objects still exist.
    w.tileViews[kView] = nullptr;
    w.searchFlags = nullptr;
}

// The same road for a recorder of class 1 (224-byte index head, frames with
// 104-byte heads read by batch into the view's day-list handler) and of
// class 0 (time lists, record-file index and frame by requester).
TEST(SearchWire, ClassOneAndClassZeroRecordings) {
    Recordings rec;
    WriteFile(rec.root / "part0/20240315/k10.bin", Pattern(480, 50));
    // Parts 0 and 2 have a time list and part 1 has none, so the run must carry on past a missing
    // part in the middle.
    WriteFile(rec.root / "part2/20240315/k10.bin", Pattern(480, 52));
    // These two files exist in part 1 only, for channel 2 and time 101500, which the requests of
    // kind 13 and 14 name.
    WriteFile(rec.root / "part1/20240315/i02_101500.bin", Pattern(16000, 60));
    WriteFile(rec.root / "part1/20240315/x02_101500.bin", Pattern(90000, 61));
    const Bytes index224 = Bytes(rec.files.at("part0/20240315/idx04.bin").begin(),
                                 rec.files.at("part0/20240315/idx04.bin").begin() + 224);
    for (int cls : {1, 0}) {
        SCOPED_TRACE(cls);
        vxtest::DvrSim sim(SimConfig("device_class = " + std::to_string(cls) + "\nchannels = 8\n") +
                           "[search]\ndata = " + rec.root.string() + "\nfragment = 700\n");
        Connected c(sim);
        ASSERT_TRUE(c.ok);
        ASSERT_EQ(c.server.GetDeviceClass(), cls);
        const int peer = c.server.GetPeerIndex();
        Receiver view(peer);
        Flags flags;
        RecordWindows& w = GetRecordWindows();
        w.tileViews[kView] = &view;
        w.searchFlags = &flags;

        SearchRequest r;
        r.date = "20240315";
        r.requester = kView;
        r.peerIndex = peer;
        // Fills in what differs between requests and runs them to the end; date, requester and
        // peer stay as set above. The result is false if the run does not finish in time.
        auto ask = [&](int kind, int channel, const std::string& time, int offset, int size) {
            r.kind = std::uint8_t(kind);
            r.channel = channel;
            r.time = time;
            r.offset = offset;
            r.size = size;
            view.Ask(r, 4);   // parts 0-3
            return WaitFor([&] { return view.Done(); });
        };
        if (cls == 1) {
            ASSERT_TRUE(ask(18, 4, "0", 0, 224));
            std::lock_guard<std::mutex> lk(view.mu);
            EXPECT_EQ(view.replies[0], index224);
            EXPECT_TRUE(view.replies[3].empty());
        } else {
            ASSERT_TRUE(ask(10, 0, "0", 0, 0));
            {
                std::lock_guard<std::mutex> lk(view.mu);
                EXPECT_EQ(view.replies[0], Pattern(480, 50));
                EXPECT_EQ(view.replies[2], Pattern(480, 52));
                EXPECT_EQ(view.statuses[1], 13);   // no time list: marked missing
            }
            ASSERT_TRUE(ask(13, 2, "T101500", 0, 0));
            {
                std::lock_guard<std::mutex> lk(view.mu);
                EXPECT_EQ(view.replies[1], Pattern(16000, 60));
                EXPECT_EQ(view.statuses[0], 13);
            }
            ASSERT_TRUE(ask(14, 2, "T101500", 30000, 40000));
            std::lock_guard<std::mutex> lk(view.mu);
            const Bytes x = Pattern(90000, 61);
            // Offset 30000 and size 40000 select bytes 30000 to 69999 of the 90000, so neither end
            // of the file is included.
            EXPECT_EQ(view.replies[1], Bytes(x.begin() + 30000, x.begin() + 70000));
        }
        // A frame's 104-byte head with its payload (class 1) through the
        // batch read; class 0 routes the region by the requester that the
        // batch carries at byte 8.
        const dvr::BatchRecord read = BatchRead(105, 0, 104 + 3000, 8192);
        ASSERT_EQ(SendBatchReads(peer, &read, 1, cls == 1 ? 105 : kView), 0);
        ASSERT_TRUE(WaitFor([&] { std::lock_guard<std::mutex> lk(view.mu); return view.regions == 1; }));
        {
            std::lock_guard<std::mutex> lk(view.mu);
            const Bytes& disk = rec.files.at("part0/disk.bin");
            EXPECT_EQ(cls == 1 ? view.index : view.frame, Bytes(disk.begin() + 8192, disk.begin() + 8192 + 3104));
        }
        // Cleared in each round, because view and flags are made anew for each class.
        w.tileViews[kView] = nullptr;
        w.searchFlags = nullptr;
    }
}

// A record-file region in one command-67 packet reaches the view it names.
TEST(SearchWire, OnePacketRegionReachesTheNamedView) {
    Recordings rec;
    vxtest::DvrSim sim(SimConfig("device_class = 0\n") + "[search]\ndata = " + rec.root.string() +
                       "\nbatch67 = yes\n");
    Connected c(sim);
    ASSERT_TRUE(c.ok);
    const int peer = c.server.GetPeerIndex();
    Receiver view(peer);
    Flags flags;
    RecordWindows& w = GetRecordWindows();
    w.tileViews[kView] = &view;
    w.searchFlags = &flags;
    const dvr::BatchRecord read = BatchRead(205, 1, 20000, 777);
    // The last argument names the view: OnPlaybackFrame keeps a packet only if its byte 8 equals
    // kView.
    ASSERT_EQ(SendBatchReads(peer, &read, 1, kView), 0);
    ASSERT_TRUE(WaitFor([&] { std::lock_guard<std::mutex> lk(view.mu); return !view.played.empty(); }));
    {
        std::lock_guard<std::mutex> lk(view.mu);
        const Bytes& disk = rec.files.at("part1/disk.bin");
        EXPECT_EQ(view.played, Bytes(disk.begin() + 777, disk.begin() + 777 + 20000));
    }
    // Another view's region goes nowhere.
    const dvr::BatchRecord other = BatchRead(206, 1, 100, 0);
    ASSERT_EQ(SendBatchReads(peer, &other, 1, kView + 1), 0);
    // No region is expected at the view, so there is nothing to wait for there; the simulator's
    // log line shows that it has handled the read.
    ASSERT_TRUE(sim.waitForLine("event batch read 102 206"));
    w.tileViews[kView] = nullptr;
    w.searchFlags = nullptr;
}

// Malformed replies (totals of 0xFFFFFFFF, fragments past the end, out of
// order and twice, packets that claim more than they carry) write nothing
// outside the receiver's buffer and allocate nothing beyond its cap; the
// sanitizer build runs the same.
TEST(SearchWire, MalformedRepliesStayInsideTheBuffer) {
    Recordings rec;
    for (const char* mode : {"total", "past", "order", "twice", "short"}) {
        SCOPED_TRACE(mode);
        vxtest::DvrSim sim(SimWithData(rec, std::string("malformed = ") + mode + "\n"));
        Connected c(sim);
        ASSERT_TRUE(c.ok);
        const int peer = c.server.GetPeerIndex();
        // A new receiver for each mode starts dropped and unreadable at zero, so the counts
        // checked below come from this mode alone.
        Receiver view(peer);
        Flags flags;
        RecordWindows& w = GetRecordWindows();
        w.tileViews[kView] = &view;
        w.searchFlags = &flags;

        SearchRequest r;
        r.kind = 18;
        r.date = "20240315";
        r.channel = 2;
        r.size = 4000;
        r.requester = kView;
        r.peerIndex = peer;
        // With a single part, the first completed reply ends the run and no further request
        // follows.
        view.Ask(r, 1);
        // Sends a region through the second assembly as well, so that both allocation checks below
        // have something to measure.
        const dvr::BatchRecord read = BatchRead(205, 0, 5000, 100);
        ASSERT_EQ(SendBatchReads(peer, &read, 1, 205), 0);
        ASSERT_TRUE(sim.waitForLine("event batch read 102 205"));
        // Whatever completes lies within its buffer.
        WaitFor([&] { return view.Done(); }, 1500);
        vx::PumpMessages();
        {
            std::lock_guard<std::mutex> lk(view.mu);
            // These two limits hold in all five modes, whether or not a reply completed.
            EXPECT_LE(view.search.Allocated(), view.search.Capacity());
            EXPECT_LE(view.data.Allocated(), view.data.Capacity());
            const Bytes& f = rec.files.at("part0/20240315/idx02.bin");
            const Bytes whole(f.begin(), f.begin() + 4000);
            const std::string m = mode;
            if (m == "order" || m == "past") {
                EXPECT_EQ(view.replies[0], whole);   // placed by offset, counted whole
            }
            if (m == "total") {
                // Read directly because mu is held here; Done() would try to lock it a second
                // time.
                EXPECT_FALSE(view.done);   // never all there
            }
            if (m == "past") {
                EXPECT_GT(view.dropped, 0);
            }
            if (m == "short") {
                EXPECT_GT(view.unreadable, 0);
            }
        }
        w.tileViews[kView] = nullptr;
        w.searchFlags = nullptr;
    }
}
