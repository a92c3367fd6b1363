/*
 * Converts frame entries to and from their 56 bytes and builds them for the two kinds of writer.
 * Several fields share one word, so the shifts and masks here must agree with the getters of
 * FrameEntry. A Make function leaves the offsets 0; the writer fills them in with the two setters
 * before packing.
 */
#include "record/store_entry.h"

#include "record/store_bytes.h"

namespace vx::store {

void FrameEntry::Pack(std::uint8_t out[kEntrySize]) const {
    for (int i = 0; i < 14; ++i)
        PutU32(out + 4 * i, w[static_cast<std::size_t>(i)]);
}

FrameEntry FrameEntry::Unpack(const std::uint8_t in[kEntrySize]) {
    FrameEntry e;
    for (int i = 0; i < 14; ++i)
        e.w[static_cast<std::size_t>(i)] = GetU32(in + 4 * i);
    return e;
}

void FrameEntry::SetPayloadOffset(std::int64_t off) {
    const auto u = static_cast<std::uint64_t>(off);
    w[5] = static_cast<std::uint32_t>(u);
    w[6] = static_cast<std::uint32_t>(u >> 32);
}

void FrameEntry::SetKeyFrame(std::int64_t off, int length) {
    const auto u = static_cast<std::uint64_t>(off);
    w[7] = static_cast<std::uint32_t>(u);
    w[8] = static_cast<std::uint32_t>(u >> 32);
    // Replaces just the low 24 bits, so the key flag that a Make function put in bit 25 survives.
    w[9] = (w[9] & ~0xFFFFFFu) | (static_cast<std::uint32_t>(length) & 0xFFFFFF);
}

FrameEntry MakeLiveEntry(const FrameFacts& f) {
    FrameEntry e;
    e.w[0] = f.codec3 ? kEntryMarkCodec3 : kEntryMark;
    // Camera takes bits 0-4 and length bits 9-31; camera 3 with length 1000 gives 1000 * 512 + 3 =
    // 512003.
    e.w[1] = (static_cast<std::uint32_t>(f.camera) & 0x1F) |
             (static_cast<std::uint32_t>(f.length) & 0x7FFFFF) << 9;
    e.w[4] = (static_cast<std::uint32_t>(f.frameType) & 3) << 1 |
             (static_cast<std::uint32_t>(f.framesPerSecond) & 0x1F) << 3;
    e.w[9] = (static_cast<std::uint32_t>(f.keyFlag) & 1) << 25;
    const int sec = SecondOfDay(f.time);
    // The date is split by decimal digits: 20240315 gives day 15, month 3 and year 2024.
    const std::uint32_t day = static_cast<std::uint32_t>(f.date % 100);
    const std::uint32_t month = static_cast<std::uint32_t>(f.date / 100 % 100);
    const std::uint32_t year = static_cast<std::uint32_t>(f.date / 10000 % 10000);
    // A negative second is stored as 0. Seventeen bits hold up to 131071, enough for the last
    // second of a day, 86399.
    e.w[11] = (static_cast<std::uint32_t>(sec < 0 ? 0 : sec) & 0x1FFFF) << 10 | (day & 0x1F) << 27;
    e.w[12] = (month & 0xF) | (year & 0xFFF) << 4;
    return e;
}

FrameEntry MakeBackupEntry(const FrameEntry& r) {
    FrameEntry e;
    e.w[0] = kEntryMark;
    e.w[1] = r.w[1] & 0xFFFFFE1Fu;   // camera and length, bits 5-8 clear
    // Drops bit 24 too, so the new entry does not switch WalkEntryBlock to the 336-byte stride.
    e.w[2] = r.w[2] & 0x7FFFFFu;
    e.w[4] = r.w[4] & 0xFEu;         // frame type and frames per second
    e.w[9] = r.w[9] & (1u << 25);
    e.w[10] = r.w[10];
    e.w[11] = r.w[11];
    e.w[12] = r.w[12];
    return e;
}

// Integer division: 40 ms gives 25, and an interval above 1000 ms gives 0, the same as an unknown
// one.
int FramesPerSecond(int intervalMs) { return intervalMs > 0 ? 1000 / intervalMs : 0; }

} // namespace vx::store
