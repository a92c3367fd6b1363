// The search view's folder sources (source -999): recordings that lie on
// the PC, read from their files instead of asked of a recorder, and their
// recorded audio. The reading engine of search_view_play.cpp walks them as
// it walks a recorder's: only the reads differ.
//
// Files are opened for each read and closed again; only a record file's
// data file stays open while its source is open.
#include "record/search_view.h"
#include "record/search_view_common.h"
#include "record/store_bytes.h"

#include <QLabel>
#include <QSlider>

#include <algorithm>
#include <cstdio>

#include "audio/live_audio.h"
#include "audio/wave_player.h"
#include "controls/skin_button.h"
#include "link/net_manager.h"
#include "link/search_panel_host.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "platform/msgbox.h"

using searchview::daySecond;
using searchview::liveAudio;
using searchview::liveEngine;

// ---- opening ---------------------------------------------------------------------------

void VXSearchView::OpenLocalData(const std::string& name, const std::string& folder, int view) {
    StopThread();
    Halt();
    if (audioWorker_.joinable())
        audioWorker_.join();
    recordData_.Close();
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        frameBuffer_.assign(kFrameBuffer, 0);
        audioBuffer_.assign(kAudioBuffer, 0);
        keyStep_ = 1;
        pacing_ = 0;
        pane_ = 0;
        ipCamera_ = false;
        remote_ = 0;
        audioState = 0;
        groupNumber = -1;
        direction_ = 0;
        source = -999;
        tile = view;
        days_.assign(500, std::string());
        clearDayTables();
        currentTime_ = "000000";
        seekTime_ = "000000";
        format_ = 0;
        deviceCode_ = 0;
        channelMask_ = 0xFFFF;
        local_ = vx::store::RecogniseLocal(folder, name);
        localNumber_ = 0;
        localAudio_ = {};
        localTried_.clear();
        localFirstSecond_ = 0;
        model3_ = codec3_ = false;
        recordIndex_ = {};
        keyBlock_ = keyFrame_ = -1;
        recordFrame_ = 0;
    }
    {
        std::lock_guard<std::mutex> lk(textLock);
        caption = name;
    }
    openAtToday();
    pictureShown_ = 0;
    SearchViewWindow* w = Window();
    clearMarks();
    fillCalendar();
    w->OkButton()->setEnabled(false);
    w->Slider()->setEnabled(false);

    const vx::store::LocalSource src = local_;
    if (src.kind == vx::store::LocalKind::kNone) {
        showNoVideo();
        return;
    }
    if (src.kind == vx::store::LocalKind::kRecordFile) {
        // The engine finds a record file's tile by the view.
        channel = view;
        openRecordFile();
        return;
    }
    channel = src.channel;
    // The index decides its layout by its first word, the name decides nothing else.
    std::vector<std::uint8_t> word;
    // An index shorter than its head is no index.
    const std::int64_t indexLength = vx::store::FileLength(src.indexPath);
    if (!vx::store::ReadSpan(src.indexPath, 0, 4, word) ||
        indexLength < vx::store::HeadBytes(vx::store::IndexFormat(vx::store::GetU32(word.data())))) {
        showNoVideo();
        stepWaitBox("");
        return;
    }
    const std::uint32_t first = vx::store::GetU32(word.data());
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        format_ = vx::store::IndexFormat(first);
        model3_ = vx::store::Model3Index(first);
    }
    w->TimeText()->setText("00:00:00");
    if (view >= 0 && view < 64)
        if (CameoInfo* c = GetSearchPanelHost().TileRecord(view)) {
            c->playbackMode = 1;
            c->searchView = 1;
        }
    // The audio beside the pictures.
    vx::store::AudioCompanion audio;
    if (src.kind == vx::store::LocalKind::kIntraIndex) {
        if (format_ == 1 && src.channel >= 0 && src.channel < 4) {
            audio.kind = vx::store::kAudioFrames;
            audio.path = src.dataPath;
        } else if (format_ == 2 && vx::store::Opens(src.folder + "intra_idx.000")) {
            audio.kind = vx::store::kAudioChannel0;
            audio.indexPath = src.folder + "intra_idx.000";
            audio.path = vx::store::StreamPath(src.folder, "stream_000.000");
            if (!vx::store::Opens(audio.path))
                audio.path = vx::store::StreamPath(src.folder, "stream_000.001");
        }
    } else if (src.kind == vx::store::LocalKind::kHourFile && format_ == 2) {
        audio = vx::store::FirstOpening(vx::store::HourFileCompanions(src), [](const std::string& path, void* self) {
            static_cast<VXSearchView*>(self)->localTried(path);
        }, this);
    }
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        localAudio_ = audio;
    }
    audioState = audio.kind != vx::store::kAudioNone ? 1 : 0;
    pictureShown_ = 1;
    startThread(kPaused, 0, &VXSearchView::seekThread);
}

void VXSearchView::localTried(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    localTried_.push_back(path);
}

std::vector<std::string> VXSearchView::LocalFilesTried() const {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return localTried_;
}

int VXSearchView::LocalAudioKind() const {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return localAudio_.kind;
}

std::string VXSearchView::LocalAudioPath() const {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return localAudio_.path;
}

// ---- reads -----------------------------------------------------------------------------

bool VXSearchView::localIndex(std::uint64_t offset, std::uint32_t size, std::vector<std::uint8_t>& out) {
    std::string path;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        path = local_.indexPath;
    }
    const std::int64_t length = vx::store::FileLength(path);
    if (length < 0) {
        dataState = 2;
        return false;
    }
    // A record past the end reads as nothing; a cut one as what is there.
    out.clear();
    if (offset >= std::uint64_t(length))
        return true;
    const std::size_t n = std::size_t(std::min<std::uint64_t>(size, std::uint64_t(length) - offset));
    if (!vx::store::ReadSpan(path, offset, n, out)) {
        dataState = 2;
        return false;
    }
    return true;
}

bool VXSearchView::localRegion(bool block, std::uint64_t offset, std::uint32_t length, std::vector<std::uint8_t>& out) {
    std::string path;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        path = format_ == 2 ? vx::store::NumberedDataFile(local_.dataPath, localNumber_) : local_.dataPath;
    }
    const std::int64_t size = vx::store::FileLength(path);
    if (size < 0 || offset >= std::uint64_t(size)) {
        dataState = 2;
        return false;
    }
    // An entry block is read as far as the file goes; a frame whole or not at all.
    const std::uint64_t n = block ? std::min<std::uint64_t>(length, std::uint64_t(size) - offset) : length;
    if (!vx::store::ReadSpan(path, offset, std::size_t(n), out)) {
        dataState = 2;
        return false;
    }
    return true;
}

// A format-2 folder source runs from the head's first record to the last
// whole record of the file.
void VXSearchView::localHeadBounds() {
    std::string path;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        if (format_ != 2)
            return;
        path = local_.indexPath;
    }
    std::vector<std::uint8_t> head;
    const std::int64_t length = vx::store::FileLength(path);
    if (length < 528 || !vx::store::ReadSpan(path, 0, 512, head))
        return;
    vx::store::IndexSpan span;
    const bool whole = vx::store::Format2Span(vx::store::GetU32(head.data() + 8), length, span);
    std::lock_guard<std::recursive_mutex> lk(lock_);
    if (whole) {
        firstOffset_ = span.firstRecord;
        localFirstSecond_ = span.firstSecond;
        lastOffset_ = span.lastRecord;
    } else {
        lastOffset_ = 512 + (std::uint64_t(length) - 528) / 16 * 16;
    }
}

// ---- record files ----------------------------------------------------------------------

bool VXSearchView::openRecordFile() {
    std::string index, data, name;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        index = local_.indexPath;
        data = local_.dataPath;
        name = local_.name;
    }
    std::vector<std::uint8_t> bytes;
    vx::store::RecordIndex parsed;
    const bool ok = vx::store::ReadWhole(index, vx::store::CRecordFile::kIndexBuffer, bytes) &&
                    vx::store::CRecordFile::ParseIndex(&parsed, bytes.data(), bytes.size());
    bool frames = false;
    for (const auto& b : parsed.blocks)
        frames = frames || !b.frames.empty();
    if (!ok || parsed.blocks.empty() || !frames) {
        vx::MessageBox(GetSearchPanelHost().MainWindow(), "No video information or corrupt file!", "", vx::MB_OK);
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        recordIndex_ = parsed;
        recordFrame_ = 0;
        format_ = 0;
    }
    {
        std::lock_guard<std::mutex> lk(textLock);
        caption = parsed.cameraName.empty() ? name : parsed.cameraName;
    }
    if (!recordData_.Open(data, vx::BinaryFile::Mode::kRead)) {
        showNoVideo();
        return false;
    }
    vx::store::AudioCompanion audio = vx::store::FirstOpening(vx::store::RecordFileCompanions(local_));
    vx::store::RecordAudio head;
    if (audio.kind != vx::store::kAudioNone) {
        std::vector<std::uint8_t> bytes;
        const std::int64_t length = vx::store::FileLength(audio.path);
        vx::store::ReadSpan(audio.path, 0, std::size_t(std::clamp<std::int64_t>(length, 0, 50)), bytes);
        head = vx::store::ParseRecordAudio(bytes, parsed.camera);
        if (head.kind < 0)
            audio = {};   // nothing of this channel
    }
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        localAudio_ = audio;
        recordAudio_ = head;
        localFirstSecond_ = daySecond(std::to_string(1000000 + parsed.startTime).substr(1));
    }
    audioState = audio.kind != vx::store::kAudioNone ? 1 : 0;
    dataState = 0;
    showRecordFrame(0);
    pictureShown_ = 1;
    playState = kPaused;
    return true;
}

// The frames of every block in order: (block, frame). They go to the live
// engine as a recorder's record-file frames do, each after its key frame.
bool VXSearchView::showRecordFrame(std::size_t at) {
    std::vector<std::uint8_t> frame, keyBytes;
    int date, time, codec;
    bool isKey;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        std::size_t n = at;
        int blockNumber = 0;
        const vx::store::RecordBlock* block = nullptr;
        for (const auto& b : recordIndex_.blocks) {
            if (n < b.frames.size()) {
                block = &b;
                break;
            }
            n -= b.frames.size();
            ++blockNumber;
        }
        if (!block || !recordData_.IsOpen()) {
            playState = direction_ < 0 ? kAtStart : kAtEnd;
            return false;
        }
        const std::int64_t unit = vx::store::CRecordFile::UnitBytes(recordIndex_.unitCode);
        const std::int64_t size = recordData_.Length();
        // A frame that would pass the end of the file is not read.
        auto read = [&](const vx::store::RecordFrame& f, std::vector<std::uint8_t>& out) {
            const std::int64_t offset = std::int64_t(block->segment.base) + f.offset * unit;
            const std::int64_t length = std::int64_t(f.length) * unit;
            out.clear();
            if (f.hasData && length > 0 && length <= std::int64_t(kFrameBuffer) && offset >= 0 &&
                offset + length <= size) {
                out.resize(std::size_t(length));
                if (!recordData_.ReadAt(offset, out.data(), out.size()))
                    out.clear();
            }
            return std::uint64_t(offset);
        };
        const vx::store::RecordFrame& f = block->frames[n];
        const std::uint64_t offset = read(f, frame);
        const int keyFrame =
            f.keyNumber >= 0 && f.keyNumber < int(block->keys.size()) ? block->keys[std::size_t(f.keyNumber)].frame : -1;
        isKey = keyFrame == int(n);
        // A decoder that has not had the frame's key frame gets it first.
        if (keyFrame >= 0 && !isKey && keyFrame < int(block->frames.size()) &&
            !(keyBlock_ == blockNumber && keyFrame_ == keyFrame))
            read(block->frames[std::size_t(keyFrame)], keyBytes);
        if (keyFrame >= 0) {
            keyBlock_ = blockNumber;
            keyFrame_ = keyFrame;
        }
        codec = recordIndex_.unitCode == 2 || recordIndex_.unitCode == 6 ? 1 : 0;
        date = recordIndex_.date;
        const int start = daySecond(std::to_string(1000000 + recordIndex_.startTime).substr(1));
        const int second = start + int(f.time / std::max(1.0, recordIndex_.fieldRate));
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d%02d%02d", second / 3600 % 24, second / 60 % 60, second % 60);
        currentTime_ = buf;
        time = std::atoi(buf);
        recordFrame_ = at;
        shown_.push_back({0, currentTime_, offset, int(frame.size())});
        for (const auto* bytes : {&keyBytes, &frame})
            if (!bytes->empty() && pushed_.size() < 100000)
                pushed_.push_back({vx::GetTickCount(), FrameHash(bytes->data(), bytes->size()), int(bytes->size())});
    }
    VXLiveControl* live = liveEngine();
    auto push = [&](const std::vector<std::uint8_t>& bytes, bool key) {
        if (bytes.empty())
            return;
        if (key)
            ++keyId_;
        if (live)
            live->PushLiveData(source, channel, bytes.data(), int(bytes.size()), key ? 1 : 0, keyId_, 1, viewIndex_,
                               date, time, codec, 0, playState, 0);
    };
    push(keyBytes, true);
    push(frame, isKey);
    dataState.store(1, std::memory_order_release);
    return true;
}

void VXSearchView::seekRecordFile(bool toEnd) {
    std::size_t last = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        for (const auto& b : recordIndex_.blocks)
            last += b.frames.size();
    }
    showRecordFrame(toEnd && last ? last - 1 : 0);
}

// The shown frame's duration (field units, 60 a second) paces the play.
int VXSearchView::recordFrameDelay() const {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    std::size_t n = recordFrame_;
    for (const auto& b : recordIndex_.blocks) {
        if (n < b.frames.size())
            return std::clamp(b.frames[n].duration * 1000 / 60, 1, 1000);
        n -= b.frames.size();
    }
    return 1;
}

void VXSearchView::recordFileThread() {
    while (!stop_) {
        syncFolderAudio();
        std::size_t next;
        {
            std::lock_guard<std::recursive_mutex> lk(lock_);
            next = recordFrame_ + (direction_ < 0 ? std::size_t(-1) : 1);
        }
        if (!showRecordFrame(next))
            break;
        syncFolderAudio();
        if (playState == kStepForward || playState == kStepBackward)
            break;
        sleepFor(recordFrameDelay());
    }
}

// ---- recorded audio --------------------------------------------------------------------

void VXSearchView::StartAudio() {
    if (audioState == 0 || source != -999)
        return;
    // One worker at a time.
    audioStop_ = 1;
    if (audioWorker_.joinable())
        audioWorker_.join();
    audioState = 2;
    EndPlay();
    startLocalAudio(daySecond(GetCurrentTime()));
}

void VXSearchView::startLocalAudio(int second) {
    int kind;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        kind = localAudio_.kind;
    }
    const bool continuous = kind == vx::store::kAudioChannel0 || kind == vx::store::kAudioA0 ||
                            kind == vx::store::kAudioA1 || kind == vx::store::kAudioA2;
    audioStop_ = 0;
    audioSecond_ = -1;
    if (kind == vx::store::kAudioRecordFile)
        return;   // the play thread hands it out (syncFolderAudio)
    audioBusy_ = 1;
    audioWorker_ = std::thread([this, second, continuous] {
        audioThread(second, continuous);
        audioBusy_.store(0, std::memory_order_release);
    });
}

// The seconds are counted as the kind counts them: from the hour file's
// first second for ah files, of the day otherwise.
bool VXSearchView::audioSecond(int daySecond, std::vector<std::uint8_t>& bytes, int& codec, bool& halves) {
    vx::store::AudioSource a;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        a.companion = localAudio_;
        a.indexPath = local_.indexPath;
        a.channel = local_.channel;
        a.model3 = model3_;
        a.codec3 = codec3_;
        a.fileFirst = localFirstSecond_;
    }
    return vx::store::ReadAudioSecond(a, daySecond, vx::store::AudioReader::kLiveClient, bytes, codec, halves);
}

void VXSearchView::audioThread(int second, bool continuous) {
    CLiveAudio* audio = liveAudio();
    // The one-second worker spaces a second's halves by 500 ms; the
    // continuous one leaves the pacing to the wave player's queue.
    auto handOut = [&](std::vector<std::uint8_t>& bytes, int codec, bool halves) {
        if (!audio || bytes.empty())
            return;
        // Two halves of a second above 4,000 bytes, or pieces of at most 4,000.
        std::vector<std::size_t> cuts{0};
        if (halves && bytes.size() > 4000)
            cuts.push_back(bytes.size() / 2);
        for (std::size_t at = 4000; !halves && at < bytes.size(); at += 4000)
            cuts.push_back(at);
        cuts.push_back(bytes.size());
        for (std::size_t k = 0; k + 1 < cuts.size() && !audioStop_ && audioState == 2; ++k) {
            if (k > 0)
                for (int w = 0; w < 50 && !continuous && !audioStop_ && audioState == 2; ++w)
                    vx::Sleep(10);
            if (!audioStop_ && audioState == 2)
                audio->OnAudioData(-999, 0, bytes.data() + cuts[k], int(cuts[k + 1] - cuts[k]), codec);
        }
    };
    std::vector<std::uint8_t> bytes, carry;
    int codec = 0;
    bool halves = true;
    int last = -1;
    bool kind6;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        kind6 = localAudio_.kind == vx::store::kAudioChannel0;
    }
    while (!audioStop_ && audioState == 2) {
        if (GetSearchPanelHost().IsClosing())
            break;
        if (continuous) {
            if (playState != kForward)
                break;
            // A second without audio gives nothing and goes on.
            if (!audioSecond(second, bytes, codec, halves))
                break;   // the end of the file
            audioSecond_ = second;
            if (kind6) {
                // Blocks of a data set's audio channel rarely make 8,000 bytes
                // a second: whole 4,000-byte pieces go out, the rest waits for
                // the next second's blocks.
                carry.insert(carry.end(), bytes.begin(), bytes.end());
                std::size_t at = 0;
                for (; carry.size() - at >= 4000 && audio; at += 4000)
                    audio->OnAudioData(-999, 0, carry.data() + at, 4000, codec);
                carry.erase(carry.begin(), carry.begin() + long(at));
            } else {
                handOut(bytes, codec, halves);
            }
            ++second;
            // The wave player keeps a little ahead, no more.
            while (!audioStop_ && audioState == 2 && audio && audio->GetPlayer() &&
                   audio->GetPlayer()->GetQueuedCount() > 2)
                vx::Sleep(1);
            continue;
        }
        // One second at a time, as the picture shows a new second while playing forward.
        const int shown = daySecond(GetCurrentTime());
        if (playState == kForward && shown != last && shown >= 0) {
            last = shown;
            if (audioSecond(shown, bytes, codec, halves)) {
                audioSecond_ = shown;
                handOut(bytes, codec, halves);
            }
            continue;
        }
        vx::Sleep(5);
    }
}
