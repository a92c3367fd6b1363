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
constexpr int kKeyEntry = 12;
constexpr int kMaxLengthField = 0x7FFF;
constexpr int kMaxAltLength = 0xFFFFFF;

std::uint16_t getU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t getU24(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16;
}
void putU16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

bool digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int number(std::string_view s) {
    int v = 0;
    for (char c : s)
        v = v * 10 + (c - '0');
    return v;
}

// Key numbers of the frames from the block's key list.
bool assignKeys(RecordBlock* b) {
    const int n = static_cast<int>(b->frames.size());
    int prev = -1;
    for (const RecordKey& k : b->keys)
        if (k.frame <= prev || k.frame >= n)
            return false;
        else
            prev = k.frame;
    std::size_t j = 0;
    int current = -1;
    for (int i = 0; i < n; ++i) {
        while (j < b->keys.size() && b->keys[j].frame <= i)
            current = static_cast<int>(j++);
        b->frames[static_cast<std::size_t>(i)].keyNumber = current;
    }
    return true;
}

} // namespace

int CRecordFile::UnitBytes(int unitCode) { return unitCode == 2 ? 1 : unitCode == 6 ? 8 : 2; }

int CRecordFile::FieldUnits(int ms) { return static_cast<int>((static_cast<std::int64_t>(ms) * 60 + 500) / 1000); }

std::string CRecordFile::DataName(std::string_view folder, std::string_view time, int camera) {
    char tail[16];
    std::snprintf(tail, sizeof tail, ".%03d", camera + 1);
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
    if (name.size() < 15 || !digits(name.substr(0, 14)) || length < 0 || (length > 0 && !frame) || camera < 0 ||
        camera > 998)
        return -1;
    const int unit = UnitBytes(unitCode);
    const std::int64_t units = (static_cast<std::int64_t>(length) + unit - 1) / unit;
    if (units > kMaxAltLength)
        return -1;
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
        if (headLength != kBlockHead + kKeyEntry * k || head + kHeadRecord != L) {
            StoreLog("Record: index " + indexPath + " is not ours, frame not indexed");
            return -1;
        }
        if (frames >= kMaxFrames)
            return -1;
        headerFrames = GetU32(b + head + 44);
        keys.assign(b + h + kBlockHead, b + h + headLength);
        at = h;
    }

    // The entry: length, alternative length, duration.
    std::uint8_t entry[8];
    int entryLength = 0;
    putU16(entry, static_cast<std::uint32_t>(std::min<std::int64_t>(units, kMaxLengthField)));
    entry[2] = static_cast<std::uint8_t>(units);
    entry[3] = static_cast<std::uint8_t>(units >> 8);
    entry[4] = static_cast<std::uint8_t>(units >> 16);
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
    const bool key = first || (keyFlag & 1);
    if (key) {
        std::uint8_t ke[kKeyEntry] = {};
        putU16(ke, static_cast<std::uint32_t>(frames));
        putU16(ke + 2, static_cast<std::uint32_t>(at));
        keys.insert(keys.end(), ke, ke + kKeyEntry);
    }
    ++frames;
    total += static_cast<std::uint32_t>(length);
    const int keyCount = static_cast<int>(keys.size() / kKeyEntry);
    const int headLength = kBlockHead + kKeyEntry * keyCount;
    const std::int64_t blockAt = at + entryLength;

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
    putU16(hr + 12, kVersion);
    putU16(hr + 14, 240);
    PutU32(hr + 16, static_cast<std::uint32_t>(camera));
    std::copy_n(cameraName.begin(), std::min<std::size_t>(cameraName.size(), 20), hr + 20);
    PutU32(hr + 44, headerFrames + 1);
    PutU32(hr + 48, headerFrames + 1);
    hr[52] = static_cast<std::uint8_t>(pal);
    hr[53] = static_cast<std::uint8_t>(unitCode);
    PutU32(hr + 60, 1);
    PutU32(hr + 76, static_cast<std::uint32_t>(blockAt));
    PutU32(hr + 80, kHeadRecord);
    return index.WriteAt(at, out.data(), out.size()) ? 0 : -1;
}

// ---- reader -----------------------------------------------------------------

bool CRecordFile::ParseBlockHead(RecordBlock* block, const std::uint8_t* b, std::size_t length) {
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

bool CRecordFile::ParseFrameEntries(RecordBlock* block, const std::uint8_t* b, std::size_t length, bool altLengths) {
    if (!block || (length > 0 && !b))
        return false;
    const std::size_t n = static_cast<std::size_t>(block->frameCount);
    if (n > length)   // every entry takes one byte at least
        return false;
    std::vector<RecordFrame>& f = block->frames;
    f.assign(n, RecordFrame{});
    std::size_t pos = 0;
    bool firstAlt = false;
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
            const int r = v - 0x8000;
            for (int k = 1; k <= r; ++k, ++i) {
                if (i >= n)
                    return false;
                RecordFrame& e = f[i];
                e.hasData = 0;
                e.length = e.altLength = 0;
                e.runPosition = k;
                if (i > 0) {
                    const RecordFrame& p = f[i - 1];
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
    if (!block || !b || headAt > length || length - headAt < kBlockHead || entriesAt > headAt ||
        GetU32(b + headAt) != kMarker)
        return false;
    std::uint8_t head[22] = {};
    std::copy_n(b + headAt, std::min<std::size_t>(sizeof head, length - headAt), head);
    if (!ParseBlockHead(block, head, sizeof head))
        return false;
    const std::size_t keysAt = headAt + kBlockHead;
    if (!ParseKeyList(block, b + keysAt, length - keysAt))
        return false;
    return ParseFrameEntries(block, b + entriesAt, headAt - entriesAt, altLengths);
}

bool CRecordFile::ParseIndex(RecordIndex* out, const std::uint8_t* b, std::size_t length) {
    if (!out || !b || length < 4)
        return false;
    *out = RecordIndex{};
    const std::uint32_t R = GetU32(b + length - 4);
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
    if ((R - 64 - 4) / 16 < n)
        return false;
    const bool alt = out->version > 400;
    std::size_t entriesAt = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint8_t* s = hr + 64 + 16 * i;
        RecordBlock block;
        block.segment = {GetU32(s), GetU32(s + 4), GetU32(s + 8), GetU32(s + 12)};
        const std::size_t headAt = block.segment.blockHead;
        if (headAt > h || !ParseBlock(&block, headAt, entriesAt, b, h, alt))
            return false;
        entriesAt = headAt + kBlockHead + static_cast<std::size_t>(kKeyEntry) * block.keyCount;
        out->blocks.push_back(std::move(block));
    }
    return true;
}

} // namespace vx::store
