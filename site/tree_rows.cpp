/*
 * Lets threads other than the UI thread change the rows of a tree widget by handle. A change
 * becomes a closure in a queue; on the UI thread it is drained at once, elsewhere a drain is
 * posted there, and order is kept either way. Handles are given out before their rows exist, so
 * later calls can already refer to them. SetImageList, Flush and the lookups by row bypass the
 * queue and belong on the UI thread.
 */
#include "site/tree_rows.h"

#include <QPointer>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "controls/multi_tree.h"
#include "platform/text.h"
#include "platform/uithread.h"
#include "site/vx_item_common.h"

namespace {

constexpr int kHandleRole = Qt::UserRole + 0x5101;
constexpr int kPictureRole = Qt::UserRole + 0x5102;
constexpr int kItemRole = Qt::UserRole + 0x5103;

} // namespace

struct TreeRows::Impl {
    // Turns null when the widget is destroyed, but the raw pointers in rows do not; that is why
    // Find tests it first.
    QPointer<QTreeWidget> tree;
    QList<QIcon> icons;
    // Starts at 1 because InsertRow returns 0 for a refused row.
    std::atomic<TreeRow> next{1};
    std::unordered_map<TreeRow, QTreeWidgetItem*> rows;   // UI thread only
    bool draining = false;                                 // UI thread only

    // Guards queue, drainPosted, pendingText and selfQueued.
    std::mutex queueLock;
    std::deque<std::function<void(Impl&)>> queue;
    bool drainPosted = false;
    // The latest text of rows whose change is queued: a row renamed again
    // and again before the UI thread comes to it is changed once.
    std::unordered_map<TreeRow, QString> pendingText;
    std::size_t selfQueued = 0;   // queued by the work a drain runs

    // Weak, as a shared pointer to itself would keep the object alive forever. Posted drains hold
    // a weak one too and do nothing once the owner is gone.
    std::weak_ptr<Impl> self;

    void Enqueue(std::function<void(Impl&)> op) {
        {
            std::lock_guard<std::mutex> g(queueLock);
            queue.push_back(std::move(op));
            if (vx::ui::isUiThread() && draining)
                ++selfQueued;
            if (!vx::ui::isUiThread()) {
                // One posted drain serves all work queued before it starts.
                if (drainPosted)
                    return;
                drainPosted = true;
            }
        }
        if (vx::ui::isUiThread()) {
            Drain();
            return;
        }
        PostDrain();
    }

    void PostDrain() {
        std::weak_ptr<Impl> weak = self;
        vx::ui::post([weak] {
            if (auto s = weak.lock()) {
                {
                    std::lock_guard<std::mutex> g(s->queueLock);
                    // Cleared before draining, so work queued from here on by another thread posts
                    // a new drain instead of relying on one already running.
                    s->drainPosted = false;
                }
                s->Drain();
            }
        });
    }

    // Runs queued work in order. Work queued by the work itself (a widget
    // signal that reaches the items) runs after it, in the same loop. A loop
    // runs at most what was queued when it began and what it queued itself,
    // so work that other threads keep adding never holds the UI thread: the
    // rest follows in a drain of its own, after the events queued meanwhile.
    void Drain() {
        // Reached when running work queues more; the outer loop picks that up.
        if (draining)
            return;
        draining = true;
        std::size_t budget;
        {
            std::lock_guard<std::mutex> g(queueLock);
            // With three entries queued and the first adding one itself, the budget goes 3, 2, 3
            // and four entries run; a fifth from another thread waits for the next drain.
            budget = queue.size();
            selfQueued = 0;
        }
        bool more = false;
        for (;;) {
            std::function<void(Impl&)> op;
            {
                std::lock_guard<std::mutex> g(queueLock);
                if (queue.empty())
                    break;
                if (budget == 0) {
                    // Posts only if no drain is pending. The flag is set under the same lock, so
                    // no other thread posts a second one meanwhile.
                    more = !drainPosted;
                    drainPosted = true;
                    break;
                }
                --budget;
                op = std::move(queue.front());
                queue.pop_front();
            }
            // Runs without queueLock: the work may take that lock itself or queue more, and a
            // std::mutex cannot be locked twice by one thread.
            op(*this);
            std::lock_guard<std::mutex> g(queueLock);
            budget += selfQueued;
            selfQueued = 0;
        }
        draining = false;
        if (more)
            PostDrain();
    }

    // Nothing once the widget is gone: its rows went with it.
    QTreeWidgetItem* Find(TreeRow row) const {
        if (!tree)
            return nullptr;
        auto it = rows.find(row);
        return it == rows.end() ? nullptr : it->second;
    }

    QIcon IconFor(int picture) const {
        return picture >= 0 && picture < icons.size() ? icons[picture] : QIcon();
    }

    void Insert(TreeRow handle, TreeRow parent, TreeRow after, const QString& text, int picture,
                VXItemCommon* item) {
        if (!tree)
            return;
        QTreeWidgetItem* parentItem = parent == kRoot ? tree->invisibleRootItem() : Find(parent);
        if (!parentItem)
            return;
        // Appends unless told otherwise, also when the row to follow is gone or sits under another
        // parent. With children A, B, C and after = A the position is 0 + 1, before B.
        int pos = parentItem->childCount();
        if (after == kFirst) {
            pos = 0;
        } else if (after != kLast) {
            QTreeWidgetItem* a = Find(after);
            // parent() is null for top-level rows, so the invisible root stands in for the
            // comparison.
            if (a && (a->parent() ? a->parent() : tree->invisibleRootItem()) == parentItem)
                pos = parentItem->indexOfChild(a) + 1;
        }
        auto* row = new QTreeWidgetItem;
        row->setText(0, text);
        row->setIcon(0, IconFor(picture));
        row->setData(0, kHandleRole, QVariant::fromValue<quint32>(handle));
        row->setData(0, kPictureRole, picture);
        row->setData(0, kItemRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(item)));
        // Entered in the map before insertion, so code reached through the widget's signals can
        // already find the row.
        rows[handle] = row;
        parentItem->insertChild(pos, row);
        if (auto* multi = qobject_cast<CMultiTree*>(tree.data()))
            multi->SetItemData(row, static_cast<qintptr>(reinterpret_cast<quintptr>(item)));
    }

    // Deleting a row deletes its children with it, so the handles of the whole subtree must leave
    // the map first or they would lead to freed rows.
    void Forget(QTreeWidgetItem* row) {
        rows.erase(row->data(0, kHandleRole).value<quint32>());
        for (int i = 0; i < row->childCount(); ++i)
            Forget(row->child(i));
    }

    void Delete(TreeRow handle) {
        QTreeWidgetItem* row = Find(handle);
        if (!row)
            return;
        Forget(row);
        delete row;
    }
};

TreeRows::TreeRows(QTreeWidget* tree) : d_(std::make_shared<Impl>()) {
    d_->tree = tree;
    d_->self = d_;
}

TreeRows::~TreeRows() = default;

TreeRow TreeRows::InsertRow(TreeRow parent, TreeRow after, std::string_view text, int picture,
                            VXItemCommon* item) {
    if (parent != kRoot && !IsRow(parent))
        return 0;
    const TreeRow handle = d_->next.fetch_add(1);
    // Copied now, since the caller's text may be gone when the closure runs.
    QString shown = vx::text::toQt(text);
    d_->Enqueue([=](Impl& d) { d.Insert(handle, parent, after, shown, picture, item); });
    return handle;
}

void TreeRows::SetText(TreeRow row, std::string_view text) {
    if (!IsRow(row))
        return;
    QString shown = vx::text::toQt(text);
    {
        std::lock_guard<std::mutex> g(d_->queueLock);
        // Three renames to "A", "B" and "C" before the drain queue one change, which shows "C".
        auto [it, fresh] = d_->pendingText.try_emplace(row, shown);
        if (!fresh) {
            it->second = std::move(shown);
            return;   // the queued change shows the latest text
        }
    }
    d_->Enqueue([row](Impl& d) {
        QString latest;
        {
            std::lock_guard<std::mutex> g(d.queueLock);
            auto it = d.pendingText.find(row);
            if (it == d.pendingText.end())
                return;
            latest = std::move(it->second);
            // Removed before the widget changes, so a rename from now on queues a change of its
            // own.
            d.pendingText.erase(it);
        }
        if (QTreeWidgetItem* r = d.Find(row))
            r->setText(0, latest);
    });
}

void TreeRows::SetPicture(TreeRow row, int picture) {
    if (!IsRow(row))
        return;
    d_->Enqueue([row, picture](Impl& d) {
        if (QTreeWidgetItem* r = d.Find(row)) {
            // The number is stored beside the icon so that SetImageList can choose the icon again
            // from a new list.
            r->setData(0, kPictureRole, picture);
            r->setIcon(0, d.IconFor(picture));
        }
    });
}

void TreeRows::DeleteRow(TreeRow row) {
    if (!IsRow(row))
        return;
    d_->Enqueue([row](Impl& d) { d.Delete(row); });
}

void TreeRows::Redraw() {
    d_->Enqueue([](Impl& d) {
        if (d.tree)
            d.tree->viewport()->update();
    });
}

QTreeWidget* TreeRows::Widget() const { return d_->tree.data(); }

void TreeRows::SetImageList(const QList<QIcon>& pictures) {
    d_->icons = pictures;
    if (!d_->tree)
        return;
    for (auto& [handle, row] : d_->rows)
        row->setIcon(0, d_->IconFor(row->data(0, kPictureRole).toInt()));
}

void TreeRows::Flush() { d_->Drain(); }

QTreeWidgetItem* TreeRows::RowItem(TreeRow row) const { return d_->Find(row); }

// A row of another tree can carry the same number, so the handle counts only if the map leads back
// to this very row.
TreeRow TreeRows::RowOf(const QTreeWidgetItem* row) const {
    if (!row)
        return 0;
    const TreeRow handle = row->data(0, kHandleRole).value<quint32>();
    return d_->Find(handle) == row ? handle : 0;
}

// A row can outlast its item while its deletion waits in the queue, hence the check before the
// stored pointer is handed out.
VXItemCommon* TreeRows::ItemOf(const QTreeWidgetItem* row) {
    if (!row)
        return nullptr;
    auto* item = reinterpret_cast<VXItemCommon*>(row->data(0, kItemRole).value<quintptr>());
    return VXItemCommon::IsLiveItem(item) ? item : nullptr;
}

int TreeRows::PictureOf(const QTreeWidgetItem* row) {
    if (!row)
        return -1;
    const QVariant v = row->data(0, kPictureRole);
    return v.isValid() ? v.toInt() : -1;
}
