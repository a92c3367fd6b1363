// The socket engine's receive path on loopback: a sender thread writes
// batches of data messages (4-byte length of the rest, 2-byte type 161,
// payload) to a peer the engine connected, and the engine thread reads them
// apart and hands each to the packet callback. Beside it, in the same run,
// a plain blocking `recv` loop with the same framing (the length, then the
// rest of the message) on its own thread, and the honest reference: a loop
// that reads whatever the kernel holds in one call and takes the messages
// apart from its own buffer.
//
// Counters: msgs_per_s and MB_per_s through the receiver; cpu_us_per_msg =
// CPU time of the whole process per message (the sender's share included,
// the same on both sides); recv_cpu_us_per_msg = that without the sender's
// thread.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "link/net_engine.h"

namespace {

double cpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Messages counted by whichever receiver runs; the waiter is woken once
// the batch is complete.
struct Counter {
    std::mutex m;
    std::condition_variable cv;
    std::atomic<long> target{0};
    std::atomic<long> messages{0};
    std::atomic<long> bytes{0};

    void add(int length) {
        bytes += length;
        if (++messages == target) {
            std::lock_guard<std::mutex> lk(m);
            cv.notify_all();
        }
    }
    bool waitFor(long n) {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, std::chrono::seconds(20), [&] { return messages.load() >= n; });
    }
};
Counter g_counter;

int onPacket(int, std::uint8_t* message, int length) {
    benchmark::DoNotOptimize(message[length - 1]);
    g_counter.add(length);
    return 1;
}
int onControl(int, const std::uint8_t*, int) { return 1; }

// A batch of whole messages of `size` bytes each (prefix included), about
// 1 MB in all.
std::vector<std::uint8_t> batch(int size, int* count) {
    *count = std::max(1, (1 << 20) / size);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * static_cast<std::size_t>(*count));
    for (int i = 0; i < *count; ++i) {
        std::uint8_t* m = out.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
        const std::uint32_t rest = static_cast<std::uint32_t>(size - 4);
        m[0] = std::uint8_t(rest >> 24);
        m[1] = std::uint8_t(rest >> 16);
        m[2] = std::uint8_t(rest >> 8);
        m[3] = std::uint8_t(rest);
        m[4] = 0x00;
        m[5] = 0xA1;
        for (int k = 6; k < size; ++k)
            m[k] = std::uint8_t(i + k);
    }
    return out;
}

bool sendAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool recvAll(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// A listening socket on a free loopback port.
int listenLoopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// The sender: writes one batch each time it is asked, on its own thread.
class Sender {
public:
    Sender(int fd, std::vector<std::uint8_t> data) : fd_(fd), data_(std::move(data)), thread_([this] { run(); }) {}
    ~Sender() {
        {
            std::lock_guard<std::mutex> lk(m_);
            stop_ = true;
        }
        cv_.notify_all();
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    void Go() {
        {
            std::lock_guard<std::mutex> lk(m_);
            ++asked_;
        }
        cv_.notify_all();
    }
    double CpuSeconds() const { return cpu_.load(); }

private:
    void run() {
        const double c0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        long done = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lk(m_);
                cv_.wait(lk, [&] { return stop_ || asked_ > done; });
                if (stop_)
                    break;
            }
            if (!sendAll(fd_, data_.data(), data_.size()))
                break;
            ++done;
            cpu_ = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0;
        }
    }

    int fd_;
    std::vector<std::uint8_t> data_;
    std::mutex m_;
    std::condition_variable cv_;
    long asked_ = 0;
    bool stop_ = false;
    std::atomic<double> cpu_{0};
    std::thread thread_;
};

void report(benchmark::State& state, long messages, long bytes, double seconds, double cpu, double senderCpu) {
    const double n = static_cast<double>(std::max(1L, messages));
    state.counters["msgs_per_s"] = seconds > 0 ? static_cast<double>(messages) / seconds : 0;
    state.counters["MB_per_s"] = seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0;
    state.counters["cpu_us_per_msg"] = cpu / n * 1e6;
    state.counters["recv_cpu_us_per_msg"] = (cpu - senderCpu) / n * 1e6;
}

// Arg: message size in bytes, prefix included.
void BM_EngineReceive(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    static const bool started = [] {
        NetEngineConfig cfg;
        NetEngineInitConfig(&cfg);
        cfg.maxConnected = 4;
        cfg.maxAccepted = 0;
        cfg.control = onControl;
        cfg.packet = onPacket;
        return NetEngineInit(&cfg) == 1;
    }();
    int port = 0;
    const int lfd = started ? listenLoopback(&port) : -1;
    if (lfd < 0) {
        state.SkipWithError("no engine or no loopback socket");
        return;
    }
    int peer = -1;
    std::thread connector([&peer, port] { peer = NetEngineConnect("127.0.0.1", std::uint16_t(port)); });
    const int fd = ::accept(lfd, nullptr, nullptr);
    connector.join();
    ::close(lfd);
    if (fd < 0 || peer < 0) {
        state.SkipWithError("engine did not connect");
        return;
    }
    int count = 0;
    std::vector<std::uint8_t> data = batch(size, &count);
    g_counter.messages = 0;
    g_counter.bytes = 0;
    long expected = 0;
    double seconds = 0, cpu = 0, senderCpu = 0;
    {
        Sender sender(fd, std::move(data));
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        for (auto _ : state) {
            expected += count;
            g_counter.target = expected;
            sender.Go();
            if (!g_counter.waitFor(expected)) {
                state.SkipWithError("messages missing");
                break;
            }
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
        senderCpu = sender.CpuSeconds();
    }
    // The sender's end closed the link; the engine ends the peer itself.
    report(state, g_counter.messages.load(), g_counter.bytes.load(), seconds, cpu, senderCpu);
}

// A receiver of its own on a loopback link: the sender's batches are read
// by receive(fd), which returns when the link ends.
void runLoopbackReceiver(benchmark::State& state, void (*receive)(int fd)) {
    const int size = static_cast<int>(state.range(0));
    int port = 0;
    const int lfd = listenLoopback(&port);
    const int rfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (lfd < 0 || rfd < 0 || ::connect(rfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        state.SkipWithError("no loopback socket");
        return;
    }
    const int fd = ::accept(lfd, nullptr, nullptr);
    ::close(lfd);
    int count = 0;
    std::vector<std::uint8_t> data = batch(size, &count);
    g_counter.messages = 0;
    g_counter.bytes = 0;
    std::thread receiver([rfd, receive] { receive(rfd); });
    long expected = 0;
    double seconds = 0, cpu = 0, senderCpu = 0;
    {
        Sender sender(fd, std::move(data));
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        for (auto _ : state) {
            expected += count;
            g_counter.target = expected;
            sender.Go();
            if (!g_counter.waitFor(expected)) {
                state.SkipWithError("messages missing");
                break;
            }
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
        senderCpu = sender.CpuSeconds();
    }
    receiver.join();
    ::close(rfd);
    report(state, g_counter.messages.load(), g_counter.bytes.load(), seconds, cpu, senderCpu);
}

// The same framing read by a plain blocking loop: the length, then the rest.
void BM_PlainRecvLoop(benchmark::State& state) {
    runLoopbackReceiver(state, [](int rfd) {
        std::vector<std::uint8_t> buf(kEngineBufferSize);
        for (;;) {
            if (!recvAll(rfd, buf.data(), 4))
                return;
            const std::uint32_t rest = (std::uint32_t(buf[0]) << 24) | (std::uint32_t(buf[1]) << 16) |
                                       (std::uint32_t(buf[2]) << 8) | buf[3];
            if (rest < 2 || rest > std::uint32_t(kEngineMaxLength) || !recvAll(rfd, buf.data() + 4, rest))
                return;
            onPacket(0, buf.data(), static_cast<int>(rest + 4));
        }
    });
}

// The reference: one recv per wake-up takes what the kernel holds (up to
// four whole messages' room), the messages are served from that buffer.
void BM_BulkRecvLoop(benchmark::State& state) {
    runLoopbackReceiver(state, [](int rfd) {
        std::vector<std::uint8_t> buf(4 * static_cast<std::size_t>(kEngineBufferSize));
        std::size_t begin = 0, end = 0;
        for (;;) {
            if (begin > 0 && buf.size() - end < static_cast<std::size_t>(kEngineBufferSize)) {
                std::memmove(buf.data(), buf.data() + begin, end - begin);
                end -= begin;
                begin = 0;
            }
            const ssize_t r = ::recv(rfd, buf.data() + end, buf.size() - end, 0);
            if (r <= 0)
                return;
            end += static_cast<std::size_t>(r);
            while (end - begin >= 4) {
                const std::uint8_t* m = buf.data() + begin;
                const std::uint32_t rest =
                    (std::uint32_t(m[0]) << 24) | (std::uint32_t(m[1]) << 16) | (std::uint32_t(m[2]) << 8) | m[3];
                if (rest < 2 || rest > std::uint32_t(kEngineMaxLength))
                    return;
                if (end - begin < rest + 4)
                    break;
                onPacket(0, buf.data() + begin, static_cast<int>(rest + 4));
                begin += rest + 4;
            }
        }
    });
}

} // namespace

BENCHMARK(BM_EngineReceive)->Arg(64)->Arg(1024)->Arg(32768)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRecvLoop)->Arg(64)->Arg(1024)->Arg(32768)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulkRecvLoop)->Arg(64)->Arg(1024)->Arg(32768)->Unit(benchmark::kMillisecond)->UseRealTime();
