/*
 * Lets an operator browse a recorder's recordings by day, hour and minute, see how much a chosen
 * time span holds, and start or stop copying it. Choosing a recorder fetches its day list, a day
 * click fetches the record map, audio map and index heads, and the space button reads records at
 * both ends of the span. A day, map or head reply counts only if it fits the current phase; it
 * then moves the state on and triggers the next request. Replies arrive on the socket-engine
 * thread, so shared tables sit behind m_lock and widgets are reached through post(). Web-CGI
 * recorders deliver through the ShowHttp methods instead.
 */
#include "record/backup_dlg.h"

#include <QComboBox>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controls/bitmap_cache.h"
#include "controls/bitmap_resource.h"
#include "controls/language_text.h"
#include "controls/range_slider.h"
#include "controls/shell_utils.h"
#include "link/cgi_link.h"
#include "link/net_manager.h"
#include "link/net_server_host.h"
#include "link/vx_net_server.h"
#include "platform/colorref.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/uithread.h"
#include "record/backup_host.h"
#include "record/search_request.h"
#include "record/store_index.h"

namespace {

// A map holds one little-endian 16-bit word per cell, hence two bytes for each; onMapReply takes
// no data from a shorter payload.
constexpr std::size_t kMapBytes = 2 * VXBackupDlg::kMapCells;
// This is the length askRecord requests for an index that is not of layout 1, and the least
// onRecordReply accepts before it reads the 64-bit value at the front.
constexpr std::size_t kRecordBytes = 16;

// Reads from the highest byte down, so p[0] ends up lowest and the result does not depend on the
// host's byte order. The caller guarantees eight readable bytes.
std::uint64_t le64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k)
        v = v << 8 | p[k];
    return v;
}
// The top byte is widened to unsigned before its shift: as a plain int, a value of 0x80 or more
// moved up by 24 would run into the sign bit.
std::uint32_t le32(const std::uint8_t* p) { return std::uint32_t(p[0] | p[1] << 8 | p[2] << 16) | std::uint32_t(p[3]) << 24; }
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// Takes exactly two integers. A format with a single field is passed a spare 0, which snprintf
// ignores, and text beyond 31 characters is cut off.
std::string format(const char* f, int a, int b) {
    char buf[32];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

// An owner-drawn button of the calendar or the hours: one picture per look
// and its number written over it.
class PictureButton : public QPushButton {
public:
    // The pictures are borrowed, not copied, so they must outlive the button. A null entry is
    // allowed and makes paintEvent fill with a plain colour.
    PictureButton(QWidget* parent, std::array<const QImage*, 3> looks) : QPushButton(parent), m_looks(looks) {
        setFocusPolicy(Qt::NoFocus);
    }
    void setMarked(bool on) {
        m_marked = on;
        update();
    }
    bool marked() const { return m_marked; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Disabled wins over marked: a chosen day that cannot be clicked is drawn with look 2, not
        // look 1. A button held down looks the same as a marked one.
        const int look = !isEnabled() ? 2 : (m_marked || isDown()) ? 1 : 0;
        if (const QImage* img = m_looks[std::size_t(look)])
            p.drawImage(rect(), *img);
        else
            p.fillRect(rect(), look == 2 ? QColor(0x2A, 0x2D, 0x33) : look == 1 ? QColor(0x1E, 0x5A, 0x96)
                                                                                   : QColor(0x35, 0x3B, 0x45));
        p.setPen(isEnabled() ? QColor(0xE6, 0xE9, 0xEE) : QColor(0x80, 0x86, 0x90));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    std::array<const QImage*, 3> m_looks;
    bool m_marked = false;
};

// The cast is unchecked. It holds because buildControls puts nothing but PictureButton objects
// into m_dayButtons and m_hourButtons; a plain QPushButton there would make it undefined
// behaviour.
PictureButton* asPicture(QPushButton* b) { return static_cast<PictureButton*>(b); }

int daysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && QDate::isLeapYear(year))
        return 29;
    // A month outside 1 to 12 gives 30 rather than an index outside the table.
    return month >= 1 && month <= 12 ? kDays[month - 1] : 30;
}

} // namespace

// The ids run in three separate blocks: buttons 0 to 12 give 1036 to 1048, 13 to 34 give 1050 to
// 1071, and from 35 on they start at 1093. Control() finds a button by this number, so the gaps
// must stay.
int VXBackupDlg::DayButtonId(int k) {
    if (k < 13)
        return 1036 + k;
    if (k < 35)
        return 1050 + (k - 13);
    return 1093 + (k - 35);
}

// Hour 0 stands apart with 1202; the others follow on from 1456 for hour 1 up to 1478 for hour 23.
int VXBackupDlg::HourButtonId(int h) { return h == 0 ? 1202 : 1455 + h; }

VXBackupDlg::VXBackupDlg(QWidget* parent)
    : QDialog(parent), m_reply(kReplyCapacity, [] {
          dvr::ReplyAssembly::Options o;
          o.raiseTotal = true;
          return o;
      }()),
      m_recordMap(std::size_t(kRows) * kMapCells, 0), m_minutes(std::size_t(kRows) * kMinutes),
      m_block(kReplyCapacity, {true, false, false, true}), m_frame(kReplyCapacity, {true, false, false, true}) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(vx::text::toQt(text("BACKUP")));
    setFixedSize(1000, 520);
    // The controls must exist before ResetList runs, because it writes to the list, the calendar,
    // the hour buttons, the span texts and the slider.
    buildControls();
    ResetList();
    hide();
}

VXBackupDlg::~VXBackupDlg() {
    // The cancel flag is raised before the join, and the join comes before the members go, so the
    // worker cannot outlive the dialog it belongs to.
    m_cancel = 1;
    if (m_worker.joinable())
        m_worker.join();
}

std::string VXBackupDlg::text(const char* key) const {
    if (vx::LanguageText* table = GetBackupHost().BackupLanguage())
        return table->GetText(key);
    // Without a language table the key itself is shown, so the controls still carry readable text.
    return key;
}

void VXBackupDlg::buildControls() {
    // Each control's id is stored as its object name, which is how Control() looks it up later.
    // Having the dialog as parent also makes Qt delete the control with it.
    auto label = [this](int id, const QRect& r, const std::string& t = {}) {
        auto* l = new QLabel(vx::text::toQt(t), this);
        l->setObjectName(QString::number(id));
        l->setGeometry(r);
        return l;
    };
    auto button = [this](int id, const QRect& r, const std::string& t) {
        auto* b = new QPushButton(vx::text::toQt(t), this);
        b->setObjectName(QString::number(id));
        b->setGeometry(r);
        return b;
    };
    label(kRecorderLabel, QRect(10, 10, 80, 20), text("DVR_SITE"));
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QString::number(kRecorderCombo));
    m_combo->setGeometry(90, 8, 160, 24);
    // The list is filled with the connected recorders each time it drops.
    connect(m_combo, &QComboBox::activated, this, [this](int index) { onRecorderChosen(index); });
    // The filter sees a mouse or key press before the combo box does, which lets the list be
    // rebuilt just ahead of its opening.
    m_combo->installEventFilter(this);

    m_prev = button(kPrevMonth, QRect(10, 40, 40, 22), "<<");
    m_next = button(kNextMonth, QRect(166, 40, 40, 22), ">>");
    m_monthText = label(kMonthText, QRect(52, 40, 112, 22));
    m_monthText->setAlignment(Qt::AlignCenter);
    connect(m_prev, &QPushButton::clicked, this, [this] { onMonthStep(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { onMonthStep(1); });

    const std::string search = "Resource\\Orvanta\\Search\\";
    BitmapCache& cache = BitmapCache::Instance();
    const std::array<const QImage*, 3> dayLooks = {cache.Get(search + "ButtonDay1.bmp"),
                                                   cache.Get(search + "ButtonDay2.bmp"),
                                                   cache.Get(search + "ButtonDay3.bmp")};
    for (int k = 0; k < kDayButtons; ++k) {
        auto* b = new PictureButton(this, dayLooks);
        b->setObjectName(QString::number(DayButtonId(k)));
        b->setGeometry(10 + 28 * (k % 7), 70 + 20 * (k / 7), 28, 20);
        // The button's position k is captured, not a day number, since drawMonth gives the same
        // button another day whenever the month changes.
        connect(b, &QPushButton::clicked, this, [this, k] { onDayClicked(k); });
        m_dayButtons[std::size_t(k)] = b;
    }
    // Static storage keeps these images alive after this method returns, as the hour buttons hold
    // only pointers to them. They are loaded once and shared by later dialogs.
    static std::array<QImage, 3> hourLooks = {vx::loadBitmapResource(227), vx::loadBitmapResource(228),
                                              vx::loadBitmapResource(229)};
    // An image that failed to load is passed as null, so the button falls back to its plain
    // colours instead of drawing an empty picture.
    const std::array<const QImage*, 3> hourPtrs = {hourLooks[0].isNull() ? nullptr : &hourLooks[0],
                                                   hourLooks[1].isNull() ? nullptr : &hourLooks[1],
                                                   hourLooks[2].isNull() ? nullptr : &hourLooks[2]};
    for (int h = 0; h < kHours; ++h) {
        auto* b = new PictureButton(this, hourPtrs);
        b->setObjectName(QString::number(HourButtonId(h)));
        b->setText(QString::number(h));
        b->setGeometry(kTimelineX + 30 * h, 55, 30, 15);
        connect(b, &QPushButton::clicked, this, [this, h] { onHourClicked(h); });
        m_hourButtons[std::size_t(h)] = b;
    }
    m_slider = new CRangeSlider(this, CRangeSlider::kClient);
    m_slider->setObjectName(QString::number(kRangeSlider));
    m_slider->setGeometry(kTimelineX, 260, 720, 16);
    // The slider counts minutes of the day, 0 for 00:00 up to 1439 for 23:59, the same unit as
    // m_start and m_end.
    m_slider->SetMinMax(0, 1439);
    m_slider->hide();

    label(0, QRect(10, 210, 60, 20), text("START_TIME"));
    m_startText = label(kStartText, QRect(80, 210, 60, 20));
    label(0, QRect(10, 232, 60, 20), text("FINISH_TIME"));
    m_endText = label(kEndText, QRect(80, 232, 60, 20));
    m_require = button(kRequireSpace, QRect(10, 262, 120, 26), text("REQUIRE_SPACE"));
    m_startStop = button(kStartStop, QRect(140, 262, 100, 26), text("START"));
    connect(m_require, &QPushButton::clicked, this, [this] { onRequireSpace(); });
    connect(m_startStop, &QPushButton::clicked, this, [this] { onStartStop(); });

    m_list = new QTableWidget(0, 7, this);
    m_list->setObjectName(QString::number(kList));
    m_list->setGeometry(10, 296, 980, 214);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setShowGrid(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    const char* heads[7] = {"CHANNEL", "DATE", "START_TIME", "FINISH_TIME", "SIZE", "PERCENT", "STATUS"};
    const int widths[7] = {100, 100, 100, 100, 120, 100, 120};
    for (int c = 0; c < 7; ++c) {
        m_list->setHorizontalHeaderItem(c, new QTableWidgetItem(vx::text::toQt(text(heads[c]))));
        m_list->setColumnWidth(c, widths[c]);
    }
}

QWidget* VXBackupDlg::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

// The event is only observed: it goes on to the base class, so the combo box still opens with the
// list just rebuilt.
bool VXBackupDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_combo && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress))
        onRecorderDropDown();
    return QDialog::eventFilter(watched, event);
}

// ---- showing ----------------------------------------------------------------------------------

void VXBackupDlg::ShowDialog(int showCommand) {
    // The command is stored even when it hides the dialog, because ShowHttpDayList and
    // ShowHttpDayMap drop their data unless this value is SW_SHOW.
    showState = showCommand;
    m_combo->clear();
    // The first entry is a prompt and carries -1 in place of a peer index; onRecorderChosen
    // ignores it.
    m_combo->addItem(vx::text::toQt(text("DEFAULT_SETUP")), -1);
    m_combo->setCurrentIndex(0);
    if (showCommand == vx::SW_HIDE) {
        hide();
        return;
    }
    if (QWidget* main = GetBackupHost().BackupParent())
        vx::CenterWindowOn(main, this);
    show();
    raise();
}

void VXBackupDlg::OnCancel() {
    if (m_copying) {
        StopCopy();
        // The flag must fall before setChoiceEnabled(true) below: that call redraws the month, and
        // drawMonth keeps every day button disabled while m_copying is set.
        m_copying = false;
    }
    setChoiceEnabled(true);
    m_startStop->setText(vx::text::toQt(text("START")));
    m_combo->clear();
    m_combo->addItem(vx::text::toQt(text("DEFAULT_SETUP")), -1);
    m_combo->setCurrentIndex(0);
    showState = vx::SW_HIDE;
    hide();
}

// Returns the dialog to having no recorder. The tables are cleared under the lock, but the drawing
// calls come after it is released, since they take the lock themselves and read the cleared state.
void VXBackupDlg::ResetList() {
    {
        vx::CriticalSectionLock lk(m_lock);
        // With the phase idle, day list, map, head and record replies still on their way are
        // refused by their handlers and cannot refill the cleared tables.
        m_phase = kIdle;
        m_reply.Reset();
        clearDayLocked();
        m_days.clear();
        m_date.clear();
        m_chosenDay = 0;
        m_peer = -1;
        m_cameraCount = 0;
        m_hasIndex.fill(false);
        m_format.fill(0);
        m_space = {};
        m_spaceOpen = 0;
        const QDate today = QDate::currentDate();
        m_year = today.year();
        m_month = today.month();
    }
    m_list->setRowCount(0);
    {
        vx::CriticalSectionLock lk(m_lock);
        m_rows.clear();
    }
    drawMonth();
    drawHours();
    showSpan();
    update();
}

int VXBackupDlg::IsChannelSelected(int channel) {
    vx::CriticalSectionLock lk(m_lock);
    // A channel outside 0 to 15 counts as not selected rather than being looked up in m_direct.
    return channel >= 0 && channel < 16 && m_direct[std::size_t(channel)] > 0;
}

// ---- state readers ----------------------------------------------------------------------------

int VXBackupDlg::Peer() const { vx::CriticalSectionLock lk(m_lock); return m_peer; }
int VXBackupDlg::ShownYear() const { vx::CriticalSectionLock lk(m_lock); return m_year; }
int VXBackupDlg::ShownMonth() const { vx::CriticalSectionLock lk(m_lock); return m_month; }
int VXBackupDlg::CurrentHour() const { vx::CriticalSectionLock lk(m_lock); return m_hour; }
int VXBackupDlg::SpanStart() const { vx::CriticalSectionLock lk(m_lock); return m_start; }
int VXBackupDlg::SpanEnd() const { vx::CriticalSectionLock lk(m_lock); return m_end; }
// This stays true during kShowing as well, so loading ends only after the UI thread has drawn the
// result and showLoaded has set kIdle.
bool VXBackupDlg::Loading() const { vx::CriticalSectionLock lk(m_lock); return m_phase != kIdle; }
std::vector<int> VXBackupDlg::DayList() const { vx::CriticalSectionLock lk(m_lock); return m_days; }

bool VXBackupDlg::HourHasData(int hour) const {
    vx::CriticalSectionLock lk(m_lock);
    return hour >= 0 && hour < kHours && m_hourFlags[std::size_t(hour)];
}

// Gives 0 for an empty minute, 1 for a recorded one and 2 for one also set in the head's second
// masks. A row or minute out of range reads as empty.
int VXBackupDlg::TimelineValue(int row, int minute) const {
    vx::CriticalSectionLock lk(m_lock);
    if (row < 0 || row >= kRows || minute < 0 || minute >= kMinutes)
        return 0;
    return m_minutes[std::size_t(row) * kMinutes + std::size_t(minute)].value;
}

int VXBackupDlg::ShownRows() const {
    vx::CriticalSectionLock lk(m_lock);
    // The camera count is used only from 4 to 16; otherwise, or with no recorder chosen, 16 rows
    // are shown. With 8 cameras there are 8 rows, with 2 there are 16. The audio row is drawn
    // below and is not counted.
    return m_peer < 0 || m_cameraCount < 4 || m_cameraCount > 16 ? 16 : m_cameraCount;
}

QRect VXBackupDlg::CellRect(int shownRow, int minuteOfHour) const {
    return QRect(kTimelineX + kCellWidth * minuteOfHour, kTimelineY + kCellHeight * shownRow, kCellWidth,
                 kCellHeight);
}

// ---- tables (under the lock) ------------------------------------------------------------------

void VXBackupDlg::clearDayLocked() {
    std::fill(m_recordMap.begin(), m_recordMap.end(), 0);
    std::fill(m_minutes.begin(), m_minutes.end(), Minute{});
    m_hourFlags.fill(false);
    m_hour = -1;
    m_start = m_end = 0;
    m_missing = 0;
    for (auto& t : m_firstText)
        t.clear();
    for (auto& t : m_lastText)
        t.clear();
}

// Gives the highest part number, not the number of parts. Device class 2 has one part per camera,
// so 8 cameras give 7; other classes have parts 0 to 3. The max keeps part 0 in use when no
// cameras are known.
int VXBackupDlg::lastPartLocked() const { return m_deviceClass == 2 ? std::max(0, m_cameraCount - 1) : 3; }

bool VXBackupDlg::channelInMaskLocked(int channel) const {
    // A web-CGI recorder passes for every channel, as the mask is not consulted for it. For
    // others, bit c of the mask decides, and a channel outside 0 to 15 is refused.
    return m_webCgi || (channel >= 0 && channel < 16 && (m_channelMask >> channel & 1));
}

// Joins the text without its line breaks and reads it as packed eight-digit dates.
// "20240315\r\n20240316" gives 20240315 and 20240316. New days are added to those already known,
// so the replies of several parts build one list.
void VXBackupDlg::parseDayListLocked(const std::string& raw) {
    std::string t;
    for (char c : raw)
        if (c != '\r' && c != '\n')
            t += c;
    // The step is always eight characters, also past a group that is rejected, so a bad date costs
    // only itself. A tail shorter than eight characters is ignored.
    for (std::size_t at = 0; at + 8 <= t.size(); at += 8) {
        if (t[at] < '0' || t[at] > '9')
            continue;
        int day = 0;
        bool digits = true;
        for (std::size_t k = at; k < at + 8; ++k) {
            digits = digits && t[k] >= '0' && t[k] <= '9';
            day = day * 10 + (t[k] - '0');
        }
        if (!digits || m_days.size() >= std::size_t(kMaxDays))
            continue;
        // Several parts can hold recordings of the same day, which must appear only once.
        if (std::find(m_days.begin(), m_days.end(), day) == m_days.end())
            m_days.push_back(day);
    }
    if (!m_days.empty()) {
        // The calendar jumps to the month of the first day in the list: 20240315 / 10000 is 2024,
        // and 20240315 / 100 % 100 is 3. A month outside 1 to 12 leaves the shown month as it was.
        const int y = m_days.front() / 10000, mo = m_days.front() / 100 % 100;
        if (mo >= 1 && mo <= 12) {
            m_year = y;
            m_month = mo;
        }
    }
}

// A recorder of device class 1 keeps the 224-byte index head.
std::uint32_t VXBackupDlg::headBytes() const {
    vx::CriticalSectionLock lk(m_lock);
    return vx::store::HeadBytes(m_deviceClass == 1 ? 1 : 2);
}

// Merges the index head of one channel and part into the minute table. The caller holds m_lock and
// has checked that the data reaches the full length of its layout; the reads of the first word and
// of the second masks rely on that.
void VXBackupDlg::headLocked(int channel, int part, const std::uint8_t* head, std::size_t length) {
    if (channel < 0 || channel >= kRows)
        return;
    // The index's first word tells its layout.
    const int layout = vx::store::IndexFormat(le32(head));
    vx::store::IndexHead parsed;
    if (!vx::store::ParseHead(layout, head, length, parsed))
        return;
    // onRequireSpace skips channels without this mark, and askRecord uses the stored layout to
    // decide how much to read.
    m_hasIndex[std::size_t(channel)] = true;
    m_format[std::size_t(channel)] = layout;
    for (int h = 0; h < kHours; ++h) {
        // Only the 512-byte head has the second set of minute masks.
        const std::uint64_t marks = layout == 2 ? le64(head + 224 + 8 * h) : 0;
        for (int m = 0; m < 60; ++m) {
            const vx::store::HeadMinute& hm = parsed.minutes[std::size_t(h)][std::size_t(m)];
            if (!hm.present)
                continue;
            const int minute = 60 * h + m;
            Minute& x = m_minutes[std::size_t(channel) * kMinutes + std::size_t(minute)];
            x.flag = 1;
            // The offset is kept together with the part it came from, because a later record
            // request needs both. When two parts hold the same minute, the head handled later
            // wins.
            x.offset = std::int64_t(hm.offset);
            x.part = part;
            const std::string t = format("%02d%02d", h, m) + "00";
            m_lastText[std::size_t(channel)] = t;
            if (m_firstText[std::size_t(channel)].empty())
                m_firstText[std::size_t(channel)] = t;
            // One map cell covers three minutes: 10:05 is minute 605 and looks at cell 201. A
            // minute that is in the index but not in the map keeps value 0 and is not drawn,
            // though its flag still lets it be measured.
            if (m_recordMap[std::size_t(channel) * kMapCells + std::size_t(minute / 3)])
                x.value = (marks >> m & 1) ? 2 : 1;
            m_hourFlags[std::size_t(h)] = true;
        }
    }
}

// Picks what to show first: the latest hour with data and a short span ending at its last indexed
// minute. The caller holds m_lock. With no data at all the hour stays -1 and the span stays at 0.
void VXBackupDlg::finishHeadsLocked() {
    m_phase = kShowing;
    int hour = -1;
    for (int h = kHours - 1; h >= 0 && hour < 0; --h)
        if (m_hourFlags[std::size_t(h)])
            hour = h;
    m_hour = hour;
    if (hour < 0)
        return;
    int last = -1;
    for (int r = 0; r < kRows; ++r)
        for (int m = 59; m > last; --m)
            if (m_minutes[std::size_t(r) * kMinutes + std::size_t(60 * hour + m)].flag)
                last = m;
    if (last < 0)
        last = 0;
    m_end = 60 * hour + last;
    // The span starts five minutes before its end but does not leave the hour. In hour 10, a last
    // minute of 37 gives 632 to 637, and a last minute of 3 gives 600 to 603.
    m_start = last <= 4 ? 60 * hour : m_end - 5;
}

// ---- requests ---------------------------------------------------------------------------------

bool VXBackupDlg::ask(int kind, int part, int channel, int requester, int offset, int size) {
    SearchRequest r;
    {
        // Peer and date are copied under the lock, and the request is sent after it is released.
        // The day list belongs to no single day, so it goes out with the date "0".
        vx::CriticalSectionLock lk(m_lock);
        r.peerIndex = m_peer;
        r.date = kind == 9 ? "0" : m_date;
    }
    r.kind = std::uint8_t(kind);
    r.time = "0";
    r.part = part;
    r.channel = channel;
    r.requester = requester;
    r.offset = offset;
    r.size = size;
    r.argument = kind == 18 ? 0 : part;
    return SendSearchRequest(r) >= 0;
}

// Asks for the index record at the place the head gave for this minute. The minute must be
// flagged, since an unflagged one has no valid offset or part.
bool VXBackupDlg::askRecord(int requester, int channel, int minute) {
    std::int64_t offset;
    int part, layout;
    {
        vx::CriticalSectionLock lk(m_lock);
        const Minute& x = m_minutes[std::size_t(channel) * kMinutes + std::size_t(minute)];
        offset = x.offset;
        part = x.part;
        layout = m_format[std::size_t(channel)];
    }
    // The 224-byte index records only seconds with a key frame: the whole
    // minute is read and its first present record taken.
    const int size = layout == 1 ? int(vx::store::kMinute1Bytes) : int(kRecordBytes);
    return ask(18, part, channel, requester, int(offset), size);
}

// ---- replies (socket-engine thread) -------------------------------------------------------------

void VXBackupDlg::OnSearchData(const std::uint8_t* packet, int length, const std::uint8_t*) {
    dvr::ReplyFragment f;
    if (length < 0 || !dvr::ReadSearchFragment(packet, std::size_t(length), &f))
        return;
    // These two kinds are turned away before they reach the assembly, so they cannot disturb a
    // reply that is still being collected.
    if (f.kind == 13 || f.kind == 14)
        return;
    const int channel = f.channel;
    const int part = int(f.part);
    std::vector<std::uint8_t> payload;
    int status = 0;
    {
        vx::CriticalSectionLock lk(m_lock);
        const dvr::ReplyAssembly::Result r = m_reply.Add(f);
        if (r == dvr::ReplyAssembly::kDropped) {
            // What does not fit ends the reply it claims to belong to.
            m_reply.Reset();
            return;
        }
        // Any other result means that more fragments are to come, so nothing is handed on yet.
        if (r != dvr::ReplyAssembly::kComplete && r != dvr::ReplyAssembly::kStatus)
            return;
        if (r == dvr::ReplyAssembly::kStatus)
            status = m_reply.Status();
        else
            payload.assign(m_reply.Data(), m_reply.Data() + m_reply.Length());
    }
    const int requester = f.requester;
    if (f.kind == 9)
        onDayListReply(part, status, payload);
    else if (f.kind == 12 || f.kind == 16)
        onMapReply(f.kind, part, status, payload);
    else if (f.kind == 18 && requester == kHeadRequester)
        onHeadReply(channel, part, status, payload);
    else if (f.kind == 18 && (requester == kFirstRecordRequester || requester == kLastRecordRequester))
        onRecordReply(requester, channel, status, payload);
    else if (f.kind == 18 && requester == kCopyRequester)
        onCopyRecord(status, payload);
}

void VXBackupDlg::onDayListReply(int part, int status, const std::vector<std::uint8_t>& payload) {
    bool last;
    {
        vx::CriticalSectionLock lk(m_lock);
        // A reply that belongs to an earlier choice, or a second one for the same part, no longer
        // fits the phase and part and is dropped here without moving the wait box.
        if (m_phase != kDayList || part != m_part)
            return;
        if (status == 0)
            parseDayListLocked(std::string(payload.begin(), payload.end()));
        else if (status == 13 || status == 14)
            m_missing = status == 13 ? 1 : 2;
        last = m_part >= lastPartLocked();
        if (last)
            m_phase = kShowing;
        else
            ++m_part;
    }
    stepWait();
    if (!last) {
        // The guard above made part equal to the old m_part, so part + 1 is the new one. If the
        // request cannot be sent no reply will follow, and the wait box is closed here.
        if (!ask(9, part + 1, 0, kRequester))
            endWait();
        return;
    }
    showLoaded([](VXBackupDlg& d) {
        d.drawMonth();
        d.activateWindow();
        d.setFocus();
    });
}

// Handles both map walks: all parts of the record map first, then all parts of the audio map, then
// the change to index heads. Cells are only ever set, so the maps of all parts add up in one
// table.
void VXBackupDlg::onMapReply(int kind, int part, int status, const std::vector<std::uint8_t>& payload) {
    bool last;
    {
        vx::CriticalSectionLock lk(m_lock);
        if (m_phase != (kind == 12 ? kRecordMap : kAudioMap) || part != m_part)
            return;
        // A map shorter than its 960 words counts as a status reply.
        if (status == 0 && payload.size() >= kMapBytes) {
            for (int cell = 0; cell < kMapCells; ++cell) {
                const std::uint16_t w = le16(payload.data() + 2 * cell);
                if (kind == 16) {
                    // For audio, any non-zero word fills the cell of the single audio row,
                    // whichever of its bits are set.
                    if (w)
                        m_recordMap[std::size_t(audioRowLocked()) * kMapCells + std::size_t(cell)] = 1;
                    continue;
                }
                for (int c = 0; c < 16; ++c)
                    if ((w >> c & 1) && c < m_cameraCount && channelInMaskLocked(c))
                        m_recordMap[std::size_t(c) * kMapCells + std::size_t(cell)] = 1;
            }
        } else if (status == 13 || status == 14) {
            m_missing = status == 13 ? 1 : 2;
        }
        last = m_part >= lastPartLocked();
        if (!last) {
            ++m_part;
        } else {
            m_part = 0;
            if (kind == 12) {
                m_phase = kAudioMap;
            } else {
                // Flags and offsets are cleared before the first head arrives, since headLocked
                // only adds the minutes it finds. The maps must be complete by then, because it
                // consults them to set each minute's value.
                for (Minute& x : m_minutes) {
                    x.flag = 0;
                    x.offset = -1;
                }
                m_phase = kHeads;
                m_headChannel = 0;
            }
        }
    }
    stepWait();
    // Follows the same choice as the state change above: the next part of this map, else the first
    // audio part, else the head of channel 0 in part 0.
    const bool sent = !last                ? ask(kind, part + 1, 0, kRequester)
                      : kind == 12         ? ask(16, 0, 0, kRequester)
                                           : ask(18, 0, 0, kHeadRequester, 0, int(headBytes()));
    if (!sent)
        endWait();
}

void VXBackupDlg::onHeadReply(int channel, int part, int status, const std::vector<std::uint8_t>& payload) {
    bool done = false;
    int nextChannel, nextPart;
    {
        vx::CriticalSectionLock lk(m_lock);
        // Exactly one head is outstanding at a time, so both channel and part must match the one
        // last asked for.
        if (m_phase != kHeads || part != m_part || channel != m_headChannel)
            return;
        // A head shorter than its layout's counts as a status reply.
        if (status == 0 && payload.size() >= 4 &&
            payload.size() >= vx::store::HeadBytes(vx::store::IndexFormat(le32(payload.data()))))
            headLocked(channel, part, payload.data(), payload.size());
        // The walk goes up to and including m_cameraCount, as the channel after the last camera is
        // audio. With 4 cameras it reads channels 0 to 4 of part 0, then 0 to 4 of part 1, and so
        // on.
        if (m_headChannel < m_cameraCount) {
            ++m_headChannel;
        } else if (m_part < lastPartLocked()) {
            m_headChannel = 0;
            ++m_part;
        } else {
            // Only after the last channel of the last part is the whole day known, so the hour and
            // span to show are chosen here and not earlier.
            finishHeadsLocked();
            done = true;
        }
        nextChannel = m_headChannel;
        nextPart = m_part;
    }
    stepWait();
    if (done) {
        showLoaded([](VXBackupDlg& d) {
            d.drawHours();
            d.showSpan();
            d.update();
        });
        return;
    }
    if (!ask(18, nextPart, nextChannel, kHeadRequester, 0, int(headBytes())))
        endWait();
}

// Measures one channel's span from its two ends. The end record is read first; if it is empty the
// walk steps back to earlier flagged minutes, and once one is found the start record is read,
// stepping forward in the same way. The difference of the two offsets is the size. Channels run
// side by side, each with its own SpaceWalk.
void VXBackupDlg::onRecordReply(int requester, int channel, int status, const std::vector<std::uint8_t>& payload) {
    if (channel < 0 || channel >= kRows)
        return;
    int askMinute = -1;
    int askWith = requester;
    bool finished = false;
    Row row;
    {
        vx::CriticalSectionLock lk(m_lock);
        SpaceWalk& w = m_space[std::size_t(channel)];
        // The reply must come from the end this channel is waiting for. A late one, or one for a
        // channel already settled, would otherwise lower m_spaceOpen twice.
        if (m_phase != kSpace || !w.asked || w.answered || w.waiting != requester)
            return;
        // A status or short reply reads as a second without frames.
        const int layout = m_format[std::size_t(channel)];
        std::uint64_t value = status == 0 && payload.size() >= kRecordBytes ? le64(payload.data()) : 0;
        bool present = value != 0;
        if (layout == 1) {
            // The minute's first key frame: the offset of its header.
            const int k = status == 0 ? vx::store::FirstPresentInMinute(1, payload.data(), payload.size()) : -1;
            present = k >= 0;
            value = present ? vx::store::ParseRecord1(payload.data() + vx::store::kRecord1Bytes * std::size_t(k)).frameOffset : 0;
        }
        auto flagged = [&](int m) { return m_minutes[std::size_t(channel) * kMinutes + std::size_t(m)].flag != 0; };
        if (requester == kLastRecordRequester) {
            if (present) {
                // The end is settled, so the walk turns to the start. Setting w.waiting here makes
                // askWith below carry the other requester number.
                w.endOffset = value;
                const Minute& first = m_minutes[std::size_t(channel) * kMinutes + std::size_t(w.first)];
                w.copyOffset = first.offset;
                w.copyPart = first.part;
                w.waiting = kFirstRecordRequester;
                askMinute = w.first;
            } else {
                // Tries the next flagged minute towards the start. With a span of 600 to 615 and
                // an empty record at 615, a flag at 612 makes 612 the new end; nothing is tried
                // below 600.
                for (int m = w.last - 1; m >= w.first && askMinute < 0; --m)
                    if (flagged(m))
                        askMinute = m;
                if (askMinute >= 0)
                    w.last = askMinute;
            }
        } else if (present) {
            row.channel = channel;
            row.first = w.first;
            row.last = w.last;
            // The offsets are unsigned, so an end that does not lie beyond the start gives 0
            // instead of wrapping round to a huge size.
            row.size = vx::FormatDiskSize(w.endOffset > value ? w.endOffset - value : 0);
            row.copyOffset = layout == 1 ? std::int64_t(value) : w.copyOffset;
            row.copyPart = w.copyPart;
            row.format = layout;
            row.endRecord = m_minutes[std::size_t(channel) * kMinutes + std::size_t(w.last)].offset;
            w.answered = true;
            finished = true;
        } else {
            // Steps the other way for the start, and no further than the end already found.
            for (int m = w.first + 1; m <= w.last && askMinute < 0; ++m)
                if (flagged(m))
                    askMinute = m;
            if (askMinute >= 0)
                w.first = askMinute;
        }
        if (askMinute < 0 && !finished)
            w.answered = true;   // nothing recorded to measure
        // Every channel lowers the count once, when it is settled. The channel that brings it to
        // zero ends the measuring phase.
        if (w.answered && --m_spaceOpen <= 0)
            m_phase = kShowing;
        askWith = w.waiting;
    }
    // The request goes out after the lock is released. When it is sent the method returns without
    // a step, because the wait box counts channels and not replies. When it fails the channel is
    // settled here without a row.
    if (askMinute >= 0) {
        if (askRecord(askWith, channel, askMinute))
            return;
        vx::CriticalSectionLock lk(m_lock);
        m_space[std::size_t(channel)].answered = true;
        if (--m_spaceOpen <= 0)
            m_phase = kShowing;
    }
    bool allIn;
    {
        vx::CriticalSectionLock lk(m_lock);
        allIn = m_phase == kShowing;
    }
    // The last channel also returns the phase to idle on the UI thread; earlier ones only add
    // their row. A channel without a result adds nothing but still counts as a step.
    if (allIn)
        showLoaded([row, finished](VXBackupDlg& d) {
            if (finished)
                d.addRow(row);
        });
    else if (finished)
        post([row](VXBackupDlg& d) { d.addRow(row); });
    stepWait();
}

void VXBackupDlg::ShowHttpDayList(int kind, const char* text, int length) {
    (void)kind;
    if (!text || length <= 0)
        return;
    // The text is taken by its length, so it need not end in a zero byte.
    const std::string dayText(text, std::size_t(length));
    {
        vx::CriticalSectionLock lk(m_lock);
        // The tables are left untouched unless the dialog was last opened with SW_SHOW.
        if (showState.load() != vx::SW_SHOW)
            return;
        parseDayListLocked(dayText);
    }
    post([](VXBackupDlg& d) { d.drawMonth(); });
}

// Fills the minute table straight from one word per minute, where bit c stands for camera c. There
// are no index offsets here, so onRequireSpace lists such recordings without a size.
void VXBackupDlg::ShowHttpDayMap(const HttpDayMap& map) {
    const std::uint32_t* words = map.minutes;
    const int count = int(std::size(map.minutes));
    {
        vx::CriticalSectionLock lk(m_lock);
        if (showState.load() != vx::SW_SHOW)
            return;
        // The smaller of the two bounds keeps the loop inside both the received words and the
        // day's table.
        for (int minute = 0; minute < std::min(count, int(kMinutes)); ++minute) {
            const std::uint32_t w = words[minute];
            if (!w)
                continue;
            m_hourFlags[std::size_t(minute / 60)] = true;
            for (int c = 0; c < 16; ++c) {
                if (!(w >> c & 1))
                    continue;
                Minute& x = m_minutes[std::size_t(c) * kMinutes + std::size_t(minute)];
                x.flag = 1;
                x.value = 1;
                m_hasIndex[std::size_t(c)] = true;
            }
        }
        m_hour = -1;
        for (int h = kHours - 1; h >= 0 && m_hour < 0; --h)
            if (m_hourFlags[std::size_t(h)])
                m_hour = h;
        if (m_hour >= 0) {
            int last = 0;
            for (int m = 59; m >= 0; --m) {
                const std::size_t at = std::size_t(60 * m_hour + m);
                // The last minute is taken from the low 16 bits, the ones that stand for cameras,
                // and the first test keeps the index within the words received.
                if (m < std::min(count, int(kMinutes)) - 60 * m_hour && words[at] & 0xFFFF) {
                    last = m;
                    break;
                }
            }
            m_end = 60 * m_hour + last;
            // Gives the same kind of span as finishHeadsLocked: a last minute of 37 starts it at
            // 32, while 5 or less starts it at the full hour.
            m_start = 60 * m_hour + std::max(last, 5) - 5;
        }
    }
    post([](VXBackupDlg& d) {
        d.drawHours();
        d.showSpan();
        d.update();
    });
}

// ---- the operator's commands (UI thread) ---------------------------------------------------------

void VXBackupDlg::onRecorderDropDown() {
    const int chosen = m_combo->currentData().toInt();
    // Signals are blocked while the list is rebuilt, so clearing it and restoring the selection do
    // not look like a choice. The recorder chosen before is found again by its peer index; if it
    // is no longer connected, the prompt is selected.
    m_combo->blockSignals(true);
    m_combo->clear();
    m_combo->addItem(vx::text::toQt(text("SELECT_SERVER")), -1);
    int select = 0;
    if (NetManager* manager = NetManager::Instance()) {
        for (VXNetServer* s : manager->GetServerList()) {
            if (!s || !s->IsConnected())
                continue;
            const int peer = s->GetPeerIndex();
            m_combo->addItem(vx::text::toQt(GetNetServerHost().ItemName(*s)), peer);
            if (peer == chosen)
                select = m_combo->count() - 1;
        }
    }
    m_combo->setCurrentIndex(select);
    m_combo->blockSignals(false);
}

void VXBackupDlg::onRecorderChosen(int index) {
    const int peer = m_combo->itemData(index).toInt();
    // Entry 0 is the prompt. Choosing it leaves the current recorder and its data in place.
    if (index <= 0 || peer < 0)
        return;
    NetManager* manager = NetManager::Instance();
    VXNetServer* server = manager ? manager->FindServer(peer) : nullptr;
    // A running HTTP copy is stopped before ResetList clears the tables and the recorder.
    if (m_httpCopy.load()) {
        StopCopy();
        m_copying = false;
    }
    ResetList();
    if (!server)
        return;
    int steps;
    {
        vx::CriticalSectionLock lk(m_lock);
        m_peer = peer;
        // The clamp keeps camera channels within the 16 bits of a map word, with the audio channel
        // following at 16 at most.
        m_cameraCount = std::clamp(server->GetCameraCount(), 0, 16);
        m_deviceClass = server->GetDeviceClass();
        m_webCgi = server->IsWebCgi();
        // The HTTP link writes a web-CGI recorder's camera count from its
        // channel information; until it has, its map's 16 channels.
        if (m_webCgi && m_cameraCount < 1)
            m_cameraCount = 16;
        m_channelMask = server->GetLiveMask();
        m_direct.fill(0);
        // Phase and part are set before the request is sent, because the reply comes on another
        // thread and is dropped if it does not find them. A web-CGI recorder stays idle, as its
        // days come through ShowHttpDayList.
        m_phase = m_webCgi ? kIdle : kDayList;
        m_part = 0;
        // Each part brings one reply and each reply one step, so the wait box fills when the last
        // part is in: four steps for parts 0 to 3.
        steps = lastPartLocked() + 1;
    }
    if (m_webCgi) {
        startWait(1);
        CCgiLink* link = server->GetControlLink();
        if (link)
            link->ClearDayMap();
        else
            endWait();
        return;
    }
    startWait(steps);
    if (!ask(9, 0, 0, kRequester))
        endWait();
}

// Wraps at the ends of the year: a step on from 2024 - 12 gives 2025 - 01, and a step back from
// 2025 - 01 gives 2024 - 12. Only the view changes; the chosen day stays.
void VXBackupDlg::onMonthStep(int delta) {
    {
        vx::CriticalSectionLock lk(m_lock);
        m_month += delta;
        if (m_month > 12) {
            m_month = 1;
            ++m_year;
        } else if (m_month < 1) {
            m_month = 12;
            --m_year;
        }
    }
    drawMonth();
}

void VXBackupDlg::onDayClicked(int k) {
    const int day = m_dayNumbers[std::size_t(k)];
    // Buttons outside the month carry 0 in m_dayNumbers and do nothing.
    if (day <= 0)
        return;
    int steps = 0;
    bool web;
    VXNetServer* server;
    int date;
    {
        vx::CriticalSectionLock lk(m_lock);
        // The day is kept as one number, such as 20240315, so it compares directly with the
        // entries of m_days, and also as text for the requests.
        date = m_year * 10000 + m_month * 100 + day;
        m_chosenDay = date;
        char buf[40];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", m_year % 10000, m_month, day);
        m_date = buf;
        // The old day's half-collected reply, tables and measurements go before the new walk
        // begins, so data of two days cannot mix.
        m_reply.Reset();
        clearDayLocked();
        m_space = {};
        m_spaceOpen = 0;
        NetManager* manager = NetManager::Instance();
        server = manager && m_peer >= 0 ? manager->FindServer(m_peer) : nullptr;
        web = m_webCgi;
        m_phase = web ? kIdle : kRecordMap;
        m_part = 0;
        const int parts = lastPartLocked() + 1;
        // Counts one step per reply: two maps for each part, and for each part a head of every
        // camera plus audio. With 16 cameras and 4 parts that is 8 + 68 = 76.
        steps = 2 * parts + (m_cameraCount + 1) * parts;
    }
    drawMonth();
    drawHours();
    showSpan();
    update();
    if (!server)
        return;
    if (web) {
        startWait(1);
        if (CCgiLink* link = server->GetControlLink())
            link->PublishDayMap(date);
        else
            endWait();
        return;
    }
    // One wait box over the record map, the audio map and the index heads.
    startWait(steps);
    if (!ask(12, 0, 0, kRequester))
        endWait();
}

void VXBackupDlg::onHourClicked(int h) {
    {
        vx::CriticalSectionLock lk(m_lock);
        if (!m_hourFlags[std::size_t(h)])
            return;
        // Only the shown hour changes, not the span. A span can thus cross hours: set its start at
        // 08:10 (490), click hour 11 and set its end at 11:20 (680).
        m_hour = h;
    }
    drawHours();
    update();
}

void VXBackupDlg::onRequireSpace() {
    std::vector<std::pair<int, int>> asks;   // channel, last minute
    std::vector<Row> webRows;
    {
        vx::CriticalSectionLock lk(m_lock);
        if (m_peer < 0)
            return;
        // Keeps the end a valid minute, at most 1439, before it is used as an index into the
        // minute table.
        if (m_end >= kMinutes)
            m_end = kMinutes - 1;
        m_space = {};
        m_spaceOpen = 0;
        for (int ch = 0; ch <= m_cameraCount && ch < kRows; ++ch) {
            if ((ch != audioRowLocked() && !channelInMaskLocked(ch)) || !m_hasIndex[std::size_t(ch)])
                continue;
            auto flagged = [&](int m) { return m_minutes[std::size_t(ch) * kMinutes + std::size_t(m)].flag != 0; };
            int first = -1, last = -1;
            // The span is narrowed for each channel to its own first and last flagged minutes, so
            // channels can be listed with different times. A channel with nothing inside it is
            // left out.
            for (int m = m_start; m <= m_end && first < 0; ++m)
                if (flagged(m))
                    first = m;
            for (int m = m_end; m >= m_start && last < 0; --m)
                if (flagged(m))
                    last = m;
            if (first < 0 || last < 0)
                continue;
            SpaceWalk& w = m_space[std::size_t(ch)];
            w.first = first;
            w.last = last;
            m_firstText[std::size_t(ch)] = format("%02d%02d", first / 60, first % 60);
            m_lastText[std::size_t(ch)] = format("%02d%02d", last / 60, last % 60);
            // A web-CGI recorder has no index records to read, so its row is complete at once and
            // shows "-" for the size.
            if (m_webCgi) {
                Row r;
                r.channel = ch;
                r.first = first;
                r.last = last;
                r.size = "-";
                webRows.push_back(r);
                continue;
            }
            w.asked = true;
            w.waiting = kLastRecordRequester;
            asks.emplace_back(ch, last);
        }
        // The count and phase are in place before the first request is sent, since a reply may
        // arrive while the loop below is still sending.
        m_spaceOpen = int(asks.size());
        m_phase = asks.empty() ? kIdle : kSpace;
    }
    m_list->setRowCount(0);
    {
        vx::CriticalSectionLock lk(m_lock);
        m_rows.clear();
    }
    for (const Row& r : webRows)
        addRow(r);
    if (asks.empty())
        return;
    startWait(int(asks.size()));
    for (const auto& [ch, last] : asks) {
        if (askRecord(kLastRecordRequester, ch, last))
            continue;
        {
            // A request that could not be sent gets no reply, so its channel is settled here and
            // its step is made here; otherwise the count would never reach zero.
            vx::CriticalSectionLock lk(m_lock);
            m_space[std::size_t(ch)].answered = true;
            if (--m_spaceOpen <= 0)
                m_phase = kIdle;
        }
        stepWait();
    }
}

void VXBackupDlg::onStartStop() {
    if (Peer() < 0)
        return;
    // The same button starts and stops, and m_copying tells which. The controls are locked before
    // StartCopy runs and released again if it does not start.
    if (!m_copying) {
        setChoiceEnabled(false);
        m_startStop->setText(vx::text::toQt(text("STOP")));
        m_copying = true;
        if (!StartCopy()) {
            m_copying = false;
            setChoiceEnabled(true);
            m_startStop->setText(vx::text::toQt(text("START")));
        }
        return;
    }
    StopCopy();
    // As on closing, the flag has to be cleared first, or the redraw in setChoiceEnabled would
    // leave the days disabled.
    m_copying = false;
    setChoiceEnabled(true);
    m_startStop->setText(vx::text::toQt(text("START")));
}

// ---- window work --------------------------------------------------------------------------------

void VXBackupDlg::post(std::function<void(VXBackupDlg&)> work) {
    auto run = [dlg = QPointer<VXBackupDlg>(this), work = std::move(work)] {
        if (dlg)
            work(*dlg);
    };
    if (vx::ui::isUiThread())
        run();
    else
        vx::ui::post(run);
}

// Draws a finished load and only then marks the dialog idle. The work runs before the lock is
// taken, as the drawing methods lock for themselves.
void VXBackupDlg::showLoaded(std::function<void(VXBackupDlg&)> work) {
    post([work = std::move(work)](VXBackupDlg& d) {
        work(d);
        vx::CriticalSectionLock lk(d.m_lock);
        // If the operator has started something new before this ran, the phase is no longer
        // kShowing and must not be overwritten: a fresh kRecordMap, for one, stays in force.
        if (d.m_phase == kShowing)
            d.m_phase = kIdle;
    });
}

void VXBackupDlg::startWait(int steps) {
    GetBackupHost().StartBackupWait(steps, text("INFO_LOAD"));
}

// Called from the reply handlers on the socket-engine thread as well as from the UI thread, so the
// host has to accept it from both.
void VXBackupDlg::stepWait() {
    GetBackupHost().StepBackupWait();
}

void VXBackupDlg::endWait() {
    GetBackupHost().EndBackupWait();
}

// Copies the state under the lock and sets the buttons after releasing it. It also refreshes
// m_dayNumbers, which onDayClicked relies on to turn a button into a day.
void VXBackupDlg::drawMonth() {
    int year, month, chosen;
    std::vector<int> days;
    {
        vx::CriticalSectionLock lk(m_lock);
        year = m_year;
        month = m_month;
        chosen = m_chosenDay;
        days = m_days;
    }
    m_monthText->setText(vx::text::toQt(format("%d - %02d", year, month)));
    // Qt counts Monday as 1 and Sunday as 7, so the remainder puts Sunday in column 0. March 2024
    // began on a Friday, which gives 5: button 5 shows day 1 and button 35 shows day 31.
    const int first = QDate(year, month, 1).isValid() ? QDate(year, month, 1).dayOfWeek() % 7 : 0;
    const int count = daysInMonth(year, month);
    for (int k = 0; k < kDayButtons; ++k) {
        const int day = k - first + 1;
        auto* b = asPicture(m_dayButtons[std::size_t(k)]);
        if (day < 1 || day > count) {
            m_dayNumbers[std::size_t(k)] = 0;
            b->setText({});
            b->setEnabled(false);
            b->setMarked(false);
            continue;
        }
        const int value = year * 10000 + month * 100 + day;
        m_dayNumbers[std::size_t(k)] = day;
        b->setText(QString::number(day));
        // A day can be clicked only if the recorder listed it, and none can while a copy runs,
        // even if the month is redrawn meanwhile.
        b->setEnabled(!m_copying && std::find(days.begin(), days.end(), value) != days.end());
        b->setMarked(value == chosen);
    }
}

void VXBackupDlg::drawHours() {
    vx::CriticalSectionLock lk(m_lock);
    for (int h = 0; h < kHours; ++h) {
        auto* b = asPicture(m_hourButtons[std::size_t(h)]);
        b->setEnabled(m_hourFlags[std::size_t(h)]);
        b->setMarked(h == m_hour);
    }
}

void VXBackupDlg::showSpan() {
    int start, end;
    {
        vx::CriticalSectionLock lk(m_lock);
        start = m_start;
        end = m_end;
    }
    // The span is kept in minutes of the day and split for display: 637 becomes 10:37.
    m_startText->setText(vx::text::toQt(format("%02d:%02d", start / 60, start % 60)));
    m_endText->setText(vx::text::toQt(format("%02d:%02d", end / 60, end % 60)));
    m_slider->SetRange(start, end);
}

void VXBackupDlg::setChoiceEnabled(bool on) {
    m_combo->setEnabled(on);
    m_prev->setEnabled(on);
    m_next->setEnabled(on);
    m_list->setEnabled(on);
    m_require->setEnabled(on);
    // Days are not simply all enabled again: drawMonth enables just those with recordings, and
    // only if m_copying is already false.
    if (on)
        drawMonth();
    else
        for (QPushButton* b : m_dayButtons)
            b->setEnabled(false);
}

// Must run on the UI thread, since it changes the table. The row goes to the end of both m_rows
// and the list, and onRequireSpace clears the two together, so their positions match.
void VXBackupDlg::addRow(const Row& r) {
    std::string date;
    int dateType = 0;
    {
        vx::CriticalSectionLock lk(m_lock);
        date = m_date;
    }
    dateType = GetBackupHost().BackupDateType();
    // The length tests matter because substr throws when its start lies beyond the end of the
    // string; a short date gives empty pieces instead.
    const std::string y = date.substr(0, 4), mo = date.size() >= 6 ? date.substr(4, 2) : "",
                      d = date.size() >= 8 ? date.substr(6, 2) : "";
    // Type 1 puts the year first, so 20240315 reads 2024/03/15; any other type gives 03/15/2024.
    const std::string dateText = dateType == 1 ? y + "/" + mo + "/" + d : mo + "/" + d + "/" + y;
    const bool audio = r.channel == m_cameraCount;
    const std::string cells[7] = {audio ? text("AUDIO") : std::to_string(r.channel + 1),
                                  dateText,
                                  format("%02d:%02d", r.first / 60, r.first % 60) + ":00",
                                  format("%02d:%02d", r.last / 60, r.last % 60) + ":00",
                                  r.size,
                                  "0 %",
                                  "-"};
    const int at = m_list->rowCount();
    {
        vx::CriticalSectionLock lk(m_lock);
        m_rows.push_back(r);
    }
    m_list->insertRow(at);
    for (int c = 0; c < 7; ++c) {
        auto* item = new QTableWidgetItem(vx::text::toQt(cells[c]));
        if (c == 0) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
            // The channel number is stored with the item, as the visible text is one higher or a
            // translated word for audio.
            item->setData(Qt::UserRole, r.channel);
        }
        m_list->setItem(at, c, item);
    }
}

// ---- the timeline -------------------------------------------------------------------------------

void VXBackupDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Read before the lock below is taken, because ShownRows locks for itself.
    const int rows = ShownRows();
    vx::CriticalSectionLock lk(m_lock);
    p.setPen(Qt::black);
    // Rows are 10 pixels high: their labels take a small face.
    QFont small = font();
    small.setPixelSize(9);
    p.setFont(small);
    const QFontMetrics fm(small);
    auto textAt = [&](int x, int y, const std::string& t) { p.drawText(x, y + fm.ascent(), vx::text::toQt(t)); };
    textAt(223, 56, text("HOUR"));
    // One label for every five minutes, 60 pixels apart: 00, 05, 10 and so on up to 55.
    for (int k = 0; k < 12; ++k)
        textAt(kTimelineX + 60 * k, 79, format("%02d", 5 * k, 0));
    for (int r = 0; r < rows; ++r)
        textAt(224, 90 + 10 * r, format("CH %02d", r + 1, 0));
    textAt(224, 90 + 10 * rows, text("AUDIO"));
    const QColor recorded = vx::toQColor(kRecordedColour), marked = vx::toQColor(kMarkedColour),
                 span = vx::toQColor(kSpanColour), ends = vx::toQColor(kSpanEndColour);
    // Without a chosen hour the grid is still drawn, using hour 0, but the tests on m_hour below
    // keep the span and its ends out of it.
    const int hour = m_hour < 0 ? 0 : m_hour;
    for (int r = 0; r <= rows; ++r) {
        // The extra line under the cameras shows the audio row, whose place in the table depends
        // on the recorder and not on how many rows are drawn.
        const int row = r < rows ? r : audioRowLocked();
        for (int m = 0; m < 60; ++m) {
            const int minute = 60 * hour + m;
            const QRect cell = CellRect(r, m);
            p.setPen(QColor(160, 160, 160));
            p.setBrush(Qt::NoBrush);
            // A one-pixel outline is drawn one pixel wider and higher than its rectangle, so the
            // rectangle is reduced to stay inside the cell.
            p.drawRect(cell.adjusted(0, 0, -1, -1));
            const int value = row < kRows ? m_minutes[std::size_t(row) * kMinutes + std::size_t(minute)].value : 0;
            const QRect inner = cell.adjusted(1, 1, -1, -1);
            // The span colour replaces both recording colours, yet only in cells that hold a
            // recording; gaps inside the span stay empty.
            if (value && m_hour >= 0 && minute >= m_start && minute <= m_end)
                p.fillRect(inner, span);
            else if (value == 1)
                p.fillRect(inner, recorded);
            else if (value == 2)
                p.fillRect(inner, marked);
            if (m_hour >= 0 && (minute == m_start || minute == m_end)) {
                p.setPen(ends);
                p.drawRect(cell.adjusted(0, 0, -1, -1));
            }
        }
    }
}

namespace {
bool onTimeline(const QPoint& pt) {
    return pt.x() >= VXBackupDlg::kTimelineX && pt.x() < VXBackupDlg::kTimelineX + 60 * VXBackupDlg::kCellWidth &&
           pt.y() >= VXBackupDlg::kTimelineY && pt.y() <= 252;
}
} // namespace

int VXBackupDlg::minuteAt(const QPoint& pt) const {
    vx::CriticalSectionLock lk(m_lock);
    // Counts whole cells from the left edge and adds the shown hour: the eighth cell of hour 10 is
    // 7 + 600 = 607. The point must already lie on the timeline.
    return (pt.x() - kTimelineX) / kCellWidth + std::max(m_hour, 0) * 60;
}

void VXBackupDlg::mousePressEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    if (e->button() != Qt::LeftButton || !onTimeline(pt) || CurrentHour() < 0)
        return;
    const int minute = minuteAt(pt);
    vx::CriticalSectionLock lk(m_lock);
    // A drag starts only on one of the two end cells; elsewhere the press does nothing. If both
    // ends share a cell, the start is the one picked up.
    m_drag = minute == m_start ? 1 : minute == m_end ? 2 : 0;
}

void VXBackupDlg::mouseMoveEvent(QMouseEvent* e) {
    if (!m_drag)
        return;
    QPoint pt = e->position().toPoint();
    // The pointer may leave the timeline during a drag. Holding x within the 60 cells keeps the
    // result inside the shown hour.
    pt.setX(std::clamp(pt.x(), kTimelineX, kTimelineX + 60 * kCellWidth - 1));
    const int minute = minuteAt(pt);
    {
        vx::CriticalSectionLock lk(m_lock);
        if (m_drag == 1)
            m_start = std::max(0, std::min(minute, m_end - 1));
        else
            m_end = std::min(kMinutes - 1, std::max(minute, m_start + 1));
    }
    showSpan();
    update();
}

void VXBackupDlg::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        m_drag = 0;
}

// Sets an end directly, without a drag: the left button places the start and the right button the
// end, under the same limits as in mouseMoveEvent.
void VXBackupDlg::mouseDoubleClickEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    if (!onTimeline(pt) || CurrentHour() < 0)
        return;
    const int minute = minuteAt(pt);
    {
        vx::CriticalSectionLock lk(m_lock);
        if (e->button() == Qt::LeftButton)
            m_start = std::max(0, std::min(minute, m_end - 1));
        else if (e->button() == Qt::RightButton)
            m_end = std::min(kMinutes - 1, std::max(minute, m_start + 1));
        else
            return;
    }
    showSpan();
    update();
}
