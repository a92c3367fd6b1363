/*
 * Writes a recording's data file and its index in two layouts. EntryBlockWriter appends frames and
 * buffers their entries; when a frame of a later second arrives, the buffer goes into the data
 * file as a block and the index gets its record. FrameHeaderWriter buffers nothing: it stores each
 * frame with links to its neighbours, goes back to complete the links of earlier frames, and
 * indexes key frames. Create must succeed before frames are added, and a failed write closes both
 * files, so that later calls return kFailed until the next Create. Both classes hold their data
 * files to one shared size limit.
 */
#include "record/store_writer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "record/store_bytes.h"
#include "record/store_log.h"

namespace vx::store {
namespace {

// Shared by all writers in the process and read at each added frame, hence atomic.
std::atomic<std::int64_t> g_dataLimit{kMaxFileOffset};

// Appends n zero bytes at the position.
bool writeZeros(BinaryFile& f, std::int64_t n) {
    // One block of zeros serves all calls. A count of 0 or less writes nothing and succeeds.
    static const std::vector<std::uint8_t> zeros(64 * 1024, 0);
    while (n > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(zeros.size())));
        if (!f.Write(zeros.data(), chunk))
            return false;
        n -= static_cast<std::int64_t>(chunk);
    }
    return true;
}

bool makeFile(BinaryFile& f, std::string_view path) {
    ClearReadOnly(path);
    DeleteFile(path);
    return f.Open(path, BinaryFile::Mode::kCreateAlways);
}

// The hour mask is one 32-bit word; behind minuteMasks lie 24 masks of eight bytes, one per hour.
// Second 3725 (01:02:05) sets hour bit 1, and bit 2 in the mask at offset 8. The second must be
// below 86,400 or the write leaves the table.
void setMaskBits(std::uint8_t* hourMask, std::uint8_t* minuteMasks, int secondOfDay) {
    const int h = secondOfDay / 3600, m = secondOfDay / 60 % 60;
    PutU32(hourMask, GetU32(hourMask) | 1u << h);
    std::uint8_t* mm = minuteMasks + 8 * h;
    PutU64(mm, GetU64(mm) | std::uint64_t{1} << m);
}

} // namespace

void SetDataFileLimit(std::int64_t bytes) {
    // Zero, a negative value or one beyond the maximum all restore the maximum.
    g_dataLimit = bytes > 0 && bytes < kMaxFileOffset ? bytes : kMaxFileOffset;
}

// ---- entry-block layout -------------------------------------------------

std::uint32_t EntryBlockWriter::IndexWord0(int modelCode) {
    const std::uint32_t k = modelCode == 17 ? 3 : modelCode == 19 ? 4 : 2;
    // Code 17 gives 0x33000003, code 19 gives 0x43000003 and any other 0x23000003.
    return k << 28 | 0x03000003u;
}

bool EntryBlockWriter::Create(std::string_view dataPath, std::string_view indexPath, int modelCode, int date,
                              int firstTime) {
    Finish();
    const int s0 = SecondOfDay(firstTime);
    if (s0 < 0) {
        StoreLog("Record: no time of day " + std::to_string(firstTime));
        return false;
    }
    if (!makeFile(data_, dataPath) || !makeFile(index_, indexPath)) {
        // If the data file is open, it was the index that could not be made.
        StoreLog("Record: cannot create " + std::string(data_.IsOpen() ? indexPath : dataPath));
        fail();
        return false;
    }
    header_.fill(0);
    PutU32(&header_[0], IndexWord0(modelCode));
    // Offset of the first second's record: 32 records of 16 bytes equal the 512-byte head, so s0 =
    // 10 gives 42 x 16 = 672.
    PutU32(&header_[8], static_cast<std::uint32_t>((s0 + 32) * kRecordSize));
    bool ok = index_.WriteAt(0, header_.data(), header_.size());
    // The padding stops one record short of the first second's slot. The first frame therefore
    // finds indexEnd_ behind its second and goes through flush, which marks its minute and writes
    // the head; the record in the slot before it comes from that flush, with no entries.
    if (ok && s0 >= 2)
        ok = writeZeros(index_, std::int64_t{s0 - 1} * kRecordSize);
    if (!ok) {
        StoreLog("Record: cannot write " + std::string(indexPath));
        fail();
        return false;
    }
    indexEnd_ = index_.Tell();
    dataEnd_ = 0;
    date_ = date;
    count_ = 0;
    keyOffset_ = -1;
    keyLength_ = 0;
    droppedSecond_ = -1;
    return true;
}

// Also the normal way to close. Entries still in the buffer are lost here, so Finish writes them
// out first.
void EntryBlockWriter::fail() {
    data_.Close();
    index_.Close();
    count_ = 0;
}

void EntryBlockWriter::markMinute(int secondOfDay) { setMaskBits(&header_[16], &header_[24], secondOfDay); }

bool EntryBlockWriter::writeBlockAndRecord() {
    const std::int64_t blockAt = dataEnd_;
    for (int i = 0; i < count_; ++i) {
        std::uint8_t* e = &entries_[static_cast<std::size_t>(i * kEntrySize)];
        PutU32(e + 8, GetU32(e + 8) & ~(1u << 24));
    }
    const std::size_t blockBytes = static_cast<std::size_t>(count_ * kEntrySize);
    // With an empty buffer no block is written, but the index record still is. The block goes out
    // before its record, so a failure here leaves no record pointing at it.
    if (blockBytes && !data_.WriteAt(blockAt, entries_.data(), blockBytes))
        return false;
    dataEnd_ += static_cast<std::int64_t>(blockBytes);
    std::uint8_t rec[kRecordSize] = {};
    PutU64(rec, static_cast<std::uint64_t>(blockAt));
    // The record holds the block's offset twice, in 64 bits at 0 and in 32 bits at 8.
    PutU32(rec + 8, static_cast<std::uint32_t>(blockAt));
    PutU32(rec + 12, 0x80000000u);
    if (!index_.WriteAt(indexEnd_, rec, sizeof rec))
        return false;
    indexEnd_ += kRecordSize;
    count_ = 0;
    return true;
}

// Closes the buffered second and moves the index on to second s. If second 10 is buffered and s is
// 13, its record goes to 672, zeros fill the slots of 11 and 12, and indexEnd_ becomes 720. From
// then on indexEnd_ is the slot of the second being buffered.
bool EntryBlockWriter::flush(int s) {
    markMinute(s);
    if (!index_.WriteAt(0, header_.data(), header_.size()) || !writeBlockAndRecord())
        return false;
    const std::int64_t want = kHeaderSize + std::int64_t{s} * kRecordSize;
    if (indexEnd_ < want) {
        if (!index_.Seek(indexEnd_) || !writeZeros(index_, want - indexEnd_))
            return false;
        indexEnd_ = want;
    }
    return true;
}

StoreResult EntryBlockWriter::AddFrame(const FrameFacts& facts, const std::uint8_t* data) {
    if (!IsOpen())
        return StoreResult::kFailed;
    // kRestart leaves the files open and the buffer as it was; the caller has to finish this
    // recording and create the next.
    if (facts.date != date_)
        return StoreResult::kRestart;
    const bool key = facts.frameType == 1;
    return AddEntry(MakeLiveEntry(facts), SecondOfDay(facts.time), key, facts.length, data, facts.length);
}

StoreResult EntryBlockWriter::AddEntry(FrameEntry entry, int s, bool key, int keyLength, const std::uint8_t* data,
                                       int length) {
    if (!IsOpen())
        return StoreResult::kFailed;
    if (s < 0 || s >= 86400 || length < 0 || (length > 0 && !data))
        return StoreResult::kRefused;
    // The end is taken from the file itself at each frame, and the offsets below build on it.
    dataEnd_ = data_.Length();
    if (dataEnd_ < 0) {
        fail();
        return StoreResult::kFailed;
    }
    // Room for the buffered block, this frame and a full last block.
    constexpr std::int64_t kBlockMax = kMaxEntries * kEntrySize;
    if (dataEnd_ + kBlockMax + length + kBlockMax > g_dataLimit.load())
        return StoreResult::kRestart;
    // Only a later second flushes. A frame of the same second, or of an earlier one after the
    // clock went back, joins the buffered second. The buffer limit needs no test after a flush,
    // which empties it.
    if (indexEnd_ < kHeaderSize + std::int64_t{s} * kRecordSize) {
        if (!flush(s)) {
            StoreLog("Record: index or data write failed");
            fail();
            return StoreResult::kFailed;
        }
    } else if (count_ >= kMaxEntries) {
        const int slot = static_cast<int>((indexEnd_ - kHeaderSize) / kRecordSize);
        // Logs once per second, however many of its frames are dropped.
        if (droppedSecond_ != slot) {
            droppedSecond_ = slot;
            StoreLog("Record: more than 40 frames in second " + std::to_string(slot) + ", frames dropped");
        }
        return StoreResult::kDropped;
    }
    // Set before the entry is filled, so a key frame names itself. Other frames name the last key
    // frame, or -1 with length 0 if there was none. This must come after the flush, which moves
    // dataEnd_ past the block it wrote.
    if (key) {
        keyOffset_ = dataEnd_;
        keyLength_ = keyLength;
    }
    entry.SetPayloadOffset(dataEnd_);
    entry.SetKeyFrame(keyOffset_, keyLength_);
    if (length > 0 && !data_.WriteAt(dataEnd_, data, static_cast<std::size_t>(length))) {
        StoreLog("Record: data write failed");
        fail();
        return StoreResult::kFailed;
    }
    // Packed after the payload is in the file, so an entry in the buffer has its frame stored.
    // count_ is below kMaxEntries here.
    entry.Pack(&entries_[static_cast<std::size_t>(count_ * kEntrySize)]);
    ++count_;
    dataEnd_ += length;
    return StoreResult::kWritten;
}

bool EntryBlockWriter::Finish() {
    if (!IsOpen())
        return true;
    bool ok = true;
    if (count_ > 0) {
        // The minute of the last second may not be marked yet (a recording
        // that begins at 00:00:00 marks nothing until its second second).
        markMinute(static_cast<int>((indexEnd_ - kHeaderSize) / kRecordSize));
        // flush is not used because no later second follows that the index would have to be padded
        // for.
        ok = index_.WriteAt(0, header_.data(), header_.size()) && writeBlockAndRecord();
        if (!ok)
            StoreLog("Record: the last second could not be written");
    }
    fail();
    return ok;
}

// ---- frame-header layout ------------------------------------------------

int FrameHeaderWriter::CameraOf(const std::uint8_t* frame, int length) {
    if (!frame || length < kFrameHeaderSize)
        return 0;
    // Four bits give cameras 1 to 16, which leaves 0 free to mean a frame without a full header.
    return static_cast<int>(GetU32(frame + 8) & 0x0F) + 1;
}

bool FrameHeaderWriter::Create(std::string_view dataPath, std::string_view indexPath, int date) {
    Finish();
    if (!makeFile(data_, dataPath) || !makeFile(index_, indexPath)) {
        StoreLog("Record: cannot create " + std::string(data_.IsOpen() ? indexPath : dataPath));
        fail();
        return false;
    }
    header_.fill(0);
    date_ = date;
    dataEnd_ = 0;
    // Zero means that the index has no head yet. indexKeyFrame writes it with the first key frame,
    // so a recording without one leaves the index empty.
    indexEnd_ = 0;
    prevOffset_ = -1;
    keyOffset_ = -1;
    return true;
}

void FrameHeaderWriter::fail() {
    data_.Close();
    index_.Close();
}

bool FrameHeaderWriter::Finish() {
    // Each frame and its index data are written as it arrives, so there is nothing to flush.
    fail();
    return true;
}

StoreResult FrameHeaderWriter::AddFrame(const std::uint8_t* frame, int length, int date, int time, bool key) {
    if (!IsOpen())
        return StoreResult::kFailed;
    const int s = SecondOfDay(time);
    if (!frame || length < kFrameHeaderSize || s < 0) {
        StoreLog("Record: frame of " + std::to_string(length) + " bytes refused");
        return StoreResult::kRefused;
    }
    if (date != date_)
        return StoreResult::kRestart;
    dataEnd_ = data_.Length();
    if (dataEnd_ < 0) {
        fail();
        return StoreResult::kFailed;
    }
    if (dataEnd_ + length > g_dataLimit.load())
        return StoreResult::kRestart;

    const std::int64_t at = dataEnd_;
    std::uint8_t h[kFrameHeaderSize];
    // The links go into a copy; the caller's frame is not changed.
    std::memcpy(h, frame, sizeof h);
    // Previous and next frame stand at 36 and 44 and again at 68 and 76, previous and next key
    // frame at 52 and 60. -1 means none; the forward links are filled in when the later frame
    // arrives.
    PutI64(h + 36, prevOffset_);
    PutI64(h + 44, -1);
    PutI64(h + 52, keyOffset_);
    PutI64(h + 60, -1);
    PutI64(h + 68, prevOffset_);
    PutI64(h + 76, -1);
    // Puts the second above 12 zero bits. The last second of a day gives 86,399 x 4096 =
    // 353,890,304, which fits 32 bits.
    PutU32(h + 92, static_cast<std::uint32_t>(s) * 4096u);
    PutU32(h + 96, static_cast<std::uint32_t>(date));
    bool ok = data_.WriteAt(at, h, sizeof h) &&
              data_.Write(frame + kFrameHeaderSize, static_cast<std::size_t>(length - kFrameHeaderSize));
    // Every earlier frame links to this one, whatever its size.
    if (ok && prevOffset_ >= 0) {
        std::uint8_t link[8];
        PutI64(link, at);
        // Done after the new frame is written, so the link points at a stored frame. linkNextKey
        // below follows the link at 76 and needs it in place.
        ok = data_.WriteAt(prevOffset_ + 44, link, 8) && data_.WriteAt(prevOffset_ + 76, link, 8);
    }
    if (ok && key) {
        ok = indexKeyFrame(h, s, at);
        if (ok && keyOffset_ >= 0)
            ok = linkNextKey(keyOffset_, at);
        // Moved on last: until here keyOffset_ is the key frame before this one, which the header
        // and linkNextKey both need.
        keyOffset_ = at;
    }
    if (!ok) {
        StoreLog("Record: frame-header write failed");
        fail();
        return StoreResult::kFailed;
    }
    prevOffset_ = at;
    dataEnd_ = at + length;
    return StoreResult::kWritten;
}

bool FrameHeaderWriter::indexKeyFrame(const std::uint8_t* h, int s, std::int64_t at) {
    const std::uint32_t word12 = GetU32(h + 12);
    // The first key frame sets up the head. The word at 8 is the offset of its record, 224 + 36 x
    // s, so second 10 gives 584; for second 0 it is 0.
    if (indexEnd_ == 0) {
        header_.fill(0);
        PutU32(&header_[0], 1);
        PutU32(&header_[4], word12);
        PutU32(&header_[8], s == 0 ? 0u : static_cast<std::uint32_t>(kHeaderSize + kRecordSize * s));
        indexEnd_ = kHeaderSize;
    }
    setMaskBits(&header_[12], &header_[16], s);
    // Rewritten for each key frame, since a new minute may have been marked.
    if (!index_.WriteAt(0, header_.data(), header_.size()))
        return false;
    const std::int64_t slotAt = kHeaderSize + std::int64_t{kRecordSize} * s;
    // The first key frame of a second keeps the record. One from an earlier second than the last
    // indexed gets none either, though its minute is marked.
    if (indexEnd_ > slotAt)   // this second has its record already
        return true;
    // Seconds without a key frame become zero records. If the first key frame falls in second 2,
    // its slot is at 296 and 72 zero bytes follow the head.
    if (!index_.Seek(indexEnd_) || !writeZeros(index_, slotAt - indexEnd_))
        return false;
    std::uint8_t rec[kRecordSize] = {};
    PutU32(rec, 1);
    PutU32(rec + 4, word12);
    PutI64(rec + 20, at);
    if (!index_.WriteAt(slotAt, rec, sizeof rec))
        return false;
    indexEnd_ = slotAt + kRecordSize;
    return true;
}

// The key frame at from and every frame after it up to the new key frame
// name it as their next key frame.
bool FrameHeaderWriter::linkNextKey(std::int64_t from, std::int64_t to) {
    std::uint8_t link[8];
    PutI64(link, to);
    std::int64_t at = from;
    // Stops before the new key frame, whose own next key stays -1. With a key at 0, frames at 5000
    // and 7000 and the new key at 9000, the link is written at 60, 5060 and 7060.
    while (at >= 0 && at < to) {
        if (!data_.WriteAt(at + 60, link, 8))
            return false;
        std::uint8_t next[8];
        if (!data_.ReadAt(at + 76, next, 8))
            return false;
        const std::int64_t n = GetI64(next);
        // Covers -1 as well, and keeps a link that points back from making the walk endless.
        if (n <= at)   // the chain only runs forward
            break;
        at = n;
    }
    return true;
}

} // namespace vx::store
