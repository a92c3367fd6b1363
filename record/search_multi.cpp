/*
 * Lets the operator pick a recorder's day, hour and minute, and starts playback there.
 * OpenForDvr() resets the state and asks for the list of days; a day button then asks for that
 * day's maps, and the replies fill m_tables, from which Paint() draws. Native replies arrive on
 * the socket-engine thread, where onReply() sends the next request and hands window work to the UI
 * thread through post(). A web-CGI recorder answers through ParseDayList() and ShowHttpDayMap()
 * instead. m_lock guards the shared state, m_phase tells which reply is awaited, and m_generation
 * voids work left from an earlier opening.
 */
#include "record/search_multi.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSlider>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controls/skin_button.h"
#include "link/net_manager.h"
#include "link/search_panel_host.h"
#include "link/vx_net_server.h"
#include "live/live_draw.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "platform/fonts.h"
#include "platform/uithread.h"
#include "record/search_request.h"
#include "record/search_view.h"
#include "record/search_view_model.h"
#include "site/vx_item_dvr.h"

namespace multisearch {

namespace {
// The recorder's numbers are read byte by byte, low byte first, so neither alignment nor the
// machine's byte order matters: bytes 34 12 give 0x1234.
unsigned u16(const std::uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
std::uint32_t u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint64_t u64(const std::uint8_t* p) { return u32(p) | std::uint64_t(u32(p + 4)) << 32; }

// Marks minute t (0-2,879) of a channel with value, and its hour and minute.
void mark(Tables& t, int channel, int minute, std::uint8_t value) {
    // The record table keeps both days apart, while the hour map folds them onto one: minute 1,530
    // is entry 1,530 of the record table but hour 25 % 24 = 1, minute 30 of the map. A later mark
    // replaces an earlier one, so events (2) must be filled in after recordings (1) to show.
    t.record[std::size_t(channel)][std::size_t(minute)] = value;
    t.channelFlags[std::size_t(channel)] = 1;
    const int hour = minute / 60 % kHours;
    t.hourMap[std::size_t(channel)][std::size_t(hour)][std::size_t(minute % 60)] = value;
    t.hourFlags[std::size_t(hour)] = true;
}

} // namespace

int DaysInMonth(int year, int month) { return searchview::DaysInMonth(year, month); }

// Weekday of the month's first day, 0 for Sunday. The formula gives 1 January, and the loop adds
// the lengths of the months before. For March 2024: 2024 + 505 - 20 + 5 = 2514, which is 1
// (Monday) modulo 7; adding 31 and 29 days gives 5, a Friday.
int FirstWeekday(int year, int month) {
    const int y = year - 1;
    int w = (year + y / 4 - y / 100 + y / 400) % 7;
    for (int m = 1; m < month && m <= 12; ++m)
        w = (w + DaysInMonth(year, m)) % 7;
    return w;
}

// Maps each slot of the seven-column calendar to its day number, with 0 for an empty slot. March
// 2024 starts in slot 5, so its day 31 lands in slot 35, the first of the sixth row.
std::array<int, kCalendarSlots> CalendarDays(int year, int month) {
    std::array<int, kCalendarSlots> out{};
    const int first = FirstWeekday(year, month), n = DaysInMonth(year, month);
    for (int d = 1; d <= n && first + d - 1 < kCalendarSlots; ++d)
        out[std::size_t(first + d - 1)] = d;
    return out;
}

void MergeDayList(const char* text, std::size_t length, std::vector<std::string>& days) {
    if (!text)
        return;
    // The list ends at the first zero byte or at length, whichever comes first, so the text needs
    // no terminator.
    const std::size_t n = ::strnlen(text, length);
    searchview::ParseDayList(reinterpret_cast<const std::uint8_t*>(text), n, days);
}

// Empties what belongs to one day. channelFlags, firstTime and lastTime are left as they are; the
// flags are cleared when the dialog opens.
void Tables::ClearDay() {
    for (auto& r : record)
        r.fill(0);
    for (auto& c : hourMap)
        for (auto& h : c)
            h.fill(0);
    hourFlags.fill(false);
}

bool Tables::Any(int hour, int minute) const {
    // Out-of-range input counts as nothing recorded, so FirstMinute() returns -1 for a bad hour
    // and callers need no check of their own.
    if (hour < 0 || hour >= kHours || minute < 0 || minute > 59)
        return false;
    for (const auto& c : hourMap)
        if (c[std::size_t(hour)][std::size_t(minute)])
            return true;
    return false;
}

int Tables::FirstMinute(int hour) const {
    for (int m = 0; m < 60; ++m)
        if (Any(hour, m))
            return m;
    return -1;
}

int Tables::FirstHour() const {
    for (int h = 0; h < kHours; ++h)
        if (hourFlags[std::size_t(h)])
            return h;
    return -1;
}

bool FillRecordMap(const std::uint8_t* data, std::size_t length, int firmware, std::uint16_t mask, Tables& t) {
    // From firmware 319 on there is one 16-bit word per minute, before that one per three minutes.
    // The two-day table thus needs 5,760 bytes or 1,920, and a shorter reply is refused before
    // anything is marked.
    const bool perMinute = firmware >= 319;
    const std::size_t words = perMinute ? kMinutes : kMinutes / 3;
    if (!data || length < 2 * words)
        return false;
    for (std::size_t w = 0; w < words; ++w) {
        const unsigned bits = u16(data + 2 * w);
        if (!bits)
            continue;
        // In the three-minute form one word fills three entries: word 100 marks minutes 300, 301
        // and 302.
        searchview::EachChannel(bits, mask, [&](int c) {
            if (perMinute)
                mark(t, c, int(w), 1);
            else
                for (int k = 0; k < 3; ++k)
                    mark(t, c, int(3 * w) + k, 1);
        });
    }
    return true;
}

bool FillEventMap(const std::uint8_t* data, std::size_t length, std::uint16_t mask, Tables& t) {
    if (!data || length < 96)
        return false;
    const searchview::EventLayout l = searchview::EventLayoutOf(data, length);
    if (length < l.head)
        return false;
    // The loop takes whole records; a partial one at the end is ignored.
    for (std::size_t at = l.head; at + l.record <= length; at += l.record) {
        const std::uint8_t* r = data + at;
        if (r[0] > 23 || r[1] > 59)
            continue;   // no minute of the day
        // A 1 in the fourth byte moves the event to the second day: 01:30 becomes 90 + 1,440 =
        // 1,530. mark() folds that back to hour 1, minute 30 in the hour map.
        const int minute = 60 * r[0] + r[1] + (r[3] == 1 ? kDayMinutes : 0);
        for (int m = 0; m < l.maskCount; ++m)
            searchview::EachChannel(u16(r + l.masks[std::size_t(m)]), mask, [&](int c) { mark(t, c, minute, 2); });
    }
    return true;
}

// Reads fixed offsets up to the end of the second bit table and gets no length, so the caller must
// pass a whole head; onReply() checks for kHeadBytes first. Both tables hold one 64-bit word per
// hour with bit m for minute m.
void FillIndexHead(const std::uint8_t* head, int channel, Tables& t) {
    if (!head || channel < 0 || channel >= kChannels)
        return;
    const std::int64_t first = std::int32_t(u32(head + 8));
    for (int h = 0; h < kHours; ++h) {
        const std::uint64_t present = u64(head + 24 + 8 * h), marked = u64(head + 224 + 8 * h);
        for (int m = 0; m < 60; ++m) {
            // A minute counts if its present bit is set and its computed position is not below the
            // number at byte 8. For 01:00 the position is 512 + 960 * 60 = 58,112.
            const std::int64_t slot = 512 + 960 * std::int64_t(60 * h + m);
            if (!(present >> m & 1u) || slot < first)
                continue;
            // The record table holds one entry per minute for every firmware.
            const int minute = 60 * h + m;
            // A present minute becomes 1 if the record table already knows it, and 2 if its second
            // bit is set, known or not. With neither, it is passed over, so the record map must
            // have been loaded before the heads.
            std::uint8_t value = t.record[std::size_t(channel)][std::size_t(minute)] ? 1 : 0;
            if (marked >> m & 1u)
                value = 2;
            if (!value)
                continue;
            mark(t, channel, minute, value);
            // Times are kept as decimal hhmmss, so 13:05 is 130500 and plain min and max order
            // them correctly.
            const int hhmmss = h * 10000 + m * 100;
            t.firstTime = std::min(t.firstTime, hhmmss);
            t.lastTime = std::max(t.lastTime, hhmmss);
        }
    }
}

void FillHttpDay(const HttpDayMap& map, Tables& t) {
    if (!map.listed)
        return;
    // The low 16 bits of an entry stand for the channels. There is one day here, so the second
    // half of the record table stays empty.
    for (int minute = 0; minute < kDayMinutes; ++minute)
        searchview::EachChannel(map.minutes[minute] & 0xFFFFu, 0xFFFF, [&](int c) { mark(t, c, minute, 1); });
}

int MinuteAt(int x, int y) {
    // The result is a column, whichever channel row was hit, and -1 outside the map. With cells 12
    // pixels wide, a point 100 pixels in gives minute 8.
    if (x < kMapX || x > kMapX + 60 * kCellWidth - 1 || y < kMapY || y > kMapY + 16 * kCellHeight)
        return -1;
    const int dx = x - kMapX;
    return dx > kCellWidth ? dx / kCellWidth : 0;
}

} // namespace multisearch

using namespace multisearch;

namespace {

VXNetServer* serverOf(int peer) {
    // A peer of -1, the value reset() leaves behind, gives null here, so callers can treat a
    // closed dialog like a lost recorder.
    NetManager* m = NetManager::Instance();
    return m && peer >= 0 ? m->FindServer(peer) : nullptr;
}

std::string text(const char* key) { return GetSearchPanelHost().LanguageText(key); }

QColor rgb(std::uint32_t c) { return QColor::fromRgb(QRgb(0xFF000000u | c)); }

bool closing() {
    NetManager* m = NetManager::Instance();
    VXLiveControl* live = m ? m->GetLiveControl() : nullptr;
    return live && live->DrawHost().IsClosing();
}

} // namespace

// ---- window ----------------------------------------------------------------------------

SearchMultiWindow::SearchMultiWindow(VXSearchMulti& owner, QWidget* parent) : QDialog(parent), m_owner(owner) {
    setObjectName(QString::number(VXSearchMulti::kDialogId));
    setWindowFlag(Qt::Window, true);
    const QFont font = vx::fonts::fromPoints(QStringLiteral("Arial"), 8);
    setFont(font);
    const vx::fonts::BaseUnits base = vx::fonts::baseUnitsOf(font);
    // The map's pixels are fixed: the window never cuts them.
    setFixedSize(std::max(vx::fonts::dluToPixelsX(662, base), 990), std::max(vx::fonts::dluToPixelsY(148, base), 250));
    setWindowTitle(QString::fromStdString(text("SEARCH")));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(189, 189, 189));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    const std::string folder = GetSearchPanelHost().InstallDir() + "Resource\\Orvanta\\Search\\";
    auto plain = [&](SkinButton* b, int id) {
        b->setObjectName(QString::number(id));
        b->LoadImageFiles(folder, "Button01.bmp", "Button02.bmp", "Button01.bmp", "Button02.bmp");
        b->SetTextColor(0xFFFFFF);
        b->SetDrawCaption(true);
    };
    m_prev = new SkinButton(this);
    m_next = new SkinButton(this);
    for (SkinButton* b : {m_prev, m_next}) {
        b->setObjectName(QString::number(b == m_prev ? VXSearchMulti::kPrevMonth : VXSearchMulti::kNextMonth));
        b->LoadImageFiles(folder, "ButtonDay2.bmp", "ButtonDay3.bmp", "ButtonDay3.bmp", "ButtonDay1.bmp");
        b->SetDrawCaption(true);
        b->SetTextColor(0x000000);
    }
    m_prev->setText(QStringLiteral("<<"));
    m_next->setText(QStringLiteral(">>"));
    m_prev->setGeometry(10, 8, 30, 20);
    m_next->setGeometry(190, 8, 30, 20);
    connect(m_prev, &QAbstractButton::clicked, this, [this] { m_owner.OnPrevMonth(); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { m_owner.OnNextMonth(); });
    m_month = new QLabel(QStringLiteral("0000 - 00"), this);
    m_month->setObjectName(QString::number(VXSearchMulti::kMonthText));
    m_month->setAlignment(Qt::AlignCenter);
    m_month->setGeometry(44, 8, 142, 20);

    for (int s = 0; s < kCalendarSlots; ++s) {
        auto* b = new SkinButton(this);
        b->setObjectName(QString::number(VXSearchMulti::DayButtonId(s)));
        b->LoadImageFiles(folder, "ButtonDay2.bmp", "ButtonDay3.bmp", "ButtonDay1.bmp", "ButtonDay1.bmp",
                          "ButtonDay4.bmp");
        b->SetTextColor(0x000000);
        b->SetCheckedTextColor(0x000000);
        b->SetDrawCaption(true);
        b->SetDisabledLook(true);
        // Seven columns of 30 pixels and rows of 24: slot 8 is column 1, row 1, and sits at x 41,
        // y 58.
        b->setGeometry(11 + (s % 7) * 30, 34 + (s / 7) * 24, 28, 22);
        b->setEnabled(false);
        connect(b, &QAbstractButton::clicked, this, [this, s] { m_owner.OnDayButton(s); });
        m_days[std::size_t(s)] = b;
    }
    for (int h = 0; h < kHours; ++h) {
        auto* b = new SkinButton(this);
        b->setObjectName(QString::number(VXSearchMulti::HourButtonId(h)));
        b->LoadBitmaps(227, 227, 228, 229);
        b->SetDrawCaption(true);
        b->SetTextColor(0x000000);
        b->setText(QString::number(h));
        // The hour row starts at the same x as the map: 24 buttons of 30 pixels cover the same 720
        // pixels as 60 minute cells of 12.
        b->setGeometry(kMapX + 30 * h, 10, 30, 15);
        connect(b, &QAbstractButton::clicked, this, [this, h] { m_owner.SelectHour(h); });
        m_hours[std::size_t(h)] = b;
    }
    m_time = new QLabel(QStringLiteral("00:00:00"), this);
    m_time->setObjectName(QString::number(VXSearchMulti::kTimeText));
    m_time->setGeometry(350, 225, 80, 16);
    m_trackbar = new QSlider(Qt::Horizontal, this);
    m_trackbar->setObjectName(QString::number(VXSearchMulti::kTrackbar));
    m_trackbar->setRange(0, kDayMinutes);
    m_trackbar->setEnabled(false);
    m_trackbar->hide();
    connect(m_trackbar, &QSlider::valueChanged, this, [this] { update(); });

    m_ok = new SkinButton(this);
    plain(m_ok, VXSearchMulti::kOk);
    m_ok->setText(QString::fromStdString(text("OK")));
    m_ok->setGeometry(830, 220, 70, 22);
    // Ok stays off until a day's details have been loaded; closing the dialog or opening it again
    // switches it off once more.
    m_ok->setEnabled(false);
    m_close = new SkinButton(this);
    plain(m_close, VXSearchMulti::kClose);
    m_close->setText(QString::fromStdString(text("CANCEL")));
    m_close->setGeometry(906, 220, 70, 22);
    connect(m_ok, &QAbstractButton::clicked, this, [this] { m_owner.OnBnClickedOk(); });
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_owner.OnBnClickedClose(); });
}

void SearchMultiWindow::paintEvent(QPaintEvent* e) {
    // The base class paints first; the map is then drawn on top of it.
    QDialog::paintEvent(e);
    QPainter p(this);
    m_owner.Paint(p);
}

void SearchMultiWindow::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        m_owner.OnMapClick(e->position().toPoint().x(), e->position().toPoint().y());
    QDialog::mousePressEvent(e);
}

// Escape and the title bar's close are "Close".
void SearchMultiWindow::reject() { m_owner.OnBnClickedClose(); }

// ---- dialog ----------------------------------------------------------------------------

int VXSearchMulti::DayButtonId(int slot) {
    // The control ids come in three runs: slots 0-12 are 1036-1048, slots 13-34 are 1050-1071, and
    // slot 35 starts at 1093.
    if (slot < 13)
        return 1036 + slot;
    if (slot < 35)
        return 1050 + slot - 13;
    return 1093 + slot - 35;
}

// Hour 0 has an id of its own; hours 1 to 23 run from 1456 to 1478.
int VXSearchMulti::HourButtonId(int hour) { return hour == 0 ? 1202 : 1455 + hour; }

VXSearchMulti::VXSearchMulti(QWidget* parent) : m_window(new SearchMultiWindow(*this, parent)) {
    m_window->hide();
}

VXSearchMulti::~VXSearchMulti() {
    {
        // Taking the lock waits for a reply that is just being handled. After that, queued work
        // fails the generation test in post(), and OnSearchReply() finds no assembly and returns.
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        ++m_generation;
        m_reply.reset();
    }
    delete m_window;
}

// Queues fn for the UI thread, tied to the opening in which it was posted. The generation is read
// now and compared when the work runs, so a calendar fill queued just before Close does nothing
// afterwards. The lock is released before fn runs, so the window work does not hold up the reply
// thread.
void VXSearchMulti::post(std::function<void()> fn) {
    unsigned generation;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        generation = m_generation;
    }
    vx::ui::postTo(m_window, [this, generation, fn = std::move(fn)] {
        {
            std::lock_guard<std::recursive_mutex> lk(m_lock);
            if (generation != m_generation)
                return;   // work of an opening that ended
        }
        fn();
    });
}

void VXSearchMulti::stepWaitBox() {
    post([] {
        SearchPanelHost& host = GetSearchPanelHost();
        if (host.WaitBoxExpectsSteps())
            host.StepWaitBox("");
    });
}

void VXSearchMulti::completeWaitBox() {
    SearchPanelHost& host = GetSearchPanelHost();
    // The box is stepped until it expects no more; the count bounds the loop so that a box that
    // goes on asking cannot hang the UI thread.
    for (int n = 0; n < 100000 && host.WaitBoxExpectsSteps(); ++n)
        host.StepWaitBox("");
}

bool VXSearchMulti::connected(int peer) const {
    VXNetServer* s = serverOf(peer);
    return s && s->IsConnected();
}

// Ends the opening: queued work and late replies no longer match anything. The tables and the
// selected day stay in memory until OpenForDvr() clears them. shrink_to_fit asks for the day
// list's memory back, which clear() alone would keep.
void VXSearchMulti::reset() {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    ++m_generation;
    m_peer = -1;
    m_phase = kIdle;
    m_reply.reset();
    m_days.clear();
    m_days.shrink_to_fit();
}

void VXSearchMulti::OpenForDvr(int peerIndex, int) {
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        ++m_generation;
        m_peer = peerIndex;
        // The assembly also serves as the sign that the dialog is open: OnDayButton(),
        // OnSearchReply() and the web-CGI entry points return when it is null. It is made before
        // the connection test below, so Holding() is true even if that test fails.
        m_reply = std::make_unique<dvr::ReplyAssembly>(kReplyCapacity, dvr::ReplyAssembly::Options{false, true, false, false});
        m_days.clear();
        m_days.reserve(kDayTable);
        m_tables = Tables{};
        m_selectedHour = 0;
        m_selectedMinute = -1;
        m_selectedDay.clear();
        m_phase = kIdle;
    }
    clearHourButtons();
    m_slotDays.fill(0);
    for (int s = 0; s < kCalendarSlots; ++s) {
        SkinButton* b = m_window->DayButton(s);
        b->setText(QString());
        b->setEnabled(false);
        b->SetMark(false);
        b->SetCheck(0);
    }
    VXNetServer* server = serverOf(peerIndex);
    if (!server || !server->IsConnected())
        return;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        VXItemDVR* item = server->GetOwnerItem();
        // The camera count comes from the recorder's item if there is one, else from the server.
        // The server's own count is kept apart, since lastPartLocked() and the day list use it.
        m_cameraCount = std::clamp(item ? item->GetCameraCount() : server->GetCameraCount(), 0, kChannels);
        m_serverCameras = std::clamp(server->GetCameraCount(), 0, kChannels);
        m_deviceClass = server->GetDeviceClass();
        m_firmware = server->GetFirmware();
        m_webCgi = server->IsWebCgi();
        m_channelMask = server->GetLiveMask();
    }
    vx::SYSTEMTIME now{};
    vx::GetLocalTime(&now);
    // The day list is still empty, so this shows the current month with its days disabled until
    // replies arrive.
    fillCalendar(now.wYear, now.wMonth, now.wDay);
    m_window->OkButton()->setEnabled(false);
    m_window->Trackbar()->setEnabled(false);
    showAndLoadInfo(*server);
}

void VXSearchMulti::showAndLoadInfo(VXNetServer& server) {
    m_window->show();
    m_window->raise();
    searchFlag = 1;
    bool web;
    int steps;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        m_tables.channelFlags.fill(0);
        web = m_webCgi;
        steps = lastPartLocked() + 1;
    }
    SearchPanelHost& host = GetSearchPanelHost();
    // For a web-CGI recorder this stops the running HTTP work and sends no request; ParseDayList()
    // takes the days when they are delivered.
    if (web) {
        host.StartWaitBox(1, text("INFO_LOAD"), 1, 0);
        server.HttpStop();
        return;
    }
    // The box is opened after the request has gone out, so a failed send leaves none behind. A
    // quick reply cannot step it too early: its steps are queued for the UI thread, which is still
    // busy here.
    if (request(kDayList, 0))
        host.StartWaitBox(steps, text("INFO_LOAD"), 1, 0);
}

// Number of the last part to ask for. Class 2 has one part per server camera, at least one: 16
// cameras give 15, and none gives 0. Other recorders have parts 0 to 3.
int VXSearchMulti::lastPartLocked() const { return m_deviceClass == 2 ? std::max(1, m_serverCameras) - 1 : 3; }

SearchRequest VXSearchMulti::prepareLocked(int kind, int part, int channel, int size) {
    SearchRequest r;
    r.kind = std::uint8_t(kind);
    r.date = kind == kDayList ? "0" : m_selectedDay;
    r.time = "0";
    r.part = part;
    // The day list and the day maps carry the part in the argument too.
    if (kind != 18)
        r.argument = part;
    r.channel = channel;
    r.size = size;
    r.requester = kRequester;
    r.peerIndex = m_peer;
    // The phase values double as request kinds, except that 21 and 12 are both stored as
    // kRecordMap; OnSearchReply() turns the phase back into a kind by firmware. Phase, part and
    // channel are set before the send, so a reply that comes at once finds them.
    m_phase = kind == 21 ? kRecordMap : Phase(kind);
    m_part = part;
    m_headChannel = channel;
    // Leftover fragments of the previous request must not mix with the next reply.
    if (m_reply)
        m_reply->Reset();
    return r;
}

// For the reply handlers, which already hold the lock when they ask for the next part. If the send
// fails the phase goes back to idle and the chain of requests ends.
bool VXSearchMulti::requestLocked(int kind, int part, int channel, int size) {
    if (SendSearchRequest(prepareLocked(kind, part, channel, size)) < 0) {
        m_phase = kIdle;
        return false;
    }
    return true;
}

// From the UI thread: the request goes out without the lock, which the
// reply handlers take on the socket-engine thread.
bool VXSearchMulti::request(int kind, int part) {
    SearchRequest r;
    unsigned generation;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        r = prepareLocked(kind, part, 0, 0);
        generation = m_generation;
    }
    if (SendSearchRequest(r) >= 0)
        return true;
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    // While the lock was free the dialog may have been closed or opened again; the failure of this
    // send must then not reset the newer state.
    if (generation == m_generation)
        m_phase = kIdle;
    return false;
}

std::string VXSearchMulti::latestDayLocked() const { return searchview::LatestDay(m_days); }

void VXSearchMulti::fillCalendar(int year, int month, int day) {
    // An impossible month leaves the calendar as it was. The values may come from a day string the
    // recorder sent.
    if (month < 1 || month > 12)
        return;
    m_year = year;
    m_month = month;
    m_day = day;
    // OnDayButton() reads the clicked day from m_slotDays, so the array has to change together
    // with the button texts.
    m_slotDays = CalendarDays(year, month);
    std::vector<std::string> days = DayList();
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "%04d%02d", year % 10000, month);
    for (int s = 0; s < kCalendarSlots; ++s) {
        SkinButton* b = m_window->DayButton(s);
        const int d = m_slotDays[std::size_t(s)];
        char name[48];
        std::snprintf(name, sizeof name, "%s%02d", prefix, d);
        // Days are matched as eight-digit text: 7 March 2024 is looked up as 20240307. An empty
        // slot would form a name ending in 00, so d > 0 is tested first.
        const bool recorded = d > 0 && std::find(days.begin(), days.end(), name) != days.end();
        b->setText(d > 0 ? QString::number(d) : QString());
        b->setEnabled(recorded);
        b->update();
    }
    char label[40];
    std::snprintf(label, sizeof label, "%d - %02d", year, month);
    m_window->MonthText()->setText(QString::fromLatin1(label));
}

void VXSearchMulti::OnPrevMonth() { changeMonth(-1); }
void VXSearchMulti::OnNextMonth() { changeMonth(1); }

void VXSearchMulti::changeMonth(int delta) {
    int y = m_year, m = m_month + delta;
    if (m < 1)
        m = 12, --y;
    else if (m > 12)
        m = 1, ++y;
    // The marks belong to slots, not to days. They are cleared for the new month and set again
    // below if the selected day lies in it.
    for (int s = 0; s < kCalendarSlots; ++s) {
        m_window->DayButton(s)->SetMark(false);
        m_window->DayButton(s)->SetCheck(0);
    }
    fillCalendar(y, m, m_day);
    const std::string sel = SelectedDay();
    // A selected day of 20240307 is marked again when March 2024 is shown. With no day selected
    // the text is empty and the size test ends the work before substr could throw.
    if (sel.size() != 8 || std::atoi(sel.substr(0, 4).c_str()) != y || std::atoi(sel.substr(4, 2).c_str()) != m)
        return;
    const QString number = QString::number(std::atoi(sel.substr(6, 2).c_str()));
    for (int s = 0; s < kCalendarSlots; ++s)
        if (m_window->DayButton(s)->text() == number) {
            m_window->DayButton(s)->SetMark(true);
            m_window->DayButton(s)->SetCheck(1);
        }
}

void VXSearchMulti::clearHourButtons() {
    for (int h = 0; h < kHours; ++h) {
        SkinButton* b = m_window->HourButton(h);
        b->SetCheck(0);
        b->SetMark(false);
        b->update();
    }
}

void VXSearchMulti::showHours() {
    std::array<bool, kHours> flags;
    int selected;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        flags = m_tables.hourFlags;
        // An hour is checked only once a minute has been chosen. The mark is separate and shows
        // the hours that hold recordings or events.
        selected = m_selectedMinute >= 0 ? m_selectedHour : -1;
    }
    for (int h = 0; h < kHours; ++h) {
        SkinButton* b = m_window->HourButton(h);
        b->SetMark(flags[std::size_t(h)]);
        if (b->GetCheck() != (h == selected ? 1 : 0))
            b->SetCheck(h == selected ? 1 : 0);
        b->update();
    }
}

void VXSearchMulti::OnDayButton(int slot) {
    if (slot < 0 || slot >= kCalendarSlots || m_slotDays[std::size_t(slot)] == 0)
        return;
    char day[40];
    std::snprintf(day, sizeof day, "%04d%02d%02d", m_year % 10000, m_month, m_slotDays[std::size_t(slot)]);
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        if (!m_reply)
            return;   // not open
        m_selectedDay = day;
    }
    for (int s = 0; s < kCalendarSlots; ++s) {
        const bool on = s == slot;
        m_window->DayButton(s)->SetMark(on);
        m_window->DayButton(s)->SetCheck(on ? 1 : 0);
    }
    loadDay();
}

void VXSearchMulti::loadDay() {
    bool web;
    int peer, steps;
    std::string day;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        // The old day must be gone before the requests start, because the fill functions add marks
        // and do not remove those of another day.
        m_tables.ClearDay();
        m_selectedHour = 0;
        m_selectedMinute = -1;
        web = m_webCgi;
        peer = m_peer;
        steps = lastPartLocked() + 1;
        day = m_selectedDay;
    }
    clearHourButtons();
    SearchPanelHost& host = GetSearchPanelHost();
    VXNetServer* server = serverOf(peer);
    if (web) {
        if (!server)
            return;
        host.StartWaitBox(1, text("INFO_LOAD"), 1, 1);
        // The day goes out as a number, 20240307 for 7 March 2024. ShowHttpDayMap() compares the
        // answer with the selected day, so an answer for a day left meanwhile is dropped.
        server->HttpPassRequest(std::atoi(day.c_str()));
        return;
    }
    DrawMap();
    int firmware;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        firmware = m_firmware;
    }
    if (request(firmware >= 319 ? 21 : 12, 0))
        host.StartWaitBox(steps, text("INFO_LOAD"), 1, 1);
}

void VXSearchMulti::SelectHour(int hour) {
    if (hour < 0 || hour >= kHours)
        return;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        // Hours without a mark cannot be chosen. For the others the first marked minute is
        // selected, so the time text has a valid start at once.
        if (!m_tables.hourFlags[std::size_t(hour)])
            return;
        m_selectedHour = hour;
        m_selectedMinute = m_tables.FirstMinute(hour);
    }
    selectHourButtons();
    DrawMap();
}

// Checks the button of the current hour even when no minute is selected, and leaves the marks
// alone; showHours() does the reverse on both points.
void VXSearchMulti::selectHourButtons() {
    int selected;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        selected = m_selectedHour;
    }
    for (int h = 0; h < kHours; ++h) {
        SkinButton* b = m_window->HourButton(h);
        const int want = h == selected ? 1 : 0;
        if (b->GetCheck() != want)
            b->SetCheck(want);
    }
}

void VXSearchMulti::OnMapClick(int x, int y) {
    const int b = MinuteAt(x, y);
    if (b < 0)
        return;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        // A minute is accepted if at least one channel has something in it, so a click on an empty
        // channel's row still works when another channel recorded then.
        if (!m_tables.Any(m_selectedHour, b))
            return;
        m_selectedMinute = b;
    }
    DrawMap();
}

void VXSearchMulti::DrawMap() {
    int hour, minute;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        hour = m_selectedHour;
        minute = m_selectedMinute;
    }
    // The time text is more than a display: OnBnClickedOk() passes it to the pane views as the
    // start time. Hour 13 and minute 45 give 13:45:00; without a selected minute the former text
    // stays.
    if (minute >= 0) {
        char t[32];
        std::snprintf(t, sizeof t, "%02d:%02d:00", hour, minute);
        m_window->TimeText()->setText(QString::fromLatin1(t));
    }
    m_window->update();
}

void VXSearchMulti::Paint(QPainter& p) {
    QFont f = vx::fonts::fromHeight(m_window->font().family(), -12, vx::fonts::FW_BOLD);
    p.setFont(f);
    p.setPen(Qt::black);
    auto label = [&](int x, int y, const QString& s) { p.drawText(QRect(x, y, 60, 14), Qt::AlignLeft | Qt::AlignTop, s); };
    label(223, 11, QStringLiteral("HOUR"));
    label(223, 34, QStringLiteral("MIN"));
    for (int m = 0; m < 60; m += 5)
        label(kMapX + 12 * m, 34, QString::asprintf("%02d", m));
    for (int c = 1; c <= kChannels; ++c)
        label(223, 45 + 10 * (c - 1), QString::asprintf("CH %02d", c));
    // The shown hour is copied under the lock and drawn after its release, so the reply thread
    // need not wait for the painting.
    std::array<std::array<std::uint8_t, 60>, kChannels> row{};
    int selected;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        for (int c = 0; c < kChannels; ++c)
            row[std::size_t(c)] = m_tables.hourMap[std::size_t(c)][std::size_t(m_selectedHour)];
        selected = m_selectedMinute;
    }
    for (int r = 0; r < kChannels; ++r)
        for (int i = 0; i < 60; ++i) {
            const QRect cell(kMapX + kCellWidth * i, kMapY + kCellHeight * r, kCellWidth, kCellHeight);
            // The whole cell is filled with the border colour first and its inside, one pixel
            // smaller on each side, with the fill. The index is held to 2, the last fill used.
            p.fillRect(cell, rgb(i == selected ? kSelectedBorder : kBorder));
            p.fillRect(cell.adjusted(1, 1, -1, -1), rgb(kFills[std::min<int>(row[std::size_t(r)][std::size_t(i)], 2)]));
        }
}

void VXSearchMulti::CancelRequest() {
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        for (auto& r : m_tables.record)
            r.fill(0);
        // Idle makes OnSearchReply() drop the answer still on its way. The assembly stays, so the
        // dialog counts as open and another day can be picked.
        m_phase = kIdle;
    }
    DrawMap();
}

void VXSearchMulti::OnBnClickedClose() {
    m_window->OkButton()->setEnabled(false);
    m_window->hide();
    searchFlag = 0;
    reset();
}

// ---- replies (socket-engine thread) ----------------------------------------------------

void VXSearchMulti::OnSearchReply(const std::uint8_t* packet, int length, const std::uint8_t*) {
    dvr::ReplyFragment f;
    if (!packet || length <= 0 || !dvr::ReadSearchFragment(packet, std::size_t(length), &f))
        return;
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    if (!m_reply || m_phase == kIdle)
        return;   // closed, reset or nothing asked: the reply is late
    const int asked = m_phase == kRecordMap ? (m_firmware >= 319 ? 21 : 12) : int(m_phase);
    // Kind and part must be those last asked for, and for index heads the channel too. Anything
    // else is a leftover of an earlier request and would be entered in the wrong place.
    if (f.kind != asked || int(f.part) != m_part || (m_phase == kIndexHeads && f.channel != m_headChannel))
        return;
    const dvr::ReplyAssembly::Result r = m_reply->Add(f);
    if (r != dvr::ReplyAssembly::kComplete && r != dvr::ReplyAssembly::kStatus)
        return;
    // A reply that carries a status instead of data is passed on with length 0; the handler then
    // adds nothing but still moves to the next part.
    const std::size_t n = r == dvr::ReplyAssembly::kStatus ? 0 : m_reply->Length();
    // The handler may send the next request, which resets the assembly: keep the bytes.
    std::vector<std::uint8_t> payload(m_reply->Data(), m_reply->Data() + n);
    onReply(f, payload.data(), n);
}

// One step of the loading chain, run with the lock held on the socket-engine thread: enter the
// data, queue the window work, ask for the next part or go on to the next phase. The day list ends
// in idle, while the record map leads to index heads or the event map. A part with an error status
// is skipped and does not stop the chain.
void VXSearchMulti::onReply(const dvr::ReplyFragment& f, const std::uint8_t* payload, std::size_t length) {
    const int part = int(f.part);
    const bool last = part >= lastPartLocked();
    const bool data = f.status == 0;
    switch (m_phase) {
    case kDayList:
        if (last)
            post([this] { completeWaitBox(); });
        else
            stepWaitBox();
        if (data && part >= 0 && part <= m_serverCameras)
            MergeDayList(reinterpret_cast<const char*>(payload), length, m_days);
        // The latest day is taken now, under the lock, and carried into the queued call. The
        // calendar follows it after every part; 00000000 means that no day is known yet.
        post([this, latest = latestDayLocked(), last] {
            if (latest != "00000000")
                fillCalendar(std::stoi(latest.substr(0, 4)), std::stoi(latest.substr(4, 2)),
                             std::stoi(latest.substr(6, 2)));
            if (last)
                m_window->activateWindow();
        });
        if (!last)
            requestLocked(kDayList, part + 1);
        else
            m_phase = kIdle;
        return;
    case kRecordMap:
        if (last)
            post([this] { completeWaitBox(); });
        else
            stepWaitBox();
        if (data)
            FillRecordMap(payload, length, m_firmware, m_channelMask, m_tables);
        post([this] {
            showHours();
            DrawMap();
        });
        if (!last) {
            requestLocked(m_firmware >= 319 ? 21 : 12, part + 1);
            return;
        }
        // The details: index heads of every channel on every part, or the event map.
        if (m_deviceClass == 2) {
            // Index heads are asked for per channel and part, and each reply steps the box once:
            // 16 cameras with 16 parts make 256 steps.
            const int steps = std::max(1, m_cameraCount) * (lastPartLocked() + 1);
            post([steps] { GetSearchPanelHost().StartWaitBox(steps, text("INFO_LOAD"), 1, 2); });
            if (m_cameraCount > 0)
                requestLocked(kIndexHeads, 0, 0, kHeadBytes);
            else
                finishDetailsLocked();
        } else {
            post([] { GetSearchPanelHost().StartWaitBox(4, text("INFO_LOAD"), 1, 2); });
            requestLocked(kEventMap, 0);
        }
        return;
    case kEventMap:
        if (last)
            post([this] { completeWaitBox(); });
        else
            stepWaitBox();
        if (data)
            FillEventMap(payload, length, m_channelMask, m_tables);
        if (!last) {
            post([this] {
                showHours();
                DrawMap();
            });
            requestLocked(kEventMap, part + 1);
            return;
        }
        finishDetailsLocked();
        return;
    case kIndexHeads:
        stepWaitBox();
        // FillIndexHead() does no length check, so a short reply must stop here.
        if (data && length >= std::size_t(kHeadBytes))
            FillIndexHead(payload, int(f.channel), m_tables);
        // Channels run inside parts: with four cameras, channels 0 to 3 are read on part 0, then
        // channel 0 on part 1.
        if (m_headChannel + 1 < m_cameraCount) {
            requestLocked(kIndexHeads, part, m_headChannel + 1, kHeadBytes);
            return;
        }
        if (!last) {
            requestLocked(kIndexHeads, part + 1, 0, kHeadBytes);
            return;
        }
        finishDetailsLocked();
        return;
    case kIdle:
        return;
    }
}

// Selects the first marked hour and its first marked minute. When nothing was found, FirstHour()
// gives -1; the hour then becomes 0, a valid index for Paint(), and no minute is selected.
void VXSearchMulti::finishDetailsLocked() {
    m_phase = kIdle;
    const int h = m_tables.FirstHour();
    m_selectedHour = std::max(h, 0);
    m_selectedMinute = h >= 0 ? m_tables.FirstMinute(h) : -1;
    post([this] {
        m_window->OkButton()->setEnabled(true);
        showHours();
        selectHourButtons();
        DrawMap();
    });
}

// ---- the web-CGI side (UI thread) --------------------------------------------------------

void VXSearchMulti::ParseDayList(int kind, const char* text, int length) {
    std::string latest;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        // Text that comes after the dialog was closed, is empty or has a number outside the
        // recorder's cameras is ignored before it can change the list.
        if (!m_reply || length <= 0 || kind < 0 || kind > m_serverCameras)
            return;
        MergeDayList(text, std::size_t(length), m_days);
        latest = latestDayLocked();
    }
    if (latest != "00000000")
        fillCalendar(std::stoi(latest.substr(0, 4)), std::stoi(latest.substr(4, 2)), std::stoi(latest.substr(6, 2)));
    m_window->activateWindow();
}

void VXSearchMulti::ShowHttpDayMap(const HttpDayMap& map) {
    bool any;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        if (!m_reply || std::to_string(map.day) != m_selectedDay)
            return;   // closed meanwhile, or another day
        m_tables.ClearDay();
        FillHttpDay(map, m_tables);
        // The hour given with the map wins if it is a real one; otherwise the first hour with
        // recordings is taken, or 0 if there is none.
        const int h = map.currentHour >= 0 && map.currentHour < kHours ? map.currentHour : m_tables.FirstHour();
        m_selectedHour = std::max(h, 0);
        // selectedMinute counts from midnight: 825 is hour 13, minute 45, and it is used if 13 is
        // also the chosen hour. Otherwise the first marked minute of the hour is selected.
        m_selectedMinute = map.selectedMinute >= 0 && map.selectedMinute / 60 == m_selectedHour
                               ? map.selectedMinute % 60
                               : m_tables.FirstMinute(m_selectedHour);
        any = m_tables.FirstHour() >= 0;
    }
    m_window->OkButton()->setEnabled(any);
    showHours();
    selectHourButtons();
    DrawMap();
}

// ---- Ok ----------------------------------------------------------------------------------

void VXSearchMulti::waitForPane(VXSearchView& view, int peer) {
    // The view's load ends with its worker; a recorder that goes silent,
    // a lost connection or the program's end must not hold "Ok" forever.
    vx::PumpUntil([&] { return view.playing.load() == 0 || !connected(peer) || closing(); }, kPaneWaitMs, 10);
}

void VXSearchMulti::OnBnClickedOk() {
    m_window->hide();
    int peer, cameras;
    bool web;
    std::string day;
    Tables t;
    int selHour, selMinute;
    {
        // Everything needed is copied under one lock. Waiting for the panes below pumps events, so
        // the dialog's state can change while this method is still running.
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        peer = m_peer;
        cameras = m_cameraCount;
        web = m_webCgi;
        day = m_selectedDay;
        t = m_tables;
        selHour = m_selectedHour;
        selMinute = std::max(m_selectedMinute, 0);
    }
    // Common end of the paths below. reset() clears m_peer, which is why the code works on its own
    // copy.
    auto finish = [this] {
        m_window->OkButton()->setEnabled(false);
        m_window->hide();
        searchFlag = 0;
        reset();
    };
    if (!connected(peer)) {
        // Closed like "Close": an open search slows every recorder's live streams.
        finish();
        return;
    }
    SearchPanelHost& host = GetSearchPanelHost();
    host.StartWaitBox(cameras, text("BUFFERING"), 1, 3);
    const std::string timeText = m_window->TimeText()->text().toStdString();
    host.StartWaitBox(99, text("BUFFERING"), 1, 3);

    RecordWindows& rw = GetRecordWindows();
    CPlaybackDlg* pb = rw.playbackDlg.load();
    if (pb) {
        pb->source = peer;
        {
            std::lock_guard<std::mutex> lk(pb->textLock);
            pb->dateText = day;
        }
        pb->ResetPanes();
        // Four cameras get four panes and eight get nine; with other counts the window keeps its
        // present split.
        int layout = pb->split.load();
        if (cameras == 4)
            layout = 4;
        else if (cameras == 8)
            layout = 9;
        if (layout != 16) {
            pb->savedSplit = layout;
            pb->layoutIndex = 15;
        }
        pb->SetLayout(layout, 0);
    }
    VXNetServer* server = serverOf(peer);
    if (!server || !server->IsConnected()) {
        completeWaitBox();
        finish();
        return;
    }
    if (web) {
        // The HTTP side takes the date without the century: 20240307 becomes 240307. A day that is
        // not eight characters long gives 0.
        const int date = day.size() == 8 ? std::atoi(day.c_str() + 2) : 0;
        // One bit per camera from bit 0 up: four cameras give 0x000F, and 16 give 0xFFFF.
        const std::uint16_t mask = std::uint16_t(cameras >= 16 ? 0xFFFF : (1u << cameras) - 1);
        if (pb)
            for (int k = 0; k < kPlaybackPanes; ++k) {
                // These are the playback window's marker values: 999999 is its kNoFrameYet for a
                // pane that has a camera, and -1 its kNoCamera for the rest.
                if (CPlaybackCameo* pane = pb->Pane(k))
                    pane->frameTime = k < cameras ? 999999 : -1;
                pb->ClearPane(k);
            }
        int firstHour = 0;
        for (int h = 0; h < kHours; ++h)
            if (t.hourFlags[std::size_t(h)]) {
                firstHour = h;
                break;
            }
        // The search runs down from the last hour and stops above the first one, so a day with a
        // single marked hour has it as both first and last.
        int lastHour = firstHour;
        for (int h = kHours - 1; h > firstHour; --h)
            if (t.hourFlags[std::size_t(h)]) {
                lastHour = h;
                break;
            }
        int firstMinute = std::max(t.FirstMinute(firstHour), 0);
        int lastMinute = firstMinute;
        for (int m = 59; m > firstMinute; --m)
            if (t.Any(lastHour, m)) {
                lastMinute = m;
                break;
            }
        if (pb) {
            pb->httpDate = date;
            // Times are hhmmss numbers: hour 10 and minute 30 give (1000 + 30) * 100 = 103000.
            pb->firstTime = (firstHour * 100 + firstMinute) * 100;
            pb->lastTime = (lastHour * 100 + lastMinute) * 100 + 1;
            pb->playMode = CPlaybackDlg::kForward;
            pb->channelMask = mask;
        }
        server->HttpStartPlaybackChannels(date, (selHour * 100 + selMinute) * 100, mask, 0);
        // The playback window shows its own progress from here.
        completeWaitBox();
        finish();
        return;
    }
    if (auto* shared = dynamic_cast<VXSearchView*>(rw.sharedView.load())) {
        // The shared view is opened with the camera count as its channel number, one past the
        // panes' channels 0 to cameras - 1.
        shared->OpenChannel(peer, cameras, kSharedView, 1);
        shared->SetDayAndTime(day, timeText);
        shared->SetIpCamera(false);
        shared->OnBnClickedOkWithAudio(0);
    }
    for (int i = 0; i < cameras; ++i) {
        // waitForPane() also returns when the connection is lost or the program is closing, so
        // both are tested again before another pane is opened.
        if (!connected(peer) || closing())
            break;
        auto* view = dynamic_cast<VXSearchView*>(rw.TileView(kFirstPaneView + i));
        if (!view)
            break;
        host.SetSearchMode(kFirstPaneView + i);
        view->OpenChannel(peer, i, kFirstPaneView + i, 1);
        view->SetHasRecordings(i, t.channelFlags[std::size_t(i)]);
        view->SetDayAndTime(day, timeText);
        view->OnBnClickedOk();
        // The panes load one after another: the next view is opened when this one has stopped
        // loading or its wait has ended.
        waitForPane(*view, peer);
    }
    completeWaitBox();
    // Playback starts after the loading loop, and not at all if the recorder was lost or the
    // program is closing. The dialog's state is cleared in both cases.
    if (connected(peer) && !closing()) {
        vx::Sleep(100);
        if (pb)
            pb->OnBnClickedPlay();
    }
    finish();
}

// ---- state the tests read ----------------------------------------------------------------

int VXSearchMulti::Peer() const {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    return m_peer;
}

int VXSearchMulti::CameraCount() const {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    return m_cameraCount;
}

std::string VXSearchMulti::SelectedDay() const {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    return m_selectedDay;
}

int VXSearchMulti::SelectedHour() const {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    return m_selectedHour;
}

int VXSearchMulti::SelectedMinute() const {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    return m_selectedMinute;
}

std::vector<std::string> VXSearchMulti::DayList() const {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    return m_days;
}

// Returns a full copy, so the caller can look through the tables without the lock while replies go
// on filling the original.
Tables VXSearchMulti::TablesCopy() const {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    return m_tables;
}

bool VXSearchMulti::Loading() const {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    return m_phase != kIdle;
}

// True from OpenForDvr() until reset(), with or without a request under way; Loading() tells
// whether a reply is awaited.
bool VXSearchMulti::Holding() const {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    return m_reply != nullptr;
}
