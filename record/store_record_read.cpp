// The record file's reader: whole indexes and the pieces of remote playback.
// Apart from the writer, so that it needs no file service.
#include <algorithm>

#include "record/store_bytes.h"
#include "record/store_record_file.h"

namespace vx::store {
namespace {

constexpr std::uint32_t kMarker = 0xFFFFFFFFu;
constexpr int kBlockHead = 20;
constexpr int kKeyEntry = 12;
constexpr int kMaxLengthField = 0x7FFF;

std::uint16_t getU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t getU24(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16;
}
// Key numbers of the frames from the block's key list.
bool assignKeys(RecordBlock* b) {
    // Key frames must rise strictly and lie inside the block. A duplicate, a step back or a number
    // past the last frame fails the whole block.
    const int n = static_cast<int>(b->frames.size());
    int prev = -1;
    for (const RecordKey& k : b->keys)
        if (k.frame <= prev || k.frame >= n)
            return false;
        else
            prev = k.frame;
    std::size_t j = 0;
    int current = -1;
    // Walks frames and keys side by side. With keys at frames 0 and 5, frames 0 to 4 get key
    // number 0 and later ones 1; frames before the first key keep -1.
    for (int i = 0; i < n; ++i) {
        while (j < b->keys.size() && b->keys[j].frame <= i)
            current = static_cast<int>(j++);
        b->frames[static_cast<std::size_t>(i)].keyNumber = current;
    }
    return true;
}

} // namespace

// ---- reader -----------------------------------------------------------------

bool CRecordFile::ParseBlockHead(RecordBlock* block, const std::uint8_t* b, std::size_t length) {
    // The marker is not tested here; ParseBlock does that for whole indexes. Keys and frames of an
    // earlier parse are cleared, so the head must be parsed before the other two pieces.
    if (!block || !b || length < 22)
        return false;
    block->totalBytes = GetU32(b + 8);
    block->headLength = getU16(b + 12);
    block->frameCount = getU16(b + 14);
    block->keyCount = getU16(b + 18);
    block->extra = getU16(b + 20);
    block->keys.clear();
    block->frames.clear();
    return true;
}

// The number of entries comes from block->keyCount, so ParseBlockHead has to run first. A null
// pointer is accepted when that count is 0.
bool CRecordFile::ParseKeyList(RecordBlock* block, const std::uint8_t* b, std::size_t length) {
    if (!block || (block->keyCount > 0 && !b) ||
        static_cast<std::size_t>(block->keyCount) * kKeyEntry > length)
        return false;
    block->keys.clear();
    for (int j = 0; j < block->keyCount; ++j) {
        const std::uint8_t* k = b + static_cast<std::size_t>(j) * kKeyEntry;
        block->keys.push_back({getU16(k), getU16(k + 2)});
    }
    return true;
}

// Walks the entries once, summing offsets and times from the entry before. It needs frameCount
// from the block head, and the key list must already be in place because assignKeys reads it at
// the end. Bytes left over behind the last entry are not an error.
bool CRecordFile::ParseFrameEntries(RecordBlock* block, const std::uint8_t* b, std::size_t length, bool altLengths) {
    if (!block || (length > 0 && !b))
        return false;
    const std::size_t n = static_cast<std::size_t>(block->frameCount);
    if (n > length)   // every entry takes one byte at least
        return false;
    std::vector<RecordFrame>& f = block->frames;
    // The count has been held against the bytes at hand by now, so a wrong count cannot ask for a
    // table larger than the input could describe.
    f.assign(n, RecordFrame{});
    std::size_t pos = 0;
    bool firstAlt = false;
    // Reads the duration at pos and moves past it. Bit 7 is the flag and the low seven bits the
    // value: 0x82 is flag 1, duration 2. If the low bits are 127, with or without the flag, the
    // duration is the 16-bit value that follows.
    auto duration = [&](RecordFrame& e) {
        if (pos + 1 > length)
            return false;
        const std::uint8_t d = b[pos++];
        e.flag = d >> 7;
        if (d == 127 || d == 255) {
            if (pos + 2 > length)
                return false;
            e.duration = getU16(b + pos);
            pos += 2;
        } else {
            e.duration = d & 0x7F;
        }
        return true;
    };
    for (std::size_t i = 0; i < n;) {
        if (pos + 2 > length)
            return false;
        const int v = getU16(b + pos);
        pos += 2;
        // Up to 0x7FFF the word is the length of a frame with data; above that it opens a run.
        if (v <= kMaxLengthField) {
            RecordFrame& e = f[i];
            e.hasData = 1;
            e.length = v;
            if (altLengths) {
                if (pos + 3 > length)
                    return false;
                e.altLength = static_cast<int>(getU24(b + pos));
                pos += 3;
            } else {
                e.altLength = v;
            }
            if (i == 0) {
                // Frame 0 decides for the block whether offsets advance by alternative lengths.
                // These hold the true size where the 15-bit length was cut: after a frame stored
                // as 32,767 and 40,000 the next offset is 40,000 further on.
                firstAlt = e.altLength != 0;
            } else {
                const RecordFrame& p = f[i - 1];
                e.offset = p.offset + (firstAlt || e.length <= 0 ? p.altLength : p.length);
                e.time = p.time + p.duration;
            }
            if (!duration(e))
                return false;
            ++i;
        } else {
            // The rest is the number of entries in the run: 0x8003 is followed by three, each with
            // nothing but a duration. 0x8000 gives an empty run; pos has still moved by two, so
            // the outer loop comes to an end.
            const int r = v - 0x8000;
            for (int k = 1; k <= r; ++k, ++i) {
                // A run may not reach past the block's frame count, which is also the size of the
                // table.
                if (i >= n)
                    return false;
                RecordFrame& e = f[i];
                e.hasData = 0;
                e.length = e.altLength = 0;
                e.runPosition = k;
                if (i > 0) {
                    const RecordFrame& p = f[i - 1];
                    // Entries of a run have length 0, so their offset stays at the end of the last
                    // frame with data while time goes on.
                    e.offset = p.offset + (altLengths ? p.altLength : p.length);
                    e.time = p.time + p.duration;
                }
                if (!duration(e))
                    return false;
            }
        }
    }
    return assignKeys(block);
}

bool CRecordFile::ParseBlock(RecordBlock* block, std::size_t headAt, std::size_t entriesAt, const std::uint8_t* b,
                             std::size_t length, bool altLengths) {
    // headAt is held against length before the subtraction, which would wrap otherwise. Entries
    // lie in front of their block head, so entriesAt may not pass it.
    if (!block || !b || headAt > length || length - headAt < kBlockHead || entriesAt > headAt ||
        GetU32(b + headAt) != kMarker)
        return false;
    // ParseBlockHead wants 22 bytes but the head has 20. The last two are the start of the first
    // key entry if there is one, or zero where the bytes end.
    std::uint8_t head[22] = {};
    std::copy_n(b + headAt, std::min<std::size_t>(sizeof head, length - headAt), head);
    if (!ParseBlockHead(block, head, sizeof head))
        return false;
    const std::size_t keysAt = headAt + kBlockHead;
    if (!ParseKeyList(block, b + keysAt, length - keysAt))
        return false;
    return ParseFrameEntries(block, b + entriesAt, headAt - entriesAt, altLengths);
}

// Works from the end: the last word gives the size of the head record, and that record names the
// block heads. When it returns false, out may already hold the head fields and the blocks read so
// far.
bool CRecordFile::ParseIndex(RecordIndex* out, const std::uint8_t* b, std::size_t length) {
    if (!out || !b || length < 4)
        return false;
    *out = RecordIndex{};
    const std::uint32_t R = GetU32(b + length - 4);
    // 64 fixed bytes and the closing length word are the least a head record can have.
    if (R < 64 + 4 || R > length)
        return false;
    const std::size_t h = length - R;
    const std::uint8_t* hr = b + h;
    const int year = getU16(hr + 4), month = hr[6], day = hr[7];
    if (year == 0 || month == 0 || day == 0)
        return false;
    out->date = year * 10000 + month * 100 + day;
    out->startTime = hr[8] * 10000 + hr[9] * 100 + hr[10];
    out->version = getU16(hr + 12);
    out->camera = static_cast<int>(GetU32(hr + 16));
    const char* name = reinterpret_cast<const char*>(hr + 20);
    out->cameraName.assign(name, std::find(name, name + 20, '\0'));
    out->duration = GetU32(hr + 40);
    out->frameCount = GetU32(hr + 44);
    out->pal = hr[52];
    out->fieldRate = out->pal ? 50.0 : 59.94;
    out->unitCode = hr[53];
    out->segmentKind = hr[54];
    const std::uint64_t n = GetU32(hr + 60);
    out->blockCount = static_cast<std::uint32_t>(n);

    if (out->segmentKind == 1) {
        // R is tested against 88 first because R - 88 is unsigned. Each record takes 3 x 4 + 2 x 8
        // = 28 bytes, and dividing instead of multiplying by n avoids any overflow.
        if (R < 88 || (R - 88) / 28 < n)
            return false;
        out->long64 = GetU32(hr + 64);
        out->long68 = GetU32(hr + 68);
        out->long72 = GetU64(hr + 72);
        out->long80 = GetU64(hr + 80);
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint8_t* r = hr + 88 + 28 * i;
            out->longRecords.push_back({GetU32(r), GetU32(r + 4), GetU32(r + 8), GetU64(r + 12), GetU64(r + 20)});
        }
        return true;
    }
    // Each block needs a 16-byte segment: a head record of 84 bytes has room for (84 - 68) / 16 =
    // 1.
    if ((R - 64 - 4) / 16 < n)
        return false;
    const bool alt = out->version > 400;
    // No segment field is used to find the entries. The first block's begin at byte 0, the next
    // block's behind the key entries of the one before.
    std::size_t entriesAt = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint8_t* s = hr + 64 + 16 * i;
        RecordBlock block;
        block.segment = {GetU32(s), GetU32(s + 4), GetU32(s + 8), GetU32(s + 12)};
        const std::size_t headAt = block.segment.blockHead;
        // h is passed as the length, so no block can reach into the head record.
        if (headAt > h || !ParseBlock(&block, headAt, entriesAt, b, h, alt))
            return false;
        // With a block head at 6 and one key, the next entries begin at 6 + 20 + 12 = 38.
        entriesAt = headAt + kBlockHead + static_cast<std::size_t>(kKeyEntry) * block.keyCount;
        out->blocks.push_back(std::move(block));
    }
    return true;
}

} // namespace vx::store
