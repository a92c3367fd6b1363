/*
 * Links items into a tree and mirrors them in the widget's rows. The shared lock is recursive, so
 * locked methods freely call each other. AddChild picks a place in the list, builds rows for the
 * whole branch, then links it; a root needs its TreeRows from SetTreeCtrl first. RemoveChild
 * deletes the row, unlinks and detaches the branch, and Dispose either deletes it at once or parks
 * it in a shared list. A sweep on the UI thread empties that list as connections go idle. The
 * index counter is atomic and needs no lock.
 */
#include "site/vx_item_common.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_set>

#include <QCoreApplication>
#include <QTimer>

#include "link/vx_net_server.h"
#include "platform/paths.h"
#include "platform/uithread.h"
#include "site/tree_host.h"
#include "site/vx_item_dvr.h"

namespace {

// Lives for the whole process (never destroyed), so that items destroyed
// late still find their lock and registry.
struct TreeShared {
    vx::CriticalSection lock;
    std::atomic<std::int32_t> counter{0};
    // Addresses of the existing items, entered by the constructor and taken out by the destructor;
    // guarded by lock.
    std::unordered_set<const void*> live;
    // Removed branches that hold a recorder, each entry owning its whole branch; guarded by lock.
    std::vector<std::unique_ptr<VXItemCommon>> retained;
    // True from the moment a sweep is scheduled until it starts, so a run of removals queues one
    // sweep. Guarded by lock.
    bool sweepPending = false;
};

constexpr int kSweepRetryMs = 1000;

TreeShared& Shared() {
    static TreeShared* shared = new TreeShared;
    return *shared;
}

using Guard = std::lock_guard<vx::CriticalSection>;

// These items keep row handle 0. InsertRow refuses 0 as a parent, so whatever hangs below them
// gets no row either.
bool NeverHasRow(int type) {
    return type == kItemEMapRoot || type == kItemEMap || type == kItemEMapCamera;
}

} // namespace

VXItemCommon::VXItemCommon() {
    Guard g(Shared().lock);
    Shared().live.insert(this);
    Reset();
}

// Does not touch the widget: RemoveChild has deleted the rows and cleared the handles before it
// frees a branch.
VXItemCommon::~VXItemCommon() {
    Guard g(Shared().lock);
    // First of all, so that an ItemRef already answers null while the item is being taken apart.
    m_token.reset();
    if (m_parent) {
        auto& siblings = m_parent->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        // Erasing a sibling can shift the first branch root, so the remembered place is dropped.
        m_parent->m_branchRootKnown = false;
        m_parent = nullptr;
    }
    // The list is emptied and each child's parent cleared before the delete, so a child's
    // destructor does not search and erase in the vector being walked.
    std::vector<VXItemCommon*> children = std::move(m_children);
    m_children.clear();
    for (VXItemCommon* c : children) {
        c->m_parent = nullptr;
        delete c;
    }
    Shared().live.erase(this);
}

int VXItemCommon::SaveFields(std::FILE* /*file*/, int /*depth*/) { return 0; }

int VXItemCommon::LoadField(std::string_view /*line*/) { return E_FAIL; }

int VXItemCommon::Match(int /*mode*/, const ItemKey& /*key*/) const { return 0; }

void VXItemCommon::Reset() {
    Guard g(Shared().lock);
    RemoveChildren();
    m_type = kItemRoot;
    m_seen = 0;
    // Without a parent the item goes back to its freshly built state, which is also how the
    // constructor uses this.
    if (!m_parent) {
        if (m_treeCtrl && TreeRows::IsRow(m_treeRow))
            m_treeCtrl->DeleteRow(m_treeRow);
        m_treeCtrl = nullptr;
        m_treeRow = TreeRows::kRoot;
        m_index = 0;
        m_picture = 0;
        m_name = "root";
        return;
    }
    // Still in a tree: keep the place, show the new state.
    ChangePicture(0);
    SetName("root");
}

std::int32_t VXItemCommon::GetIndex() const {
    Guard g(Shared().lock);
    return m_index;
}

void VXItemCommon::SetIndex(std::int32_t index) {
    Guard g(Shared().lock);
    m_index = index;
}

int VXItemCommon::GetItemType() const {
    Guard g(Shared().lock);
    return m_type;
}

void VXItemCommon::SetType(int type) {
    Guard g(Shared().lock);
    m_type = type;
    // The type decides what counts as a branch root, so the parent must look for its first one
    // again.
    if (m_parent)
        m_parent->m_branchRootKnown = false;
}

// Returns a copy made under the lock, which stays usable when another thread renames the item.
std::string VXItemCommon::GetName() const {
    Guard g(Shared().lock);
    return m_name;
}

void VXItemCommon::SetName(std::string_view name) {
    Guard g(Shared().lock);
    m_name.assign(name);
    if (m_treeCtrl && TreeRows::IsRow(m_treeRow))
        m_treeCtrl->SetText(m_treeRow, m_name);
}

int VXItemCommon::GetImage() const {
    Guard g(Shared().lock);
    return m_picture;
}

void VXItemCommon::SetImage(int picture) {
    Guard g(Shared().lock);
    ChangePicture(picture);
}

void VXItemCommon::ChangePicture(int picture) {
    if (picture == m_picture)
        return;
    m_picture = picture;
    if (m_treeCtrl && TreeRows::IsRow(m_treeRow))
        m_treeCtrl->SetPicture(m_treeRow, picture);
}

int VXItemCommon::GetSeen() const {
    Guard g(Shared().lock);
    return m_seen;
}

void VXItemCommon::SetSeen(int value, bool wholeSubtree) {
    Guard g(Shared().lock);
    m_seen = value;
    if (wholeSubtree)
        for (VXItemCommon* c : m_children)
            c->SetSeen(value, true);
}

VXItemCommon* VXItemCommon::GetParent() const {
    Guard g(Shared().lock);
    return m_parent;
}

TreeRows* VXItemCommon::GetTreeCtrl() const {
    Guard g(Shared().lock);
    return m_treeCtrl;
}

TreeRow VXItemCommon::GetTreeRow() const {
    Guard g(Shared().lock);
    return m_treeRow;
}

void VXItemCommon::SetTreeCtrl(TreeRows* rows) {
    Guard g(Shared().lock);
    m_treeCtrl = rows;
}

namespace {
bool IsBranchRoot(int type) { return type == kItemFavoriteRoot || type == kItemEMapRoot; }
} // namespace

// Gives the list position for a new child; the child must not be in this list. A group goes before
// the first favourites or e-map root: with group, recorder, favourites root it gets 2. The types
// named further down go to 0, everything else to the end.
std::size_t VXItemCommon::InsertPlace(const VXItemCommon* child, const std::string& latestView) const {
    if (child->m_type == kItemGroup) {
        if (!m_branchRootKnown) {
            // The child count stands for "no branch root", which makes a group go to the end.
            m_branchRootAt = m_children.size();
            for (std::size_t i = 0; i < m_children.size(); ++i)
                if (IsBranchRoot(m_children[i]->m_type)) {
                    m_branchRootAt = i;
                    break;
                }
            m_branchRootKnown = true;
        }
        return m_branchRootAt;
    }
    if ((child->m_type == kItemFavorite && child->m_name == latestView) || child->m_type == kItemClientSetup ||
        child->m_type == kItemDvrListRoot)
        return 0;
    return m_children.size();
}

// Translates a list position into the row to insert after. Siblings without a row are skipped: for
// position 2 in a list of three, where entry 0 has row 5 and entry 1 is an e-map root, the answer
// is 5. With no row before the position the new one goes first.
TreeRow VXItemCommon::RowAfter(std::size_t pos) const {
    if (pos >= m_children.size())
        return TreeRows::kLast;
    for (std::size_t i = pos; i-- > 0;)
        if (TreeRows::IsRow(m_children[i]->m_treeRow))
            return m_children[i]->m_treeRow;
    return TreeRows::kFirst;
}

// Gives the item and its whole branch new handles, overwriting the old ones without deleting their
// rows. Parents come before children because a child's row needs its parent's handle; each child
// goes last, which keeps the list order.
TreeRow VXItemCommon::BuildRows(TreeRows* ctrl, TreeRow parentRow, TreeRow after) {
    m_treeCtrl = ctrl;
    m_treeRow = NeverHasRow(m_type) ? 0 : ctrl->InsertRow(parentRow, after, m_name, m_picture, this);
    for (VXItemCommon* c : m_children)
        c->BuildRows(ctrl, m_treeRow, TreeRows::kLast);
    return m_treeRow;
}

int VXItemCommon::AddChild(VXItemCommon* child) {
    if (!child)
        return E_FAIL;
    // Looked up before the lock: the host is never called under it.
    std::string latestView;
    if (child->GetItemType() == kItemFavorite)
        latestView = GetTreeItemHost().LanguageText("LASTEST_VIEW");

    Guard g(Shared().lock);
    if (!m_treeCtrl)
        return E_FAIL;   // a programming error: the child could get no row
    // The walk starts at this item itself, so adding an item to itself is refused as well. Such a
    // loop would make every recursive walk endless.
    for (const VXItemCommon* p = this; p; p = p->m_parent)
        if (p == child)
            return E_FAIL;

    // Kept now because BuildRows overwrites both; they are needed to delete the old row
    // afterwards.
    TreeRows* oldCtrl = child->m_treeCtrl;
    const TreeRow oldRow = child->m_treeRow;
    // Unlinked before the place is worked out, so positions count without the child. In a list A,
    // B, C, a camera A added again to the same parent gets 2, the end, and not 3.
    if (VXItemCommon* old = child->m_parent) {
        auto& siblings = old->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
        old->m_branchRootKnown = false;
        child->m_parent = nullptr;
    }

    const std::size_t pos = InsertPlace(child, latestView);
    // A moved item's new rows go where it stands in the list, so the view
    // and the file keep one order.
    child->BuildRows(m_treeCtrl, m_treeRow, RowAfter(pos));
    // Deletes the old branch's rows in one go, since a row takes those below it along. The items
    // already carry their new handles.
    if (oldCtrl && TreeRows::IsRow(oldRow))
        oldCtrl->DeleteRow(oldRow);

    child->m_parent = this;
    child->m_index = NextIndex();
    // Keeps the remembered place right without a scan. With the first branch root at 2, a group
    // inserted at 2 moves it to 3; a new branch root at or before that place becomes the first
    // itself. With no branch root the place equals the count and grows with it.
    if (m_branchRootKnown && pos <= m_branchRootAt)
        m_branchRootAt = IsBranchRoot(child->m_type) ? pos : m_branchRootAt + 1;
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(pos), child);
    m_treeCtrl->Redraw();
    return 0;
}

// Only forgets the handles; the rows go with the branch's top row. Later name or picture changes
// on a kept item then reach no widget.
void VXItemCommon::DetachRows() {
    m_treeCtrl = nullptr;
    m_treeRow = TreeRows::kRoot;
    for (VXItemCommon* c : m_children)
        c->DetachRows();
}

bool VXItemCommon::HoldsType(int type) const {
    if (m_type == type)
        return true;
    for (const VXItemCommon* c : m_children)
        if (c->HoldsType(type))
            return true;
    return false;
}

namespace {

// Idle when no recorder in the branch, its top included, has a busy connection.
bool BranchIsIdle(VXItemCommon& branch) {
    std::vector<VXItemCommon*> recorders;
    branch.CollectItems(kItemDvr, recorders);
    for (VXItemCommon* r : recorders)
        if (auto* dvr = dynamic_cast<VXItemDVR*>(r); dvr && !dvr->GetNetServer().IsIdle())
            return false;
    return true;
}

// Once per removal, and again later while a kept branch is busy.
void ScheduleSweep(int delayMs) {
    // Caller holds the tree lock, which guards the flag. Without a Qt application there is nothing
    // to run a sweep on, and parked branches stay.
    if (Shared().sweepPending || !QCoreApplication::instance())
        return;
    Shared().sweepPending = true;
    auto sweep = [] {
        {
            Guard g(Shared().lock);
            // Cleared before the freeing starts, so a removal that comes in meanwhile can schedule
            // its own sweep.
            Shared().sweepPending = false;
        }
        if (VXItemCommon::FreeIdleRemoved() != 0) {
            Guard g(Shared().lock);
            ScheduleSweep(kSweepRetryMs);
        }
    };
    // The retry timer is set up from the UI thread because a single-shot timer needs a thread with
    // an event loop to fire.
    if (delayMs == 0)
        vx::ui::post(sweep);
    else
        vx::ui::post([delayMs, sweep] { QTimer::singleShot(delayMs, QCoreApplication::instance(), sweep); });
}

} // namespace

// Caller holds the lock and has already unlinked and detached the item. It may be deleted on
// return, so nothing may use it afterwards without another check.
void VXItemCommon::Dispose() {
    if (HoldsType(kItemDvr)) {
        // Threads of its connections may still be on their way out, and the
        // caller may still disconnect it: freed once idle.
        Shared().retained.emplace_back(this);
        ScheduleSweep(0);
    } else {
        delete this;
    }
}

std::size_t VXItemCommon::FreeIdleRemoved() {
    // Off the UI thread nothing is freed; the caller just gets the count.
    if (!vx::ui::isUiThread()) {
        Guard g(Shared().lock);
        return Shared().retained.size();
    }
    std::vector<std::unique_ptr<VXItemCommon>> idle;
    std::size_t kept = 0;
    {
        Guard g(Shared().lock);
        auto& retained = Shared().retained;
        for (auto it = retained.begin(); it != retained.end();) {
            if (BranchIsIdle(**it)) {
                // Ownership moves to the local list, so the branch outlives its entry in the
                // shared one until the lock is released.
                idle.push_back(std::move(*it));
                it = retained.erase(it);
            } else {
                ++it;
            }
        }
        kept = retained.size();
    }
    // Outside the tree lock: a connection's end may wait for its threads.
    idle.clear();
    return kept;
}

ItemRef::ItemRef(VXItemCommon* item) {
    if (item)
        m_token = item->m_token;
}

// The locked token protects only the stored pointer, not the item. Hold the tree lock from this
// call to the last use, or another thread may free the item in between.
VXItemCommon* ItemRef::Get() const {
    auto token = m_token.lock();
    return token ? *token : nullptr;
}

// The child is looked up by address before it is used, so null or a pointer that is no direct
// child ends in E_FAIL untouched.
int VXItemCommon::RemoveChild(VXItemCommon* child) {
    Guard g(Shared().lock);
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (!child || it == m_children.end())
        return E_FAIL;
    if (child->m_treeCtrl && TreeRows::IsRow(child->m_treeRow))
        child->m_treeCtrl->DeleteRow(child->m_treeRow);
    m_children.erase(it);
    m_branchRootKnown = false;
    child->m_parent = nullptr;
    // Must come before Dispose, since a branch with a recorder lives on and would otherwise keep
    // handles of deleted rows.
    child->DetachRows();
    child->Dispose();
    return 0;
}

int VXItemCommon::RemoveChildren() {
    Guard g(Shared().lock);
    // The front child is in the list by definition, so each call succeeds and shortens it; the
    // loop ends.
    while (!m_children.empty())
        RemoveChild(m_children.front());
    return 0;
}

// With a parent, the parent's RemoveChild disposes of this item, so no member may be read after
// that call. A root stays allocated and keeps its control, but loses its row.
int VXItemCommon::Remove() {
    Guard g(Shared().lock);
    RemoveChildren();
    if (m_parent)
        return m_parent->RemoveChild(this) == 0 ? 0 : E_FAIL;   // this is gone now
    if (m_treeCtrl && TreeRows::IsRow(m_treeRow)) {
        m_treeCtrl->DeleteRow(m_treeRow);
        m_treeRow = TreeRows::kRoot;
    }
    return 0;
}

// Returns this item before looking at its children, so a parent hides a child of the same name.
// The pointer holds only as long as the tree lock does.
VXItemCommon* VXItemCommon::FindByName(std::string_view name, bool wholeSubtree) {
    Guard g(Shared().lock);
    if (m_name == name)
        return this;
    for (VXItemCommon* c : m_children) {
        if (wholeSubtree) {
            if (VXItemCommon* hit = c->FindByName(name, true))
                return hit;
        } else if (c->m_name == name) {
            return c;
        }
    }
    return nullptr;
}

VXItemCommon* VXItemCommon::FindByType(int type, bool wholeSubtree) {
    Guard g(Shared().lock);
    if (m_type == type)
        return this;
    for (VXItemCommon* c : m_children) {
        if (wholeSubtree) {
            if (VXItemCommon* hit = c->FindByType(type, true))
                return hit;
        } else if (c->m_type == type) {
            return c;
        }
    }
    return nullptr;
}

VXItemCommon* VXItemCommon::FindByIndex(std::int32_t index, bool wholeSubtree) {
    Guard g(Shared().lock);
    if (m_index == index)
        return this;
    for (VXItemCommon* c : m_children) {
        if (wholeSubtree) {
            if (VXItemCommon* hit = c->FindByIndex(index, true))
                return hit;
        } else if (c->m_index == index) {
            return c;
        }
    }
    return nullptr;
}

// Both the type and Match must agree. The base Match answers 0, so only classes that override it
// can be found here.
VXItemCommon* VXItemCommon::FindItem(int type, int mode, const ItemKey& key) {
    Guard g(Shared().lock);
    if ((type == -1 || m_type == type) && Match(mode, key) == 1)
        return this;
    for (VXItemCommon* c : m_children)
        if (VXItemCommon* hit = c->FindItem(type, mode, key))
            return hit;
    return nullptr;
}

// The list is not cleared first, so the result also counts what the caller had in it.
int VXItemCommon::CollectItems(int type, std::vector<VXItemCommon*>& items) {
    Guard g(Shared().lock);
    if (m_type == type)
        items.push_back(this);
    for (VXItemCommon* c : m_children)
        c->CollectItems(type, items);
    return static_cast<int>(items.size());
}

VXItemCommon* VXItemCommon::GetChild(int n) const {
    Guard g(Shared().lock);
    return n >= 0 && static_cast<std::size_t>(n) < m_children.size() ? m_children[static_cast<std::size_t>(n)]
                                                                       : nullptr;
}

int VXItemCommon::GetChildCount() const {
    Guard g(Shared().lock);
    return static_cast<int>(m_children.size());
}

VXItemCommon* VXItemCommon::GetRoot() {
    Guard g(Shared().lock);
    VXItemCommon* p = this;
    while (p->m_parent)
        p = p->m_parent;
    return p;
}

// Lock-free: when another thread changes the counter in between, the exchange fails, loads the new
// value into now and the step is worked out again. Two callers thus get different numbers until
// the maximum, which is then handed out repeatedly.
std::int32_t VXItemCommon::NextIndex() {
    std::int32_t now = Shared().counter.load();
    std::int32_t next;
    do {
        next = now < std::numeric_limits<std::int32_t>::max() ? now + 1 : now;
    } while (!Shared().counter.compare_exchange_weak(now, next));
    return next;
}

std::int32_t VXItemCommon::GetIndexCounter() { return Shared().counter.load(); }

// Only ever raises: with the counter at 40, reading 100 makes the next index 101, while reading 7
// changes nothing. A failed exchange reloads now, and the loop ends once the counter has reached
// index.
void VXItemCommon::RaiseIndexCounter(std::int32_t index) {
    index = std::min(index, kMaxReadIndex);
    std::int32_t now = Shared().counter.load();
    while (index > now && !Shared().counter.compare_exchange_weak(now, index)) {
    }
}

vx::CriticalSection& VXItemCommon::GetTreeLock() { return Shared().lock; }

// Compares addresses and never follows p, so a pointer to a freed item may be asked about. A new
// item at the same address also answers true; ItemRef tells the two apart.
bool VXItemCommon::IsLiveItem(const void* p) {
    Guard g(Shared().lock);
    return p && Shared().live.count(p) != 0;
}

int IsValidItemName(const char* text) {
    if (!text)
        return 0;
    const std::string_view s(text);
    if (s.empty())
        return 1;
    // Counts bytes, so a UTF-8 letter of two bytes uses up two of the 30.
    if (s.size() > 30)
        return 0;
    constexpr std::string_view kRefused = "\\/?:*\"<>|";
    for (char c : s) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the
        // control-character test; as unsigned they pass, and UTF-8 names are accepted here.
        const auto u = static_cast<unsigned char>(c);
        if (kRefused.find(c) != std::string_view::npos || u < 0x20 || u == 0x7F)
            return 0;
    }
    // Recorder names become folder names: nothing that Windows could not
    // keep as one, nothing that leaves its folder.
    if (s.front() == ' ' || s.front() == '.' || s.back() == ' ' || s.back() == '.')
        return 0;
    return vx::paths::isSafeName(s) ? 1 : 0;
}
