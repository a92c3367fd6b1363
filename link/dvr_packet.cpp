/*
 * Builds the request packets for a recorder and takes its replies apart. Each builder gets a
 * zeroed buffer with a finished header from NewRequest and fills in its payload, so unset bytes go
 * out as zero; builders that check their input return an empty packet when it does not fit. The
 * readers test a minimum length first and then fetch fields by offset through PacketReader.
 * Replies that come in pieces pass through a fragment reader, whose ReplyFragment is what
 * ReplyAssembly::Add joins into one buffer. Several replies hold pointers into the packet, which
 * must outlive them.
 */
#include "link/dvr_packet.h"

#include <algorithm>
#include <cstring>

namespace {

// Shifts instead of a memory copy make the order low byte first on every host: 0x1234 is stored as
// 0x34, 0x12. put32 and put64 follow the same rule.
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

} // namespace

// Two byte orders share this header: engineLength goes high byte first, totalLength low byte first
// in three bytes. A total of 300 (0x12C) becomes 0x2C, 0x01, 0x00; bits above the 24th are
// dropped. The target needs room for 12 bytes.
void DvrPacketHeader::Write(std::uint8_t* p) const {
    p[0] = std::uint8_t(engineLength >> 24);
    p[1] = std::uint8_t(engineLength >> 16);
    p[2] = std::uint8_t(engineLength >> 8);
    p[3] = std::uint8_t(engineLength);
    p[4] = zero;
    p[5] = type;
    p[6] = command;
    p[7] = status;
    p[8] = parameter;
    p[9] = std::uint8_t(totalLength);
    p[10] = std::uint8_t(totalLength >> 8);
    p[11] = std::uint8_t(totalLength >> 16);
}

// On false, out is left untouched. totalLength is taken as it stands and not compared with len.
bool DvrPacketHeader::Read(const std::uint8_t* p, std::size_t len, DvrPacketHeader* out) {
    if (!p || !out || len < kDvrHeaderSize)
        return false;
    out->engineLength = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                        (std::uint32_t(p[2]) << 8) | p[3];
    out->zero = p[4];
    out->type = p[5];
    out->command = p[6];
    out->status = p[7];
    out->parameter = p[8];
    out->totalLength = std::uint32_t(p[9]) | (std::uint32_t(p[10]) << 8) | (std::uint32_t(p[11]) << 16);
    return true;
}

namespace dvr {

// A total below the header size is raised to it, so the header write always has room. The total
// counts the header as well as the payload.
Packet NewRequest(std::uint8_t command, std::size_t total, std::uint8_t parameter) {
    Packet p(std::max(total, kDvrHeaderSize), 0);
    DvrPacketHeader h;
    h.command = command;
    h.parameter = parameter;
    h.totalLength = std::uint32_t(p.size());
    // This also writes engineLength, zero and type into bytes 0-5, which are cleared right after;
    // what remains is command, status, parameter and total length.
    h.Write(p.data());
    // Bytes 0-5 are the engine's.
    std::fill(p.begin(), p.begin() + 6, 0);
    return p;
}

// The range test comes first because shifting by a negative or too large count is undefined.
// Channel 3 gives 0x0008; channels below 0 or above 15 give 0, which selects nothing in a mask.
std::uint16_t ChannelBit(int channel) {
    return channel >= 0 && channel < 16 ? std::uint16_t(1u << channel) : 0;
}

// Returns a view into text, so the caller's string must stay alive. With the three bytes 61 C3 A9
// and max 2, text[2] is a continuation byte, n drops to 1, and only the first letter remains
// instead of half a character.
std::string_view CutUtf8(std::string_view text, std::size_t max) {
    if (text.size() <= max)
        return text;
    std::size_t n = max;
    // Step back over continuation bytes to the start of the cut character.
    while (n > 0 && (std::uint8_t(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

// Both lengths travel in single bytes and the texts follow back to back without terminators. An id
// of 5 and a password of 4 bytes give 24 bytes, with the id at 15 and the password at 20. Text
// over the limit is refused, not shortened.
Packet Login(std::string_view id, std::string_view password) {
    if (id.size() > kMaxLoginText || password.size() > kMaxLoginText)
        return {};
    Packet p = NewRequest(kLogin, 15 + id.size() + password.size(), 1);
    p[12] = 0;
    p[13] = std::uint8_t(id.size());
    p[14] = std::uint8_t(password.size());
    std::memcpy(p.data() + 15, id.data(), id.size());
    std::memcpy(p.data() + 15 + id.size(), password.data(), password.size());
    return p;
}

Packet StreamStart(std::uint16_t channelMask, std::uint8_t frameRate, std::uint8_t secondStream) {
    Packet p = NewRequest(kStreamStart, 16);
    put16(&p[12], channelMask);
    p[14] = frameRate;
    p[15] = secondStream;
    return p;
}

Packet StreamStop(std::uint16_t channelMask, bool ipCameraInputs) {
    Packet p = NewRequest(kStreamStop, 16);
    put16(&p[12], channelMask);
    p[14] = ipCameraInputs ? 1 : 0;
    return p;
}

Packet PtzInfoRequest(std::uint8_t channel) {
    Packet p = NewRequest(kPtzInfoRequest, 13);
    p[12] = channel;
    return p;
}

// The single speed is repeated in bytes 15 to 17.
Packet PtzControl(std::uint8_t channel, std::uint8_t action, std::uint8_t value, std::uint8_t speed) {
    Packet p = NewRequest(kPtzControl, 18);
    p[12] = channel;
    p[13] = action;
    p[14] = value;
    p[15] = p[16] = p[17] = speed;
    return p;
}

// The name length has one byte, hence the limit of 255. The size is 21 bytes up to the name, the
// name and one terminating zero: a name of 8 gives 30 bytes, with the zero at byte 29.
Packet FileRequest(std::uint32_t fileCode, std::string_view name, std::uint32_t value) {
    if (name.size() > 255)
        return {};
    Packet p = NewRequest(kFileRequest, 22 + name.size());
    put32(&p[12], fileCode);
    put32(&p[16], value);
    p[20] = std::uint8_t(name.size());
    std::memcpy(p.data() + 21, name.data(), name.size());  // the zero behind it is already there
    return p;
}

Packet FileDone(std::uint32_t fileCode) {
    Packet p = NewRequest(kFileDone, 17);
    put32(&p[12], fileCode);
    p[16] = 1;
    return p;
}

// The file code is fixed to kUploadFileCode, so chunks belonging to this announcement have to be
// matched by that code.
Packet FileAnnounce(std::uint32_t fileSize, std::uint16_t checksum) {
    Packet p = NewRequest(kFileAnnounce, 22);
    put32(&p[12], kUploadFileCode);
    put32(&p[16], fileSize);
    put16(&p[20], checksum);
    return p;
}

// The flag has no payload byte of its own; it travels as the header's parameter.
Packet ChunkRequest(std::uint32_t fileCode, std::uint32_t offset, std::uint32_t length, std::uint8_t flag) {
    Packet p = NewRequest(kChunkRequest, 24, flag);
    put32(&p[12], fileCode);
    put32(&p[16], offset);
    put32(&p[20], length);
    return p;
}

// An empty chunk is valid, even with a null data pointer, and gives a bare 20-byte packet. Null
// data with a length, or more than kMaxChunkData bytes, gives an empty packet.
Packet ChunkData(std::uint32_t fileCode, std::uint32_t offset, const std::uint8_t* data, std::size_t len) {
    if (len > kMaxChunkData || (len && !data))
        return {};
    Packet p = NewRequest(kChunkData, 20 + len);
    put32(&p[12], fileCode);
    put32(&p[16], offset);
    if (len)
        std::memcpy(p.data() + 20, data, len);
    return p;
}

// 255 means "no value" and can therefore not be sent as one. Byte 13 tells the cases apart: a
// value of 0 goes out as 1, 0, while no value leaves both bytes 0.
Packet SystemCommand(std::uint8_t code, std::uint8_t value) {
    Packet p = NewRequest(kSystemCommand, 16);
    p[12] = code;
    if (value != 255) {
        p[13] = 1;
        p[14] = value;
    }
    return p;
}

Packet SystemInfoRequest() {
    Packet p = NewRequest(kSystemInfoRequest, 16);
    p[14] = 3;
    p[15] = 35;
    return p;
}

// The request id travels in the header's parameter byte. The signed fields are cast to unsigned,
// which keeps their bits: -1 is sent as four 0xFF bytes.
Packet SearchRequest(const SearchRequestFields& f) {
    Packet p = NewRequest(kSearchRequest, 36, f.requestId);
    put32(&p[12], f.value);
    p[16] = f.b16;
    p[17] = f.b17;
    p[18] = f.b18;
    p[19] = f.b19;
    put32(&p[20], std::uint32_t(f.v20));
    put32(&p[24], std::uint32_t(f.v24));
    put32(&p[28], std::uint32_t(f.v28));
    put32(&p[32], std::uint32_t(f.v32));
    return p;
}

Packet ChannelStatusRequest() { return NewRequest(kChannelStatusRequest, 12, 1); }

Packet AlarmOut(std::uint8_t output, std::uint8_t state) {
    Packet p = NewRequest(kAlarmOut, 14);
    p[12] = output;
    p[13] = state;
    return p;
}

Packet KeyFrameRequest(std::uint8_t channel) {
    Packet p = NewRequest(kKeyFrameRequest, 13);
    p[12] = channel;
    return p;
}

// The length word at byte 16 depends on the device class: for class 2 it counts the padding and
// the audio, otherwise the whole packet. With 160 audio bytes, class 2 in mode 4 gives 40 + 12 +
// 160 = 212 bytes and a length word of 172; the other class gives 32 + 160 = 192 for both.
Packet TalkAudio(bool deviceClass2, int audioMode, const std::uint8_t* audio, std::size_t len) {
    if (len < 1 || !audio)
        return {};
    const std::size_t head = deviceClass2 ? 40 : 32;
    const std::size_t pad = deviceClass2 && audioMode == 4 ? 12 : 0;
    const std::size_t total = head + pad + len;
    // The limit applies to the whole packet, so the largest audio block shrinks with the head and
    // the padding.
    if (total > 65536)
        return {};
    Packet p = NewRequest(kTalkAudio, total);
    if (deviceClass2) {
        p[12] = 0x50;
        put32(&p[16], std::uint32_t(pad + len));
    } else {
        p[12] = 0x12;
        put32(&p[16], std::uint32_t(total));
    }
    // The 12 padding bytes, where present, lie between head and audio and keep the zeros of the
    // new buffer.
    std::memcpy(p.data() + head + pad, audio, len);
    return p;
}

Packet ClockRequest() { return NewRequest(kClockRequest, 12); }
Packet CameraNamesRequest(std::uint8_t parameter) { return NewRequest(kCameraNamesRequest, 12, parameter); }

Packet AudioChannel(std::int32_t value) {
    Packet p = NewRequest(kAudioChannel, 16);
    put32(&p[12], std::uint32_t(value));
    return p;
}

Packet Disconnect() { return NewRequest(kDisconnect, 16); }

Packet LiveAudioOn(std::uint8_t channelByte) {
    Packet p = NewRequest(kLiveAudioOn, 16);
    p[12] = channelByte;
    return p;
}

Packet LiveAudioOff(std::uint16_t channelMask) {
    Packet p = NewRequest(kLiveAudioOff, 14);
    put16(&p[12], channelMask);
    return p;
}

Packet TalkOn() { return NewRequest(kTalkOn, 12); }
Packet TalkOff() { return NewRequest(kTalkOff, 12); }

// Each record takes 16 bytes behind the header, so two records make 44 bytes; an empty list gives
// the bare header. A kind outside 0 to 100 is sent as 0, while a list that is too long is refused
// whole.
Packet BatchFirst(int kind, const std::vector<BatchRecord>& records) {
    if (records.size() > std::size_t(kMaxBatchFirst))
        return {};
    Packet p = NewRequest(kBatchFirst, 12 + 16 * records.size(),
                          kind >= 0 && kind <= 100 ? std::uint8_t(kind) : 0);
    std::uint8_t* q = p.data() + 12;
    for (const BatchRecord& r : records) {
        put32(q, std::uint32_t(r.tag));
        put32(q + 4, r.lengthAndKind);
        put64(q + 8, r.position);
        q += 16;
    }
    return p;
}

// Records are 24 bytes here, and kind and length share one 32-bit slot: kind in its first byte,
// then the low 24 bits of the length. Higher length bits are not sent. Kind and list limits work
// as in BatchFirst.
Packet BatchSecond(int kind, const std::vector<BatchPiece>& pieces) {
    if (pieces.size() > std::size_t(kMaxBatchSecond))
        return {};
    Packet p = NewRequest(kBatchSecond, 12 + 24 * pieces.size(),
                          kind >= 0 && kind <= 100 ? std::uint8_t(kind) : 0);
    std::uint8_t* q = p.data() + 12;
    for (const BatchPiece& r : pieces) {
        put32(q, std::uint32_t(r.tag));
        q[4] = r.kind;
        q[5] = std::uint8_t(r.length);
        q[6] = std::uint8_t(r.length >> 8);
        q[7] = std::uint8_t(r.length >> 16);
        put64(q + 8, r.position);
        put32(q + 16, r.offset);
        put32(q + 20, r.whole);
        q += 24;
    }
    return p;
}

Packet SetupInfoRequest(std::uint8_t value) {
    Packet p = NewRequest(kSetupInfoRequest, 14, value);
    p[12] = 1;
    p[13] = 0;
    return p;
}

Packet ChoiceListRequest(std::uint8_t listNumber) {
    Packet p = NewRequest(kChoiceListRequest, 13);
    p[12] = listNumber;
    return p;
}

Packet ChannelMapRequest() { return NewRequest(kChannelMapRequest, 12); }

// The frame rate has 16 bits here, against 8 in StreamStart, which moves the fields behind it.
Packet StreamControl(std::uint16_t channelMask, std::uint16_t frameRate, std::uint8_t profile,
                     bool announce, bool ipCameraInputs) {
    Packet p = NewRequest(kStreamControl, 20);
    put16(&p[12], channelMask);
    put16(&p[14], frameRate);
    p[16] = profile;
    p[17] = announce ? 1 : 0;
    p[18] = ipCameraInputs ? 1 : 0;
    return p;
}

Packet PlaybackSetting(std::int32_t value) {
    Packet p = NewRequest(kPlaybackSetting, 20);
    put32(&p[12], std::uint32_t(value));
    return p;
}

// Byte 12 is derived from d: 0 when d is 2, otherwise 2. Bytes 17, 28 and 29 are left at zero.
Packet PlaybackRequest(std::uint16_t a, std::int32_t b, std::int32_t c, std::uint16_t d,
                       std::uint8_t e, std::uint8_t f, std::uint16_t sourcePeer) {
    Packet p = NewRequest(kPlaybackRequest, 32);
    p[12] = d == 2 ? 0 : 2;
    p[13] = f;
    put16(&p[14], d);
    p[16] = e;
    put16(&p[18], a);
    put32(&p[20], std::uint32_t(b));
    put32(&p[24], std::uint32_t(c));
    put16(&p[30], sourcePeer);
    return p;
}

Packet ChannelTypesRequest() { return NewRequest(kChannelTypes, 12); }

// The text field covers bytes 16 to 19, so at most 3 characters leave its last byte zero before
// the pixel count at 20. A picture without pixels is allowed and ends at byte 24.
Packet CameraNamePicture(std::uint8_t width, std::uint8_t height, std::string_view text,
                         const std::uint8_t* pixels, std::size_t len) {
    if (text.size() > 3 || len > kMaxPicturePixels || (len && !pixels))
        return {};
    Packet p = NewRequest(kCameraNamePicture, 24 + len);
    p[13] = width;
    p[14] = height;
    p[15] = 1;
    std::memcpy(p.data() + 16, text.data(), text.size());  // zero-terminated by the zeroed buffer
    put32(&p[20], std::uint32_t(len));
    if (len)
        std::memcpy(p.data() + 24, pixels, len);
    return p;
}

// The packet keeps its 66 bytes whatever the name's length. The name starts at byte 16, so
// kCameraNameField must not exceed 50 or the copy would run past the buffer. Byte 13 holds the
// length in bytes after the cut, not the number of characters.
Packet CameraName(std::uint8_t camera, std::string_view name) {
    std::string_view cut = CutUtf8(name, kCameraNameField);
    Packet p = NewRequest(kCameraName, 66);
    p[12] = camera;
    p[13] = std::uint8_t(cut.size());
    p[14] = 1;
    std::memcpy(p.data() + 16, cut.data(), cut.size());
    return p;
}

// ---- replies -------------------------------------------------------------

std::uint16_t PacketReader::U16(std::size_t off) const {
    // Has covers the full width of the field, so one that is cut off by the packet's end reads as
    // 0 rather than as a partial value. U24 and U32 do the same.
    return Has(off, 2) ? std::uint16_t(p_[off] | (p_[off + 1] << 8)) : 0;
}

std::uint32_t PacketReader::U24(std::size_t off) const {
    return Has(off, 3) ? std::uint32_t(p_[off]) | (std::uint32_t(p_[off + 1]) << 8) |
                             (std::uint32_t(p_[off + 2]) << 16)
                       : 0;
}

std::uint32_t PacketReader::U32(std::size_t off) const {
    return Has(off, 4) ? std::uint32_t(p_[off]) | (std::uint32_t(p_[off + 1]) << 8) |
                             (std::uint32_t(p_[off + 2]) << 16) | (std::uint32_t(p_[off + 3]) << 24)
                       : 0;
}

// Clips instead of failing: 10 bytes asked at offset 8 of a 12-byte packet give 4. Testing off
// first keeps len_ - off from wrapping. The view points into the packet.
std::string_view PacketReader::Bytes(std::size_t off, std::size_t n) const {
    if (off >= len_)
        return {};
    n = std::min(n, len_ - off);
    return {reinterpret_cast<const char*>(p_ + off), n};
}

// Returns a copy that ends at the first zero byte, or after the clipped n bytes when there is
// none.
std::string PacketReader::Text(std::size_t off, std::size_t n) const {
    std::string_view b = Bytes(off, n);
    std::size_t z = b.find('\0');
    return std::string(z == std::string_view::npos ? b : b.substr(0, z));
}

namespace {
bool fixed(const std::uint8_t* p, std::size_t len, std::size_t need) { return p && len >= need; }
}

// out is reset before filling, so nothing from an earlier reply survives when the masks are
// absent.
bool ReadLoginReply(const std::uint8_t* p, std::size_t len, LoginReply* out) {
    if (!out || !fixed(p, len, kDvrHeaderSize))
        return false;
    PacketReader r(p, len);
    *out = LoginReply{};
    out->status = r.U8(7);
    out->rights = r.I8(20);
    out->hasMasks = len >= 22;
    if (out->hasMasks) {
        out->liveMask = r.U16(22);
        out->ptzMask = r.U16(24);
        out->audioMask1 = r.U16(26);
        out->audioMask2 = r.U16(28);
    }
    return true;
}

// A name length above 127 counts as no name. A length that reaches past the packet's end is
// clipped by Bytes, so the name comes out shorter and the call still succeeds.
bool ReadPtzProtocol(const std::uint8_t* p, std::size_t len, PtzProtocolReply* out) {
    if (!out || !fixed(p, len, 14))
        return false;
    PacketReader r(p, len);
    out->channel = r.U8(12);
    std::uint8_t n = r.U8(13);
    if (n > 127)
        n = 0;
    out->name = std::string(r.Bytes(14, n));
    return true;
}

bool ReadPtzReply(const std::uint8_t* p, std::size_t len, PtzReply* out) {
    if (!out || !fixed(p, len, 15))
        return false;
    PacketReader r(p, len);
    out->channel = r.U8(12);
    out->action = r.U8(13);
    out->value = r.I8(14);
    return true;
}

// The command byte selects the layout behind the file code, and the word at 16 is a size in an
// announcement but an offset in the chunk packets. When the length for that layout is missing, the
// call returns false with status, flag and file code already stored, so out must not be used then.
bool ReadFileReply(const std::uint8_t* p, std::size_t len, FileReply* out) {
    if (!out || !fixed(p, len, 16))
        return false;
    PacketReader r(p, len);
    *out = FileReply{};
    out->status = r.U8(7);
    out->flag = r.U8(8);
    out->fileCode = r.U32(12);
    switch (p[6]) {
    case kFileAnnounce:
        if (len < 20)
            return false;
        out->sizeOrOffset = r.U32(16);
        break;
    case kChunkRequest:
        if (len < 24)
            return false;
        out->sizeOrOffset = r.U32(16);
        out->length = r.U32(20);
        break;
    case kChunkData:
        if (len < 20)
            return false;
        out->sizeOrOffset = r.U32(16);
        // Points into the packet without copying. Everything up to len counts as data: a packet of
        // 1,044 bytes carries 1,024.
        out->data = p + 20;
        out->dataLength = len - 20;
        break;
    default:
        break;
    }
    return true;
}

bool ReadSystemInfo(const std::uint8_t* p, std::size_t len, SystemInfoReply* out) {
    if (!out || !fixed(p, len, 15))
        return false;
    PacketReader r(p, len);
    *out = SystemInfoReply{};
    out->modelId = r.U8(12);
    out->modelId73 = r.U8(73);
    out->cameraCount = r.I8(14);
    out->codecVersion = r.U24(32);
    out->firmwareMajor = r.U8(41);
    out->firmwareMinor = r.U8(42);
    out->hasRelayCount = len >= 38;
    out->relayCount = r.U8(43);
    out->flags44 = r.U8(44);
    out->flags46 = r.U8(46);
    out->ipInputs70 = r.U8(70);
    out->hasAudio = len >= 100;
    if (out->hasAudio) {
        out->audioCount = r.U8(98);
        out->audioMode = r.U8(99);
    }
    // Bytes clips to the packet, so a short reply fills only the front of firstBytes and the copy
    // cannot read past the end.
    std::string_view first = r.Bytes(0, sizeof out->firstBytes);
    std::memcpy(out->firstBytes, first.data(), first.size());
    return true;
}

// A bare header is accepted: the words read through U16 are 0 wherever the packet ends before
// them.
bool ReadChannelStatus(const std::uint8_t* p, std::size_t len, ChannelStatusReply* out) {
    if (!out || !fixed(p, len, kDvrHeaderSize))
        return false;
    PacketReader r(p, len);
    *out = ChannelStatusReply{};
    out->status = r.U8(7);
    out->completes = r.U8(8);
    out->eventGate = r.U16(12);
    out->motion = r.U16(14);
    out->sensor = r.U16(16);
    out->relays = r.U16(22);
    out->cameraOn = r.U16(24);
    out->video = r.U16(26);
    out->covert = r.U16(28);
    out->hidden = r.U16(30);
    out->hasAudio = len > 32;
    out->audio = r.U16(32);
    out->ipInputsOn = r.U8(40);
    out->streamProfile = r.U8(42);
    return true;
}

// Both words must be present in full; their values are passed on without a range check.
bool ReadRecorderClock(const std::uint8_t* p, std::size_t len, ClockReply* out) {
    if (!out || !fixed(p, len, 20))
        return false;
    PacketReader r(p, len);
    out->date = r.I32(12);
    out->time = r.I32(16);
    return true;
}

// Empty names stay in the list, so an index keeps matching the entry's place in the packet. An
// incomplete last entry is ignored: 76 bytes hold (76 - 12) / 16 = 4 names, and 80 bytes still
// give 4.
bool ReadCameraNames(const std::uint8_t* p, std::size_t len, CameraNamesReply* out) {
    if (!out || !fixed(p, len, kDvrHeaderSize))
        return false;
    PacketReader r(p, len);
    out->parameter = r.U8(8);
    out->names.clear();
    // The 16th byte of each entry is not part of the name.
    for (std::size_t off = 12; r.Has(off, 16); off += 16)
        out->names.push_back(r.Text(off, 15));
    return true;
}

// Each entry is a length byte followed by its text. For a count of 2 and lengths 3 and 1, off runs
// from 14 to 18 to 20.
bool ReadChoiceList(const std::uint8_t* p, std::size_t len, ChoiceListReply* out) {
    if (!out || !fixed(p, len, 14))
        return false;
    PacketReader r(p, len);
    out->listNumber = r.U8(12);
    out->entries.clear();
    const int count = r.U8(13);
    std::size_t off = 14;
    for (int i = 0; i < count && r.Has(off, 1); ++i) {
        std::size_t n = r.U8(off);
        // An entry that would pass the packet's end stops the loop. The entries read so far are
        // kept and the call succeeds, so the list can be shorter than the announced count.
        if (!r.Has(off + 1, n))
            break;
        out->entries.emplace_back(r.Bytes(off + 1, n));
        off += 1 + n;
    }
    return true;
}

bool ReadSetupInfo(const std::uint8_t* p, std::size_t len, SetupInfoReply* out) {
    if (!out || !fixed(p, len, kDvrHeaderSize))
        return false;
    PacketReader r(p, len);
    *out = SetupInfoReply{};
    out->qualityTable = r.U8(8) == 1;
    // The 15 values stand 12 bytes apart: n = 0 is read at 28, n = 14 at 196.
    for (int n = 0; n < 15; ++n)
        out->quality[n] = r.U16(28 + 12 * std::size_t(n));
    out->limit = r.U8(21);
    // The copy starts at byte 0 with the header included, so offsets in disk equal packet offsets.
    std::string_view disk = r.Bytes(0, sizeof out->disk);
    std::memcpy(out->disk, disk.data(), disk.size());
    return true;
}

// Packets shorter than 36 bytes still succeed, but data and dataLength keep their initial values;
// check dataLength before using data.
bool ReadRoutedReply(const std::uint8_t* p, std::size_t len, RoutedReply* out) {
    if (!out || !fixed(p, len, kDvrHeaderSize))
        return false;
    PacketReader r(p, len);
    *out = RoutedReply{};
    out->target = r.U8(8);
    out->requestId = r.U32(12);
    if (len >= 36) {
        out->data = p + 36;
        out->dataLength = len - 36;
    }
    return true;
}

namespace {

// The payload is measured by the header's own total, not by len, so bytes behind that total are
// ignored: head 36, total 100 and len 120 give 64 data bytes. A total below head would make the
// subtraction wrap, and one above len would reach outside the packet; both are refused.
bool readFragmentHead(const std::uint8_t* p, std::size_t len, std::size_t head, ReplyFragment* out) {
    if (!out || !p || len < head)
        return false;
    const PacketReader r(p, len);
    const std::uint32_t total = r.U24(9);
    if (total < head || total > len)
        return false;
    *out = ReplyFragment{};
    out->command = r.U8(6);
    out->status = r.U8(7);
    out->requester = r.U8(8);
    out->data = p + head;
    out->length = total - head;
    return true;
}

} // namespace

// Total stands before offset in this head, at 20 and 24; ReadDataFragment has them the other way
// round, at 28 and 32.
bool ReadSearchFragment(const std::uint8_t* p, std::size_t len, ReplyFragment* out) {
    if (!readFragmentHead(p, len, kSearchReplyHead, out))
        return false;
    const PacketReader r(p, len);
    out->part = r.U32(12);
    out->kind = r.U8(16);
    out->channel = r.U8(17);
    out->total = r.U32(20);
    out->offset = r.U32(24);
    return true;
}

bool ReadDataFragment(const std::uint8_t* p, std::size_t len, ReplyFragment* out) {
    if (!readFragmentHead(p, len, kSearchDataHead, out))
        return false;
    const PacketReader r(p, len);
    out->requestId = r.U32(12);
    out->offset = r.U32(28);
    out->total = r.U32(32);
    return true;
}

// Leaves the buffer, status_ and length_ alone, so the memory is used again for the next reply.
void ReplyAssembly::Reset() {
    open_ = false;
    total_ = 0;
    received_ = 0;
}

// Makes the buffer at least n bytes long and never shortens it. With 4,096 bytes allocated and n =
// 5,000, room for 8,192 is reserved, or capacity_ if that is less, which keeps repeated growth by
// small fragments cheap.
bool ReplyAssembly::reserve(std::size_t n) {
    if (n > capacity_)
        return false;
    if (buffer_.capacity() < n)   // grows by doubling, never past the capacity
        buffer_.reserve(std::min(capacity_, std::max(n, 2 * buffer_.capacity())));
    if (buffer_.size() < n)
        buffer_.resize(n);
    return true;
}

// Takes one fragment and tells whether the reply is still pending, complete, ended by a status or
// whether the fragment was dropped. The first one opens the reply and sets its total; options_
// decides how later totals are judged and when the reply counts as whole.
ReplyAssembly::Result ReplyAssembly::Add(const ReplyFragment& f) {
    if (!f.data && f.length > 0)
        return kDropped;
    // Summed in 64 bits, since offset 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 bits and pass
    // the limits below.
    const std::uint64_t end = std::uint64_t(f.offset) + f.length;
    if (f.status != 0) {
        // No data for this part: whole at once.
        std::size_t kept = 0;
        // The bytes of a status fragment are kept only on request and if they fit; otherwise the
        // reported length is 0. Either way the reply in progress is given up.
        if (options_.statusBytes && f.length > 0 && reserve(std::size_t(end))) {
            std::memcpy(buffer_.data() + f.offset, f.data, f.length);
            kept = std::size_t(end);
        }
        Reset();
        status_ = f.status;
        length_ = kept;
        return kStatus;
    }
    // With oneIsEmpty, a total of 1 stands for an empty reply: a fragment at offset 0 without data
    // then completes at once with length 0.
    std::uint32_t total = f.total;
    if (options_.oneIsEmpty && total == 1)
        total = 0;
    // With raiseTotal a later fragment may name a smaller total than the stored one, but a larger
    // one is dropped in either mode.
    if (!open_) {
        open_ = true;
        total_ = total;
        received_ = 0;
    } else if (total != total_ && !(options_.raiseTotal && total < total_)) {
        // A reply whose total changes on the way is not one reply.
        return kDropped;
    }
    // Must precede the copy. With raiseTotal only the capacity limits the end, as the total may
    // still grow.
    if (end > capacity_ || (!options_.raiseTotal && end > total_))
        return kDropped;
    if (f.length > 0) {
        if (!reserve(std::size_t(end)))
            return kDropped;
        std::memcpy(buffer_.data() + f.offset, f.data, f.length);
    }
    received_ += f.length;
    bool whole;
    // Three ways to finish. A fragment reaching past the total under raiseTotal lifts it and ends
    // the reply at once. With countBytes the sum decides, so three pieces of 1,000 complete a
    // total of 3,000 in any order. Otherwise the piece that ends exactly at the total closes the
    // reply, which relies on the pieces arriving in order.
    if (options_.raiseTotal && end > total_) {
        total_ = std::uint32_t(end);
        whole = true;
    } else if (options_.countBytes) {
        whole = received_ >= total_;
    } else {
        whole = end == total_;
    }
    if (!whole)
        return kPending;
    // Closed before the last reserve, so the next fragment opens a new reply even if this one is
    // dropped; length_ is then 0.
    open_ = false;
    status_ = 0;
    length_ = 0;
    if (!reserve(total_))   // counted to a total the buffer cannot hold
        return kDropped;
    length_ = total_;
    return kComplete;
}

// Takes up to 16 bytes behind the header. A shorter reply gives a shorter list, 8 entries for 20
// bytes, so the caller must check the size.
bool ReadChannelMap(const std::uint8_t* p, std::size_t len, std::vector<std::uint8_t>* out) {
    if (!out || !fixed(p, len, kDvrHeaderSize))
        return false;
    std::string_view b = PacketReader(p, len).Bytes(12, 16);
    out->assign(b.begin(), b.end());
    return true;
}

bool ReadChannelTypes(const std::uint8_t* p, std::size_t len, std::vector<std::uint8_t>* out) {
    if (!out || !fixed(p, len, 13))
        return false;
    PacketReader r(p, len);
    // The count at byte 12 is clipped to what the packet holds, so a packet that ends at or before
    // byte 16 gives an empty list and still succeeds.
    std::string_view b = r.Bytes(16, r.U8(12));
    out->assign(b.begin(), b.end());
    return true;
}

bool ReadSetupResult(const std::uint8_t* p, std::size_t len, std::uint8_t* result) {
    if (!result || !fixed(p, len, 13))
        return false;
    *result = p[12];
    return true;
}

} // namespace dvr
