#pragma once
// Sockets: TCP peers, UDP datagrams and an in-process channel, in the shape the
// recorder link needs. Addresses are dotted IPv4 texts; no call resolves host
// names. Every call returns at once or within the time-out it is given, never
// raises SIGPIPE, and reports failures through its result; the system error
// code of the last failed call of the calling thread is LastError().
#include <cstddef>
#include <cstdint>
#include <string>

namespace vx::net {

using Socket = int;
constexpr Socket kNoSocket = -1;

// System error code of the last failed call on this thread (0: none).
int LastError();

// New sockets are blocking and not inherited by child processes.
Socket OpenTcp();
Socket OpenUdp();
// Closes and forgets; kNoSocket is ignored. 0 or -1.
int Close(Socket s);
// Ends both directions (pending data is still delivered). 0 or -1.
int ShutdownBoth(Socket s);

// Options. Each returns true on success.
bool SetReuseAddress(Socket s, bool on);
bool SetReceiveBuffer(Socket s, int bytes);
bool SetSendBuffer(Socket s, int bytes);
bool SetNoDelay(Socket s, bool on);
bool SetBroadcast(Socket s, bool on);
bool SetNonBlocking(Socket s, bool on);

// Strict dotted IPv4 ("a.b.c.d", decimal): true and the address in network
// byte order; false for names and anything else.
bool ParseIPv4(const char* text, std::uint32_t* networkOrder);

// Connects to ip:port, waiting at most timeoutMs for the handshake. The
// socket's blocking mode is restored afterwards. 0 on success; -1 on refusal,
// a bad address, an error or the time-out (LastError() is ETIMEDOUT then).
int ConnectWithTimeout(Socket s, const char* ip, std::uint16_t port, int timeoutMs);

// Binds to ip:port (ip null or "" = every local address, port 0 = any) and,
// for Listen, starts listening. 0 or -1.
int Bind(Socket s, const char* ip, std::uint16_t port);
int Listen(Socket s, int backlog);
// Accepts one pending peer (kNoSocket on failure) and gives its address.
Socket Accept(Socket listener, std::string* remoteIp, std::uint16_t* remotePort);
// Local / remote port of a bound or connected socket, -1 when unknown.
int LocalPort(Socket s);
int RemotePort(Socket s);
std::string LocalAddress(Socket s);

// One send call without waiting: bytes sent (may be fewer than len), 0 when
// the socket cannot take any now, -1 on error.
long SendSome(Socket s, const void* data, std::size_t len);
// Sends all len bytes, waiting whenever the socket is full, but never longer
// than stallMs for a single bit of progress. len, or -1 on error or stall
// (the peer's stream is then unusable).
long SendAll(Socket s, const void* data, std::size_t len, int stallMs);

// Receives at most len bytes without waiting: bytes received, 0 when the
// remote side closed, -1 on error, -2 when nothing is there right now.
long Receive(Socket s, void* buf, std::size_t len);

// Bytes waiting to be read (FIONREAD), or -1.
long PendingBytes(Socket s);

// Waits at most timeoutMs (0 = just look) until s can be written:
// 1 ready, 0 not ready, -1 error.
int WaitWritable(Socket s, int timeoutMs);
// Same for reading.
int WaitReadable(Socket s, int timeoutMs);

// One entry of a wait over many sockets.
struct WaitEntry {
    Socket socket = kNoSocket;
    bool readable = false;  // out: data, a connection to accept, an end or an error
};
// Waits at most timeoutMs (-1 = no limit, 0 = just look) until one of the
// sockets is readable. Every entry is watched, however many. Returns the
// number of readable entries, 0 on time-out, -1 on error.
int WaitReadableAny(WaitEntry* entries, std::size_t count, int timeoutMs);

// In-process channel: a connected pair of local stream sockets that no other
// process can reach. Bytes written to ends[1] are read from ends[0]. Both ends
// are non-blocking. true on success.
bool OpenChannel(Socket ends[2]);

// UDP. Bind with Bind() above. SendTo returns bytes sent or -1.
long SendTo(Socket s, const void* data, std::size_t len, const char* ip, std::uint16_t port);
// Receives one datagram without waiting: bytes, -1 on error, -2 when none.
long ReceiveFrom(Socket s, void* buf, std::size_t len, std::string* fromIp,
                 std::uint16_t* fromPort);

} // namespace vx::net
