/*
 * Lets the user pick a recorded day on a calendar and a minute on a timeline, and starts, pauses
 * and stops the threads that play it. Opening a channel resets the view; the day list is then
 * asked part by part, and choosing a day asks its record map and, on some devices, its event map
 * the same way. The reply to one part sends the request for the next, and the last one enables Ok
 * and the slider. Replies fill the tables under lock_ on another thread and post their window work
 * to the UI thread. Stopping raises stop_ and wakes the waiters, so a worker has to end before the
 * source or the buffers change.
 */
#include "record/search_view.h"

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QSlider>

#include <cstdio>

#include "link/net_manager.h"
#include "link/vx_net_server.h"
#include "platform/clock.h"
#include "platform/fonts.h"
#include "platform/text.h"
#include "platform/uithread.h"
#include "link/search_panel_host.h"
#include "record/search_request.h"
#include "record/search_view_common.h"
#include "controls/skin_button.h"

using searchview::serverOf;
using searchview::text;

namespace {


// snprintf cuts text that would not fit the 32 bytes instead of overrunning them. Arguments the
// format does not use are ignored, which is why callers with one number pass 0 for b.
std::string format(const char* f, int a, int b, int c = 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

constexpr std::size_t kNoOffset = ~std::size_t(0);

} // namespace

// ---- window ----------------------------------------------------------------------------

SearchViewWindow::SearchViewWindow(VXSearchView& view) : QDialog(nullptr), m_view(view) {
    setObjectName(QString::number(VXSearchView::kDialogId));
    const QFont font = vx::fonts::fromPoints(QStringLiteral("Arial"), 8);
    setFont(font);
    const vx::fonts::BaseUnits base = vx::fonts::baseUnitsOf(font);
    // The timeline's pixels are fixed: the dialog is never narrower or lower than they need.
    setFixedSize(std::max(vx::fonts::dluToPixelsX(154, base), 232), std::max(vx::fonts::dluToPixelsY(189, base), 304));
    setWindowTitle(QString::fromStdString(text("SEARCH")));
    setAutoFillBackground(true);
    QPalette pal = palette();
    // A host that supplies no brush leaves the default window background in place.
    if (const QBrush brush = GetSearchPanelHost().WindowBrush(); brush.style() != Qt::NoBrush)
        pal.setBrush(QPalette::Window, brush);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    const std::string folder = GetSearchPanelHost().InstallDir() + "Resource\\Orvanta\\Search\\";
    // Day buttons get a checked text colour as well, because fillCalendar puts the slots without
    // recordings into the checked state.
    auto skin = [&](SkinButton* b, int id, bool day) {
        b->setObjectName(QString::number(id));
        if (day) {
            b->LoadImageFiles(folder, "ButtonDay2.bmp", "ButtonDay3.bmp", "ButtonDay1.bmp", "ButtonDay1.bmp",
                              "ButtonDay4.bmp");
            b->SetTextColor(0x000000);
            b->SetCheckedTextColor(0x000000);
        } else {
            b->LoadImageFiles(folder, "Button01.bmp", "Button02.bmp", "Button01.bmp", "Button02.bmp");
            b->SetTextColor(0xFFFFFF);
        }
        b->SetDrawCaption(true);
    };
    auto* prev = new SkinButton(this);
    auto* next = new SkinButton(this);
    for (SkinButton* b : {prev, next}) {
        b->setObjectName(QString::number(b == prev ? VXSearchView::kPrevMonth : VXSearchView::kNextMonth));
        b->LoadImageFiles(folder, "ButtonDay2.bmp", "ButtonDay3.bmp", "ButtonDay3.bmp", "ButtonDay1.bmp");
        b->SetDrawCaption(true);
        b->SetTextColor(0x000000);
    }
    prev->setText(QStringLiteral("<<"));
    next->setText(QStringLiteral(">>"));
    prev->setGeometry(10, 8, 30, 20);
    next->setGeometry(190, 8, 30, 20);
    QObject::connect(prev, &QAbstractButton::clicked, this, [this] { m_view.OnPrevMonth(); });
    QObject::connect(next, &QAbstractButton::clicked, this, [this] { m_view.OnNextMonth(); });

    m_month = new QLabel(QStringLiteral("0000 - 00"), this);
    m_month->setObjectName(QString::number(VXSearchView::kMonthText));
    m_month->setAlignment(Qt::AlignCenter);
    m_month->setGeometry(44, 8, 142, 20);

    for (int s = 0; s < searchview::kCalendarSlots; ++s) {
        auto* b = new SkinButton(this);
        skin(b, VXSearchView::DayButtonId(s), true);
        // Seven columns, filled row by row: slot 9 is column 2 of row 1, so it lies at x 11 + 60 =
        // 71 and y 34 + 24 = 58.
        b->setGeometry(11 + (s % 7) * 30, 34 + (s / 7) * 24, 28, 22);
        QObject::connect(b, &QAbstractButton::clicked, this, [this, s] { m_view.OnDayButton(s); });
        m_days[std::size_t(s)] = b;
    }

    m_combo = new QComboBox(this);
    m_combo->setObjectName(QString::number(VXSearchView::kCombo));
    m_combo->setGeometry(11, 184, 100, 22);
    QObject::connect(m_combo, &QComboBox::currentIndexChanged, this, [this] { m_view.OnComboChanged(); });

    m_time = new QLabel(QStringLiteral("00:00:00"), this);
    m_time->setObjectName(QString::number(VXSearchView::kTimeText));
    m_time->setAlignment(Qt::AlignCenter);
    m_time->setGeometry(120, 184, 100, 22);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QString::number(VXSearchView::kSlider));
    // One slider step is one minute of the day; 1440 is 24:00.
    m_slider->setRange(0, 1440);
    m_slider->setGeometry(68, 214, 160, 24);
    m_slider->setEnabled(false);
    // No slider signal may fire while this constructor runs: OnSliderMoved calls Window(), and
    // window_ is not set until the constructor has returned, so a second dialog would be built.
    QObject::connect(m_slider, &QSlider::valueChanged, this, [this] { m_view.OnSliderMoved(); });

    m_ok = new SkinButton(this);
    skin(m_ok, VXSearchView::kOk, false);
    m_ok->setText(QString::fromStdString(text("OK")));
    m_ok->setGeometry(40, 270, 70, 24);
    m_ok->setEnabled(false);
    m_close = new SkinButton(this);
    skin(m_close, VXSearchView::kClose, false);
    m_close->setText(QString::fromStdString(text("CANCEL")));
    m_close->setGeometry(122, 270, 70, 24);
    QObject::connect(m_close, &QAbstractButton::clicked, this, [this] { m_view.OnBnClickedClose(); });
    QObject::connect(m_ok, &QAbstractButton::clicked, this, [this] { m_view.OnBnClickedOk(); });
}

void SearchViewWindow::paintEvent(QPaintEvent* e) {
    QDialog::paintEvent(e);
    QPainter p(this);
    m_view.DrawTimeline(p);
}

// Escape and the title bar's close are "Close".
void SearchViewWindow::reject() { m_view.OnBnClickedClose(); }

// ---- view ------------------------------------------------------------------------------

int VXSearchView::DayButtonId(int slot) {
    // The ids form three separate runs: slots 0-12 are 1036-1048, slots 13-34 are 1050-1071 and
    // slots 35-41 are 1093-1099. Code that goes from an id back to a slot has to respect the gaps.
    if (slot < 13)
        return 1036 + slot;
    if (slot < 35)
        return 1050 + slot - 13;
    return 1093 + slot - 35;
}

VXSearchView::VXSearchView() = default;

// Open, nothing asked, the calendar on today and no day chosen.
void VXSearchView::openAtToday() {
    active = 1;
    pendingRequest_ = -1;
    vx::SYSTEMTIME now{};
    vx::GetLocalTime(&now);
    year_ = now.wYear;
    month_ = now.wMonth;
    day_ = now.wDay;
    // Month 0 matches no calendar month, so fillCalendar marks no day until one is selected.
    selYear_ = selMonth_ = selDay_ = 0;
}

// Both stop flags go up before the first join, and the waiters are woken so that they notice. The
// window is deleted last because the workers post to it; as a widget it has to be destroyed on the
// UI thread.
VXSearchView::~VXSearchView() {
    stop_ = 1;
    audioStop_ = 1;
    notifyStates();
    if (worker_.joinable())
        worker_.join();
    if (audioWorker_.joinable())
        audioWorker_.join();
    delete window_.load();
}

void VXSearchView::Init(int viewIndex) {
    viewIndex_ = viewIndex;
    shared_ = viewIndex == kSharedView ? 1 : 0;
    // Rows 0 to 24, so an hour of 24, as in the end time 240000, still has a row.
    minutes_.assign(25, {});
    source = -1;
}

// Creates a widget on first use and therefore belongs to the UI thread. Code that may run
// elsewhere loads window_ and copes with null. The pointer is stored after construction, so
// another thread cannot see a half-built dialog.
SearchViewWindow* VXSearchView::Window() {
    if (!window_) {
        auto* w = new SearchViewWindow(*this);
        w->hide();
        window_ = w;
    }
    return window_;
}

// The number of parts a search walks through, which is also the number of wait box steps. A folder
// source (-999) has one, a device of class 2 one for each camera but at least one, and anything
// else, a lost connection included, four.
int VXSearchView::parts() const {
    if (source == -999)
        return 1;
    VXNetServer* s = serverOf(source);
    if (s && s->GetDeviceClass() == 2)
        return std::max(1, s->GetCameraCount());
    return 4;
}

// The day's tables and what was shown from them; under lock_.
void VXSearchView::clearDayTables() {
    hasRecordings_.fill(0);
    for (auto& row : timeline_)
        row.fill(0);
    minutes_.assign(25, {});
    // Negative values mean that no minute is loaded; Loaded() tests lastHour_ for this.
    lastHour_ = lastMinute_ = -1;
    firstOffset_ = lastOffset_ = 0;
    entries_.clear();
    keys_.clear();
    head1At_ = 0;
    head1Loaded_ = false;
    loadedKey_ = -1;
    shown_.clear();
}

void VXSearchView::OpenChannel(int peer, int ch, int view, int pane) {
    VXNetServer* server = serverOf(peer);
    if (!server)
        return;
    // The old worker uses the source, channel and tables that are replaced below. It is stopped
    // before lock_ is taken, since it may need that lock to finish.
    StopThread();
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        frameBuffer_.assign(kFrameBuffer, 0);
        keyStep_ = 1;
        pacing_ = 0;
        pane_ = pane;
        // Channels from 16 up are IP cameras: channel 16 is listed as IP_01 and draws timeline row
        // 0.
        ipCamera_ = ch > 15;
        audioBusy_ = 0;
        audioState = 0;
        groupNumber = -1;
        remote_ = 1;
        direction_ = 0;
        source = peer;
        channel = ch;
        tile = view;
        // A fresh assembly throws away whatever had arrived of a reply for the previous channel.
        search_ = dvr::ReplyAssembly(kReceiveCap, kCounted);
        searchSeen_.clear();
        audioBuffer_.assign(kAudioBuffer, 0);
        days_.clear();
        clearDayTables();
        timeList_.clear();
        recIndex_ = {};
        segment_ = -1;
        pushed_.clear();
        currentTime_ = "000000";
        format_ = server->GetDeviceClass();
        deviceCode_ = server->GetModelCode();
        channelMask_ = server->GetLiveMask();
        searchKind_ = 0;
        searchPart_ = 0;
    }
    openAtToday();
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        dateText_.clear();
    }
    SearchViewWindow* w = Window();
    fillCombo(server->GetCameraCount());
    clearMarks();
    fillCalendar();
    w->OkButton()->setEnabled(false);
    w->Slider()->setEnabled(false);
    w->update();
}

// Lists up to 16 cameras and, for an IP channel, one more entry: channel 17 on a 16-camera
// recorder gives Cam01 to Cam16 and then IP_02, selected. A channel beyond the list selects
// nothing, and DrawnRow then falls back to the channel itself.
void VXSearchView::fillCombo(int cameras) {
    QComboBox* c = Window()->Combo();
    // Clearing and refilling would otherwise emit index changes and call OnComboChanged for
    // half-filled lists.
    const QSignalBlocker quiet(c);
    c->clear();
    for (int i = 1; i <= cameras && i <= 16; ++i)
        c->addItem(QString::fromStdString(format("Cam%02d", i, 0)));
    const int ch = channel;
    if (ch > 15) {
        c->addItem(QString::fromStdString(format("IP_%02d", ch - 15, 0)));
        c->setCurrentIndex(c->count() - 1);
    } else {
        c->setCurrentIndex(ch < c->count() ? ch : -1);
    }
}

void VXSearchView::clearMarks() {
    for (int s = 0; s < searchview::kCalendarSlots; ++s)
        Window()->DayButton(s)->SetMark(false);
}

// Works on a copy of the day list, so lock_ is not held while the buttons change. A slot without
// recordings loses its number and is disabled.
void VXSearchView::fillCalendar() {
    SearchViewWindow* w = Window();
    w->MonthText()->setText(QString::fromStdString(format("%d - %02d", year_, month_)));
    const auto cells = searchview::CalendarDays(year_, month_);
    std::vector<std::string> days = DayList();
    const std::string ym = format("%04d%02d", year_, month_);
    for (int s = 0; s < searchview::kCalendarSlots; ++s) {
        SkinButton* b = w->DayButton(s);
        const int d = cells[std::size_t(s)];
        // Days are compared as YYYYMMDD text: 7 March 2024 is searched as 20240307. Cells outside
        // the month hold no positive day and never match.
        const bool found = d > 0 && std::find(days.begin(), days.end(), ym + format("%02d", d, 0)) != days.end();
        b->setText(found ? QString::number(d) : QString());
        b->setEnabled(found);
        b->SetCheck(found ? 0 : 1);
        // Year, month and day must all agree, so the mark disappears while another month is shown
        // and returns with its own.
        b->SetMark(found && selYear_ == year_ && selMonth_ == month_ && d == selDay_);
        b->Redraw();
    }
}

// Made for steps of one month, as it carries a single year: January 2024 minus one becomes month
// 0, then December 2023.
void VXSearchView::changeMonth(int delta) {
    clearMarks();
    month_ += delta;
    if (month_ < 1) {
        month_ = 12;
        --year_;
    } else if (month_ > 12) {
        month_ = 1;
        ++year_;
    }
    fillCalendar();
}

void VXSearchView::OnPrevMonth() { changeMonth(-1); }
void VXSearchView::OnNextMonth() { changeMonth(1); }

void VXSearchView::OnDayButton(int slot) {
    SearchViewWindow* w = Window();
    // The caption is the source of the day number. An empty slot converts to 0 and leaves the
    // current selection untouched.
    const int d = w->DayButton(slot)->text().toInt();
    if (d <= 0)
        return;
    selYear_ = year_;
    selMonth_ = month_;
    selDay_ = d;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        // Set under the lock because the reply thread reads dateText_ when it asks for the
        // following parts.
        dateText_ = format("%04d%02d%02d", year_, month_, d);
    }
    for (int s = 0; s < searchview::kCalendarSlots; ++s) {
        w->DayButton(s)->SetMark(s == slot);
        w->DayButton(s)->Redraw();
    }
    LoadDay(d);
}

// The day asked is the one in dateText_, so that has to be set before the call. Ok and the slider
// stay disabled until the last map of the day has arrived.
void VXSearchView::LoadDay(int) {
    clearTimeline();
    Window()->OkButton()->setEnabled(false);
    Window()->Slider()->setEnabled(false);
    redraw();
    if (!serverOf(source))
        return;
    // Opened before the request goes out, because the replies step it from another thread and
    // could come before this call returns.
    GetSearchPanelHost().StartWaitBox(parts(), text("INFO_LOAD"), 0, 1);
    sendSearch(12, 0, dateText_);
}

// Empties just the two tables filled from the day's maps. The minute table, the loaded entries and
// the cursor bounds stay; clearDayTables resets those too.
void VXSearchView::clearTimeline() {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    for (auto& row : timeline_)
        row.fill(0);
    hasRecordings_.fill(0);
}

void VXSearchView::ShowAndLoadInfo() {
    SearchViewWindow* w = Window();
    w->show();
    w->raise();
    if (!serverOf(source))
        return;
    GetSearchPanelHost().StartWaitBox(parts(), text("INFO_LOAD"), 0, 0);
    // Starts the day-list chain at part 0; onSearchReply sends the requests for the remaining
    // parts.
    sendSearch(9, 0, "0");
}

bool VXSearchView::sendSearch(int kind, int part, const std::string& date) {
    SearchRequest r;
    r.kind = std::uint8_t(kind);
    r.date = date.empty() ? "0" : date;
    r.time = "0";
    r.part = part;
    r.argument = part;
    r.requester = viewIndex_;
    r.peerIndex = source;
    {
        // The reply thread gets here with lock_ already held when it asks for the next part, which
        // works because the mutex is recursive.
        std::lock_guard<std::recursive_mutex> lk(lock_);
        // OnSearchData compares replies with this kind and part. They are set, and the assembly
        // emptied, before sending; an answer that came faster would otherwise be dropped or mixed
        // with old fragments.
        searchKind_ = kind;
        searchPart_ = part;
        search_.Reset();
        searchSeen_.clear();
    }
    pendingRequest_ = part;
    if (SendSearchRequest(r) < 0) {
        // Nothing was sent, so no reply is awaited and map fragments are ignored again.
        pendingRequest_ = -1;
        return false;
    }
    return true;
}

// ---- replies (socket-engine thread) ----------------------------------------------------

void VXSearchView::OnSearchData(const std::uint8_t* packet, int length, const std::uint8_t*) {
    dvr::ReplyFragment f;
    if (!packet || length <= 0 || !dvr::ReadSearchFragment(packet, std::size_t(length), &f))
        return;
    // A view other than the shared one takes replies only while its search flag is set, which
    // OnBnClickedClose clears.
    if (!shared_) {
        const SearchFlagTable* flags = GetRecordWindows().searchFlags.load();
        if (!flags || !flags->GetSearchMode(viewIndex_))
            return;
    }
    // Kinds 13 and 14 are matched by channel. The others must name this view as requester, except
    // kind 17 and replies for part 18, which pass whoever asked.
    if (f.kind == 13 || f.kind == 14) {
        if (f.channel != channel.load())
            return;
    } else if (f.kind != 17 && f.requester != viewIndex_ && f.part != 18) {
        return;
    }
    std::unique_lock<std::recursive_mutex> lk(lock_);
    // Index replies count only while a read is waiting for them; a nonzero pendingSize_ says so,
    // and the first complete answer resets it.
    if ((f.kind == 18 || f.kind == 19) && (searchKind_ != f.kind || int(f.part) != searchPart_ || pendingSize_ == 0))
        return;
    const bool map = f.kind == 9 || f.kind == 11 || f.kind == 12;
    // A cancelled request, or a part that is not the one asked, is not ours to show.
    if (map && (pendingRequest_ == -1 || f.kind != searchKind_ || int(f.part) != searchPart_))
        return;
    if (f.status == 0) {
        // The assembly completes by counting bytes, so a repeated fragment has to be kept from it:
        // 1400 bytes counted twice would pass for a 2800-byte reply with half of it absent.
        if (std::find(searchSeen_.begin(), searchSeen_.end(), f.offset) != searchSeen_.end())
            return;   // this fragment came already
        searchSeen_.push_back(f.offset);
    }
    const dvr::ReplyAssembly::Result r = search_.Add(f);
    if (r == dvr::ReplyAssembly::kComplete || r == dvr::ReplyAssembly::kStatus)
        searchSeen_.clear();
    if (r != dvr::ReplyAssembly::kComplete && r != dvr::ReplyAssembly::kStatus)
        return;
    // A status reply goes on as an empty payload. The chain then still steps the wait box and asks
    // the next part, so one part without data does not stall the rest.
    const std::size_t n = r == dvr::ReplyAssembly::kStatus ? 0 : search_.Length();
    onSearchReply(f, search_.Data(), n);
}

// Runs on the reply thread with lock_ held by OnSearchData, so the tables can be changed directly.
// Anything that touches the window goes through postUi.
void VXSearchView::onSearchReply(const dvr::ReplyFragment& f, const std::uint8_t* payload, std::size_t length) {
    const int part = int(f.part);
    // With four parts the requests run 0, 1, 2, 3, and the reply for part 3 is the last because 3
    // + 1 >= 4.
    const bool last = part + 1 >= parts();
    switch (f.kind) {
    case 9:
        searchview::ParseDayList(payload, length, days_);
        stepWaitBox("");
        if (!last) {
            sendSearch(9, part + 1, "0");
            return;
        }
        pendingRequest_ = -1;
        postUi([this] {
            const std::string latest = searchview::LatestDay(DayList());
            // "00000000" means that the list is empty, and the calendar stays on its month.
            // Otherwise 20240307 turns it to March 2024 and marks the 7th. The day is not loaded
            // by this: dateText_ is set when a day button is clicked.
            if (latest != "00000000") {
                year_ = std::stoi(latest.substr(0, 4));
                month_ = std::stoi(latest.substr(4, 2));
                selYear_ = year_;
                selMonth_ = month_;
                selDay_ = std::stoi(latest.substr(6, 2));
            }
            clearMarks();
            fillCalendar();
            redraw();
        });
        return;
    case 12:
        searchview::FillRecordMap(payload, length, channelMask_, timeline_, hasRecordings_);
        stepWaitBox("");
        redraw();
        if (!last) {
            sendSearch(12, part + 1, dateText_);
            return;
        }
        // Devices with these two codes are not asked for an event map; the record map alone makes
        // the day playable.
        if (deviceCode_ == 20 || deviceCode_ == 21)
            break;
        // The event map has a wait box of its own, opened before its first request.
        pendingRequest_ = -1;
        // The date is copied now and compared when the posted call runs. If the user has chosen
        // another day or closed the view by then, this chain ends here instead of mixing its event
        // map into the other day.
        postUi([this, date = dateText_] {
            if (source < 0 || date != SelectedDate())
                return;
            GetSearchPanelHost().StartWaitBox(parts(), text("INFO_LOAD"), 0, 1);
            sendSearch(11, 0, date);
        });
        return;
    case 11:
        searchview::FillEventMap(payload, length, channelMask_, timeline_);
        stepWaitBox("");
        redraw();
        if (!last) {
            sendSearch(11, part + 1, dateText_);
            return;
        }
        break;
    case 10:
    case 13:
    case 14:
        onRecordFileReply(f, payload, length);
        return;
    case 18:
    case 19:
        if (pendingSize_ == 0)
            return;
        // The bytes are stored before the state. The release store pairs with the acquire load in
        // waitState, so a worker that sees 1 or 2 also sees the complete reply.
        indexReply_.assign(payload, payload + length);
        pendingSize_ = 0;
        indexState_.store(f.status == 0 ? 1 : 2, std::memory_order_release);
        notifyStates();
        return;
    default:
        return;
    }
    // The day's maps are in: the day can be played.
    pendingRequest_ = -1;
    // Reached by break, from the last event map or, for device codes 20 and 21, the last record
    // map. The view may be closed before the posted call runs, hence the test of source.
    postUi([this] {
        if (source < 0)
            return;
        Window()->OkButton()->setEnabled(true);
        Window()->Slider()->setEnabled(true);
    });
}

void VXSearchView::stepWaitBox(const std::string& t) {
    GetSearchPanelHost().StepWaitBox(t);
}

// Widgets may be touched on the UI thread alone, so the repaint is posted even when the caller is
// already there.
void VXSearchView::redraw() {
    postUi([this] { window_.load()->update(); });
}

void VXSearchView::postUi(std::function<void()> fn) {
    if (SearchViewWindow* w = window_.load())
        vx::ui::postTo(w, std::move(fn));
}

// ---- timeline --------------------------------------------------------------------------

int VXSearchView::DrawnRow() const {
    // For an ordinary channel the combo's choice wins, so another camera's timeline can be looked
    // at while channel stays as it was. Without a window or a selection the row is the channel's
    // own.
    if (ipCamera_)
        return channel - 16;
    SearchViewWindow* w = window_.load();
    const int sel = w ? w->Combo()->currentIndex() : -1;
    return sel >= 0 ? sel : channel.load();
}

void VXSearchView::OnComboChanged() {
    if (SearchViewWindow* w = window_.load())
        w->update();
}

void VXSearchView::OnSliderMoved() {
    const int p = Window()->Slider()->value();
    // Position 754 reads 12:34:00, from 754 / 60 = 12 and 754 % 60 = 34.
    Window()->TimeText()->setText(QString::fromStdString(format("%02d:%02d:00", p / 60, p % 60)));
    Window()->update();
}

void VXSearchView::DrawTimeline(QPainter& p) {
    const int position = Window()->Slider()->value();
    const int row = DrawnRow();
    // Stays an empty row when DrawnRow gives a number outside the table, so the timeline is still
    // drawn, without recordings.
    searchview::TimelineRow values{};
    if (row >= 0 && row < searchview::kChannels)
        values = TimelineOf(row);
    const auto cols = searchview::TimelineColumns(values, position);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (std::size_t i = 0; i < cols.size(); ++i) {
        p.setPen(QPen(QColor::fromRgb(cols[i]), 1));
        const int x = searchview::kTimelineLeft + int(i);
        // drawLine includes its end point, so the line stops one pixel above the bottom edge.
        p.drawLine(x, searchview::kTimelineTop, x, searchview::kTimelineBottom - 1);
    }
}

// ---- state read by others --------------------------------------------------------------

std::string VXSearchView::SelectedDate() const {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return dateText_;
}

// Returns a copy made under the lock, as the neighbouring getters do; a reference could change
// under the reader when a reply comes in.
std::vector<std::string> VXSearchView::DayList() const {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return days_;
}

searchview::TimelineRow VXSearchView::TimelineOf(int row) const {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return row >= 0 && row < searchview::kChannels ? timeline_[std::size_t(row)] : searchview::TimelineRow{};
}

int VXSearchView::HasRecordings(int c) const {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return c >= 0 && c < searchview::kChannels ? hasRecordings_[std::size_t(c)] : 0;
}

std::size_t VXSearchView::FrameBufferSize() const {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return frameBuffer_.size();
}

std::string VXSearchView::GetCurrentTime() const {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return currentTime_;
}


// ---- transport -------------------------------------------------------------------------

namespace {
// Refused: a showing wait box is closed, nothing else changes.
bool refuse(bool refused) {
    if (refused)
        if (SearchPanelHost& host = GetSearchPanelHost(); host.WaitBoxShown())
            host.StepWaitBox("");
    return refused;
}
} // namespace

void VXSearchView::Play() {
    if (refuse(playState == kAtEnd))
        return;
    if (shared_) {
        startThread(kForward, 1, &VXSearchView::sharedAudioThread);
        return;
    }
    startThread(kForward, 1, &VXSearchView::playThread);
    // A folder source's audio follows the play.
    if (source == -999 && audioState == 2 && audioBusy_ == 0)
        StartAudio();
}

void VXSearchView::PlayBackward() {
    if (refuse(playState == kAtStart))
        return;
    startThread(kBackward, -1, &VXSearchView::playThread);
}

void VXSearchView::FastForward() {
    if (refuse(playState == kAtEnd))
        return;
    // The direction argument carries a step size as well as a sign: 5 when remote_ is set and 3
    // otherwise, with FastBackward using the same sizes negated.
    startThread(kFastForward, remote_ ? 5 : 3, &VXSearchView::playThread);
}

void VXSearchView::FastBackward() {
    if (refuse(playState == kAtStart))
        return;
    startThread(kFastBackward, remote_ ? -5 : -3, &VXSearchView::playThread);
}

void VXSearchView::StepForward() {
    if (refuse(playState == kAtEnd))
        return;
    startThread(kStepForward, 1, &VXSearchView::stepThread);
}

void VXSearchView::StepBackward() {
    if (refuse(playState == kAtStart))
        return;
    startThread(kStepBackward, -1, &VXSearchView::stepThread);
}

void VXSearchView::GoToStart() {
    if (refuse(playState == kAtStart))
        return;
    // The worker is stopped before the mode is set, so the two do not compete for playState. While
    // kAtStart stands, the backward calls are refused.
    StopThread();
    playState = kAtStart;
    direction_ = 0;
    SeekToTime("000000");
}

void VXSearchView::GoToEnd() {
    if (refuse(playState == kAtEnd))
        return;
    StopThread();
    playState = kAtEnd;
    direction_ = 0;
    // 240000 is the end of the day, one second after 235959.
    SeekToTime("240000");
}

void VXSearchView::Pause() {
    const int m = playState;
    // Pausing at either end is refused so that the end mode survives; replacing it with kPaused
    // would let playback run on past that end.
    if (refuse(m == kAtStart || m == kAtEnd))
        return;
    StopThread();
    playState = kPaused;
    direction_ = 0;
}

// Waits until the state leaves 0: 1 gives true, another value false. The state is tested before
// the stop flag, so an answer that has already arrived still counts. The 10 ms limit is needed
// because nothing here signals waitCv_ when the host starts closing.
bool VXSearchView::waitState(const std::atomic<int>& state) {
    std::unique_lock<std::mutex> lk(waitLock_);
    for (;;) {
        const int s = state.load(std::memory_order_acquire);
        if (s != 0)
            return s == 1;
        if (stop_.load())
            return false;
        if (GetSearchPanelHost().IsClosing())
            return false;
        waitCv_.wait_for(lk, std::chrono::milliseconds(10));
    }
}

// Taking the lock for a moment closes a gap: a waiter holds it from its test of the state until it
// sleeps, so the notification cannot fall between the two and be lost.
void VXSearchView::notifyStates() {
    { std::lock_guard<std::mutex> lk(waitLock_); }
    waitCv_.notify_all();
}

void VXSearchView::StopThread() {
    // The flag comes before the wake-up, so a woken waiter finds it set. It is still 1 when this
    // method returns.
    stop_ = 1;
    notifyStates();
    if (worker_.joinable()) {
        // Every wait of the worker ends on the stop flag; a worker that still
        // runs after this long is logged and joined by the next stop.
        if (vx::PumpUntil([this] { return playing.load() == 0; }, 2000, 10))
            worker_.join();
        else if (VXNetServer* s = serverOf(source))
            s->LogLine("Search view %d: play thread still running", viewIndex_);
        vx::Sleep(50);
    }
    pacing_ = 0;
    // A pane's recorded audio ends with its picture.
    if (pane_ && !shared_ && remote_)
        stopSharedFor(channel);
}

void VXSearchView::EndPlay() { playPosition = -1; }

void VXSearchView::Halt() {
    if (audioState == 2) {
        // Moving from 2 to 1 withdraws the play state of the audio; the wait then lasts until its
        // busy flag drops or the host closes. No thread is joined here, unlike in StopThread.
        audioState = 1;
        vx::PumpUntil([this] {
            return audioBusy_.load() == 0 || GetSearchPanelHost().IsClosing();
        });
    }
    EndPlay();
}

// ---- close -----------------------------------------------------------------------------

void VXSearchView::CancelRequest() {
    // Comes before the clearing, so that map fragments arriving later are ignored and do not
    // refill the empty timeline.
    pendingRequest_ = -1;
    clearTimeline();
    redraw();
}

void VXSearchView::OnBnClickedClose() {
    SearchViewWindow* w = window_.load();
    if (w)
        w->OkButton()->setEnabled(false);
    SearchPanelHost& host = GetSearchPanelHost();
    if (viewIndex_ >= 0 && viewIndex_ < kTileSearchViews)
        host.SetSearchFlag(viewIndex_, 0);
    // The tile returns to live pictures. Its record is reset before the stream restarts, and
    // waitKeyFrame is set because decoding can begin only at a key frame.
    if (CameoInfo* c = viewIndex_ < 64 ? host.TileRecord(viewIndex_) : nullptr; c && c->inUse) {
        c->playbackMode = 0;
        c->searchView = 0;
        c->stopped = 0;
        c->waitKeyFrame = 1;
        if (VXNetServer* s = serverOf(c->connection))
            s->StartChannelStream(c->camera, c->liveFrameRate, 0);
        if (w)
            w->hide();
    }
    closeView();
}

void VXSearchView::closeView() {
    const bool wasRemote = remote_ != 0;
    // Set before the threads are stopped: calls already posted to the UI thread test for a
    // negative source and then do nothing.
    source = -1;
    pendingRequest_ = -1;
    pictureShown_ = 0;
    direction_ = 0;
    StopThread();
    audioStop_ = 1;
    if (audioWorker_.joinable())
        audioWorker_.join();
    // The file and the buffers go after the threads that may be using them.
    recordData_.Close();
    if (SearchViewWindow* w = window_.load()) {
        w->hide();
        const QSignalBlocker quiet(w->Combo());
        w->Combo()->clear();
        clearMarks();
    }
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        search_ = dvr::ReplyAssembly(kReceiveCap, kCounted);
        searchSeen_.clear();
        // Swapping with an empty vector gives the memory back, about 1.5 MB for the frame buffer;
        // clear() would keep the capacity for as long as the view exists.
        std::vector<std::uint8_t>().swap(frameBuffer_);
        std::vector<std::uint8_t>().swap(audioBuffer_);
        days_.clear();
    }
    if (wasRemote)
        CancelRequest();
    // Reset this late because StopThread also reads it, to decide whether the channel's recorded
    // audio has to end.
    remote_ = 0;
    active = 0;
}
