#pragma once
// The modal dialogs that add and rename site-tree items: add a group (131),
// add a favourite (132), rename a group or a camera (148). The favourite
// layout (207) is in site/modify_favorite_dlg.h; recorders are added and
// changed in the recorder list (site/dvr_list.h).
//
// Each dialog acts on the site tree's caret item, centres itself over the
// main window, takes its texts from the language table (through the site
// tree's host) and refuses bad input with a "NOTIFY" box, staying open. It
// returns IDOK after it changed the tree, IDCANCEL otherwise; saving the
// tree is the caller's.
//
// Modal runs go through the dialog hook (platform/dialogs.h): with a hook
// installed, the dialog is shown without a modal loop and the hook is asked
// with kind "dialog", the dialog's control id as text (its object name) and
// its caption. The hook works the dialog as the operator would (it finds the
// window by object name among the top-level widgets) and returns; what the
// dialog itself ended with counts.
#include <QDialog>
#include <QRect>
#include <QString>
#include <string>

#include "platform/dialogs.h"
#include "platform/fonts.h"

class CSiteTree;
class QLabel;
class QLineEdit;
class QPushButton;
class VXItemCommon;

namespace sitedlg {

inline constexpr const char* kDialogRequest = vx::dialogs::kDialog;

// Runs dlg modally (or through the hook). IDOK when it closed with OK.
int RunModal(QDialog& dlg);

// The text of a language key (the site tree host's table), for widgets.
QString Text(const char* key);
// A "NOTIFY" box with the key's text and an OK button.
void Notify(QWidget* owner, const char* key);

// The window a dialog centres over: the top of its parent chain.
QWidget* MainWindowOf(QWidget* w);
void CenterOverMainWindow(QDialog& dlg);

// A rectangle in dialog units of the dialog's font.
QRect Dlu(int x, int y, int w, int h, vx::fonts::BaseUnits base = {});

// The dialog of one name: a label, an edit, OK (1) and Cancel (2).
class NameDialog : public QDialog {
public:
    NameDialog(CSiteTree& tree, const char* id, QWidget* parent);

    QLineEdit* NameEdit() const { return m_edit; }
    QLabel* Label() const { return m_label; }

    // Texts, centring and the start values; DoModal runs it first.
    virtual void OnInitDialog();
    // OK: closes with IDOK when the entry is taken.
    virtual void OnOK() = 0;
    int DoModal();

protected:
    void reject() override;
    CSiteTree& m_tree;
    QLabel* m_label;
    QLineEdit* m_edit;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

} // namespace sitedlg

// Dialog 131: a new group under the tree's root.
class CAddGroupDlg : public sitedlg::NameDialog {
public:
    explicit CAddGroupDlg(CSiteTree& tree, QWidget* parent = nullptr);
    void OnInitDialog() override;
    void OnOK() override;
};

// Dialog 132: a new favourite under the favourites root, filled with what the
// video wall shows.
class CAddFavoriteDlg : public sitedlg::NameDialog {
public:
    explicit CAddFavoriteDlg(CSiteTree& tree, QWidget* parent = nullptr);
    void OnInitDialog() override;
    void OnOK() override;
};

// Dialog 148: mode 0 renames the selected group (or the group of the
// selected recorder or camera), mode 1 the selected camera.
class CModifyGroupDlg : public sitedlg::NameDialog {
public:
    static constexpr int kModeGroup = 0;
    static constexpr int kModeCamera = 1;
    // The longest camera name a recorder keeps, in bytes.
    static constexpr std::size_t kMaxCameraName = 50;

    explicit CModifyGroupDlg(CSiteTree& tree, QWidget* parent = nullptr);
    void OnInitDialog() override;
    void OnOK() override;

    int m_mode = kModeGroup;   // set before DoModal
    std::string m_name;        // the entered name, after IDOK

private:
    VXItemCommon* m_item = nullptr;
};
