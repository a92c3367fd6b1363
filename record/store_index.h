#pragma once
// The two index layouts of hour files and recorder data sets as read back:
// the 224-byte head with one 36-byte record a second over frames that begin
// with a 104-byte frame header (format 1), and the 512-byte head with one
// 16-byte record a second over blocks of 56-byte frame entries (format 2).
//
// Plain functions over bytes already read: every one is bounded by the
// length it is given and never reads past it. Offsets stay 64-bit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "record/store_entry.h"

namespace vx::store {

inline constexpr std::uint32_t kHead1Bytes = 224, kRecord1Bytes = 36, kMinute1Bytes = 60 * kRecord1Bytes;
inline constexpr std::uint32_t kHead2Bytes = 512, kRecord2Bytes = 16, kMinute2Bytes = 60 * kRecord2Bytes;
inline constexpr std::uint32_t kBlockBytes = 13440;
inline constexpr std::size_t kBlockEntries = 40;
inline constexpr std::uint32_t kFrameHeaderBytes = 104;

// 1 when the index's first word is 1, 2 for any other.
int IndexFormat(std::uint32_t word0);
// A format-2 index whose first word has bits 28 and 29 set: the model-3 layout.
bool Model3Index(std::uint32_t word0);
std::uint32_t HeadBytes(int format);
std::uint32_t RecordBytes(int format);

// One minute of a head: its mask bit, and the offset of its first record.
// A minute whose walked offset lies below header[8] gets header[8]
// instead, and is marked clamped.
struct HeadMinute {
    bool present = false;
    bool clamped = false;
    std::uint64_t offset = 0;
};

struct IndexHead {
    int format = 2;
    std::uint32_t first = 0;   // header[8]: the first present second's record
    std::array<std::array<HeadMinute, 60>, 24> minutes{};
};

// Walks the minute masks of a head (16 + 8h for format 1, 24 + 8h for
// format 2; minute m is bit m of the hour's word). False when fewer bytes
// than the head are given.
bool ParseHead(int format, const std::uint8_t* head, std::size_t n, IndexHead& out);

// The span of a format-2 index of `fileLength` bytes: from header[8] to the
// last whole 16-byte slot. False when header[8] lies below 512 or beyond the
// last slot, or the file holds no record.
struct IndexSpan {
    int firstSecond = 0;
    int lastSecond = 0;
    std::uint64_t firstRecord = 0;
    std::uint64_t lastRecord = 0;
};
bool Format2Span(std::uint32_t first, std::int64_t fileLength, IndexSpan& out);
// The same for format 1: records at 224 + 36 s up to the last whole one;
// header[8] 0 means second 0. False when header[8] is neither 0 nor a record
// inside the file.
bool Format1Span(std::uint32_t first, std::int64_t fileLength, IndexSpan& out);

// The minute table a player builds from a head: format 1 takes a masked
// minute only when its walked offset is not below header[8], and makes the
// minute that holds header[8] present at header[8]; format 2 takes every
// masked minute, at header[8] when its walked offset lies below it.
IndexHead PlayerMinutes(const IndexHead& head);

// ---- records ---------------------------------------------------------------------------

// 36-byte record: bit 0 of byte 0 says the second has a frame; +20 the
// offset of that frame's header.
struct Record1 {
    bool present = false;
    std::uint64_t frameOffset = 0;
};
Record1 ParseRecord1(const std::uint8_t* p);

// 16-byte record: +0 non-zero when the second has frames, +8 the block's
// offset, +12 on disk the data file number word (the recorder link carries
// the offset's high bits there instead).
struct Record2 {
    std::uint64_t mark = 0;
    std::uint32_t blockOffset = 0;
    std::uint32_t word = 0;
    bool Present() const { return mark != 0; }
    std::uint32_t FileNumber() const;
    std::uint64_t LinkOffset() const { return blockOffset | std::uint64_t(word & 0x1FFFFFFF) << 32; }
};
Record2 ParseRecord2(const std::uint8_t* p);

// True when the record of the format at p says its second holds frames.
bool RecordPresent(int format, const std::uint8_t* p);

// The offset of the last present record among the whole records of n bytes
// that start at index offset `base`; base when none is present.
std::uint64_t LastPresentRecord(int format, std::uint64_t base, const std::uint8_t* p, std::size_t n);

// The first present record among the (at most 60) records of a minute;
// -1 when none is.
int FirstPresentInMinute(int format, const std::uint8_t* p, std::size_t n);

// ---- entry blocks ----------------------------------------------------------------------

// The entries of a second's block: entry k at k times the stride, which is
// 56 until an entry with w2 bit 24 was read and 336 from then on; at most
// `most`, ending at the first entry whose w0 is neither 511 nor 497 or that
// does not lie wholly in the n bytes.
std::vector<FrameEntry> WalkEntryBlock(const std::uint8_t* block, std::size_t n, std::size_t most = kBlockEntries);

// Second of the day and date (YYYYMMDD) of an entry: from w11 and w12, or,
// when both are 0, from w3 as local time.
void EntryTime(const FrameEntry& e, int& second, int& date);

// A frame of `length` bytes fits a reader's frame buffer of `buffer` bytes.
inline bool FrameFits(std::uint64_t length, std::size_t buffer) { return length > 0 && length <= buffer; }

// The player's frame buffer: a frame or key frame longer than this is refused.
inline constexpr std::size_t kPlayerFrameBuffer = 1240104;

// Frame state of a read: 1 read, 2 refused (too long for the buffer, outside
// the file, or the file does not open).
inline constexpr int kFrameRead = 1, kFrameRefused = 2;

// A second's block at `offset` of the data file, 13,440 bytes or as far as
// the file goes. False when the file does not open or the offset lies
// beyond its end.
bool ReadEntryBlock(const std::string& dataPath, std::uint64_t offset, std::vector<std::uint8_t>& out);
// The frame an entry points at, or with `key` its key frame, into a buffer
// of `buffer` bytes.
int ReadEntryFrame(const std::string& dataPath, const FrameEntry& e, bool key, std::size_t buffer,
                   std::vector<std::uint8_t>& out);

// ---- 104-byte frame header (format 1) --------------------------------------------------

struct FrameHeader {
    std::array<std::uint8_t, kFrameHeaderBytes> bytes{};

    // False when fewer than 104 bytes are given.
    static bool Parse(const std::uint8_t* p, std::size_t n, FrameHeader& out);

    std::int64_t Link(std::size_t at) const;   // 36, 44, 52, 60, 68 or 76
    std::int64_t NextRecord() const { return Link(44); }
    std::int64_t PrevFrame() const { return Link(52); }
    std::int64_t NextKey() const { return Link(60); }
    std::int64_t NextFrame() const { return Link(76); }
    std::uint32_t Stamp() const;                 // +92, 1/4096 s of the day
    std::uint32_t Date() const;                  // +96, YYYYMMDD
    std::uint32_t Time1970() const;              // +12
    std::uint32_t PayloadLength() const;         // +20 bits 0-19
    bool HasAudio() const;                       // +20 bits 20-31
    int FramesPerSecond() const;                 // +28 bits 2-6
    bool InfoRecord() const;                     // +28 bit 28: no picture
    bool KeyFrame() const;                       // +28 bits 0-1 == 1
    // Second of the day and date: from +92 and +96, or, when both are 0,
    // from +12 as local time.
    void Time(int& second, int& date) const;
    // Offset (from the header) of audio channel c's 512-byte block.
    std::int64_t AudioBlock(int c) const;
};

// The 104-byte header at `offset` of a format-1 data file; false when it
// does not lie wholly in the file.
bool ReadFrameHeader(const std::string& dataPath, std::uint64_t offset, FrameHeader& out);
// The header and its payload as one frame into a buffer of `buffer` bytes.
int ReadHeaderFrame(const std::string& dataPath, std::uint64_t offset, const FrameHeader& h, std::size_t buffer,
                    std::vector<std::uint8_t>& out);

} // namespace vx::store
