// The playback window's shared view (85): the recorded audio of the pane
// chosen on the window. It reads the recorder's audio channel second by
// second, cuts the pane's channel out of every audio frame and hands it to
// the live-audio receiver as a local source; the pane's own view stops it
// with its picture.
#include "record/search_view.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "audio/live_audio.h"
#include "audio/wave_player.h"
#include "link/net_manager.h"
#include "platform/clock.h"

namespace {

constexpr int kLocalSource = -999;

// The shared view's worker is started from the window (a chosen pane) and
// from a pane's play thread (its forward play): one at a time. A pane's
// thread never waits for it; the window's may, as the other holds it only
// while the idle worker is replaced.
std::recursive_mutex& sharedStartLock() {
    static std::recursive_mutex m;
    return m;
}

} // namespace

void VXSearchView::OnBnClickedOkWithAudio(int wanted) {
    audioWanted_ = wanted ? 1 : 0;
    OnBnClickedOk();
}

// After the index heads: the pane chosen on the playback window, when it
// shows all sixteen, is the one served.
void VXSearchView::chooseServedPane() {
    servedPane_ = -1;
    audioChannel_ = -1;
    CPlaybackDlg* dlg = GetRecordWindows().playbackDlg.load();
    if (!audioWanted_ || !dlg)
        return;
    const int pane = dlg->selectedPane;
    if (pane < 0 || pane >= kPlaybackPanes || dlg->split != 16)
        return;
    // The recorder's audio channels follow its cameras one to one.
    audioChannel_ = pane;
    servedPane_ = pane;
}

void VXSearchView::ServePane(int pane, int ch, const std::string& hhmmss, bool start) {
    std::lock_guard<std::recursive_mutex> starting(sharedStartLock());
    StopThread();
    servedPane_ = -1;
    audioChannel_ = pane >= 0 ? ch : -1;
    audioWanted_ = pane >= 0 ? 1 : 0;
    if (pane < 0 || ch < 0 || ch >= kPlaybackPanes || hhmmss.size() != 6 ||
        hhmmss.find_first_not_of("0123456789") != std::string::npos) {
        audioChannel_ = -1;
        audioWanted_ = 0;
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        seekTime_ = hhmmss;
    }
    if (!start || !Loaded())
        return;
    servedPane_ = pane;
    startThread(kForward, 1, &VXSearchView::sharedAudioFromSeek);
}

// A pane that plays forward takes its channel's audio along from its
// own time, when the shared view serves it and is idle.
void VXSearchView::startSharedFor(int ch, const std::string& hhmmss) {
    auto* shared = static_cast<VXSearchView*>(GetRecordWindows().sharedView.load());
    std::unique_lock<std::recursive_mutex> starting(sharedStartLock(), std::try_to_lock);
    if (!starting.owns_lock() || !shared || shared == this || !shared->audioWanted_ ||
        shared->audioChannel_.load() != ch || shared->playing.load() != 0 || !shared->Loaded())
        return;
    {
        std::lock_guard<std::recursive_mutex> lk(shared->lock_);
        shared->seekTime_ = hhmmss;
    }
    shared->servedPane_ = shared->audioChannel_.load();
    shared->startThread(kForward, 1, &VXSearchView::sharedAudioFromSeek);
}

void VXSearchView::sharedAudioFromSeek() {
    std::string t;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        t = seekTime_;
    }
    dataState = 0;
    if (!seekMinute(t) || !loadSecond(1, false)) {
        servedPane_ = -1;
        return;
    }
    // The second the pane shows.
    const int want = std::atoi(t.substr(0, 2).c_str()) * 3600 + std::atoi(t.substr(2, 2).c_str()) * 60 +
                     std::atoi(t.substr(4, 2).c_str());
    for (;;) {
        std::uint64_t at;
        {
            std::lock_guard<std::recursive_mutex> lk(lock_);
            at = recordOffset_;
        }
        if (stop_ || at >= 512 + 16 * std::uint64_t(want) || at >= lastOffset_)
            break;
        {
            std::lock_guard<std::recursive_mutex> lk(lock_);
            recordOffset_ += 16;
        }
        if (!loadSecond(1, false))
            break;
    }
    sharedAudioThread();
}

void VXSearchView::stopSharedFor(int ch) {
    auto* shared = static_cast<VXSearchView*>(GetRecordWindows().sharedView.load());
    if (!shared || shared == this || shared->servedPane_.load() < 0 || shared->audioChannel_.load() != ch)
        return;
    std::lock_guard<std::recursive_mutex> starting(sharedStartLock());
    shared->StopThread();
}

// One second of the audio channel: every frame of its entries read, the
// served channel's block of each handed on.
bool VXSearchView::sharedAudioSecond() {
    std::vector<vx::store::FrameEntry> entries;
    int part;
    std::uint64_t at;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        entries = entries_;
        part = recordPart_;
        at = recordOffset_;
    }
    if (entries.empty())
        return false;
    const int ch = audioChannel_;
    CLiveAudio* audio = NetManager::Instance() ? NetManager::Instance()->GetLiveAudio() : nullptr;
    // The first frame of the second decides the layout of all of them.
    const std::size_t length = std::size_t(entries.front().Length());
    const vx::store::AudioSlot slot = vx::store::Channel0Slot(length, ch);
    std::vector<std::uint8_t> frame;
    for (const auto& w : entries) {
        if (stop_)
            return false;
        if (w.w[0] != vx::store::kEntryMark || std::size_t(w.Length()) != length)
            continue;
        const std::uint64_t off = std::uint64_t(w.PayloadOffset());
        if (!readRegion(200u + std::uint32_t(viewIndex_), part, off, std::uint32_t(length), frame))
            return false;
        // Only a block that lies wholly in what came.
        if (ch < 0 || slot.at + slot.size > frame.size())
            continue;
        // The receiver plays whole pieces: the blocks are gathered and
        // handed on 4,000 bytes at a time.
        std::vector<std::vector<std::uint8_t>> pieces;
        {
            std::lock_guard<std::recursive_mutex> lk(lock_);
            if (audioBuffer_.size() < kAudioBuffer)
                audioBuffer_.assign(kAudioBuffer, 0);
            for (std::size_t done = 0; done < slot.size;) {
                const std::size_t n = std::min(slot.size - done, std::size_t(kAudioBuffer) - audioFill_);
                std::copy_n(frame.data() + slot.at + done, n, audioBuffer_.data() + audioFill_);
                audioFill_ += n;
                done += n;
                while (audioFill_ >= kAudioPiece) {
                    pieces.emplace_back(audioBuffer_.begin(), audioBuffer_.begin() + std::ptrdiff_t(kAudioPiece));
                    std::copy(audioBuffer_.begin() + std::ptrdiff_t(kAudioPiece),
                              audioBuffer_.begin() + std::ptrdiff_t(audioFill_), audioBuffer_.begin());
                    audioFill_ -= kAudioPiece;
                }
            }
        }
        for (const auto& piece : pieces) {
            // No more than three pieces wait at the player, so a stop is heard soon.
            CWavePlayer* player = audio ? audio->GetPlayer() : nullptr;
            while (player && player->GetQueuedCount() > 2 && !stop_)
                sleepFor(10);
            if (stop_)
                return false;
            if (audio)
                audio->OnAudioData(kLocalSource, 0, piece.data(), int(piece.size()), slot.codec, 0);
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        char buf[16];
        const int second = int((at - 512) / 16);
        std::snprintf(buf, sizeof buf, "%02d%02d%02d", second / 3600, second / 60 % 60, second % 60);
        currentTime_ = buf;
    }
    return true;
}

void VXSearchView::sharedAudioThread() {
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        audioFill_ = 0;
    }
    audioBusy_ = 1;
    audioState = 2;
    bool first = true;
    // The player's queue paces the reads: a second of audio a second.
    while (!stop_ && servedPane_ >= 0) {
        if (!first) {
            {
                std::lock_guard<std::recursive_mutex> lk(lock_);
                if (recordOffset_ >= lastOffset_)
                    break;
                recordOffset_ += 16;
            }
            dataState = 0;
            if (!loadSecond(1, false)) {
                if (stop_ || playState == kAtEnd)
                    break;
                sleepFor(1000);   // a second that failed
                continue;
            }
        }
        first = false;
        if (!sharedAudioSecond() && !stop_) {
            sleepFor(1000);
            continue;
        }
    }
    // Stopped (the pane paused, another command): what waits at the player
    // is dropped, so the sound ends with the piece that plays.
    if (stop_)
        if (CLiveAudio* audio = NetManager::Instance() ? NetManager::Instance()->GetLiveAudio() : nullptr)
            if (CWavePlayer* player = audio->GetPlayer())
                player->Reset();
    servedPane_ = -1;
    audioState = 0;
    audioBusy_ = 0;
}
