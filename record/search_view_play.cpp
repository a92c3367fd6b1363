// The search view's reading engine for recorders with index files: index
// heads merged into the minute tables, index records, entry blocks of
// 56-byte entries (format 2) and frames, decoded with the live engine's
// decoders and shown in the view's tile; the play, step and seek threads.
//
// Every read is one request that the view's worker sends and then waits
// for; the reply handlers only place the bytes and set the state last, so
// the socket-engine thread never decodes or waits.
#include "record/search_view.h"

#include <QSlider>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "link/net_manager.h"
#include "link/search_panel_host.h"
#include "link/vx_net_server.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "record/search_request.h"
#include "record/search_view_common.h"
#include "record/store_bytes.h"

using searchview::daySecond;
using searchview::liveEngine;
using searchview::serverOf;
using searchview::text;
using searchview::timeText;

namespace {

using vx::store::kBlockBytes;

// The view steps audio frames (type 3) as it steps key frames.
bool isKey(const vx::store::FrameEntry& e) { return e.IsKeyFrame() || e.FrameType() == 3; }

} // namespace

// ---- threads ---------------------------------------------------------------------------

void VXSearchView::startThread(int mode, int dir, void (VXSearchView::*body)()) {
    // Starts body on the worker thread after ending the one before. The Ok button, seeking,
    // stepping and playing differ in the body, mode and direction they use.
    StopThread();
    if (worker_.joinable()) {
        // A worker that outlived the stop ends on the stop flag; a second
        // one beside it would clear that flag, so this start is dropped.
        if (playing.load() != 0) {
            if (VXNetServer* s = serverOf(source))
                s->LogLine("Search view %d: start dropped, the last play thread still runs", viewIndex_);
            return;
        }
        // playing is 0 here, so the old body has returned and the join is short. It cannot be left
        // out: assigning to a std::thread that is still joinable ends the program.
        worker_.join();
    }
    // The stop flag is cleared only after the join, when no older worker is left that could miss
    // it. Mode and direction are set before the thread exists, because the body reads them from
    // its first lines on.
    stop_ = 0;
    playState = mode;
    direction_ = dir;
    playing = 1;   // before the thread runs: a StopThread right after waits for it
    worker_ = std::thread([this, body] {
        (this->*body)();
        // The last act of the worker. Whoever reads 0 with acquire order also sees what the body
        // wrote before it.
        playing.store(0, std::memory_order_release);
    });
}

// Waits up to ms, at least 1, and returns false when the view is to stop. The flag is tested
// before the wait begins, so a stop already requested returns at once.
bool VXSearchView::sleepFor(int ms) {
    std::unique_lock<std::mutex> lk(waitLock_);
    waitCv_.wait_for(lk, std::chrono::milliseconds(std::max(1, ms)), [this] { return stop_.load() != 0; });
    return stop_.load() == 0;
}

// ---- Ok --------------------------------------------------------------------------------

void VXSearchView::OnBnClickedOk() {
    // Claims the tile, takes the time from the slider, empties the tables of the day before and
    // lets seekThread read the index and show the first picture. Format 0 leaves for okFormat0
    // before the minute tables are touched.
    VXNetServer* server = serverOf(source);
    if (!server)
        return;
    const int src = source, ch = channel;
    SearchPanelHost& host = GetSearchPanelHost();
    if (viewIndex_ >= 0 && viewIndex_ < 64 && host.TileRecord(viewIndex_)) {
        // One tile plays a camera's recording at a time.
        const int other = host.FindPlaybackCameo(src, ch);
        // The search for a playing tile may return this very tile, which is passed over here and
        // set up below.
        if (const CameoInfo* o = other != viewIndex_ ? host.TileRecord(other) : nullptr; o && o->searchView)
            host.AttachPlayback(other, src, ch, 0);
        if (CameoInfo* c = host.TileRecord(viewIndex_)) {
            c->playbackChannel = ch;
            c->playbackMode = 1;
            c->searchView = 1;
        }
        if (VXLiveControl* live = liveEngine()) {
            live->ClearFrameBuffer(viewIndex_);
            vx::Sleep(5);
            live->DrawCameoAt(viewIndex_);
        }
    }
    if (!host.WaitBoxShown() && !(pane_ && audioState == 2))
        host.StartWaitBox(1, text("BUFFERING"), 0, 3);
    const int p = Window()->Slider()->value();
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        format_ = server->GetDeviceClass();
        char buf[16];
        // The slider at 1440 gives "240000", which seekMinute takes as the last recorded minute;
        // 605 gives "100500".
        std::snprintf(buf, sizeof buf, "%02d%02d00", p / 60 % 100, p % 60);
        seekTime_ = buf;
        shown_.clear();
    }
    // The channels of an ipCamera_ view are numbered from 16, while the recordings table counts
    // from 0.
    const int row = ipCamera_ ? channel - 16 : channel.load();
    if (format_ == 0) {
        okFormat0();
        return;
    }
    // The shared view skips this test and goes on to load its heads.
    if (!shared_ && !HasRecordings(row)) {
        // A camera without recordings has no picture.
        showNoVideo();
        stepWaitBox("");
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        // lastHour_ below 0 is the mark for "heads not loaded" that seekThread, SeekToTime and
        // indexLoaded test. Of the 25 hours parseHead fills the first 24.
        minutes_.assign(25, {});
        lastHour_ = lastMinute_ = -1;
        firstOffset_ = lastOffset_ = 0;
        // No payload offset is negative, so -1 makes the first dependent entry fetch its key frame
        // again.
        loadedKey_ = -1;
        entries_.clear();
        keys_.clear();
        head1At_ = 0;
        head1Loaded_ = false;
    }
    startThread(kPaused, 0, &VXSearchView::seekThread);
}

void VXSearchView::SetDayAndTime(const std::string& day, const std::string& timeText) {
    // All three numbers must be there, though the seconds are not used further. A text that does
    // not parse, or an hour or minute out of range, gives 00:00; "24:05:00" passes and is cut to
    // 1440 below.
    int h = 0, m = 0, sec = 0;
    if (std::sscanf(timeText.c_str(), "%d:%d:%d", &h, &m, &sec) != 3 || h < 0 || h > 24 || m < 0 || m > 59)
        h = m = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        dateText_ = day;
    }
    // Set after lock_ is released, because setValue can run connected slots before it returns.
    Window()->Slider()->setValue(std::min(h * 60 + m, 1440));
}

void VXSearchView::SetHasRecordings(int c, int flag) {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    if (c >= 0 && c < searchview::kChannels)
        hasRecordings_[std::size_t(c)] = flag;
}

// Stores the wanted time and starts a seek if something is loaded to seek in. Before that the time
// is just remembered, for display too. A text that is not exactly six digits changes nothing.
void VXSearchView::SeekToTime(const std::string& hhmmss) {
    if (hhmmss.size() != 6 || hhmmss.find_first_not_of("0123456789") != std::string::npos)
        return;
    bool loaded;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        seekTime_ = hhmmss;
        loaded = lastHour_ >= 0;
        if (!loaded)
            currentTime_ = hhmmss;
    }
    // Format 0 from a recorder has no minute table; a filled time list takes its place as the sign
    // that a seek is possible.
    if (format_ == 0 && source != -999) {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        loaded = !timeList_.empty();
    }
    // A record file (source -999, format 0) needs neither a loaded table nor a server. Other
    // sources need the table, and a server as well unless they are local.
    if ((!loaded && !(source == -999 && format_ == 0)) || (!serverOf(source) && source != -999))
        return;
    // playState is passed on unchanged, so seekThread can still tell that Go to start or Go to end
    // began this seek.
    startThread(playState, 0, format_ == 0 && source != -999 ? &VXSearchView::seekThread0 : &VXSearchView::seekThread);
}

// Loads the index heads when they are not, seeks the time and shows its
// first picture.
void VXSearchView::seekThread() {
    bool loaded;
    std::string wanted;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        loaded = lastHour_ >= 0;
        wanted = seekTime_;
    }
    if (source == -999 && format_ == 0) {
        // The flag asks whether the end of the file is wanted.
        seekRecordFile(wanted == "240000");
        return;
    }
    // A failed or stopped load leaves without a message; the view keeps its state.
    if (!loaded && !loadHeads())
        return;
    // This fails only when no minute of the day is present, since seekMinute otherwise settles for
    // another minute.
    if (!seekMinute(wanted)) {
        showNoVideo();
        stepWaitBox("");
        return;
    }
    // A seek pauses, except where Go to start or Go to end put the view.
    const bool atEnd = (wanted == "000000" && playState == kAtStart) || (wanted == "240000" && playState == kAtEnd);
    if (direction_ == 0 && !atEnd)
        playState = kPaused;
    // Cleared before the read, so that a 2 found afterwards comes from this seek and not from an
    // earlier one.
    dataState = 0;
    if (loadSecond(1, false))
        showEntry();
    if (dataState == 2)
        showNoVideo();
    stepWaitBox("");
}

// Shows one picture further on or back. Forward it moves by one frame, backward to the key frame
// before, which decodes without earlier frames. Record files and format 0 have their own bodies.
void VXSearchView::stepThread() {
    if (source == -999 && format_ == 0)
        return recordFileThread();
    if (format_ == 0)
        return stepThread0();
    if (!indexLoaded())
        return;   // nothing opened yet: nothing to step
    dataState = 0;
    const bool ok = direction_ > 0 ? nextFrame() : prevKeyFrame();
    // Reaching an end of the recording also returns false but leaves dataState alone, so the last
    // picture stays on screen.
    if (!ok && dataState == 2)
        showNoVideo();
    stepWaitBox("");
}

bool VXSearchView::indexLoaded() const {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    // Format 1 moves along the links in the current frame head, so that head must have been read;
    // format 2 needs the entries of one second.
    return lastHour_ >= 0 && (format_ == 1 ? head1Loaded_ : !entries_.empty());
}

// The play loop: agree the time with the sync group, show one picture, then sleep for what is left
// of its time. It ends on a stop, at an end of the recording or on a failed read.
void VXSearchView::playThread() {
    if (format_ == 0)
        return source == -999 ? recordFileThread() : playThread0();
    if (!indexLoaded())
        return;   // nothing opened yet: nothing to play
    SearchPanelHost& host = GetSearchPanelHost();
    std::string lastShown;
    bool counted = false;
    // A catch-up request left over from an earlier play would otherwise skip the first second.
    catchUp_ = 0;
    if (pane_ && !shared_ && direction_ == 1)
        startSharedFor(channel, GetCurrentTime());
    while (!stop_) {
        const std::string t = GetCurrentTime();
        const std::uint32_t t0 = vx::GetTickCount();
        const int dir = direction_;
        // The group is asked once for a new second, not once for a picture. While it refuses, the
        // loop retries every millisecond, and lastShown is set only when it agrees, so the
        // question is repeated.
        if (t != lastShown) {
            if (!host.SyncGroupTime(groupNumber, std::atoi(t.c_str()), viewIndex_, dir)) {
                if (playState == kAtStart || playState == kAtEnd)
                    break;
                sleepFor(1);
                continue;
            }
            lastShown = t;
        }
        dataState = 0;
        audioWaitedMs_ = 0;
        bool ok = false;
        // Direction 1 plays frame by frame and -1 from key frame to key frame; larger values
        // either way move by whole seconds.
        if (dir == 1)
            ok = playState != kAtEnd && nextFrame();
        else if (dir < 0)
            ok = playState != kAtStart && (dir < -1 ? nextSecond(-1) : prevKeyFrame());
        else if (dir > 1)
            ok = playState != kAtEnd && nextSecond(1);
        if (!ok) {
            // dataState 2 tells a failed read from a stop or an end of the recording, neither of
            // which replaces the picture.
            if (!stop_ && dataState == 2) {
                showNoVideo();
                stepWaitBox("");
            }
            break;
        }
        // The first picture of a play counts the view's step of the wait box.
        if (!counted) {
            counted = true;
            stepWaitBox("");
        }
        // Catching up with the audio: the next second at once.
        if (keyStep_ == 999) {
            sleepFor(1);
            continue;
        }
        // Waiting for the audio is no time the picture took.
        const int elapsed = std::max(0, int(vx::GetTickCount() - t0) - audioWaitedMs_);
        // The pace is measured from the work alone, before the sleep. With a delay of 40 ms and 15
        // ms spent, the loop sleeps 25 ms; a late picture still gives up 1 ms.
        AdjustPace(elapsed);
        sleepFor(std::clamp(frameDelay() - elapsed, 1, 1000));
    }
}

// ---- index -----------------------------------------------------------------------------

bool VXSearchView::readIndex(int part, std::uint64_t offset, std::uint32_t size, std::vector<std::uint8_t>& out) {
    // Reads size bytes of a part's index into out, from disk or from the recorder. The request
    // holds the offset in an int, hence the limit of 0x7FFFFFFF.
    out.clear();
    if (source == -999)
        return offset <= 0x7FFFFFFF && localIndex(offset, size, out);
    if (!serverOf(source) || offset > 0x7FFFFFFF)
        return false;
    SearchRequest r;
    r.kind = std::uint8_t(ipCamera_ ? 19 : 18);
    r.date = SelectedDate().empty() ? "0" : SelectedDate();
    r.channel = ipCamera_ ? channel - 16 : channel.load();
    r.part = part;
    r.argument = part;
    r.offset = int(offset);
    r.size = int(size);
    r.requester = viewIndex_;
    r.peerIndex = source;
    {
        // The state of the last reply is reset before the request goes out, because the answer may
        // arrive on another thread before SendSearchRequest returns.
        std::lock_guard<std::recursive_mutex> lk(lock_);
        searchKind_ = r.kind;
        searchPart_ = part;
        search_.Reset();
        searchSeen_.clear();
        indexReply_.clear();
        indexState_ = 0;
        pendingSize_ = size;
    }
    pendingRequest_ = part;
    if (SendSearchRequest(r) < 0) {
        pendingSize_ = 0;
        return false;
    }
    // State 2 counts as an answer: the result is true with out empty. loadHeads then fills up with
    // zeros and loadSecond passes the record as an empty second. Any other failed wait returns
    // false.
    if (!waitState(indexState_) && indexState_.load(std::memory_order_acquire) != 2) {
        pendingSize_ = 0;
        return false;   // stopped
    }
    std::lock_guard<std::recursive_mutex> lk(lock_);
    out = indexReply_;   // empty when the recorder had nothing
    return true;
}

// Reads the head of each part into the common minute table, then finds where the day ends. The end
// can be found only after the last part, since a later part may hold the later minutes.
bool VXSearchView::loadHeads() {
    // These are also the offsets at which the second records begin; cursorRecord relies on the
    // same two numbers.
    const std::uint32_t head = format_ == 1 ? 224 : 512;
    std::vector<std::uint8_t> bytes;
    for (int part = 0, n = parts(); part < n; ++part) {
        if (!readIndex(part, 0, head, bytes))
            return false;
        bytes.resize(head, 0);   // a failed head reads as zeros
        parseHead(bytes, part);
    }
    if (shared_)
        chooseServedPane();
    findLastRecord();
    if (source == -999)
        localHeadBounds();
    return true;
}

void VXSearchView::parseHead(const std::vector<std::uint8_t>& head, int part) {
    vx::store::IndexHead parsed;
    if (!vx::store::ParseHead(format_ == 1 ? 1 : 2, head.data(), head.size(), parsed))
        return;
    std::lock_guard<std::recursive_mutex> lk(lock_);
    for (int h = 0; h < 24; ++h)
        for (int m = 0; m < 60; ++m) {
            const vx::store::HeadMinute& got = parsed.minutes[std::size_t(h)][std::size_t(m)];
            if (!got.present)
                continue;
            // Where two parts hold the same minute, the one parsed later replaces both offset and
            // part, so the two stay a pair.
            Minute& e = minutes_[std::size_t(h)][std::size_t(m)];
            e.present = 1;
            e.part = std::uint8_t(part);
            e.offset = got.offset;
            // A clamped minute does not move the end of the day. The start value of -1:-1 counts
            // as -61, so even 00:00 is later.
            if (!got.clamped && h * 60 + m > lastHour_ * 60 + lastMinute_)
                lastHour_ = h, lastMinute_ = m;
            // If a clamped minute is the first one found, it still sets the last minute; otherwise
            // a head with nothing but clamped minutes would look unloaded.
            if (lastHour_ < 0)
                lastHour_ = h, lastMinute_ = m;
        }
}

// The last non-empty record of the last present minute ends the day.
void VXSearchView::findLastRecord() {
    // The minute entry is copied and the lock released before the read, because the worker waits
    // there for a reply.
    Minute last;
    std::uint64_t first = ~std::uint64_t(0);
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        if (lastHour_ < 0)
            return;
        last = minutes_[std::size_t(lastHour_)][std::size_t(lastMinute_)];
        // The table holds the minutes of every part by now, so the smallest offset is the start of
        // the whole day.
        for (const auto& hour : minutes_)
            for (const Minute& m : hour)
                if (m.present)
                    first = std::min(first, m.offset);
    }
    const int format = format_ == 1 ? 1 : 2;
    const std::uint32_t size = vx::store::RecordBytes(format);
    // Without a readable span the minute is taken as full: 60 records, the last one 59 sizes
    // behind the first.
    std::uint64_t end = last.offset + 59 * size;
    std::vector<std::uint8_t> span;
    if (readIndex(last.part, last.offset, 60 * size, span) && !span.empty())
        end = vx::store::LastPresentRecord(format, last.offset, span.data(), span.size());
    std::lock_guard<std::recursive_mutex> lk(lock_);
    firstOffset_ = first;
    lastOffset_ = end;
}

// Puts the record cursor on the first record of a present minute. The seconds of the wanted time
// are not used, and currentTime_ becomes the full minute.
bool VXSearchView::seekMinute(const std::string& t) {
    int h = std::atoi(t.substr(0, 2).c_str()), m = std::atoi(t.substr(2, 2).c_str());
    std::lock_guard<std::recursive_mutex> lk(lock_);
    if (lastHour_ < 0)
        return false;
    // "240000" means the end of the day's recording, not an hour of the table.
    if (h >= 24) {
        h = lastHour_;
        m = lastMinute_;
    }
    auto present = [&](int hh, int mm) { return minutes_[std::size_t(hh)][std::size_t(mm)].present != 0; };
    int found = -1;
    if (present(h, m)) {
        found = h * 60 + m;
    } else {
        // Later minutes are tried before earlier ones, however near those are. With recordings at
        // 09:00 and 11:30, a seek to 10:00 lands on 11:30; a seek to 12:00 falls back to 11:30.
        for (int k = h * 60 + m + 1; k < 1440 && found < 0; ++k)
            if (present(k / 60, k % 60))
                found = k;
        for (int k = h * 60 + m - 1; k >= 0 && found < 0; --k)
            if (present(k / 60, k % 60))
                found = k;
    }
    if (found < 0)
        return false;
    const Minute& e = minutes_[std::size_t(found / 60)][std::size_t(found % 60)];
    recordOffset_ = e.offset;
    recordPart_ = e.part;
    currentTime_ = timeText(found * 60);
    return true;
}

bool VXSearchView::moveToMinuteFrom(int hour, int minute, int dir) {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    // The search starts beside the given minute, not on it. When the direction holds no present
    // minute, the cursor stays where it was and the result is false.
    for (int k = hour * 60 + minute + (dir < 0 ? -1 : 1); k >= 0 && k < 1440; k += dir < 0 ? -1 : 1) {
        const Minute& e = minutes_[std::size_t(k / 60)][std::size_t(k % 60)];
        if (!e.present)
            continue;
        const std::uint64_t size = format_ == 1 ? 36 : 16;
        // Going back, the minute is entered at its last record.
        recordOffset_ = dir < 0 ? e.offset + 59 * size : e.offset;
        recordPart_ = e.part;
        currentTime_ = timeText(k * 60);
        return true;
    }
    return false;
}

// Doubles as the test for a present minute: -1 stands for an absent one and for an hour or minute
// out of range.
int VXSearchView::MinutePart(int hour, int minute) const {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return -1;
    const Minute& e = minutes_[std::size_t(hour)][std::size_t(minute)];
    return e.present ? e.part : -1;
}

// ---- batch reads -----------------------------------------------------------------------

bool VXSearchView::readRegion(std::uint32_t request, int part, std::uint64_t offset, std::uint32_t length,
                              std::vector<std::uint8_t>& out, int kind) {
    // Reads one region of a data file, from disk or as a single batch read, and waits for it.
    // dataState becomes 2 when the region cannot be asked for or the recorder refuses it.
    out.clear();
    if (length == 0 || length > kReceiveCap || length >= (1u << 24) || (source != -999 && !serverOf(source))) {
        dataState = 2;
        return false;
    }
    if (source == -999)
        return localRegion(request < 200 && length == kBlockBytes, offset, length, out);
    {
        // The expected request and length must stand before the send. Fragments that do not match
        // them are dropped, so a quick reply would be lost.
        std::lock_guard<std::recursive_mutex> lk(lock_);
        expectRequest_ = request;
        expectLength_ = length;
        region_.Reset();
        regionSeen_.clear();
        regionReply_.clear();
        regionState_ = 0;
    }
    const dvr::BatchRecord read = BatchRead(request, part, length, offset);
    // Without a kind of its own the read is sent under its request number.
    if (SendBatchReads(source, &read, 1, kind >= 0 ? kind : int(request)) < 0) {
        dataState = 2;
        return false;
    }
    // lock_ is not held during this wait: the reply handler needs it to finish the very read being
    // waited for. A stop leaves dataState as it is, so the callers do not report it as missing
    // video.
    if (!waitState(regionState_)) {
        if (regionState_.load(std::memory_order_acquire) == 2)
            dataState = 2;
        return false;
    }
    std::lock_guard<std::recursive_mutex> lk(lock_);
    out = regionReply_;
    return true;
}

// Four kinds of reply share one assembly; the request number in the fragment decides whether it
// belongs to the current read.
void VXSearchView::OnFrameIndex(const std::uint8_t* p, int n, const std::uint8_t*) { onRegion(p, n); }
void VXSearchView::OnFrameData(const std::uint8_t* p, int n, const std::uint8_t*) { onRegion(p, n); }
void VXSearchView::OnDayList(const std::uint8_t* p, int n, const std::uint8_t*) { onRegion(p, n); }
void VXSearchView::OnTimeList(const std::uint8_t* p, int n, const std::uint8_t*) { onRegion(p, n); }

void VXSearchView::onRegion(const std::uint8_t* packet, int length) {
    dvr::ReplyFragment f;
    if (!packet || length <= 0 || !dvr::ReadDataFragment(packet, std::size_t(length), &f))
        return;
    onRegionFragment(f);
}

void VXSearchView::onRegionFragment(const dvr::ReplyFragment& f) {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    // Only the read the worker waits for; a late reply of an earlier read
    // announces another region and is dropped.
    if (f.requestId != expectRequest_ || regionState_.load() != 0)
        return;
    // A refusal ends the read at once, without waiting for further fragments.
    if (f.status != 0) {
        regionState_.store(2, std::memory_order_release);
        notifyStates();
        return;
    }
    // A fragment that announces another total is not part of this read, and one whose offset was
    // seen before is a repeat that must not be added twice.
    if (f.total != expectLength_ || std::find(regionSeen_.begin(), regionSeen_.end(), f.offset) != regionSeen_.end())
        return;
    regionSeen_.push_back(f.offset);
    if (region_.Add(f) != dvr::ReplyAssembly::kComplete)
        return;
    // The bytes are copied first and the state is set last, so a worker that sees 1 finds the
    // reply complete. Later fragments fail the state test above until readRegion resets it.
    regionReply_.assign(region_.Data(), region_.Data() + region_.Length());
    regionState_.store(1, std::memory_order_release);
    notifyStates();
}

// ---- seconds and frames (format 2) ---------------------------------------------------

// The record cursor and the part that holds its minute (each minute lies on
// the part its head came from) and the second it stands for; false at
// either end of the recording, with the play mode saying which.
bool VXSearchView::cursorRecord(int headBytes, int recordBytes, std::uint64_t& off, int& part, int& second) {
    std::uint64_t first, last;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        off = recordOffset_, part = recordPart_, first = firstOffset_, last = lastOffset_;
    }
    // The bounds are those findLastRecord set. The cursor is compared before it is turned into a
    // second, so the subtraction below starts from an offset within the recording.
    if (off > last) {
        playState = kAtEnd;
        return false;
    }
    if (off < first) {
        playState = kAtStart;
        return false;
    }
    // Records lie one per second from midnight. In format 2, offset 581392 gives (581392 - 512) /
    // 16 = 36305, which is 10:05:05.
    second = int((off - std::uint64_t(headBytes)) / std::uint64_t(recordBytes));
    // Moving on by seconds can cross into a minute held by another part; the cursor's part is then
    // corrected here, before the record is read.
    if (const int p = MinutePart(second / 3600, second / 60 % 60); p >= 0 && p != part) {
        part = p;
        std::lock_guard<std::recursive_mutex> lk(lock_);
        recordPart_ = p;
    }
    return true;
}

// Reads the record at the cursor, passing empty seconds in the direction,
// then its block of entries.
bool VXSearchView::loadSecond(int dir, bool lastKey) {
    if (format_ == 1)
        return loadRecord1(dir);
    // Only the sign of dir matters; fast play passes empty seconds one at a time too.
    const int step = dir < 0 ? -1 : 1;
    std::vector<std::uint8_t> rec, block;
    // A day has 86400 seconds, which bounds the search even if no record holds anything.
    for (int guard = 0; guard < 86400; ++guard) {
        if (stop_)
            return false;
        std::uint64_t off;
        int part, second;
        if (!cursorRecord(512, 16, off, part, second))
            return false;
        if (!readIndex(part, off, 16, rec))
            return false;
        // A reply that is empty or too short becomes an absent record and is passed over like an
        // empty second.
        const vx::store::Record2 r = rec.size() >= 16 ? vx::store::ParseRecord2(rec.data()) : vx::store::Record2{};
        if (r.Present()) {
            std::uint64_t at = r.LinkOffset();
            if (source == -999) {
                // On disk the word at +12 numbers the data file.
                at = r.blockOffset;
                std::lock_guard<std::recursive_mutex> lk(lock_);
                localNumber_ = r.FileNumber();
            }
            if (!readRegion(100u + std::uint32_t(viewIndex_), part, at, kBlockBytes, block))
                return false;
            // Only what was received.
            std::vector<vx::store::FrameEntry> entries = vx::store::WalkEntryBlock(block.data(), block.size());
            // A block that yields no entries is treated like an empty second and the search goes
            // on.
            if (!entries.empty()) {
                std::lock_guard<std::recursive_mutex> lk(lock_);
                entries_ = std::move(entries);
                // keys_ holds indices into entries_ in rising order, so it must be rebuilt
                // whenever the entries are replaced.
                keys_.clear();
                for (std::size_t i = 0; i < entries_.size(); ++i)
                    if (isKey(entries_[i]))
                        keys_.push_back(int(i));
                // Going back, a second is entered at its last key frame, otherwise at its first
                // entry. With keys at entries 0 and 12, lastKey gives keyCursor_ 1 and entry_ 12.
                keyCursor_ = lastKey && !keys_.empty() ? int(keys_.size()) - 1 : 0;
                entry_ = keys_.empty() ? 0 : (lastKey ? keys_[std::size_t(keyCursor_)] : 0);
                if (!lastKey)
                    keyCursor_ = 0;
                return true;
            }
        }
        // An empty second: the next one in the direction while its minute
        // is present, else the nearest present minute.
        const int next = second + step;
        const int minute = next / 60;
        if (next >= 0 && next < 86400 && MinutePart(minute / 60, minute % 60) >= 0) {
            std::lock_guard<std::recursive_mutex> lk(lock_);
            // The offset is worked out anew from the second, the inverse of the division in
            // cursorRecord.
            recordOffset_ = 512 + 16 * std::uint64_t(next);
            continue;
        }
        if (!moveToMinuteFrom(second / 3600, second / 60 % 60, step)) {
            playState = step > 0 ? kAtEnd : kAtStart;
            return false;
        }
    }
    return false;
}

// Reads and decodes the entry at entry_, preceded by its key frame if the decoder does not have
// it, and then publishes time, position and state. False means that nothing new was shown.
bool VXSearchView::showEntry() {
    if (format_ == 1)
        return showFrame1();
    if (shared_) {
        // The shared view shows nothing: its audio thread reads the second.
        dataState.store(1, std::memory_order_release);
        return true;
    }
    vx::store::FrameEntry w;
    int part;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        if (entry_ < 0 || std::size_t(entry_) >= entries_.size())
            return false;
        // The entry is copied so that the lock can be released before the reads, which wait for a
        // handler that takes the same lock.
        w = entries_[std::size_t(entry_)];
        part = recordPart_;
        // Once an entry was of codec 3 the flag stays set, and nextFrame then shows entry by
        // entry.
        codec3_ = codec3_ || w.Codec3();
    }
    int second = 0, date = 0;
    vx::store::EntryTime(w, second, date);
    const std::uint64_t off = std::uint64_t(w.PayloadOffset()), keyOff = w.KeyOffset();
    // Both lengths are below 2^24: readRegion refuses what the buffer cannot take.
    const std::uint32_t len = std::uint32_t(w.ReadLength()), keyLen = w.KeyLength();
    const bool key = isKey(w);
    const std::uint32_t request = 200u + std::uint32_t(viewIndex_);
    std::vector<std::uint8_t> frame;
    const std::string t = timeText(second);
    // The key frame the entry depends on goes to the decoder first.
    if (!key && !w.Codec3() && std::int64_t(keyOff) != loadedKey_) {
        if (!readRegion(request, part, keyOff, keyLen, frame))
            return false;
        // Decoded without being shown, so no older picture flashes up in between. loadedKey_
        // changes only after the read succeeded; a failed one is tried again with the next
        // dependent entry.
        decodeAndShow(frame, 1, false, date, std::atoi(t.c_str()));
        loadedKey_ = std::int64_t(keyOff);
    }
    if (!readRegion(request, part, off, len, frame))
        return false;
    decodeAndShow(frame, key ? 1 : 0, true, date, std::atoi(t.c_str()));
    // The entries that follow name this offset as their key, so it is not read a second time.
    if (key)
        loadedKey_ = std::int64_t(off);
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        currentTime_ = t;
        // A record of what was shown, kept until the next Ok or ClearShownFrames.
        shown_.push_back({part, t, off, int(len)});
        // The ends of the recording.
        if (direction_ > 0 && recordOffset_ >= lastOffset_ && std::size_t(entry_) + 1 >= entries_.size())
            playState = kAtEnd;
        else if (direction_ < 0 && recordOffset_ <= firstOffset_ && (keys_.empty() || entry_ <= keys_.front()))
            playState = kAtStart;
    }
    pictureShown_ = 1;
    // The state is set last; whoever sees 1 also sees the new time and picture flag.
    dataState.store(1, std::memory_order_release);
    return true;
}

// ---- frames of format 1 ---------------------------------------------------------------


// The record at the cursor (36 bytes, bit 0 of byte 0: the second has a
// frame), passing empty seconds in the direction, then its first frame's head.
bool VXSearchView::loadRecord1(int dir) {
    // The same walk as loadSecond with the sizes of format 1: a head of 224 bytes and records of
    // 36. Instead of an entry block, the record leads to the head of a single frame.
    const int step = dir < 0 ? -1 : 1;
    std::vector<std::uint8_t> rec;
    for (int guard = 0; guard < 86400; ++guard) {
        if (stop_)
            return false;
        std::uint64_t off;
        int part, second;
        if (!cursorRecord(224, 36, off, part, second))
            return false;
        if (!readIndex(part, off, 36, rec))
            return false;
        if (rec.size() >= 36)
            if (const vx::store::Record1 r = vx::store::ParseRecord1(rec.data()); r.present)
                return readHead1(r.frameOffset, dir);
        const int next = second + step;
        const int minute = next / 60;
        if (next >= 0 && next < 86400 && MinutePart(minute / 60, minute % 60) >= 0) {
            std::lock_guard<std::recursive_mutex> lk(lock_);
            // Second 36305 lies at 224 + 36 * 36305 = 1307204.
            recordOffset_ = 224 + 36 * std::uint64_t(next);
            continue;
        }
        if (!moveToMinuteFrom(second / 3600, second / 60 % 60, step)) {
            playState = step > 0 ? kAtEnd : kAtStart;
            return false;
        }
    }
    return false;
}

bool VXSearchView::readHead1(std::uint64_t offset, int) {
    int part;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        part = recordPart_;
    }
    std::vector<std::uint8_t> head;
    // The link is followed within the part the cursor stands on.
    if (!readRegion(100u + std::uint32_t(viewIndex_), part, offset, 104, head))
        return false;
    vx::store::FrameHeader parsed;
    // A head that does not parse leaves head1_ and its offset as they were and marks the read as
    // failed.
    if (!vx::store::FrameHeader::Parse(head.data(), head.size(), parsed)) {
        dataState = 2;
        return false;
    }
    std::lock_guard<std::recursive_mutex> lk(lock_);
    head1_ = parsed;
    // The offset is kept with the head, because the payload is found 104 bytes behind it.
    head1At_ = offset;
    head1Loaded_ = true;
    return true;
}

// The next (76), next key (60) or previous (52) frame of the channel by the
// head's link; a missing link or another day is an end of the recording.
bool VXSearchView::follow1(std::size_t link, int dir) {
    std::int64_t to;
    std::uint32_t date;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        to = head1_.Link(link);
        date = head1_.Date();
    }
    // Going back, 0 is a valid offset, the very start of the file; going forward it means that no
    // frame follows.
    const bool ends = dir > 0 ? to <= 0 : to < 0;
    if (ends) {
        playState = dir > 0 ? kAtEnd : kAtStart;
        return false;
    }
    if (!readHead1(std::uint64_t(to), dir))
        return false;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        // A date of 0 in the frame left behind switches the comparison off.
        if (head1_.Date() != date && date != 0) {
            playState = dir > 0 ? kAtEnd : kAtStart;
            return false;
        }
    }
    return showFrame1();
}

bool VXSearchView::showFrame1() {
    vx::store::FrameHeader head;
    std::uint64_t at;
    int part;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        // Head, offset and part are copied together so they describe the same frame throughout the
        // unlocked read.
        head = head1_;
        at = head1At_;
        part = recordPart_;
    }
    int date = 0, second = 0;
    head.Time(second, date);
    const std::string t = timeText(second);
    const std::uint32_t length = head.PayloadLength();
    // The engine is given the head with the payload behind it; showInPane1 strips the head again
    // for the panes.
    std::vector<std::uint8_t> frame(head.bytes.begin(), head.bytes.end());
    // An information record: the head alone is the frame.
    if (!head.InfoRecord() && length > 0) {
        std::vector<std::uint8_t> payload;
        if (!readRegion(200u + std::uint32_t(viewIndex_), part, at + 104, length, payload))
            return false;
        frame.insert(frame.end(), payload.begin(), payload.end());
    }
    // Frames pushed after a key frame carry the same number until the next key frame raises it.
    const bool key = head.KeyFrame();
    if (key)
        ++keyId_;
    // A frame with neither payload nor information record is not passed on, but it still counts as
    // shown, so play moves past it.
    if (length > 0 || head.InfoRecord()) {
        // The engine's recorded-video queues serve the wall's tiles only.
        if (viewIndex_ >= kRecordingSlots && viewIndex_ < kRecordingSlots + kPlaybackPanes)
            showInPane1(frame, std::atoi(t.c_str()));
        else if (VXLiveControl* live = liveEngine())
            live->PushLiveData(source, channel, frame.data(), int(frame.size()), key ? 1 : 0, keyId_, 1, viewIndex_,
                               date, std::atoi(t.c_str()), 1, 0, playState, frameDelay());
    }
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        currentTime_ = t;
        shown_.push_back({part, t, at, int(frame.size())});
    }
    pictureShown_ = 1;
    dataState.store(1, std::memory_order_release);
    return true;
}

// How many pictures a second the tile can take: by the wall's layout, the
// tile's frame rate and the measured pacing level.
void VXSearchView::AdjustPace(int elapsed) {
    // A picture that took a second or longer drops the level to 1 at once; otherwise it moves by
    // one step per picture.
    if (elapsed >= 1000) {
        pacing_ = 1;
        return;
    }
    if (elapsed <= 0)
        elapsed = 30;
    // The target stays a little under what was measured: 40 ms gives 25 and so 24, 20 ms gives 50
    // and so 30, and 600 ms gives 1.
    int target = 1000 / elapsed;
    target = target >= 32 ? 30 : (target >= 2 ? target - 1 : 1);
    int level = pacing_;
    if (level > 1 && level > target)
        --level;
    else if (level < target)
        level = std::min(30, level + 1);
    pacing_ = level;
}

int VXSearchView::frameLimit() {
    SearchPanelHost& host = GetSearchPanelHost();
    const int n = std::max(1, host.LayoutTileCount());
    int rate = 30;
    bool liveEnabled = true;
    if (viewIndex_ < 64)
        if (const CameoInfo* c = host.TileRecord(viewIndex_)) {
            rate = c->liveFrameRate;
            liveEnabled = c->liveEnabled != 0;
        }
    // A single tile may use its full frame rate; several share 128 pictures a second, so 16 tiles
    // get 8 each and 9 tiles get 14.
    int limit = n == 1 ? rate : 128 / n;
    // The pacing level starts at the layout's limit and then caps it.
    if (pacing_ == 0)
        pacing_ = limit;
    else
        limit = std::min(limit, pacing_.load());
    limit = std::min(limit, rate);
    // At least 1, since callers divide by the result; a tile with live video switched off gets
    // just that.
    return limit < 1 || !liveEnabled ? 1 : limit;
}

int VXSearchView::AudioSecondReached() const {
    // Here -1 means that there is no audio clock to follow, and syncWithAudio then lets the
    // picture run freely.
    if (audioBusy_.load() == 0)
        return -1;
    if (shared_)
        return servedPane_.load() >= 0 ? daySecond(GetCurrentTime()) : -1;
    if (source != -999 || audioState != 2)
        return -1;
    int kind;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        kind = localAudio_.kind;
    }
    // The one-second kinds hand out the second the picture shows; only the
    // continuous ones run on their own clock.
    using namespace vx::store;
    if (kind != kAudioChannel0 && kind != kAudioA0 && kind != kAudioA1 && kind != kAudioA2)
        return -1;
    return audioSecond_.load();
}

// A folder tile compares its picture with its own audio and flags the tiles
// 0-15 of its sync group; a pane compares with the shared view's audio and
// flags the panes of the shared view's group. The audio worker hands a
// second out about one second before it is heard, so a picture one second
// short of it is in step; behind that it catches up, ahead of it it waits.
bool VXSearchView::syncWithAudio() {
    // Only plain forward play of format 2 is held to the audio; fast, backward and stepped play go
    // on at once.
    if (direction_ != 1 || playState != kForward || format_ != 2 || shared_)
        return true;
    const VXSearchView* clock = nullptr;
    int first = 0, last = 0;
    if (source == -999 && !pane_ && viewIndex_ >= 0 && viewIndex_ < 64) {
        clock = this;
        last = 16;
    } else if (pane_ && remote_) {
        clock = static_cast<const VXSearchView*>(GetRecordWindows().sharedView.load());
        first = kRecordingSlots;
        last = kRecordingSlots + kPlaybackPanes;
    }
    if (!clock)
        return true;
    for (;;) {
        const int reached = clock->AudioSecondReached();
        const int second = daySecond(GetCurrentTime());
        // The clock may vanish during the wait, for instance when the audio ends; play then goes
        // on unless a stop was requested.
        if (stop_ || reached < 0 || second < 0)
            return !stop_;
        // With the audio at 102, a picture at 100 is behind and catches up, 101 and 102 are in
        // step, and 103 waits.
        if (second + 1 < reached) {
            const int group = clock == this ? groupNumber.load() : clock->groupNumber.load();
            catchUp_ = 1;
            // Without a group a folder tile flags only itself. The others act on the flag in their
            // own threads, at their next frame.
            for (int v = first; v < last && (group >= 0 || clock != this); ++v) {
                auto* other = static_cast<VXSearchView*>(GetRecordWindows().SearchingView(v));
                if (other && other != this && other->pictureShown_ && other->groupNumber == group)
                    other->catchUp_ = 1;
            }
            return true;
        }
        if (second <= reached)
            return true;
        ++audioWaits_;
        // The real time is added up, not the 100 ms asked for, because playThread subtracts it
        // from the time the picture took.
        const std::uint32_t t0 = vx::GetTickCount();
        const bool on = sleepFor(100);
        audioWaitedMs_ += int(vx::GetTickCount() - t0);
        if (!on)
            return false;
    }
}

bool VXSearchView::nextFrame() {
    // Moves one picture forward: by the head's link in format 1, otherwise to the next entry or
    // key entry of the second, and into the next second when this one is used up.
    if (format_ == 1)
        return follow1(76, 1);
    if (!syncWithAudio())
        return false;   // stopped while waiting for the audio
    // Taken and cleared in one step, so a request that another view makes at the same moment is
    // not lost.
    if (catchUp_.exchange(0)) {
        // Behind the audio: the rest of the second is left out.
        keyStep_ = 999;
        ++catchUps_;
        return nextSecond(1);
    }
    bool inSecond;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        const int n = int(entries_.size()), keys = int(keys_.size());
        const int limit = frameLimit();
        const int mode = playState;
        keyStep_ = 1;
        // Entries of a codec-3 source stand alone: every one is shown.
        if (mode == kStepForward || ipCamera_ || shared_ || codec3_ || limit >= n || keys == 0) {
            ++entry_;
        } else {
            // Fewer pictures than entries: key entries only, the divisor paces them.
            const int divisor = std::max(1, keys / std::max(1, limit));
            // With 30 entries, 10 keys and a limit of 5 the divisor is 2 and keyStep_ is 2 * 3 =
            // 6; frameDelay then gives 33 * 6 = 198 ms a picture.
            keyCursor_ += divisor;
            keyStep_ = divisor * std::max(1, n / keys);
            // Past the last key the entry is set to n, which ends the second below.
            entry_ = keyCursor_ < keys ? keys_[std::size_t(keyCursor_)] : n;
        }
        keyCursor_ = std::clamp(keyCursor_, 0, std::max(0, keys - 1));
        // After steps by single entries the key cursor follows to the last key at or before the
        // entry, so that going back starts from the right key.
        while (keyCursor_ + 1 < keys && keys_[std::size_t(keyCursor_ + 1)] <= entry_)
            ++keyCursor_;
        inSecond = entry_ < n;
    }
    return inSecond ? showEntry() : nextSecond(1);
}

bool VXSearchView::prevKeyFrame() {
    if (format_ == 1)
        return follow1(52, -1);
    bool older;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        const int keys = int(keys_.size());
        const int mode = playState;
        // With device code 21 the divisor covers all keys, so each move leaves the second.
        // Otherwise 10 keys and a limit of 5 give 2, and the cursor goes 9, 7, 5, 3, 1 and then
        // into the second before.
        const int divisor =
            mode == kStepBackward || ipCamera_ ? 1 : (deviceCode_ == 21 ? std::max(1, keys) : std::max(1, keys / frameLimit()));
        const int cursor = std::min(keyCursor_, keys - 1) - divisor;
        older = cursor < 0 || keys == 0;
        if (!older) {
            keyCursor_ = cursor;
            entry_ = keys_[std::size_t(cursor)];
        }
    }
    if (!older)
        return showEntry();
    return nextSecond(-1);
}

bool VXSearchView::nextSecond(int dir) {
    // Format 1 goes forward to the next key frame, but back by one frame.
    if (format_ == 1)
        return follow1(dir > 0 ? 60 : 52, dir);
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        // Tested before the move, so the cursor does not leave the recording and a later play in
        // the other direction starts from a valid record.
        if (dir > 0 && recordOffset_ >= lastOffset_) {
            playState = kAtEnd;
            return false;
        }
        if (dir < 0 && recordOffset_ <= firstOffset_) {
            playState = kAtStart;
            return false;
        }
        recordOffset_ = dir > 0 ? recordOffset_ + 16 : recordOffset_ - 16;
    }
    // Backward, the new second is entered at its last key frame.
    return loadSecond(dir, dir < 0) && showEntry();
}

// The time one picture should stay, in milliseconds, from which playThread takes off the time
// already spent.
int VXSearchView::frameDelay() const {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    const int dir = direction_;
    if (format_ == 1) {
        if (dir == 1) {
            const int fps = head1_.FramesPerSecond();
            // 25 frames a second give 40 ms; a head without a rate gives 1, which leaves the speed
            // to the decoding.
            return fps ? 1000 / fps : 1;
        }
        return dir == -1 ? 1000 : 200;
    }
    if (dir == 1 || dir == -1) {
        if (entry_ < 0 || std::size_t(entry_) >= entries_.size() || entries_[std::size_t(entry_)].Fps() == 0)
            return 1;
        const int n = std::max<int>(1, int(entries_.size()));
        // The second is shared out among its entries, and a step over several of them lasts as
        // long as they would: 25 entries with keyStep_ 1 give 40 ms. The cap matters for the mark
        // 999.
        return std::min(1000, 1000 / n * std::max(1, keyStep_.load()));
    }
    // Fast play spends 100 ms on a recorded second, so it runs at up to ten times the speed.
    return 100;
}

// ---- showing ---------------------------------------------------------------------------

void VXSearchView::decodeAndShow(const std::vector<std::uint8_t>& frame, int frameType, bool show, int date,
                                 int time) {
    VXLiveControl* live = liveEngine();
    const int tileIndex = viewIndex_;
    // Views 64-79 decode into the playback window's panes (channels 64-79).
    if (!live || frame.empty() || tileIndex < 0 || tileIndex >= kRecordingSlots + kPlaybackPanes)
        return;
    const int n = int(frame.size());
    // The three decoders differ by source, and only the last is told the frame type and that a
    // picture is not to be shown.
    int result;
    if (ipCamera_)
        result = live->DecodeH264Scaled(frame.data(), n, tileIndex, 0);
    else if (deviceCode_ == 21)
        result = live->DecodeH264Frame(frame.data(), n, tileIndex);
    else
        result = live->DecodeH264Locked(frame.data(), n, tileIndex, frameType, show ? 0 : 1);
    int w = 0, h = 0;
    // A key frame decoded in advance stops here: it has prepared the decoder, and nothing is
    // drawn.
    if (!show || result <= 100000 || !ParsePictureSize(result, &w, &h))
        return;
    if (tileIndex >= kRecordingSlots) {
        showInPane(tileIndex - kRecordingSlots, w, h, time);
        return;
    }
    live->SetLastPictureSize(tileIndex, w, h);
    LiveFrame f;
    f.peerIndex = source;
    f.camera = channel;
    f.date = date;
    f.time = time;
    f.arrivalTime = vx::GetTickCount();
    f.frameType = std::uint8_t(frameType);
    f.width = w;
    f.height = h;
    f.playState = playState;
    f.codec = 2;
    live->SetCameoFrame(tileIndex, &f);
    live->DrawCameo(tileIndex, nullptr, nullptr, 0, live->UseDirectDraw());
}

void VXSearchView::showInPane(int pane, int width, int height, int time) {
    CPlaybackDlg* dlg = GetRecordWindows().playbackDlg.load();
    CPlaybackCameo* p = dlg ? dlg->Pane(pane) : nullptr;
    if (!p)
        return;
    p->Lock();
    // The time arrives as a number without leading zeros: 93005 is split into 09, 30 and 05.
    std::snprintf(p->timeText, sizeof p->timeText, "%02d:%02d:%02d", time / 10000 % 100, time / 100 % 100,
                  time % 100);
    p->frameTime = time;
    // Called inside the pane's lock, so the picture changes together with its time.
    p->ShowFrame(width, height);
    p->Unlock();
}

void VXSearchView::showInPane1(const std::vector<std::uint8_t>& frame, int time) {
    VXLiveControl* live = liveEngine();
    // A head alone carries no picture.
    if (!live || frame.size() <= kFrameHead1)
        return;
    // The payload behind the head, decoded whole as the other layout's panes are.
    const int result = live->DecodeH264Locked(frame.data() + kFrameHead1, int(frame.size() - kFrameHead1), viewIndex_,
                                              2, 0);
    int w = 0, h = 0;
    if (result > 100000 && ParsePictureSize(result, &w, &h))
        showInPane(viewIndex_ - kRecordingSlots, w, h, time);
}

void VXSearchView::showNoVideo() {
    // The state is set for panes as well, but only the wall's tiles below 64 get the empty frame
    // drawn.
    playState = kNoVideo;
    VXLiveControl* live = liveEngine();
    if (!live || viewIndex_ < 0 || viewIndex_ >= 64)
        return;
    LiveFrame f;
    f.peerIndex = source;
    f.camera = channel;
    f.width = 336;
    f.height = 224;
    f.frameType = 2;
    f.playState = kNoVideo;
    live->SetCameoFrame(viewIndex_, &f);
    live->DrawCameo(viewIndex_, nullptr, nullptr, 0, live->UseDirectDraw());
}

std::vector<VXSearchView::Shown> VXSearchView::ShownFrames() const {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    // A copy made under the lock; the caller can read it while the worker goes on adding frames.
    return shown_;
}

void VXSearchView::ClearShownFrames() {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    shown_.clear();
}
