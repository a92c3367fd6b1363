/*
 * Drives CMultiTree with simulated mouse and key input and compares the selection, the caret and
 * the notifications. Fixture builds a small tree, writes the notifications as short words into log
 * and can refuse changes through veto and refuseExpand. Input is described as a list of Step
 * values, which run carries out one by one. The table kCases gets a fresh Fixture for each row and
 * compares only what the row's own steps caused. The tests after it cover refusal, collapsing, the
 * mode switch and deletion, and the last one covers IsKeyDown.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "controls/key_state.h"
#include "controls/multi_tree.h"

using namespace vx;

namespace {

// The tree of every case, in display order:
//   A, B (expanded: B1, B2), C, D, E
class Fixture {
public:
    // The item data follows the order of creation and not of display: A to E get 1 to 5, B1 gets 6
    // and B2 gets 7. The object name "1002" is what the notifications carry as the number idFrom.
    Fixture() {
        tree.setObjectName("1002");
        tree.resize(300, 300);
        const char* names[] = {"A", "B", "C", "D", "E"};
        qintptr data = 1;
        for (const char* n : names) {
            auto* it = new QTreeWidgetItem(&tree, QStringList{n});
            tree.SetItemData(it, data++);
            items[n] = it;
        }
        for (const char* n : {"B1", "B2"}) {
            auto* it = new QTreeWidgetItem(items["B"], QStringList{n});
            tree.SetItemData(it, data++);
            items[n] = it;
        }
        items["B"]->setExpanded(true);
        // Set only after the items exist and B is open, so building the tree leaves nothing in the
        // log.
        tree.SetNotifyHandler([this](const NMTREEVIEW& nm) { return onNotify(nm); });
        tree.show();
        (void)QTest::qWaitForWindowExposed(&tree);
    }

    // Compares pointers without following them. "-" stands for no item and "?" for one that is not
    // in the map.
    std::string name(HTREEITEM it) const {
        for (auto& [n, p] : items)
            if (p == it)
                return n;
        return it ? "?" : "-";
    }

    // Stands in for the parent window. A result of 1 refuses the change that was announced, 0 lets
    // it go on.
    long onNotify(const NMTREEVIEW& nm) {
        EXPECT_EQ(nm.hdr.hwndFrom, &tree);
        EXPECT_EQ(nm.hdr.idFrom, 1002);
        switch (nm.hdr.code) {
        // Announcements are not logged, so a refused change leaves no trace in the log; only
        // TVN_SELCHANGED writes an entry.
        case TVN_SELCHANGING:
            if (veto && veto(nm))
                return 1;
            break;
        case TVN_SELCHANGED:
            // The tree's own caret moves name both items and their states;
            // the selection changes of the multi-select layer name one item.
            if (nm.itemNew.mask & TVIF_STATE || nm.itemOld.mask & TVIF_STATE)
                log.push_back("caret:" + name(nm.itemNew.hItem));
            else if (nm.itemNew.hItem)
                log.push_back("+" + name(nm.itemNew.hItem));
            else
                log.push_back("-" + name(nm.itemOld.hItem));
            break;
        case NM_CLICK: log.push_back(nm.itemNew.hItem ? "click:" + name(nm.itemNew.hItem) : "click"); break;
        case NM_RCLICK: log.push_back(nm.itemNew.hItem ? "rclick:" + name(nm.itemNew.hItem) : "rclick"); break;
        case TVN_BEGINDRAG: log.push_back("drag:" + name(nm.itemNew.hItem)); break;
        case TVN_BEGINRDRAG: log.push_back("rdrag:" + name(nm.itemNew.hItem)); break;
        case TVN_ITEMEXPANDING:
            log.push_back("expanding:" + name(nm.itemNew.hItem));
            return refuseExpand ? 1 : 0;
        case TVN_ITEMEXPANDED: log.push_back("expanded:" + name(nm.itemNew.hItem)); break;
        default: break;
        }
        return 0;
    }

    // Lists the selected names as the tree itself walks them, from top to bottom, separated by
    // blanks; an empty string means no selection.
    std::string selection() const {
        std::string s;
        for (HTREEITEM it = tree.GetFirstSelectedItem(); it; it = tree.GetNextSelectedItem(it))
            s += (s.empty() ? "" : " ") + name(it);
        return s;
    }
    std::string joinedLog() const {
        std::string s;
        for (auto& e : log)
            s += (s.empty() ? "" : " ") + e;
        return s;
    }

    QWidget* vp() { return tree.viewport(); }
    // The last argument chooses between the whole row (false) and the label alone (true).
    QRect row(const std::string& n) { return tree.GetItemRect(items.at(n), false); }
    QPoint label(const std::string& n) { return tree.GetItemRect(items.at(n), true).center(); }
    // A point in the empty part of a row, right of its label.
    QPoint right(const std::string& n, int dx = 0) { return QPoint(vp()->width() - 10 - dx, row(n).center().y()); }

    CMultiTree tree;
    // The tree owns the items. A test that deletes one must take it out of this map as well.
    std::map<std::string, HTREEITEM> items;
    std::vector<std::string> log;
    // Left empty, it refuses nothing.
    std::function<bool(const NMTREEVIEW&)> veto;
    bool refuseExpand = false;
};

// One input step of a case.
struct Step {
    // Expect is no input: it compares the selection between two other steps.
    enum Op { Click, RClick, Press, Release, Drag, RDrag, Band, BandEsc, Key, Expect } op;
    std::string a, b;                 // items; for Band the rows the band runs through
    Qt::KeyboardModifiers mods = {};
    int key = 0;
};

// The braces follow the order of Step's members: op, a, b, mods, key.
Step click(std::string it, Qt::KeyboardModifiers m = {}) { return {Step::Click, it, {}, m}; }
Step rclick(std::string it, Qt::KeyboardModifiers m = {}) { return {Step::RClick, it, {}, m}; }
Step press(std::string it) { return {Step::Press, it, {}}; }
Step release(std::string it) { return {Step::Release, it, {}}; }
Step drag(std::string it) { return {Step::Drag, it, {}}; }
Step rdrag(std::string it) { return {Step::RDrag, it, {}}; }
// Press right of row `from`, move through the rows separated by '|' in `to`, release.
Step band(std::string from, std::string to, Qt::KeyboardModifiers m = {}) { return {Step::Band, from, to, m}; }
Step bandEsc(std::string from, std::string to) { return {Step::BandEsc, from, to, {}}; }
Step key(int k, Qt::KeyboardModifiers m = {}) { return {Step::Key, {}, {}, m, k}; }
Step expect(std::string sel) { return {Step::Expect, sel, {}}; }

// Mouse input goes to the viewport, which receives it in a Qt item view, while keys go to the tree
// itself.
void run(Fixture& f, const Step& s) {
    QWidget* vp = f.vp();
    switch (s.op) {
    case Step::Click: QTest::mouseClick(vp, Qt::LeftButton, s.mods, f.label(s.a)); break;
    case Step::RClick: QTest::mouseClick(vp, Qt::RightButton, s.mods, f.label(s.a)); break;
    case Step::Press: QTest::mousePress(vp, Qt::LeftButton, s.mods, f.label(s.a)); break;
    case Step::Release: QTest::mouseRelease(vp, Qt::LeftButton, s.mods, f.label(s.a)); break;
    case Step::Drag:
    case Step::RDrag: {
        const auto button = s.op == Step::Drag ? Qt::LeftButton : Qt::RightButton;
        const QPoint p = f.label(s.a);
        // With a distance of 10 the first move goes 5 right and 5 down, the second 11 right of the
        // press point, one more than the distance. The item is taken from the press, so it does
        // not matter where the pointer ends.
        const int d = QApplication::startDragDistance();
        QTest::mousePress(vp, button, s.mods, p);
        QTest::mouseMove(vp, p + QPoint(d / 2, d / 2)); // within the distance: nothing yet
        QTest::mouseMove(vp, p + QPoint(d + 1, 0));
        QTest::mouseRelease(vp, button, s.mods, p + QPoint(d + 1, 0));
        break;
    }
    case Step::Band:
    case Step::BandEsc: {
        // Follows the pointer, so that the release happens where the last move ended, or at the
        // press point when there was no move.
        QPoint at = f.right(s.a);
        QTest::mousePress(vp, Qt::LeftButton, s.mods, at);
        // Each further move lies 5 pixels more to the left than the one before, so the pointer
        // really moves even when it stays in a row.
        int dx = 30;
        // "B1|=B B1|C" moves to row B1, compares the selection with "B B1" and moves on to C. An
        // empty string yields no parts at all, which makes the band a plain click beside the
        // label.
        for (const QString& r : QString::fromStdString(s.b).split('|', Qt::SkipEmptyParts)) {
            if (r.startsWith('=')) {
                EXPECT_EQ(f.selection(), r.mid(1).toStdString()) << "during the band";
                continue;
            }
            at = f.right(r.toStdString(), dx);
            QTest::mouseMove(vp, at);
            dx += 5;
        }
        // Escape is sent while the button is still down; the release follows in both cases.
        if (s.op == Step::BandEsc)
            QTest::keyClick(&f.tree, Qt::Key_Escape);
        QTest::mouseRelease(vp, Qt::LeftButton, s.mods, at);
        break;
    }
    case Step::Key: QTest::keyClick(&f.tree, static_cast<Qt::Key>(s.key), s.mods); break;
    case Step::Expect: EXPECT_EQ(f.selection(), s.a); break;
    }
}

// The selection and the caret are the state after the last step. The notifications are the log
// joined by blanks, so their order counts as well.
struct Case {
    const char* name;
    std::vector<Step> setup; // its notifications are not compared
    std::vector<Step> steps;
    const char* selection;
    const char* caret;
    const char* notifications;
};

const auto Ctrl = Qt::ControlModifier;
const auto Shift = Qt::ShiftModifier;

// In the last column "+X" and "-X" are selection changes and "caret:X" is a move of the caret,
// with "-" for no item. Take the ctrl band, which starts with A and B1 selected. Reaching A it
// covers A, B, B1 and B2 and toggles each, leaving "B B2". Back at B1 it no longer covers A and B,
// which return to their old state: "A B2". At C it covers only B2 and C, so B1 comes back too, and
// the result is "A B1 B2 C".
const std::vector<Case> kCases = {
    {"click selects only the item", {click("A")}, {click("C")}, "C", "C", "-A caret:C click:C"},
    {"press on a selected item keeps the others until release",
     {click("A"), click("C", Ctrl)},
     {press("C"), expect("A C"), release("C")},
     "C", "C", "-A click:C"},
    {"ctrl-click adds", {click("A")}, {click("C", Ctrl)}, "A C", "C", "caret:- caret:C click:C"},
    {"ctrl-click removes and keeps the focus there",
     {click("A"), click("C", Ctrl)},
     {click("A", Ctrl)},
     "C", "A", "caret:- caret:A -A click:A"},
    {"shift-click spans from the caret", {click("B1")}, {click("D", Shift)}, "B1 B2 C D", "D",
     "+B2 +C +D caret:- caret:D click:D"},
    {"shift-click spans from the anchor and drops the rest",
     {click("B1"), click("D", Shift)},
     {click("A", Shift)},
     "A B B1", "A", "+A +B -B2 -C -D caret:A click:A"},
    {"ctrl-shift-click adds the span",
     {click("A"), click("E", Ctrl)},
     {click("C", Ctrl | Shift)},
     "A C D E", "C", "+C +D caret:- caret:C click:C"},
    {"right ctrl-click sets the anchor for a later shift-click",
     {click("A"), rclick("D", Ctrl)},
     {click("B", Shift)},
     "B B1 B2 C D", "B", "-A +B +B1 +B2 +C +D caret:B click:B"},
    {"drag of a selected item keeps the selection", {click("A"), click("C", Ctrl)}, {drag("C")}, "A C", "C",
     "drag:C"},
    {"drag of an unselected item selects it first",
     {click("A"), click("C", Ctrl)},
     {drag("B2")},
     "B2", "B2", "-A -C caret:B2 drag:B2"},
    {"right drag", {click("A")}, {rdrag("D")}, "D", "D", "-A caret:D rdrag:D"},
    {"right click on an unselected item", {click("A"), click("C", Ctrl)}, {rclick("E")}, "E", "E",
     "-A -C caret:E rclick:E"},
    {"right click on a selected item", {click("A"), click("C", Ctrl)}, {rclick("A")}, "A C", "A",
     "caret:- caret:A rclick:A"},
    {"band selects the rows it meets", {click("A")}, {band("B", "B1|=B B1|C")}, "B B1 B2 C", "A",
     "-A +B +B1 +B2 +C click"},
    {"ctrl band toggles remembered rows and restores them when it leaves",
     {click("A"), click("B1", Ctrl)},
     {band("B2", "A|=B B2|B1|=A B2|C", Ctrl)},
     "A B1 B2 C", "B1", "-A +B -B1 +B2 +A -B +B1 +C click"},
    {"shift band drops remembered rows it covers", {click("A")}, {band("B", "A|B1", Shift)}, "B B1", "A",
     "+B -A +B1 click"},
    {"escape during a band deselects everything", {click("A"), click("C", Ctrl)}, {bandEsc("D", "E")}, "",
     "C", "-A -C +D +E -D -E click"},
    {"click in the empty part clears the selection", {click("A"), click("C", Ctrl)}, {band("D", "")}, "",
     "C", "-A -C click"},
    {"down moves a single selection", {click("B")}, {key(Qt::Key_Down)}, "B1", "B1", "-B caret:B1"},
    {"shift-down and shift-up extend and shrink from the anchor",
     {click("B1")},
     {key(Qt::Key_Down, Shift), key(Qt::Key_Down, Shift), expect("B1 B2 C"), key(Qt::Key_Up, Shift)},
     "B1 B2", "B2", "caret:B2 +B1 caret:C +B2 caret:B2"},
    {"ctrl-down moves the focus alone",
     {click("B1"), key(Qt::Key_Down, Shift)},
     {key(Qt::Key_Down, Ctrl)},
     "B1 B2", "C", "caret:- caret:C -C"},
};

// The parameter is an index into kCases, so a new row in the table becomes a test without further
// code.
class MultiTreeCases : public ::testing::TestWithParam<size_t> {};

TEST_P(MultiTreeCases, SelectionAndNotifications) {
    const Case& c = kCases[GetParam()];
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const Step& s : c.setup)
        run(f, s);
    // Drops what the setup caused, but keeps the selection, caret and anchor it left behind.
    f.log.clear();
    for (const Step& s : c.steps)
        run(f, s);
    EXPECT_EQ(f.selection(), c.selection);
    EXPECT_EQ(f.name(f.tree.GetSelectedItem()), c.caret);
    EXPECT_EQ(f.joinedLog(), c.notifications);
    // The expected number is the count of blanks plus one, or 0 for an empty string: "A C D" has
    // two blanks and so three items.
    EXPECT_EQ(f.tree.GetSelectedCount(), static_cast<int>(std::count(c.selection, c.selection + strlen(c.selection), ' ') +
                                                           (*c.selection ? 1 : 0)));
}

INSTANTIATE_TEST_SUITE_P(Inputs, MultiTreeCases, ::testing::Range<size_t>(0, kCases.size()),
                         [](const auto& info) {
                             // gtest allows only letters, digits and underscores in these names,
                             // so "ctrl-click adds" becomes "ctrl_click_adds". The names must
                             // still differ after that, or gtest rejects them.
                             std::string n = kCases[info.param].name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(MultiTree, NotificationRecordsCarryItemDataAndPressPoint) {
    Fixture f;
    std::vector<NMTREEVIEW> seen;
    // Keeps whole copies of the records, because the fixture's log reduces them to words. The 0L
    // refuses nothing.
    f.tree.SetNotifyHandler([&](const NMTREEVIEW& nm) {
        seen.push_back(nm);
        return 0L;
    });
    run(f, drag("C"));
    auto begin = std::find_if(seen.begin(), seen.end(), [](auto& nm) { return nm.hdr.code == TVN_BEGINDRAG; });
    ASSERT_NE(begin, seen.end());
    EXPECT_EQ(begin->itemNew.hItem, f.items["C"]);
    EXPECT_EQ(begin->itemNew.mask, TVIF_HANDLE | TVIF_PARAM);
    // C was the third item to get its data.
    EXPECT_EQ(begin->itemNew.lParam, 3);
    // The record names the point of the press and not the later point at which the drag was
    // recognised.
    EXPECT_EQ(begin->ptDrag, f.label("C"));
    EXPECT_EQ(begin->itemOld.hItem, nullptr);

    // With this style the same movement must start no drag and must not count as a click either,
    // yet the press still selects A.
    f.tree.SetTreeStyle(TVS_DISABLEDRAGDROP);
    seen.clear();
    run(f, drag("A"));
    for (auto& nm : seen)
        EXPECT_TRUE(nm.hdr.code != TVN_BEGINDRAG && nm.hdr.code != NM_CLICK) << nm.hdr.code;
    EXPECT_EQ(f.selection(), "A");
}

// Each input runs on a new tree with A and C selected and the caret on C. With all changes
// refused, both must be the same afterwards, whatever the input tried.
TEST(MultiTree, RefusedChangesLeaveTheSelectionAsItWas) {
    const std::vector<std::vector<Step>> inputs = {
        {click("E")},          {click("A", Ctrl)},      {click("D", Shift)},  {rclick("E")},
        {drag("B2")},          {band("B", "D")},        {band("D", "")},      {key(Qt::Key_Down)},
        {key(Qt::Key_Up, Shift)}, {key(Qt::Key_Down, Ctrl)}, {bandEsc("D", "E")},
    };
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        Fixture f;
        run(f, click("A"));
        run(f, click("C", Ctrl));
        // Set only now, because the two clicks above need their changes to go through.
        f.veto = [](const NMTREEVIEW&) { return true; };
        f.log.clear();
        for (const Step& s : inputs[i])
            run(f, s);
        EXPECT_EQ(f.selection(), "A C");
        EXPECT_EQ(f.name(f.tree.GetSelectedItem()), "C");
        // rfind with position 0 asks whether the entry begins with the word. Clicks and drags may
        // still be reported; an entry for a selection or caret change fails here.
        for (auto& e : f.log)
            EXPECT_TRUE(e.rfind("click", 0) == 0 || e.rfind("rclick", 0) == 0 || e.rfind("drag", 0) == 0) << e;
    }

    // A parent that guards one item: the others change around it.
    Fixture f;
    run(f, click("A"));
    run(f, click("C", Ctrl));
    // Refuses only what names A. C can still be dropped, and the caret can move from C to E, as
    // that change does not mention A.
    f.veto = [&](const NMTREEVIEW& nm) { return nm.itemOld.hItem == f.items["A"] || nm.itemNew.hItem == f.items["A"]; };
    f.log.clear();
    run(f, click("E"));
    EXPECT_EQ(f.selection(), "A E");
    EXPECT_EQ(f.joinedLog(), "-C caret:E click:E");
}

TEST(MultiTree, CollapseDeselectsHiddenDescendants) {
    auto buttonOf = [](Fixture& f, const char* n) {
        // The item's rectangle starts right of its indentation, so the expand button lies half an
        // indentation to the left of it. The hit test makes sure of this, as a click that missed
        // the button would test something else.
        const QRect r = f.tree.visualRect(f.tree.indexFromItem(f.items[n]));
        const QPoint p(r.left() - f.tree.indentation() / 2, r.center().y());
        unsigned ht = 0;
        EXPECT_EQ(f.tree.HitTest(p, &ht), f.items[n]);
        EXPECT_EQ(ht, TVHT_ONITEMBUTTON);
        return p;
    };
    {
        // The caret inside, the collapsed item not selected: the caret goes too.
        Fixture f;
        run(f, click("D"));
        run(f, click("B1", Ctrl));
        run(f, click("B2", Ctrl));
        f.log.clear();
        QTest::mouseClick(f.vp(), Qt::LeftButton, {}, buttonOf(f, "B"));
        EXPECT_FALSE(f.items["B"]->isExpanded());
        EXPECT_EQ(f.selection(), "D");
        // The caret was on B2, which is now hidden. As B is not selected, the caret does not move
        // up to it but goes away.
        EXPECT_EQ(f.tree.GetSelectedItem(), nullptr);
        // The hidden items are dropped and the caret is cleared before the parent hears of the
        // collapse.
        EXPECT_EQ(f.joinedLog(), "-B1 -B2 caret:- expanding:B expanded:B");
        // The state bit itself is cleared, not just left out when the selection is listed.
        EXPECT_EQ(f.tree.GetItemState(f.items["B1"], TVIS_SELECTED), 0u);
    }
    {
        // The collapsed item selected: the caret moves onto it.
        Fixture f;
        run(f, click("B"));
        run(f, click("B1", Ctrl));
        f.log.clear();
        QTest::mouseClick(f.vp(), Qt::LeftButton, {}, buttonOf(f, "B"));
        EXPECT_EQ(f.selection(), "B");
        EXPECT_EQ(f.name(f.tree.GetSelectedItem()), "B");
        // Here the caret moves between the two collapse notices, unlike in the block above, where
        // it goes away before the first.
        EXPECT_EQ(f.joinedLog(), "-B1 expanding:B caret:B expanded:B");
        // Expanding again asks the parent, which may refuse.
        f.refuseExpand = true;
        // refuseExpand makes onNotify answer 1 to TVN_ITEMEXPANDING, so B stays closed.
        QTest::mouseClick(f.vp(), Qt::LeftButton, {}, buttonOf(f, "B"));
        EXPECT_FALSE(f.items["B"]->isExpanded());
    }
    {
        // Selections inside collapsed branches are never reported.
        Fixture f;
        // B2 is selected and its branch closed by direct calls instead of input, so no click takes
        // part in dropping it.
        f.tree.SetItemState(f.items["B2"], TVIS_SELECTED, TVIS_SELECTED);
        f.tree.SetItemState(f.items["E"], TVIS_SELECTED, TVIS_SELECTED);
        f.tree.Expand(f.items["B"], TVE_COLLAPSE);
        EXPECT_EQ(f.selection(), "E");
        EXPECT_EQ(f.tree.GetSelectedCount(), 1);
        QList<HTREEITEM> all;
        f.tree.CollectSelected(all);
        EXPECT_EQ(all, QList<HTREEITEM>{f.items["E"]});
        // None of these calls from code sends a notification.
        EXPECT_TRUE(f.log.empty());
    }
}

TEST(MultiTree, MultiSelectOffKeepsOnlyTheCaret) {
    {
        Fixture f;
        run(f, click("A"));
        run(f, click("C", Ctrl));
        f.log.clear();
        // Returns the previous mode. The switch drops A without notifying and keeps C, which has
        // the caret.
        EXPECT_EQ(f.tree.SetMultiSelect(0), 1);
        EXPECT_EQ(f.selection(), "C");
        EXPECT_TRUE(f.log.empty());
        // The plain tree: a click moves the caret, Ctrl or not.
        run(f, click("D", Ctrl));
        EXPECT_EQ(f.selection(), "D");
        // Without multi-select the click is reported before the caret moves; the cases above have
        // it the other way round.
        EXPECT_EQ(f.joinedLog(), "click caret:D");
        EXPECT_EQ(f.tree.SetMultiSelect(1), 0);
    }
    {
        Fixture f;
        run(f, click("A"));
        run(f, click("C", Ctrl));
        run(f, click("E", Ctrl));
        // The second Ctrl-click takes E out of the selection but leaves the caret on it.
        run(f, click("E", Ctrl)); // the caret E, not selected
        EXPECT_EQ(f.selection(), "A C");
        f.tree.SetMultiSelect(0);
        // Only the item with the caret could stay selected, and E is not, so nothing is left; the
        // caret itself stays.
        EXPECT_EQ(f.selection(), "");
        EXPECT_EQ(f.name(f.tree.GetSelectedItem()), "E");
    }
}

TEST(MultiTree, FocusBitIsTheCaret) {
    Fixture f;
    run(f, click("A"));
    // QueryItemState answers only for the bits it is asked about, so both can be compared at once.
    EXPECT_EQ(f.tree.QueryItemState(f.items["A"], TVIS_FOCUSED | TVIS_SELECTED), TVIS_FOCUSED | TVIS_SELECTED);
    EXPECT_EQ(f.tree.QueryItemState(f.items["C"], TVIS_FOCUSED | TVIS_SELECTED), 0u);
    // Taking the focus away keeps a selected item selected.
    EXPECT_EQ(f.tree.ChangeItemState(f.items["A"], 0, TVIS_FOCUSED), 1);
    // The call above gave 0 as the new state and only the focus bit as the mask, so the selected
    // bit was left alone.
    EXPECT_EQ(f.tree.GetSelectedItem(), nullptr);
    EXPECT_EQ(f.selection(), "A");
    // Qt shows what the tree holds.
    EXPECT_TRUE(f.items["A"]->isSelected());
    EXPECT_FALSE(f.items["C"]->isSelected());
}

TEST(MultiTree, DeletedItemsAreForgotten) {
    Fixture f;
    run(f, click("B1"));
    // Selects B1, B2, C and D, so the deletion below hits two selected items, one of them the
    // anchor.
    run(f, click("D", Shift)); // anchor B1, caret D
    delete f.items["B"];       // takes B1 and B2 with it
    // Deleting B also deleted its children; their pointers must leave the map before a name is
    // looked up again.
    f.items.erase("B");
    f.items.erase("B1");
    f.items.erase("B2");
    EXPECT_EQ(f.selection(), "C D");
    run(f, click("A", Shift)); // no anchor any more: spans from the caret
    // The rows are now A, C, D, E, and the span runs from the caret on D up to A.
    EXPECT_EQ(f.selection(), "A C D");
}

// Left and right keys are told apart only where key events name the key.
TEST(KeyState, SidesFromKeyEventsElseBothCount) {
    QWidget w;
    InstallKeyStateTracker();
    // Qt::Key_Control is the same for both keys; only the native codes in the arguments after the
    // modifiers tell the right key from the left.
    QKeyEvent rightCtrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 105, 0xFFE4, 0);
    QApplication::sendEvent(&w, &rightCtrl);
    // The second argument is the modifier state of the event being handled, which is weighed
    // together with the keys seen before.
    EXPECT_TRUE(IsKeyDown(VK_RCONTROL, Qt::ControlModifier));
    EXPECT_FALSE(IsKeyDown(VK_LCONTROL, Qt::ControlModifier));
    EXPECT_TRUE(IsKeyDown(VK_CONTROL, Qt::ControlModifier));
    QKeyEvent rightUp(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, 105, 0xFFE4, 0);
    QApplication::sendEvent(&w, &rightUp);
    // After the release neither the remembered key nor the modifiers hold Control.
    EXPECT_FALSE(IsKeyDown(VK_RCONTROL, Qt::NoModifier));

    QKeyEvent leftShift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 50, 0xFFE1, 0);
    QApplication::sendEvent(&w, &leftShift);
    EXPECT_TRUE(IsKeyDown(VK_LSHIFT, Qt::ShiftModifier));
    EXPECT_FALSE(IsKeyDown(VK_RSHIFT, Qt::ShiftModifier));
    // The event being handled holds no Shift: it is up.
    EXPECT_FALSE(IsKeyDown(VK_LSHIFT, Qt::NoModifier));

    // Without native key names (this platform's own events) either key counts.
    QTest::keyPress(&w, Qt::Key_Control);
    // QTest's events carry no native codes, so the side is unknown and both questions are answered
    // with yes.
    EXPECT_TRUE(IsKeyDown(VK_LCONTROL, Qt::ControlModifier));
    EXPECT_TRUE(IsKeyDown(VK_RCONTROL, Qt::ControlModifier));
    QTest::keyRelease(&w, Qt::Key_Control);
    EXPECT_FALSE(IsKeyDown(VK_LCONTROL, Qt::NoModifier));
    // A modifier held with no key seen at all also counts as both.
    EXPECT_TRUE(IsKeyDown(VK_RSHIFT, Qt::ShiftModifier) && IsKeyDown(VK_LSHIFT, Qt::ShiftModifier));
}

} // namespace
