#pragma once
// The video wall: 64 tile records, the split layouts that put a page of them
// on the window, the tile selection, and the live streams that follow what
// the wall shows.
//
// Threads: every change runs on the UI thread. Channel threads, the live
// engine's threads and the socket-engine thread read the records (and write
// the frame counts, the key-frame wait and the recording state), so every
// word they touch is atomic; the live recorder's day folder and entry buffer
// sit under the record's own lock. The records never move.
//
// Pictures: the live engine draws the tiles into the wall's back buffer
// (Surface()) from any thread; the UI thread presents it. The wall needs its
// final size before the live engine starts, which makes its renderer on it.
#include <QBasicTimer>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/cameo_info.h"
#include "live/live_draw.h"
#include "live/tile_surface.h"
#include "site/cameo_wall.h"

class OwnerDrawMenu;
struct PrintImageInfo;
class VXLiveControl;
class VXNetServer;

constexpr int kCameoMenuResource = 150;

// Menu 150 and the pictures the wall loads.
namespace cameo {
constexpr int kPopupCount = 6;
constexpr int kWallPopup = 4;
constexpr int kFullScreenPopup = 5;
constexpr unsigned kCmdViewSingle = 32806;
constexpr unsigned kCmdOsdSetup = 32807;
constexpr unsigned kCmdUseDirectX = 32809;
constexpr unsigned kCmdZoomIn = 32812;
constexpr unsigned kCmdZoomOut = 32813;
constexpr unsigned kCmdFreeze = 32815;
constexpr unsigned kCmdPrintSave = 32818;
constexpr unsigned kCmdRecord = 32822;
constexpr unsigned kCmdSequencing = 32824;
constexpr unsigned kCmdSearch = 32826;
constexpr unsigned kCmdSearchControl = 32861;
constexpr unsigned kCmdLiveAudio = 32863;
constexpr unsigned kCmdFullScreenControl = 32910;
constexpr int kDragIcon = 152;                                    // 64 x 64
constexpr int kMenuIcons[6] = {153, 156, 157, 158, 159, 160};     // 16 x 16

// Registers menu 150 of the live client (six popups).
void RegisterCameoMenu();
// An icon resource (a bitmap whose magenta pixels are its mask); null when
// there is none.
QPixmap LoadIconResource(int id);

// Tiles of a split mode; 0 for a number that is no layout (8, 12 and up).
int SplitTiles(int mode);
} // namespace cameo

// A tile rectangle in the client coordinates of the window laid out
// (right and bottom exclusive, as window rectangles are).
struct CameoRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    QRect ToQRect() const { return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)); }
    bool operator==(const CameoRect&) const = default;
};

// What the wall needs of the main window and the site tree. The main window
// installs its own; the default has no camera items and no controls.
class CameoPanelHost {
public:
    virtual ~CameoPanelHost() = default;
    // The camera item of a recorder's camera (PTZ and audio flags); false
    // when there is none.
    virtual bool FindCamera(int /*peer*/, int /*camera*/, CameraDrawInfo* /*out*/) = 0;
    // PTZ controls: 0 disabled, 1 combo boxes 1094/1095 enabled and the four
    // diagonal buttons shown, 2 the combo boxes only.
    virtual void ShowPtzControls(int /*kind*/) = 0;
    virtual void SetLiveAudioButton(bool /*on*/) = 0;
    // The tile's search view forgets its sync state.
    virtual void ClearSearchSync(int /*tile*/) = 0;
    virtual std::string LanguageText(const char* key) = 0;
    // The recorder item's camera item: false when it has none; else its on
    // flag and its video flag (0: video lost).
    virtual bool GetCameraItem(int /*peer*/, int /*camera*/, int* /*on*/, int* /*video*/) = 0;
    // The recorder item's camera count (0 when there is no item).
    virtual int GetRecorderCameraCount(int /*peer*/) = 0;
    // The main window's per-tile search flag (set while the tile's search
    // view shows recorded data) and its search mode for one tile.
    virtual int GetSearchFlag(int /*tile*/) = 0;
    virtual void SetSearchFlag(int /*tile*/, int /*flag*/) = 0;
    virtual void SetSearchMode(int /*tile*/) = 0;
    // The main window's split (as its split buttons set it; sequencing ends).
    virtual void SetSplitMode(int /*mode*/, int /*nextPage*/, int /*restore*/) = 0;
    // The picture-adjust panel shows the selection's values.
    virtual void ShowAdjustValues(int /*frameRate*/, int /*brightness*/, int /*contrast*/, int /*filter*/) = 0;
    // Client settings: the sequencing dwell index (seconds - 5) and the
    // backup path (ends with a separator).
    virtual int SequenceTime() = 0;
    virtual std::string BackupPath() = 0;
    // The main window's date type: 0 month/day/year, 1 year/month/day,
    // 2 day/month/year.
    virtual int DateType() = 0;
    // The recorder item's name of a connection ("" when none).
    virtual std::string RecorderName(int /*peer*/) = 0;
    // While the remote playback window is open.
    virtual bool PlaybackWindowOpen() = 0;
    virtual void ShowSearchControl() = 0;
    // The full-screen view's show-control-bar flag.
    virtual void ToggleFullScreenControl() = 0;
};

// The answers while no window is attached (before the main window installs
// its host, after it leaves, and in programs of one unit without windows).
class DetachedCameoPanelHost : public CameoPanelHost {
public:
    bool FindCamera(int /*peer*/, int /*camera*/, CameraDrawInfo* /*out*/) override { return false; }
    void ShowPtzControls(int /*kind*/) override {}
    void SetLiveAudioButton(bool /*on*/) override {}
    void ClearSearchSync(int /*tile*/) override {}
    std::string LanguageText(const char* key) override;
    bool GetCameraItem(int /*peer*/, int /*camera*/, int* /*on*/, int* /*video*/) override { return false; }
    int GetRecorderCameraCount(int /*peer*/) override { return 0; }
    int GetSearchFlag(int /*tile*/) override { return 0; }
    void SetSearchFlag(int /*tile*/, int /*flag*/) override {}
    void SetSearchMode(int /*tile*/) override {}
    void SetSplitMode(int /*mode*/, int /*nextPage*/, int /*restore*/) override {}
    void ShowAdjustValues(int /*frameRate*/, int /*brightness*/, int /*contrast*/, int /*filter*/) override {}
    int SequenceTime() override { return 0; }
    std::string BackupPath() override { return {}; }
    int DateType() override { return 0; }
    std::string RecorderName(int /*peer*/) override { return {}; }
    bool PlaybackWindowOpen() override { return false; }
    void ShowSearchControl() override {}
    void ToggleFullScreenControl() override {}
};

class CCameoPanel : public QWidget, public CameoWall {
public:
    explicit CCameoPanel(QWidget* parent = nullptr);
    ~CCameoPanel() override;

    // Before Init; both must outlive the wall. Null: the defaults (no host;
    // the connection manager's live engine).
    void SetHost(CameoPanelHost* host);
    void SetLiveControl(VXLiveControl* live);

    // Puts the wall on its parent and sizes the back buffer at once (a
    // hidden widget hears of its new size only when shown).
    void Place(int x, int y, int width, int height);

    // Once, before the first layout: records, Adjust.ini, menu, drag image.
    void Init();

    // ---- lookups (any thread) ---------------------------------------------
    CameoInfo* GetCameo(int tile) override;
    const CameoInfo* GetCameo(int tile) const override;
    // Null when not laid out, out of range, or the tile is off the page.
    std::optional<CameoRect> GetCameoRect(int tile) const;
    // The lowest tile on the page whose rectangle holds the point (edges
    // included); -1 when none.
    int CameoFromPoint(int x, int y) const;
    // A screen point on the wall's window, edges included.
    bool ContainsPoint(int x, int y) const override;
    int CameoFromScreenPoint(int x, int y) const override;
    CameoInfo* FindLiveCameo(int peer, int camera) override;
    CameoInfo* FindPlaybackCameo(int source, int channel) override;
    int GetSelectedIndex() const override;
    int GetSelectedCount() const;
    int IsSelected(int tile) const;
    // Appends the selected tiles in ascending order; their number.
    int GetSelectedCameos(std::vector<int>& list) const;
    int GetSplitMode() const { return m_splitMode.load(); }
    int GetSplitCount() const;
    int GetPageStart() const { return m_pageStart.load(); }
    int GetPreviousSplitMode() const { return m_previousSplitMode; }
    int GetSavedPageStart() const { return m_savedPageStart; }
    int GetLayoutWidth() const { return m_layoutWidth.load(); }
    int GetLayoutHeight() const { return m_layoutHeight.load(); }

    // ---- state changes (UI thread) ----------------------------------------
    void SelectCameo(int tile, int select, int keepOthers) override;
    void Layout(int width, int height, int mode, int nextPage, int restorePage, int keepPage);
    int NextUsedPage(int start, int size) const;
    void RestartLiveStreams();
    void UpdateHttpChannels();
    void SetBrightness(int tile, int value);
    void SetContrast(int tile, int value);
    void SetFilter(int tile, int value);
    void SetFrameRate(int tile, int rate, int restart);

    // ---- what the tiles show (UI thread) -----------------------------------
    // A live camera on a tile; with findFree on the first free tile from
    // tile on instead of replacing what the tile shows. Called from another
    // thread, the work is handed to the UI thread.
    void AssignCamera(int tile, int peer, int camera, int findFree) override;
    // Every switched-on camera of the recorder on consecutive tiles from
    // tile on: replacing what they show, or leaving the tiles in use alone.
    void AssignDvr(int tile, int peer);
    void AssignDvrToFree(int tile, int peer);
    // Exchanges the live contents of two tiles (a move onto a free tile).
    void SwapCameos(int a, int b);
    // Releases a tile. Callers redraw it.
    void CloseCameo(int tile) override;
    // Holds (stop 1) or resumes (stop 0) a tile's live stream.
    void SuspendLive(int tile, int stop);
    // Binds a tile to a recorder's recordings through its search view
    // (bind 1), or returns it to live (bind 0).
    void AttachPlayback(int tile, int source, int channel, int bind);
    // Binds a tile to a recording in a folder on the PC (source -999): a
    // data set's index, an hour file of the store or a record file. A file
    // dropped on a tile comes here.
    void OpenLocalPlayback(int tile, const std::string& file, const std::string& folder);
    // The live recording of the selected tiles: start or stop each, or stop
    // all of them.
    void ToggleRecording();
    void StopRecording();

    // ---- what the live engine's hosts answer from the wall -----------------
    // The tile as drawing sees it; false outside 0-63.
    bool GetDrawInfo(int tile, CameoDrawInfo* out) const;
    void SetCameoPan(int tile, int x, int y);
    bool TileVisible(int tile) const;
    int TileWidth(int tile) const;     // 0 when the tile has no rectangle
    // The back buffer the engine draws the wall into.
    TileSurface& Surface() { return m_surface; }

    // ---- mouse, context menu and commands (UI thread) ----------------------
    // A click at a client point: left Ctrl toggles, left Shift spans from the
    // lowest selected tile, else the tile alone.
    void SelectAt(int x, int y);
    // Double-click: the tile alone, then single view or back to the last split.
    void ToggleSingleAt(int x, int y);
    // Screen points; the full-screen view calls them with its own.
    void OnLButtonDown(const QPoint& screen);
    void OnMouseMove(const QPoint& screen);
    void OnLButtonUp(const QPoint& screen);
    void OnLButtonDblClk(const QPoint& screen);
    void OnRButtonDown(const QPoint& screen);
    // Brings the items of a popup of menu 150 up to date for a right click
    // on tile (-1: none) and shows it at the screen point.
    void TrackCameoMenu(int popup, const QPoint& screen, int tile);
    void OnCommand(unsigned command);
    void OnLiveAudio();
    void PrintAndSave();
    void SetSequencing(int on);
    void OnTimer(int id);
    int IsSequencing() const { return m_sequencing; }
    int SequencePeriodMs() const { return m_sequencePeriodMs; }
    // The full-screen view pages itself: timer 998 stops with sequencing
    // left on, and starts again with a period of its choosing.
    void SuspendSequenceTimer() { m_sequenceTimer.stop(); }
    void ResumeSequenceTimer(int periodMs);
    bool SequenceTimerActive() const { return m_sequenceTimer.isActive(); }

    static constexpr int kTimerSequence = 998;
    static constexpr int kDragThreshold = 20;    // pixels either way before a drag starts

    // Shows a prepared popup and answers the chosen command (0: none).
    // Tests replace it; empty: the menu itself.
    using MenuTracker = std::function<unsigned(OwnerDrawMenu& popup, const QPoint& screen)>;
    void SetMenuTracker(MenuTracker tracker) { m_tracker = std::move(tracker); }

    OwnerDrawMenu* Menu() const { return m_menu.get(); }
    const QList<QPixmap>& MenuImages() const { return m_menuImages; }
    const QPixmap& DragImage() const { return m_dragImage; }
    // The drag picture that follows the cursor (null before the first drag).
    QWidget* DragWindow() const { return m_dragWindow.get(); }
    int DragSource() const { return m_dragSource; }
    int IsDragging() const { return m_dragging; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    VXLiveControl* live() const;
    // Recording off; the live recorder indexes the last second and closes
    // the tile's files.
    void endRecording(int tile);
    VXNetServer* findServer(int peer) const;
    std::vector<VXNetServer*> servers() const;
    void placeTiles(int mode, int start, int width, int height);
    void setRect(int tile, const CameoRect& r);
    CameoRect rectOf(int tile) const;
    void redrawStopped(int tile);
    void drawTile(int tile);
    void assignRecorder(int tile, int peer, bool freeOnly);
    void closeSearchView(int tile);
    void selectAt(int x, int y, Qt::KeyboardModifiers mods);
    void showSelection();
    void toggleSingle(int tile);
    void setZoom(float step);
    void freeze();
    void record();
    void search();
    bool fillPrintInfo(int tile, PrintImageInfo* out) const;

    struct AtomicRect {
        std::atomic<int> left{0}, top{0}, right{0}, bottom{0};
    };

    DetachedCameoPanelHost m_defaultHost;
    CameoPanelHost* m_host = &m_defaultHost;
    VXLiveControl* m_live = nullptr;

    std::atomic<int> m_layoutWidth{-1};
    std::atomic<int> m_layoutHeight{-1};
    std::atomic<int> m_splitMode{-1};
    AtomicRect m_rects[kCameoCount];
    std::atomic<int> m_selected[kCameoCount] = {};
    std::atomic<int> m_pageStart{0};
    int m_previousSplitMode = -1;
    int m_savedPageStart = 0;
    CameoInfo m_cameos[kCameoCount];

    std::unique_ptr<OwnerDrawMenu> m_menu;
    QList<QPixmap> m_menuImages;
    // Pan anchor and drag state of the mouse handling.
    QPoint m_panAnchor;
    QPoint m_panAtPress;
    int m_dragSource = -1;
    int m_dragging = 0;
    QPoint m_dragPress;
    QPixmap m_dragImage;
    std::unique_ptr<QWidget> m_dragWindow;
    bool m_captured = false;
    Qt::KeyboardModifiers m_mods;   // of the mouse event being handled
    MenuTracker m_tracker;
    int m_menuTile = -1;            // the tile the menu was opened on
    int m_sequencing = 0;
    int m_sequencePeriodMs = 0;
    QBasicTimer m_sequenceTimer;

    TileSurface m_surface;
};
