// Drives the store's writers from a script on stdin, one command a line,
// and answers each with one line on stdout. The Python suites write the
// scripts, read the files back with their own reader and compare.
//
//   eb_create <data> <index> <model> <date> <hhmmss>          -> ok | fail
//   eb_frame <date> <hhmmss> <type> <fps> <keyflag> <codec3> <camera> <blob> <offset> <length>
//                                        -> written | dropped | refused | restart | failed
//   eb_finish                                                 -> ok | fail
//   eb_grow <bytes>   (extends the data file, sparse)         -> ok | fail
//   fh_create <data> <index> <date>                           -> ok | fail
//   fh_frame <date> <hhmmss> <key> <blob> <offset> <length>   -> as eb_frame
//   fh_finish                                                 -> ok
//   folder <backup> <live|direct> <hex name> <date>           -> the day folder | fail
//   names <folder> <hhmmss> <camera1>                         -> data and index names
//   audio <folder> <hh> <mm> <model> <flag> <map,csv> <blob> <offset> <length> -> ok | fail
//   live_audio <path> <zero seconds> <blob> <offset> <length> -> ok | fail
//   dvrinfo <folder> <hex name> <hex ip> <hex camera>...      -> ok | fail
//   rf_frame <folder> <name> <hex camera name> <blob> <offset> <length> <ms> <unit> <pal> <camera> <key>
//                                                             -> 0 | -1
//   rf_parse <index>                  -> fail | ok and the reader's tables as words
//   ds_name <folder> <name>           -> <kind> <index> <data> <channel> | refused <why>
//   ds_info <folder> <channel>        -> <hex name> <hex ip> <hex camera> ("-" for empty)
//   ds_dump <folder> <name> [<out>]   -> refused <why> | one line of JSON: format, first,
//        last, minutes [[h, m, offset]], seconds [{second, time, date, count, frames
//        [[offset, length]], keys}], refused [[second, entry]]; with <out> the frames'
//        payloads (format 1: behind the 104-byte head) go to that file in order
// Paths and names may not hold blanks unless hex-coded.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/binfile.h"
#include "record/store_audio.h"
#include "record/store_dataset.h"
#include "record/store_dvr_info.h"
#include "record/store_index.h"
#include "record/store_log.h"
#include "record/store_names.h"
#include "record/store_record_file.h"
#include "record/store_writer.h"
#include "record/store_bytes.h"

using namespace vx::store;

namespace {

// Turns the script's hex words back into bytes, two digits at a time, so "7661" gives "va". A lone
// "-" means an empty string, since a blank-separated script can't carry an empty word. A last odd
// digit is dropped, and a pair that doesn't start as a hex number makes std::stoi throw, which
// ends the tool.
std::string unhex(const std::string& h) {
    std::string out;
    if (h == "-")
        return out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

// Reads a blob file once and serves later requests from the cache, so a script can cut thousands
// of frames out of one file cheaply. A file rewritten while the tool runs keeps its first contents
// here. The returned reference stays valid as the cache grows, because map nodes don't move. A
// path that can't be read is cached as an empty blob.
const std::vector<std::uint8_t>& blob(const std::string& path) {
    static std::map<std::string, std::vector<std::uint8_t>> cache;
    auto it = cache.find(path);
    if (it == cache.end()) {
        std::ifstream in(path, std::ios::binary);
        it = cache.emplace(path, std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})).first;
    }
    return it->second;
}

// Gives a pointer into the cached blob, without copying, or null when the range is negative or
// runs past the end. With a blob of 100 bytes, offset 90 and length 10 pass, while offset 90 and
// length 11 give null.
const std::uint8_t* slice(const std::string& path, long offset, long length) {
    const auto& b = blob(path);
    if (offset < 0 || length < 0 || static_cast<std::size_t>(offset + length) > b.size())
        return nullptr;
    return b.data() + offset;
}

const char* name(StoreResult r) {
    switch (r) {
    case StoreResult::kWritten: return "written";
    case StoreResult::kDropped: return "dropped";
    case StoreResult::kRefused: return "refused";
    case StoreResult::kRestart: return "restart";
    case StoreResult::kFailed: return "failed";
    }
    // Reached just for a value outside the enumerators; without a default case the compiler can
    // warn when a result is added and not named here.
    return "?";
}

// The reader's tables as words, in the order the Python reader gives them.
std::string recordTables(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> b(std::istreambuf_iterator<char>(in), {});
    RecordIndex r;
    if (!CRecordFile::ParseIndex(&r, b.data(), b.size()))
        return "fail";
    std::ostringstream o;
    // An empty camera name becomes "-" so that the words after it keep their position when the
    // line is split at blanks.
    const std::string name = r.cameraName.empty() ? "-" : r.cameraName;
    o << "ok " << r.date << ' ' << r.startTime << ' ' << r.version << ' ' << r.camera << ' ' << name << ' '
      << r.duration << ' ' << r.frameCount << ' ' << r.pal << ' ' << r.unitCode << ' ' << r.segmentKind << ' '
      << r.blockCount;
    // The L words and their R groups appear for segment kind 1 alone, so a reader of the line has
    // to check the kind, the tenth word after "ok", before it expects them.
    if (r.segmentKind == 1) {
        o << " L " << r.long64 << ' ' << r.long68 << ' ' << r.long72 << ' ' << r.long80;
        for (const auto& rec : r.longRecords) {
            o << " R";
            for (std::uint64_t v : rec)
                o << ' ' << v;
        }
    }
    // The tables have no counts in front of them: the letters B, K and F mark where each block,
    // key and frame begins. A block's keys all come before its frames, and both belong to the last
    // B seen.
    for (const RecordBlock& k : r.blocks) {
        o << " B " << k.segment.start << ' ' << k.segment.base << ' ' << k.segment.blockHead << ' ' << k.totalBytes
          << ' ' << k.headLength << ' ' << k.frameCount << ' ' << k.keyCount;
        for (const RecordKey& key : k.keys)
            o << " K " << key.frame << ' ' << key.entryOffset;
        for (const RecordFrame& f : k.frames)
            o << " F " << f.hasData << ' ' << f.length << ' ' << f.altLength << ' ' << f.offset << ' ' << f.duration
              << ' ' << f.time << ' ' << f.runPosition << ' ' << f.keyNumber << ' ' << f.flag;
    }
    return o.str();
}

std::string hex(const std::string& s) {
    if (s.empty())
        return "-";
    std::string out;
    // Two hex digits and the terminating zero.
    char b[3];
    // Taken as unsigned so that a byte such as 0xe9 widens to e9; as a negative char it would
    // widen to ffffffe9 and lose its real digits in the short buffer.
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

const char* kindName(LocalKind k) {
    switch (k) {
    case LocalKind::kIntraIndex: return "intra";
    case LocalKind::kHdIndex: return "hd";
    case LocalKind::kHourFile: return "hour";
    case LocalKind::kRecordFile: return "record";
    case LocalKind::kNone: break;
    }
    return "none";
}

// Resolves a name in two steps, as dumpSource does: PlayerLocalName has to accept it first and
// supplies the reason when it refuses, then RecognisePlayerLocal tells the kind and the paths. A
// name that passes the first step but matches no kind is answered with "refused name".
std::string sourceName(const std::string& folder, const std::string& name) {
    PlayerName step;
    if (!PlayerLocalName(folder, name, step))
        return "refused " + step.error;
    const LocalSource s = RecognisePlayerLocal(folder, name);
    if (s.kind == LocalKind::kNone)
        return "refused name";
    return std::string(kindName(s.kind)) + " " + s.indexPath + " " + s.dataPath + " " + std::to_string(s.channel);
}

// Every second of a format 1 or 2 source as a player reads it.
std::string dumpSource(const std::string& folder, const std::string& name, const std::string& outPath) {
    PlayerName step;
    if (!PlayerLocalName(folder, name, step))
        return "refused " + step.error;
    const LocalSource src = RecognisePlayerLocal(folder, name);
    // Record files are turned away here because the walk below needs an index with one fixed-size
    // record per second; rf_parse handles those files.
    if (src.kind == LocalKind::kNone || src.kind == LocalKind::kRecordFile)
        return "refused not an index source";
    std::vector<std::uint8_t> index;
    // A day of 36-byte records with room to spare.
    if (!ReadWhole(src.indexPath, 8u << 20, index))
        return "refused index does not open or is too large";
    // The format is told from the first four bytes, so they have to be there before GetU32 reads
    // them. ParseHead then checks the length again for the head of that format.
    if (index.size() < 4)
        return "refused truncated index";
    const int format = IndexFormat(GetU32(index.data()));
    IndexHead head;
    if (!ParseHead(format, index.data(), index.size(), head))
        return "refused truncated index";
    // The span bounds the walk below to the seconds the index can hold, worked out from the head's
    // first record and the file's size. A first record that doesn't fit the index ends the dump
    // before any JSON is begun.
    IndexSpan span;
    const bool spanOk = format == 1 ? Format1Span(head.first, std::int64_t(index.size()), span)
                                    : Format2Span(head.first, std::int64_t(index.size()), span);
    if (!spanOk)
        return "refused first record " + std::to_string(head.first) + " outside the index";
    const IndexHead minutes = PlayerMinutes(head);
    // Stays unopened when no output path is given. The first write then just sets the stream's
    // error state, and the tests of the stream below skip the later writes.
    std::ofstream out;
    if (!outPath.empty())
        out.open(outPath, std::ios::binary);
    std::ostringstream o;
    o << "{\"format\": " << format << ", \"first\": " << span.firstSecond << ", \"last\": " << span.lastSecond
      << ", \"minutes\": [";
    // Empty before the first element and a comma afterwards, which keeps the JSON list free of a
    // leading or trailing comma. The two separators further down work the same way.
    const char* sep = "";
    for (int h = 0; h < 24; ++h)
        for (int m = 0; m < 60; ++m)
            if (const HeadMinute& e = minutes.minutes[std::size_t(h)][std::size_t(m)]; e.present) {
                o << sep << '[' << h << ", " << m << ", " << e.offset << ']';
                sep = ", ";
            }
    o << "], \"seconds\": [";
    // Collected apart from the main output because refusals turn up in the middle of the seconds
    // list, while the JSON carries them in a list of their own behind it.
    std::ostringstream refused;
    const char* sepSecond = "";
    const char* sepRefused = "";
    const std::uint32_t base = HeadBytes(format), size = RecordBytes(format);
    std::vector<std::uint8_t> frame;
    for (int s = span.firstSecond; s <= span.lastSecond; ++s) {
        // A record's place follows from its second alone: head size plus record size times s. At
        // 36 bytes a record, second 10 lies 360 bytes behind the head. The 64-bit arithmetic keeps
        // the product from wrapping.
        const std::uint64_t at = base + std::uint64_t(size) * std::uint64_t(s);
        // A record cut off by the end of the file isn't parsed, and since later seconds lie
        // further on, the walk can stop here.
        if (at + size > index.size())
            break;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> frames;
        std::vector<int> keys;
        int date = 0, second = 0;
        // Notes a refusal as [second, entry]. Entry -1 stands for the whole second, which then has
        // no element in the seconds list; a number from 0 up is a single frame, which is still
        // listed and counted but has no payload in the output file.
        auto refuse = [&](int n) {
            refused << sepRefused << '[' << s << ", " << n << ']';
            sepRefused = ", ";
        };
        if (format == 2) {
            const Record2 r = ParseRecord2(index.data() + at);
            if (!r.Present())
                continue;
            // The record names its data file by number, so seconds of one index can lie in
            // different data files. The block offset and the entries' payloads are read from that
            // same file.
            const std::string data = NumberedDataFile(src.dataPath, r.FileNumber());
            std::vector<std::uint8_t> block;
            if (!ReadEntryBlock(data, r.blockOffset, block)) {
                refuse(-1);
                continue;
            }
            const std::vector<FrameEntry> entries = WalkEntryBlock(block.data(), block.size());
            for (std::size_t n = 0; n < entries.size(); ++n) {
                const FrameEntry& e = entries[n];
                // The first entry gives the time and date reported for the second. A block that
                // yields no entries leaves both at 0, and the second is still listed with a count
                // of 0.
                if (n == 0)
                    EntryTime(e, second, date);
                // Listed before the read is tried, so frame numbers in the keys and refused lists
                // match positions in this list even when a read fails.
                frames.emplace_back(std::uint64_t(e.PayloadOffset()), e.ReadLength());
                if (e.IsKeyFrame())
                    keys.push_back(int(n));
                if (ReadEntryFrame(data, e, false, kPlayerFrameBuffer, frame) != kFrameRead)
                    refuse(int(n));
                else if (out)
                    out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
            }
        } else {
            const Record1 r = ParseRecord1(index.data() + at);
            if (!r.present)
                continue;
            const std::int64_t dataLength = FileLength(src.dataPath);
            // Catches a data file whose length can't be had and a record that points at or behind
            // its end, before any header is read there.
            if (dataLength < 0 || r.frameOffset >= std::uint64_t(dataLength)) {
                refuse(-1);
                continue;
            }
            std::uint64_t off = r.frameOffset;
            FrameHeader h;
            // Format 1 has no entry table: the frames are found by following each header to the
            // next. The walk ends at a header that can't be read, at a frame of another second or
            // after 4096 frames, so damaged links can't keep it going without end.
            for (int n = 0; n < 4096 && ReadFrameHeader(src.dataPath, off, h); ++n) {
                int hs = 0, hd = 0;
                h.Time(hs, hd);
                // The chain runs on into the following second, so the first frame with another
                // time marks the end of this one. If that is already the first frame, the second
                // is listed with no frames and time 000000.
                if (hs != s)
                    break;
                if (n == 0)
                    second = hs, date = hd;
                // The length covers the header as well: with the 104-byte head, a payload of 1000
                // bytes is listed as 1104. An info record counts as its header alone.
                frames.emplace_back(off, kFrameHeaderBytes + (h.InfoRecord() ? 0 : h.PayloadLength()));
                if (h.KeyFrame())
                    keys.push_back(n);
                // The frame comes back with its header in front, so the write below starts behind
                // the header and shortens the length by the same amount. The output then holds
                // payloads alone, as for format 2.
                if (ReadHeaderFrame(src.dataPath, off, h, kPlayerFrameBuffer, frame) != kFrameRead)
                    refuse(n);
                else if (out)
                    out.write(reinterpret_cast<const char*>(frame.data()) + kFrameHeaderBytes,
                              std::streamsize(frame.size() - kFrameHeaderBytes));
                const std::int64_t next = h.NextFrame();
                // The next frame has to lie further on in the file. A link of zero, to the frame
                // itself or backwards ends the second instead of reading the same frames again.
                if (next <= 0 || std::uint64_t(next) <= off)
                    break;
                off = std::uint64_t(next);
            }
        }
        char t[16];
        // Seconds of the day become HHMMSS: 45296 gives 12, 34 and 56, so "123456". The hour is
        // taken modulo 100 to hold it to two digits.
        std::snprintf(t, sizeof t, "%02d%02d%02d", second / 3600 % 100, second / 60 % 60, second % 60);
        // "second" is the record's slot in the index, while "time" is what the first frame itself
        // says. Keeping both lets the Python side compare them.
        o << sepSecond << "{\"second\": " << s << ", \"time\": \"" << t << "\", \"date\": " << date
          << ", \"count\": " << frames.size() << ", \"frames\": [";
        sepSecond = ", ";
        for (std::size_t k = 0; k < frames.size(); ++k)
            o << (k ? ", " : "") << '[' << frames[k].first << ", " << frames[k].second << ']';
        o << "], \"keys\": [";
        for (std::size_t k = 0; k < keys.size(); ++k)
            o << (k ? ", " : "") << keys[k];
        o << "]}";
    }
    o << "], \"refused\": [" << refused.str() << "]}";
    return o.str();
}

} // namespace

int main() {
    // Log lines go to stderr, because stdout has to hold nothing but one answer per command for
    // the scripts to match them up.
    SetStoreLogSink([](const std::string& line) { std::fprintf(stderr, "log: %s\n", line.c_str()); });
    // The three writers live for the whole run, since a recording is spread over many lines:
    // create, any number of frames, then finish. Each kind has one writer, so a script drives one
    // recording of a kind at a time.
    EntryBlockWriter eb;
    FrameHeaderWriter fh;
    CRecordFile rf;
    std::string ebData;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        std::string answer;
        if (cmd == "eb_create") {
            std::string data, index;
            int model, date, time;
            in >> data >> index >> model >> date >> time;
            // Kept for eb_grow, which takes no path of its own and works on the data file of the
            // last eb_create, whether or not that create succeeded.
            ebData = data;
            answer = eb.Create(data, index, model, date, time) ? "ok" : "fail";
        } else if (cmd == "eb_frame") {
            FrameFacts f;
            int codec3;
            std::string b;
            long off, len;
            in >> f.date >> f.time >> f.frameType >> f.framesPerSecond >> f.keyFlag >> codec3 >> f.camera >> b >> off >>
                len;
            f.codec3 = codec3 != 0;
            f.length = static_cast<int>(len);
            // A range outside the blob reaches the writer as a null pointer with the scripted
            // length unchanged, here and in the other commands that use slice.
            answer = name(eb.AddFrame(f, slice(b, off, len)));
        } else if (cmd == "eb_finish") {
            answer = eb.Finish() ? "ok" : "fail";
        } else if (cmd == "eb_grow") {
            long long n;
            in >> n;
            // Stands in for a long recording: the writer then sees a data file
            // of that length when it next starts.
            vx::BinaryFile f;
            answer = f.Open(ebData, vx::BinaryFile::Mode::kReadWrite) && f.SetLength(n) ? "ok" : "fail";
        } else if (cmd == "fh_create") {
            std::string data, index;
            int date;
            in >> data >> index >> date;
            answer = fh.Create(data, index, date) ? "ok" : "fail";
        } else if (cmd == "fh_frame") {
            int date, time, key;
            std::string b;
            long off, len;
            in >> date >> time >> key >> b >> off >> len;
            answer = name(fh.AddFrame(slice(b, off, len), static_cast<int>(len), date, time, key != 0));
        } else if (cmd == "fh_finish") {
            answer = fh.Finish() ? "ok" : "fail";
        } else if (cmd == "folder") {
            std::string backup, tree, hexName;
            int date;
            in >> backup >> tree >> hexName >> date;
            // Any word other than "live" selects the direct tree.
            const StoreTree t = tree == "live" ? StoreTree::kLive : StoreTree::kDirect;
            const std::string n = unhex(hexName);
            // The folder's path is answered only once it has been created; both calls need the
            // same arguments for the answer to name the folder that was made.
            answer = CreateDayFolder(backup, t, n, date) ? DayFolder(backup, t, n, date) : "fail";
        } else if (cmd == "names") {
            std::string folder;
            int time, cam;
            in >> folder >> time >> cam;
            // The backup name takes hour and minute separately, so HHMMSS is split: 123456 / 10000
            // gives 12, and 123456 / 100 % 100 gives 34.
            answer = HourDataName(folder, time, cam) + " " + HourIndexName(folder, time, cam) + " " +
                     LiveAudioName(folder, 3, time, cam) + " " + RecorderAudioName(folder, time) + " " +
                     BackupAudioName(folder, 2, time / 10000, time / 100 % 100, cam);
        } else if (cmd == "audio") {
            std::string folder, map, b;
            int hh, mm, model, flag;
            long off, len;
            in >> folder >> hh >> mm >> model >> flag >> map >> b >> off >> len;
            std::vector<int> cams;
            std::istringstream ms(map);
            // Splits the map at commas, so "1,2,5" gives three cameras. A part that isn't a number
            // makes std::stoi throw and ends the tool.
            for (std::string v; std::getline(ms, v, ',');)
                cams.push_back(std::stoi(v));
            // The facts carry the vector's pointer and count, so the vector has to stay alive and
            // unchanged until WriteBackupAudio has returned.
            BackupAudioFacts facts{model, flag, cams.data(), static_cast<int>(cams.size())};
            answer = WriteBackupAudio(folder, hh, mm, slice(b, off, len), static_cast<int>(len), facts) ? "ok" : "fail";
        } else if (cmd == "live_audio") {
            std::string path, b;
            int zeros;
            long off, len;
            in >> path >> zeros >> b >> off >> len;
            answer = AppendAudio(path, slice(b, off, len), static_cast<int>(len), zeros) ? "ok" : "fail";
        } else if (cmd == "dvrinfo") {
            std::string folder, n, ip;
            in >> folder >> n >> ip;
            std::vector<std::string> cams;
            // Takes the rest of the line, however many cameras it names. A "-" adds an empty name,
            // which keeps the cameras behind it at their positions.
            for (std::string c; in >> c;)
                cams.push_back(unhex(c));
            answer = WriteDvrInfo(folder, unhex(n), unhex(ip), cams) ? "ok" : "fail";
        } else if (cmd == "rf_frame") {
            // The local name hides the function name() used by the other frame commands;
            // WriteFrame's result is a number and is printed as it is.
            std::string folder, name, cam, b;
            long off, len;
            int ms, unit, pal, camera, key;
            in >> folder >> name >> cam >> b >> off >> len >> ms >> unit >> pal >> camera >> key;
            answer = std::to_string(rf.WriteFrame(folder, name, unhex(cam), slice(b, off, len), static_cast<int>(len),
                                                  ms, unit, pal, camera, key));
        } else if (cmd == "rf_parse") {
            std::string path;
            in >> path;
            answer = recordTables(path);
        } else if (cmd == "ds_name") {
            std::string folder, n;
            in >> folder >> n;
            answer = sourceName(folder, n);
        } else if (cmd == "ds_info") {
            std::string folder;
            int channel = 0;
            in >> folder >> channel;
            const DvrInfo info = ReadDvrInfo(folder, channel);
            // Hex keeps a name with blanks in one word, and an empty field becomes "-", so the
            // answer has three words in every case.
            answer = hex(info.name) + " " + hex(info.address) + " " + hex(info.camera);
        } else if (cmd == "ds_dump") {
            // Without a third word the path stays empty, and dumpSource then writes no payload
            // file.
            std::string folder, n, outPath;
            in >> folder >> n >> outPath;
            answer = dumpSource(folder, n, outPath);
        } else if (cmd.empty()) {
            // Blank lines get no answer, so a script has to count its commands and not its lines
            // when it pairs them with the output.
            continue;
        } else {
            answer = "unknown";
        }
        // std::endl flushes each answer, so a suite that talks to the tool through a pipe can read
        // it before it sends the next command.
        std::cout << answer << std::endl;
    }
    // The exit code is 0 at the end of input even when commands failed; failures show in the
    // answers alone.
    return 0;
}
