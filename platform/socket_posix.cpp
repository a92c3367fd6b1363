/*
 * Wraps the POSIX socket calls so that failures come back as return values, with the error code
 * kept per thread for LastError(). Failing system calls mostly go through fail(), which copies
 * errno before a later call can change it. Connecting, sending a whole buffer and the
 * single-socket waits share pollOne(), which keeps one deadline across signals. A client goes from
 * OpenTcp() to ConnectWithTimeout(), a server through Bind(), Listen() and Accept(). Sending and
 * receiving on a stream ask for no waiting on each call, whatever the socket's own mode.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vx::net {
namespace {

// Success does not clear this, so it says something about a call only when that call has just
// failed.
thread_local int t_lastError = 0;

// Must run before anything else that can change errno. The -1 lets a caller pass the failure on in
// one expression, and it equals kNoSocket where a socket is returned.
int fail() {
    t_lastError = errno;
    return -1;
}

bool setInt(Socket s, int level, int name, int value) {
    if (setsockopt(s, level, name, &value, sizeof value) == 0)
        return true;
    fail();
    return false;
}

// A null or empty ip becomes the wildcard address, which Bind() wants; ConnectWithTimeout() and
// SendTo() need a real peer and refuse it themselves. On false the error code is left for the
// caller to set.
bool makeAddress(const char* ip, std::uint16_t port, sockaddr_in* sa) {
    std::memset(sa, 0, sizeof *sa);
    sa->sin_family = AF_INET;
    sa->sin_port = htons(port);
    if (!ip || !*ip) {
        sa->sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    std::uint32_t a = 0;
    if (!ParseIPv4(ip, &a))
        return false;
    sa->sin_addr.s_addr = a;
    return true;
}

std::string addressText(const sockaddr_in& sa) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    return text;
}

// poll() for one socket, retried on EINTR with the remaining time.
int pollOne(Socket s, short events, int timeoutMs) {
    // poll() ignores negative descriptors and would just sit out the time-out, so they are refused
    // here.
    if (s < 0) {
        t_lastError = EBADF;
        return -1;
    }
    pollfd p{s, events, 0};
    // The deadline is fixed once, so signals cannot stretch the wait: with 500 ms and a signal
    // after 200, the retry gets about 300.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Zero and negative limits both mean a single look.
        int left = timeoutMs <= 0 ? 0
                 : int(std::chrono::duration_cast<std::chrono::milliseconds>(
                           until - std::chrono::steady_clock::now()).count());
        if (left < 0)
            left = 0;
        int r = poll(&p, 1, left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return fail();
        if (r == 0)
            return 0;
        if (p.revents & POLLNVAL) {
            t_lastError = EBADF;
            return -1;
        }
        // A hang-up counts as ready, because the next call on the socket will report it. An error
        // alone gives -1, but an error together with the wanted event gives 1; a refused
        // connection can arrive that way, and ConnectWithTimeout() then asks for its cause.
        if (p.revents & (events | POLLHUP | POLLERR))
            return (p.revents & POLLERR) && !(p.revents & events) ? -1 : 1;
        return 0;
    }
}

} // namespace

int LastError() { return t_lastError; }

Socket OpenTcp() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return s < 0 ? fail() : s;
}

Socket OpenUdp() {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return s < 0 ? fail() : s;
}

int Close(Socket s) {
    // Closing kNoSocket succeeds, so callers need not test for it.
    if (s < 0)
        return 0;
    // close() may report EINTR on Linux, but the descriptor is gone anyway.
    return close(s) == 0 || errno == EINTR ? 0 : fail();
}

int ShutdownBoth(Socket s) { return shutdown(s, SHUT_RDWR) == 0 ? 0 : fail(); }

bool SetReuseAddress(Socket s, bool on) { return setInt(s, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0); }
bool SetReceiveBuffer(Socket s, int bytes) { return setInt(s, SOL_SOCKET, SO_RCVBUF, bytes); }
bool SetSendBuffer(Socket s, int bytes) { return setInt(s, SOL_SOCKET, SO_SNDBUF, bytes); }
bool SetNoDelay(Socket s, bool on) { return setInt(s, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }
bool SetBroadcast(Socket s, bool on) { return setInt(s, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0); }

// Reads the flags first and changes one bit, so the other status flags survive. The comma
// expressions record the error and still return false.
bool SetNonBlocking(Socket s, bool on) {
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0)
        return fail(), false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (fcntl(s, F_SETFL, flags) < 0)
        return fail(), false;
    return true;
}

bool ParseIPv4(const char* text, std::uint32_t* networkOrder) {
    if (!text)
        return false;
    // inet_pton takes exactly four decimal parts, nothing else.
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1)
        return false;
    // The result may be null when only the check is wanted; on failure it is left as it was.
    if (networkOrder)
        *networkOrder = a.s_addr;
    return true;
}

// Makes the socket non-blocking so that connect() returns at once, waits until it is writable,
// then asks how the handshake ended. The exits after that switch put the socket back into blocking
// mode, the mode new sockets start in.
int ConnectWithTimeout(Socket s, const char* ip, std::uint16_t port, int timeoutMs) {
    sockaddr_in sa;
    if (!makeAddress(ip, port, &sa) || !ip || !*ip) {
        t_lastError = EINVAL;
        return -1;
    }
    if (!SetNonBlocking(s, true))
        return -1;
    int r = connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (r != 0) {
        // EINPROGRESS is the usual answer here. After EINTR the handshake also goes on by itself,
        // so connect() is not called again but waited for like the rest.
        if (errno != EINPROGRESS && errno != EAGAIN && errno != EINTR) {
            // The error is saved before the mode is changed back, since that call may overwrite
            // errno.
            fail();
            SetNonBlocking(s, false);
            return -1;
        }
        int w = pollOne(s, POLLOUT, timeoutMs);
        if (w <= 0) {
            if (w == 0)
                t_lastError = ETIMEDOUT;
            SetNonBlocking(s, false);
            return -1;
        }
        // Writable only means that the handshake is over. SO_ERROR tells whether it worked, for
        // example ECONNREFUSED when nobody listens; errno is used if the query itself failed.
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            t_lastError = err ? err : errno;
            SetNonBlocking(s, false);
            return -1;
        }
    }
    return SetNonBlocking(s, false) ? 0 : -1;
}

// After binding to port 0, LocalPort() tells which port the system chose.
int Bind(Socket s, const char* ip, std::uint16_t port) {
    sockaddr_in sa;
    if (!makeAddress(ip, port, &sa)) {
        t_lastError = EINVAL;
        return -1;
    }
    return bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : fail();
}

int Listen(Socket s, int backlog) { return listen(s, backlog) == 0 ? 0 : fail(); }

Socket Accept(Socket listener, std::string* remoteIp, std::uint16_t* remotePort) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int s;
    do {
        // Setting close-on-exec in the same call leaves no moment in which a child started by
        // another thread could inherit the socket.
        s = accept4(listener, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    } while (s < 0 && errno == EINTR);
    if (s < 0)
        return fail();
    // The outputs are written only on success, and either may be null.
    if (remoteIp)
        *remoteIp = addressText(sa);
    if (remotePort)
        *remotePort = ntohs(sa.sin_port);
    return s;
}

int LocalPort(Socket s) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // The family test turns away sockets that are not IPv4, such as the ends of OpenChannel(),
    // which have no port.
    if (getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
        return -1;
    return ntohs(sa.sin_port);
}

int RemotePort(Socket s) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
        return -1;
    return ntohs(sa.sin_port);
}

std::string LocalAddress(Socket s) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
        return {};
    return addressText(sa);
}

long SendSome(Socket s, const void* data, std::size_t len) {
    for (;;) {
        // MSG_DONTWAIT makes just this call non-blocking. MSG_NOSIGNAL turns writing to a closed
        // peer into the error EPIPE instead of a signal that would end the process by default.
        ssize_t n = send(s, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return long(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return fail();
    }
}

// The stall limit starts anew after each bit of progress, so a slow peer that keeps reading can
// stretch the call far beyond stallMs. If 4 of 10 bytes are taken, the next try offers 6 from
// offset 4.
long SendAll(Socket s, const void* data, std::size_t len, int stallMs) {
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < len) {
        long n = SendSome(s, p + done, len - done);
        if (n < 0)
            return -1;
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        int w = pollOne(s, POLLOUT, stallMs);
        if (w < 0)
            return -1;
        if (w == 0) {
            t_lastError = ETIMEDOUT;
            return -1;
        }
    }
    return long(len);
}

long Receive(Socket s, void* buf, std::size_t len) {
    for (;;) {
        // A result of 0 is passed on as the end of the stream, so an empty buffer needs its own
        // value, -2.
        ssize_t n = recv(s, buf, len, MSG_DONTWAIT);
        if (n >= 0)
            return long(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -2;
        return fail();
    }
}

long PendingBytes(Socket s) {
    int n = 0;
    if (ioctl(s, FIONREAD, &n) != 0)
        return fail();
    return n;
}

int WaitWritable(Socket s, int timeoutMs) { return pollOne(s, POLLOUT, timeoutMs); }
int WaitReadable(Socket s, int timeoutMs) { return pollOne(s, POLLIN, timeoutMs); }

int WaitReadableAny(WaitEntry* entries, std::size_t count, int timeoutMs) {
    // Kept per thread: the socket engine waits once per pass.
    thread_local std::vector<pollfd> fds;
    // Entry i and fds[i] belong together, which lets the results be copied back by index. The
    // vector keeps its capacity, so repeated waits of the same size allocate nothing.
    fds.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        // An entry holding kNoSocket is ignored by poll() and stays not readable, so callers may
        // leave unused slots in the array.
        fds[i] = pollfd{entries[i].socket, POLLIN, 0};
        entries[i].readable = false;
    }
    int r;
    do {
        r = poll(fds.data(), nfds_t(count), timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return fail();
    int ready = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // An end or an error counts as readable: the read then reports it.
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            entries[i].readable = true;
            ++ready;
        }
    }
    return ready;
}

// The caller owns both ends and closes each one. On failure the array is left unchanged.
bool OpenChannel(Socket ends[2]) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sv) != 0)
        return fail(), false;
    ends[0] = sv[0];
    ends[1] = sv[1];
    return true;
}

long SendTo(Socket s, const void* data, std::size_t len, const char* ip, std::uint16_t port) {
    sockaddr_in sa;
    if (!makeAddress(ip, port, &sa) || !ip || !*ip) {
        t_lastError = EINVAL;
        return -1;
    }
    for (;;) {
        // A datagram is sent as one unit, so there is no remainder to send; the loop only repeats
        // after a signal.
        ssize_t n = sendto(s, data, len, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        if (n >= 0)
            return long(n);
        if (errno != EINTR)
            return fail();
    }
}

// A datagram longer than len is cut and its rest is lost, so the buffer must fit the largest one
// expected. Unlike in Receive(), 0 means an empty datagram and not an end.
long ReceiveFrom(Socket s, void* buf, std::size_t len, std::string* fromIp,
                 std::uint16_t* fromPort) {
    sockaddr_in sa{};
    socklen_t slen = sizeof sa;
    for (;;) {
        ssize_t n = recvfrom(s, buf, len, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), &slen);
        if (n >= 0) {
            if (fromIp)
                *fromIp = addressText(sa);
            if (fromPort)
                *fromPort = ntohs(sa.sin_port);
            return long(n);
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -2;
        return fail();
    }
}

} // namespace vx::net
