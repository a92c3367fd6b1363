// The two recorder imports from hand-made files: the old server list
// "C:/dvr.ini" and a recorder list "IPList.db", bad lines included.
#include <gtest/gtest.h>

#include <QTreeWidget>

#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "site/recorder_import.h"
#include "site/tree_rows.h"
#include "site/vx_item_common.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "tests/support/msgbox_recorder.h"
#include "tests/support/sandbox.h"

namespace {

// Gives each test an item tree whose root is attached to a real tree widget, together with helpers
// that build import files and print the resulting recorders as text.
class Imports : public ::testing::Test {
protected:
    // The rows are attached before a test adds its first group.
    void SetUp() override { root.SetTreeCtrl(&rows); }
    // Empties the tree while the widget and its rows still exist.
    void TearDown() override { root.RemoveChildren(); }

    // The test does not delete the group; it stays in the tree until RemoveChildren. AddChild
    // answers 0 when it takes the item.
    VXItemGroup* Group(const std::string& name) {
        auto* g = new VXItemGroup;
        g->Setup(name);
        EXPECT_EQ(root.AddChild(g), 0);
        return g;
    }
    // "group/recorder address:port id password model" for every recorder, in tree order.
    std::vector<std::string> Recorders() {
        // CollectItems is asked for kItemDvr items, which is what makes the static_cast below
        // valid.
        std::vector<VXItemCommon*> items;
        root.CollectItems(kItemDvr, items);
        std::vector<std::string> out;
        for (VXItemCommon* item : items) {
            auto* d = static_cast<VXItemDVR*>(item);
            const DvrConnectInfo& i = d->GetNetServer().GetDvrInfo();
            out.push_back(d->GetParent()->GetName() + "/" + d->GetName() + " " + i.address + ":" +
                          std::to_string(i.port) + " " + i.id + " " + i.password + " " +
                          std::to_string(i.modelType));
        }
        return out;
    }
    // A negative count writes the real number of entries. Other values go in unchanged, so the
    // header can disagree with the list, as in the cases with 0 and 1000000.
    static std::string OldList(const std::vector<std::string>& entries, int count = -1) {
        std::string text = "[Server List]\r\nNumberOfServer=" +
                           std::to_string(count < 0 ? static_cast<int>(entries.size()) : count) + "\r\n";
        for (std::size_t n = 0; n < entries.size(); ++n)
            text += "Server" + std::to_string(n) + "=" + entries[n] + "\r\n";
        return text;
    }
    // Joins the fields with the five characters ,#\32 that separate them in the old list; "East"
    // and "R1" become East,#\32R1.
    static std::string Entry(const std::vector<std::string>& fields) {
        std::string out;
        for (std::size_t n = 0; n < fields.size(); ++n)
            out += (n ? ",#\\32" : "") + fields[n];
        return out;
    }

    // The order matters: members are destroyed in reverse, so root goes before the rows it uses,
    // and the rows before the widget they point to.
    QTreeWidget widget;
    TreeRows rows{&widget};
    VXItemCommon root;
};

} // namespace

TEST_F(Imports, OldServerListSortsRecordersIntoGroups) {
    Group("Base");
    const std::string longPassword(150, 'p');   // beyond the old 100-byte read
    const struct {
        // Printed with each failed check, as all cases run in one loop.
        std::string name;
        // Raw lines of the list. Blanks around a field are dropped on import, so " West " makes
        // the group West.
        std::vector<std::string> entries;
        // -1 stands for the true number of entries. With 1000000 the import ends at the first
        // missing entry and counts no refusals for the rest.
        int count;
        // In tree order, not file order: East/R3 is third in the first list but comes before
        // West/R2, because it joins the East group made earlier. In the code page case both
        // spellings of the group name end in one group, while the id keeps its raw byte.
        std::vector<std::string> recorders;
        // In the bad-lines case 11 of 12 entries are refused: three recorder names and one group
        // name, the ports 0, 65536 and "port", a line with three fields, a name held by the group
        // Base, a second Fine and a 300-character address. Entries after an empty one are not read
        // and so do not count.
        int refused;
    } cases[] = {
        {"two of one group, one of another",
         {Entry({"East", "R1", "10.0.0.1", "9000", "admin", "1234"}),
          Entry({" West ", " R2 ", " 10.0.0.2 ", " 80 ", " op ", " pw "}),
          Entry({"East", "R3", "dvr.example", "9001", "id", longPassword})},
         -1,
         {"East/R1 10.0.0.1:9000 admin 1234 0", "East/R3 dvr.example:9001 id " + longPassword + " 0",
          "West/R2 10.0.0.2:80 op pw 0"},
         0},
        {"an empty entry ends the list",
         {Entry({"East", "R1", "10.0.0.1", "9000", "a", "b"}), "", Entry({"East", "R3", "10.0.0.3", "9000", "a", "b"})},
         -1,
         {"East/R1 10.0.0.1:9000 a b 0"},
         0},
        {"bad lines are refused, the rest imported",
         {Entry({"G", "../up", "10.0.0.1", "9000", "a", "b"}), Entry({"G", "a/b", "10.0.0.1", "9000", "a", "b"}),
          Entry({"G", "", "10.0.0.1", "9000", "a", "b"}), Entry({"G", "P0", "10.0.0.1", "0", "a", "b"}),
          Entry({"G", "P1", "10.0.0.1", "65536", "a", "b"}), Entry({"G", "P2", "10.0.0.1", "port", "a", "b"}),
          Entry({"G", "Short", "10.0.0.1"}), Entry({"x:y", "R9", "10.0.0.1", "9000", "a", "b"}),
          Entry({"G", "Base", "10.0.0.1", "9000", "a", "b"}), Entry({"G", "Fine", "10.0.0.9", "65535", "", ""}),
          Entry({"G", "Fine", "10.0.0.8", "9000", "a", "b"}),
          Entry({"G", "Big", std::string(300, 'a'), "9000", "a", "b"})},
         -1,
         {"G/Fine 10.0.0.9:65535   0"},
         11},
        {"names of the legacy code page come in as UTF-8, UTF-8 ones as they are",
         {Entry({"Caf\xE9", "T\xFCr", "10.0.0.1", "9000", "op\xE9", "b"}),
          Entry({"Caf\xC3\xA9", "Tor", "10.0.0.2", "9000", "a", "b"})},
         -1,
         {"Caf\xC3\xA9/T\xC3\xBCr 10.0.0.1:9000 op\xE9 b 0", "Caf\xC3\xA9/Tor 10.0.0.2:9000 a b 0"},
         0},
        {"no count, no import", {Entry({"G", "R1", "10.0.0.1", "9000", "a", "b"})}, 0, {}, 0},
        {"a count beyond the entries", {Entry({"G", "R1", "10.0.0.1", "9000", "a", "b"})}, 1000000,
         {"G/R1 10.0.0.1:9000 a b 0"}, 0},
    };
    const std::string file = vx::paths::toNative(kOldServerListFile);
    // Must hold before the import runs, or it would read some file other than the one written
    // below.
    ASSERT_EQ(file, vxtest::sandbox().driveRoot + "/c/dvr.ini");
    for (const auto& c : cases) {
        // Cases share one tree. Recorders left from the case before would make equal names count
        // as taken.
        root.RemoveChildren();
        Group("Base");
        vxtest::writeFile("drives/c/dvr.ini", OldList(c.entries, c.count));
        vx::WritePrivateProfileString(nullptr, nullptr, nullptr, file.c_str());   // forget any cached copy
        const RecorderImportResult r = ImportOldServerList(root, nullptr);
        EXPECT_EQ(Recorders(), c.recorders) << c.name;
        EXPECT_EQ(r.imported, static_cast<int>(c.recorders.size())) << c.name;
        EXPECT_EQ(r.refused, c.refused) << c.name;
        // Groups made by the import come after the ones already there.
        EXPECT_EQ(root.GetChild(0)->GetName(), "Base") << c.name;
    }
}

TEST_F(Imports, OldServerListMissing) {
    // No list was written, so nothing is counted and no group is made.
    const RecorderImportResult r = ImportOldServerList(root, nullptr);
    EXPECT_EQ(r.imported + r.refused, 0);
    EXPECT_EQ(root.GetChildCount(), 0);
}

// Web-CGI recorders of the list go under the group, each followed by a
// save; the others, names already in the tree and bad lines do not.
TEST_F(Imports, RecorderListAddsWebRecordersToTheGroup) {
    VXItemGroup* target = Group("Target");
    VXItemGroup* other = Group("Other");
    // Known sits in another group than the target, which shows that a name is looked for in the
    // whole tree.
    auto* known = new VXItemDVR;
    known->Setup("Known", nullptr, nullptr);
    ASSERT_EQ(other->AddChild(known), 0);

    // The second piece begins with a zero byte, so its length of 29 is given explicitly; as a
    // plain literal it would be empty. Reading ends at that byte: the line before it still counts,
    // though it has no line end, and Hidden is not seen at all. The LF-only line has one field
    // less than the others and is taken too.
    const std::string path = vxtest::writeFile(
        "IPList.db", std::string("Cam A,192.168.0.10,80,x,2\r\n"
                                 "Known,192.168.0.11,80,x,2\r\n"
                                 "Native,192.168.0.12,9000,x,1\r\n"
                                 "../etc,192.168.0.13,80,x,2\r\n"
                                 "a/b,192.168.0.13,80,x,2\r\n"
                                 "Zero,192.168.0.14,0,x,2\r\n"
                                 "Huge,192.168.0.14,70000,x,2\r\n"
                                 "\r\n"
                                 "LF only,192.168.0.15,81,2\n"
                                 "Cam B,cam-b.example,8080,x,2\r\n"
                                 "T\xFCr,192.168.0.17,80,x,2") +
                         std::string("\0Hidden,192.168.0.16,80,x,2\r\n", 29));
    int saves = 0;
    std::vector<int> countAtSave;
    // The callback records the group's size at the time of the call, which proves that the
    // recorder is in the tree before the save runs.
    const RecorderImportResult r = ImportRecorderList(*target, path, nullptr, [&] {
        ++saves;
        countAtSave.push_back(target->GetChildCount());
    });
    // The list's type 2 becomes model type 1, and id and password are set to NULLDATA. Known was
    // set up without a connection record, so its address, id and password print as nothing, which
    // leaves the three blanks in ":0   0".
    EXPECT_EQ(Recorders(), (std::vector<std::string>{"Target/Cam A 192.168.0.10:80 NULLDATA NULLDATA 1",
                                                     "Target/LF only 192.168.0.15:81 NULLDATA NULLDATA 1",
                                                     "Target/Cam B cam-b.example:8080 NULLDATA NULLDATA 1",
                                                     "Target/T\xC3\xBCr 192.168.0.17:80 NULLDATA NULLDATA 1",
                                                     "Other/Known :0   0"}));
    // Recorders are added in the order of the file.
    std::vector<std::string> names;
    for (int n = 0; n < target->GetChildCount(); ++n)
        names.push_back(target->GetChild(n)->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Cam A", "LF only", "Cam B", "T\xC3\xBCr"}));
    auto* camB = static_cast<VXItemDVR*>(target->GetChild(2));
    const DvrConnectInfo& info = camB->GetNetServer().GetDvrInfo();
    EXPECT_STREQ(info.address, "cam-b.example");
    EXPECT_EQ(info.port, 8080);
    EXPECT_STREQ(info.id, "NULLDATA");
    EXPECT_STREQ(info.password, "NULLDATA");
    EXPECT_EQ(info.modelType, 1);
    // Ten lines count: 4 imported, 2 skipped and 4 refused (two names, ports 0 and 70000). The
    // blank line appears in none of the totals.
    EXPECT_EQ(r.imported, 4);
    EXPECT_EQ(r.skipped, 2) << "not web-CGI, already in the tree";
    EXPECT_EQ(r.refused, 4);
    EXPECT_EQ(saves, 4);
    EXPECT_EQ(countAtSave, (std::vector<int>{1, 2, 3, 4})) << "one save after each recorder";

    // Only on a group, and nothing from a file that is not there.
    EXPECT_EQ(ImportRecorderList(*known, path, nullptr, {}).imported, 0);
    EXPECT_EQ(ImportRecorderList(*target, vxtest::sandbox().root + "/none.db", nullptr, {}).imported, 0);
}

TEST_F(Imports, RecorderListFileIsAskedThroughTheDialogHook) {
    vxtest::DialogRecorder dialogs;
    std::string filter;
    // The hook plays the file dialog. The path goes back through values[0], so an empty list is
    // answered with Cancel before that element is touched.
    dialogs.onPrompt([&](vx::dialogs::Request& req) {
        filter = req.text.toStdString();
        if (req.kind != "fileopen" || req.values.empty())
            return vx::IDCANCEL;
        req.values[0] = QStringLiteral("/x/IPList.db");
        return vx::IDOK;
    });
    EXPECT_EQ(AskRecorderListFile(nullptr), "/x/IPList.db");
    // The filter arrives in the request's text as description and pattern, each ended by a bar.
    EXPECT_EQ(filter, "DVR List|IPList.db|");
    // Replaces the first hook. A cancelled dialog gives an empty path.
    dialogs.onPrompt([](vx::dialogs::Request&) { return vx::IDCANCEL; });
    EXPECT_EQ(AskRecorderListFile(nullptr), "");
}
