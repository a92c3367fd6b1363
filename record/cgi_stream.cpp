/*
 * Cuts a recorder's byte stream into packets, reads their media headers, converts audio, keeps a
 * per-minute day map and builds request bodies. Allocate must run before Feed, which hands out at
 * most one packet per call, so a caller repeats it with no bytes until it returns false. A
 * packet's payload points into the assembler's buffer and can go to ParseMediaHeader, whose
 * resolution code leads through ResolutionOf to ParameterSets. The assembler has no lock and suits
 * one thread at a time, while the DayMap methods here take its mutex. The remaining functions keep
 * no state between calls.
 */
#include "record/cgi_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/http.h"

namespace cgi {

namespace {

constexpr std::uint8_t kStart[4] = {0xFB, 0xFB, 0xFB, 0xFC};
constexpr std::uint8_t kEnd[4] = {0xFB, 0xFB, 0xFB, 0xFD};
// Four marker bytes, CID, type and a four-byte length; the payload starts right after them.
constexpr std::size_t kHeader = 10;

// Each byte is widened to unsigned before shifting, so a first byte of 0x80 or more never lands in
// the sign bit of an int.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Results are cut at 255 characters, and the clamp turns a negative snprintf result into an empty
// string. Text of unknown length, such as an encoded id, is therefore joined outside this
// function.
std::string format(const char* fmt, auto... args) {
    char buf[256];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    return std::string(buf, std::size_t(std::clamp(n, 0, int(sizeof buf) - 1)));
}

} // namespace

// ---- assembler ----------------------------------------------------------------------

void CgiPacketAssembler::Allocate() {
    buf_.assign(kAssemblerBytes, 0);
    count_ = consumed_ = scanned_ = 0;
    open_.clear();
}

// Leaves the buffer empty, which makes Feed return false until Allocate runs again. The last CID
// survives both calls.
void CgiPacketAssembler::Free() {
    buf_.clear();
    buf_.shrink_to_fit();
    count_ = consumed_ = scanned_ = 0;
    open_.clear();
}

// n must not exceed count_. All stored positions are offsets from the buffer start, so they move
// down with the bytes: with n = 100, a marker at 150 becomes 50 and one at 40 is dropped. Payload
// pointers handed out earlier no longer show their packet afterwards.
void CgiPacketAssembler::shift(std::size_t n) {
    std::memmove(buf_.data(), buf_.data() + n, count_ - n);
    count_ -= n;
    scanned_ = scanned_ > n ? scanned_ - n : 0;
    std::size_t k = 0;
    for (std::size_t p : open_)
        if (p >= n)
            open_[k++] = p - n;
    open_.resize(k);
}

// The packet at i when it is whole: 1; still open: 0; no packet: -1.
int CgiPacketAssembler::check(std::size_t i, PacketView* out) {
    // Callers pass only positions with more than kHeader bytes behind them, so the length field
    // can be read. A shift keeps that true, because a marker and the end of the data move
    // together.
    const std::uint8_t* b = buf_.data();
    const std::uint32_t len = be32(b + i + 6);
    // This bound also ensures that an accepted packet, at most 524,288 + 14 bytes, fits the 1 MiB
    // buffer and cannot wait forever for room.
    if (len > std::uint32_t(kMaxPayload))
        return -1;   // cannot be a packet of ours: look for the next marker
    const std::size_t end = i + kHeader + len;
    if (end + 4 > count_)
        return 0;
    if (std::memcmp(b + end, kEnd, 4) != 0)
        return -1;
    lastCid_ = b[i + 4];
    out->cid = b[i + 4];
    out->type = b[i + 5];
    out->payload = b + i + kHeader;
    out->length = int(len);
    // The bytes stay in place for the caller and are dropped at the start of the next Feed. Start
    // patterns inside the payload go with them, so they are not tried as packets later.
    consumed_ = end + 4;
    return 1;
}

bool CgiPacketAssembler::Feed(const std::uint8_t* data, std::size_t n, PacketView* out) {
    if (buf_.empty())
        return false;
    // The packet handed out last goes now that its bytes are no longer used.
    if (consumed_) {
        const std::size_t c = consumed_;
        consumed_ = 0;
        shift(c);
    }
    if (data && n) {
        const std::size_t cap = buf_.size();
        // Only the last cap bytes of an oversized input are kept; the shift below then drops
        // everything buffered before.
        if (n >= cap) {
            data += n - cap;
            n = cap;
        }
        if (count_ + n > cap)
            shift(count_ + n - cap);
        std::memcpy(buf_.data() + count_, data, n);
        count_ += n;
    }
    // Markers still waiting for their bytes first, in order; then the
    // bytes not looked at yet. Each byte is scanned once.
    for (std::size_t k = 0; k < open_.size();) {
        const int r = check(open_[k], out);
        if (r == 1) {
            // Earlier markers still waiting are given up too, since their bytes lie before the end
            // of this packet. A false marker with a large length thus does not hold back a whole
            // packet behind it.
            open_.erase(open_.begin(), open_.begin() + std::ptrdiff_t(k) + 1);
            return true;
        }
        if (r < 0)
            open_.erase(open_.begin() + std::ptrdiff_t(k));
        else
            ++k;
    }
    const std::uint8_t* b = buf_.data();
    std::size_t i = scanned_;
    // Stops ten bytes short of the end, so a marker split between two reads is found once its
    // header has arrived. A failed compare advances by one byte only: in FB FB FB FB FC the match
    // is at the second byte.
    for (; i + kHeader < count_; ++i) {
        const void* hit = std::memchr(b + i, 0xFB, count_ - kHeader - i);
        if (!hit) {
            i = count_ - kHeader;
            break;
        }
        i = std::size_t(static_cast<const std::uint8_t*>(hit) - b);
        if (std::memcmp(b + i, kStart, 4) != 0)
            continue;
        const int r = check(i, out);
        if (r == 1) {
            scanned_ = i + 1;
            return true;
        }
        if (r == 0)
            open_.push_back(i);
    }
    scanned_ = i;
    return false;
}

// ---- media header ------------------------------------------------------------------

bool ParseMediaHeader(const std::uint8_t* p, int length, bool video, MediaHeader* h) {
    if (!p || length < 80)
        return false;
    h->flags = p[12];
    // Bits 1 and 2 give the low part and bit 6 adds 4: 0x44 gives 2 + 4 = 6.
    h->resolutionCode = ((p[12] >> 1) & 3) + 4 * ((p[12] >> 6) & 1);
    h->covertMask = std::uint16_t(p[14] << 8 | p[15]);
    h->byte16 = p[16];
    // One big-endian word holds both values: 0x00401234 gives a data length of 0x1234 = 4660 and
    // frame kind 1.
    const std::uint32_t w17 = be32(p + 17);
    h->dataLength = int(w17 & 0xFFFFF);
    h->frameKind = int((w17 >> 22) & 3);
    h->time = be32(p + 37);
    h->channel = p[56];
    // Signed 64-bit arithmetic keeps the difference of two 32-bit fields from wrapping, so a
    // negative offset is caught below. The header is partly filled even when the result is false.
    std::int64_t offset = 80;
    if (video)
        offset += std::int64_t(be32(p + 8)) - std::int64_t(be32(p + 57));
    if (offset < 0 || offset > length || h->dataLength > length - offset)
        return false;
    h->dataOffset = int(offset);
    return true;
}

void ResolutionOf(int code, int* w, int* h, const char** standard) {
    static const struct { int w, h; const char* s; } table[8] = {
        {704, 240, "NTSC"}, {352, 240, "NTSC"}, {704, 480, "NTSC"}, {704, 576, "NTSC"},
        {704, 288, "PAL"},  {352, 288, "PAL"},  {704, 576, "PAL"},  {704, 576, "NTSC"},
    };
    const auto& e = table[code & 7];
    *w = e.w;
    *h = e.h;
    *standard = e.s;
}

// Needs an exact size match; each size ResolutionOf can give has an entry. The result points to
// static storage and must not be freed.
const std::uint8_t* ParameterSets(int width, int height, int* length) {
    static const std::uint8_t s704x480[] = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0x9A, 0x74, 0x05, 0x81, 0xEC, 0x80,
                                            0, 0, 0, 1, 0x68, 0xCE, 0x3A, 0x80};
    static const std::uint8_t s704x240[] = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0x9A, 0x74, 0x05, 0x83, 0xF2,
                                            0, 0, 0, 1, 0x68, 0xCE, 0x3A, 0x80};
    static const std::uint8_t s352x240[] = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0x9A, 0x74, 0x0B, 0x0F, 0xC8,
                                            0, 0, 0, 1, 0x68, 0xCE, 0x3A, 0x80};
    static const std::uint8_t s704x576[] = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0x9A, 0x74, 0x05, 0x80, 0x93, 0x20,
                                            0, 0, 0, 1, 0x68, 0xCE, 0x3A, 0x80};
    static const std::uint8_t s704x288[] = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0x9A, 0x74, 0x05, 0x81, 0x2C, 0x80,
                                            0, 0, 0, 1, 0x68, 0xCE, 0x3A, 0x80};
    static const std::uint8_t s352x288[] = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0x9A, 0x74, 0x0B, 0x04, 0xB2,
                                            0, 0, 0, 1, 0x68, 0xCE, 0x3A, 0x80};
    static const struct { int w, h; const std::uint8_t* p; int n; } table[] = {
        {704, 480, s704x480, int(sizeof s704x480)}, {704, 240, s704x240, int(sizeof s704x240)},
        {352, 240, s352x240, int(sizeof s352x240)}, {704, 576, s704x576, int(sizeof s704x576)},
        {704, 288, s704x288, int(sizeof s704x288)}, {352, 288, s352x288, int(sizeof s352x288)},
    };
    for (const auto& e : table)
        if (e.w == width && e.h == height) {
            *length = e.n;
            return e.p;
        }
    *length = 0;
    return nullptr;
}

void AudioBytes(const std::int16_t* samples, int count, std::uint8_t* out) {
    for (int i = 0; i < kAudioBytes; ++i) {
        const int s = i < count ? samples[i] : 0;
        int hi = s >> 8;
        const int lo = s & 0xFF;
        // 0x1281 becomes 0x13, while 0x1280 stays 0x12. A high byte of 0xFF is left alone because
        // adding 1 would wrap it to 0, and 0x7F because it would turn negative.
        if (lo > 128 && (hi & 0xFF) != 0xFF && hi < 0x7F)
            ++hi;
        out[i] = std::uint8_t(hi & 0xFF);
    }
}

// 90061 seconds give 19700102 and 10101, that is 01:01:01; leading zeros are up to the caller's
// formatting.
void UtcDateTime(std::uint32_t seconds, int* yyyymmdd, int* hhmmss) {
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    *yyyymmdd = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
    *hhmmss = tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec;
}

// ---- day map ---------------------------------------------------------------------------

void DayMap::Clear() {
    // The minute table keeps its memory but must be zeroed: rows go by position in days_, so the
    // next day listed would otherwise inherit old words.
    std::lock_guard<std::mutex> lk(mu_);
    days_.clear();
    std::fill(minutes_.begin(), minutes_.end(), 0u);
    carry_.clear();
}

void DayMap::AddReply(const std::uint8_t* data, std::size_t n, std::string* text) {
    std::lock_guard<std::mutex> lk(mu_);
    // Replies may be split anywhere. With 50 bytes held, one record is taken and 18 bytes wait for
    // the next call.
    carry_.insert(carry_.end(), data, data + n);
    std::size_t at = 0;
    // A record that ends exactly at the reply's end is taken too.
    for (; carry_.size() - at >= 32; at += 32) {
        const std::uint8_t* r = carry_.data() + at;
        const std::uint32_t t1 = be32(r + 4), t2 = be32(r + 8), mask = be32(r + 12);
        // The second time is used unless it is all ones, in which case the first one counts.
        const std::time_t t = std::time_t(t2 == 0xFFFFFFFFu ? t1 : t2);
        std::tm tm{};
        gmtime_r(&t, &tm);
        // The constant adds the 1900 years and the one month that tm leaves out: 5 March 2024 is
        // 1240000 + 200 + 5 + 19000100 = 20240305.
        const int day = tm.tm_year * 10000 + tm.tm_mon * 100 + tm.tm_mday + 19000100;
        auto it = std::find(days_.begin(), days_.end(), day);
        int index = int(it - days_.begin());
        if (it == days_.end()) {
            // Records of days already listed are still stored when the map is full; only new days
            // are passed over.
            if (int(days_.size()) >= kMapDays)
                continue;   // the map has no row for it
            days_.push_back(day);
            if (text)
                *text += format("%08d\n", day);
        }
        if (minutes_.empty())
            minutes_.assign(std::size_t(kMapDays) * kDayMinutes, 0u);
        // Row 2 at 10:30 is word 2 * 1440 + 630 = 3510. A later record for the same minute
        // replaces the earlier word.
        minutes_[std::size_t(index) * kDayMinutes + std::size_t(tm.tm_hour * 60 + tm.tm_min)] = mask;
    }
    carry_.erase(carry_.begin(), carry_.begin() + std::ptrdiff_t(at));
}

int DayMap::DayCount() const {
    std::lock_guard<std::mutex> lk(mu_);
    return int(days_.size());
}

// Days are in order of arrival, not sorted; an index out of range gives 0.
int DayMap::Day(int index) const {
    std::lock_guard<std::mutex> lk(mu_);
    return index >= 0 && index < int(days_.size()) ? days_[std::size_t(index)] : 0;
}

// Copies the row, so the caller can use it after the lock is released. When the day is not listed,
// out is left as it was.
bool DayMap::Minutes(int day, std::vector<std::uint32_t>* out) const {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = std::find(days_.begin(), days_.end(), day);
    if (it == days_.end())
        return false;
    const std::size_t index = std::size_t(it - days_.begin());
    if (minutes_.empty())
        out->assign(kDayMinutes, 0u);
    else
        out->assign(minutes_.begin() + std::ptrdiff_t(index * kDayMinutes),
                    minutes_.begin() + std::ptrdiff_t((index + 1) * kDayMinutes));
    return true;
}

// ---- request bodies ---------------------------------------------------------------------

int ShortDate(int date) { return date > 999999 ? date % 1000000 : std::max(date, 0); }

std::string LiveBody(const std::string& id, const std::string& pw, const std::string& channels) {
    return "MODE=0&ID=" + vx::http::FormEncode(id) + "&PW=" + vx::http::FormEncode(pw) + "&VER=3000&CH=" +
           vx::http::FormEncode(channels);
}

std::string PlaybackBody(int date, int start, int end, const std::string& id, const std::string& pw,
                         const std::string& channels) {
    const int d = ShortDate(date);
    // Zero padding keeps the fields at fixed width: date 20240305 with start 93000 gives
    // 240305093000. The end time is put on the same date, and a negative end leaves ENDTIME out.
    std::string s = format("MODE=2&STARTTIME=%06d%06d", d, std::clamp(start, 0, 999999));
    if (end >= 0)
        s += format("&ENDTIME=%06d%06d", d, std::min(end, 999999));
    return s + "&ID=" + vx::http::FormEncode(id) + "&PW=" + vx::http::FormEncode(pw) + "&VER=3000&CH=" +
           vx::http::FormEncode(channels);
}

std::string ControlBody(int mode, const std::string& id, const std::string& pw, int cid) {
    // The CID is sent raised by 100, so 3 goes out as 103; the builders below send it as given.
    return format("MODE=%d", mode) + "&ID=" + vx::http::FormEncode(id) + "&PW=" + vx::http::FormEncode(pw) +
           format("&VER=3000&CH=FFFF&CID=%d", cid + 100);
}

std::string ChannelBody(int cid, unsigned mask) {
    // The mask is cut to 16 bits so that it always fills exactly the four hex digits LEN
    // announces: 5 becomes 0005.
    return format("MODE=5&CID=%d&OP=3&LEN=4&REQ=%04X", cid, mask & 0xFFFFu);
}
std::string RecordDayBody(int cid, int request) {
    return format("MODE=%d&CID=%d&OP=%d&LEN=1&REQ=%d", 5, cid, 8, request);
}
std::string StopBody(int cid) { return format("MODE=%d&CID=%d&OP=%d", 5, cid, 5); }
std::string DayListBody(int cid) { return format("MODE=%d&CID=%d", 7, cid); }
std::string PtzMoveBody(int cid, int channel, int code, int value) {
    // Code 8 goes out alone and its value is ignored; other codes carry it, so code 3 with value 5
    // gives 3S5.
    if (code == 8)
        return format("MODE=%d&CID=%d&OP=%d&CH=%d&LEN1&REQ=%d", 5, cid, 7, channel, 8);
    return format("MODE=%d&CID=%d&OP=%d&CH=%d&LEN1&REQ=%dS%d", 5, cid, 7, channel, code, value);
}
// Differs from PtzSetBody only in the letter: value 4 gives 9G4 here and 9S4 there.
std::string PtzGoBody(int cid, int channel, int value) {
    return format("MODE=%d&CID=%d&OP=%d&CH=%d&LEN1&REQ=%dG%d", 5, cid, 7, channel, 9, value);
}
std::string PtzSetBody(int cid, int channel, int value) {
    return format("MODE=%d&CID=%d&OP=%d&CH=%d&LEN1&REQ=%dS%d", 5, cid, 7, channel, 9, value);
}
std::string PtzPresetBody(int cid, int channel, int a, int b, int c) {
    return format("MODE=%d&CID=%d&OP=%d&CH=%d&LEN1&REQ=%dG%d,%d,%d", 5, cid, 7, channel, 10, a, b, c);
}
std::string PtzStopBody(int cid, int channel) {
    return format("MODE=%d&CID=%d&OP=%d&CH=%d&LEN1&REQ=%d", 5, cid, 7, channel, 11);
}

} // namespace cgi
