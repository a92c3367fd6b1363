#pragma once
// Socket peer engine: a process-wide table of TCP peers read by one engine
// thread. Outgoing messages get a 6-byte prefix (length of the rest, 32-bit
// big-endian; type, 16-bit big-endian); incoming ones are reassembled and
// handed to the callbacks on the engine thread. Other threads close peers or
// stop the engine only by posting 8-byte control records to the engine, so
// that only the engine thread ever tears a peer down.
//
// Results are 1 (or a count) for success and negative for failure.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/socket.h"
#include "platform/sync.h"

constexpr std::uint32_t kNetEngineMagic = 0x69676E65;  // "engi" in memory
constexpr std::uint32_t kEnginePeerMagic = 0x72656570; // "peer" in memory

constexpr int kEngineMaxPeers = 100;          // per kind (connected, accepted)
constexpr int kEngineBufferSize = 65536;      // one whole message, prefix included
constexpr int kEngineMaxLength = kEngineBufferSize - 4; // largest length field
constexpr int kEnginePrefixSize = 6;

// Message types of the 16-bit type field.
enum EngineMessageType : std::uint16_t {
    kEngineMsgDisconnect = 17,  // bytes 6-7: 0 orderly close, else refusal
    kEngineMsgData = 161,       // 0x00A1: an application packet follows
};

// Control record commands (byte 1 of an 8-byte record).
enum EngineControlCommand : std::uint8_t {
    kEngineCmdWake = 0,        // no action; makes the engine watch new peers at once
    kEngineCmdStop = 2,
    kEngineCmdOpenListen = 4,  // bytes 2-3, 4-5: ports of listening slots 0 and 1
    kEngineCmdClose = 5,       // bytes 2-3: peer index, kEngineAllPeers = listening side
    kEngineCmdQueryPorts = 8,  // answered by kEngineCmdPortReport
    kEngineCmdPortReport = 9,  // bytes 2-3, 4-5: two ports, reported to the control callback
};
constexpr std::uint16_t kEngineAllPeers = 65535;
constexpr int kEngineControlRecordSize = 8;

// Control callback records:
//  peer ended:    4 bytes: 1; detail (0xFF close/error/protocol error, 0xFD
//                 refusing disconnect notice, 0 local close); 255 when the
//                 remote side refused, else 0; 1.
//  peer accepted: 4 bytes: 1; 0x10 + listening slot; 1; 1.
//  port report:   peer -1; bytes 3; 0; 0; 1; then a real pointer to the
//                 sender's address text (const char*, native size and order);
//                 then the two ports (uint16_t each, native order).
constexpr int kEnginePortReportSize = 4 + int(sizeof(const char*)) + 4;

using NetEngineControlCallback = int (*)(int peer, const std::uint8_t* record, int length);
// message: the whole data message from its byte 0; length counts all its bytes.
// The buffer is the engine's own and valid only during the call.
using NetEnginePacketCallback = int (*)(int peer, std::uint8_t* message, int length);
using NetEngineEventCallback = int (*)(int peer, int a, int b, int c);

struct NetEngineConfig {
    std::int32_t maxConnected;   // clamped to 0..100
    std::int32_t maxAccepted;    // clamped to 0..100
    NetEngineControlCallback control;
    NetEnginePacketCallback packet;
    NetEngineEventCallback event;  // kept, never called
};

// One socket and its receive state (peers, listening slots, control channel).
struct EngineSocket {
    std::int32_t owner = -1;  // peer index; 0 for an open listening slot; -1 free
    vx::net::Socket socket = vx::net::kNoSocket;
    int lastError = 0;
    std::int32_t localPort = -1;
    std::int32_t remotePort = -1;
    char localAddress[32] = {};
    char remoteAddress[32] = {};
    std::uint32_t expected = 0;  // length field of the current message
    std::uint32_t received = 0;  // bytes of it so far, prefix included
    std::unique_ptr<std::uint8_t[]> buffer;  // kEngineBufferSize bytes (peers only)
    // What one receive call took from the kernel beyond the current step:
    // later steps are served from here first (kEngineBufferSize bytes,
    // peers only; engine thread only).
    std::unique_ptr<std::uint8_t[]> staged;
    std::uint32_t stagedBegin = 0, stagedEnd = 0;
    bool HasStaged() const { return stagedBegin < stagedEnd; }
    vx::CriticalSection sendLock;

    void Reset();
};

struct EnginePeerLink {
    EnginePeerLink* next = nullptr;
    EnginePeerLink* prev = nullptr;
};

struct EnginePeer : EnginePeerLink {
    std::uint32_t magic = kEnginePeerMagic;
    std::int32_t index = -1;  // -1 until registered
    EngineSocket sock;
    // 255 at creation, 0 once the engine filled a prefix, 1 when the first
    // send brought its own prefix.
    std::atomic<std::uint8_t> framingMode{255};
    std::atomic<int> users{0};  // senders inside NetEngineSend
};

int NetEngineInitConfig(NetEngineConfig* config);
// Starts the engine thread. -1 for a null config, a running engine or a
// failure to start.
int NetEngineInit(const NetEngineConfig* config);
// host: dotted IPv4 (no names). Blocks about 1 s at most. The new peer index
// (0 .. maxConnected-1) or -1. No callback fires for it.
int NetEngineConnect(const char* host, std::uint16_t port, int extra = 0);
// message: at least 6 bytes; when bytes 0-5 are all 0 the engine writes the
// prefix into them. The whole message is sent, or the peer is closed.
// length, 0 when the socket could not take data (dropped), -1 otherwise
// (bad index, stopped engine, no peer, over 65,536 bytes, socket error).
int NetEngineSend(int index, std::uint8_t* message, int length);
// Posts the close command and waits 100 ms; the peer ends on the engine
// thread and is reported then. 1, or -1 when the engine is not running.
int NetEngineClose(int index);
// Posts the stop command and waits (at most ten times 100 ms) for the engine
// to end. 1 once everything is closed, -1 when it did not end in time.
int NetEngineShutdown();
// Called on the engine thread once per pass, before it waits: work that
// came due runs there. Returns the ms until it wants to run again (-1: no
// wish); the engine waits no longer than that. Null removes it.
using NetEnginePassHook = int (*)();
void NetEngineSetPassHook(NetEnginePassHook hook);
// Bytes waiting on the peer's socket, or -1.
int NetEnginePendingBytes(int index);
// Posts any control command from this process (the listening side is opened
// this way). 1, or -1 when nothing could be posted.
int NetEnginePostCommand(std::uint8_t command, std::uint16_t arg0 = 0, std::uint16_t arg1 = 0);

// The receive framing, one step at a time, on a socket record's state. The
// engine reads EngineReceiveWant() bytes at most into
// sock.buffer + sock.received and passes the count to EngineReceiveTake.
// Results: 1 keep the peer, -1 end it (close, bad length, protocol error,
// orderly disconnect notice), -3 refusing disconnect notice.
std::size_t EngineReceiveWant(const EngineSocket& sock);
int EngineReceiveTake(EngineSocket& sock, std::size_t count, int peer,
                      NetEnginePacketCallback packet);

// Control record stream: feeds bytes, calls handle for each valid record.
struct EngineControlReader {
    std::uint8_t buf[kEngineControlRecordSize] = {};
    int pos = 0;
};
std::size_t EngineControlWant(const EngineControlReader& r);
// count bytes were stored at r.buf + r.pos; handle(record) runs per record.
template <class Handle>
void EngineControlTake(EngineControlReader& r, std::size_t count, Handle&& handle);

// Fills bytes 2-7 of an 8-byte control record (check byte included).
void EngineMakeControlRecord(std::uint8_t rec[kEngineControlRecordSize], std::uint8_t command,
                             std::uint16_t arg0, std::uint16_t arg1);

// ---- template body -------------------------------------------------------

template <class Handle>
void EngineControlTake(EngineControlReader& r, std::size_t count, Handle&& handle) {
    r.pos += int(count);
    if (r.pos < kEngineControlRecordSize)
        return;
    std::uint8_t* b = r.buf;
    std::uint8_t check = 0;
    for (int i = 1; i < 7; ++i)
        check ^= b[i];
    if (b[0] == 0x55) {
        // A good record is handled, a bad check byte discards all eight.
        if (b[7] == check)
            handle(static_cast<const std::uint8_t*>(b));
        r.pos = 0;
        return;
    }
    // Resynchronise on the next 0x55.
    for (int i = 1; i < kEngineControlRecordSize; ++i) {
        if (b[i] == 0x55) {
            for (int j = i; j < kEngineControlRecordSize; ++j)
                b[j - i] = b[j];
            r.pos = kEngineControlRecordSize - i;
            return;
        }
    }
    r.pos = 0;
}
