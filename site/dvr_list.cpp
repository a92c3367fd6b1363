/*
 * Edits the tree of groups and recorders and starts a connect or a search on the selected
 * recorder. Selection changes and clicks in the tree arrive through a notify handler and fill the
 * editor; adding or modifying a recorder reads the editor back into a Fields, checks it, changes
 * the tree and saves it. Tree items are looked up under the tree lock, and notices about refused
 * input are shown after it is released. One window serves two modes, and SetMode moves, hides and
 * renames the controls. A small second dialog asks only for the recorder family.
 */
#include "site/dvr_list.h"

#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <mutex>
#include <vector>

#include "link/net_manager.h"
#include "link/vx_net_server.h"
#include "platform/fonts.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "site/site_tree_ctrl.h"
#include "site/tree_item_dlgs.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"

using sitedlg::Notify;
using sitedlg::Text;
using vx::HTREEITEM;

namespace {

using Guard = std::lock_guard<vx::CriticalSection>;

// One lock shared by all tree items, not one per dialog. Hold it while walking the tree or using
// an item pointer that something else could remove.
vx::CriticalSection& Lock() { return VXItemCommon::GetTreeLock(); }

// The two recorder families, in the order of the family boxes.
const char* const kFamilies[] = {"Native DVR", "Web DVR"};

// Pixel geometry of the two modes.
constexpr int kWidth = 509;
// Each search-mode measure is 103 pixels less than its list-mode partner. That keeps the bottom
// buttons 15 pixels below the frames in both: 388 - (8 + 365) and 491 - (8 + 468).
constexpr int kSearchHeight = 465;
constexpr int kListHeight = 568;
constexpr int kSearchFrameHeight = 365;
constexpr int kListFrameHeight = 468;
constexpr int kSearchButtonsY = 388;
constexpr int kListButtonsY = 491;
// The tree frame spans x 8 to 232 and the editor frame 240 to 500, which leaves an 8-pixel gap and
// fits the window width of 509.
constexpr int kTreeFrameWidth = 224;
constexpr int kEditorFrameWidth = 260;
constexpr int kFrameTop = 8;
constexpr int kTreeFrameX = 8;
constexpr int kEditorFrameX = 240;
constexpr int kImportX = 0;
constexpr int kConnectX = 235;
constexpr int kCloseX = 363;
constexpr int kBottomButtonW = 120;
constexpr int kButtonH = 26;

// The editor's rows inside its frame.
constexpr int kLabelX = kEditorFrameX + 10;
constexpr int kLabelW = 86;
constexpr int kEditX = kEditorFrameX + 100;
constexpr int kEditW = 150;
constexpr int kRowH = 22;
constexpr int kFirstRowY = 22;
constexpr int kRowPitch = 30;

// The picture list of the tree rows: pictures 0 to 10.
constexpr int kRowIcons[] = {153, 138, 139, 154, 141, 155, 142, 143, 144, 434, 435};

// Longest address, ID and password a connection record keeps.
constexpr int kMaxRecordText = 259;

// Null when there is no NetManager; a recorder added then is set up without a live engine.
VXLiveControl* LiveEngine() {
    NetManager* manager = NetManager::Instance();
    return manager ? manager->GetLiveControl() : nullptr;
}

// A port is 1 to 65535 in decimal digits.
bool ParsePort(const QString& text, std::uint16_t* port) {
    const QString t = text.trimmed();
    // Five digits at most keep the sum below 100000, so it cannot overflow before the range check.
    // Leading zeros pass: "00080" gives 80, while "65536" is refused below.
    if (t.isEmpty() || t.size() > 5)
        return false;
    unsigned v = 0;
    for (QChar c : t) {
        // Compared with the ASCII digits rather than QChar::isDigit, which also accepts digits of
        // other scripts; signs and inner blanks are refused too.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + static_cast<unsigned>(c.unicode() - '0');
    }
    if (v < 1 || v > 65535)
        return false;
    *port = static_cast<std::uint16_t>(v);
    return true;
}

// The pointers belong to the tree, so the list is good only while the caller holds the tree lock.
std::vector<VXItemCommon*> GroupsOf(VXItemCommon& root) {
    std::vector<VXItemCommon*> groups;
    root.CollectItems(kItemGroup, groups);
    return groups;
}

// Accepts null and any item type, so the result of a selection or row lookup can be passed in
// directly; whatever is not a recorder comes back as null.
VXItemDVR* AsDvr(VXItemCommon* item) {
    return item && item->GetItemType() == kItemDvr ? static_cast<VXItemDVR*>(item) : nullptr;
}

} // namespace

// The editor's contents as plain values, filled by ReadFields and then written to a connection
// record. The group and name are used for the tree item and do not go into the record.
struct CDVRList::Fields {
    std::string group;
    std::string name;
    std::string address;
    std::uint16_t port = 0;
    std::string id;
    std::string password;
    int family = 0;

    // The connection record of the fields: empty ID and password stored as
    // the placeholder that makes the connection ask.
    void FillRecord(DvrConnectInfo& info) const {
        info.SetAddress(address);
        info.port = port;
        info.SetId(id.empty() ? kNullData : id);
        info.SetPassword(password.empty() ? kNullData : password);
        // Any family other than 1, including the -1 of a combo box without a selection, is stored
        // as 0.
        info.modelType = static_cast<std::uint8_t>(family == 1 ? 1 : 0);
    }
};

CDVRList::CDVRList(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("215"));
    setWindowTitle(QStringLiteral("DVR List"));
    setFont(vx::fonts::fromPoints(QStringLiteral("MS Shell Dlg"), 9));
    setModal(false);

    // Registers a widget under its control id, both as object name and in m_controls, where
    // Control, Button and Edit find it. It returns the widget so that the geometry can be set in
    // the same statement.
    auto keep = [this](int id, QWidget* w) {
        w->setObjectName(QString::number(id));
        m_controls[id] = w;
        return w;
    };
    // The frames first, so that they lie behind the controls.
    m_treeFrame = new QFrame(this);
    m_treeFrame->setFrameShape(QFrame::StyledPanel);
    keep(kTreeFrame, m_treeFrame);
    m_editorFrame = new QFrame(this);
    m_editorFrame->setFrameShape(QFrame::StyledPanel);
    keep(kEditorFrame, m_editorFrame);

    m_tree = new CSiteTree(this);
    keep(kTree, m_tree);
    m_tree->SetDlgCtrlID(kTree);

    struct Row {
        int label;
        const char* text;
        int field;
    };
    const Row rows[] = {
        {1115, "Group :", kGroupEdit},  {1116, "DVR Type :", kFamilyBox},  {1114, "DVR Name :", kNameEdit},
        {1191, "DVR Address :", kAddressEdit}, {1117, "Port :", kPortEdit}, {1118, "User ID :", kIdEdit},
        {1119, "Password :", kPasswordEdit},
    };
    int y = kFrameTop + kFirstRowY;
    for (const Row& r : rows) {
        auto* label = new QLabel(QString::fromLatin1(r.text), this);
        keep(r.label, label)->setGeometry(kLabelX, y, kLabelW, kRowH);
        QWidget* field;
        if (r.field == kFamilyBox) {
            m_family = new QComboBox(this);
            for (const char* f : kFamilies)
                m_family->addItem(QString::fromLatin1(f));
            field = m_family;
        } else {
            auto* edit = new QLineEdit(this);
            if (r.field == kGroupEdit)
                edit->setReadOnly(true);
            if (r.field == kAddressEdit || r.field == kIdEdit || r.field == kPasswordEdit)
                edit->setMaxLength(kMaxRecordText);
            if (r.field == kPasswordEdit)
                edit->setEchoMode(QLineEdit::Password);
            field = edit;
        }
        keep(r.field, field)->setGeometry(kEditX, y, kEditW, kRowH);
        y += kRowPitch;
    }

    struct Btn {
        int id;
        const char* text;
        QRect rect;
    };
    // After seven rows y is 8 + 22 + 7 * 30 = 240, so the move buttons sit at 254 and the group
    // and recorder buttons start at 300. The last of those ends at 300 + 64 + 26 = 390, below the
    // search-mode frame that ends at 373; SetMode hides them in that mode.
    const int moveY = y + 14;
    // Two columns of (260 - 28) / 2 = 116 pixels with 8 between them leave a margin of 10 on
    // either side of the frame.
    const int columnW = (kEditorFrameWidth - 28) / 2;
    const int rightX = kLabelX + columnW + 8;
    const int groupY = moveY + kButtonH + 20;
    const int pitch = kButtonH + 6;
    const Btn buttons[] = {
        {kUp, "UP", QRect(kLabelX, moveY, columnW, kButtonH)},
        {kDown, "DOWN", QRect(rightX, moveY, columnW, kButtonH)},
        {kGroupAdd, "Group Add", QRect(kLabelX, groupY, columnW, kButtonH)},
        {kGroupModify, "Group Modify", QRect(kLabelX, groupY + pitch, columnW, kButtonH)},
        {kGroupDelete, "Group Delete", QRect(kLabelX, groupY + 2 * pitch, columnW, kButtonH)},
        {kDvrAdd, "DVR Add", QRect(rightX, groupY, columnW, kButtonH)},
        {kDvrModify, "DVR Modify", QRect(rightX, groupY + pitch, columnW, kButtonH)},
        {kDvrDelete, "DVR Delete", QRect(rightX, groupY + 2 * pitch, columnW, kButtonH)},
        {kImport, "Import List", QRect(kImportX, kListButtonsY, kBottomButtonW, kButtonH)},
        {kConnect, "Search", QRect(kConnectX, kListButtonsY, kBottomButtonW, kButtonH)},
        {kClose, "Close", QRect(kCloseX, kListButtonsY, kBottomButtonW, kButtonH)},
    };
    for (const Btn& b : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        // In a QDialog, push buttons are auto-default, so Enter in one of the edits would press
        // one of them.
        button->setAutoDefault(false);
        keep(b.id, button)->setGeometry(b.rect);
    }
    // These need a selected row, and nothing is selected yet; OnSelChanged and SetConnectButton
    // enable them.
    for (int id : {kDvrAdd, kDvrModify, kDvrDelete, kConnect})
        Button(id)->setEnabled(false);
    Button(kImport)->setEnabled(false);
    Button(kImport)->hide();

    auto on = [this](int id, void (CDVRList::*handler)()) {
        connect(Button(id), &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    on(kGroupAdd, &CDVRList::OnAddGroup);
    on(kGroupModify, &CDVRList::OnModifyGroup);
    on(kGroupDelete, &CDVRList::OnDeleteGroup);
    on(kDvrAdd, &CDVRList::OnAddDvr);
    on(kDvrModify, &CDVRList::OnModifyDvr);
    on(kDvrDelete, &CDVRList::OnDeleteDvr);
    on(kUp, &CDVRList::OnUp);
    on(kDown, &CDVRList::OnDown);
    on(kConnect, &CDVRList::OnConnectOrSearch);
    on(kClose, &CDVRList::OnClose);

    // A click is handled as well as a selection change because clicking the row that is already
    // selected changes no selection, yet should refill the editor and set the family lock.
    m_tree->SetNotifyHandler([this](const vx::NMTREEVIEW& nm) -> long {
        if (nm.hdr.code == vx::TVN_SELCHANGED)
            OnSelChanged();
        else if (nm.hdr.code == vx::NM_CLICK)
            OnTreeClick();
        return 0;
    });

    // List-mode geometry until the main window sets a mode.
    m_treeFrame->setGeometry(kTreeFrameX, kFrameTop, kTreeFrameWidth, kListFrameHeight);
    m_editorFrame->setGeometry(kEditorFrameX, kFrameTop, kEditorFrameWidth, kListFrameHeight);
    m_tree->setGeometry(m_treeFrame->geometry().adjusted(6, 6, -6, -6));
    setFixedSize(kWidth, kListHeight);
}

// Child widgets are deleted by the base class destructor, when the members of this class are
// already gone. A notification sent by the tree at that point would reach OnSelChanged on a
// half-destroyed dialog.
CDVRList::~CDVRList() {
    // The tree's items go while the dialog's handlers still exist.
    m_tree->SetNotifyHandler({});
}

bool CDVRList::Create() {
    hide();
    m_visible = kHide;
    return OnInitDialog();
}

bool CDVRList::OnInitDialog() {
    // The connect button is not in this table because its text depends on the mode and the link;
    // SetMode and SetConnectButton set it.
    const struct {
        int id;
        const char* key;
    } texts[] = {
        {kClose, "CLOSE"},         {kUp, "UP"},
        {kDown, "DOWN"},           {kGroupAdd, "ADD_GROUP"},
        {kGroupModify, "MODIFY_GROUP"}, {kGroupDelete, "DELETE_GROUP"},
        {kDvrAdd, "ADD_DVR"},      {kDvrModify, "MODIFY_DVR"},
        {kDvrDelete, "DELETE_DVR"}, {1115, "GROUP"},
        {1114, "DVR_NAME"},        {1191, "ADDRESS"},
        {1117, "PORT"},            {1118, "ID"},
        {1119, "PASSWORD"},
    };
    for (const auto& t : texts) {
        // The table mixes buttons and labels, so the cast decides which setText applies. An id
        // with no control gives null in both casts and is skipped.
        QWidget* w = Control(t.id);
        if (auto* b = qobject_cast<QPushButton*>(w))
            b->setText(Text(t.key));
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(Text(t.key));
    }
    m_family->setCurrentIndex(0);
    // A picture's number is its position in kRowIcons, so icon 138 becomes picture 1. Reordering
    // that table would change the pictures of the rows.
    QList<QIcon> pictures;
    for (int id : kRowIcons)
        pictures.push_back(QIcon(sitetree::LoadMenuIcon(id)));
    m_tree->Rows().SetImageList(pictures);
    m_tree->Init(kModeList);
    return true;
}

// Null for an unknown id. Button and Edit also give null when the control is of another kind, so
// callers that use the result directly rely on the constructor having made it.
QWidget* CDVRList::Control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

QPushButton* CDVRList::Button(int id) const { return qobject_cast<QPushButton*>(Control(id)); }

QLineEdit* CDVRList::Edit(int id) const { return qobject_cast<QLineEdit*>(Control(id)); }

int CDVRList::GetMode() const { return m_tree->GetMode(); }

// Any value other than kModeSearch counts as list mode. The window ends up hidden whatever the
// mode, so a caller that wants it seen must call SetVisible afterwards.
void CDVRList::SetMode(int mode) {
    const bool search = mode == kModeSearch;
    m_tree->SetMode(search ? kModeSearch : kModeList);
    setWindowTitle(Text(search ? "SEARCH" : "DVR_LIST"));
    QPushButton* connectButton = Button(kConnect);
    connectButton->setText(Text(search ? "SEARCH" : "CONNECT"));
    for (int id : {1119, kPasswordEdit, kGroupAdd, kGroupModify, kGroupDelete, kDvrAdd, kDvrModify, kDvrDelete})
        Control(id)->setVisible(!search);
    for (int id : {kNameEdit, kAddressEdit, kPortEdit, kIdEdit, kPasswordEdit})
        Control(id)->setEnabled(!search);
    // A click in search mode locked the family; the list edits it again.
    if (!search)
        m_family->setEnabled(true);
    const int frameHeight = search ? kSearchFrameHeight : kListFrameHeight;
    m_treeFrame->setGeometry(kTreeFrameX, kFrameTop, kTreeFrameWidth, frameHeight);
    m_editorFrame->setGeometry(kEditorFrameX, kFrameTop, kEditorFrameWidth, frameHeight);
    m_tree->setGeometry(m_treeFrame->geometry().adjusted(6, 6, -6, -6));
    const int buttonsY = search ? kSearchButtonsY : kListButtonsY;
    Button(kImport)->move(kImportX, buttonsY);
    connectButton->move(kConnectX, buttonsY);
    Button(kClose)->move(kCloseX, buttonsY);
    setFixedSize(kWidth, search ? kSearchHeight : kListHeight);

    // The link state is read under the lock and applied after it. Without a selected recorder the
    // connect button keeps its enabled state and only its text has changed.
    bool connected = false;
    bool recorder = false;
    {
        Guard g(Lock());
        if (VXItemDVR* r = AsDvr(m_tree->GetSelectedTreeItem())) {
            recorder = true;
            connected = r->GetNetServer().IsConnected();
        }
    }
    if (recorder)
        SetConnectButton(connected);
    SetVisible(kHide);
}

// m_visible keeps the command as given, while the widget only knows shown or hidden. Showing or
// hiding the window by another way would let the two drift apart.
void CDVRList::SetVisible(int showCommand) {
    m_visible = showCommand;
    setVisible(showCommand != kHide);
}

// Escape and the window's close box end up here. QDialog's own reject would hide the window
// without updating m_visible.
void CDVRList::reject() { OnClose(); }

void CDVRList::OnClose() { SetVisible(kHide); }

// In search mode the button works only for a connected recorder. In list mode it is always enabled
// and its text names the action that a press will take.
void CDVRList::SetConnectButton(bool connected) {
    QPushButton* b = Button(kConnect);
    if (GetMode() == kModeSearch) {
        b->setText(Text("SEARCH"));
        b->setEnabled(connected);
    } else {
        b->setText(Text(connected ? "DISCONNECT" : "CONNECT"));
        b->setEnabled(true);
    }
}

// ---- the editor ----------------------------------------------------------------

void CDVRList::ClearEditor() {
    for (int id : {kNameEdit, kAddressEdit, kPortEdit, kIdEdit, kPasswordEdit})
        Edit(id)->clear();
}

// The reverse of FillRecord: the placeholder for an empty ID or password is shown as an empty box.
// Pressing modify without touching those boxes therefore stores the placeholder again, not an
// empty text.
void CDVRList::ShowRecorder(VXItemDVR& recorder) {
    DvrConnectInfo& info = recorder.GetNetServer().GetDvrInfo();
    auto shown = [](const char* text) {
        return std::string_view(text) == kNullData ? QString() : vx::text::fromCodePage(text);
    };
    Edit(kNameEdit)->setText(vx::text::toQt(recorder.GetName()));
    Edit(kAddressEdit)->setText(vx::text::fromCodePage(info.address));
    m_family->setCurrentIndex(info.modelType == 1 ? 1 : 0);
    Edit(kPortEdit)->setText(QString::number(info.port));
    Edit(kIdEdit)->setText(shown(info.id));
    Edit(kPasswordEdit)->setText(shown(info.password));
}

// Finds the group an item stands for: the item itself if it is a group, or the parent of a
// recorder that lies directly in one. Anything else, null included, gives null. The caller holds
// the tree lock, and a non-null result with isGroup false means that the item is a recorder.
VXItemCommon* CDVRList::GroupOf(VXItemCommon* item, bool* isGroup) const {
    *isGroup = false;
    if (!item)
        return nullptr;
    for (VXItemCommon* g : GroupsOf(*m_tree->GetRootItem())) {
        if (item == g) {
            *isGroup = true;
            return g;
        }
        if (item->GetItemType() == kItemDvr && item->GetParent() == g)
            return g;
    }
    return nullptr;
}

void CDVRList::OnSelChanged() {
    m_family->setCurrentIndex(0);
    Guard g(Lock());
    VXItemCommon* item = m_tree->GetSelectedTreeItem();
    if (!item) {
        for (int id : {kDvrAdd, kDvrModify, kDvrDelete})
            Button(id)->setEnabled(false);
        return;
    }
    bool isGroup = false;
    VXItemCommon* group = GroupOf(item, &isGroup);
    if (!group)
        return;   // a camera, a favourite, a recorder outside a group
    Edit(kGroupEdit)->setText(vx::text::toQt(group->GetName()));
    Button(kDvrAdd)->setEnabled(isGroup);
    Button(kDvrModify)->setEnabled(!isGroup);
    Button(kDvrDelete)->setEnabled(!isGroup);
    if (isGroup) {
        ClearEditor();
        Button(kConnect)->setEnabled(false);
        return;
    }
    // The cast holds because GroupOf returned a group and isGroup is false, which it does only for
    // recorders.
    auto* recorder = static_cast<VXItemDVR*>(item);
    ShowRecorder(*recorder);
    SetConnectButton(recorder->GetNetServer().IsConnected());
}

// OnSelChanged refills the editor first; then, for a recorder, the family box is left editable in
// list mode only.
void CDVRList::OnTreeClick() {
    OnSelChanged();
    Guard g(Lock());
    if (AsDvr(m_tree->GetSelectedTreeItem()))
        m_family->setEnabled(GetMode() == kModeList);
}

// Checks name, address and port in that order and stops with one notice at the first that fails,
// so f is then only partly filled and the callers drop it. An empty ID or password is allowed,
// because FillRecord puts the placeholder in. The group is not checked here.
bool CDVRList::ReadFields(Fields& f) {
    f.group = vx::text::fromQt(Edit(kGroupEdit)->text());
    f.name = vx::text::fromQt(Edit(kNameEdit)->text());
    f.address = vx::text::toCodePage(Edit(kAddressEdit)->text());
    f.id = vx::text::toCodePage(Edit(kIdEdit)->text());
    f.password = vx::text::toCodePage(Edit(kPasswordEdit)->text());
    f.family = m_family->currentIndex();
    if (f.name.empty()) {
        Notify(this, "ENTER_DVR_NAME");
        return false;
    }
    if (f.address.empty()) {
        Notify(this, "ENTER_IP");
        return false;
    }
    // A port that is no number from 1 to 65535 counts as missing.
    if (!ParsePort(Edit(kPortEdit)->text(), &f.port)) {
        Notify(this, "ENTER_PORT");
        return false;
    }
    return true;
}

void CDVRList::Save() { GetSiteTreeHost().SaveTreeConfig(*m_tree); }

void CDVRList::OnAddDvr() {
    Fields f;
    if (!ReadFields(f))
        return;
    DvrConnectInfo info;
    f.FillRecord(info);
    if (!IsValidItemName(f.name.c_str()))
        return Notify(this, "INCORRECT_DVR_NAME");
    // Only the key of the notice is set under the lock. The box itself opens after the guard's
    // scope ends, so the tree is not blocked while the user reads it.
    const char* refusal = nullptr;
    {
        Guard g(Lock());
        VXItemCommon* root = m_tree->GetRootItem();
        VXItemCommon* group = nullptr;
        // The target is found by the name in the group box, not by the selection; if several
        // groups share that name, the first one collected is used.
        for (VXItemCommon* gr : GroupsOf(*root))
            if (!group && gr->GetName() == f.group)
                group = gr;
        if (root->FindByName(f.name, true)) {
            refusal = "ALREADY_USED_NAME";
        } else if (!group) {
            refusal = "SELECT_GROUP";   // no group of that name (any more)
        } else {
            // The recorder belongs to this function until AddChild returns 0; on any other result
            // it is deleted here and nothing is saved.
            auto* recorder = new VXItemDVR;
            recorder->Setup(f.name, LiveEngine(), &info);
            if (group->AddChild(recorder) != 0) {
                delete recorder;
                return;
            }
        }
    }
    if (refusal)
        return Notify(this, refusal);
    Save();
}

void CDVRList::OnModifyDvr() {
    VXItemDVR* recorder;
    {
        // The lock is released before ReadFields, since that may open a notice. The pointer is
        // therefore checked again below before it is used.
        Guard g(Lock());
        recorder = AsDvr(m_tree->GetSelectedTreeItem());
    }
    if (!recorder)
        return;
    Fields f;
    if (!ReadFields(f))
        return;
    if (!IsValidItemName(f.name.c_str()))
        return Notify(this, "INCORRECT_DVR_NAME");
    {
        Guard g(Lock());
        // IsLiveItem comes first because it must pass before the pointer may be dereferenced;
        // GetRoot then makes sure that the recorder still hangs in this tree.
        if (!VXItemCommon::IsLiveItem(recorder) || recorder->GetRoot() != m_tree->GetRootItem())
            return;   // gone while a box was open
        // The recorder's own name is excluded first, as the search from the root would find the
        // recorder itself and refuse every change that keeps the name. Setting the pointer to null
        // carries the refusal out of the locked block.
        if (f.name != recorder->GetName() && m_tree->GetRootItem()->FindByName(f.name, true)) {
            recorder = nullptr;
        } else {
            recorder->SetName(f.name);
            // A connected recorder keeps its link; the values count from its
            // next connect.
            f.FillRecord(recorder->GetNetServer().GetDvrInfo());
        }
    }
    if (!recorder)
        return Notify(this, "ALREADY_USED_NAME");
    Save();
}

// The tree is saved whether or not the box was confirmed, and OnSelChanged then shows the group's
// current name in the editor.
void CDVRList::OnAddGroup() {
    CAddGroupDlg dlg(*m_tree, this);
    dlg.DoModal();
    Save();
    OnSelChanged();
}

void CDVRList::OnModifyGroup() {
    CModifyGroupDlg dlg(*m_tree, this);
    dlg.m_mode = CModifyGroupDlg::kModeGroup;
    dlg.DoModal();
    Save();
    OnSelChanged();
}

void CDVRList::OnDeleteGroup() {
    m_tree->OnDeleteGroup();
    OnSelChanged();
}

void CDVRList::OnDeleteDvr() {
    m_tree->OnDeleteDvr();
    OnSelChanged();
}

// ---- order ---------------------------------------------------------------------------

void CDVRList::OnUp() {
    Guard g(Lock());
    VXItemDVR* recorder = AsDvr(m_tree->GetSelectedTreeItem());
    VXItemCommon* group = recorder ? recorder->GetParent() : nullptr;
    if (!group || group->GetItemType() != kItemGroup)
        return;
    // The row above the first recorder of a group is not a recorder, so AsDvr gives null and
    // nothing moves.
    VXItemDVR* above = AsDvr(TreeRows::ItemOf(m_tree->GetPrevVisibleItem(m_tree->RowOf(recorder))));
    if (!above)
        return;
    // The one above goes to the end, then everything that followed the
    // recorder, until the one above follows it again.
    group->AddChild(above);
    // The child count bounds the loop, so it ends even if the row it waits for never turns up
    // next.
    for (int guard = group->GetChildCount(); guard > 0; --guard) {
        VXItemDVR* next = AsDvr(TreeRows::ItemOf(m_tree->GetNextVisibleItem(m_tree->RowOf(recorder))));
        if (!next || next == above)
            break;
        group->AddChild(next);
    }
    Save();
}

// The mirror of OnUp. With A B C D and B selected, B goes to the end (A C D B), then D (A C B D),
// and the loop stops because B now follows C.
void CDVRList::OnDown() {
    {
        Guard g(Lock());
        VXItemDVR* recorder = AsDvr(m_tree->GetSelectedTreeItem());
        VXItemCommon* group = recorder ? recorder->GetParent() : nullptr;
        if (!group || group->GetItemType() != kItemGroup)
            return;
        VXItemDVR* below = AsDvr(TreeRows::ItemOf(m_tree->GetNextVisibleItem(m_tree->RowOf(recorder))));
        if (!below)
            return;
        // The recorder goes to the end, then everything after the one below,
        // until the recorder follows it.
        group->AddChild(recorder);
        for (int guard = group->GetChildCount(); guard > 0; --guard) {
            VXItemDVR* next = AsDvr(TreeRows::ItemOf(m_tree->GetNextVisibleItem(m_tree->RowOf(below))));
            if (!next || next == recorder)
                break;
            group->AddChild(next);
        }
        // Its row was made anew: it is the caret again.
        m_tree->SelectItem(m_tree->RowOf(recorder));
    }
    Save();
}

// ---- connect, disconnect, search -----------------------------------------------------

void CDVRList::Disconnect(VXItemDVR& recorder) {
    VXNetServer& server = recorder.GetNetServer();
    // Not reconnected by the worker, and no reconnect queued by this drop.
    server.SetNoAutoReconnect(0);
    server.SetReconnectWhenDropped(false);
    if (NetManager* manager = NetManager::Instance())
        manager->Disconnect(&server);
    else
        server.Disconnect();
    m_tree->CompactWall();
    Button(kConnect)->setText(Text("CONNECT"));
}

// In search mode this hands the selected recorder to the tree's search and hides the window. In
// list mode it toggles the link: a connected recorder is disconnected, another goes through the
// connect dialog. A group does nothing, and a selection that belongs to no group just hides the
// window.
void CDVRList::OnConnectOrSearch() {
    VXItemCommon* item;
    {
        Guard g(Lock());
        item = m_tree->GetSelectedTreeItem();
    }
    if (GetMode() == kModeSearch) {
        VXItemDVR* recorder = AsDvr(item);
        if (!recorder)
            return;
        m_tree->MultiSearch(*recorder);
        SetVisible(kHide);
        return;
    }
    VXItemCommon* group;
    bool isGroup = false;
    {
        Guard g(Lock());
        group = GroupOf(item, &isGroup);
    }
    if (isGroup)
        return;
    if (!group) {
        SetVisible(kHide);
        return;
    }
    auto* recorder = static_cast<VXItemDVR*>(item);
    if (recorder->GetNetServer().IsConnected()) {
        Disconnect(*recorder);
        return;
    }
    GetSiteTreeHost().RunConnectDialog(*m_tree, {recorder});
    // The button follows what the connect achieved, while the recorder is
    // still the one selected.
    bool selected;
    {
        Guard g(Lock());
        // The selection may have changed while the connect dialog ran. Comparing the pointers does
        // not touch the recorder, whose state is read only if it is still the selected one.
        selected = m_tree->GetSelectedTreeItem() == recorder;
    }
    if (selected)
        SetConnectButton(recorder->GetNetServer().IsConnected());
}

// ---- recorder type select --------------------------------------------------------------

CDVRSelect::CDVRSelect(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("228"));
    setWindowTitle(QStringLiteral("DVR Type Select"));
    setFont(vx::fonts::fromPoints(QStringLiteral("MS Shell Dlg"), 8));
    setFixedSize(sitedlg::Dlu(0, 0, 162, 52).size());
    auto* label = new QLabel(QStringLiteral("DVR Type :"), this);
    label->setObjectName(QStringLiteral("1116"));
    label->setGeometry(sitedlg::Dlu(7, 10, 50, 10));
    m_box = new QComboBox(this);
    m_box->setObjectName(QStringLiteral("1199"));
    m_box->setGeometry(sitedlg::Dlu(60, 8, 95, 14));
    for (const char* f : kFamilies)
        m_box->addItem(QString::fromLatin1(f));
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setGeometry(sitedlg::Dlu(50, 31, 50, 14));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("2"));
    m_cancel->setGeometry(sitedlg::Dlu(105, 31, 50, 14));
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Runs at each DoModal, so an earlier choice is not carried over, and m_family stays 0 if the
// dialog is cancelled.
void CDVRSelect::OnInitDialog() {
    m_box->setCurrentIndex(0);
    m_family = 0;
    m_ok->setText(Text("OK"));
    m_cancel->setText(Text("CANCEL"));
}

int CDVRSelect::DoModal() {
    OnInitDialog();
    return sitedlg::RunModal(*this);
}

void CDVRSelect::OnOK() {
    m_family = m_box->currentIndex() == 1 ? 1 : 0;
    done(vx::IDOK);
}

// The Cancel button, Escape and the close box all come through here, so each ends the dialog with
// IDCANCEL.
void CDVRSelect::reject() { done(vx::IDCANCEL); }
