/*
 * Runs the site tree: loading and saving, context menus, their commands, and dragging rows onto
 * groups or the video wall. A right click adapts one popup to the item's state, and the chosen id
 * goes to OnCommand, whose handlers work on the selected item. The tree lock guards the items;
 * dialogs open outside it, so an item held across one is checked with IsLiveItem before further
 * use. Whatever lies outside the tree is asked of the installed SiteTreeHost. A drag passes from
 * OnBeginDrag through DragMove to EndDrag, and m_dragRow is nonzero while it lasts.
 */
#include "site/site_tree_ctrl.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHideEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "controls/bitmap_resource.h"
#include "link/dvr_packet.h"
#include "link/net_manager.h"
#include "link/net_server_host.h"
#include "platform/fonts.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "site/cameo_wall.h"
#include "site/recorder_import.h"
#include "site/tree_host.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"

using namespace sitetree;
using vx::HTREEITEM;

namespace {

using Guard = std::lock_guard<vx::CriticalSection>;

vx::CriticalSection& Lock() { return VXItemCommon::GetTreeLock(); }

// The alpha byte is FF because QImage::pixel reports pixels of an RGB32 image as opaque, and
// RenderTitleGlyph compares whole values.
constexpr QRgb kMagenta = 0xFFFF00FFu;
constexpr QRgb kBlack = 0xFF000000u;
constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr int kGlyphCanvas = 100;
constexpr int kGlyphFontHeight = 15;
constexpr int kGlyphMaxHeight = 30;
constexpr int kGlyphWidthPerByte = 19;
constexpr int kGlyphFallbackSize = 5;
constexpr int kMaxChannels = 20;

// ---- menu 130 ---------------------------------------------------------------

using vx::MF_END;
using vx::MF_POPUP;

// The table is built on the first call and kept. MF_POPUP opens a submenu and MF_END marks the
// last entry of a level. The numbers beside the popups are their top-level positions, by which
// GetSubMenu picks them, so an entry removed or inserted at that level would shift all later
// popups.
const vx::MenuTable& MenuTable130() {
    static const vx::MenuTable table = [] {
        vx::MenuTable t;
        // Positions that are never shown keep their place.
        auto unused = [&t] {
            t.push_back({MF_POPUP, 0, "Unused"});
            t.push_back({MF_END, 0, ""});
        };
        unused();   // 0
        unused();   // 1
        unused();   // 2
        t.push_back({MF_POPUP, 0, "Favorite Main"});   // 3
        t.push_back({0, kCmdAddFavorite, "Add Favorite"});
        t.push_back({0, 0, ""});
        t.push_back({MF_END, kCmdDeleteAllFavorites, "Delete All Favorites"});
        t.push_back({MF_POPUP, 0, "Favorite"});   // 4
        t.push_back({0, kCmdFavoriteConnect, "Connect"});
        t.push_back({0, kCmdFavoriteDisconnect, "Disconnect"});
        t.push_back({0, 0, ""});
        t.push_back({0, kCmdAddFavorite, "Add Favorite"});
        t.push_back({0, kCmdModifyFavorite, "Modify Favorite"});
        t.push_back({0, 0, ""});
        t.push_back({MF_END, kCmdDeleteFavorite, "Delete Favorite"});
        t.push_back({MF_POPUP, 0, "Camera Popup"});   // 5
        t.push_back({MF_END, kCmdModifyCamera, "Modify Camera"});
        unused();   // 6
        unused();   // 7
        unused();   // 8
        t.push_back({MF_POPUP, 0, "DVR Popup"});   // 9
        t.push_back({0, kCmdConnect, "Connect"});
        t.push_back({0, kCmdViewAllCameras, "View All Camera"});
        t.push_back({0, 0, ""});
        t.push_back({0, kCmdMultiSearch, "Multi Search"});
        t.push_back({0, 0, ""});
        t.push_back({MF_END, kCmdDvrInfo, "DVR Information"});
        // MF_END here closes the top level, not this popup; the popup's own last entry is the
        // import command.
        t.push_back({MF_POPUP | MF_END, 0, "Group Popup"});   // 10
        t.push_back({0, kCmdGroupConnect, "Group Connect"});
        t.push_back({0, kCmdGroupDisconnect, "Group Disconnect"});
        t.push_back({0, 0, ""});
        t.push_back({MF_END, kCmdImportList, "Import DVR List"});
        return t;
    }();
    return table;
}

// Null for no item as well as for another type, so a caller can pass the selection in unchecked.
VXItemDVR* AsDvr(VXItemCommon* item) {
    return item && item->GetItemType() == kItemDvr ? static_cast<VXItemDVR*>(item) : nullptr;
}

std::vector<VXItemDVR*> RecordersOf(VXItemCommon& branch) {
    std::vector<VXItemCommon*> items;
    branch.CollectItems(kItemDvr, items);
    std::vector<VXItemDVR*> out;
    for (VXItemCommon* item : items)
        out.push_back(static_cast<VXItemDVR*>(item));
    return out;
}

void DisconnectServer(VXNetServer& server) {
    if (NetManager* manager = NetManager::Instance())
        manager->Disconnect(&server);
    else
        server.Disconnect();
}

VXLiveControl* LiveEngine() {
    NetManager* manager = NetManager::Instance();
    return manager ? manager->GetLiveControl() : nullptr;
}

// ---- the host ----------------------------------------------------------------

DetachedSiteTreeHost g_defaultHost;
std::atomic<SiteTreeHost*> g_host{nullptr};

CameoWall* Wall() { return GetTreeItemHost().CameoPanel(); }

} // namespace

// ---- sitetree ------------------------------------------------------------------

void sitetree::RegisterSiteTreeMenu() { vx::RegisterMenuResource("Orvanta", kMenuResource, MenuTable130()); }

QPixmap sitetree::LoadMenuIcon(int id) {
    QImage img = vx::loadBitmapResource(id);
    if (img.isNull()) {
        // A missing bitmap still yields a 16 by 16 picture. BuildMenu refers to pictures by index,
        // so leaving one out would give the later commands wrong icons.
        QPixmap blank(16, 16);
        blank.fill(Qt::transparent);
        return blank;
    }
    // The loop below reads each line as 32-bit QRgb values, and the alpha channel lets magenta
    // turn transparent. The comparison forces alpha on, so whatever alpha the source had does not
    // hide a magenta pixel.
    img = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] | 0xFF000000u) == kMagenta)
                line[x] = 0;
    }
    if (img.size() != QSize(16, 16))
        img = img.scaled(16, 16);
    return QPixmap::fromImage(img);
}

std::string sitetree::TitleText(std::string_view name) {
    // Converted before the cut, because the limit counts bytes of the UTF-8 form.
    const std::string utf8 = vx::text::toUtf8(name);
    return std::string(dvr::CutUtf8(utf8, kMaxTitleBytes));
}

std::vector<TitleChar> sitetree::SplitTitle(std::string_view utf8) {
    std::vector<TitleChar> out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length of a character: E2 82 AC is one entry of three bytes. A
        // stray continuation byte counts as an entry of its own, so the loop moves on even in
        // malformed text.
        std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        // A sequence broken off at the end is limited to the bytes that are left. The number
        // stored with each character is 1 for a single byte and 2 for anything longer;
        // RenderTitleGlyph takes it as the width class.
        n = std::min(n, utf8.size() - i);
        out.push_back({std::string(utf8.substr(i, n)), n == 1 ? 1 : 2});
        i += n;
    }
    return out;
}

// ---- the default host ---------------------------------------------------------

std::string DetachedSiteTreeHost::InstallDir() { return GetNetServerHost().InstallDir(); }

void DetachedSiteTreeHost::SaveTreeConfig(CSiteTree& tree) {
    // A file the start could not read whole stays until the operator decides.
    if (!MaySaveOverTreeFile(tree.GetLoadStatus()))
        return;
    tree.GetRootItem()->SaveTreeConfig(InstallDir() + kTreeFileName);
    VXItemCommon::NotifyTreeChanged();
}

void DetachedSiteTreeHost::RedrawAll() { GetTreeItemHost().RedrawAll(); }

std::string DetachedSiteTreeHost::LanguageText(const char* key) { return GetTreeItemHost().LanguageText(key); }

bool DetachedSiteTreeHost::CameoInUse(int tile) {
    CameoWall* wall = Wall();
    const CameoInfo* c = wall ? wall->GetCameo(tile) : nullptr;
    return c && c->inUse.load() != 0;
}

int DetachedSiteTreeHost::GetSelectedCameo() {
    CameoWall* wall = Wall();
    // Here and in the lookups below, -1 means no tile. A missing wall answers the same way as a
    // wall with nothing to report.
    return wall ? wall->GetSelectedIndex() : -1;
}

void DetachedSiteTreeHost::SelectCameo(int tile, int select, int keepOthers) {
    if (CameoWall* wall = Wall())
        wall->SelectCameo(tile, select, keepOthers);
}

int DetachedSiteTreeHost::FindPlaybackCameo(int peer, int channel) {
    CameoWall* wall = Wall();
    const CameoInfo* c = wall ? wall->FindPlaybackCameo(peer, channel) : nullptr;
    return c ? c->index : -1;
}

bool DetachedSiteTreeHost::WallContainsPoint(const QPoint& global) {
    CameoWall* wall = Wall();
    return wall && wall->ContainsPoint(global.x(), global.y());
}

int DetachedSiteTreeHost::CameoFromPoint(const QPoint& global) {
    CameoWall* wall = Wall();
    return wall ? wall->CameoFromScreenPoint(global.x(), global.y()) : -1;
}

void DetachedSiteTreeHost::PlaceCamera(VXItemCamera& camera, int tile) { camera.PlaceInTile(tile); }

// With no windows attached these dialogs count as cancelled, so OnModifyCamera, for one, stops
// before it changes or sends anything.
int DetachedSiteTreeHost::RunDvrInfoDialog(CSiteTree&) { return vx::IDCANCEL; }
int DetachedSiteTreeHost::RunAddFavoriteDialog(CSiteTree&) { return vx::IDCANCEL; }
int DetachedSiteTreeHost::RunModifyFavoriteDialog(CSiteTree&) { return vx::IDCANCEL; }
int DetachedSiteTreeHost::RunModifyGroupDialog(CSiteTree&, int) { return vx::IDCANCEL; }
int DetachedSiteTreeHost::RunClientSetupDialog(CSiteTree&) { return vx::IDCANCEL; }

void SetSiteTreeHost(SiteTreeHost* host) { g_host = host; }

// Falls back to the default host while none is installed, so callers get a reference and need no
// null check.
SiteTreeHost& GetSiteTreeHost() {
    SiteTreeHost* h = g_host.load();
    return h ? *h : g_defaultHost;
}

// ---- the control ----------------------------------------------------------------

CSiteTree::CSiteTree(QWidget* parent) : CMultiTree(parent), m_rows(this) {
    setObjectName(QStringLiteral("1002"));
    setHeaderHidden(true);
}

CSiteTree::~CSiteTree() {
    StopDragging();
    // The items go before the rows they are shown in.
    m_root.RemoveChildren();
}

std::string CSiteTree::Text(const char* key) const { return GetSiteTreeHost().LanguageText(key); }

void CSiteTree::Save() { GetSiteTreeHost().SaveTreeConfig(*this); }

// The steps depend on each other. The load status decides whether the old list is imported, and
// the search for a group comes after both, so the default group is made only when neither brought
// one.
int CSiteTree::Init(int mode) {
    m_root.SetTreeCtrl(&m_rows);
    m_mode = mode;
    SiteTreeHost& host = GetSiteTreeHost();
    m_loadResult = m_root.LoadTreeConfig(host.InstallDir() + kTreeFileName, &m_loadStatus);
    // Only a tree that was never saved comes from the old list; a file that
    // is there but unreadable is left for the operator.
    if (m_loadResult != 0 && m_loadStatus == TreeLoadStatus::kMissing)
        ImportOldServerList();
    bool hasGroup;
    {
        Guard g(Lock());
        hasGroup = m_root.FindByType(kItemGroup, true) != nullptr;
    }
    if (!hasGroup) {
        auto* group = new VXItemGroup;
        group->Setup(Text("BASE_GROUP"));
        if (m_root.AddChild(group) != 0)
            delete group;
    }
    BuildMenu();
    return 0;
}

void CSiteTree::ImportOldServerList() { ::ImportOldServerList(m_root, LiveEngine()); }

void CSiteTree::BuildMenu() {
    RegisterSiteTreeMenu();
    // Everything is cleared first, so the menu can be built again on the same object without
    // doubling its pictures.
    m_menuImages.clear();
    for (int id : kMenuIcons)
        m_menuImages.push_back(LoadMenuIcon(id));
    m_menu.DestroyMenu();
    if (!m_menu.LoadMenu(kMenuResource))
        return;
    struct Entry {
        unsigned command;
        std::string text;   // empty: the resource text stays
        int picture;        // -1: none
    };
    const std::string importText = "Import " + Text("DVR_LIST");
    // The last number is an index into m_menuImages, which follows the order of kMenuIcons.
    // Reordering those ids means changing the numbers here.
    const Entry entries[] = {
        {kCmdGroupConnect, Text("GROUP_CONNECT"), -1},
        {kCmdGroupDisconnect, Text("GROUP_DISCONNECT"), -1},
        {kCmdConnect, Text("CONNECT"), 6},
        {kCmdViewAllCameras, Text("ALL_CAMERA_VIEW"), 13},
        {kCmdDvrInfo, Text("DVR_INFO"), 12},
        {kCmdAddFavorite, Text("ADD_FAVORITE"), 9},
        {kCmdDeleteAllFavorites, Text("DELETE_ALL_FAVORITES"), 11},
        {kCmdFavoriteConnect, Text("CONNECT"), 6},
        {kCmdFavoriteDisconnect, Text("DISCONNECT"), 7},
        {kCmdModifyFavorite, Text("MODIFY_FAVORITE"), 8},
        {kCmdDeleteFavorite, Text("DELETE_FAVORITE"), 10},
        {kCmdModifyCamera, std::string(), 8},
        {kCmdImportList, importText, -1},
    };
    for (const Entry& e : entries) {
        // An empty text is passed as null and leaves the menu resource's English text in place.
        // That is meant for the camera entry, and it also happens when the language has no text
        // for a key.
        const QString text = vx::text::toQt(e.text);
        m_menu.ModifyItem(e.text.empty() ? nullptr : &text, e.command, e.picture >= 0 ? &m_menuImages : nullptr,
                          e.picture);
    }
}

VXItemCommon* CSiteTree::GetSelectedTreeItem() const { return TreeRows::ItemOf(GetSelectedItem()); }

HTREEITEM CSiteTree::RowOf(const VXItemCommon* item) const {
    if (!item)
        return nullptr;
    Guard g(Lock());
    // Liveness is asked before the item is touched, so a pointer to an item already deleted gives
    // null instead of being read.
    return VXItemCommon::IsLiveItem(item) ? m_rows.RowItem(item->GetTreeRow()) : nullptr;
}

unsigned CSiteTree::Track(OwnerDrawMenu& popup, const QPoint& global) {
    // When m_tracker is set it answers in place of the popup menu. A result of 0 means that
    // nothing was chosen.
    return m_tracker ? m_tracker(popup, global) : popup.TrackPopupMenu(global);
}

// ---- right button and double-click ------------------------------------------------

void CSiteTree::OnRButtonDown(const QPoint& pt, const QPoint& global) {
    if (m_mode == kModeSearch)
        return;
    SetMultiSelect(0);
    SetMultiSelect(1);
    unsigned flags = 0;
    HTREEITEM row = HitTest(pt, &flags);
    if (!row)
        return;
    FocusItem(row);
    if (GetSelectedItem() != row)
        return;   // the dialog refused the selection

    // The popup is chosen and adjusted under the lock, because that reads the state of items.
    // Tracking waits for the operator, so it happens after the lock is released, and the command
    // handlers then fetch the selected item afresh.
    OwnerDrawMenu* popup = nullptr;
    {
        Guard g(Lock());
        VXItemCommon* item = TreeRows::ItemOf(row);
        if (!item)
            return;
        SiteTreeHost& host = GetSiteTreeHost();
        switch (item->GetItemType()) {
        case kItemGroup: {
            // Both commands can be enabled together: with three recorders of which one is
            // connected, connected is 1 and idle is 2. A group without recorders leaves both
            // greyed.
            int connected = 0, idle = 0;
            for (VXItemDVR* r : RecordersOf(*item))
                ++(r->GetNetServer().IsConnected() ? connected : idle);
            popup = m_menu.GetSubMenu(kPopupGroup);
            if (popup) {
                popup->EnableMenuItem(kCmdGroupDisconnect, connected ? vx::MF_ENABLED : vx::MF_GRAYED);
                popup->EnableMenuItem(kCmdGroupConnect, idle ? vx::MF_ENABLED : vx::MF_GRAYED);
            }
            break;
        }
        case kItemDvr: {
            auto* recorder = static_cast<VXItemDVR*>(item);
            VXNetServer& server = recorder->GetNetServer();
            popup = m_menu.GetSubMenu(kPopupDvr);
            if (!popup)
                break;
            // The popup object is reused for every recorder, so each branch sets the text, the
            // enabled state and the check mark. A state left out here would carry over from the
            // recorder clicked before.
            if (server.IsConnected()) {
                // Connect and Disconnect share one command id. The text only follows the state;
                // OnConnect looks at the connection again to decide which of the two to do.
                popup->SetItemText(kCmdConnect, vx::text::toQt(Text("DISCONNECT")), vx::MF_BYCOMMAND);
                popup->EnableMenuItem(kCmdViewAllCameras, vx::MF_ENABLED);
                // The login result is tested as a set of bits. Without the kRightSearch bit, multi
                // search is greyed even though the recorder is connected.
                if (!(server.GetLoginResult() & kRightSearch)) {
                    popup->EnableMenuItem(kCmdMultiSearch, vx::MF_GRAYED);
                    popup->CheckMenuItem(kCmdMultiSearch, vx::MF_UNCHECKED);
                } else {
                    popup->EnableMenuItem(kCmdMultiSearch, vx::MF_ENABLED);
                    const int peer = server.GetPeerIndex();
                    const int cameras = std::min(recorder->GetCameraCount(), kMaxChannels);
                    bool playing = false;
                    for (int c = 0; c < cameras && !playing; ++c)
                        playing = host.FindPlaybackCameo(peer, c) >= 0;
                    popup->CheckMenuItem(kCmdMultiSearch, playing ? vx::MF_CHECKED : vx::MF_UNCHECKED);
                }
            } else {
                popup->SetItemText(kCmdConnect, vx::text::toQt(Text("CONNECT")), vx::MF_BYCOMMAND);
                popup->EnableMenuItem(kCmdViewAllCameras, vx::MF_GRAYED);
                popup->EnableMenuItem(kCmdMultiSearch, vx::MF_GRAYED);
                popup->CheckMenuItem(kCmdMultiSearch, vx::MF_UNCHECKED);
            }
            break;
        }
        case kItemCamera: {
            const VXItemDVR* recorder = static_cast<VXItemCamera*>(item)->GetRecorder();
            // Renaming a camera sends its title to the recorder, so the popup is offered only from
            // kCameraTitleFirmware on. Otherwise popup stays null and no menu opens.
            if (recorder && recorder->GetNetServer().GetFirmware() >= kCameraTitleFirmware)
                popup = m_menu.GetSubMenu(kPopupCamera);
            break;
        }
        case kItemFavoriteRoot: popup = m_menu.GetSubMenu(kPopupFavoriteMain); break;
        case kItemFavorite: popup = m_menu.GetSubMenu(kPopupFavorite); break;
        default: break;
        }
    }
    if (!popup)
        return;
    if (const unsigned command = Track(*popup, global))
        OnCommand(command);
}

void CSiteTree::OnLButtonDblClk() {
    if (m_mode == kModeSearch)
        return;
    SiteTreeHost& host = GetSiteTreeHost();
    VXItemCommon* item;
    int type;
    {
        Guard g(Lock());
        item = GetSelectedTreeItem();
        if (!item)
            return;
        type = item->GetItemType();
    }
    switch (type) {
    case kItemDvr: {
        auto* recorder = static_cast<VXItemDVR*>(item);
        // A double-click connects but never disconnects; for a connected recorder that is left to
        // the menu.
        if (!recorder->GetNetServer().IsConnected())
            RunConnect(recorder);
        break;
    }
    case kItemCamera: {
        auto* camera = static_cast<VXItemCamera*>(item);
        // A camera whose on flag is clear is not placed in a tile.
        if (!camera->GetOnFlag())
            break;
        const int tile = host.GetSelectedCameo();
        if (tile >= 0)
            host.PlaceCamera(*camera, tile);
        host.RedrawAll();
        break;
    }
    case kItemFavorite: static_cast<VXItemFavorite*>(item)->Connect(); break;
    case kItemClientSetup: host.RunClientSetupDialog(*this); break;
    default: break;
    }
}

// ---- commands -----------------------------------------------------------------------

void CSiteTree::OnCommand(unsigned command) {
    switch (command) {
    case kCmdDvrInfo: OnDvrInfo(); break;
    case kCmdConnect: OnConnect(); break;
    case kCmdViewAllCameras: OnViewAllCameras(); break;
    case kCmdMultiSearch: OnMultiSearch(); break;
    case kCmdGroupConnect: OnGroupConnect(); break;
    case kCmdGroupDisconnect: OnGroupDisconnect(); break;
    case kCmdAddFavorite: OnAddFavorite(); break;
    case kCmdModifyFavorite: OnModifyFavorite(); break;
    case kCmdDeleteFavorite: OnDeleteFavorite(); break;
    case kCmdDeleteAllFavorites: OnDeleteAllFavorites(); break;
    case kCmdFavoriteConnect: OnFavoriteConnect(); break;
    case kCmdFavoriteDisconnect: OnFavoriteDisconnect(); break;
    case kCmdModifyCamera: OnModifyCamera(); break;
    case kCmdImportList: OnImportList(); break;
    default: break;
    }
}

void CSiteTree::RunConnect(VXItemDVR* recorder) { GetSiteTreeHost().RunConnectDialog(*this, {recorder}); }

void CSiteTree::SetListButtonText(const char* key) {
    // The button with the object name 1144 is looked for in the window around the tree, and only
    // in list mode. A tree that is itself the top-level window has no such surroundings to search.
    if (m_mode != kModeList || window() == this)
        return;
    if (auto* button = window()->findChild<QAbstractButton*>(QStringLiteral("1144")))
        button->setText(vx::text::toQt(Text(key)));
}

void CSiteTree::OnDvrInfo() {
    if (GetSelectedTreeItem())
        GetSiteTreeHost().RunDvrInfoDialog(*this);
}

void CSiteTree::OnConnect() {
    VXItemDVR* recorder = AsDvr(GetSelectedTreeItem());
    if (!recorder)
        return;
    VXNetServer& server = recorder->GetNetServer();
    // Set before the branch, so it applies to a connect as well as to a disconnect.
    server.SetNoAutoReconnect(1);
    if (!server.IsConnected()) {
        RunConnect(recorder);
        return;
    }
    // Switched off before the disconnect, since the drop made here could otherwise count as a lost
    // connection to be opened again. OnGroupDisconnect keeps the same order.
    server.SetReconnectWhenDropped(false);
    DisconnectServer(server);
    CompactWall();
    SetListButtonText("CONNECT");
}

// Closes the gaps between used tiles while keeping their order. With tiles 0, 3 and 5 in use, tile
// 1 is swapped with 3, tile 2 with 5, and at tile 3 no used tile follows, so the loop ends with 0,
// 1 and 2 in use.
void CSiteTree::CompactWall() {
    SiteTreeHost& host = GetSiteTreeHost();
    bool moved = false;
    for (int i = 0; i < kCameoCount; ++i) {
        if (host.CameoInUse(i))
            continue;
        int j = i + 1;
        while (j < kCameoCount && !host.CameoInUse(j))
            ++j;
        if (j >= kCameoCount)
            break;   // nothing in use after i
        host.SwapCameos(i, j);
        moved = true;
    }
    // The split is fitted only when a tile changed its place; otherwise a redraw is enough to show
    // the ended pictures.
    if (moved)
        host.FitSplitToCameos();
    else
        host.RedrawAll();
}

void CSiteTree::OnViewAllCameras() {
    VXItemDVR* recorder = AsDvr(GetSelectedTreeItem());
    if (!recorder || !recorder->GetNetServer().IsConnected())
        return;
    SiteTreeHost& host = GetSiteTreeHost();
    const int tile = host.GetSelectedCameo();
    // Filling starts at the selected tile, or at tile 0 when none is selected.
    host.AssignDvrToFree(tile < 0 ? 0 : tile, recorder->GetNetServer().GetPeerIndex());
    host.RedrawAll();
}

void CSiteTree::OnMultiSearch() {
    if (VXItemDVR* recorder = AsDvr(GetSelectedTreeItem()))
        MultiSearch(*recorder);
}

void CSiteTree::MultiSearch(VXItemDVR& recorder) {
    VXNetServer& server = recorder.GetNetServer();
    if (!server.IsConnected())
        return;   // its peer index names no recorder
    SiteTreeHost& host = GetSiteTreeHost();
    const int peer = server.GetPeerIndex();
    const int cameras = std::min(recorder.GetCameraCount(), kMaxChannels);
    // This is the same test that sets the menu's check mark, so a checked entry leads to the
    // playback tiles below and an unchecked one opens the search.
    bool playing = false;
    for (int c = 0; c < cameras && !playing; ++c)
        playing = host.FindPlaybackCameo(peer, c) >= 0;
    if (!playing) {
        host.OpenSearchForDvr(peer);
        return;
    }
    // Goes over all kMaxChannels and not just the camera count, so a playback tile of a channel
    // beyond the present count is reached too.
    for (int channel = 0; channel < kMaxChannels; ++channel) {
        const int tile = host.FindPlaybackCameo(peer, channel);
        if (tile >= 0)
            host.AttachPlayback(tile, peer, channel, 0);
    }
}

void CSiteTree::OnGroupConnect() {
    std::vector<VXItemDVR*> recorders;
    {
        Guard g(Lock());
        VXItemCommon* group = GetSelectedTreeItem();
        if (!group || group->GetItemType() != kItemGroup)
            return;
        for (VXItemDVR* r : RecordersOf(*group))
            if (!r->GetNetServer().IsConnected())
                recorders.push_back(r);
    }
    // Run after the lock is released, as the dialog waits for the operator. The menu greys the
    // command when no recorder is idle; if it comes another way, the dialog gets an empty list.
    GetSiteTreeHost().RunConnectDialog(*this, recorders);
}

void CSiteTree::OnGroupDisconnect() {
    std::vector<VXItemDVR*> recorders;
    {
        Guard g(Lock());
        VXItemCommon* group = GetSelectedTreeItem();
        if (!group || group->GetItemType() != kItemGroup)
            return;
        recorders = RecordersOf(*group);
    }
    // Recorder items are never freed, so the list stays good while the
    // disconnects pump messages.
    for (VXItemDVR* r : recorders) {
        VXNetServer& server = r->GetNetServer();
        if (server.IsConnected()) {
            server.SetReconnectWhenDropped(false);
            DisconnectServer(server);
        }
        // Outside the condition on purpose of the rule, so recorders that are not connected get
        // the flag as well.
        server.SetNoAutoReconnect(1);
    }
    GetSiteTreeHost().RedrawAll();
}

void CSiteTree::OnAddFavorite() {
    if (!GetSelectedTreeItem())
        return;
    // The dialog's result is not looked at, so the tree is saved after a cancel too.
    // OnModifyFavorite does the same.
    GetSiteTreeHost().RunAddFavoriteDialog(*this);
    Save();
}

void CSiteTree::OnModifyFavorite() {
    VXItemCommon* item = GetSelectedTreeItem();
    if (!item || item->GetItemType() != kItemFavorite)
        return;
    GetSiteTreeHost().RunModifyFavoriteDialog(*this);
    Save();
}

bool CSiteTree::AskDelete(const std::string& caption) {
    return vx::MessageBox(this, vx::text::toQt(Text("DELETE_QUESTION")), vx::text::toQt(caption),
                          vx::MB_YESNO) == vx::IDYES;
}

void CSiteTree::OnDeleteFavorite() {
    VXItemCommon* item = GetSelectedTreeItem();
    if (!item || item->GetItemType() != kItemFavorite)
        return;
    // The delete commands share this order: check the type, ask without the lock, then take the
    // lock and check that the item still exists before removing it. The save follows once the lock
    // is free again.
    if (!AskDelete(item->GetName()))
        return;
    {
        Guard g(Lock());
        if (!VXItemCommon::IsLiveItem(item))
            return;   // gone while the question was open
        item->Remove();
    }
    Save();
}

void CSiteTree::OnDeleteAllFavorites() {
    VXItemCommon* item = GetSelectedTreeItem();
    if (!item || item->GetItemType() != kItemFavoriteRoot)
        return;
    if (!AskDelete(Text("DELETE_ALL_FAVORITES")))
        return;
    {
        Guard g(Lock());
        if (!VXItemCommon::IsLiveItem(item))
            return;
        item->RemoveChildren();
    }
    Save();
}

void CSiteTree::OnFavoriteConnect() {
    VXItemCommon* item = GetSelectedTreeItem();
    if (item && item->GetItemType() == kItemFavorite)
        static_cast<VXItemFavorite*>(item)->Connect();
}

void CSiteTree::OnFavoriteDisconnect() {
    VXItemCommon* item = GetSelectedTreeItem();
    if (!item || item->GetItemType() != kItemFavorite)
        return;
    static_cast<VXItemFavorite*>(item)->Disconnect();
    GetSiteTreeHost().RedrawAll();
}

void CSiteTree::OnModifyCamera() {
    VXItemCommon* item = GetSelectedTreeItem();
    if (!item || item->GetItemType() != kItemCamera)
        return;
    auto* camera = static_cast<VXItemCamera*>(item);
    SiteTreeHost& host = GetSiteTreeHost();
    // By the time the dialog returns IDOK the item carries the new name. What follows cuts that
    // name to the recorder's limit, sends it and saves it.
    if (host.RunModifyGroupDialog(*this, 1) != vx::IDOK)
        return;

    std::string title;
    int number;
    VXItemDVR* recorder;
    {
        Guard g(Lock());
        if (!VXItemCommon::IsLiveItem(camera) || camera->GetItemType() != kItemCamera)
            return;   // the recorder went away while the dialog was open
        // The recorder keeps 50 bytes; the tree shows what it keeps.
        title = TitleText(camera->GetName());
        if (title != camera->GetName())
            camera->SetName(title);
        // Number and recorder are copied out under the lock, so the sending below does not have to
        // hold it while it uses the network.
        number = camera->GetCameraIndex();
        recorder = camera->GetRecorder();
    }
    // Without a connection the new name stays in the tree and its file, and nothing is sent.
    if (recorder && recorder->GetNetServer().IsConnected()) {
        VXNetServer& server = recorder->GetNetServer();
        const QString face = vx::text::toQt(Text("SYSTEM_FONT"));
        // The picture of each character goes out first and the name last: the title "Gate" sends
        // four pictures and then one name. A character that occurs twice is sent twice.
        for (const TitleChar& c : SplitTitle(title)) {
            const TitleGlyph glyph = RenderTitleGlyph(c.utf8, c.legacyBytes, face);
            // The packet carries three bytes of the character and its zero.
            server.SendPicture(glyph.width, glyph.height, std::string_view(c.utf8).substr(0, 3),
                               static_cast<int>(glyph.rgb.size()), glyph.rgb.data());
        }
        server.SendCameraName(number, title);
    }
    Save();
}

void CSiteTree::OnImportList() {
    VXItemCommon* item = GetSelectedTreeItem();
    if (!item || item->GetItemType() != kItemGroup)
        return;
    const std::string path = AskRecorderListFile(this);
    if (path.empty())
        return;
    {
        Guard g(Lock());
        if (!VXItemCommon::IsLiveItem(item) || item->GetItemType() != kItemGroup)
            return;   // gone while the file dialog was open
    }
    // Not under the tree lock: each save announces the change and may take
    // messages meanwhile.
    ImportRecorderList(*item, path, LiveEngine(), [this] { Save(); });
}

void CSiteTree::OnDeleteGroup() {
    VXItemCommon* item = GetSelectedTreeItem();
    if (!item || item->GetItemType() != kItemGroup)
        return;
    // Used twice: before the question, to refuse at once, and again under the lock just before the
    // removal.
    auto anyConnected = [](VXItemCommon& group) {
        for (VXItemDVR* r : RecordersOf(group))
            if (r->GetNetServer().IsConnected())
                return true;
        return false;
    };
    const QString notify = vx::text::toQt(Text("NOTIFY"));
    const QString refusal = vx::text::toQt(Text("ERROR_DELETE_GROUP"));
    if (anyConnected(*item)) {
        vx::MessageBox(this, refusal, notify, vx::MB_OK);
        return;
    }
    if (!AskDelete(item->GetName()))
        return;
    {
        Guard g(Lock());
        if (!VXItemCommon::IsLiveItem(item))
            return;
        // A recorder may have connected while the question was open.
        if (!anyConnected(*item)) {
            item->Remove();
            // Null records that the group was removed. An item that is still set after the block
            // means a recorder had connected, and the refusal box is shown outside the lock.
            item = nullptr;
        }
    }
    if (item) {
        vx::MessageBox(this, refusal, notify, vx::MB_OK);
        return;
    }
    Save();
}

void CSiteTree::OnDeleteDvr() {
    VXItemDVR* recorder = AsDvr(GetSelectedTreeItem());
    if (!recorder)
        return;
    const QString notify = vx::text::toQt(Text("NOTIFY"));
    const QString refusal = vx::text::toQt(Text("ERROR_DELETE_DVR"));
    if (recorder->GetNetServer().IsConnected()) {
        vx::MessageBox(this, refusal, notify, vx::MB_OK);
        return;
    }
    if (!AskDelete(recorder->GetName()))
        return;
    {
        Guard g(Lock());
        if (!VXItemCommon::IsLiveItem(recorder))
            return;
        if (recorder->GetNetServer().IsConnected()) {
            // Null here means that the removal was refused, the reverse of its meaning in
            // OnDeleteGroup.
            recorder = nullptr;
        } else {
            recorder->Remove();
        }
    }
    if (!recorder) {
        vx::MessageBox(this, refusal, notify, vx::MB_OK);
        return;
    }
    Save();
}

// ---- camera title pictures --------------------------------------------------------

TitleGlyph CSiteTree::RenderTitleGlyph(std::string_view character, int legacyBytes, const QString& face) {
    const QString text = vx::text::toQt(character);
    legacyBytes = std::clamp(legacyBytes, 1, 2);

    // The picture is made in stages on an oversized canvas: the character in black on magenta at
    // 25 offsets, a measurement of the painted area, and the character once more in white. The
    // result holds white ink with a black outline on a magenta ground.
    QImage img(kGlyphCanvas, kGlyphCanvas, QImage::Format_RGB32);
    img.fill(kBlack);   // what a row of blanks, black on black, leaves
    QFont font = vx::fonts::fromHeight(face, kGlyphFontHeight, vx::fonts::FW_BOLD);
    // Two-colour glyphs: every pixel is ink or not, as the classification
    // below needs.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferOutline));
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(font);
        const QFontMetrics fm = p.fontMetrics();
        const int advance = fm.horizontalAdvance(text);
        const int cell = fm.height();
        const int ascent = fm.ascent();
        // Text drawn from its cell's top-left; opaque fills the cell first.
        auto textOut = [&](int x, int y, bool opaque, QRgb ink) {
            if (opaque)
                p.fillRect(x, y, advance, cell, QColor::fromRgb(kMagenta));
            p.setPen(QColor::fromRgb(ink));
            p.drawText(x, y + ascent, text);
        };
        // Each fill of the first pass wipes out part of the ink drawn at earlier offsets. The
        // second pass therefore repeats all 25 positions without filling, which leaves a complete
        // thick black shape on the magenta.
        for (int pass = 0; pass < 2; ++pass)
            for (int y = 0; y <= 4; ++y)
                for (int x = 0; x <= 4; ++x)
                    textOut(x, y, pass == 0, kBlack);
    }

    TitleGlyph g;
    // Used when the scan meets nothing but black. A character with no advance fills no cell, so it
    // ends up 5 by 5 and black.
    g.width = kGlyphFallbackSize;
    // Row 0 is searched from the right, starting at 19 for a one-byte character and 38 for a
    // two-byte one, which also caps the width. With an advance of 10 the fills cover columns 0 to
    // 13; if the pixel in column 13 is magenta, the width becomes 13.
    for (int x = kGlyphWidthPerByte * legacyBytes; x >= 1; --x)
        if (img.pixel(x, 0) != kBlack) {
            g.width = x;
            break;
        }
    g.height = kGlyphFallbackSize;
    // The height is found the same way down column 0, starting at 30. A cell 15 rows high is
    // filled from row 0 to 18 and gives 18.
    for (int y = kGlyphMaxHeight; y >= 1; --y)
        if (img.pixel(0, y) != kBlack) {
            g.height = y;
            break;
        }
    // Inside the measured area everything that is not background is made plain black, before the
    // white character goes on top.
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (img.pixel(x, y) != kMagenta)
                img.setPixel(x, y, kBlack);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(font);
        p.setPen(QColor::fromRgb(kWhite));
        // The offset of 2 is the middle of the offsets 0 to 4 used above, so the black shape
        // reaches two pixels beyond the white one on each side.
        p.drawText(2, 2 + p.fontMetrics().ascent(), text);
    }
    // Three bytes per pixel in the order red, green, blue, row by row from the top without
    // padding: 13 by 18 pixels give 702 bytes.
    g.rgb.reserve(static_cast<std::size_t>(g.width * g.height * 3));
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            const QRgb c = img.pixel(x, y);
            g.rgb.push_back(static_cast<std::uint8_t>(qRed(c)));
            g.rgb.push_back(static_cast<std::uint8_t>(qGreen(c)));
            g.rgb.push_back(static_cast<std::uint8_t>(qBlue(c)));
        }
    return g;
}

// ---- drag and drop --------------------------------------------------------------------

bool CSiteTree::ReflectNotify(vx::NMTREEVIEW& nm, long& result) {
    // The start of a drag is handled here and does not reach the base class; other notifications
    // do.
    if (nm.hdr.code == vx::TVN_BEGINDRAG) {
        OnBeginDrag(nm.itemNew.hItem, nm.ptDrag);
        result = 0;
        return true;
    }
    return CMultiTree::ReflectNotify(nm, result);
}

void CSiteTree::OnBeginDrag(HTREEITEM row, const QPoint& ptDrag) {
    // A drag already running blocks a second one, whose start would replace the picture and the
    // row still in use.
    if (m_mode == kModeSearch || !row || m_dragRow)
        return;
    {
        Guard g(Lock());
        VXItemCommon* item = TreeRows::ItemOf(row);
        if (!item)
            return;
        m_dragType = item->GetItemType();
    }
    // The drag remembers row numbers, with 0 for none, and turns them into rows again with RowItem
    // when needed. A kept HTREEITEM would dangle once its row is deleted or made anew.
    m_dragRow = m_rows.RowOf(row);
    if (!m_dragRow)
        return;
    ChangeItemState(row, vx::TVIS_FOCUSED, vx::TVIS_FOCUSED);

    // The row's picture follows the pointer over the whole desktop.
    const QRect r = visualItemRect(row);
    // The distance from the row's corner to the pointer: a row at (20, 40) grabbed at (35, 46)
    // gives (15, 6). Subtracting it on every move keeps the pointer over the same spot of the
    // picture.
    m_hotSpot = ptDrag - r.topLeft();
    const QPoint global = viewport()->mapToGlobal(ptDrag);
    m_dragImage = std::make_unique<QLabel>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                        Qt::WindowDoesNotAcceptFocus);
    // The picture lies right under the pointer, so it must let mouse events through and must not
    // take the activation from the tree's window.
    m_dragImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_dragImage->setAttribute(Qt::WA_ShowWithoutActivating);
    m_dragImage->setWindowOpacity(0.7);
    m_dragImage->setPixmap(viewport()->grab(r));
    m_dragImage->resize(r.size());
    m_dragImage->move(global - m_hotSpot);
    m_dragImage->show();
    // From here on the viewport gets the moves and the release even when the pointer is outside
    // the window. Each way out of a drag has to pass through StopDragging, which gives the mouse
    // back.
    viewport()->grabMouse();
    SetDragCursor(Qt::ArrowCursor);
}

void CSiteTree::SetDragCursor(Qt::CursorShape shape) {
    m_dragCursor = shape;
    viewport()->setCursor(shape);
}

// Keeps the drop mark on one row at most by clearing the old row before marking the new one; null
// just clears it. The mark is a state bit that drawRow paints, hence the update of the viewport.
void CSiteTree::SetDropTarget(HTREEITEM row) {
    HTREEITEM old = m_rows.RowItem(m_dropRow);
    if (old == row)
        return;
    if (old)
        SetItemState(old, 0, vx::TVIS_DROPHILITED);
    if (row)
        SetItemState(row, vx::TVIS_DROPHILITED, vx::TVIS_DROPHILITED);
    m_dropRow = row ? m_rows.RowOf(row) : 0;
    viewport()->update();
}

void CSiteTree::DragMove(const QPoint& pt, const QPoint& global) {
    if (m_dragImage)
        m_dragImage->move(global - m_hotSpot);
    unsigned flags = 0;
    HTREEITEM row = HitTest(pt, &flags);
    bool accepts = false;
    // Inside the tree only a recorder can be dropped, and only on a group's row. Cameras and
    // favorites get the forbidden cursor until they reach the wall.
    if (row && (flags & vx::TVHT_ONITEM) && m_dragType == kItemDvr && row != m_rows.RowItem(m_dragRow)) {
        Guard g(Lock());
        VXItemCommon* item = TreeRows::ItemOf(row);
        accepts = item && item->GetItemType() == kItemGroup;
    }
    SetDropTarget(accepts ? row : nullptr);
    SetDragCursor(accepts ? Qt::ArrowCursor : Qt::ForbiddenCursor);
    // The wall is tested last and overrules the tree's answer. The drop row must be cleared here,
    // because EndDrag looks at it first and would move the recorder into a group instead of
    // showing it on the wall.
    if (GetSiteTreeHost().WallContainsPoint(global)) {
        SetDropTarget(nullptr);
        const bool wallTakes = m_dragType == kItemCamera || m_dragType == kItemDvr || m_dragType == kItemFavorite;
        SetDragCursor(wallTakes ? Qt::ArrowCursor : Qt::ForbiddenCursor);
    }
}

void CSiteTree::StopDragging() {
    // With no drag running nothing happens, so the destructor and hideEvent can call this without
    // checking.
    if (!m_dragRow)
        return;
    viewport()->releaseMouse();
    m_dragImage.reset();
    SetDropTarget(nullptr);
    viewport()->unsetCursor();
    m_dragCursor = Qt::ArrowCursor;
    m_dragRow = 0;
}

void CSiteTree::EndDrag(const QPoint& global) {
    // Both rows are read before StopDragging, which resets them. The drag itself is ended before
    // any action, because a connect dialog opened below could not be used while the tree still
    // held the mouse.
    HTREEITEM dropRow = m_rows.RowItem(m_dropRow);
    HTREEITEM dragRow = m_rows.RowItem(m_dragRow);
    const int type = m_dragType;
    StopDragging();
    SiteTreeHost& host = GetSiteTreeHost();

    if (dropRow && type == kItemDvr) {
        {
            Guard g(Lock());
            VXItemCommon* group = TreeRows::ItemOf(dropRow);
            if (!group || group->GetItemType() != kItemGroup)
                return;
            // The moves re-create the rows, so the selection is read first.
            std::vector<VXItemCommon*> moving;
            // A drop on a group moves every selected recorder, not only the one under the pointer.
            // Selected items of other types are passed over.
            for (HTREEITEM it = GetFirstSelectedItem(); it; it = GetNextSelectedItem(it))
                if (VXItemDVR* r = AsDvr(TreeRows::ItemOf(it)))
                    moving.push_back(r);
            for (VXItemCommon* r : moving)
                group->AddChild(r);
        }
        // Saved once for the whole move, after the lock is released.
        Save();
        return;
    }
    if (!host.WallContainsPoint(global))
        return;
    const int tile = host.CameoFromPoint(global);
    if (tile < 0)
        return;   // on the wall's frame, between tiles

    switch (type) {
    case kItemDvr: {
        VXItemDVR* recorder;
        {
            Guard g(Lock());
            // A tile takes one recorder, so only the first selected row counts here, while a drop
            // of cameras uses the whole selection.
            recorder = AsDvr(TreeRows::ItemOf(GetFirstSelectedItem()));
        }
        if (!recorder)
            break;
        host.SelectCameo(tile, 1, 0);
        if (recorder->GetNetServer().IsConnected()) {
            host.AssignDvr(tile, recorder->GetNetServer().GetPeerIndex());
            host.RedrawAll();
        } else {
            RunConnect(recorder);
        }
        host.RedrawAll();
        break;
    }
    case kItemCamera: {
        std::vector<VXItemCamera*> cameras;
        {
            Guard g(Lock());
            for (HTREEITEM it = GetFirstSelectedItem(); it; it = GetNextSelectedItem(it)) {
                VXItemCommon* item = TreeRows::ItemOf(it);
                if (item && item->GetItemType() == kItemCamera && static_cast<VXItemCamera*>(item)->GetOnFlag())
                    cameras.push_back(static_cast<VXItemCamera*>(item));
            }
        }
        // The cameras fill consecutive tiles from the drop point and wrap around at the end: three
        // cameras dropped on the last tile go there, then to tiles 0 and 1. A camera that has
        // vanished uses up no tile, as t moves on only after a placement.
        int t = tile;
        for (VXItemCamera* camera : cameras) {
            {
                Guard g(Lock());
                // Checked for each camera in turn, since the lock is free while the previous one
                // is placed and items may be removed in that time.
                if (!VXItemCommon::IsLiveItem(camera))
                    continue;
            }
            host.PlaceCamera(*camera, t % kCameoCount);
            ++t;
        }
        host.RedrawAll();
        break;
    }
    case kItemFavorite: {
        VXItemCommon* item;
        {
            Guard g(Lock());
            // The favorite comes from the row that was dragged, not from the selection, and is
            // read again because it may be gone by now.
            item = TreeRows::ItemOf(dragRow);
        }
        if (item && item->GetItemType() == kItemFavorite)
            static_cast<VXItemFavorite*>(item)->Connect();
        break;
    }
    default: break;
    }
}

// ---- events -------------------------------------------------------------------------

void CSiteTree::mousePressEvent(QMouseEvent* e) {
    if (m_dragRow)
        return;
    if (e->button() == Qt::RightButton) {
        // The base class does not see a right press; OnRButtonDown selects the row itself before
        // it opens the menu.
        OnRButtonDown(e->position().toPoint(), e->globalPosition().toPoint());
        return;
    }
    CMultiTree::mousePressEvent(e);
}

void CSiteTree::mouseMoveEvent(QMouseEvent* e) {
    if (m_dragRow) {
        DragMove(e->position().toPoint(), e->globalPosition().toPoint());
        return;
    }
    CMultiTree::mouseMoveEvent(e);
}

void CSiteTree::mouseReleaseEvent(QMouseEvent* e) {
    if (m_dragRow) {
        // Only the left button ends a drag. Releases of other buttons are swallowed, so the base
        // class gets no release during a drag.
        if (e->button() == Qt::LeftButton)
            EndDrag(e->globalPosition().toPoint());
        return;
    }
    CMultiTree::mouseReleaseEvent(e);
}

void CSiteTree::mouseDoubleClickEvent(QMouseEvent* e) {
    // The base class goes first, as OnLButtonDblClk acts on the selected item and not on the
    // pointer's position.
    CMultiTree::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton && !m_dragRow)
        OnLButtonDblClk();
}

void CSiteTree::hideEvent(QHideEvent* e) {
    // A hidden tree may never see the release that ends a drag, which would leave the mouse
    // grabbed and the row's picture on the desktop.
    StopDragging();
    CMultiTree::hideEvent(e);
}

void CSiteTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The row is painted first and the mark laid over it; an alpha of 110 out of 255 lets the text
    // show through.
    CMultiTree::drawRow(painter, option, index);
    if (GetItemState(itemFromIndex(index), vx::TVIS_DROPHILITED)) {
        QColor c = palette().highlight().color();
        c.setAlpha(110);
        painter->fillRect(option.rect, c);
    }
}
