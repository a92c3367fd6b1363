#pragma once
// The multi-select tree: a tree control on which the operator selects several
// items at once with the mouse (click, Ctrl-click, Shift-click, rubber band)
// and the keyboard, while the tree's single caret item stays the focus.
//
// The selection is held in the items' own state bits (TVIS_SELECTED) and the
// caret is ours; Qt's selection and current index only show them. The tree
// tells its parent about selection changes, clicks, drags and expansions
// with tree-view notification records; a parent may refuse a selection
// change or an expansion by answering nonzero.
#include <QBasicTimer>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QTreeWidget>
#include <functional>

class QRubberBand;
class CMultiTree;

namespace vx {

using HTREEITEM = QTreeWidgetItem*;

// Item state bits.
inline constexpr unsigned TVIS_FOCUSED = 0x0001;
inline constexpr unsigned TVIS_SELECTED = 0x0002;
inline constexpr unsigned TVIS_CUT = 0x0004;
inline constexpr unsigned TVIS_DROPHILITED = 0x0008;
inline constexpr unsigned TVIS_BOLD = 0x0010;
inline constexpr unsigned TVIS_EXPANDED = 0x0020;

// Parts of an item record that are valid.
inline constexpr unsigned TVIF_TEXT = 0x0001;
inline constexpr unsigned TVIF_IMAGE = 0x0002;
inline constexpr unsigned TVIF_PARAM = 0x0004;
inline constexpr unsigned TVIF_STATE = 0x0008;
inline constexpr unsigned TVIF_HANDLE = 0x0010;

// Notification codes.
inline constexpr int NM_CLICK = -2;
inline constexpr int NM_DBLCLK = -3;
inline constexpr int NM_RCLICK = -5;
inline constexpr int NM_RDBLCLK = -6;
inline constexpr int TVN_SELCHANGING = -450;
inline constexpr int TVN_SELCHANGED = -451;
inline constexpr int TVN_ITEMEXPANDING = -454;
inline constexpr int TVN_ITEMEXPANDED = -455;
inline constexpr int TVN_BEGINDRAG = -456;
inline constexpr int TVN_BEGINRDRAG = -457;

// Causes of a caret move, and expand actions.
inline constexpr unsigned TVC_UNKNOWN = 0;
inline constexpr unsigned TVC_BYMOUSE = 1;
inline constexpr unsigned TVC_BYKEYBOARD = 2;
inline constexpr unsigned TVE_COLLAPSE = 0x0001;
inline constexpr unsigned TVE_EXPAND = 0x0002;
inline constexpr unsigned TVE_TOGGLE = 0x0003;
inline constexpr unsigned TVE_COLLAPSERESET = 0x8000;

// Tree styles that change behaviour here.
inline constexpr unsigned TVS_DISABLEDRAGDROP = 0x0010;
inline constexpr unsigned TVS_CHECKBOXES = 0x0100;

// Hit-test results.
inline constexpr unsigned TVHT_NOWHERE = 0x0001;
inline constexpr unsigned TVHT_ONITEMICON = 0x0002;
inline constexpr unsigned TVHT_ONITEMLABEL = 0x0004;
inline constexpr unsigned TVHT_ONITEMINDENT = 0x0008;
inline constexpr unsigned TVHT_ONITEMBUTTON = 0x0010;
inline constexpr unsigned TVHT_ONITEMRIGHT = 0x0020;
inline constexpr unsigned TVHT_ONITEMSTATEICON = 0x0040;
inline constexpr unsigned TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
inline constexpr unsigned TVHT_ABOVE = 0x0100;
inline constexpr unsigned TVHT_BELOW = 0x0200;
inline constexpr unsigned TVHT_TORIGHT = 0x0400;
inline constexpr unsigned TVHT_TOLEFT = 0x0800;

// Key flags of a button press.
inline constexpr unsigned MK_LBUTTON = 0x0001;
inline constexpr unsigned MK_RBUTTON = 0x0002;
inline constexpr unsigned MK_SHIFT = 0x0004;
inline constexpr unsigned MK_CONTROL = 0x0008;

struct TVITEM {
    unsigned mask = 0;
    HTREEITEM hItem = nullptr;
    unsigned state = 0;
    unsigned stateMask = 0;
    qintptr lParam = 0;
};

struct NMHDR {
    CMultiTree* hwndFrom = nullptr;
    int idFrom = 0;
    int code = 0;
};

struct NMTREEVIEW {
    NMHDR hdr;
    unsigned action = 0;
    TVITEM itemOld;
    TVITEM itemNew;
    QPoint ptDrag;
};

} // namespace vx

class CMultiTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit CMultiTree(QWidget* parent = nullptr);
    ~CMultiTree() override;

    // The parent's side of the notifications: the answer of TVN_SELCHANGING
    // and TVN_ITEMEXPANDING refuses the change when nonzero.
    using NotifyHandler = std::function<long(const vx::NMTREEVIEW&)>;
    void SetNotifyHandler(NotifyHandler handler) { m_notify = std::move(handler); }
    // The dialog control identifier carried in every notification (by
    // default the object name read as a number).
    void SetDlgCtrlID(int id) { m_ctrlId = id; }
    int GetDlgCtrlID() const;

    // Multi-selection.
    int SetMultiSelect(int on);
    vx::HTREEITEM GetFirstSelectedItem() const;
    vx::HTREEITEM GetNextSelectedItem(vx::HTREEITEM item) const;
    int GetSelectedCount() const;
    void CollectSelected(QList<vx::HTREEITEM>& list) const;
    bool FocusItem(vx::HTREEITEM item);
    unsigned QueryItemState(vx::HTREEITEM item, unsigned mask) const;
    int ChangeItemState(vx::HTREEITEM item, unsigned state, unsigned mask);
    void SetAllSelected(bool select);
    void SetAllSelectedExcept(bool select, vx::HTREEITEM except);
    void SelectSpan(vx::HTREEITEM first, vx::HTREEITEM last, bool deselectOthers);
    bool SelectChildItems(vx::HTREEITEM parent, bool select, bool recurse);

    // The tree itself. Items are walked in display order over expanded
    // branches only.
    vx::HTREEITEM GetRootItem() const;
    vx::HTREEITEM GetChildItem(vx::HTREEITEM item) const;
    vx::HTREEITEM GetNextSiblingItem(vx::HTREEITEM item) const;
    vx::HTREEITEM GetParentItem(vx::HTREEITEM item) const;
    vx::HTREEITEM GetNextVisibleItem(vx::HTREEITEM item) const;
    vx::HTREEITEM GetPrevVisibleItem(vx::HTREEITEM item) const;
    vx::HTREEITEM GetSelectedItem() const { return m_caret; } // the caret
    // Moves the caret (none with null): the old caret loses its selected
    // bit, the new one gains it; the parent may refuse. False when refused.
    bool SelectItem(vx::HTREEITEM item, unsigned cause = vx::TVC_UNKNOWN);
    unsigned GetItemState(vx::HTREEITEM item, unsigned mask) const;
    bool SetItemState(vx::HTREEITEM item, unsigned state, unsigned mask);
    qintptr GetItemData(vx::HTREEITEM item) const;
    bool SetItemData(vx::HTREEITEM item, qintptr data);
    // Expands or collapses without asking the parent.
    bool Expand(vx::HTREEITEM item, unsigned code);
    vx::HTREEITEM HitTest(const QPoint& pt, unsigned* flags) const;
    QRect GetItemRect(vx::HTREEITEM item, bool textOnly) const;
    unsigned GetTreeStyle() const { return m_style; }
    void SetTreeStyle(unsigned style) { m_style = style; }

protected:
    long NotifyParent(vx::NMTREEVIEW& nm);
    // Notifications reach the control itself first; true keeps one from the
    // parent, with result as the answer. Subclasses call the base for the
    // codes they do not take.
    virtual bool ReflectNotify(vx::NMTREEVIEW& nm, long& result);

    void HandleButtonDown(bool left, unsigned keyFlags, const QPoint& pt);
    void SelectOnPress(vx::HTREEITEM item, bool left, unsigned keyFlags);
    void TrackClick(vx::HTREEITEM item, bool left, unsigned keyFlags, const QPoint& pt);
    void TrackBand(bool left, unsigned keyFlags, const QPoint& pt);
    void SelectInBand(const QRect& band);

    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

public:
    void selectAll() override {}
    void keyboardSearch(const QString& search) override;

private:
    enum class Track { None, Click, Band, Native };

    bool IsSelected(vx::HTREEITEM item) const { return GetItemState(item, vx::TVIS_SELECTED) != 0; }
    bool Walks(vx::HTREEITEM item) const;
    long Notify(int code, vx::HTREEITEM item, bool asNew, const QPoint& ptDrag = {});
    long NotifyExpand(int code, vx::HTREEITEM item, unsigned action);
    bool NativeExpand(vx::HTREEITEM item, unsigned code);
    void NativeButtonDown(bool left, const QPoint& pt);
    void NativeKeyDown(QKeyEvent* e);
    void OnItemCollapsing(vx::HTREEITEM item);
    void BandPoint(const QPoint& pt);
    void EndClick(bool asDrag);
    void EndBand();
    void CancelTracking();
    void SyncCurrent();
    void ForgetItems(const QModelIndex& parent, int first, int last);
    int ScrollRowHeight() const;
    QPoint ScrollOffset() const;
    bool IsBeyondDrag(const QPoint& pt) const;
    bool IsDescendant(vx::HTREEITEM item, vx::HTREEITEM ancestor) const;

    int m_multiSelect = 1;
    vx::HTREEITEM m_anchor = nullptr;
    vx::HTREEITEM m_caret = nullptr;
    unsigned m_style = 0;
    int m_ctrlId = -1;
    NotifyHandler m_notify;
    unsigned m_removals = 0; // counts item removals, to tell a held item is gone

    struct Tracking {
        Track mode = Track::None;
        bool left = true;
        unsigned keyFlags = 0;
        QPoint press;          // client point of the press
        QPoint pressScrolled;  // the same in scrolled coordinates
        QPoint last;           // last pointer position seen
        vx::HTREEITEM item = nullptr;
        bool banding = false;  // the pointer left the drag distance
        QList<vx::HTREEITEM> remembered;
    } m_track;
    QBasicTimer m_bandTimer;
    QRubberBand* m_band = nullptr;
};
