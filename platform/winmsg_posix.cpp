/*
 * Carries numbered messages to windows found by title, through queued functions inside the process
 * and through one request and one reply on a Unix socket between processes. A lookup tries the
 * registry, then probes the sockets in the bus folder, and its Target tells posting and sending
 * which way to go. One bus thread reads the requests of other processes and passes them to the
 * same delivery functions that local callers use. Sent messages wait in a shared queue until the
 * window's thread drains it, from its event loop or while it waits for an answer of its own.
 */
#include "platform/winmsg.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/uithread.h"

namespace vx {
namespace winmsg_detail {

// Owned by its TitledWindow and the registry; queued messages and the bus hold weak pointers, so
// they do not keep a destroyed window alive. id, handler and thread are set before the window is
// registered and are read without the lock afterwards.
struct Window {
    std::uint64_t id = 0;
    TitledWindow::Handler handler;
    QPointer<QObject> context;
    QThread* thread = nullptr;
    std::atomic<bool> alive{true};

    mutable std::mutex mu;   // guards title and the listener fields
    std::string title;
    int listenFd = -1;
    std::string sockPath;
};

// An empty path marks a window of this process, and PostMessage and SendMessage choose their route
// by it. The title travels with every request, so a window that was retitled since the lookup
// refuses the message.
struct Target {
    std::weak_ptr<Window> local;
    std::string path;    // another process's window: its socket
    std::string title;
};

} // namespace winmsg_detail

namespace {

using winmsg_detail::Target;
using winmsg_detail::Window;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMagic = 0x4D575856;   // "VXWM"
// 4 magic, 1 kind, 3 padding, 4 message, 8 and 8 for the two integers, 2 title length: 30 bytes.
// The offsets in readFrom and handle depend on this layout.
constexpr std::size_t kRequestHead = 30;
// 4 magic, 1 status, 3 padding and 8 result bytes.
constexpr std::size_t kReplySize = 16;
constexpr std::size_t kMaxTitle = 1024;
constexpr int kPostAckMs = 2000;
constexpr int kRequestReadMs = 2000;

// readFrom refuses any kind above kSend, so a new kind needs that check changed too.
enum Kind : std::uint8_t { kProbe = 0, kPost = 1, kSend = 2 };
enum Status : std::uint8_t { kOk = 0, kNoWindow = 1 };

bool sameTitle(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Folds A to Z first, so "Main" and "MAIN" give the same 16 digits, in line with sameTitle. Both
// processes must compute the same value, since findRemote looks for sockets by this part of the
// file name.
std::string titleHash(std::string_view title) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : title) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        h = (h ^ c) * 1099511628211ull;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

void put32(std::string& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put64(std::string& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
std::uint64_t getLE(const char* p, int n) {
    std::uint64_t v = 0;
    // Starts at the highest byte: 34 12 gives 0x12, then 0x1234.
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

std::string encodeRequest(Kind kind, std::string_view title, UINT msg, WPARAM w, LPARAM l) {
    std::string b;
    put32(b, kMagic);
    b.push_back(static_cast<char>(kind));
    b.append(3, '\0');
    put32(b, msg);
    put64(b, static_cast<std::uint64_t>(w));
    put64(b, static_cast<std::uint64_t>(static_cast<std::int64_t>(l)));
    b.push_back(static_cast<char>(title.size() & 0xFF));
    b.push_back(static_cast<char>((title.size() >> 8) & 0xFF));
    b.append(title);
    return b;
}

std::string encodeReply(Status st, LRESULT r) {
    std::string b;
    put32(b, kMagic);
    b.push_back(static_cast<char>(st));
    b.append(3, '\0');
    put64(b, static_cast<std::uint64_t>(static_cast<std::int64_t>(r)));
    return b;
}

// The kernel supplies the peer's user, so nothing in the request has to state it. A failed query
// counts as another user.
bool peerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == geteuid();
}

bool fillAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // The terminating zero must fit as well, so a path exactly as long as sun_path is refused.
    if (path.size() >= sizeof addr->sun_path)
        return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

void sendAll(int fd, const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
        // MSG_DONTWAIT keeps a slow reader from blocking the bus thread or a window's thread.
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE, which would end the
        // process by default.
        ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;   // a peer that stopped listening loses its answer
        off += static_cast<std::size_t>(n);
    }
}

// ---- windows of this process and their pending sent messages ----

std::mutex g_regMu;
std::vector<std::shared_ptr<Window>> g_windows;
std::atomic<std::uint64_t> g_nextId{1};

// Whoever takes an entry out of g_sent under g_sentMu calls either run or refuse, not both, so the
// sender gets one answer.
struct SentEntry {
    std::uint64_t windowId;
    QThread* thread;
    std::function<void()> run;                    // calls the handler, reports
    std::function<void()> refuse;                 // reports that it never ran
};
std::mutex g_sentMu;
std::deque<SentEntry> g_sent;

// Runs this thread's entries, oldest first. The search starts afresh each time because a handler
// may send, add entries or drain the queue itself, which would leave an iterator invalid.
void drainSent(QThread* self) {
    for (;;) {
        std::function<void()> run;
        {
            std::lock_guard<std::mutex> lk(g_sentMu);
            auto it = std::find_if(g_sent.begin(), g_sent.end(),
                                   [self](const SentEntry& e) { return e.thread == self; });
            if (it == g_sent.end())
                return;
            run = std::move(it->run);
            g_sent.erase(it);
        }
        // Called without the lock, or a handler that sends a message would block on g_sentMu.
        run();
    }
}

// Gives waiting senders their refusal at once instead of leaving them to run into the time-out.
// The refusals run after the lock is released because they take the sender's lock or write to a
// socket.
void purgeSent(std::uint64_t windowId) {
    std::vector<std::function<void()>> refused;
    {
        std::lock_guard<std::mutex> lk(g_sentMu);
        for (auto it = g_sent.begin(); it != g_sent.end();) {
            if (it->windowId == windowId) {
                refused.push_back(std::move(it->refuse));
                it = g_sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& f : refused)
        f();
}

bool threadHasWindows(QThread* t) {
    std::lock_guard<std::mutex> lk(g_regMu);
    for (auto& w : g_windows)
        if (w->thread == t)
            return true;
    return false;
}

using Done = std::function<void(bool ok, LRESULT result)>;

// True means queued, not handled. The window may go before the function runs, so the function
// holds it weakly and checks again.
bool deliverPost(const std::shared_ptr<Window>& win, UINT msg, WPARAM wp, LPARAM lp) {
    QObject* ctx = win->context.data();
    if (!ctx || !win->alive)
        return false;
    std::weak_ptr<Window> weak = win;
    return vx::ui::postTo(ctx, [weak, msg, wp, lp] {
        auto w = weak.lock();
        if (w && w->alive && w->handler)
            w->handler(msg, wp, lp);
    });
}

void deliverSend(const std::shared_ptr<Window>& win, UINT msg, WPARAM wp, LPARAM lp, Done done) {
    QObject* ctx = win->context.data();
    if (!ctx || !win->alive) {
        done(false, 0);
        return;
    }
    std::weak_ptr<Window> weak = win;
    SentEntry e;
    e.windowId = win->id;
    e.thread = win->thread;
    e.run = [weak, msg, wp, lp, done] {
        auto w = weak.lock();
        if (!w || !w->alive || !w->handler) {
            done(false, 0);
            return;
        }
        // w keeps the Window, and with it the handler, in memory until the call returns, even if
        // the handler destroys its own TitledWindow.
        done(true, w->handler(msg, wp, lp));
    };
    e.refuse = [done] { done(false, 0); };
    {
        // The entry must be queued before the drain is posted, or the drain could run first and
        // find nothing. One drain may serve several entries: after two quick sends the first can
        // run both and the second then finds none.
        std::lock_guard<std::mutex> lk(g_sentMu);
        g_sent.push_back(std::move(e));
    }
    QThread* t = win->thread;
    vx::ui::postTo(ctx, [t] { drainSent(t); });
}

// ---- the bus thread: accepts other processes' requests ----

class Bus {
public:
    static Bus& instance() {
        static Bus* bus = new Bus;   // lives until the process ends
        return *bus;
    }

    // Without the wake-up a new listener would be polled only after the current wait of up to 200
    // ms.
    void addListener(int fd, std::weak_ptr<Window> win) {
        std::lock_guard<std::mutex> lk(mu_);
        listeners_.push_back({fd, std::move(win)});
        wake();
    }
    // The bus thread does the closing, since it may be polling or accepting on fd right now.
    // Closed here, the number could be reused for another file while the loop still works with it.
    void closeListener(int fd) {
        std::lock_guard<std::mutex> lk(mu_);
        closing_.push_back(fd);
        wake();
    }

private:
    struct Listener {
        int fd;
        std::weak_ptr<Window> win;
    };
    struct Conn {
        int fd;
        std::weak_ptr<Window> win;
        std::string buf;
        // Set once on accept and not extended by partial data, so a peer that trickles bytes
        // cannot hold the connection open.
        Clock::time_point deadline;
    };

    Bus() {
        int p[2];
        // Both ends are non-blocking: a full pipe already holds a wake-up, so a lost byte does no
        // harm, and the loop can read until the pipe is empty without getting stuck.
        if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) {
            std::perror("window message bus");
            return;
        }
        wakeR_ = p[0];
        wakeW_ = p[1];
        std::thread([this] { loop(); }).detach();
    }

    void wake() {
        if (wakeW_ >= 0) {
            char c = 1;
            [[maybe_unused]] ssize_t n = ::write(wakeW_, &c, 1);
        }
    }

    void loop() {
        // Used by this thread alone and therefore not guarded by mu_.
        std::vector<Conn> conns;
        for (;;) {
            std::vector<Listener> ls;
            {
                std::lock_guard<std::mutex> lk(mu_);
                for (int fd : closing_) {
                    // The listener leaves the list before the copy for this round is made, so poll
                    // does not see a closed number.
                    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                                    [fd](const Listener& l) { return l.fd == fd; }),
                                     listeners_.end());
                    ::close(fd);
                }
                closing_.clear();
                ls = listeners_;
            }
            // Order matters: the wake pipe, then the listeners, then the connections. With two
            // listeners base is 3, and conns[0] belongs to pfds[3].
            std::vector<pollfd> pfds;
            pfds.push_back({wakeR_, POLLIN, 0});
            for (auto& l : ls)
                pfds.push_back({l.fd, POLLIN, 0});
            for (auto& c : conns)
                pfds.push_back({c.fd, POLLIN, 0});
            // The time limit also bounds how late an expired connection is noticed when nothing
            // else happens.
            int n = ::poll(pfds.data(), pfds.size(), 200);
            // Keeps a lasting poll failure from turning into a busy loop.
            if (n < 0 && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (pfds[0].revents & POLLIN) {
                char tmp[64];
                while (::read(wakeR_, tmp, sizeof tmp) > 0) {
                }
            }
            for (std::size_t i = 0; i < ls.size(); ++i) {
                if (!(pfds[1 + i].revents & POLLIN))
                    continue;
                // One accept per listener and round is enough, because poll reports the listener
                // again while more peers wait.
                int fd = ::accept4(ls[i].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0)
                    continue;
                if (!peerIsSameUser(fd)) {
                    ::close(fd);
                    continue;
                }
                conns.push_back({fd, ls[i].win, {}, Clock::now() + std::chrono::milliseconds(kRequestReadMs)});
            }
            std::vector<Conn> keep;
            const std::size_t base = 1 + ls.size();
            const std::size_t polled = pfds.size() - base;   // conns accepted above are not polled yet
            for (std::size_t i = 0; i < conns.size(); ++i) {
                Conn& c = conns[i];
                bool readable = i < polled && (pfds[base + i].revents & (POLLIN | POLLHUP | POLLERR));
                if (readable && !readFrom(c))
                    continue;   // closed or handed over
                if (Clock::now() > c.deadline) {
                    ::close(c.fd);
                    continue;
                }
                keep.push_back(std::move(c));
            }
            conns.swap(keep);
        }
    }

    // False when the connection is finished (closed or handed to a reply).
    bool readFrom(Conn& c) {
        char tmp[2048];
        for (;;) {
            ssize_t n = ::recv(c.fd, tmp, sizeof tmp, 0);
            if (n > 0) {
                c.buf.append(tmp, static_cast<std::size_t>(n));
                // Already longer than the largest valid request, so the length check below is
                // certain to close it and reading on is pointless.
                if (c.buf.size() > kRequestHead + kMaxTitle)
                    break;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            ::close(c.fd);   // peer closed or failed before a whole request
            return false;
        }
        // Not yet a whole head: the connection stays in the loop until more arrives or its
        // deadline passes.
        if (c.buf.size() < kRequestHead)
            return true;
        const char* p = c.buf.data();
        std::size_t titleLen = getLE(p + 28, 2);
        // A connection carries one request and nothing after it. With a 4-byte title 33 bytes wait
        // for more, 34 are handled and 35 are refused.
        if (getLE(p, 4) != kMagic || static_cast<unsigned char>(p[4]) > kSend || titleLen > kMaxTitle ||
            c.buf.size() > kRequestHead + titleLen) {
            ::close(c.fd);
            return false;
        }
        if (c.buf.size() < kRequestHead + titleLen)
            return true;
        handle(c.fd, c.win, c.buf);
        return false;
    }

    void handle(int fd, const std::weak_ptr<Window>& weak, const std::string& req) {
        const char* p = req.data();
        Kind kind = static_cast<Kind>(p[4]);
        UINT msg = static_cast<UINT>(getLE(p + 8, 4));
        WPARAM wp = static_cast<WPARAM>(getLE(p + 12, 8));
        LPARAM lp = static_cast<LPARAM>(static_cast<std::int64_t>(getLE(p + 20, 8)));
        std::string_view title(p + kRequestHead, req.size() - kRequestHead);

        auto win = weak.lock();
        bool match = false;
        if (win && win->alive) {
            std::lock_guard<std::mutex> lk(win->mu);
            // Compared again here because the sender found the socket by a hash of the title, and
            // the window may have a new title since.
            match = sameTitle(win->title, title);
        }
        if (!match || !win->context) {
            sendAll(fd, encodeReply(kNoWindow, 0));
            ::close(fd);
            return;
        }
        if (kind == kProbe) {
            sendAll(fd, encodeReply(kOk, 0));
            ::close(fd);
        } else if (kind == kPost) {
            // Answer before queueing: a handler that ends its process (a quit
            // message) must not cut the answer off.
            const bool ok = win->context && win->alive;
            sendAll(fd, encodeReply(ok ? kOk : kNoWindow, 0));
            ::close(fd);
            if (ok)
                deliverPost(win, msg, wp, lp);
        } else {
            // The answer goes back from the window's thread once the handler ran.
            auto owner = std::make_shared<int>(fd);
            deliverSend(win, msg, wp, lp, [owner](bool ok, LRESULT r) {
                // The callback is copied into both run and refuse, and the copies share this
                // number. Swapping in -1 lets only the first call answer and close, so a reused
                // descriptor is not touched.
                int f = std::exchange(*owner, -1);
                if (f < 0)
                    return;
                sendAll(f, encodeReply(ok ? kOk : kNoWindow, r));
                ::close(f);
            });
        }
    }

    // Guards listeners_ and closing_. The pipe ends are set before the thread starts and do not
    // change afterwards.
    std::mutex mu_;
    std::vector<Listener> listeners_;
    std::vector<int> closing_;
    int wakeR_ = -1, wakeW_ = -1;
};

bool busFolderUsable(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Group and others must have no rights at all: 0700 passes, 0750 does not.
    return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The hash leads so that a lookup can match by prefix, the pid tells findRemote whose socket it
// is, and the id separates windows with equal titles. For pid 4321 and id 7 the name ends in
// -4321-7.sock.
std::string socketPathFor(const Window& w, std::string_view title) {
    return paths::busDir() + "/w-" + titleHash(title) + "-" + std::to_string(getpid()) + "-" +
           std::to_string(w.id) + ".sock";
}

// A failure on the way leaves listenFd at -1: the window then works inside this process only.
void startListening(const std::shared_ptr<Window>& w) {
    std::string dir = paths::busDir();
    if (!busFolderUsable(dir)) {
        std::fprintf(stderr, "window messages: bus folder %s is not private to this user; "
                             "other programs cannot reach this window\n", dir.c_str());
        return;
    }
    std::string path;
    {
        std::lock_guard<std::mutex> lk(w->mu);
        path = socketPathFor(*w, w->title);
    }
    sockaddr_un addr{};
    if (!fillAddress(path, &addr)) {
        std::fprintf(stderr, "window messages: socket path too long: %s\n", path.c_str());
        return;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    ::unlink(path.c_str());   // left by an earlier process with our pid
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        std::perror("window messages: bind");
        ::close(fd);
        return;
    }
    ::chmod(path.c_str(), 0600);
    {
        std::lock_guard<std::mutex> lk(w->mu);
        w->listenFd = fd;
        w->sockPath = path;
    }
    Bus::instance().addListener(fd, w);
}

// The file goes first, so no new sender finds it, then the bus drops the descriptor. Both fields
// are cleared, which makes a second call harmless.
void stopListening(Window& w) {
    int fd;
    {
        std::lock_guard<std::mutex> lk(w.mu);
        fd = std::exchange(w.listenFd, -1);
        if (!w.sockPath.empty())
            ::unlink(w.sockPath.c_str());   // unreachable from now on
        w.sockPath.clear();
    }
    if (fd >= 0)
        Bus::instance().closeListener(fd);
}

// ---- the sending side towards another process ----

int connectTo(const std::string& path) {
    sockaddr_un addr{};
    if (!fillAddress(path, &addr))
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // close may overwrite errno, and findRemote needs the real reason to recognise a dead
        // socket.
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    if (!peerIsSameUser(fd)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// One request, one reply. While waiting, a thread that owns windows keeps
// answering messages sent to them.
bool exchange(const std::string& path, Kind kind, std::string_view title, UINT msg, WPARAM wp,
              LPARAM lp, int timeoutMs, LRESULT* result, int* connectError = nullptr) {
    int fd = connectTo(path);
    if (fd < 0) {
        // Set only when connecting failed, so the caller can tell this from a peer that answered
        // with a refusal.
        if (connectError)
            *connectError = errno;
        return false;
    }
    std::string req = encodeRequest(kind, title, msg, wp, lp);
    std::size_t off = 0;
    while (off < req.size()) {
        ssize_t n = ::send(fd, req.data() + off, req.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        off += static_cast<std::size_t>(n);
    }
    QThread* self = QThread::currentThread();
    const bool serve = threadHasWindows(self);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string rep;
    while (rep.size() < kReplySize) {
        // If A sends to B and B's handler sends back to A, A runs that message here. Without this
        // both would wait until the time-out.
        if (serve)
            drainSent(self);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd pfd{fd, POLLIN, 0};
        // New entries in g_sent do not wake this poll, so a thread with windows looks every
        // millisecond. Other threads sleep for all the time left.
        int r = ::poll(&pfd, 1, serve ? 1 : static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            break;
        if (r == 0)
            continue;
        char tmp[kReplySize];
        // Asks only for the missing bytes, so rep ends at exactly kReplySize.
        ssize_t n = ::recv(fd, tmp, kReplySize - rep.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        rep.append(tmp, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // A cut-off reply, a wrong magic and a refusal all count as failure and leave *result
    // untouched.
    if (rep.size() < kReplySize || getLE(rep.data(), 4) != kMagic || rep[4] != kOk)
        return false;
    if (result)
        *result = static_cast<LRESULT>(static_cast<std::int64_t>(getLE(rep.data() + 8, 8)));
    return true;
}

// Signal 0 only tests whether the process exists; EPERM means that it does but belongs to another
// user.
bool processAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::shared_ptr<Target> findRemote(std::string_view title) {
    std::string dir = paths::busDir();
    std::string prefix = "w-" + titleHash(title) + "-";
    // Names are collected before probing because the loop below may remove files from this folder.
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.compare(0, prefix.size(), prefix) == 0)
                names.push_back(n);
        }
        closedir(d);
    }
    // Gives a fixed order among windows with the same title. It compares text, so pid 1000 comes
    // before pid 999.
    std::sort(names.begin(), names.end());
    for (auto& n : names) {
        std::string path = dir + "/" + n;
        int connectError = 0;
        // The probe carries the title itself, so another title with the same hash is refused and
        // the search goes on.
        if (exchange(path, kProbe, title, 0, 0, 0, kPostAckMs, nullptr, &connectError)) {
            auto t = std::make_shared<Target>();
            t->path = path;
            t->title = std::string(title);
            return t;
        }
        if (connectError == ECONNREFUSED) {
            // A socket nobody listens on: its process ended without cleaning up.
            pid_t pid = static_cast<pid_t>(std::atol(n.c_str() + prefix.size()));
            // A refused connection alone is not proof: a living process may be between bind and
            // listen, so only files of ended processes are removed.
            if (pid != getpid() && !processAlive(pid))
                ::unlink(path.c_str());
        }
    }
    return nullptr;
}

} // namespace

// ---- public interface ----

TitledWindow::TitledWindow(std::string_view title, Handler handler, QObject* context)
    : w_(std::make_shared<Window>()) {
    w_->id = g_nextId.fetch_add(1);
    w_->handler = std::move(handler);
    w_->context = context ? context : QCoreApplication::instance();
    // Read once: the direct call in SendMessage and the draining of sent messages go by this value
    // and do not follow a context that moves to another thread.
    w_->thread = w_->context ? w_->context->thread() : QThread::currentThread();
    w_->title = std::string(title);
    {
        std::lock_guard<std::mutex> lk(g_regMu);
        g_windows.push_back(w_);
    }
    startListening(w_);
}

TitledWindow::~TitledWindow() {
    // Cleared first, so functions already queued do nothing when they run. Purging comes last to
    // catch messages that were queued during the steps before it.
    w_->alive = false;
    {
        std::lock_guard<std::mutex> lk(g_regMu);
        g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), w_), g_windows.end());
    }
    stopListening(*w_);
    purgeSent(w_->id);
}

void TitledWindow::setTitle(std::string_view title) {
    std::string oldPath, newPath;
    {
        std::lock_guard<std::mutex> lk(w_->mu);
        w_->title = std::string(title);
        if (w_->sockPath.empty())
            return;
        oldPath = w_->sockPath;
        newPath = socketPathFor(*w_, title);
        // A bound socket keeps listening when its file is renamed, so the descriptor and the bus
        // stay as they are. Title and path change under one lock.
        if (::rename(oldPath.c_str(), newPath.c_str()) == 0) {
            w_->sockPath = newPath;
            return;
        }
    }
    // Reached with the lock released, as both functions take the same non-recursive mutex.
    stopListening(*w_);
    startListening(w_);
}

std::string TitledWindow::title() const {
    std::lock_guard<std::mutex> lk(w_->mu);
    return w_->title;
}

bool TitledWindow::reachableFromOtherProcesses() const {
    std::lock_guard<std::mutex> lk(w_->mu);
    return w_->listenFd >= 0;
}

bool WindowHandle::isLocal() const { return t_ && t_->path.empty(); }

WindowHandle FindWindow(std::string_view title) {
    WindowHandle h;
    {
        std::lock_guard<std::mutex> lk(g_regMu);
        for (auto& w : g_windows) {
            // Lock order is g_regMu, then the window's mu. Code that holds mu must not take
            // g_regMu.
            std::lock_guard<std::mutex> wl(w->mu);
            if (w->alive && sameTitle(w->title, title)) {
                auto t = std::make_shared<Target>();
                t->local = w;
                t->title = w->title;
                h.t_ = t;
                return h;
            }
        }
    }
    // Runs with no lock held: a probe may wait up to two seconds, asks threadHasWindows, which
    // takes g_regMu, and may run handlers.
    h.t_ = findRemote(title);
    return h;
}

bool PostMessage(const WindowHandle& window, UINT msg, WPARAM wParam, LPARAM lParam) {
    const auto& t = window.target();
    if (!t)
        return false;
    if (t->path.empty()) {
        auto w = t->local.lock();
        return w && deliverPost(w, msg, wParam, lParam);
    }
    // True means that the other process accepted the message, not that its handler ran.
    return exchange(t->path, kPost, t->title, msg, wParam, lParam, kPostAckMs, nullptr);
}

bool SendMessage(const WindowHandle& window, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result,
                 std::uint32_t timeoutMs) {
    const auto& t = window.target();
    if (!t)
        return false;
    // The cap keeps the conversion to int from turning negative: 0xFFFFFFFF becomes 0x7FFFFFFF.
    if (!t->path.empty())
        return exchange(t->path, kSend, t->title, msg, wParam, lParam,
                        static_cast<int>(std::min<std::uint32_t>(timeoutMs, 0x7FFFFFFF)), result);

    auto w = t->local.lock();
    if (!w || !w->alive)
        return false;
    QThread* self = QThread::currentThread();
    // Queueing here would make the thread wait for itself, so the handler is called directly and
    // the time-out does not apply.
    if (w->thread == self) {
        if (!w->handler)
            return false;
        LRESULT r = w->handler(msg, wParam, lParam);
        if (result)
            *result = r;
        return true;
    }
    // Shared with the callback, so an answer that comes after the time-out still writes to valid
    // memory.
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false, ok = false;
        LRESULT value = 0;
    };
    auto st = std::make_shared<State>();
    deliverSend(w, msg, wParam, lParam, [st](bool ok, LRESULT r) {
        std::lock_guard<std::mutex> lk(st->mu);
        st->done = true;
        st->ok = ok;
        st->value = r;
        st->cv.notify_all();
    });
    const bool serve = threadHasWindows(self);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lk(st->mu);
    while (!st->done) {
        if (serve) {
            // Handlers run during the drain, and the callback for this message needs the same lock
            // to report its result.
            lk.unlock();
            drainSent(self);
            lk.lock();
            if (st->done)
                break;
        }
        auto now = Clock::now();
        // Giving up does not withdraw the message: its entry stays queued and the handler may
        // still run later.
        if (now >= deadline)
            return false;
        // A new entry in g_sent does not signal cv, hence the short slices for a thread that has
        // windows to serve.
        auto slice = serve ? std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(1))
                           : deadline - now;
        st->cv.wait_for(lk, slice);
    }
    if (st->ok && result)
        *result = st->value;
    return st->ok;
}

} // namespace vx
