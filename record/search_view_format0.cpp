// The search view's reading engine for record-file recorders: the day's
// time list, a recording's index read whole by the record-file reader, and
// its frames fetched one by one and handed to the live engine, paced by
// their durations and the display interval of the wall's layout; play, step
// and seek cross from one recording of the day to the next.
#include "record/search_view.h"
#include "record/search_view_format0.h"

#include <QSlider>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "audio/live_audio.h"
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
using searchview::timeText;

namespace {

// It stands in pendingSize_ while an index read is open. There onRecordFileReply looks at it just
// for being nonzero, and compares the length of the reply for kind 14 alone.
constexpr std::size_t kMaxIndexReply = 1572864;   // a recording's index never comes near this
// In bytes. fetchFrame0 falls back from a frame's longer alternative length to its plain one when
// the longer exceeds this.
constexpr int kLongestFrame = 162000;

// Gives 0 to 15, or -1 for any other character. Each character after a list line's time names one
// channel this way, so 'B' or 'b' is channel 11.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

// ---- time list ---------------------------------------------------------------------------

namespace searchview {

// A list line is a letter, six digits of time and then one hex digit for each channel recorded.
// For channel 3 and part 2 the line "A09300013" gives the entry "A0930002": the letter and time
// kept, the channels dropped, the part added as the eighth character. Entries are appended to out,
// so the replies of several parts gather in one list.
void ParseTimeList(const std::uint8_t* text, std::size_t length, int channel, int part,
                   std::vector<std::string>& out) {
    // The part has to fit one digit, since loadSegment0 takes it back out of the entry as a single
    // character.
    if (!text || part < 0 || part > 9)
        return;
    // The text ends at its first zero byte.
    length = std::size_t(std::find(text, text + length, std::uint8_t(0)) - text);
    std::size_t at = 0;
    while (at < length) {
        std::size_t end = at;
        while (end < length && text[end] != '\n' && text[end] != '\r')
            ++end;
        const std::string line(reinterpret_cast<const char*>(text) + at, end - at);
        // A line that ends in both '\r' and '\n' leaves an empty line between the two, which the
        // length test below drops.
        at = end + 1;
        if (line.size() < 8 || !std::isalpha(static_cast<unsigned char>(line[0])) ||
            line.substr(1, 6).find_first_not_of("0123456789") != std::string::npos)
            continue;
        bool recorded = false;
        for (std::size_t i = 7; i < line.size(); ++i)
            recorded = recorded || hexDigit(line[i]) == channel;
        if (recorded && out.size() < kMaxTimeList * 4)
            out.push_back(line.substr(0, 7) + char('0' + part));
    }
}

void SortTimeList(std::vector<std::string>& entries) {
    if (entries.size() > kMaxTimeList)
        entries.resize(kMaxTimeList);
    std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        // The leading letter moves to the end of the key, so the time decides first, then the
        // part, then the letter: "A0930002" is compared as "0930002A". Being stable, the sort
        // keeps equal entries in the order they came.
        const std::string ka = a.substr(1) + a.substr(0, 1), kb = b.substr(1) + b.substr(0, 1);
        return ka < kb;
    });
}

// Finds the last recording that starts at or before the wanted time, and needs the list sorted by
// SortTimeList. With starts 080000, 093000 and 110000, the time 100000 gives 1, and 070000 gives 0
// because a time before them all falls to the first recording. An empty list gives -1. Six digits
// of fixed width compare as text just as they would as numbers.
int SegmentAt(const std::vector<std::string>& entries, const std::string& hhmmss) {
    if (entries.empty())
        return -1;
    int found = 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].substr(1, 6) <= hhmmss.substr(0, 6))
            found = int(i);
    return found;
}

} // namespace searchview

// Each byte is xored in before the multiplication, which wraps at 64 bits, so the order of the
// bytes counts as well as their values. An empty frame gives the start value.
std::uint64_t VXSearchView::FrameHash(const std::uint8_t* p, std::size_t n) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The list is copied under the lock, so a caller can go through it while the worker goes on adding
// frames. TimeList does the same.
std::vector<VXSearchView::Pushed> VXSearchView::PushedFrames() const {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return pushed_;
}

std::vector<std::string> VXSearchView::TimeList() const {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return timeList_;
}

int VXSearchView::Segment() const {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return segment_;
}

// "Ok": the day's time list, then the slider's time.
void VXSearchView::okFormat0() {
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        // seekThread0 asks the recorder for a list when it finds this one empty, so clearing it
        // here is what makes "Ok" read the day anew.
        timeList_.clear();
        segment_ = -1;
        recIndex_ = {};
        keyBlock_ = keyFrame_ = -1;
        pushed_.clear();
    }
    listState_ = 0;
    startThread(kPaused, 0, &VXSearchView::seekThread0);
}

// Every part in one burst; the replies are counted as they come.
bool VXSearchView::loadTimeList0() {
    SearchPanelHost& host = GetSearchPanelHost();
    const int n = parts();
    {
        // The counters and the kind are set before the first request goes out, because a reply may
        // come while the later parts are still being asked for.
        std::lock_guard<std::recursive_mutex> lk(lock_);
        listParts_.clear();
        listReplies_ = 0;
        listWanted_ = n;
        searchKind_ = 10;
        search_.Reset();
        searchSeen_.clear();
    }
    listState_ = 0;
    for (int part = 0; part < n; ++part) {
        SearchRequest r;
        r.kind = 10;
        r.date = SelectedDate().empty() ? "0" : SelectedDate();
        r.part = part;
        const int id = host.NextRequestId();
        // When the host has no request number to give, the part's own number plus one takes its
        // place, which still differs from part to part.
        r.argument = id >= 0 ? id : part + 1;
        r.channel = channel;
        r.requester = viewIndex_;
        r.peerIndex = source;
        if (SendSearchRequest(r) < 0)
            return false;
    }
    if (!waitState(listState_))
        return false;
    std::lock_guard<std::recursive_mutex> lk(lock_);
    // listParts_ holds the parts in the order their replies came, which can change from one read
    // to the next. Sorting afterwards brings them into the order of the day, as SegmentAt and
    // crossSegment0 need.
    timeList_ = listParts_;
    searchview::SortTimeList(timeList_);
    return true;
}

void VXSearchView::onRecordFileReply(const dvr::ReplyFragment& f, const std::uint8_t* payload, std::size_t length) {
    if (f.kind == 10) {
        // A list reply counts while a list is being gathered; once listState_ has left 0 a further
        // one would add entries to a finished list.
        if (searchKind_ != 10 || listState_.load() != 0)
            return;
        // Status 13 or 14: that part keeps no list.
        if (f.status == 0)
            searchview::ParseTimeList(payload, length, channel, int(f.part), listParts_);
        // A part that answers with an error is counted too. Otherwise one part without a list
        // would keep loadTimeList0 waiting for a reply that has already come.
        if (++listReplies_ >= listWanted_) {
            // The state is stored after the list has been filled, with release order, so a thread
            // that sees the 1 with acquire order also sees the whole list.
            listState_.store(1, std::memory_order_release);
            notifyStates();
        }
        return;
    }
    // Kinds 13 and 14: the one read the worker waits for.
    if (pendingSize_ == 0 || searchKind_ != f.kind)
        return;
    // A frame that does not come whole (or a late reply of another read)
    // fails the read: no picture is made of other bytes.
    const bool whole = f.status == 0 && (f.kind != 14 || length == pendingSize_);
    if (whole)
        indexReply_.assign(payload, payload + length);
    // This closes the read, so a second reply of the same kind is dropped at the test above until
    // readSearch0 opens another.
    pendingSize_ = 0;
    indexState_.store(whole ? 1 : 2, std::memory_order_release);
    notifyStates();
}

// Sends one request and waits for onRecordFileReply to settle it. True by itself does not mean
// good data: a failed reply sets indexState_ to 2 and leaves the buffer empty, so loadSegment0
// tests for empty bytes and fetchFrame0 looks at the state.
bool VXSearchView::readSearch0(int kind, int part, const std::string& time, std::uint32_t offset, std::uint32_t size,
                               std::vector<std::uint8_t>& out) {
    out.clear();
    // The request carries both as int, so a larger value would turn negative and is refused before
    // anything is sent.
    if (!serverOf(source) || offset > 0x7FFFFFFF || size > 0x7FFFFFFF)
        return false;
    const int id = GetSearchPanelHost().NextRequestId();
    SearchRequest r;
    r.kind = std::uint8_t(kind);
    r.date = SelectedDate().empty() ? "0" : SelectedDate();
    r.time = time;
    r.channel = channel;
    r.part = part;
    r.argument = id >= 0 ? id : 1;
    r.offset = int(offset);
    r.size = int(size);
    r.requester = viewIndex_;
    r.peerIndex = source;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        // The kind and pendingSize_ are what the reply is matched by, so they are in place, and
        // the old state and bytes gone, before the request is sent.
        searchKind_ = kind;
        searchPart_ = part;
        search_.Reset();
        searchSeen_.clear();
        indexReply_.clear();
        indexState_ = 0;
        // The index's size is not known before it comes: any length is taken.
        pendingSize_ = kind == 14 ? size : std::uint32_t(kMaxIndexReply);
    }
    if (SendSearchRequest(r) < 0) {
        pendingSize_ = 0;
        return false;
    }
    if (!waitState(indexState_)) {
        // After a wait that failed the read is closed, so its late reply is not taken in.
        pendingSize_ = 0;
        return false;
    }
    std::lock_guard<std::recursive_mutex> lk(lock_);
    out = indexReply_;
    return true;
}

// ---- separate tables -----------------------------------------------------------------

namespace {

constexpr std::uint32_t kBlockRecord = 36;
constexpr std::uint32_t kKeyEntry = 12;

} // namespace

void VXSearchView::OnStreamData(const std::uint8_t* packet, int length, const std::uint8_t*) {
    dvr::ReplyFragment f;
    if (!packet || length <= 0 || !dvr::ReadDataFragment(packet, std::size_t(length), &f) ||
        f.requester != viewIndex_)
        return;
    onRegionFragment(f);
}

// A whole region in one packet: the request number at 12, the region's
// length in the upper 24 bits at 16, the offset within it at 20.
void VXSearchView::OnPlaybackFrame(const std::uint8_t* packet, int length) {
    dvr::ReplyFragment f;
    if (!packet || length <= 0 || !dvr::ReadSearchFragment(packet, std::size_t(length), &f) ||
        f.requester != viewIndex_)
        return;
    // The values that ReadSearchFragment left in these fields are replaced by the packet's own
    // region fields. From here on the packet takes the same path as the fragments of OnStreamData.
    f.requestId = vx::store::GetU32(packet + 12);
    f.total = vx::store::GetU32(packet + 16) >> 8;
    f.offset = vx::store::GetU32(packet + 20);
    f.part = f.kind = f.channel = 0;
    onRegionFragment(f);
}

// The block records, then the key entries behind them, then the frame
// entries before them, each pass over every block. Sizes and counts come
// from the recorder and are checked against each other first.
bool VXSearchView::readTables0(vx::store::RecordIndex& index, int part) {
    // Table reads are numbered from 100 and frame reads in fetchFrame0 from 200, each plus the
    // view's index. For view 5 that is 105 and 205, which keeps the two kinds apart.
    const std::uint32_t request = std::uint32_t(100 + viewIndex_);
    const auto& records = index.longRecords;
    if (records.empty())
        return false;
    std::vector<vx::store::RecordBlock> blocks(records.size());
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        // Record files stay within 32-bit positions.
        if (r.size() != 5 || r[3] > 0xFFFFFFFFu || r[4] > 0xFFFFFFFFu || stop_)
            return false;
        // A block record has to come whole and begin with four bytes of 0xFF; anything else means
        // the position does not point at one, and the counts in it would be meaningless.
        if (!readRegion(request, part, r[4], kBlockRecord, bytes, viewIndex_) || bytes.size() != kBlockRecord ||
            vx::store::GetU32(bytes.data()) != 0xFFFFFFFFu || !vx::store::CRecordFile::ParseBlockHead(&blocks[i], bytes.data(), bytes.size()))
            return false;
        blocks[i].segment = {std::uint32_t(r[0]), std::uint32_t(r[1]), std::uint32_t(r[3]), std::uint32_t(r[4])};
        // r[2] is the length of all the block's tables and r[4] the position of its block record.
        // With r[2] = 1356, r[4] = 50000 and 10 keys, the record and keys take 36 + 120 = 156
        // bytes. The frame entries are the other 1200, from 48800 up to the record, and the keys
        // start at 50036.
        const std::uint64_t tables = kBlockRecord + std::uint64_t(kKeyEntry) * std::uint64_t(blocks[i].keyCount);
        // The order of the tests counts: the numbers are unsigned, so the subtraction would wrap
        // if the first test had not passed. The second keeps the entries from starting before the
        // file does, the third bounds the size of one read.
        if (r[2] < tables || r[2] - tables > r[4] || r[2] - tables > kReceiveCap)
            return false;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::uint32_t keys = kKeyEntry * std::uint32_t(blocks[i].keyCount);
        bytes.clear();
        // A block without keys is not asked for, since there is nothing to read; the parser then
        // gets an empty list.
        if (keys > 0 && (stop_ || !readRegion(request, part, records[i][4] + kBlockRecord, keys, bytes, viewIndex_)))
            return false;
        if (!vx::store::CRecordFile::ParseKeyList(&blocks[i], bytes.data(), bytes.size()))
            return false;
    }
    const bool alt = index.version > 400;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::uint64_t entries = records[i][2] - kBlockRecord - std::uint64_t(kKeyEntry) * blocks[i].keyCount;
        bytes.clear();
        if (entries > 0 && (stop_ || !readRegion(request, part, records[i][4] - entries, std::uint32_t(entries),
                                                 bytes, viewIndex_)))
            return false;
        if (!vx::store::CRecordFile::ParseFrameEntries(&blocks[i], bytes.data(), bytes.size(), alt))
            return false;
    }
    // The blocks are built aside and moved in at the end, so a read that fails half way leaves the
    // index without partly filled ones.
    index.blocks = std::move(blocks);
    return true;
}

// ---- recordings --------------------------------------------------------------------------

bool VXSearchView::loadSegment0(int segment) {
    std::string entry;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        if (segment < 0 || std::size_t(segment) >= timeList_.size())
            return false;
        entry = timeList_[std::size_t(segment)];
    }
    // The entry "A0930002" splits into the time "A093000", letter included, as the recorder is
    // asked for it, and part 2.
    const std::string time = entry.substr(0, 7);
    const int part = entry[7] - '0';
    std::vector<std::uint8_t> bytes;
    if (!readSearch0(13, part, time, 0, 0, bytes))
        return false;
    vx::store::RecordIndex index;
    if (bytes.empty() || !vx::store::CRecordFile::ParseIndex(&index, bytes.data(), bytes.size()))
        return false;
    const bool separate = index.segmentKind == 1;
    if (separate && !readTables0(index, part))
        return false;
    // A recording without frames is as good as none.
    bool frames = false;
    for (const auto& b : index.blocks)
        frames = frames || !b.frames.empty();
    if (!frames)
        return false;
    // Everything up to here worked on local copies. A recording that fails to load therefore
    // leaves the current one, its cursor and segment_ as they were, and the lock is not held while
    // replies are awaited.
    std::lock_guard<std::recursive_mutex> lk(lock_);
    recIndex_ = std::move(index);
    recPart_ = part;
    recSeparate_ = separate;
    recTime_ = time;
    segment_ = segment;
    curBlock_ = curFrame_ = 0;
    // These marks are positions within one recording. Kept over a change, the same numbers could
    // match in the new one and showFrame0 would leave out a key frame the engine does not have.
    keyBlock_ = keyFrame_ = -1;
    return true;
}

// Durations are counted in fields: 2 fields at 59.94 a second last about 33.4 ms. Both indexes
// must be valid, and the callers hold lock_ so that the recording is not exchanged meanwhile.
double VXSearchView::frameMs0(int block, int frame) const {
    const auto& f = recIndex_.blocks[std::size_t(block)].frames[std::size_t(frame)];
    const double rate = recIndex_.fieldRate > 0 ? recIndex_.fieldRate : 59.94;
    return f.duration / rate * 1000.0;
}

int VXSearchView::frameSecond0(int block, int frame) const {
    const auto& b = recIndex_.blocks[std::size_t(block)];
    const double rate = recIndex_.fieldRate > 0 ? recIndex_.fieldRate : 59.94;
    const double fields = double(b.segment.start) + double(b.frames[std::size_t(frame)].time);
    // startTime is a number whose digits read HHMMSS, so 93015 is 9 * 3600 + 30 * 60 + 15 = 34215.
    // A frame 6000 fields later, at 59.94 a second, falls 100 seconds on, at 34315 or "093155".
    const int start = recIndex_.startTime / 10000 * 3600 + recIndex_.startTime / 100 % 100 * 60 +
                      recIndex_.startTime % 100;
    // The day's last second is the limit, so a recording that runs past midnight does not give
    // "240000", the text seekThread0 treats as the end of the day.
    return std::min(86399, start + int(fields / rate));
}

// The shortest time a picture stays, by the tile's frame rate and the
// wall's layout.
int VXSearchView::displayInterval0() {
    SearchPanelHost& host = GetSearchPanelHost();
    // A view outside the 64 tiles keeps these values, which give 33 ms.
    int rate = 30, live = 1, layout = 0;
    if (viewIndex_ >= 0 && viewIndex_ < 64) {
        layout = host.WallSplitMode();
        if (const CameoInfo* c = host.TileRecord(viewIndex_)) {
            rate = c->liveFrameRate;
            live = c->liveEnabled;
        }
    }
    int interval = !live ? 1000 : (rate > 0 ? 1000 / rate : 1000);
    // Layouts that are not 0 or 1 raise a short interval. At 30 pictures a second the 33 ms stay
    // as they are in layouts 0 and 1, but become 125 in layout 7, 250 in 9 and 11, and 100 in the
    // rest.
    switch (layout) {
    case 0:
    case 1: break;
    case 7: interval = interval < 250 ? 125 : interval; break;
    case 9: interval = interval < 333 ? 250 : interval; break;
    case 11: interval = interval < 500 ? 250 : interval; break;
    default: interval = interval < 166 ? 100 : interval; break;
    }
    return interval;
}

// Moves the cursor by step frames, skipping on while the pictures would
// come faster than the display interval; the time the new picture stays,
// or -1 past either end of the recording.
int VXSearchView::stepFrame0(int step) {
    const int interval = displayInterval0();
    std::lock_guard<std::recursive_mutex> lk(lock_);
    const auto& blocks = recIndex_.blocks;
    if (blocks.empty() || step == 0)
        return -1;
    auto frames = [&](int b) { return int(blocks[std::size_t(b)].frames.size()); };
    auto keyOf = [&](int b, int f) { return blocks[std::size_t(b)].frames[std::size_t(f)].keyNumber; };
    // b and f are copies, and the cursor is written once a frame has been found. A return of -1 so
    // leaves it on the picture that is shown.
    int b = std::clamp(curBlock_, 0, int(blocks.size()) - 1), f = curFrame_;
    // Record files of byte lengths step forward by frames and elsewhere by key frames.
    if (recIndex_.unitCode == 2 && step == 1) {
        if (++f >= frames(b)) {
            if (b + 1 >= int(blocks.size()))
                return -1;
            ++b, f = 0;
            keyBlock_ = keyFrame_ = -1;
        }
        curBlock_ = b, curFrame_ = f;
        return int(std::lround(frameMs0(b, f)));
    }
    if (recIndex_.unitCode == 2) {
        const auto& keys = blocks[std::size_t(b)].keys;
        const int k = f < frames(b) ? keyOf(b, f) : -1;
        int target = -1;
        if (step < 0) {
            // A cursor behind its key frame goes back to that one first, and a cursor on it goes
            // to the key before. With keys at frames 0, 30 and 60, frame 45 leads to 30, 30 leads
            // to 0, and 0 gives -1.
            const int back = k >= 0 && keys[std::size_t(k)].frame < f ? k : k - 1;
            if (back < 0)
                return -1;
            target = keys[std::size_t(back)].frame;
        } else {
            if (k + 1 >= int(keys.size()))
                return -1;
            target = keys[std::size_t(k + 1)].frame;
        }
        curFrame_ = target;
        // The size of the step does not change how far the cursor goes here, one key frame either
        // way; it sets how long the picture stays.
        return step == -1 ? 1000 : 100;
    }
    const int dir = step > 0 ? 1 : -1;
    // Carries the cursor over block borders, and over empty blocks on the way. With blocks of 100
    // and 50 frames, frame 98 of the first plus 5 gives 103, which is frame 3 of the second.
    auto move = [&](int by) {
        f += by;
        while (f >= frames(b)) {
            f -= frames(b);
            if (++b >= int(blocks.size()))
                return false;
            keyBlock_ = keyFrame_ = -1;
        }
        while (f < 0) {
            if (--b < 0)
                return false;
            f += frames(b);
            keyBlock_ = keyFrame_ = -1;
        }
        return true;
    };
    if (!move(step))
        return -1;
    double last = frameMs0(b, f), sum = last;
    // Frames of 33.4 ms against an interval of 100 add up to 66.7 and then 100.1, so two more are
    // skipped. Normal play then shows each third picture for 100 ms and keeps real speed.
    while (sum < interval && !stop_) {
        // Skipped pictures stay within the block.
        const int next = f + dir;
        if (next < 0 || next >= frames(b))
            break;
        f = next;
        last = frameMs0(b, f);
        sum += last;
    }
    curBlock_ = b;
    curFrame_ = f;
    return std::max(int(std::lround(last)), interval);
}

bool VXSearchView::fetchFrame0(int block, int frame, std::vector<std::uint8_t>& out) {
    std::uint64_t offset;
    std::int64_t length;
    std::string time;
    int part;
    bool separate;
    {
        // All that the read needs is copied out under the lock, which is then let go, since the
        // read below waits for replies that take time.
        std::lock_guard<std::recursive_mutex> lk(lock_);
        const auto& b = recIndex_.blocks[std::size_t(block)];
        const auto& e = b.frames[std::size_t(frame)];
        const int unit = vx::store::CRecordFile::UnitBytes(recIndex_.unitCode);
        length = std::int64_t(e.length) * unit;
        // One tile on a wall that shows all frames takes the full picture.
        SearchPanelHost& host = GetSearchPanelHost();
        const CameoInfo* c = viewIndex_ < 64 ? host.TileRecord(viewIndex_) : nullptr;
        if (c && host.WallSplitMode() == 0 && c->liveEnabled && e.altLength > e.length)
            length = std::int64_t(e.altLength) * unit;
        // Back to the plain length when the full picture would be too long.
        if (length > kLongestFrame)
            length = std::int64_t(e.length) * unit;
        offset = std::uint64_t(b.segment.base) + std::uint64_t(e.offset) * std::uint64_t(unit);
        time = recTime_;
        part = recPart_;
        separate = recSeparate_;
    }
    if (length <= 0 || length > std::int64_t(kFrameBuffer)) {
        // True with nothing in out: showFrame0 then still moves the time on, but hands no bytes to
        // the engine.
        out.clear();
        return true;   // a frame without data of its own
    }
    if (separate) {
        if (!readRegion(std::uint32_t(200 + viewIndex_), part, offset, std::uint32_t(length), out, viewIndex_) ||
            out.size() != std::size_t(length)) {
            // State 2 is how the threads tell a failed read from a frame that was not there to
            // show, and they put up the "no video" picture for it alone.
            dataState = 2;
            return false;
        }
        return true;
    }
    // An offset beyond 32 bits is held at the largest value rather than cut, so readSearch0
    // refuses it. Cut, 0x100000010 would become 0x10 and fetch other bytes.
    if (!readSearch0(14, part, time, std::uint32_t(std::min<std::uint64_t>(offset, 0xFFFFFFFFu)),
                     std::uint32_t(length), out) ||
        indexState_.load() == 2) {
        dataState = 2;
        return false;
    }
    return true;
}

// Shows the frame at the cursor, its key frame first when the engine does
// not have that one.
bool VXSearchView::showFrame0() {
    int b, f, key = -1, keyFrame = -1;
    bool haveKey;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        if (recIndex_.blocks.empty())
            return false;
        b = curBlock_, f = curFrame_;
        const auto& block = recIndex_.blocks[std::size_t(b)];
        if (f < 0 || f >= int(block.frames.size()))
            return false;
        key = block.frames[std::size_t(f)].keyNumber;
        keyFrame = key >= 0 ? block.keys[std::size_t(key)].frame : -1;
        // The engine has the key frame when the last one marked lies in the same block at the same
        // place.
        haveKey = keyBlock_ == b && keyFrame_ == keyFrame;
    }
    VXLiveControl* live = liveEngine();
    const int codec = recIndex_.unitCode == 2 || recIndex_.unitCode == 6 ? 1 : 0;
    auto push = [&](int frame, const std::vector<std::uint8_t>& bytes, bool isKey) {
        std::string t;
        std::uint64_t offset;
        {
            std::lock_guard<std::recursive_mutex> lk(lock_);
            t = timeText(frameSecond0(b, frame));
            const auto& block = recIndex_.blocks[std::size_t(b)];
            offset = std::uint64_t(block.frames[std::size_t(frame)].offset) *
                     std::uint64_t(vx::store::CRecordFile::UnitBytes(recIndex_.unitCode)) + block.segment.base;
            currentTime_ = t;
            shown_.push_back({recPart_, t, offset, int(bytes.size())});
            // A bound on the list, so a long play does not let it grow without end.
            if (pushed_.size() < 100000)
                pushed_.push_back({vx::GetTickCount(), FrameHash(bytes.data(), bytes.size()), int(bytes.size())});
        }
        // The number goes up before a key frame is handed on, and the frames after it carry the
        // same number until the next key frame.
        if (isKey)
            ++keyId_;
        if (live && !bytes.empty())
            live->PushLiveData(source, channel, bytes.data(), int(bytes.size()), isKey ? 1 : 0, keyId_, 1,
                               viewIndex_, recIndex_.date, std::atoi(t.c_str()), codec, 0, playState, 0);
    };
    std::vector<std::uint8_t> bytes;
    // For frame 45 with its key at 30, frame 30 is fetched and pushed first, then 45. A move on to
    // 46 finds the key marked and fetches 46 alone.
    if (!haveKey && keyFrame >= 0 && keyFrame != f) {
        if (!fetchFrame0(b, keyFrame, bytes))
            return false;
        push(keyFrame, bytes, true);
    }
    if (!fetchFrame0(b, f, bytes))
        return false;
    push(f, bytes, f == keyFrame);
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        // Marked after both fetches succeeded; if one failed, the earlier marks stay.
        keyBlock_ = b;
        keyFrame_ = keyFrame;
    }
    pictureShown_ = 1;
    dataState.store(1, std::memory_order_release);
    return true;
}

// Past the end of a recording: the next (or previous) one of the day, at
// its first (or last) frame; false when there is none.
bool VXSearchView::crossSegment0(int dir) {
    int seg, count;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        seg = segment_;
        count = int(timeList_.size());
    }
    // loadSegment0 sets segment_ itself, so the next crossing starts from the recording that was
    // really loaded.
    for (int s = seg + (dir > 0 ? 1 : -1); s >= 0 && s < count; s += dir > 0 ? 1 : -1) {
        if (stop_)
            return false;
        if (!loadSegment0(s))
            continue;   // a recording that cannot be read is passed
        std::lock_guard<std::recursive_mutex> lk(lock_);
        if (dir > 0) {
            curBlock_ = 0;
            curFrame_ = 0;
        } else {
            curBlock_ = int(recIndex_.blocks.size()) - 1;
            // loadSegment0 accepts a recording if at least one block has frames, so this search
            // backwards ends at a block whose last frame exists.
            while (curBlock_ > 0 && recIndex_.blocks[std::size_t(curBlock_)].frames.empty())
                --curBlock_;
            curFrame_ = int(recIndex_.blocks[std::size_t(curBlock_)].frames.size()) - 1;
        }
        return true;
    }
    return false;
}

// ---- threads -----------------------------------------------------------------------------

void VXSearchView::seekThread0() {
    bool listed;
    std::string wanted;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        listed = !timeList_.empty();
        wanted = seekTime_;
    }
    // A seek within the same day uses the list already there and spares the recorder a request for
    // each part.
    if (!listed && !loadTimeList0()) {
        if (!stop_) {
            showNoVideo();
            stepWaitBox("");
        }
        return;
    }
    int seg;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        seg = searchview::SegmentAt(timeList_, wanted);
    }
    // A recording that cannot be read gives way to the next one of the day.
    bool loaded = false;
    int count = int(TimeList().size());
    for (; seg >= 0 && seg < count && !stop_ && !loaded; ++seg)
        loaded = loadSegment0(seg);
    if (!loaded) {
        if (!stop_) {
            showNoVideo();
            stepWaitBox("");
        }
        return;
    }
    {
        // The first frame at or after the wanted time, durations added from
        // the recording's start; past its end its last frame.
        std::lock_guard<std::recursive_mutex> lk(lock_);
        const double rate = recIndex_.fieldRate > 0 ? recIndex_.fieldRate : 59.94;
        const int start =
            recIndex_.startTime / 10000 * 3600 + recIndex_.startTime / 100 % 100 * 60 + recIndex_.startTime % 100;
        // Field positions are compared, not seconds. For a recording from 093000 and the wanted
        // time 093010 this is 10 * 59.94 = 599.4 fields. A text that is too short counts as second
        // 0, and a time before the recording gives a negative number, so its first frame is taken.
        const double want = (std::clamp(daySecond(wanted), 0, 86400) - start) * rate;   // in fields
        int b = -1, f = -1;
        bool found = false;
        for (int bi = 0; bi < int(recIndex_.blocks.size()) && !found; ++bi) {
            const auto& block = recIndex_.blocks[std::size_t(bi)];
            for (int fi = 0; fi < int(block.frames.size()); ++fi) {
                // Kept at each frame passed, so when none is late enough the last one seen
                // remains.
                b = bi, f = fi;
                if (double(block.segment.start) + double(block.frames[std::size_t(fi)].time) >= want) {
                    found = true;
                    break;
                }
            }
        }
        curBlock_ = std::max(0, b);
        curFrame_ = std::max(0, f);
    }
    // A jump to either end of the day keeps its state, so that it still reads as at the start or
    // the end and not as paused.
    const bool atEnd = (wanted == "000000" && playState == kAtStart) || (wanted == "240000" && playState == kAtEnd);
    if (direction_ == 0 && !atEnd)
        playState = kPaused;
    dataState = 0;
    if (!showFrame0() && dataState == 2)
        showNoVideo();
    stepWaitBox("");
}

void VXSearchView::playThread0() {
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        if (recIndex_.blocks.empty()) {
            if (timeList_.empty())
                showNoVideo();
            return;
        }
    }
    SearchPanelHost& host = GetSearchPanelHost();
    std::string lastShown;
    bool counted = false;
    while (!stop_) {
        const int dir = direction_;
        // Taken before the step and the fetch, so the time they need comes off the picture's own
        // and play does not fall behind by it.
        std::uint32_t t0 = vx::GetTickCount();
        const std::string t = GetCurrentTime();
        if (t != lastShown) {
            // The group is asked once for each new second. While it says no, the cursor stays and
            // the same second is asked again after 10 ms, as lastShown is not yet set.
            if (!host.SyncGroupTime(groupNumber, std::atoi(t.c_str()), viewIndex_, dir)) {
                sleepFor(10);
                continue;
            }
            lastShown = t;
        }
        int delay = stepFrame0(dir);
        if (delay < 0) {
            if (!crossSegment0(dir)) {
                if (stop_)
                    break;
                // The last picture stays; the play ends there.
                playState = dir > 0 ? kAtEnd : kAtStart;
                direction_ = 0;
                stepWaitBox("");
                return;
            }
            const int interval = displayInterval0();
            std::lock_guard<std::recursive_mutex> lk(lock_);
            delay = std::max(int(std::lround(frameMs0(curBlock_, curFrame_))), interval);
            // Loading the next recording can take longer than a picture stays. The clock starts
            // again so that its first picture is not cut short by that.
            t0 = vx::GetTickCount();
        }
        dataState = 0;
        if (!showFrame0()) {
            if (!stop_ && dataState == 2) {
                showNoVideo();
                stepWaitBox("");
            }
            break;
        }
        if (!counted) {
            counted = true;
            stepWaitBox("");
        }
        // A frame can have no duration, and stepFrame0 then returns 0 for records of byte lengths.
        if (delay < 1)
            delay = recIndex_.unitCode == 2 || recIndex_.unitCode == 6 ? 1 : 1000;
        // With a delay of 100 ms and 30 ms spent on the fetch, 70 are left to sleep. A late
        // picture still sleeps 1 ms, and steps of 5 either way do not wait for the delay.
        const int elapsed = int(vx::GetTickCount() - t0);
        sleepFor(dir == 5 || dir == -5 ? 1 : std::clamp(delay - elapsed, 1, 1000));
    }
}

void VXSearchView::stepThread0() {
    const int dir = direction_;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        if (recIndex_.blocks.empty())
            return;
    }
    dataState = 0;
    // The next recording is tried when the step found no frame in this one; crossSegment0 has then
    // already put the cursor on the frame to show.
    if (stepFrame0(dir) < 0 && !crossSegment0(dir)) {
        playState = dir > 0 ? kAtEnd : kAtStart;
        stepWaitBox("");
        return;
    }
    if (!showFrame0() && dataState == 2)
        showNoVideo();
    stepWaitBox("");
}

// The play thread itself gives each newly shown second its sound, so the
// sound goes at the picture's pace, slow or not, and no second twice.
void VXSearchView::syncFolderAudio() {
    if (source != -999 || audioState != 2 || direction_ != 1 || playState != kForward)
        return;
    const int shown = daySecond(GetCurrentTime());
    vx::store::RecordAudio head;
    std::string path;
    int first;
    {
        // The values are copied so that the sound is read from the file without holding the lock.
        std::lock_guard<std::recursive_mutex> lk(lock_);
        if (localAudio_.kind != vx::store::kAudioRecordFile)
            return;
        head = recordAudio_;
        path = localAudio_.path;
        first = localFirstSecond_;
    }
    // The exchange stores the new second and gives back the old one in a single step, so several
    // pictures of the same second lead to one read. As it is stored before the read, a second that
    // cannot be read is not tried again for its next picture.
    if (shown < 0 || audioSecond_.exchange(shown) == shown)
        return;
    std::vector<vx::store::AudioPiece> pieces;
    // The file counts from its own first second: with first at 34200, the shown second 34205 is
    // its second 5.
    if (!vx::store::RecordAudioSecond(path, head, shown - first, pieces))
        return;
    CLiveAudio* audio = NetManager::Instance() ? NetManager::Instance()->GetLiveAudio() : nullptr;
    // The state is looked at again for each piece, so sound that is switched off ends within the
    // second.
    for (auto& piece : pieces)
        if (audio && audioState == 2)
            audio->OnAudioData(-999, 0, piece.bytes.data(), int(piece.bytes.size()), piece.codec);
}
