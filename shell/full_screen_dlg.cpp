/*
 * Runs the wall on a whole screen in a modal loop and puts it back afterwards. Opening turns the
 * live renderer to the main window's full-screen surface and lays the tiles out at that size;
 * closing undoes both for the wall's own surface, so the two halves must stay matched. The bar
 * works through the main window: split clicks go straight to it, while showing and hiding the bar
 * only set a flag that a timer picks up. Clicks in the window change the selection of the same
 * wall, after which the bar is given the PTZ kind again.
 */
#include "shell/full_screen_dlg.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <thread>

#include "controls/language_text.h"
#include "live/ddraw_renderer.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "platform/fonts.h"
#include "platform/sync.h"
#include "platform/uithread.h"
#include "shell/cameo_panel.h"
#include "shell/main_dlg.h"
#include "shell/ptz_button.h"

namespace {

// Set by DoModal for the length of the modal loop and put back to the earlier value afterwards, so
// nested runs unwind in order.
CFullScreenDlg* g_current = nullptr;

constexpr int kBarW = 206, kBarH = 88;   // dialog units

// Waits on the UI thread with its events running.
void pumpFor(int ms) {
    // Timers, mouse and posted calls are all dispatched during the wait, so a caller must expect
    // its handlers to run in the middle of its own work.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The product is truncated and then raised to 1: at a scale of 0.01, 5000 ms become 50, and 50 ms
// become 0 and so 1. An interval of 0 would make a QTimer fire on every pass of the event loop.
int scaled(int ms) { return std::max(1, int(ms * vx::timeScale())); }

// Runs parallel to kSplitIds and kSplitModes. The position is not the mode: there is no button for
// mode 8, so "36" at position 8 belongs to mode 9.
const char* const kSplitTexts[11] = {"1", "4", "6", "7", "9", "10", "13", "16", "36", "49", "64"};
const char* const kPtzTexts[11] = {"UP", "DOWN", "LEFT", "RIGHT", "L/U", "R/U", "L/D", "R/D", "ZOOM +", "ZOOM -", "GOTO"};

} // namespace

// ---- the control bar ---------------------------------------------------------------------------

CFullScreenCtrlDlg::CFullScreenCtrlDlg(CMainDlg& main, QWidget* parent) : QWidget(parent), m_main(main) {
    setObjectName(QString::number(kDialogId));
    setAutoFillBackground(false);
    resize(vx::fonts::dluToPixelsX(kBarW), vx::fonts::dluToPixelsY(kBarH));
    // The main part at the left; the PTZ part beyond it, cut off while narrowed.
    auto plain = [&](int id, const QString& label, const QRect& r) {
        auto* b = new QPushButton(label, this);
        b->setObjectName(QString::number(id));
        b->setGeometry(r);
        b->setFocusPolicy(Qt::NoFocus);
        QObject::connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        return b;
    };
    // Four buttons to a row: the last one, i = 10, falls in column 2 of row 2, at x = 78 and y =
    // 58. The PTZ toggle takes the cell left over beside it.
    for (int i = 0; i < 11; ++i)
        plain(kSplitIds[i], QString::fromLatin1(kSplitTexts[i]), QRect(4 + i % 4 * 37, 4 + i / 4 * 27, 34, 24));
    m_ptzToggle = plain(kPtzToggleId, QStringLiteral("PTZ>"), QRect(4 + 3 * 37, 4 + 2 * 27, 34, 24));
    plain(kHideId, QStringLiteral("Hide"), QRect(4, 90, 70, 24));
    plain(kExitId, QStringLiteral("Exit"), QRect(78, 90, 70, 24));

    // Measured from the full width, so the bar must not be narrowed before this. The children keep
    // their places later, and narrowing just clips them.
    const int px = width() - kPtzWidth + 4;
    // In the order of kPtzIds: up, down, left, right, then the four diagonals. SetPtzKind relies
    // on the diagonals being positions 4 to 7.
    const QRect cells[8] = {QRect(px + 42, 4, 40, 24),  QRect(px + 42, 58, 40, 24), QRect(px, 31, 40, 24),
                            QRect(px + 84, 31, 40, 24), QRect(px, 4, 40, 24),       QRect(px + 84, 4, 40, 24),
                            QRect(px, 58, 40, 24),      QRect(px + 84, 58, 40, 24)};
    // Plain flat faces: the bar needs no skin of its own.
    m_faceUp = QImage(8, 8, QImage::Format_RGB32);
    m_faceUp.fill(QColor(0x35, 0x3B, 0x45));
    m_faceDown = QImage(8, 8, QImage::Format_RGB32);
    m_faceDown.fill(QColor(0x1E, 0x5A, 0x96));
    for (int i = 0; i < 11; ++i) {
        auto* b = new PTZButton(this);
        b->SetBitmaps(&m_faceUp, &m_faceDown, &m_faceUp, &m_faceDown);
        b->setObjectName(QString::number(kPtzIds[i]));
        b->setText(QString::fromLatin1(kPtzTexts[i]));
        b->SetDrawCaption(true);
        b->SetTextColor(0xFFFFFF);
        b->setFocusPolicy(Qt::NoFocus);
        b->SetTargetFinder([this](PTZButton::Target* t) { return m_main.ptzTarget(t); });
        if (i < 8)
            b->setGeometry(cells[i]);
        else if (i < 10)
            b->setGeometry(px + (i - 8) * 63, 85, 61, 24);
        else
            b->setGeometry(px + 94, 114, 52, 24);
        m_ptz[static_cast<std::size_t>(i)] = b;
    }
    m_presets = new QComboBox(this);
    m_presets->setObjectName(QString::number(kPresetListId));
    m_presets->setGeometry(px, 114, 90, 24);
    m_presets->setFocusPolicy(Qt::NoFocus);
}

// Null for an id that is not in kPtzIds.
PTZButton* CFullScreenCtrlDlg::PtzButton(int id) const {
    for (int i = 0; i < 11; ++i)
        if (kPtzIds[static_cast<std::size_t>(i)] == id)
            return m_ptz[static_cast<std::size_t>(i)];
    return nullptr;
}

// To be called once for each bar, after the parent has its final size: the corner is worked out
// from that size, and every call takes another kPtzWidth off the width and connects the preset
// list again.
void CFullScreenCtrlDlg::OnInitDialog() {
    vx::LanguageText* lang = m_main.GetLanguageText();
    // Without a language table the key itself becomes the caption.
    auto text = [&](const char* key) { return lang ? lang->GetQText(key) : QString::fromLatin1(key); };
    if (auto* b = findChild<QPushButton*>(QString::number(kHideId)))
        b->setText(text("HIDE"));
    if (auto* b = findChild<QPushButton*>(QString::number(kExitId)))
        b->setText(text("EXIT"));
    if (QWidget* p = parentWidget())
        move(p->width() - width(), p->height() - height());
    // The left edge moves right by as much as the width shrinks, so the right edge stays in the
    // parent's corner.
    setGeometry(x() + kPtzWidth, y(), width() - kPtzWidth, height());
    m_ptzShown = false;
    m_ptzToggle->setText(QStringLiteral("PTZ>"));
    for (int i = 0; i < 11; ++i)
        m_ptz[static_cast<std::size_t>(i)]->SetPtzCode(kPtzCodes[static_cast<std::size_t>(i)]);
    if (PTZButton* go = PtzButton(kGotoId))
        go->SetPreset(1);
    m_presets->clear();
    for (int n = 1; n <= 99; ++n)
        m_presets->addItem(QString::asprintf("%s %02d", text("PRESET").toUtf8().constData(), n));
    // The list is filled and set to its first entry before the signal is connected, so none of
    // this reaches OnPresetSelected. The GOTO button already holds preset 1, which matches entry
    // 0.
    m_presets->setCurrentIndex(0);
    QObject::connect(m_presets, &QComboBox::currentIndexChanged, this, [this](int i) { OnPresetSelected(i); });
}

void CFullScreenCtrlDlg::SetPtzKind(int kind) {
    if (kind < 0 || kind > 2)
        return;
    for (int i = 0; i < 11; ++i) {
        PTZButton* b = m_ptz[static_cast<std::size_t>(i)];
        // Diagonals are hidden unless the kind is 1. The other buttons stay visible and are only
        // disabled for kind 0, so the layout does not jump when the selection changes.
        const bool diagonal = i >= 4 && i < 8;
        if (diagonal) {
            b->setVisible(kind == 1);
            b->setEnabled(kind == 1);
        } else {
            b->setEnabled(kind != 0);
        }
    }
    m_presets->setEnabled(kind != 0);
}

void CFullScreenCtrlDlg::OnPresetSelected(int index) {
    // Entries count from 0 and presets from 1, so entry 4 selects preset 5. An index of -1 means
    // the list has no current entry and leaves the button as it was.
    if (PTZButton* go = PtzButton(kGotoId); go && index >= 0)
        go->SetPreset(index + 1);
}

void CFullScreenCtrlDlg::OnCommand(int id) {
    for (int i = 0; i < 11; ++i)
        if (kSplitIds[static_cast<std::size_t>(i)] == id) {
            // Id 1019 is found at position 8, which gives mode 9. The PTZ kind is read only after
            // the split, so that it describes the state the new split leaves behind.
            m_main.SetSplitMode(kSplitModes[static_cast<std::size_t>(i)], 1, 0);
            SetPtzKind(m_main.FullScreenKind());
            return;
        }
    switch (id) {
    case kHideId:
        // Only the flag changes here; the window's followBar hides the bar at its next tick.
        m_main.m_showFullScreenBar = 0;
        break;
    case kExitId:
        if (auto* fs = dynamic_cast<CFullScreenDlg*>(parentWidget()))
            fs->Exit();
        break;
    case kPtzToggleId:
        if (!m_ptzShown) {
            // Widening goes to the left, the exact reverse of the narrowing, so the right edge
            // stays where it is, also after the bar has been dragged.
            setGeometry(x() - kPtzWidth, y(), width() + kPtzWidth, height());
            m_ptzToggle->setText(QStringLiteral("PTZ<"));
        } else {
            setGeometry(x() + kPtzWidth, y(), width() - kPtzWidth, height());
            m_ptzToggle->setText(QStringLiteral("PTZ>"));
        }
        m_ptzShown = !m_ptzShown;
        break;
    default:
        break;
    }
}

// Dragged by any point that is no control.
void CFullScreenCtrlDlg::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    // Kept in the bar's own coordinates. Taking it off the pointer's place in the parent holds the
    // grabbed point under the pointer: grabbed at (10, 5) with the pointer at (500, 300), the bar
    // goes to (490, 295).
    m_dragOffset = e->position().toPoint();
}

void CFullScreenCtrlDlg::mouseMoveEvent(QMouseEvent* e) {
    if (m_dragging && parentWidget())
        move(parentWidget()->mapFromGlobal(e->globalPosition().toPoint()) - m_dragOffset);
}

void CFullScreenCtrlDlg::mouseReleaseEvent(QMouseEvent*) { m_dragging = false; }

void CFullScreenCtrlDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x22, 0x26, 0x2C));
    p.setPen(QColor(0x3D, 0x8B, 0xFD));
    // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so without
    // the adjustment the right and bottom lines would be cut off.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- the full-screen window ----------------------------------------------------------------------

CFullScreenDlg::CFullScreenDlg(int mode, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), m_mode(mode), m_main(CMainDlg::Instance()) {
    setObjectName(QString::number(kDialogId));
    // Qt no longer clears the background before a paint, so paintEvent has to cover the window
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The timers are members as well as children. Members are destroyed before the QObject base
    // deletes its children, and each then leaves the child list, so neither is deleted twice.
    m_barTimer.setParent(this);
    m_pageTimer.setParent(this);
    QObject::connect(&m_barTimer, &QTimer::timeout, this, [this] { followBar(); });
    QObject::connect(&m_pageTimer, &QTimer::timeout, this, [this] { nextPage(); });
}

CFullScreenDlg::~CFullScreenDlg() {
    // Matters when the dialog is destroyed before DoModal has put the old value back; another
    // dialog's entry is left alone.
    if (g_current == this)
        g_current = nullptr;
}

CFullScreenDlg* CFullScreenDlg::Current() { return g_current; }

int CFullScreenDlg::DoModal() {
    // Without a main window nothing has been set up, so onDestroy is not called. Once onInitDialog
    // has succeeded, onDestroy must follow, or the renderer would stay on the full-screen surface.
    if (!m_main || !onInitDialog())
        return 0;
    CFullScreenDlg* before = g_current;
    g_current = this;
    m_running = true;
    const int result = exec();
    m_running = false;
    onDestroy();
    g_current = before;
    return result;
}

bool CFullScreenDlg::onInitDialog() {
    CMainDlg& main = *m_main;
    CCameoPanel& wall = *main.GetCameoPanel();
    VXLiveControl* live = main.GetLiveControl();
    // Without a window manager "maximised" means nothing: the screen's own
    // geometry.
    QScreen* screen = main.screen() ? main.screen() : QGuiApplication::primaryScreen();
    setGeometry(screen->geometry());
    const QSize client = size();
    TileSurface& surface = main.GetFullScreenSurface();
    surface.Resize(client.width(), client.height());
    // An update that was posted but arrives after the window is gone finds a null pointer and does
    // nothing.
    QPointer<CFullScreenDlg> self(this);
    surface.SetRepaintHandler([self] {
        vx::ui::post([self] {
            if (self)
                self->update();
        });
    });
    // Set before the window is shown and events are pumped, so handlers that run during the wait
    // already see full-screen mode.
    main.m_fullScreen = this;
    main.m_fullScreenActive = 1;
    show();
    pumpFor(50);

    // The busy mark spans the change of surface and the new layout, since in between the tiles'
    // places still belong to the wall's size. It is lifted only after the redraw.
    if (live)
        live->SetDrawingBusy(1);
    if (DDrawRenderer* r = live ? live->GetRenderer() : nullptr) {
        vx::CriticalSectionLock lk(r->LockObject());
        r->Attach(&surface, client.width(), client.height());
        r->Clear(0);
    }
    // The 0 after the split mode stays on the current page; nextPage passes 1 there.
    wall.Layout(client.width(), client.height(), wall.GetSplitMode(), 0, 0, 1);
    pumpFor(50);

    // A second DoModal on the same object builds a fresh bar; on the first run the pointer is null
    // and the delete does nothing.
    delete m_bar;
    m_bar = new CFullScreenCtrlDlg(main, this);
    m_bar->OnInitDialog();
    m_bar->SetPtzKind(m_mode);
    m_bar->hide();

    if (live) {
        live->RedrawAll();
        live->SetDrawingBusy(0);
    }
    main.m_showFullScreenBar = 1;

    // -1 equals neither flag value, so the direct call below applies the flag at once instead of
    // waiting for the first tick.
    m_barShown = -1;
    followBar();
    m_barTimer.start(kBarPeriodMs);   // a poll of the flag, not a designed pause
    if (wall.IsSequencing())
        wall.SuspendSequenceTimer();
    // Runs whether or not sequencing is on; nextPage checks that at each tick, so sequencing can
    // be switched on during full screen.
    m_pageTimer.start(scaled(kPagePeriodMs));
    return true;
}

void CFullScreenDlg::onDestroy() {
    CMainDlg& main = *m_main;
    CCameoPanel& wall = *main.GetCameoPanel();
    VXLiveControl* live = main.GetLiveControl();
    // The flag is cleared and both timers are stopped before pumpFor runs events again; a late
    // page tick would lay the tiles out at the screen's size once more.
    main.m_fullScreenActive = 0;
    m_barTimer.stop();
    m_pageTimer.stop();
    if (live)
        live->SetDrawingBusy(1);
    // The wall's surface was not resized for full screen, so its client size still tells how large
    // the tiles have to become.
    const QSize wallSize = wall.Surface().ClientSize();
    if (DDrawRenderer* r = live ? live->GetRenderer() : nullptr) {
        vx::CriticalSectionLock lk(r->LockObject());
        r->Attach(&wall.Surface(), wallSize.width(), wallSize.height());
        r->Clear(0);
    }
    pumpFor(50);
    wall.Layout(wallSize.width(), wallSize.height(), wall.GetSplitMode(), 0, 0, 1);
    if (live)
        live->RedrawAll();
    if (wall.IsSequencing())
        wall.ResumeSequenceTimer(kSequenceAfterMs);
    if (live)
        live->SetDrawingBusy(0);
    // The surface belongs to the main window and outlives this dialog, so the handler is taken off
    // it.
    main.GetFullScreenSurface().SetRepaintHandler({});
    main.m_fullScreen = nullptr;
    wall.update();
}

void CFullScreenDlg::followBar() {
    const int want = m_main->m_showFullScreenBar.load();
    // Most ticks end here. The value is recorded only when a bar exists, so a change is not lost
    // while there is none.
    if (!m_bar || want == m_barShown)
        return;
    m_barShown = want;
    m_bar->setVisible(want != 0);
    if (want)
        m_bar->raise();
}

void CFullScreenDlg::nextPage() {
    if (!m_main->m_fullScreenActive)
        return;
    CCameoPanel& wall = *m_main->GetCameoPanel();
    if (!wall.IsSequencing())
        return;
    // Sequencing turned on meanwhile started the wall's own timer, which
    // would lay the tiles out at the wall's size.
    wall.SuspendSequenceTimer();
    // At 64 tiles there is no next page: a layout would only restart every
    // stream.
    if (wall.GetSplitMode() == 11)
        return;
    wall.Layout(width(), height(), wall.GetSplitMode(), 1, 0, 0);
    if (VXLiveControl* live = m_main->GetLiveControl())
        live->RedrawAll();
}

void CFullScreenDlg::kindToBar() {
    if (m_bar)
        m_bar->SetPtzKind(m_main->FullScreenKind());
}

void CFullScreenDlg::OnCommand(unsigned command) {
    if (command == kCmdShowBar)
        m_main->m_showFullScreenBar = 1;
}

void CFullScreenDlg::Exit() {
    // Hiding a dialog already ends its modal loop, but exec returns only after this call has
    // unwound. The main window is therefore back on screen before onDestroy lays the wall out.
    hide();
    m_main->showNormal();
    close();
}

void CFullScreenDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    m_main->GetFullScreenSurface().Paint(p);
}

void CFullScreenDlg::mousePressEvent(QMouseEvent* e) {
    CCameoPanel& wall = *m_main->GetCameoPanel();
    VXLiveControl* live = m_main->GetLiveControl();
    const QPoint pt = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        wall.SelectAt(pt.x(), pt.y());
        if (live)
            live->RedrawAll();
        // Comes after SelectAt, because the PTZ kind follows the selected tile.
        kindToBar();
        const int t = wall.CameoFromPoint(pt.x(), pt.y());
        // A drag starts only on a tile that is zoomed in. The pointer's place and the pan at the
        // press are both kept, and every move is worked out from them, so rounding or skipped
        // moves do not add up.
        if (CameoInfo* c = t >= 0 ? wall.GetCameo(t) : nullptr; c && c->zoom > 1.0f) {
            m_anchor = pt;
            m_anchorPan = QPoint(c->panX, c->panY);
            m_captured = true;
            grabMouse();
        }
    } else if (e->button() == Qt::RightButton) {
        wall.SelectAt(pt.x(), pt.y());
        if (live)
            live->RedrawAll();
        // The tile under the pointer was selected first, so the menu gets the index of the tile
        // that was clicked.
        wall.TrackCameoMenu(cameo::kFullScreenPopup, e->globalPosition().toPoint(), wall.GetSelectedIndex());
    }
}

void CFullScreenDlg::mouseMoveEvent(QMouseEvent* e) {
    if (!m_captured)
        return;
    CCameoPanel& wall = *m_main->GetCameoPanel();
    const int t = wall.GetSelectedIndex();
    CameoInfo* c = t >= 0 ? wall.GetCameo(t) : nullptr;
    // Checked again on every move, since the selection or the zoom can change while the button is
    // held.
    if (!c || c->zoom <= 1.0f)
        return;
    const QPoint pt = e->position().toPoint();
    // The picture follows the pointer: with a pan of 100, a drag 30 pixels to the left gives 130,
    // and one 150 pixels to the right would give -50 and stops at 0.
    c->panX = std::max(0, m_anchorPan.x() + m_anchor.x() - pt.x());
    c->panY = std::max(0, m_anchorPan.y() + m_anchor.y() - pt.y());
    if (VXLiveControl* live = m_main->GetLiveControl())
        live->DrawCameoAt(t);
}

void CFullScreenDlg::mouseReleaseEvent(QMouseEvent* e) {
    // Only a drag that took the mouse gives it back, which keeps grabMouse and releaseMouse in
    // pairs.
    if (e->button() == Qt::LeftButton && m_captured) {
        m_captured = false;
        releaseMouse();
    }
}

void CFullScreenDlg::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint pt = e->position().toPoint();
    m_main->GetCameoPanel()->ToggleSingleAt(pt.x(), pt.y());
    if (VXLiveControl* live = m_main->GetLiveControl())
        live->RedrawAll();
    // Read again after the toggle, so the bar matches whatever tile is selected then.
    kindToBar();
}
