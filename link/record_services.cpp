#include "link/record_services.h"

#include "link/vx_live_control.h"
#include "platform/clock.h"
#include "platform/winerror.h"

namespace {
std::atomic<CLiveRecorder::Factory> g_recorderFactory{nullptr};
}

void CLiveRecorder::SetFactory(Factory factory) { g_recorderFactory = factory; }

CLiveRecorder* CLiveRecorder::Create() {
    Factory f = g_recorderFactory.load();
    return f ? f() : new NoStoreRecorder();
}

bool CLiveRecorder::Records() { return g_recorderFactory.load() != nullptr; }

void NoStoreRecorder::Init() {}
int NoStoreRecorder::WriteLiveVideo(const LiveFrame&, int) { return E_FAIL; }
int NoStoreRecorder::WriteDirectVideo(const LiveFrame&, int) { return E_FAIL; }
int NoStoreRecorder::WriteLiveAudio(int, int, const std::uint8_t*, int, int) { return E_FAIL; }
void NoStoreRecorder::FinishRecording(int) {}

void CSearchView::OpenChannel(int src, int ch, int t, int) {
    source = src;
    channel = ch;
    tile = t;
    playState = 0;
    playPosition = -1;
}

void CSearchView::Halt() {
    int playingAudio = 2;
    audioState.compare_exchange_strong(playingAudio, 1);
    EndPlay();
}

CPlaybackCameo::CPlaybackCameo() : picture_(std::make_unique<PictureBuffer>()) {}
CPlaybackCameo::~CPlaybackCameo() = default;

void CPlaybackCameo::Lock() {
    vx::PumpUntil([this] {
        int expected = 0;
        return busy.compare_exchange_strong(expected, 1);
    });
}

void CPlaybackCameo::Unlock() { busy = 0; }

CPlaybackDlg::CPlaybackDlg() {
    for (auto& p : panes_)
        p = std::make_unique<CPlaybackCameo>();
}
CPlaybackDlg::~CPlaybackDlg() = default;

RecordWindows& GetRecordWindows() {
    static RecordWindows windows;
    return windows;
}
