#pragma once
// HTTP requests to recorders: the suite's one HTTP service.
//
// Two forms over the same request record:
// - Stream: a transfer read piece by piece on the caller's (worker) thread,
//   for bodies that never end. Read waits a bounded time for bytes; Stop,
//   from any thread, ends a waiting Read at once. Nothing is ended forcibly.
// - AsyncRequest: one request whose whole body (up to a cap) is delivered
//   once on the UI thread, or its failure; Cancel means no delivery at all.
//   The UI thread never waits on the network.
//
// Request and response bodies are never logged (they carry passwords).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx::http {

struct Request {
    enum Method { kGet, kPost };
    Method method = kPost;
    std::string host;              // name or dotted address
    std::uint16_t port = 80;
    std::string path = "/";        // sent as it stands (a trailing "?" stays)
    std::string body;              // POST only
    std::vector<std::string> headers;   // "Name: value", sent as they are
    std::string agent;             // User-Agent; empty sends none
    bool http10 = false;           // HTTP/1.0 in place of 1.1
    std::uint32_t connectTimeoutMs = 10000;
    // Whole transfer of an AsyncRequest (0 = none); streams have no limit.
    std::uint32_t totalTimeoutMs = 0;
    // AsyncRequest: a longer body fails the request.
    std::size_t maxBody = 1u << 20;
};

// Form-encodes a value (application/x-www-form-urlencoded): letters, digits
// and "-_.*" as they are, a space as "+", every other byte as %XX.
std::string FormEncode(const std::string& value);

class Stream {
public:
    Stream();
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Sends the request and waits (bounded by the connect time-out) until
    // the status line and headers arrived. The status (200, 404 ...), or -1
    // when the transfer could not be made or was stopped.
    int Open(const Request& request);
    // Waits at most waitMs for body bytes. > 0: bytes copied into buf;
    // 0: none within waitMs; -1: the body ended, the transfer failed or
    // the stream was stopped.
    int Read(std::uint8_t* buf, int capacity, std::uint32_t waitMs);
    // True after Read returned -1 because the body ended cleanly.
    bool Ended() const { return ended_; }
    // Any thread: the current and every later Open or Read returns -1 at
    // once. Close (or a new Open) clears it.
    void Stop();
    bool Stopped() const { return stop_.load(); }
    // Releases the transfer; the stream may be opened again.
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::atomic<bool> stop_{false};
    bool ended_ = false;
};

struct Result {
    bool ok = false;        // a response arrived whole (any status)
    int status = 0;         // HTTP status when ok
    std::string body;       // the whole body when ok
    std::string error;      // what failed when not ok (no body, no URL)
};

class AsyncRequest {
public:
    using Done = std::function<void(const Result&)>;
    AsyncRequest();
    // Cancels a running request and waits for its worker (which ends at
    // once when cancelled).
    ~AsyncRequest();
    AsyncRequest(const AsyncRequest&) = delete;
    AsyncRequest& operator=(const AsyncRequest&) = delete;

    // Starts one request; done runs later on the UI thread, exactly once,
    // unless Cancel comes first. False when a request still runs.
    bool Start(const Request& request, Done done);
    // No delivery after this returns (call it on the UI thread); the
    // transfer is abandoned. A new Start may follow at once.
    void Cancel();
    // A request started and neither delivered nor cancelled.
    bool Busy() const;

private:
    struct Job;
    std::shared_ptr<Job> job_;
    std::vector<std::shared_ptr<Job>> finishing_;   // cancelled, worker not joined yet
    void reap(bool wait);
};

} // namespace vx::http
