#pragma once
// The search of one recorder over all its channels (dialog 178): a month
// calendar in which only recorded days can be chosen, 24 hour buttons and,
// for the chosen hour, a map of 16 channels by 60 minutes. "Ok" plays the
// chosen minute in the playback window, every camera in its own pane.
//
// Replies arrive on the socket-engine thread: they fill the tables under
// the dialog's lock and send the next request from there; every window
// change is posted to the UI thread. A reply of an earlier opening (late
// parts after "Close" or "Ok") finds its generation gone and is dropped.
#include <QDialog>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/dvr_packet.h"
#include "link/record_services.h"

struct SearchRequest;
class QLabel;
class QSlider;
class SkinButton;
class VXNetServer;
class VXSearchView;

namespace multisearch {

constexpr int kChannels = 16;
constexpr int kHours = 24;
constexpr int kDayMinutes = 1440;
constexpr int kMinutes = 2 * kDayMinutes;   // two banks of the day
constexpr int kCalendarSlots = 42;
constexpr int kDayTable = 1460;
constexpr int kHeadBytes = 512;
constexpr std::size_t kReplyCapacity = 524288;
// The minute map (pixels of the dialog).
constexpr int kMapX = 260, kMapY = 47, kCellWidth = 12, kCellHeight = 10;
// Fill colours of a minute (0xRRGGBB): nothing, recording, event recording.
constexpr std::uint32_t kFills[3] = {0x646464, 0x0064FF, 0xFF64FF};
constexpr std::uint32_t kSelectedBorder = 0xFF0000, kBorder = 0x000000;

// Weekday of the first of the month, 0 = Sunday, by the year's first day.
int FirstWeekday(int year, int month);
int DaysInMonth(int year, int month);
// The day shown in each of the 42 slots, 0 for an empty one.
std::array<int, kCalendarSlots> CalendarDays(int year, int month);

// The digits of the first length characters (up to a zero byte), cut into
// eight-digit days; new ones are appended, never past kDayTable.
void MergeDayList(const char* text, std::size_t length, std::vector<std::string>& days);

// 0 nothing, 1 recording, 2 event recording.
struct Tables {
    std::array<std::array<std::uint8_t, kMinutes>, kChannels> record{};
    std::array<std::array<std::array<std::uint8_t, 60>, kHours>, kChannels> hourMap{};
    std::array<bool, kHours> hourFlags{};
    std::array<int, kChannels> channelFlags{};
    int firstTime = 999999;   // HHMMSS of the first and last recorded minute
    int lastTime = 0;

    void ClearDay();
    // Any channel holds something at the minute of the hour.
    bool Any(int hour, int minute) const;
    // The first minute of the hour that holds something, -1 none.
    int FirstMinute(int hour) const;
    int FirstHour() const;
};

// Record map: 2,880 words (firmware 319 and later) or 960 words of three
// minutes each. False when the payload is shorter than its map.
bool FillRecordMap(const std::uint8_t* data, std::size_t length, int firmware, std::uint16_t mask, Tables& t);
// Event map behind its 96- or 104-byte head. False when shorter than the head.
bool FillEventMap(const std::uint8_t* data, std::size_t length, std::uint16_t mask, Tables& t);
// One channel's 512-byte index head.
void FillIndexHead(const std::uint8_t* head, int channel, Tables& t);
// A web-CGI recorder's minute words of one day.
void FillHttpDay(const HttpDayMap& map, Tables& t);

// The minute of the map under a click, -1 outside it.
int MinuteAt(int x, int y);

} // namespace multisearch

class VXSearchMulti;

// The dialog's window: its controls, the painting and the clicks.
class SearchMultiWindow : public QDialog {
public:
    SearchMultiWindow(VXSearchMulti& owner, QWidget* parent);

    SkinButton* DayButton(int slot) const { return m_days[std::size_t(slot)]; }
    SkinButton* HourButton(int h) const { return m_hours[std::size_t(h)]; }
    SkinButton* OkButton() const { return m_ok; }
    SkinButton* CloseButton() const { return m_close; }
    SkinButton* PrevButton() const { return m_prev; }
    SkinButton* NextButton() const { return m_next; }
    QLabel* MonthText() const { return m_month; }
    QLabel* TimeText() const { return m_time; }
    QSlider* Trackbar() const { return m_trackbar; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void reject() override;
    void accept() override {}

private:
    VXSearchMulti& m_owner;
    std::array<SkinButton*, multisearch::kCalendarSlots> m_days{};
    std::array<SkinButton*, multisearch::kHours> m_hours{};
    SkinButton* m_ok;
    SkinButton* m_close;
    SkinButton* m_prev;
    SkinButton* m_next;
    QLabel* m_month;
    QLabel* m_time;
    QSlider* m_trackbar;
};

class VXSearchMulti final : public CSearchMulti {
public:
    static constexpr int kDialogId = 178;
    static constexpr int kOk = 103, kClose = 1108, kPrevMonth = 1105, kNextMonth = 1006, kMonthText = 1106,
                         kTimeText = 1109, kTrackbar = 1110;
    static constexpr int kRequester = 99;
    static constexpr int kSharedView = 85;
    static constexpr int kFirstPaneView = 64;
    // "Ok" gives up on a pane view that has not finished loading by then.
    static constexpr std::uint32_t kPaneWaitMs = 30000;

    static int DayButtonId(int slot);
    static int HourButtonId(int hour);

    // The window is made hidden, a child of parent (the main window).
    explicit VXSearchMulti(QWidget* parent = nullptr);
    ~VXSearchMulti() override;

    void OpenForDvr(int peerIndex, int tile) override;
    void OnSearchReply(const std::uint8_t* packet, int length, const std::uint8_t* data) override;
    void OnBnClickedClose() override;
    void CancelRequest() override;
    void ParseDayList(int kind, const char* text, int length) override;
    void ShowHttpDayMap(const HttpDayMap& map) override;

    // Window handlers (UI thread).
    void OnBnClickedOk();
    void OnDayButton(int slot);
    void OnPrevMonth();
    void OnNextMonth();
    void SelectHour(int hour);
    void OnMapClick(int x, int y);
    void DrawMap();
    void Paint(QPainter& p);

    SearchMultiWindow* Window() const { return m_window.data(); }

    // State the tests read.
    int Peer() const;
    int CameraCount() const;
    int ShownYear() const { return m_year; }
    int ShownMonth() const { return m_month; }
    std::string SelectedDay() const;
    int SelectedHour() const;
    int SelectedMinute() const;
    std::vector<std::string> DayList() const;
    multisearch::Tables TablesCopy() const;
    // A map or list is still being asked part by part.
    bool Loading() const;
    // The reply buffer and the day table are held (between open and reset).
    bool Holding() const;

private:
    enum Phase { kIdle = 0, kDayList = 9, kEventMap = 11, kRecordMap = 12, kIndexHeads = 18 };

    void reset();
    void showAndLoadInfo(VXNetServer& server);
    void fillCalendar(int year, int month, int day);
    void changeMonth(int delta);
    void loadDay();
    void clearHourButtons();
    void showHours();
    void selectHourButtons();
    void completeWaitBox();
    void waitForPane(VXSearchView& view, int peer);
    bool connected(int peer) const;

    // Under m_lock, on the socket-engine thread.
    void onReply(const dvr::ReplyFragment& f, const std::uint8_t* payload, std::size_t length);
    int lastPartLocked() const;
    void finishDetailsLocked();
    bool requestLocked(int kind, int part, int channel = 0, int size = 0);
    SearchRequest prepareLocked(int kind, int part, int channel, int size);
    bool request(int kind, int part);
    std::string latestDayLocked() const;

    // Window work from any thread, run on the UI thread while the opening
    // that posted it lasts.
    void post(std::function<void()> fn);
    void stepWaitBox();

    mutable std::recursive_mutex m_lock;
    unsigned m_generation = 0;
    std::unique_ptr<dvr::ReplyAssembly> m_reply;   // null once reset
    std::vector<std::string> m_days;
    multisearch::Tables m_tables;
    Phase m_phase = kIdle;
    int m_part = 0;
    int m_headChannel = 0;
    int m_peer = -1;
    int m_cameraCount = 0;            // of the recorder's tree item
    int m_serverCameras = 0;          // of the connection
    int m_deviceClass = 0;
    int m_firmware = 0;
    bool m_webCgi = false;
    std::uint16_t m_channelMask = 0xFFFF;
    std::string m_selectedDay;
    int m_selectedHour = 0;
    int m_selectedMinute = -1;

    // UI thread only.
    int m_year = 0, m_month = 0, m_day = 0;
    std::array<int, multisearch::kCalendarSlots> m_slotDays{};
    QPointer<SearchMultiWindow> m_window;   // a child of the main window, which may delete it first
};
