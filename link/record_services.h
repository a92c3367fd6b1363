#pragma once
// The recording side as the link, the live engine, the wall and the site
// tree see it: the live recorder, the search views, the multi-channel search
// window, the backup dialog and the remote playback window with its panes.
//
// These are the operations and fields the callers rely on, with the least
// bodies; the recording side derives its windows from them and registers
// them in RecordWindows at start-up. Reply handlers run on the socket-engine
// thread with a packet that is valid only during the call: copy what you
// keep, and read nothing beyond length.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct LiveFrame;
class PictureBuffer;
class DDrawRenderer;

constexpr int kRecordingSlots = 64;
constexpr int kTileSearchViews = 80;
constexpr int kPlaybackPanes = 16;

// ---- live recorder -------------------------------------------------------

class CLiveRecorder {
public:
    CLiveRecorder() = default;
    virtual ~CLiveRecorder() = default;
    CLiveRecorder(const CLiveRecorder&) = delete;
    CLiveRecorder& operator=(const CLiveRecorder&) = delete;

    using Factory = CLiveRecorder* (*)();
    static void SetFactory(Factory factory);   // null: the least recorder
    static CLiveRecorder* Create();
    // A recording store is installed (the least recorder keeps nothing).
    static bool Records();

    virtual void Init() = 0;
    // One frame of a recording tile (0-63); keeps nothing of the frame.
    virtual int WriteLiveVideo(const LiveFrame& frame, int tile) = 0;
    // One frame of a direct backup over the HTTP link.
    virtual int WriteDirectVideo(const LiveFrame& frame, int peerIndex) = 0;
    // One audio block for the tile that shows the camera live; E_FAIL when
    // nothing records it. time: -1 for the present.
    virtual int WriteLiveAudio(int peerIndex, int camera, const std::uint8_t* data, int length, int time) = 0;
    // The tile's recording ends (REC off, stop, disconnect): its last second
    // is indexed and its files closed. Any thread.
    virtual void FinishRecording(int tile) = 0;
};

// The recorder while no recording store is installed: it keeps nothing and
// every write fails. Also the base of the suites' recorders.
class NoStoreRecorder : public CLiveRecorder {
public:
    void Init() override;
    int WriteLiveVideo(const LiveFrame& frame, int tile) override;
    int WriteDirectVideo(const LiveFrame& frame, int peerIndex) override;
    int WriteLiveAudio(int peerIndex, int camera, const std::uint8_t* data, int length, int time) override;
    void FinishRecording(int tile) override;
};

// ---- per-tile search and playback view ----------------------------------

class CSearchView {
public:
    CSearchView() = default;
    virtual ~CSearchView() = default;
    CSearchView(const CSearchView&) = delete;
    CSearchView& operator=(const CSearchView&) = delete;

    virtual void OpenChannel(int source, int channel, int tile, int mode);
    // A recording in a folder on the PC (source -999): the file's name, its folder.
    virtual void OpenLocalData(const std::string& name, const std::string& folder, int tile) {
        (void)name, (void)folder, (void)tile;
    }
    virtual void ShowAndLoadInfo() {}
    virtual void Play() { playState = 5; }
    virtual void EndPlay() { playPosition = -1; }
    virtual void StopThread() {}
    virtual void StartAudio() {}
    virtual void Halt();
    virtual void OnBnClickedClose() {}
    virtual void CancelRequest() {}

    // Reply handlers (socket-engine thread). data points into packet.
    virtual void OnSearchData(const std::uint8_t* packet, int length, const std::uint8_t* data) {
        (void)packet, (void)length, (void)data;
    }
    virtual void OnPlaybackFrame(const std::uint8_t* packet, int length) { (void)packet, (void)length; }
    virtual void OnStreamData(const std::uint8_t* packet, int length, const std::uint8_t* data) {
        (void)packet, (void)length, (void)data;
    }
    virtual void OnDayList(const std::uint8_t* packet, int length, const std::uint8_t* data) {
        (void)packet, (void)length, (void)data;
    }
    virtual void OnTimeList(const std::uint8_t* packet, int length, const std::uint8_t* data) {
        (void)packet, (void)length, (void)data;
    }
    virtual void OnFrameIndex(const std::uint8_t* packet, int length, const std::uint8_t* data) {
        (void)packet, (void)length, (void)data;
    }
    virtual void OnFrameData(const std::uint8_t* packet, int length, const std::uint8_t* data) {
        (void)packet, (void)length, (void)data;
    }

    std::atomic<int> groupNumber{-1};
    std::atomic<std::uint8_t> active{0};
    std::atomic<int> playing{0};         // a play, step or seek thread runs
    std::atomic<int> recordFlag{0};
    std::atomic<int> playState{0};      // play mode: 0 at the start .. 8 fast forward, 99 no video
    std::atomic<int> playPosition{-1};  // the loaded key frame, -1 none
    std::atomic<int> layoutWord{0};
    std::atomic<std::uint8_t> recordingMark{0};
    std::atomic<int> audioState{0};     // 0 no audio, 1 available, 2 playing
    std::atomic<int> syncState{0};
    std::atomic<int> onRecorder{0};     // clear: "LB" instead of "PB"
    std::atomic<int> dataState{0};      // frame state: 0 waiting, 1 ready, 2 failed
    std::atomic<int> refreshPending{0};
    std::atomic<int> source{-1};        // peer index, -999 PC folder
    std::atomic<int> channel{-1};
    std::atomic<int> tile{-1};
    // Texts, under textLock.
    std::mutex textLock;
    std::string caption;
    std::string pcRecorderName;
    std::string pcCameraName;
};

// ---- one day of a web-CGI recorder's recording map ------------------------

// What the HTTP link hands the backup dialog or the multi search for one day.
struct HttpDayMap {
    int day = 0;                     // YYYYMMDD
    bool listed = false;             // false: the day is not in the day list
    std::uint32_t minutes[1440] = {};   // channel mask of each minute of the day
    bool hourRecorded[24] = {};
    int currentHour = -1;            // the hour the target shows
    int selectedMinute = -1;         // hour x 60 + minute
    int firstShownMinute = -1;       // backup dialog only
};

// ---- multi-channel search window -----------------------------------------

// The search of one recorder over all its channels (dialog 178). The built
// window answers every operation; DetachedSearchMulti stands in where none
// is made.
class CSearchMulti {
public:
    CSearchMulti() = default;
    virtual ~CSearchMulti() = default;
    CSearchMulti(const CSearchMulti&) = delete;
    CSearchMulti& operator=(const CSearchMulti&) = delete;

    // UI thread. tile: the tile the search was asked from (unused).
    virtual void OpenForDvr(int peerIndex, int tile) = 0;
    // Command-32/33 replies of requester 99 (socket-engine thread).
    virtual void OnSearchReply(const std::uint8_t* packet, int length, const std::uint8_t* data) = 0;
    virtual void OnBnClickedClose() = 0;
    virtual void CancelRequest() = 0;
    // A web-CGI recorder's day list ("%08d\n" lines) and one day's map (UI thread).
    virtual void ParseDayList(int kind, const char* text, int length) = 0;
    virtual void ShowHttpDayMap(const HttpDayMap& map) = 0;

    std::atomic<int> searchFlag{0};   // 1 while the window is open
};

// A multi search that opens nothing and drops what the recorder sends: what
// units tested without the window derive from.
class DetachedSearchMulti : public CSearchMulti {
public:
    void OpenForDvr(int peerIndex, int tile) override;
    void OnSearchReply(const std::uint8_t* packet, int length, const std::uint8_t* data) override;
    void OnBnClickedClose() override;
    void CancelRequest() override;
    void ParseDayList(int kind, const char* text, int length) override;
    void ShowHttpDayMap(const HttpDayMap& map) override;
};

// ---- backup dialog (dialog 218) -------------------------------------------

class CDVRBackupDlg {
public:
    CDVRBackupDlg() = default;
    virtual ~CDVRBackupDlg() = default;
    CDVRBackupDlg(const CDVRBackupDlg&) = delete;
    CDVRBackupDlg& operator=(const CDVRBackupDlg&) = delete;

    virtual int IsChannelSelected(int channel) = 0;
    virtual void ResetList() = 0;
    virtual void UpdateProgress(int channel, int hhmmss) = 0;
    virtual void OnSearchData(const std::uint8_t* packet, int length, const std::uint8_t* data) = 0;
    virtual void OnBackupIndex(const std::uint8_t* packet, int length, const std::uint8_t* data) = 0;
    virtual void OnBackupData(const std::uint8_t* packet, int length, const std::uint8_t* data) = 0;
    // The web-CGI side (UI thread): the day list, one day's map, the end of
    // an HTTP backup's stream.
    virtual void ShowHttpDayList(int kind, const char* text, int length) = 0;
    virtual void ShowHttpDayMap(const HttpDayMap& map) = 0;
    virtual void OnHttpBackupDone() = 0;
    // Any thread: the backup folder of a channel ("" none) and its start
    // time HHMMSS, for the channel's audio file.
    virtual std::string ChannelFolder(int channel) = 0;
    virtual int ChannelStartTime(int channel) = 0;
    // Any thread: the direct state of a channel of an HTTP copy (0 off, 1
    // start asked, 2 recording). The live recorder's direct writer starts a
    // channel (state 2, its folder and start) or turns it off.
    virtual int DirectState(int channel) = 0;
    virtual void StartDirect(int channel, int date, int hhmmss, const std::string& folder) = 0;
    virtual void StopDirect(int channel) = 0;

    std::atomic<int> showState{0};    // 5 while shown
    std::atomic<int> backupMode{0};   // 5 while a backup over the HTTP link runs
};

// A backup window that shows nothing and selects no channel: what units
// tested without the dialog derive from, overriding what they watch.
class DetachedBackupDlg : public CDVRBackupDlg {
public:
    int IsChannelSelected(int channel) override;
    void ResetList() override;
    void UpdateProgress(int channel, int hhmmss) override;
    void OnSearchData(const std::uint8_t* packet, int length, const std::uint8_t* data) override;
    void OnBackupIndex(const std::uint8_t* packet, int length, const std::uint8_t* data) override;
    void OnBackupData(const std::uint8_t* packet, int length, const std::uint8_t* data) override;
    void ShowHttpDayList(int kind, const char* text, int length) override;
    void ShowHttpDayMap(const HttpDayMap& map) override;
    void OnHttpBackupDone() override;
    std::string ChannelFolder(int channel) override;
    int ChannelStartTime(int channel) override;
    int DirectState(int channel) override;
    void StartDirect(int channel, int date, int hhmmss, const std::string& folder) override;
    void StopDirect(int channel) override;
};

// ---- remote playback window (dialog 219) ----------------------------------

class CPlaybackCameo {
public:
    CPlaybackCameo();
    virtual ~CPlaybackCameo();
    CPlaybackCameo(const CPlaybackCameo&) = delete;
    CPlaybackCameo& operator=(const CPlaybackCameo&) = delete;

    // Waits (pumping on the UI thread, 1 ms sleeps) until the pane is not
    // busy, then marks it busy. Unlock clears the mark.
    void Lock();
    void Unlock();
    // Takes the mark when it is free within ms (never pumping); false when not.
    bool TryLockFor(int ms);
    // Draws the pane's picture buffer (the caller holds the busy mark).
    virtual void Redraw() = 0;
    // The pane shows its picture buffer at this size (under its lock).
    virtual void ShowFrame(int width, int height) = 0;

    PictureBuffer& Picture() { return *picture_; }
    std::atomic<int> pictureWidth{0};
    std::atomic<int> pictureHeight{0};
    std::atomic<int> clientWidth{0};
    std::atomic<int> clientHeight{0};
    char timeText[13] = {};   // "%s:%s:%s", under the busy mark
    std::atomic<int> busy{0};
    // -1 no camera on the pane, 999999 no frame shown yet, else the hhmmss
    // of the last shown frame.
    std::atomic<int> frameTime{-1};
    std::atomic<int> visible{1};

private:
    std::unique_ptr<PictureBuffer> picture_;
};

// A pane without a window: it draws nothing.
class DetachedPlaybackCameo : public CPlaybackCameo {
public:
    void Redraw() override;
    void ShowFrame(int width, int height) override;
};

class CPlaybackDlg {
public:
    using PaneMaker = std::function<std::unique_ptr<CPlaybackCameo>(int pane)>;
    explicit CPlaybackDlg(const PaneMaker& makePane);
    virtual ~CPlaybackDlg();
    CPlaybackDlg(const CPlaybackDlg&) = delete;
    CPlaybackDlg& operator=(const CPlaybackDlg&) = delete;

    // A live-data packet the recorder marks as playback (socket-engine
    // thread): the packet's 44-byte head and one fragment of its frame.
    virtual void OnPlaybackData(const std::uint8_t* packet, int length, const std::uint8_t* data,
                                int fragmentLength) = 0;
    // Play modes.
    enum Mode { kPause = 2, kForward = 16, kFastForward = 32, kStepForward = 64, kBackward = 256,
                kFastBackward = 512, kStepBackward = 1024, kGoToEnd = 4096, kGoToStart = 8192 };

    virtual void OnBnClickedPause() = 0;
    virtual void OnBnClickedPlay() = 0;
    virtual void OnBnClickedPlayBackward() = 0;
    virtual void OnBnClickedFastForward() = 0;
    virtual void OnBnClickedFastBackward() = 0;
    // Binds the window to a recorder again (the reconnect worker).
    virtual void SetDvr(int peerIndex) = 0;
    // Every pane visible, without camera, cleared; the window shown.
    virtual void ResetPanes() = 0;
    // 1, 4, 9 or 16 panes; keep: the page stays where the selection is.
    virtual void SetLayout(int panes, int keep) = 0;
    virtual void ClearPane(int k) = 0;
    // Seeks a web-CGI recorder's playback (hhmmss); native ones seek their
    // pane views.
    virtual void SeekTo(int hhmmss) = 0;
    // The bound recorder speaks the web CGI.
    virtual bool WebCgi() const = 0;

    CPlaybackCameo* Pane(int k) { return k >= 0 && k < kPlaybackPanes ? panes_[k].get() : nullptr; }

    std::atomic<int> source{-1};    // peer index played, -999 PC folder, -1 none
    std::atomic<int> setting{0};
    std::atomic<DDrawRenderer*> renderer{nullptr};
    std::atomic<int> shownTime{0};
    std::atomic<int> sliderMarkers{0};
    std::atomic<int> sliderState{0};
    std::atomic<int> playMode{kPause};
    std::atomic<int> fastSpeed{0};  // 0-5
    std::atomic<int> selectedPane{0};
    std::atomic<int> split{16};     // panes shown: 1, 4, 9 or 16
    std::atomic<int> savedSplit{16};    // the split single view returns to
    std::atomic<int> layoutIndex{0};
    std::atomic<int> channelMask{-1};   // channels a web-CGI playback streams, -1 none
    // A web-CGI playback's day (YYMMDD) and its first and last recorded times (HHMMSS).
    std::atomic<int> httpDate{0};
    std::atomic<int> firstTime{-1};
    std::atomic<int> lastTime{-1};
    std::mutex textLock;            // guards the texts below
    std::string dateText;
    std::string caption;
    std::string sliderLabel;

private:
    std::unique_ptr<CPlaybackCameo> panes_[kPlaybackPanes];
};

// A playback window that shows nothing: what units tested without the
// window derive from, overriding what they watch.
class DetachedPlaybackDlg : public CPlaybackDlg {
public:
    DetachedPlaybackDlg();
    explicit DetachedPlaybackDlg(const PaneMaker& makePane) : CPlaybackDlg(makePane) {}
    void OnPlaybackData(const std::uint8_t* packet, int length, const std::uint8_t* data,
                        int fragmentLength) override;
    void OnBnClickedPause() override;
    void OnBnClickedPlay() override;
    void OnBnClickedPlayBackward() override;
    void OnBnClickedFastForward() override;
    void OnBnClickedFastBackward() override;
    void SetDvr(int peerIndex) override;
    void ResetPanes() override;
    void SetLayout(int panes, int keep) override;
    void ClearPane(int k) override;
    void SeekTo(int hhmmss) override;
    bool WebCgi() const override;
};

// ---- where the link finds them ---------------------------------------------

// The main window's search flag of each view index (0-79): set while the
// view is bound to recorded data. The reply routing reads it.
class SearchFlagTable {
public:
    virtual ~SearchFlagTable() = default;
    virtual int GetSearchMode(int view) const = 0;
};

// Filled by the main window at start-up; the windows live for the whole run.
// Null: the window does not exist (tools, tests).
struct RecordWindows {
    std::atomic<const SearchFlagTable*> searchFlags{nullptr};
    std::atomic<CSearchView*> tileViews[kTileSearchViews] = {};
    std::atomic<CSearchView*> sharedView{nullptr};
    std::atomic<CSearchMulti*> searchMulti{nullptr};
    std::atomic<CDVRBackupDlg*> backupDlg{nullptr};
    std::atomic<CPlaybackDlg*> playbackDlg{nullptr};

    CSearchView* TileView(int tile) const {
        return tile >= 0 && tile < kTileSearchViews ? tileViews[tile].load() : nullptr;
    }
    // The view of index v when its search flag is set; no flags, no view.
    CSearchView* SearchingView(int v) const {
        const SearchFlagTable* flags = searchFlags.load();
        return flags && flags->GetSearchMode(v) ? TileView(v) : nullptr;
    }
};
RecordWindows& GetRecordWindows();
