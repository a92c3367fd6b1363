// The controls stand on the platform alone: this suite links nothing else
// and puts a skinned button and a multi-select tree on one window.
#include <gtest/gtest.h>

#include <QImage>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <QWidget>

#include "controls/multi_tree.h"
#include "controls/skin_button.h"
#include "tests/controls/skin_util.h"

// Shows both controls working side by side in one layout. The button has to change its picture
// when it is checked, and the tree has to hold two selected items.
TEST(ControlsAlone, ASkinButtonAndAMultiTreeShowOnOneWindow) {
    skintest::setUpFonts();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new SkinButton(&window);
    const QImage normal = skintest::solid(80, 24, Qt::darkBlue);
    const QImage checked = skintest::solid(80, 24, Qt::darkGreen);
    // The last two pictures are the green ones, so a green pixel after SetCheck(1) proves that the
    // checked state is painted.
    button->SetBitmaps(&normal, &normal, &checked, &checked);
    button->setFixedSize(80, 24);
    layout->addWidget(button);

    auto* tree = new CMultiTree(&window);
    tree->SetMultiSelect(1);
    auto* site = new QTreeWidgetItem(tree, QStringList{"Site"});
    auto* first = new QTreeWidgetItem(site, QStringList{"Camera 1"});
    auto* second = new QTreeWidgetItem(site, QStringList{"Camera 2"});
    // Both cameras must lie in an open branch, because selections inside a collapsed one are not
    // reported.
    tree->Expand(site, vx::TVE_EXPAND);
    tree->SelectItem(first);
    // Sets the selected bit of the second item without dropping the first, which SelectItem
    // selected.
    tree->ChangeItemState(second, vx::TVIS_SELECTED, vx::TVIS_SELECTED);
    layout->addWidget(tree);

    window.resize(200, 160);
    window.show();
    button->SetCheck(1);

    EXPECT_EQ(button->grab().toImage().pixelColor(2, 2), QColor(Qt::darkGreen));
    EXPECT_EQ(tree->GetSelectedCount(), 2);
    EXPECT_TRUE(window.grab().save(QString::fromStdString(vxtest::outputPath("controls_skin_button_and_tree.png"))));
}
