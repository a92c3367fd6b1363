/*
 * Runs the remote playback window: 16 panes on one renderer surface, transport buttons, time
 * slider, zoom and print. Panes draw their picture into the surface through DrawPane, and a
 * display thread calls Present at a pace set by the layout and mode; the renderer's lock keeps the
 * two apart. Web recorders are driven by commands and a channel mask, others by operations on
 * their search views. SetLayout and SetDvr end in SeekTo, which brings a web recorder's stream in
 * line with the visible panes and the time. A pane's picture is guarded by its own mark, its
 * rectangle, name, zoom and pan by m_lock.
 */
#include "record/playback_dlg.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "audio/live_audio.h"
#include "controls/bitmap_resource.h"
#include "controls/owner_draw_menu.h"
#include "controls/skin_button.h"
#include "link/cgi_link.h"
#include "link/net_manager.h"
#include "link/net_server_host.h"
#include "link/search_panel_host.h"
#include "link/vx_net_server.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "platform/colorref.h"
#include "platform/uithread.h"
#include "record/cgi_http_link.h"
#include "record/playback_adjust.h"
#include "record/search_view.h"
#include "record/time_slider.h"

namespace {

constexpr int kEdge = 11;                 // the video area's offset in the window
constexpr int kClearedWidth = 336, kClearedHeight = 224;
constexpr int kAudioMarkColour = 0xFF7878;   // COLORREF
constexpr int kMapDays = 100;

// Designed waits, under the test time scale.
int scaled(int ms) { return std::max(1, int(ms * vx::timeScale())); }

// Handles window messages for the whole time, since its condition is never true. Other handlers
// can therefore run inside a caller such as reject.
void pumpFor(int ms) {
    vx::PumpUntil([] { return false; }, std::uint32_t(ms));
}

VXPlaybackDlg::PrintHandler& printHandler() {
    static VXPlaybackDlg::PrintHandler h;
    return h;
}

// Bytes are joined one at a time, so the packet needs no alignment: 10 27 00 00 gives 10000.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// A COLORREF keeps red in the low byte, so 0xFF7878 becomes red 120, green 120, blue 255, a light
// blue.
QColor colour(int colorref) {
    return QColor(colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
}

VXSearchView* paneView(int pane) {
    return dynamic_cast<VXSearchView*>(GetRecordWindows().SearchingView(kRecordingSlots + pane));
}

void shadowText(QPainter& p, int x, int y, const QString& s, const QColor& c, bool right) {
    const QFontMetrics fm(p.font());
    const int left = right ? x - fm.horizontalAdvance(s) : x;
    p.setPen(Qt::black);
    p.drawText(left + 1, y + 1 + fm.ascent(), s);
    p.setPen(c);
    p.drawText(left, y + fm.ascent(), s);
}

} // namespace

// ---- pane ------------------------------------------------------------------------------

VXPlaybackCameo::VXPlaybackCameo(VXPlaybackDlg& dlg, int index, QWidget* parent)
    : QWidget(parent), m_dlg(dlg), m_index(index) {
    setObjectName(QString::number(VXPlaybackDlg::kPaneIds[index]));
    // The pane shows the renderer's surface beneath it.
    setAttribute(Qt::WA_NoSystemBackground);
    Picture().Reallocate(720, 576, 0);
}

void VXPlaybackCameo::SetRect(const QRect& r) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_rect = r;
}

QRect VXPlaybackCameo::Rect() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_rect;
}

void VXPlaybackCameo::SetName(const std::string& name) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_name = name;
}

std::string VXPlaybackCameo::Name() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_name;
}

float VXPlaybackCameo::Zoom() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_zoom;
}

void VXPlaybackCameo::SetZoom(float z) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_zoom = std::clamp(z, 1.0f, 2.0f);
}

QPoint VXPlaybackCameo::Pan() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_pan;
}

// Only the lower bound is kept here; the upper one depends on the picture size and is applied in
// SourceRect.
void VXPlaybackCameo::SetPan(const QPoint& p) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_pan = QPoint(std::max(0, p.x()), std::max(0, p.y()));
}

// Gives the part of the picture to show. At 720 x 576 and zoom 1.5 that is 480 x 384; a pan x of
// 300 would reach 780, so it is pulled back to 240. The corrected pan is stored, so the next drag
// starts from what is visible.
QRect VXPlaybackCameo::SourceRect(int width, int height) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (m_zoom <= 1.0f)
        return QRect(0, 0, width, height);
    const int w = std::max(1, int(width / m_zoom)), h = std::max(1, int(height / m_zoom));
    int x = m_pan.x(), y = m_pan.y();
    if (x + w > width)
        x = width - w;
    if (y + h > height)
        y = height - h;
    m_pan = QPoint(std::max(0, x), std::max(0, y));
    return QRect(m_pan.x(), m_pan.y(), w, h);
}

// Call with the picture mark held. It brings the buffer to 336 x 224 with 4 bytes per pixel,
// reallocating only when the size differs. DrawPane takes that width as the sign of an empty pane
// and writes no captions on it. The idle picture is copied as one block, so it must hold at least
// that many bytes.
void VXPlaybackCameo::Clear(bool noVideo) {
    PictureBuffer& pb = Picture();
    if (pb.Width() != kClearedWidth || pb.Height() != kClearedHeight || !pb.Data())
        pb.Reallocate(kClearedWidth, kClearedHeight, std::size_t(kClearedWidth) * kClearedHeight * 4);
    else
        pb.Clear();
    timeText[0] = 0;
    pictureWidth = kClearedWidth;
    pictureHeight = kClearedHeight;
    VXLiveControl* live = VXLiveControl::Current();
    if (noVideo && live && live->IdlePicture() && pb.Data())
        std::memcpy(pb.Data(), live->IdlePicture(), std::size_t(kClearedWidth) * kClearedHeight * 4);
}

void VXPlaybackCameo::Redraw() { draw(); }

void VXPlaybackCameo::draw() {
    if (visible.load())
        m_dlg.DrawPane(*this);
}

// Call with the picture mark held, after the pixels are in the buffer. It may run on a thread that
// is not the window's, so the slider and the time text are updated through a posted call.
void VXPlaybackCameo::ShowFrame(int width, int height) {
    if (!Picture().Data() || !visible.load())
        return;
    // The slider and the time text follow the caption: one post per new
    // caption, not per frame.
    if (timeText[0] && std::strncmp(timeText, m_postedCaption, sizeof m_postedCaption) != 0) {
        std::memcpy(m_postedCaption, timeText, sizeof m_postedCaption);
        const QString caption = QString::fromLatin1(timeText);
        QPointer<VXPlaybackDlg> dlg(&m_dlg);
        vx::ui::post([dlg, caption] {
            if (!dlg || dlg->TimeSliderDragging() || dlg->TimeText()->text() == caption)
                return;
            const int hh = caption.mid(0, 2).toInt(), mm = caption.mid(3, 2).toInt();
            // The order matters: a changed value makes OnSliderMoved write the text with zero
            // seconds, and setText then puts the real caption back. For 09:30:15 the slider goes
            // to 570 and the text passes through 09:30:00.
            dlg->Slider()->setValue(hh * 60 + mm);
            dlg->TimeText()->setText(caption);
        });
    }
    pictureWidth = width;
    pictureHeight = height;
    draw();
}

// When the mark does not come free within the wait, the redraw is skipped and the pane stays on
// the surface as it was.
void VXPlaybackCameo::RedrawLocked() {
    // Writers hold the mark only while they fill and draw the picture and
    // never wait for this thread: a short wait without pumping is safe.
    if (!TryLockFor(20))
        return;
    draw();
    Unlock();
}

// Must stay empty: the picture is on the renderer's surface under this widget, and painting here
// would cover it.
void VXPlaybackCameo::paintEvent(QPaintEvent*) {}

void VXPlaybackCameo::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    m_dlg.SelectPane(m_index);
    // A drag only has meaning when part of the picture is cut off, so an unzoomed pane just gets
    // selected. The starting cursor and pan are kept as anchors.
    if (Zoom() > 1.0f) {
        m_dragging = true;
        m_anchorCursor = e->globalPosition().toPoint();
        m_anchorPan = Pan();
        grabMouse();
    }
}

void VXPlaybackCameo::mouseMoveEvent(QMouseEvent* e) {
    if (!m_dragging)
        return;
    // Worked out from the anchors, not from the last move, so missed moves do not add up to an
    // error. Moving the cursor 40 to the right lowers the pan by 40, so the picture follows the
    // hand.
    SetPan(m_anchorPan + (m_anchorCursor - e->globalPosition().toPoint()));
    RedrawLocked();
    m_dlg.Present();
}

void VXPlaybackCameo::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        releaseMouse();
    }
}

void VXPlaybackCameo::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        m_dlg.ToggleSingle(m_index);
}

void VXPlaybackCameo::contextMenuEvent(QContextMenuEvent* e) { m_dlg.TrackPaneMenu(m_index, e->globalPos()); }

// ---- window ----------------------------------------------------------------------------

VXPlaybackDlg::VXPlaybackDlg(QWidget* parent)
    : QDialog(parent), CPlaybackDlg([this](int k) {
          // The pane constructor only binds the reference and must not call into the dialog: this
          // function is handed to a base class, whose constructor runs before the members declared
          // here exist.
          return std::unique_ptr<CPlaybackCameo>(new VXPlaybackCameo(*this, k, nullptr));
      }) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(QStringLiteral("Playback"));
    setAutoFillBackground(true);
    if (parent)
        setPalette(parent->palette());
    renderer = &m_renderer;
    m_frame.assign(kFrameBufferBytes, 0);

    m_videoArea = new TileSurfaceView(&m_surface, this);
    m_videoArea->setObjectName(QString::number(kVideoArea));
    for (int k = 0; k < kPlaybackPanes; ++k) {
        // The base made the panes without a parent and keeps owning them; they become children
        // here so that they show inside the window, raised above the video area.
        auto* pane = static_cast<VXPlaybackCameo*>(Pane(k));
        pane->setParent(this);
        pane->raise();
        m_panes[std::size_t(k)] = pane;
    }

    const std::string folder = GetSearchPanelHost().InstallDir() + "Resource\\Orvanta\\Search\\";
    auto skin = [&](int id, const char* name, int looks) {
        auto* b = new SkinButton(this);
        b->setObjectName(QString::number(id));
        const std::string n(name);
        if (looks == 4)
            b->LoadImageFiles(folder, n + "1.bmp", n + "2.bmp", n + "3.bmp", n + "4.bmp");
        else
            b->LoadImageFiles(folder, n + "1.bmp", n + "2.bmp", n + "2.bmp", n + "2.bmp");
        m_buttons[id] = b;
        return b;
    };
    struct Def {
        int id;
        const char* skin;
        int looks;
        void (VXPlaybackDlg::*handler)();
    };
    const Def defs[] = {{kPlay, "ForwardPlay", 4, &VXPlaybackDlg::OnBnClickedPlay},
                        {kPlayBack, "BackwardPlay", 4, &VXPlaybackDlg::OnBnClickedPlayBackward},
                        {kPauseButton, "Pause", 4, &VXPlaybackDlg::OnBnClickedPause},
                        {kFastFwd, "ForwardFastPlay", 4, &VXPlaybackDlg::OnBnClickedFastForward},
                        {kFastBack, "BackwardFastPlay", 4, &VXPlaybackDlg::OnBnClickedFastBackward},
                        {kStepFwd, "NextFrame", 4, &VXPlaybackDlg::OnBnClickedStepForward},
                        {kStepBack, "PrevFrame", 4, &VXPlaybackDlg::OnBnClickedStepBackward},
                        {kFirst, "FirstFrame", 4, &VXPlaybackDlg::OnBnClickedGoToStart},
                        {kLast, "LastFrame", 4, &VXPlaybackDlg::OnBnClickedGoToEnd},
                        {kAudio, "Audio", 4, &VXPlaybackDlg::OnBnClickedAudio},
                        {kOpt, "Adjust", 2, &VXPlaybackDlg::OnBnClickedAdjust}};
    for (const Def& d : defs) {
        SkinButton* b = skin(d.id, d.skin, d.looks);
        b->resize(30, 29);
        auto handler = d.handler;
        connect(b, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
    }
    const struct {
        int id, split;
        const char* skin;
    } splits[] = {{kSplit1, 1, "s1scr"}, {kSplit4, 4, "s4scr"}, {kSplit9, 9, "s9scr"}, {kSplit16, 16, "s16scr"}};
    for (const auto& s : splits) {
        SkinButton* b = skin(s.id, s.skin, 2);
        b->resize(56, 29);
        const int n = s.split;
        // Pressing the button of the current layout passes keep 0, which turns to the next page.
        // The single view is left out of savedSplit, because ToggleSingle needs a layout to go
        // back to.
        connect(b, &QAbstractButton::clicked, this, [this, n] {
            SetLayout(n, 0);
            if (n != 1)
                savedSplit = n;
        });
    }
    auto* hidden = new SkinButton(this);
    hidden->setObjectName(QString::number(kHidden));
    hidden->setText(QStringLiteral("F"));
    hidden->hide();

    m_slider = new CTimeSlider2(this);
    m_slider->setObjectName(QString::number(kSlider));
    m_slider->setValue(0);
    connect(m_slider, &QSlider::valueChanged, this, [this](int p) { OnSliderMoved(p); });
    m_timeText = new QLabel(QStringLiteral("00:00"), this);
    m_timeText->setObjectName(QString::number(kTimeText));
    m_static = new QLabel(this);
    m_static->setObjectName(QString::number(kStatic));

    m_adjust = new CPlaybackAdjust(this);
    m_adjust->LoadSkin(GetSearchPanelHost().InstallDir() + "Resource\\Orvanta\\Adjust\\");
    m_adjust->hide();

    vx::MenuTable t;
    t.push_back({vx::MF_POPUP, 0, "Playback"});
    t.push_back({vx::MF_STRING, kCmdViewSingle, "VIEW_SINGLE"});
    t.push_back({vx::MF_STRING, kCmdZoomIn, "ZOOM_IN"});
    t.push_back({vx::MF_STRING, kCmdZoomOut, "ZOOM_OUT"});
    t.push_back({vx::MF_STRING | vx::MF_END, kCmdPrintSave, "PRINT_SAVE"});
    t.back().flags |= vx::MF_END;
    m_menu = std::make_unique<OwnerDrawMenu>();
    m_menu->LoadMenuIndirect(t);
    const int icons[] = {156, 157, 158, 160};
    const unsigned commands[] = {kCmdViewSingle, kCmdZoomIn, kCmdZoomOut, kCmdPrintSave};
    for (int i = 0; i < 4; ++i) {
        QImage img = vx::loadBitmapResource(icons[i]);
        if (img.isNull())
            continue;
        img = img.convertToFormat(QImage::Format_ARGB32);
        QPixmap pm = QPixmap::fromImage(img.scaled(16, 16));
        m_menu->ModifyItem(commands[i], nullptr, &pm);
    }

    // The first size only records the area; the renderer starts at 644 x 500.
    resize(644 + 21, 500 + 118);
    m_surface.Resize(644, 500);
    m_renderer.Create(&m_surface, 644, 500, 1920, 1080);
    m_renderer.Clear(0);
    // From here on resizeEvent does its work; before this the renderer was not created. The
    // margins of 21 and 118 are the ones layoutControls takes off again, so the area is 644 x 500.
    m_sized = true;
    layoutControls(width(), height());
    for (int k = 0; k < kPlaybackPanes; ++k)
        ClearPane(k);
    hide();
    // Started last, since the loop reads the surface, renderer and state set up above from its
    // first pass.
    m_display = std::thread([this] { displayLoop(); });
}

// The thread is joined first, because it uses members that are destroyed afterwards.
VXPlaybackDlg::~VXPlaybackDlg() {
    m_stop = true;
    m_waitCv.notify_all();
    if (m_display.joinable())
        m_display.join();
    // The view reaches the surface, a member that goes before the children.
    delete m_videoArea;
    m_videoArea = nullptr;
    // The panes are owned by the base: take them out of Qt's hands first.
    for (VXPlaybackCameo* p : m_panes)
        if (p)
            p->setParent(nullptr);
}

VXPlaybackCameo* VXPlaybackDlg::PaneWindow(int k) const {
    return k >= 0 && k < kPlaybackPanes ? m_panes[std::size_t(k)] : nullptr;
}

SkinButton* VXPlaybackDlg::Button(int id) const {
    auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

std::string VXPlaybackDlg::text(const char* key) const { return GetSearchPanelHost().LanguageText(key); }

VXNetServer* VXPlaybackDlg::server() const {
    NetManager* m = NetManager::Instance();
    VXNetServer* s = m && source.load() >= 0 ? m->FindServer(source.load()) : nullptr;
    return s && s->IsConnected() ? s : nullptr;
}

bool VXPlaybackDlg::WebCgi() const {
    VXNetServer* s = server();
    return s && s->IsWebCgi();
}

bool VXPlaybackDlg::TimeSliderDragging() const { return m_slider->Dragging(); }

void VXPlaybackDlg::OnSliderMoved(int position) {
    m_timeText->setText(QString::asprintf("%02d:%02d:00", position / 60, position % 60));
}

// ---- opening -----------------------------------------------------------------------------

void VXPlaybackDlg::ResetPanes() {
    // Set before SetLayout, which ends in SeekTo: with a time of -1 SeekTo returns at once and
    // nothing is requested while the panes are being reset.
    m_currentTime = -1;
    m_audioPane = -1;
    playMode = kPause;
    SetLayout(split.load(), 1);
    for (int k = 0; k < kPlaybackPanes; ++k) {
        VXPlaybackCameo* p = m_panes[std::size_t(k)];
        p->visible = 1;
        p->Unlock();
        // ClearPane reads frameTime, so kNoCamera has to be stored first for the pane to get the
        // idle picture.
        p->frameTime = kNoCamera;
        ClearPane(k);
        p->SetName("");
        p->SetZoom(1.0f);
        p->SetSelected(false);
        p->SetPan({});
    }
    selectedPane = 0;
    split = 16;
    savedSplit = 16;
    m_panes[0]->SetSelected(true);
    VXNetServer* s = server();
    if (!s)
        return;
    for (int k = 0; k < kPlaybackPanes && k < s->GetCameraCount(); ++k)
        m_panes[std::size_t(k)]->SetName(s->GetCameraName(k));
    m_recorderName = GetNetServerHost().ItemName(*s);
    m_address = s->GetDvrInfo().address;
    SetTitle();
    m_baseTitle = windowTitle().toStdString();
    GetSearchPanelHost().SetPlaybackWindowOpen(true);
    SetLayout(16, 1);
    show();
    raise();
}

// A date shorter than 8 characters is filled with zeros so the cuts below stay in range. Date type
// 1 gives year/month/day, other values month/day/year; without a live engine type 1 is used.
// dateText is copied under textLock.
void VXPlaybackDlg::SetTitle() {
    std::string d;
    {
        std::lock_guard<std::mutex> lk(textLock);
        d = dateText;
    }
    if (d.size() < 8)
        d.resize(8, '0');
    const std::string y = d.substr(0, 4), m = d.substr(4, 2), day = d.substr(6, 2);
    VXLiveControl* live = VXLiveControl::Current();
    const int dateType = live ? live->DrawHost().DateType() : 1;
    char buf[512];
    if (dateType == 1)
        std::snprintf(buf, sizeof buf, "%s/%s/%s  [%s - %s]", y.c_str(), m.c_str(), day.c_str(),
                      m_recorderName.c_str(), m_address.c_str());
    else
        std::snprintf(buf, sizeof buf, "%s/%s/%s  [%s - %s]", m.c_str(), day.c_str(), y.c_str(),
                      m_recorderName.c_str(), m_address.c_str());
    setWindowTitle(QString::fromUtf8(buf));
}

std::string VXPlaybackDlg::BaseTitle() const { return m_baseTitle; }

// Taking the time out and leaving -1 makes SeekTo see a changed time, so the new recorder's stream
// is started even at the same minute. If no time was set, previous is -1 and SeekTo does nothing.
void VXPlaybackDlg::SetDvr(int peerIndex) {
    source = peerIndex;
    vx::Sleep(100);
    const int previous = m_currentTime.exchange(-1);
    SeekTo(previous);
}

// The order matters: pause needs source to find the recorder, and source becomes -1 only after the
// control link has been opened again. The half second in between handles window messages. The
// window is hidden, not destroyed, and ResetPanes prepares it for the next use.
void VXPlaybackDlg::reject() {
    OnBnClickedPause();
    GetSearchPanelHost().SetPlaybackWindowOpen(false);
    pumpFor(500);
    if (VXNetServer* s = server(); s && s->IsWebCgi())
        s->HttpOpenControlLink();
    m_adjust->hide();
    m_adjustShown = false;
    for (int k = 0; k < kPlaybackPanes; ++k)
        Pane(k)->Unlock();
    source = -1;
    hide();
}

// ---- layout ------------------------------------------------------------------------------

void VXPlaybackDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    if (!m_sized)
        return;
    layoutControls(width(), height());
    // keep is 1, so a resize does not turn the page as a button press would.
    SetLayout(split.load(), 1);
}

// The minimum of 16 keeps the surface from reaching zero or negative sizes in a tiny window.
// Resizing the surface and attaching the renderer happen under its lock, as the display thread may
// be presenting. The buttons are placed from the window's centre.
void VXPlaybackDlg::layoutControls(int w, int h) {
    const int aw = std::max(16, w - 21), ah = std::max(16, h - 118);
    {
        vx::CriticalSectionLock lk(m_renderer.LockObject());
        m_areaW = aw;
        m_areaH = ah;
        m_surface.Resize(aw, ah);
        m_renderer.Attach(&m_surface, aw, ah);
        m_renderer.Clear(0);
    }
    m_videoArea->setGeometry(kEdge, kEdge, aw, ah);
    m_videoArea->lower();
    m_slider->setGeometry(kEdge, h - 100, w - 86, 24);
    m_timeText->setGeometry(w - 68, h - 100, 60, 24);
    const int cx = w / 2;
    m_static->setGeometry(cx - 321, h - 67, 200, 16);
    const struct {
        int id, dx;
    } row[] = {{kOpt, -311},     {kAudio, -273},   {kPlayBack, -236}, {kPauseButton, -203},
               {kPlay, -170},    {kFastBack, -132}, {kFastFwd, -99},  {kStepBack, -63},
               {kStepFwd, -30},  {kFirst, 6},       {kLast, 39}};
    for (const auto& r : row)
        if (SkinButton* b = Button(r.id))
            b->move(cx + r.dx, h - 52);
    const struct {
        int id, dx;
    } splits[] = {{kSplit1, 87}, {kSplit4, 148}, {kSplit9, 208}, {kSplit16, 268}};
    for (const auto& s : splits)
        if (SkinButton* b = Button(s.id))
            b->move(cx + s.dx, h - 67);
}

std::vector<int> VXPlaybackDlg::PageOf() const {
    std::vector<int> v;
    for (int k = 0; k < kPlaybackPanes; ++k)
        if (m_panes[std::size_t(k)]->visible.load())
            v.push_back(k);
    return v;
}

int VXPlaybackDlg::ShownPanes() const { return int(PageOf().size()); }

// Chooses which panes show and where. With keep 0 and an unchanged layout the selection moves on
// by a page: in the 2 x 2 view pane 0 goes to 4, and past 15 it returns to 0. Layouts other than
// 1, 4 and 9 become 16. It finishes with SeekTo, so a web recorder learns which channels are
// needed.
void VXPlaybackDlg::SetLayout(int n, int keep) {
    const int was = split.load();
    int sel = selectedPane.load();
    for (VXPlaybackCameo* p : m_panes) {
        p->visible = 0;
        p->SetSelected(false);
    }
    for (int id : {kSplit1, kSplit4, kSplit9, kSplit16})
        if (SkinButton* b = Button(id))
            b->SetCheck(0);
    const int aw = m_areaW.load(), ah = m_areaH.load();
    std::vector<std::pair<int, QRect>> placed;
    auto grid = [&](int cols, int start) {
        const int cw = aw / cols, rh = ah / cols;
        for (int i = 0; i < cols * cols; ++i) {
            const int r = i / cols, c = i % cols;
            // 16: the bottom row takes the rest; 9: the last column does.
            const int w = (cols == 3 && c == cols - 1) ? aw - cw * c : cw;
            const int h = (cols == 4 && r == cols - 1) ? ah - rh * r : rh;
            // The wrap matters for the second page of nine: it starts at 9 and shows panes 9 to
            // 15, then 0 and 1.
            placed.push_back({(start + i) % kPlaybackPanes, QRect(c * cw, r * rh, w, h)});
        }
    };
    int button = kSplit16;
    if (n == 9 || n == 4) {
        const int step = n;
        if (!keep && was == n) {
            sel += step;
            if (sel > 15)
                sel = 0;
        }
        // Finds the page that holds the selection; coming from another layout with pane 6
        // selected, the 2 x 2 view starts at 4 and keeps 6 selected.
        int start;
        if (n == 9)
            start = sel < 9 ? 0 : 9;
        else
            start = sel < 4 ? 0 : sel <= 7 ? 4 : sel < 12 ? 8 : 12;
        if (was == n)
            sel = start;
        grid(n == 9 ? 3 : 2, start);
        button = n == 9 ? kSplit9 : kSplit4;
    } else if (n == 1) {
        if (!keep && was == 1) {
            sel += 1;
            if (sel > 15)
                sel = 0;
        }
        placed.push_back({sel, QRect(0, 0, aw, ah)});
        button = kSplit1;
    } else {
        n = 16;
        grid(4, 0);
    }
    split = n;
    selectedPane = sel;
    {
        vx::CriticalSectionLock lk(m_renderer.LockObject());
        m_renderer.Clear(0);
    }
    // An empty rectangle makes DrawPane return, so a late frame for a pane that is going away
    // draws nothing.
    for (VXPlaybackCameo* p : m_panes)
        p->SetRect(QRect());
    for (const auto& [k, r] : placed) {
        VXPlaybackCameo* p = m_panes[std::size_t(k)];
        // Panes are children of the window, so their rectangles carry the 11-pixel edge; DrawPane
        // takes it off for surface coordinates.
        p->SetRect(r.translated(kEdge, kEdge));
        p->visible = 1;
    }
    m_panes[std::size_t(sel)]->SetSelected(true);
    if (SkinButton* b = Button(button))
        b->SetCheck(1);
    for (VXPlaybackCameo* p : m_panes) {
        if (p->visible.load()) {
            p->setGeometry(p->Rect());
            p->show();
            p->RedrawLocked();
        } else {
            p->setGeometry(0, 0, 0, 0);
            p->hide();
        }
    }
    Present();
    m_paneWord.fill(0);
    SeekTo(m_currentTime.load());
}

void VXPlaybackDlg::SelectPane(int pane) {
    if (pane < 0 || pane >= kPlaybackPanes)
        return;
    selectedPane = pane;
    for (VXPlaybackCameo* p : m_panes)
        p->SetSelected(false);
    m_panes[std::size_t(pane)]->SetSelected(true);
    RedrawAll();
}

// SelectPane comes first because SetLayout takes the pane to enlarge from selectedPane.
void VXPlaybackDlg::ToggleSingle(int pane) {
    SelectPane(pane);
    if (split.load() == 1)
        SetLayout(savedSplit.load(), 1);
    else
        SetLayout(1, 1);
}

void VXPlaybackDlg::ClearPane(int pane) {
    VXPlaybackCameo* p = PaneWindow(pane);
    if (!p)
        return;
    p->Lock();
    p->Clear(p->frameTime.load() == kNoCamera);
    if (p->visible.load())
        p->Redraw();
    p->Unlock();
}

// Runs up to 100 and then starts again at 0, so the number fits the single byte that
// OnPlaybackData compares. Packets that carry the previous number are dropped from then on.
int VXPlaybackDlg::NextRequest() {
    int r = m_request.load() + 1;
    if (r > 100)
        r = 0;
    m_request = r;
    m_prevAudioTime = -1;
    return r;
}

// ---- drawing -----------------------------------------------------------------------------

void VXPlaybackDlg::DrawPane(VXPlaybackCameo& pane) {
    // The caller holds the pane's mark, since the picture and the time text are read here without
    // a lock of their own.
    const QRect rect = pane.Rect();
    if (rect.isEmpty())
        return;
    PictureBuffer& pb = pane.Picture();
    const int w = pb.Width(), h = pb.Height();
    if (!pb.Data() || w <= 0 || h <= 0)
        return;
    const QRect dst = rect.translated(-kEdge, -kEdge);
    const QRect src = pane.SourceRect(w, h);
    std::string name = pane.Name();
    const QString time = QString::fromLatin1(pane.timeText);
    // The audio mark.
    QString audio;
    // ((A)) marks the pane whose sound plays and A a channel whose bit is set in the audio mask.
    // Web recorders keep the playing channel in the control link, others in m_audioPane.
    if (VXNetServer* s = server()) {
        const int k = pane.Index();
        bool playing = false;
        if (s->IsWebCgi()) {
            CCgiLink* control = s->GetControlLink();
            playing = control && control->liveAudioChannel.load() == k;
        } else {
            playing = m_audioPane.load() == k;
        }
        if (playing)
            audio = QStringLiteral("((A))");
        else if ((s->GetAudioMask(0) >> k) & 1u)
            audio = QStringLiteral("A");
    }
    // Raised before the lock is taken, so the display thread can see that a pane is waiting to
    // draw and leaves its turn out.
    ++m_drawing;
    {
        vx::CriticalSectionLock lk(m_renderer.LockObject());
        m_renderer.UploadFrame(pb.Data(), w, h);
        m_renderer.BltTo(src, dst);
        if (QPainter* dc = m_renderer.GetSurfaceDC()) {
            if (w != kClearedWidth) {
                QFont f(QStringLiteral("Arial"));
                f.setPixelSize(12);
                dc->setFont(f);
                shadowText(*dc, dst.left() + 5, dst.top() + 5, QString::fromUtf8(name.c_str()), Qt::white, false);
                shadowText(*dc, dst.right() + 1 - 6, dst.top() + 5, time, Qt::white, true);
                if (!audio.isEmpty())
                    shadowText(*dc, dst.left() + 5, dst.top() + 18, audio, colour(kAudioMarkColour), false);
            }
            dc->setBrush(Qt::NoBrush);
            if (pane.Selected()) {
                QPen pen(colour(kAudioMarkColour));
                pen.setWidth(3);
                pen.setJoinStyle(Qt::MiterJoin);
                dc->setPen(pen);
                dc->drawRect(dst.adjusted(2, 2, -2, -2));
            } else {
                dc->setPen(Qt::white);
                dc->drawRect(dst.adjusted(0, 0, -1, -1));
            }
            m_renderer.ReleaseSurfaceDC();
        }
    }
    --m_drawing;
}

void VXPlaybackDlg::RedrawAll() {
    for (VXPlaybackCameo* p : m_panes)
        if (p->visible.load())
            p->RedrawLocked();
    Present();
}

void VXPlaybackDlg::Present() {
    vx::CriticalSectionLock lk(m_renderer.LockObject());
    m_renderer.Present();
    ++m_presents;
}

// Milliseconds between presents. Normal play gives 33 for one pane and 66 for four; nine and
// sixteen take 100 on web recorders, 125 and 250 on others. Fast modes use 100 on web recorders
// and 300 on others, whatever the layout.
int VXPlaybackDlg::DisplayInterval(bool webCgi, int mode, int n) {
    const bool fast = mode == kFastForward || mode == kFastBackward;
    if (webCgi)
        return fast ? 100 : n == 1 ? 33 : n == 4 ? 66 : 100;
    if (fast)
        return 300;
    return n == 1 ? 33 : n == 4 ? 66 : n == 9 ? 125 : 250;
}

void VXPlaybackDlg::displayLoop() {
    while (!m_stop.load()) {
        int wait = 1000;
        VXNetServer* s = isVisible() ? server() : nullptr;
        if (s)
            wait = DisplayInterval(s->IsWebCgi(), playMode.load(), split.load());
        {
            std::unique_lock<std::mutex> lk(m_waitMu);
            m_waitCv.wait_for(lk, std::chrono::milliseconds(scaled(wait)),
                              [this] { return m_stop.load(); });
        }
        if (m_stop.load() || !s)
            continue;
        if (m_drawing.load() > 0) {
            // Gives up this turn: the loop starts over and waits a full interval before it tries
            // again.
            vx::Sleep(10);
            continue;
        }
        Present();
    }
}

// ---- zoom, menu and print ------------------------------------------------------------------

VXPlaybackDlg::MenuState VXPlaybackDlg::PaneMenuState(int pane) const {
    // The texts name the zoom a click would lead to: at 1.5 they say x2.0 and x1.0. At a limit the
    // text has no figure and the item is greyed.
    MenuState m;
    VXPlaybackCameo* p = PaneWindow(pane);
    const float z = p ? p->Zoom() : 1.0f;
    m.viewText = text(split.load() == 1 ? "VIEW_MULTI" : "VIEW_SINGLE");
    const std::string in = text("ZOOM_IN"), out = text("ZOOM_OUT");
    char buf[320];
    m.zoomIn = z < 2.0f;
    if (m.zoomIn) {
        std::snprintf(buf, sizeof buf, "%s     x%.1f", in.c_str(), double(z + 0.5f));
        m.zoomInText = buf;
    } else {
        m.zoomInText = in;
    }
    m.zoomOut = z > 1.0f;
    if (m.zoomOut) {
        std::snprintf(buf, sizeof buf, "%s   x%.1f", out.c_str(), double(z - 0.5f));
        m.zoomOutText = buf;
    } else {
        m.zoomOutText = out;
    }
    return m;
}

void VXPlaybackDlg::TrackPaneMenu(int pane, const QPoint& screen) {
    SelectPane(pane);
    OwnerDrawMenu* menu = m_menu->GetSubMenu(0);
    if (!menu)
        return;
    const MenuState s = PaneMenuState(pane);
    menu->SetItemText(kCmdViewSingle, QString::fromStdString(s.viewText), vx::MF_BYCOMMAND);
    menu->SetItemText(kCmdZoomIn, QString::fromStdString(s.zoomInText), vx::MF_BYCOMMAND);
    menu->SetItemText(kCmdZoomOut, QString::fromStdString(s.zoomOutText), vx::MF_BYCOMMAND);
    menu->SetItemText(kCmdPrintSave, QString::fromStdString(text("PRINT_SAVE")), vx::MF_BYCOMMAND);
    menu->EnableMenuItem(kCmdZoomIn, s.zoomIn ? vx::MF_ENABLED : vx::MF_GRAYED);
    menu->EnableMenuItem(kCmdZoomOut, s.zoomOut ? vx::MF_ENABLED : vx::MF_GRAYED);
    // The tracker, when set, stands in for the menu loop and returns the command itself. A result
    // that is none of the four commands does nothing in OnPaneCommand.
    const unsigned command = m_tracker ? m_tracker(*menu, screen) : menu->TrackPopupMenu(screen);
    OnPaneCommand(pane, command);
}

void VXPlaybackDlg::OnPaneCommand(int pane, unsigned command) {
    VXPlaybackCameo* p = PaneWindow(pane);
    if (!p)
        return;
    switch (command) {
    case kCmdViewSingle: ToggleSingle(pane); break;
    case kCmdZoomIn:
        if (p->Zoom() < 2.0f)
            p->SetZoom(p->Zoom() + 0.5f);
        RedrawAll();
        break;
    case kCmdZoomOut:
        if (p->Zoom() > 1.0f)
            p->SetZoom(p->Zoom() - 0.5f);
        RedrawAll();
        break;
    case kCmdPrintSave: PrintPane(pane); break;
    default: break;
    }
}

void VXPlaybackDlg::SetPrintHandler(PrintHandler h) { printHandler() = std::move(h); }

void VXPlaybackDlg::PrintPane(int pane) {
    VXPlaybackCameo* p = PaneWindow(pane);
    if (!p || !printHandler())
        return;
    PrintRequest r;
    p->Lock();
    const PictureBuffer& pb = p->Picture();
    // The QImage only wraps the pane's buffer, so copy makes its own pixels before the mark is
    // released; the handler can then take its time without blocking new frames.
    if (pb.Data() && pb.Width() > 0 && pb.Height() > 0)
        r.picture = QImage(pb.Data(), pb.Width(), pb.Height(), pb.Width() * 4, QImage::Format_RGB32).copy();
    const std::string time = p->timeText;
    p->Unlock();
    r.zoom = int(p->Zoom());
    r.pan = p->Pan();
    r.recorderName = m_recorderName;
    r.address = m_address;
    r.cameraName = p->Name();
    std::string d;
    {
        std::lock_guard<std::mutex> lk(textLock);
        d = dateText;
    }
    d.resize(8, '0');
    VXLiveControl* live = VXLiveControl::Current();
    const bool ymd = !live || live->DrawHost().DateType() == 1;
    r.dateTime = (ymd ? d.substr(0, 4) + "/" + d.substr(4, 2) + "/" + d.substr(6, 2)
                      : d.substr(4, 2) + "/" + d.substr(6, 2) + "/" + d.substr(0, 4)) +
                 " " + time;
    r.kind = "Playback";
    r.channel = std::to_string(pane + 1);
    printHandler()(r);
}

// ---- transport -----------------------------------------------------------------------------

void VXPlaybackDlg::startWait(bool pause) {
    // The box is set up for one step per pane, so transportNative has to account for panes without
    // a recording too.
    GetSearchPanelHost().StartWaitBox(kPlaybackPanes, text(pause ? "PLEASE_WAIT" : "BUFFERING"), 1, 4);
}

// Supplies the steps that are still due; the limit keeps the loop finite should the box keep
// asking.
void VXPlaybackDlg::endWait() {
    SearchPanelHost& host = GetSearchPanelHost();
    for (int n = 0; n < kPlaybackPanes && host.WaitBoxExpectsSteps(); ++n)
        host.StepWaitBox("");
}

// Speed 1 shows as x2, and the top speed 5 as x6.
void VXPlaybackDlg::fastTitle() {
    setWindowTitle(QString::fromStdString(m_baseTitle) + QString::asprintf(" x%d", fastSpeed.load() + 1));
}

// Drives recorders that have search views. It sets mode and speed, silences sound unless playing
// forward, then stops each loaded view and runs the operation on it. Panes without a loaded view
// count their step of the wait box here, or it would keep waiting for them.
void VXPlaybackDlg::transportNative(int mode, void (VXSearchView::*op)()) {
    const int before = playMode.exchange(mode);
    startWait(mode == kPause);
    switch (mode) {
    case kForward:
    case kBackward:
        setWindowTitle(QString::fromStdString(m_baseTitle));
        fastSpeed = (split.load() == 1 || split.load() == 4) ? 0 : 1;
        m_paneWord.fill(0);
        break;
    case kFastForward:
    case kFastBackward: {
        // Pressing the same fast button again raises the speed from 1 to 5 and then back to 1;
        // coming from a different mode it starts at 1.
        int s = before == mode ? fastSpeed.load() + 1 : 1;
        if (s > 5)
            s = 1;
        fastSpeed = s;
        fastTitle();
        break;
    }
    case kGoToStart:
    case kGoToEnd:
        // The new number comes before the panes are cleared, so OnPlaybackData drops packets still
        // on the way for the old position.
        NextRequest();
        for (int k = 0; k < kPlaybackPanes; ++k)
            ClearPane(k);
        fastSpeed = mode == kGoToStart ? 0 : ((split.load() == 1 || split.load() == 4) ? 0 : 1);
        break;
    case kPause: fastSpeed = 0; break;
    default: break;
    }
    if (mode != kForward && m_audioPane.load() >= 0) {
        // SelectAudioPane(-1) also forgets the pane, so the choice is put back and sound can
        // resume with the next forward play.
        const int keep = m_audioPane.load();
        SelectAudioPane(-1);
        m_audioPane = keep;
    }
    for (int k = 0; k < kPlaybackPanes; ++k) {
        VXSearchView* view = paneView(k);
        if (view && view->Loaded()) {
            // The operation sets the view's own play state.
            const int was = view->playState.load();
            view->StopThread();
            m_paneWord[std::size_t(k)] = 0;
            (view->*op)();
            // A pause has nothing to wait for and does not count its step
            // itself (a refused one does): without this the box never closes.
            if (mode == kPause && was != VXSearchView::kAtStart && was != VXSearchView::kAtEnd)
                GetSearchPanelHost().StepWaitBox("");
        } else {
            GetSearchPanelHost().StepWaitBox("");
        }
    }
    // Comes after the loop because ServePane is told whether the view is already playing.
    if (mode == kForward && m_audioPane.load() >= 0)
        SelectAudioPane(m_audioPane.load());
}

// Fast play sends the same command number as normal play in that direction (4 or 6); the speed
// comes from the two later commands 3. A pause opens no wait box and sends no channel mask.
void VXPlaybackDlg::transportWeb(int mode, int request) {
    const int before = playMode.exchange(mode);
    VXNetServer* s = server();
    if (!s)
        return;
    if (mode != kPause)
        startWait(false);
    if (mode == kFastForward || mode == kFastBackward) {
        int sp = before == mode ? fastSpeed.load() + 1 : 1;
        if (sp > 5)
            sp = 1;
        fastSpeed = sp;
        fastTitle();
    } else if (mode == kForward || mode == kBackward) {
        setWindowTitle(QString::fromStdString(m_baseTitle));
    }
    if (mode != kPause)
        if (CCgiLink* link = s->GetPlaybackLink())
            link->SendChannelRequest(std::uint16_t(std::max(0, channelMask.load())));
    s->HttpSendCommand(request);
    // The command's round trip is what the box waits for (the pictures
    // follow on the stream); one the recorder could not take ends it too.
    if (mode != kPause)
        endWait();
    if (mode == kFastForward || mode == kFastBackward) {
        // Two more steps of speed, half a second apart, unless the mode changed meanwhile.
        QPointer<VXPlaybackDlg> self(this);
        // The timers run at 500 and 1000 ms, before time scaling. Each checks that the window
        // still exists and the mode is unchanged, so a pause in between is not followed by a speed
        // command.
        const int period = scaled(500);
        for (int i = 1; i <= 2; ++i)
            QTimer::singleShot(period * i, this, [self, mode] {
                if (!self || self->playMode.load() != mode)
                    return;
                if (VXNetServer* sv = self->server())
                    sv->HttpSendCommand(3);
            });
    }
}

// The handlers below share this form: nothing happens without a connected recorder, then either a
// web request or an operation on the views follows.
void VXPlaybackDlg::OnBnClickedPlay() {
    if (!server())
        return;
    if (WebCgi())
        transportWeb(kForward, 4);
    else
        transportNative(kForward, &VXSearchView::Play);
}

void VXPlaybackDlg::OnBnClickedPlayBackward() {
    if (!server())
        return;
    if (WebCgi())
        transportWeb(kBackward, 6);
    else
        transportNative(kBackward, &VXSearchView::PlayBackward);
}

void VXPlaybackDlg::OnBnClickedPause() {
    if (!server())
        return;
    if (WebCgi())
        transportWeb(kPause, 5);
    else
        transportNative(kPause, &VXSearchView::Pause);
}

void VXPlaybackDlg::OnBnClickedFastForward() {
    if (!server())
        return;
    if (WebCgi())
        transportWeb(kFastForward, 4);
    else
        transportNative(kFastForward, &VXSearchView::FastForward);
}

void VXPlaybackDlg::OnBnClickedFastBackward() {
    if (!server())
        return;
    if (WebCgi())
        transportWeb(kFastBackward, 6);
    else
        transportNative(kFastBackward, &VXSearchView::FastBackward);
}

void VXPlaybackDlg::OnBnClickedStepForward() {
    if (!server())
        return;
    if (WebCgi())
        transportWeb(kStepForward, 7);
    else
        transportNative(kStepForward, &VXSearchView::StepForward);
}

void VXPlaybackDlg::OnBnClickedStepBackward() {
    if (!server())
        return;
    if (WebCgi())
        transportWeb(kStepBackward, 8);
    else
        transportNative(kStepBackward, &VXSearchView::StepBackward);
}

// For a web recorder no transport command is sent; its stream is started anew at the first
// recorded minute.
void VXPlaybackDlg::OnBnClickedGoToStart() {
    if (!server())
        return;
    if (WebCgi())
        restartWebAt(false);
    else
        transportNative(kGoToStart, &VXSearchView::GoToStart);
}

void VXPlaybackDlg::OnBnClickedGoToEnd() {
    if (!server())
        return;
    if (WebCgi())
        restartWebAt(true);
    else
        transportNative(kGoToEnd, &VXSearchView::GoToEnd);
}

// Looks up the day in the recorder's day map and reports its first and last minute with a nonzero
// entry, counted from midnight: entries from 08:00 to 16:59 give 480 and 1019. When it returns
// false, first and last are untouched, so callers must not rely on them.
bool VXPlaybackDlg::RecordedSpan(int* first, int* last) const {
    VXNetServer* s = server();
    auto* link = s ? dynamic_cast<CCgiHttpLink*>(s->GetLiveLink()) : nullptr;
    if (!link)
        return false;
    std::string d;
    {
        std::lock_guard<std::mutex> lk(const_cast<std::mutex&>(textLock));
        d = dateText;
    }
    // Only the last six characters count, to match the short form ShortDate returns; a shorter
    // text gives -1.
    const int date = d.size() >= 6 ? std::atoi(d.substr(d.size() - 6).c_str()) : -1;
    const cgi::DayMap& map = link->DayMapData();
    const int n = std::min(kMapDays, map.DayCount());
    for (int i = 0; i < n; ++i) {
        const int day = map.Day(i);
        if (cgi::ShortDate(day) != date)
            continue;
        std::vector<std::uint32_t> minutes;
        if (!map.Minutes(day, &minutes))
            return false;
        int a = -1, b = -1;
        for (int m = 0; m < int(minutes.size()); ++m)
            if (minutes[std::size_t(m)]) {
                if (a < 0)
                    a = m;
                b = m;
            }
        if (a < 0)
            return false;
        *first = a;
        *last = b;
        return true;
    }
    return false;
}

// Minute 485 is sent as 80500, that is 8 * 10000 + 5 * 100. The mask 0xFFFF asks for all 16
// channels whatever the layout. Both ways out pass endWait, so the wait box gets its steps even
// when no recorded span is found.
void VXPlaybackDlg::restartWebAt(bool last) {
    const int mode = last ? kGoToEnd : kGoToStart;
    playMode = mode;
    startWait(false);
    VXNetServer* s = server();
    int first = 0, end = 0;
    if (!s || !RecordedSpan(&first, &end)) {
        endWait();
        return;
    }
    const int minute = last ? end : first;
    std::string d;
    {
        std::lock_guard<std::mutex> lk(textLock);
        d = dateText;
    }
    const int date = std::atoi(d.substr(d.size() >= 6 ? d.size() - 6 : 0).c_str());
    s->HttpStartPlaybackChannels(date, minute / 60 * 10000 + minute % 60 * 100, 0xFFFF, 0);
    endWait();
}

// Takes HHMMSS and works for web recorders only. A changed time restarts the stream there and, for
// backward and fast modes, repeats the command; an unchanged time only sends the channel mask for
// the panes now visible.
void VXPlaybackDlg::SeekTo(int t) {
    VXNetServer* s = server();
    if (!s || !s->IsWebCgi() || t < 0)
        return;
    channelMask = 0;
    int first = 0, last = 0;
    int clamped = 0;
    if (RecordedSpan(&first, &last)) {
        // The time is cut to whole minutes and held inside the recorded span: 93045 becomes minute
        // 570 and goes out as 93000. With no span found the time stays 0, the start of the day.
        const int minute = std::clamp(t / 10000 * 60 + t / 100 % 100, first, last);
        clamped = minute / 60 * 10000 + minute % 60 * 100;
    }
    const int old = m_currentTime.exchange(clamped);
    // A channel is asked for only when its pane shows and has a camera; panes 0 and 2 give mask 5.
    int mask = 0;
    for (int k = 0; k < kPlaybackPanes; ++k)
        if (m_panes[std::size_t(k)]->visible.load() && m_panes[std::size_t(k)]->frameTime.load() != kNoCamera)
            mask |= 1 << k;
    channelMask = mask;
    std::string d;
    {
        std::lock_guard<std::mutex> lk(textLock);
        d = dateText;
    }
    const int date = std::atoi(d.substr(d.size() >= 6 ? d.size() - 6 : 0).c_str());
    const int mode = playMode.load();
    if (clamped != old) {
        s->HttpStartPlaybackChannels(date, clamped, std::uint16_t(mask), 0);
        switch (mode) {
        case kFastForward:
            fastSpeed = fastSpeed - 1;
            playMode = kPause;   // the handler counts a new press
            OnBnClickedFastForward();
            break;
        case kFastBackward:
            fastSpeed = fastSpeed - 1;
            playMode = kPause;
            OnBnClickedFastBackward();
            break;
        case kBackward: OnBnClickedPlayBackward(); break;
        default: break;
        }
        return;
    }
    if (CCgiLink* link = s->GetPlaybackLink())
        link->SendChannelRequest(std::uint16_t(mask));
    if (mode == kForward || mode == kFastForward || mode == kFastBackward || mode == kBackward)
        return;
    // When stopped, no frames come to fill panes that have just appeared, so each visible one that
    // already had a frame is drawn from its decoder channel, called without input.
    VXLiveControl* live = VXLiveControl::Current();
    for (int k = 0; k < kPlaybackPanes && live; ++k) {
        VXPlaybackCameo* p = m_panes[std::size_t(k)];
        const int ft = p->frameTime.load();
        if (!p->visible.load() || ft == kNoCamera || ft == kNoFrameYet)
            continue;
        int w = 0, h = 0;
        const int code = live->DecodeH264Frame(nullptr, 0, kRecordingSlots + k);
        if (code <= 100000 || !ParsePictureSize(code, &w, &h))
            continue;
        p->Lock();
        p->ShowFrame(w, h);
        p->Unlock();
    }
}

// ---- audio and adjust ----------------------------------------------------------------------

void VXPlaybackDlg::OnBnClickedAudio() {
    VXNetServer* s = server();
    if (!s)
        return;
    const int sel = selectedPane.load();
    if (s->IsWebCgi()) {
        // Choosing the pane that already plays switches its sound off with -1.
        if (CCgiLink* control = s->GetControlLink())
            control->liveAudioChannel = control->liveAudioChannel.load() == sel ? -1 : sel;
    } else if (GetRecordWindows().sharedView.load()) {
        SelectAudioPane(m_audioPane.load() == sel ? -1 : sel);
    }
    RedrawAll();
    pumpFor(100);
}

// Listening is stopped first, so sound of the old pane does not run on into the new one. With -1,
// or a pane whose view is not loaded, the shared view is told to serve no pane.
void VXPlaybackDlg::SelectAudioPane(int pane) {
    m_audioPane = pane;
    NetManager* m = NetManager::Instance();
    if (CLiveAudio* audio = m ? m->GetLiveAudio() : nullptr)
        audio->StopListen();
    auto* shared = dynamic_cast<VXSearchView*>(GetRecordWindows().sharedView.load());
    if (!shared)
        return;
    VXSearchView* view = pane >= 0 ? paneView(pane) : nullptr;
    if (!view || !view->Loaded()) {
        shared->ServePane(-1, -1, "", false);
        return;
    }
    // The shared view stays on the recorder's audio channel, where the
    // search opened it; the pane's channel picks the blocks.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06d", std::atoi(view->GetCurrentTime().c_str()));
    shared->ServePane(pane, view->channel.load(), buf, playMode.load() == kForward && view->playing.load() != 0);
}

void VXPlaybackDlg::OnBnClickedAdjust() {
    SkinButton* opt = Button(kOpt);
    if (!opt)
        return;
    if (m_adjust->isVisible()) {
        m_adjust->hide();
        m_adjustShown = false;
    } else {
        m_adjust->ShowAt(opt->geometry().topLeft());
        m_adjustShown = true;
    }
}

// ---- received playback data ----------------------------------------------------------------

void VXPlaybackDlg::OnPlaybackData(const std::uint8_t* packet, int length, const std::uint8_t* data,
                                   int fragmentLength) {
    // Nothing takes assembled frames from here, so none is queued: a
    // packet is checked, placed and counted.
    if (!packet || length < 40 || packet[37] != std::uint8_t(m_request.load())) {
        // Byte 37 holds the request number, so answers to a request that has been replaced end
        // here, as do packets shorter than 40 bytes.
        ++m_dropped;
        return;
    }
    // Bytes 16 to 19 carry the size of the whole frame and 20 to 23 this fragment's place in it,
    // both little endian.
    const std::int32_t total = std::int32_t(le32(packet + 16));
    if (total == 4)
        return;   // audio: nothing kept
    const std::int32_t offset = std::int32_t(le32(packet + 20));
    if (!data || fragmentLength <= 0 || total <= 0 || total > kFrameBufferBytes || offset < 0 ||
        offset > total || fragmentLength > total - offset) {
        // Comparing with total - offset avoids an overflowing sum: total 3000 and offset 2800
        // leave 200, so a fragment of 300 is dropped before it could run past the frame.
        ++m_dropped;
        return;
    }
    std::lock_guard<std::mutex> lk(m_dataLock);
    std::memcpy(m_frame.data() + offset, data, std::size_t(fragmentLength));
    // A frame counts when the fragment that reaches its end arrives, judged from offset and length
    // alone.
    if (offset + fragmentLength >= total)
        ++m_assembled;
}
