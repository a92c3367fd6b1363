/*
 * Builds the panel's buttons, time text and slider, and turns a click into one command for the
 * selected tiles. run() serves eight of the buttons: it takes the tiles from the panel host, keeps
 * those whose view shows a picture, stops each view's thread, puts the view in a new sync group
 * and calls the view's own operation. Pause follows the same path without the wait box, and reopen
 * loads a single tile anew. Separately, a timer copies the time of a playing tile into the text
 * and leaves the slider alone.
 */
#include "record/search_control.h"

#include <QLabel>
#include <QPainter>

#include <vector>

#include "controls/skin_button.h"
#include "link/record_services.h"
#include "link/search_panel_host.h"
#include "platform/fonts.h"
#include "record/search_view.h"
#include "record/time_slider.h"

namespace {

constexpr QRgb kBackground = 0xFFBDBDBD;   // RGB(189, 189, 189)
constexpr int kFollowMs = 500;

struct ButtonSpec {
    int id;
    int x;          // dialog units; every button is 20 x 18 at y 14
    const char* skin;
    const char* text;
};
// A row's position is also the button's index in m_buttons: the constructor, Button() and
// LoadSkin() pair the two arrays by index. A row added here needs kButtonCount raised with it, or
// the initializer no longer fits.
constexpr ButtonSpec kButtons[CSearchControl::kButtonCount] = {
    {CSearchControl::kPlayBack, 14, "BackwardPlay", "<"},
    {CSearchControl::kPause, 36, "Pause", "||"},
    {CSearchControl::kPlay, 57, "ForwardPlay", ">"},
    {CSearchControl::kFastBack, 83, "BackwardFastPlay", "<<"},
    {CSearchControl::kFastFwd, 105, "ForwardFastPlay", ">>"},
    {CSearchControl::kStepBack, 131, "PrevFrame", "<|"},
    {CSearchControl::kStepFwd, 153, "NextFrame", "|>"},
    {CSearchControl::kFirst, 180, "FirstFrame", "|<"},
    {CSearchControl::kLast, 202, "LastFrame", ">|"},
    {CSearchControl::kReopen, 208, "BackwardFastPlay", "Button2"},
};

// The tile's view when it is searching and shows a recorded picture.
VXSearchView* showingView(int tile) {
    // dynamic_cast turns both a null pointer and a window of another class into null, so callers
    // have one result to test for no view, a wrong kind of view and no picture.
    auto* view = dynamic_cast<VXSearchView*>(GetRecordWindows().SearchingView(tile));
    return view && view->PictureShown() ? view : nullptr;
}

} // namespace

CSearchControl::CSearchControl(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kDialogId));
    const QFont font = vx::fonts::fromPoints(QStringLiteral("MS Shell Dlg"), 8);
    setFont(font);
    const vx::fonts::BaseUnits base{};   // MS Shell Dlg 8 at 96 dpi
    setFixedSize(vx::fonts::dluToPixelsX(235, base), vx::fonts::dluToPixelsY(62, base));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(kBackground));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const ButtonSpec& s = kButtons[i];
        auto* b = new SkinButton(this);
        b->setObjectName(QString::number(s.id));
        b->setText(QString::fromLatin1(s.text));
        // At x 208 the reopen button overlaps the last-frame button, which covers 202 to 222
        // units; hiding it below keeps it from covering that one.
        b->setGeometry(vx::fonts::dluToPixels(QRect(s.x, s.id == kReopen ? 7 : 14, 20, 18), base));
        m_buttons[i] = b;
    }
    Button(kReopen)->hide();
    connect(Button(kFirst), &QAbstractButton::clicked, this, [this] { OnFirst(); });
    connect(Button(kLast), &QAbstractButton::clicked, this, [this] { OnLast(); });
    connect(Button(kFastBack), &QAbstractButton::clicked, this, [this] { OnFastBackward(); });
    connect(Button(kFastFwd), &QAbstractButton::clicked, this, [this] { OnFastForward(); });
    connect(Button(kStepBack), &QAbstractButton::clicked, this, [this] { OnStepBackward(); });
    connect(Button(kStepFwd), &QAbstractButton::clicked, this, [this] { OnStepForward(); });
    connect(Button(kPlayBack), &QAbstractButton::clicked, this, [this] { OnPlayBackward(); });
    connect(Button(kPlay), &QAbstractButton::clicked, this, [this] { OnPlay(); });
    connect(Button(kPause), &QAbstractButton::clicked, this, [this] { OnPause(); });
    connect(Button(kReopen), &QAbstractButton::clicked, this, [this] { OnReopen(); });

    m_time = new QLabel(QStringLiteral("00:00:00"), this);
    m_time->setObjectName(QString::number(kTimeText));
    m_time->setGeometry(vx::fonts::dluToPixels(QRect(7, 44, 40, 8), base));
    m_slider = new CTimeSlider(this);
    m_slider->setObjectName(QString::number(kSlider));
    m_slider->setGeometry(vx::fonts::dluToPixels(QRect(49, 44, 179, 11), base));
    connect(m_slider, &QSlider::valueChanged, this, [this](int p) { showTime(p); });

    // The timer is a member and also a child of the dialog. That does not delete it twice: members
    // go before the QObject base, and the timer takes itself off the parent's child list.
    m_follow.setParent(this);
    connect(&m_follow, &QTimer::timeout, this, [this] { FollowPlayingTile(); });
    m_follow.start(kFollowMs);

    SearchPanelHost& host = GetSearchPanelHost();
    LoadSkin(host.InstallDir() + "Resource\\Orvanta\\Search\\");
    setWindowTitle(QString::fromStdString(host.LanguageText("SEARCH_CONTROL")));
    hide();
}

SkinButton* CSearchControl::Button(int id) const {
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        if (kButtons[i].id == id)
            return m_buttons[i];
    return nullptr;
}

void CSearchControl::LoadSkin(const std::string& folder) {
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        // The name is a stem: "Pause" gives Pause1.bmp to Pause4.bmp.
        const std::string n = kButtons[i].skin;
        m_buttons[i]->LoadImageFiles(folder, n + "1.bmp", n + "2.bmp", n + "3.bmp", n + "4.bmp");
    }
}

void CSearchControl::EnableButtons(bool on) {
    for (SkinButton* b : m_buttons)
        b->setEnabled(on);
}

void CSearchControl::FollowPlayingTile() {
    // During a drag the slider's valueChanged writes the text through showTime(), and a tick would
    // overwrite the time the operator is looking for.
    if (m_slider->isSliderDown())
        return;
    for (int t : GetSearchPanelHost().SelectedTiles()) {
        VXSearchView* view = showingView(t);
        if (!view)
            continue;
        // The first tile with a picture decides the tick. If it is not playing in one of the four
        // running modes, the loop ends and later tiles are not asked.
        const int mode = view->playState.load();
        if (view->playing.load() == 0 || (mode != VXSearchView::kForward && mode != VXSearchView::kBackward &&
                                          mode != VXSearchView::kFastForward && mode != VXSearchView::kFastBackward))
            return;   // a paused or seeking tile keeps the time the operator chose
        const std::string now = view->GetCurrentTime();
        // The time must start with six digits: 134507 becomes 13:45:07. For a text of digits alone
        // find_first_not_of returns npos, which is larger than 6 and passes. The test also keeps
        // std::stoi below from throwing.
        if (now.size() < 6 || now.find_first_not_of("0123456789") < 6)
            return;
        const int h = std::stoi(now.substr(0, 2)), m = std::stoi(now.substr(2, 2)), sec = std::stoi(now.substr(4, 2));
        // The slider stays where the operator left it: it seeks when moved.
        m_time->setText(QString::asprintf("%02d:%02d:%02d", h, m, sec));
        return;
    }
}

void CSearchControl::showTime(int p) { m_time->setText(QString::fromStdString(StepTimeText(p))); }

void CSearchControl::run(Operation op) {
    SearchPanelHost& host = GetSearchPanelHost();
    const std::vector<int> tiles = host.SelectedTiles();
    EnableButtons(false);
    // The box is opened for the number of selected tiles, not of tiles with a picture, so the loop
    // has to account for the ones it skips.
    host.StartWaitBox(int(tiles.size()), host.LanguageText("BUFFERING"), 0, 4);
    const int g = host.NewSyncGroup();
    for (int t : tiles) {
        if (VXSearchView* view = showingView(t)) {
            // The old run is stopped before the view changes its group, so it cannot go on under
            // the new number while the operation starts.
            view->StopThread();
            view->groupNumber = g;
            host.ResetSyncTime(g, t);
            (view->*op)();
        } else if (host.WaitBoxExpectsSteps()) {
            host.StepWaitBox("");
        }
    }
    if (host.WaitBoxExpectsSteps())
        host.StepWaitBox("");
    EnableButtons(true);
}

void CSearchControl::OnFirst() { run(&VXSearchView::GoToStart); }
void CSearchControl::OnLast() { run(&VXSearchView::GoToEnd); }
void CSearchControl::OnFastBackward() { run(&VXSearchView::FastBackward); }
void CSearchControl::OnFastForward() { run(&VXSearchView::FastForward); }
void CSearchControl::OnStepBackward() { run(&VXSearchView::StepBackward); }
void CSearchControl::OnStepForward() { run(&VXSearchView::StepForward); }
void CSearchControl::OnPlayBackward() { run(&VXSearchView::PlayBackward); }
void CSearchControl::OnPlay() { run(&VXSearchView::Play); }

// Pausing opens no wait box, so tiles without a picture are simply passed over. The paused views
// still get a fresh common group, like the views restarted by run().
void CSearchControl::OnPause() {
    SearchPanelHost& host = GetSearchPanelHost();
    const std::vector<int> tiles = host.SelectedTiles();
    EnableButtons(false);
    const int g = host.NewSyncGroup();
    for (int t : tiles) {
        if (VXSearchView* view = showingView(t)) {
            view->StopThread();
            view->groupNumber = g;
            host.ResetSyncTime(g, t);
            view->Pause();
        }
    }
    EnableButtons(true);
}

void CSearchControl::OnReopen() {
    SearchPanelHost& host = GetSearchPanelHost();
    EnableButtons(false);
    // Handles the first selected tile that shows a picture and then leaves the loop; a tile
    // without one is skipped and the search goes on.
    for (int t : host.SelectedTiles()) {
        VXSearchView* view = showingView(t);
        if (!view)
            continue;
        view->StopThread();
        view->Pause();
        int source = -1, channel = -1;
        // The view is opened again on the source and channel the host has bound to the tile.
        // Without a valid channel or a binding the tile just stays paused.
        if (view->channel.load() >= 0 && host.TileSearchBinding(t, &source, &channel)) {
            host.SetSearchMode(t);
            view->OpenChannel(source, channel, t, 0);
            view->ShowAndLoadInfo();
        }
        break;
    }
    EnableButtons(true);
}

void CSearchControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
}
