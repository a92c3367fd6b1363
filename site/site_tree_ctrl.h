#pragma once
// The site tree control of the recorder-list dialog: the one widget that
// shows the site tree and carries the operator's commands on it. A context
// menu per item type (menu 130), double-click actions, connect and
// disconnect of recorders and groups, favourites, the camera title sent to
// the recorder as pictures and text, and drag and drop: recorders onto
// groups, and recorders, cameras and favourites onto the video wall.
//
// Everything here runs on the UI thread. The control reaches the windows
// around it (main window, video wall, the dialogs its commands open)
// through SiteTreeHost, which the main window installs; without one it sees
// no wall, opens no dialog and saves to the install folder.
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/multi_tree.h"
#include "controls/owner_draw_menu.h"
#include "site/tree_config.h"
#include "site/tree_rows.h"
#include "site/vx_item_common.h"

class CSiteTree;
class QLabel;
class VXItemCamera;
class VXItemDVR;

namespace sitetree {

constexpr int kMenuResource = 130;
constexpr int kPopupCount = 11;

// Popups of menu 130 the control shows, by position.
constexpr int kPopupFavoriteMain = 3;
constexpr int kPopupFavorite = 4;
constexpr int kPopupCamera = 5;
constexpr int kPopupDvr = 9;
constexpr int kPopupGroup = 10;

// Commands.
constexpr unsigned kCmdDvrInfo = 32819;
constexpr unsigned kCmdMultiSearch = 32904;
constexpr unsigned kCmdModifyCamera = 32909;
constexpr unsigned kCmdImportList = 32911;
constexpr unsigned kCmdViewAllCameras = 33002;
constexpr unsigned kCmdFavoriteConnect = 33005;
constexpr unsigned kCmdFavoriteDisconnect = 33006;
constexpr unsigned kCmdConnect = 33008;
constexpr unsigned kCmdAddFavorite = 33009;
constexpr unsigned kCmdDeleteFavorite = 33010;
constexpr unsigned kCmdDeleteAllFavorites = 33012;
constexpr unsigned kCmdGroupConnect = 33014;
constexpr unsigned kCmdGroupDisconnect = 33015;
constexpr unsigned kCmdModifyFavorite = 33016;

// The sixteen icon resources of the menu image list, picture 0 to 15.
constexpr int kMenuIcons[16] = {153, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 207, 433};

// The login-rights bit that allows searching the recorder's recordings.
constexpr int kRightSearch = 0x02;
// Recorders from this firmware number on show camera titles they are sent.
constexpr int kCameraTitleFirmware = 313;
// Longest camera name the recorder takes, in bytes.
constexpr std::size_t kMaxTitleBytes = 50;

// Registers menu 130 of the live client (eleven popups; 3, 4, 5, 9 and 10
// are the ones shown).
void RegisterSiteTreeMenu();

// An icon resource as a 16 x 16 picture whose magenta pixels are clear; a
// clear picture when there is none.
QPixmap LoadMenuIcon(int id);

// One character of a camera title as the recorder shows it: a white glyph
// with a black outline on magenta, width x height pixels (at most 38 x 30),
// 3 bytes each (red, green, blue), row by row.
struct TitleGlyph {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// One character of a title: its UTF-8 text and the bytes it takes in the
// legacy code page (1 for ASCII, 2 otherwise).
struct TitleChar {
    std::string utf8;
    int legacyBytes = 1;
};

// The title as UTF-8 (bytes that are no UTF-8 are read as Latin-1), cut to
// 50 bytes without splitting a character.
std::string TitleText(std::string_view name);
// The characters of a UTF-8 title, one per code point.
std::vector<TitleChar> SplitTitle(std::string_view utf8);

} // namespace sitetree

// What the site tree needs of the windows around it. Every operation runs on
// the UI thread; the dialogs are modal and return when they closed.
class SiteTreeHost {
public:
    virtual ~SiteTreeHost() = default;

    // ---- main window -------------------------------------------------------
    // The install folder, ending with a separator.
    virtual std::string InstallDir() = 0;
    // Writes the install folder's "TreeConfig.ini" and announces it
    // (message 1034), unless the start-up load found a file it could not
    // read whole.
    virtual void SaveTreeConfig(CSiteTree& tree) = 0;
    // Picks the split that shows every tile in use.
    virtual void FitSplitToCameos() = 0;
    // Redraws every tile of the wall.
    virtual void RedrawAll() = 0;
    virtual std::string LanguageText(const char* key) = 0;

    // ---- video wall (tiles 0-63; screen points) ---------------------------
    virtual bool CameoInUse(int tile) = 0;
    virtual int GetSelectedCameo() = 0;
    virtual void SelectCameo(int tile, int select, int keepOthers) = 0;
    // The tile that plays back the channel of the recorder, or -1.
    virtual int FindPlaybackCameo(int peer, int channel) = 0;
    virtual bool WallContainsPoint(const QPoint& global) = 0;
    // The tile under the point, or -1.
    virtual int CameoFromPoint(const QPoint& global) = 0;
    virtual void SwapCameos(int a, int b) = 0;
    // The recorder's cameras on the free tiles from tile on.
    virtual void AssignDvrToFree(int tile, int peer) = 0;
    // The recorder's cameras from tile on, in use or not.
    virtual void AssignDvr(int tile, int peer) = 0;
    // Binds the tile to a recording of the recorder's channel (source 0 frees it).
    virtual void AttachPlayback(int tile, int peer, int channel, int source) = 0;
    // Shows the camera in the tile.
    virtual void PlaceCamera(VXItemCamera& camera, int tile) = 0;

    // ---- dialogs the commands open (they find the selected item) ----------
    // The connect-progress dialog over these recorders.
    virtual void RunConnectDialog(CSiteTree& tree, const std::vector<VXItemDVR*>& recorders) = 0;
    virtual int RunDvrInfoDialog(CSiteTree& tree) = 0;
    virtual int RunAddFavoriteDialog(CSiteTree& tree) = 0;
    virtual int RunModifyFavoriteDialog(CSiteTree& tree) = 0;
    // Mode 0 renames a group, mode 1 a camera.
    virtual int RunModifyGroupDialog(CSiteTree& tree, int mode) = 0;
    virtual int RunClientSetupDialog(CSiteTree& tree) = 0;
    // The multi-channel search of the recorder.
    virtual void OpenSearchForDvr(int peer) = 0;
};

// The answers while no window is attached (before the main window installs
// its host, after it leaves, and in programs of one unit without windows).
class DetachedSiteTreeHost : public SiteTreeHost {
public:
    std::string InstallDir() override;
    void SaveTreeConfig(CSiteTree& tree) override;
    void FitSplitToCameos() override {}
    void RedrawAll() override;
    std::string LanguageText(const char* key) override;
    bool CameoInUse(int tile) override;
    int GetSelectedCameo() override;
    void SelectCameo(int tile, int select, int keepOthers) override;
    int FindPlaybackCameo(int peer, int channel) override;
    bool WallContainsPoint(const QPoint& global) override;
    int CameoFromPoint(const QPoint& global) override;
    void SwapCameos(int a, int b) override { (void)a, (void)b; }
    void AssignDvrToFree(int tile, int peer) override { (void)tile, (void)peer; }
    void AssignDvr(int tile, int peer) override { (void)tile, (void)peer; }
    void AttachPlayback(int tile, int peer, int channel, int source) override {
        (void)tile, (void)peer, (void)channel, (void)source;
    }
    void PlaceCamera(VXItemCamera& camera, int tile) override;
    void RunConnectDialog(CSiteTree& tree, const std::vector<VXItemDVR*>& recorders) override {
        (void)tree, (void)recorders;
    }
    int RunDvrInfoDialog(CSiteTree& tree) override;
    int RunAddFavoriteDialog(CSiteTree& tree) override;
    int RunModifyFavoriteDialog(CSiteTree& tree) override;
    int RunModifyGroupDialog(CSiteTree& tree, int mode) override;
    int RunClientSetupDialog(CSiteTree& tree) override;
    void OpenSearchForDvr(int peer) override { (void)peer; }
};

// Null restores the default host. The host must outlive its installation.
void SetSiteTreeHost(SiteTreeHost* host);
SiteTreeHost& GetSiteTreeHost();

class CSiteTree : public CMultiTree {
    Q_OBJECT
public:
    static constexpr int kModeList = 0;
    static constexpr int kModeSearch = 1;

    explicit CSiteTree(QWidget* parent = nullptr);
    ~CSiteTree() override;

    // Fills the tree from "TreeConfig.ini" (the old server list when there is
    // no such file), makes sure it holds a group, and builds the menu.
    // Returns 0.
    int Init(int mode);

    VXItemCommon* GetRootItem() { return &m_root; }
    TreeRows& Rows() { return m_rows; }
    int GetMode() const { return m_mode; }
    // The recorder-list dialog's mode: in search mode (1) double-clicks,
    // right-clicks and drags do nothing.
    void SetMode(int mode) { m_mode = mode; }
    // What the start-up load answered (0 or E_FAIL; 1 before Init) and found.
    int GetLoadResult() const { return m_loadResult; }
    TreeLoadStatus GetLoadStatus() const { return m_loadStatus; }

    // The item of the caret row, or null.
    VXItemCommon* GetSelectedTreeItem() const;
    // The row that shows an item, or null.
    vx::HTREEITEM RowOf(const VXItemCommon* item) const;

    // The commands, on the caret row's item.
    void OnCommand(unsigned command);
    void OnDvrInfo();
    void OnConnect();
    void OnViewAllCameras();
    void OnMultiSearch();
    void OnGroupConnect();
    void OnGroupDisconnect();
    void OnAddFavorite();
    void OnModifyFavorite();
    void OnDeleteFavorite();
    void OnDeleteAllFavorites();
    void OnFavoriteConnect();
    void OnFavoriteDisconnect();
    void OnModifyCamera();
    void OnImportList();
    // The recorder-list dialog's delete buttons: a group or a recorder that
    // holds a connected recorder is refused; otherwise asked, removed, saved.
    void OnDeleteGroup();
    void OnDeleteDvr();

    // The old server list "C:/dvr.ini" into the tree (no save).
    void ImportOldServerList();

    // Closes the gaps a disconnect left on the wall: every tile not in use
    // takes the next tile that is; then the split is refitted (or the wall
    // redrawn when nothing moved).
    void CompactWall();
    // The multi search of a recorder (also the recorder list's Search
    // button): releases its playback tiles, or opens its search.
    void MultiSearch(VXItemDVR& recorder);

    // The picture of one title character, drawn with the main window's font
    // face; legacyBytes bounds the width scan.
    static sitetree::TitleGlyph RenderTitleGlyph(std::string_view character, int legacyBytes, const QString& face);

    // The context menu and its pictures.
    OwnerDrawMenu& ContextMenu() { return m_menu; }
    const QList<QPixmap>& MenuImages() const { return m_menuImages; }

    // Shows a popup and answers the chosen command (0 none). The default
    // tracks it at the point; tests answer instead.
    using MenuTracker = std::function<unsigned(OwnerDrawMenu& popup, const QPoint& screenPos)>;
    void SetMenuTracker(MenuTracker tracker) { m_tracker = std::move(tracker); }

    // Drag state, for the tests.
    bool IsDragging() const { return m_dragRow != 0; }
    vx::HTREEITEM GetDropTarget() const { return m_rows.RowItem(m_dropRow); }
    Qt::CursorShape DragCursor() const { return m_dragCursor; }

protected:
    bool ReflectNotify(vx::NMTREEVIEW& nm, long& result) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void BuildMenu();
    void OnRButtonDown(const QPoint& pt, const QPoint& global);
    void OnLButtonDblClk();
    void OnBeginDrag(vx::HTREEITEM row, const QPoint& ptDrag);
    void DragMove(const QPoint& pt, const QPoint& global);
    void EndDrag(const QPoint& global);
    void StopDragging();
    void SetDropTarget(vx::HTREEITEM row);
    void SetDragCursor(Qt::CursorShape shape);
    unsigned Track(OwnerDrawMenu& popup, const QPoint& global);
    void Save();
    void RunConnect(VXItemDVR* recorder);
    void SetListButtonText(const char* key);
    bool AskDelete(const std::string& caption);
    std::string Text(const char* key) const;

    TreeRows m_rows;   // outlives the items attached to it
    VXItemCommon m_root;
    OwnerDrawMenu m_menu;
    QList<QPixmap> m_menuImages;
    int m_mode = kModeList;
    int m_loadResult = 1;
    TreeLoadStatus m_loadStatus = TreeLoadStatus::kMissing;
    MenuTracker m_tracker;

    // Drag and drop, by row handle: a row deleted meanwhile is no row.
    TreeRow m_dragRow = 0;
    TreeRow m_dropRow = 0;
    int m_dragType = -1;
    QPoint m_hotSpot;
    std::unique_ptr<QLabel> m_dragImage;
    Qt::CursorShape m_dragCursor = Qt::ArrowCursor;
};
