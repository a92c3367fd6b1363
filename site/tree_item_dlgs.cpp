/*
 * Builds and runs the small name dialogs that change the site tree. DoModal fills the dialog
 * through the virtual OnInitDialog, then runs it until a button ends it; the OK button calls the
 * derived OnOK, which checks the entry, changes the tree under the tree lock and closes with
 * done(). An entry that is refused leaves the dialog open after a box. The box for a name already
 * in use is shown after the lock is released, so the tree is not held while the operator reads it.
 */
#include "site/tree_item_dlgs.h"

#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <mutex>

#include "controls/shell_utils.h"
#include "link/dvr_packet.h"
#include "platform/dialogs.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "site/site_tree_ctrl.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"

namespace {

using Guard = std::lock_guard<vx::CriticalSection>;

vx::CriticalSection& Lock() { return VXItemCommon::GetTreeLock(); }

// An edit's longest text: what the dialogs ever read of it.
constexpr int kMaxNameEdit = 260;

} // namespace

namespace sitedlg {

int RunModal(QDialog& dlg) { return vx::dialogs::runModal(dlg); }

QString Text(const char* key) { return vx::text::toQt(GetSiteTreeHost().LanguageText(key)); }

void Notify(QWidget* owner, const char* key) { vx::MessageBox(owner, Text(key), Text("NOTIFY"), vx::MB_OK); }

// Climbs parent by parent until a widget has none: for a dialog on a list on the main window,
// starting at the list gives the main window. Null gives null.
QWidget* MainWindowOf(QWidget* w) {
    while (w && w->parentWidget())
        w = w->parentWidget();
    return w;
}

void CenterOverMainWindow(QDialog& dlg) {
    // A dialog without a parent gets null here and is left where Qt places it.
    QWidget* main = MainWindowOf(dlg.parentWidget());
    if (main && main != &dlg)
        vx::CenterWindowOn(main, &dlg);
}

QRect Dlu(int x, int y, int w, int h, vx::fonts::BaseUnits base) {
    return vx::fonts::dluToPixels(QRect(x, y, w, h), base);
}

// ---- the one-name dialogs ------------------------------------------------------

NameDialog::NameDialog(CSiteTree& tree, const char* id, QWidget* parent) : QDialog(parent), m_tree(tree) {
    setObjectName(QString::fromLatin1(id));
    setFont(vx::fonts::fromPoints(QStringLiteral("MS Shell Dlg"), 8));
    // Sizes and positions are dialog units converted for the font set just above, and the size is
    // fixed, so the controls need no layout.
    setFixedSize(Dlu(0, 0, 190, 58).size());
    m_label = new QLabel(this);
    m_label->setGeometry(Dlu(7, 9, 56, 10));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("1009"));
    m_edit->setGeometry(Dlu(66, 7, 117, 14));
    m_edit->setMaxLength(kMaxNameEdit);
    m_ok = new QPushButton(this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setGeometry(Dlu(78, 34, 50, 14));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("2"));
    m_cancel->setGeometry(Dlu(133, 34, 50, 14));
    // OnOK is virtual: the constructor only connects it, and a click reaches the override of the
    // finished derived dialog.
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void NameDialog::OnInitDialog() {
    m_ok->setText(Text("OK"));
    m_cancel->setText(Text("CANCEL"));
    m_edit->clear();
    CenterOverMainWindow(*this);
}

// Filling happens on each run, so a dialog object run twice starts with a cleared edit and, for a
// rename, with the item selected at that time.
int NameDialog::DoModal() {
    OnInitDialog();
    m_edit->setFocus();
    return RunModal(*this);
}

// Escape ends in reject() just as the Cancel button does. QDialog's own version would finish with
// its Rejected code, 0, while callers compare with IDCANCEL.
void NameDialog::reject() { done(vx::IDCANCEL); }

} // namespace sitedlg

using sitedlg::Notify;
using sitedlg::Text;

// ---- add group ----------------------------------------------------------------------

CAddGroupDlg::CAddGroupDlg(CSiteTree& tree, QWidget* parent) : NameDialog(tree, "131", parent) {
    m_label->setObjectName(QStringLiteral("1115"));
}

void CAddGroupDlg::OnInitDialog() {
    NameDialog::OnInitDialog();
    setWindowTitle(Text("ADD_GROUP"));
    m_label->setText(Text("GROUP"));
}

void CAddGroupDlg::OnOK() {
    const std::string name = vx::text::fromQt(m_edit->text());
    if (name.empty())
        return Notify(this, "ENTER_NAME");
    if (!IsValidItemName(name.c_str()))
        return Notify(this, "INCORRECT_GROUP_NAME");
    {
        // The search for the name and the insertion share one hold of the lock; released in
        // between, another thread could add the same name after the search.
        Guard g(Lock());
        VXItemCommon* root = m_tree.GetRootItem();
        if (!root->FindByName(name, true)) {
            auto* group = new VXItemGroup;
            group->Setup(name);
            if (root->AddChild(group) != 0) {
                // A result other than 0 means the tree did not take the group, so it is still
                // owned here.
                delete group;
                return;
            }
            done(vx::IDOK);
            return;
        }
    }
    Notify(this, "ALREADY_USED_NAME");
}

// ---- add favourite ----------------------------------------------------------------------

CAddFavoriteDlg::CAddFavoriteDlg(CSiteTree& tree, QWidget* parent) : NameDialog(tree, "132", parent) {
    m_label->setObjectName(QStringLiteral("1121"));
    m_edit->setObjectName(QStringLiteral("1010"));
}

void CAddFavoriteDlg::OnInitDialog() {
    NameDialog::OnInitDialog();
    setWindowTitle(Text("ADD_FAVORITE"));
    m_label->setText(Text("FAVORITE_NAME"));
}

void CAddFavoriteDlg::OnOK() {
    const std::string name = vx::text::fromQt(m_edit->text());
    if (name.empty())
        return Notify(this, "ENTER_NAME");
    // The latest view is the program's own favourite.
    if (name == GetSiteTreeHost().LanguageText("LASTEST_VIEW") || !IsValidItemName(name.c_str()))
        return Notify(this, "INCORRECT_FAVORITE_NAME");
    // Null after the locked block means the name is in use; the other failures return from inside
    // it.
    VXItemFavorite* favorite = nullptr;
    {
        Guard g(Lock());
        VXItemCommon* root = m_tree.GetRootItem();
        if (root->FindByName(name, true)) {
            favorite = nullptr;
        } else {
            VXItemCommon* favorites = nullptr;
            // Looks only at the root's direct children and stops at the first favourites root.
            for (int i = 0; i < root->GetChildCount() && !favorites; ++i)
                if (root->GetChild(i)->GetItemType() == kItemFavoriteRoot)
                    favorites = root->GetChild(i);
            if (!favorites) {
                done(vx::IDCANCEL);   // nowhere to keep it
                return;
            }
            favorite = new VXItemFavorite;
            favorite->Setup(name);
            if (favorites->AddChild(favorite) != 0) {
                delete favorite;
                return;
            }
        }
    }
    // The guard's scope has ended, so neither this box nor the capture of the wall below runs
    // under the lock taken above.
    if (!favorite)
        return Notify(this, "ALREADY_USED_NAME");
    favorite->CaptureWall();
    done(vx::IDOK);
}

// ---- rename group or camera ----------------------------------------------------------

CModifyGroupDlg::CModifyGroupDlg(CSiteTree& tree, QWidget* parent) : NameDialog(tree, "148", parent) {
    m_label->setObjectName(QStringLiteral("1115"));
}

void CModifyGroupDlg::OnInitDialog() {
    NameDialog::OnInitDialog();
    // Clears what an earlier run left; m_item stays null when the selection offers nothing to
    // rename.
    m_item = nullptr;
    m_name.clear();
    Guard g(Lock());
    VXItemCommon* selected = m_tree.GetSelectedTreeItem();
    const int type = selected ? selected->GetItemType() : -1;
    if (m_mode == kModeCamera) {
        setWindowTitle(QStringLiteral("Modify Camera"));
        m_label->setText(Text("CAMERA"));
        if (type == kItemCamera)
            m_item = selected;
    } else {
        setWindowTitle(Text("MODIFY_GROUP"));
        m_label->setText(Text("GROUP"));
        // Climbs from the selection to its group: a camera leads to its recorder, the recorder to
        // its parent, and that parent counts only if it is a group. A selected group passes both
        // steps unchanged. For a recorder directly under the root nothing is found, the edit stays
        // empty and a valid unused name then ends in IDCANCEL.
        VXItemCommon* item = selected;
        if (type == kItemCamera)
            item = selected->GetParent();   // its recorder
        if (item && item->GetItemType() == kItemDvr)
            item = item->GetParent();
        if (item && item->GetItemType() == kItemGroup)
            m_item = item;
    }
    if (m_item)
        m_edit->setText(vx::text::toQt(m_item->GetName()));
}

void CModifyGroupDlg::OnOK() {
    std::string name = vx::text::fromQt(m_edit->text());
    if (m_mode == kModeCamera) {
        // Any text, the empty one too; the recorder keeps 50 bytes.
        name = std::string(dvr::CutUtf8(name, kMaxCameraName));
        {
            Guard g(Lock());
            // The lock was not held while the dialog stood open, so the item noted by OnInitDialog
            // may have been deleted since. IsLiveItem has to come before the type is read through
            // the pointer.
            if (!m_item || !VXItemCommon::IsLiveItem(m_item) || m_item->GetItemType() != kItemCamera) {
                done(vx::IDCANCEL);
                return;
            }
            m_item->SetName(name);
        }
        // Callers read m_name after IDOK; it holds the text as cut, not as typed.
        m_name = name;
        done(vx::IDOK);
        return;
    }
    if (name.empty())
        return Notify(this, "ENTER_NAME");
    if (!IsValidItemName(name.c_str()))
        return Notify(this, "INCORRECT_GROUP_NAME");
    {
        Guard g(Lock());
        // The group's own present name counts as used too.
        if (!m_tree.GetRootItem()->FindByName(name, true)) {
            // Same test as for a camera, made in the same hold of the lock as the rename, so the
            // item cannot go away between the two for threads that respect the lock.
            if (!m_item || !VXItemCommon::IsLiveItem(m_item) || m_item->GetItemType() != kItemGroup) {
                done(vx::IDCANCEL);
                return;
            }
            m_item->SetName(name);
            m_name = name;
            done(vx::IDOK);
            return;
        }
    }
    Notify(this, "ALREADY_USED_NAME");
}
