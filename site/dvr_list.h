#pragma once
// The recorder-list dialog (215): the modeless window that holds the
// program's only site tree and an editor for the selected recorder (family,
// name, address, port, user ID, password). In list mode the operator adds,
// changes, deletes and reorders groups and recorders and connects or
// disconnects them; in search mode the operator picks a connected recorder
// whose recordings to search. The main window creates it once, hidden, and
// shows it after SetMode.
//
// And the recorder type select (228): the small modal question which of the
// two recorder families a recorder belongs to.
//
// UI thread only. The windows around (wall, connect and search dialogs, the
// save of the tree file) are reached through the site tree's host.
#include <QDialog>
#include <map>

class CSiteTree;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class VXItemCommon;
class VXItemDVR;

class CDVRList : public QDialog {
public:
    static constexpr int kModeList = 0;
    static constexpr int kModeSearch = 1;
    static constexpr int kShow = 5;   // show commands
    static constexpr int kHide = 0;

    // Control ids.
    static constexpr int kTree = 1002;
    static constexpr int kGroupEdit = 1177;
    static constexpr int kFamilyBox = 1199;
    static constexpr int kNameEdit = 1013;
    static constexpr int kAddressEdit = 1019;
    static constexpr int kPortEdit = 1015;
    static constexpr int kIdEdit = 1017;
    static constexpr int kPasswordEdit = 1018;
    static constexpr int kGroupAdd = 1006;
    static constexpr int kGroupModify = 1052;
    static constexpr int kGroupDelete = 1131;
    static constexpr int kDvrAdd = 1007;
    static constexpr int kDvrModify = 1053;
    static constexpr int kDvrDelete = 1132;
    static constexpr int kUp = 1028;
    static constexpr int kDown = 1037;
    static constexpr int kConnect = 1144;   // connect, disconnect or search
    static constexpr int kClose = 1140;
    static constexpr int kImport = 1136;    // never shown
    static constexpr int kTreeFrame = 1178;
    static constexpr int kEditorFrame = 1179;

    explicit CDVRList(QWidget* parent = nullptr);
    ~CDVRList() override;

    // Builds the dialog hidden and runs OnInitDialog.
    bool Create();
    // Texts, the family box, the tree's pictures and the tree's fill
    // (CSiteTree::Init(0)).
    bool OnInitDialog();

    CSiteTree* GetTree() const { return m_tree; }
    // 0 list mode, 1 search mode: the controls, the caption, the geometry
    // (509 x 465 or 509 x 568 pixels); leaves the dialog hidden.
    void SetMode(int mode);
    int GetMode() const;
    // Shows (nonzero, SW_SHOW = 5) or hides (0) the dialog; remembered.
    void SetVisible(int showCommand);
    int GetVisibleState() const { return m_visible; }

    // A control by its id, or null.
    QWidget* Control(int id) const;

    // The handlers (on the tree's caret item).
    void OnSelChanged();
    void OnTreeClick();
    void OnAddGroup();
    void OnModifyGroup();
    void OnDeleteGroup();
    void OnAddDvr();
    void OnModifyDvr();
    void OnDeleteDvr();
    void OnUp();
    void OnDown();
    void OnConnectOrSearch();
    void OnClose();

protected:
    // Escape and the window's close box hide it as Close does.
    void reject() override;

private:
    struct Fields;
    bool ReadFields(Fields& f);
    void ClearEditor();
    void ShowRecorder(VXItemDVR& recorder);
    void SetConnectButton(bool connected);
    // The group the caret item is or belongs to (directly); null otherwise.
    VXItemCommon* GroupOf(VXItemCommon* item, bool* isGroup) const;
    void Save();
    void Disconnect(VXItemDVR& recorder);
    QPushButton* Button(int id) const;
    QLineEdit* Edit(int id) const;

    CSiteTree* m_tree;
    int m_visible = kHide;
    std::map<int, QWidget*> m_controls;
    QFrame* m_treeFrame;
    QFrame* m_editorFrame;
    QComboBox* m_family;
};

class CDVRSelect : public QDialog {
public:
    explicit CDVRSelect(QWidget* parent = nullptr);

    // Family box to entry 0, chosen family 0, button texts.
    void OnInitDialog();
    // IDOK with the chosen family in m_family, or IDCANCEL.
    int DoModal();
    void OnOK();

    QComboBox* FamilyBox() const { return m_box; }
    int m_family = 0;   // 0 upgraded from a file, 1 the other family

protected:
    void reject() override;

private:
    QComboBox* m_box;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
