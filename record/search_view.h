#pragma once
// The live client's per-tile controller of recorded video: dialog 170
// ("Search") with its calendar, channel combo, minute slider and day
// timeline, the state of one view (binding, day list, timeline, minute
// tables, buffers, request, play and audio state) and its transport.
//
// Threads: reply handlers run on the socket-engine thread and the workers
// on threads of their own; both change the tables under lock() and hand
// window work to the UI thread. The index and frame states are written
// last, after the data they announce.
#include <QDialog>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/dvr_packet.h"
#include "link/record_services.h"
#include "record/search_view_model.h"
#include "record/store_dataset.h"
#include "record/store_index.h"
#include "record/store_record_file.h"
#include "platform/binfile.h"

class QComboBox;
class QLabel;
class QSlider;
class SkinButton;
class VXSearchView;

// Dialog 170; the view draws its timeline into it.
class SearchViewWindow : public QDialog {
public:
    explicit SearchViewWindow(VXSearchView& view);

    SkinButton* DayButton(int slot) const { return m_days[std::size_t(slot)]; }
    QComboBox* Combo() const { return m_combo; }
    QSlider* Slider() const { return m_slider; }
    QLabel* MonthText() const { return m_month; }
    QLabel* TimeText() const { return m_time; }
    SkinButton* OkButton() const { return m_ok; }
    SkinButton* CloseButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void reject() override;

private:
    VXSearchView& m_view;
    std::array<SkinButton*, searchview::kCalendarSlots> m_days{};
    QComboBox* m_combo;
    QSlider* m_slider;
    QLabel* m_month;
    QLabel* m_time;
    SkinButton* m_ok;
    SkinButton* m_close;
};

class VXSearchView final : public CSearchView {
public:
    static constexpr int kDialogId = 170;
    static constexpr int kOk = 103, kClose = 1108, kPrevMonth = 1105, kNextMonth = 1006, kMonthText = 1106,
                         kCombo = 1107, kTimeText = 1109, kSlider = 1110;
    static constexpr int kSharedView = 85;
    static constexpr std::size_t kFrameHead1 = 104;   // a frame head of the 224-byte-index layout
    static constexpr std::size_t kFrameBuffer = 1572864 + kFrameHead1;
    static constexpr std::size_t kReceiveCap = 1572864 + 1000;
    static constexpr std::size_t kAudioBuffer = 8000;

    // Play modes.
    enum Mode { kAtStart = 0, kStepForward = 1, kAtEnd = 2, kBackward = 3, kPaused = 4, kForward = 5,
                kFastBackward = 6, kStepBackward = 7, kFastForward = 8, kNoVideo = 99 };

    // The control ids of the 42 day buttons, in calendar order.
    static int DayButtonId(int slot);

    VXSearchView();
    ~VXSearchView() override;

    // Allocates the tables; the dialog is made hidden at its first use.
    void Init(int viewIndex);
    SearchViewWindow* Window();

    void OpenChannel(int peer, int channel, int view, int pane) override;
    // Plays a recording in a folder on the PC: a data set's index, an hour
    // file of the store or a record file; ends paused on its first picture.
    void OpenLocalData(const std::string& name, const std::string& folder, int view) override;
    // The folder source's audio: its kind (0 none) and file.
    int LocalAudioKind() const;
    std::string LocalAudioPath() const;
    // The audio companions looked for at the last opening, in order.
    std::vector<std::string> LocalFilesTried() const;
    void ShowAndLoadInfo() override;
    void Play() override;
    void Pause();
    void PlayBackward();
    void FastForward();
    void FastBackward();
    void StepForward();
    void StepBackward();
    void GoToStart();
    void GoToEnd();
    void SeekToTime(const std::string& hhmmss);   // HHMMSS of the open day
    std::string GetCurrentTime() const;
    void EndPlay() override;
    void StopThread() override;
    void StartAudio() override;
    void Halt() override;
    void OnBnClickedClose() override;
    void CancelRequest() override;
    void LoadDay(int day);
    // "Ok": the chosen minute of the day is loaded and its first picture
    // shown, paused.
    void OnBnClickedOk();
    // What the multi search hands a view before its "Ok": the day, the time
    // "HH:MM:SS", whether the channel holds recordings that day, and the
    // IP-camera flag.
    void SetDayAndTime(const std::string& day, const std::string& timeText);
    void SetHasRecordings(int channel, int flag);
    void SetIpCamera(bool on) { ipCamera_ = on; }
    int AudioWanted() const { return audioWanted_.load(); }
    void OnSearchData(const std::uint8_t* packet, int length, const std::uint8_t* data) override;
    // Regions of batch reads: entry blocks (format 2) or 104-byte heads
    // (format 1), and frames.
    void OnFrameIndex(const std::uint8_t* packet, int length, const std::uint8_t* data) override;
    void OnFrameData(const std::uint8_t* packet, int length, const std::uint8_t* data) override;
    void OnDayList(const std::uint8_t* packet, int length, const std::uint8_t* data) override;
    void OnTimeList(const std::uint8_t* packet, int length, const std::uint8_t* data) override;
    // Regions of record-file recorders, routed by the requester byte.
    void OnStreamData(const std::uint8_t* packet, int length, const std::uint8_t* data) override;
    void OnPlaybackFrame(const std::uint8_t* packet, int length) override;

    // Window handlers.
    void OnDayButton(int slot);
    void OnPrevMonth();
    void OnNextMonth();
    void OnComboChanged();
    void OnSliderMoved();
    void DrawTimeline(QPainter& p);

    // State the tests and the wall read.
    int ViewIndex() const { return viewIndex_; }
    int Direction() const { return direction_.load(); }
    int PendingRequest() const { return pendingRequest_.load(); }
    int IndexState() const { return indexState_.load(); }
    // Frames a second the view achieved lately (1-30, 0 not measured yet).
    int PacingLevel() const { return pacing_.load(); }
    // Moves the pacing level one step toward what a frame that took this
    // many milliseconds allows.
    void AdjustPace(int elapsedMs);
    bool PictureShown() const { return pictureShown_.load() != 0; }
    // The day's recordings are loaded: a seek has somewhere to go.
    bool Loaded() const {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        return lastHour_ >= 0 || segment_ >= 0;
    }
    bool IpCamera() const { return ipCamera_; }
    int Year() const { return year_; }
    int Month() const { return month_; }
    std::string SelectedDate() const;
    std::vector<std::string> DayList() const;
    searchview::TimelineRow TimelineOf(int row) const;
    int HasRecordings(int channel) const;
    std::size_t FrameBufferSize() const;
    // The drawn timeline row: the combo's channel, channel - 16 for an IP camera.
    int DrawnRow() const;
    // Every picture shown since the last clear: its time and where its
    // frame lies on the recorder.
    struct Shown {
        int part = 0;
        std::string time;
        std::uint64_t offset = 0;
        int length = 0;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> ShownFrames() const;
    void ClearShownFrames();
    // The part of a present minute, -1 when the minute holds nothing.
    int MinutePart(int hour, int minute) const;
    // The second of the day the view's recorded audio has reached (a folder
    // source's continuous worker, or the shared view's), -1 while none plays.
    int AudioSecondReached() const;
    // How often the picture skipped to the next second to catch up with the
    // audio, and how often it waited 100 ms for the audio.
    int AudioCatchUps() const { return catchUps_.load(); }
    int AudioWaits() const { return audioWaits_.load(); }

private:
    void fillCalendar();
    void openAtToday();
    void fillCombo(int cameras);
    void changeMonth(int delta);
    void clearMarks();
    void clearTimeline();
    int parts() const;
    bool sendSearch(int kind, int part, const std::string& date);
    void onSearchReply(const dvr::ReplyFragment& f, const std::uint8_t* payload, std::size_t length);
    void playThread();
    bool waitState(const std::atomic<int>& state);
    void notifyStates();
    void stepWaitBox(const std::string& text);
    void redraw();
    // Window work from any thread, dropped once the window is gone.
    void postUi(std::function<void()> fn);
    void closeView();
    void showPicture();

    int viewIndex_ = -1;
    int shared_ = 0;
    int pane_ = 0;
    bool ipCamera_ = false;
    std::uint8_t remote_ = 0;
    int format_ = 0;
    int deviceCode_ = 0;
    std::uint16_t channelMask_ = 0xFFFF;

    // Calendar: the month shown and the selected day.
    int year_ = 0, month_ = 0, day_ = 0;
    int selYear_ = 0, selMonth_ = 0, selDay_ = 0;
    std::string dateText_;

    mutable std::recursive_mutex lock_;   // the tables below and the reply assembly
    std::vector<std::string> days_;
    searchview::Timeline timeline_{};
    std::array<int, searchview::kChannels> hasRecordings_{};
    struct Minute {
        int present = 0;
        std::uint64_t offset = ~std::uint64_t(0);
        std::uint8_t part = 0;
    };
    std::vector<std::array<Minute, 60>> minutes_;
    std::vector<std::uint8_t> frameBuffer_, audioBuffer_;
    // Replies complete once every byte of their total came; a fragment that
    // comes again is not counted twice.
    static constexpr dvr::ReplyAssembly::Options kCounted{false, true, false, false};
    dvr::ReplyAssembly search_{kReceiveCap, kCounted};
    std::vector<std::uint32_t> searchSeen_;
    std::string currentTime_ = "000000";
    int searchKind_ = 0;      // the map or list being asked part by part
    int searchPart_ = 0;

    std::atomic<int> pendingRequest_{-1};
    std::atomic<int> indexState_{0};   // 0 waiting, 1 ready, 2 failed
    std::atomic<int> direction_{0};
    std::atomic<std::uint8_t> stop_{0};
    std::atomic<std::uint8_t> pictureShown_{0};
    std::atomic<int> pacing_{0};
    std::atomic<int> audioBusy_{0};
    std::atomic<int> keyStep_{1};
    std::mutex waitLock_;
    std::condition_variable waitCv_;
    std::thread worker_;

    // The reading engine; its steps run on the view's worker thread.
    void startThread(int mode, int direction, void (VXSearchView::*body)());
    void seekThread();
    void stepThread();
    bool indexLoaded() const;
    bool loadHeads();
    void parseHead(const std::vector<std::uint8_t>& head, int part);
    void findLastRecord();
    bool seekMinute(const std::string& hhmmss);
    bool readIndex(int part, std::uint64_t offset, std::uint32_t size, std::vector<std::uint8_t>& out);
    // kind: the batch's byte 8 (-1: the request number's own).
    bool readRegion(std::uint32_t request, int part, std::uint64_t offset, std::uint32_t length,
                    std::vector<std::uint8_t>& out, int kind = -1);
    void onRegion(const std::uint8_t* packet, int length);
    void onRegionFragment(const dvr::ReplyFragment& f);
    bool readTables0(vx::store::RecordIndex& index, int part);
    bool cursorRecord(int headBytes, int recordBytes, std::uint64_t& offset, int& part, int& second);
    bool loadSecond(int direction, bool lastKey);
    bool moveToMinuteFrom(int hour, int minute, int direction);
    bool showEntry();
    bool nextFrame();
    // Playing forward with audio: flags the views of the group that lag the
    // audio's second, waits while this one is ahead of it; false when
    // stopped while waiting.
    bool syncWithAudio();
    std::atomic<std::uint8_t> catchUp_{0};
    std::atomic<int> catchUps_{0}, audioWaits_{0};
    int audioWaitedMs_ = 0;   // of the current step, worker thread
    bool prevKeyFrame();
    bool nextSecond(int direction);
    int frameLimit();
    int frameDelay() const;
    void decodeAndShow(const std::vector<std::uint8_t>& frame, int frameType, bool show, int date, int time);
    void showNoVideo();
    // A decoded picture of a pane view in its pane of the playback window.
    void showInPane(int pane, int width, int height, int time);
    // A frame of the 104-byte-head layout decoded into a playback pane.
    void showInPane1(const std::vector<std::uint8_t>& frame, int time);
    bool sleepFor(int ms);

    std::atomic<std::uint32_t> pendingSize_{0};     // of the index read awaited, 0 none
    std::vector<std::uint8_t> indexReply_;          // under lock_
    dvr::ReplyAssembly region_{kReceiveCap, kCounted};   // under lock_
    std::vector<std::uint32_t> regionSeen_;
    std::vector<std::uint8_t> regionReply_;         // under lock_
    std::uint32_t expectRequest_ = 0, expectLength_ = 0;   // under lock_
    std::atomic<int> regionState_{0};
    std::string seekTime_;                         // the time "Ok" or a seek goes to
    // Cursor of the worker (under lock_ where the UI thread reads it).
    std::uint64_t recordOffset_ = 0;
    int recordPart_ = 0;
    std::uint64_t firstOffset_ = 0, lastOffset_ = 0;
    int lastHour_ = -1, lastMinute_ = -1;
    std::vector<vx::store::FrameEntry> entries_;
    std::vector<int> keys_;
    int keyCursor_ = 0;
    int entry_ = 0;
    std::int64_t loadedKey_ = -1;
    std::vector<Shown> shown_;
    // Format 1: the current frame's 104-byte head and where it lies.
    bool loadRecord1(int direction);
    bool readHead1(std::uint64_t offset, int direction);
    bool showFrame1();
    bool follow1(std::size_t link, int direction);
    vx::store::FrameHeader head1_{};
    std::uint64_t head1At_ = 0;
    bool head1Loaded_ = false;   // a frame may lie at offset 0
    int keyId_ = 0;

    // Record files (format 0, record/search_view_format0.cpp): the day's
    // time list, the open recording's index and the cursor in it, all
    // under lock_ and read by the worker.
public:
    // Every frame handed to the live engine: when, and a hash of its bytes.
    struct Pushed {
        std::uint32_t tick = 0;
        std::uint64_t hash = 0;
        int length = 0;
    };
    std::vector<Pushed> PushedFrames() const;
    std::vector<std::string> TimeList() const;
    // "Ok" of the playback window's shared view, with its audio wanted or not.
    void OnBnClickedOkWithAudio(int audioWanted);
    // The pane whose channel's recorded audio the shared view plays, -1 none.
    int ServedPane() const { return servedPane_.load(); }
    // The playback window's audio pane: the shared view, bound to the
    // recorder's audio channel, serves channel ch's blocks for pane (-1:
    // none) from hhmmss on; with start it plays now, else when the pane
    // next plays forward.
    void ServePane(int pane, int ch, const std::string& hhmmss, bool start);
    int Segment() const;
    // FNV-1a of the bytes, as PushedFrames keeps them.
    static std::uint64_t FrameHash(const std::uint8_t* p, std::size_t n);

private:
    void okFormat0();
    void seekThread0();
    void playThread0();
    void stepThread0();
    bool loadTimeList0();
    bool loadSegment0(int segment);
    bool readSearch0(int kind, int part, const std::string& time, std::uint32_t offset, std::uint32_t size,
                     std::vector<std::uint8_t>& out);
    void onRecordFileReply(const dvr::ReplyFragment& f, const std::uint8_t* payload, std::size_t length);
    bool showFrame0();
    bool fetchFrame0(int block, int frame, std::vector<std::uint8_t>& out);
    int stepFrame0(int step);
    int displayInterval0();
    double frameMs0(int block, int frame) const;
    int frameSecond0(int block, int frame) const;
    bool crossSegment0(int direction);
    // A folder record file playing forward hands out its companion's second
    // as the picture enters it.
    void syncFolderAudio();
    std::vector<std::string> timeList_;
    std::vector<std::string> listParts_;      // entries of the replies so far
    int listReplies_ = 0, listWanted_ = 0;
    std::atomic<int> listState_{0};           // 0 waiting, 1 all parts answered
    int segment_ = -1;
    vx::store::RecordIndex recIndex_;
    int recPart_ = 0;
    bool recSeparate_ = false;                 // tables and frames by batch reads
    std::string recTime_;                      // "x" HHMMSS of the open recording
    int curBlock_ = 0, curFrame_ = 0;
    int keyBlock_ = -1, keyFrame_ = -1;        // the key frame the engine has
    std::vector<Pushed> pushed_;
    // The shared view's recorded audio (record/search_view_audio.cpp).
    void chooseServedPane();
    void sharedAudioThread();
    bool sharedAudioSecond();
    void stopSharedFor(int channel);
    void startSharedFor(int channel, const std::string& hhmmss);
    void sharedAudioFromSeek();
    std::atomic<int> audioWanted_{0};
    std::atomic<int> servedPane_{-1};
    std::atomic<int> audioChannel_{-1};
    static constexpr std::size_t kAudioPiece = 4000;
    std::size_t audioFill_ = 0;   // of audioBuffer_, under lock_
    // ---- folder sources (search_view_local.cpp) ----
    bool localIndex(std::uint64_t offset, std::uint32_t size, std::vector<std::uint8_t>& out);
    bool localRegion(bool block, std::uint64_t offset, std::uint32_t length, std::vector<std::uint8_t>& out);
    void localHeadBounds();
    void clearDayTables();
    bool openRecordFile();
    void recordFileThread();
    void seekRecordFile(bool toEnd);
    int recordFrameDelay() const;
    bool showRecordFrame(std::size_t frame);
    void startLocalAudio(int second);
    void audioThread(int second, bool continuous);
    bool audioSecond(int second, std::vector<std::uint8_t>& bytes, int& codec, bool& halves);
    void localTried(const std::string& path);
    vx::store::LocalSource local_;                 // under lock_
    std::vector<std::string> localTried_;          // under lock_
    std::uint32_t localNumber_ = 0;                // the last format-2 record's data file number
    vx::store::AudioCompanion localAudio_;         // under lock_
    vx::store::RecordAudio recordAudio_;           // a record file's companion, under lock_
    int localFirstSecond_ = 0;                     // of an hour file's index
    bool model3_ = false, codec3_ = false;
    std::thread audioWorker_;
    std::atomic<std::uint8_t> audioStop_{0};
    std::atomic<int> audioSecond_{-1};             // the second the audio last handed out
    vx::store::RecordIndex recordIndex_;           // record file, under lock_
    vx::BinaryFile recordData_;                    // kept open while the source is
    std::size_t recordFrame_ = 0;

    // Made on the UI thread; other threads only post to it.
    std::atomic<SearchViewWindow*> window_{nullptr};
};
