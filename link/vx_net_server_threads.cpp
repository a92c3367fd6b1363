// The connection's own worker threads: the request-batch sender, the
// keep-alive sender, one PTZ tour per channel and the frame-rate adaptation
// of device class 2. Each ends by itself once the connected flag is clear;
// the connection joins them when they have ended or when it goes.
#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>

#include "link/dvr_packet.h"
#include "link/net_engine.h"
#include "link/net_request_host.h"
#include "link/record_services.h"
#include "link/vx_net_server.h"
#include "platform/clock.h"

namespace {

constexpr int kMergeAbove = 50;          // a merged batch stops growing past this
constexpr int kAdaptPassSteps = 50;      // 50 x 100 ms between passes
constexpr int kShown = 5;                // show state of a shown dialog
constexpr std::uint32_t kWorkerHandOverMs = 200;

bool bit32(std::uint32_t word, int n) { return n >= 0 && n < 32 && ((word >> n) & 1u) != 0; }

} // namespace

VXNetServer::WorkerCount::~WorkerCount() {
    // The owner cleared its connected flag in its destructor; every worker
    // notices within its pause.
    std::lock_guard<std::mutex> lk(lock);
    for (auto& t : threads)
        t.first.join();
}

void VXNetServer::WorkerCount::joinEnded() {
    for (auto it = threads.begin(); it != threads.end();) {
        if (it->second->load()) {
            it->first.join();
            it = threads.erase(it);
        } else {
            ++it;
        }
    }
}

bool VXNetServer::JoinEndedWorkers(std::uint32_t waitMs) {
    // A disconnect under way on another thread (the peer ended) is waited
    // for too: its workers end only after it.
    if (busy_)
        vx::PumpUntil([this] { return !busy_; }, waitMs);
    return joinWorkersAfterDisconnect(waitMs);
}

bool VXNetServer::joinWorkersAfterDisconnect(std::uint32_t waitMs) {
    if (!connected_)
        vx::PumpUntil([this] { return workers_.running.load() == 0; }, waitMs);
    std::lock_guard<std::mutex> lk(workers_.lock);
    if (workers_.running.load() == 0) {
        // Every body returned: what is left of each thread is its last step.
        for (auto& t : workers_.threads)
            t.first.join();
        workers_.threads.clear();
    } else {
        workers_.joinEnded();
    }
    return workers_.threads.empty();
}

bool VXNetServer::IsIdle() const {
    if (connected_.load() || busy_.load() || workers_.running.load() != 0 || callbackUsers_.load() != 0)
        return false;
    for (const ChannelState& c : channels_)
        if (c.threadRunning.load())
            return false;
    return true;
}

bool VXNetServer::startWorker(int kind, std::function<void()> body) {
    if (kind < 0 || kind >= 32)
        return false;
    const std::uint32_t bit = 1u << kind;
    std::lock_guard<std::mutex> lk(workers_.lock);
    // A worker of the last login may still be on its way out; one of this
    // login keeps serving, and a recorder repeating its trigger replies
    // cannot pile up threads. Nothing waits for it here: the engine thread
    // serves every recorder.
    if (workers_.kinds.load() & bit) {
        workers_.deferred[std::size_t(kind)] = std::move(body);
        std::uint32_t none = 0, due = vx::GetTickCount() + kWorkerHandOverMs;
        workerDue_.compare_exchange_strong(none, due ? due : 1);
        return false;
    }
    workers_.joinEnded();
    auto& threads = workers_.threads;
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads.reserve(threads.size() + 1);   // the thread is never left unowned
    workers_.kinds |= bit;
    ++workers_.running;
    try {
        threads.emplace_back(std::thread([this, bit, done, body = std::move(body)] {
            body();
            workers_.kinds &= ~bit;
            --workers_.running;
            *done = true;
        }), done);
    } catch (const std::system_error&) {
        workers_.kinds &= ~bit;
        --workers_.running;
        LogLine("Thread start failed");
        return false;
    }
    return true;
}

void VXNetServer::startDeferredWorkers() {
    std::array<std::function<void()>, 32> bodies;
    {
        std::lock_guard<std::mutex> lk(workers_.lock);
        bodies.swap(workers_.deferred);
    }
    for (std::size_t kind = 0; kind < bodies.size(); ++kind)
        if (bodies[kind] && connected_ && (workers_.kinds.load() & (1u << kind)) == 0)
            startWorker(int(kind), std::move(bodies[kind]));
}

// ---- request batches --------------------------------------------------------------

void VXNetServer::QueueRequestBatch(std::unique_ptr<RequestBatch> batch) {
    if (!batch)
        return;
    batch->count = std::clamp(batch->count, 0, RequestBatch::kMaxRecords);
    vx::CriticalSectionLock lk(batchLock_);
    batchQueue_.push_back(std::move(batch));
}

std::size_t VXNetServer::GetQueuedBatchCount() {
    vx::CriticalSectionLock lk(batchLock_);
    return batchQueue_.size();
}

int VXNetServer::BatchSenderThread() {
    auto queueEmpty = [this] {
        vx::CriticalSectionLock lk(batchLock_);
        return batchQueue_.empty();
    };
    while (connected_) {
        if (queueEmpty()) {
            vx::Sleep(5);
            continue;
        }
        vx::Sleep(1);
        // Merge whole elements while more fit; one that would pass 99 records
        // waits for the next packet.
        RequestBatch merged;
        for (;;) {
            std::unique_ptr<RequestBatch> next;
            {
                vx::CriticalSectionLock lk(batchLock_);
                if (batchQueue_.empty())
                    break;
                const int n = std::clamp(batchQueue_.front()->count, 0, RequestBatch::kMaxRecords);
                if (merged.count > 0 && merged.count + n > RequestBatch::kMaxRecords)
                    break;
                next = std::move(batchQueue_.front());
                batchQueue_.pop_front();
            }
            const int n = std::clamp(next->count, 0, RequestBatch::kMaxRecords - merged.count);
            std::copy(next->records, next->records + n, merged.records + merged.count);
            merged.count += n;
            if (merged.count > kMergeAbove)
                break;
        }
        if (merged.count == 0) {
            vx::Sleep(5);
            continue;
        }
        // Records longer than 32 KB give several pieces; a packet carries at
        // most 98 of them, so a long batch goes out as several packets.
        const int peer = peerIndex_;
        for (dvr::Packet& p : BuildBatchSecond(0, merged.records, merged.count)) {
            if (!connected_)
                break;
            NetEngineSend(peer, p.data(), int(p.size()));
        }
        vx::Sleep(33);
    }
    // What is still queued goes with this login.
    for (int pass = 0; pass < 2; ++pass) {
        for (;;) {
            std::unique_ptr<RequestBatch> dropped;
            {
                vx::CriticalSectionLock lk(batchLock_);
                if (batchQueue_.empty())
                    break;
                dropped = std::move(batchQueue_.front());
                batchQueue_.pop_front();
            }
            dropped.reset();
            vx::Sleep(1);
        }
        vx::Sleep(1);
    }
    return 0;
}

// ---- keep-alive ------------------------------------------------------------------------

int VXNetServer::KeepAlivePeriod(int networkTestValue) { return networkTestValue < 5 ? 100 : networkTestValue; }

int VXNetServer::KeepAliveThread() {
    const std::uint32_t period = std::uint32_t(KeepAlivePeriod(GetNetServerHost().NetworkTestValue()));
    // Measured against the clock, so that the sleeps' overshoot does not add up.
    std::uint32_t due = vx::GetTickCount() + period;
    for (;;) {
        while (connected_ && std::int32_t(vx::GetTickCount() - due) < 0)
            vx::Sleep(5);
        if (!connected_)
            return 0;
        RequestCameraNames(1);
        due += period;
        // After a stall (a suspended machine) the next request waits a whole period.
        if (std::int32_t(vx::GetTickCount() - due) > 0)
            due = vx::GetTickCount() + period;
    }
}

// ---- PTZ tours ---------------------------------------------------------------------------

int VXNetServer::PtzTourThread(int channel) {
    if (channel < 0 || channel >= kPtzChannels)
        return 0;
    // The dispatcher cleared the tour-running flag before the start.
    std::atomic<int>& running = tourRunning_[channel];
    int preset = 9999;
    while (connected_) {
        if (!running) {
            vx::Sleep(100);
            continue;
        }
        // A hand-edited interval below a second would send without a pause.
        const int seconds = std::max(1, tourInterval_[channel].load());
        ++preset;
        if (preset > tourEnd_[channel])
            preset = tourStart_[channel];
        SendPtz(channel, 26, 1, preset);
        // The pause is cut short by a disconnect.
        for (long long step = 0; step < seconds * 10LL && connected_; ++step)
            vx::Sleep(100);
    }
    running = 0;
    return 0;
}

// ---- frame-rate adaptation (device class 2) --------------------------------------------------------

int VXNetServer::AdaptSecondRate(int frames, int rate, int cpuLoad, int tileRate) {
    const int g = frames > 0 ? std::max(1, frames / 5) : frames;
    const int c = rate;
    int out = rate;
    if (c > g)
        out = g;
    if (cpuLoad > 80) {
        if (c <= g)
            out -= 1;
    } else if (cpuLoad < 60) {
        if (c == g)
            out += 1;
    }
    return std::clamp(out, 1, std::max(1, tileRate));
}

void VXNetServer::rateAdaptPass() {
    NetServerHost& host = GetNetServerHost();
    RecordWindows& windows = GetRecordWindows();
    const int cameras = std::min(cameraCount_.load(), kServerChannels);
    for (int ch = 0; ch < cameras; ++ch) {
        vx::Sleep(1);
        if (!connected_)
            return;
        ChannelState& c = channels_[ch];
        const std::uint32_t requested = requestedStreams_;
        if (!bit32(requested, ch))
            continue;
        const int tile = host.FindLiveCameo(*this, ch);
        const bool playback = tile >= 0 && host.TilePlaybackMode(tile);
        const bool singleTile = GetNetRequestHost().SplitCount(*this) == 1;
        if (!host.HasCameraItem(*this, ch) || c.streamOn == 0 || singleTile || modelCode_ == 21 || tile < 0 ||
            c.liveRecording == 1 || (!playback && (host.IsCameraHidden(*this, ch) || !host.CameraHasVideo(*this, ch)))) {
            c.frameCounter = 0;
            continue;
        }
        if (!bit32(requestedStreams_, ch)) {
            c.frameCounter = 0;
            continue;
        }
        const int n = c.frameCounter;
        const int rate = c.secondRate;
        if (n <= 5 && rate == 1) {
            c.frameCounter = 0;
            continue;
        }
        c.secondRate = AdaptSecondRate(n, rate, host.CpuLoad(), host.TileLiveRate(tile));
        CDVRBackupDlg* backup = windows.backupDlg.load();
        CSearchMulti* multi = windows.searchMulti.load();
        const bool windowsBusy = host.RemoteSetupShown() || host.PlaybackMode() ||
                                 (backup && backup->showState == kShown) || (multi && multi->searchFlag == 1);
        if (windowsBusy && n > 5) {
            c.secondRate = 1;
            if (bit32(requestedStreams_, ch))
                StartChannelStream(ch, 1, 1);
        }
        c.frameCounter = 0;
    }
}

int VXNetServer::RateAdaptThread() {
    while (connected_) {
        for (int step = 0; step < kAdaptPassSteps && connected_; ++step)
            vx::Sleep(100);
        if (!connected_)
            break;
        if (cameraCount_ <= 0)
            continue;
        rateAdaptPass();
    }
    return 0;
}
