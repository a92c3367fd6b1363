// libFuzzer target: command-41 packets of a recorder through the live-data
// receiver. The input is a list of records; each sets the connection's state
// and builds one packet, either from its raw bytes or from fields chosen to
// land near the frame and buffer limits. Everything the receiver hands on is
// read in full, so that a read or write out of bounds shows under ASan.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "link/live_data.h"

namespace {

// Being volatile, it keeps the compiler from dropping the reads whose result is stored here.
volatile std::uint8_t g_sink;

// Reads each of the n bytes once. A null pointer is accepted only together with length 0; a
// negative length traps.
void touch(const std::uint8_t* p, int n) {
    if (n < 0 || (n > 0 && !p))
        __builtin_trap();
    std::uint8_t x = 0;
    for (int i = 0; i < n; ++i)
        x ^= p[i];
    g_sink = x;
}

// Plays the connection for the receiver: the fuzz loop sets the state fields before each packet,
// and the callbacks trap on a channel, length or pointer outside its limits. Stamps and arrival
// times stay from one packet to the next within an input.
struct Sink : live::LiveDataSink {
    int deviceClass = 0, model = 0, lastKeyId = 0, audioChannel = -1;
    bool numbers = false, eightBit = false, started = false, requested = true, records = false;
    std::uint32_t now = 1;
    std::uint32_t stamp[live::kChannels] = {}, arrival[live::kChannels] = {};

    int PeerIndex() override { return 1; }
    int DeviceClass() override { return deviceClass; }
    int ModelCode() override { return model; }
    bool FrameNumbersAnnounced() override { return numbers; }
    bool Audio8Bit() override { return eightBit; }
    // A made-up clock that moves 7 on every call, giving 8, 15, 22 and so on, so that an input
    // runs the same way each time.
    std::uint32_t Now() override { return now += 7; }
    bool StreamOn(int ch) override { return check(ch); }
    int LastKeyId(int ch) override { return check(ch) ? lastKeyId : 0; }
    bool TakeStarted(int ch) override { return check(ch) && started; }
    bool CameraPresent(int ch) override { return check(ch); }
    bool ThreadRunning(int ch) override { return check(ch); }
    bool Requested(int ch) override { return check(ch) && requested; }
    void StopChannel(int ch) override { check(ch); }
    std::uint32_t LastStamp(int ch) override { return check(ch) ? stamp[ch] : 0; }
    std::uint32_t LastArrival(int ch) override { return check(ch) ? arrival[ch] : 0; }
    // The values stored here are what LastStamp and LastArrival return for later packets.
    void SetLastFrame(int ch, std::uint32_t s, std::uint32_t a) override {
        if (check(ch)) {
            stamp[ch] = s;
            arrival[ch] = a;
        }
    }
    void CountFrame(int ch) override { check(ch); }
    void QueueFrame(std::unique_ptr<QueuedFrame> f) override {
        check(f->channel);
        const int size = static_cast<int>(f->payload.size());
        // A queued frame must be smaller than the reassembly buffer, its length must lie within
        // its payload, its interval may be at most 1000 and its stamp distance must be 1 to 1000.
        if (size >= live::kReassemblyBytes || f->length < 0 || f->length > size || f->frameInterval > 1000 ||
            f->stampDistance < 1 || f->stampDistance > 1000)
            __builtin_trap();
        touch(f->payload.data(), size);
    }
    void SnapshotDue(int ch) override { check(ch); }
    bool PlaybackData(const std::uint8_t* packet, int length, const std::uint8_t* data, int n) override {
        touch(packet, length);
        // The data handed on must be a part of the packet itself, not a pointer elsewhere.
        if (data < packet || data + n > packet + length)
            __builtin_trap();
        return true;
    }
    int LiveAudioChannel() override { return audioChannel; }
    // Reverses channels 0 to 15, so 0 gives 15 and 3 gives 12; anything else gives -1.
    int MapB(int ch) override { return ch >= 0 && ch < 16 ? 15 - ch : -1; }
    void LiveAudio(int, const std::uint8_t* p, int n, int) override { audio(p, n); }
    void QueueAudioBlock(int, const std::uint8_t* p, int n, int) override { audio(p, n); }
    bool TileRecords(int) override { return records; }
    void WriteLiveAudio(int, const std::uint8_t* p, int n, int) override { audio(p, n); }
    void AfterQueued() override {}

    // Returns true or does not return at all, so the callbacks above can use it as their answer as
    // well as a guard before indexing the arrays.
    static bool check(int ch) {
        if (ch < 0 || ch >= live::kChannels)
            __builtin_trap();
        return true;
    }
    // Audio must hold at least one byte and at most kStagingBytes; an empty block traps.
    static void audio(const std::uint8_t* p, int n) {
        if (n <= 0 || n > live::kStagingBytes)
            __builtin_trap();
        touch(p, n);
    }
};

// A cursor over the input. Once the bytes run out u8 yields 0, so a record cut short is still
// completed, with zeros.
struct Input {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t u8() { return n ? (--n, *p++) : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
    std::uint32_t u32() { return u16() | (static_cast<std::uint32_t>(u16()) << 16); }
};

// Stores v with its lowest byte first. A write that would pass the end is dropped: with a 32-byte
// header and a 2-byte fragment, offset 32 needs 36 bytes of 34.
void put32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) {
    if (off + 4 > b.size())
        return;
    for (int i = 0; i < 4; ++i)
        b[off + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A length or offset near one of the limits that matter.
std::int32_t near(std::uint8_t mode, std::uint32_t v) {
    // Only the low three bits count. Mode 1 gives 0 to 70000, mode 4 multiples of 30000 up to
    // 1770000, mode 6 1000 to 1063, and mode 7 0 down to -99.
    switch (mode & 7) {
    case 0: return static_cast<std::int32_t>(v);
    case 1: return static_cast<std::int32_t>(v % 70001);
    case 2: return live::kReassemblyBytes - static_cast<std::int32_t>(v % 70000);
    case 3: return static_cast<std::int32_t>(v % 2048);
    case 4: return static_cast<std::int32_t>((v % 60) * 30000);
    case 5: return live::kStagingBytes - static_cast<std::int32_t>(v % 2048);
    case 6: return static_cast<std::int32_t>(v % 64) + 1000;
    default: return -static_cast<std::int32_t>(v % 100);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    Input in{data, size};
    Sink sink;
    // Receiver and sink last for the whole input, so one packet can build on what earlier ones
    // left, while the next input starts afresh.
    live::LiveDataReceiver receiver;
    while (in.n) {
        // Each record takes at least this byte, so the loop ends.
        const std::uint8_t state = in.u8();
        sink.deviceClass = state & 3;
        sink.started = state & 4;
        sink.lastKeyId = (state & 8) ? -1 : 1;
        // The extra byte is taken only when bit 16 is set; it gives -2 to 17, which includes
        // negative channels.
        sink.audioChannel = (state & 16) ? static_cast<int>(in.u8() % 20) - 2 : -1;
        sink.requested = !(state & 32);
        sink.records = state & 64;
        sink.eightBit = state & 128;
        const std::uint8_t kind = in.u8();
        std::vector<std::uint8_t> packet;
        // The min takes in.n by reference, so it is compared after the two length bytes are gone
        // and the copy cannot pass the input's end.
        if (kind & 1) {
            // Raw bytes of the input as one packet.
            const std::size_t n = std::min<std::size_t>(in.u16(), in.n);
            packet.assign(in.p, in.p + n);
            in.p += n;
            in.n -= n;
        } else {
            const int header = (kind & 2) ? 40 : 32;
            const std::size_t fragment = in.u16();
            packet.assign(static_cast<std::size_t>(header) + fragment, 0);
            // A pattern that depends on the offset, so the fragment costs no input bytes beyond
            // its length.
            for (std::size_t i = header; i < packet.size(); ++i)
                packet[i] = static_cast<std::uint8_t>(i * 13);
            // The data may start with an audio block head.
            if (fragment >= 8 && (kind & 4)) {
                put32(packet, static_cast<std::size_t>(header), 0xA00100);
                put32(packet, static_cast<std::size_t>(header) + 4, (kind & 8) ? 0x6C70636D : 0x756C6177);
            }
            packet[5] = 0xA1;
            packet[6] = 41;
            packet[7] = in.u8();
            packet[12] = in.u8();
            packet[13] = in.u8();
            packet[14] = static_cast<std::uint8_t>(in.u8() % 24);
            packet[15] = in.u8() % 3;
            // Bits 0-2 pick the mode for offset 16 and bits 3-5 the one for offset 20: 17 gives
            // modes 1 and 2.
            const std::uint8_t modes = in.u8();
            put32(packet, 16, static_cast<std::uint32_t>(near(modes, in.u32())));
            put32(packet, 20, static_cast<std::uint32_t>(near(modes >> 3, in.u32())));
            put32(packet, 32, in.u32());
            if (header == 40) {
                packet[36] = in.u8() & 1;
                packet[37] = in.u8();
                packet[38] = in.u8();
                packet[39] = in.u8();
            }
        }
        receiver.OnPacket(packet.data(), static_cast<int>(packet.size()), sink);
        // Checked after every packet, raw ones included: the fill must stay below the buffer size,
        // never reaching it.
        if (receiver.VideoFill() < 0 || receiver.VideoFill() >= live::kReassemblyBytes)
            __builtin_trap();
    }
    return 0;
}
