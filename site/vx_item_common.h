#pragma once
// The base of every site-tree item: its index, parent, ordered children, type,
// row in the tree widget, name, picture and seen mark, and the three
// operations the tree file and the searches use.
//
// Items are plain data guarded by one process-wide recursive lock, the tree
// lock (also held around every read and write of the tree file). Every
// operation here takes it; a caller that keeps an item pointer beyond one
// call holds it too. Rows are changed through the item's TreeRows, which
// carries the work to the UI thread.
//
// An item owns its children. A removed item is gone: it is freed, except that
// a removed branch holding a recorder is kept until the process ends, because
// favourite tiles and e-map cameras keep pointing at their recorder.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sync.h"
#include "platform/winerror.h"
#include "site/tree_rows.h"

enum VXItemType : int {
    kItemRoot = 0,
    kItemGroup = 1,
    kItemDvr = 2,
    kItemCamera = 3,
    kItemFavoriteRoot = 5,
    kItemFavorite = 6,
    kItemFavoriteCameo = 7,
    kItemEMapRoot = 8,
    kItemEMap = 9,
    kItemEMapCamera = 10,
    kItemClientSetup = 12,
    kItemDvrListRoot = 13,   // known to the ordering; never created
};

// Pictures of the tree's image list.
enum VXItemPicture : int {
    kPictureGroup = 1,
    kPictureDvrOnline = 2,
    kPictureDvrOffline = 3,
    kPictureCamera = 4,
    kPictureCameraOff = 5,
    kPictureFavoriteRoot = 6,
    kPictureFavorite = 7,
    kPictureFavoriteCameo = 8,
    kPictureVideoLoss = 9,
    kPictureCameraModel21 = 10,
};

// A search key of Match: a number (peer index, camera number) or a text.
struct ItemKey {
    std::optional<int> number;
    std::optional<std::string_view> text;
};

class TreeFileReader;
class VXItemDVR;
class VXItemCommon;
enum class TreeLoadStatus : int;

// A reference to an item that does not keep it: null once the item is
// freed, whatever comes to live at its address later.
class ItemRef {
public:
    ItemRef() = default;
    explicit ItemRef(VXItemCommon* item);
    VXItemCommon* Get() const;

private:
    std::weak_ptr<VXItemCommon* const> m_token;
};

class VXItemCommon {
public:
    VXItemCommon();
    virtual ~VXItemCommon();
    VXItemCommon(const VXItemCommon&) = delete;
    VXItemCommon& operator=(const VXItemCommon&) = delete;

    // The item's own key lines, each after depth tabs. 0, or E_FAIL when
    // the item has nothing it can write.
    virtual int SaveFields(std::FILE* file, int depth);
    // One key line: 0 when its first word is one of the item's keys (the
    // value is stored), else E_FAIL.
    virtual int LoadField(std::string_view line);
    // 1 when the item answers the key in mode 0, else 0.
    virtual int Match(int mode, const ItemKey& key) const;

    // Detached, type 0, picture 0, name "root", index 0. An item still in a
    // tree keeps its place and index; its children are removed.
    void Reset();

    std::int32_t GetIndex() const;
    void SetIndex(std::int32_t index);
    int GetItemType() const;
    void SetType(int type);
    std::string GetName() const;
    void SetName(std::string_view name);   // the row's text follows
    int GetImage() const;
    void SetImage(int picture);            // the row's picture follows
    int GetSeen() const;
    void SetSeen(int value, bool wholeSubtree);
    VXItemCommon* GetParent() const;
    TreeRows* GetTreeCtrl() const;
    TreeRow GetTreeRow() const;
    // The widget that shows a root item (its children get top-level rows).
    void SetTreeCtrl(TreeRows* rows);

    // Attaches child under this item: its row, its control, a fresh index
    // and its place among the children (groups above the favourites and
    // e-map branches; the latest-view favourite, the client-setup entry and
    // the recorder-list root first). A child that is in a tree already is
    // moved here with its branch. E_FAIL when this item is in no control or
    // child is null, this item or above it; the caller then still owns it.
    int AddChild(VXItemCommon* child);
    // Deletes the child's row and removes (and so frees) the child.
    int RemoveChild(VXItemCommon* child);
    int RemoveChildren();
    // Removes the children, the row, and the item from its parent; an item
    // with a parent is gone afterwards.
    int Remove();

    // Depth first, the item itself first; the first hit wins. With
    // wholeSubtree false only the item and its direct children are tested.
    VXItemCommon* FindByName(std::string_view name, bool wholeSubtree);
    VXItemCommon* FindByType(int type, bool wholeSubtree);
    VXItemCommon* FindByIndex(std::int32_t index, bool wholeSubtree);
    // The whole subtree; type -1 is any type.
    VXItemCommon* FindItem(int type, int mode, const ItemKey& key);
    VXItemCommon* FindItem(int type, int mode, int number) { return FindItem(type, mode, ItemKey{number, {}}); }
    VXItemCommon* FindItem(int type, int mode, std::string_view text) {
        return FindItem(type, mode, ItemKey{{}, text});
    }
    // Appends every item of the type in the subtree (this one included);
    // returns the new count.
    int CollectItems(int type, std::vector<VXItemCommon*>& items);
    VXItemCommon* GetChild(int n) const;
    int GetChildCount() const;
    VXItemCommon* GetRoot();

    // The process-wide index counter: the highest index handed out or read.
    // A read index never raises it past kMaxReadIndex, so that fresh indexes
    // stay; at the top of the range NextIndex stays there rather than wrap.
    static constexpr std::int32_t kMaxReadIndex = 0x7FFFFFFF - (1 << 20);
    static std::int32_t NextIndex();
    static std::int32_t GetIndexCounter();
    static void RaiseIndexCounter(std::int32_t index);

    // The tree file "TreeConfig.ini" (site/tree_config.h): operations of
    // the root. Save, load and reload hold the tree lock; call
    // NotifyTreeChanged without it.
    int SaveTreeConfig(const std::string& path);
    static int NotifyTreeChanged(bool dualMonitor = false, int instance = 0);
    int LoadTreeConfig(const std::string& path, TreeLoadStatus* status = nullptr);
    int ReloadTreeConfig(const std::string& path);
    // The block-level steps of the file.
    int WriteBlock(std::FILE* file, int depth);
    int ReadBlock(TreeFileReader& file);
    int MergeBlock(TreeFileReader& file);
    // The text of blocks below this one that were too deep to read, kept for
    // the next save (the file's lines, each with its line feed).
    void SetUnreadBlocks(std::string text) { m_unreadBlocks = std::move(text); }
    void AddUnreadBlock(std::string_view text) { m_unreadBlocks.append(text); }
    // Removes the unseen items below this one; the connected recorders of
    // what went are appended to disconnect (the caller disconnects them
    // once it left the tree lock).
    void SweepUnseen(std::vector<VXItemDVR*>& disconnect);

    // The tree lock.
    static vx::CriticalSection& GetTreeLock();
    // True while p is an item that exists (caller holds the tree lock).
    static bool IsLiveItem(const void* p);
    // Removed branches with recorders are kept until their connections are
    // idle (disconnected, no thread of theirs left) and freed then, on the
    // UI thread; this frees those that are idle now and returns how many
    // are still kept. Runs by itself after removals.
    static std::size_t FreeIdleRemoved();

protected:
    // The picture of a row, changed only when it differs. Caller holds the lock.
    void ChangePicture(int picture);

private:
    friend class ItemRef;
    std::shared_ptr<VXItemCommon* const> m_token = std::make_shared<VXItemCommon* const>(this);
    void DetachRows();
    void Dispose();
    bool HoldsType(int type) const;
    TreeRow RowAfter(std::size_t pos) const;
    TreeRow BuildRows(TreeRows* ctrl, TreeRow parentRow, TreeRow after);
    std::size_t InsertPlace(const VXItemCommon* child, const std::string& latestView) const;

    std::int32_t m_index = 0;
    VXItemCommon* m_parent = nullptr;
    std::vector<VXItemCommon*> m_children;
    // Where the first favourites or e-map root stands among the children (the
    // child count when there is none), kept up to date while children are
    // only added, so that filling a long list costs no scan per child.
    mutable std::size_t m_branchRootAt = 0;
    mutable bool m_branchRootKnown = false;
    int m_type = kItemRoot;
    TreeRows* m_treeCtrl = nullptr;
    TreeRow m_treeRow = TreeRows::kRoot;
    std::string m_name;
    int m_picture = 0;
    int m_seen = 0;
    // Blocks of the file nested too deep to be read, as the file held them:
    // written back after the children, so a save keeps them.
    std::string m_unreadBlocks;
};

// 1 when text may name an item: at most 30 bytes, none of \ / ? : * " < > |,
// no control characters, not "." or "..", no blank or dot at either end. The
// empty text passes (dialogs check emptiness themselves); null does not.
int IsValidItemName(const char* text);
