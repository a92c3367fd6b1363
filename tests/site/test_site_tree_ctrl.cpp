/*
 * Drives the site tree control through simulated mouse input and direct commands, then checks what
 * it did to its items, its saved file and the windows around it. The fixture installs recording
 * hosts before it builds the tree, so dialogs, wall changes and saves end up as counters and lists
 * instead of real windows. Popups go to a tracker that stores what was shown and answers with a
 * preset command, which lets a right-click run a menu choice in one call. Tests that need a live
 * recorder start the net manager and log in to a simulator, pumping messages while they wait.
 * Teardown must then end the connections before the tree, the manager and the hosts go.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "controls/language_text.h"
#include "link/net_engine.h"
#include "link/net_manager.h"
#include "link/net_server_host.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/winmsg.h"
#include "site/recorder_item_host.h"
#include "site/site_tree_ctrl.h"
#include "site/tree_host.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "tests/site/python_run.h"
#include "tests/site/windowless_item_host.h"
#include "tests/support/dvrsim.h"
#include "tests/support/msgbox_recorder.h"
#include "tests/support/sandbox.h"

using namespace sitetree;

namespace {

// The wall: 64 tiles of 100 x 100 in an 8 x 8 grid, far right of the tree
// on the screen.
const QRect kWallRect(2000, 0, 800, 800);
// Has to stay the product of the grid: CameoFromPoint and the drop tests work with a literal 8 per
// row and 100 pixels per tile, so changing this number alone would leave them disagreeing.
constexpr int kTiles = 64;

// The state of the wall as the tests see it. Both hosts work on the same object: Host swaps tiles
// in it, and NetHost frees the tiles of a dropped connection through its pointer. A tile is in use
// when its peer is 0 or more.
struct Wall {
    std::array<int, kTiles> peer;   // -1 free
    // Filled and cleared by the tests themselves. Swapping tiles does not touch it, so an entry
    // keeps its tile number until a test changes it.
    std::map<std::pair<int, int>, int> playback;   // (peer, channel) -> tile
    int selected = -1;
    Wall() { peer.fill(-1); }
    // Tile numbers come out in ascending order, so a test can compare the result with a plain
    // list. With peers on tiles 0, 2 and 5 it gives {0, 2, 5}.
    std::vector<int> InUse() const {
        std::vector<int> out;
        for (int t = 0; t < kTiles; ++t)
            if (peer[t] >= 0)
                out.push_back(t);
        return out;
    }
};

// The language table of the shipped Script.txt; favourite connects recorded.
struct ItemHost : DetachedTreeItemHost {
    vx::LanguageText texts;
    std::vector<std::vector<VXItemDVR*>> favoriteConnects;
    // The texts are read from the source tree, so expected strings such as "Group Connect" depend
    // on that table and have to change together with it.
    ItemHost() { texts.SetPath(vxtest::sourceDir() + "/shell/lang/Script.txt"); }
    std::string LanguageText(const char* key) override { return texts.GetText(key); }
    void RunConnectDialog(const std::vector<VXItemDVR*>& recorders) override { favoriteConnects.push_back(recorders); }
};

// Everything the tree asks of the windows around it, recorded.
struct Host : DetachedSiteTreeHost {
    // Has to be set before the tree asks for a text, because LanguageText passes the request on
    // through this pointer without a null check. SetUp does so first.
    ItemHost* items = nullptr;
    Wall wall;
    std::vector<std::string> calls;   // "dialog <name>", "swap a b", "assignfree t p", ...
    std::vector<std::vector<VXItemDVR*>> connects;
    // Runs inside RunConnectDialog, after the recorders have been noted. Left empty, the connect
    // dialog is only recorded and nothing logs in.
    std::function<void(const std::vector<VXItemDVR*>&)> onConnect;
    // Cancels unless a test replaces it, so a modify command changes nothing by default.
    std::function<int(int mode)> onModifyGroup = [](int) { return vx::IDCANCEL; };
    std::vector<std::pair<int, int>> placed;   // (camera number, tile)
    // These only count up. A test that looks at one step either resets them first or compares with
    // a value taken before the step.
    int saves = 0, redraws = 0, fits = 0;

    std::string InstallDir() override { return vxtest::sandbox().programDir + "/"; }
    // Counts the request and then lets the base class handle it, so that tests can also look at
    // TreeConfig.ini afterwards and not just at the counter.
    void SaveTreeConfig(CSiteTree& tree) override {
        ++saves;
        DetachedSiteTreeHost::SaveTreeConfig(tree);
    }
    void FitSplitToCameos() override { ++fits; }
    void RedrawAll() override { ++redraws; }
    std::string LanguageText(const char* key) override { return items->LanguageText(key); }

    // The range check comes before the array access, so a tile of -1 (nothing selected) or 64
    // counts as not in use instead of reading outside the array.
    bool CameoInUse(int t) override { return t >= 0 && t < kTiles && wall.peer[t] >= 0; }
    int GetSelectedCameo() override { return wall.selected; }
    void SelectCameo(int t, int, int) override { wall.selected = t; }
    int FindPlaybackCameo(int peer, int channel) override {
        auto it = wall.playback.find({peer, channel});
        return it == wall.playback.end() ? -1 : it->second;
    }
    bool WallContainsPoint(const QPoint& g) override { return kWallRect.contains(g); }
    // Turns a screen point into a tile number, row by row. The point (2750, 750) is (750, 750)
    // inside the wall, which gives 7 * 8 + 7 = 63. There is no range check, so the result is a
    // tile only for points that WallContainsPoint accepts.
    int CameoFromPoint(const QPoint& g) override {
        const QPoint p = g - kWallRect.topLeft();
        return (p.y() / 100) * 8 + p.x() / 100;
    }
    // Really exchanges the peers besides noting the call, so a test can read the closed gaps from
    // the wall itself.
    void SwapCameos(int a, int b) override {
        std::swap(wall.peer[a], wall.peer[b]);
        calls.push_back("swap " + std::to_string(a) + " " + std::to_string(b));
    }
    // Only noted; the wall's peers stay as they are. The arguments are written in the order tile,
    // then peer, and a test has to spell the string the same way.
    void AssignDvrToFree(int t, int p) override { calls.push_back("assignfree " + std::to_string(t) + " " + std::to_string(p)); }
    void AssignDvr(int t, int p) override { calls.push_back("assign " + std::to_string(t) + " " + std::to_string(p)); }
    void AttachPlayback(int t, int p, int c, int s) override {
        calls.push_back("attach " + std::to_string(t) + " " + std::to_string(p) + " " + std::to_string(c) + " " +
                        std::to_string(s));
    }
    void PlaceCamera(VXItemCamera& camera, int tile) override { placed.push_back({camera.GetCameraIndex(), tile}); }
    void RunConnectDialog(CSiteTree&, const std::vector<VXItemDVR*>& recorders) override {
        connects.push_back(recorders);
        if (onConnect)
            onConnect(recorders);
    }
    int RunDvrInfoDialog(CSiteTree&) override { return Dialog("info"); }
    int RunAddFavoriteDialog(CSiteTree&) override { return Dialog("addfavorite"); }
    int RunModifyFavoriteDialog(CSiteTree&) override { return Dialog("modifyfavorite"); }
    // The answer of Dialog is dropped here on purpose of the callback: onModifyGroup decides the
    // result and may edit items first, as a user would while the dialog is open.
    int RunModifyGroupDialog(CSiteTree&, int mode) override {
        Dialog("modifygroup " + std::to_string(mode));
        return onModifyGroup(mode);
    }
    int RunClientSetupDialog(CSiteTree&) override { return Dialog("clientsetup"); }
    void OpenSearchForDvr(int peer) override { calls.push_back("search " + std::to_string(peer)); }

    // Notes the name and cancels, so what a command still does afterwards does not come from an
    // accepted dialog.
    int Dialog(const std::string& name) {
        calls.push_back("dialog " + name);
        return vx::IDCANCEL;
    }
    // Compares whole strings, so the arguments have to match too: "search 1" is not found by
    // "search 12".
    bool Called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
};

// What one shown popup looked like.
struct Shown {
    // Stays -1 if the popup is none of the context menu's submenus, which makes the position
    // checks fail.
    int position = -1;
    // Keyed by command. Tests read with at(), which throws for a command the popup does not hold,
    // so a missing entry fails the test instead of passing as not grayed.
    std::map<unsigned, QString> text;
    std::map<unsigned, bool> grayed, checked;
};

// Connections release their tiles on the wall; their recorder items follow
// them as in the client.
struct NetHost : sitetest::WindowlessItemHost {
    Wall* wall = nullptr;
    std::string InstallDir() override { return vxtest::sandbox().programDir + "/"; }
    // The base class handles the release first, then the wall forgets the peer. Other peers keep
    // their tiles; the gaps this leaves are still there when the call returns.
    void ReleaseTiles(VXNetServer& server, int peer, int tiles[kDroppedTileCount]) override {
        WindowlessItemHost::ReleaseTiles(server, peer, tiles);
        for (int& p : wall->peer)
            if (p == peer)
                p = -1;
    }
};

// Owns the hosts, the optional net manager and the tree, and offers helpers that build items,
// click on rows and log recorders in. The manager exists only after StartNet, which is why
// TearDown tests for it. The tree is shown in SetUp because the mouse helpers need laid-out rows.
class SiteTree : public ::testing::Test {
protected:
    void SetUp() override {
        host.items = &items;
        // The hosts go in before the tree is built, since Init already makes the base group and
        // the menu texts with their help.
        SetTreeItemHost(&items);
        SetSiteTreeHost(&host);
        tree = std::make_unique<CSiteTree>();
        tree->resize(300, 700);
        ASSERT_EQ(tree->Init(CSiteTree::kModeList), 0);
        tree->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
        // Replaces the waiting for a user: the popup is handed to Record, whose return value is
        // taken as the chosen command.
        tree->SetMenuTracker([this](OwnerDrawMenu& popup, const QPoint&) { return Record(popup); });
    }
    // The order matters. Connections are dropped first, then the workers are joined while the
    // items that lead to their net servers still exist, then the tree goes, then the net engine,
    // and the global host pointers are cleared last so that none is left pointing into a destroyed
    // fixture.
    void TearDown() override {
        if (manager) {
            manager->DisconnectAll();
            // The recorders' workers end before the hosts they ask go.
            std::vector<VXItemCommon*> recorders;
            if (VXItemCommon* root = tree->GetRootItem())
                root->CollectItems(kItemDvr, recorders);
            for (VXItemCommon* r : recorders)
                static_cast<VXItemDVR*>(r)->GetNetServer().JoinEndedWorkers(500);
        }
        tree.reset();
        if (manager) {
            NetEngineShutdown();
            // Gives messages that are still queued a last turn while the manager exists; it is
            // destroyed on the next step.
            vx::PumpMessages();
            manager.reset();
            SetNetServerHost(nullptr);
        }
        SetSiteTreeHost(nullptr);
        SetTreeItemHost(nullptr);
    }

    VXItemCommon& Root() { return *tree->GetRootItem(); }
    // Takes the first group the search finds, not the one of a certain name. Groups that tests add
    // come after it, so this stays "Default Group" until a test removes it.
    VXItemCommon* BaseGroup() { return Root().FindByType(kItemGroup, true); }

    template <class T>
    T* Add(VXItemCommon& parent, T* item) {
        // A failed insert is reported but does not stop the test. Expanding afterwards gives the
        // new row a place on the screen, which Center needs to click on it.
        EXPECT_EQ(parent.AddChild(item), 0);
        tree->expandAll();
        return item;
    }
    VXItemGroup* Group(const char* name) {
        auto* g = new VXItemGroup;
        g->Setup(name);
        return Add(Root(), g);
    }
    // Builds an idle recorder with an address on the local machine. The default port serves tests
    // that never open a connection; those that log in pass the port of their simulator.
    VXItemDVR* Dvr(VXItemCommon& group, const char* name, std::uint16_t port = 9) {
        DvrConnectInfo info;
        info.SetAddress("127.0.0.1");
        info.port = port;
        info.SetId("admin");
        info.SetPassword("1234");
        auto* d = new VXItemDVR;
        d->Setup(name, nullptr, &info);
        return Add(group, d);
    }
    // The number counts from 0 while the name counts from 1, so n = 0 becomes "CAM1". The
    // recorder's camera count is raised to at least n + 1 and never lowered, so cameras may be
    // added in any order.
    VXItemCamera* Camera(VXItemDVR& dvr, int n, bool on = true) {
        auto* c = new VXItemCamera;
        c->Setup("CAM" + std::to_string(n + 1), n);
        c->SetOnFlag(on ? 1 : 0);
        c->SetVideo(1);
        Add(dvr, c);
        dvr.SetCameraCount(std::max(dvr.GetCameraCount(), n + 1));
        return c;
    }
    // For item types that need nothing but a name.
    template <class T>
    T* Plain(VXItemCommon& parent, const char* name) {
        auto* item = new T;
        item->SetName(name);
        return Add(parent, item);
    }

    // The point is in the coordinates of the viewport, which is also where the mouse events are
    // sent. A missing row is reported without ending the test.
    QPoint Center(VXItemCommon* item) {
        vx::HTREEITEM row = tree->RowOf(item);
        EXPECT_NE(row, nullptr);
        return tree->GetItemRect(row, true).center();
    }
    QWidget* View() { return tree->viewport(); }
    // A right-click on the item's row; the popup shown, if any.
    std::optional<Shown> RightClick(VXItemCommon* item, unsigned answer = 0) {
        // The answer has to be in place before the click, because the tracker runs during it.
        // Clearing the last popup makes a click that opens no menu return an empty value instead
        // of the popup of an earlier click. With answer 0 the menu is shown and nothing is chosen.
        answer_ = answer;
        shown_.reset();
        QTest::mouseClick(View(), Qt::RightButton, {}, Center(item));
        return shown_;
    }
    // A double-click as the pointer makes it: a click, then the second press.
    void DoubleClick(VXItemCommon* item) {
        QTest::mouseClick(View(), Qt::LeftButton, {}, Center(item));
        QTest::mouseDClick(View(), Qt::LeftButton, {}, Center(item));
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller goes on
    // with the old selection.
    void Select(VXItemCommon* item) {
        ASSERT_TRUE(tree->FocusItem(tree->RowOf(item)));
    }
    void Run(VXItemCommon* item, unsigned command) {
        Select(item);
        tree->OnCommand(command);
    }

    // Copies what the popup shows while it is open, since tests look at it after the click has
    // returned. The popup is recognised by its address among the submenus, and that gives its
    // position.
    unsigned Record(OwnerDrawMenu& popup) {
        Shown s;
        for (int p = 0; p < kPopupCount; ++p)
            if (tree->ContextMenu().GetSubMenu(p) == &popup)
                s.position = p;
        for (int i = 0; i < popup.GetMenuItemCount(); ++i) {
            // An id of 0 or ~0u names no command, and the lookups below go by command, so such
            // entries are left out.
            const unsigned id = popup.GetMenuItemID(i);
            if (id == 0 || id == ~0u)
                continue;
            const unsigned state = popup.GetMenuState(id, vx::MF_BYCOMMAND);
            s.text[id] = popup.GetMenuString(id, vx::MF_BYCOMMAND);
            s.grayed[id] = state & vx::MF_GRAYED;
            s.checked[id] = state & vx::MF_CHECKED;
        }
        // The stored copy is what RightClick returns, and the answer is the command the tree runs
        // next.
        shown_ = s;
        return answer_;
    }

    // ---- recorders of the simulator --------------------------------------
    void StartNet() {
        // The wall pointer is set before the host is installed, because ReleaseTiles uses it
        // without a check.
        net.wall = &host.wall;
        SetNetServerHost(&net);
        manager = std::make_unique<NetManager>();
        ASSERT_EQ(manager->Init(), 0);
    }
    // Swaps the rights in the simulator's default configuration. The 10 is the length of "rights =
    // 7"; if the default text no longer held that string, replace would throw on the missing
    // position. SimConfig(5) yields "rights = 5".
    static std::string SimConfig(int rights) {
        std::string c = vxtest::DvrSim::defaultConfig();
        c.replace(c.find("rights = 7"), 10, "rights = " + std::to_string(rights));
        return c;
    }
    // Logs the recorder in (as the connect dialog does) and gives it the
    // camera items the login builds.
    static bool LogIn(VXItemDVR& dvr) {
        VXNetServer& s = dvr.GetNetServer();
        // A recorder that is already connected is not connected a second time; its login state is
        // simply read again.
        if (!s.IsConnected() && NetManager::Instance()->Connect(&s) != 0)
            return false;
        // Messages are pumped on each poll, so that posted work is handled while the test waits. A
        // negative state ends the wait at once as a refusal; a positive one counts only when the
        // second value is above 0 too.
        const bool answered = vxtest::waitUntil([&] {
            vx::PumpMessages();
            int r = 0, n = 0;
            s.GetLoginState(&r, &n);
            return r < 0 || (r > 0 && n > 0);
        }, 10000);
        // Read again because the values inside the wait are local to it. A refused login ends the
        // wait early with a negative r, so being answered is not enough for success.
        int r = 0, n = 0;
        s.GetLoginState(&r, &n);
        return answered && r > 0;
    }
    // The rows of the recorder's cameras, once the login has built them.
    int CameraRows(VXItemDVR& dvr) {
        // Waits until the items and the rows agree, since the recorder may have its children
        // before the tree shows them. A timeout is not reported here; the caller notices it
        // because the returned count is wrong.
        vxtest::waitUntil([&] {
            vx::PumpMessages();
            return dvr.GetChildCount() > 0 && tree->RowOf(&dvr) && tree->RowOf(&dvr)->childCount() == dvr.GetChildCount();
        });
        tree->expandAll();
        vx::HTREEITEM row = tree->RowOf(&dvr);
        // No row at all gives -1, which cannot be mistaken for a recorder without cameras.
        return row ? row->childCount() : -1;
    }
    void ConnectForReal() {
        // The login runs inside the dialog call, so a connect command comes back with the recorder
        // logged in. A failed login is not reported here, which is why the test checks IsConnected
        // itself.
        host.onConnect = [](const std::vector<VXItemDVR*>& recorders) {
            for (VXItemDVR* r : recorders)
                LogIn(*r);
        };
    }

    // The hosts and the manager are declared before the tree. Members are destroyed in reverse
    // order, so the tree goes before the objects it talks to even if TearDown ended early.
    ItemHost items;
    Host host;
    NetHost net;
    std::unique_ptr<NetManager> manager;
    std::unique_ptr<CSiteTree> tree;
    unsigned answer_ = 0;
    std::optional<Shown> shown_;
};

// ---- start-up ------------------------------------------------------------------

TEST_F(SiteTree, InitMakesTheBaseGroupAndTheMenuTexts) {
    // The sandbox holds no TreeConfig.ini at this point, and that is the case in which Init makes
    // a group of its own.
    EXPECT_EQ(tree->GetLoadStatus(), TreeLoadStatus::kMissing);
    ASSERT_NE(BaseGroup(), nullptr);
    EXPECT_EQ(BaseGroup()->GetName(), "Default Group");
    EXPECT_EQ(Root().GetChildCount(), 1);

    OwnerDrawMenu& menu = tree->ContextMenu();
    // Stops here on a wrong count, because the loop below follows the submenus by position.
    ASSERT_EQ(menu.GetMenuItemCount(), kPopupCount);
    // The popup is part of each entry because one command can sit in two of them: kCmdAddFavorite
    // is checked both in the menu of the favourites root and in that of a single favourite.
    const struct {
        int position;
        unsigned command;
        const char* text;
    } texts[] = {
        {kPopupGroup, kCmdGroupConnect, "Group Connect"},
        {kPopupGroup, kCmdImportList, "Import DVR List"},
        {kPopupDvr, kCmdConnect, "Connect"},
        {kPopupDvr, kCmdViewAllCameras, "View All Cameras"},
        {kPopupDvr, kCmdDvrInfo, "DVR Information"},
        {kPopupFavoriteMain, kCmdAddFavorite, "Add Favorite"},
        {kPopupFavorite, kCmdAddFavorite, "Add Favorite"},
        {kPopupFavorite, kCmdFavoriteDisconnect, "Disconnect"},
        {kPopupCamera, kCmdModifyCamera, "Modify Camera"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(menu.GetSubMenu(t.position)->GetMenuString(t.command, vx::MF_BYCOMMAND).toStdString(), t.text)
            << t.command;
    EXPECT_EQ(tree->MenuImages().size(), 16);
}

TEST_F(SiteTree, InitKeepsTheGroupsOfTheFile) {
    Group("Site A");
    // With the base group gone the saved file holds just "Site A". If the second tree then shows a
    // "Default Group", Init has added it although the file brought a group.
    BaseGroup()->Remove();
    ASSERT_EQ(Root().SaveTreeConfig(host.InstallDir() + "TreeConfig.ini"), 0);
    CSiteTree second;
    ASSERT_EQ(second.Init(CSiteTree::kModeList), 0);
    EXPECT_EQ(second.GetLoadStatus(), TreeLoadStatus::kLoaded);
    VXItemCommon* group = second.GetRootItem()->FindByType(kItemGroup, true);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetName(), "Site A");
    EXPECT_EQ(second.GetRootItem()->FindByName("Default Group", true), nullptr);
}

TEST_F(SiteTree, AFileReadOnlyInPartIsNotSavedOver) {
    const std::string path = host.InstallDir() + "TreeConfig.ini";
    // The file breaks off after the line of the group: the brace of the root is never closed and
    // the group has no body. The name is written with an underscore and read back with a space, so
    // the search below asks for "Site A".
    const std::string broken = "* root 0 0\r\n{\r\n\tINDEX\t\t0\r\n\r\n\t* Site_A 4 1\r\n";
    vxtest::writeFile("prog/TreeConfig.ini", broken);
    // Makes sure that the sandbox path "prog/" and InstallDir name the same file, as the test
    // would otherwise prove nothing.
    ASSERT_EQ(vxtest::readFile(path), broken);
    CSiteTree second;
    second.Init(CSiteTree::kModeList);
    EXPECT_EQ(second.GetLoadStatus(), TreeLoadStatus::kIncomplete);
    EXPECT_NE(second.GetRootItem()->FindByName("Site A", true), nullptr);
    // The save is requested from the host as usual, and the file has to keep its bytes. Writing
    // the half-read tree would lose whatever the rest of the file had held.
    host.SaveTreeConfig(second);
    EXPECT_EQ(vxtest::readFile(path), broken);
}

// Needs no tree, so it does without the fixture. The pictures are linked from the build directory
// before the first one is loaded.
TEST(SiteTreeArt, MenuPicturesHaveTheirMask) {
    vxtest::linkFromBuild("res");
    for (int id : kMenuIcons) {
        const QImage img = LoadMenuIcon(id).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(img.size(), QSize(16, 16)) << id;
        // Counts the fully transparent pixels of the 16 x 16 = 256. A count of 0 means the mask
        // was not applied, and 256 means nothing was drawn.
        int clear = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                clear += qAlpha(img.pixel(x, y)) == 0;
        EXPECT_GT(clear, 0) << id;
        EXPECT_LT(clear, 256) << id;   // drawn, not missing
    }
}

// ---- menus -------------------------------------------------------------------

TEST_F(SiteTree, MenusByItemTypeWithoutConnections) {
    VXItemCommon* empty = BaseGroup();
    VXItemGroup* site = Group("Site");
    VXItemDVR* dvr = Dvr(*site, "North");
    Dvr(*site, "South");
    VXItemCamera* camera = Camera(*dvr, 0);
    auto* favorites = Plain<VXItemFavoriteRoot>(Root(), "Favorites");
    auto* favorite = Plain<VXItemFavorite>(*favorites, "Night");
    auto* setup = Plain<VXItemClientSetup>(Root(), "Client Setup");

    struct Case {
        const char* name;
        VXItemCommon* item;
        int position;   // -1: no menu
        std::vector<std::pair<unsigned, bool>> grayed;
        std::vector<std::pair<unsigned, const char*>> text;
    };
    // Each entry lists only the commands whose state matters for that item. The base group has no
    // recorders, so both group commands are gray, while the idle recorders of "Site" leave
    // connecting open.
    const Case cases[] = {
        {"empty group", empty, kPopupGroup, {{kCmdGroupConnect, true}, {kCmdGroupDisconnect, true}}, {}},
        {"group of idle recorders", site, kPopupGroup, {{kCmdGroupConnect, false}, {kCmdGroupDisconnect, true}}, {}},
        {"idle recorder", dvr, kPopupDvr, {{kCmdViewAllCameras, true}, {kCmdMultiSearch, true}}, {{kCmdConnect, "Connect"}}},
        {"camera of a recorder without titles", camera, -1, {}, {}},
        {"favourites", favorites, kPopupFavoriteMain, {}, {}},
        {"favourite", favorite, kPopupFavorite, {}, {}},
        {"client setup", setup, -1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = RightClick(c.item);
        // A right-click also has to select its row, even where no menu follows, because the
        // commands work on the selected item.
        EXPECT_EQ(tree->GetSelectedTreeItem(), c.item);
        if (c.position < 0) {
            EXPECT_FALSE(shown);
            continue;
        }
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->position, c.position);
        for (auto [command, grayed] : c.grayed)
            EXPECT_EQ(shown->grayed.at(command), grayed) << command;
        for (auto [command, text] : c.text)
            EXPECT_EQ(shown->text.at(command).toStdString(), text);
        if (c.item == dvr) {
            EXPECT_FALSE(shown->checked.at(kCmdMultiSearch));
        }
    }
}

TEST_F(SiteTree, ConnectedRecordersMenusSearchAndGroupDisconnect) {
    StartNet();
    // The two simulators differ in one right: 7 & 2 is 2, but 5 & 2 is 0, so only the first
    // recorder allows the search.
    vxtest::DvrSim full(SimConfig(7)), noSearch(SimConfig(5));
    ASSERT_TRUE(full.port() && noSearch.port());
    VXItemGroup* site = Group("Site");
    VXItemDVR* a = Dvr(*site, "A", full.port());
    VXItemDVR* b = Dvr(*site, "B", noSearch.port());
    ASSERT_TRUE(LogIn(*a) && LogIn(*b));
    // Besides checking the count this waits for the camera rows, one of which is right-clicked
    // further down.
    ASSERT_EQ(CameraRows(*a), 4);
    const int peer = a->GetNetServer().GetPeerIndex();

    // Rights bit 2 set: enabled, checked while a playback tile shows a camera.
    auto shown = RightClick(a);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text.at(kCmdConnect).toStdString(), "Disconnect");
    EXPECT_FALSE(shown->grayed.at(kCmdViewAllCameras));
    EXPECT_FALSE(shown->grayed.at(kCmdMultiSearch));
    EXPECT_FALSE(shown->checked.at(kCmdMultiSearch));
    // One playback entry for channel 1 of this peer is enough to check the command; the same entry
    // decides below whether choosing it attaches to tile 9 or opens the search.
    host.wall.playback[{peer, 1}] = 9;
    shown = RightClick(a);
    EXPECT_TRUE(shown->checked.at(kCmdMultiSearch));
    // Without the bit: greyed.
    shown = RightClick(b);
    EXPECT_TRUE(shown->grayed.at(kCmdMultiSearch));
    EXPECT_FALSE(shown->grayed.at(kCmdViewAllCameras));
    // Cameras of a recorder that shows titles (firmware 3.20) have a menu.
    shown = RightClick(a->GetChild(0));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->position, kPopupCamera);
    // All connected: only the disconnect.
    shown = RightClick(site);
    EXPECT_TRUE(shown->grayed.at(kCmdGroupConnect));
    EXPECT_FALSE(shown->grayed.at(kCmdGroupDisconnect));

    // Multi search with a playback tile releases the recorder's tiles;
    // without one it opens the search.
    RightClick(a, kCmdMultiSearch);
    EXPECT_TRUE(host.Called("attach 9 " + std::to_string(peer) + " 1 0"));
    EXPECT_FALSE(host.Called("search " + std::to_string(peer)));
    host.wall.playback.clear();
    RightClick(a, kCmdMultiSearch);
    EXPECT_TRUE(host.Called("search " + std::to_string(peer)));
    // View All Cameras starts from the selected tile, so the 12 has to come back as the first
    // argument of the call.
    host.wall.selected = 12;
    RightClick(a, kCmdViewAllCameras);
    EXPECT_TRUE(host.Called("assignfree 12 " + std::to_string(peer)));

    // A group that holds a connected recorder is not deleted.
    {
        // Catches the message boxes for as long as this block lasts. Both deletes are refused with
        // a notice and without a question, so no answer is queued and two boxes are expected.
        vxtest::DialogRecorder boxes;
        Select(site);
        tree->OnDeleteGroup();
        Select(a);
        tree->OnDeleteDvr();
        ASSERT_EQ(boxes.boxes().size(), 2u);
        EXPECT_TRUE(boxes.shown("A group with a connected DVR cannot be deleted.", "Notify"));
        EXPECT_TRUE(boxes.shown("A connected DVR cannot be deleted.", "Notify"));
        EXPECT_EQ(Root().FindByName("Site", true), site);
        EXPECT_EQ(site->GetChildCount(), 2);
    }

    // Group disconnect: both go, neither reconnects by itself, the wall is
    // only redrawn.
    const int redraws = host.redraws;
    RightClick(site, kCmdGroupDisconnect);
    // Waits for the simulator to see the close, so that its log is complete before the messages
    // are counted.
    EXPECT_TRUE(full.waitForLine("event close"));
    EXPECT_TRUE(noSearch.waitForLine("event close"));
    // Exactly one message 60 per disconnect; sending it twice would show up here.
    EXPECT_EQ(full.fromClient(60).size(), 1u);
    for (VXItemDVR* r : {a, b}) {
        EXPECT_FALSE(r->GetNetServer().IsConnected());
        EXPECT_EQ(r->GetNetServer().GetNoAutoReconnect(), 1);
    }
    EXPECT_GT(host.redraws, redraws);
    // Differs from disconnecting a single recorder, which is expected to fit the split once.
    EXPECT_EQ(host.fits, 0);
    shown = RightClick(site);
    EXPECT_FALSE(shown->grayed.at(kCmdGroupConnect));
    EXPECT_TRUE(shown->grayed.at(kCmdGroupDisconnect));
}

// ---- connect and disconnect ------------------------------------------------------

TEST_F(SiteTree, ConnectLogsInAndDisconnectClosesTheWallsGaps) {
    StartNet();
    ConnectForReal();
    vxtest::DvrSim sim;
    ASSERT_TRUE(sim.port());
    // The tree inside the recorder list, whose button follows the state.
    QDialog list;
    // Starts with the text "Disconnect", so the "Connect" found at the end can only come from the
    // tree changing it.
    auto* button = new QPushButton("Disconnect", &list);
    button->setObjectName("1144");
    tree->setParent(&list);
    list.setLayout(new QVBoxLayout);
    list.layout()->addWidget(tree.get());
    list.layout()->addWidget(button);
    list.resize(300, 700);
    // The dialog deletes its child widgets, but the tree belongs to the fixture's unique_ptr and
    // would be deleted twice. This object is declared after the dialog and so is destroyed before
    // it, taking the tree out in time, even when an ASSERT leaves the test early.
    struct Unparent {
        CSiteTree* t;
        ~Unparent() { t->setParent(nullptr); }
    } unparent{tree.get()};
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

    VXItemDVR* dvr = Dvr(*BaseGroup(), "Lobby", sim.port());
    RightClick(dvr, kCmdConnect);
    ASSERT_EQ(host.connects.size(), 1u);
    EXPECT_EQ(host.connects[0], std::vector<VXItemDVR*>{dvr});
    EXPECT_TRUE(sim.waitForLine("event login accepted"));
    ASSERT_TRUE(dvr->GetNetServer().IsConnected());
    EXPECT_EQ(CameraRows(*dvr), 4);
    EXPECT_EQ(dvr->GetNetServer().GetNoAutoReconnect(), 1);

    // A double-click on a connected recorder does nothing more.
    DoubleClick(dvr);
    EXPECT_EQ(host.connects.size(), 1u);

    // Tiles 0, 2 and 5 in use, tile 2 showing this recorder.
    const int peer = dvr->GetNetServer().GetPeerIndex();
    // 90 and 91 stand for other recorders whose tiles have to survive the disconnect.
    host.wall.peer[0] = 90;
    host.wall.peer[2] = peer;
    host.wall.peer[5] = 91;
    // The same command as for connecting: on a connected recorder it disconnects.
    RightClick(dvr, kCmdConnect);
    EXPECT_TRUE(sim.waitForLine("event close"));
    EXPECT_EQ(sim.fromClient(60).size(), 1u);
    EXPECT_FALSE(dvr->GetNetServer().IsConnected());
    // Releasing tile 2 leaves 0 and 5 in use. Closing the gap brings the picture of tile 5 to tile
    // 1, so 0 and 1 remain, with peer 91 on tile 1.
    EXPECT_EQ(host.wall.InUse(), (std::vector<int>{0, 1}));
    EXPECT_EQ(host.wall.peer[1], 91);
    EXPECT_EQ(host.fits, 1);
    EXPECT_EQ(button->text().toStdString(), "Connect");
}

// ---- drag and drop --------------------------------------------------------------------

TEST_F(SiteTree, DraggingTwoRecordersOntoAGroupMovesBothAndSavesOnce) {
    int notices = 0;
    // Receives messages under its window title and counts only 1034; others are ignored. It has to
    // exist before the drop, or the notice would have no receiver.
    vx::TitledWindow plandrik("Plandrik", [&](vx::UINT msg, vx::WPARAM, vx::LPARAM) {
        notices += msg == 1034;
        return vx::LRESULT(0);
    });
    VXItemCommon* from = BaseGroup();
    VXItemDVR* r1 = Dvr(*from, "R1");
    VXItemDVR* r2 = Dvr(*from, "R2");
    VXItemDVR* other = Dvr(*from, "R3");
    VXItemGroup* to = Group("Target");
    // Kept from before the move, because a moved recorder is expected to get a new, higher index
    // in its new group.
    const int i1 = r1->GetIndex(), i2 = r2->GetIndex();

    QTest::mouseClick(View(), Qt::LeftButton, {}, Center(r1));
    QTest::mouseClick(View(), Qt::LeftButton, Qt::ControlModifier, Center(r2));
    ASSERT_EQ(tree->GetSelectedCount(), 2);

    // Pressing without Ctrl on a row that is already selected must not reduce the selection to
    // that row, or only R1 would move.
    QTest::mousePress(View(), Qt::LeftButton, {}, Center(r1));
    // The short first move turns the press into a drag; the next ones go to the rows under test.
    QTest::mouseMove(View(), Center(r1) + QPoint(0, 12));
    QTest::mouseMove(View(), Center(other));
    ASSERT_TRUE(tree->IsDragging());
    // A recorder takes no drop.
    EXPECT_EQ(tree->GetDropTarget(), nullptr);
    EXPECT_EQ(tree->DragCursor(), Qt::ForbiddenCursor);
    QTest::mouseMove(View(), Center(to));
    EXPECT_EQ(tree->GetDropTarget(), tree->RowOf(to));
    EXPECT_EQ(tree->DragCursor(), Qt::ArrowCursor);
    QTest::mouseRelease(View(), Qt::LeftButton, {}, Center(to));
    EXPECT_FALSE(tree->IsDragging());

    EXPECT_EQ(r1->GetParent(), to);
    EXPECT_EQ(r2->GetParent(), to);
    EXPECT_EQ(other->GetParent(), from);
    EXPECT_GT(r1->GetIndex(), i1);
    EXPECT_GT(r2->GetIndex(), i2);
    EXPECT_NE(r1->GetIndex(), r2->GetIndex());
    // One save and one notice for the whole drop, not one for each recorder.
    EXPECT_EQ(host.saves, 1);
    EXPECT_EQ(notices, 1);
    const std::string file = vxtest::readFile(host.InstallDir() + "TreeConfig.ini");
    EXPECT_NE(file.find("* R1 " + std::to_string(r1->GetIndex()) + " 2"), std::string::npos);
    // The group's line comes before the recorder's, since children are written after their parent.
    // If the group were missing, find would return npos and the comparison would fail.
    EXPECT_LT(file.find("* Target "), file.find("* R1 "));
}

TEST_F(SiteTree, DropOnARecorderRowMovesNothing) {
    VXItemDVR* r1 = Dvr(*BaseGroup(), "R1");
    VXItemDVR* r2 = Dvr(*BaseGroup(), "R2");
    QTest::mousePress(View(), Qt::LeftButton, {}, Center(r1));
    QTest::mouseMove(View(), Center(r1) + QPoint(0, 12));
    // Both recorders share a parent, so the save counter matters here: it shows that the drop was
    // refused and not carried out within the same group.
    QTest::mouseMove(View(), Center(r2));
    QTest::mouseRelease(View(), Qt::LeftButton, {}, Center(r2));
    EXPECT_EQ(r1->GetParent(), BaseGroup());
    EXPECT_EQ(host.saves, 0);
}

TEST_F(SiteTree, DropsOnTheWall) {
    VXItemDVR* dvr = Dvr(*BaseGroup(), "Lobby");
    std::vector<VXItemCamera*> cams;
    for (int n = 0; n < 4; ++n)
        cams.push_back(Camera(*dvr, n, n != 1));   // camera 1 is off
    auto* favorites = Plain<VXItemFavoriteRoot>(Root(), "Favorites");
    auto* favorite = Plain<VXItemFavorite>(*favorites, "Night");
    auto* tile = new VXItemFavoriteCameo;
    // The cameo points to the recorder, which is how the favourite knows what to connect when it
    // is dropped on the wall further down.
    tile->Setup("Lobby:CAM1", 0, dvr, 0);
    Add(*favorite, tile);

    // The wall's point for a tile, in the view's coordinates.
    auto onTile = [&](int t) { return View()->mapFromGlobal(kWallRect.topLeft() + QPoint(t % 8 * 100 + 50, t / 8 * 100 + 50)); };
    // Does one complete drag and returns the cursor. The cursor is read before the button is
    // released, because the release ends the drag. Both events go to the view even when the target
    // lies outside it.
    auto drag = [&](VXItemCommon* item, QPoint to) {
        QTest::mousePress(View(), Qt::LeftButton, {}, Center(item));
        QTest::mouseMove(View(), Center(item) + QPoint(0, 12));
        QTest::mouseMove(View(), to);
        const Qt::CursorShape cursor = tree->DragCursor();
        QTest::mouseRelease(View(), Qt::LeftButton, {}, to);
        return cursor;
    };

    // Cameras that are on, in selection order, from tile 63 round to 0, 1.
    for (VXItemCamera* c : cams)
        QTest::mouseClick(View(), Qt::LeftButton, Qt::ControlModifier, Center(c));
    // The camera that is off is selected as well; leaving it out is up to the drop.
    ASSERT_EQ(tree->GetSelectedCount(), 4);
    EXPECT_EQ(drag(cams[0], onTile(63)), Qt::ArrowCursor);
    // Camera 0 lands on tile 63, camera 1 is off and takes up no tile, camera 2 goes on to (63 +
    // 1) % 64 = 0 and camera 3 to 1.
    EXPECT_EQ(host.placed, (std::vector<std::pair<int, int>>{{0, 63}, {2, 0}, {3, 1}}));

    // A recorder that is not connected: its tile is selected and the
    // connect dialog runs for it.
    QTest::mouseClick(View(), Qt::LeftButton, {}, Center(dvr));
    drag(dvr, onTile(5));
    EXPECT_EQ(host.wall.selected, 5);
    ASSERT_EQ(host.connects.size(), 1u);
    EXPECT_EQ(host.connects[0], std::vector<VXItemDVR*>{dvr});

    // A favourite connects its recorders.
    QTest::mouseClick(View(), Qt::LeftButton, {}, Center(favorite));
    drag(favorite, onTile(2));
    ASSERT_EQ(items.favoriteConnects.size(), 1u);
    EXPECT_EQ(items.favoriteConnects[0], std::vector<VXItemDVR*>{dvr});

    // A group is no picture for the wall.
    QTest::mouseClick(View(), Qt::LeftButton, {}, Center(BaseGroup()));
    EXPECT_EQ(drag(BaseGroup(), onTile(7)), Qt::ForbiddenCursor);
    // These counts are still those of the earlier drops, so the group has added nothing.
    EXPECT_EQ(host.placed.size(), 3u);
    EXPECT_EQ(host.connects.size(), 1u);
    EXPECT_EQ(host.saves, 0);
}

TEST_F(SiteTree, SearchModeIgnoresRightClickDoubleClickAndDrag) {
    VXItemDVR* dvr = Dvr(*BaseGroup(), "Lobby");
    VXItemGroup* to = Group("Target");
    // Set after the items are built, so what follows differs from the list mode only in how input
    // is treated.
    tree->SetMode(CSiteTree::kModeSearch);

    EXPECT_FALSE(RightClick(dvr));
    DoubleClick(dvr);
    QTest::mousePress(View(), Qt::LeftButton, {}, Center(dvr));
    QTest::mouseMove(View(), Center(dvr) + QPoint(0, 12));
    // The same short move starts a drag in list mode, so this is the mode's doing and not a move
    // that was too small.
    EXPECT_FALSE(tree->IsDragging());
    QTest::mouseMove(View(), Center(to));
    QTest::mouseRelease(View(), Qt::LeftButton, {}, Center(to));

    EXPECT_EQ(dvr->GetParent(), BaseGroup());
    EXPECT_TRUE(host.connects.empty());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(host.saves, 0);
}

// ---- double-click ----------------------------------------------------------------------

TEST_F(SiteTree, DoubleClickActsByItemType) {
    VXItemDVR* dvr = Dvr(*BaseGroup(), "Lobby");
    VXItemCamera* on = Camera(*dvr, 0);
    VXItemCamera* off = Camera(*dvr, 1, false);
    auto* setup = Plain<VXItemClientSetup>(Root(), "Client Setup");

    struct Case {
        const char* name;
        VXItemCommon* item;
        int selectedTile;
        std::vector<std::pair<int, int>> placed;
        int redraws;
        std::size_t connects;
        const char* call;
    };
    // A camera that is on redraws the wall even with no tile selected, though nothing is placed
    // then. A camera that is off does neither.
    const Case cases[] = {
        {"idle recorder", dvr, -1, {}, 0, 1, nullptr},
        {"camera on, tile 7 selected", on, 7, {{0, 7}}, 1, 0, nullptr},
        {"camera on, no tile selected", on, -1, {}, 1, 0, nullptr},
        {"camera off", off, 7, {}, 0, 0, nullptr},
        {"client setup", setup, -1, {}, 0, 0, "dialog clientsetup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host gathers calls across the cases, so what the checks below read is reset for each
        // one.
        host.placed.clear();
        host.connects.clear();
        host.calls.clear();
        host.redraws = 0;
        host.wall.selected = c.selectedTile;
        DoubleClick(c.item);
        // A double-click can also fold a row, which would hide the cameras that later cases click
        // on.
        tree->expandAll();
        EXPECT_EQ(host.placed, c.placed);
        EXPECT_EQ(host.redraws, c.redraws);
        EXPECT_EQ(host.connects.size(), c.connects);
        if (c.call) {
            EXPECT_TRUE(host.Called(c.call));
        }
    }
}

// ---- favourites and deletes -------------------------------------------------------------

TEST_F(SiteTree, FavouriteAndDeleteCommands) {
    // Marks for the two deletes that are called as methods and not through OnCommand. They must
    // differ from the kCmd values used in the table, or the dispatch below would take the wrong
    // branch.
    enum : unsigned { kDeleteGroup = 1, kDeleteDvr = 2 };
    struct Case {
        const char* name;
        unsigned command;
        const char* selected;
        int answer;   // the question's answer, 0 when none may be asked
        std::vector<const char*> gone;
        int saves;
        const char* call;
    };
    // The favourite dialogs are answered with cancel here, and the expected save count is still 1,
    // unlike for the recorder information. Deleting a group takes its recorders along, so "Site"
    // lists "Lobby" as gone too.
    const Case cases[] = {
        {"add favourite, cancelled", kCmdAddFavorite, "Night", 0, {}, 1, "dialog addfavorite"},
        {"modify favourite", kCmdModifyFavorite, "Night", 0, {}, 1, "dialog modifyfavorite"},
        {"modify favourite on the root", kCmdModifyFavorite, "Favorites", 0, {}, 0, nullptr},
        {"recorder information", kCmdDvrInfo, "Lobby", 0, {}, 0, "dialog info"},
        {"delete favourite, no", kCmdDeleteFavorite, "Night", vx::IDNO, {}, 0, nullptr},
        {"delete favourite, yes", kCmdDeleteFavorite, "Night", vx::IDYES, {"Night"}, 1, nullptr},
        {"delete favourite on a recorder", kCmdDeleteFavorite, "Lobby", 0, {}, 0, nullptr},
        {"delete all favourites", kCmdDeleteAllFavorites, "Favorites", vx::IDYES, {"Night", "Day"}, 1, nullptr},
        {"delete idle group, no", kDeleteGroup, "Empty", vx::IDNO, {}, 0, nullptr},
        {"delete idle group, yes", kDeleteGroup, "Site", vx::IDYES, {"Site", "Lobby"}, 1, nullptr},
        {"delete idle recorder", kDeleteDvr, "Lobby", vx::IDYES, {"Lobby"}, 1, nullptr},
        {"delete group on a recorder", kDeleteGroup, "Lobby", 0, {}, 0, nullptr},
    };
    const std::string file = host.InstallDir() + "TreeConfig.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have saved its tree. Removing the file lets each new tree start from
        // the default group alone.
        std::remove(file.c_str());
        // This tree is neither shown nor given the menu tracker, so the cases select items and
        // call the commands directly instead of clicking.
        tree = std::make_unique<CSiteTree>();
        tree->Init(CSiteTree::kModeList);
        VXItemGroup* site = Group("Site");
        Group("Empty");
        Dvr(*site, "Lobby");
        auto* favorites = Plain<VXItemFavoriteRoot>(Root(), "Favorites");
        Plain<VXItemFavorite>(*favorites, "Night");
        Plain<VXItemFavorite>(*favorites, "Day");
        // Reset after the items are built, so that only the command itself is counted.
        host.saves = 0;
        host.calls.clear();

        vxtest::DialogRecorder boxes;
        // An answer is queued only where a question is expected. The box count below then catches
        // both a missing question and one that should not have been asked.
        if (c.answer)
            boxes.answerNext(c.answer);
        Select(Root().FindByName(c.selected, true));
        if (c.command == kDeleteGroup)
            tree->OnDeleteGroup();
        else if (c.command == kDeleteDvr)
            tree->OnDeleteDvr();
        else
            tree->OnCommand(c.command);

        ASSERT_EQ(boxes.boxes().size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(boxes.boxes()[0].text.toStdString(), "Do you want to delete it?");
        }
        // Goes through the fixed names and not just those that should be gone, so a delete that
        // takes too much fails as well.
        for (const char* name : {"Site", "Empty", "Lobby", "Favorites", "Night", "Day"}) {
            const bool gone = std::find_if(c.gone.begin(), c.gone.end(),
                                           [&](const char* g) { return std::string(g) == name; }) != c.gone.end();
            EXPECT_EQ(Root().FindByName(name, true) == nullptr, gone) << name;
        }
        EXPECT_EQ(host.saves, c.saves);
        if (c.call) {
            EXPECT_TRUE(host.Called(c.call));
        }
    }
}

TEST_F(SiteTree, FavouriteConnectAndDisconnect) {
    VXItemDVR* dvr = Dvr(*BaseGroup(), "Lobby");
    auto* favorites = Plain<VXItemFavoriteRoot>(Root(), "Favorites");
    auto* favorite = Plain<VXItemFavorite>(*favorites, "Night");
    auto* tile = new VXItemFavoriteCameo;
    // Setting the recorder on the cameo is enough; the favourite collects its recorders from its
    // cameos.
    tile->Setup("Lobby:CAM1", 3, dvr, 0);
    Add(*favorite, tile);

    RightClick(favorite, kCmdFavoriteConnect);
    ASSERT_EQ(items.favoriteConnects.size(), 1u);
    EXPECT_EQ(items.favoriteConnects[0], std::vector<VXItemDVR*>{dvr});
    const int redraws = host.redraws;
    RightClick(favorite, kCmdFavoriteDisconnect);
    // The recorder was never connected, and the disconnect still redraws exactly once. Nothing in
    // the tree has changed, so no save may follow.
    EXPECT_EQ(host.redraws, redraws + 1);
    EXPECT_EQ(host.saves, 0);
}

// ---- camera titles ------------------------------------------------------------------------

TEST(SiteTreeTitle, CharactersAndPictures) {
    // The expected counts are not UTF-8 lengths: the three-byte character counts as 2, just like
    // the two-byte one. The last title is written as two literals because a hex escape takes in
    // any hex digits that follow, and the "1" would become part of \xA9.
    const struct {
        const char* name;
        std::string title;
        std::vector<int> legacyBytes;
    } cases[] = {
        {"ASCII", "ABC", {1, 1, 1}},
        {"one double-byte character", "\xC3\xA9", {2}},
        {"three-byte characters", "\xE2\x82\xAC\xE2\x82\xAC", {2, 2}},
        {"mixed", "A\xC3\xA9" "1", {1, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chars = SplitTitle(c.title);
        ASSERT_EQ(chars.size(), c.legacyBytes.size());
        std::string joined;
        for (std::size_t i = 0; i < chars.size(); ++i) {
            EXPECT_EQ(chars[i].legacyBytes, c.legacyBytes[i]);
            joined += chars[i].utf8;
            const TitleGlyph g = CSiteTree::RenderTitleGlyph(chars[i].utf8, chars[i].legacyBytes, "Microsoft Sans Serif");
            EXPECT_GE(g.width, 1);
            // The limit grows with the byte count: 19 for a single-byte character, 38 for one that
            // counts 2.
            EXPECT_LE(g.width, 19 * chars[i].legacyBytes);
            EXPECT_GE(g.height, 1);
            EXPECT_LE(g.height, 30);
            // Three bytes per pixel with no padding between rows, which is what lets the loop
            // below step by 3.
            ASSERT_EQ(g.rgb.size(), std::size_t(g.width * g.height * 3));
            int white = 0;
            for (std::size_t p = 0; p < g.rgb.size(); p += 3) {
                // Packs the three bytes into one number so that a pixel can be compared in one go.
                // Only three colours may occur, so a smoothed edge with a shade in between would
                // fail.
                const std::uint32_t rgb = g.rgb[p] << 16 | g.rgb[p + 1] << 8 | g.rgb[p + 2];
                ASSERT_TRUE(rgb == 0xFF00FF || rgb == 0 || rgb == 0xFFFFFF) << std::hex << rgb;
                white += rgb == 0xFFFFFF;
            }
            // At least one white pixel means the character was really drawn and the picture is not
            // just background.
            EXPECT_GT(white, 0);
        }
        // Putting the pieces together again has to give the title back, so splitting may neither
        // lose nor change a byte.
        EXPECT_EQ(joined, c.title);
    }
    // Names are sent as UTF-8 of at most 50 bytes, never cut inside a character.
    EXPECT_EQ(TitleText("\xE9t\xE9"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(TitleText(std::string(60, 'A')), std::string(50, 'A'));
    EXPECT_EQ(TitleText(std::string(49, 'A') + "\xC3\xA9"), std::string(49, 'A'));
}

TEST_F(SiteTree, ModifyCameraSendsThePicturesAndTheName) {
    StartNet();
    vxtest::DvrSim sim;
    ASSERT_TRUE(sim.port());
    VXItemDVR* dvr = Dvr(*BaseGroup(), "Lobby", sim.port());
    ASSERT_TRUE(LogIn(*dvr));
    ASSERT_EQ(CameraRows(*dvr), 4);
    // Asks for the camera with number 2, which is the number that has to appear in the name
    // message below.
    auto* camera = static_cast<VXItemCamera*>(dvr->FindItem(kItemCamera, 0, 2));
    ASSERT_NE(camera, nullptr);

    // Cancelled: nothing sent, nothing saved.
    RightClick(camera, kCmdModifyCamera);
    // For a camera the modify dialog is opened with mode 1.
    EXPECT_TRUE(host.Called("dialog modifygroup 1"));
    EXPECT_EQ(host.saves, 0);

    // Renames the item while the dialog is open and then accepts. The new name is what must be
    // drawn and sent, so the change has to happen before the callback returns.
    host.onModifyGroup = [&](int) {
        camera->SetName("ABC");
        return vx::IDOK;
    };
    RightClick(camera, kCmdModifyCamera);
    // The name message 156 comes after the pictures, so once it has arrived the three 155 messages
    // are in the log as well.
    ASSERT_TRUE(vxtest::waitUntil([&] { return sim.fromClient(156).size() == 1; }));
    EXPECT_EQ(host.saves, 1);

    // The script reads the simulator's log from a file and prints one line for each message. The
    // whole output has to match, so an extra picture or a different order fails; the picture sizes
    // are left open.
    const std::string log = vxtest::writeFile("title.log", sim.log());
    const std::string checked = sitetest::runPython("title_packets.py", {log});
    const std::regex expected("155 A (\\d+)x(\\d+)\n155 B (\\d+)x(\\d+)\n155 C (\\d+)x(\\d+)\n156 2 ABC\n");
    EXPECT_TRUE(std::regex_match(checked, expected)) << checked;
    const auto pictures = sim.fromClient(155);
    // Stops on a wrong count, because the first picture is indexed next.
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[0].bytes[16], 'A');
    EXPECT_EQ(sim.fromClient(156)[0].bytes[13], 3);
}

} // namespace
