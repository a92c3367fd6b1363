/*
 * Checks finding windows by title and sending or posting messages to them, first inside one
 * process, then to and from a peer program. The recording handlers append to a plain vector, which
 * needs no lock as long as they run on the test's own thread, and the tests check that they do.
 * That thread has to pump events while a worker or another process waits for its answer. The peer
 * reports back through files, its output and its exit code.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/winmsg.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace {

// One message as a handler received it, with onUi telling whether the handler ran on the test's
// thread.
struct Seen {
    vx::UINT msg;
    vx::WPARAM w;
    vx::LPARAM l;
    bool onUi;
};

// A file that cannot be opened gives an empty string, so the caller's comparison fails and shows
// it.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts the peer program with a window of the given title; returns its log.
std::string startPeerWindow(const std::string& title) {
    std::string ready = vxtest::sandbox().root + "/peer-ready";
    EXPECT_GT(vx::StartProgram(SYS_PEER_EXE, {"window", title, ready}), 0) << vx::LastStartError();
    // Once the ready file is there the peer counts as up, so callers can look for its title
    // straight away.
    EXPECT_TRUE(vx::PumpUntil([&] { return fs::exists(ready); }, 10000));
    EXPECT_EQ(slurp(ready), "ready");
    return ready + ".log";
}

} // namespace

TEST(WinMsg, InProcessSendAndPostRunOnTheUiThread) {
    QThread* ui = QThread::currentThread();
    std::vector<Seen> seen;
    vx::TitledWindow win("VELK_PRO", [&](vx::UINT m, vx::WPARAM w, vx::LPARAM l) -> vx::LRESULT {
        seen.push_back({m, w, l, QThread::currentThread() == ui});
        // The result depends on both parameters: 4 and 2 give 42, 1 and 1 give 11.
        return static_cast<vx::LRESULT>(w) * 10 + l;
    });

    std::atomic<bool> done{false};
    bool found = false, sent = false, posted = false;
    vx::LRESULT result = 0;
    std::thread worker([&] {
        vx::WindowHandle h = vx::FindWindow("velk_pro");   // titles match regardless of case
        found = h && h.isLocal();
        sent = vx::SendMessage(h, 2249, 4, 2, &result);
        posted = vx::PostMessage(h, 2249, 5, 0);
        done = true;
    });
    // Waiting for done alone would be too early, since the post returns without waiting for its
    // handler.
    ASSERT_TRUE(vx::PumpUntil([&] { return done && seen.size() == 2; }, 10000));
    worker.join();
    EXPECT_TRUE(found);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(posted);
    EXPECT_EQ(result, 42);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].msg, 2249u);
    EXPECT_EQ(seen[0].w, 4u);
    EXPECT_EQ(seen[1].w, 5u);
    EXPECT_TRUE(seen[0].onUi && seen[1].onUi);

    // Sent from the window's own thread: the handler runs at once.
    ASSERT_TRUE(vx::SendMessage(vx::FindWindow("VELK_PRO"), 1034, 1, 1, &result));
    EXPECT_EQ(result, 11);
    // Nothing was pumped after the send, so the third entry was made before SendMessage returned.
    EXPECT_EQ(seen.size(), 3u);
}

TEST(WinMsg, MissingOrClosedWindowFailsAtOnce) {
    EXPECT_FALSE(vx::FindWindow("Plandrik"));
    EXPECT_FALSE(vx::SendMessage(vx::FindWindow("Plandrik"), 1034, 0, 0));
    EXPECT_FALSE(vx::PostMessage(vx::FindWindow("Plandrik"), 1034, 0, 0));

    // Declared outside the block so that the handle outlives its window and can be tried after the
    // close.
    vx::WindowHandle h;
    {
        vx::TitledWindow win("Glenmar_H264", [](vx::UINT, vx::WPARAM, vx::LPARAM) -> vx::LRESULT { return 1; });
        h = vx::FindWindow("Glenmar_H264");
        ASSERT_TRUE(h);
        win.setTitle("Renamed");
        EXPECT_FALSE(vx::FindWindow("Glenmar_H264"));
        EXPECT_TRUE(vx::FindWindow("Renamed"));
    }
    EXPECT_FALSE(vx::SendMessage(h, 0x430, 0, 0));
    EXPECT_FALSE(vx::FindWindow("Renamed"));
}

TEST(WinMsg, TwoProcesses) {
    QThread* ui = QThread::currentThread();
    std::vector<Seen> seen;
    vx::TitledWindow back("Sys Test Back", [&](vx::UINT m, vx::WPARAM w, vx::LPARAM l) -> vx::LRESULT {
        seen.push_back({m, w, l, QThread::currentThread() == ui});
        return 77;
    });
    ASSERT_TRUE(back.reachableFromOtherProcesses());
    std::string log = startPeerWindow("Zentho_Pro");
    // Tells the peer which window to send back to; it has to be written before message 0x7002 asks
    // for that.
    vxtest::writeFile(vxtest::sandbox().root + "/peer-ready.back", "Sys Test Back");

    vx::WindowHandle h = vx::FindWindow("ZENTHO_PRO");
    ASSERT_TRUE(h);
    EXPECT_FALSE(h.isLocal());
    vx::LRESULT r = 0;
    ASSERT_TRUE(vx::SendMessage(h, 0x7001, 40, 2, &r));
    EXPECT_EQ(r, 42);
    EXPECT_TRUE(vx::PostMessage(h, 0x463, 0, 0));
    EXPECT_TRUE(vx::PostMessage(h, 0x464, 'x', -1));
    // The peer's handler sends back to us while we wait in our send: our
    // window still answers on this thread.
    ASSERT_TRUE(vx::SendMessage(h, 0x7002, 0, 0, &r));
    // 77 is the answer of our own window, which the peer's handler passed on as its result.
    EXPECT_EQ(r, 77);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msg, 0x7003u);
    EXPECT_TRUE(seen[0].onUi);

    // The other way round: another process finds our window and sends to it.
    vx::TitledWindow mine("VELK_PRO_1", [&](vx::UINT m, vx::WPARAM w, vx::LPARAM l) -> vx::LRESULT {
        seen.push_back({m, w, l, QThread::currentThread() == ui});
        return static_cast<vx::LRESULT>(w) - l;
    });
    QProcess sender;
    sender.start(SYS_PEER_EXE, {"send", "velk_pro_1", "1034", "50", "8"});
    // The sender waits for our window's answer, so this thread has to pump; blocking on the
    // process would leave both waiting.
    ASSERT_TRUE(vx::PumpUntil([&] { return sender.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(sender.exitCode(), 0);
    // The handler of mine returns w minus l, so 50 and 8 come out as 42.
    EXPECT_EQ(sender.readAllStandardOutput().trimmed(), "42");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].msg, 1034u);
    EXPECT_TRUE(seen[1].onUi);

    // Nobody has this title: the send fails at once.
    QProcess none;
    none.start(SYS_PEER_EXE, {"send", "Plandrik", "1034", "0", "0"});
    ASSERT_TRUE(vx::PumpUntil([&] { return none.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(none.exitCode(), 3);

    // The peer saw everything on its UI thread. Sent messages may overtake
    // posted ones (as on Windows); posts keep their order among themselves.
    std::string got = slurp(log);
    // The log holds message and parameters in decimal: 0x7001 is 28673, 0x463 is 1123, 0x464 is
    // 1124 and 'x' is 120. The first send was answered before anything was posted, so its line
    // stays first, and only 28674 may move among the posts.
    EXPECT_TRUE(got == "28673 40 2 ui\n1123 0 0 ui\n1124 120 -1 ui\n28674 0 0 ui\n" ||
                got == "28673 40 2 ui\n1123 0 0 ui\n28674 0 0 ui\n1124 120 -1 ui\n" ||
                got == "28673 40 2 ui\n28674 0 0 ui\n1123 0 0 ui\n1124 120 -1 ui\n")
        << got;

    // This message makes the peer give up its window; the title vanishing from the search is the
    // sign that it did.
    EXPECT_TRUE(vx::PostMessage(h, 0x7fff, 0, 0));
    EXPECT_TRUE(vx::PumpUntil([] { return !vx::FindWindow("Zentho_Pro"); }, 10000));
}
