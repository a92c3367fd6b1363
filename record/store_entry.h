#pragma once
// The 56-byte frame entry of the entry-block layout: fourteen little-endian
// words w0-w13 describing one frame of an hour data file.
#include <array>
#include <cstdint>

namespace vx::store {

inline constexpr int kEntrySize = 56;
inline constexpr std::uint32_t kEntryMark = 511;         // 0x1FF
inline constexpr std::uint32_t kEntryMarkCodec3 = 497;   // 0x1F1

struct FrameEntry {
    std::array<std::uint32_t, 14> w{};

    void Pack(std::uint8_t out[kEntrySize]) const;
    static FrameEntry Unpack(const std::uint8_t in[kEntrySize]);

    int Camera() const { return static_cast<int>(w[1] & 0x1F); }
    int Length() const { return static_cast<int>(w[1] >> 9); }
    int FrameType() const { return static_cast<int>((w[4] >> 1) & 3); }
    std::int64_t PayloadOffset() const { return static_cast<std::int64_t>(static_cast<std::uint64_t>(w[6]) << 32 | w[5]); }
    bool Valid() const { return w[0] == kEntryMark || w[0] == kEntryMarkCodec3; }
    bool Codec3() const { return w[0] == kEntryMarkCodec3; }
    std::uint32_t SecondPart() const { return w[2] & 0x7FFFFF; }
    // The frame as read: its length and its second part together.
    std::uint64_t ReadLength() const { return std::uint64_t(w[1] >> 9) + SecondPart(); }
    bool StrideBit() const { return (w[2] >> 24 & 1) != 0; }
    std::uint64_t KeyOffset() const { return static_cast<std::uint64_t>(w[8]) << 32 | w[7]; }
    std::uint32_t KeyLength() const { return w[9] & 0xFFFFFF; }
    bool KeyFlag() const { return (w[9] >> 25 & 1) != 0; }
    // (w4 & 6) == 2, or the key frame flag.
    bool IsKeyFrame() const { return FrameType() == 1 || KeyFlag(); }
    int Fps() const { return static_cast<int>(w[4] >> 3 & 31); }
    int SecondOfDay() const { return static_cast<int>(w[11] >> 10 & 0x1FFFF); }
    // YYYYMMDD from w11 and w12; 0 when both are 0 (w3 holds the time then).
    int Date() const {
        return static_cast<int>(w[12] >> 4 & 0xFFF) * 10000 + static_cast<int>(w[12] & 15) * 100 +
               static_cast<int>(w[11] >> 27);
    }
    void SetPayloadOffset(std::int64_t off);
    void SetKeyFrame(std::int64_t off, int length);
};

// What the live and direct writers know of one frame.
struct FrameFacts {
    int camera = 0;          // 0-based
    int date = 0;            // YYYYMMDD
    int time = 0;            // HHMMSS
    int frameType = 2;       // 1 key, 2 other, 3 audio
    int framesPerSecond = 0; // low 5 bits kept
    int keyFlag = 0;         // bit 0 goes to w9 bit 25
    bool codec3 = false;     // H.264 of the entry-block recorders: mark 497
    int length = 0;
};

// The entry of the live and direct writer, offsets left 0.
FrameEntry MakeLiveEntry(const FrameFacts& f);
// The entry the backup writes for a recorder's entry: the fields it keeps
// of it, everything else 0 (offsets and the key frame set by the writer).
FrameEntry MakeBackupEntry(const FrameEntry& recorder);
// 1000 / the frame interval, 0 when no interval is known.
int FramesPerSecond(int intervalMs);

} // namespace vx::store
