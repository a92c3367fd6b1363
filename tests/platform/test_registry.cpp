/*
 * Checks the registry calls and the profile functions by writing through one interface and often
 * reading back through another, so that handles, one-line helpers and the stored file must agree.
 * Stored state passes from test to test only by way of the store, and each test keeps to key names
 * of its own. Where the file itself is in question, the in-memory copy is reloaded or other
 * processes do the writing. The profile tests first choose where settings go with two process-wide
 * setters, then read and write by section and entry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;
using namespace vx;

namespace {

// Only the pointer type changes; nothing is copied and no length is carried. Callers pass the byte
// count themselves, and so decide whether the NUL is stored.
const unsigned char* bytes(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

TEST(Registry, CreateSetQueryThroughHandles) {
    HKEY k = nullptr;
    DWORD disp = 0;
    // One call makes the whole path, Software and Maker included; the disposition speaks of the
    // last key, App.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Maker\\App", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
    // Stored without its NUL, as the setup tool does; read back with one.
    ASSERT_EQ(RegSetValueEx(k, "Name", 0, REG_SZ, bytes("abc"), 3), ERROR_SUCCESS);
    // Four different bytes, so a value stored or read in the wrong byte order would not compare
    // equal.
    DWORD v = 0x12345678;
    ASSERT_EQ(RegSetValueEx(k, "Count", 0, REG_DWORD, reinterpret_cast<unsigned char*>(&v), 4),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    // k still holds the old handle value, and closing it again must be refused.
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);

    // A shorter path in other letter case finds the key that the first call made on its way to
    // App, so nothing new is created.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "software\\MAKER", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
    HKEY app = nullptr;
    // The name is relative to k. Closing k afterwards must leave app usable, as the queries below
    // show.
    ASSERT_EQ(RegOpenKeyEx(k, "app", 0, KEY_READ, &app), ERROR_SUCCESS);
    RegCloseKey(k);

    DWORD type = 0, size = 0;
    // With no buffer the call reports only type and size: 3 stored bytes plus the added NUL make
    // 4.
    ASSERT_EQ(RegQueryValueEx(app, "NAME", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 4u);
    unsigned char buf[8];
    // The size goes in as capacity and comes out as need: 3 is one byte short, so the call fails
    // and writes back 4. That is why size is set anew before each later read into buf.
    size = 3;
    EXPECT_EQ(RegQueryValueEx(app, "Name", nullptr, &type, buf, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueEx(app, "Name", nullptr, &type, buf, &size), ERROR_SUCCESS);
    // The explicit length 4 keeps the NUL in the expected string; without it the constructor would
    // stop at 3 characters.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size), std::string("abc\0", 4));
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueEx(app, "count", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(RegGetDword(HKEY_CURRENT_USER, "Software\\Maker\\App", "Count", 0), 0x12345678u);
    EXPECT_EQ(RegQueryValueEx(app, "Missing", nullptr, &type, buf, &size), ERROR_FILE_NOT_FOUND);
    // A buffer without a size has no known capacity, so the call is refused.
    EXPECT_EQ(RegQueryValueEx(app, "Name", nullptr, &type, buf, nullptr), ERROR_INVALID_PARAMETER);
    RegCloseKey(app);

    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Nope", 0, KEY_READ, &app), ERROR_FILE_NOT_FOUND);
    // app still held the closed handle before this call, so a failed open must clear the caller's
    // variable.
    EXPECT_EQ(app, nullptr);
    // Each root is its own tree.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Maker", 0, KEY_READ, &app), ERROR_FILE_NOT_FOUND);
    // A string helper does not read a DWORD, and the reverse.
    EXPECT_FALSE(RegGetString(HKEY_CURRENT_USER, "Software\\Maker\\App", "Count"));
    EXPECT_FALSE(RegGetDword(HKEY_CURRENT_USER, "Software\\Maker\\App", "Name"));
}

TEST(Registry, AnyBytesSurviveTheFile) {
    // Each text serves as part of a key, as a value name and as data. They hold characters that
    // line-based settings files often treat specially, bytes outside ASCII, outer blanks and
    // nothing at all.
    const std::string texts[] = {
        "a=b;c", "  lead and trail  ", "\xe9\xff\x01\x7f", "%41%", "[x]", "@", "", "line\r\nbreak\n",
        "\"quoted\"", "back\\slash", "tab\there",
    };
    int i = 0;
    for (const std::string& t : texts) {
        // A backslash separates keys, so the text is cut at the first one: "back\slash" gives
        // "Software\Odd back\K9". The counter keeps the keys apart.
        std::string key = "Software\\Odd " + t.substr(0, t.find('\\')) + "\\K" + std::to_string(i++);
        ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, key, t, t)) << t;
        // The "#" gives the number a name of its own; under plain t it would replace the string
        // just written.
        ASSERT_TRUE(RegSetDword(HKEY_LOCAL_MACHINE, key, t + "#", 7)) << t;
    }
    RegReloadForTests(); // from the file, not from memory
    // The count restarts so that the second loop builds the same key names as the first.
    i = 0;
    for (const std::string& t : texts) {
        std::string key = "Software\\Odd " + t.substr(0, t.find('\\')) + "\\K" + std::to_string(i++);
        // The default differs from every text, so a lost value cannot pass for a stored one, not
        // even for the empty text.
        EXPECT_EQ(RegGetString(HKEY_LOCAL_MACHINE, key, t, "<none>"), t) << t;
        EXPECT_EQ(RegGetDword(HKEY_LOCAL_MACHINE, key, t + "#", 0), 7u) << t;
    }
    // Binary data with NULs through the Windows calls.
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Bin", 0, nullptr, 0, 0, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // NULs at the start and in the middle catch code that takes the data for a C string.
    const unsigned char blob[] = {0, 1, '=', 0, 0xff, '\n'};
    ASSERT_EQ(RegSetValueEx(k, "Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    RegCloseKey(k);
    RegReloadForTests();
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Bin", 0, 0, &k), ERROR_SUCCESS);
    unsigned char out[16];
    DWORD type = 0, size = sizeof out;
    ASSERT_EQ(RegQueryValueEx(k, "blob", nullptr, &type, out, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    // Unlike a string, binary data gains no NUL: 6 bytes in, 6 out. The comparison below relies on
    // this size.
    ASSERT_EQ(size, sizeof blob);
    EXPECT_EQ(std::memcmp(out, blob, sizeof blob), 0);
    RegCloseKey(k);
}

TEST(Registry, PathsAndDefaultValues) {
    // Doubled and trailing separators are one separator.
    ASSERT_TRUE(RegSetString(HKEY_LOCAL_MACHINE, "Software\\\\Vendaro\\\\Environments\\\\", "Language", "1033"));
    EXPECT_EQ(RegGetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendaro\\Environments", "language", ""), "1033");
    // No value was written to this key itself; it exists because the path led through it.
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, "software\\vendaro"));

    // A null or "" name is the key's default value.
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, ".LST", 0, nullptr, 0, 0, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The text has 13 characters, so 14 stores the NUL as well, and the string helper must still
    // return the text without it.
    ASSERT_EQ(RegSetValueEx(k, nullptr, 0, REG_SZ, bytes(".LST.Document"), 14), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(RegGetString(HKEY_CLASSES_ROOT, ".lst", "", ""), ".LST.Document");
}

TEST(Registry, DeletingValuesAndKeys) {
    ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, "Software\\A\\B", "v", "1"));
    ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, "Software\\A", "w", "2"));
    HKEY a = nullptr, b = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\A", 0, 0, &a), ERROR_SUCCESS);
    // b stays open while its key is deleted further down.
    ASSERT_EQ(RegOpenKeyEx(a, "B", 0, 0, &b), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteValue(a, "W"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(a, "w"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(RegGetString(HKEY_CURRENT_USER, "Software\\A", "w"));

    // A key with subkeys is not deleted, so B has to go first.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\A"), ERROR_ACCESS_DENIED); // has B
    EXPECT_EQ(RegDeleteKey(a, "b"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(a, "b"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, "Software\\A\\B"));
    // The handle outlives its key.
    DWORD size = 0;
    // The handle is still valid though its key is gone, hence an error other than the one for a
    // bad handle; closing it still succeeds.
    EXPECT_EQ(RegQueryValueEx(b, "v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueEx(b, "v", 0, REG_SZ, bytes("x"), 1), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(b), ERROR_SUCCESS);

    // An empty name means the handle's own key, which can go now that B is gone. Its parent stays.
    EXPECT_EQ(RegDeleteKey(a, ""), ERROR_SUCCESS);
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, "Software\\A"));
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, "Software"));
    RegCloseKey(a);
    // The same empty name on a root is refused, and a null name is an error of its own.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyEx(reinterpret_cast<HKEY>(0x1234), "x", 0, 0, &a), ERROR_INVALID_HANDLE);
}

TEST(Registry, ProcessesShareTheFileAndLoseNothing) {
    // Written before the forks, so each child must find it there.
    ASSERT_TRUE(RegSetDword(HKEY_CURRENT_USER, "Software\\Shared", "parent", 1));
    constexpr int kChildren = 3, kEach = 15;
    pid_t pids[kChildren];
    for (int c = 0; c < kChildren; ++c) {
        pids[c] = fork();
        ASSERT_GE(pids[c], 0);
        if (pids[c] == 0) {
            bool ok = RegGetDword(HKEY_CURRENT_USER, "Software\\Shared", "parent", 0) == 1;
            // The write stands left of the &&, so one failure does not skip the writes after it.
            for (int i = 0; i < kEach; ++i)
                ok = RegSetDword(HKEY_CURRENT_USER, "Software\\Shared",
                                 "c" + std::to_string(c) + "_" + std::to_string(i), static_cast<DWORD>(i)) &&
                     ok;
            // Leaving by _exit keeps the child from running the rest of the tests and the parent's
            // exit handlers.
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t p : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(p, &status, 0), p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // All 45 values must be there, none lost to another process's write. The default 999 lies
    // outside 0 to 14, so a missing value shows.
    for (int c = 0; c < kChildren; ++c)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(RegGetDword(HKEY_CURRENT_USER, "Software\\Shared",
                                  "c" + std::to_string(c) + "_" + std::to_string(i), 999),
                      static_cast<DWORD>(i));

    // The file is private and no temporary is left behind.
    struct stat st;
    ASSERT_EQ(stat(paths::registryFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (auto& e : fs::directory_iterator(fs::path(paths::registryFile()).parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(Profile, StoredUnderTheRegistryKey) {
    SetRegistryKey("Quorin");
    SetProfileAppName("Orvanta");
    EXPECT_EQ(GetProfileInt("Settings", "Split", 4), 4);
    EXPECT_EQ(GetProfileString("Settings", "Path", "none"), "none");
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, "Software\\Quorin")); // reads create nothing

    ASSERT_TRUE(WriteProfileInt("Settings", "Split", -16));
    ASSERT_TRUE(WriteProfileString("Settings", "Path", "c:\\VTX\\"));
    EXPECT_EQ(GetProfileInt("settings", "split", 4), -16);
    EXPECT_EQ(GetProfileString("SETTINGS", "PATH"), "c:\\VTX\\");
    // The int is kept as its 32-bit pattern: -16 reads back as 0xFFFFFFF0.
    EXPECT_EQ(RegGetDword(HKEY_CURRENT_USER, "Software\\Quorin\\Orvanta\\Settings", "Split", 0),
              static_cast<DWORD>(-16));
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, "Software\\Quorin\\Orvanta\\Settings", "Path", ""), "c:\\VTX\\");
    // A string is not an int.
    EXPECT_EQ(GetProfileInt("Settings", "Path", 3), 3);

    // A null value deletes the entry; a null entry name, below, deletes the whole section, with
    // Split still in it.
    ASSERT_TRUE(WriteProfileString("Settings", "Path", nullptr));
    EXPECT_EQ(GetProfileString("Settings", "Path", "gone"), "gone");
    ASSERT_TRUE(WriteProfileString("Settings", nullptr, nullptr));
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, "Software\\Quorin\\Orvanta\\Settings"));
    EXPECT_EQ(GetProfileInt("Settings", "Split", 4), 4);
}

TEST(Profile, WithoutRegistryKeyAnIniFile) {
    SetRegistryKey("");
    SetProfileAppName("Zentho_Pro");
    ASSERT_TRUE(WriteProfileInt("Main", "Count", 12));
    ASSERT_TRUE(WriteProfileString("Main", "Name", "x"));
    EXPECT_EQ(GetProfileInt("Main", "Count", 0), 12);
    EXPECT_EQ(GetProfileString("Main", "Name", ""), "x");
    // The same entry read through the ini function: the file is named after the application, and
    // the int 12 is found there as text.
    EXPECT_EQ(ProfileString("Main", "Count", "", "c:\\Windows\\Zentho_Pro.INI"), "12");
}

} // namespace
