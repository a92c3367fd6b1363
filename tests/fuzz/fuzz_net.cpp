// Fuzzes the engine's receive framing, its control record reader and every
// reply reader: input bytes arrive in pieces of varying size, as from a peer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "link/dvr_packet.h"
#include "link/net_engine.h"

namespace {

void readAll(const std::uint8_t* p, std::size_t n) {
    DvrPacketHeader h;
    DvrPacketHeader::Read(p, n, &h);
    dvr::LoginReply login;
    dvr::ReadLoginReply(p, n, &login);
    dvr::PtzProtocolReply ptz;
    dvr::ReadPtzProtocol(p, n, &ptz);
    dvr::PtzReply pr;
    dvr::ReadPtzReply(p, n, &pr);
    dvr::FileReply file;
    if (dvr::ReadFileReply(p, n, &file) && file.dataLength) {
        // Touch the first and last data byte: they must lie inside the packet.
        volatile std::uint8_t a = file.data[0], b = file.data[file.dataLength - 1];
        (void)a;
        (void)b;
    }
    dvr::SystemInfoReply si;
    dvr::ReadSystemInfo(p, n, &si);
    dvr::ChannelStatusReply cs;
    dvr::ReadChannelStatus(p, n, &cs);
    dvr::ClockReply clock;
    dvr::ReadRecorderClock(p, n, &clock);
    dvr::CameraNamesReply names;
    dvr::ReadCameraNames(p, n, &names);
    dvr::ChoiceListReply choices;
    dvr::ReadChoiceList(p, n, &choices);
    dvr::SetupInfoReply setup;
    dvr::ReadSetupInfo(p, n, &setup);
    dvr::RoutedReply routed;
    if (dvr::ReadRoutedReply(p, n, &routed) && routed.dataLength) {
        volatile std::uint8_t a = routed.data[routed.dataLength - 1];
        (void)a;
    }
    std::vector<std::uint8_t> v;
    dvr::ReadChannelMap(p, n, &v);
    dvr::ReadChannelTypes(p, n, &v);
    std::uint8_t result;
    dvr::ReadSetupResult(p, n, &result);
}

int onPacket(int, std::uint8_t* msg, int len) {
    if (len < 6 || len > kEngineBufferSize)
        __builtin_trap();
    readAll(msg, std::size_t(len));
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte shapes the piece sizes; the rest is the stream.
    const std::uint8_t shape = data[0];
    const std::uint8_t* in = data + 1;
    std::size_t left = size - 1;

    readAll(in, left);

    EngineSocket sock;
    sock.buffer.reset(new std::uint8_t[kEngineBufferSize]);
    std::size_t at = 0, step = 0;
    while (at < left) {
        std::size_t want = EngineReceiveWant(sock);
        if (want == 0 || sock.received + want > std::size_t(kEngineBufferSize))
            __builtin_trap();
        std::size_t piece = ((shape >> (step++ % 8)) & 1) ? want : 1 + in[at] % 64;
        std::size_t n = piece < want ? piece : want;
        if (n > left - at)
            n = left - at;
        std::memcpy(sock.buffer.get() + sock.received, in + at, n);
        at += n;
        if (EngineReceiveTake(sock, n, 0, onPacket) != 1)
            sock.expected = sock.received = 0;  // the peer ends; start a new one
    }

    EngineControlReader r;
    at = 0;
    while (at < left) {
        std::size_t n = EngineControlWant(r);
        if (n > left - at)
            n = left - at;
        std::memcpy(r.buf + r.pos, in + at, n);
        at += n;
        EngineControlTake(r, n, [](const std::uint8_t* rec) {
            if (rec[0] != 0x55)
                __builtin_trap();
        });
    }
    return 0;
}
