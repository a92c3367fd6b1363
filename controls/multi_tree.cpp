/*
 * Gives a QTreeWidget the caret, multiple selection, rubber band and notifications of a native
 * tree view. The selected bit lives in an item role and the caret in m_caret; Qt's own selection
 * and current item only mirror them. A press starts one tracking mode in m_track (click, band or
 * native), which moves, timer ticks and the release carry on or end. Caret and selection changes
 * go through SelectItem and ChangeItemState, which ask the handler first and stop on a nonzero
 * answer. Handlers may remove items, so ForgetItems clears the stored pointers, and the pointer
 * code reads m_track.item again after notifying.
 */
#include "controls/multi_tree.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScrollBar>
#include <QStyle>
#include <QTimerEvent>
#include <algorithm>
#include <vector>

using namespace vx;

namespace {

// Item roles of column 0 holding the tree's own state bits and item data.
constexpr int kStateRole = Qt::UserRole + 0x7A01;
constexpr int kDataRole = Qt::UserRole + 0x7A02;
// Period of the band timer, which keeps the tree scrolling while the pointer rests outside the
// viewport.
constexpr int kBandPeriodMs = 75;

unsigned keyFlagsOf(Qt::KeyboardModifiers m) {
    unsigned f = 0;
    if (m & Qt::ShiftModifier)
        f |= MK_SHIFT;
    if (m & Qt::ControlModifier)
        f |= MK_CONTROL;
    return f;
}

// An item with a forced indicator counts as expandable before it has children, so a handler can
// fill it on TVN_ITEMEXPANDING.
bool hasExpandButton(const QTreeWidgetItem* item) {
    return item->childCount() > 0 || item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

} // namespace

CMultiTree::CMultiTree(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Double clicks expand through NativeExpand instead, so that the parent is asked first.
    setExpandsOnDoubleClick(false);
    setDragEnabled(false);
    setAutoScroll(false);
    // ScrollRowHeight takes the first row's height for all rows, which holds only while row
    // heights are uniform.
    setUniformRowHeights(true);
    // Per-item scrolling makes the vertical bar count rows; ScrollOffset depends on this when it
    // converts to pixels.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::StrongFocus);
    m_band = new QRubberBand(QRubberBand::Rectangle, viewport());
    m_band->hide();

    QAbstractItemModel* m = model();
    // Pointers must be dropped before the removal, while indexFromItem can still place the items.
    // Qt may pick another current item as the rows go, so SyncCurrent sets it back to the caret
    // afterwards.
    connect(m, &QAbstractItemModel::rowsAboutToBeRemoved, this, &CMultiTree::ForgetItems);
    connect(m, &QAbstractItemModel::rowsRemoved, this, [this] { SyncCurrent(); });
    connect(m, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // The count tells a running SelectItem that the old caret it holds may no longer exist.
        ++m_removals;
        m_caret = m_anchor = nullptr;
        m_track.item = nullptr;
        m_track.remembered.clear();
    });
    connect(m, &QAbstractItemModel::modelReset, this, [this] { SyncCurrent(); });
}

CMultiTree::~CMultiTree() {
    // The base deletes the items later; nothing of ours may run then.
    disconnect(model(), nullptr, this, nullptr);
    m_bandTimer.stop();
}

int CMultiTree::GetDlgCtrlID() const {
    // An id that was set wins. Otherwise the object name is read as a number: "1205" gives 1205,
    // "tree" gives 0.
    if (m_ctrlId >= 0)
        return m_ctrlId;
    bool ok = false;
    const int id = objectName().toInt(&ok);
    return ok ? id : 0;
}

// ---- walking ------------------------------------------------------------

HTREEITEM CMultiTree::GetRootItem() const { return topLevelItemCount() ? topLevelItem(0) : nullptr; }

// A null item stands for the invisible root, whose first child is the first top-level item.
HTREEITEM CMultiTree::GetChildItem(HTREEITEM item) const {
    if (!item)
        return GetRootItem();
    return item->childCount() ? item->child(0) : nullptr;
}

HTREEITEM CMultiTree::GetNextSiblingItem(HTREEITEM item) const {
    if (!item)
        return nullptr;
    // Past the last child, child() returns null, which ends the walk; topLevelItem does the same
    // below.
    if (QTreeWidgetItem* p = item->parent())
        return p->child(p->indexOfChild(item) + 1);
    const int i = indexOfTopLevelItem(item);
    return i >= 0 ? topLevelItem(i + 1) : nullptr;
}

HTREEITEM CMultiTree::GetParentItem(HTREEITEM item) const { return item ? item->parent() : nullptr; }

// Steps in display order: into an open item first, otherwise to the next sibling of the item or of
// its nearest ancestor that has one. "Visible" means not hidden by a collapsed parent; the row may
// be scrolled out of view. The item's own ancestors are not checked, so callers use Walks where
// that matters.
HTREEITEM CMultiTree::GetNextVisibleItem(HTREEITEM item) const {
    if (!item)
        return nullptr;
    if (item->isExpanded() && item->childCount())
        return item->child(0);
    for (HTREEITEM p = item; p; p = p->parent())
        if (HTREEITEM next = GetNextSiblingItem(p))
            return next;
    return nullptr;
}

// The reverse of GetNextVisibleItem: a first child goes up to its parent, any other item to the
// last open descendant of the sibling before it.
HTREEITEM CMultiTree::GetPrevVisibleItem(HTREEITEM item) const {
    if (!item)
        return nullptr;
    HTREEITEM prev = nullptr;
    if (QTreeWidgetItem* p = item->parent()) {
        const int i = p->indexOfChild(item);
        if (i == 0)
            return p;
        prev = p->child(i - 1);
    } else {
        const int i = indexOfTopLevelItem(item);
        // Covers the first top-level item (0) and an item that is not in this tree (-1).
        if (i <= 0)
            return nullptr;
        prev = topLevelItem(i - 1);
    }
    while (prev && prev->isExpanded() && prev->childCount())
        prev = prev->child(prev->childCount() - 1);
    return prev;
}

// Whether the walk from the root reaches the item: all its ancestors are
// expanded.
bool CMultiTree::Walks(HTREEITEM item) const {
    if (!item || item->treeWidget() != this)
        return false;
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent())
        if (!p->isExpanded())
            return false;
    return true;
}

// The item itself does not count as its own descendant.
bool CMultiTree::IsDescendant(HTREEITEM item, HTREEITEM ancestor) const {
    for (QTreeWidgetItem* p = item ? item->parent() : nullptr; p; p = p->parent())
        if (p == ancestor)
            return true;
    return false;
}

namespace {

void collectVisible(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out) {
    out.push_back(item);
    if (item->isExpanded())
        for (int i = 0; i < item->childCount(); ++i)
            collectVisible(item->child(i), out);
}

// Lists the items in the order of GetNextVisibleItem, leaving out the insides of collapsed items.
// Callers loop over this copy, so expanding or collapsing during the loop does not change which
// items they visit.
std::vector<QTreeWidgetItem*> visibleItems(const QTreeWidget* tree) {
    std::vector<QTreeWidgetItem*> out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        collectVisible(tree->topLevelItem(i), out);
    return out;
}

} // namespace

// ---- native item state --------------------------------------------------

unsigned CMultiTree::GetItemState(HTREEITEM item, unsigned mask) const {
    if (!item)
        return 0;
    // The role never holds the expanded bit; it is read from the item so the two cannot disagree.
    // The focused bit is not there either and comes from QueryItemState.
    unsigned s = item->data(0, kStateRole).toUInt();
    if (item->isExpanded())
        s |= TVIS_EXPANDED;
    return s & mask;
}

// Sets the bits without notifying anyone. Code that owes the parent a say goes through
// ChangeItemState, SelectItem or NativeExpand instead.
bool CMultiTree::SetItemState(HTREEITEM item, unsigned state, unsigned mask) {
    if (!item || item->treeWidget() != this)
        return false;
    if (mask & TVIS_EXPANDED)
        item->setExpanded(state & TVIS_EXPANDED);
    // These two bits have their home elsewhere, in m_caret and in the item's expansion, and are
    // kept out of the stored value.
    const unsigned kept = TVIS_FOCUSED | TVIS_EXPANDED;
    const unsigned old = item->data(0, kStateRole).toUInt();
    // Bits outside mask survive: old 0101 with mask 0110 and state 0010 gives 0001 | 0010 = 0011.
    const unsigned now = ((old & ~mask) | (state & mask)) & ~kept;
    if (now != old)
        item->setData(0, kStateRole, now);
    // Qt's selection is changed only when our bit flips; it serves to paint the row.
    if ((old ^ now) & TVIS_SELECTED)
        item->setSelected(now & TVIS_SELECTED);
    return true;
}

qintptr CMultiTree::GetItemData(HTREEITEM item) const {
    return item ? item->data(0, kDataRole).value<qintptr>() : 0;
}

bool CMultiTree::SetItemData(HTREEITEM item, qintptr data) {
    if (!item)
        return false;
    item->setData(0, kDataRole, QVariant::fromValue(data));
    return true;
}

// Makes Qt's current index follow m_caret, or clears it when there is no caret. NoUpdate keeps the
// selection out of it. Needed wherever Qt may have moved its current item by itself.
void CMultiTree::SyncCurrent() {
    if (!selectionModel())
        return;
    const QModelIndex idx = m_caret ? indexFromItem(m_caret) : QModelIndex();
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
}

void CMultiTree::ForgetItems(const QModelIndex& parent, int first, int last) {
    auto gone = [&](HTREEITEM it) {
        if (!it)
            return false;
        // Climbs from the item to the top, because an item also goes when one of its ancestors
        // does. If top-level rows 1 to 2 are removed and the caret is a child of row 2, the first
        // step finds no match and the second does.
        for (QModelIndex idx = indexFromItem(it); idx.isValid(); idx = idx.parent())
            if (idx.parent() == parent && idx.row() >= first && idx.row() <= last)
                return true;
        return false;
    };
    ++m_removals;
    if (gone(m_caret))
        m_caret = nullptr;
    if (gone(m_anchor))
        m_anchor = nullptr;
    if (gone(m_track.item))
        m_track.item = nullptr;
    // The band's remembered selection holds raw pointers too and must lose the same items.
    m_track.remembered.removeIf(gone);
}

// ---- notifications ------------------------------------------------------

long CMultiTree::NotifyParent(NMTREEVIEW& nm) {
    nm.hdr.hwndFrom = this;
    nm.hdr.idFrom = GetDlgCtrlID();
    long result = 0;
    // The tree's own handler comes first. Returning true would make its result final and keep the
    // notice from m_notify.
    if (ReflectNotify(nm, result))
        return result;
    return m_notify ? m_notify(nm) : 0;
}

bool CMultiTree::ReflectNotify(NMTREEVIEW& nm, long&) {
    // TVE_TOGGLE serves as the mask that cuts the expand and collapse bits out of the action.
    const bool collapse = (nm.action & TVE_COLLAPSERESET) || (nm.action & TVE_TOGGLE) == TVE_COLLAPSE;
    // In multiple selection the rows about to disappear are deselected here, before m_notify hears
    // of the collapse.
    if (nm.hdr.code == TVN_ITEMEXPANDING && collapse && m_multiSelect && nm.itemNew.hItem)
        OnItemCollapsing(nm.itemNew.hItem);
    return false; // the parent hears it too
}

// Only one side of the notice is filled. ChangeItemState uses that to tell a selected item
// (itemNew) from a deselected one (itemOld), while a caret move from SelectItem can describe both.
long CMultiTree::Notify(int code, HTREEITEM item, bool asNew, const QPoint& ptDrag) {
    NMTREEVIEW nm;
    nm.hdr.code = code;
    if (item) {
        TVITEM& t = asNew ? nm.itemNew : nm.itemOld;
        t.mask = TVIF_HANDLE | TVIF_PARAM;
        t.hItem = item;
        t.lParam = GetItemData(item);
    }
    if (code == TVN_BEGINDRAG || code == TVN_BEGINRDRAG)
        nm.ptDrag = ptDrag;
    return NotifyParent(nm);
}

long CMultiTree::NotifyExpand(int code, HTREEITEM item, unsigned action) {
    NMTREEVIEW nm;
    nm.hdr.code = code;
    nm.action = action;
    nm.itemNew.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    nm.itemNew.hItem = item;
    // The state is read at the time of the call: before the change for TVN_ITEMEXPANDING, after it
    // for TVN_ITEMEXPANDED.
    nm.itemNew.state = GetItemState(item, ~0u);
    nm.itemNew.stateMask = ~0u;
    nm.itemNew.lParam = GetItemData(item);
    return NotifyParent(nm);
}

// ---- caret and expansion ------------------------------------------------

bool CMultiTree::SelectItem(HTREEITEM item, unsigned cause) {
    if (item && item->treeWidget() != this)
        return false;
    // Choosing the caret again only scrolls to it and sends nothing. It does not select a caret
    // that was deselected; ChangeItemState handles that case itself.
    if (item == m_caret) {
        if (item)
            scrollToItem(item);
        return true;
    }
    auto describe = [this](TVITEM& t, HTREEITEM it) {
        if (!it)
            return;
        t.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
        t.hItem = it;
        t.state = GetItemState(it, ~0u);
        t.stateMask = ~0u;
        t.lParam = GetItemData(it);
    };
    NMTREEVIEW nm;
    nm.hdr.code = TVN_SELCHANGING;
    nm.action = cause;
    describe(nm.itemOld, m_caret);
    describe(nm.itemNew, item);
    // The parent is asked before anything changes, so a refusal needs no undoing.
    if (NotifyParent(nm))
        return false;
    // The caret is read again after the handler ran, since it may have changed it. The removal
    // count is kept to tell later whether this pointer can still be used.
    const HTREEITEM old = m_caret;
    const unsigned removals = m_removals;
    if (old)
        SetItemState(old, 0, TVIS_SELECTED);
    m_caret = item;
    if (item) {
        SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
        // The caret is always shown: collapsed ancestors open, outermost first.
        std::vector<HTREEITEM> closed;
        for (QTreeWidgetItem* p = item->parent(); p; p = p->parent())
            if (!p->isExpanded())
                closed.push_back(p);
        // Each expansion notifies the parent, whose handler may move the caret; the loop then
        // stops instead of opening branches for an item that is no longer the caret.
        for (auto it = closed.rbegin(); it != closed.rend() && m_caret == item; ++it)
            NativeExpand(*it, TVE_EXPAND);
        if (m_caret == item)
            scrollToItem(item);
    }
    SyncCurrent();
    nm = NMTREEVIEW{};
    nm.hdr.code = TVN_SELCHANGED;
    nm.action = cause;
    // After any removal the old caret may be deleted, so it is left out of the notice rather than
    // read.
    if (removals == m_removals)
        describe(nm.itemOld, old);
    // Describes the caret as it is now, which can differ from the item asked for if a handler
    // moved it.
    describe(nm.itemNew, m_caret);
    NotifyParent(nm);
    return true;
}

// The program's form of expansion: it sends no expanding or expanded notice. A caret move caused
// by the collapse is still notified through SelectItem.
bool CMultiTree::Expand(HTREEITEM item, unsigned code) {
    if (!item || item->treeWidget() != this)
        return false;
    unsigned act = code & TVE_TOGGLE;
    if (act == TVE_TOGGLE)
        act = item->isExpanded() ? TVE_COLLAPSE : TVE_EXPAND;
    if (act == TVE_EXPAND) {
        item->setExpanded(true);
    } else if (act == TVE_COLLAPSE) {
        item->setExpanded(false);
        // A caret inside the collapsed branch would be hidden, so it moves up to the collapsed
        // item.
        if (m_caret && IsDescendant(m_caret, item))
            SelectItem(item, TVC_UNKNOWN);
    }
    return true;
}

// An expansion the operator asked for: the parent hears of it and may refuse.
bool CMultiTree::NativeExpand(HTREEITEM item, unsigned code) {
    if (!item || item->treeWidget() != this)
        return false;
    const bool expanded = item->isExpanded();
    unsigned act = code & TVE_TOGGLE;
    if (act == TVE_TOGGLE)
        act = expanded ? TVE_COLLAPSE : TVE_EXPAND;
    // Nothing to do means no notice: the item is already in the wanted state or has nothing to
    // expand.
    if ((act == TVE_EXPAND && (expanded || !hasExpandButton(item))) || (act == TVE_COLLAPSE && !expanded))
        return false;
    if (NotifyExpand(TVN_ITEMEXPANDING, item, act))
        return false;
    if (item->treeWidget() != this)
        return false;
    item->setExpanded(act == TVE_EXPAND);
    // In multiple selection OnItemCollapsing may already have dropped the caret, and then this
    // does nothing.
    if (act == TVE_COLLAPSE && m_caret && IsDescendant(m_caret, item))
        SelectItem(item, TVC_UNKNOWN);
    NotifyExpand(TVN_ITEMEXPANDED, item, act);
    return true;
}

// Deselects the open descendants before they are hidden. If the caret was among them and the item
// itself is not selected, the caret is dropped now; otherwise NativeExpand would move it to the
// item afterwards and so select it.
void CMultiTree::OnItemCollapsing(HTREEITEM item) {
    const bool caretAmong = SelectChildItems(item, false, true);
    if (caretAmong && !IsSelected(item))
        SelectItem(nullptr, TVC_UNKNOWN);
}

// ---- selection ----------------------------------------------------------

int CMultiTree::SetMultiSelect(int on) {
    const int previous = m_multiSelect;
    // Set before the deselection below, so when the mode is switched off ChangeItemState takes its
    // single-selection path and the extra items are deselected without notices.
    m_multiSelect = on;
    if (!on) {
        // Only a selected caret survives leaving multiple selection; otherwise nothing stays
        // selected.
        HTREEITEM keep = (m_caret && IsSelected(m_caret)) ? m_caret : nullptr;
        SetAllSelectedExcept(false, keep);
        if (keep)
            FocusItem(keep);
    }
    return previous;
}

HTREEITEM CMultiTree::GetFirstSelectedItem() const {
    for (HTREEITEM it = GetRootItem(); it; it = GetNextVisibleItem(it))
        if (IsSelected(it))
            return it;
    return nullptr;
}

HTREEITEM CMultiTree::GetNextSelectedItem(HTREEITEM item) const {
    // An item inside a collapsed branch is not on the walk, so there is no defined next one.
    if (!Walks(item))
        return nullptr;
    for (HTREEITEM it = GetNextVisibleItem(item); it; it = GetNextVisibleItem(it))
        if (IsSelected(it))
            return it;
    return nullptr;
}

// Counts like the other selection queries: selected items inside collapsed branches are left out.
int CMultiTree::GetSelectedCount() const {
    int n = 0;
    for (HTREEITEM it : visibleItems(this))
        n += IsSelected(it) ? 1 : 0;
    return n;
}

void CMultiTree::CollectSelected(QList<HTREEITEM>& list) const {
    list.clear();
    for (HTREEITEM it : visibleItems(this))
        if (IsSelected(it))
            list.append(it);
}

bool CMultiTree::FocusItem(HTREEITEM item) { return SelectItem(item, TVC_UNKNOWN); }

unsigned CMultiTree::QueryItemState(HTREEITEM item, unsigned mask) const {
    unsigned s = GetItemState(item, mask & ~TVIS_FOCUSED);
    if ((mask & TVIS_FOCUSED) && item && item == m_caret)
        s |= TVIS_FOCUSED;
    return s;
}

// Changes focus and selection separately, although SelectItem ties them together. The focus part
// comes first and may select or deselect as a side effect; wstate and wmask are then adjusted to
// what is still to be done, and the rest is applied with notices. Returns 0 when the parent
// refuses or the item is not in this tree. Without multiple selection it only sets the bits,
// silently and without moving the caret.
int CMultiTree::ChangeItemState(HTREEITEM item, unsigned state, unsigned mask) {
    if (!item || item->treeWidget() != this)
        return 0;
    if (!m_multiSelect)
        return SetItemState(item, state, mask & ~TVIS_FOCUSED) ? 1 : 0;

    // The situation before any change; the branches below need it to tell what the caret moves did
    // by themselves.
    const HTREEITEM caret = m_caret;
    const bool isCaret = item == caret;
    const bool caretSelected = caret && IsSelected(caret);
    const bool wasSelected = IsSelected(item);
    unsigned wstate = state & ~TVIS_FOCUSED;
    unsigned wmask = mask & ~TVIS_FOCUSED;

    if ((mask & TVIS_FOCUSED) && (state & TVIS_FOCUSED)) {
        // The move is made in two steps: the caret goes to none, the old item gets its selected
        // bit back, and then the caret goes to the new item with nothing left to deselect.
        if (caret && !isCaret && caretSelected) {
            // Moving the caret natively would deselect the old one.
            if (!SelectItem(nullptr, TVC_UNKNOWN))
                return 0;
            SetItemState(caret, TVIS_SELECTED, TVIS_SELECTED);
            viewport()->update();
        }
        if (!SelectItem(item, TVC_UNKNOWN))
            return 0;
        if (mask & TVIS_SELECTED) {
            // The caret move has already selected the item, so no second notice is due. The
            // exception is an item that was the caret but not selected: SelectItem returned early
            // for it, and it must still be selected below.
            if ((state & TVIS_SELECTED) && (!isCaret || caretSelected))
                wmask &= ~TVIS_SELECTED;
        } else if (!wasSelected) {
            // The caret move selected it; it was not asked for.
            wmask |= TVIS_SELECTED;
            wstate &= ~TVIS_SELECTED;
        }
    } else if ((mask & TVIS_FOCUSED) && isCaret) {
        // Dropping the caret also deselects the item. The bit is put back below where the caller
        // did not ask for deselection and the item had it before.
        if (!SelectItem(nullptr, TVC_UNKNOWN))
            return 0;
        if (mask & TVIS_SELECTED) {
            if (state & TVIS_SELECTED) {
                if (wasSelected)
                    SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
                wmask &= ~TVIS_SELECTED;
            }
        } else if (wasSelected) {
            SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
        }
    }

    if (!wmask)
        return 1;
    // What is left of the selection change is asked for and reported item by item. A refusal
    // returns 0 but leaves a caret move made above in place.
    if (wmask & TVIS_SELECTED) {
        const bool select = wstate & TVIS_SELECTED;
        if (Notify(TVN_SELCHANGING, item, select))
            return 0;
        if (item->treeWidget() != this)
            return 0;
        SetItemState(item, wstate, wmask);
        Notify(TVN_SELCHANGED, item, select);
        wmask &= ~TVIS_SELECTED;
    }
    if (wmask)
        return SetItemState(item, wstate, wmask) ? 1 : 0;
    return 1;
}

void CMultiTree::SetAllSelected(bool select) { SetAllSelectedExcept(select, nullptr); }

// Reaches only items not hidden by a collapsed parent. Each item that differs is changed on its
// own, so in multiple selection the parent can refuse single items and keep them as they are.
void CMultiTree::SetAllSelectedExcept(bool select, HTREEITEM except) {
    for (HTREEITEM it : visibleItems(this))
        if (it != except && IsSelected(it) != select)
            ChangeItemState(it, select ? TVIS_SELECTED : 0, TVIS_SELECTED);
}

// Selects the rows between two items in either order, both included: positions 6 and 2 give lo 2
// and hi 6, five rows. Only rows whose state differs are touched, so no notices go out for the
// others.
void CMultiTree::SelectSpan(HTREEITEM first, HTREEITEM last, bool deselectOthers) {
    if (!first)
        first = last;
    if (!last)
        last = first;
    const std::vector<HTREEITEM> items = visibleItems(this);
    auto pos = [&](HTREEITEM it) {
        auto f = std::find(items.begin(), items.end(), it);
        return f == items.end() ? -1 : static_cast<int>(f - items.begin());
    };
    int a = first ? pos(first) : -1;
    int b = last ? pos(last) : -1;
    // An end that is null or hidden falls back to the other end. If both are missing the span is
    // empty, and with deselectOthers everything listed is deselected.
    if (a < 0)
        a = b;
    if (b < 0)
        b = a;
    const int lo = std::min(a, b), hi = std::max(a, b);
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const bool inSpan = lo >= 0 && i >= lo && i <= hi;
        const bool selected = IsSelected(items[i]);
        if (inSpan && !selected)
            ChangeItemState(items[i], TVIS_SELECTED, TVIS_SELECTED);
        else if (!inSpan && deselectOthers && selected)
            ChangeItemState(items[i], 0, TVIS_SELECTED);
    }
}

// Changes the children and, with recurse, the open branches below them. Returns whether the caret
// was met on the way, which OnItemCollapsing needs; a null parent means the top level.
bool CMultiTree::SelectChildItems(HTREEITEM parent, bool select, bool recurse) {
    bool caretSeen = false;
    const int n = parent ? parent->childCount() : topLevelItemCount();
    std::vector<HTREEITEM> children;
    // The children are copied first, because the changes below run handlers while the loop is
    // under way.
    for (int i = 0; i < n; ++i)
        children.push_back(parent ? parent->child(i) : topLevelItem(i));
    for (HTREEITEM child : children) {
        if (child == m_caret)
            caretSeen = true;
        if (IsSelected(child) != select)
            ChangeItemState(child, select ? TVIS_SELECTED : 0, TVIS_SELECTED);
        if (recurse && child->isExpanded() && child->childCount())
            caretSeen |= SelectChildItems(child, select, recurse);
    }
    return caretSeen;
}

// ---- geometry -----------------------------------------------------------

HTREEITEM CMultiTree::HitTest(const QPoint& pt, unsigned* flags) const {
    unsigned f = 0;
    HTREEITEM hit = nullptr;
    const QRect client = viewport()->rect();
    // Outside the viewport no item is reported, but directions combine: a point past the upper
    // left corner gives TVHT_ABOVE and TVHT_TOLEFT.
    if (!client.contains(pt)) {
        if (pt.y() < client.top())
            f |= TVHT_ABOVE;
        else if (pt.y() > client.bottom())
            f |= TVHT_BELOW;
        if (pt.x() < client.left())
            f |= TVHT_TOLEFT;
        else if (pt.x() > client.right())
            f |= TVHT_TORIGHT;
    } else {
        // Only the height of the point matters for finding the row; the x position just inside
        // column 0 makes the indent and the space right of the label find it too.
        const QModelIndex idx = indexAt(QPoint(header()->sectionViewportPosition(0) + 1, pt.y()));
        hit = itemFromIndex(idx);
        if (!hit) {
            f = TVHT_NOWHERE;
        } else {
            const QRect ir = visualRect(idx);
            const int x = pt.x();
            // The item's rectangle starts after its indentation, and the expand button takes the
            // last step of it. With left 40 and indentation 20, x from 20 to 39 is the button and
            // anything less is the indent.
            if (x < ir.left()) {
                const bool decorated = hit->parent() || rootIsDecorated();
                f = (decorated && hasExpandButton(hit) && x >= ir.left() - indentation()) ? TVHT_ONITEMBUTTON
                                                                                          : TVHT_ONITEMINDENT;
            } else {
                const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
                // cx moves right past each part, and the first part that ends beyond x wins. With
                // left 40, margin 3, a 13 pixel check box, a 16 pixel icon and 50 pixels of text,
                // the check box ends at 59, the icon at 78 and the label at 134.
                int cx = ir.left() + margin;
                f = 0;
                if ((m_style & TVS_CHECKBOXES) && hit->data(0, Qt::CheckStateRole).isValid()) {
                    cx += style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) + margin;
                    if (x < cx)
                        f = TVHT_ONITEMSTATEICON;
                }
                if (!f && !hit->icon(0).isNull()) {
                    const int iw = iconSize().isValid() ? iconSize().width()
                                                        : style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
                    cx += iw + margin;
                    if (x < cx)
                        f = TVHT_ONITEMICON;
                }
                if (!f)
                    f = x < cx + fontMetrics().horizontalAdvance(hit->text(0)) + 2 * margin ? TVHT_ONITEMLABEL
                                                                                           : TVHT_ONITEMRIGHT;
            }
        }
    }
    if (flags)
        *flags = f;
    return hit;
}

// Gives the whole row across the viewport, or just a label-wide part of it. The result is empty
// for an item inside a collapsed branch, so a band never meets it.
QRect CMultiTree::GetItemRect(HTREEITEM item, bool textOnly) const {
    if (!Walks(item))
        return {};
    const QRect vr = visualRect(indexFromItem(item));
    if (!vr.isValid())
        return {};
    if (!textOnly)
        return QRect(0, vr.top(), viewport()->width(), vr.height());
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return QRect(vr.left(), vr.top(), fontMetrics().horizontalAdvance(item->text(0)) + 2 * margin, vr.height());
}

int CMultiTree::ScrollRowHeight() const {
    HTREEITEM root = GetRootItem();
    if (!root)
        return 1;
    const int h = rowHeight(indexFromItem(root));
    // Never 0, so an empty or not yet laid out tree still gives a usable factor.
    return h > 0 ? h : 1;
}

QPoint CMultiTree::ScrollOffset() const {
    // The horizontal bar counts pixels and the vertical one rows: value 4 with rows of 18 pixels
    // is 72.
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value() * ScrollRowHeight());
}

bool CMultiTree::IsBeyondDrag(const QPoint& pt) const {
    const int d = QApplication::startDragDistance();
    // Either axis is enough, and the limit itself is not yet a drag: with a distance of 10, a move
    // of 10 is still a click and 11 is a drag.
    return std::abs(pt.x() - m_track.press.x()) > d || std::abs(pt.y() - m_track.press.y()) > d;
}

// ---- pointer ------------------------------------------------------------

void CMultiTree::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) {
        e->ignore();
        return;
    }
    // While one button is being tracked, a press of the other is swallowed so that it cannot
    // overwrite m_track.
    if (m_track.mode != Track::None)
        return;
    const bool left = e->button() == Qt::LeftButton;
    const QPoint pt = e->position().toPoint();
    if (!m_multiSelect)
        NativeButtonDown(left, pt);
    else
        HandleButtonDown(left, keyFlagsOf(e->modifiers()) | (left ? MK_LBUTTON : MK_RBUTTON), pt);
}

void CMultiTree::HandleButtonDown(bool left, unsigned keyFlags, const QPoint& pt) {
    unsigned ht = 0;
    HTREEITEM item = HitTest(pt, &ht);
    // Expand buttons and check boxes act as in single selection and leave the selected items
    // alone.
    if (item && (ht & TVHT_ONITEMBUTTON)) {
        NativeButtonDown(left, pt);
        return;
    }
    if (left && item && (ht & TVHT_ONITEMSTATEICON) && (m_style & TVS_CHECKBOXES)) {
        NativeButtonDown(left, pt);
        return;
    }
    if (item && (ht & TVHT_ONITEM)) {
        m_track = Tracking{};
        // Stored before SelectOnPress, because only m_track.item is cleared by ForgetItems when a
        // handler removes the item; the local pointer is not.
        m_track.item = item; // kept up to date should the item go away
        SelectOnPress(item, left, keyFlags);
        if (m_track.item)
            TrackClick(m_track.item, left, keyFlags, pt);
    } else {
        // A press beside the item starts a band, even when it falls within a row, such as on its
        // indent.
        TrackBand(left, keyFlags, pt);
    }
}

// Does the part of a click that belongs to the press; EndClick does the rest on release. Between
// steps it tests m_track.item, since each change can run a handler that removes the item.
void CMultiTree::SelectOnPress(HTREEITEM item, bool left, unsigned keyFlags) {
    const bool shift = keyFlags & MK_SHIFT;
    const bool ctrl = keyFlags & MK_CONTROL;
    if (left) {
        if (shift) {
            // The first Shift click fixes the caret as the anchor, and later ones measure from the
            // same place. With the anchor at row 2, clicks on 5 and then 3 select 2 to 5 and then
            // 2 to 3; Ctrl keeps the rows outside the span.
            if (!m_anchor)
                m_anchor = m_caret;
            SelectSpan(m_anchor ? m_anchor : item, item, !ctrl);
            if (m_track.item)
                ChangeItemState(m_track.item, TVIS_FOCUSED, TVIS_FOCUSED);
        } else if (ctrl) {
            m_anchor = nullptr; // the selection changes on release
        } else {
            // Pressing an item that is already selected leaves the others selected, so that
            // several items can be dragged together. If no drag follows, EndClick deselects them.
            if (!IsSelected(item))
                SetAllSelectedExcept(false, item);
            if (m_track.item)
                ChangeItemState(m_track.item, TVIS_FOCUSED | TVIS_SELECTED, TVIS_FOCUSED | TVIS_SELECTED);
            m_anchor = nullptr;
        }
    } else {
        if (ctrl && !shift) {
            // Ctrl with the right button only sets the anchor for a later Shift click; Shift with
            // the right button changes nothing.
            m_anchor = item;
        } else if (!shift) {
            if (!IsSelected(item))
                SetAllSelectedExcept(false, item);
            if (m_track.item)
                ChangeItemState(m_track.item, TVIS_FOCUSED | TVIS_SELECTED, TVIS_FOCUSED | TVIS_SELECTED);
        }
    }
}

void CMultiTree::TrackClick(HTREEITEM item, bool left, unsigned keyFlags, const QPoint& pt) {
    m_track.mode = Track::Click;
    m_track.left = left;
    m_track.keyFlags = keyFlags;
    m_track.press = m_track.last = pt;
    m_track.item = item;
}

// Finishes a tracked click, either as a drag once the pointer has moved far enough or as a click
// on release.
void CMultiTree::EndClick(bool asDrag) {
    const bool left = m_track.left;
    const unsigned kf = m_track.keyFlags;
    const QPoint press = m_track.press;
    // Tracking ends before any notice goes out, so a handler that hides or deactivates the tree
    // finds nothing to cancel.
    m_track.mode = Track::None;
    if (!m_track.item)
        return;
    if (asDrag) {
        // A Ctrl press has not selected the item yet, so it is selected here before it is dragged.
        // The notice carries the press point, not where the pointer is now.
        ChangeItemState(m_track.item, TVIS_FOCUSED | TVIS_SELECTED, TVIS_FOCUSED | TVIS_SELECTED);
        if (m_track.item && !(m_style & TVS_DISABLEDRAGDROP))
            Notify(left ? TVN_BEGINDRAG : TVN_BEGINRDRAG, m_track.item, true, press);
        return;
    }
    // With Shift the press has already done everything. Ctrl toggles the item and gives it the
    // caret; a plain click leaves it as the only selected item.
    if (left && !(kf & MK_SHIFT)) {
        if (kf & MK_CONTROL) {
            const unsigned sel = IsSelected(m_track.item) ? 0 : TVIS_SELECTED;
            ChangeItemState(m_track.item, TVIS_FOCUSED | sel, TVIS_FOCUSED | TVIS_SELECTED);
        } else {
            SetAllSelectedExcept(false, m_track.item);
            if (m_track.item)
                ChangeItemState(m_track.item, TVIS_FOCUSED | TVIS_SELECTED, TVIS_FOCUSED | TVIS_SELECTED);
        }
    }
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    Notify(left ? NM_CLICK : NM_RCLICK, m_track.item, true);
}

void CMultiTree::TrackBand(bool left, unsigned keyFlags, const QPoint& pt) {
    setFocus(Qt::MouseFocusReason);
    m_track = Tracking{};
    m_track.mode = Track::Band;
    m_track.left = left;
    m_track.keyFlags = keyFlags;
    m_track.press = m_track.last = pt;
    // With Shift or Ctrl the band works against the selection it started with, so that is saved
    // here; SelectInBand compares every row with it.
    if (keyFlags & (MK_SHIFT | MK_CONTROL))
        CollectSelected(m_track.remembered);
    m_bandTimer.start(kBandPeriodMs, this);
    // Kept in content coordinates so the band's start stays on its row while the tree scrolls: y
    // 30 at offset 72 is stored as 102, and at offset 108 it lies at -6, above the viewport.
    m_track.pressScrolled = pt + ScrollOffset();
}

// Handles one pointer position, from a mouse move or from the timer: starts the band if needed,
// scrolls one step when outside, then selects and draws.
void CMultiTree::BandPoint(const QPoint& pt) {
    if (!m_track.banding) {
        // Until the pointer has passed the drag distance the press still counts as a click on
        // empty space.
        if (!IsBeyondDrag(pt))
            return;
        m_track.banding = true;
        if (!(m_track.keyFlags & (MK_SHIFT | MK_CONTROL)))
            SetAllSelected(false);
        viewport()->update();
        m_band->setGeometry(QRect(m_track.press, QSize(0, 0)));
    }
    // Deselecting ran handlers, which may have ended the tracking, for example by hiding the tree.
    // The same test follows SelectInBand, so that the band is not shown again after EndBand.
    if (m_track.mode != Track::Band)
        return;
    // The band is hidden while the rows move under it and shown again at its new place.
    m_band->hide();
    const QRect client = viewport()->rect();
    if (pt.y() < client.top())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (pt.y() > client.bottom())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (pt.x() < client.left())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (pt.x() > client.right())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const QPoint start = m_track.pressScrolled - ScrollOffset();
    const int l = std::min(start.x(), pt.x()), r = std::max(start.x(), pt.x());
    const int t = std::min(start.y(), pt.y()), b = std::max(start.y(), pt.y());
    const QRect band(l, t, r - l, b - t);
    SelectInBand(band);
    if (m_track.mode != Track::Band)
        return;
    m_band->setGeometry(band);
    m_band->show();
}

// Compares each listed row with the band and the remembered selection. Rows not remembered are
// selected while the band meets them and deselected when it leaves. With Ctrl, remembered rows are
// deselected inside the band and selected again when it moves off.
void CMultiTree::SelectInBand(const QRect& band) {
    const bool ctrl = m_track.keyFlags & MK_CONTROL;
    const bool shift = m_track.keyFlags & MK_SHIFT;
    for (HTREEITEM it : visibleItems(this)) {
        const bool meets = GetItemRect(it, false).intersects(band);
        const bool selected = IsSelected(it);
        const bool remembered = m_track.remembered.contains(it);
        if (meets) {
            if (!selected && !remembered) {
                ChangeItemState(it, TVIS_SELECTED, TVIS_SELECTED);
            } else if (remembered) {
                if (ctrl && selected)
                    ChangeItemState(it, 0, TVIS_SELECTED);
                // With Shift a remembered row that was met once is forgotten and from then on
                // behaves like any other, so it is deselected when the band shrinks away from it.
                if (shift)
                    m_track.remembered.removeAll(it);
            }
        } else if (remembered) {
            if (!selected)
                ChangeItemState(it, TVIS_SELECTED, TVIS_SELECTED);
        } else if (selected) {
            ChangeItemState(it, 0, TVIS_SELECTED);
        }
    }
    viewport()->update();
}

void CMultiTree::EndBand() {
    m_bandTimer.stop();
    m_band->hide();
    const bool left = m_track.left;
    const bool banded = m_track.banding;
    const unsigned kf = m_track.keyFlags;
    m_track.mode = Track::None;
    m_track.remembered.clear();
    // A plain click on empty space, with no band drawn, clears the selection.
    if (!banded && !(kf & (MK_SHIFT | MK_CONTROL)))
        SetAllSelected(false);
    Notify(left ? NM_CLICK : NM_RCLICK, nullptr, true);
}

// A band ends as on release, keeping what it selected and sending its click; a tracked click or
// native press is dropped without a notice.
void CMultiTree::CancelTracking() {
    switch (m_track.mode) {
    case Track::Band: EndBand(); break;
    case Track::Click:
    case Track::Native: m_track.mode = Track::None; break;
    case Track::None: break;
    }
}

// The press as single selection handles it; multiple selection also sends expand buttons and check
// boxes here.
void CMultiTree::NativeButtonDown(bool left, const QPoint& pt) {
    unsigned ht = 0;
    HTREEITEM item = HitTest(pt, &ht);
    if (item && (ht & TVHT_ONITEMBUTTON)) {
        if (left)
            NativeExpand(item, TVE_TOGGLE);
        // No tracking starts, so the release that follows does nothing.
        return;
    }
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    if (left && item && (ht & TVHT_ONITEMSTATEICON) && (m_style & TVS_CHECKBOXES)) {
        // The check box changes on the press and its click is sent at once; without tracking, the
        // release adds no second one.
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        Notify(NM_CLICK, nullptr, true);
        return;
    }
    m_track = Tracking{};
    m_track.mode = Track::Native;
    m_track.left = left;
    m_track.press = m_track.last = pt;
    // The item is only noted. The caret moves on release, unless the pointer drags first or the
    // NM_CLICK handler objects.
    m_track.item = (ht & TVHT_ONITEM) ? item : nullptr;
}

void CMultiTree::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    m_track.last = pt;
    switch (m_track.mode) {
    case Track::Click:
        if (IsBeyondDrag(pt))
            EndClick(true);
        break;
    case Track::Native:
        if (IsBeyondDrag(pt)) {
            // Ending the mode here also keeps the coming release from selecting the dragged item.
            m_track.mode = Track::None;
            if (m_track.item && !(m_style & TVS_DISABLEDRAGDROP))
                Notify(m_track.left ? TVN_BEGINDRAG : TVN_BEGINRDRAG, m_track.item, true, m_track.press);
        }
        break;
    case Track::Band: BandPoint(pt); break;
    case Track::None:
        // Moves with a button held stay away from the base class, which has drag selection of its
        // own.
        if (e->buttons() == Qt::NoButton)
            QTreeWidget::mouseMoveEvent(e);
        break;
    }
}

void CMultiTree::mouseReleaseEvent(QMouseEvent*) {
    switch (m_track.mode) {
    case Track::Click: EndClick(false); break;
    case Track::Band: EndBand(); break;
    case Track::Native: {
        m_track.mode = Track::None;
        const bool left = m_track.left;
        const long r = Notify(left ? NM_CLICK : NM_RCLICK, nullptr, true);
        // A nonzero answer to NM_CLICK leaves the caret where it is. The item is read from m_track
        // after the notice, so it is null if the handler removed it.
        if (left && !r && m_track.item)
            SelectItem(m_track.item, TVC_BYMOUSE);
        break;
    }
    case Track::None: break;
    }
}

// Qt sends this event in place of the second press, so the expand button is handled here as well;
// otherwise every other one of a series of quick clicks would be lost.
void CMultiTree::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton)
        return;
    if (m_track.mode != Track::None)
        return;
    const bool left = e->button() == Qt::LeftButton;
    unsigned ht = 0;
    HTREEITEM item = HitTest(e->position().toPoint(), &ht);
    if (left && item && (ht & TVHT_ONITEMBUTTON)) {
        NativeExpand(item, TVE_TOGGLE);
        return;
    }
    // A nonzero answer keeps the item from toggling. Otherwise only a left double click on the
    // label or icon toggles it.
    const long r = Notify(left ? NM_DBLCLK : NM_RDBLCLK, nullptr, true);
    if (left && !r && item && (ht & (TVHT_ONITEMLABEL | TVHT_ONITEMICON)))
        NativeExpand(item, TVE_TOGGLE);
}

void CMultiTree::timerEvent(QTimerEvent* e) {
    // The base class runs timers of its own through this event.
    if (e->timerId() != m_bandTimer.timerId()) {
        QTreeWidget::timerEvent(e);
        return;
    }
    // Outside the client area a tick scrolls on as a move to the pointer.
    if (m_track.mode == Track::Band && !viewport()->rect().contains(m_track.last))
        BandPoint(m_track.last);
}

void CMultiTree::hideEvent(QHideEvent* e) {
    // A hidden tree may never get the release, so tracking must end here; losing the active window
    // is handled the same way below.
    CancelTracking();
    QTreeWidget::hideEvent(e);
}

void CMultiTree::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange && !isActiveWindow())
        CancelTracking();
    QTreeWidget::changeEvent(e);
}

// ---- keyboard -----------------------------------------------------------

void CMultiTree::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    // Escape gives up the band together with everything selected.
    if (m_track.mode == Track::Band && key == Qt::Key_Escape) {
        SetAllSelected(false);
        EndBand();
        return;
    }
    if (m_multiSelect && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        const bool shift = e->modifiers() & Qt::ShiftModifier;
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        const HTREEITEM old = m_caret;
        // An extending key starts from the caret as it was before the key. The anchor then stays,
        // so repeated Shift and arrow presses grow or shrink the same span.
        if (!m_anchor)
            m_anchor = old;
        if (!shift && !ctrl) {
            m_anchor = nullptr;
            SetAllSelected(false);
        }
        // With Ctrl this only scrolls; without it the caret moves and the old one is deselected,
        // which SelectSpan puts right below for Shift.
        NativeKeyDown(e);
        if (!shift && !ctrl)
            return;
        HTREEITEM target = nullptr;
        // The target is counted from the old caret, as the native step may or may not have moved
        // it. With the anchor at row 2 and the caret at 4, Shift and Down give target 5 and the
        // span 2 to 5.
        if (old && Walks(old))
            target = key == Qt::Key_Up ? GetPrevVisibleItem(old) : GetNextVisibleItem(old);
        // At the first or last row there is no neighbour, so the old caret stays the target.
        if (!target)
            target = (old && Walks(old)) ? old : m_caret;
        if (!target)
            return;
        if (shift)
            SelectSpan(m_anchor ? m_anchor : target, target, true);
        else
            ChangeItemState(target, TVIS_FOCUSED, TVIS_FOCUSED);
        return;
    }
    NativeKeyDown(e);
}

void CMultiTree::NativeKeyDown(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    HTREEITEM target = nullptr;
    switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (ctrl) {
            // Ctrl with an arrow scrolls and leaves the caret.
            verticalScrollBar()->triggerAction(e->key() == Qt::Key_Up ? QAbstractSlider::SliderSingleStepSub
                                                                      : QAbstractSlider::SliderSingleStepAdd);
            return;
        }
        // Without a caret on a shown row, an arrow key starts at the first item.
        if (!m_caret || !Walks(m_caret))
            target = GetRootItem();
        else
            target = e->key() == Qt::Key_Up ? GetPrevVisibleItem(m_caret) : GetNextVisibleItem(m_caret);
        break;
    case Qt::Key_Home: target = GetRootItem(); break;
    case Qt::Key_End: {
        const auto items = visibleItems(this);
        target = items.empty() ? nullptr : items.back();
        break;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (!m_caret) {
            target = GetRootItem();
        } else {
            // moveCursor counts a page from Qt's current index, so that must match the caret
            // first.
            SyncCurrent();
            target = itemFromIndex(moveCursor(e->key() == Qt::Key_PageUp ? MovePageUp : MovePageDown, Qt::NoModifier));
        }
        break;
    case Qt::Key_Left:
        if (!m_caret)
            return;
        // Left closes an open item first; on a closed or childless one it goes to the parent, and
        // at the top level it does nothing.
        if (m_caret->isExpanded() && m_caret->childCount())
            NativeExpand(m_caret, TVE_COLLAPSE);
        else
            target = m_caret->parent();
        break;
    case Qt::Key_Right:
        if (!m_caret || !hasExpandButton(m_caret))
            return;
        // Right opens a closed item first and goes to its first child on the next press.
        if (!m_caret->isExpanded())
            NativeExpand(m_caret, TVE_EXPAND);
        else
            target = m_caret->child(0);
        break;
    // Both keys open just the caret's item. They do not reach the base class, which would open the
    // whole branch for the asterisk without asking the parent.
    case Qt::Key_Plus:
    case Qt::Key_Asterisk:
        if (m_caret)
            NativeExpand(m_caret, TVE_EXPAND);
        return;
    case Qt::Key_Minus:
        if (m_caret)
            NativeExpand(m_caret, TVE_COLLAPSE);
        return;
    default: QTreeWidget::keyPressEvent(e); return;
    }
    // Target is null at either end of the tree or when the key only expanded or collapsed; the
    // caret then stays.
    if (target)
        SelectItem(target, TVC_BYKEYBOARD);
}

// The base class does the matching and moves Qt's current item. That result is taken as a wish:
// the current item goes back to the caret, and SelectItem asks the parent before really moving.
void CMultiTree::keyboardSearch(const QString& search) {
    QTreeWidget::keyboardSearch(search);
    HTREEITEM target = currentItem();
    SyncCurrent();
    if (target && target != m_caret)
        SelectItem(target, TVC_BYKEYBOARD);
}

// ---- focus and painting -------------------------------------------------

void CMultiTree::focusInEvent(QFocusEvent* e) {
    QTreeWidget::focusInEvent(e);
    // On gaining focus the base class picks a current item if there is none; this undoes it, so
    // that no item looks like the caret without being it.
    SyncCurrent();
    if (m_multiSelect)
        viewport()->update();
}

void CMultiTree::focusOutEvent(QFocusEvent* e) {
    QTreeWidget::focusOutEvent(e);
    // The focus colour concerns every selected row, not just the current one, so the whole
    // viewport is repainted.
    if (m_multiSelect)
        viewport()->update();
}

void CMultiTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Selected rows show the focus colour only while the tree has the focus.
    QStyleOptionViewItem opt(option);
    if (!hasFocus())
        opt.state &= ~QStyle::State_Active;
    QTreeWidget::drawRow(painter, opt, index);
}

// Qt asks here which selection change a click, key or search should make. SetItemState selects
// through the item itself and is not affected.
QItemSelectionModel::SelectionFlags CMultiTree::selectionCommand(const QModelIndex&, const QEvent*) const {
    // Qt never changes the selection by itself; it only shows ours.
    return QItemSelectionModel::NoUpdate;
}
