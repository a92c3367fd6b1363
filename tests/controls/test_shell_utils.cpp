/*
 * Checks the shell helpers against fixed tables or against values worked out independently: path
 * splitting, size texts, name lookup, registry strings, window centring and the beep. Each test
 * prepares its own input, and none relies on another having run. The table-driven tests stream the
 * input into the failure text, because a failed EXPECT lets the loop go on.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include <cstdio>
#include <string>

#include "controls/shell_utils.h"
#include "platform/registry.h"
#include "tests/support/msgbox_recorder.h"

using namespace vx;

// The last separator of either kind ends the folder part, so a\b/c.txt gives c.txt, and a trailing
// one leaves an empty name. A lone separator at the very start is not cut off: /name comes back
// whole.
TEST(ShellUtils, FileNameFromPath) {
    struct Case { const char* path; const char* name; };
    for (const Case& c : {Case{"C:\\dir\\a.bmp", "a.bmp"}, Case{"dir/sub/b", "b"}, Case{"name", "name"},
                          Case{"C:\\dir\\", ""}, Case{"\\name", "\\name"}, Case{"/name", "/name"},
                          Case{"a\\b/c.txt", "c.txt"}, Case{"a/b\\c", "c"}, Case{"x\\", ""}, Case{"", ""}})
        EXPECT_EQ(GetFileNameFromPath(c.path), c.name) << c.path;
}

// Exactly 1073741824 bytes still read as 1024.00 MB; 1024 bytes more read as 1.00 GB. No larger
// unit takes over at 1099511627776 bytes.
TEST(ShellUtils, DiskSizeTexts) {
    struct Case { std::uint64_t bytes; const char* text; };
    for (const Case& c : {Case{0, "0.00 MB"}, Case{1023, "0.00 MB"}, Case{1048576, "1.00 MB"},
                          Case{1572864, "1.50 MB"}, Case{1073741824ull, "1024.00 MB"},
                          Case{1073741824ull + 1024, "1.00 GB"}, Case{2684354560ull, "2.50 GB"},
                          Case{1099511627776ull, "1024.00 GB"}})
        EXPECT_EQ(FormatDiskSize(c.bytes), c.text) << c.bytes;
}

TEST(ShellUtils, HostNameLookup) {
    EXPECT_EQ(ResolveHostAddress("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(ResolveHostAddress("192.168.10.200"), "192.168.10.200");
    EXPECT_EQ(ResolveHostAddress(""), "");

    // The expected address is looked up on the same machine, since localhost may resolve
    // differently from one setup to another.
    std::FILE* py = popen("python3 -c 'import socket; print(socket.gethostbyname(\"localhost\"))'", "r");
    ASSERT_NE(py, nullptr);
    char buf[64] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, py), nullptr);
    pclose(py);
    std::string expected(buf);
    // fgets keeps the line end, which would spoil the comparison.
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r'))
        expected.pop_back();
    EXPECT_EQ(ResolveHostAddress("localhost"), expected);
}

TEST(ShellUtils, RegistryString) {
    const char* key = "Software\\VELK_PRO";
    ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, key, "InstallDir", "/opt/vtx/"));
    // 249 and 250 characters lie on either side of the longest text ReadRegistryString accepts.
    ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, key, "Fits", std::string(249, 'f')));
    ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, key, "TooLong", std::string(250, 'l')));
    ASSERT_TRUE(RegSetDword(HKEY_LOCAL_MACHINE, key, "Number", 7));

    struct Case { const char* subKey; const char* value; int result; std::string text; };
    const std::string unchanged = "unchanged";
    for (const Case& c : {Case{key, "InstallDir", 1, "/opt/vtx/"}, Case{key, "Fits", 1, std::string(249, 'f')},
                          Case{key, "TooLong", 0, unchanged}, Case{key, "Number", 0, unchanged},
                          Case{key, "Missing", 0, unchanged}, Case{"Software\\Nothing", "InstallDir", 0, unchanged}}) {
        // Refilled for each case, so a failed read that altered the output would show.
        std::string out = unchanged;
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, c.subKey, c.value, out), c.result) << c.value;
        EXPECT_EQ(out, c.text) << c.value;
    }
}

TEST(ShellUtils, CenterWindowOnKeepsTheSize) {
    QWidget main;
    main.setGeometry(100, 80, 400, 300);
    QWidget dialog;
    dialog.setGeometry(0, 0, 101, 51);
    main.show();
    dialog.show();
    const QSize size = dialog.frameGeometry().size();
    CenterWindowOn(&main, &dialog);
    QRect ref = main.frameGeometry();
    QRect got = dialog.frameGeometry();
    EXPECT_EQ(got.size(), size);
    // Both halves are separate integer divisions. Without a window frame, left is 100 + 400 / 2 -
    // 101 / 2 = 250.
    EXPECT_EQ(got.left(), ref.left() + ref.width() / 2 - got.width() / 2);
    EXPECT_EQ(got.top(), ref.top() + ref.height() / 2 - got.height() / 2);
    CenterWindowOn(nullptr, &dialog);   // nothing to centre on: nothing happens
    EXPECT_EQ(dialog.frameGeometry(), got);
}

TEST(ShellUtils, StartBeepReturnsAtOnce) {
    vxtest::DialogRecorder sounds;
    StartBeep();
    EXPECT_EQ(sounds.beeps(), 1);
}
