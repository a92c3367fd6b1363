#pragma once
// The remote playback window (dialog 219): one recorder's channels in up
// to 16 panes drawn into one renderer surface (control 1184), a transport
// bar, the day-time slider and the split buttons. For a native recorder
// each pane is played by its own search view (views 64-79) and the
// buttons command those views; for a web-CGI recorder the window steers
// the recorder's playback over the HTTP link and the connection decodes
// into the panes.
//
// Threads: the handlers run on the UI thread; the pane views' workers and
// the connection's decode path write a pane's picture under its busy mark
// and draw it into the back buffer under the renderer lock; the display
// thread presents the back buffer at the split's pace.
#include <QDialog>
#include <QWidget>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/record_services.h"
#include "live/ddraw_renderer.h"
#include "live/tile_surface.h"

class QLabel;
class CPlaybackAdjust;
class CTimeSlider2;
class OwnerDrawMenu;
class SkinButton;
class VXNetServer;
class VXPlaybackDlg;
class VXSearchView;

class VXPlaybackCameo final : public QWidget, public CPlaybackCameo {
public:
    VXPlaybackCameo(VXPlaybackDlg& dlg, int index, QWidget* parent);

    void Redraw() override;
    void ShowFrame(int width, int height) override;
    // Draws the pane now from the UI thread (waits briefly for its busy
    // mark; a pane that stays busy is drawn by its writer).
    void RedrawLocked();
    // 336 x 224 black, or the engine's no-video picture; the caller holds
    // the busy mark.
    void Clear(bool noVideo);

    int Index() const { return m_index; }
    // Window fields the drawing threads read.
    void SetRect(const QRect& r);
    QRect Rect() const;
    void SetSelected(bool on) { m_selected = on; }
    bool Selected() const { return m_selected.load(); }
    void SetName(const std::string& name);
    std::string Name() const;
    float Zoom() const;
    void SetZoom(float z);
    QPoint Pan() const;
    void SetPan(const QPoint& p);
    // The source rectangle of the picture for the zoom and pan (the pan is
    // corrected when the source ran past the picture).
    QRect SourceRect(int width, int height);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void draw();

    VXPlaybackDlg& m_dlg;
    const int m_index;
    mutable std::mutex m_lock;   // the fields below
    QRect m_rect;
    std::string m_name;
    float m_zoom = 1.0f;
    QPoint m_pan;
    std::atomic<bool> m_selected{false};
    bool m_dragging = false;
    QPoint m_anchorCursor, m_anchorPan;
    char m_postedCaption[sizeof timeText] = {};   // under the busy mark
};

class VXPlaybackDlg final : public QDialog, public CPlaybackDlg {
public:
    static constexpr int kDialogId = 219, kMenuId = 153, kVideoArea = 1184;
    static constexpr int kPlay = 1101, kPlayBack = 1052, kPauseButton = 1100, kFastFwd = 1104, kFastBack = 1102,
                         kStepFwd = 1099, kStepBack = 1103, kFirst = 1036, kLast = 1006, kAudio = 1053,
                         kOpt = 1054, kSplit1 = 1008, kSplit4 = 1009, kSplit9 = 1010, kSplit16 = 1011,
                         kSlider = 1023, kTimeText = 1201, kStatic = 1197, kHidden = 1017;
    static constexpr int kCmdViewSingle = 32806, kCmdZoomIn = 32812, kCmdZoomOut = 32813, kCmdPrintSave = 32818;
    static constexpr int kPaneIds[kPlaybackPanes] = {1183, 1002, 1003, 1004, 1005, 1007, 1012, 1013,
                                                     1014, 1015, 1016, 1018, 1019, 1020, 1021, 1022};
    static constexpr int kFrameBufferBytes = 1572864;
    static constexpr int kNoCamera = -1, kNoFrameYet = 999999;

    // Hidden; the display thread runs until the window goes.
    explicit VXPlaybackDlg(QWidget* parent = nullptr);
    ~VXPlaybackDlg() override;

    VXPlaybackCameo* PaneWindow(int k) const;
    SkinButton* Button(int id) const;
    CTimeSlider2* Slider() const { return m_slider; }
    QLabel* TimeText() const { return m_timeText; }
    CPlaybackAdjust* Adjust() const { return m_adjust; }
    DDrawRenderer& Renderer() { return m_renderer; }
    TileSurface& Surface() { return m_surface; }
    QWidget* VideoArea() const { return m_videoArea; }
    QSize Area() const { return {m_areaW.load(), m_areaH.load()}; }

    // ---- opening and layout ---------------------------------------------
    void ResetPanes() override;
    void SetLayout(int split, int keep) override;
    void SelectPane(int pane);
    void ClearPane(int pane) override;
    void SetTitle();
    void ToggleSingle(int pane);
    int PreviousSplit() const { return savedSplit.load(); }
    int ShownPanes() const;
    // The panes shown, in page order.
    std::vector<int> PageOf() const;
    int NextRequest();
    int RequestNumber() const { return m_request.load(); }
    std::string BaseTitle() const;

    // ---- transport --------------------------------------------------------
    void OnBnClickedPause() override;
    void OnBnClickedPlay() override;
    void OnBnClickedPlayBackward() override;
    void OnBnClickedFastForward() override;
    void OnBnClickedFastBackward() override;
    void OnBnClickedStepForward();
    void OnBnClickedStepBackward();
    void OnBnClickedGoToStart();
    void OnBnClickedGoToEnd();
    void OnBnClickedAudio();
    void OnBnClickedAdjust();
    void SelectAudioPane(int pane);
    int AudioPane() const { return m_audioPane.load(); }
    void SetDvr(int peerIndex) override;
    void SeekTo(int hhmmss) override;
    bool WebCgi() const override;
    int CurrentTime() const { return m_currentTime.load(); }
    int ChannelMask() const { return channelMask.load(); }
    void SetChannelMask(int mask) { channelMask = mask; }
    // The recorded minutes of the open day on a web-CGI recorder's day
    // list: first and last minute with any recording, false when the day
    // is not among the first 100 listed.
    bool RecordedSpan(int* first, int* last) const;

    // ---- zoom and the pane menu ---------------------------------------------
    struct MenuState {
        std::string viewText, zoomInText, zoomOutText;
        bool zoomIn = false, zoomOut = false;
    };
    MenuState PaneMenuState(int pane) const;
    void OnPaneCommand(int pane, unsigned command);
    // The menu's choice at a screen point; tests replace it.
    using MenuTracker = std::function<unsigned(OwnerDrawMenu& menu, const QPoint& screen)>;
    void SetMenuTracker(MenuTracker t) { m_tracker = std::move(t); }
    void TrackPaneMenu(int pane, const QPoint& screen);
    // Print and save of a pane: handed to the main window's print module.
    struct PrintRequest {
        QImage picture;
        int zoom = 1;
        QPoint pan;
        std::string folder, recorderName, address, cameraName, dateTime, kind, channel;
    };
    using PrintHandler = std::function<void(const PrintRequest&)>;
    static void SetPrintHandler(PrintHandler h);
    void PrintPane(int pane);

    // ---- drawing ------------------------------------------------------------
    // Draws pane k into the back buffer (the caller holds its busy mark).
    void DrawPane(VXPlaybackCameo& pane);
    // Redraws the visible panes and presents.
    void RedrawAll();
    void Present();
    int PresentCount() const { return m_presents.load(); }
    // The display thread's wait per pass for this kind of recorder, mode and split.
    static int DisplayInterval(bool webCgi, int mode, int split);

    // ---- received playback data (socket-engine thread) ----------------------
    void OnPlaybackData(const std::uint8_t* packet, int length, const std::uint8_t* data,
                        int fragmentLength) override;
    int FramesAssembled() const { return m_assembled.load(); }
    int PacketsDropped() const { return m_dropped.load(); }

    bool TimeSliderDragging() const;
    void OnSliderMoved(int position);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void reject() override;
    void accept() override {}

private:
    friend class VXPlaybackCameo;
    VXNetServer* server() const;
    void layoutControls(int width, int height);
    void makeButton(int id, const char* skin, int looks);
    void transportNative(int mode, void (VXSearchView::*op)());
    void transportWeb(int mode, int request);
    void startWait(bool pause);
    // Closes the box a web-CGI command opened once the command is done.
    void endWait();
    void fastTitle();
    void restartWebAt(bool last);
    void displayLoop();
    std::string text(const char* key) const;

    std::array<VXPlaybackCameo*, kPlaybackPanes> m_panes{};
    std::map<int, SkinButton*> m_buttons;
    CTimeSlider2* m_slider = nullptr;
    QLabel* m_timeText = nullptr;
    QLabel* m_static = nullptr;
    CPlaybackAdjust* m_adjust = nullptr;
    bool m_adjustShown = false;
    QWidget* m_videoArea = nullptr;
    TileSurface m_surface;
    DDrawRenderer m_renderer;
    std::unique_ptr<OwnerDrawMenu> m_menu;
    MenuTracker m_tracker;

    bool m_sized = false;
    std::atomic<int> m_areaW{644}, m_areaH{500};
    std::atomic<int> m_request{0};
    std::atomic<int> m_prevAudioTime{-1};
    std::atomic<int> m_currentTime{-1};
    std::atomic<int> m_audioPane{-1};
    std::atomic<int> m_drawing{0};
    std::atomic<int> m_presents{0};
    std::array<int, kPlaybackPanes> m_paneWord{};
    std::string m_recorderName, m_address, m_baseTitle;   // UI thread

    // Reassembly of received frames (socket-engine thread).
    std::mutex m_dataLock;
    std::vector<std::uint8_t> m_frame;
    int m_lastArrival[32] = {};
    std::atomic<int> m_assembled{0};
    std::atomic<int> m_dropped{0};

    std::thread m_display;
    std::atomic<bool> m_stop{false};
    std::mutex m_waitMu;
    std::condition_variable m_waitCv;
};
