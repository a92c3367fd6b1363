// The received side of the remote-setup file transfers with a hostile
// recorder: chunks out of order, overlapping or past the announced size,
// and announced sizes that cannot be right each end the transfer as failed
// and write nothing; a file that comes whole is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "link/vx_net_server.h"
#include "tests/link/dispatch_support.h"

namespace fs = std::filesystem;
using conntest::Record;
using conntest::WaitLoginAnswer;
using disptest::Config;
using disptest::Feed;
using disptest::Reply;

namespace {

// Keeps the progress texts in order, so a test can tell whether a transfer reported a failure and
// how often. The mutex allows texts to be added from another thread than the one reading them.
class WaitingHost : public disptest::TreeHost {
public:
    bool WaitBoxCountsSteps() override { return true; }
    void StepProgress(const char* text) override {
        std::lock_guard<std::mutex> lk(mu_);
        // A null text is stored as an empty one, since a std::string can't be built from a null
        // pointer.
        steps_.push_back(text ? text : "");
    }
    std::vector<std::string> Steps() {
        std::lock_guard<std::mutex> lk(mu_);
        return steps_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lk(mu_);
        steps_.clear();
    }

private:
    std::mutex mu_;
    std::vector<std::string> steps_;
};

// Low byte first, as the recorder's packets carry their numbers: 1111 becomes 57 04 00 00.
std::vector<std::uint8_t> U32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// Command 17 is the 0x11 of a file announce. The payload is the file code and then the size, four
// bytes each.
std::vector<std::uint8_t> Announce(std::uint32_t code, std::uint32_t size) {
    auto p = U32(code);
    const auto s = U32(size);
    p.insert(p.end(), s.begin(), s.end());
    return Reply(17, p);
}

// Command 19 is the 0x13 of chunk data. Code and offset come first, and the rest of the packet is
// data with no length of its own.
std::vector<std::uint8_t> Chunk(std::uint32_t code, std::uint32_t offset, const std::string& data) {
    auto p = U32(code);
    const auto o = U32(offset);
    p.insert(p.end(), o.begin(), o.end());
    p.insert(p.end(), data.begin(), data.end());
    return Reply(19, p);
}

struct Chunked {
    std::uint32_t offset;
    std::string data;
};

} // namespace

// A chunk is taken only if its offset equals the number of bytes already received, and the file is
// written once the announced size is reached. "hello" at 0 and "abc" at 5 make 8 of 8 and are
// written; after "abcde" the next offset must be 5, so 3 fails.
TEST(FileTransfer, HostileChunksAndSizesEndTheTransferAndWriteNothing) {
    struct Row {
        const char* what;
        std::uint32_t size;
        std::vector<Chunked> chunks;
        bool written;
    };
    const std::string big(40000, 'x');
    const Row rows[] = {
        {"whole in one chunk", 5, {{0, "hello"}}, true},
        {"whole in two chunks", 8, {{0, "hello"}, {5, "abc"}}, true},
        {"past the announced size", 4, {{0, "hello"}}, false},
        {"out of order", 40000, {{100, "late"}}, false},
        {"overlapping", 10, {{0, "abcde"}, {3, "xxxxx"}}, false},
        {"a second file's chunk first", 10, {{5, "abcde"}}, false},
        {"size -1", 0xFFFFFFFFu, {{0, "a"}}, false},
        {"size 2^31 - 1", 0x7FFFFFFFu, {{0, "a"}}, false},
        {"size 0", 0, {{0, ""}}, false},
        {"above 16 MiB", (16u << 20) + 1, {{0, "a"}}, false},
        {"an empty chunk before the end", 6, {{0, ""}}, false},
    };
    vxtest::DvrSim sim(Config(""));
    ASSERT_NE(sim.port(), 0);
    // Host and simulator are declared outside the block below so that they outlive the manager and
    // the server that use them.
    WaitingHost host;
    SetNetServerHost(&host);
    {
        NetManager manager;
        manager.Init();
        VXNetServer server;
        DvrConnectInfo info = Record("127.0.0.1", sim.port());
        server.Init(nullptr, &info);
        ASSERT_EQ(manager.Connect(&server), 0);
        ASSERT_TRUE(WaitLoginAnswer(server));
        const std::string file = vxtest::sandbox().programDir + "/zemalog0.log";
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            // All rows share one server and one file name. A file or a progress text left by the
            // previous row would falsify this row's checks.
            fs::remove(file);
            host.Clear();
            // Each row starts a new download, also after a failed one; the announce and the chunks
            // then arrive as its answer.
            server.StartLogDownload();
            Feed(server, Announce(1111, r.size));
            for (const Chunked& c : r.chunks)
                Feed(server, Chunk(1111, c.offset, c.data));
            // Checked without a wait, so the test relies on Feed having handled the packet when it
            // returns.
            EXPECT_EQ(fs::exists(file), r.written);
            if (r.written) {
                std::string whole;
                for (const Chunked& c : r.chunks)
                    whole += c.data;
                EXPECT_EQ(vxtest::readFile(file), whole);
                EXPECT_TRUE(host.Steps().empty()) << "the next log file is asked for";
            } else {
                // Exactly one text: the failure is reported once, although chunks may still arrive
                // after the transfer has ended.
                EXPECT_EQ(host.Steps(), std::vector<std::string>{"Remote Setup Fail"});
            }
            // A chunk after the end of a failed transfer is not taken.
            Feed(server, Chunk(1111, 0, "z"));
            // The late chunk has offset 0, where a new file would begin, so a transfer that was
            // not really closed could take it.
            EXPECT_EQ(fs::exists(file), r.written);
        }
        // Disconnects while both objects still exist; at the end of the block the server is
        // destroyed before the manager.
        manager.DisconnectAll();
    }
    NetEngineShutdown();
    // Handles messages still queued after the shutdown while the host is registered; only then is
    // the pointer to this local object cleared.
    vx::PumpMessages();
    SetNetServerHost(nullptr);
}
