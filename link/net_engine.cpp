/*
 * Runs the process's TCP message links on one detached engine thread, which accepts connections,
 * watches every registered socket and cuts the byte streams into length-prefixed messages for a
 * packet callback. Other threads connect and send on their own time and steer the engine by
 * posting small records into a loopback channel that the same wait watches. The peer table and
 * list are shared under the table lock, and each socket's send lock keeps whole messages together.
 * A registered peer is freed only on the engine thread, once it is out of the table and its user
 * count is zero. NetEngineInit must succeed before other calls do anything useful, and
 * NetEngineShutdown ends the thread.
 */
#include "link/net_engine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace net = vx::net;

namespace {

// A send that cannot make progress for this long leaves a half-sent message
// behind: the peer is closed instead.
constexpr int kSendStallMs = 5000;
// The disconnect notice is a courtesy; a peer that takes nothing gets none.
constexpr int kNoticeStallMs = 100;
constexpr int kConnectTimeoutMs = 1000;
constexpr int kPassWaitMs = 5000;
constexpr int kSocketBuffer = 0x80000;
constexpr int kAcceptedSendBuffer10 = 4096;
constexpr int kMaxControlRecordsPerPass = 256;
const char kLoopback[] = "127.0.0.1";

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Most significant byte first: 00 00 01 02 gives 258. The casts come before the shifts because a
// byte of 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }

bool knownType(std::uint16_t t) {
    return (t >= 1 && t <= 6) || (t >= 17 && t <= 23) || t == kEngineMsgData;
}

void copyText(char (&dst)[32], const std::string& s) {
    std::size_t n = s.size() < sizeof dst - 1 ? s.size() : sizeof dst - 1;
    std::memcpy(dst, s.data(), n);
    dst[n] = 0;
}

// The table finds a peer by index; the list holds the registered ones for the passes. Slots below
// maxConnected belong to NetEngineConnect, the rest to accepted links: with 2 and 3, slots 0-1 are
// outgoing and 2-4 accepted. A link still connecting sits in the table but not in the list.
struct EngineRecord {
    std::atomic<std::uint32_t> magic{0};
    EnginePeerLink list;  // sentinel of the circular peer list
    std::int32_t maxConnected = 0;
    std::int32_t maxAccepted = 0;
    NetEngineControlCallback control = nullptr;
    NetEnginePacketCallback packet = nullptr;
    NetEngineEventCallback event = nullptr;
    int threadError = 0;
    std::atomic<std::thread::id> threadId{};
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    // Stays true when a failed accept closes the socket, since the slot is still wanted and the
    // next pass reopens it. The slot's owner, not this flag, decides whether a pass watches it.
    bool listenOpen[2] = {false, false};
    EngineSocket listen[2];
    // The control channel: controlSock.socket is the engine's read end,
    // controlWrite the end that posters write to (guarded by its send lock).
    EngineSocket controlSock;
    net::Socket controlWrite = net::kNoSocket;
    EngineControlReader controlReader;
    std::vector<EnginePeer*> table;
    std::uint16_t tableSize = 0;
    std::uint16_t peerCount = 0;
    vx::CriticalSection tableLock;
};

// The engine thread is detached and may outlive static destruction at exit;
// what it touches is therefore never destroyed.
EngineRecord& g = *new EngineRecord;

// Life of the engine thread, for init and shutdown.
std::mutex& g_lifeMutex = *new std::mutex;
std::condition_variable& g_lifeCv = *new std::condition_variable;
// True before the first start, so that the first init passes; false from just before the thread is
// made until its teardown is complete. Guarded by g_lifeMutex.
bool g_threadDone = true;
std::mutex g_initMutex;  // one init or shutdown at a time

// The acquire here pairs with the release in NetEngineInit: a thread that sees the magic also sees
// the table, limits and callbacks set up before it.
bool running() { return g.magic.load(std::memory_order_acquire) == kNetEngineMagic; }

void report(int peer, std::uint8_t detail, std::uint8_t refused) {
    if (!g.control)
        return;
    const std::uint8_t rec[4] = {1, detail, refused, 1};
    g.control(peer, rec, 4);
}

void applyPeerOptions(net::Socket s, int sendBuffer) {
    net::SetReuseAddress(s, true);
    net::SetReceiveBuffer(s, kSocketBuffer);
    net::SetSendBuffer(s, sendBuffer);
    net::SetNoDelay(s, true);
}

// ---- control channel -------------------------------------------------------

bool openControl() {
    // Posters read controlWrite under this same lock, so they see either no channel or a complete
    // one.
    vx::CriticalSectionLock lock(g.controlSock.sendLock);
    net::Socket ends[2];
    if (!net::OpenChannel(ends)) {
        g.controlSock.lastError = net::LastError();
        return false;
    }
    g.controlSock.socket = ends[0];
    g.controlWrite = ends[1];
    g.controlSock.owner = 0;
    copyText(g.controlSock.localAddress, kLoopback);
    copyText(g.controlSock.remoteAddress, kLoopback);
    // A record half read from an earlier channel can never be completed, so the reader starts
    // afresh.
    g.controlReader = EngineControlReader{};
    return true;
}

// Until the next pass opens a new channel, post finds no write end and returns -1.
void closeControl() {
    vx::CriticalSectionLock lock(g.controlSock.sendLock);
    net::Close(g.controlSock.socket);
    net::Close(g.controlWrite);
    g.controlSock.socket = net::kNoSocket;
    g.controlWrite = net::kNoSocket;
}

int post(std::uint8_t command, std::uint16_t a0, std::uint16_t a1) {
    std::uint8_t rec[kEngineControlRecordSize];
    EngineMakeControlRecord(rec, command, a0, a1);
    // Held across the whole record, so that records posted by several threads do not mix. The
    // engine thread posts here too, which is why a full channel is tried four times and then given
    // up rather than waited on without end.
    vx::CriticalSectionLock lock(g.controlSock.sendLock);
    if (g.controlWrite == net::kNoSocket)
        return -1;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (net::WaitWritable(g.controlWrite, 0) == 1 &&
            net::SendAll(g.controlWrite, rec, sizeof rec, 100) == long(sizeof rec))
            return 1;
    }
    return -1;
}

// ---- peers -----------------------------------------------------------------

EnginePeer* newPeer() {
    auto* p = new EnginePeer;
    // Two buffers per peer: buffer collects exactly one message, staged holds the raw bytes of one
    // receive call, which may span several messages.
    p->sock.buffer.reset(new std::uint8_t[kEngineBufferSize]());
    p->sock.staged.reset(new std::uint8_t[kEngineBufferSize]);
    return p;
}

// Unlinks (when listed), closes and frees. Runs on the engine thread, or on a
// connecting thread for a peer that was never listed.
void destroyPeer(EnginePeer* p) {
    if (!p || p->magic != kEnginePeerMagic)
        return;
    {
        // The order matters. Once the peer is out of the table acquirePeer cannot find it, so the
        // user count can only fall; then the socket is shut down, the last users leave, and only
        // then is the memory freed.
        vx::CriticalSectionLock lock(g.tableLock);
        // A peer turned away by acceptOn was never listed: its links are null and peerCount must
        // not change for it.
        if (p->next) {
            p->prev->next = p->next;
            p->next->prev = p->prev;
            p->next = p->prev = nullptr;
            if (g.peerCount)
                --g.peerCount;
        }
        for (auto& slot : g.table)
            if (slot == p)
                slot = nullptr;
    }
    // Shutting down first wakes a sender that waits on a full socket.
    if (p->sock.socket != net::kNoSocket)
        net::ShutdownBoth(p->sock.socket);
    // Freed any earlier, a thread inside NetEngineSend would go on using the lock and socket of a
    // deleted peer. The wait has no limit, so whoever takes a count must release it.
    while (p->users.load() > 0)
        sleepMs(1);
    {
        vx::CriticalSectionLock lock(p->sock.sendLock);
        net::Close(p->sock.socket);
        p->sock.socket = net::kNoSocket;
    }
    p->magic = 0;
    delete p;
}

// Stores a connected peer in its claimed slot and lists it.
void registerPeer(EnginePeer* p, int slot) {
    // acceptOn and NetEngineConnect already hold this lock when they call, so it has to be one
    // that its own thread can enter again.
    vx::CriticalSectionLock lock(g.tableLock);
    p->index = slot;
    p->sock.owner = slot;
    g.table[std::size_t(slot)] = p;
    // Appended just before the sentinel, so passes visit peers in the order they were registered.
    p->prev = g.list.prev;
    p->next = &g.list;
    g.list.prev->next = p;
    g.list.prev = p;
    ++g.peerCount;
}

// The peer registered under index, with a user count taken, or null.
EnginePeer* acquirePeer(int index) {
    if (!running())
        return nullptr;
    vx::CriticalSectionLock lock(g.tableLock);
    // Asked again under the lock, because teardown may have begun since the first look.
    if (!running() || index < 0 || index >= int(g.table.size()))
        return nullptr;
    EnginePeer* p = g.table[std::size_t(index)];
    // A slot claimed by a connect in progress holds a peer whose index is still -1; this
    // comparison keeps senders away from it until registerPeer has run.
    if (!p || p->magic != kEnginePeerMagic || p->index != index)
        return nullptr;
    p->users.fetch_add(1);
    return p;
}

void releasePeer(EnginePeer* p) { p->users.fetch_sub(1); }

// ---- listening side --------------------------------------------------------

void resetListen(int slot) {
    // Reset also puts owner back to -1, so the passes stop watching the slot and do not reopen it.
    EngineSocket& s = g.listen[slot];
    net::Close(s.socket);
    s.Reset();
    g.listenOpen[slot] = false;
}

bool openListenSocket(int slot) {
    EngineSocket& s = g.listen[slot];
    // A failure leaves owner as it was. openListening then gives the slot up, while onePass keeps
    // it and tries again after a short wait.
    s.socket = net::OpenTcp();
    if (s.socket == net::kNoSocket) {
        s.lastError = net::LastError();
        return false;
    }
    applyPeerOptions(s.socket, kSocketBuffer);
    if (net::Bind(s.socket, nullptr, std::uint16_t(s.localPort)) != 0 || net::Listen(s.socket, 1) != 0) {
        s.lastError = net::LastError();
        net::Close(s.socket);
        s.socket = net::kNoSocket;
        return false;
    }
    g.listenOpen[slot] = true;
    return true;
}

void closePeerCommand(int index);

void closeListeningSide() {
    if (g.listenOpen[0] || g.listenOpen[1]) {
        // Only the accepted peers belong to the listening side.
        for (int i = g.maxConnected; i < int(g.tableSize); ++i)
            closePeerCommand(i);
        sleepMs(10);
        resetListen(0);
        resetListen(1);
    } else {
        sleepMs(10);
    }
}

bool openListening(std::uint16_t port0, std::uint16_t port1) {
    const std::uint16_t ports[2] = {port0, port1};
    bool ok = true;
    for (int slot = 0; slot < 2; ++slot) {
        std::uint16_t port = ports[slot];
        // Port 0 or 65535 leaves the slot unused and is no failure. A slot that already has an
        // owner keeps its present port, so a repeated call only tries what is not open yet.
        if (port < 1 || port > 65534 || g.listen[slot].owner != -1)
            continue;
        EngineSocket& s = g.listen[slot];
        s.Reset();
        s.owner = 0;
        s.localPort = port;
        g.listenOpen[slot] = false;
        if (!openListenSocket(slot)) {
            // A slot that could not open is given up, so that the passes do
            // not retry it without end.
            resetListen(slot);
            // The two slots are not equal: if slot 0 fails, slot 1 is still tried, but if slot 1
            // fails, an open slot 0 is closed again together with the accepted peers.
            ok = false;
            if (slot == 1)
                closeListeningSide();
        }
    }
    return ok;
}

void acceptOn(int slot) {
    EngineSocket& ls = g.listen[slot];
    std::string ip;
    std::uint16_t port = 0;
    net::Socket s = net::Accept(ls.socket, &ip, &port);
    if (s == net::kNoSocket) {
        ls.lastError = net::LastError();
        net::Close(ls.socket);
        ls.socket = net::kNoSocket;  // reopened by the next pass
        return;
    }
    EnginePeer* p = newPeer();
    p->sock.socket = s;
    // Peers from one private subnet get a send buffer of 4096 bytes instead of 512 KiB.
    applyPeerOptions(s, ip.rfind("10.10.10.", 0) == 0 ? kAcceptedSendBuffer10 : kSocketBuffer);
    copyText(p->sock.remoteAddress, ip);
    copyText(p->sock.localAddress, net::LocalAddress(s));
    p->sock.remotePort = port;
    p->sock.localPort = net::LocalPort(s);
    int free = -1;
    {
        vx::CriticalSectionLock lock(g.tableLock);
        for (int i = g.maxConnected; i < int(g.tableSize); ++i)
            if (!g.table[std::size_t(i)]) {
                free = i;
                break;
            }
        if (free >= 0)
            registerPeer(p, free);
    }
    // With every accepted slot taken, the new connection is closed at once and the control
    // callback never hears of it.
    if (free < 0) {
        destroyPeer(p);
        return;
    }
    // Called after the table lock is released. The second byte tells which listening slot took the
    // link: 0x10 for slot 0, 0x11 for slot 1.
    if (g.control) {
        const std::uint8_t rec[4] = {1, std::uint8_t(0x10 + slot), 1, 1};
        g.control(free, rec, 4);
    }
}

// ---- commands --------------------------------------------------------------

void closePeerCommand(int index) {
    EnginePeer* p = nullptr;
    {
        vx::CriticalSectionLock lock(g.tableLock);
        if (index >= 0 && index < int(g.table.size()))
            p = g.table[std::size_t(index)];
        if (p && (p->magic != kEnginePeerMagic || p->index != index))
            p = nullptr;
    }
    if (!p)
        return;
    // Framing mode 0 means NetEngineSend wrote the prefixes of this link itself. Only such a link
    // gets the notice and the closing report; others are closed without either.
    const bool framed = p->sock.socket != net::kNoSocket && p->framingMode.load() == 0;
    if (framed) {
        // A sender stuck in the middle of a message keeps the lock; the notice
        // cannot go between its bytes, so after a short wait it is left out.
        bool locked = false;
        for (int i = 0; i < kNoticeStallMs && !(locked = p->sock.sendLock.TryEnter()); ++i)
            sleepMs(1);
        if (locked) {
            // Length 4 covers the two type bytes and a two-byte value, so 8 bytes travel in all.
            // With value 0, a receiver running EngineReceiveTake ends the link with -1 rather than
            // -3.
            const std::uint8_t notice[8] = {0, 0, 0, 4, 0, kEngineMsgDisconnect, 0, 0};
            net::SendAll(p->sock.socket, notice, sizeof notice, kNoticeStallMs);
            p->sock.sendLock.Leave();
        }
        report(index, 0, 0);
    }
    destroyPeer(p);
}

void handleControl(const std::uint8_t* rec) {
    const std::uint16_t a0 = be16(rec + 2), a1 = be16(rec + 4);
    switch (rec[1]) {
    case kEngineCmdStop:
        g.stop = true;
        break;
    case kEngineCmdOpenListen:
        for (int attempt = 0; attempt < 4; ++attempt)
            if (openListening(a0, a1))
                break;
        break;
    case kEngineCmdClose:
        // This value closes the listening sockets and the accepted peers; links made by
        // NetEngineConnect stay up.
        if (a0 == kEngineAllPeers)
            closeListeningSide();
        else
            closePeerCommand(a0);
        break;
    case kEngineCmdQueryPorts:
        // The sender is this process: the answer goes back on the channel.
        post(kEngineCmdPortReport, std::uint16_t(g.listen[0].localPort),
             std::uint16_t(g.listen[1].localPort));
        break;
    case kEngineCmdPortReport:
        if (g.control) {
            // The record carries the pointer to the sender's text, not the text itself, and the
            // ports in the machine's own byte order. With 8-byte pointers the ports lie at 12 and
            // 14. An unused slot has localPort -1, which arrives here as 65535.
            std::uint8_t out[kEnginePortReportSize] = {3, 0, 0, 1};
            const char* sender = g.controlSock.remoteAddress;
            std::memcpy(out + 4, &sender, sizeof sender);
            std::memcpy(out + 4 + sizeof sender, &a0, 2);
            std::memcpy(out + 6 + sizeof sender, &a1, 2);
            g.control(-1, out, kEnginePortReportSize);
        }
        break;
    default:
        break;  // wake-ups and unknown commands
    }
}

// false when the channel failed.
bool readControl() {
    // Bounded so that a flood of posts cannot keep the peers from being served. The bound counts
    // receive calls, and a call may bring as little as one byte of a record, hence the factor.
    for (int n = 0; n < kMaxControlRecordsPerPass * kEngineControlRecordSize; ++n) {
        EngineControlReader& r = g.controlReader;
        std::size_t want = EngineControlWant(r);
        long got = net::Receive(g.controlSock.socket, r.buf + r.pos, want);
        if (got == -2)
            return true;
        if (got <= 0) {
            g.controlSock.lastError = net::LastError();
            return false;
        }
        EngineControlTake(r, std::size_t(got), handleControl);
        // Records queued behind a stop are left unread.
        if (g.stop)
            return true;
    }
    return true;
}

// ---- receiving ------------------------------------------------------------

int receiveStep(EnginePeer* p) {
    EngineSocket& s = p->sock;
    // The length and the rest of one message, served from what the kernel
    // held at one receive call; what is left over waits for the peer's next
    // step. Nothing here waits for a slow peer, and a step hands on at most
    // one message.
    bool received = false;
    for (;;) {
        if (!s.HasStaged()) {
            // One receive call per step: if its bytes ran out in the middle of a message, the rest
            // waits for the next pass, so a busy peer cannot hold up the others.
            if (received)
                return 1;
            const long got = net::Receive(s.socket, s.staged.get(), kEngineBufferSize);
            if (got == -2)
                return 1;
            if (got <= 0) {
                s.lastError = got < 0 ? net::LastError() : 0;
                return -1;
            }
            s.stagedBegin = 0;
            s.stagedEnd = std::uint32_t(got);
            received = true;
        }
        // Example: one receive brings an 8-byte message and 4 bytes of the next. The loop takes 4
        // for the length, then 4 that complete the message, and returns; the last 4 stay staged.
        const std::size_t n = std::min<std::size_t>(EngineReceiveWant(s), s.stagedEnd - s.stagedBegin);
        std::memcpy(s.buffer.get() + s.received, s.staged.get() + s.stagedBegin, n);
        s.stagedBegin += std::uint32_t(n);
        const int r = EngineReceiveTake(s, n, p->index, g.packet);
        // EngineReceiveTake sets received back to 0 once a message is complete, which is how the
        // end of one is recognised. The peer still exists after the callback, because a close
        // asked for there is only posted.
        if (r != 1 || s.received == 0)
            return r;   // ended, or one whole message handed on
    }
}

// Whether a peer still in the table holds bytes it already read.
bool peerStaged(int slot, const EnginePeer* p) {
    // The table is compared before the peer is read: a command handled earlier in the pass may
    // have freed it, and then only the pointer's value may be used.
    vx::CriticalSectionLock lock(g.tableLock);
    return slot >= 0 && slot < int(g.table.size()) && g.table[std::size_t(slot)] == p && p->sock.HasStaged();
}

// Entry i describes socket i of the wait list, so the two vectors must be filled in step.
struct Watched {
    enum Kind { Control, Listen, Peer } kind;
    int slot;  // listening slot, or the peer's table index
    EnginePeer* peer;
};

std::atomic<NetEnginePassHook> g_passHook{nullptr};

// Returns 1 after a working pass, -2 when the wait ran out with nothing to do, and -1 when there
// was nothing to watch or the wait failed; engineThread pauses 100 ms only on -1.
int onePass() {
    if (g.controlSock.socket == net::kNoSocket)
        openControl();

    // Kept from pass to pass: a pass per message must not allocate.
    thread_local std::vector<net::WaitEntry> entries;
    thread_local std::vector<Watched> what;
    thread_local std::vector<EnginePeer*> orphans;
    entries.clear();
    what.clear();
    orphans.clear();
    bool listenFailed = false;
    if (g.controlSock.socket != net::kNoSocket) {
        entries.push_back({g.controlSock.socket, false});
        what.push_back({Watched::Control, 0, nullptr});
    }
    for (int slot = 0; slot < 2; ++slot) {
        if (g.listen[slot].owner == -1)
            continue;
        if (g.listen[slot].socket == net::kNoSocket && !openListenSocket(slot)) {
            listenFailed = true;
            continue;
        }
        entries.push_back({g.listen[slot].socket, false});
        what.push_back({Watched::Listen, slot, nullptr});
    }
    bool staged = false;   // a peer holds bytes it already read: no waiting
    {
        vx::CriticalSectionLock lock(g.tableLock);
        for (EnginePeerLink* l = g.list.next; l != &g.list; l = l->next) {
            auto* p = static_cast<EnginePeer*>(l);
            if (p->sock.owner < 0 || p->sock.socket == net::kNoSocket) {
                // Only collected here: destroyPeer unlinks the peer, which would break this walk,
                // and the report should reach the callback outside the lock.
                orphans.push_back(p);
                continue;
            }
            entries.push_back({p->sock.socket, false});
            what.push_back({Watched::Peer, p->index, p});
            staged = staged || p->sock.HasStaged();
        }
    }
    for (EnginePeer* p : orphans) {
        report(p->index, 0, 0);
        destroyPeer(p);
    }

    if (entries.empty())
        return -1;
    // A listening slot that failed to re-open is retried soon, not at once.
    int waitMs = staged ? 0 : listenFailed ? 100 : kPassWaitMs;
    // Runs on the engine thread in every pass that gets this far. It can shorten the wait but not
    // lengthen it: 20 turns 5000 into 20, and a negative value changes nothing.
    if (NetEnginePassHook hook = g_passHook.load()) {
        const int due = hook();
        if (due >= 0 && due < waitMs)
            waitMs = due;
    }
    int ready = net::WaitReadableAny(entries.data(), entries.size(), waitMs);
    // No socket being ready does not end the pass while a peer has staged bytes; the wait cannot
    // see those.
    if (ready == 0 && !staged)
        return -2;
    if (ready < 0)
        return -1;

    // Commands come before accepts and data, so a stop or a close posted earlier takes effect
    // before more messages are handed on.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].readable && what[i].kind == Watched::Control && !readControl())
            closeControl();
    if (g.stop)
        return 1;
    // The socket is compared because a command just handled may have closed this slot or opened it
    // anew. A peer accepted here is first watched in the next pass.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].readable && what[i].kind == Watched::Listen &&
            g.listen[what[i].slot].socket == entries[i].socket)
            acceptOn(what[i].slot);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (what[i].kind != Watched::Peer)
            continue;
        EnginePeer* p = what[i].peer;
        if (!entries[i].readable && !peerStaged(what[i].slot, p))
            continue;
        // A control command of this pass may have closed it already: look it
        // up without touching the record.
        bool listed;
        {
            vx::CriticalSectionLock lock(g.tableLock);
            const int slot = what[i].slot;
            listed = slot >= 0 && slot < int(g.table.size()) && g.table[std::size_t(slot)] == p;
        }
        if (!listed)
            continue;
        int r = receiveStep(p);
        if (r < 0) {
            // The detail is the low byte of the result: -1 is reported as 255, -3 as 253. Only -3,
            // a disconnect notice with a value other than 0, sets the refused byte.
            report(p->index, std::uint8_t(r & 0xFF), r == -3 ? 255 : 0);
            destroyPeer(p);
        }
    }
    return 1;
}

void tearDown() {
    // Cleared first, so that acquirePeer and NetEngineConnect turn callers away while the peers
    // are being freed.
    g.magic.store(0, std::memory_order_release);
    closeControl();
    for (int slot = 0; slot < 2; ++slot)
        if (g.listenOpen[slot])
            resetListen(slot);
    // Takes the head each round. destroyPeer unlinks it, so the loop ends when the sentinel points
    // to itself, and no table lock is held while it waits for users.
    for (;;) {
        EnginePeer* p = nullptr;
        {
            vx::CriticalSectionLock lock(g.tableLock);
            if (g.list.next != &g.list)
                p = static_cast<EnginePeer*>(g.list.next);
        }
        if (!p)
            break;
        destroyPeer(p);
    }
    {
        // A connect still in progress finds its slot gone and drops its peer.
        vx::CriticalSectionLock lock(g.tableLock);
        g.table.clear();
        g.tableSize = 0;
        g.peerCount = 0;
        g.maxConnected = g.maxAccepted = 0;
    }
    g.controlSock.Reset();
    g.listen[0].Reset();
    g.listen[1].Reset();
    g.controlReader = EngineControlReader{};
    g.threadId.store(std::thread::id());
}

void engineThread() {
    g.threadId.store(std::this_thread::get_id());
    openControl();
    {
        std::lock_guard<std::mutex> lock(g_lifeMutex);
        // Set under the mutex, so that NetEngineInit cannot miss the change between testing it and
        // going to sleep.
        g.started = true;
    }
    g_lifeCv.notify_all();
    while (!g.stop) {
        if (onePass() == -1)
            sleepMs(100);
    }
    tearDown();
    {
        std::lock_guard<std::mutex> lock(g_lifeMutex);
        g_threadDone = true;
    }
    g_lifeCv.notify_all();
}

int clampCount(std::int32_t v) { return v < 0 ? 0 : v > kEngineMaxPeers ? kEngineMaxPeers : v; }

} // namespace

void NetEngineSetPassHook(NetEnginePassHook hook) { g_passHook.store(hook); }

// Does not close the socket, which the caller must do first or its handle is lost. The buffers
// stay allocated.
void EngineSocket::Reset() {
    owner = -1;
    socket = vx::net::kNoSocket;
    lastError = 0;
    localPort = remotePort = -1;
    localAddress[0] = remoteAddress[0] = 0;
    expected = received = 0;
    stagedBegin = stagedEnd = 0;
}

// Never asks beyond the current message. With a length field of 10, it wants 4 bytes at first, 10
// once the length is in, and 8 after two more.
std::size_t EngineReceiveWant(const EngineSocket& s) {
    if (s.received < 4)
        return 4 - s.received;
    return std::size_t(s.expected) + 4 - s.received;
}

// Returns 1 to go on, -1 to end the link, and -3 for a disconnect notice that carries a value.
int EngineReceiveTake(EngineSocket& s, std::size_t count, int peer, NetEnginePacketCallback packet) {
    if (count == 0 || count > EngineReceiveWant(s))
        return -1;
    // As the wanted count stops at byte 4, the call that completes the length brings nothing of
    // the body.
    const bool lengthMissing = s.received < 4;
    s.received += std::uint32_t(count);
    const std::uint8_t* b = s.buffer.get();
    if (s.received < 4)
        return 1;
    if (lengthMissing) {
        std::uint32_t len = be32(b);
        // Shorter than a type field, top bit set, or larger than the buffer.
        if (len < 2 || (len & 0x80000000u) || len > std::uint32_t(kEngineMaxLength))
            return -1;
        s.expected = len;
        return 1;
    }
    const std::uint32_t total = s.expected + 4;
    if (s.received < total) {
        // The type is tested as soon as its two bytes are in, so an unknown one ends the link
        // without waiting for the announced length. A message whose body comes in one piece skips
        // this and is sorted by the switch below.
        if (s.received >= 6 && !knownType(be16(b + 4)))
            return -1;
        return 1;
    }
    // Complete.
    const std::uint16_t type = be16(b + 4);
    s.expected = s.received = 0;
    switch (type) {
    case kEngineMsgData:
        if (packet)
            packet(peer, s.buffer.get(), int(total));
        return 1;
    // These types are read and dropped. A type that knownType accepts but this switch does not
    // name ends the link.
    case 1:
    case 2:
    case 18:
    case 23:
        return 1;
    case kEngineMsgDisconnect: {
        // A notice too short to hold a value counts as value 0.
        std::uint16_t value = total >= 8 ? be16(b + 6) : 0;
        return value ? -3 : -1;
    }
    default:
        return -1;
    }
}

std::size_t EngineControlWant(const EngineControlReader& r) {
    // A position outside the record counts as 0, so the result is never zero or more than one
    // record.
    int pos = r.pos > 7 || r.pos < 0 ? 0 : r.pos;
    return std::size_t(kEngineControlRecordSize - pos);
}

void EngineMakeControlRecord(std::uint8_t rec[kEngineControlRecordSize], std::uint8_t command,
                             std::uint16_t arg0, std::uint16_t arg1) {
    rec[0] = 0x55;
    rec[1] = command;
    rec[2] = std::uint8_t(arg0 >> 8);
    rec[3] = std::uint8_t(arg0);
    rec[4] = std::uint8_t(arg1 >> 8);
    rec[5] = std::uint8_t(arg1);
    rec[6] = 0;
    std::uint8_t check = 0;
    // The check byte is the XOR of bytes 1 to 6, without the start mark. Command 2 with arguments
    // 5 and 0 gives 55 02 00 05 00 00 00 and the check 07.
    for (int i = 1; i < 7; ++i)
        check ^= rec[i];
    rec[7] = check;
}

int NetEngineInitConfig(NetEngineConfig* config) {
    if (!config)
        return -1;
    *config = NetEngineConfig{};
    return 1;
}

int NetEngineInit(const NetEngineConfig* config) {
    if (!config)
        return -1;
    std::lock_guard<std::mutex> init(g_initMutex);
    {
        std::lock_guard<std::mutex> life(g_lifeMutex);
        // An engine thread that outlived its shutdown's wait still uses the record, so a new start
        // is refused until it is done.
        if (!g_threadDone || running())
            return -1;
    }
    g.stop = false;
    g.started = false;
    g.maxConnected = clampCount(config->maxConnected);
    g.maxAccepted = clampCount(config->maxAccepted);
    {
        vx::CriticalSectionLock lock(g.tableLock);
        g.tableSize = std::uint16_t(g.maxConnected + g.maxAccepted);
        g.table.assign(g.tableSize, nullptr);
    }
    g.control = config->control;
    g.packet = config->packet;
    g.event = config->event;
    g.controlSock.Reset();
    g.listen[0].Reset();
    g.listen[1].Reset();
    g.listenOpen[0] = g.listenOpen[1] = false;
    // An empty list is the sentinel pointing to itself; the walk and teardown test for exactly
    // that.
    g.list.next = g.list.prev = &g.list;
    g.peerCount = 0;
    g.threadError = 0;
    {
        std::lock_guard<std::mutex> life(g_lifeMutex);
        // Must come before the thread is made: set afterwards, it could overwrite the true of a
        // thread that had already ended.
        g_threadDone = false;
    }
    try {
        std::thread(engineThread).detach();
    } catch (const std::system_error& e) {
        g.threadError = e.code().value();
        g.table.clear();
        g.tableSize = 0;
        g.maxConnected = g.maxAccepted = 0;
        g.control = nullptr;
        g.packet = nullptr;
        g.event = nullptr;
        std::lock_guard<std::mutex> life(g_lifeMutex);
        g_threadDone = true;
        return -1;
    }
    {
        std::unique_lock<std::mutex> life(g_lifeMutex);
        // Waits at most one second, and init goes on even if the thread has not reported by then.
        g_lifeCv.wait_for(life, std::chrono::seconds(1), [] { return g.started.load(); });
    }
    // Stored last: until now other threads' calls are turned away, so none meets a half-built
    // record.
    g.magic.store(kNetEngineMagic, std::memory_order_release);
    return 1;
}

int NetEngineConnect(const char* host, std::uint16_t port, int /*extra*/) {
    if (!host || !running())
        return -1;
    char text[32];
    std::size_t n = std::strlen(host);
    if (n > 31)
        n = 31;
    std::memcpy(text, host, n);
    text[n] = 0;
    // Only numeric IPv4 text is accepted; no name is looked up.
    if (!net::ParseIPv4(text, nullptr))
        return -1;

    EnginePeer* p = newPeer();
    int slot = -1;
    {
        vx::CriticalSectionLock lock(g.tableLock);
        if (!running()) {
            delete p;
            return -1;
        }
        // The slot is claimed before the slow connect, so two threads connecting at once cannot
        // take the same one.
        for (int i = 0; i < g.maxConnected; ++i)
            if (!g.table[std::size_t(i)]) {
                slot = i;
                g.table[std::size_t(i)] = p;  // claimed; index stays -1 until registered
                break;
            }
    }
    if (slot < 0) {
        delete p;
        return -1;
    }
    auto fail = [&] {
        {
            vx::CriticalSectionLock lock(g.tableLock);
            // Cleared only while it still holds this peer, since teardown may have emptied the
            // table meanwhile. The peer was never listed and has no users, so it can be deleted
            // directly.
            if (slot < int(g.table.size()) && g.table[std::size_t(slot)] == p)
                g.table[std::size_t(slot)] = nullptr;
        }
        net::Close(p->sock.socket);
        p->sock.socket = net::kNoSocket;
        delete p;
        return -1;
    };
    EngineSocket& s = p->sock;
    s.socket = net::OpenTcp();
    if (s.socket == net::kNoSocket)
        return fail();
    applyPeerOptions(s.socket, kSocketBuffer);
    s.remotePort = port;
    copyText(s.remoteAddress, text);
    // Runs without the table lock, so a host that does not answer holds up only the caller.
    if (net::ConnectWithTimeout(s.socket, text, port, kConnectTimeoutMs) != 0) {
        s.lastError = net::LastError();
        return fail();
    }
    s.localPort = net::LocalPort(s.socket);
    copyText(s.localAddress, net::LocalAddress(s.socket));
    {
        vx::CriticalSectionLock lock(g.tableLock);
        // The engine may have stopped meanwhile.
        if (!running() || slot >= int(g.table.size()) || g.table[std::size_t(slot)] != p)
            return fail();
        registerPeer(p, slot);
    }
    // The engine thread sleeps on the sockets it knows; wake it to watch this one.
    post(kEngineCmdWake, 0, 0);
    // If the wake could not be posted the link still counts as connected; the engine picks it up
    // in its next pass, at most kPassWaitMs later.
    return slot;
}

int NetEngineSend(int index, std::uint8_t* message, int length) {
    // Returns the length when all was sent, 0 when the socket was full and nothing was written,
    // and -1 on failure.
    if (!message || length < kEnginePrefixSize || length > kEngineBufferSize)
        return -1;
    EnginePeer* p = acquirePeer(index);
    if (!p)
        return -1;
    bool zero = true;
    for (int i = 0; i < kEnginePrefixSize; ++i)
        zero = zero && message[i] == 0;
    // An all-zero prefix asks the engine to fill it in, in the caller's own buffer: 100 bytes give
    // a length field of 96. It stays filled after a result of 0, so a repeated call sends it as it
    // is, and the framing mode is already settled.
    if (zero) {
        const std::uint32_t len = std::uint32_t(length - 4);
        message[0] = std::uint8_t(len >> 24);
        message[1] = std::uint8_t(len >> 16);
        message[2] = std::uint8_t(len >> 8);
        message[3] = std::uint8_t(len);
        message[4] = 0;
        message[5] = std::uint8_t(kEngineMsgData);
    }
    int result;
    {
        vx::CriticalSectionLock lock(p->sock.sendLock);
        if (zero)
            p->framingMode = 0;
        else if (p->framingMode == 255)
            p->framingMode = 1;
        // A full socket is refused before the first byte. Once sending has begun it must finish or
        // the link is closed, because the receiver would take the next message for the rest of
        // this one.
        int w = net::WaitWritable(p->sock.socket, 0);
        if (w == 0)
            result = 0;
        else if (w < 0)
            result = -1;
        else
            result = net::SendAll(p->sock.socket, message, std::size_t(length), kSendStallMs) == length
                         ? length : -1;
        if (result < 0)
            p->sock.lastError = net::LastError();
    }
    // Released before the close is posted, so that destroyPeer does not have to wait for this
    // thread.
    releasePeer(p);
    if (result < 0)
        post(kEngineCmdClose, std::uint16_t(index), 0);
    return result;
}

int NetEngineClose(int index) {
    // kEngineAllPeers is refused because the command would then close the listening side instead
    // of one peer.
    if (!running() || index < 0 || index >= kEngineAllPeers)
        return -1;
    post(kEngineCmdClose, std::uint16_t(index), 0);
    // The engine thread does the closing; the pause gives it time but does not confirm that it is
    // done.
    sleepMs(100);
    return 1;
}

int NetEnginePostCommand(std::uint8_t command, std::uint16_t arg0, std::uint16_t arg1) {
    if (!running())
        return -1;
    return post(command, arg0, arg1);
}

int NetEngineShutdown() {
    // The engine thread cannot wait for its own end, so it only sets the flag and returns to its
    // pass.
    if (std::this_thread::get_id() == g.threadId.load()) {
        // From a callback: the engine ends after this pass.
        g.stop = true;
        return 1;
    }
    std::lock_guard<std::mutex> init(g_initMutex);
    if (post(kEngineCmdStop, 0, 0) != 1)
        g.stop = true;  // the channel failed: the engine still ends after its pass
    std::unique_lock<std::mutex> life(g_lifeMutex);
    // Ten waits of 100 ms, about one second in all. A result of -1 means the thread is still
    // ending, and init is refused until it has. Without an earlier init the first test already
    // holds and 1 is returned.
    for (int i = 0; i < 10; ++i)
        if (g_lifeCv.wait_for(life, std::chrono::milliseconds(100), [] { return g_threadDone; }))
            return 1;
    return -1;
}

int NetEnginePendingBytes(int index) {
    EnginePeer* p = acquirePeer(index);
    if (!p)
        return -1;
    // Asks the socket alone; bytes the engine has already staged for this peer are not in the
    // count.
    long n = net::PendingBytes(p->sock.socket);
    releasePeer(p);
    return n < 0 ? -1 : int(n);
}
