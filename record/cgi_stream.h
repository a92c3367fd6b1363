#pragma once
// The stream of a web-CGI recorder's HTTP link: framed packets, their media
// header, the key-frame parameter sets, the audio bytes, the day list and
// its minute map, and the request bodies. No I/O here.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace cgi {

constexpr int kMaxPayload = 524288;            // larger packets are refused
constexpr std::size_t kAssemblerBytes = 1u << 20;
constexpr int kAudioBytes = 3200;              // per audio packet, 8-bit
constexpr int kAudioCapacity = 4000;           // samples the decoder may give
constexpr int kMapDays = 365;
constexpr int kDayMinutes = 1440;

struct PacketView {
    int cid = 0;
    int type = 0;
    const std::uint8_t* payload = nullptr;   // valid until the next Feed
    int length = 0;
};

// FB FB FB FC, CID, type, big-endian length, payload, FB FB FB FD.
class CgiPacketAssembler {
public:
    void Allocate();   // the 1 MiB buffer
    void Free();
    bool Allocated() const { return !buf_.empty(); }
    // Appends bytes (none: only scans again) and hands out the next whole
    // packet. Bytes before a packet's start marker go with it; a marker
    // whose length cannot fit is skipped; when the buffer fills without a
    // packet its oldest bytes make room.
    bool Feed(const std::uint8_t* data, std::size_t n, PacketView* out);
    int LastCid() const { return lastCid_; }
    std::size_t Buffered() const { return count_ - consumed_; }

private:
    void shift(std::size_t n);   // drops the first n bytes
    int check(std::size_t i, PacketView* out);
    std::vector<std::uint8_t> buf_;
    std::size_t count_ = 0;
    std::size_t consumed_ = 0;   // bytes of the packet handed out last
    std::size_t scanned_ = 0;    // bytes before this were looked at
    std::vector<std::size_t> open_;   // markers whose packet is not whole yet
    int lastCid_ = 0;
};

struct MediaHeader {
    int resolutionCode = 0;
    int flags = 0;               // byte 12
    std::uint16_t covertMask = 0;
    int byte16 = 0;
    int dataLength = 0;
    int frameKind = 0;           // 0 key, 1 and 2 other
    std::uint32_t time = 0;      // seconds since 1970, UTC
    int channel = 0;
    int dataOffset = 0;          // into the payload
};

// False when the payload holds no 80-byte header or its data does not lie
// inside the payload. video: data at 80 + (A - B), else at 80.
bool ParseMediaHeader(const std::uint8_t* payload, int length, bool video, MediaHeader* out);

// Width, height and standard text ("NTSC"/"PAL") of a resolution code 0-7.
void ResolutionOf(int code, int* width, int* height, const char** standard);

// The parameter sets put before key frames of this picture size; null
// (and 0) for sizes without one.
const std::uint8_t* ParameterSets(int width, int height, int* length);

// 3,200 bytes from decoded samples: samples past count are silence; each
// byte is the high byte, plus 1 when the low byte is above 128 and the
// high byte is not 0xFF, at most 0x7F.
void AudioBytes(const std::int16_t* samples, int count, std::uint8_t* out);

// "%04d%02d%02d" and "%02d%02d%02d" of a UTC time.
void UtcDateTime(std::uint32_t seconds, int* yyyymmdd, int* hhmmss);

// The day list and its 365 x 1,440 minute words, under one lock.
class DayMap {
public:
    void Clear();
    // Bytes of a day-list reply as they arrive; records of 32 bytes,
    // carried over between calls. New days are appended to text.
    void AddReply(const std::uint8_t* data, std::size_t n, std::string* text);
    // No record can be pending any more (the reply ended).
    void EndReply() { carry_.clear(); }
    int DayCount() const;
    int Day(int index) const;
    // The 1,440 minute words of a day; false when it is not listed.
    bool Minutes(int day, std::vector<std::uint32_t>* out) const;

private:
    mutable std::mutex mu_;
    std::vector<int> days_;
    std::vector<std::uint32_t> minutes_;   // kMapDays x kDayMinutes once used
    std::vector<std::uint8_t> carry_;
};

// YYMMDD of a date given as YYMMDD or YYYYMMDD.
int ShortDate(int date);

// Request bodies. id and password are form-encoded.
std::string LiveBody(const std::string& id, const std::string& pw, const std::string& channels);
std::string PlaybackBody(int date, int start, int end, const std::string& id, const std::string& pw,
                         const std::string& channels);   // end -1: open
std::string ControlBody(int mode, const std::string& id, const std::string& pw, int cid);
std::string ChannelBody(int cid, unsigned mask);
std::string RecordDayBody(int cid, int request);
std::string StopBody(int cid);
std::string DayListBody(int cid);
std::string PtzMoveBody(int cid, int channel, int code, int value);
std::string PtzGoBody(int cid, int channel, int value);
std::string PtzSetBody(int cid, int channel, int value);
std::string PtzPresetBody(int cid, int channel, int a, int b, int c);
std::string PtzStopBody(int cid, int channel);

} // namespace cgi
