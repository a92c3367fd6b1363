/*
 * Checks owner-drawn popup menus built from a flat resource table, first as data and then as
 * pixels. The data tests load a registered table, walk its popups with GetSubMenu, and compare
 * item state, strings and the per-item records before and after edits. The look tests show one
 * popup under a fixed palette, grab it to an image and sample pixels at offsets from each item's
 * rectangle. Both fixtures register their table under the current resource module before loading
 * it, because LoadMenu looks an id up under that module. The module name and the draw mode outlast
 * a single menu, so a test that changes either one sets it again before it ends.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include "controls/bitmap_resource.h"
#include "controls/owner_draw_menu.h"

using namespace vx;

namespace {

// A menu laid out like a resource: two popups, a popup nested in the first,
// command 100 in three places.
const MenuTable kTable = {
    {MF_POPUP, 0, "File"},
    {0, 100, "Open\tCtrl+O"},
    {0, 101, "Save As...\tCtrl+Shift+S"},
    {0, 0, ""},
    {MF_GRAYED, 102, "Print && Save"},
    {MF_POPUP, 0, "Recent"},
    {0, 110, "First"},
    {MF_END, 100, "Open again"},
    {MF_END, 103, "Exit"},
    {MF_POPUP | MF_END, 0, "View"},
    {MF_CHECKED, 200, "Use DirectX"},
    {MF_END, 100, "Open\tCtrl+O"},
};

// The look fixture registers its own table under kMenuId + 1, so a further table needs an id
// beyond that.
constexpr int kMenuId = 9150;

// The ellipse and the black square leave the corners of the 16 x 16 pixmap transparent. The look
// tests rely on this: they sample the corner of an icon's box and expect the item's fill there.
QPixmap testIcon(const QColor& c) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.setBrush(c);
    p.drawEllipse(1, 1, 13, 13);
    p.fillRect(6, 6, 4, 4, Qt::black);
    return pm;
}

// Positions count separators and popup entries as well as commands. QList::at needs an index in
// range, so pos must be below the item count.
QAction* actionAt(OwnerDrawMenu* m, int pos) { return m->GetSafeHmenu()->actions().at(pos); }

class OwnerDrawMenuTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterMenuResource(bitmapResourceModule(), kMenuId, kTable); }
};

TEST_F(OwnerDrawMenuTest, TableBuildsOneOwnedPopupPerLevel) {
    OwnerDrawMenu menu;
    EXPECT_FALSE(menu.LoadMenu(kMenuId + 1));
    ASSERT_TRUE(menu.LoadMenu(kMenuId));
    // MF_END marks the last entry of its level. "Open again" closes Recent, "Exit" then closes
    // File, and "View" carries the flag itself because it is the last entry at the top. That gives
    // 2 top entries, 6 in File, and 2 each in Recent and View.
    ASSERT_EQ(menu.GetMenuItemCount(), 2);
    OwnerDrawMenu* file = menu.GetSubMenu(0);
    OwnerDrawMenu* view = menu.GetSubMenu(1);
    ASSERT_TRUE(file && view);
    ASSERT_EQ(file->GetMenuItemCount(), 6);
    OwnerDrawMenu* recent = file->GetSubMenu(4);
    ASSERT_TRUE(recent);
    EXPECT_EQ(file->GetSubMenu(0), nullptr); // a plain item
    EXPECT_EQ(recent->GetMenuItemCount(), 2);
    EXPECT_EQ(view->GetMenuItemCount(), 2);

    for (OwnerDrawMenu* m : {file, view, recent})
        EXPECT_TRUE(OwnerDrawMenu::IsOwnedPopup(m->GetSafeHmenu()));
    QMenu foreign;
    EXPECT_FALSE(OwnerDrawMenu::IsOwnedPopup(&foreign));
    EXPECT_FALSE(OwnerDrawMenu::IsOwnedPopup(menu.GetSafeHmenu())); // the loaded menu itself is plain
    EXPECT_FALSE(OwnerDrawMenu::IsOwnedPopup(nullptr));
    EXPECT_EQ(OwnerDrawMenu::IsRegistered(view->GetSafeHmenu()), 1);

    // Items as the table gives them; popup items owner-drawn, the top level not.
    EXPECT_EQ(file->GetMenuItemID(0), 100u);
    EXPECT_EQ(file->GetMenuItemID(2), 0u);
    // A popup entry has no command of its own and reads as ~0u, which keeps it apart from the
    // separator's 0.
    EXPECT_EQ(file->GetMenuItemID(4), ~0u);
    EXPECT_TRUE(file->GetMenuState(2, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_TRUE(file->GetMenuState(102, MF_BYCOMMAND) & MF_GRAYED);
    // MF_GRAYED from the table must also disable the QAction, since Qt decides from the action
    // whether an item can be triggered. Position 3 is command 102.
    EXPECT_FALSE(actionAt(file, 3)->isEnabled());
    EXPECT_TRUE(view->GetMenuState(200, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(file->GetMenuState(103, MF_BYCOMMAND) & MF_OWNERDRAW);
    EXPECT_FALSE(menu.GetMenuState(0, MF_BYPOSITION) & MF_OWNERDRAW);
    EXPECT_EQ(file->GetMenuString(103, MF_BYCOMMAND), "Exit");
    EXPECT_EQ(recent->GetMenuString(0, MF_BYPOSITION), "First");
    // The separator and the popup entry get records too, so the record count equals the item
    // count.
    EXPECT_EQ(file->Records().size(), 6u);

    // The handles are collected while the popups still exist. After DestroyMenu they serve only as
    // addresses to look up and must not be dereferenced.
    const QMenu* popups[] = {file->GetSafeHmenu(), view->GetSafeHmenu(), recent->GetSafeHmenu()};
    menu.DestroyMenu();
    for (const QMenu* h : popups)
        EXPECT_FALSE(OwnerDrawMenu::IsOwnedPopup(h));
}

TEST_F(OwnerDrawMenuTest, MenusBelongToTheirProgram) {
    // The same id is registered under a second module name with a table that has a single top
    // entry, so the top-level count shows which table a load picked: 2 from the fixture's, 1 from
    // this one.
    RegisterMenuResource("Zentho_Pro", kMenuId, {{MF_POPUP | MF_END, 0, "Pane"}, {MF_END, 32806, "View Single"}});
    OwnerDrawMenu client;
    ASSERT_TRUE(client.LoadMenu(kMenuId));
    EXPECT_EQ(client.GetMenuItemCount(), 2);
    setBitmapResourceModule("Zentho_Pro");
    OwnerDrawMenu player;
    ASSERT_TRUE(player.LoadMenu(kMenuId));
    ASSERT_EQ(player.GetMenuItemCount(), 1);
    EXPECT_EQ(player.GetSubMenu(0)->GetMenuString(0, MF_BYPOSITION), "View Single");
    // The module name is shared by the whole process, and the SetUp of later tests registers under
    // whatever it is then.
    setBitmapResourceModule("Orvanta");
}

TEST_F(OwnerDrawMenuTest, ModifyItemReachesEveryOccurrence) {
    OwnerDrawMenu menu;
    ASSERT_TRUE(menu.LoadMenu(kMenuId));
    OwnerDrawMenu* file = menu.GetSubMenu(0);
    OwnerDrawMenu* recent = file->GetSubMenu(4);
    OwnerDrawMenu* view = menu.GetSubMenu(1);
    const QList<QPixmap> images{testIcon(Qt::red), testIcon(Qt::green)};

    // The call goes to the top menu, which has no command 100 itself, so the search has to descend
    // through File and Recent as well as View. It must not stop at the first match.
    ASSERT_TRUE(menu.ModifyItem(nullptr, 100, &images, 1));
    for (auto [m, pos] : {std::pair{file, 0}, {recent, 1}, {view, 1}}) {
        auto* rec = OwnerDrawMenu::RecordOf(actionAt(m, pos));
        ASSERT_TRUE(rec);
        // iconMarker is 0 for an item with an icon and -1 for one without. imageIndex does not
        // repeat the caller's index: 1 was passed and 0 is stored.
        EXPECT_EQ(rec->iconMarker, 0);
        EXPECT_EQ(rec->imageIndex, 0);
        EXPECT_EQ(rec->image.size(), QSize(16, 15)); // the menu's icon size
        // Only the start is compared because the three texts differ: one is "Open again", and the
        // other two have their part before the tab padded with blanks.
        EXPECT_TRUE(rec->text.startsWith("Open")) << rec->text.toStdString(); // null text: kept
    }
    EXPECT_EQ(OwnerDrawMenu::RecordOf(actionAt(file, 1))->iconMarker, -1);

    const QString renamed = "Load";
    ASSERT_TRUE(menu.ModifyItem(100, &renamed, nullptr)); // text only, icon removed
    auto* rec = OwnerDrawMenu::RecordOf(actionAt(view, 1));
    EXPECT_EQ(rec->text, "Load");
    EXPECT_EQ(rec->iconMarker, -1);
    EXPECT_EQ(actionAt(recent, 1)->text(), "Load");

    // The result tells whether the command was found, not whether an icon was set. Index 7 in a
    // list of two still gives true, while the unknown command 999 gives false.
    EXPECT_TRUE(menu.ModifyItem(nullptr, 200, &images, 7)); // index outside the list: no icon
    EXPECT_EQ(OwnerDrawMenu::RecordOf(actionAt(view, 0))->iconMarker, -1);
    EXPECT_FALSE(menu.ModifyItem(nullptr, 999, &images, 0));
}

TEST_F(OwnerDrawMenuTest, AcceleratorLeftPartsArePaddedToOneWidth) {
    OwnerDrawMenu menu;
    ASSERT_TRUE(menu.LoadMenu(kMenuId));
    OwnerDrawMenu* file = menu.GetSubMenu(0);
    const QFontMetrics fm(OwnerDrawMenu::MenuFont());
    int widest = 0;
    // These are the left parts of all six File entries, with the separator's empty text, so the
    // list has to follow kTable. Entries without an accelerator count towards the width too, and
    // one blank is added to each.
    for (const char* t : {"Open", "Save As...", "", "Print && Save", "Recent", "Exit"})
        widest = std::max(widest, fm.horizontalAdvance(QString(t) + ' '));
    const QString open = file->GetMenuString(100, MF_BYCOMMAND);
    const QString save = file->GetMenuString(101, MF_BYCOMMAND);
    const QString openLeft = open.section('\t', 0, 0), saveLeft = save.section('\t', 0, 0);
    EXPECT_TRUE(openLeft.startsWith("Open "));
    EXPECT_EQ(open.section('\t', 1), "Ctrl+O");
    EXPECT_EQ(save.section('\t', 1), "Ctrl+Shift+S");
    const int blank = fm.horizontalAdvance(' ');
    for (const QString& left : {openLeft, saveLeft}) {
        // Blanks are added until the left part reaches the widest one, so it may overshoot by less
        // than one blank. If the widest were 90 pixels, a blank 4 and the text 32, then 15 blanks
        // would give 92, which lies within 90 to 93.
        EXPECT_GE(fm.horizontalAdvance(left), widest);
        EXPECT_LT(fm.horizontalAdvance(left), widest + blank);
    }
    EXPECT_EQ(file->GetMenuString(103, MF_BYCOMMAND), "Exit"); // no tab: untouched
}

TEST_F(OwnerDrawMenuTest, SetItemTextByPositionAndByCommand) {
    OwnerDrawMenu menu;
    ASSERT_TRUE(menu.LoadMenu(kMenuId));
    OwnerDrawMenu* file = menu.GetSubMenu(0);
    // Position 5 is "Exit", the last of six entries, which is why position 6 fails below. The
    // change is read back by command to show that both ways of addressing reach the same item.
    EXPECT_TRUE(file->SetItemText(5, "Quit", MF_BYPOSITION));
    EXPECT_EQ(file->GetMenuString(103, MF_BYCOMMAND), "Quit");
    EXPECT_FALSE(file->SetItemText(6, "past the end", MF_BYPOSITION));
    // From the top, into the nested popup.
    EXPECT_TRUE(menu.SetItemText(110, "Newest", MF_BYCOMMAND));
    EXPECT_EQ(file->GetSubMenu(4)->GetMenuString(0, MF_BYPOSITION), "Newest");
    EXPECT_FALSE(menu.SetItemText(4242, "none", MF_BYCOMMAND));
}

TEST_F(OwnerDrawMenuTest, PrepareForPopupTakesInItemsAddedSince) {
    OwnerDrawMenu menu;
    ASSERT_TRUE(menu.LoadMenu(kMenuId));
    OwnerDrawMenu* view = menu.GetSubMenu(1);
    const QList<QPixmap> images{testIcon(Qt::blue)};
    // Command 200 gets an icon first, so that the later check can tell a record that was kept from
    // one that was rebuilt.
    menu.ModifyItem(nullptr, 200, &images, 0);
    ASSERT_TRUE(view->AppendMenu(MF_STRING, 300, "Added"));
    ASSERT_TRUE(view->AppendMenu(MF_SEPARATOR, 0, {}));
    // An appended item stays an ordinary one, with no owner-draw flag and no record, until
    // PrepareForPopup runs. The record count therefore remains at the two from the table.
    EXPECT_FALSE(view->GetMenuState(300, MF_BYCOMMAND) & MF_OWNERDRAW);
    EXPECT_EQ(view->Records().size(), 2u);
    EXPECT_TRUE(view->RemoveMenu(100, MF_BYCOMMAND));

    OwnerDrawMenu::PrepareForPopup(nullptr);
    OwnerDrawMenu::PrepareForPopup(view->GetSafeHmenu());
    // Two table items less the removed one, plus the added command and separator, make three.
    ASSERT_EQ(view->Records().size(), 3u); // the removed item's record is gone
    EXPECT_EQ(view->Records()[0]->command, 200u);
    EXPECT_EQ(view->Records()[0]->iconMarker, 0); // kept, with its icon
    EXPECT_EQ(view->Records()[1]->text, "Added");
    EXPECT_TRUE(view->Records()[2]->flags & MF_SEPARATOR);
    EXPECT_TRUE(view->GetMenuState(300, MF_BYCOMMAND) & MF_OWNERDRAW);
    // Each action must lead to the very record object held at its position, so the comparison is
    // by pointer and also proves the order.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(OwnerDrawMenu::RecordOf(actionAt(view, i)), view->Records()[i].get());

    // States set on the popup are what it shows.
    EXPECT_EQ(view->CheckMenuItem(200, MF_UNCHECKED), MF_CHECKED);
    EXPECT_EQ(view->EnableMenuItem(300, MF_GRAYED), 0u);
    EXPECT_FALSE(actionAt(view, 1)->isEnabled());
    EXPECT_EQ(view->CheckMenuItem(4242, MF_CHECKED), ~0u);
}

TEST_F(OwnerDrawMenuTest, TrackPopupMenuReturnsTheChosenCommand) {
    OwnerDrawMenu menu;
    ASSERT_TRUE(menu.LoadMenu(kMenuId));
    OwnerDrawMenu* view = menu.GetSubMenu(1);
    view->EnableMenuItem(200, MF_GRAYED);
    view->AppendMenu(MF_STRING, 300, "Added");
    QMenu* h = view->GetSafeHmenu();
    bool ownerDrawnWhenShown = false;
    // TrackPopupMenu does not return until the menu is done, so the keys must come from a timer
    // that fires while it runs. This also keeps the locals captured by reference alive.
    QTimer::singleShot(0, h, [&] {
        // Nothing here calls PrepareForPopup, so the flag can only be set if TrackPopupMenu takes
        // in the added item before showing the popup.
        ownerDrawnWhenShown = view->GetMenuState(300, MF_BYCOMMAND) & MF_OWNERDRAW;
        // The greyed item takes a step of its own; the third is the added one.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(h, Qt::Key_Down);
        QTest::keyClick(h, Qt::Key_Return);
    });
    QTimer::singleShot(10000, h, [h] { h->close(); }); // never hang
    EXPECT_EQ(view->TrackPopupMenu(QPoint(20, 20)), 300u);
    EXPECT_TRUE(ownerDrawnWhenShown);
}

// ---- the look -------------------------------------------------------------

class OwnerDrawLookTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Windows classic colours: the scheme is not themed.
        QPalette pal = QApplication::palette();
        pal.setColor(QPalette::Window, QColor(0xD4, 0xD0, 0xC8));
        pal.setColor(QPalette::Button, QColor(0xD4, 0xD0, 0xC8));
        pal.setColor(QPalette::Highlight, QColor(0x0A, 0x24, 0x6A));
        pal.setColor(QPalette::HighlightedText, Qt::white);
        pal.setColor(QPalette::WindowText, Qt::black);
        pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
        pal.setColor(QPalette::Light, Qt::white);
        pal.setColor(QPalette::Dark, QColor(0x80, 0x80, 0x80));
        pal.setColor(QPalette::Midlight, QColor(0xE0, 0xE0, 0xE0));
        QApplication::setPalette(pal);
        // Mode 1 is the flat look and mode 0 the classic one. The setting is static, so it applies
        // to each menu and not just to this fixture's.
        OwnerDrawMenu::SetDrawMode(1);

        // The tests address this popup by position: 0 View Single, 1 Zoom In, 2 Zoom Out, 3
        // separator, 4 Live Audio, 5 Freeze, 6 Record, 7 Sequencing, 8 separator, 9 Print.
        // Inserting an entry shifts the ones after it.
        RegisterMenuResource(bitmapResourceModule(), kMenuId + 1,
                             {{MF_POPUP | MF_END, 0, "Cameo"},
                              {0, 32806, "View Single"},
                              {0, 32812, "Zoom In\tCtrl++"},
                              {MF_GRAYED, 32813, "Zoom Out\tCtrl+-"},
                              {0, 0, ""},
                              {MF_CHECKED, 32863, "Live Audio"},
                              {MF_GRAYED | MF_CHECKED, 32815, "Freeze"},
                              {0, 32822, "Record\tCtrl+R"},
                              {MF_POPUP, 0, "Sequencing"},
                              {MF_END, 32824, "Start"},
                              {0, 0, ""},
                              {MF_END, 32818, "Print && Save"}});
        ASSERT_TRUE(m_menu.LoadMenu(kMenuId + 1));
        m_popup = m_menu.GetSubMenu(0);
        ASSERT_TRUE(m_popup);
        const QList<QPixmap> icons{testIcon(QColor(0x3D, 0x8B, 0xFD)), testIcon(Qt::darkGreen),
                                   testIcon(Qt::darkRed), testIcon(Qt::darkYellow)};
        m_menu.ModifyItem(nullptr, 32806, &icons, 0);
        m_menu.ModifyItem(nullptr, 32812, &icons, 1);
        m_menu.ModifyItem(nullptr, 32813, &icons, 2);
        m_menu.ModifyItem(nullptr, 32818, &icons, 3);
        // ModifyItem gives the items their table state again.
        m_popup->CheckMenuItem(32863, MF_CHECKED);
        m_popup->EnableMenuItem(32813, MF_GRAYED);
        m_popup->CheckMenuItem(32815, MF_CHECKED);
        m_popup->EnableMenuItem(32815, MF_GRAYED);

        QMenu* h = m_popup->GetSafeHmenu();
        // popup() returns at once, unlike TrackPopupMenu, so the test has to wait until the window
        // is exposed before measuring or grabbing it.
        h->popup(QPoint(40, 40));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(h));
    }
    void TearDown() override { m_popup->GetSafeHmenu()->close(); }

    // A negative position clears the selection. grab() renders the widget afresh, so a new active
    // item or draw mode shows up without waiting for a repaint.
    QImage shot(int activePos) {
        QMenu* h = m_popup->GetSafeHmenu();
        h->setActiveAction(activePos >= 0 ? h->actions().at(activePos) : nullptr);
        return h->grab().toImage();
    }
    // The rectangle is in the menu's own coordinates, which match the pixels of shot() as long as
    // the device pixel ratio is 1.
    QRect item(int pos) { return m_popup->GetSafeHmenu()->actionGeometry(actionAt(m_popup, pos)); }

    OwnerDrawMenu m_menu;
    // Borrowed from m_menu's tree, so it is not deleted here.
    OwnerDrawMenu* m_popup = nullptr;
};

// Moves each channel 85 percent of its remaining way to 255 and drops the fraction. For red 10:
// 0.85 * 245 = 208.25, cut to 208, gives 218.
QColor lightened85(const QColor& c) {
    auto ch = [](int v) { return v + static_cast<int>(0.85 * (255 - v)); };
    return QColor(ch(c.red()), ch(c.green()), ch(c.blue()));
}

// From the face colour 212, 208, 200: 0.35 * 43 = 15.05 gives 227, 0.35 * 47 = 16.45 gives 224,
// and 0.35 * 55 = 19.25 gives 219. The comparisons are exact, so rounding instead of truncating
// could fail them.
const QColor kColumn(227, 224, 219);    // button face lightened by 0.35
const QColor kFill(218, 222, 232);      // highlight lightened by 0.85
const QColor kHighlight(0x0A, 0x24, 0x6A);

TEST_F(OwnerDrawLookTest, ItemsAreMeasuredFromTextAndIconSize) {
    const QFontMetrics fm(OwnerDrawMenu::MenuFont());
    EXPECT_EQ(item(0).height(), 19); // SM_CYMENU, icon height 15 + 4
    // Integer division: 19 / 2 = 9.
    EXPECT_EQ(item(3).height(), 9);  // separator: half of it
    EXPECT_GE(item(0).width(), fm.horizontalAdvance("View Single") + 2 * 16 + 1);
}

TEST_F(OwnerDrawLookTest, FlatLookColumnsSelectionAndMarks) {
    const QImage img = shot(1); // "Zoom In" selected
    img.save("/tmp/menu-shot.png");
    auto px = [&](int x, int y) { return QColor(img.pixel(x, y)); };

    const QRect plain = item(6); // "Record": enabled, no icon, not selected
    const int cy = plain.top() + plain.height() / 2;
    EXPECT_EQ(px(plain.left() + 3, cy), kColumn);
    EXPECT_EQ(px(plain.left() + 16 + 7, plain.top() + 2), QColor(Qt::white)); // menu background
    // The right-aligned accelerator ends before the icon-width margin.
    bool accelInk = false;
    // Glyph shapes depend on the font, so one dark pixel anywhere in this 30-pixel strip is
    // enough.
    for (int x = plain.right() - 16 - 30; x < plain.right() - 16; ++x)
        for (int y = plain.top() + 2; y < plain.bottom() - 1; ++y)
            accelInk |= qGray(img.pixel(x, y)) < 128;
    EXPECT_TRUE(accelInk);
    for (int x = plain.right() - 14; x < plain.right(); ++x)
        EXPECT_EQ(px(x, cy), QColor(Qt::white)) << x;

    const QRect sel = item(1);
    EXPECT_EQ(px(sel.left(), sel.top() + 5), kHighlight);          // frame
    EXPECT_EQ(px(sel.right() - 3, sel.top() + 3), kFill);          // fill
    // The icon's corner is transparent, so this pixel shows what lies beneath it: the selection
    // fill and not the column colour.
    EXPECT_EQ(px(sel.left() + 2, sel.top() + 2), kFill);           // icon box on the fill

    // Checked without icon: the tick in a highlighted box, its first stroke
    // four pixels in from the box corner.
    const QRect checked = item(4);
    const int bx = checked.left() + 2, by = checked.top() + 2;
    EXPECT_EQ(px(bx, by + 5), kHighlight);             // box frame
    EXPECT_EQ(px(bx + 1, by + 1), QColor(lightened85(kHighlight)));
    // The stroke covers rows by + 6 to by + 8, and the row above it must still be box fill. Six
    // columns to the right the tick ends higher, in rows by + 4 to by + 6.
    for (int dy = 2; dy < 5; ++dy)
        EXPECT_EQ(px(bx + 4, by + 4 + dy), QColor(Qt::black)) << dy;
    EXPECT_EQ(px(bx + 4, by + 4 + 1), QColor(lightened85(kHighlight)));
    for (int dy = 0; dy < 3; ++dy)
        EXPECT_EQ(px(bx + 4 + 6, by + 4 + dy), QColor(Qt::black)) << dy;

    // Disabled with an icon: embossed, shadow and highlight copies only.
    const QRect off = item(2);
    int shadow = 0, other = 0;
    // Scans the 16 x 15 icon area, 2 pixels in from the item's corner. A pixel that is not shadow
    // grey, column colour or white would mean that the icon's own red or black came through.
    for (int y = off.top() + 2; y < off.top() + 17; ++y)
        for (int x = off.left() + 2; x < off.left() + 18; ++x) {
            const QColor c = px(x, y);
            if (c == QColor(0x80, 0x80, 0x80))
                ++shadow;
            else if (c != kColumn && c != QColor(Qt::white))
                ++other;
        }
    EXPECT_GT(shadow, 20);
    EXPECT_EQ(other, 0);
}

TEST_F(OwnerDrawLookTest, DisabledItemNeverShowsTheSelection) {
    // Position 2 is greyed with an icon, 5 greyed and checked without one. shot() makes each the
    // active action, yet neither the fill nor the frame may appear.
    for (int pos : {2, 5}) {
        const QImage img = shot(pos);
        const QRect r = item(pos);
        EXPECT_EQ(QColor(img.pixel(r.right() - 3, r.top() + 3)), QColor(Qt::white)) << pos;
        EXPECT_NE(QColor(img.pixel(r.left(), r.top() + 9)), kHighlight) << pos;
    }
}

TEST_F(OwnerDrawLookTest, ClassicLookFillsFromTheColumnWithHighlight) {
    OwnerDrawMenu::SetDrawMode(0);
    const QImage img = shot(0); // "View Single", with its icon
    const QColor face(0xD4, 0xD0, 0xC8);
    const QRect r = item(0);
    EXPECT_EQ(QColor(img.pixel(r.left() + 16 + 8, r.top() + 2)), kHighlight);
    EXPECT_EQ(QColor(img.pixel(r.left() + 1, r.top() + 9)), face);
    EXPECT_EQ(QColor(img.pixel(r.left(), r.top() + 9)), QColor(Qt::white)); // raised icon box
    // An unselected item has the button face as its background here, where the flat look has
    // white.
    EXPECT_EQ(QColor(img.pixel(item(6).right() - 3, item(6).top() + 3)), face);
    OwnerDrawMenu::SetDrawMode(1);
}

} // namespace
