/*
 * Turns a left-button release on a slider into a seek or a redraw. Each release handler runs its
 * act() first, then the base class handler; act() compares the position with m_last and returns if
 * nothing has moved. The two time sliders turn the position into hh:mm:00 text, strip it to six
 * digits, and pause and seek the search views while the slider is disabled and a wait box is up.
 * The third slider decodes the last picture of each visible pane again, through g_refetch if set
 * or else the live engine, and shows it.
 */
#include "record/time_slider.h"

#include <QMouseEvent>

#include <cstdio>
#include <vector>

#include "link/record_services.h"
#include "link/search_panel_host.h"
#include "live/vx_live_control.h"
#include "record/search_view.h"

namespace {

// These two are values of a pane's frameTime, not times: a pane that holds either has no picture
// to decode again.
constexpr int kNoCamera = -1;
constexpr int kNoFrameYet = 999999;

CCustomSlider::Refetch g_refetch;

// Null data with length 0 goes to the decoder, as there is no new frame to feed. Without a live
// control the result is -1, which pictureSize() turns down, so the pane is skipped.
int engineRefetch(int channel, bool webCgi) {
    VXLiveControl* live = VXLiveControl::Current();
    if (!live)
        return -1;
    return webCgi ? live->DecodeH264Frame(nullptr, 0, channel) : live->DecodeH264Locked(nullptr, 0, channel, 0, 0);
}

// The size code of a decode: width x 1,000 + height, or width x 10,000 +
// height above 10,000,000; 100,000 or less is no picture.
bool pictureSize(int code, int* width, int* height) {
    if (code <= 100000)
        return false;
    // 720480 is split by 1,000 into 720 x 480; 19201080 is above 10,000,000 and is split by 10,000
    // into 1920 x 1080.
    const int scale = code > 10000000 ? 10000 : 1000;
    *width = code / scale;
    *height = code % scale;
    return true;
}

// The view of a tile or pane to seek: searching, with its day's index
// loaded. A view that plays qualifies: it is paused before the seek.
VXSearchView* seekableView(int index) {
    // The cast gives null for a missing view and for a view of another class alike, so callers
    // need only one test.
    auto* view = dynamic_cast<VXSearchView*>(GetRecordWindows().SearchingView(index));
    return view && view->Loaded() ? view : nullptr;
}

} // namespace

// An hour is 20 steps. Position 50 gives 2 hours, and the 10 steps left over give 30 minutes:
// "02:30:00". The last position, 480, gives "24:00:00".
std::string StepTimeText(int position) {
    const int hours = position * 3 / 60;
    const int minutes = (position - hours * 20) * 3;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:00", hours % 100, minutes % 100);
    return buf;
}

// Position 1439, the end of the range, gives "23:59:00".
std::string MinuteTimeText(int position) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:00", position / 60 % 100, position % 60);
    return buf;
}

// "02:30:00" becomes "023000". A text under 8 characters gives an empty string, as substr() throws
// when it starts past the end.
std::string SeekTimeOf(const std::string& t) {
    return t.size() < 8 ? std::string() : t.substr(0, 2) + t.substr(3, 2) + t.substr(6, 2);
}

// ---- CTimeSlider ---------------------------------------------------------------------

CTimeSlider::CTimeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) { setRange(0, 480); }

void CTimeSlider::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        act();
    QSlider::mouseReleaseEvent(e);
}

// m_last starts at 0, like the slider itself, so a first click that moves nothing seeks nothing.
// The position is recorded even when no tile has a view to seek.
void CTimeSlider::act() {
    const int p = sliderPosition();
    if (p == m_last)
        return;
    m_last = p;
    const std::string seek = SeekTimeOf(StepTimeText(p));
    SearchPanelHost& host = GetSearchPanelHost();
    const std::vector<int> tiles = host.SelectedTiles();
    // A disabled widget takes no mouse input, so no second release can start another seek before
    // this one ends.
    setEnabled(false);
    host.StartWaitBox(int(tiles.size()), host.LanguageText("BUFFERING"), 0, 4);
    for (int t : tiles) {
        if (VXSearchView* view = seekableView(t)) {
            view->Pause();
            view->SeekToTime(seek);
        } else {
            // The wait box was started with one step per selected tile, so a tile without a view
            // to seek must be counted here.
            host.StepWaitBox("");
        }
    }
    setEnabled(true);
}

// ---- CTimeSlider2 --------------------------------------------------------------------

CTimeSlider2::CTimeSlider2(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setObjectName(QString::number(kId));
    setRange(0, 1439);
}

void CTimeSlider2::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        m_dragging = true;
    QSlider::mousePressEvent(e);
}

void CTimeSlider2::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        // The flag is cleared after act(), so Dragging() still gives true while the seek runs.
        act();
        m_dragging = false;
    }
    QSlider::mouseReleaseEvent(e);
}

void CTimeSlider2::act() {
    const int p = sliderPosition();
    if (p == m_last)
        return;
    m_last = p;
    const std::string seek = SeekTimeOf(MinuteTimeText(p));
    SearchPanelHost& host = GetSearchPanelHost();
    setEnabled(false);
    host.StartWaitBox(kPlaybackPanes, host.LanguageText("BUFFERING"), 1, 4);
    CPlaybackDlg* dlg = GetRecordWindows().playbackDlg.load();
    if (dlg) {
        // The window takes the time as a number, hhmm00: position 754 is 12 hours and 34 minutes,
        // so 123400. In web mode this call is the whole seek.
        dlg->SeekTo(p / 60 * 10000 + p % 60 * 100);
        if (!dlg->WebCgi()) {
            for (int k = 0; k < kPlaybackPanes; ++k) {
                // Pane numbers follow the recording slots, so pane k is view kRecordingSlots + k.
                // CCustomSlider::act() counts its decode channels in the same way.
                if (VXSearchView* view = seekableView(kRecordingSlots + k)) {
                    view->Pause();
                    view->SeekToTime(seek);
                } else {
                    host.StepWaitBox("");
                }
            }
            // A fast handler pressed again in its own mode raises the
            // speed by one: lower it first so that the speed stays.
            switch (dlg->playMode.load()) {
            // The views were paused for the seek, so the handler of the mode in force runs again.
            // A paused window falls to the default case and stays paused.
            case CPlaybackDlg::kForward: dlg->OnBnClickedPlay(); break;
            case CPlaybackDlg::kBackward: dlg->OnBnClickedPlayBackward(); break;
            case CPlaybackDlg::kFastForward:
                dlg->fastSpeed = dlg->fastSpeed - 1;
                dlg->OnBnClickedFastForward();
                break;
            case CPlaybackDlg::kFastBackward:
                dlg->fastSpeed = dlg->fastSpeed - 1;
                dlg->OnBnClickedFastBackward();
                break;
            default: break;
            }
        }
    }
    setEnabled(true);
}

// ---- CCustomSlider -------------------------------------------------------------------

CCustomSlider::CCustomSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, 140);
    // Equals the first value of m_last, so a release at the starting place redraws nothing.
    setValue(70);
}

void CCustomSlider::SetRefetch(Refetch fn) { g_refetch = std::move(fn); }

void CCustomSlider::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        m_dragging = true;
    QSlider::mousePressEvent(e);
}

void CCustomSlider::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        act();
        m_dragging = false;
        // Called also when act() had nothing to do, and after m_dragging is cleared, so the
        // callback sees Dragging() as false.
        if (m_released)
            m_released();
    }
    QSlider::mouseReleaseEvent(e);
}

// The position only tells whether the slider has moved; it is not passed on, as the decode uses
// the brightness and contrast already in force.
void CCustomSlider::act() {
    const int p = sliderPosition();
    if (p == m_last)
        return;
    m_last = p;
    CPlaybackDlg* dlg = GetRecordWindows().playbackDlg.load();
    if (!dlg || dlg->playMode.load() != CPlaybackDlg::kPause)
        return;
    const bool web = dlg->WebCgi();
    for (int k = 0; k < kPlaybackPanes; ++k) {
        CPlaybackCameo* pane = dlg->Pane(k);
        if (!pane || !pane->visible.load())
            continue;
        const int t = pane->frameTime.load();
        if (t == kNoCamera || t == kNoFrameYet)
            continue;
        const int channel = kRecordingSlots + k;
        const int code = g_refetch ? g_refetch(channel, web) : engineRefetch(channel, web);
        int w = 0, h = 0;
        // A failed decode leaves the pane with the picture it has.
        if (!pictureSize(code, &w, &h))
            continue;
        // The lock is held for the drawing only; the decode is done before it.
        pane->Lock();
        pane->ShowFrame(w, h);
        pane->Unlock();
    }
}
