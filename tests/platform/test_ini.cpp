/*
 * Checks the profile-file calls of vx against real files in the sandbox, comparing returned text,
 * counts and file content byte for byte. Tables hold the arguments and the expected result, and a
 * file that one case changes is written anew before the next. Other tests make several calls in a
 * row on one file, where the order matters because each write builds on the one before. Reads are
 * checked for the returned count as well as the text, since lists of names and single values count
 * differently. The last tests change a file from outside or from several threads to show that
 * reads and writes follow what is on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ini.h"
#include "platform/paths.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace {

// One file per test, so that the cases also hold when run in one process.
std::string testFile() {
    // Gives SizeZeroAndMissingFile.ini, for instance. It has to be called from a running test,
    // since current_test_info() is null outside of one.
    return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ini";
}

// The folder has to be part of the name, because a bare one such as bare.ini is looked up in the
// Windows folder.
std::string iniPath(const std::string& name) { return vxtest::sandbox().root + "/" + name; }

// The default name is worked out at each call, so it follows the running test, and a second call
// in the same test overwrites the first file. A test that needs two files at once names the other
// one itself.
std::string put(const std::string& content, const std::string& name = testFile()) {
    return vxtest::writeFile(iniPath(name), content);
}

// Returns exactly the bytes the call claims to have written, so a count that is too small cuts the
// text and one that is too large brings filler into it. ret takes the raw count for callers that
// compare it as well.
std::string readString(const char* sec, const char* key, const char* def, unsigned size,
                       const std::string& file, unsigned* ret = nullptr) {
    // For size 64 the buffer has 72 bytes, all 0x7f, so a count that runs past the written text
    // shows up as filler instead of zeros. The 8 extra bytes also give size 0 and 1 some storage.
    std::string buf(size + 8, '\x7f');
    unsigned n = vx::GetPrivateProfileString(sec, key, def, buf.data(), size, file.c_str());
    if (ret)
        *ret = n;
    return buf.substr(0, n);
}

// size is the capacity passed to the call, with room for the terminator, so want has at most size
// - 1 bytes.
struct ReadCase {
    const char* what;
    const char* content;
    const char* section;
    const char* key;
    const char* def;
    unsigned size;
    std::string want;
};

// Names compare without regard to case, and only the first section and the first key of a name
// count: with [A] and a later [a], key j of the second is not found and the default comes back.
// Quotes around a value come off only as a matching pair. An empty value counts as found, so it
// does not bring in the default.
TEST(Ini, ReadsOneValue) {
    const ReadCase cases[] = {
        {"case-insensitive names", "[Main]\r\nName=abc\r\n", "mAIN", "NAME", "", 64, "abc"},
        {"blanks trimmed", "  [ Main ]  \n \t Name  =   a b c \t \n", "Main", " Name ", "", 64, "a b c"},
        {"double quotes", "[M]\nk=\"  x  \"\n", "M", "k", "", 64, "  x  "},
        {"single quotes", "[M]\nk='y'\n", "M", "k", "", 64, "y"},
        {"quotes must match", "[M]\nk=\"y'\n", "M", "k", "", 64, "\"y'"},
        {"a lone quote stays", "[M]\nk=\"\n", "M", "k", "", 64, "\""},
        {"empty value is no default", "[M]\nk=\n", "M", "k", "def", 64, ""},
        {"missing key gives default", "[M]\nk=1\n", "M", "other", "dflt", 64, "dflt"},
        {"trailing blanks of default go", "[M]\n", "M", "k", "dflt  ", 64, "dflt"},
        {"missing section gives default", "[M]\nk=1\n", "N", "k", "d", 64, "d"},
        {"empty key name gives default", "[M]\n=1\n", "M", "", "d", 64, "d"},
        {"comment is no key", "[M]\n;k=1\n", "M", ";k", "d", 64, "d"},
        {"line without '=' is no key", "[M]\nk\n", "M", "k", "d", 64, "d"},
        {"keys before any section", "k=1\n[M]\n", "M", "k", "d", 64, "d"},
        {"first duplicate section wins", "[A]\nk=1\n[a]\nk=2\nj=3\n", "A", "j", "d", 64, "d"},
        {"first duplicate key wins", "[A]\nk=1\nK=2\n", "a", "k", "", 64, "1"},
        {"'=' inside the value", "[A]\nk=a=b;c\n", "A", "k", "", 64, "a=b;c"},
        {"8-bit bytes pass", "[\xc4]\n\xe9=\xff\x80\n", "\xc4", "\xe9", "", 64, "\xff\x80"},
        {"cut at size - 1", "[A]\nk=abcdef\n", "A", "k", "", 4, "abc"},
        {"exact fit", "[A]\nk=abc\n", "A", "k", "", 4, "abc"},
        {"default is cut too", "[A]\n", "A", "k", "abcdef", 3, "ab"},
        {"size 1 gives empty", "[A]\nk=abc\n", "A", "k", "", 1, ""},
        {"file without final line end", "[A]\r\nk=last", "A", "k", "", 64, "last"},
    };
    for (const ReadCase& c : cases) {
        // The cases overwrite the same file in quick succession, so a read must not be answered
        // from the content of the case before.
        std::string f = put(c.content);
        unsigned ret = 0;
        EXPECT_EQ(readString(c.section, c.key, c.def, c.size, f, &ret), c.want) << c.what;
        // The count leaves out the terminator and does not tell a cut value from one that fits:
        // with size 4 both abcdef and abc give abc and 3.
        EXPECT_EQ(ret, c.want.size()) << c.what;
    }
}

TEST(Ini, SizeZeroAndMissingFile) {
    std::string f = put("[A]\nk=abc\n");
    // With size 0 not even a terminator fits, so the count is 0 and the first byte must keep its
    // x.
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(vx::GetPrivateProfileString("A", "k", "", buf, 0, f.c_str()), 0u);
    EXPECT_EQ(buf[0], 'x');

    // A missing file reads like an empty one. The default loses its trailing blank here too, and
    // the list of section names is empty.
    std::string missing = iniPath("nowhere.ini");
    EXPECT_EQ(readString("A", "k", "dflt ", 64, missing), "dflt");
    EXPECT_EQ(readString(nullptr, nullptr, "", 64, missing), "");
    EXPECT_EQ(vx::GetPrivateProfileInt("A", "k", 77, missing.c_str()), 77);
    EXPECT_FALSE(fs::exists(missing)); // reads never create it
}

// The zero bytes between the names are part of what is tested, so want is a std::string, which
// keeps them, and is compared with the raw buffer.
struct ListCase {
    const char* what;
    const char* section; // null: section names
    unsigned size;
    std::string want;    // bytes including the final NULs
    // The bytes before the last NUL when the list fits with room to spare, or size - 2 when it is
    // cut.
    unsigned ret;
};

TEST(Ini, DoubleNulLists) {
    // A=dup repeats a and [one] repeats One in another case, so neither is listed twice and z
    // stays hidden. The comment and the line without an equals sign give no key name.
    std::string f = put("[One]\nb=2\na=1\n;c=3\nbare\nA=dup\n[Two]\n[one]\nz=9\n[Empty]\n");
    using namespace std::string_literals;
    // The full list takes 4 + 4 + 6 bytes and one closing NUL, 15 in all, and answers 14. With
    // size 15 the bytes are the same, but the answer is 13, as for a cut list. With size 14 there
    // is room for 12 bytes of names and two NULs, which leaves Empt as the last name.
    const ListCase cases[] = {
        {"section names", nullptr, 64, "One\0Two\0Empty\0\0"s, 14},
        {"exact fit answers as cut", nullptr, 15, "One\0Two\0Empty\0\0"s, 13},
        {"one byte to spare", nullptr, 16, "One\0Two\0Empty\0\0"s, 14},
        {"cut mid-name", nullptr, 14, "One\0Two\0Empt\0\0"s, 12},
        {"cut after a name", nullptr, 6, "One\0\0\0"s, 4},
        {"size 2", nullptr, 2, "\0\0"s, 0},
        {"key names of the first section", "ONE", 64, "b\0a\0\0"s, 4},
        {"key list cut", "One", 4, "b\0\0\0"s, 2},
    };
    for (const ListCase& c : cases) {
        std::string buf(c.size + 4, '\x7f');
        // A null key asks for the key names of the section, and a null section for the section
        // names.
        unsigned ret = vx::GetPrivateProfileString(c.section, nullptr, "", buf.data(), c.size, f.c_str());
        EXPECT_EQ(ret, c.ret) << c.what;
        // Comparing by the wanted length rather than by ret takes in the last closing NUL, which
        // ret leaves out.
        EXPECT_EQ(buf.substr(0, c.want.size()), c.want) << c.what;
    }
    // A section without keys, or none at all, gives the default.
    EXPECT_EQ(readString("Empty", nullptr, "d", 64, f), "d");
    EXPECT_EQ(readString("None", nullptr, "d", 64, f), "d");

    // The vector forms follow the same rules: file order, the first spelling of a name, no
    // duplicates.
    EXPECT_EQ(vx::ProfileSectionNames(f), (std::vector<std::string>{"One", "Two", "Empty"}));
    EXPECT_EQ(vx::ProfileKeyNames("one", f), (std::vector<std::string>{"b", "a"}));
}

TEST(Ini, ReadsWholeSection) {
    using namespace std::string_literals;
    std::string f = put("[S]\r\n a = 1 \r\n; note\r\nbare\r\n\r\nb=\"q\"\r\n[T]\r\nx=1\r\n");
    char buf[64];
    unsigned ret = vx::GetPrivateProfileSection("s", buf, sizeof buf, f.c_str());
    // Entries come trimmed at both ends and around the equals sign, but the quotes stay, unlike in
    // a read of one value. The comment and the blank line drop out, while bare is kept although it
    // is no key. That makes 4 + 5 + 6 bytes and a closing NUL, 16, of which 15 are counted.
    std::string want = "a=1\0bare\0b=\"q\"\0\0"s;
    EXPECT_EQ(ret, want.size() - 1);
    EXPECT_EQ(std::string(buf, want.size()), want);

    // Six bytes leave four for content, a=1 and its NUL, followed by two closing NULs. The count
    // is size - 2, as for the lists of names.
    ret = vx::GetPrivateProfileSection("s", buf, 6, f.c_str());
    EXPECT_EQ(ret, 4u);
    EXPECT_EQ(std::string(buf, 6), "a=1\0\0\0"s);

    // A missing section still writes two NULs, so a caller that walks the entries finds an empty
    // list rather than the old buffer content.
    ret = vx::GetPrivateProfileSection("missing", buf, sizeof buf, f.c_str());
    EXPECT_EQ(ret, 0u);
    EXPECT_EQ(std::string(buf, 2), "\0\0"s);
}

TEST(Ini, ReadsIntegers) {
    // Parsing stops at the first character that does not belong to the number, so 12abc gives 12,
    // and abc or a lone minus gives 0. 4294967295 wraps to -1 in 32 bits. The default of 99 comes
    // back for a missing key and also for an empty value, which a string read would count as
    // found.
    std::string f = put("[N]\na=5\nb=-12\nc=+7\nd=12abc\ne=abc\nf=\ng=\"42\"\nh=4294967295\ni=  3  \nj=-\n");
    struct {
        const char* key;
        int want;
    } cases[] = {{"a", 5},  {"b", -12}, {"c", 7},  {"d", 12}, {"e", 0},   {"f", 99},
                 {"g", 42}, {"h", -1},  {"i", 3},  {"j", 0},  {"zz", 99}};
    for (auto& c : cases)
        EXPECT_EQ(vx::GetPrivateProfileInt("n", c.key, 99, f.c_str()), c.want) << c.key;
}

// before and after are whole file contents. A null value deletes the key, and a null key deletes
// the whole section.
struct WriteCase {
    const char* what;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

TEST(Ini, WritesKeepEverythingElse) {
    // A changed line is rebuilt from the key as the file spells it, an equals sign and the new
    // value: writing new to K turns "k = old ; c" into "k=new", since the tail was part of the old
    // value. A new key goes below the last entry, so comments and blank lines that close a section
    // stay below it. Deleting a section takes everything up to the next header, blank lines
    // included.
    const WriteCase cases[] = {
        {"change in place, CRLF and odd spacing kept",
         "; head\r\n\r\n[A]\r\n  x = 1 \r\nk = old ; c\r\n\r\n[B]\r\nk=b\r\n",
         "a", "K", "new",
         "; head\r\n\r\n[A]\r\n  x = 1 \r\nk=new\r\n\r\n[B]\r\nk=b\r\n"},
        {"new key after the last entry, before blank lines",
         "[A]\nx=1\n;tail\n\n[B]\n", "A", "y", "2",
         "[A]\nx=1\ny=2\n;tail\n\n[B]\n"},
        {"new key into an empty section", "[A]\n[B]\nx=1\n", "A", "y", "2", "[A]\ny=2\n[B]\nx=1\n"},
        {"new section at the end, line end added", "[A]\r\nx=1", "B", "y", "2",
         "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
        {"LF file gets LF lines", "[A]\nx=1\n", "C", "k", "v", "[A]\nx=1\n[C]\nk=v\n"},
        {"value written as given", "[A]\n", "A", "k", "  a=b;c  ", "[A]\nk=  a=b;c  \n"},
        {"8-bit bytes", "[A]\n", "A", "\xe9", "\xff\x01", "[A]\n\xe9=\xff\x01\n"},
        {"only the first duplicate changes", "[A]\nk=1\n[a]\nk=2\n", "A", "k", "3",
         "[A]\nk=3\n[a]\nk=2\n"},
        {"delete a key (all its lines in the section)", "[A]\nk=1\nj=2\nK=3\n[B]\nk=4\n", "A", "k",
         nullptr, "[A]\nj=2\n[B]\nk=4\n"},
        {"delete every section of the name", "; c\n[A]\nk=1\n\n[B]\nj=2\n\n[a]\nz=1\n", "a",
         nullptr, nullptr, "; c\n[B]\nj=2\n\n"},
        {"delete of a missing key changes nothing", "[A]\r\nk=1", "A", "zz", nullptr, "[A]\r\nk=1"},
        {"delete of a missing section changes nothing", "[A]\nk=1\n", "Q", nullptr, nullptr,
         "[A]\nk=1\n"},
    };
    for (const WriteCase& c : cases) {
        std::string f = put(c.before);
        // Deleting something that is not there also returns true, and the file keeps its bytes,
        // down to a missing final line end.
        EXPECT_TRUE(vx::WritePrivateProfileString(c.section, c.key, c.value, f.c_str())) << c.what;
        EXPECT_EQ(vxtest::readFile(f), c.after) << c.what;
    }
}

// The file in the LF, CR LF and CR-only forms; '|' stands for the line end.
std::string withEnds(std::string_view text, std::string_view eol) {
    std::string out;
    for (char c : text)
        if (c == '|')
            out += eol;
        else
            out += c;
    return out;
}

TEST(Ini, EveryLineEndReadsAndWritesAlike) {
    using namespace std::string_literals;
    // bare has no equals sign, so a read does not find it as a key. It still counts as an entry
    // when the place for a new key is chosen, which is why y=2 lands below it and above the blank
    // line.
    const char* base = "; head|[A]| x = 1 |k=old|bare||[B]|k=b|[C]|q='z'|";
    const char* ends[] = {"\n", "\r\n", "\r"};
    struct Read {
        const char* section;
        const char* key;
        std::string want;
    } reads[] = {
        {"a", "x", "1"},
        {"A", "k", "old"},
        {"B", "k", "b"},
        {"C", "q", "z"},
        {"A", "bare", "dflt"},
        {"A", nullptr, "x\0k\0\0"s},
        {nullptr, nullptr, "A\0B\0C\0\0"s},
    };
    struct Write {
        const char* section;
        const char* key;
        const char* value;
        const char* after;
        // A header that ran into the line before it would lower this count, so it shows that the
        // written file still splits into lines.
        size_t sections; // read back after the write
    } writes[] = {
        {"A", "k", "new", "; head|[A]| x = 1 |k=new|bare||[B]|k=b|[C]|q='z'|", 3},
        {"A", "y", "2", "; head|[A]| x = 1 |k=old|bare|y=2||[B]|k=b|[C]|q='z'|", 3},
        {"D", "n", "1", "; head|[A]| x = 1 |k=old|bare||[B]|k=b|[C]|q='z'|[D]|n=1|", 4},
        {"A", "x", nullptr, "; head|[A]|k=old|bare||[B]|k=b|[C]|q='z'|", 3},
        {"B", nullptr, nullptr, "; head|[A]| x = 1 |k=old|bare||[C]|q='z'|", 2},
    };
    for (const char* eol : ends) {
        // In the CR form the second character is the terminating zero, which tells it from CR LF.
        std::string form = eol[0] == '\r' ? (eol[1] ? "CR LF" : "CR") : "LF";
        std::string f = put(withEnds(base, eol), "ends.ini");
        for (const Read& r : reads) {
            std::string buf(64, '\x7f');
            unsigned n = vx::GetPrivateProfileString(r.section, r.key, "dflt", buf.data(), 64, f.c_str());
            // A list's count leaves out its last NUL, so one more byte is compared: for x and k
            // the call returns 4 and the wanted text has 5 bytes. A single value is compared at
            // its count.
            size_t shown = r.key ? n : n + 1;
            EXPECT_EQ(buf.substr(0, shown), r.want) << form << " " << (r.section ? r.section : "-") << "/"
                                                    << (r.key ? r.key : "-");
        }
        char sec[64];
        unsigned n = vx::GetPrivateProfileSection("A", sec, sizeof sec, f.c_str());
        EXPECT_EQ(std::string(sec, n + 1), "x=1\0k=old\0bare\0\0"s) << form;
        for (const Write& w : writes) {
            // The table describes each result from the same starting text, so the file goes back
            // to it before each write.
            put(withEnds(base, eol), "ends.ini");
            ASSERT_TRUE(vx::WritePrivateProfileString(w.section, w.key, w.value, f.c_str())) << form;
            EXPECT_EQ(vxtest::readFile(f), withEnds(w.after, eol)) << form << " " << w.section;
            EXPECT_EQ(vx::ProfileSectionNames(f).size(), w.sections) << form << " " << w.section;
        }
    }
    // A file of mixed line ends keeps each one; new lines take the first.
    std::string f = put("[A]\rx=1\r\n[B]\ny=2", "mixed.ini");
    // The first line ends in CR, so z=3 gets a CR although its neighbour x=1 ends in CR LF. The
    // last line, y=2, has no end of its own and gets a CR before w=4 follows.
    ASSERT_TRUE(vx::WritePrivateProfileString("A", "z", "3", f.c_str()));
    ASSERT_TRUE(vx::WritePrivateProfileString("B", "w", "4", f.c_str()));
    EXPECT_EQ(vxtest::readFile(f), "[A]\rx=1\r\nz=3\r[B]\ny=2\rw=4\r");
}

// The literals need the s suffix: as plain C strings they would end at the first zero byte, right
// after the [S] line.
TEST(Ini, NulBytesAreNoEntries) {
    using namespace std::string_literals;
    // A reader sees each line up to its first NUL: a NUL line is blank, and
    // what follows a NUL on its line is not read.
    std::string f = put("[S]\n\0\na=1\0junk\n\0b=2\nc=3\n[T]\n\0\n"s);
    char buf[64];
    unsigned n = vx::GetPrivateProfileSection("S", buf, sizeof buf, f.c_str());
    EXPECT_EQ(std::string(buf, n + 1), "a=1\0c=3\0\0"s);
    EXPECT_EQ(vx::ProfileString("S", "a", "d", f), "1");
    EXPECT_EQ(vx::ProfileString("S", "b", "d", f), "d");
    EXPECT_EQ(vx::ProfileKeyNames("S", f), (std::vector<std::string>{"a", "c"}));
    // Section T holds nothing but a line that counts as blank. The key list therefore takes the
    // default, while the section read has no default to take and returns 0.
    EXPECT_EQ(readString("T", nullptr, "none", 64, f), "none");
    n = vx::GetPrivateProfileSection("T", buf, sizeof buf, f.c_str());
    EXPECT_EQ(n, 0u);
    // The bytes stay in the file when another line changes.
    ASSERT_TRUE(vx::WritePrivateProfileString("S", "c", "4", f.c_str()));
    EXPECT_EQ(vxtest::readFile(f), "[S]\n\0\na=1\0junk\n\0b=2\nc=4\n[T]\n\0\n"s);
}

TEST(Ini, KeyOrderAfterWrites) {
    // The file does not exist yet, so the first write creates it. With no line end to copy from,
    // its lines get CR LF.
    std::string f = iniPath("order.ini");
    for (const char* k : {"c", "a", "b"})
        ASSERT_TRUE(vx::WritePrivateProfileString("S", k, "1", f.c_str()));
    ASSERT_TRUE(vx::WritePrivateProfileString("T", "x", "1", f.c_str()));
    ASSERT_TRUE(vx::WritePrivateProfileString("S", "A", "2", f.c_str()));
    ASSERT_TRUE(vx::WritePrivateProfileString("S", "d", "3", f.c_str()));
    // Writing A changes the existing line a in place and keeps its spelling. The new key d joins
    // the end of S, although T already follows.
    EXPECT_EQ(vxtest::readFile(f), "[S]\r\nc=1\r\na=2\r\nb=1\r\nd=3\r\n[T]\r\nx=1\r\n");
    EXPECT_EQ(vx::ProfileKeyNames("s", f), (std::vector<std::string>{"c", "a", "b", "d"}));
    EXPECT_EQ(vx::ProfileString("S", "a", "", f), "2");
}

TEST(Ini, RefusesWhatWouldBreakTheFile) {
    std::string f = put("[A]\nk=1\n");
    // Such text would read back as something else: the line break starts an entry y=2, the equals
    // sign moves the border between key and value, and a key like [B] becomes a header. The calls
    // return false, and one comparison below shows that none of them touched the file.
    EXPECT_FALSE(vx::WritePrivateProfileString("A", "k", "x\ny=2", f.c_str()));
    EXPECT_FALSE(vx::WritePrivateProfileString("A", "k=j", "1", f.c_str()));
    EXPECT_FALSE(vx::WritePrivateProfileString("A]", "k", "1", f.c_str()));
    EXPECT_FALSE(vx::WritePrivateProfileString("A", "[B]", "1", f.c_str()));
    EXPECT_FALSE(vx::WritePrivateProfileString("A", "  ", "1", f.c_str()));
    EXPECT_FALSE(vx::WritePrivateProfileString(nullptr, "k", "1", f.c_str()));
    // One line that would read back as a header refuses the whole list, so the valid a=1 is not
    // written either. The literal's own terminator serves as the second closing NUL.
    EXPECT_FALSE(vx::WritePrivateProfileSection("A", "a=1\0[B]\0", f.c_str()));
    EXPECT_EQ(vxtest::readFile(f), "[A]\nk=1\n");

    // A missing folder is not created, a read-only file is not replaced.
    EXPECT_FALSE(vx::WritePrivateProfileString("A", "k", "1", iniPath("no/such/dir.ini").c_str()));
    // Putting a new file in place by rename needs write permission on the folder only, so the
    // file's own mode has to be respected separately.
    chmod(f.c_str(), 0444);
    EXPECT_FALSE(vx::WritePrivateProfileString("A", "k", "2", f.c_str()));
    EXPECT_EQ(vxtest::readFile(f), "[A]\nk=1\n");
}

TEST(Ini, WritesWholeSection) {
    std::string f = put("[A]\r\nx=1\r\n; c\r\ny=2\r\n\r\n[B]\r\nk=1\r\n[a]\r\nz=1\r\n");
    // The first match takes the new lines and keeps its header as [A], while the second section of
    // that name goes away. The comment among the old keys goes too, but the blank line before [B]
    // stays. Lines are stored as given, so the blanks around m remain in the file and are trimmed
    // on reading.
    ASSERT_TRUE(vx::WritePrivateProfileSection("a", "n=1\0 m = 2 \0", f.c_str()));
    EXPECT_EQ(vxtest::readFile(f), "[A]\r\nn=1\r\n m = 2 \r\n\r\n[B]\r\nk=1\r\n");
    EXPECT_EQ(vx::ProfileString("A", "m", "", f), "2");

    ASSERT_TRUE(vx::WritePrivateProfileSection("C", "q=1\0", f.c_str()));
    // An empty list removes the entries but keeps the header. A null pointer, as in the last call,
    // removes the header as well.
    ASSERT_TRUE(vx::WritePrivateProfileSection("B", "", f.c_str()));
    EXPECT_EQ(vxtest::readFile(f), "[A]\r\nn=1\r\n m = 2 \r\n\r\n[B]\r\n[C]\r\nq=1\r\n");
    ASSERT_TRUE(vx::WritePrivateProfileSection("B", nullptr, f.c_str()));
    EXPECT_EQ(vxtest::readFile(f), "[A]\r\nn=1\r\n m = 2 \r\n\r\n[C]\r\nq=1\r\n");
}

TEST(Ini, CreatesFileAndLeavesNoTemporary) {
    // The folder belongs to this test alone, so the listing at the end shows just what these
    // writes left behind.
    std::string dir = vxtest::sandbox().root + "/fresh";
    fs::create_directories(dir);
    std::string f = dir + "/new.ini";
    EXPECT_TRUE(vx::WritePrivateProfileString("A", nullptr, nullptr, f.c_str()));
    EXPECT_FALSE(fs::exists(f)) << "deleting from a missing file must not create it";
    ASSERT_TRUE(vx::WritePrivateProfileString("A", "k", "v", f.c_str()));
    // Five more writes give a leftover temporary file several chances to show, and the key must
    // still have a single line at the end.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(vx::WritePrivateProfileString("A", "n", std::to_string(i).c_str(), f.c_str()));
    EXPECT_EQ(vxtest::readFile(f), "[A]\r\nk=v\r\nn=4\r\n");
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"new.ini"});
}

TEST(Ini, WindowsNamesMapUnderTheDriveRoot) {
    const auto& box = vxtest::sandbox();
    vxtest::writeFile(box.driveRoot + "/c/Player/Setup.INI", "[S]\nk=found\n");
    EXPECT_EQ(vx::ProfileString("S", "k", "", "C:\\PLAYER\\setup.ini"), "found");
    // The file on disk is spelled Setup.INI. The write has to find and change that one, not create
    // a second file under the spelling it was given.
    ASSERT_TRUE(vx::WritePrivateProfileString("S", "j", "1", "c:\\player\\SETUP.ini"));
    EXPECT_EQ(vxtest::readFile(box.driveRoot + "/c/Player/Setup.INI"), "[S]\nk=found\nj=1\n");

    // A bare name lives in the Windows folder.
    ASSERT_TRUE(vx::WritePrivateProfileString("W", "k", "1", "bare.ini"));
    EXPECT_TRUE(fs::exists(box.driveRoot + "/c/Windows/bare.ini"));
    // The default is 0, so the 1 can come only from the file written above under the lower-case
    // name.
    EXPECT_EQ(vx::GetPrivateProfileInt("W", "k", 0, "BARE.INI"), 1);
}

TEST(Ini, SeesExternalRewrites) {
    std::string f = put("[A]\nk=1111\n");
    // This read has to come before the rewrite: content kept in memory, if there is any, can go
    // stale only after it was loaded once.
    EXPECT_EQ(vx::ProfileString("A", "k", "", f), "1111");
    // Same size, same inode, right away: only the bytes tell.
    vxtest::writeFile(f, "[A]\nk=2222\n");
    EXPECT_EQ(vx::ProfileString("A", "k", "", f), "2222");
    // Replaced by another file.
    std::string other = put("[A]\nk=3333\n", "other.ini");
    fs::rename(other, f);
    EXPECT_EQ(vx::ProfileString("A", "k", "", f), "3333");
    // A write after an outside change builds on what is on disk now.
    vxtest::writeFile(f, "[A]\nk=4444\n[B]\n");
    // Had the write started from the content read earlier, k=4444 and section B would be lost.
    ASSERT_TRUE(vx::WritePrivateProfileString("B", "j", "1", f.c_str()));
    EXPECT_EQ(vxtest::readFile(f), "[A]\nk=4444\n[B]\nj=1\n");
    fs::remove(f);
    EXPECT_EQ(vx::ProfileString("A", "k", "gone", f), "gone");
}

TEST(Ini, SeesRewritesOfAnOldFile) {
    // A rewrite that puts the old modification time back (as copying tools
    // do) is still seen.
    std::string f = put("[A]\nk=1111\n");
    // Entry 0 is the access time and entry 1 the modification time, each as seconds and
    // nanoseconds.
    timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, f.c_str(), old, 0);
    EXPECT_EQ(vx::ProfileString("A", "k", "", f), "1111");
    // Reading twice gives the second call the chance to use what the first one left, in the state
    // where the file has long been unchanged.
    EXPECT_EQ(vx::ProfileString("A", "k", "", f), "1111");
    vxtest::writeFile(f, "[A]\nk=2222\n");
    // The time has to be set after the rewrite, which moves it. Size and modification time now
    // match the first version again. The change time of the inode cannot be set this way and moves
    // on.
    utimensat(AT_FDCWD, f.c_str(), old, 0);
    EXPECT_EQ(vx::ProfileString("A", "k", "", f), "2222");
}

TEST(Ini, ConcurrentWritersLoseNothing) {
    std::string f = iniPath("threads.ini");
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it. f may go by reference, since
    // the threads are joined before it is destroyed.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &f] {
            // Adding a key builds on the current content, so two writers that start from the same
            // content would lose one of the keys. The read after each write mixes readers in with
            // the writers of the other threads.
            for (int i = 0; i < 25; ++i) {
                std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                vx::WritePrivateProfileString("S", key.c_str(), "v", f.c_str());
                vx::ProfileString("S", key, "", f);
            }
        });
    for (auto& th : threads)
        th.join();
    // Each of the 4 threads writes 25 keys of its own, so 100 must remain.
    EXPECT_EQ(vx::ProfileKeyNames("S", f).size(), 100u);
}

} // namespace
