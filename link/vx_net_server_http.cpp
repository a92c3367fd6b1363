// Frames of the HTTP links of a web-CGI recorder: live frames are decoded
// and drawn into the tile that shows the camera, playback frames into their
// pane of the playback window or, during an HTTP backup, into the recording
// store, all on the link's reader thread.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "link/cgi_link.h"
#include "link/live_frame.h"
#include "link/live_sinks.h"
#include "link/record_services.h"
#include "link/vx_net_server.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace {

// The digits of a non-negative value below 10^digits; 0 for anything else.
int fitDigits(int value, int digits) {
    int limit = 1;
    for (int i = 0; i < digits; ++i)
        limit *= 10;
    // With digits 6 the limit is 1000000, so 235959 passes, while 1000000 and -1 become 0. The
    // padded prints of the playback path therefore have exactly six or eight characters, which the
    // cuts at fixed positions there rely on.
    return value >= 0 && value < limit ? value : 0;
}

// The date order while no live engine runs: the registry value, read as
// text and converted like atoi.
int registryDateType() {
    const std::string v = vx::RegGetString(vx::HKEY_LOCAL_MACHINE, "Software\\VELK_PRO", "DateType", "");
    return std::max(0, std::atoi(v.c_str()));
}

} // namespace

// Checks the length and fills *h without copying: the payload pointer stays the caller's and is
// good only during the push. Date and time are left to the caller, which takes them from its link.
bool VXNetServer::takeHttpFrame(int peer, int channel, const std::uint8_t* payload, int length, int notKey,
                                HttpFrame* h) {
    if (length < 0 || length > kHttpFrameMax + kHttpFrameRoom || (length > 0 && !payload))
        return false;
    h->peerIndex = peer;
    h->channel = channel;
    h->payload = payload;
    h->length = length;
    // The argument is inverted: 0 marks a key frame and becomes key 1, any other value becomes 0.
    h->key = notKey == 0 ? 1 : 0;
    return true;
}

// Turns the borrowed bytes into a frame that owns a copy. Null means that memory ran out, and the
// callers then drop the frame.
std::unique_ptr<LiveFrame> VXNetServer::makeHttpLiveFrame(const HttpFrame& h) {
    std::unique_ptr<LiveFrame> f(new (std::nothrow) LiveFrame);
    if (!f)
        return nullptr;
    // The nothrow new covers the frame object alone; growing the payload can still throw, and the
    // exception must not reach the reader thread.
    try {
        f->payload.assign(h.payload, h.payload + h.length);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    f->length = h.length;
    f->arrivalTime = vx::timeGetTime();
    f->frameType = h.key;
    f->peerIndex = h.peerIndex;
    f->camera = h.channel;
    f->date = h.date;
    f->time = h.time;
    f->playState = -1;
    f->secondPlayState = -1;
    f->decodeOnly = 0;
    f->fullSizeHint = 0;
    f->keyId = 0;
    f->codec = 3;   // H.264 of the HTTP link: a kind of its own for the recorder
    f->stampDistance = 1000;
    f->firstOfGroup = h.key;
    return f;
}

// Returns 1 once the frame is handed on, which does not promise that it could be decoded, and 0
// when it was dropped.
int VXNetServer::PushHttpLiveFrame(int channel, const std::uint8_t* payload, int length, int notKey) {
    HttpFrame h;
    if (!connected_ || channel < 0 || channel >= kServerChannels ||
        !takeHttpFrame(peerIndex_.load(), channel, payload, length, notKey, &h))
        return 0;
    LiveFrameSink* live = live_.load();
    // The tile is looked up before the payload is copied, so a camera without a running tile costs
    // neither a copy nor a decode.
    const int tile = GetNetServerHost().FindLiveCameo(*this, channel);
    CameoDrawInfo cameo;
    if (!live || tile < 0 || tile >= kLiveTileCount || !live->TileCameo(tile, &cameo) || cameo.stopped)
        return 0;
    if (liveLink_) {
        h.date = liveLink_->frameDate.load();
        h.time = liveLink_->frameTime.load();
    }
    ShowHttpLiveFrame(channel, *live, tile, cameo, h);
    return 1;
}

void VXNetServer::ShowHttpLiveFrame(int channel, LiveFrameSink& live, int tile, const CameoDrawInfo& cameo,
                                    const HttpFrame& h) {
    std::unique_ptr<LiveFrame> f = makeHttpLiveFrame(h);
    if (!f)
        return;
    // Recording comes before decoding, so a frame the decoder rejects is still recorded. A hidden
    // camera is not recorded here, but its picture is decoded and handed to the tile as usual.
    if (cameo.recordingState > 0 && !GetNetServerHost().IsCameraHidden(*this, channel))
        if (CLiveRecorder* rec = live.GetRecorder())
            rec->WriteLiveVideo(*f, tile);
    const int result = live.DecodeH264Frame(f->payload.data(), f->length, tile);
    int w = 0, h2 = 0;
    if (ParsePictureSize(result, &w, &h2)) {
        live.SetLastPictureSize(tile, w, h2);
    } else {
        // Without a size in the result the tile's last known size stands in, and drawing goes on.
        w = live.LastPictureWidth(tile);
        h2 = live.LastPictureHeight(tile);
    }
    f->width = w;
    f->height = h2;
    // The tile gets a plain pointer; f keeps ownership until this method returns, so the frame is
    // still there while DrawCameo runs.
    live.SetCameoFrame(tile, f.get());
    live.DrawCameo(tile, nullptr, nullptr, 0, live.UseDirectDraw());
}

// Needs the playback link because the frame's date and time come from it. Returns 1 even if no
// pane takes the frame.
int VXNetServer::PushHttpPlaybackFrame(int channel, const std::uint8_t* payload, int length, int notKey) {
    HttpFrame h;
    if (!connected_ || !playbackLink_ || channel < 0 || channel >= kServerChannels ||
        !takeHttpFrame(peerIndex_.load(), channel, payload, length, notKey, &h))
        return 0;
    h.date = playbackLink_->frameDate.load();
    h.time = playbackLink_->frameTime.load();
    ShowHttpPlaybackFrame(channel, h);
    return 1;
}

std::string VXNetServer::GetHttpPlaybackDate() const {
    std::lock_guard<std::mutex> lk(textLock_);
    return httpPlaybackDate_;
}

void VXNetServer::ShowHttpPlaybackFrame(int c, const HttpFrame& h) {
    RecordWindows& windows = GetRecordWindows();
    LiveFrameSink* live = live_.load();

    // An HTTP backup runs: into the recording store, nothing shown.
    CDVRBackupDlg* backup = windows.backupDlg.load();
    // Mode 5 is the HTTP backup. Its frames leave the method inside this branch, so the window's
    // date, time and picture stay untouched.
    if (backup && backup->backupMode.load() == 5) {
        std::unique_ptr<LiveFrame> f = makeHttpLiveFrame(h);
        if (!f)
            return;
        if (CLiveRecorder* rec = live ? live->GetRecorder() : nullptr)
            rec->WriteDirectVideo(*f, peerIndex_.load());
        backup->UpdateProgress(c, f->time);
        return;
    }

    // Pane c of the playback window.
    if (c >= kPlaybackPaneCount)
        return;
    char timeText[16], dateText[16];
    // Time 93005 gives "093005", later shown as 09:30:05; without the leading zero the cuts would
    // fall one digit off.
    std::snprintf(timeText, sizeof timeText, "%06d", fitDigits(h.time, 6));
    std::snprintf(dateText, sizeof dateText, "%08d", fitDigits(h.date, 8));
    {
        // Stored before the window is looked up, so GetHttpPlaybackDate follows the stream even
        // with no playback window open.
        std::lock_guard<std::mutex> lk(textLock_);
        httpPlaybackDate_ = dateText;
    }
    CPlaybackDlg* dlg = windows.playbackDlg.load();
    CPlaybackCameo* pane = dlg ? dlg->Pane(c) : nullptr;
    if (!pane)
        return;
    // A frame without payload skips the decoder but still moves the date and clock. Panes use the
    // decoder channels after the live tiles: pane 2 decodes on kLiveTileCount + 2.
    if (h.length > 0) {
        // Decoded into the pane's picture while holding its busy flag.
        const int result = live ? live->DecodeH264Frame(h.payload, h.length, kLiveTileCount + c) : -1;
        int w = 0, hh = 0;
        if (!ParsePictureSize(result, &w, &hh))
            return;
        dlg->shownTime = h.time;
        pane->pictureWidth = w;
        pane->pictureHeight = hh;
    }
    if (dlg->sliderMarkers.load() > 0) {
        dlg->sliderState = 99;
        std::lock_guard<std::mutex> lk(dlg->textLock);
        dlg->sliderLabel.clear();
    }
    {
        std::lock_guard<std::mutex> lk(dlg->textLock);
        // The caption is rebuilt when the date changes, not for every frame of the same day.
        if (dlg->dateText != dateText) {
            dlg->dateText = dateText;
            const std::string d(dateText);
            // "20240501" splits into 2024, 05 and 01. Date type 1 shows 2024/05/01, any other type
            // 05/01/2024.
            const std::string y = d.substr(0, 4), m = d.substr(4, 2), day = d.substr(6, 2);
            const int dateType = live ? live->DateType() : registryDateType();
            const std::string name = GetNetServerHost().ItemName(*this);
            char caption[kDvrTextField * 2 + 64];
            if (dateType == 1)
                std::snprintf(caption, sizeof caption, "%s/%s/%s  [%s - %s]", y.c_str(), m.c_str(), day.c_str(),
                              name.c_str(), info_.address);
            else
                std::snprintf(caption, sizeof caption, "%s/%s/%s  [%s - %s]", m.c_str(), day.c_str(), y.c_str(),
                              name.c_str(), info_.address);
            dlg->caption = caption;
        }
    }
    dlg->shownTime = h.time;
    const std::string t(timeText);
    // The clock text is written and redrawn under one lock.
    pane->Lock();
    std::snprintf(pane->timeText, sizeof pane->timeText, "%s:%s:%s", t.substr(0, 2).c_str(), t.substr(2, 2).c_str(),
                  t.substr(4, 2).c_str());
    pane->Redraw();
    pane->Unlock();
}

void VXNetServer::SetHttpChannelInfo(std::uint16_t covertMask, int cameraCount) {
    // The count is clamped because other methods use it as a loop bound and as the first channel
    // number of the IP-camera inputs.
    covertMask_ = covertMask;
    cameraCount_ = std::clamp(cameraCount, 0, kServerChannels);
}

void VXNetServer::SetHttpVideoStandard(const char* text, int value) {
    {
        std::lock_guard<std::mutex> lk(textLock_);
        videoStandard_ = text ? text : "";
    }
    videoStandardValue_ = value;
}

std::string VXNetServer::GetVideoStandard() const {
    std::lock_guard<std::mutex> lk(textLock_);
    return videoStandard_;
}

void VXNetServer::PostHttpDisconnect() {
    // The disconnect is handed to onUi instead of being run directly in the caller.
    onUi([](VXNetServer& s) { s.HttpDisconnect(); });
}
