/*
 * Appends one frame at a time to a recording's data file and rewrites the tail of the index beside
 * it. WriteFrame first writes the padded frame, then loads the whole index into buffer_, checks
 * that it ends in the shape this code writes, and lays the new entry over the old block head. The
 * block head, the key entries and the head record follow again behind that entry, so the earlier
 * entries are not touched. No position is kept between calls: counts, totals and keys are read
 * back from the index each time.
 */
#include "record/store_record_file.h"

#include <algorithm>
#include <cstdio>

#include "platform/binfile.h"
#include "record/store_bytes.h"
#include "record/store_log.h"

namespace vx::store {
namespace {

constexpr std::uint32_t kMarker = 0xFFFFFFFFu;
constexpr int kBlockHead = 20;
// Of the twelve bytes the first two hold the frame number and the next two the entry's offset; the
// writer leaves the other eight zero.
constexpr int kKeyEntry = 12;
// Larger 16-bit values mean a run of entries to the reader, so a stored length must stop here.
constexpr int kMaxLengthField = 0x7FFF;
constexpr int kMaxAltLength = 0xFFFFFF;

std::uint16_t getU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void putU16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

bool digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes digits on trust: WriteFrame runs digits() over the name first, and at most four characters
// are passed, so the int cannot overflow.
int number(std::string_view s) {
    int v = 0;
    for (char c : s)
        v = v * 10 + (c - '0');
    return v;
}

} // namespace

int CRecordFile::UnitBytes(int unitCode) { return unitCode == 2 ? 1 : unitCode == 6 ? 8 : 2; }

// The added 500 rounds to the nearest unit: 33 ms gives (1980 + 500) / 1000 = 2. The product is
// formed in 64 bits so that a large ms does not overflow.
int CRecordFile::FieldUnits(int ms) { return static_cast<int>((static_cast<std::int64_t>(ms) * 60 + 500) / 1000); }

std::string CRecordFile::DataName(std::string_view folder, std::string_view time, int camera) {
    char tail[16];
    std::snprintf(tail, sizeof tail, ".%03d", camera + 1);
    // Nothing is put between folder and "x", so the folder must bring its own trailing separator.
    return std::string(folder) + "x" + std::string(time) + tail;
}

std::string CRecordFile::IndexName(std::string_view folder, std::string_view time, int camera) {
    char tail[16];
    std::snprintf(tail, sizeof tail, ".%03d", camera + 1);
    return std::string(folder) + "ix" + std::string(time) + tail;
}

int CRecordFile::WriteFrame(std::string_view folder, std::string_view name, std::string_view cameraName,
                            const std::uint8_t* frame, int length, int durationMs, int unitCode, int pal, int camera,
                            int keyFlag) {
    // Camera stops at 998 because the suffix is camera + 1 in three digits. An empty frame may
    // come with a null pointer; it still gets an index entry.
    if (name.size() < 15 || !digits(name.substr(0, 14)) || length < 0 || (length > 0 && !frame) || camera < 0 ||
        camera > 998)
        return -1;
    const int unit = UnitBytes(unitCode);
    // Rounds up to whole units: 13 bytes in units of 8 give (13 + 7) / 8 = 2 units, so 3 zero
    // bytes follow the frame.
    const std::int64_t units = (static_cast<std::int64_t>(length) + unit - 1) / unit;
    if (units > kMaxAltLength)
        return -1;
    // The longest form of a duration in the entry is 16 bits, so anything above is held at 0xFFFF
    // and a negative one counts as 0.
    const int d = std::clamp(FieldUnits(std::max(durationMs, 0)), 0, 0xFFFF);
    const std::string_view time = name.substr(8, 6);
    const std::string dataPath = DataName(folder, time, camera);
    const std::string indexPath = IndexName(folder, time, camera);

    // Data: the frame, padded to whole units so that readers adding lengths
    // in units stay on the frames.
    {
        ClearReadOnly(dataPath);
        BinaryFile data;
        if (!data.Open(dataPath, BinaryFile::Mode::kOpenAlways) || !data.SeekEnd())
            return -1;
        if (data.Tell() + units * unit > kMaxFileOffset)
            return -1;
        const std::uint8_t pad[8] = {};
        if ((length > 0 && !data.Write(frame, static_cast<std::size_t>(length))) ||
            !data.Write(pad, static_cast<std::size_t>(units * unit - length)))
            return -1;
    }

    ClearReadOnly(indexPath);
    BinaryFile index;
    if (!index.Open(indexPath, BinaryFile::Mode::kOpenAlways))
        return -1;
    const std::int64_t L = index.Length();
    if (L < 0 || L > kIndexBuffer) {
        StoreLog("Record: index " + indexPath + " is larger than its buffer, frame not indexed");
        return -1;
    }
    buffer_.resize(static_cast<std::size_t>(L));
    if (L > 0 && !index.ReadAt(0, buffer_.data(), buffer_.size()))
        return -1;

    // The current block.
    std::uint32_t total = 0;
    int frames = 0;
    std::vector<std::uint8_t> keys;   // stored key entries
    std::int64_t at = 0;              // the new entry's offset
    std::uint32_t headerFrames = 0;
    if (L > 0) {
        if (L < kHeadRecord + kBlockHead + 4) {
            StoreLog("Record: index " + indexPath + " is not ours, frame not indexed");
            return -1;
        }
        const std::uint8_t* b = buffer_.data();
        // The word eight bytes before the end is the head record's field at 76, where the previous
        // call stored the block head's offset. It is widened to 64 bits so that the sum in the
        // check below cannot wrap.
        const std::int64_t h = GetU32(b + L - 8);
        if (h + kBlockHead > L || GetU32(b + h) != kMarker) {
            StoreLog("Record: index " + indexPath + " is not ours, frame not indexed");
            return -1;
        }
        const int headLength = getU16(b + h + 12);
        frames = getU16(b + h + 14);
        const int k = getU16(b + h + 18);
        total = GetU32(b + h + 8);
        const std::int64_t head = h + headLength;
        // Both sizes must agree exactly. With two keys the head length has to be 20 + 24 = 44, and
        // the 84-byte head record behind it has to end at L. This also keeps the reads of the keys
        // and of the count at 44 inside the buffer.
        if (headLength != kBlockHead + kKeyEntry * k || head + kHeadRecord != L) {
            StoreLog("Record: index " + indexPath + " is not ours, frame not indexed");
            return -1;
        }
        if (frames >= kMaxFrames)
            return -1;
        headerFrames = GetU32(b + head + 44);
        keys.assign(b + h + kBlockHead, b + h + headLength);
        // The new entry goes where the old block head began, directly behind the last entry.
        at = h;
    }

    // The entry: length, alternative length, duration.
    std::uint8_t entry[8];
    int entryLength = 0;
    // A length too big for the field is cut to 0x7FFF and the true one stands in the 24-bit
    // alternative length: 40,000 units are stored as 32,767 and 40,000.
    putU16(entry, static_cast<std::uint32_t>(std::min<std::int64_t>(units, kMaxLengthField)));
    entry[2] = static_cast<std::uint8_t>(units);
    entry[3] = static_cast<std::uint8_t>(units >> 8);
    entry[4] = static_cast<std::uint8_t>(units >> 16);
    // 127 in the duration byte announces a 16-bit value behind it, so 126 is the last duration
    // that fits the six-byte entry.
    if (d < 127) {
        entry[5] = static_cast<std::uint8_t>(d);
        entryLength = 6;
    } else {
        entry[5] = 127;
        putU16(entry + 6, static_cast<std::uint32_t>(d));
        entryLength = 8;
    }
    if (at + entryLength > 0xFFFF)
        return -1;   // key entries hold 16-bit offsets

    const bool first = L == 0;
    // The first frame counts as a key frame whatever keyFlag says, so no frame of the block comes
    // before the first key.
    const bool key = first || (keyFlag & 1);
    if (key) {
        std::uint8_t ke[kKeyEntry] = {};
        // Frames are numbered from 0, so the number must be taken before the count goes up.
        putU16(ke, static_cast<std::uint32_t>(frames));
        putU16(ke + 2, static_cast<std::uint32_t>(at));
        keys.insert(keys.end(), ke, ke + kKeyEntry);
    }
    ++frames;
    // The pad counts too, so the total stays the data file's size.
    total += static_cast<std::uint32_t>(units * unit);
    const int keyCount = static_cast<int>(keys.size() / kKeyEntry);
    const int headLength = kBlockHead + kKeyEntry * keyCount;
    const std::int64_t blockAt = at + entryLength;

    // The new tail is longer than the one it covers by at least the entry, so no old bytes remain
    // behind it. A first frame with a short duration makes 6 + 32 + 84 = 122 bytes; a second one
    // without a key is written at 6 and ends the file at 128.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(entryLength + headLength + kHeadRecord), 0);
    std::uint8_t* p = out.data();
    std::copy(entry, entry + entryLength, p);
    std::uint8_t* bh = p + entryLength;
    PutU32(bh, kMarker);
    PutU32(bh + 8, total);
    putU16(bh + 12, static_cast<std::uint32_t>(headLength));
    putU16(bh + 14, static_cast<std::uint32_t>(frames));
    bh[16] = 15;
    putU16(bh + 18, static_cast<std::uint32_t>(keyCount));
    std::copy(keys.begin(), keys.end(), bh + kBlockHead);
    std::uint8_t* hr = bh + headLength;
    PutU32(hr, kMarker);
    putU16(hr + 4, static_cast<std::uint32_t>(number(name.substr(0, 4))));
    hr[6] = static_cast<std::uint8_t>(number(name.substr(4, 2)));
    hr[7] = static_cast<std::uint8_t>(number(name.substr(6, 2)));
    hr[8] = static_cast<std::uint8_t>(number(name.substr(8, 2)));
    hr[9] = static_cast<std::uint8_t>(number(name.substr(10, 2)));
    hr[10] = static_cast<std::uint8_t>(number(name.substr(12, 2)));
    // A version above 400 tells ParseIndex that the entries carry alternative lengths.
    putU16(hr + 12, kVersion);
    putU16(hr + 14, 240);
    PutU32(hr + 16, static_cast<std::uint32_t>(camera));
    // A name of 20 bytes or more fills the field without a terminator; the reader stops at 20 as
    // well.
    std::copy_n(cameraName.begin(), std::min<std::size_t>(cameraName.size(), 20), hr + 20);
    PutU32(hr + 44, headerFrames + 1);
    PutU32(hr + 48, headerFrames + 1);
    hr[52] = static_cast<std::uint8_t>(pal);
    hr[53] = static_cast<std::uint8_t>(unitCode);
    PutU32(hr + 60, 1);
    // This is the last word of the one 16-byte segment that starts at 64; its other three words
    // stay zero.
    PutU32(hr + 76, static_cast<std::uint32_t>(blockAt));
    // The record's own length closes the file, and ParseIndex starts from it.
    PutU32(hr + 80, kHeadRecord);
    return index.WriteAt(at, out.data(), out.size()) ? 0 : -1;
}

} // namespace vx::store
