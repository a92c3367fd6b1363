#pragma once
// The backup dialog (dialog 218): the operator picks a connected recorder, a
// day in the month calendar, an hour and a span of minutes on the
// per-channel timeline; "REQUIRE_SPACE" lists what each channel's part of
// the span takes, START copies the ticked rows.
//
// Replies arrive on the socket-engine thread: they are reassembled and
// parsed into the tables under the dialog's lock there, the next request is
// sent from there, and every window change (calendar, timeline, list, wait
// box, focus) is posted to the UI thread.
#include <QDialog>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <cstdint>
#include <string>
#include <vector>

#include "link/dvr_packet.h"
#include "link/record_services.h"
#include "platform/sync.h"
#include "record/store_writer.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class CRangeSlider;
class VXNetServer;

class VXBackupDlg final : public QDialog, public CDVRBackupDlg {
public:
    static constexpr int kDialogId = 218;
    static constexpr int kRecorderCombo = 1184;
    static constexpr int kRecorderLabel = 1195;
    static constexpr int kMonthText = 1106;
    static constexpr int kPrevMonth = 1105;
    static constexpr int kNextMonth = 1006;
    static constexpr int kRangeSlider = 1185;
    static constexpr int kStartText = 1186;
    static constexpr int kEndText = 1187;
    static constexpr int kRequireSpace = 1131;
    static constexpr int kList = 1188;
    static constexpr int kStartStop = 1132;
    static constexpr int kDayButtons = 42;
    static constexpr int kHours = 24;
    static constexpr int kRows = 17;            // 16 channels and the audio row
    static constexpr int kMapCells = 960;
    static constexpr int kMinutes = 1440;
    static constexpr int kMaxDays = 1095;
    static constexpr std::size_t kReplyCapacity = 1572864;
    // The timeline's place (pixels).
    static constexpr int kTimelineX = 260;
    static constexpr int kTimelineY = 92;
    static constexpr int kCellWidth = 12;
    static constexpr int kCellHeight = 10;
    // Requesters of the dialog's search requests.
    static constexpr int kRequester = 98;
    static constexpr int kHeadRequester = 80;
    static constexpr int kFirstRecordRequester = 81;
    static constexpr int kLastRecordRequester = 82;
    static constexpr int kCopyRequester = 83;
    static constexpr int kEntryBlockBytes = 13440;
    // Colours of recorded minutes (COLORREF values).
    static constexpr std::uint32_t kRecordedColour = 0xC87846;   // first kind
    static constexpr std::uint32_t kMarkedColour = 0x00A0E6;     // second kind
    static constexpr std::uint32_t kSpanColour = 0x00FF00;
    static constexpr std::uint32_t kSpanEndColour = 0x0000FF;

    // The ids of the 42 calendar buttons and of the 24 hour buttons.
    static int DayButtonId(int k);
    static int HourButtonId(int h);

    explicit VXBackupDlg(QWidget* parent = nullptr);
    ~VXBackupDlg() override;

    // Stores the show command; the recorder choice holds one entry,
    // "DEFAULT_SETUP", selected; then shown (5) or hidden (0).
    void ShowDialog(int showCommand);
    void ResetList() override;
    int IsChannelSelected(int channel) override;
    void OnSearchData(const std::uint8_t* packet, int length, const std::uint8_t* data) override;

    // The web-CGI recorder's day list ("%08d" lines) and one day's minute
    // words (bit c = channel c recorded), from the HTTP link.
    void ShowHttpDayList(int kind, const char* text, int length) override;
    void ShowHttpDayMap(const HttpDayMap& map) override;

    // The copy of the ticked rows into the recording store's Direct tree:
    // a worker walks each row's records second by second; the replies
    // (socket-engine thread) fetch entry blocks and frames and append them.
    // StartCopy: false when nothing can be copied. StopCopy: the worker is
    // gone when it returns (UI thread; events are processed meanwhile).
    bool StartCopy();
    void StopCopy();
    void OnBackupIndex(const std::uint8_t* packet, int length, const std::uint8_t* data) override;
    void OnBackupData(const std::uint8_t* packet, int length, const std::uint8_t* data) override;
    // A web-CGI recorder's copy is one HTTP playback of the span for the
    // ticked channels: the live recorder's direct writer stores its frames
    // (HTTP reader thread), which report each frame's time here; the end of
    // the stream completes the rows (UI thread).
    void UpdateProgress(int channel, int hhmmss) override;
    void OnHttpBackupDone() override;
    std::string ChannelFolder(int channel) override;
    int ChannelStartTime(int channel) override;
    int DirectState(int channel) override;
    void StartDirect(int channel, int date, int hhmmss, const std::string& folder) override;
    void StopDirect(int channel) override;

    enum class RowState { kNone, kWait, kDownloading, kComplete, kError, kCancel };
    // The rows as the copy sees them (any thread).
    struct RowView {
        int channel = 0;
        RowState state = RowState::kNone;
        int permille = 0;
    };
    std::vector<RowView> Rows() const;
    bool CopyRunning() const { return m_running.load() != 0 || m_httpCopy.load(); }

    // ---- what the window shows (UI thread) --------------------------------
    QWidget* Control(int id) const;
    int Peer() const;
    int ShownYear() const;
    int ShownMonth() const;
    int CurrentHour() const;
    int SpanStart() const;
    int SpanEnd() const;
    // Timeline value of a row (channel, or the camera count for the audio)
    // at a minute of the day: 0 none, 1 recorded, 2 marked.
    int TimelineValue(int row, int minute) const;
    bool HourHasData(int hour) const;
    std::vector<int> DayList() const;
    // Requests of a load or a size walk are still answered.
    bool Loading() const;
    // The cell of a shown row and minute of the current hour, in the
    // dialog's coordinates.
    QRect CellRect(int shownRow, int minuteOfHour) const;
    int ShownRows() const;
    CRangeSlider* Slider() const { return m_slider; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override { OnCancel(); }
    void accept() override {}

private:
    struct Minute {
        std::uint8_t value = 0;      // 0 none, 1 recorded, 2 marked
        std::uint8_t flag = 0;       // the index head marks the minute
        std::int64_t offset = -1;    // of the minute's first index record
        int part = 0;
    };
    // kShowing: every reply is in and the window is being brought up to
    // date on the UI thread; the dialog counts as loading until it is.
    enum Phase { kIdle, kDayList, kRecordMap, kAudioMap, kHeads, kSpace, kShowing };
    struct SpaceWalk {
        bool asked = false;
        bool answered = false;
        int first = -1, last = -1;   // minutes of the day
        std::uint64_t endOffset = 0;
        std::int64_t startOffset = -1;   // where the size is measured from
        std::int64_t copyOffset = -1;
        int copyPart = 0;
        int waiting = 0;             // the requester of the record asked
    };
    struct Row {
        int channel = 0;
        std::string size;
        int first = 0, last = 0;
        std::int64_t copyOffset = -1;   // first record of the first minute; the first key
                                        // frame's header in the 224-byte-index layout
        int copyPart = 0;
        int format = 2;                 // the channel's index layout
        std::int64_t endRecord = -1;    // first record of the last minute
        RowState state = RowState::kNone;
        int permille = 0;
        bool whole = false;             // an HTTP copy's finished row shows "100 %"
    };
    // The row being copied: written by the worker's steps and the replies.
    struct Transfer {
        bool active = false;
        int row = -1;
        int channel = 0;
        int part = 0;
        std::int64_t position = 0;
        std::int64_t endRecord = 0;
        int first = 0, last = 0;        // minutes of the day
        bool firstStep = true;
        std::vector<std::array<std::uint8_t, 56>> entries;
        int entryIndex = -1;
        std::uint64_t lastKey = ~0ull;
        int lastKeyLength = 0;
        bool keyFirst = false;
        int secondsDone = 0;
        std::string folder;
        int date = 0;
        int modelCode = 0;
        // The audio row: the camera of each block of an audio frame.
        bool audio = false;
        std::array<int, 16> blockCameras{};
        int modelAudioFlag = 0;
        // The 224-byte-index layout: the frame walked along its heads' links.
        int format = 2;
        std::array<std::uint8_t, 104> head{};
        bool ended = false;             // the last head named no next frame
        int stored = 0;                 // frames and audio frames written
        bool diskFull = false;
    };

    void buildControls();
    void OnCancel();
    void onRecorderDropDown();
    void onRecorderChosen(int index);
    void onDayClicked(int k);
    void onHourClicked(int h);
    void onMonthStep(int delta);
    void onRequireSpace();
    void onStartStop();

    void onDayListReply(int part, int status, const std::vector<std::uint8_t>& payload);
    void onMapReply(int kind, int part, int status, const std::vector<std::uint8_t>& payload);
    void onHeadReply(int channel, int part, int status, const std::vector<std::uint8_t>& payload);
    void onRecordReply(int requester, int channel, int status, const std::vector<std::uint8_t>& payload);
    int minuteAt(const QPoint& pt) const;

    // Under m_lock.
    void clearDayLocked();
    void parseDayListLocked(const std::string& text);
    void headLocked(int channel, int part, const std::uint8_t* head, std::size_t length);
    void finishHeadsLocked();
    int lastPartLocked() const;
    int audioRowLocked() const { return m_cameraCount; }
    bool channelInMaskLocked(int channel) const;

    // Requests (any thread). False when no connection is under the peer.
    bool ask(int kind, int part, int channel, int requester, int offset = 0, int size = 0);
    bool askRecord(int requester, int channel, int minute);
    std::uint32_t headBytes() const;

    // Window work on the UI thread.
    void post(std::function<void(VXBackupDlg&)> work);
    // Posts the window's update after a load, then leaves kShowing.
    void showLoaded(std::function<void(VXBackupDlg&)> work);
    void startWait(int steps);
    void stepWait();
    void endWait();
    void drawMonth();
    void drawHours();
    void showSpan();
    void setChoiceEnabled(bool on);
    void addRow(const Row& row);
    std::string text(const char* key) const;

    mutable vx::CriticalSection m_lock;
    dvr::ReplyAssembly m_reply;
    Phase m_phase = kIdle;
    int m_peer = -1;
    int m_cameraCount = 0;
    int m_deviceClass = 0;
    bool m_webCgi = false;
    std::uint16_t m_channelMask = 0xFFFF;
    int m_year = 0, m_month = 0;
    std::vector<int> m_days;
    std::string m_date;
    int m_hour = -1;
    std::array<bool, kHours> m_hourFlags{};
    int m_start = 0, m_end = 0;
    std::vector<std::uint8_t> m_recordMap;      // kRows x kMapCells
    std::vector<Minute> m_minutes;              // kRows x kMinutes
    std::array<bool, kRows> m_hasIndex{};
    std::array<int, kRows> m_format{};          // index layout of each channel's head: 1 or 2
    std::array<std::string, kRows> m_firstText, m_lastText;
    int m_part = 0;
    int m_headChannel = 0;
    int m_missing = 0;
    std::array<int, 16> m_direct{};             // direct states of an HTTP copy
    std::array<int, 16> m_directTime{};         // HHMMSS of each channel's first frame
    std::array<std::string, 16> m_directFolder;
    std::array<SpaceWalk, kRows> m_space{};
    int m_spaceOpen = 0;
    bool m_copying = false;

    void copyThread();
    void nextStep();
    void fetchFrame();
    void requestFrame(std::uint64_t offset, int length);
    void onCopyRecord(int status, const std::vector<std::uint8_t>& payload);
    void storeFrame(const std::uint8_t* frame, int length);
    void storeAudio(const std::uint8_t* frame, int length);
    void onCopyHead(const std::uint8_t* head, std::size_t length);
    bool openWriter(int second);
    void storeFrame1(const std::uint8_t* payload, int length);
    void setTransfer(int state) { m_transfer = state; }
    void showRow(int row);
    bool startHttpCopy(VXNetServer& server, const std::vector<bool>& ticks);
    void stopHttpCopy(VXNetServer* server);

    std::vector<Row> m_rows;             // the list's rows, under m_lock
    Transfer m_copy;                     // under m_lock
    dvr::ReplyAssembly m_block;
    dvr::ReplyAssembly m_frame;
    std::unique_ptr<vx::store::EntryBlockWriter> m_writer;
    std::atomic<int> m_transfer{0};      // 0 asked, 1 stored, 2 complete, 9 error
    std::atomic<int> m_running{0};
    std::atomic<int> m_cancel{0};
    std::atomic<bool> m_httpCopy{false};
    std::thread m_worker;
    std::vector<bool> m_ticks;           // of the copy's start

    // Drag on the timeline: 0 none, 1 the start, 2 the end.
    int m_drag = 0;

    QComboBox* m_combo = nullptr;
    QLabel* m_monthText = nullptr;
    QLabel* m_startText = nullptr;
    QLabel* m_endText = nullptr;
    QPushButton* m_require = nullptr;
    QPushButton* m_startStop = nullptr;
    QPushButton* m_prev = nullptr;
    QPushButton* m_next = nullptr;
    QTableWidget* m_list = nullptr;
    CRangeSlider* m_slider = nullptr;
    std::array<QPushButton*, kDayButtons> m_dayButtons{};
    std::array<int, kDayButtons> m_dayNumbers{};    // 0: empty
    std::array<QPushButton*, kHours> m_hourButtons{};
    int m_chosenDay = 0;                            // YYYYMMDD of the marked button
};
