/*
 * Checks how a recorder item is saved to lines of text, read back from them and guarded against
 * values out of range. MakeInfo builds a connection record, Saved collects what SaveFields writes,
 * and LoadInto hands those lines one by one to LoadField of a fresh item. The round-trip tests
 * compare the second item with the first record, while others compare the exact file text or feed
 * single lines. The last test covers relay states, hidden marks and the link between the item and
 * its embedded connection.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "site/vx_item_dvr.h"

namespace {

// Plain values for one test case, kept as int and std::string so that tables are easy to write.
struct Record {
    std::string address;
    int port;
    std::string id;
    std::string password;
    int modelType;
};

// Port is narrowed to 16 bits and model type to 8, so cases must stay within 65535 and 255 to
// compare equal later.
DvrConnectInfo MakeInfo(const Record& r) {
    DvrConnectInfo info;
    info.SetAddress(r.address);
    info.port = static_cast<std::uint16_t>(r.port);
    info.SetId(r.id);
    info.SetPassword(r.password);
    info.modelType = static_cast<std::uint8_t>(r.modelType);
    return info;
}

// SaveFields writes to a FILE, so the text goes through a temporary one that vanishes when closed.
// depth is the number of tabs before each key.
std::string Saved(VXItemCommon& item, int depth) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(item.SaveFields(f, depth), 0);
    std::string text;
    // Moves back to the start; it is also required between writing and reading on the same stream.
    std::rewind(f);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

// The line feeds are removed, and the last one does not produce an additional empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Every saved line offered to a fresh item, as the tree reader does.
void LoadInto(VXItemDVR& item, const std::string& text) {
    // The results are dropped, because a saved text contains a key that LoadField answers with
    // E_FAIL; see ReadingRules.
    for (const std::string& line : Lines(text))
        item.LoadField(line);
}

// These three return std::string, so EXPECT_EQ compares text and not pointers.
std::string Address(VXItemDVR& item) { return item.GetNetServer().GetDvrInfo().address; }
std::string Id(VXItemDVR& item) { return item.GetNetServer().GetDvrInfo().id; }
std::string Password(VXItemDVR& item) { return item.GetNetServer().GetDvrInfo().password; }

} // namespace

TEST(RecorderItem, KeyLinesAreWrittenInTheFileForm) {
    VXItemDVR item;
    item.Setup("R", nullptr, nullptr);
    DvrConnectInfo info = MakeInfo({"10.1.2.3", 9000, "my user", "pw", 1});
    item.GetNetServer().GetDvrInfo() = info;
    item.SetCameraCount(4);
    item.SetCameraHidden(1, 1);
    // Camera 15 is the last of the 16 flags in the file, and the next call must leave no trace
    // there.
    item.SetCameraHidden(15, 1);
    item.SetCameraHidden(16, 1);   // beyond what the file keeps

    // The blank in "my user" is stored as a grave accent, which keeps the value in one piece.
    // Padding after the key differs from key to key and is compared as it stands.
    EXPECT_EQ(Saved(item, 2),
              "\t\tIP\t\t10.1.2.3\n"
              "\t\tPORT\t\t9000\n"
              "\t\tID\t\tmy`user\n"
              "\t\tPASSWORD\tpw\n"
              "\t\tCAEMRANUM\t4\n"
              "\t\tHIDDENCAMERA 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n"
              "\t\tMODELTYPE    1\n");
}

TEST(RecorderItem, RecordValuesReadBackIntact) {
    // 259 characters fit address, id and password; ReadingRules shows a password of 300 refused.
    const std::string longText(259, 'k');
    // Leading, trailing and double blanks must survive, as must bytes above 0x7F and empty values.
    // Model type 200 would turn negative if it passed through a signed byte.
    const Record cases[] = {
        {"192.168.0.10", 9000, "admin", "1234", 0},
        {"dvr.example.com", 65535, "my user", "pa ss  word", 1},
        {"10.0.0.1", 0, " lead", "trail ", 0},
        {"host", 80, "caf\xE9", "\xFF\x80\xA0x", 0},   // Latin-1 bytes, 0xA0 among them
        {"h\xC3\xA9", 81, "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", 200},
        {"", 1, "", "", 0},
        {"h", 2, "NULLDATA", "NULLDATA", 0},
        {longText, 3, longText, longText, 0},
    };
    for (const Record& r : cases) {
        SCOPED_TRACE("id \"" + r.id + "\" password \"" + r.password + "\"");
        VXItemDVR written;
        const DvrConnectInfo info = MakeInfo(r);
        written.Setup("R", nullptr, &info);
        // Marks cameras 0, 3, 6, 9, 12 and 15, so a shift by one or two places would show.
        for (int n = 0; n < VXItemDVR::kSavedHiddenCount; ++n)
            written.SetCameraHidden(n, n % 3 == 0);

        // Set up without a record, so the values compared below can come from the loaded lines
        // alone.
        VXItemDVR read;
        read.Setup("R", nullptr, nullptr);
        LoadInto(read, Saved(written, 1));
        EXPECT_EQ(Address(read), r.address);
        EXPECT_EQ(read.GetNetServer().GetDvrInfo().port, r.port);
        EXPECT_EQ(Id(read), r.id);
        EXPECT_EQ(Password(read), r.password);
        EXPECT_EQ(read.GetNetServer().GetDvrInfo().modelType, r.modelType);
        for (int n = 0; n < VXItemDVR::kSavedHiddenCount; ++n)
            EXPECT_EQ(read.IsCameraHidden(n), n % 3 == 0) << "camera " << n;
    }
}

TEST(RecorderItem, ValuesALineCannotCarryAreNotWrittenCorrupted) {
    // A grave accent would come back as a blank and a tab or line break
    // would split the value: credentials are stored as "none", so the
    // connection asks for them instead of logging in with wrong ones.
    VXItemDVR written;
    const DvrConnectInfo info = MakeInfo({"a\nb", 1, "a`b", "x\ty\nPORT 1", 0});
    written.Setup("R", nullptr, &info);
    const std::string text = Saved(written, 0);
    // One line for each of the seven keys; a line feed written through from a value would add
    // more.
    ASSERT_EQ(Lines(text).size(), 7u) << text;

    VXItemDVR read;
    read.Setup("R", nullptr, nullptr);
    LoadInto(read, text);
    // An address that cannot be stored comes back empty, not as NULLDATA.
    EXPECT_EQ(Address(read), "");
    EXPECT_EQ(Id(read), "NULLDATA");
    EXPECT_EQ(Password(read), "NULLDATA");
    EXPECT_EQ(read.GetNetServer().GetDvrInfo().port, 1);
}

TEST(RecorderItem, ReadingRules) {
    // A result of 0 means that the key was recognised, even when its value is refused and the old
    // one stays, as with port 70000. E_FAIL means an unknown key. Keys match in either case and
    // after leading tabs, but as whole words: PORTS is not PORT.
    struct Case {
        const char* line;
        int result;
        int cameraCount;
        int port;
    };
    // Before each line: camera count 5, port 7.
    const Case cases[] = {
        {"CAMERANUM\t8", 0, 8, 7},
        {"\t\tcameranum 16", 0, 16, 7},
        {"CAEMRANUM\t8", E_FAIL, 5, 7},   // the key the file is written with
        {"CAMERANUM\t21", 0, 5, 7},       // more cameras than a recorder has
        {"CAMERANUM", 0, 5, 7},
        {"PORT\t\t70000", 0, 5, 7},
        {"PORT\t\t-1", 0, 5, 7},
        {"Port 8080", 0, 5, 8080},
        {"PORT x", 0, 5, 7},
        {"PORTS 1", E_FAIL, 5, 7},
        {"UNKNOWN 1", E_FAIL, 5, 7},
        {"", E_FAIL, 5, 7},
        {"{", E_FAIL, 5, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        VXItemDVR item;
        item.Setup("R", nullptr, nullptr);
        // 5 and 7 differ from 0, so a value left alone can be told from one reset by a bad line.
        item.SetCameraCount(5);
        item.GetNetServer().GetDvrInfo().port = 7;
        EXPECT_EQ(item.LoadField(c.line), c.result);
        EXPECT_EQ(item.GetCameraCount(), c.cameraCount);
        EXPECT_EQ(item.GetNetServer().GetDvrInfo().port, c.port);
    }

    VXItemDVR item;
    item.Setup("R", nullptr, nullptr);
    item.GetNetServer().GetDvrInfo().SetId("old");
    EXPECT_EQ(item.LoadField("ID"), 0);
    EXPECT_EQ(Id(item), "") << "a missing text value reads as empty";
    // Three flags are enough; a camera beyond the given ones stays visible.
    EXPECT_EQ(item.LoadField("HIDDENCAMERA 1 0 1"), 0);
    EXPECT_EQ(item.IsCameraHidden(0), 1);
    EXPECT_EQ(item.IsCameraHidden(2), 1);
    EXPECT_EQ(item.IsCameraHidden(3), 0);
    // Model type is one byte, so -1 is kept as 255.
    EXPECT_EQ(item.LoadField("MODELTYPE -1"), 0);
    EXPECT_EQ(item.GetNetServer().GetDvrInfo().modelType, 255);
    EXPECT_EQ(item.LoadField("PASSWORD " + std::string(300, 'p')), 0);
    EXPECT_EQ(Password(item), "NULLDATA") << "too long for the record: asked for, not cut";
}

TEST(RecorderItem, RelaysHiddenMarksAndTheEmbeddedConnection) {
    VXItemDVR item;
    item.Setup("R", nullptr, nullptr);
    EXPECT_EQ(item.GetItemType(), kItemDvr);
    EXPECT_EQ(item.GetImage(), kPictureDvrOffline);
    EXPECT_EQ(item.GetRelayOutputCount(), 8);
    EXPECT_EQ(item.GetCameraCount(), 0);

    // Clears all relays first, so the checks below do not depend on their state after Setup.
    for (int n = 0; n < VXItemDVR::kRelayCount; ++n)
        item.SetRelayState(n, 0);
    // Indexes 8 and -1 lie outside the eight relays. Setting them must change no neighbour, and
    // reading them gives 0.
    item.SetRelayState(8, 1);
    item.SetRelayState(-1, 1);
    item.SetRelayState(7, 1);
    for (int n = 0; n < 7; ++n)
        EXPECT_EQ(item.GetRelayState(n), 0) << n;
    EXPECT_EQ(item.GetRelayState(7), 1);
    EXPECT_EQ(item.GetRelayState(8), 0);
    EXPECT_EQ(item.GetRelayState(-1), 0);

    // The item holds marks for 20 cameras, 0 to 19, more than the 16 that are saved.
    item.SetCameraHidden(19, 1);
    item.SetCameraHidden(20, 1);
    item.SetCameraHidden(-1, 1);
    EXPECT_EQ(item.IsCameraHidden(19), 1);
    EXPECT_EQ(item.IsCameraHidden(20), 0);
    EXPECT_EQ(item.IsCameraHidden(-1), 0);

    // The embedded connection points back to the item that contains it.
    EXPECT_EQ(item.GetNetServer().GetOwnerItem(), &item);
    EXPECT_FALSE(item.GetNetServer().IsConnected());
    EXPECT_EQ(item.FindItem(kItemDvr, 0, item.GetNetServer().GetPeerIndex()), nullptr)
        << "a recorder that is not connected answers no peer index";
    item.UpdateIcon();
    EXPECT_EQ(item.GetImage(), kPictureDvrOffline);
}
