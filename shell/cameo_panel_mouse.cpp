// The wall's mouse (selection, pan, drag and drop, double-click), its
// context menu and commands, sequencing, and Print & Save.
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTimerEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "audio/live_audio.h"
#include "controls/key_state.h"
#include "controls/owner_draw_menu.h"
#include "controls/shell_utils.h"
#include "link/live_frame.h"
#include "link/net_manager.h"
#include "link/record_services.h"
#include "link/vx_net_server.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/sound.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "shell/cameo_panel.h"
#include "shell/live_print_module.h"

namespace {

// Guards the per-tile arrays, which hold kCameoCount elements: CameoFromPoint answers -1 for a
// point off the tiles, and that value reaches toggleSingle and TrackCameoMenu.
bool validTile(int tile) { return tile >= 0 && tile < kCameoCount; }

// Half of the 64 x 64 drag picture, so the cursor sits at its centre.
constexpr int kDragHotSpot = 32;

// The drag picture: a translucent frameless window over the desktop that
// never takes the mouse or the focus.
std::unique_ptr<QWidget> makeDragWindow(const QPixmap& picture) {
    // No parent, so it is a top-level window that can follow the cursor beyond the wall; the
    // caller's unique_ptr owns it.
    auto w = std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    w->setObjectName(QStringLiteral("152"));
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setAttribute(Qt::WA_TranslucentBackground);
    w->setWindowOpacity(0.7);
    w->setPixmap(picture);
    w->resize(64, 64);
    return w;
}

} // namespace

// ---- selection -------------------------------------------------------------------

void CCameoPanel::SelectAt(int x, int y) { selectAt(x, y, QGuiApplication::keyboardModifiers()); }

// The modifiers come in as a parameter so that a mouse event is judged by the keys held when it
// was made. SelectAt, which has no event, passes the application's current ones. A point off the
// tiles leaves the selection alone.
void CCameoPanel::selectAt(int x, int y, Qt::KeyboardModifiers mods) {
    const int tile = CameoFromPoint(x, y);
    if (tile >= 0) {
        // Ctrl is tested before Shift, so with both held the click toggles the one tile.
        if (vx::IsKeyDown(vx::VK_LCONTROL, mods)) {
            SelectCameo(tile, m_selected[tile] ? 0 : 1, 1);
        } else if (vx::IsKeyDown(vx::VK_LSHIFT, mods)) {
            // The span starts at the lowest selected tile, or at tile 0 when nothing is selected,
            // not at the tile clicked last. With 5 and 9 selected, a Shift click on 2 leaves 2 to
            // 5; a further one on 9 then spans 2 to 9.
            int a = GetSelectedIndex();
            if (a < 0)
                a = 0;
            // keepOthers 0 drops the old selection first; the loop then adds with keepOthers 1.
            // Without this step tiles outside the span would stay selected.
            SelectCameo(a, 1, 0);
            const int lo = std::min(a, tile), hi = std::max(a, tile);
            for (int t = lo; t <= hi; ++t)
                SelectCameo(t, 1, 1);
        } else {
            SelectCameo(tile, 1, 0);
        }
    }
    showSelection();
}

// The adjust panel and the live-audio button follow the selection.
void CCameoPanel::showSelection() {
    // Two or more selected tiles have no common values, so the panel gets the default rate and
    // zeros instead of one tile's settings. With nothing selected the panel and the audio button
    // both keep what they show.
    const int count = GetSelectedCount();
    const int sel = GetSelectedIndex();
    if (count >= 2)
        m_host->ShowAdjustValues(kDefaultLiveFrameRate, 0, 0, 0);
    else if (sel >= 0) {
        const CameoInfo& c = m_cameos[sel];
        m_host->ShowAdjustValues(c.liveFrameRate, c.brightness, c.contrast, c.filter);
    }
    if (sel < 0)
        return;
    // With several tiles selected the button still follows this one tile. A free tile switches it
    // off; a tile whose recorder or camera item is not found leaves it as it was.
    const CameoInfo& c = m_cameos[sel];
    if (!c.inUse) {
        m_host->SetLiveAudioButton(false);
        return;
    }
    CameraDrawInfo cam;
    if (findServer(c.connection) && m_host->FindCamera(c.connection, c.camera, &cam))
        m_host->SetLiveAudioButton(cam.hasAudio && cam.audioOn);
}

void CCameoPanel::ToggleSingleAt(int x, int y) { toggleSingle(CameoFromPoint(x, y)); }

// Split mode 0 is the single view. From any other mode this goes to 0, and from 0 it goes back to
// m_previousSplitMode. The change goes through the host, so the main window's split and the wall's
// stay in step.
void CCameoPanel::toggleSingle(int tile) {
    if (!validTile(tile))
        return;
    SelectCameo(tile, 1, 0);
    const int mode = m_splitMode.load();
    m_host->SetSplitMode(mode != 0 ? 0 : m_previousSplitMode, 0, 1);
}

// ---- mouse -------------------------------------------------------------------------

void CCameoPanel::OnLButtonDown(const QPoint& screen) {
    const QPoint p = mapFromGlobal(screen);
    // The selection before the press is kept because tiles that lose it must be redrawn as well as
    // those that gain it.
    std::vector<int> before;
    GetSelectedCameos(before);
    selectAt(p.x(), p.y(), m_mods);
    std::vector<int> changed = before;
    // GetSelectedCameos appends, so the list now holds the old and the new selection. It is sorted
    // because std::unique drops only neighbouring duplicates: {1, 4} before and {4} after give 1,
    // 4, 4 and then 1, 4.
    GetSelectedCameos(changed);
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    if (VXLiveControl* engine = live())
        engine->DrawCameoList(changed);

    // A zoomed tile pans, so it cannot be dragged until its zoom is back at 1.0. In single view no
    // drag is prepared, as there is no second tile to drop on.
    const int t = CameoFromPoint(p.x(), p.y());
    if (t >= 0 && m_cameos[t].zoom > 1.0f) {
        m_panAnchor = screen;
        // The pan at the press is stored with the anchor, so each move is worked out from the
        // press and rounding or lost moves cannot add up.
        m_panAtPress = QPoint(m_cameos[t].panX, m_cameos[t].panY);
        m_captured = true;
    } else if (t >= 0 && m_splitMode.load() != 0) {
        m_dragSource = t;
        m_dragPress = screen;
        m_captured = true;
    }
}

// Moves count only between a press that prepared a pan or a drag and its release; plain hovering
// ends at the first test.
void CCameoPanel::OnMouseMove(const QPoint& screen) {
    if (!m_captured)
        return;
    if (m_dragSource >= 0) {
        // The pointer must travel more than kDragThreshold pixels on one axis, so 20 is still a
        // click and 21 starts the drag. Once started, the drag lasts until the release even if the
        // pointer comes back.
        if (!m_dragging && (std::abs(screen.x() - m_dragPress.x()) > kDragThreshold ||
                            std::abs(screen.y() - m_dragPress.y()) > kDragThreshold)) {
            if (!m_dragWindow)
                m_dragWindow = makeDragWindow(m_dragImage);
            m_dragWindow->show();
            m_dragging = 1;
        }
        // Moves the picture's top left corner so that its centre is under the cursor: a cursor at
        // (500, 300) puts the window at (468, 268).
        if (m_dragging && m_dragWindow)
            m_dragWindow->move(screen - QPoint(kDragHotSpot, kDragHotSpot));
    }
    const int sel = GetSelectedIndex();
    if (sel >= 0 && m_cameos[sel].zoom > 1.0f) {
        // The drawing keeps the pan inside the picture; only 0 bounds it here.
        const int x = m_panAtPress.x() + m_panAnchor.x() - screen.x();
        // Pan runs against the pointer: with a pan of 40 and a press at y 300, a pointer at 270
        // gives 40 + 300 - 270 = 70, while one at 350 gives -10, which is stored as 0.
        const int y = m_panAtPress.y() + m_panAnchor.y() - screen.y();
        m_cameos[sel].panX = x < 0 ? 0 : x;
        m_cameos[sel].panY = y < 0 ? 0 : y;
        drawTile(sel);
    }
}

void CCameoPanel::OnLButtonUp(const QPoint& screen) {
    // Hidden rather than destroyed, since OnMouseMove reuses the same window for the next drag.
    if (m_dragging && m_dragWindow)
        m_dragWindow->hide();
    const QPoint p = mapFromGlobal(screen);
    const int t = CameoFromPoint(p.x(), p.y());
    const int s = m_dragSource;
    // A drop off the tiles or back on the source tile ends the drag silently. The beep is for a
    // drop on another tile that cannot be exchanged, which here includes a free one.
    if (s >= 0 && m_dragging && t >= 0 && t != s) {
        const CameoInfo& a = m_cameos[s];
        const CameoInfo& b = m_cameos[t];
        if (a.inUse && b.inUse && !a.playbackMode && !b.playbackMode) {
            // Both are live: the exchange is a swap of live contents.
            SwapCameos(s, t);
            // Moves the selection to the drop tile, where the dragged camera now is; the keys held
            // at the release apply as they do for a click.
            selectAt(p.x(), p.y(), m_mods);
            if (VXLiveControl* engine = live())
                engine->RedrawAll();
        } else {
            vx::StartBeep();
        }
    }
    // Cleared on every release, dragged or not. A plain click also sets the drag source, and if
    // that stayed set the next captured move could start a drag from the wrong tile.
    m_dragSource = -1;
    m_dragging = 0;
    m_captured = false;
}

void CCameoPanel::OnLButtonDblClk(const QPoint& screen) {
    const QPoint p = mapFromGlobal(screen);
    ToggleSingleAt(p.x(), p.y());
}

void CCameoPanel::OnRButtonDown(const QPoint& screen) {
    const QPoint p = mapFromGlobal(screen);
    TrackCameoMenu(cameo::kWallPopup, screen, CameoFromPoint(p.x(), p.y()));
}

void CCameoPanel::mousePressEvent(QMouseEvent* e) {
    // Stored before the dispatch, because OnLButtonDown and OnLButtonUp take only a point and read
    // the keys from here.
    m_mods = e->modifiers();
    const QPoint screen = e->globalPosition().toPoint();
    if (e->button() == Qt::LeftButton)
        OnLButtonDown(screen);
    else if (e->button() == Qt::RightButton)
        OnRButtonDown(screen);
    // Accepting the event keeps Qt from passing it on to the parent widget.
    e->accept();
}

void CCameoPanel::mouseMoveEvent(QMouseEvent* e) {
    m_mods = e->modifiers();
    OnMouseMove(e->globalPosition().toPoint());
    e->accept();
}

void CCameoPanel::mouseReleaseEvent(QMouseEvent* e) {
    m_mods = e->modifiers();
    if (e->button() == Qt::LeftButton)
        OnLButtonUp(e->globalPosition().toPoint());
    e->accept();
}

// Qt sends this event in place of the second press, so the second click starts no pan or drag and
// the release after it finds nothing captured. The first click has already gone through
// OnLButtonDown.
void CCameoPanel::mouseDoubleClickEvent(QMouseEvent* e) {
    m_mods = e->modifiers();
    if (e->button() == Qt::LeftButton)
        OnLButtonDblClk(e->globalPosition().toPoint());
    e->accept();
}

// ---- context menu ---------------------------------------------------------------------

void CCameoPanel::TrackCameoMenu(int popup, const QPoint& screen, int tile) {
    using namespace cameo;
    // The menu is made in Init, which must have run before the first right click.
    OwnerDrawMenu* menu = m_menu->GetSubMenu(popup);
    if (!menu)
        return;
    // The wall keeps one menu and reuses it for each right click, so marks and greying have to be
    // taken off as explicitly as they are put on.
    auto check = [menu](unsigned id, bool on) { menu->CheckMenuItem(id, on ? vx::MF_CHECKED : vx::MF_UNCHECKED); };
    auto enable = [menu](unsigned id, bool on) { menu->EnableMenuItem(id, on ? vx::MF_ENABLED : vx::MF_GRAYED); };
    auto text = [&](unsigned id, const std::string& t) {
        menu->SetItemText(id, vx::text::toQt(t), vx::MF_BYCOMMAND);
    };
    VXLiveControl* engine = live();
    enable(kCmdUseDirectX, true);
    check(kCmdUseDirectX, engine && engine->UseDirectDraw());
    check(kCmdSequencing, m_sequencing != 0);

    // May be -1 for a click beside the tiles. toggleSingle then ignores the View Single command.
    m_menuTile = tile;
    if (validTile(tile)) {
        // A right click on an unselected tile selects it the way a left press does, modifiers
        // included. On a tile already selected it leaves the selection alone, so a command can
        // apply to a whole group.
        if (!m_selected[tile]) {
            OnLButtonDown(screen);
            // A right press starts neither a pan nor a drag.
            m_dragSource = -1;
            m_captured = false;
        }
        const CameoInfo& c = m_cameos[tile];
        check(kCmdFreeze, c.stopped != 0);
        std::vector<int> sel;
        GetSelectedCameos(sel);
        // The "any" flag starts false and the "all" flags start true, so one tile is enough to set
        // the first and one exception is enough to clear the others.
        bool anyPlayback = false, allPlayback = true, allRecord = true;
        for (int t : sel) {
            anyPlayback = anyPlayback || m_cameos[t].playbackMode;
            allPlayback = allPlayback && m_cameos[t].playbackMode;
            allRecord = allRecord && m_cameos[t].recordingState >= 1;
        }
        enable(kCmdSearchControl, anyPlayback);
        const std::string zoomIn = m_host->LanguageText("ZOOM_IN");
        const std::string zoomOut = m_host->LanguageText("ZOOM_OUT");
        // Without a recording store no tile records: no mark may say so.
        const bool store = CLiveRecorder::Records();
        // A zoom factor belongs to one tile, so for a group the labels lose their number and the
        // items are greyed.
        if (sel.size() > 1) {
            text(kCmdZoomIn, zoomIn);
            text(kCmdZoomOut, zoomOut);
            enable(kCmdZoomIn, false);
            enable(kCmdZoomOut, false);
            enable(kCmdViewSingle, false);
            // For a group Search is offered only when all its tiles play back, so search() can
            // only return them to live and not flip a mixture.
            enable(kCmdSearch, allPlayback);
            check(kCmdSearch, allPlayback);
            check(kCmdRecord, store && allRecord);
        } else {
            // The labels show the factor the command leads to, not the present one: at 1.5 they
            // read x2.0 and x1.0. The 0.5 here must match the step OnCommand passes to setZoom,
            // and the limits must match its clamp.
            const float z = c.zoom;
            char buf[320];
            if (z < 2.0f) {
                std::snprintf(buf, sizeof buf, "%s     x%.1f", zoomIn.c_str(), double(z + 0.5f));
                text(kCmdZoomIn, buf);
                enable(kCmdZoomIn, true);
            } else {
                text(kCmdZoomIn, zoomIn);
                enable(kCmdZoomIn, false);
            }
            if (z > 1.0f) {
                std::snprintf(buf, sizeof buf, "%s   x%.1f", zoomOut.c_str(), double(z - 0.5f));
                text(kCmdZoomOut, buf);
                enable(kCmdZoomOut, true);
            } else {
                text(kCmdZoomOut, zoomOut);
                enable(kCmdZoomOut, false);
            }
            enable(kCmdViewSingle, true);
            // The label names the view the command goes to: VIEW_SINGLE from a split, VIEW_MULTI
            // from mode 0.
            text(kCmdViewSingle, m_host->LanguageText(m_splitMode.load() != 0 ? "VIEW_SINGLE" : "VIEW_MULTI"));
            check(kCmdRecord, store && c.recordingState >= 1);
            // The recorder enforces the user's rights; the menu only follows them.
            if (VXNetServer* server = findServer(c.connection)) {
                enable(kCmdSearch, (server->GetRights() & 2) != 0);
                check(kCmdSearch, c.playbackMode != 0);
            } else {
                enable(kCmdSearch, true);
                check(kCmdSearch, c.playbackMode != 0);
            }
            // Both stay false when no source of sound is found, which greys the item. For a PC
            // recording, state 1 means enabled and 2 enabled with the mark, matching what
            // OnLiveAudio does in these states.
            bool audioEnabled = false, audioChecked = false;
            CameraDrawInfo cam;
            if (c.playbackSource == kPcFolderSource) {
                if (CSearchView* view = GetRecordWindows().TileView(tile)) {
                    audioEnabled = view->audioState == 1 || view->audioState == 2;
                    audioChecked = view->audioState == 2;
                }
            } else if (m_host->FindCamera(c.connection, c.camera, &cam) && cam.hasAudio) {
                audioEnabled = true;
                audioChecked = cam.audioOn;
            }
            enable(kCmdLiveAudio, audioEnabled);
            check(kCmdLiveAudio, audioChecked);
        }
        // One playing tile in the selection greys Record for the whole group. The connection
        // tested is that of the clicked tile.
        VXNetServer* own = findServer(c.connection);
        enable(kCmdRecord, !anyPlayback && own && own->IsConnected());
    }

    const unsigned command = m_tracker ? m_tracker(*menu, screen) : menu->TrackPopupMenu(screen);
    if (command)
        OnCommand(command);
}

// ---- commands -----------------------------------------------------------------------------

void CCameoPanel::OnCommand(unsigned command) {
    using namespace cameo;
    // View Single goes by m_menuTile, while zoom, freeze, print, record, search and audio go by
    // the selection. TrackCameoMenu therefore settles the selection before it shows the menu.
    switch (command) {
    case kCmdViewSingle:
        // The tile the menu was opened on, not the one under the menu item.
        toggleSingle(m_menuTile);
        break;
    case kCmdUseDirectX:
        if (VXLiveControl* engine = live()) {
            engine->SetUseDirectDrawChoice(engine->UseDirectDrawChoice() ? 0 : 1);
            engine->RedrawAll();
        }
        break;
    case kCmdZoomIn:
        setZoom(0.5f);
        break;
    case kCmdZoomOut:
        setZoom(-0.5f);
        break;
    case kCmdFreeze:
        freeze();
        break;
    case kCmdPrintSave:
        PrintAndSave();
        break;
    case kCmdRecord:
        record();
        break;
    case kCmdSequencing:
        SetSequencing(m_sequencing ? 0 : 1);
        break;
    case kCmdSearch:
        search();
        break;
    case kCmdSearchControl:
        m_host->ShowSearchControl();
        break;
    case kCmdLiveAudio:
        OnLiveAudio();
        break;
    case kCmdFullScreenControl:
        m_host->ToggleFullScreenControl();
        break;
    default:
        break;
    }
}

void CCameoPanel::setZoom(float step) {
    // Acts on one tile even when several are selected. A zoom above 1.0 also changes what a left
    // press on the tile does, from dragging to panning.
    const int t = GetSelectedIndex();
    if (t < 0)
        return;
    // Other callers than the menu may ask too: the zoom stays within 1.0-2.0.
    const float z = std::clamp(m_cameos[t].zoom.load() + step, 1.0f, 2.0f);
    m_cameos[t].zoom = z;
    drawTile(t);
}

void CCameoPanel::freeze() {
    const int first = GetSelectedIndex();
    if (first < 0)
        return;
    // The first selected tile decides for all, and is read before the loop changes it. If it is
    // held and the second runs, both end up running; if it runs, both end up held.
    const int held = m_cameos[first].stopped;
    std::vector<int> sel;
    GetSelectedCameos(sel);
    for (int t : sel) {
        if (!m_cameos[t].inUse)
            continue;
        // Asked before SuspendLive, which may release the tile and leave no connection to look up.
        const bool connected = findServer(m_cameos[t].connection) != nullptr;
        SuspendLive(t, held ? 0 : 1);
        if (!connected)
            return;   // the tile was released; the command ends there
    }
    if (VXLiveControl* engine = live())
        engine->RedrawAll();
}

void CCameoPanel::record() {
    // Without a recording store nothing would be written: no tile may
    // claim to record.
    if (!CLiveRecorder::Records()) {
        vx::StartBeep();
        return;
    }
    std::vector<int> sel;
    GetSelectedCameos(sel);
    // One idle tile is enough to choose ToggleRecording. StopRecording runs when none is idle,
    // which includes an empty selection.
    bool someIdle = false;
    for (int t : sel)
        someIdle = someIdle || m_cameos[t].recordingState == 0;
    if (someIdle)
        ToggleRecording();
    else
        StopRecording();
}

void CCameoPanel::search() {
    std::vector<int> sel;
    GetSelectedCameos(sel);
    // Each tile in use flips by its own mode: a live one is bound to the recordings of its camera,
    // a playing one goes back to live.
    for (int t : sel) {
        const CameoInfo& c = m_cameos[t];
        if (c.inUse)
            AttachPlayback(t, c.connection, c.camera, c.playbackMode ? 0 : 1);
    }
}

void CCameoPanel::OnLiveAudio() {
    NetManager* manager = NetManager::Instance();
    CLiveAudio* audio = manager ? manager->GetLiveAudio() : nullptr;
    // The sound card is looked for here, where the operator needs it.
    if (!audio || !audio->IsInitialised() || vx::sound::ProbeOutputDeviceCount() == 0) {
        vx::MessageBox(this, vx::text::toQt(m_host->LanguageText("NO_AUDIO_DEVICE")),
                       vx::text::toQt(m_host->LanguageText("NOTIFY")), vx::MB_OK);
        return;
    }
    // Checked after the sound card, so the notice about a missing device appears even with no tile
    // selected.
    const int t = GetSelectedIndex();
    if (t < 0 || m_host->PlaybackWindowOpen())
        return;
    const CameoInfo& c = m_cameos[t];
    // Live listening stops before the recording's sound is looked at, so it ends even if the view
    // has no sound (state 0).
    if (c.playbackMode) {
        audio->StopListen();
        CSearchView* view = GetRecordWindows().TileView(t);
        if (!view || view->audioState == 0)
            return;
        if (view->audioState == 1)
            view->StartAudio();
        else if (view->audioState == 2)
            view->Halt();
        view->EndPlay();
        return;
    }
    // The conditions are tested again here because the command can come from elsewhere than the
    // menu, which greys the item for a camera without audio.
    VXNetServer* server = findServer(c.connection);
    CameraDrawInfo cam;
    if (!server || !server->IsConnected() || !m_host->FindCamera(c.connection, c.camera, &cam) || !cam.hasAudio)
        return;
    // cam is a copy taken before the request, so the button is set from the requested state and
    // not from the copied flag.
    const int on = cam.audioOn ? 0 : 1;
    audio->StartListen(server, c.camera, on);
    m_host->SetLiveAudioButton(on != 0);
}

// ---- sequencing ----------------------------------------------------------------------------

void CCameoPanel::SetSequencing(int on) {
    if (on) {
        m_sequencing = 1;
        // The setting is an index that starts at five seconds: 0 gives 5000 ms, 10 gives 15000 ms.
        // The member keeps this unscaled period.
        m_sequencePeriodMs = (m_host->SequenceTime() + 5) * 1000;
        // The time scale applies to the real timer alone. The floor of 1 ms matters because a Qt
        // timer of 0 fires whenever the event loop is idle. Starting a timer that runs restarts it
        // with the new period.
        m_sequenceTimer.start(std::max(1, int(m_sequencePeriodMs * vx::timeScale())), this);
    } else {
        m_sequencing = 0;
        m_sequenceTimer.stop();
    }
}

void CCameoPanel::ResumeSequenceTimer(int periodMs) {
    // Sequencing may have been switched off while the timer was suspended; it must not come back
    // to life here.
    if (!m_sequencing)
        return;
    m_sequencePeriodMs = periodMs;
    m_sequenceTimer.start(std::max(1, int(periodMs * vx::timeScale())), this);
}

void CCameoPanel::OnTimer(int id) {
    if (id != kTimerSequence)
        return;
    const int mode = m_splitMode.load();
    // Layout 11 does not turn pages: the tick is ignored, but the timer keeps running and paging
    // resumes once another mode is set.
    if (mode == 11)
        return;
    // At the size last laid out: the full-screen view's while it runs.
    const int w = m_layoutWidth.load() > 0 ? m_layoutWidth.load() : width();
    // Falls back to the widget's own size while the layout size is still -1, before the first
    // layout.
    const int h = m_layoutHeight.load() > 0 ? m_layoutHeight.load() : height();
    Layout(w, h, mode, 1, 0, 0);
    if (VXLiveControl* engine = live())
        engine->RedrawAll();
}

void CCameoPanel::timerEvent(QTimerEvent* e) {
    // Qt gives the timer an id of its own, which is translated here to the wall's 998. Other
    // timers belong to QWidget.
    if (e->timerId() == m_sequenceTimer.timerId())
        OnTimer(kTimerSequence);
    else
        QWidget::timerEvent(e);
}

// ---- print and save -------------------------------------------------------------------------

bool CCameoPanel::fillPrintInfo(int t, PrintImageInfo* info) const {
    // Returns false only when the recorder is known but its camera item is not. A tile without a
    // usable picture still returns true, with the picture fields left as they were.
    const CameoInfo& c = m_cameos[t];
    int date = 0, time = 0;
    if (VXLiveControl* engine = live()) {
        // No channel thread writes the picture while it is copied.
        vx::CriticalSectionLock lk(engine->GetTileLock(t));
        const LiveFrame& frame = engine->CameoFrame(t);
        const PictureBuffer& picture = engine->TilePicture(t);
        date = frame.date;
        time = frame.time;
        // Four bytes a pixel, widened before multiplying so that a large frame cannot overflow an
        // int; a negative size counts as 0. 1920 x 1080 gives 8294400 bytes.
        const std::size_t bytes = std::size_t(std::max(0, frame.width)) * std::size_t(std::max(0, frame.height)) * 4;
        // The frame's size and the buffer are separate objects, so the size is checked against the
        // capacity before copying; a larger one would read past the end.
        if (picture.Data() && bytes > 0 && bytes <= picture.Capacity()) {
            info->picture.assign(picture.Data(), picture.Data() + bytes);
            info->width = frame.width;
            info->height = frame.height;
            info->pictureSize = int(bytes);
        }
    }
    info->bitsPerPixel = 32;
    // The whole picture is copied, so zoom and pan go along for the receiver to apply.
    info->zoomX = info->zoomY = c.zoom;
    info->panX = c.panX;
    info->panY = c.panY;
    // BackupPath ends with a separator, so the folder name is appended directly.
    info->imageFolder = PrintImageInfo::Field(m_host->BackupPath() + "Image");

    const bool playback = c.playbackMode != 0;
    // A playing tile is described by the source and channel it plays, not by the live camera its
    // record may still name.
    const int source = playback ? c.playbackSource.load() : c.connection.load();
    const int channel = playback ? c.playbackChannel.load() : c.camera.load();
    CameraDrawInfo cam;
    bool haveCamera = false;
    if (VXNetServer* server = findServer(source)) {
        if (!m_host->FindCamera(source, channel, &cam))
            return false;
        haveCamera = true;
        info->recorderName = PrintImageInfo::Field(m_host->RecorderName(source));
        info->recorderAddress = PrintImageInfo::Field(server->GetDvrInfo().address);
        info->cameraName = PrintImageInfo::Field(vx::text::fromQt(cam.name));
    } else if (source == kPcFolderSource) {
        info->recorderName = "My PC";
        info->recorderAddress = "0.0.0.0";
        if (CSearchView* view = GetRecordWindows().TileView(t)) {
            // The caption is read under the view's text lock, held just for this copy.
            std::lock_guard<std::mutex> lk(view->textLock);
            info->cameraName = PrintImageInfo::Field(view->caption);
        }
    }

    // Both values are packed decimal digits, year first and hour first: time 142305 splits into
    // 14, 23 and 5. Without an engine both are 0 and the text shows zeros.
    const int year = date / 10000, month = date / 100 % 100, day = date % 100;
    const int hour = time / 10000, minute = time / 100 % 100, second = time % 100;
    char text[64] = {};
    // A date type other than 0, 1 or 2 leaves the zeroed buffer untouched, so the date text is
    // empty.
    switch (m_host->DateType()) {
    case 1:
        std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
        break;
    case 0:
        std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", month, day, year, hour, minute, second);
        break;
    case 2:
        std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", day, month, year, hour, minute, second);
        break;
    default:
        break;
    }
    info->dateTime = text;

    if (haveCamera) {
        std::string events;
        // Puts "&" between texts but not before the first: motion with video loss gives the MOTION
        // text, "&" and the LOSS text. With no event the NONE text stands in.
        auto add = [&](bool on, const char* key) {
            if (on)
                events += (events.empty() ? "" : "&") + m_host->LanguageText(key);
        };
        add(cam.motion, "MOTION");
        add(cam.sensor, "SENSOR");
        add(cam.videoLoss, "LOSS");
        info->events = PrintImageInfo::Field(events.empty() ? m_host->LanguageText("NONE") : events);
    }
    info->cameraInput = "1";
    return true;
}

void CCameoPanel::PrintAndSave() {
    const int t = GetSelectedIndex();
    if (t < 0)
        return;
    // The picture is copied into this local before the dialog opens, so it stays the one from the
    // moment of the command while the live stream goes on.
    PrintImageInfo info;
    if (!fillPrintInfo(t, &info))
        return;
    CLivePrintModule dlg(this);
    dlg.SetImage(info);
    dlg.DoModal();
}
