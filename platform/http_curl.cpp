/*
 * Fetches HTTP replies with libcurl at two levels: a blocking stream that another thread can stop,
 * and a background request built on it. Stream::Open drives a curl multi handle of its own until
 * the response headers are in; Read then hands out buffered bytes and drives the transfer further
 * when the buffer is empty. AsyncRequest::Start gives a Job to a worker thread, which opens the
 * stream, reads it to the end and posts the result to the UI thread. Cancellation crosses threads
 * through the stop and cancelled flags, and reap joins a worker before its job is let go.
 */
#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/uithread.h"

namespace vx::http {

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Steady clock, so a change of the system time cannot stretch or cut a deadline.
std::uint64_t nowMs() {
    using namespace std::chrono;
    return std::uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Bytes kept waiting for Read before the transfer pauses.
constexpr std::size_t kPendingLimit = 512 * 1024;

} // namespace

std::string FormEncode(const std::string& value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    // The unsigned type keeps bytes above 127 positive for the table lookup: 0xE9 gives hex[14]
    // and hex[9], so "%E9".
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '*') {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// ---- Stream ---------------------------------------------------------------------

struct Stream::Impl {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::mutex wakeMu;   // guards multi against Stop from another thread
    std::string pending;
    bool paused = false;
    bool headersDone = false;
    bool done = false;
    CURLcode result = CURLE_OK;

    static size_t onWrite(char* p, size_t size, size_t n, void* user) {
        auto* self = static_cast<Impl*>(user);
        // The limit is tested before the append, so pending can pass it by one chunk: at 524287
        // bytes a 16384-byte chunk is still taken, giving 540671. A refused chunk is not lost, as
        // curl delivers it again once the transfer is resumed.
        if (self->pending.size() >= kPendingLimit) {
            self->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        self->pending.append(p, size * n);
        return size * n;
    }

    // curl passes one complete header line per call, so an empty line marks the end of a header
    // block. Returning anything but len would abort the transfer.
    static size_t onHeader(char* p, size_t size, size_t n, void* user) {
        auto* self = static_cast<Impl*>(user);
        const size_t len = size * n;
        if (len >= 5 && std::memcmp(p, "HTTP/", 5) == 0)
            self->headersDone = false;   // a new status line (after a 1xx)
        else if ((len == 2 && p[0] == '\r' && p[1] == '\n') || (len == 1 && p[0] == '\n'))
            self->headersDone = true;
        return len;
    }

    // One pass of the transfer, then a wait of at most waitMs for the
    // socket when nothing is ready.
    void step(std::uint32_t waitMs) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
            if (m->msg == CURLMSG_DONE) {
                done = true;
                result = m->data.result;
            }
        }
        // Buffered bytes can be handed out at once, so waiting for more would only delay the
        // caller.
        if (done || !pending.empty() || waitMs == 0)
            return;
        // Unlike curl_multi_wait, this sleeps even when curl has no socket yet, so the callers'
        // loops do not spin. The cap keeps the value within int.
        curl_multi_poll(multi, nullptr, 0, int(std::min<std::uint32_t>(waitMs, 1u << 30)), nullptr);
    }

    void release() {
        // Held throughout, so Stop cannot wake a multi handle that is being freed. The easy handle
        // leaves the multi before either is cleaned up, and the header list goes last because the
        // easy handle refers to it.
        std::lock_guard<std::mutex> lk(wakeMu);
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        if (headers)
            curl_slist_free_all(headers);
        multi = nullptr;
        easy = nullptr;
        headers = nullptr;
        pending.clear();
        paused = headersDone = done = false;
        result = CURLE_OK;
    }
};

Stream::Stream() : impl_(new Impl) { globalInit(); }

Stream::~Stream() { Close(); }

void Stream::Stop() {
    // The flag is set before the wakeup, so a woken wait finds it. curl remembers a wakeup sent
    // while nobody is polling and ends the next poll with it.
    stop_ = true;
    std::lock_guard<std::mutex> lk(impl_->wakeMu);
    if (impl_->multi)
        curl_multi_wakeup(impl_->multi);
}

void Stream::Close() {
    impl_->release();
    stop_ = false;
    ended_ = false;
}

// Returns the HTTP status, or -1. When it fails after the handles are stored, they stay until the
// next Close, Open or destruction.
int Stream::Open(const Request& r) {
    // Read before Close, which clears the flag; a Stop made ahead of Open thus still cancels it.
    const bool stopped = stop_.load();
    Close();
    if (stopped)
        return -1;
    Impl& d = *impl_;
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    if (!multi || !easy) {
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        return -1;
    }
    // The URL only names the server. The path goes out through CURLOPT_REQUEST_TARGET as given,
    // without curl's URL clean-up.
    const std::string url = "http://" + r.host + ":" + std::to_string(r.port) + "/";
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, r.path.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1");
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(r.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, r.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    if (!r.agent.empty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, r.agent.c_str());
    if (r.method == Request::kPost) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The size comes before the copy: curl then copies that many bytes, where it would
        // otherwise stop at the first NUL.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(r.body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, r.body.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    // An empty Expect removes curl's own "Expect: 100-continue", which could hold back a larger
    // POST body.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    for (const std::string& h : r.headers)
        if (curl_slist* more = curl_slist_append(headers, h.c_str()))
            headers = more;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &d);
    curl_multi_add_handle(multi, easy);
    {
        std::lock_guard<std::mutex> lk(d.wakeMu);
        d.multi = multi;
        d.easy = easy;
        d.headers = headers;
    }
    // A Stop that came between the two checks still wakes the waits below.
    const std::uint64_t deadline = nowMs() + std::max<std::uint32_t>(r.connectTimeoutMs, 1);
    while (!stop_.load() && !d.headersDone && !d.done) {
        const std::uint64_t now = nowMs();
        if (now >= deadline)
            return -1;
        d.step(std::uint32_t(std::min<std::uint64_t>(deadline - now, 100)));
    }
    if (stop_.load())
        return -1;
    // A short reply may be complete already. That is a success, with its body waiting in pending
    // for Read.
    if (d.done && d.result != CURLE_OK)
        return -1;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status > 0 ? int(status) : -1;
}

// Returns the bytes copied, 0 when nothing came within waitMs, or -1 on stop, end or failure;
// ended_ is set when the transfer completed without error.
int Stream::Read(std::uint8_t* buf, int capacity, std::uint32_t waitMs) {
    Impl& d = *impl_;
    if (!d.easy || !buf || capacity <= 0)
        return -1;
    const std::uint64_t deadline = nowMs() + waitMs;
    for (;;) {
        if (stop_.load())
            return -1;
        if (!d.pending.empty()) {
            const std::size_t n = std::min<std::size_t>(d.pending.size(), std::size_t(capacity));
            std::memcpy(buf, d.pending.data(), n);
            d.pending.erase(0, n);
            if (d.paused && d.pending.size() < kPendingLimit) {
                // Cleared before resuming, because curl_easy_pause may call onWrite at once and
                // that may pause again.
                d.paused = false;
                curl_easy_pause(d.easy, CURLPAUSE_CONT);
            }
            return int(n);
        }
        // Looked at only once pending is empty, so the last bytes are delivered before the end is
        // reported.
        if (d.done) {
            ended_ = d.result == CURLE_OK;
            return -1;
        }
        const std::uint64_t now = nowMs();
        if (now >= deadline) {
            // One pass without waiting, so a call with waitMs 0 still moves the transfer on.
            d.step(0);
            if (d.pending.empty() && !d.done)
                return 0;
            continue;
        }
        d.step(std::uint32_t(deadline - now));
    }
}

// ---- AsyncRequest ----------------------------------------------------------------

struct AsyncRequest::Job {
    Request request;
    Done done;
    Stream stream;
    std::thread worker;
    // Kept apart from the stream's stop flag, which Close resets.
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    bool delivered = false;   // UI thread only

    void run() {
        Result res;
        // Taken before Open, so the total timeout includes connecting.
        const std::uint64_t start = nowMs();
        const int status = stream.Open(request);
        if (status < 0) {
            res.error = stream.Stopped() ? "cancelled" : "no response";
        } else {
            std::uint8_t buf[16384];
            for (;;) {
                std::uint32_t wait = 200;
                if (request.totalTimeoutMs) {
                    const std::uint64_t used = nowMs() - start;
                    if (used >= request.totalTimeoutMs) {
                        res.error = "timed out";
                        break;
                    }
                    // With a total of 1000 ms and 950 used, the wait shrinks from 200 to 50. A
                    // total of 0 sets no limit.
                    wait = std::uint32_t(std::min<std::uint64_t>(wait, request.totalTimeoutMs - used));
                }
                const int n = stream.Read(buf, int(sizeof buf), wait);
                if (n < 0) {
                    if (stream.Ended()) {
                        res.ok = true;
                        res.status = status;
                    } else {
                        res.error = stream.Stopped() ? "cancelled" : "transfer failed";
                    }
                    break;
                }
                // Checked before appending, so the body never grows past maxBody.
                if (res.body.size() + std::size_t(n) > request.maxBody) {
                    res.error = "reply too long";
                    break;
                }
                res.body.append(reinterpret_cast<const char*>(buf), std::size_t(n));
            }
        }
        if (!res.ok)
            res.body.clear();
        stream.Close();
        finished = true;
        if (cancelled.load())
            return;
        // The job outlives the worker: the request object joins it.
        Job* self = this;
        auto result = std::make_shared<Result>(std::move(res));
        // The captured keep holds the job until this has run, even if reap has dropped it
        // meanwhile.
        vx::ui::post([self, result, keep = keepAlive] {
            if (self->cancelled.load() || self->delivered)
                return;
            // Set before the callback, so Busy is already false there and the callback may call
            // Start.
            self->delivered = true;
            if (self->done)
                self->done(*result);
        });
    }
    std::shared_ptr<Job> keepAlive;   // set by Start, cleared when reaped
};

AsyncRequest::AsyncRequest() { globalInit(); }

AsyncRequest::~AsyncRequest() {
    Cancel();
    reap(true);
}

bool AsyncRequest::Busy() const { return job_ && !job_->delivered && !job_->cancelled.load(); }

bool AsyncRequest::Start(const Request& request, Done done) {
    if (Busy())
        return false;
    if (job_)
        finishing_.push_back(std::move(job_));
    reap(false);
    auto job = std::make_shared<Job>();
    job->request = request;
    job->done = std::move(done);
    // The job owns itself from here on; reap, or the failure path below, must break this cycle or
    // it is never freed.
    job->keepAlive = job;
    try {
        job->worker = std::thread([j = job.get()] { j->run(); });
    } catch (const std::system_error&) {
        job->keepAlive.reset();
        return false;
    }
    job_ = std::move(job);
    return true;
}

void AsyncRequest::Cancel() {
    if (!job_)
        return;
    // Set before the stop, so a result already queued for the UI thread is dropped there.
    job_->cancelled = true;
    job_->stream.Stop();
    finishing_.push_back(std::move(job_));
    reap(false);
}

void AsyncRequest::reap(bool wait) {
    for (auto it = finishing_.begin(); it != finishing_.end();) {
        Job& j = **it;
        // Without wait, workers still running are left for a later call. The join comes before
        // keepAlive is reset, since the worker reads that pointer when posting.
        if (wait || j.finished.load()) {
            if (j.worker.joinable())
                j.worker.join();
            j.keepAlive.reset();
            it = finishing_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace vx::http
