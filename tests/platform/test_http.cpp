/*
 * Runs the HTTP client against a local Python peer process and compares what each side saw.
 * One-shot requests finish through a callback that needs the UI thread's event loop, so the tests
 * pump events while they wait; streams are read directly by the calling thread. The cases cover
 * encoding, size and time limits, cancelling, destruction during a request and stopping a read
 * from another thread.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "platform/http.h"
#include "tests/support/dvrsim.h"
#include "tests/support/sandbox.h"

namespace {

// The order of the fields matters, as they are initialised from top to bottom: the paths must
// exist before the process is given them, and the process must be started before its port file is
// awaited.
struct Peer {
    std::string portPath = vxtest::sandboxPath("http", ".port");
    std::string logPath = vxtest::sandboxPath("http", ".log");
    vxtest::PythonProcess proc{vxtest::sourceDir() + "/tests/platform/http_peer.py",
                               {"--port-file", portPath, "--log", logPath}};
    std::uint16_t port = std::uint16_t(proc.waitForPortFile(portPath));

    vx::http::Request request(const std::string& path) const {
        vx::http::Request r;
        r.host = "127.0.0.1";
        r.port = port;
        r.path = path;
        return r;
    }
};

// Starts the request and pumps events until the callback has filled the result. An empty optional
// means that nothing was delivered within 20 seconds, so callers test it before looking inside.
std::optional<vx::http::Result> run(vx::http::AsyncRequest& a, const vx::http::Request& r, bool* onUi = nullptr) {
    std::optional<vx::http::Result> got;
    QThread* ui = QThread::currentThread();
    EXPECT_TRUE(a.Start(r, [&](const vx::http::Result& res) {
        got = res;
        if (onUi)
            *onUi = QThread::currentThread() == ui;
    }));
    vx::PumpUntil([&] { return got.has_value(); }, 20000);
    return got;
}

} // namespace

TEST(Http, FormEncodingKeepsLettersAndDigits) {
    const struct {
        const char* in;
        // A space becomes "+", so a real plus sign has to become %2B to stay distinct. The byte E9
        // is escaped as it stands, without conversion to UTF-8.
        const char* out;
    } cases[] = {{"admin", "admin"}, {"1111", "1111"}, {"a&b=c%d", "a%26b%3Dc%25d"}, {"x y+z", "x+y%2Bz"},
                 {"\xE9/?", "%E9%2F%3F"}, {"-_.*", "-_.*"}};
    for (const auto& c : cases)
        EXPECT_EQ(vx::http::FormEncode(c.in), c.out) << c.in;
}

// One request at a time, delivered once on the UI thread: what the peer saw
// and what it answered, for the forms the suite uses.
TEST(Http, OneShotRequestsDeliverTheWholeReplyOnTheUiThread) {
    Peer peer;
    ASSERT_GT(peer.port, 0);

    vx::http::AsyncRequest a;
    // No method is set here, yet the peer must see a POST.
    vx::http::Request post = peer.request("/echo");
    post.body = "MODE=5&OP=16&LEN=3&REQ=abc";
    post.headers = {"Content-Type:application/x-www-form-urlencoded"};
    post.agent = "SETUP";
    bool onUi = false;
    auto got = run(a, post, &onUi);
    ASSERT_TRUE(got);
    EXPECT_TRUE(onUi);
    ASSERT_TRUE(got->ok) << got->error;
    EXPECT_EQ(got->status, 200);
    const QJsonObject seen = QJsonDocument::fromJson(QByteArray::fromStdString(got->body)).object();
    EXPECT_EQ(seen["method"].toString(), "POST");
    EXPECT_EQ(seen["path"].toString(), "/echo");
    EXPECT_EQ(seen["body"].toString(), "MODE=5&OP=16&LEN=3&REQ=abc");
    EXPECT_EQ(seen["headers"].toObject()["Content-Type"].toString(), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen["headers"].toObject()["User-Agent"].toString(), "SETUP");
    EXPECT_FALSE(a.Busy());

    // A totalMs of 0 leaves the request's own time limits in place, and a bodyBytes of 0 means
    // that the size is not checked. The cap is 1024 * 1024 = 1048576 bytes; one byte more must
    // fail with status 0 and no partial body.
    const struct {
        const char* path;
        vx::http::Request::Method method;
        std::uint32_t totalMs;
        bool ok;
        int status;
        std::size_t bodyBytes;
    } cases[] = {
        {"/echo", vx::http::Request::kGet, 0, true, 200, 0},
        {"/status/404", vx::http::Request::kGet, 0, true, 404, 6},
        {"/big/1048576", vx::http::Request::kPost, 0, true, 200, 1048576},   // just the cap
        {"/big/1048577", vx::http::Request::kPost, 0, false, 0, 0},          // over it
        {"/silent", vx::http::Request::kPost, 300, false, 0, 0},             // never answered
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        vx::http::Request r = peer.request(c.path);
        r.method = c.method;
        r.totalTimeoutMs = c.totalMs;
        if (c.totalMs)
            r.connectTimeoutMs = c.totalMs;
        auto res = run(a, r);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->ok, c.ok) << res->error;
        EXPECT_EQ(res->status, c.status);
        if (c.bodyBytes) {
            EXPECT_EQ(res->body.size(), c.bodyBytes);
        }
        if (!c.ok) {
            EXPECT_TRUE(res->body.empty());
        }
    }
    // The peer's own log confirms that the GET cases really went out as GET.
    EXPECT_NE(vxtest::readFile(peer.logPath).find("\"method\": \"GET\""), std::string::npos);
}

// A cancelled request is never delivered, not even to the request started
// right after it: its late reply belongs to no one.
TEST(Http, CancelledRequestsAreNeverDelivered) {
    Peer peer;
    ASSERT_GT(peer.port, 0);
    vx::http::AsyncRequest a;
    int lateCalls = 0;
    // The lambda counts deliveries by reference, so lateCalls must outlive the pumping below.
    ASSERT_TRUE(a.Start(peer.request("/hold/400"), [&](const vx::http::Result&) { ++lateCalls; }));
    EXPECT_TRUE(a.Busy());
    // The null callback is harmless because the start is refused while the first request is still
    // running.
    EXPECT_FALSE(a.Start(peer.request("/echo"), nullptr));   // one at a time
    a.Cancel();
    EXPECT_FALSE(a.Busy());
    // Uses the same object at once, while the held reply is still due; the body must name /echo,
    // which shows that the replies were not mixed up.
    auto next = run(a, peer.request("/echo"));
    ASSERT_TRUE(next && next->ok);
    EXPECT_NE(next->body.find("/echo"), std::string::npos);
    vx::PumpUntil([] { return false; }, 800);   // the held reply has come and gone
    EXPECT_EQ(lateCalls, 0);

    // Going away while a request runs: no delivery, no thread left behind.
    {
        // The unique_ptr ends with this block, which destroys the object while its request is
        // still waiting for an answer.
        auto b = std::make_unique<vx::http::AsyncRequest>();
        ASSERT_TRUE(b->Start(peer.request("/silent"), [&](const vx::http::Result&) { ++lateCalls; }));
    }
    vx::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(lateCalls, 0);
}

// A stream read piece by piece: bytes as they come, 0 for a wait without
// bytes, -1 at the end; Stop from another thread ends a waiting Read.
TEST(Http, StreamsAreReadInPiecesAndStopFromAnotherThread) {
    Peer peer;
    ASSERT_GT(peer.port, 0);
    vx::http::Stream s;
    vx::http::Request r = peer.request("/drip/6");
    r.http10 = true;
    ASSERT_EQ(s.Open(r), 200);
    std::string body;
    int empty = 0;
    // Smaller than the six bytes sent, so the body has to be gathered over several reads.
    std::uint8_t buf[4];
    for (;;) {
        const int n = s.Read(buf, sizeof buf, 10);
        if (n < 0)
            break;
        if (n == 0)
            ++empty;
        // After an empty wait n is 0 and this appends nothing.
        body.append(reinterpret_cast<char*>(buf), std::size_t(n));
    }
    EXPECT_EQ(body, "xxxxxx");
    EXPECT_TRUE(s.Ended());
    EXPECT_GT(empty, 0);   // 50 ms between pieces, 10 ms waits
    s.Close();

    // Open returns the server's status even for an error page, so the stream still needs closing
    // before the next Open.
    ASSERT_EQ(s.Open(peer.request("/status/404")), 404);
    s.Close();

    // At 50 ms a piece, 200 pieces would take about 10 seconds, so the stream is still running
    // when Stop comes after 100 ms.
    ASSERT_EQ(s.Open(peer.request("/drip/200")), 200);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s.Stop();
    });
    const auto t0 = std::chrono::steady_clock::now();
    int last = 0;
    // Data keeps the loop going; only a negative result ends it.
    while ((last = s.Read(buf, sizeof buf, 60000)) >= 0) {
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    stopper.join();
    // Stopped and Ended tell the two endings apart: here the reader was interrupted and the reply
    // did not finish. Close then clears the stopped state.
    EXPECT_TRUE(s.Stopped());
    EXPECT_FALSE(s.Ended());
    std::printf("stream stop ended a read after %lld ms\n", static_cast<long long>(ms.count()));
    s.Close();
    EXPECT_FALSE(s.Stopped());
}
