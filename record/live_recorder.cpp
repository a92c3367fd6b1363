/*
 * Takes video and audio blocks from delivery threads and appends them to the recording files on
 * the PC. WriteLiveVideo finds the tile's slot, opens a recording through startRecording when one
 * is due, and passes the frame to writeFrame, which picks the writer for the codec. The tile's
 * recordingState steers this: 0 is off, 1 waits for a key frame, 2 records. WriteLiveAudio adds
 * sound to a recording that video has already started. WriteDirectVideo is a separate path with
 * its own writers, steered by the state the backup dialog keeps. Init must run first, since it
 * makes the tile slots.
 */
#include "record/live_recorder.h"

#include <algorithm>
#include <ctime>

#include "link/cameo_info.h"
#include "link/live_frame.h"
#include "platform/binfile.h"
#include "platform/winerror.h"
#include "record/store_audio.h"
#include "record/store_bytes.h"
#include "record/store_dvr_info.h"
#include "record/store_log.h"
#include "record/store_names.h"
#include "record/store_record_file.h"
#include "record/store_writer.h"

using namespace vx::store;

struct VXLiveRecorder::Slot {
    mutable std::mutex lock;
    // Stays 0 until a recording has started; startRecording stores at least 1, so a clock reading
    // of 0 cannot look like no recording.
    std::uint32_t startTick = 0;
    int audioCounter = 0;
    int codec = -1;          // the layout of the open recording
    int peer = -1;
    int cameraIndex = -1;    // the tile's camera or playback channel
    int camera1 = 0;         // file number CCC
    bool haveKey = false;    // a key frame has been written
    bool create = false;     // the files are made with the first frame written
    int modelCode = 0;
    std::string folder;
    int date = 0, time = 0;
    EntryBlockWriter entries;
    FrameHeaderWriter headers;
    CRecordFile records;
    std::string recordName;  // "%04d%02d%02d%02d%02d%02dx"

    // Call with the slot's lock held. It closes both store writers but leaves startTick, folder,
    // time and peer as they were, so StartTick still answers for the recording that just ended.
    void Finish() {
        entries.Finish();
        headers.Finish();
        codec = -1;
        haveKey = false;
        create = false;
    }
};

struct VXLiveRecorder::Direct {
    std::mutex lock;
    EntryBlockWriter entries;
    bool create = false;
    int date = 0, time = 0;
    std::string folder;
    int modelCode = 0;
};

namespace {

std::atomic<bool> g_zeroCapLogged{false};

} // namespace

// The direct channels are made here, while the tile slots stay null until Init; the tile methods
// test for that null and refuse.
VXLiveRecorder::VXLiveRecorder(LiveRecorderHost* host) : host_(*host) {
    for (auto& d : direct_)
        d = std::make_unique<Direct>();
}

VXLiveRecorder::~VXLiveRecorder() {
    for (auto& s : slots_)
        if (s) {
            std::lock_guard<std::mutex> lk(s->lock);
            s->Finish();
        }
    for (auto& d : direct_) {
        std::lock_guard<std::mutex> lk(d->lock);
        d->entries.Finish();
    }
}


// Can run again later: existing slots are kept and their open files stay open, only the tick and
// the audio counter go back to 0. With startTick 0, WriteLiveAudio refuses blocks until the next
// recording starts.
void VXLiveRecorder::Init() {
    for (auto& s : slots_)
        if (!s)
            s = std::make_unique<Slot>();
    for (auto& s : slots_) {
        std::lock_guard<std::mutex> lk(s->lock);
        s->startTick = 0;
        s->audioCounter = 0;
    }
}

std::uint32_t VXLiveRecorder::StartTick(int tile) const {
    if (tile < 0 || tile >= kRecordingSlots || !slots_[tile])
        return 0;
    std::lock_guard<std::mutex> lk(slots_[tile]->lock);
    return slots_[tile]->startTick;
}

int VXLiveRecorder::AudioCounter(int tile) const {
    if (tile < 0 || tile >= kRecordingSlots || !slots_[tile])
        return 0;
    std::lock_guard<std::mutex> lk(slots_[tile]->lock);
    return slots_[tile]->audioCounter;
}

void VXLiveRecorder::FinishRecording(int tile) {
    if (tile < 0 || tile >= kRecordingSlots || !slots_[tile])
        return;
    std::lock_guard<std::mutex> lk(slots_[tile]->lock);
    slots_[tile]->Finish();
}

// Call with the slot's lock held and with a key frame. It closes what was open, prepares the day
// folder, copies the start facts into the tile and the slot, and moves the tile to state 2. No
// file is made yet; writeFrame does that when create is set. On a full disk it returns E_FAIL with
// the tile switched off.
int VXLiveRecorder::startRecording(Slot& s, CameoInfo& c, const LiveFrame& f, int peer,
                                   const LiveRecorderHost::Connection& conn) {
    s.Finish();
    const std::string backup = host_.BackupPath();
    if (!CreateDayFolder(backup, StoreTree::kLive, conn.name, f.date))
        StoreLog("Record: cannot make the day folder of " + conn.name);
    const std::string folder = DayFolder(backup, StoreTree::kLive, conn.name, f.date);
    c.startDate = f.date;
    c.startTime = f.time;
    {
        std::lock_guard<std::mutex> lk(c.recordLock);
        c.dayFolder = folder;
    }
    c.lastFrameTick = 0;
    c.keyFrameOffset = -1;
    c.prevFrameOffset = -1;
    c.entryCount = 0;
    s.startTick = std::max<std::uint32_t>(1, host_.Tick());
    s.audioCounter = 0;
    s.peer = peer;
    s.cameraIndex = c.playbackMode ? c.playbackChannel.load() : c.camera.load();

    const bool store = f.codec >= 1 && f.codec <= 3;
    // A codec 1 to 3 recording asks for twice the first frame, so a 40000-byte frame needs 80000
    // bytes free; a negative length counts as 0. Other codecs ask for the fixed 20971520 bytes.
    const std::uint64_t space = store ? 2 * static_cast<std::uint64_t>(std::max(f.length, 0)) : kRecordFileSpace;
    if (host_.FreeDiskSpace(space) == -1) {
        c.recordingState = 0;
        s.startTick = 0;
        host_.ShowDiskFull();
        // Nothing more goes into a store just reported full.
        return E_FAIL;
    }
    c.recordingState = 2;
    s.codec = f.codec;
    s.camera1 = f.codec == 1 ? FrameHeaderWriter::CameraOf(f.payload.data(), f.length) : f.camera + 1;
    s.modelCode = conn.modelCode;
    s.folder = folder;
    s.date = f.date;
    s.time = f.time;
    s.create = true;
    char name[32];
    std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02dx", f.date / 10000 % 10000, f.date / 100 % 100,
                  f.date % 100, f.time / 10000 % 100, f.time / 100 % 100, f.time % 100);
    s.recordName = name;
    return 0;
}

int VXLiveRecorder::WriteLiveVideo(const LiveFrame& f, int tile) {
    if (tile < 0 || tile >= kRecordingSlots || !slots_[tile])
        return E_FAIL;
    CameoInfo* cp = host_.Tile(tile);
    if (!cp)
        return E_FAIL;
    CameoInfo& c = *cp;
    int peer = c.connection, camera = c.camera;
    if (c.playbackMode) {
        if (f.playState < 0)
            return E_FAIL;
        peer = c.playbackSource;
        camera = c.playbackChannel;
    }
    LiveRecorderHost::Connection conn;
    if (!host_.FindConnection(peer, &conn))
        return E_FAIL;

    Slot& s = *slots_[tile];
    std::lock_guard<std::mutex> lk(s.lock);
    const bool key = f.frameType == 1;
    int state = c.recordingState;
    if (state <= 0)
        return E_FAIL;   // switched off while the frame was on its way
    // The slot's files belong to one camera: a tile that now shows another
    // (tiles exchanged on the wall) records it into new files.
    if (state == 2 && (s.peer != peer || s.cameraIndex != camera)) {
        s.Finish();
        c.recordingState = 1;
        state = 1;
    }
    // Files have to open with a key frame, so the frames before it are refused and the tile stays
    // in state 1.
    if (state == 1) {
        if (!key)
            return E_FAIL;
        if (startRecording(s, c, f, peer, conn) != 0)
            return E_FAIL;
    }

    const std::uint32_t now = host_.Tick();
    const std::uint32_t last = c.lastFrameTick;
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    // A last tick of 0 means there is no earlier frame, which is why the stored tick is never
    // below 1.
    const int interval = last != 0 ? static_cast<int>(now - last) : 0;
    c.lastFrameTick = std::max<std::uint32_t>(1, now);

    std::string cameraName;
    if (!host_.FindCamera(peer, camera, &cameraName))
        return 0;
    return writeFrame(s, c, f, peer, conn, interval, cameraName);
}

// Expects the slot's lock to be held. Codec 1 goes to the header writer, 2 and 3 to the entry
// writer, the rest to record files. It returns 0 even when nothing was stored; a failed write
// shows in recordingState, which falls back to 1 so that the next key frame opens new files.
int VXLiveRecorder::writeFrame(Slot& s, CameoInfo& c, const LiveFrame& f, int peer,
                               const LiveRecorderHost::Connection& conn, int interval, const std::string& cameraName) {
    const bool key = f.frameType == 1;
    if (c.recordingState != 2)
        return 0;
    // The open files follow the layout they were started with.
    if (f.codec != s.codec && !((f.codec == 2 || f.codec == 3) && (s.codec == 2 || s.codec == 3))) {
        // Codecs 2 and 3 do not end up here when mixed, because both use the entry writer and each
        // frame carries its own codec3 mark.
        StoreLog("Record: codec " + std::to_string(f.codec) + " in a recording of codec " + std::to_string(s.codec));
        return 0;
    }
    if (s.create && (s.codec == 1 || s.codec == 2 || s.codec == 3)) {
        s.create = false;
        const std::string data = HourDataName(s.folder, s.time, s.camera1);
        const std::string index = HourIndexName(s.folder, s.time, s.camera1);
        const bool made = s.codec == 1 ? s.headers.Create(data, index, s.date)
                                       : s.entries.Create(data, index, s.modelCode, s.date, s.time);
        if (!made) {
            c.recordingState = 1;   // new files at the next key frame
            return 0;
        }
    }
    s.create = false;
    StoreResult r = StoreResult::kWritten;
    if (f.codec == 1) {
        r = s.headers.AddFrame(f.payload.data(), f.length, f.date, f.time, key);
    } else if (f.codec == 2 || f.codec == 3) {
        FrameFacts facts;
        facts.camera = f.camera;
        facts.date = f.date;
        facts.time = f.time;
        facts.frameType = key ? 1 : 2;
        facts.framesPerSecond = FramesPerSecond(interval);
        facts.keyFlag = 0;
        facts.codec3 = f.codec == 3;
        facts.length = f.length;
        r = s.entries.AddFrame(facts, f.payload.data());
    } else if (f.date != s.date) {
        r = StoreResult::kRestart;   // a new day: new files in its folder
    } else {
        const int unit = conn.codecParam;
        auto write = [&](int ms) {
            return s.records.WriteFrame(s.folder, s.recordName, cameraName, f.payload.data(), f.length, ms,
                                        unit, 0, s.camera1 - 1, key ? 1 : 0);
        };
        int rc = 0;
        // A gap over a second is filled by writing the same frame repeatedly: 2500 ms becomes
        // 1000, 1000 and 500. The first write that does not return 0 ends the series.
        if (interval > 1000) {
            for (int k = 0; k < interval / 1000 && rc == 0; ++k)
                rc = write(1000);
            if (rc == 0)
                rc = write(interval % 1000);
        } else {
            rc = write(interval);
        }
        if (rc == -1)
            c.recordingState = 1;
        else {
            s.haveKey = true;
            c.keyFrameOffset = 0;
        }
        return 0;
    }

    switch (r) {
    case StoreResult::kWritten:
        if (key) {
            s.haveKey = true;
            c.keyFrameOffset = 0;
        }
        break;
    case StoreResult::kRestart:
        // A new day or a full data file: new files from this frame on, or
        // from the next key frame.
        s.Finish();
        c.recordingState = 1;
        // startRecording has set the new date and time, so the repeated call stores this same
        // frame as the first of the new files. A frame that is not a key frame is lost here, and
        // the tile waits in state 1.
        if (key && startRecording(s, c, f, peer, conn) == 0)
            return writeFrame(s, c, f, peer, conn, interval, cameraName);
        break;
    case StoreResult::kFailed:
        s.Finish();
        c.recordingState = 1;
        break;
    case StoreResult::kDropped:
    case StoreResult::kRefused:
        break;
    }
    return 0;
}

// Follows the pattern of the live path, but the state belongs to the backup dialog: in state 1 the
// first key frame creates the folder, writes the recorder's info and reports the start through
// StartDirect. Only codec 3 frames are stored; others return 0 unused.
int VXLiveRecorder::WriteDirectVideo(const LiveFrame& f, int peerIndex) {
    LiveRecorderHost::Connection conn;
    if (!host_.FindConnection(peerIndex, &conn))
        return E_FAIL;
    CDVRBackupDlg* backup = GetRecordWindows().backupDlg.load();
    const int c = f.camera;
    if (!backup || c < 0 || c >= kDirectChannels)
        return E_FAIL;
    Direct& d = *direct_[c];
    std::lock_guard<std::mutex> lk(d.lock);
    const int state = backup->DirectState(c);
    if (state <= 0)
        return E_FAIL;   // not part of the copy, or turned off meanwhile
    if (state == 1) {
        if (f.frameType != 1)
            return E_FAIL;
        d.entries.Finish();
        const std::string path = host_.BackupPath();
        if (!CreateDayFolder(path, StoreTree::kDirect, conn.name, f.date))
            StoreLog("Record: cannot make the day folder of " + conn.name);
        d.folder = DayFolder(path, StoreTree::kDirect, conn.name, f.date);
        d.date = f.date;
        d.time = f.time;
        d.modelCode = conn.modelCode;
        d.create = true;
        WriteDvrInfo(d.folder, conn.name, conn.address, conn.cameraNames);
        backup->StartDirect(c, f.date, f.time, d.folder);
        if (host_.FreeDiskSpace(2 * static_cast<std::uint64_t>(std::max(f.length, 0))) == -1) {
            backup->StopDirect(c);
            host_.ShowDiskFull();
        }
    }
    std::string cameraName;
    if (!host_.FindCamera(peerIndex, c, &cameraName))
        return 0;
    if (f.codec != 3)
        return 0;
    if (d.create) {
        d.create = false;
        if (!d.entries.Create(HourDataName(d.folder, d.time, c + 1), HourIndexName(d.folder, d.time, c + 1),
                              d.modelCode, d.date, d.time)) {
            StoreLog("Record: cannot make the direct files of camera " + std::to_string(c + 1));
            return 0;
        }
    }
    FrameFacts facts;
    facts.camera = c;
    facts.date = f.date;
    facts.time = f.time;
    facts.frameType = f.frameType == 1 ? 1 : 2;
    facts.framesPerSecond = FramesPerSecond(1000);   // the link's frame period
    facts.keyFlag = 0;
    facts.codec3 = true;
    facts.length = f.length;
    d.entries.AddFrame(facts, f.payload.data());
    return 0;
}

// Sound follows the tile that shows the camera live and is refused unless that tile is recording.
// Device classes 2 and 3 get one file per camera and return 1; the others share one file per
// recorder and return 0 on success.
int VXLiveRecorder::WriteLiveAudio(int peer, int camera, const std::uint8_t* data, int length, int time) {
    LiveRecorderHost::Connection conn;
    if (!data || length <= 0 || !host_.FindConnection(peer, &conn))
        return E_FAIL;
    const int tile = host_.FindLiveTile(peer, camera);
    if (tile < 0 || tile >= kRecordingSlots || !slots_[tile])
        return E_FAIL;
    CameoInfo* cp = host_.Tile(tile);
    if (!cp || cp->recordingState < 2)
        return E_FAIL;
    CameoInfo& c = *cp;
    Slot& s = *slots_[tile];
    std::lock_guard<std::mutex> lk(s.lock);
    if (s.startTick == 0)
        return E_FAIL;
    const std::string folder = s.folder;
    const int startTime = s.time;

    if (conn.deviceClass == 2 || conn.deviceClass == 3) {
        const std::string path = LiveAudioName(folder, LiveAudioKind(conn.deviceClass, length), startTime, camera + 1);
        vx::ClearReadOnly(path);
        // Until a key frame has been written the file is started over with each block, so sound
        // left in a file of that name does not run ahead of the picture.
        if (!s.haveKey)
            vx::DeleteFile(path);
        int zeros = 0;
        if (conn.deviceClass == 3) {
            const int t = SecondOfDay(time < 0 ? host_.TimeOfDay() : time);
            const int s0 = SecondOfDay(startTime);
            // Class 3 sound that begins late gets a lead-in of zeros: video from 120000 and sound
            // at 120003 give 3 seconds. Sound that is not later than the start gets none.
            zeros = t > s0 && s0 >= 0 ? t - s0 : 0;
            if (zeros > kMaxZeroSeconds) {
                if (!g_zeroCapLogged.exchange(true))
                    StoreLog("Record: audio starts " + std::to_string(zeros) + " s after the video, lead-in cut to " +
                             std::to_string(kMaxZeroSeconds) + " s");
                zeros = kMaxZeroSeconds;
            }
        }
        if (!AppendAudio(path, data, length, zeros))
            StoreLog("Record: cannot write " + path);
        return 1;
    }

    // One file per recorder: the lowest tile of this recorder that started
    // in the same second writes it.
    for (int t = 0; t < tile; ++t) {
        CameoInfo* o = host_.Tile(t);
        // Where tiles 2 and 5 of one recorder started in the same second, a block that arrives for
        // tile 5 is refused here, since tile 2 writes it; otherwise the shared file would hold the
        // sound twice.
        if (o && o->recordingState >= 2 && o->connection == c.connection && o->startDate == c.startDate &&
            o->startTime == c.startTime)
            return E_FAIL;
    }
    if (!AppendAudio(RecorderAudioName(folder, startTime), data, length))
        return E_FAIL;
    s.audioCounter += kAudioBlockMs;
    return 0;
}
