// The site tree's file: the exact text of a whole tree, load and save round
// trips, reading rules, saves that fail or are killed, the announcement to
// the e-map program, and the merge of a changed file on message 1034.
#include <gtest/gtest.h>

#include <QTreeWidget>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "link/net_server_host.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/winmsg.h"
#include "site/tree_config.h"
#include "site/tree_rows.h"
#include "site/vx_item_common.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "tests/link/conn_support.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace {

// The line end follows every element, the last one included, so {"a", "b"} becomes "a\r\nb\r\n"
// and an empty element becomes a blank line. The block builders below rely on this for the blank
// lines of the format.
std::string Join(const std::vector<std::string>& lines, const char* end = "\r\n") {
    std::string out;
    for (const std::string& l : lines)
        out += l + end;
    return out;
}

// Has to name the same file as vxtest::writeFile("prog/TreeConfig.ini"), because several tests
// write through that relative name and read through this one. FailedSavesKeepTheOldFile asserts
// that the two are equal.
std::string TreePath() { return vxtest::sandbox().programDir + "/TreeConfig.ini"; }

// A tree shown in its own widget.
struct Tree {
    // The root gets its rows before a test adds any child, so that items added later can have rows
    // in the widget.
    Tree() { root.SetTreeCtrl(&rows); }
    // The children go while rows and widget still exist: the destructor body runs before any
    // member is destroyed. The member order matters too. rows takes the address of widget, so
    // widget has to be declared first, and root, declared last, is destroyed before both.
    ~Tree() { root.RemoveChildren(); }
    QTreeWidget widget;
    TreeRows rows{&widget};
    VXItemCommon root;
};

// For item types that a test names with SetName instead of Setup. It returns the item with its own
// type, so the caller can use that type's methods without a cast. A refused child is reported with
// EXPECT, since ASSERT cannot be used in a function that returns a value.
template <class T>
T* Add(VXItemCommon& parent, T* item, const std::string& name) {
    item->SetName(name);
    EXPECT_EQ(parent.AddChild(item), 0);
    return item;
}

// The name may be empty; BuildFullTree uses that to get the group that the file calls "Blank".
VXItemGroup* AddGroup(VXItemCommon& parent, const std::string& name) {
    auto* g = new VXItemGroup;
    g->Setup(name);
    EXPECT_EQ(parent.AddChild(g), 0);
    return g;
}

// port and model are plain int for the caller's convenience and are cut to 16 and 8 bits here, so
// a port above 65535 would wrap without a message.
VXItemDVR* AddRecorder(VXItemCommon& parent, const std::string& name, const std::string& address, int port,
                       const std::string& id, const std::string& password, int model) {
    DvrConnectInfo info;
    info.SetAddress(address);
    info.port = static_cast<std::uint16_t>(port);
    info.SetId(id);
    info.SetPassword(password);
    info.modelType = static_cast<std::uint8_t>(model);
    auto* d = new VXItemDVR;
    d->Setup(name, nullptr, &info);
    EXPECT_EQ(parent.AddChild(d), 0);
    return d;
}

// camera counts from 0 while the names used here count from 1: "Camera 1" is camera 0 and is
// written as CAMERAINDEX 0.
VXItemCamera* AddCamera(VXItemCommon& parent, const std::string& name, int camera) {
    auto* c = new VXItemCamera;
    c->Setup(name, camera);
    EXPECT_EQ(parent.AddChild(c), 0);
    return c;
}

// One of each item type; in a fresh process the indices are 1 to 13.
void BuildFullTree(VXItemCommon& root) {
    // The numbers at the line ends are the indices that FullTreeLines spells out as literals.
    // Adding, removing or reordering an item here shifts them, and the expected lines have to
    // follow.
    VXItemGroup* site = AddGroup(root, "Site One");                                   // 1
    VXItemDVR* r1 = AddRecorder(*site, "R1", "127.0.0.1", 9000, "ad min", "NULLDATA", 0);   // 2
    // Position 2 is the third of the sixteen flags, so the file shows HIDDENCAMERA 0 0 1 0 and so
    // on. It lies beyond the camera count of 2 set next, which shows that the flags are saved
    // whatever the count is.
    r1->SetCameraHidden(2, 1);
    r1->SetCameraCount(2);
    AddCamera(*r1, "Camera 1", 0);                                                      // 3
    AddCamera(*r1, "Camera 2", 1);                                                      // 4
    // The values hold what the text format has to carry: an underscore in the name, blanks in id
    // and password, and bytes above 0x7F. A hex escape takes every hex digit that follows it, so
    // the letter after each one must not be one; r and w are not.
    AddRecorder(*site, "R_2", "dvr.example", 80, "op\xE9rateur x", "p\xFFw d", 1);      // 5
    auto* favourites = Add(root, new VXItemFavoriteRoot, "Favorite");                  // 6
    auto* view = new VXItemFavorite;
    view->Setup("View 1");
    EXPECT_EQ(favourites->AddChild(view), 0);                                          // 7
    auto* tile = new VXItemFavoriteCameo;
    // The arguments reappear in the file as CAMEO 3, DVR 2 (the index of r1) and CAMERA 1.
    tile->Setup("Cameo 4", 3, r1, 1);
    EXPECT_EQ(view->AddChild(tile), 0);                                                // 8
    auto* maps = Add(root, new VXItemeMapRoot, "eMap");                                // 9
    auto* floor = Add(*maps, new VXItemeMap, "Floor 1");                               // 10
    auto* mapCamera = Add(*floor, new VXItemeMapCamera, "Door");                       // 11
    // The fields are set through the same text interface that takes lines of the file. "DVR 2"
    // names r1 by its index, so this works only while r1 really has index 2. Keys not given here
    // keep their defaults, which FullTreeLines expects as CAMEOPOSX -1 or VIEWSIZE 1, for example.
    for (const char* line : {"DVR 2", "CAMERA 1", "POSX 10", "POSY -20", "DIRECT 3"})
        EXPECT_EQ(mapCamera->LoadField(line), 0);
    Add(root, new VXItemClientSetup, "Client Setup");                                  // 12
    AddGroup(root, "");                                                                // 13
}

// Takes the finished header line, without its indentation, and the index as text. The item type is
// fixed at 2. A blank line parts the keys from the child blocks, and another follows the closing
// line.
std::vector<std::string> RecorderBlock(const std::string& t, const std::string& header, const std::string& index,
                                       const std::vector<std::string>& keys,
                                       const std::vector<std::string>& children) {
    std::vector<std::string> out = {t + header, t + "{", t + "\tINDEX\t\t" + index, t + "\tITEMTYPE\t2"};
    for (const std::string& k : keys)
        out.push_back(t + "\t" + k);
    out.push_back("");
    out.insert(out.end(), children.begin(), children.end());
    out.push_back(t + "} " + index);
    out.push_back("");
    return out;
}

// Builds header, keys, children and end from the parts. SimpleBlock("\t", "Door", 11, 10) starts
// with "\t* Door 11 10", "\t{", "\t\tINDEX\t\t11", "\t\tITEMTYPE\t10" and ends with "\t} 11" and a
// blank line. The name has to be in its file form already, with underscores for blanks, and the
// children have to carry their own deeper indentation.
std::vector<std::string> SimpleBlock(const std::string& t, const std::string& name, int index, int type,
                                     const std::vector<std::string>& keys = {},
                                     const std::vector<std::string>& children = {}) {
    const std::string i = std::to_string(index);
    std::vector<std::string> out = {t + "* " + name + " " + i + " " + std::to_string(type), t + "{",
                                    t + "\tINDEX\t\t" + i, t + "\tITEMTYPE\t" + std::to_string(type)};
    for (const std::string& k : keys)
        out.push_back(t + "\t" + k);
    out.push_back("");
    out.insert(out.end(), children.begin(), children.end());
    out.push_back(t + "} " + i);
    out.push_back("");
    return out;
}

// Joins blocks in the order given, which is the order in which the file must show them.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The lines of BuildFullTree's file, with or without the camera blocks.
std::vector<std::string> FullTreeLines(bool cameras) {
    // Without cameras only these child blocks drop out. The recorder's CAEMRANUM stays 2 in both
    // forms, because the count is a value of the recorder and not derived from its children.
    const std::vector<std::string> cameraBlocks =
        cameras ? Concat({SimpleBlock("\t\t\t", "Camera_1", 3, 3, {"CAMERAINDEX\t0"}),
                          SimpleBlock("\t\t\t", "Camera_2", 4, 3, {"CAMERAINDEX\t1"})})
                : std::vector<std::string>{};
    // The odd spelling CAEMRANUM is the one the save writes, so it has to stay as it is. A blank
    // inside a value becomes a backtick ("ad min" is written as ad`min), while a blank inside a
    // name becomes an underscore.
    const auto r1 = RecorderBlock("\t\t", "* R1 2 2", "2",
                                  {"IP\t\t127.0.0.1", "PORT\t\t9000", "ID\t\tad`min", "PASSWORD\tNULLDATA",
                                   "CAEMRANUM\t2", "HIDDENCAMERA 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0", "MODELTYPE    0"},
                                  cameraBlocks);
    const auto r2 = RecorderBlock("\t\t", "* R_2 5 2", "5",
                                  {"IP\t\tdvr.example", "PORT\t\t80", "ID\t\top\xE9rateur`x", "PASSWORD\tp\xFFw`d",
                                   "CAEMRANUM\t0", "HIDDENCAMERA 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", "MODELTYPE    1"},
                                  {});
    const auto tile = SimpleBlock("\t\t\t", "Cameo_4", 8, 7, {"CAMEO\t\t3", "DVR\t\t2", "CAMERA\t\t1"});
    const auto door = SimpleBlock("\t\t\t", "Door", 11, 10,
                                  {"DVR\t\t2", "CAMERA\t\t1", "POSX\t\t10", "POSY\t\t-20", "CAMEOPOSX\t-1",
                                   "CAMEOPOSY\t-1", "DIRECT\t\t3", "VIEWSIZE\t1", "VIEWLIVE\t0", "EVENTPOPUP\t0"});
    // The children of the root are not in the order in which BuildFullTree adds them: Client Setup
    // is added fourth but stands first, and the unnamed group, added last, stands before Favorite.
    // Inside each block the lines are nested by indentation, one tab per level.
    return SimpleBlock("", "root", 0, 0, {},
                       Concat({SimpleBlock("\t", "Client_Setup", 12, 12),
                               SimpleBlock("\t", "Site_One", 1, 1, {}, Concat({r1, r2})),
                               SimpleBlock("\t", "Blank", 13, 1),
                               SimpleBlock("\t", "Favorite", 6, 5, {}, SimpleBlock("\t\t", "View_1", 7, 6, {}, tile)),
                               SimpleBlock("\t", "eMap", 9, 8, {}, SimpleBlock("\t\t", "Floor_1", 10, 9, {}, door))}));
}

// Lists the direct children only, in tree order and with commas between them. An item without
// children gives "".
std::string Names(VXItemCommon& item) {
    std::string out;
    for (int n = 0; n < item.GetChildCount(); ++n)
        out += (n ? "," : "") + item.GetChild(n)->GetName();
    return out;
}

// Searches below the direct children as well. The result is null if no item has the name or if the
// item found is not a recorder, so a test that dereferences it relies on the recorder being there.
VXItemDVR* RecorderNamed(VXItemCommon& root, const std::string& name) {
    return dynamic_cast<VXItemDVR*>(root.FindByName(name, true));
}

// Keeps the permission, set-id and sticky bits and drops the file type, so the result compares
// directly with 0600. stat follows links: for a link this is the mode of its target. If stat
// fails, the zeroed struct gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A second process for one test; killed when the test ends.
struct Peer {
    explicit Peer(const std::vector<std::string>& args) {
        // A failed start is reported but cannot end the test from a constructor. Kill and Ended
        // therefore both cope with a pid that is not positive.
        pid = vx::StartProgram(TREE_PEER_EXE, args);
        EXPECT_GT(pid, 0) << vx::LastStartError();
    }
    ~Peer() { Kill(); }
    void Kill() {
        // This guard is essential: kill with pid 0 signals the caller's own process group, and
        // with -1 every process it may signal, the test itself or others of the user included.
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        // Reaped by the platform layer; then the pid is gone.
        EXPECT_TRUE(vx::PumpUntil([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 10000));
        // Marks the process as dealt with, so that the destructor does not signal the same number
        // again after the system may have given it to another process.
        pid = -1;
    }
    // Signal 0 sends nothing and only asks whether the pid exists. A process that has ended but
    // has not been reaped still exists in that sense, so this turns true only after the reaping.
    bool Ended() const { return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH); }
    int pid = -1;
};

// Returns false if the file has not appeared when the time is up. The tests use it for the
// ".ready" files of a Peer, hence the call inside ASSERT_TRUE.
bool WaitForFile(const std::string& path) {
    return vx::PumpUntil([&] { return fs::exists(path); }, 10000);
}

} // namespace

// The tree of every item type gives the format's exact bytes; loaded back,
// every name, index and key value is there again (cameras excepted: they
// are built at login), and the next save gives the same bytes.
TEST(TreeFile, GoldenTextAndRoundTrips) {
    // The golden text holds literal indices, so this test depends on no other item having been
    // created in the process before it.
    Tree tree;
    BuildFullTree(tree.root);
    ASSERT_EQ(tree.root.SaveTreeConfig(TreePath()), 0);
    // The tree in memory still has its two cameras, so the first save includes their blocks. Only
    // the trees loaded further down lack them.
    const std::string golden = Join(FullTreeLines(true));
    ASSERT_EQ(vxtest::readFile(TreePath()), golden);
    EXPECT_EQ(vxtest::readFile(vxtest::sandbox().programDir + "/TreeConfig_temp.ini"), golden);

    // Read with either line end.
    for (const std::string& text : {golden, Join(FullTreeLines(true), "\n")}) {
        const std::string path = vxtest::writeFile("in.ini", text);
        // The tree built above is still alive, so two items now exist for each index from 1 to 13.
        // The checks on recorders below also show that references are resolved inside the loaded
        // tree.
        Tree loaded;
        TreeLoadStatus status{};
        ASSERT_EQ(loaded.root.LoadTreeConfig(path, &status), 0);
        EXPECT_EQ(status, TreeLoadStatus::kLoaded);
        VXItemCommon& root = loaded.root;
        EXPECT_EQ(Names(root), "Client Setup,Site One,Blank,Favorite,eMap");
        // Child 1, not 0, because Client Setup comes first in the saved order.
        VXItemCommon* site = root.GetChild(1);
        EXPECT_EQ(site->GetItemType(), kItemGroup);
        EXPECT_EQ(site->GetIndex(), 1);
        EXPECT_EQ(Names(*site), "R1,R 2") << "underscores read back as blanks";
        auto* r1 = dynamic_cast<VXItemDVR*>(site->GetChild(0));
        auto* r2 = dynamic_cast<VXItemDVR*>(site->GetChild(1));
        ASSERT_TRUE(r1 && r2);
        EXPECT_EQ(r1->GetIndex(), 2);
        EXPECT_EQ(r1->GetChildCount(), 0) << "camera blocks are skipped";
        EXPECT_EQ(r1->GetCameraCount(), 2) << "read under the key it is written with";
        EXPECT_EQ(r1->IsCameraHidden(2), 1);
        const DvrConnectInfo& i1 = r1->GetNetServer().GetDvrInfo();
        EXPECT_STREQ(i1.address, "127.0.0.1");
        EXPECT_EQ(i1.port, 9000);
        EXPECT_STREQ(i1.id, "ad min");
        EXPECT_STREQ(i1.password, "NULLDATA");
        const DvrConnectInfo& i2 = r2->GetNetServer().GetDvrInfo();
        EXPECT_STREQ(i2.id, "op\xE9rateur x");
        EXPECT_STREQ(i2.password, "p\xFFw d");
        EXPECT_EQ(i2.modelType, 1);
        EXPECT_EQ(root.GetChild(2)->GetIndex(), 13);
        auto* tile = dynamic_cast<VXItemFavoriteCameo*>(root.FindByIndex(8, true));
        ASSERT_NE(tile, nullptr);
        // The file holds only the number 2 for this recorder. It has to lead to the recorder of
        // the same loaded tree, not to the one with index 2 in the tree that was saved.
        EXPECT_EQ(tile->GetRecorder(), r1);
        EXPECT_EQ(tile->GetCameoIndex(), 3);
        auto* door = dynamic_cast<VXItemeMapCamera*>(root.FindByIndex(11, true));
        ASSERT_NE(door, nullptr);
        EXPECT_EQ(door->GetRecorder(), r1);
        EXPECT_EQ(root.FindByIndex(12, true)->GetItemType(), kItemClientSetup);
        // The counter is shared by all trees of the process, so only a lower bound can be checked.
        // Below 13, the next new item could get an index that the file already uses.
        EXPECT_GE(VXItemCommon::GetIndexCounter(), 13);

        // Saved to a path of its own, so the comparison cannot succeed on text left over from the
        // first save. The camera blocks are gone because the loaded recorders have no children.
        const std::string again = vxtest::sandbox().root + "/again.ini";
        ASSERT_EQ(root.SaveTreeConfig(again), 0);
        EXPECT_EQ(vxtest::readFile(again), Join(FullTreeLines(false)));
        // One more load and save must change nothing: from here on the text is a fixed point. The
        // same path is read and then overwritten, so the check fails if the save depends on the
        // old file in any way that shows.
        Tree third;
        ASSERT_EQ(third.root.LoadTreeConfig(again), 0);
        ASSERT_EQ(third.root.SaveTreeConfig(again), 0);
        EXPECT_EQ(vxtest::readFile(again), Join(FullTreeLines(false)));
    }
}

// Indentation means nothing, keys are words of any case, lines have no
// length limit, blocks of types that are not read are skipped whole, the
// camera count is read under both spellings, and a block without its end
// ends with the file.
TEST(TreeFile, ReadingRules) {
    const std::string longKey(300, 'x');
    // The long line has two tabs and 257 letters, 259 characters, before its "} 41"; cut there,
    // the rest would look like the end of block 41. The end of R is a bare "}" without an index.
    // Odd has type 4 and is skipped up to "} 44", although Hidden inside it has neither braces nor
    // end. Open, Last and the root are never closed.
    const std::string text = Join({
        "* root 0 0", "{", "INDEX 0", "",
        "* North_Gate 41 1", "{", "index\t\t41",
        "\t\t" + std::string(257, 'x') + "} 41",   // a 260-byte reader would end the group here
        "* R 42 2", "{", "INDEX 42", "ip 10.9.8.7", "CAMERANUM\t8", "}",
        "* Kept 43 2", "{", "INDEX 43", "CAEMRANUM 6", "} 43",
        "* Odd 44 4", "{", "* Inner 45 1", "{", "} 45", "* Hidden 46 1", "} 44",
        "* After 47 1", "{", "} 47",
        "} 41",
        "* Open 48 1", "{", "INDEX 48", "* Last 49 2", "{",
    });
    const std::string path = vxtest::writeFile("rules.ini", text);
    Tree tree;
    TreeLoadStatus status{};
    // An unfinished file still returns 0; only the status tells that its end is missing.
    ASSERT_EQ(tree.root.LoadTreeConfig(path, &status), 0);
    EXPECT_EQ(status, TreeLoadStatus::kIncomplete);
    // ASSERT, because the next lines use children 0 and 1 without checking them for null.
    ASSERT_EQ(Names(tree.root), "North Gate,Open");
    VXItemCommon* gate = tree.root.GetChild(0);
    EXPECT_EQ(gate->GetIndex(), 41);
    EXPECT_EQ(Names(*gate), "R,Kept,After") << "the long line and the skipped block hide nothing";
    EXPECT_STREQ(RecorderNamed(tree.root, "R")->GetNetServer().GetDvrInfo().address, "10.9.8.7");
    EXPECT_EQ(RecorderNamed(tree.root, "R")->GetCameraCount(), 8);
    EXPECT_EQ(RecorderNamed(tree.root, "Kept")->GetCameraCount(), 6);
    EXPECT_EQ(Names(*tree.root.GetChild(1)), "Last") << "what was read before the end stays";
}

TEST(TreeFile, LoadTellsMissingFromUnreadable) {
    Tree tree;
    TreeLoadStatus status{};
    // Both failures return E_FAIL, so the status is the only way to tell them apart. The
    // difference decides about saving: where no file exists, a save cannot destroy one.
    EXPECT_EQ(tree.root.LoadTreeConfig(vxtest::sandbox().root + "/none.ini", &status), E_FAIL);
    EXPECT_EQ(status, TreeLoadStatus::kMissing);
    EXPECT_TRUE(MaySaveOverTreeFile(status));
    // A folder serves as the thing that exists but cannot be read as a file. Taking away read
    // permission would not do when the test runs as root, whom permission bits do not stop.
    fs::create_directory(vxtest::sandbox().root + "/dir.ini");
    EXPECT_EQ(tree.root.LoadTreeConfig(vxtest::sandbox().root + "/dir.ini", &status), E_FAIL);
    EXPECT_EQ(status, TreeLoadStatus::kUnreadable);
    EXPECT_FALSE(MaySaveOverTreeFile(status));
    // After an incomplete load the tree holds only what was read before the file broke off, and
    // saving it would replace the file with that part.
    EXPECT_FALSE(MaySaveOverTreeFile(TreeLoadStatus::kIncomplete));
    EXPECT_EQ(tree.root.GetChildCount(), 0);
}

// A save that cannot be completed says so and leaves the old file as it
// was; a saved file is private to its owner, whatever it was before.
TEST(TreeFile, FailedSavesKeepTheOldFile) {
    Tree tree;
    AddGroup(tree.root, "Old");
    const std::string path = TreePath();
    const std::string dir = vxtest::sandbox().programDir;
    // Starts from a file with other text and, below, a wider mode, so that the first save has to
    // change both.
    vxtest::writeFile("prog/TreeConfig.ini", "old text\r\n");
    ASSERT_EQ(path, vxtest::sandbox().root + "/prog/TreeConfig.ini");
    ::chmod(path.c_str(), 0644);
    ASSERT_EQ(tree.root.SaveTreeConfig(path), 0);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ModeOf(dir + "/TreeConfig_temp.ini"), 0600u);
    // A folder is listed in no particular order, hence the sort. Comparing the full list also
    // catches leftovers under names that the ".tmp" search further down would miss.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"TreeConfig.ini", "TreeConfig_temp.ini"})) << "nothing left over";
    const std::string good = vxtest::readFile(path);
    // Without this change, a save that wrongly went through would produce the same text as good,
    // and the comparison in the loop would notice nothing.
    AddGroup(tree.root, "New");

    // arrange makes the next save impossible and restore undoes exactly that, so the cases do not
    // influence each other.
    struct Case {
        const char* what;
        std::function<void()> arrange, restore;
    };
    const std::string temp = dir + "/TreeConfig_temp.ini";
    // The limit applies to the whole process, so the old value is kept to be put back after the
    // case that lowers it.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const Case cases[] = {
        {"the temporary file cannot be created",
         [&] { fs::remove(temp); fs::create_directory(temp); }, [&] { fs::remove(temp); }},
        {"the disk is full",
         [&] {
             // Writing past the size limit raises SIGXFSZ, which ends the process by default. With
             // the signal ignored, the write fails with an error instead, and the save has to
             // handle it like a full disk.
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit small = old;
             // 64 bytes are too few for this tree: the opening lines of the root alone take 41,
             // and the first group's header, brace and INDEX line pass the limit, so the write
             // fails partway through. Only the soft limit is lowered, since a lowered hard limit
             // could not be raised again without privileges.
             small.rlim_cur = 64;
             ::setrlimit(RLIMIT_FSIZE, &small);
         },
         [&] { ::setrlimit(RLIMIT_FSIZE, &old); }},
        {"the file is read-only", [&] { ::chmod(path.c_str(), 0444); }, [&] { ::chmod(path.c_str(), 0600); }},
    };
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(tree.root.SaveTreeConfig(path), E_FAIL) << c.what;
        // Comes before the checks, so that a failure message written to a file does not itself run
        // into the 64-byte limit. The save above is checked with EXPECT, not ASSERT, so that this
        // line is reached after a failure too.
        c.restore();
        EXPECT_EQ(vxtest::readFile(path), good) << c.what;
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos)
                << c.what << ": " << e.path().filename().string();
    }
    // The same tree can be saved once the obstacles are gone, which shows that the failures came
    // from the arranged conditions and that they left nothing behind that blocks a later save.
    EXPECT_EQ(tree.root.SaveTreeConfig(path), 0);
    EXPECT_NE(vxtest::readFile(path).find("* New "), std::string::npos);
}

// Saves killed at any moment leave a whole file: always one of the two
// trees the other process saves in turn, and it always loads whole.
TEST(TreeFile, KilledSavesLeaveAWholeFile) {
    std::string texts[2];
    std::string inputs[2];
    for (int n = 0; n < 2; ++n) {
        Tree tree;
        // Tree 0 gets 20 groups and tree 1 gets 50, with one recorder in each. The texts differ in
        // length as well as in names, so a file mixed from both, or cut short, equals neither.
        for (int g = 0; g < 20 + 30 * n; ++g) {
            VXItemGroup* group = AddGroup(tree.root, "Group " + std::to_string(g));
            AddRecorder(*group, "R" + std::to_string(n) + "-" + std::to_string(g), "10.0.0.1", 9000, "id", "pw", 0);
        }
        inputs[n] = vxtest::sandbox().root + "/tree" + std::to_string(n) + ".ini";
        ASSERT_EQ(tree.root.SaveTreeConfig(inputs[n]), 0);
        texts[n] = vxtest::readFile(inputs[n]);
    }
    const std::string target = TreePath();
    const std::string dir = vxtest::sandbox().programDir;
    // Finds the temporary files of interrupted saves by ".tmp" in the name. TreeConfig_temp.ini
    // does not contain that and is not counted; it is meant to stay.
    const auto temps = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".tmp") != std::string::npos)
                out.push_back(e.path().filename().string());
        return out;
    };
    // The fixed seed gives the same series of delays in every run. Where in a save the kill lands
    // still depends on the scheduling.
    std::mt19937 random(7);
    int leftBehind = 0;
    for (int round = 0; round < 50; ++round) {
        // Left over from the round before, this file would let the wait below succeed at once,
        // before the new process is ready.
        fs::remove(target + ".ready");
        Peer peer({"saveloop", inputs[0], inputs[1], target});
        ASSERT_TRUE(WaitForFile(target + ".ready"));
        // Waits between 0 and 19,999 microseconds, so the kills are spread over different stages
        // of the save.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        // Returns only when the process is gone, so nothing changes the target while it is
        // examined. Reading it earlier could show a later save than the one interrupted.
        peer.Kill();
        const std::string now = vxtest::readFile(target);
        EXPECT_TRUE(now == texts[0] || now == texts[1]) << "round " << round << ": " << now.size() << " bytes";
        EXPECT_EQ(ModeOf(target), 0600u) << "round " << round;
        TreeFileReader file;
        ASSERT_EQ(file.Open(target), 0);
        EXPECT_TRUE(file.IsComplete());
        // Has to be counted before the load below, which removes these files.
        leftBehind += static_cast<int>(temps().size());
        // The next start removes what the killed save left.
        Tree next;
        ASSERT_EQ(next.root.LoadTreeConfig(target), 0);
        EXPECT_EQ(temps(), std::vector<std::string>{}) << "round " << round;
    }
    // Printed but not checked: how many kills hit a save while its temporary file exists is a
    // matter of chance.
    std::printf("[ figures  ] temporary files left by 50 killed save loops: %d\n", leftBehind);
}

// Each announced save reaches the e-map program's window once; without that
// window the other client instance is not told either.
TEST(TreeFile, SavesAreAnnouncedToTheEmapProgram) {
    // Counts only the tree message, since the window may get others: the comparison adds 1 for it
    // and 0 for anything else.
    int toOther = 0;
    vx::TitledWindow other("VELK_PRO_2", [&](vx::UINT msg, vx::WPARAM, vx::LPARAM) -> vx::LRESULT {
        toOther += msg == kTreeChangedMessage;
        return 0;
    });
    Tree tree;
    AddGroup(tree.root, "G");
    ASSERT_EQ(tree.root.SaveTreeConfig(TreePath()), 0);
    // The result is the number of windows told. It is 0 here although the window of the other
    // client exists, because the e-map program's window is missing.
    EXPECT_EQ(VXItemCommon::NotifyTreeChanged(true, 0), 0);
    EXPECT_EQ(toOther, 0);

    const std::string log = vxtest::sandbox().root + "/plandrik.log";
    Peer plandrik({"window", kEmapWindowTitle, log});
    ASSERT_TRUE(WaitForFile(log + ".ready"));
    // Called without arguments, the announcement goes to the e-map window alone. That is why each
    // call returns 1 and toOther stays 0.
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(tree.root.SaveTreeConfig(TreePath()), 0);
        EXPECT_EQ(VXItemCommon::NotifyTreeChanged(), 1);
    }
    // Each line has the message number and its two parameters. The log is read without any wait,
    // so it can be complete only if each send returned after the receiver had handled it.
    EXPECT_EQ(vxtest::readFile(log), "1034 0 0\n1034 0 0\n1034 0 0\n") << "sent, not posted: there before the return";
    EXPECT_EQ(toOther, 0);
    EXPECT_EQ(VXItemCommon::NotifyTreeChanged(true, 1), 1) << "instance 1 tells VELK_PRO_1 only";
    // Instance 0 tells VELK_PRO_2, the window opened above, so the result is 2: the e-map program
    // and the other client.
    EXPECT_EQ(VXItemCommon::NotifyTreeChanged(true, 0), 2);
    EXPECT_EQ(toOther, 1);
}

// Message 1034 from another process merges the changed file: a recorder
// added there appears, a deleted group goes and its connected recorders are
// disconnected at the recorder, a recorder moved to another group keeps its
// place and its connection, and one whose old group was deleted goes where
// the file shows it, still connected.
TEST(TreeFile, ReloadOnMessage1034MergesTheChangedFile) {
    vxtest::DvrSim sim(conntest::SimConfig());
    ASSERT_NE(sim.port(), 0);
    conntest::Client client;
    Tree tree;
    VXItemCommon& root = tree.root;
    VXItemGroup* g1 = AddGroup(root, "G1");
    VXItemGroup* g2 = AddGroup(root, "G2");
    VXItemGroup* g3 = AddGroup(root, "G3");
    VXItemGroup* g4 = AddGroup(root, "G4");
    VXItemDVR* r1 = AddRecorder(*g1, "R1", "127.0.0.1", sim.port(), "admin", "1234", 0);
    VXItemDVR* r2 = AddRecorder(*g2, "R2", "127.0.0.1", sim.port(), "admin", "1234", 0);
    VXItemDVR* r3 = AddRecorder(*g3, "R3", "127.0.0.1", sim.port(), "admin", "1234", 0);
    // The rows are kept as values because the items themselves are freed by the merge; later they
    // are used to check that the rows no longer lead to an item.
    const TreeRow cameraRow = AddCamera(*r1, "Camera 1", 0)->GetTreeRow();
    const TreeRow g1Row = g1->GetTreeRow();
    // All three log in to the same simulated recorder. Its count of disconnects can then tell one
    // closed connection from two or three.
    for (VXItemDVR* r : {r1, r2, r3}) {
        ASSERT_EQ(client.manager.Connect(&r->GetNetServer()), 0);
        ASSERT_TRUE(conntest::WaitLoginAnswer(r->GetNetServer()));
    }
    const std::string path = TreePath();
    ASSERT_EQ(root.SaveTreeConfig(path), 0);

    const auto i = [](VXItemCommon* item) { return item->GetIndex(); };
    // The block carries only IP and PORT, with no id or password. The values match the live
    // recorder's address, so the merge has no new address to apply to a connected recorder.
    const auto rec = [&](const std::string& t, VXItemDVR* r, const std::string& name) {
        return SimpleBlock(t, name, i(r), 2, {"IP\t\t127.0.0.1", "PORT\t\t" + std::to_string(sim.port())});
    };
    // As the other program left it: G1 deleted, R2 moved to G3 and G2
    // deleted, R3 moved to G4, G3 renamed, a recorder R4 added to G3.
    vxtest::writeFile("prog/TreeConfig.ini",
                      Join(SimpleBlock("", "root", 0, 0, {},
                                       Concat({SimpleBlock("\t", "G_Three", i(g3), 1, {},
                                                           Concat({rec("\t\t", r2, "R2"),
                                                                   SimpleBlock("\t\t", "R4", 900, 2, {"IP 10.1.1.1"})})),
                                               SimpleBlock("\t", "G4", i(g4), 1, {}, rec("\t\t", r3, "R3"))}))));

    // Counts the reloads that return 0, so the check for 1 below covers both a message that did
    // not arrive and a merge that failed.
    int reloads = 0;
    vx::TitledWindow mainWindow("VELK_PRO", [&](vx::UINT msg, vx::WPARAM, vx::LPARAM) -> vx::LRESULT {
        if (msg == kTreeChangedMessage)
            reloads += root.ReloadTreeConfig(path) == 0;
        return 0;
    });
    Peer sender({"send", "VELK_PRO", std::to_string(kTreeChangedMessage)});
    // The handler with the merge runs in this process, so the test waits with PumpUntil, which
    // keeps messages moving, and not with a blocking wait for the sender.
    ASSERT_TRUE(vx::PumpUntil([&] { return sender.Ended(); }, 20000));
    // The process has ended and been reaped, so the destructor must have no pid left to signal.
    sender.pid = -1;
    ASSERT_EQ(reloads, 1);

    EXPECT_EQ(Names(root), "G Three,G4");
    // Uses the pointer from before the merge: the group was renamed in place, not replaced by a
    // new item with the same index.
    EXPECT_EQ(g3->GetName(), "G Three");
    // The file lists R2 and R4 under this group and R3 under G4. R3 stays because its old group
    // still exists, R4 is created, and R2 is brought over from the deleted G2 after that. G4 is
    // therefore empty.
    EXPECT_EQ(Names(*g3), "R3,R4,R2") << "R4 added by the merge, R2 after it";
    EXPECT_EQ(Names(*g4), "");
    EXPECT_TRUE(r2->GetNetServer().IsConnected());
    EXPECT_TRUE(r3->GetNetServer().IsConnected());
    // The deleted group's recorder is disconnected, and freed (on this
    // thread) once idle.
    EXPECT_FALSE(VXItemCommon::IsLiveItem(r1) && r1->GetNetServer().IsConnected());
    EXPECT_TRUE(conntest::WaitFor([&] { return !sim.fromClient(60).empty(); }));
    // Checked after the wait for the first one, and exact: R2 and R3 were moved or kept, so a
    // second message would mean that a connection was dropped that should have lived on.
    EXPECT_EQ(sim.fromClient(60).size(), 1u) << "only the deleted group's recorder";
    // Brings the rows up to date with the tree before they are looked up.
    tree.rows.Flush();
    EXPECT_EQ(tree.rows.RowItem(g1Row), nullptr);
    EXPECT_EQ(tree.rows.RowItem(cameraRow), nullptr);
    auto* r4 = RecorderNamed(root, "R4");
    ASSERT_NE(r4, nullptr);
    EXPECT_EQ(r4->GetIndex(), 900);
    EXPECT_STREQ(r4->GetNetServer().GetDvrInfo().address, "10.1.1.1");
    // Index 900 came from the file, not from the counter. The counter has to move up to it, or a
    // later new item could get the same index.
    EXPECT_GE(VXItemCommon::GetIndexCounter(), 900);
    // Ends the remaining connections while the recorders still exist; the tree, declared after the
    // client, is destroyed before it.
    client.manager.DisconnectAll();
}

// Only a whole file is merged: a cut or missing one changes nothing. A
// block whose index names an item of another type is a new item.
TEST(TreeFile, ReloadNeedsAWholeFile) {
    Tree tree;
    VXItemGroup* group = AddGroup(tree.root, "G");
    AddRecorder(*group, "R", "10.0.0.1", 1, "a", "b", 0);
    const std::string path = TreePath();
    ASSERT_EQ(tree.root.SaveTreeConfig(path), 0);
    const std::string whole = vxtest::readFile(path);

    EXPECT_EQ(tree.root.ReloadTreeConfig(vxtest::sandbox().root + "/none.ini"), E_FAIL);
    // The cuts give an empty file, one that breaks off in the middle, and one that lacks only the
    // root's end: "} 0" with its line end and the blank line after it take exactly 7 bytes. Even
    // that last file, with every item in it, has to be refused.
    for (std::size_t cut : {std::size_t{0}, whole.size() / 2, whole.size() - 7}) {
        vxtest::writeFile("prog/TreeConfig.ini", whole.substr(0, cut));
        EXPECT_EQ(tree.root.ReloadTreeConfig(path), E_FAIL) << cut;
        EXPECT_EQ(Names(tree.root), "G") << cut;
        EXPECT_EQ(Names(*group), "R") << cut;
    }

    const std::string index = std::to_string(group->GetIndex());
    // Reuses the group's index with item type 5. Matching by index alone would turn the group into
    // "Fav"; the type has to agree as well, so the old group goes with its recorder and a new item
    // is made.
    vxtest::writeFile("prog/TreeConfig.ini",
                      Join(SimpleBlock("", "root", 0, 0, {}, SimpleBlock("\t", "Fav", group->GetIndex(), 5))));
    ASSERT_EQ(tree.root.ReloadTreeConfig(path), 0);
    ASSERT_EQ(Names(tree.root), "Fav");
    EXPECT_EQ(tree.root.GetChild(0)->GetItemType(), kItemFavoriteRoot);
}

namespace {

// Program-log lines of the tree file.
struct LogCatcher : DetachedNetServerHost {
    // Log lines reach this object only while it is registered. The destructor sets the host to
    // null and does not bring back an earlier one, so two catchers must not overlap.
    LogCatcher() { SetNetServerHost(this); }
    ~LogCatcher() override { SetNetServerHost(nullptr); }
    // Takes the lock because a line may come from another thread while the test reads them in All.
    void Log(const NetLogRecord& record) override {
        std::lock_guard<std::mutex> lk(lock);
        lines.push_back(record.text);
    }
    // Returns a copy made under the lock, so the caller can search it while further lines come in.
    std::string All() {
        std::lock_guard<std::mutex> lk(lock);
        std::string out;
        for (const std::string& l : lines)
            out += l + "\n";
        return out;
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

// Uses the steady clock, so a change of the system time during a measurement does not distort it.
double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Makes one root with count groups side by side, with indices 1 to count. CountItems gives count +
// 1 for the loaded tree, as the root is counted too.
std::string FlatGroups(int count) {
    std::string text = "* root 0 0\r\n{\r\nINDEX 0\r\n\r\n";
    for (int g = 1; g <= count; ++g) {
        const std::string i = std::to_string(g);
        text += "\t* G" + i + " " + i + " 1\r\n\t{\r\n\t\tINDEX\t\t" + i + "\r\n\t\tITEMTYPE\t1\r\n\r\n\t} " + i + "\r\n\r\n";
    }
    return text + "} 0\r\n\r\n";
}

// Opens depth groups inside one another and closes them in reverse order. With depth 2 the headers
// are root, G1, G2 and After, so there are depth + 2 of them. After stands directly under the root
// and shows whether the reader finds its place again once the deep blocks have closed.
std::string DeepNesting(int depth) {
    std::string text = "* root 0 0\r\n{\r\n";
    for (int d = 1; d <= depth; ++d)
        text += "* G" + std::to_string(d) + " " + std::to_string(d) + " 1\r\n{\r\nINDEX " + std::to_string(d) + "\r\n";
    for (int d = depth; d >= 1; --d)
        text += "} " + std::to_string(d) + "\r\n";
    return text + "* After 0 1\r\n{\r\n}\r\n} 0\r\n";
}

std::size_t CountItems(VXItemCommon& root) {
    std::size_t n = 0;
    // Uses a list of its own instead of recursion, so that the depth of a tree costs no call
    // stack. The order of the visits does not matter for a count.
    std::vector<VXItemCommon*> todo{&root};
    while (!todo.empty()) {
        VXItemCommon* item = todo.back();
        todo.pop_back();
        ++n;
        for (int c = 0; c < item->GetChildCount(); ++c)
            todo.push_back(item->GetChild(c));
    }
    return n;
}

} // namespace

// Files made to hurt the reader: each loads (or is refused) at once and
// whole, reloads the same way, and what was refused is in the program log.
// The times go to the test output.
TEST(TreeFile, CraftedFilesAreReadSafelyAndQuickly) {
    // One file to read and what has to come of it. The item count is a range because random bytes
    // have no exact result; in the other cases both bounds are equal.
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
        int loadResult;
        std::optional<TreeLoadStatus> status;   // none: either way
        std::size_t minItems, maxItems;   // the root included
        const char* logged;               // part of a log line, or ""
    };
    // Wraps a text as a make function that owns it. The path argument goes unused, since
    // writeFile's relative name already leads to the file that TreePath names.
    const auto write = [](std::string text) {
        return [text = std::move(text)](const std::string& path) { vxtest::writeFile("prog/TreeConfig.ini", text); (void)path; };
    };
    // A fixed seed, so the 4 MiB of garbage (4 << 20 bytes) are the same in every run and a
    // failure can be repeated.
    std::mt19937 random(33);
    std::string garbage(4 << 20, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random());
    // The deep file gives kMaxTreeDepth + 2 items: the root, the levels that are read, and After.
    // A FIFO without a writer would block a plain open for reading, so it has to be recognised and
    // refused. The two indices in the fourth case are the largest and smallest 32-bit values.
    const Case cases[] = {
        {"100,000-deep nesting", write(DeepNesting(100000)), 0, TreeLoadStatus::kLoaded, kMaxTreeDepth + 2,
         kMaxTreeDepth + 2, "blocks nested deeper than"},
        {"100,000 flat groups", write(FlatGroups(100000)), 0, TreeLoadStatus::kLoaded, 100001, 100001, ""},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, E_FAIL,
         TreeLoadStatus::kUnreadable, 1, 1, "not read"},
        {"index 2147483647",
         write("* root 0 0\r\n{\r\n* Top 2147483647 1\r\n{\r\nINDEX 2147483647\r\n} 2147483647\r\n"
               "* Next -2147483648 1\r\n{\r\n} -2147483648\r\n} 0\r\n"),
         0, TreeLoadStatus::kLoaded, 3, 3, ""},
        {"a 10 MB line",
         write("* root 0 0\r\n{\r\n* A 1 1\r\n{\r\n" + std::string(10 << 20, 'x') + "\r\n} 1\r\n* B 2 1\r\n{\r\n} 2\r\n} 0\r\n"),
         0, TreeLoadStatus::kLoaded, 3, 3, ""},
        {"binary garbage", write(garbage), 0, std::nullopt, 1, 100000, ""},
    };
    const std::string path = TreePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file of the case before has to go: mkfifo fails if the name exists, and writing to a
        // FIFO left there would block.
        fs::remove(path);
        c.make(path);
        // Declared before the tree, so it is destroyed after it and stays registered for as long
        // as the tree exists.
        LogCatcher log;
        Tree tree;
        TreeLoadStatus status{};
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(tree.root.LoadTreeConfig(path, &status), c.loadResult);
        const double loadMs = MsSince(start);
        if (c.status) {
            EXPECT_EQ(status, *c.status);
        }
        const std::size_t items = CountItems(tree.root);
        EXPECT_GE(items, c.minItems);
        EXPECT_LE(items, c.maxItems);
        start = std::chrono::steady_clock::now();
        // Reads the same file again into the tree it has just filled. Each block should find its
        // item by index and type, so nothing may be added or lost.
        const int reloaded = tree.root.ReloadTreeConfig(path);
        const double reloadMs = MsSince(start);
        // Depends on the actual status, not the expected one, because the garbage may load either
        // way. Whatever did not load whole must be refused by the reload.
        if (status == TreeLoadStatus::kLoaded) {
            EXPECT_EQ(reloaded, 0);
            EXPECT_EQ(CountItems(tree.root), items) << "the same file merges into the same tree";
        } else {
            EXPECT_EQ(reloaded, E_FAIL);
        }
        // Tests the first character, so the empty string means that no log line is expected.
        if (*c.logged) {
            EXPECT_NE(log.All().find(c.logged), std::string::npos) << log.All();
        }
        std::printf("[ figures  ] %-22s load %8.1f ms, reload %8.1f ms, %zu items\n", c.what, loadMs, reloadMs, items);
        tree.rows.Flush();
    }
    // The highest index leaves room for fresh ones and never overflows.
    Tree tree;
    // Index 2147483647 was read in this process, and counting on from it would overflow a signed
    // 32-bit number. A new item must still get a positive index that differs from it.
    const std::int32_t fresh = AddGroup(tree.root, "Fresh")->GetIndex();
    EXPECT_GT(fresh, 0);
    EXPECT_NE(fresh, 2147483647);
}

// A save never writes through a link to something that is not a file of
// our own, says why in the program log, and writes nothing; a link to our
// own file keeps the link and replaces its target.
TEST(TreeFile, SavesThroughALinkOnlyToAnOwnFile) {
    Tree tree;
    AddGroup(tree.root, "G");
    const std::string path = TreePath();
    const std::string dir = vxtest::sandbox().programDir;
    const std::string elsewhere = vxtest::writeFile("elsewhere/target.ini", "theirs\r\n");
    ::chmod(elsewhere.c_str(), 0644);
    fs::create_symlink(elsewhere, path);
    // Only root can give a file to another user, so this first part is left out in an ordinary
    // run.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(elsewhere.c_str(), 65534, 65534), 0);
        LogCatcher log;
        EXPECT_EQ(tree.root.SaveTreeConfig(path), E_FAIL);
        EXPECT_EQ(vxtest::readFile(elsewhere), "theirs\r\n");
        EXPECT_EQ(ModeOf(elsewhere), 0644u);
        // The temporary file is missing as well, so the target has to be checked before anything
        // is written, not just before the last step.
        EXPECT_FALSE(fs::exists(dir + "/TreeConfig_temp.ini")) << "nothing written";
        EXPECT_NE(log.All().find("another user"), std::string::npos) << log.All();
        // Gives the file back, because the last part of the test needs it as a file of our own.
        ASSERT_EQ(::chown(elsewhere.c_str(), 0, 0), 0);
    }
    // Removes the link itself, not the file it leads to; elsewhere is used again below.
    fs::remove(path);
    fs::create_symlink(dir + "/nowhere.ini", path);
    {
        LogCatcher log;
        EXPECT_EQ(tree.root.SaveTreeConfig(path), E_FAIL);
        EXPECT_TRUE(fs::is_symlink(path));
        // Opening a dangling link for writing with creation allowed would create its target. The
        // missing file shows that this did not happen.
        EXPECT_FALSE(fs::exists(dir + "/nowhere.ini"));
        EXPECT_NE(log.All().find("not saved"), std::string::npos) << log.All();
    }
    fs::remove(path);
    fs::create_symlink(elsewhere, path);
    // The same link and the same target as in the first part. Only the owner decides that this
    // save goes through.
    ASSERT_EQ(tree.root.SaveTreeConfig(path), 0);
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_NE(vxtest::readFile(elsewhere).find("* G "), std::string::npos);
    // ModeOf follows the link, so this is the mode of the target: it was 0644 and is now private
    // like any other saved file.
    EXPECT_EQ(ModeOf(elsewhere), 0600u);
}

// Whatever a crash or someone else left at the temporary file's name (a link,
// a pipe, a read-only file) does not stop a save, and nothing is written
// through a link; only a folder there does, and that is logged.
TEST(TreeFile, LeftoversAtTheTempNameDoNotStopASave) {
    const std::string path = TreePath();
    const std::string dir = vxtest::sandbox().programDir;
    const std::string temp = dir + "/TreeConfig_temp.ini";
    const std::string elsewhere = vxtest::writeFile("elsewhere/victim.ini", "theirs\r\n");
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // Each entry puts something at the temporary name. The name has to be free first, as links and
    // pipes cannot be created over an existing file.
    const Case cases[] = {
        {"a link to another file", [&] { fs::create_symlink(elsewhere, temp); }},
        {"a link that leads nowhere", [&] { fs::create_symlink(dir + "/nowhere.ini", temp); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0); }},
        {"a read-only file", [&] {
             vxtest::writeFile("prog/TreeConfig_temp.ini", "old\r\n");
             ::chmod(temp.c_str(), 0400);
         }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        // The round number makes every tree's text different, so the check on the saved text
        // cannot pass on what an earlier round left. "Round 1" is looked for as "* Round_1 ".
        AddGroup(tree.root, "Round " + std::to_string(++round));
        // Every successful save leaves a regular file at this name, which would make the next
        // create_symlink or mkfifo fail.
        fs::remove(temp);
        c.make();
        ASSERT_EQ(tree.root.SaveTreeConfig(path), 0);
        const std::string saved = vxtest::readFile(path);
        EXPECT_NE(saved.find("* Round_" + std::to_string(round) + " "), std::string::npos);
        // symlink_status looks at the name itself and does not follow a link. A plain status check
        // would accept a link to a regular file, which is just what must have been replaced.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temp)));
        EXPECT_EQ(vxtest::readFile(temp), saved);
        EXPECT_EQ(vxtest::readFile(elsewhere), "theirs\r\n");
        EXPECT_FALSE(fs::exists(dir + "/nowhere.ini"));
        tree.rows.Flush();
    }
    Tree tree;
    AddGroup(tree.root, "Blocked");
    fs::remove(temp);
    // Unlike a link, pipe or file, a folder cannot simply be unlinked to make room, so this is the
    // case in which the save has to give up.
    fs::create_directory(temp);
    LogCatcher log;
    EXPECT_EQ(tree.root.SaveTreeConfig(path), E_FAIL);
    EXPECT_NE(log.All().find("TreeConfig.ini: not saved"), std::string::npos) << log.All();
    fs::remove(temp);
    tree.rows.Flush();
}

// Blocks nested too deep to read are kept as the file held them: the save
// writes every item back, the next load reads what it read before, and a
// reload neither loses nor doubles them.
TEST(TreeFile, BlocksTooDeepToReadSurviveTheSave) {
    // Counts block headers by their "* " and steps past each match. This works because no name or
    // value in these files contains that pair of characters.
    const auto headers = [](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = text.find("* ", at)) != std::string::npos; at += 2)
            ++n;
        return n;
    };
    const std::string path = TreePath();
    vxtest::writeFile("prog/TreeConfig.ini", DeepNesting(10000));
    const std::size_t held = headers(vxtest::readFile(path));
    ASSERT_EQ(held, 10002u);   // the root, 10,000 nested groups, one after them
    // The second round reads what the first one saved, so a block that is lost, doubled or moved
    // by one save would show at the latest after the next.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Tree tree;
        ASSERT_EQ(tree.root.LoadTreeConfig(path), 0);
        // Only this many items are in memory, while the count of headers stays at 10,002: the rest
        // exists only as kept text.
        EXPECT_EQ(CountItems(tree.root), kMaxTreeDepth + 2);
        // Reloading before the save checks that the merge does not take the kept blocks in a
        // second time; if it did, the header count below would be too high.
        ASSERT_EQ(tree.root.ReloadTreeConfig(path), 0);
        ASSERT_EQ(tree.root.SaveTreeConfig(path), 0);
        const std::string saved = vxtest::readFile(path);
        EXPECT_EQ(headers(saved), held);
        TreeFileReader file;
        // Parses the saved text from memory to check that all blocks are closed. The header count
        // alone would not notice a missing end line.
        file.SetText(saved);
        EXPECT_TRUE(file.IsComplete());
        tree.rows.Flush();
    }
    // A group the operator removes takes the unread blocks below it along.
    Tree tree;
    ASSERT_EQ(tree.root.LoadTreeConfig(path), 0);
    // Child 0 is G1, the top of the whole nested chain. What remains is the root and After, hence
    // the 2 headers; any more would mean that kept text had outlived the group it belonged to.
    tree.root.GetChild(0)->Remove();
    ASSERT_EQ(tree.root.SaveTreeConfig(path), 0);
    EXPECT_EQ(headers(vxtest::readFile(path)), 2u);
    tree.rows.Flush();
}
