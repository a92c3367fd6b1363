/*
 * Turns the bytes of both index layouts into minute tables, times and frames. ParseHead gives the
 * minutes of a day, and a second's record then leads into the data file. In format 1 it points at
 * a frame header, taken by ReadFrameHeader and then ReadHeaderFrame; in format 2 it points at a
 * block, taken by ReadEntryBlock, WalkEntryBlock and ReadEntryFrame. No state is kept between
 * calls: the caller carries the format number, and any value other than 1 is handled as format 2.
 */
#include "record/store_index.h"

#include <algorithm>
#include <ctime>

#include "record/store_bytes.h"
#include "record/store_dataset.h"

namespace vx::store {

int IndexFormat(std::uint32_t word0) { return word0 == 1 ? 1 : 2; }
bool Model3Index(std::uint32_t word0) { return word0 != 1 && (word0 >> 28 & 3) == 3; }
std::uint32_t HeadBytes(int format) { return format == 1 ? kHead1Bytes : kHead2Bytes; }
std::uint32_t RecordBytes(int format) { return format == 1 ? kRecord1Bytes : kRecord2Bytes; }

bool ParseHead(int format, const std::uint8_t* head, std::size_t n, IndexHead& out) {
    out = IndexHead{};
    out.format = format == 1 ? 1 : 2;
    const bool f2 = out.format == 2;
    if (!head || n < HeadBytes(out.format))
        return false;
    const std::uint64_t perMinute = f2 ? kMinute2Bytes : kMinute1Bytes;
    // The 24 masks of 8 bytes end at 216 in format 2 and at 208 in format 1, both inside the head,
    // so the length test above covers the reads below.
    const std::size_t masks = f2 ? 24 : 16;
    out.first = GetU32(head + 8);
    std::uint64_t off = HeadBytes(out.format);
    for (std::size_t h = 0; h < 24; ++h) {
        const std::uint64_t mask = GetU64(head + masks + 8 * h);
        // The offset advances for absent minutes as well, because a minute's place in the index is
        // fixed by its time. In format 2, 01:00 lies at 512 + 60 * 960 = 58112.
        for (std::size_t m = 0; m < 60; ++m, off += perMinute) {
            if (!(mask >> m & 1))
                continue;
            HeadMinute& e = out.minutes[h][m];
            e.present = true;
            e.clamped = off < out.first;
            e.offset = e.clamped ? out.first : off;
        }
    }
    return true;
}

bool Format2Span(std::uint32_t first, std::int64_t fileLength, IndexSpan& out) {
    if (first < kHead2Bytes || fileLength < kHead2Bytes + kRecord2Bytes)
        return false;
    // Start of the last whole record, with a partial one at the end ignored. For 565 bytes, (565 -
    // 512 - 16) / 16 is 2, so the last record is at 512 + 32 = 544.
    const std::uint64_t last = kHead2Bytes + (std::uint64_t(fileLength) - kHead2Bytes - kRecord2Bytes) / kRecord2Bytes * kRecord2Bytes;
    if (first > last)
        return false;
    out.firstRecord = first;
    out.lastRecord = last;
    // The division rounds down, so an offset inside a record counts as that record's second, while
    // firstRecord keeps the offset as given.
    out.firstSecond = int((first - kHead2Bytes) / kRecord2Bytes);
    out.lastSecond = int((last - kHead2Bytes) / kRecord2Bytes);
    return true;
}

bool Format1Span(std::uint32_t first, std::int64_t fileLength, IndexSpan& out) {
    if (fileLength < kHead1Bytes + kRecord1Bytes)
        return false;
    const std::uint64_t records = (std::uint64_t(fileLength) - kHead1Bytes) / kRecord1Bytes;
    const std::uint64_t from = first == 0 ? kHead1Bytes : first;
    // The lower bound has to be tested first: the subtraction is unsigned and would wrap for an
    // offset inside the head.
    if (from < kHead1Bytes || (from - kHead1Bytes) / kRecord1Bytes >= records)
        return false;
    out.firstRecord = from;
    out.firstSecond = int((from - kHead1Bytes) / kRecord1Bytes);
    out.lastSecond = int(records - 1);
    out.lastRecord = kHead1Bytes + (records - 1) * kRecord1Bytes;
    return true;
}

IndexHead PlayerMinutes(const IndexHead& head) {
    IndexHead out = head;
    if (head.format != 1)
        return out;
    // Clamped minutes are cleared before the minute of header[8] is set, because that minute is
    // often clamped itself. With header[8] at 224 + 90 * 36 = 3464, minute 1 walks to 2384, is
    // clamped and cleared here, and is then set again at 3464.
    for (auto& hour : out.minutes)
        for (HeadMinute& m : hour)
            if (m.present && m.clamped)
                m = HeadMinute{};
    if (head.first >= kHead1Bytes) {
        const std::uint64_t minute = (std::uint64_t(head.first) - kHead1Bytes) / kMinute1Bytes;
        // Keeps the table index inside 24 hours when header[8] points past the last minute of a
        // day.
        if (minute < 24 * 60) {
            HeadMinute& m = out.minutes[minute / 60][minute % 60];
            m.present = true;
            m.clamped = false;
            m.offset = head.first;
        }
    }
    return out;
}

// ---- records ---------------------------------------------------------------------------

Record1 ParseRecord1(const std::uint8_t* p) { return {(p[0] & 1) != 0, GetU64(p + 20)}; }

Record2 ParseRecord2(const std::uint8_t* p) { return {GetU64(p), GetU32(p + 8), GetU32(p + 12)}; }

std::uint32_t Record2::FileNumber() const { return DataFileNumber(word); }

// The caller must supply at least 1 readable byte for format 1 and 8 for format 2, as no length is
// passed.
bool RecordPresent(int format, const std::uint8_t* p) { return format == 1 ? (p[0] & 1) != 0 : GetU64(p) != 0; }

std::uint64_t LastPresentRecord(int format, std::uint64_t base, const std::uint8_t* p, std::size_t n) {
    const std::size_t size = RecordBytes(format);
    // Starting from base means the result is the same when no record is present and when just the
    // first one is.
    std::uint64_t end = base;
    for (std::size_t at = 0; p && at + size <= n; at += size)
        if (RecordPresent(format, p + at))
            end = base + at;
    return end;
}

int FirstPresentInMinute(int format, const std::uint8_t* p, std::size_t n) {
    const std::size_t size = RecordBytes(format);
    for (std::size_t k = 0; p && k < 60 && (k + 1) * size <= n; ++k)
        if (RecordPresent(format, p + k * size))
            return int(k);
    return -1;
}

// ---- entry blocks ----------------------------------------------------------------------

std::vector<FrameEntry> WalkEntryBlock(const std::uint8_t* block, std::size_t n, std::size_t most) {
    std::vector<FrameEntry> out;
    std::size_t stride = kEntrySize;
    for (std::size_t k = 0; block && k < most; ++k) {
        // The position is counted from the start of the block with the current stride, not from
        // the previous entry. If entry 0 carries the stride bit, entry 1 is read at 336; if entry
        // 2 at 112 is the first to carry it, entry 3 is read at 1008. Forty entries at the wide
        // stride fill exactly 13440 bytes.
        const std::size_t pos = k * stride;
        if (pos + kEntrySize > n)
            break;
        const FrameEntry e = FrameEntry::Unpack(block + pos);
        if (!e.Valid())
            break;
        out.push_back(e);
        if (e.StrideBit())
            stride = 336;
    }
    return out;
}

namespace {

void localDay(std::uint32_t stamp, int& second, int& date) {
    const std::time_t t = std::time_t(stamp);
    std::tm tm{};
    // Uses the time zone of the running process, so the same stamp can give another second and
    // date on a PC set to a different zone.
    localtime_r(&t, &tm);
    second = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    date = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

} // namespace

void EntryTime(const FrameEntry& e, int& second, int& date) {
    if (e.w[11] == 0 && e.w[12] == 0)
        return localDay(e.w[3], second, date);
    second = e.SecondOfDay();
    date = e.Date();
}

// ---- frame header ----------------------------------------------------------------------

bool FrameHeader::Parse(const std::uint8_t* p, std::size_t n, FrameHeader& out) {
    if (!p || n < kFrameHeaderBytes)
        return false;
    std::copy(p, p + kFrameHeaderBytes, out.bytes.begin());
    return true;
}

// Links are signed 64-bit values. A position whose 8 bytes would run past the header gives -1; 96
// is the last one that fits.
std::int64_t FrameHeader::Link(std::size_t at) const { return at + 8 <= bytes.size() ? GetI64(bytes.data() + at) : -1; }
std::uint32_t FrameHeader::Stamp() const { return GetU32(bytes.data() + 92); }
std::uint32_t FrameHeader::Date() const { return GetU32(bytes.data() + 96); }
std::uint32_t FrameHeader::Time1970() const { return GetU32(bytes.data() + 12); }
// Length and audio bits share the word at +20, so the upper 12 bits must be masked off here.
std::uint32_t FrameHeader::PayloadLength() const { return GetU32(bytes.data() + 20) & 0xFFFFF; }
bool FrameHeader::HasAudio() const { return (GetU32(bytes.data() + 20) >> 20) != 0; }
int FrameHeader::FramesPerSecond() const { return int(GetU32(bytes.data() + 28) >> 2 & 31); }
bool FrameHeader::InfoRecord() const { return (GetU32(bytes.data() + 28) >> 28 & 1) != 0; }
bool FrameHeader::KeyFrame() const { return (bytes[28] & 3) == 1; }

void FrameHeader::Time(int& second, int& date) const {
    if (Stamp() == 0 && Date() == 0)
        return localDay(Time1970(), second, date);
    // Drops the fraction of a second: a stamp of 40961000 gives 10000.
    second = int(Stamp() >> 12);
    date = int(Date());
}

// The blocks are numbered backwards from the end. With a payload of 1000 bytes, channel 0 is at
// 2640 and channel 3 at 1104, directly behind the 104-byte header and the payload.
std::int64_t FrameHeader::AudioBlock(int c) const { return std::int64_t(PayloadLength()) + 1640 - 512 * std::int64_t(c); }

bool ReadEntryBlock(const std::string& dataPath, std::uint64_t offset, std::vector<std::uint8_t>& out) {
    out.clear();
    const std::int64_t length = FileLength(dataPath);
    if (length < 0 || offset >= std::uint64_t(length))
        return false;
    // The block is cut at the end of the file. The test above keeps this subtraction from wrapping
    // and the length from being 0.
    return ReadSpan(dataPath, offset, std::size_t(std::min<std::uint64_t>(kBlockBytes, std::uint64_t(length) - offset)), out);
}

int ReadEntryFrame(const std::string& dataPath, const FrameEntry& e, bool key, std::size_t buffer,
                   std::vector<std::uint8_t>& out) {
    out.clear();
    const std::uint64_t at = key ? e.KeyOffset() : std::uint64_t(e.PayloadOffset());
    const std::uint64_t length = key ? e.KeyLength() : e.ReadLength();
    // The length comes from the file, so it is checked against the buffer before a read of that
    // size is started. An entry without a key frame has key length 0 and is refused here too.
    if (!FrameFits(length, buffer) || !ReadSpan(dataPath, at, std::size_t(length), out))
        return kFrameRefused;
    return kFrameRead;
}

bool ReadFrameHeader(const std::string& dataPath, std::uint64_t offset, FrameHeader& out) {
    std::vector<std::uint8_t> bytes;
    return ReadSpan(dataPath, offset, kFrameHeaderBytes, bytes) && FrameHeader::Parse(bytes.data(), bytes.size(), out);
}

int ReadHeaderFrame(const std::string& dataPath, std::uint64_t offset, const FrameHeader& h, std::size_t buffer,
                    std::vector<std::uint8_t>& out) {
    out.clear();
    // An info record is read as its header alone, whatever its length field says. The buffer limit
    // counts header and payload together.
    const std::uint64_t length = kFrameHeaderBytes + std::uint64_t(h.InfoRecord() ? 0 : h.PayloadLength());
    if (!FrameFits(length, buffer) || !ReadSpan(dataPath, offset, std::size_t(length), out))
        return kFrameRefused;
    return kFrameRead;
}

} // namespace vx::store
