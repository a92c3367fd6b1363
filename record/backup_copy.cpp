// The backup dialog's copy: the worker that walks the ticked rows, and the
// replies that fetch each second's entry block and its frames into the
// Direct tree of the recording store.
#include "record/backup_dlg.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTableWidget>

#include <cstdio>
#include <cstring>

#include "link/net_manager.h"
#include "link/net_server_host.h"
#include "link/vx_net_server.h"
#include "platform/binfile.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "record/backup_host.h"
#include "record/search_request.h"
#include "record/store_audio.h"
#include "record/store_dvr_info.h"
#include "record/store_entry.h"
#include "record/store_index.h"
#include "record/store_names.h"
#include "site/client_settings.h"

namespace {

// Entries in a block lie 56 bytes apart, or 336 (six times 56) after a wide one; 56 bytes of each
// are read either way.
constexpr int kStride = 56;
constexpr int kWideStride = 336;
constexpr int kMaxEntries = 40;
// 1.5 MiB: a longer frame fails its row instead of being fetched.
constexpr int kFrameLimit = 1572864;
// The index holds one 16-byte record per second of the day behind this head, so second 10 is at
// 512 + 160 = 672.
constexpr int kIndexHeadBytes = 512;
constexpr int kRecordSlot = 16;

// Reads the n-th little-endian 32-bit word, n from 0 to 13. The top byte is widened to unsigned
// before its shift, because shifting an int by 24 could reach the sign bit.
std::uint32_t word(const std::array<std::uint8_t, 56>& e, int n) {
    const std::uint8_t* p = e.data() + 4 * n;
    return std::uint32_t(p[0] | p[1] << 8 | p[2] << 16) | std::uint32_t(p[3]) << 24;
}

std::uint64_t le64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k)
        v = v << 8 | p[k];
    return v;
}

// Gives the second of the day. With word 11 or 12 set it comes from 17 bits of word 11, starting
// at bit 10; otherwise word 3 is taken as Unix time and converted to local time, so 01:02:03 gives
// 3723.
int entrySecond(const std::array<std::uint8_t, 56>& e) {
    if (word(e, 11) || word(e, 12))
        return int(word(e, 11) >> 10 & 0x1FFFF);
    const std::time_t t = std::time_t(word(e, 3));
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

const char* stateKey(VXBackupDlg::RowState s) {
    switch (s) {
    case VXBackupDlg::RowState::kWait: return "WAIT";
    case VXBackupDlg::RowState::kDownloading: return "DOWNLOADING";
    case VXBackupDlg::RowState::kComplete: return "COMPLETE";
    case VXBackupDlg::RowState::kError: return "ERROR";
    case VXBackupDlg::RowState::kCancel: return "CANCEL";
    default: return "-";
    }
}

} // namespace

// Copies the rows under the lock, so the caller can walk the result while the copy goes on.
std::vector<VXBackupDlg::RowView> VXBackupDlg::Rows() const {
    vx::CriticalSectionLock lk(m_lock);
    std::vector<RowView> out;
    for (const Row& r : m_rows)
        out.push_back({r.channel, r.state, r.permille});
    return out;
}

// ---- the copy over a web-CGI recorder's HTTP link ----------------------------------------------

int VXBackupDlg::DirectState(int channel) {
    vx::CriticalSectionLock lk(m_lock);
    // The state is 0 when idle or stopped, 1 once the copy is asked for and 2 once a folder is
    // set. A channel outside 0 to 15 reads as 0.
    return channel >= 0 && channel < 16 ? m_direct[std::size_t(channel)] : 0;
}

void VXBackupDlg::StartDirect(int channel, int, int hhmmss, const std::string& folder) {
    vx::CriticalSectionLock lk(m_lock);
    if (channel < 0 || channel >= 16 || m_direct[std::size_t(channel)] <= 0)
        return;   // stopped meanwhile
    // State 2 goes with the time and folder set under the same lock, so ChannelFolder cannot
    // return a folder half written.
    m_direct[std::size_t(channel)] = 2;
    m_directTime[std::size_t(channel)] = hhmmss;
    m_directFolder[std::size_t(channel)] = folder;
}

void VXBackupDlg::StopDirect(int channel) {
    vx::CriticalSectionLock lk(m_lock);
    if (channel >= 0 && channel < 16)
        m_direct[std::size_t(channel)] = 0;
}

std::string VXBackupDlg::ChannelFolder(int channel) {
    vx::CriticalSectionLock lk(m_lock);
    if (channel < 0 || channel >= 16 || m_direct[std::size_t(channel)] != 2)
        return {};
    return m_directFolder[std::size_t(channel)];
}

int VXBackupDlg::ChannelStartTime(int channel) {
    // The time is given without looking at the state, so after StopDirect it is still that of the
    // last start.
    vx::CriticalSectionLock lk(m_lock);
    return channel >= 0 && channel < 16 ? m_directTime[std::size_t(channel)] : 0;
}

// Marks the ticked channels as wanted and asks the recorder for one playback over all of them.
// Returns false when no usable channel is ticked or the recorder refuses; a refusal undoes the
// channel states and the mode.
bool VXBackupDlg::startHttpCopy(VXNetServer& server, const std::vector<bool>& ticks) {
    std::uint16_t mask = 0;
    std::string date;
    int start, end;
    {
        vx::CriticalSectionLock lk(m_lock);
        for (std::size_t r = 0; r < m_rows.size() && r < ticks.size(); ++r) {
            const int ch = m_rows[r].channel;
            if (!ticks[r] || ch < 0 || ch >= 16)
                continue;
            // One bit per channel: channels 0 and 3 give the mask 0x0009, sent as "0009".
            mask = std::uint16_t(mask | 1u << ch);
            m_direct[std::size_t(ch)] = 1;
            m_rows[r].whole = false;
        }
        date = m_date;
        start = m_start;
        end = m_end;
        m_ticks = ticks;   // the link's thread reads them with each frame
    }
    if (!mask)
        return false;
    char from[16], to[16], channels[16];
    // Start and end are minutes of the day: 605 is 10:05 and becomes "100500".
    std::snprintf(from, sizeof from, "%02d%02d00", start / 60 % 100, start % 60);
    std::snprintf(to, sizeof to, "%02d%02d00", end / 60 % 100, end % 60);
    std::snprintf(channels, sizeof channels, "%04X", unsigned(mask));
    // Set before the request goes out, so that replies arriving during the call already find the
    // copy marked as running.
    m_httpCopy = true;
    backupMode = 5;
    if (server.HttpStartPlayback(date, from, to, channels) == 1)
        return true;
    backupMode = 0;
    m_httpCopy = false;
    vx::CriticalSectionLock lk(m_lock);
    m_direct.fill(0);
    return false;
}

void VXBackupDlg::stopHttpCopy(VXNetServer* server) {
    {
        // Clearing the states first makes UpdateProgress pass over these rows, so it cannot turn a
        // cancelled row back to downloading.
        vx::CriticalSectionLock lk(m_lock);
        m_direct.fill(0);
    }
    // Gives a frame already being handled some time to finish before the rows are marked.
    vx::Sleep(100);
    {
        vx::CriticalSectionLock lk(m_lock);
        // Rows that were complete keep their state; only those still downloading become cancelled.
        for (std::size_t r = 0; r < m_rows.size() && r < m_ticks.size(); ++r)
            if (m_ticks[r] && m_rows[r].state == RowState::kDownloading)
                m_rows[r].state = RowState::kCancel;
    }
    for (int r = 0; r < int(m_ticks.size()); ++r)
        showRow(r);
    if (server)
        server->HttpOpenControlLink();
    backupMode = 0;
    m_httpCopy = false;
}

void VXBackupDlg::UpdateProgress(int channel, int hhmmss) {
    std::vector<int> changed;
    {
        vx::CriticalSectionLock lk(m_lock);
        // Turns hhmmss into seconds of the day: 101530 gives 36000 + 900 + 30 = 36930.
        const int t = hhmmss / 10000 * 3600 + hhmmss / 100 % 100 * 60 + hhmmss % 100;
        for (std::size_t r = 0; r < m_rows.size() && r < m_ticks.size(); ++r) {
            Row& row = m_rows[r];
            if (!m_ticks[r] || row.channel < 0 || row.channel >= 16 || m_direct[std::size_t(row.channel)] <= 0)
                continue;
            // Comes before the channel test, so finished rows of other channels are brought to a
            // full 100 percent as well.
            if (row.state == RowState::kComplete) {
                if (!row.whole || row.permille != 1000)
                    changed.push_back(int(r));
                row.whole = true;
                row.permille = 1000;
                continue;
            }
            if (row.channel != channel)
                continue;
            // A row of one minute counts over 60 seconds.
            const int span = std::max(60, (row.last - row.first) * 60);
            // For a row from minute 600 to 610 the span is 600 seconds; at 10:05:00 that is 300 *
            // 1000 / 600 = 500 permille. Times outside the row are clamped to 0 or 1000.
            const int permille = std::clamp((t - row.first * 60) * 1000 / span, 0, 1000);
            if (permille != row.permille || row.state != RowState::kDownloading)
                changed.push_back(int(r));
            row.permille = permille;
            row.state = RowState::kDownloading;
        }
    }
    // Only rows whose figures changed are posted, which spares the list a repaint with each frame.
    for (int r : changed)
        showRow(r);
}

void VXBackupDlg::OnHttpBackupDone() {
    {
        vx::CriticalSectionLock lk(m_lock);
        for (std::size_t r = 0; r < m_rows.size() && r < m_ticks.size(); ++r) {
            Row& row = m_rows[r];
            // A channel whose state was cleared by a stop is passed over, and so is a row still in
            // kNone; neither is shown as complete.
            if (!m_ticks[r] || row.channel < 0 || row.channel >= 16 || m_direct[std::size_t(row.channel)] <= 0 ||
                row.state == RowState::kNone)
                continue;
            row.state = RowState::kComplete;
            row.permille = 1000;
            row.whole = true;
        }
        // Cleared only after the loop, which needs the states to tell which rows took part.
        m_direct.fill(0);
    }
    for (int r = 0; r < int(m_ticks.size()); ++r)
        showRow(r);
    backupMode = 0;
    m_httpCopy = false;
    // The widgets are touched in the posted call rather than here, as in copyThread.
    post([](VXBackupDlg& d) {
        d.m_copying = false;
        d.setChoiceEnabled(true);
        d.m_startStop->setText(vx::text::toQt(d.text("START")));
    });
}

// Starts a copy of the ticked rows, over HTTP for a web-CGI recorder and otherwise on a worker
// thread. Returns false when the recorder is not found, a copy already runs or nothing is ticked.
bool VXBackupDlg::StartCopy() {
    NetManager* manager = NetManager::Instance();
    VXNetServer* server = manager ? manager->FindServer(Peer()) : nullptr;
    if (!server || m_running.load())
        return false;
    // A worker that has ended stays joinable until joined, and assigning a new std::thread over a
    // joinable one ends the program.
    if (m_worker.joinable())
        m_worker.join();
    // The ticks as the list shows them.
    std::vector<bool> ticks;
    bool any = false;
    for (int r = 0; r < m_list->rowCount(); ++r) {
        ticks.push_back(m_list->item(r, 0)->checkState() == Qt::Checked);
        any = any || ticks.back();
    }
    bool webCgi;
    {
        vx::CriticalSectionLock lk(m_lock);
        webCgi = m_webCgi;
    }
    if (webCgi)
        return !m_httpCopy.load() && startHttpCopy(*server, ticks);
    if (!any)
        return false;
    {
        vx::CriticalSectionLock lk(m_lock);
        m_ticks = ticks;
    }
    // Set before the thread starts, so a StartCopy or StopCopy right after this one already sees
    // the copy running.
    m_running = 1;
    m_cancel = 0;
    m_worker = std::thread([this] { copyThread(); });
    return true;
}

void VXBackupDlg::StopCopy() {
    if (m_httpCopy.load()) {
        NetManager* manager = NetManager::Instance();
        stopHttpCopy(manager ? manager->FindServer(Peer()) : nullptr);
        return;
    }
    m_cancel = 1;
    while (m_running.load()) {
        // The wait keeps handling events, so the window goes on responding until the worker has
        // left its loop.
        QCoreApplication::processEvents();
        vx::Sleep(10);
    }
    if (m_worker.joinable())
        m_worker.join();
}

// Posts a refresh of one list row. State and progress are read when the post runs, so it shows the
// newest values, and the row number is checked again because the list may have changed by then.
void VXBackupDlg::showRow(int row) {
    post([row](VXBackupDlg& d) {
        RowState state;
        int permille;
        bool whole;
        {
            vx::CriticalSectionLock lk(d.m_lock);
            if (row < 0 || row >= int(d.m_rows.size()) || row >= d.m_list->rowCount())
                return;
            state = d.m_rows[std::size_t(row)].state;
            permille = d.m_rows[std::size_t(row)].permille;
            whole = d.m_rows[std::size_t(row)].whole;
        }
        char pct[32];
        // A row marked whole shows "100 %"; otherwise permille 456 shows "45.6 %".
        if (whole)
            std::snprintf(pct, sizeof pct, "100 %%");
        else
            std::snprintf(pct, sizeof pct, "%.1f %%", permille / 10.0);
        d.m_list->item(row, 5)->setText(QString::fromLatin1(pct));
        d.m_list->item(row, 6)->setText(vx::text::toQt(d.text(stateKey(state))));
    });
}

// The worker: prepares the day folder, then copies the ticked rows one after another. Each step
// sends a request through nextStep and waits for the reply handlers to set m_transfer: 0 is
// waiting, 1 step done, 2 row ended, 9 failed. Without a recorder no row is copied and the waiting
// ones end as cancelled.
void VXBackupDlg::copyThread() {
    NetManager* manager = NetManager::Instance();
    VXNetServer* server = manager ? manager->FindServer(Peer()) : nullptr;
    std::string folder;
    int date = 0;
    if (server) {
        std::string backupPath;
        if (ClientSettings* settings = GetBackupHost().BackupSettings()) {
            backupPath = settings->GetBackupPath();
        } else {
            ClientSettings own;   // tools and suites without the main window
            own.Init("");
            backupPath = own.GetBackupPath();
        }
        const std::string name = GetNetServerHost().ItemName(*server);
        {
            vx::CriticalSectionLock lk(m_lock);
            date = std::atoi(m_date.c_str());
        }
        vx::store::CreateDayFolder(backupPath, vx::store::StoreTree::kDirect, name, date);
        folder = vx::store::DayFolder(backupPath, vx::store::StoreTree::kDirect, name, date);
        std::vector<std::string> cameras;
        for (int c = 0; c < server->GetCameraCount(); ++c)
            cameras.push_back(server->GetCameraName(c));
        vx::store::WriteDvrInfo(folder, name, server->GetDvrInfo().address, cameras);
    }
    std::vector<int> order;
    {
        vx::CriticalSectionLock lk(m_lock);
        for (std::size_t r = 0; r < m_rows.size() && r < m_ticks.size(); ++r)
            if (m_ticks[r] && m_rows[r].state != RowState::kComplete) {
                // Rows already complete are left out; cancelled and failed ones are queued again.
                m_rows[r].state = RowState::kWait;
                order.push_back(int(r));
            }
    }
    for (int r : order)
        showRow(r);
    for (int r : order) {
        if (!server)
            break;
        {
            vx::CriticalSectionLock lk(m_lock);
            const Row& row = m_rows[std::size_t(r)];
            // A fresh Transfer drops the entries, key frame and counters of the row before.
            m_copy = Transfer{};
            m_copy.active = true;
            m_copy.row = r;
            m_copy.channel = row.channel;
            m_copy.part = row.copyPart;
            m_copy.format = row.format;
            // Every start copies the row from its first minute: the files
            // are made anew, so nothing copied before may be skipped.
            m_copy.position = row.copyOffset;
            // Empty seconds end the row after the last second of its last minute.
            m_copy.endRecord = std::int64_t(kIndexHeadBytes) + kRecordSlot * 60 * (std::int64_t(row.last) + 1);
            m_copy.first = row.first;
            m_copy.last = row.last;
            m_copy.folder = folder;
            m_copy.date = date;
            m_copy.modelCode = server->GetModelCode();
            if (row.channel == m_cameraCount) {
                // The audio row: block k of a frame belongs to the camera at
                // channel position k - 1; 8-bit recorders keep their
                // 1,024-byte blocks under the a0 name.
                m_copy.audio = true;
                for (int k = 0; k < 16; ++k)
                    m_copy.blockCameras[std::size_t(k)] = server->GetChannelMap(0, k);
                m_copy.modelAudioFlag = server->GetAudio8Bit();
                const int hour = row.first / 60, minute = row.first % 60;
                for (int ccc = 1; ccc <= 16; ++ccc) {
                    // Audio blocks are appended to their files, so those of an earlier copy must
                    // go first or the sound would be stored twice.
                    vx::DeleteFile(vx::store::WebBackupAudioName(folder, hour, minute, ccc));
                    for (int kind = 0; kind <= 2; ++kind)
                        vx::DeleteFile(vx::store::BackupAudioName(folder, kind, hour, minute, ccc));
                }
            }
            // Fragments left from the previous row must not mix with this one's replies, and a
            // null writer makes the first frame open new files.
            m_block.Reset();
            m_frame.Reset();
            m_writer.reset();
        }
        for (;;) {
            // Checked before each request, so a cancel stops the row between two frames.
            if (m_cancel.load()) {
                vx::CriticalSectionLock lk(m_lock);
                m_rows[std::size_t(r)].state = RowState::kCancel;
                break;
            }
            nextStep();
            // A connection that drops leaves the request unanswered.
            for (int waited = 1; m_transfer.load() == 0 && !m_cancel.load(); ++waited) {
                vx::Sleep(1);
                // About every 100 polls the connection is looked up afresh; a missing or closed
                // one becomes a failure, which ends the wait.
                if (waited % 100 == 0) {
                    VXNetServer* s = manager ? manager->FindServer(Peer()) : nullptr;
                    if (!s || !s->IsConnected())
                        m_transfer = 9;
                }
            }
            int state = m_transfer.load();
            vx::CriticalSectionLock lk(m_lock);
            Row& row = m_rows[std::size_t(r)];
            // A row that ends with nothing copied is no success.
            if (state == 2 && m_copy.stored == 0)
                state = 9;
            if (state == 2) {
                row.state = RowState::kComplete;
                row.permille = 1000;
                break;
            }
            if (state == 9) {
                row.state = RowState::kError;
                // One failed row ends the whole run: the rows after it meet the cancel flag on
                // their first pass and become cancelled.
                m_cancel = 1;
                // When the disk is full, OnBackupData has already shown its own message.
                if (!m_copy.diskFull)
                    GetBackupHost().ShowCopyFailed();
                break;
            }
            if (state == 1) {
                // The span runs to the end of its last minute.
                const int span = (m_copy.last - m_copy.first + 1) * 60;
                // A row of one minute spans 60 seconds, so 30 seconds done gives 500 permille.
                const int permille = std::clamp(m_copy.secondsDone * 1000 / span, 0, 1000);
                if (permille != row.permille || row.state != RowState::kDownloading)
                    showRow(r);   // the post reads the row once the lock is left
                row.permille = permille;
                row.state = RowState::kDownloading;
            }
        }
        {
            vx::CriticalSectionLock lk(m_lock);
            // From here the reply handlers drop whatever still arrives for this row, so none of
            // them uses the writer being finished.
            m_copy.active = false;
            if (m_writer)
                m_writer->Finish();
            m_writer.reset();
        }
        showRow(r);
    }
    for (int r : order) {
        vx::CriticalSectionLock lk(m_lock);
        // Rows still waiting were never begun, because there was no recorder to ask.
        if (m_rows[std::size_t(r)].state == RowState::kWait)
            m_rows[std::size_t(r)].state = RowState::kCancel;
    }
    for (int r : order)
        showRow(r);
    // StopCopy waits for this, so it comes after the last change to the rows.
    m_running = 0;
    post([](VXBackupDlg& d) {
        d.m_copying = false;
        d.setChoiceEnabled(true);
        d.m_startStop->setText(vx::text::toQt(d.text("START")));
    });
}

// Sends the request for the next piece of the current row: a frame head in format 1, otherwise the
// next entry of the block at hand or, when that is used up, the index record of the next second.
void VXBackupDlg::nextStep() {
    // Reset before anything is sent, since a reply may come at once and its result must not be
    // overwritten.
    m_transfer = 0;
    SearchRequest q;
    {
        vx::CriticalSectionLock lk(m_lock);
        Transfer& t = m_copy;
        if (t.format == 1) {
            // The next frame's head, along the links from the first key frame.
            if (t.ended) {
                m_transfer = 2;
                return;
            }
            m_block.Reset();
            // Ids from 300 mark heads and entry blocks, ids from 400 frame data; the reply
            // handlers compare them with the current channel.
            const dvr::BatchRecord r = BatchRead(std::uint32_t(300 + t.channel), t.part, vx::store::kFrameHeaderBytes,
                                                 std::uint64_t(t.position));
            if (SendBatchReads(m_peer, &r, 1, kHeadRequester) < 0)
                m_transfer = 9;
            return;
        }
        if (t.entryIndex >= 0 && t.entryIndex + 1 < int(t.entries.size())) {
            ++t.entryIndex;
            fetchFrame();
            return;
        }
        // The first request asks at the row's starting offset itself; later ones move on by one
        // 16-byte record.
        if (!t.firstStep)
            t.position += 16;
        t.firstStep = false;
        q.peerIndex = m_peer;
        q.date = m_date;
        q.part = t.part;
        q.argument = t.part;
        q.channel = t.channel;
        q.offset = int(t.position);
    }
    q.kind = 18;
    q.time = "0";
    q.size = 16;
    q.requester = kCopyRequester;
    // Sent once the lock is released; the request holds its own copies of what it needs.
    if (SendSearchRequest(q) < 0)
        m_transfer = 9;
}

// Takes one second's index record. A record with content leads to its entry block; an empty one
// makes the handler ask for the next second by itself, with m_transfer still 0 so that the worker
// keeps waiting.
void VXBackupDlg::onCopyRecord(int status, const std::vector<std::uint8_t>& payload) {
    SearchRequest again;
    bool ask = false;
    {
        vx::CriticalSectionLock lk(m_lock);
        Transfer& t = m_copy;
        // Drops a reply that comes after the row ended or after this step already has its result.
        if (!t.active || m_transfer.load() != 0)
            return;
        if (status != 0) {
            m_transfer = 9;
            return;
        }
        // A payload shorter than 16 bytes is treated like a record whose first eight bytes are
        // zero.
        const std::uint64_t first = payload.size() >= 16 ? le64(payload.data()) : 0;
        if (first) {
            const std::uint8_t* p = payload.data();
            const std::uint32_t block = std::uint32_t(p[8] | p[9] << 8 | p[10] << 16) | std::uint32_t(p[11]) << 24;
            // The low 29 bits of the last word form the upper half of the 64-bit read offset, and
            // the word before it the lower half.
            const std::uint32_t file = (std::uint32_t(p[12] | p[13] << 8 | p[14] << 16) | std::uint32_t(p[15]) << 24) &
                                       0x1FFFFFFFu;
            t.entries.clear();
            t.entryIndex = 0;
            m_block.Reset();
            const dvr::BatchRecord r =
                BatchRead(std::uint32_t(300 + t.channel), t.part, kEntryBlockBytes, std::uint64_t(file) << 32 | block);
            if (SendBatchReads(m_peer, &r, 1, kHeadRequester) < 0)
                m_transfer = 9;
            return;
        }
        // A second without frames: on to the next, up to the last minute.
        t.position += 16;
        // With 59 as the last minute the end is 512 + 16 * 60 * 60 = 58112, the record of
        // 01:00:00, which is no longer asked for.
        if (t.position >= t.endRecord) {
            m_transfer = 2;
            return;
        }
        again.peerIndex = m_peer;
        again.date = m_date;
        again.part = t.part;
        again.argument = t.part;
        again.channel = t.channel;
        again.offset = int(t.position);
        ask = true;
    }
    if (ask) {
        again.kind = 18;
        again.time = "0";
        again.size = 16;
        again.requester = kCopyRequester;
        if (SendSearchRequest(again) < 0)
            m_transfer = 9;
    }
}

// Gathers the fragments of an entry block or, in format 1, of a frame head. A whole block is cut
// into entries and its first frame requested.
void VXBackupDlg::OnBackupIndex(const std::uint8_t* packet, int length, const std::uint8_t*) {
    dvr::ReplyFragment f;
    if (length < 0 || !dvr::ReadDataFragment(packet, std::size_t(length), &f))
        return;
    vx::CriticalSectionLock lk(m_lock);
    Transfer& t = m_copy;
    if (!t.active || m_transfer.load() != 0 || f.requestId != std::uint32_t(300 + t.channel))
        return;
    const dvr::ReplyAssembly::Result r = m_block.Add(f);
    // A status reply or a dropped fragment means the block cannot become complete, so the row
    // fails at once.
    if (r == dvr::ReplyAssembly::kStatus || r == dvr::ReplyAssembly::kDropped) {
        m_transfer = 9;
        return;
    }
    if (r != dvr::ReplyAssembly::kComplete)
        return;
    const std::uint8_t* p = m_block.Data();
    const std::size_t n = m_block.Length();
    if (t.format == 1) {
        onCopyHead(p, n);
        return;
    }
    t.entries.clear();
    int stride = kStride;
    for (int k = 0; k < kMaxEntries; ++k) {
        const std::size_t at = std::size_t(k) * std::size_t(stride);
        // An entry cut off by the end of the block is not read.
        if (at + 56 > n)
            break;
        std::array<std::uint8_t, 56> e;
        std::memcpy(e.data(), p + at, 56);
        // The first place without the entry mark ends the list.
        if (word(e, 0) != vx::store::kEntryMark)
            break;
        t.entries.push_back(e);
        // Bit 24 of word 2 marks a wide entry and changes the spacing from there on: if entry 0
        // has it, entry 1 is read at byte 336.
        if (word(e, 2) >> 24 & 1)
            stride = kWideStride;
    }
    t.entryIndex = 0;
    if (t.entries.empty()) {
        // A block without entries ends the row; if nothing was stored so far, copyThread turns
        // that into an error.
        m_transfer = 2;
        return;
    }
    fetchFrame();
}

// Under m_lock.
void VXBackupDlg::fetchFrame() {
    // Asks for the data of the current entry, with its key frame ahead of it when that one has not
    // been fetched yet.
    Transfer& t = m_copy;
    const auto& e = t.entries[std::size_t(t.entryIndex)];
    const int second = entrySecond(e);
    t.secondsDone = second - t.first * 60;
    // The last recorded minute is copied whole.
    if ((t.last + 1) * 60 <= second) {
        m_transfer = 2;
        return;
    }
    const std::uint64_t frame = std::uint64_t(word(e, 6)) << 32 | word(e, 5);
    // The length is held in two parts that are added: the upper 23 bits of word 1 and the lower 23
    // bits of word 2.
    const std::uint64_t length = std::uint64_t(word(e, 1) >> 9) + (word(e, 2) & 0x7FFFFF);
    const std::uint64_t key = std::uint64_t(word(e, 8)) << 32 | word(e, 7);
    t.keyFirst = false;
    // A new key offset means the frames that follow build on another key frame. If this entry is
    // not that key frame itself, the key is requested first and keyFirst tells storeFrame that the
    // entry's own frame is still to come.
    if (key != t.lastKey) {
        t.lastKey = key;
        t.lastKeyLength = int(word(e, 9) & 0xFFFFFF);
        if (frame != key) {
            t.keyFirst = true;
            requestFrame(key, t.lastKeyLength);
            return;
        }
    }
    if (length > std::uint64_t(kFrameLimit)) {
        m_transfer = 9;
        return;
    }
    requestFrame(frame, int(length));
}

// Under m_lock.
void VXBackupDlg::requestFrame(std::uint64_t offset, int length) {
    // Also catches a key frame length over the limit, which fetchFrame passes on unchecked.
    if (length > kFrameLimit || length < 0) {
        m_transfer = 9;
        return;
    }
    m_frame.Reset();
    const dvr::BatchRecord r = BatchRead(std::uint32_t(400 + m_copy.channel), m_copy.part,
                                         std::uint32_t(length == 0 ? 1 : length), offset);
    if (SendBatchReads(m_peer, &r, 1, kHeadRequester) < 0)
        m_transfer = 9;
}

// Gathers the fragments of one frame and stores it when complete. The lock is held throughout, so
// the worker cannot close the writer in between.
void VXBackupDlg::OnBackupData(const std::uint8_t* packet, int length, const std::uint8_t*) {
    dvr::ReplyFragment f;
    if (length < 0 || !dvr::ReadDataFragment(packet, std::size_t(length), &f))
        return;
    vx::CriticalSectionLock lk(m_lock);
    Transfer& t = m_copy;
    if (!t.active || m_transfer.load() != 0 || f.requestId != std::uint32_t(400 + t.channel))
        return;
    const dvr::ReplyAssembly::Result r = m_frame.Add(f);
    if (r == dvr::ReplyAssembly::kStatus || r == dvr::ReplyAssembly::kDropped) {
        m_transfer = 9;   // a fragment beyond the frame buffer fails the row too
        return;
    }
    if (r != dvr::ReplyAssembly::kComplete)
        return;
    if (ClientSettings* settings = GetBackupHost().BackupSettings())
        if (settings->FreeDiskSpace(2 * std::uint64_t(m_frame.Length())) == -1) {
            GetBackupHost().ShowDiskFull();
            // Keeps copyThread from showing the general failure message as well.
            t.diskFull = true;
            m_transfer = 9;
            return;
        }
    storeFrame(m_frame.Data(), int(m_frame.Length()));
}

// Under m_lock.
void VXBackupDlg::storeFrame(const std::uint8_t* data, int length) {
    // Format 1 has no entry block, so its entry is built from the frame head instead.
    if (m_copy.format == 1) {
        storeFrame1(data, length);
        return;
    }
    Transfer& t = m_copy;
    const auto& raw = t.entries[std::size_t(t.entryIndex)];
    vx::store::FrameEntry entry = vx::store::MakeBackupEntry(vx::store::FrameEntry::Unpack(raw.data()));
    const int second = entrySecond(raw);
    // Audio entries go to the audio files and need no hour writer.
    if (entry.FrameType() == 3) {
        storeAudio(data, length);
        return;
    }
    if (!openWriter(second))
        return;
    vx::store::StoreResult stored;
    // The entry describes the waiting frame, so its length is replaced by the key frame's: all of
    // it goes into the upper bits of word 1, and the part in word 2 is cleared so that the sum
    // stays right. The lower 9 bits of word 1 are kept.
    if (t.keyFirst) {
        // The key frame goes first, under the entry of the frame that waits.
        entry.w[1] = (std::uint32_t(t.lastKeyLength) << 9) | (entry.w[1] & 0x1FF);
        entry.w[2] &= ~0x7FFFFFu;
        stored = m_writer->AddEntry(entry, second, true, t.lastKeyLength, data, length);
    } else {
        const bool key = (entry.w[4] & 6) == 2;
        // A key frame gives its own length as key length; other frames give that of the key frame
        // fetched last.
        stored = m_writer->AddEntry(entry, second, key, key ? length : t.lastKeyLength, data, length);
    }
    if (stored == vx::store::StoreResult::kFailed || stored == vx::store::StoreResult::kRestart) {
        m_transfer = 9;
        return;
    }
    ++t.stored;
    // The key frame is stored, so the frame it was fetched for comes next. m_transfer stays 0
    // meanwhile, and the worker sees both as one step; with keyFirst cleared, the next reply takes
    // the other branch above.
    if (t.keyFirst) {
        t.keyFirst = false;
        const std::uint64_t frame = std::uint64_t(word(raw, 6)) << 32 | word(raw, 5);
        const std::uint64_t flen = std::uint64_t(word(raw, 1) >> 9) + (word(raw, 2) & 0x7FFFFF);
        if (flen > std::uint64_t(kFrameLimit)) {
            m_transfer = 9;
            return;
        }
        requestFrame(frame, int(flen));
        return;
    }
    m_transfer = 1;
}

// Under m_lock. The frame's channel blocks are appended to the audio files
// named by the row's first minute.
void VXBackupDlg::storeAudio(const std::uint8_t* data, int length) {
    const Transfer& t = m_copy;
    vx::store::BackupAudioFacts facts;
    facts.modelCode = t.modelCode;
    facts.modelAudioFlag = t.modelAudioFlag;
    facts.blockCameras = t.blockCameras.data();
    facts.blockCameraCount = int(t.blockCameras.size());
    // The files carry the row's first minute: 605 gives hour 10 and minute 5 for all audio of the
    // row.
    if (!vx::store::WriteBackupAudio(t.folder, t.first / 60, t.first % 60, data, length, facts)) {
        m_transfer = 9;
        return;
    }
    ++m_copy.stored;
    m_transfer = 1;
}

// Under m_lock. The row's hour data file and index, named by its first
// minute, made at its first frame.
bool VXBackupDlg::openWriter(int second) {
    // Frames after the first go to the writer already open, so a row has one data file and one
    // index.
    if (m_writer)
        return true;
    const Transfer& t = m_copy;
    // Minute 605 gives 100500, the start time used for both names; channels are counted from 1
    // there.
    const int start = (t.first / 60) * 10000 + (t.first % 60) * 100;
    m_writer = std::make_unique<vx::store::EntryBlockWriter>();
    const std::string data = vx::store::HourDataName(t.folder, start, t.channel + 1);
    const std::string index = vx::store::HourIndexName(t.folder, start, t.channel + 1);
    const int hhmmss = (second / 3600) * 10000 + (second / 60 % 60) * 100 + second % 60;
    if (m_writer->Create(data, index, t.modelCode, t.date, hhmmss))
        return true;
    // A writer that failed to open must not stay, or the next call would take it for an open one.
    m_writer.reset();
    m_transfer = 9;
    return false;
}

// Under m_lock. A frame head of the 224-byte-index layout: the span ends at
// another day, past its last minute or at the recording's last frame;
// otherwise the frame's payload is asked for.
void VXBackupDlg::onCopyHead(const std::uint8_t* p, std::size_t n) {
    Transfer& t = m_copy;
    vx::store::FrameHeader h;
    if (!vx::store::FrameHeader::Parse(p, n, h)) {
        m_transfer = 9;
        return;
    }
    int second = 0, date = 0;
    h.Time(second, date);
    // A date of 0 is not compared, so a head without a date is judged by its time alone.
    if ((date != 0 && date != t.date) || (t.last + 1) * 60 <= second) {
        m_transfer = 2;
        return;
    }
    t.secondsDone = second - t.first * 60;
    // Kept for storeFrame1, which needs the head again once the payload has arrived.
    t.head = h.bytes;
    // The frame's own place is kept before the position moves to the next head; the payload is
    // requested relative to it.
    const std::uint64_t at = std::uint64_t(t.position);
    const std::int64_t next = h.NextFrame();
    t.ended = next <= std::int64_t(at);   // links only lead on
    if (!t.ended)
        t.position = next;
    const std::uint32_t length = h.PayloadLength();
    if (h.InfoRecord() || length == 0) {
        // Counts as a finished step though nothing is stored, so a row made up of such records
        // alone ends as an error.
        m_transfer = 1;   // no picture: on to the next frame
        return;
    }
    if (length > std::uint32_t(kFrameLimit)) {
        m_transfer = 9;
        return;
    }
    requestFrame(at + vx::store::kFrameHeaderBytes, int(length));
}

// Under m_lock. The payload behind a frame head, stored as its frame with
// the entry the live writer gives one.
void VXBackupDlg::storeFrame1(const std::uint8_t* data, int length) {
    Transfer& t = m_copy;
    vx::store::FrameHeader h;
    h.bytes = t.head;
    int second = 0, date = 0;
    h.Time(second, date);
    if (!openWriter(second))
        return;
    vx::store::FrameFacts facts;
    facts.camera = t.channel;
    // A head without a date takes the day of the row.
    facts.date = date ? date : t.date;
    facts.time = (second / 3600) * 10000 + (second / 60 % 60) * 100 + second % 60;
    // Type 1 is a key frame and 2 any other; the key flag below repeats the same choice as 1 or 0.
    facts.frameType = h.KeyFrame() ? 1 : 2;
    facts.framesPerSecond = h.FramesPerSecond();
    facts.keyFlag = h.KeyFrame() ? 1 : 0;
    facts.length = length;
    const vx::store::StoreResult stored =
        m_writer->AddEntry(vx::store::MakeLiveEntry(facts), second, h.KeyFrame(), length, data, length);
    // Both results fail the row; stored and m_transfer move on only after the frame has been
    // taken.
    if (stored == vx::store::StoreResult::kFailed || stored == vx::store::StoreResult::kRestart) {
        m_transfer = 9;
        return;
    }
    ++t.stored;
    m_transfer = 1;
}
