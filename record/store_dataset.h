#pragma once
// Recordings as files on the PC, the way a reader finds them: a recorder's
// data set copied to disk (intra_idx. / hd_idx. index files in a day folder,
// numbered stream files in ..\stream\ beside it), the store's hour files
// (hHHMMSS.CCC with their ih index and audio companions) and record files
// (x... with their i index).
//
// Paths are native; names are looked up case-insensitively (data sets
// copied from removable media may carry upper-case names). Every read is
// bounded by the file: a span that would pass its end is refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx::store {

enum class LocalKind {
    kNone,          // refused (too short a name)
    kIntraIndex,    // intra_idx.CCC of a data set
    kHdIndex,       // hd_idx.CCC of a data set
    kHourFile,      // hHHMMSS.CCC of the store
    kRecordFile,    // anything else: a record file
};

struct LocalSource {
    LocalKind kind = LocalKind::kNone;
    std::string folder;      // the chosen file's folder, with a trailing '/'
    std::string name;        // the chosen file's name
    std::string indexPath;
    std::string dataPath;
    int channel = -1;        // 0-based; -1 for a record file
};

// Recognises the file `name` chosen in `folder` and names its index and data
// file. A data set's first stream file falls back to stream_000.001 when
// stream_000.CCC is missing. A name shorter than the characters taken from
// its end is refused (kind kNone).
LocalSource RecogniseLocal(std::string_view folder, std::string_view name);

// The player's step before RecogniseLocal: the index of a PC file ("i"
// and not "intra_idx.") stands for its data file, and a data set's stream
// file "stream_000." stands for its channel's index in the day folder that
// ..\day.lst names (its first 8 bytes, which must be ASCII digits):
// "intra_idx." + the name's last three characters, or for a "_hd" name
// "hd_idx." + the three after "stream_000.". False, with `error` saying
// why, when day.lst does not open or names no day.
struct PlayerName {
    std::string folder;
    std::string name;
    std::string error;
};
bool PlayerLocalName(std::string_view folder, std::string_view name, PlayerName& out);
// PlayerLocalName, then RecogniseLocal; kind kNone when the step refused.
LocalSource RecognisePlayerLocal(std::string_view folder, std::string_view name);

// folder + "../stream/" + file, kept directly under the parent of folder:
// file must be a plain name. Empty when it is not.
std::string StreamPath(std::string_view folder, std::string_view file);

// The data file of a format-2 block with data-file number `number`: for a
// data-set stream name "stream_%03d" + E, else "stream_%06d" + E (E: ".CCC"
// or ".CCC_hd"); other data paths (hour files) are read by their own path.
std::string NumberedDataFile(const std::string& dataPath, std::uint32_t number);
// ((w >> 8) & 0x7FFF) << 5 | (w >> 24) & 0x1F of a record's word at +12.
std::uint32_t DataFileNumber(std::uint32_t word);

// True when the file opens for reading.
bool Opens(const std::string& path);
// The file's length, -1 when it does not open.
std::int64_t FileLength(const std::string& path);
// Reads `length` bytes at `offset` with a handle of its own; false (and
// out empty) when the file does not open or the span passes its end.
bool ReadSpan(const std::string& path, std::uint64_t offset, std::size_t length, std::vector<std::uint8_t>& out);
// The whole file, at most `cap` bytes; false when it does not open or is larger.
bool ReadWhole(const std::string& path, std::size_t cap, std::vector<std::uint8_t>& out);

// ---- audio companions ----------------------------------------------------------

// Audio kinds of a folder source; the numbers are those the view keeps.
enum AudioKind : int {
    kAudioNone = 0,
    kAudioFrames = 5,       // blocks inside a format-1 data set's frame records
    kAudioChannel0 = 6,     // a format-2 data set's channel 000
    kAudioAh = 7,           // "ah" + HHMMSS.CCC
    kAudioAh000 = 8,        // "ah" + HHMMSS + ".000": packets of every channel
    kAudioA0 = 9,
    kAudioA1 = 16,
    kAudioA2 = 17,
    kAudioRecordFile = 100, // the record file's "a...a" / "a...au" companion
};

struct AudioCompanion {
    int kind = kAudioNone;
    std::string path;
    std::string indexPath;   // kind 6: the audio channel's index
};

// The names tried for an hour file, in order, with their kinds.
std::vector<AudioCompanion> HourFileCompanions(const LocalSource& s);
// The record file's companions, in order.
std::vector<AudioCompanion> RecordFileCompanions(const LocalSource& s);
// The first companion that opens; kind kAudioNone when none does. Every
// name tried is handed to `tried` when it is set.
AudioCompanion FirstOpening(const std::vector<AudioCompanion>& names,
                            void (*tried)(const std::string&, void*) = nullptr, void* context = nullptr);

// Offset and length of second s of a plain companion (kinds 7, 9, 16, 17):
// kind 7 at 4,000 + 8,000 s (16,000 at 16,000 s when the source's entries
// carry 497), the others at 8,000 s. False when the second would pass the
// end of a file of `fileLength` bytes.
bool PlainSecond(int kind, bool codec3, std::int64_t second, std::int64_t fileLength, std::uint64_t& offset,
                 std::size_t& length);

// Second s of an ah...000 companion of channel `channel` (0-15): the
// channel's slices of the second's packets, 8,000 bytes (the first 8,000 of
// the 8,192 gathered; 16,000 read as 8 x 1,024 with the model-3 flag).
// False when a packet passes the end of the file.
bool PacketSecond(const std::string& path, bool model3, int channel, std::int64_t second,
                  std::vector<std::uint8_t>& out);

// Second s (of the day) of a format-1 data set's audio, for audio channel
// `channel` (0-3): the channel's 512-byte blocks that frame records carry
// behind their payload, gathered from the stream files of channels 1-20
// (index and data path with their last four characters replaced by
// ".%03d"), each file walked from its index's first present record of the
// second's minute along the links to the next record, and ordered by their
// time within the second. False when no block was found.
bool FrameAudioSecond(const std::string& indexPath, const std::string& dataPath, int channel, int second,
                      std::vector<std::uint8_t>& out);

// A record file's companion as the record's channel reads it: kind 0 (no
// head: 2,000 bytes a second), 1, 2 or 4 (channels interleaved); -1 when the
// companion holds nothing of the channel.
struct RecordAudio {
    int kind = -1;
    int channels = 1;
    int position = 0;          // the channel's place among the recorded ones
    std::uint64_t dataStart = 48;
};
RecordAudio ParseRecordAudio(const std::vector<std::uint8_t>& head, int channel);

struct AudioPiece {
    std::vector<std::uint8_t> bytes;
    int codec = 0;
};
// Second s (from the record's start) of a record file's companion, as the
// pieces handed to the decoder. False when nothing of it lies in the file.
bool RecordAudioSecond(const std::string& path, const RecordAudio& a, std::int64_t s, std::vector<AudioPiece>& out);

// The two programs hand some companions to different codecs: the live
// client's folder playback, and the player.
enum class AudioReader { kLiveClient, kPlayer };

// An opened source's audio as the second readers need it.
struct AudioSource {
    AudioCompanion companion;
    std::string indexPath;   // the source's index (kind 5 walks its channels)
    int channel = 0;         // 0-based: the channel taken from multi-channel audio
    bool model3 = false;     // the index's model-3 bits
    bool codec3 = false;     // the source's entries carry 497
    int fileFirst = 0;       // first second of the hour file: ah and a0-a2 count from it
};

// Second `daySecond` of the source's audio, prepared for the decoder: the
// bytes, the codec, and whether they go out as two halves (else in pieces
// of 4,000). False at the end of the audio or when the second is not in
// the file; a channel-000 second without audio is true and empty.
bool ReadAudioSecond(const AudioSource& a, int daySecond, AudioReader reader, std::vector<std::uint8_t>& bytes,
                     int& codec, bool& halves);

// Second s of a data set's audio channel 000: the audio index's record of
// the second points at a block of entries, each at one frame that holds a
// block per audio channel (16,416 bytes: 1,024 at 28 + 1,024 c, codec 4;
// 8,212: 512 at 16 + 512 c, codec 6; else 320 at 4 + 324 c, codec 9). False
// when the second lies beyond the audio index.
bool Channel0Second(const AudioCompanion& a, int channel, int s, AudioReader reader, std::vector<std::uint8_t>& out,
                    int& codec);

struct AudioSlot {
    std::size_t at = 0, size = 0;
    int codec = 0;
};
// Where channel c's block lies in a channel-000 audio frame of `length`
// bytes; the caller checks that it lies in the frame.
AudioSlot Channel0Slot(std::size_t length, int c);

// The byte treatment before decoding.
void Rebias(std::uint8_t* bytes, std::size_t n);          // every byte - 128
void SwapWords(std::uint8_t* bytes, std::size_t n);       // the bytes of each 4-byte group reversed

} // namespace vx::store
