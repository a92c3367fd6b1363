#pragma once
// The writers of an hour data file and its index in the recording store:
// the entry-block layout (H.264: frames, then per second a block of 56-byte
// frame entries; a 512-byte index head and a 16-byte record per second) and
// the frame-header layout (codec 1: frames with 104-byte headers linked both
// ways; a 224-byte index head and a 36-byte record per second with a key
// frame).
//
// One writer per recording; it keeps its two files open from the first frame
// to Finish. Not shared between threads.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/binfile.h"
#include "record/store_entry.h"

namespace vx::store {

enum class StoreResult {
    kWritten,
    kDropped,   // beyond the 40th frame of one second: not stored
    kRefused,   // not a frame this layout can hold (too short, no time of day)
    kRestart,   // another day, or the data file would pass 2^31 - 1 bytes:
                // finish and start new files (a new start time)
    kFailed,    // no open files, or a write failed
};

// The size an hour data file may reach before the recording moves to new
// files: 2^31 - 1 bytes; tests lower it (0 restores it).
void SetDataFileLimit(std::int64_t bytes);

class EntryBlockWriter {
public:
    static constexpr int kHeaderSize = 512;
    static constexpr int kRecordSize = 16;
    static constexpr int kMaxEntries = 40;

    // Index word 0 by the recorder's model code (17 and 19 set the kind bits).
    static std::uint32_t IndexWord0(int modelCode);

    EntryBlockWriter() = default;
    ~EntryBlockWriter() { Finish(); }
    EntryBlockWriter(const EntryBlockWriter&) = delete;
    EntryBlockWriter& operator=(const EntryBlockWriter&) = delete;

    // Starts a recording whose first frame has this date and time: both files
    // made anew, the index head and its padding written. False when either
    // file cannot be created or written; nothing is open then.
    bool Create(std::string_view dataPath, std::string_view indexPath, int modelCode, int date, int firstTime);

    // A frame of the live or direct writer; the entry is built here.
    StoreResult AddFrame(const FrameFacts& facts, const std::uint8_t* data);
    // A frame whose entry the caller filled (the backup copies the
    // recorder's own); offsets and the key frame words are set here. key:
    // the frame is (or stands for) a key frame of keyLength bytes.
    StoreResult AddEntry(FrameEntry entry, int secondOfDay, bool key, int keyLength, const std::uint8_t* data,
                         int length);

    // Ends the recording: the buffered entries of the last second are written
    // as its block with its record, and the files are closed. False when that
    // write failed. Nothing happens when nothing is open.
    bool Finish();

    bool IsOpen() const { return data_.IsOpen(); }
    int EntryCount() const { return count_; }
    int Date() const { return date_; }
    std::int64_t DataLength() const { return dataEnd_; }

private:
    bool flush(int secondOfDay);
    bool writeBlockAndRecord();
    void markMinute(int secondOfDay);
    void fail();

    BinaryFile data_;
    BinaryFile index_;
    std::array<std::uint8_t, kHeaderSize> header_{};
    std::array<std::uint8_t, kMaxEntries * kEntrySize> entries_{};
    int count_ = 0;
    int date_ = 0;
    std::int64_t dataEnd_ = 0;
    std::int64_t indexEnd_ = 0;
    std::int64_t keyOffset_ = -1;
    int keyLength_ = 0;
    int droppedSecond_ = -1;   // the second whose overflow was logged
};

class FrameHeaderWriter {
public:
    static constexpr int kFrameHeaderSize = 104;
    static constexpr int kHeaderSize = 224;
    static constexpr int kRecordSize = 36;

    // The camera of a codec-1 frame (counted from 1): low 4 bits of its
    // header's word at 8, plus 1; 0 for a frame shorter than its header.
    static int CameraOf(const std::uint8_t* frame, int length);

    FrameHeaderWriter() = default;
    ~FrameHeaderWriter() { Finish(); }
    FrameHeaderWriter(const FrameHeaderWriter&) = delete;
    FrameHeaderWriter& operator=(const FrameHeaderWriter&) = delete;

    // Deletes both files and opens them anew for a recording of that date.
    // False when either cannot be created.
    bool Create(std::string_view dataPath, std::string_view indexPath, int date);
    // One frame: its 104-byte header followed by the payload (length counts
    // both). Frames shorter than the header are refused.
    StoreResult AddFrame(const std::uint8_t* frame, int length, int date, int time, bool key);
    bool Finish();
    bool IsOpen() const { return data_.IsOpen(); }

private:
    bool indexKeyFrame(const std::uint8_t* header, int secondOfDay, std::int64_t at);
    bool linkNextKey(std::int64_t from, std::int64_t to);
    void fail();

    BinaryFile data_;
    BinaryFile index_;
    std::array<std::uint8_t, kHeaderSize> header_{};
    int date_ = 0;
    std::int64_t dataEnd_ = 0;
    std::int64_t indexEnd_ = 0;
    std::int64_t prevOffset_ = -1;
    std::int64_t keyOffset_ = -1;
};

} // namespace vx::store
