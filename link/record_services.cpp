/*
 * Gives the recording interfaces their default behaviour, so callers work without a recording
 * store or windows. The live recorder comes from an installable factory, and the detached windows
 * mostly drop what they are handed and return neutral values. Playback panes carry real shared
 * code: a busy mark, taken by compare-and-swap, guards a pane's picture. GetRecordWindows hands
 * out the one registry through which the windows are found.
 */
#include "link/record_services.h"

#include "link/picture_buffer.h"
#include "platform/clock.h"
#include "platform/winerror.h"

namespace {
std::atomic<CLiveRecorder::Factory> g_recorderFactory{nullptr};
}

void CLiveRecorder::SetFactory(Factory factory) { g_recorderFactory = factory; }

CLiveRecorder* CLiveRecorder::Create() {
    // Read once, so a SetFactory(nullptr) on another thread cannot come between the test and the
    // call.
    Factory f = g_recorderFactory.load();
    return f ? f() : new NoStoreRecorder();
}

bool CLiveRecorder::Records() { return g_recorderFactory.load() != nullptr; }

void NoStoreRecorder::Init() {}
int NoStoreRecorder::WriteLiveVideo(const LiveFrame&, int) { return E_FAIL; }
int NoStoreRecorder::WriteDirectVideo(const LiveFrame&, int) { return E_FAIL; }
int NoStoreRecorder::WriteLiveAudio(int, int, const std::uint8_t*, int, int) { return E_FAIL; }
void NoStoreRecorder::FinishRecording(int) {}

// Clears the play mode and loaded key frame left by an earlier channel; audioState and dataState
// keep their values.
void CSearchView::OpenChannel(int src, int ch, int t, int) {
    source = src;
    channel = ch;
    tile = t;
    playState = 0;
    playPosition = -1;
}

void CSearchView::Halt() {
    int playingAudio = 2;
    // Only playing (2) drops to available (1); a view without audio stays at 0, which a plain
    // store of 1 would break.
    audioState.compare_exchange_strong(playingAudio, 1);
    EndPlay();
}

void DetachedSearchMulti::OpenForDvr(int, int) {}
void DetachedSearchMulti::OnSearchReply(const std::uint8_t*, int, const std::uint8_t*) {}
void DetachedSearchMulti::OnBnClickedClose() { searchFlag = 0; }
void DetachedSearchMulti::CancelRequest() {}
void DetachedSearchMulti::ParseDayList(int, const char*, int) {}
void DetachedSearchMulti::ShowHttpDayMap(const HttpDayMap&) {}

int DetachedBackupDlg::IsChannelSelected(int) { return 0; }
void DetachedBackupDlg::ResetList() {}
void DetachedBackupDlg::UpdateProgress(int, int) {}
void DetachedBackupDlg::OnSearchData(const std::uint8_t*, int, const std::uint8_t*) {}
void DetachedBackupDlg::OnBackupIndex(const std::uint8_t*, int, const std::uint8_t*) {}
void DetachedBackupDlg::OnBackupData(const std::uint8_t*, int, const std::uint8_t*) {}
void DetachedBackupDlg::ShowHttpDayList(int, const char*, int) {}
void DetachedBackupDlg::ShowHttpDayMap(const HttpDayMap&) {}
void DetachedBackupDlg::OnHttpBackupDone() {}
std::string DetachedBackupDlg::ChannelFolder(int) { return {}; }
int DetachedBackupDlg::ChannelStartTime(int) { return 0; }
int DetachedBackupDlg::DirectState(int) { return 0; }
void DetachedBackupDlg::StartDirect(int, int, int, const std::string&) {}
void DetachedBackupDlg::StopDirect(int) {}

CPlaybackCameo::CPlaybackCameo() : picture_(std::make_unique<PictureBuffer>()) {}
// Defined here because unique_ptr needs the complete PictureBuffer type to delete it, and the
// header only declares it.
CPlaybackCameo::~CPlaybackCameo() = default;

// The mark is not recursive: a holder that calls Lock again waits for itself.
void CPlaybackCameo::Lock() {
    vx::PumpUntil([this] {
        // Set anew on each try, since a failed exchange overwrites it with the value found.
        int expected = 0;
        return busy.compare_exchange_strong(expected, 1);
    });
}

// Clears the mark without checking who holds it, so call it only after a successful Lock or
// TryLockFor.
void CPlaybackCameo::Unlock() { busy = 0; }

bool CPlaybackCameo::TryLockFor(int ms) {
    const std::uint32_t start = vx::GetTickCount();
    for (;;) {
        int expected = 0;
        if (busy.compare_exchange_strong(expected, 1))
            return true;
        // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32
        // ms. The test follows the attempt, so ms 0 still tries once.
        if (int(vx::GetTickCount() - start) >= ms)
            return false;
        vx::Sleep(1);
    }
}

void DetachedPlaybackCameo::Redraw() {}
void DetachedPlaybackCameo::ShowFrame(int, int) {}

// Calls the maker once for each index from 0 to 15 and owns the panes it returns.
CPlaybackDlg::CPlaybackDlg(const PaneMaker& makePane) {
    for (int k = 0; k < kPlaybackPanes; ++k)
        panes_[k] = makePane(k);
}
CPlaybackDlg::~CPlaybackDlg() = default;

DetachedPlaybackDlg::DetachedPlaybackDlg()
    : CPlaybackDlg([](int) { return std::make_unique<DetachedPlaybackCameo>(); }) {}
void DetachedPlaybackDlg::OnPlaybackData(const std::uint8_t*, int, const std::uint8_t*, int) {}
void DetachedPlaybackDlg::OnBnClickedPause() {}
void DetachedPlaybackDlg::OnBnClickedPlay() {}
void DetachedPlaybackDlg::OnBnClickedPlayBackward() {}
void DetachedPlaybackDlg::OnBnClickedFastForward() {}
void DetachedPlaybackDlg::OnBnClickedFastBackward() {}
void DetachedPlaybackDlg::SetDvr(int peerIndex) { source = peerIndex; }
void DetachedPlaybackDlg::ResetPanes() {
    for (int k = 0; k < kPlaybackPanes; ++k)
        Pane(k)->frameTime = -1;
}
void DetachedPlaybackDlg::SetLayout(int panes, int) {
    // Other counts leave the split unchanged: asking for 6 while 16 are shown keeps 16.
    if (panes == 1 || panes == 4 || panes == 9 || panes == 16)
        split = panes;
}
void DetachedPlaybackDlg::ClearPane(int) {}
void DetachedPlaybackDlg::SeekTo(int) {}
bool DetachedPlaybackDlg::WebCgi() const { return false; }

RecordWindows& GetRecordWindows() {
    // Built on the first call, with thread-safe initialisation, and every pointer in it starts
    // null.
    static RecordWindows windows;
    return windows;
}
