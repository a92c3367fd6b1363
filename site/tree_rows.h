#pragma once
// The rows of a tree widget as the site-tree items see them: rows are named
// by handles, inserted at the front, at the end or after a row, given a text
// and a picture, and deleted with their branch.
//
// Items are changed from the UI thread and from the socket-engine thread, so
// every operation may be called from any thread. The widget itself is only
// touched on the UI thread: the operations are queued and run there in call
// order; called on the UI thread they run before the call returns. A handle
// is valid from the InsertRow call on, so later calls on it keep their order
// even while the row does not exist yet. Operations on a deleted or unknown
// row do nothing.
#include <QIcon>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QTreeWidget;
class QTreeWidgetItem;
class VXItemCommon;

using TreeRow = std::uint32_t;

class TreeRows {
public:
    // Special handles. kRoot is the widget's top level; an item that has no
    // row of its own yet holds it too. 0 is "never gets a row".
    static constexpr TreeRow kRoot = 0xFFFF0000u;
    static constexpr TreeRow kFirst = 0xFFFF0001u;
    static constexpr TreeRow kLast = 0xFFFF0002u;
    static bool IsRow(TreeRow row) { return row != 0 && row < kRoot; }

    // On the UI thread; the widget must outlive the adapter's use, and the
    // adapter the items attached to it.
    explicit TreeRows(QTreeWidget* tree);
    ~TreeRows();
    TreeRows(const TreeRows&) = delete;
    TreeRows& operator=(const TreeRows&) = delete;

    // Any thread. A new row under parent (kRoot: top level) after the row
    // after (kFirst, kLast or a row under the same parent; another row means
    // the end), with text, picture and the item it shows. 0 when parent is
    // not a row and not kRoot.
    TreeRow InsertRow(TreeRow parent, TreeRow after, std::string_view text, int picture,
                      VXItemCommon* item);
    void SetText(TreeRow row, std::string_view text);
    void SetPicture(TreeRow row, int picture);
    void DeleteRow(TreeRow row);   // with every row below it
    void Redraw();

    // UI thread only.
    QTreeWidget* Widget() const;
    void SetImageList(const QList<QIcon>& pictures);   // picture n = entry n
    void Flush();                                      // runs queued work now
    QTreeWidgetItem* RowItem(TreeRow row) const;
    TreeRow RowOf(const QTreeWidgetItem* row) const;

    // The item a row shows, while it exists (the caller holds the tree lock
    // while it uses it); null otherwise.
    static VXItemCommon* ItemOf(const QTreeWidgetItem* row);
    // The picture number a row shows; -1 for none.
    static int PictureOf(const QTreeWidgetItem* row);

private:
    struct Impl;
    std::shared_ptr<Impl> d_;
};
