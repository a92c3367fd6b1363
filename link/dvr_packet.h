#pragma once
// Recorder packets: the 12-byte header that begins every data message, the
// command codes, builders for every request the client sends and
// bounds-checked readers for the replies.
//
// Header: bytes 0-3 engine length (big-endian, written by the engine), 4 = 0,
// 5 = 0xA1 (engine), 6 command, 7 status, 8 parameter, 9-11 total length
// (24-bit little-endian). Payload fields are little-endian. Texts are bytes.
//
// A built request has bytes 0-5 zero, so that NetEngineSend fills them; an
// empty vector means the request was refused (a field does not fit).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t kDvrHeaderSize = 12;

struct DvrPacketHeader {
    std::uint32_t engineLength = 0;  // bytes after byte 3
    std::uint8_t zero = 0;           // byte 4
    std::uint8_t type = 0;           // byte 5, 0xA1
    std::uint8_t command = 0;
    std::uint8_t status = 0;
    std::uint8_t parameter = 0;
    std::uint32_t totalLength = 0;   // 24 bits

    // Writes bytes 0-11 (len >= 12).
    void Write(std::uint8_t* p) const;
    // false when the packet is shorter than 12 bytes.
    static bool Read(const std::uint8_t* p, std::size_t len, DvrPacketHeader* out);
};

namespace dvr {

enum Command : std::uint8_t {
    kLogin = 1,
    kLoginReply = 2,
    kStreamStart = 3,
    kStreamStop = 4,
    kPtzInfoRequest = 6,
    kPtzProtocol = 7,
    kPtzControl = 9,
    kPtzReply = 10,
    kFileRequest = 15,
    kFileDone = 16,
    kFileAnnounce = 17,
    kChunkRequest = 18,
    kChunkData = 19,
    kSystemCommand = 26,
    kSetupResult = 27,
    kSystemInfoRequest = 28,
    kSystemInfo = 29,
    kSearchRequest = 32,  // also a search reply
    kSearchReply = 33,
    kChannelStatusRequest = 34,  // from the recorder: channel presence
    kChannelPresence = 34,
    kChannelStatus = 35,
    kAlarmOut = 39,
    kKeyFrameRequest = 40,
    kLiveData = 41,  // from the client: talk audio
    kTalkAudio = 41,
    kClockRequest = 42,
    kRecorderClock = 43,
    kCameraNamesRequest = 46,
    kCameraNames = 47,
    kAudioChannel = 48,
    kDisconnect = 60,
    kLiveAudioOn = 61,
    kLiveAudioOff = 62,
    kTalkOn = 63,
    kTalkOff = 64,
    kBatchFirst = 66,
    kPlaybackFrame = 67,
    kSetupInfoRequest = 71,
    kChoiceListRequest = 80,  // from the recorder: choice lists skipped
    kChoiceListsSkipped = 80,
    kChoiceList = 81,
    kSetupInfoReply = 82,
    kBatchSecond = 102,
    kSearchData = 103,
    kChannelMapRequest = 115,  // from the recorder: identity channel map
    kIdentityChannelMap = 115,
    kChannelMap = 116,
    kStreamControl = 135,
    kStartResult = 138,
    kChangeResult = 139,
    kControlResult = 140,
    kPlaybackSetting = 141,
    kPlaybackRequest = 149,
    kChannelTypes = 153,  // request and reply
    kCameraNamePicture = 155,
    kCameraName = 156,  // request; from the recorder: its result
};

using Packet = std::vector<std::uint8_t>;

constexpr std::size_t kMaxLoginText = 255;
constexpr std::size_t kMaxChunkData = 32768;
constexpr std::size_t kCameraNameField = 50;
constexpr std::size_t kMaxPicturePixels = 5124;
constexpr int kMaxBatchFirst = 49;
constexpr int kMaxBatchSecond = 98;
constexpr std::uint32_t kUploadFileCode = 81;

// A zeroed request of total bytes with bytes 6, 8 and 9-11 filled.
Packet NewRequest(std::uint8_t command, std::size_t total, std::uint8_t parameter = 0);
// Bit of a channel in a 16-bit mask; 0 outside 0-15.
std::uint16_t ChannelBit(int channel);
// Longest prefix of at most max bytes that does not split a UTF-8 sequence;
// texts of at most max bytes stay as they are.
std::string_view CutUtf8(std::string_view text, std::size_t max);

// ---- requests ------------------------------------------------------------

// ID and password of at most 255 bytes each; longer ones are refused.
Packet Login(std::string_view id, std::string_view password);
Packet StreamStart(std::uint16_t channelMask, std::uint8_t frameRate, std::uint8_t secondStream);
Packet StreamStop(std::uint16_t channelMask, bool ipCameraInputs);
Packet PtzInfoRequest(std::uint8_t channel);
Packet PtzControl(std::uint8_t channel, std::uint8_t action, std::uint8_t value, std::uint8_t speed);
// name: at most 255 bytes, sent with a terminating zero.
Packet FileRequest(std::uint32_t fileCode, std::string_view name, std::uint32_t value);
Packet FileDone(std::uint32_t fileCode);
Packet FileAnnounce(std::uint32_t fileSize, std::uint16_t checksum);
Packet ChunkRequest(std::uint32_t fileCode, std::uint32_t offset, std::uint32_t length, std::uint8_t flag);
// At most 32,768 data bytes.
Packet ChunkData(std::uint32_t fileCode, std::uint32_t offset, const std::uint8_t* data, std::size_t len);
// value 255: none.
Packet SystemCommand(std::uint8_t code, std::uint8_t value);
Packet SystemInfoRequest();

struct SearchRequestFields {
    std::uint8_t requestId = 0;  // [8]
    std::uint32_t value = 0;     // [12-15]
    std::uint8_t b16 = 0, b17 = 0, b18 = 0, b19 = 0;
    std::int32_t v20 = 0, v24 = 0, v28 = 0, v32 = 0;
};
Packet SearchRequest(const SearchRequestFields& f);

Packet ChannelStatusRequest();
Packet AlarmOut(std::uint8_t output, std::uint8_t state);
Packet KeyFrameRequest(std::uint8_t channel);
// Device class 2: 40-byte header (12 zero pad bytes more for audio mode 4);
// other classes: 32-byte header. The audio is copied as given.
Packet TalkAudio(bool deviceClass2, int audioMode, const std::uint8_t* audio, std::size_t len);
Packet ClockRequest();
Packet CameraNamesRequest(std::uint8_t parameter);
Packet AudioChannel(std::int32_t value);
Packet Disconnect();
Packet LiveAudioOn(std::uint8_t channelByte);
Packet LiveAudioOff(std::uint16_t channelMask);
Packet TalkOn();
Packet TalkOff();

// 16-byte record of the first batch form, as the search windows keep it.
struct BatchRecord {
    std::int32_t tag = 0;
    std::uint32_t lengthAndKind = 0;  // length in the upper 24 bits, kind in the low 8
    std::uint64_t position = 0;
};
// 24-byte record of the second form.
struct BatchPiece {
    std::int32_t tag = 0;
    std::uint8_t kind = 0;
    std::uint32_t length = 0;  // 24 bits
    std::uint64_t position = 0;
    std::uint32_t offset = 0;  // of the piece within the requested range
    std::uint32_t whole = 0;   // the requested length
};
// kind goes into byte 8 when 100 or less. At most 49 / 98 records.
Packet BatchFirst(int kind, const std::vector<BatchRecord>& records);
Packet BatchSecond(int kind, const std::vector<BatchPiece>& pieces);

Packet SetupInfoRequest(std::uint8_t value);
Packet ChoiceListRequest(std::uint8_t listNumber);
Packet ChannelMapRequest();
Packet StreamControl(std::uint16_t channelMask, std::uint16_t frameRate, std::uint8_t profile,
                     bool announce, bool ipCameraInputs);
Packet PlaybackSetting(std::int32_t value);
// Arguments as the playback window passes them; sourcePeer is its current
// source (0 for the local folder).
Packet PlaybackRequest(std::uint16_t a, std::int32_t b, std::int32_t c, std::uint16_t d,
                       std::uint8_t e, std::uint8_t f, std::uint16_t sourcePeer);
Packet ChannelTypesRequest();
// text: the character, at most 3 bytes; pixels: 3 bytes each, at most 5,124.
Packet CameraNamePicture(std::uint8_t width, std::uint8_t height, std::string_view text,
                         const std::uint8_t* pixels, std::size_t len);
// UTF-8 name, cut to 50 bytes at a character boundary.
Packet CameraName(std::uint8_t camera, std::string_view name);

// ---- replies -------------------------------------------------------------

// Field reads at an offset; what lies outside the packet reads as 0.
class PacketReader {
public:
    PacketReader(const std::uint8_t* p, std::size_t len) : p_(p), len_(p ? len : 0) {}
    std::size_t size() const { return len_; }
    bool Has(std::size_t off, std::size_t n) const { return off <= len_ && n <= len_ - off; }
    std::uint8_t U8(std::size_t off) const { return Has(off, 1) ? p_[off] : 0; }
    std::int8_t I8(std::size_t off) const { return std::int8_t(U8(off)); }
    std::uint16_t U16(std::size_t off) const;
    std::uint32_t U24(std::size_t off) const;
    std::uint32_t U32(std::size_t off) const;
    std::int32_t I32(std::size_t off) const { return std::int32_t(U32(off)); }
    // n bytes from off, cut at the packet's end.
    std::string_view Bytes(std::size_t off, std::size_t n) const;
    // Bytes up to the first zero within n bytes from off (cut at the end).
    std::string Text(std::size_t off, std::size_t n) const;

private:
    const std::uint8_t* p_;
    std::size_t len_;
};

// Each reader takes the whole packet as the engine delivered it and returns
// false when it is shorter than its fixed part.

struct LoginReply {
    std::uint8_t status = 0;  // 0 accepted
    std::int8_t rights = 0;   // [20]
    bool hasMasks = false;    // 22 bytes or more
    std::uint16_t liveMask = 0, ptzMask = 0, audioMask1 = 0, audioMask2 = 0;
};
bool ReadLoginReply(const std::uint8_t* p, std::size_t len, LoginReply* out);

struct PtzProtocolReply {
    std::uint8_t channel = 0;
    std::string name;  // cut to its length field (0 outside 0-127) and the packet
};
bool ReadPtzProtocol(const std::uint8_t* p, std::size_t len, PtzProtocolReply* out);

struct PtzReply {
    std::uint8_t channel = 0, action = 0;
    std::int8_t value = 0;
};
bool ReadPtzReply(const std::uint8_t* p, std::size_t len, PtzReply* out);

struct FileReply {  // file done (16), file announce (17), chunk request (18), chunk data (19)
    std::uint8_t status = 0, flag = 0;
    std::uint32_t fileCode = 0;
    std::uint32_t sizeOrOffset = 0;  // 17: size; 18, 19: offset
    std::uint32_t length = 0;        // 18: requested length
    const std::uint8_t* data = nullptr;  // 19: from byte 20
    std::size_t dataLength = 0;
};
bool ReadFileReply(const std::uint8_t* p, std::size_t len, FileReply* out);

struct SystemInfoReply {
    std::uint8_t modelId = 0;   // [12]
    std::uint8_t modelId73 = 0; // [73]
    std::int8_t cameraCount = 0;
    std::uint32_t codecVersion = 0;  // 24 bits
    std::uint8_t firmwareMajor = 0, firmwareMinor = 0;
    bool hasRelayCount = false;  // 38 bytes or more
    std::uint8_t relayCount = 0;
    std::uint8_t flags44 = 0, flags46 = 0, ipInputs70 = 0;
    bool hasAudio = false;  // 100 bytes or more
    std::uint8_t audioCount = 0, audioMode = 0;
    std::uint8_t firstBytes[104] = {};  // zero beyond the packet
};
bool ReadSystemInfo(const std::uint8_t* p, std::size_t len, SystemInfoReply* out);

struct ChannelStatusReply {
    std::uint8_t status = 0, completes = 0;
    std::uint16_t eventGate = 0, motion = 0, sensor = 0, relays = 0, cameraOn = 0, video = 0,
                  covert = 0, hidden = 0;
    bool hasAudio = false;  // longer than 32 bytes
    std::uint16_t audio = 0;
    std::uint8_t ipInputsOn = 0, streamProfile = 0;
};
bool ReadChannelStatus(const std::uint8_t* p, std::size_t len, ChannelStatusReply* out);

struct ClockReply {
    std::int32_t date = 0, time = 0;  // YYYYMMDD, HHMMSS
};
bool ReadRecorderClock(const std::uint8_t* p, std::size_t len, ClockReply* out);

struct CameraNamesReply {
    std::uint8_t parameter = 0;
    std::vector<std::string> names;  // one per whole 16-byte entry, 15 bytes at most
};
bool ReadCameraNames(const std::uint8_t* p, std::size_t len, CameraNamesReply* out);

struct ChoiceListReply {
    std::uint8_t listNumber = 0;
    std::vector<std::string> entries;  // those that fit the packet
};
bool ReadChoiceList(const std::uint8_t* p, std::size_t len, ChoiceListReply* out);

struct SetupInfoReply {
    bool qualityTable = false;  // [8] = 1
    std::uint16_t quality[15] = {};
    std::uint8_t limit = 0;        // [21]
    std::uint8_t disk[208] = {};   // disk status: the first 208 bytes, zero beyond
};
bool ReadSetupInfo(const std::uint8_t* p, std::size_t len, SetupInfoReply* out);

struct RoutedReply {  // 32, 33, 67, 103
    std::uint8_t target = 0;      // [8]: requester id or tile number
    std::uint32_t requestId = 0;  // [12-15] (103)
    const std::uint8_t* data = nullptr;  // 103: from byte 36
    std::size_t dataLength = 0;
};
bool ReadRoutedReply(const std::uint8_t* p, std::size_t len, RoutedReply* out);

// One fragment of a search reply (32/33: 28-byte head) or of a batch read's
// region (103: 36-byte head). The fragment's length comes from the packet's
// own total (bytes 9-11); a total below the head or beyond the delivered
// bytes makes the packet unreadable.
struct ReplyFragment {
    std::uint8_t command = 0;
    std::uint8_t status = 0;      // [7], 0 = data follows
    std::uint8_t requester = 0;   // [8]
    std::uint32_t part = 0;       // 32/33: [12-15]
    std::uint8_t kind = 0;        // 32/33: [16]
    std::uint8_t channel = 0;     // 32/33: [17]
    std::uint32_t requestId = 0;  // 103: [12-15]
    std::uint32_t total = 0;      // whole payload: 32/33 [20-23], 103 [32-35]
    std::uint32_t offset = 0;     // of this fragment: 32/33 [24-27], 103 [28-31]
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
};
constexpr std::size_t kSearchReplyHead = 28;
constexpr std::size_t kSearchDataHead = 36;
bool ReadSearchFragment(const std::uint8_t* p, std::size_t len, ReplyFragment* out);
bool ReadDataFragment(const std::uint8_t* p, std::size_t len, ReplyFragment* out);

// The reassembly every receiver of command-32/33 and command-103 replies
// keeps with its own buffer. The buffer grows with what the reply announces
// but never past its capacity; a fragment is placed only when it lies inside
// the capacity (and, unless raiseTotal, inside the announced total), and a
// fragment that announces another total than the reply's first is dropped.
class ReplyAssembly {
public:
    struct Options {
        // An end beyond the announced total completes the reply and raises
        // the total to that end.
        bool raiseTotal = false;
        // The reply completes only once as many bytes as the total were
        // received (fragments counted), not at the first fragment that
        // ends at the total.
        bool countBytes = false;
        // A status reply's bytes are kept; its own end becomes the length.
        bool statusBytes = false;
        // A total of 1 counts as 0 bytes.
        bool oneIsEmpty = false;
    };
    enum Result { kPending, kComplete, kStatus, kDropped };

    explicit ReplyAssembly(std::size_t capacity) : capacity_(capacity) {}
    ReplyAssembly(std::size_t capacity, Options options) : capacity_(capacity), options_(options) {}

    // Places one fragment. kComplete / kStatus: the reply is whole and the
    // next fragment begins a new reply.
    Result Add(const ReplyFragment& f);
    // Forgets a reply in progress (a new request was sent).
    void Reset();

    const std::uint8_t* Data() const { return buffer_.data(); }
    // Payload bytes of the last completed reply.
    std::size_t Length() const { return length_; }
    std::size_t Capacity() const { return capacity_; }
    std::size_t Allocated() const { return buffer_.capacity(); }
    std::uint8_t Status() const { return status_; }

private:
    bool reserve(std::size_t n);

    std::size_t capacity_;
    Options options_;
    std::vector<std::uint8_t> buffer_;
    bool open_ = false;            // a reply is in progress
    std::uint32_t total_ = 0;
    std::size_t received_ = 0;
    std::size_t length_ = 0;
    std::uint8_t status_ = 0;
};

// Channel map (116): bytes from 12, at most 16.
bool ReadChannelMap(const std::uint8_t* p, std::size_t len, std::vector<std::uint8_t>* out);
// Channel types (153): count [12] cut to the type bytes present from 16.
bool ReadChannelTypes(const std::uint8_t* p, std::size_t len, std::vector<std::uint8_t>* out);
// Remote-setup result (27): [12].
bool ReadSetupResult(const std::uint8_t* p, std::size_t len, std::uint8_t* result);

} // namespace dvr
