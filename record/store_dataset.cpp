// Recordings as files on the PC: names, paths and bounded reads.
#include "record/store_dataset.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>

#include "platform/binfile.h"
#include "platform/paths.h"
#include "record/store_bytes.h"
#include "record/store_entry.h"

namespace vx::store {

namespace {

// Works byte by byte. The cast matters because tolower is undefined for a negative char, which a
// byte above 127 can be.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only the name is lowered, so every prefix passed here must already be in lower case:
// "INTRA_IDX.001" matches "intra_idx." but nothing would match "INTRA_IDX.".
bool startsWith(std::string_view name, std::string_view prefix) {
    return name.size() >= prefix.size() && lower(name.substr(0, prefix.size())) == prefix;
}

// The last k characters; empty when the name is shorter.
std::string right(std::string_view s, std::size_t k) { return s.size() < k ? std::string() : std::string(s.substr(s.size() - k)); }

// Turns the three digits at the end into a 0-based channel: "h102030.002" gives 1. An ending that
// is not three digits gives -1, and so does "000".
int channelOf(std::string_view name) {
    const std::string digits = right(name, 3);
    if (digits.size() != 3 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::atoi(digits.c_str()) - 1;
}

// An empty folder stays empty, since adding a slash would turn it into the root.
std::string withSlash(std::string_view folder) {
    std::string f(folder);
    if (!f.empty() && f.back() != '/')
        f += '/';
    return f;
}

// The folder above `folder` (which ends in '/'), with a trailing '/'.
std::string parentOf(const std::string& folder) {
    std::string f = folder;
    // Stops at one character, so the root "/" survives and comes out as its own parent.
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    const std::size_t cut = f.rfind('/');
    if (cut == std::string::npos)
        return "../";
    // For "a/.." the result is "a/../../"; cutting the last name would give "a/", which is a step
    // down instead of up.
    const std::string last = f.substr(cut + 1);
    // "a/.." or "." cannot be climbed by cutting the name.
    if (last == ".." || last == ".")
        return f + "/../";
    return f.substr(0, cut + 1);
}

} // namespace

// For the folder "/rec/day" and the file "stream_000.001" this gives "/rec/stream/stream_000.001".
// The empty result for a refused name needs no separate check by callers that go on to Opens,
// FileLength or ReadSpan, which all treat an empty path as a file that does not open.
std::string StreamPath(std::string_view folder, std::string_view file) {
    if (!vx::paths::isSafeName(file))
        return {};
    return parentOf(withSlash(folder)) + "stream/" + std::string(file);
}

bool Opens(const std::string& path) {
    vx::BinaryFile f;
    return !path.empty() && f.Open(path, vx::BinaryFile::Mode::kRead);
}

std::int64_t FileLength(const std::string& path) {
    vx::BinaryFile f;
    if (path.empty() || !f.Open(path, vx::BinaryFile::Mode::kRead))
        return -1;
    return f.Length();
}

bool ReadSpan(const std::string& path, std::uint64_t offset, std::size_t length, std::vector<std::uint8_t>& out) {
    out.clear();
    vx::BinaryFile f;
    if (path.empty() || !f.Open(path, vx::BinaryFile::Mode::kRead))
        return false;
    const std::int64_t size = f.Length();
    // The order keeps the unsigned arithmetic from wrapping: a negative size is refused before the
    // cast, and an offset beyond the end before the subtraction. The length is compared with what
    // is left instead of adding it to the offset. With 100 bytes and offset 90, a length of 10
    // passes and 11 fails.
    if (size < 0 || offset > std::uint64_t(size) || length > std::uint64_t(size) - offset)
        return false;
    out.resize(length);
    // A span of zero bytes succeeds without a read, even at the very end of the file.
    if (length && !f.ReadAt(std::int64_t(offset), out.data(), length)) {
        out.clear();
        return false;
    }
    return true;
}

// The length is taken with one handle and the bytes are read with another. If the file shrinks in
// between, ReadSpan refuses the span; if it grows, only the length first seen is read. A refusal
// in this method itself returns before `out` is touched.
bool ReadWhole(const std::string& path, std::size_t cap, std::vector<std::uint8_t>& out) {
    const std::int64_t size = FileLength(path);
    if (size < 0 || std::uint64_t(size) > cap)
        return false;
    return ReadSpan(path, 0, std::size_t(size), out);
}

// The kind is set only once a name has passed its length test, so each early return leaves kNone
// with the folder and name filled in. The order of the tests matters: "hd_idx." also begins with
// "h" and must be tried before the hour files.
LocalSource RecogniseLocal(std::string_view folderIn, std::string_view name) {
    LocalSource s;
    s.folder = withSlash(folderIn);
    s.name = std::string(name);
    if (!vx::paths::isSafeName(name))
        return s;
    const std::string& f = s.folder;
    if (startsWith(name, "intra_idx.")) {
        // 13 is the ten characters of "intra_idx." plus a three-character channel, so the last
        // four characters are the dot and the channel.
        if (name.size() < 13)
            return s;
        s.kind = LocalKind::kIntraIndex;
        s.indexPath = f + s.name;
        s.channel = channelOf(name);
        // The .owner mark puts every channel in channel 001's streams.
        const std::string own = StreamPath(f, "stream_000" + right(name, 4));
        const std::string first = StreamPath(f, "stream_000.001");
        // The channel's own stream file is used only when the mark is absent and that file opens.
        // For "intra_idx.003" that is stream_000.003; in every other case it is stream_000.001,
        // which is not tested here, so the path returned may still fail to open.
        s.dataPath = !Opens(parentOf(f) + ".owner") && Opens(own) ? own : first;
    } else if (startsWith(name, "hd_idx.")) {
        if (name.size() < 10)
            return s;
        s.kind = LocalKind::kHdIndex;
        s.indexPath = f + s.name;
        // Unlike the intra_idx. case there is no fallback: the _hd stream file of the channel is
        // named whether or not it exists.
        s.dataPath = StreamPath(f, "stream_000" + right(name, 4) + "_hd");
        s.channel = channelOf(name);
    } else if (startsWith(name, "h")) {
        // 11 is the length of "hHHMMSS.CCC". Only the first letter and the length are checked, and
        // a shorter name beginning with "h" is refused; it does not fall through to the record
        // files.
        if (name.size() < 11)
            return s;
        s.kind = LocalKind::kHourFile;
        s.indexPath = f + "i" + s.name;
        s.dataPath = f + s.name;
        s.channel = channelOf(name);
    } else {
        // A record file has no channel in its name, so `channel` keeps its -1, and no minimum
        // length applies.
        s.kind = LocalKind::kRecordFile;
        s.indexPath = f + "i" + s.name;
        s.dataPath = f + s.name;
    }
    return s;
}

bool PlayerLocalName(std::string_view folderIn, std::string_view name, PlayerName& out) {
    // The input is copied to the output first, so a name that needs no translation is returned
    // unchanged with true.
    out = PlayerName{withSlash(folderIn), std::string(name), {}};
    // "ih102030.001" becomes "h102030.001". The second test is needed because "intra_idx." begins
    // with "i" too, yet is already the name RecogniseLocal expects.
    if (startsWith(name, "i") && !startsWith(name, "intra_idx.")) {
        out.name = std::string(name.substr(1));
        return true;
    }
    if (!startsWith(name, "stream_000."))
        return true;
    std::vector<std::uint8_t> day;
    const std::string list = parentOf(out.folder) + "day.lst";
    // Exactly eight bytes are asked for, so whatever follows them in the list is ignored, and a
    // shorter file fails in the same way as a missing one.
    if (!ReadSpan(list, 0, 8, day)) {
        out.error = "day.lst does not open or is shorter than a date: " + list;
        return false;
    }
    if (!std::all_of(day.begin(), day.end(), [](std::uint8_t c) { return c >= '0' && c <= '9'; })) {
        out.error = "day.lst names no day (8 digits): " + list;
        return false;
    }
    const bool hd = lower(right(name, 3)) == "_hd";
    // In "stream_000.001_hd" the channel starts at position 11, right after the prefix. The prefix
    // test above guarantees those eleven characters, so substr cannot throw.
    const std::string channel = hd ? std::string(name.substr(11, 3)) : right(name, 3);
    // The length test catches a short _hd name: "stream_000.1_hd" would yield the three characters
    // "1_h", which the size check alone would accept.
    if (channel.size() != 3 || (hd && name.size() < 17)) {
        out.error = "no channel in the name: " + std::string(name);
        return false;
    }
    // The day folder lies beside the stream folder: "/rec/stream/" with "stream_000.002" leads to
    // intra_idx.002 in the folder under "/rec/" named by the eight digits.
    out.folder = parentOf(out.folder) + std::string(day.begin(), day.end()) + "/";
    out.name = (hd ? "hd_idx." : "intra_idx.") + channel;
    return true;
}

LocalSource RecognisePlayerLocal(std::string_view folder, std::string_view name) {
    PlayerName step;
    // The name is checked first, so day.lst is not read for an unsafe one. The reason held in
    // `step.error` is not passed on; a caller that wants to show it has to call PlayerLocalName
    // itself.
    if (!vx::paths::isSafeName(name) || !PlayerLocalName(folder, name, step)) {
        LocalSource s;
        s.folder = withSlash(folder);
        s.name = std::string(name);
        return s;
    }
    return RecogniseLocal(step.folder, step.name);
}

// Bits 8-22 become the upper fifteen bits and bits 24-28 the lower five; the others are ignored.
// For example 0x03000200 gives 2 * 32 + 3 = 67. The result always fits in 20 bits.
std::uint32_t DataFileNumber(std::uint32_t w) { return ((w >> 8) & 0x7FFF) << 5 | ((w >> 24) & 0x1F); }

std::string NumberedDataFile(const std::string& dataPath, std::uint32_t number) {
    const std::size_t cut = dataPath.rfind('/');
    const std::string folder = cut == std::string::npos ? std::string() : dataPath.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? dataPath : dataPath.substr(cut + 1);
    const bool hd = name.size() >= 3 && lower(right(name, 3)) == "_hd";
    if (!hd && !startsWith(name, "stream_"))
        return dataPath;
    // The ending is ".001_hd" (7 characters) or ".001" (4). An _hd name too short for it gives an
    // empty string, and the path is then returned as it came.
    const std::string ending = right(name, hd ? 7 : 4);
    if (ending.empty())
        return dataPath;
    char buf[32];
    std::snprintf(buf, sizeof buf, "stream_%03u", unsigned(number));
    const std::string three = StreamPath(folder, buf + ending);
    // Only the three-digit name is tested; the six-digit one is returned untested, so the caller
    // learns of a missing file when it reads. Number 67 of channel 001 is tried as stream_067.001,
    // then named as stream_000067.001.
    if (Opens(three))
        return three;
    std::snprintf(buf, sizeof buf, "stream_%06u", unsigned(number));
    return StreamPath(folder, buf + ending);
}

// ---- audio -----------------------------------------------------------------------------

std::vector<AudioCompanion> HourFileCompanions(const LocalSource& s) {
    const std::string n = right(s.name, 10);
    if (n.empty())
        return {};
    // The order decides, because FirstOpening stops at the first file that opens: the channel's
    // own "ah" file goes before the shared one. "h102030.002" gives ah102030.002, then
    // ah102030.000.
    return {{kAudioAh, s.folder + "ah" + n, {}},
            {kAudioAh000, s.folder + "ah" + n.substr(0, 7) + "000", {}},
            {kAudioA0, s.folder + "a0" + n, {}},
            {kAudioA1, s.folder + "a1" + n, {}},
            {kAudioA2, s.folder + "a2" + n, {}}};
}

std::vector<AudioCompanion> RecordFileCompanions(const LocalSource& s) {
    // At most seven characters are kept and a shorter name is used whole: "x1234567" gives
    // "ax123456.a".
    const std::string seven = s.name.substr(0, std::min<std::size_t>(7, s.name.size()));
    return {{kAudioRecordFile, s.folder + "a" + seven + ".a", {}}, {kAudioRecordFile, s.folder + "a" + seven + ".au", {}}};
}

AudioCompanion FirstOpening(const std::vector<AudioCompanion>& names, void (*tried)(const std::string&, void*),
                            void* context) {
    for (const AudioCompanion& c : names) {
        // The callback runs before the file is opened, so names that fail are reported too, and
        // the last name reported is the one returned on success.
        if (tried)
            tried(c.path, context);
        if (Opens(c.path))
            return c;
    }
    return {};
}

bool PlainSecond(int kind, bool codec3, std::int64_t second, std::int64_t fileLength, std::uint64_t& offset,
                 std::size_t& length) {
    // The upper limit of two days also keeps the products below far from overflow.
    if (second < 0 || second > 86400 * 2)
        return false;
    std::int64_t at, end;
    // Second 2 of a kind 7 file without codec3 starts at 4000 + 16000 = 20000 and is 8000 bytes
    // long, but needs a file of at least 32000 bytes. For the other kinds it starts at 16000 and
    // needs 24000.
    if (kind == kAudioAh) {
        length = codec3 ? 16000 : 8000;
        at = codec3 ? 16000 * second : 4000 + 8000 * second;
        // The next second's first half must lie in the file too.
        end = codec3 ? at + 16000 : at + 12000;
    } else {
        length = 8000;
        at = 8000 * second;
        end = at + 8000;
    }
    if (end > fileLength)
        return false;
    // `offset` is written only on success, while `length` may already have been set when false is
    // returned.
    offset = std::uint64_t(at);
    return true;
}

bool PacketSecond(const std::string& path, bool model3, int channel, std::int64_t second,
                  std::vector<std::uint8_t>& out) {
    out.clear();
    if (channel < 0 || channel > 15 || second < 0 || second > 86400 * 2)
        return false;
    const std::int64_t packet = model3 ? 16384 : 8192, slice = model3 ? 1024 : 512, count = model3 ? 8 : 16;
    // A second of 8000 bytes is 15.625 slices of 512, so the first packet is rounded down: second
    // 1 starts at packet 15 and second 2 at 31. With model3 it is 7.8125 slices of 1024, and
    // second 1 starts at packet 7. Neighbouring seconds can therefore share a packet.
    const std::int64_t first = model3 ? (second ? 1000 * second / 128 : 0) : 1000 * second / 64;
    const std::int64_t inPacket = model3 ? 1024 * channel : 56 + 512 * channel;
    const std::int64_t length = FileLength(path);
    std::vector<std::uint8_t> piece;
    for (std::int64_t k = 0; k < count; ++k) {
        const std::int64_t at = (first + k) * packet;
        // Channel 15's slice of a small packet would pass the packet: it ends
        // at the packet's end.
        const std::int64_t take = std::min(slice, packet - inPacket);
        // The whole packet must lie in the file, not just this channel's slice. One packet too few
        // discards everything gathered, so a partial second is not returned.
        if (at + packet > length || !ReadSpan(path, std::uint64_t(at + inPacket), std::size_t(take), piece)) {
            out.clear();
            return false;
        }
        out.insert(out.end(), piece.begin(), piece.end());
        // Fills a short slice with zeros so that the next one starts in its proper place. For
        // channel 15 of a small packet, 8192 - 7736 = 456 bytes are read and 56 zeros follow.
        out.resize(std::size_t((k + 1) * slice), 0);
    }
    out.resize(8000);
    return true;
}

namespace {

// The path with its last four characters (".CCC") replaced by channel n's.
std::string ofChannel(const std::string& path, int n) {
    // The last four characters are replaced without a look at what they are. A shorter path gives
    // an empty one, which the callers treat as a file that does not open.
    if (path.size() < 4)
        return {};
    char ending[8];
    std::snprintf(ending, sizeof ending, ".%03d", n);
    return path.substr(0, path.size() - 4) + ending;
}

// The frame-header offset of the first present second of the minute that
// holds `second`, among its 60 records; -1 when there is none.
std::int64_t minuteStart(const std::string& index, int second) {
    // The index holds one 36-byte record per second behind 224 bytes. Second 125 belongs to the
    // minute starting at 120, so the read begins at 224 + 36 * 120 = 4544.
    const std::int64_t at = 224 + 36 * std::int64_t(second - second % 60), length = FileLength(index);
    if (length < at + 36)
        return -1;
    std::vector<std::uint8_t> records;
    // The index may end inside the minute, in which case only its whole records are read. The test
    // above guarantees at least one.
    const std::int64_t count = std::min<std::int64_t>(60, (length - at) / 36);
    if (!ReadSpan(index, std::uint64_t(at), std::size_t(36 * count), records))
        return -1;
    for (std::int64_t k = 0; k < count; ++k)
        if (records[std::size_t(36 * k)] & 1)
            return GetI64(records.data() + 36 * k + 20);
    return -1;
}

} // namespace

bool FrameAudioSecond(const std::string& indexPath, const std::string& dataPath, int channel, int second,
                      std::vector<std::uint8_t>& out) {
    out.clear();
    if (channel < 0 || channel > 3 || second < 0 || second >= 86400)
        return false;
    struct Block {
        std::uint32_t key;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Block> blocks;
    // Enough for every channel file carrying a whole second of 8 kHz audio;
    // a file that claims more is not followed further.
    constexpr std::size_t kMostBlocks = 20 * 32;
    // Bounds the walk through one file, so a long chain of links cannot keep the loop going when
    // no blocks are collected.
    constexpr int kMostRecords = 60 * 200;
    std::vector<std::uint8_t> head(104), block(512);
    for (int n = 1; n <= 20 && blocks.size() < kMostBlocks; ++n) {
        const std::int64_t first = minuteStart(ofChannel(indexPath, n), second);
        vx::BinaryFile data;
        const std::string dataName = ofChannel(dataPath, n);
        // A channel without an index entry or a data file is skipped; the other files can still
        // supply the second.
        if (first < 0 || dataName.empty() || !data.Open(dataName, vx::BinaryFile::Mode::kRead))
            continue;
        const std::int64_t length = data.Length();
        std::int64_t at = first;
        for (int walked = 0; walked < kMostRecords && blocks.size() < kMostBlocks; ++walked) {
            if (at < 0 || at + 104 > length || !data.ReadAt(at, head.data(), head.size()))
                break;
            // The upper 20 bits of the stamp are the second of the day and the lower 12 the place
            // within it: 0xA1F4 is second 10, place 500. The lower 20 bits of `word` are a
            // distance added to the record's start, and a nonzero value in the upper 12 says that
            // audio is there.
            const std::uint32_t stamp = GetU32(head.data() + 92), word = GetU32(head.data() + 20);
            const int recordSecond = int(stamp >> 12);
            // Ending here relies on records lying in rising time order along the links.
            if (recordSecond > second)
                break;
            if (recordSecond == second && (word >> 20) != 0) {
                // The four blocks lie in descending channel order behind the payload: channel 3 at
                // 1640 - 1536 = 104, directly after a header's length, and channel 0 last at 1640.
                const std::int64_t from = at + std::int64_t(word & 0xFFFFF) + 1640 - 512 * channel;
                if (from + 512 <= length && data.ReadAt(from, block.data(), block.size()))
                    blocks.push_back({(stamp & 0xFFF) * 1000, block});
            }
            // The next record of the file; a link that does not lead on ends the walk.
            const std::int64_t next = GetI64(head.data() + 44);
            // A link must lead strictly forward, which rules out a loop back to an earlier record.
            if (next <= at)
                break;
            at = next;
        }
    }
    // Each file is in time order by itself, but the blocks of all files are collected one file
    // after another. The stable sort merges them and keeps blocks with equal keys in the order of
    // the file channels.
    std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.key < b.key; });
    for (const Block& b : blocks)
        out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    return !out.empty();
}

RecordAudio ParseRecordAudio(const std::vector<std::uint8_t>& head, int channel) {
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(head[at]) | std::uint32_t(head[at + 1]) << 8 | std::uint32_t(head[at + 2]) << 16 |
               std::uint32_t(head[at + 3]) << 24;
    };
    RecordAudio a;
    // The size test must come first, because u32 indexes the header without checks. A companion
    // without the mark is taken as kind 0, which has no header.
    if (head.size() < 50 || u32(4) != 0x11FF55AAu) {
        a.kind = 0;
        return a;
    }
    if (channel < 0 || channel > 15)
        return a;
    // One bit per channel: bit n is set when channel n was recorded.
    const unsigned mask = unsigned(head[18]) | unsigned(head[19]) << 8;
    const bool recorded = mask >> channel & 1;
    a.dataStart = std::uint64_t(u32(28)) + 48;
    a.position = channel;
    switch (u32(8)) {
    case 1:
        a.kind = 1;
        break;
    case 2:
        // With a mask below 15 the data is read as kind 1, without regard to the channel's own
        // bit. From 15 upwards a channel whose bit is clear keeps kind -1.
        if (mask < 15)
            a.kind = 1;
        else if (recorded)
            a.kind = 2, a.channels = 4;
        break;
    case 4:
        if (recorded) {
            a.kind = 4;
            // Only recorded channels take up room, so the position counts the set bits below this
            // channel. With mask 1011 in binary and channel 3 there are three channels and the
            // position is 2.
            a.channels = std::popcount(mask & 0xFFFFu);
            a.position = std::popcount(mask & ((1u << channel) - 1));
        }
        break;
    default:
        break;
    }
    return a;
}

bool RecordAudioSecond(const std::string& path, const RecordAudio& a, std::int64_t s, std::vector<AudioPiece>& out) {
    out.clear();
    const std::int64_t length = FileLength(path);
    if (s < 0 || s > 86400 * 2 || length < 0)
        return false;
    std::vector<std::uint8_t> bytes;
    switch (a.kind) {
    case 0: {
        // Second 0 starts at byte 2000, so the first 2000 bytes are never returned. The last
        // second may be short and is cut to what the file holds.
        const std::int64_t at = 2000 * (s + 1);
        if (at >= length || !ReadSpan(path, std::uint64_t(at), std::size_t(std::min<std::int64_t>(2000, length - at)), bytes))
            return false;
        for (std::size_t k = 0; k < bytes.size(); k += 1000)
            out.push_back({{bytes.begin() + long(k), bytes.begin() + long(std::min(bytes.size(), k + 1000))}, 0});
        return true;
    }
    case 1:
    case 2: {
        // Kind 2 holds four channels byte by byte.
        const std::int64_t step = a.kind == 1 ? 2000 : 8000;
        // Kind 2 at position 1 starts second 3 at 48 + 48000 + 1 = 48049 and then takes every
        // fourth byte.
        const std::int64_t at = 48 + (a.kind == 1 ? 4000 : 16000) * s + (a.kind == 2 ? a.position : 0);
        for (int half = 0; half < 2; ++half) {
            // Only the bytes taken need to lie in the file.
            const std::int64_t stride = step / 2000;
            // For kind 2 the span is 7997 bytes, since the last byte taken lies at 7996. A missing
            // second half ends the loop, but the first half still counts as success.
            if (!ReadSpan(path, std::uint64_t(at + half * step), std::size_t(step - stride + 1), bytes))
                break;
            AudioPiece p{{}, a.kind};
            for (std::size_t k = 0; k < bytes.size(); k += std::size_t(stride))
                p.bytes.push_back(bytes[k]);
            out.push_back(std::move(p));
        }
        return !out.empty();
    }
    case 4: {
        // Checked before the division below: it keeps the group between 4 and 64 bytes, so
        // `perBlock` cannot be zero.
        if (a.channels < 1 || a.channels > 16 || a.position < 0 || a.position >= a.channels)
            return false;
        // Whole groups of 4 bytes a channel fill each 512-byte block; each
        // channel has 2,000 groups a second.
        const std::int64_t group = 4 * a.channels, perBlock = 512 / group;
        const std::int64_t first = 2000 * s, last = first + 1999;
        // Gives the file offset of this channel's group g. With three channels a group is 12 bytes
        // and 42 of them fit a block; the 8 bytes left over are skipped, so group 42 starts at
        // dataStart + 512.
        auto where = [&](std::int64_t g) {
            return std::int64_t(a.dataStart) + g / perBlock * 512 + g % perBlock * group + 4 * a.position;
        };
        const std::int64_t from = where(first);
        if (from + 4 > length)
            return false;
        // The end is clipped to the file, so the last second can be partial; the loop below stops
        // at the first group that is not whole.
        const std::int64_t to = std::min(where(last) + 4, length);
        if (!ReadSpan(path, std::uint64_t(from), std::size_t(to - from), bytes))
            return false;
        AudioPiece p{{}, 4};
        for (std::int64_t g = first; g <= last; ++g) {
            const std::int64_t at = where(g) - from;
            if (at + 4 > std::int64_t(bytes.size()))
                break;
            p.bytes.insert(p.bytes.end(), bytes.begin() + long(at), bytes.begin() + long(at + 4));
            // A full second is 2000 groups of 4 bytes, which makes two pieces of 4000. Whatever a
            // cut-off second leaves is handed out afterwards as a shorter piece.
            if (p.bytes.size() == 4000) {
                out.push_back(std::move(p));
                p = AudioPiece{{}, 4};
            }
        }
        if (!p.bytes.empty())
            out.push_back(std::move(p));
        return true;
    }
    default:
        return false;
    }
}

AudioSlot Channel0Slot(std::size_t length, int c) {
    // A negative channel is read as channel 0. For channel 2 of an 8212-byte frame the block is
    // 512 bytes at 16 + 1024 = 1040.
    const std::size_t ch = std::size_t(std::max(0, c));
    if (length == 16416)
        return {28 + 1024 * ch, 1024, 4};
    if (length == 8212)
        return {16 + 512 * ch, 512, 6};
    return {4 + 324 * ch, 320, 9};
}

bool Channel0Second(const AudioCompanion& a, int channel, int s, AudioReader reader, std::vector<std::uint8_t>& out,
                    int& codec) {
    out.clear();
    std::vector<std::uint8_t> rec, block, piece;
    const std::int64_t indexLength = FileLength(a.indexPath);
    // The index has 512 bytes in front of its 16-byte records, so second 10 occupies bytes 672 to
    // 687.
    if (s < 0 || s >= 86400 || indexLength < 0 || 512 + 16 * std::int64_t(s) + 16 > indexLength)
        return false;   // the end of the audio
    if (!ReadSpan(a.indexPath, 512 + 16 * std::uint64_t(s), 16, rec))
        return false;
    // Set before the early returns below, so a silent second also comes back with a codec.
    codec = 6;
    if (std::all_of(rec.begin(), rec.begin() + 8, [](std::uint8_t b) { return b == 0; }))
        return true;   // a second without audio
    // The record's word at 12 selects the data file and the word at 8 is the offset of the entries
    // in it. If that file or block cannot be read the result is still true and empty, because
    // false means the end of the audio.
    const std::string data = NumberedDataFile(a.path, DataFileNumber(GetU32(rec.data() + 12)));
    const std::int64_t dataLength = FileLength(data);
    const std::uint64_t at = GetU32(rec.data() + 8);
    if (dataLength < 0 || at >= std::uint64_t(dataLength) ||
        !ReadSpan(data, at, std::size_t(std::min<std::uint64_t>(13440, std::uint64_t(dataLength) - at)), block))
        return true;
    const bool player = reader == AudioReader::kPlayer;
    AudioSlot slot;
    std::size_t firstLength = 0;
    bool swap = false;
    std::size_t stride = 56;
    for (std::size_t k = 0; k < 33; ++k) {
        const std::size_t pos = k * stride;
        if (pos + kEntrySize > block.size())
            break;
        const FrameEntry e = FrameEntry::Unpack(block.data() + pos);
        if (!e.Valid())
            break;
        const std::size_t frameLength = std::size_t(e.Length());
        // The first entry fixes the block layout and codec for the whole second; later frames of
        // another length are still read with this slot.
        if (k == 0) {
            slot = Channel0Slot(frameLength, channel);
            codec = slot.codec;
            firstLength = frameLength;
        }
        // The stride changes once, from 56 to 336, and does not go back. Positions are k * stride,
        // so with the bit set in the first entry the second one is looked for at 336.
        if (e.StrideBit())
            stride = 336;
        // The player reads every frame with the first one's length and ends
        // at the first that is no audio frame inside the file; the live
        // client passes over such entries.
        const std::uint64_t frameAt = std::uint64_t(e.PayloadOffset());
        const std::size_t length = player ? firstLength : frameLength;
        // A frame that ends exactly at the end of the file passes for the live client but not for
        // the player, whose comparison is strict.
        const bool inside = player ? frameAt + length < std::uint64_t(dataLength) : frameAt + length <= std::uint64_t(dataLength);
        if (e.w[0] != kEntryMark || !inside) {
            if (player)
                break;
            continue;
        }
        if (slot.at + slot.size > length)
            continue;   // the block would pass the frame
        std::vector<std::uint8_t> head;
        // Each frame's first four bytes overwrite `swap`, so the last head read decides for the
        // whole second. The 1024-byte layout expects the mark in the opposite byte order from the
        // others.
        if (ReadSpan(data, frameAt, 4, head))
            swap = slot.size == 1024 ? (head == std::vector<std::uint8_t>{0, 0, 1, 6})
                                     : (head == std::vector<std::uint8_t>{6, 1, 0, 0});
        if (ReadSpan(data, frameAt + slot.at, slot.size, piece))
            out.insert(out.end(), piece.begin(), piece.end());
    }
    // Both treatments run once over the gathered bytes. Block sizes of 1024, 512 and 320 are
    // multiples of four, so no group spans two blocks.
    if (codec == 6)
        Rebias(out.data(), out.size());
    // The player never swaps the 320-byte layout.
    if (swap && !(player && codec == 9))
        SwapWords(out.data(), out.size());
    return true;
}

bool ReadAudioSecond(const AudioSource& src, int daySecond, AudioReader reader, std::vector<std::uint8_t>& bytes,
                     int& codec, bool& halves) {
    const AudioCompanion& a = src.companion;
    halves = true;
    bytes.clear();
    // A companion that does not open gives -1, which PlainSecond refuses because every second ends
    // beyond it.
    const std::int64_t length = FileLength(a.path);
    switch (a.kind) {
    case kAudioAh: {
        std::uint64_t at;
        std::size_t n;
        // The file counts from its own first second: with fileFirst 36000, day second 36005 is
        // second 5. An earlier second comes out negative and is refused. `at` and `n` hold values
        // only once PlainSecond returns true, so ReadSpan must stay behind the ||.
        if (!PlainSecond(kAudioAh, src.codec3, daySecond - src.fileFirst, length, at, n) || !ReadSpan(a.path, at, n, bytes))
            return false;
        if (reader == AudioReader::kPlayer && src.codec3) {
            // The player hands a codec-3 source's 16,000 bytes on as they are.
            codec = 8;
            halves = false;
            return true;
        }
        codec = src.model3 ? 4 : 6;
        if (!src.model3) {
            Rebias(bytes.data(), bytes.size());
            SwapWords(bytes.data(), bytes.size());
        }
        return true;
    }
    case kAudioAh000:
        if (!PacketSecond(a.path, src.model3, std::max(0, src.channel), daySecond - src.fileFirst, bytes))
            return false;
        // Here the bias is removed for both models, whereas the kAudioAh case leaves model-3 bytes
        // untouched.
        Rebias(bytes.data(), bytes.size());
        if (!src.model3)
            SwapWords(bytes.data(), bytes.size());
        codec = src.model3 ? 4 : 6;
        return true;
    case kAudioFrames:
        // Blocks of several frames make a second: they go out 4,000 bytes at a time.
        halves = false;
        codec = 5;
        // The frame records carry the second of the day, so fileFirst is not subtracted here, nor
        // for channel 000 below.
        return FrameAudioSecond(src.indexPath, a.path, src.channel, daySecond, bytes);
    case kAudioChannel0:
        return Channel0Second(a, std::max(0, src.channel), daySecond, reader, bytes, codec);
    case kAudioA0:
    case kAudioA1:
    case kAudioA2: {
        std::uint64_t at;
        std::size_t n;
        // These companions count from the hour file's first second as well.
        if (!PlainSecond(a.kind, false, daySecond - src.fileFirst, length, at, n) || !ReadSpan(a.path, at, n, bytes))
            return false;
        // These bytes go out as read, without Rebias or SwapWords; the kind alone chooses the
        // codec.
        codec = a.kind == kAudioA0 ? 6 : a.kind == kAudioA1 ? 4 : 9;
        return true;
    }
    // kAudioRecordFile ends here as well: record files have a reader of their own,
    // RecordAudioSecond.
    default:
        return false;
    }
}

void Rebias(std::uint8_t* b, std::size_t n) {
    // The subtraction wraps at 256, so 128 becomes 0 and 0 becomes 128. That equals flipping the
    // top bit, and a second call would undo the first.
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t(b[i] - 128);
}

void SwapWords(std::uint8_t* b, std::size_t n) {
    // 1 2 3 4 becomes 4 3 2 1. Up to three bytes left at the end stay as they are.
    for (std::size_t i = 0; i + 4 <= n; i += 4) {
        std::swap(b[i], b[i + 3]);
        std::swap(b[i + 1], b[i + 2]);
    }
}

} // namespace vx::store
