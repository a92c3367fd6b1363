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
#include "record/store_dvr_info.h"
#include "record/store_log.h"
#include "record/store_names.h"
#include "record/store_record_file.h"
#include "record/store_writer.h"

using namespace vx::store;

namespace {

std::string unhex(const std::string& h) {
    std::string out;
    if (h == "-")
        return out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

const std::vector<std::uint8_t>& blob(const std::string& path) {
    static std::map<std::string, std::vector<std::uint8_t>> cache;
    auto it = cache.find(path);
    if (it == cache.end()) {
        std::ifstream in(path, std::ios::binary);
        it = cache.emplace(path, std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})).first;
    }
    return it->second;
}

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
    const std::string name = r.cameraName.empty() ? "-" : r.cameraName;
    o << "ok " << r.date << ' ' << r.startTime << ' ' << r.version << ' ' << r.camera << ' ' << name << ' '
      << r.duration << ' ' << r.frameCount << ' ' << r.pal << ' ' << r.unitCode << ' ' << r.segmentKind << ' '
      << r.blockCount;
    if (r.segmentKind == 1) {
        o << " L " << r.long64 << ' ' << r.long68 << ' ' << r.long72 << ' ' << r.long80;
        for (const auto& rec : r.longRecords) {
            o << " R";
            for (std::uint64_t v : rec)
                o << ' ' << v;
        }
    }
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

} // namespace

int main() {
    SetStoreLogSink([](const std::string& line) { std::fprintf(stderr, "log: %s\n", line.c_str()); });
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
            const StoreTree t = tree == "live" ? StoreTree::kLive : StoreTree::kDirect;
            const std::string n = unhex(hexName);
            answer = CreateDayFolder(backup, t, n, date) ? DayFolder(backup, t, n, date) : "fail";
        } else if (cmd == "names") {
            std::string folder;
            int time, cam;
            in >> folder >> time >> cam;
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
            for (std::string v; std::getline(ms, v, ',');)
                cams.push_back(std::stoi(v));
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
            for (std::string c; in >> c;)
                cams.push_back(unhex(c));
            answer = WriteDvrInfo(folder, unhex(n), unhex(ip), cams) ? "ok" : "fail";
        } else if (cmd == "rf_frame") {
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
        } else if (cmd.empty()) {
            continue;
        } else {
            answer = "unknown";
        }
        std::cout << answer << std::endl;
    }
    return 0;
}
