/*
 * Works the recorder list window and its dialogs by typing into and clicking controls found by
 * number, then compares the item tree, the message boxes and TreeConfig.ini with what is expected.
 * A modal dialog holds up its caller, so a test queues a step first and then presses the button;
 * the prompt hook runs that step on the dialog that has opened. The fixture installs the item and
 * tree hosts before it creates the list and removes them after the list is gone. Tests that log in
 * to the simulated recorder must call StartNet first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "controls/language_text.h"
#include "link/net_engine.h"
#include "link/net_manager.h"
#include "link/net_server_host.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "shell/cameo_panel.h"
#include "site/dvr_list.h"
#include "site/modify_favorite_dlg.h"
#include "site/recorder_item_host.h"
#include "site/site_tree_ctrl.h"
#include "site/tree_host.h"
#include "site/tree_item_dlgs.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "tests/site/windowless_item_host.h"
#include "tests/support/dvrsim.h"
#include "tests/support/msgbox_recorder.h"
#include "tests/support/sandbox.h"

namespace {

using Request = vx::dialogs::Request;

// The same text table answers the dialogs, the tree host and the tests' own T(), so expected
// messages are compared by key and do not depend on their wording.
struct ItemHost : DetachedTreeItemHost {
    vx::LanguageText texts;
    // Not owned. Null unless a test plugs in its own panel, and that test must clear it before the
    // panel goes.
    CCameoPanel* wall = nullptr;
    ItemHost() { texts.SetPath(vxtest::sourceDir() + "/shell/lang/Script.txt"); }
    CCameoPanel* CameoPanel() override { return wall; }
    std::string LanguageText(const char* key) override { return texts.GetText(key); }
};

// Logs recorders in as the connect dialog does and gives them the camera
// items the login builds.
bool LogIn(VXItemDVR& dvr) {
    VXNetServer& s = dvr.GetNetServer();
    // A recorder that is connected already is not connected a second time; the call then just
    // waits for the login state.
    if (!s.IsConnected() && NetManager::Instance()->Connect(&s) != 0)
        return false;
    int r = 0, n = 0;
    // A negative r ends the wait as a refusal, while a positive r counts only together with a
    // positive n. Messages are pumped before each look, so what was posted to this thread is
    // handled before the state is read.
    const bool answered = vxtest::waitUntil([&] {
        vx::PumpMessages();
        s.GetLoginState(&r, &n);
        return r < 0 || (r > 0 && n > 0);
    }, 10000);
    if (!answered || r <= 0)
        return false;
    // Cameras are added only to a recorder without children, so a repeated login makes no second
    // set. The index counts from 0 and the name from 1: c = 0 becomes CAM1.
    if (dvr.GetChildCount() == 0)
        for (int c = 0; c < s.GetCameraCount(); ++c) {
            auto* camera = new VXItemCamera;
            camera->Setup("CAM" + std::to_string(c + 1), c);
            camera->SetOnFlag(1);
            dvr.AddChild(camera);
        }
    return true;
}

// The tree's requests to its main window end here. The favourite and group dialogs really run,
// with the list as their owner, while connecting is a plain login and searches are just noted
// down.
struct Host : DetachedSiteTreeHost {
    // Borrowed, as is owner. LanguageText reads through items, so SetUp fills it before this host
    // is installed.
    ItemHost* items = nullptr;
    QWidget* owner = nullptr;
    int saves = 0;
    std::vector<int> searches;
    std::string InstallDir() override { return vxtest::sandbox().programDir + "/"; }
    // Counts the save and then lets the base do it, so a test can check both how often an action
    // saved and what the file holds.
    void SaveTreeConfig(CSiteTree& tree) override {
        ++saves;
        DetachedSiteTreeHost::SaveTreeConfig(tree);
    }
    std::string LanguageText(const char* key) override { return items->LanguageText(key); }
    // Runs to the end before it returns, so a test may look at the connection right after the
    // button press. A failed login does not keep the next recorder from being tried.
    void RunConnectDialog(CSiteTree&, const std::vector<VXItemDVR*>& recorders) override {
        for (VXItemDVR* r : recorders)
            LogIn(*r);
    }
    void OpenSearchForDvr(int peer) override { searches.push_back(peer); }
    int RunAddFavoriteDialog(CSiteTree& tree) override { return CAddFavoriteDlg(tree, owner).DoModal(); }
    int RunModifyFavoriteDialog(CSiteTree& tree) override { return CModifyFavoriteDlg(tree, owner).DoModal(); }
    // The mode is a member and no constructor argument, so it has to be set between making the
    // dialog and DoModal.
    int RunModifyGroupDialog(CSiteTree& tree, int mode) override {
        CModifyGroupDlg dlg(tree, owner);
        dlg.m_mode = mode;
        return dlg.DoModal();
    }
};

// Answers the network side. StartNet installs it, so tests that never connect do without it; it
// names the same sandbox folder as Host does.
struct NetHost : sitetest::WindowlessItemHost {
    std::string InstallDir() override { return vxtest::sandbox().programDir + "/"; }
};

// One block of TreeConfig.ini: header name, index and type, in file order.
struct Block {
    std::string name;
    int index;
    int type;
};

// Keeps the lines that match the block header and skips the rest, such as the address or port of a
// recorder. Leading tabs are allowed, so nested blocks come out as one flat list. A line "* Sim 4
// 2" gives {"Sim", 4, 2}. A name with a space in it does not match, so tests that compare blocks
// use names of one word.
std::vector<Block> FileBlocks(const std::string& text) {
    std::vector<Block> out;
    // Static, so the pattern is built once. The optional \r takes the carriage return that stays
    // on a line cut at its newline.
    static const std::regex header(R"(^\t*\* (\S+) (-?\d+) (\d+)\r?$)");
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The last line may lack a newline. Its end is then the size of the text, and pos = end +
        // 1 lands past it and ends the loop.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        std::smatch m;
        if (std::regex_match(line, m, header))
            out.push_back({m[1], std::stoi(m[2]), std::stoi(m[3])});
        pos = end + 1;
    }
    return out;
}

// The tree as "name(child,child)" for comparisons.
std::string Dump(VXItemCommon& item) {
    // Depth first, children in their order: a group G with R1 and R2 gives "G(R1,R2)". A changed
    // name, order or parent shows up in the text, but a changed port or password does not, so
    // tests check such fields on their own.
    std::string s = item.GetName();
    if (item.GetChildCount()) {
        s += "(";
        for (int i = 0; i < item.GetChildCount(); ++i)
            s += (i ? "," : "") + Dump(*item.GetChild(i));
        s += ")";
    }
    return s;
}

// Controls carry their number as object name, which lets findChild reach them at any depth, hidden
// ones too. A control of another class than W counts as not found. The failure is reported with
// the number, but the test goes on and gets null.
template <class W = QWidget>
W* Find(QWidget& parent, int id) {
    W* w = parent.findChild<W*>(QString::number(id));
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

// Replaces what the field holds. Key events put the text through the same input handling as an
// operator's typing. An empty text counts as ASCII, types nothing and leaves the field cleared.
void Type(QWidget& parent, int id, const QString& text) {
    auto* edit = Find<QLineEdit>(parent, id);
    edit->clear();
    // One character outside 0x20 to 0x7E sends the whole text through insert; it is not split
    // between the two ways.
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7F;
    if (ascii)
        QTest::keyClicks(edit, text);
    else
        edit->insert(text);   // what the keyboard cannot type here
}

// A click on a hidden or disabled button would do nothing and the test would fail later at a less
// telling place, so both are checked first. The ASSERT leaves this function only, not the calling
// test. A dialog opened by the button runs and closes inside the click.
void Press(QWidget& parent, int id) {
    auto* button = Find<QPushButton>(parent, id);
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << "button " << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Holds the hosts, the list and the queue of dialog steps. The hosts and the dialog recorder are
// declared before the manager and the list, so they are destroyed after them.
class SiteDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        vxtest::linkFromBuild("res");   // the tree's pictures
        host.items = &items;
        SetTreeItemHost(&items);
        SetSiteTreeHost(&host);
        // Installed before the list is created, so no dialog can open without Work being there to
        // answer it.
        boxes.onPrompt([this](Request& r) { return Work(r); });
        list = std::make_unique<CDVRList>();
        host.owner = list.get();
        ASSERT_TRUE(list->Create());
        tree = list->GetTree();
        // SetMode hides the window, so the mode comes first and SetVisible second. Mouse clicks in
        // the tests then need the window to be exposed.
        list->SetMode(CDVRList::kModeList);
        list->SetVisible(CDVRList::kShow);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }
    // The order matters: disconnect, let the workers end, destroy the list, stop the engine, drop
    // the manager, and only then unset the hosts. A test without StartNet has no manager and skips
    // the network steps.
    void TearDown() override {
        if (manager) {
            manager->DisconnectAll();
            // The recorders' workers end before the hosts they ask go.
            std::vector<VXItemCommon*> recorders;
            // The recorders are reached through the list's tree, so they must be collected and
            // joined before list.reset().
            if (VXItemCommon* root = list->GetTree()->GetRootItem())
                root->CollectItems(kItemDvr, recorders);
            for (VXItemCommon* r : recorders)
                static_cast<VXItemDVR*>(r)->GetNetServer().JoinEndedWorkers(500);
        }
        list.reset();
        if (manager) {
            NetEngineShutdown();
            // Messages still queued when the engine stops are handled while the manager exists.
            vx::PumpMessages();
            manager.reset();
            SetNetServerHost(nullptr);
        }
        SetSiteTreeHost(nullptr);
        SetTreeItemHost(nullptr);
    }

    // ---- the dialog hook: scripted steps work the dialogs that open ------
    int Work(Request& r) {
        // Only requests of the site dialogs are worked by steps; other kinds are answered with
        // Cancel.
        if (r.kind != sitedlg::kDialogRequest)
            return vx::IDCANCEL;
        // Noted before the queue is looked at, so a dialog that opens without a step still leaves
        // its name here.
        opened.push_back(r.text);
        QDialog* dlg = nullptr;
        // The request's text is the dialog's object name. Hidden windows are passed over, since a
        // dialog used before may still exist under the same name.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == r.text && w->isVisible())
                dlg = qobject_cast<QDialog*>(w);
        EXPECT_NE(dlg, nullptr) << r.text.toStdString();
        // A dialog that opens with nothing queued is answered with Cancel, so no step is taken
        // from an empty queue.
        if (!dlg || steps.empty())
            return vx::IDCANCEL;
        // Taken off the queue before it runs: if a step opens a further dialog, that one gets the
        // next step and not the same again.
        auto step = std::move(steps.front());
        steps.pop_front();
        step(*dlg);
        // Says that a step ran, not how the dialog ended. When the step presses Cancel, DoModal
        // still returns IDCANCEL, as the type select test checks.
        return vx::IDOK;
    }
    // Enters a name, presses OK; when refused, presses Cancel.
    void NameStep(const QString& name, int edit = 1009) {
        // Queue this before the button press that opens the dialog. Name and edit are captured by
        // value because the step runs after this function has returned. A refused name leaves the
        // dialog visible; it must then be cancelled, or the modal call would not come back.
        steps.push_back([this, name, edit](QDialog& d) {
            Type(d, edit, name);
            Press(d, 1);
            stayedOpen = d.isVisible();
            if (stayedOpen)
                Press(d, 2);
        });
    }

    QString T(const char* key) { return items.texts.GetQText(key); }
    VXItemCommon& Root() { return *tree->GetRootItem(); }
    // The first group FindByType meets. Tests use it right after SetUp, so the tree starts out
    // with one.
    VXItemCommon* BaseGroup() { return Root().FindByType(kItemGroup, true); }
    std::string TreeFile() { return vxtest::readFile(vxtest::sandbox().programDir + "/TreeConfig.ini"); }
    QWidget& L() { return *list; }

    // Goes through the tree's row and not straight to the item, so the editor follows the
    // selection as it does for an operator. The item must therefore be in the tree already.
    void Select(VXItemCommon* item) {
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(tree->FocusItem(tree->RowOf(item)));
    }
    VXItemGroup* Group(const char* name) {
        auto* g = new VXItemGroup;
        g->Setup(name);
        EXPECT_EQ(Root().AddChild(g), 0);
        return g;
    }
    // Puts the recorder straight into the tree, past the editor's checks and without a save, so
    // host.saves still counts only what the test itself causes. Nothing is contacted until a test
    // logs in.
    VXItemDVR* Dvr(VXItemCommon& group, const std::string& name, std::uint16_t port = 9000) {
        DvrConnectInfo info;
        info.SetAddress("127.0.0.1");
        info.port = port;
        info.SetId("admin");
        info.SetPassword("1234");
        auto* d = new VXItemDVR;
        d->Setup(name, nullptr, &info);
        EXPECT_EQ(group.AddChild(d), 0);
        return d;
    }
    // The editor filled and "DVR Add" pressed, on the selected group.
    void AddThroughEditor(VXItemCommon* group, const QString& name, const QString& address, const QString& port,
                          const QString& id = {}, const QString& password = {}, int family = 0) {
        // The group is selected before the fields are typed, because selecting a group empties the
        // editor and would wipe what had been entered.
        Select(group);
        Type(L(), CDVRList::kNameEdit, name);
        Type(L(), CDVRList::kAddressEdit, address);
        Type(L(), CDVRList::kPortEdit, port);
        Type(L(), CDVRList::kIdEdit, id);
        Type(L(), CDVRList::kPasswordEdit, password);
        Find<QComboBox>(L(), CDVRList::kFamilyBox)->setCurrentIndex(family);
        Press(L(), CDVRList::kDvrAdd);
    }
    // Also null when the name belongs to a group, a camera or a favourite, so the cast is made on
    // recorder items only.
    VXItemDVR* ByName(const std::string& name) {
        VXItemCommon* item = Root().FindByName(name, true);
        return item && item->GetItemType() == kItemDvr ? static_cast<VXItemDVR*>(item) : nullptr;
    }
    // Must run before the first login, since LogIn goes through NetManager::Instance(). TearDown
    // takes a non-null manager as the sign that the network was started.
    void StartNet() {
        SetNetServerHost(&net);
        manager = std::make_unique<NetManager>();
        ASSERT_EQ(manager->Init(), 0);
    }

    ItemHost items;
    Host host;
    NetHost net;
    vxtest::DialogRecorder boxes;
    std::unique_ptr<NetManager> manager;
    std::unique_ptr<CDVRList> list;
    CSiteTree* tree = nullptr;
    // First in, first out, one step for each dialog. If it is not empty after a button press, the
    // expected dialog did not open.
    std::deque<std::function<void(QDialog&)>> steps;
    std::vector<QString> opened;
    // Set by the step NameStep queues, so it tells something only after that step has run.
    bool stayedOpen = false;
};

// ---- recorder list: modes ---------------------------------------------------------

TEST_F(SiteDialogs, ModesShowTheirControlsAtTheirSizes) {
    // Shown in list mode and hidden in search mode; the loop below compares each one's visibility
    // with the mode.
    const int modeControls[] = {1119, CDVRList::kPasswordEdit, CDVRList::kGroupAdd, CDVRList::kGroupModify,
                                CDVRList::kGroupDelete, CDVRList::kDvrAdd, CDVRList::kDvrModify,
                                CDVRList::kDvrDelete};
    const int edits[] = {CDVRList::kNameEdit, CDVRList::kAddressEdit, CDVRList::kPortEdit, CDVRList::kIdEdit,
                         CDVRList::kPasswordEdit};
    // At first nothing is selected: the recorder buttons and 1144 wait.
    for (int id : {CDVRList::kDvrAdd, CDVRList::kDvrModify, CDVRList::kDvrDelete, CDVRList::kConnect})
        EXPECT_FALSE(Find(L(), id)->isEnabled()) << id;
    // isHidden looks at the control's own flag, so it holds whether or not the window itself is
    // shown.
    EXPECT_TRUE(Find(L(), CDVRList::kImport)->isHidden());
    EXPECT_EQ(Find<QLineEdit>(L(), CDVRList::kPasswordEdit)->echoMode(), QLineEdit::Password);

    // The two layouts differ by 103 in height throughout: window 465 and 568, frames 365 and 468,
    // buttons at 388 and 491. The buttons thus stay 23 below the frame height in both modes.
    const struct {
        int mode;
        QSize size;
        int frameHeight, buttonsY;
        const char* caption;
        const char* button;
    } modes[] = {
        {CDVRList::kModeSearch, {509, 465}, 365, 388, "SEARCH", "SEARCH"},
        {CDVRList::kModeList, {509, 568}, 468, 491, "DVR_LIST", "CONNECT"},
    };
    // SetUp left the window in list mode, so search mode is tried first. Going back to list mode
    // then shows that the hidden controls return and the edits are enabled again.
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        list->SetMode(m.mode);
        // A change of mode hides the window, and it stays hidden until SetVisible is called.
        EXPECT_FALSE(list->isVisible());
        EXPECT_EQ(list->GetVisibleState(), CDVRList::kHide);
        list->SetVisible(CDVRList::kShow);
        EXPECT_TRUE(list->isVisible());
        EXPECT_EQ(list->size(), m.size);
        EXPECT_EQ(list->windowTitle(), T(m.caption));
        EXPECT_EQ(Find<QPushButton>(L(), CDVRList::kConnect)->text(), T(m.button));
        const bool search = m.mode == CDVRList::kModeSearch;
        for (int id : modeControls)
            EXPECT_EQ(Find(L(), id)->isVisible(), !search) << id;
        for (int id : edits)
            EXPECT_EQ(Find(L(), id)->isEnabled(), !search) << id;
        EXPECT_EQ(Find(L(), CDVRList::kTreeFrame)->size(), QSize(224, m.frameHeight));
        EXPECT_EQ(Find(L(), CDVRList::kEditorFrame)->size(), QSize(260, m.frameHeight));
        EXPECT_EQ(Find(L(), CDVRList::kImport)->pos(), QPoint(0, m.buttonsY));
        EXPECT_EQ(Find(L(), CDVRList::kConnect)->pos(), QPoint(235, m.buttonsY));
        EXPECT_EQ(Find(L(), CDVRList::kClose)->pos(), QPoint(363, m.buttonsY));
        EXPECT_EQ(tree->GetMode(), m.mode);
    }
    Press(L(), CDVRList::kClose);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(list->GetVisibleState(), CDVRList::kHide);
}

// Fills two groups, selects a recorder and saves a picture of the window. The size and the saving
// are checked; what the picture shows is not compared.
TEST_F(SiteDialogs, ScreenshotOfTheListMode) {
    VXItemCommon* base = BaseGroup();
    Dvr(*base, "Lobby");
    Dvr(*base, "Parking");
    Dvr(*Group("Warehouse"), "Dock 1");
    tree->expandAll();
    Select(ByName("Parking"));
    // Setting the mode hides the window even though it is in list mode already, so it is shown and
    // waited for again before the grab.
    list->SetMode(CDVRList::kModeList);
    list->SetVisible(CDVRList::kShow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    const QImage shot = list->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(509, 568));
    EXPECT_TRUE(shot.save(QStringLiteral("/tmp/reclist-shot.png")));
}

// ---- recorder list: the editor ---------------------------------------------------------

TEST_F(SiteDialogs, AddedRecorderWithoutLoginStoresThePlaceholder) {
    // Gate leaves id, password and family at their defaults, while Web gives all three. One file
    // thus holds both the placeholder and entered values.
    AddThroughEditor(BaseGroup(), "Gate", "10.0.0.5", "9000");
    AddThroughEditor(BaseGroup(), "Web", "cam.example", "80", "admin", "1234", 1);
    EXPECT_TRUE(boxes.boxes().empty());
    ASSERT_NE(ByName("Gate"), nullptr);
    EXPECT_EQ(ByName("Gate")->GetParent(), BaseGroup());
    // One save for each press of "DVR Add".
    EXPECT_EQ(host.saves, 2);

    const std::string file = TreeFile();
    EXPECT_NE(file.find("ID\t\tNULLDATA"), std::string::npos);
    EXPECT_NE(file.find("PASSWORD\tNULLDATA"), std::string::npos);
    // The 1 comes from Web, which was added with family index 1. The spaces are part of the match,
    // as the tabs are in the two lines before.
    EXPECT_NE(file.find("MODELTYPE    1"), std::string::npos);
    DvrConnectInfo& web = ByName("Web")->GetNetServer().GetDvrInfo();
    EXPECT_STREQ(web.id, "admin");
    EXPECT_EQ(web.port, 80);
    EXPECT_EQ(web.modelType, 1);

    // Shown again: the placeholders as empty fields, the record as stored.
    Select(BaseGroup());
    // Going by way of the group empties the editor first, so what the fields show now can only
    // come from the stored record.
    Select(ByName("Gate"));
    EXPECT_EQ(Find<QLineEdit>(L(), CDVRList::kGroupEdit)->text(), T("BASE_GROUP"));
    EXPECT_EQ(Find<QLineEdit>(L(), CDVRList::kNameEdit)->text(), "Gate");
    EXPECT_EQ(Find<QLineEdit>(L(), CDVRList::kAddressEdit)->text(), "10.0.0.5");
    EXPECT_EQ(Find<QLineEdit>(L(), CDVRList::kPortEdit)->text(), "9000");
    EXPECT_TRUE(Find<QLineEdit>(L(), CDVRList::kIdEdit)->text().isEmpty());
    EXPECT_TRUE(Find<QLineEdit>(L(), CDVRList::kPasswordEdit)->text().isEmpty());
    EXPECT_EQ(Find<QComboBox>(L(), CDVRList::kFamilyBox)->currentIndex(), 0);
    EXPECT_FALSE(Find(L(), CDVRList::kDvrAdd)->isEnabled());
    EXPECT_TRUE(Find(L(), CDVRList::kDvrModify)->isEnabled());
    EXPECT_EQ(Find<QPushButton>(L(), CDVRList::kConnect)->text(), T("CONNECT"));
    Select(ByName("Web"));
    EXPECT_EQ(Find<QComboBox>(L(), CDVRList::kFamilyBox)->currentIndex(), 1);
    EXPECT_EQ(Find<QLineEdit>(L(), CDVRList::kIdEdit)->text(), "admin");

    // A group empties the editor and offers only "DVR Add".
    Select(BaseGroup());
    EXPECT_TRUE(Find<QLineEdit>(L(), CDVRList::kNameEdit)->text().isEmpty());
    EXPECT_TRUE(Find(L(), CDVRList::kDvrAdd)->isEnabled());
    EXPECT_FALSE(Find(L(), CDVRList::kDvrModify)->isEnabled());
    EXPECT_FALSE(Find(L(), CDVRList::kConnect)->isEnabled());
}

TEST_F(SiteDialogs, RecorderEntriesAreRefusedWithTheirMessages) {
    Dvr(*BaseGroup(), "R1");
    Dvr(*BaseGroup(), "R2");
    // Taken once for all the cases: none of them may change the tree, so each is compared with the
    // same text.
    const std::string before = Dump(Root());
    const std::string base = T("BASE_GROUP").toStdString();
    // Each case has one bad field, so the message tells which check refused it. The long name has
    // 31 characters, and 70000 is beyond the 65535 a 16-bit port can hold. The name in base is
    // borrowed through c_str(), so base must outlive the table.
    const struct {
        const char* name;
        const char* address;
        const char* port;
        const char* key;
    } cases[] = {
        {"", "10.0.0.1", "9000", "ENTER_DVR_NAME"},
        {"R9", "", "9000", "ENTER_IP"},
        {"R9", "10.0.0.1", "", "ENTER_PORT"},
        {"R9", "10.0.0.1", "abc", "ENTER_PORT"},
        {"R9", "10.0.0.1", "0", "ENTER_PORT"},
        {"R9", "10.0.0.1", "70000", "ENTER_PORT"},
        {"a/b", "10.0.0.1", "9000", "INCORRECT_DVR_NAME"},
        {"A:B", "10.0.0.1", "9000", "INCORRECT_DVR_NAME"},
        {"abcdefghijklmnopqrstuvwxyz01234", "10.0.0.1", "9000", "INCORRECT_DVR_NAME"},
        {base.c_str(), "10.0.0.1", "9000", "ALREADY_USED_NAME"},
        {"R2", "10.0.0.1", "9000", "ALREADY_USED_NAME"},
    };
    // The same table runs for adding to the group and for modifying R1, and both must give the
    // same messages. R2 is refused in either case because another recorder has it.
    for (int modify = 0; modify < 2; ++modify)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(modify ? "modify " : "add ") + c.name + " / " + c.port);
            boxes.clear();
            Select(modify ? static_cast<VXItemCommon*>(ByName("R1")) : BaseGroup());
            Type(L(), CDVRList::kNameEdit, QString::fromUtf8(c.name));
            Type(L(), CDVRList::kAddressEdit, QString::fromUtf8(c.address));
            Type(L(), CDVRList::kPortEdit, QString::fromUtf8(c.port));
            Press(L(), modify ? CDVRList::kDvrModify : CDVRList::kDvrAdd);
            ASSERT_EQ(boxes.boxes().size(), 1u);
            EXPECT_EQ(boxes.boxes()[0].text, T(c.key));
            EXPECT_EQ(boxes.boxes()[0].caption, T("NOTIFY"));
            EXPECT_EQ(Dump(Root()), before);
        }
    // None of the 22 refused entries, 11 added and 11 modified, may reach the file.
    EXPECT_EQ(host.saves, 0);
    EXPECT_EQ(ByName("R1")->GetNetServer().GetDvrInfo().port, 9000);

    // R1 under its own name with other values: taken.
    boxes.clear();
    // R1 is still selected with the last refused entry, R2, in its fields. The detour over the
    // group makes this a change of selection, which fills the editor from the record again.
    Select(BaseGroup());
    Select(ByName("R1"));
    Type(L(), CDVRList::kAddressEdit, "10.1.1.1");
    Type(L(), CDVRList::kPortEdit, "9100");
    Type(L(), CDVRList::kIdEdit, "");
    Find<QComboBox>(L(), CDVRList::kFamilyBox)->setCurrentIndex(1);
    Press(L(), CDVRList::kDvrModify);
    EXPECT_TRUE(boxes.boxes().empty());
    DvrConnectInfo& info = ByName("R1")->GetNetServer().GetDvrInfo();
    EXPECT_STREQ(info.address, "10.1.1.1");
    EXPECT_EQ(info.port, 9100);
    // The cleared id is stored as the placeholder, while the password field was not touched and
    // keeps 1234.
    EXPECT_STREQ(info.id, kNullData);
    EXPECT_STREQ(info.password, "1234");
    EXPECT_EQ(info.modelType, 1);
    // And under a new one.
    Type(L(), CDVRList::kNameEdit, "R3");
    Press(L(), CDVRList::kDvrModify);
    EXPECT_NE(ByName("R3"), nullptr);
    EXPECT_EQ(ByName("R1"), nullptr);
    // One save for the new values and one for the new name.
    EXPECT_EQ(host.saves, 2);
    EXPECT_NE(TreeFile().find("* R3 "), std::string::npos);
}

// After the rename no group is called North any more, although the selected item still exists. The
// add must then ask for a group and change neither the tree nor the file.
TEST_F(SiteDialogs, AddingUnderAGroupThatIsGoneSaysSo) {
    VXItemGroup* north = Group("North");
    Select(north);
    north->SetName("South");   // renamed behind the editor's back
    Type(L(), CDVRList::kNameEdit, "R1");
    Type(L(), CDVRList::kAddressEdit, "10.0.0.1");
    Type(L(), CDVRList::kPortEdit, "9000");
    Press(L(), CDVRList::kDvrAdd);
    EXPECT_TRUE(boxes.shown(T("SELECT_GROUP"), T("NOTIFY")));
    EXPECT_EQ(ByName("R1"), nullptr);
    EXPECT_EQ(host.saves, 0);
}

// ---- recorder list: order ------------------------------------------------------------

TEST_F(SiteDialogs, UpAndDownMoveAlongTheVisibleRows) {
    VXItemCommon* base = BaseGroup();
    // The moved column lists recorders whose index in the file changed, which is not the same as
    // those that changed place. With B moved up the order is BAC: B keeps its index, while A and C
    // get new ones although C is still last.
    const struct {
        const char* selected;
        int button;
        bool expandA;   // A's camera row visible
        const char* order;
        const char* moved;   // recorders with a new index
    } cases[] = {
        {"B", CDVRList::kUp, false, "BAC", "AC"},
        {"B", CDVRList::kDown, false, "ACB", "B"},
        {"A", CDVRList::kDown, false, "BAC", "AC"},
        {"A", CDVRList::kUp, false, "ABC", ""},   // first of its group
        {"C", CDVRList::kDown, false, "ABC", ""},  // last of its group
        {"B", CDVRList::kUp, true, "ABC", ""},     // the row above is A's camera
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selected) + (c.button == CDVRList::kUp ? " up" : " down"));
        // Each case starts from a fresh A, B, C, so none depends on the order an earlier one left.
        // The item pointers of the round before are not used again.
        base->RemoveChildren();
        VXItemDVR* a = Dvr(*base, "A");
        Dvr(*base, "B");
        Dvr(*base, "C");
        auto* cam = new VXItemCamera;
        cam->Setup("CAM1", 0);
        a->AddChild(cam);
        // Adding items directly saves nothing, so the starting state is written here. The indices
        // are read back from this file and not assumed to start at a fixed number.
        host.SaveTreeConfig(*tree);
        std::map<std::string, int> indexBefore;
        for (const Block& b : FileBlocks(TreeFile()))
            indexBefore[b.name] = b.index;

        Select(ByName(c.selected));
        // With A collapsed, the row above B is A itself. Expanded, it is A's camera CAM1, and "up"
        // then leaves the order alone.
        tree->Expand(tree->RowOf(a), c.expandA ? vx::TVE_EXPAND : vx::TVE_COLLAPSE);
        Press(L(), c.button);

        std::string order;
        for (int i = 0; i < base->GetChildCount(); ++i)
            order += base->GetChild(i)->GetName();
        EXPECT_EQ(order, c.order);
        std::string fileOrder, moved;
        for (const Block& b : FileBlocks(TreeFile()))
            if (b.type == kItemDvr) {
                fileOrder += b.name;
                if (b.index != indexBefore[b.name])
                    moved += b.name;
            }
        EXPECT_EQ(fileOrder, c.order);
        // Names were collected in file order, which differs from case to case; sorted, they can be
        // compared with the table.
        std::sort(moved.begin(), moved.end());
        EXPECT_EQ(moved, c.moved);
        // The selection stays on the recorder that was moved.
        ASSERT_NE(tree->GetSelectedTreeItem(), nullptr);
        EXPECT_EQ(tree->GetSelectedTreeItem()->GetName(), c.selected);
    }
}

// ---- recorder list: connect, disconnect, search, delete --------------------------------

TEST_F(SiteDialogs, ScriptedSessionAddsConnectsAndDisconnectsARecorder) {
    vxtest::DvrSim sim;
    ASSERT_NE(sim.port(), 0);
    // Needed before the connect button is pressed, since the login behind it uses the manager.
    StartNet();
    AddThroughEditor(BaseGroup(), "Sim", "127.0.0.1", QString::number(sim.port()), "admin", "1234");
    VXItemDVR* dvr = ByName("Sim");
    ASSERT_NE(dvr, nullptr);
    EXPECT_NE(TreeFile().find("* Sim "), std::string::npos);

    // Picked with the mouse, as the operator does.
    tree->expandAll();
    // The tree is expanded first so that the recorder's row is on display. The rectangle is in the
    // coordinates of the viewport, which is also the widget that receives a tree view's mouse
    // events.
    const QRect label = tree->GetItemRect(tree->RowOf(dvr), true);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, label.center());
    ASSERT_EQ(tree->GetSelectedTreeItem(), dvr);
    EXPECT_TRUE(Find(L(), CDVRList::kFamilyBox)->isEnabled());
    auto* button = Find<QPushButton>(L(), CDVRList::kConnect);
    EXPECT_EQ(button->text(), T("CONNECT"));

    // The login has finished when the press returns, so the connection is checked without a wait.
    // The simulator writes its log on its own, so that line is waited for.
    Press(L(), CDVRList::kConnect);
    EXPECT_TRUE(dvr->GetNetServer().IsConnected());
    EXPECT_TRUE(sim.waitForLine("in 1 "));
    EXPECT_EQ(button->text(), T("DISCONNECT"));

    // A connected recorder is not deleted.
    Press(L(), CDVRList::kDvrDelete);
    EXPECT_EQ(ByName("Sim"), dvr);

    // Search mode offers it; the button opens its search and hides the list.
    list->SetMode(CDVRList::kModeSearch);
    list->SetVisible(CDVRList::kShow);
    EXPECT_TRUE(button->isEnabled());
    Press(L(), CDVRList::kConnect);
    ASSERT_EQ(host.searches.size(), 1u);
    // The search is opened by the link's peer index, not by the recorder's name or its place in
    // the tree.
    EXPECT_EQ(host.searches[0], dvr->GetNetServer().GetPeerIndex());
    EXPECT_FALSE(list->isVisible());

    list->SetMode(CDVRList::kModeList);
    list->SetVisible(CDVRList::kShow);
    EXPECT_EQ(button->text(), T("DISCONNECT"));
    // Set beforehand so that the check for 0 further down proves something: disconnecting with the
    // button has to clear it.
    dvr->GetNetServer().SetNoAutoReconnect(1);
    Press(L(), CDVRList::kConnect);
    EXPECT_FALSE(dvr->GetNetServer().IsConnected());
    EXPECT_TRUE(sim.waitForLine("in 60"));
    EXPECT_EQ(button->text(), T("CONNECT"));
    EXPECT_EQ(dvr->GetNetServer().GetNoAutoReconnect(), 0);
    EXPECT_FALSE(dvr->GetNetServer().GetReconnectWhenDropped());

    // Disconnected, search mode does not offer it.
    list->SetMode(CDVRList::kModeSearch);
    // The enabled state does not depend on the window being shown, so SetVisible is not needed
    // here.
    EXPECT_FALSE(button->isEnabled());
    Select(BaseGroup());
    // The button must stay disabled after a new selection too, not just after the change of mode.
    Select(dvr);
    EXPECT_FALSE(button->isEnabled());

    // Back in list mode it is deleted after the question.
    list->SetMode(CDVRList::kModeList);
    list->SetVisible(CDVRList::kShow);
    boxes.clear();
    // Queued before the press, because the question is asked and answered inside it.
    boxes.answerNext(vx::IDYES);
    Press(L(), CDVRList::kDvrDelete);
    EXPECT_TRUE(boxes.shown(T("DELETE_QUESTION"), "Sim"));
    EXPECT_EQ(ByName("Sim"), nullptr);
    EXPECT_EQ(TreeFile().find("* Sim "), std::string::npos);
}

// ---- group dialogs ----------------------------------------------------------------------

TEST_F(SiteDialogs, GroupNamesAreRefusedWithTheirMessages) {
    Dvr(*BaseGroup(), "R1");
    const std::string base = T("BASE_GROUP").toStdString();
    // The rows build on each other: North is added before it is modified, and the last row renames
    // it, so their order must be kept. A name of 31 characters is refused and one of 30 taken.
    const struct {
        int button;
        std::string name;
        const char* key;   // null: taken
    } cases[] = {
        {CDVRList::kGroupAdd, "", "ENTER_NAME"},
        {CDVRList::kGroupAdd, std::string(31, 'g'), "INCORRECT_GROUP_NAME"},
        {CDVRList::kGroupAdd, "a:b", "INCORRECT_GROUP_NAME"},
        {CDVRList::kGroupAdd, base, "ALREADY_USED_NAME"},
        {CDVRList::kGroupAdd, "R1", "ALREADY_USED_NAME"},
        {CDVRList::kGroupAdd, std::string(30, 'g'), nullptr},
        {CDVRList::kGroupAdd, "North", nullptr},
        {CDVRList::kGroupModify, "", "ENTER_NAME"},
        {CDVRList::kGroupModify, "x|y", "INCORRECT_GROUP_NAME"},
        {CDVRList::kGroupModify, "North", "ALREADY_USED_NAME"},   // its own name
        {CDVRList::kGroupModify, "R1", "ALREADY_USED_NAME"},
        {CDVRList::kGroupModify, "South", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.button == CDVRList::kGroupAdd ? "add " : "modify ") + c.name);
        boxes.clear();
        // The modify rows need North selected, because the dialog works on the group of the
        // selection. The add rows take the selection as it is.
        if (c.button == CDVRList::kGroupModify)
            Select(Root().FindByName("North", true));
        // Taken anew in each round, since accepted names change the tree for the rows that follow.
        const std::string before = Dump(Root());
        const int saves = host.saves;
        NameStep(QString::fromStdString(c.name));
        Press(L(), c.button);
        EXPECT_TRUE(steps.empty());
        EXPECT_EQ(host.saves, saves + 1);   // also after a cancel
        if (c.key) {
            EXPECT_TRUE(stayedOpen);
            ASSERT_EQ(boxes.boxes().size(), 1u);
            EXPECT_EQ(boxes.boxes()[0].text, T(c.key));
            EXPECT_EQ(boxes.boxes()[0].caption, T("NOTIFY"));
            EXPECT_EQ(Dump(Root()), before);
        } else {
            EXPECT_FALSE(stayedOpen);
            EXPECT_TRUE(boxes.boxes().empty());
            VXItemCommon* g = Root().FindByName(c.name, false);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->GetItemType(), kItemGroup);
            EXPECT_NE(TreeFile().find("* " + c.name + " "), std::string::npos);
        }
    }
    EXPECT_EQ(Root().FindByName("North", true), nullptr);
    // The first row opened the dialog for adding a group and the last one the dialog for modifying
    // it; these are their object names.
    EXPECT_EQ(opened.front(), "131");
    EXPECT_EQ(opened.back(), "148");

    // The group editor opens on the group of a selected recorder.
    Select(ByName("R1"));
    // Cancelled, so the group keeps its name. R1 sits in the base group, and the field must show
    // that group's name, not the recorder's.
    steps.push_back([this](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), T("MODIFY_GROUP"));
        EXPECT_EQ(Find<QLineEdit>(d, 1009)->text(), T("BASE_GROUP"));
        Press(d, 2);
    });
    Press(L(), CDVRList::kGroupModify);
    EXPECT_TRUE(steps.empty());
}

TEST_F(SiteDialogs, CameraModeTakesAnyTextUpToFiftyBytes) {
    VXItemDVR* dvr = Dvr(*BaseGroup(), "R1");
    auto* cam = new VXItemCamera;
    cam->Setup("CAM1", 0);
    dvr->AddChild(cam);
    // The limit counts UTF-8 bytes, not characters. 24 x, two é of two bytes and a y make 29 bytes
    // and fit. 49 x and one é make 51, so the é is dropped whole and 49 bytes remain.
    const struct {
        QString text;
        std::string name;
    } cases[] = {
        {"", ""},
        {"a:b/c", "a:b/c"},
        {QString(60, QLatin1Char('x')), std::string(50, 'x')},
        {QString(24, QLatin1Char('x')) + QString(2, QChar(0x00E9)) + "y", std::string(24, 'x') + "\xC3\xA9\xC3\xA9y"},
        {QString(49, QLatin1Char('x')) + QChar(0x00E9), std::string(49, 'x')},   // no half character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Select(cam);
        // Capturing c by reference is fine because DoModal runs the step within this round of the
        // loop.
        steps.push_back([this, &c](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), "Modify Camera");
            EXPECT_EQ(Find<QLabel>(d, 1115)->text(), T("CAMERA"));
            Type(d, 1009, c.text);
            Press(d, 1);
        });
        CModifyGroupDlg dlg(*tree, list.get());
        dlg.m_mode = CModifyGroupDlg::kModeCamera;
        EXPECT_EQ(dlg.DoModal(), vx::IDOK);
        EXPECT_EQ(cam->GetName(), c.name);
        EXPECT_EQ(dlg.m_name, c.name);
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

// ---- favourites ----------------------------------------------------------------------------

TEST_F(SiteDialogs, FavouritesTakeTheWallAndRefuseTheLatestViewName) {
    // Ends with the test body, so the simulator is gone before TearDown disconnects the recorder.
    vxtest::DvrSim sim;
    ASSERT_NE(sim.port(), 0);
    StartNet();
    VXItemDVR* dvr = Dvr(*BaseGroup(), "R1", sim.port());
    // Also gives the recorder its camera items CAM1 to CAM4, whose names the tiles take further
    // down.
    ASSERT_TRUE(LogIn(*dvr));
    ASSERT_EQ(dvr->GetChildCount(), 4);
    auto* favorites = new VXItemFavoriteRoot;
    favorites->SetName("Favorites");
    ASSERT_EQ(Root().AddChild(favorites), 0);
    CCameoPanel wall;
    items.wall = &wall;
    // The panel is local, but the list and the host live on until TearDown. The destructor clears
    // the pointer even when an ASSERT leaves the body early, and it runs before wall is destroyed
    // because unplug is declared after it.
    struct Unplug {
        ItemHost& items;
        ~Unplug() { items.wall = nullptr; }
    } unplug{items};
    // Tiles 0 to 3 show cameras 0 to 3 of R1. The wall knows a recorder by its peer index, so the
    // login has to come first.
    for (int t = 0; t < 4; ++t) {
        wall.GetCameo(t)->inUse = 1;
        wall.GetCameo(t)->connection = dvr->GetNetServer().GetPeerIndex();
        wall.GetCameo(t)->camera = t;
    }
    Select(favorites);
    const struct {
        QString name;
        const char* key;
    } cases[] = {
        {"", "ENTER_NAME"},
        {T("LASTEST_VIEW"), "INCORRECT_FAVORITE_NAME"},
        {"a*b", "INCORRECT_FAVORITE_NAME"},
        {"R1", "ALREADY_USED_NAME"},
        {"Entrances", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        boxes.clear();
        // This dialog's name field is number 1010, not the 1009 that NameStep uses by default.
        NameStep(c.name, 1010);
        tree->OnCommand(sitetree::kCmdAddFavorite);
        EXPECT_EQ(stayedOpen, c.key != nullptr);
        if (c.key) {
            EXPECT_TRUE(boxes.shown(T(c.key), T("NOTIFY")));
        }
    }
    // The four refused names left nothing behind; only Entrances was added.
    EXPECT_EQ(favorites->GetChildCount(), 1);
    VXItemCommon* favorite = Root().FindByName("Entrances", true);
    ASSERT_NE(favorite, nullptr);
    EXPECT_EQ(favorite->GetParent(), favorites);
    ASSERT_EQ(favorite->GetChildCount(), 4);
    for (int t = 0; t < 4; ++t) {
        auto* tile = static_cast<VXItemFavoriteCameo*>(favorite->GetChild(t));
        EXPECT_EQ(tile->GetItemType(), kItemFavoriteCameo);
        // The name joins recorder and camera item, so tile 0 with camera 0 is "R1:CAM1".
        EXPECT_EQ(tile->GetName(), "R1:CAM" + std::to_string(t + 1));
        EXPECT_EQ(tile->GetCameoIndex(), t);
        EXPECT_EQ(tile->GetRecorder(), dvr);
    }
}

TEST_F(SiteDialogs, LayoutKeepsEachCameraOnOneTile) {
    VXItemDVR* r1 = Dvr(*BaseGroup(), "R1");
    Dvr(*BaseGroup(), "R2");
    auto* favorites = new VXItemFavoriteRoot;
    favorites->SetName("Favorites");
    ASSERT_EQ(Root().AddChild(favorites), 0);
    auto* favorite = new VXItemFavorite;
    favorite->Setup("F");
    ASSERT_EQ(favorites->AddChild(favorite), 0);
    // Four tabs of 16 make tiles 0 to 63, so 70 is out of range; the camera lists end at 20
    // entries, so camera 25 is too.
    const struct {
        int tile, camera;
    } held[] = {{40, 3}, {2, 0}, {70, 1}, {6, 25}};   // the last two are no tiles
    for (const auto& h : held) {
        auto* tile = new VXItemFavoriteCameo;
        tile->Setup("old", h.tile, r1, h.camera);
        ASSERT_EQ(favorite->AddChild(tile), 0);
    }
    Select(favorite);

    steps.push_back([this](QDialog& d) {
        // The modify command opens this dialog, so the cast from QDialog holds.
        auto& dlg = static_cast<CModifyFavoriteDlg&>(d);
        EXPECT_EQ(d.windowTitle(), T("MODIFY_FAVORITE"));
        auto* tabs = Find<QTabBar>(d, CModifyFavoriteDlg::kTabControl);
        ASSERT_EQ(tabs->count(), 4);
        // Tab 2 begins after 2 x 16 = 32 tiles, hence 33 to 48 as counted from one.
        EXPECT_EQ(tabs->tabText(2), T("CAMEO") + " 33~48");
        EXPECT_FALSE(tabs->tabIcon(0).isNull());
        EXPECT_EQ(Find<QLabel>(d, CModifyFavoriteDlg::kTileLabel + 5)->text(), T("CAMEO") + " 6");
        // The tabs share one set of 16 controls. Offset i stands for entry tab x 16 + i, so on tab
        // 0 offset 5 is entry 5, labelled 6.
        auto* recorders = Find<QComboBox>(d, CModifyFavoriteDlg::kRecorderList + 5);
        auto* cameras = Find<QComboBox>(d, CModifyFavoriteDlg::kCameraList + 5);
        ASSERT_EQ(recorders->count(), 2);
        EXPECT_EQ(recorders->itemText(0), T("BASE_GROUP") + " : R1");
        ASSERT_EQ(cameras->count(), 20);
        EXPECT_EQ(cameras->itemText(19), T("CAMERA") + " 20");
        // An entry holds list positions counted from 0: R1 is recorder 0, R2 is recorder 1, and
        // camera 3 is the fourth.
        EXPECT_EQ(dlg.GetEntry(40), (CModifyFavoriteDlg::Entry{0, 3}));
        EXPECT_EQ(dlg.GetEntry(2), (CModifyFavoriteDlg::Entry{0, 0}));
        EXPECT_EQ(dlg.GetEntry(6), CModifyFavoriteDlg::Entry{});
        EXPECT_EQ(Find<QComboBox>(d, CModifyFavoriteDlg::kCameraList + 2)->currentIndex(), 0);
        EXPECT_EQ(recorders->currentIndex(), -1);

        // Camera 4 of R1 onto tile 6: tile 41 (on another tab) gives it up.
        recorders->setCurrentIndex(0);
        cameras->setCurrentIndex(3);
        EXPECT_EQ(dlg.GetEntry(5), (CModifyFavoriteDlg::Entry{0, 3}));
        EXPECT_EQ(dlg.GetEntry(40), CModifyFavoriteDlg::Entry{});
        // Camera 1 of R1 onto tile 10: tile 3, on this tab, shows it is free.
        Find<QComboBox>(d, CModifyFavoriteDlg::kRecorderList + 9)->setCurrentIndex(0);
        Find<QComboBox>(d, CModifyFavoriteDlg::kCameraList + 9)->setCurrentIndex(0);
        EXPECT_EQ(dlg.GetEntry(2), CModifyFavoriteDlg::Entry{});
        EXPECT_EQ(Find<QComboBox>(d, CModifyFavoriteDlg::kRecorderList + 2)->currentIndex(), -1);
        EXPECT_EQ(Find<QComboBox>(d, CModifyFavoriteDlg::kCameraList + 2)->currentIndex(), -1);
        // R2 on tile 49 with no camera yet: kept out of the favourite.
        tabs->setCurrentIndex(3);
        EXPECT_EQ(Find<QLabel>(d, CModifyFavoriteDlg::kTileLabel)->text(), T("CAMEO") + " 49");
        // Still the box at offset 5, but on tab 3 it stands for entry 48 + 5 = 53, which is empty
        // although entry 5 is set.
        EXPECT_EQ(recorders->currentIndex(), -1);
        Find<QComboBox>(d, CModifyFavoriteDlg::kRecorderList)->setCurrentIndex(1);
        EXPECT_EQ(dlg.GetEntry(48), (CModifyFavoriteDlg::Entry{1, -1}));
        tabs->setCurrentIndex(2);
        // Offset 8 on tab 2 is entry 32 + 8 = 40, the one that lost its camera while another tab
        // was showing.
        EXPECT_EQ(Find<QComboBox>(d, CModifyFavoriteDlg::kRecorderList + 8)->currentIndex(), -1);   // tile 41

        // The current-view box holds the lists.
        auto* current = Find<QCheckBox>(d, CModifyFavoriteDlg::kCurrentView);
        current->setChecked(true);
        EXPECT_FALSE(recorders->isEnabled());
        // Unchecked again before OK; otherwise the favourite would take the wall's view and not
        // the entries made here, as the second run below does.
        current->setChecked(false);
        EXPECT_TRUE(cameras->isEnabled());
        Press(d, 1);
    });
    host.saves = 0;
    tree->OnCommand(sitetree::kCmdModifyFavorite);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(host.saves, 1);

    const std::string cameraText = T("CAMERA").toStdString();
    // Entries 5 and 9 are left. Tiles 40 and 2 gave up their cameras, 70 and 6 were not taken
    // over, and entry 48 has a recorder but no camera.
    ASSERT_EQ(favorite->GetChildCount(), 2);
    auto* tile5 = static_cast<VXItemFavoriteCameo*>(favorite->GetChild(0));
    // The tile does not keep its former name "old": it gets the recorder, the camera text and the
    // camera counted from one, so index 3 gives 4.
    EXPECT_EQ(tile5->GetName(), "R1:" + cameraText + "4");
    EXPECT_EQ(tile5->GetCameoIndex(), 5);
    EXPECT_EQ(tile5->GetCameraIndex(), 3);
    EXPECT_EQ(tile5->GetRecorder(), r1);
    auto* tile9 = static_cast<VXItemFavoriteCameo*>(favorite->GetChild(1));
    EXPECT_EQ(tile9->GetName(), "R1:" + cameraText + "1");
    EXPECT_EQ(tile9->GetCameoIndex(), 9);
    const std::string file = TreeFile();
    EXPECT_NE(file.find("CAMEO\t\t5"), std::string::npos);
    // The saved file must have lost the former tile as well as gained the new one.
    EXPECT_EQ(file.find("CAMEO\t\t40"), std::string::npos);

    // The current view: the favourite becomes what the wall shows (nothing here).
    steps.push_back([](QDialog& d) {
        // No panel is plugged in for this test, so the current view has no tiles and the favourite
        // ends up empty.
        Find<QCheckBox>(d, CModifyFavoriteDlg::kCurrentView)->setChecked(true);
        Press(d, 1);
    });
    tree->OnCommand(sitetree::kCmdModifyFavorite);
    EXPECT_EQ(favorite->GetChildCount(), 0);
}

// ---- recorder type select --------------------------------------------------------------

TEST_F(SiteDialogs, TypeSelectAnswersTheChosenFamily) {
    // The third row picks family 1 and then cancels: the answer stays 0, so a choice counts only
    // with OK.
    const struct {
        int pick;
        int button;
        int result, family;
    } cases[] = {{1, 1, vx::IDOK, 1}, {0, 1, vx::IDOK, 0}, {1, 2, vx::IDCANCEL, 0}};
    for (const auto& c : cases) {
        // Made anew for each row, so a family chosen in one row cannot show up in the next.
        CDVRSelect select(list.get());
        steps.push_back([this, &c](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), "DVR Type Select");
            auto* box = Find<QComboBox>(d, 1199);
            EXPECT_EQ(box->currentIndex(), 0);
            ASSERT_EQ(box->count(), 2);
            EXPECT_EQ(Find<QPushButton>(d, 2)->text(), T("CANCEL"));
            box->setCurrentIndex(c.pick);
            Press(d, c.button);
        });
        // The result follows the button pressed in the step, 1 for OK and 2 for Cancel.
        EXPECT_EQ(select.DoModal(), c.result);
        EXPECT_EQ(select.m_family, c.family);
    }
}

} // namespace
