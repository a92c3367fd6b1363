#pragma once
// The record file: a data file "x<T>.CCC" of frames back to back and its
// index "ix<T>.CCC" of variable-length frame entries, block heads with key
// entries, and a head record whose length closes the file. The live
// recorder writes it for codec-0 cameras (one block per file); the playback
// views and the player read it, whole or in the pieces a recorder sends.
//
// The reader checks every count, length and offset against the bytes it
// holds and fails cleanly; the writer refuses an index larger than its
// buffer and updates the index in place.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx::store {

struct RecordFrame {
    int hasData = 1;            // 0: an entry of a run
    int length = 0;             // in length units
    int altLength = 0;
    std::int64_t offset = 0;    // in length units from the block's base
    int duration = 0;           // field units
    std::int64_t time = 0;      // field units since the block's start
    int runPosition = 0;        // 1, 2, ... within a run
    int keyNumber = -1;
    int flag = 0;               // bit 7 of the duration byte
};

struct RecordKey {
    int frame = 0;
    int entryOffset = 0;
};

struct RecordSegment {
    std::uint32_t start = 0;
    std::uint32_t zero = 0;
    std::uint32_t base = 0;
    std::uint32_t blockHead = 0;
};

struct RecordBlock {
    RecordSegment segment;
    std::uint32_t totalBytes = 0;
    int headLength = 0;
    int frameCount = 0;
    int keyCount = 0;
    int extra = 0;              // the uint16 behind the key count
    std::vector<RecordKey> keys;
    std::vector<RecordFrame> frames;
};

struct RecordIndex {
    int date = 0;               // YYYYMMDD
    int startTime = 0;          // HHMMSS
    int version = 0;
    int camera = 0;
    std::string cameraName;
    std::uint32_t duration = 0;
    std::uint32_t frameCount = 0;
    int pal = 0;
    double fieldRate = 59.94;
    int unitCode = 0;
    int segmentKind = 0;
    std::uint32_t blockCount = 0;
    // Long form (kind 1): kept, no blocks parsed.
    std::uint32_t long64 = 0, long68 = 0;
    std::uint64_t long72 = 0, long80 = 0;
    std::vector<std::vector<std::uint64_t>> longRecords;   // 5 values each
    std::vector<RecordBlock> blocks;
};

class CRecordFile {
public:
    static constexpr int kIndexBuffer = 522240;
    static constexpr int kMaxFrames = 3000;
    static constexpr int kHeadRecord = 84;
    static constexpr int kVersion = 401;

    // Bytes per length unit of a unit code: 2 bytes, 6 eight bytes, else two.
    static int UnitBytes(int unitCode);
    // Milliseconds as field units: (ms x 60 + 500) / 1000.
    static int FieldUnits(int ms);
    // "%s%s%s.%03d" (folder, "x", T, camera + 1) and the "i" index beside it.
    static std::string DataName(std::string_view folder, std::string_view time, int camera);
    static std::string IndexName(std::string_view folder, std::string_view time, int camera);

    // Appends a frame. name: "%04d%02d%02d%02d%02d%02dx" of the recording's
    // start. Returns 0, or -1 when the data file cannot be written, the block
    // holds 3,000 frames already, or the index is not one this writer made.
    // The data file receives the frame padded with zeros to whole units.
    int WriteFrame(std::string_view folder, std::string_view name, std::string_view cameraName,
                   const std::uint8_t* frame, int length, int durationMs, int unitCode, int pal, int camera,
                   int keyFlag);

    // A whole index held in memory; false when anything does not fit.
    static bool ParseIndex(RecordIndex* out, const std::uint8_t* bytes, std::size_t length);
    static bool ParseBlock(RecordBlock* block, std::size_t headAt, std::size_t entriesAt, const std::uint8_t* bytes,
                           std::size_t length, bool altLengths);
    // The pieces of remote playback: 22 bytes of block head, the key
    // entries, the frame entries.
    static bool ParseBlockHead(RecordBlock* block, const std::uint8_t* bytes, std::size_t length);
    static bool ParseKeyList(RecordBlock* block, const std::uint8_t* bytes, std::size_t length);
    static bool ParseFrameEntries(RecordBlock* block, const std::uint8_t* bytes, std::size_t length, bool altLengths);

private:
    std::vector<std::uint8_t> buffer_;
};

} // namespace vx::store
