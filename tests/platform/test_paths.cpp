/*
 * Checks how folders are found and how Windows paths become native ones. The places come from
 * environment variables and are read again only on reloadForTests, so a test that changes a
 * variable must reload and put it back. toNative rewrites the text of a path, resolve also matches
 * its parts to the names on disk, and childPath joins a folder with a single checked name.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;
namespace paths = vx::paths;

namespace {

TEST(Paths, PlacesComeFromTheEnvironment) {
    const auto& box = vxtest::sandbox();
    EXPECT_EQ(paths::programDir(), box.programDir);
    EXPECT_EQ(paths::driveRoot(), box.driveRoot);
    EXPECT_EQ(paths::registryFile(), box.registry);
    EXPECT_EQ(paths::busDir(), box.busDir);

    // Without the variable the program folder is the executable's folder.
    unsetenv("VX_PROGRAM_DIR");
    // The folder does not exist yet and the value ends in a slash. busDir must drop the slash, and
    // the folder must be there afterwards with access for its owner only.
    setenv("VX_BUS_DIR", (box.root + "/newbus/").c_str(), 1);
    paths::reloadForTests();
    char exe[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(paths::programDir(), fs::path(std::string(exe, static_cast<size_t>(n))).parent_path().string());
    EXPECT_EQ(paths::busDir(), box.root + "/newbus");
    struct stat st;
    ASSERT_EQ(stat((box.root + "/newbus").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Later tests in the same process rely on the sandbox values, so they are put back and loaded
    // again.
    setenv("VX_PROGRAM_DIR", box.programDir.c_str(), 1);
    setenv("VX_BUS_DIR", box.busDir.c_str(), 1);
    paths::reloadForTests();
    EXPECT_EQ(paths::programDir(), box.programDir);
}

TEST(Paths, WindowsPathsMapUnderTheDriveRoot) {
    const std::string r = vxtest::sandbox().driveRoot;
    const struct {
        const char* in;
        std::string want;
    } cases[] = {
        {"c:\\Player\\CD_DATA", r + "/c/Player/CD_DATA"},
        {"C:/Player/", r + "/c/Player/"},
        {"c:\\Player\\", r + "/c/Player/"},
        {"D:\\\\x", r + "/d/x"},
        {"c:", r + "/c"},
        {"c:\\", r + "/c/"},
        {"e:rel", r + "/e/rel"},
        {"Resource\\Orvanta\\Search\\", "Resource/Orvanta/Search/"},
        {"/usr/share", "/usr/share"},
        {"1:\\x", "1:/x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paths::toNative(c.in), c.want) << c.in;
}

TEST(Paths, ResolvesCaseInsensitively) {
    const auto& box = vxtest::sandbox();
    vxtest::writeFile(box.driveRoot + "/c/Player/Skin/Play.BMP", "a");
    vxtest::writeFile(box.driveRoot + "/c/Player/Skin/play.bmp", "b"); // differs by case only
    vxtest::writeFile(box.programDir + "/Resource/Orvanta/Btn_On.bmp", "c");
    const std::string r = box.driveRoot;
    const struct {
        std::string in;
        std::string want;
    } cases[] = {
        {"c:\\player\\skin\\play.bmp", r + "/c/Player/Skin/play.bmp"}, // exact last part wins
        {"c:\\player\\skin\\Play.BMP", r + "/c/Player/Skin/Play.BMP"},
        {"C:\\PLAYER\\SKIN\\PLAY.bmp", r + "/c/Player/Skin/Play.BMP"}, // first in byte order
        {"c:\\PLAYER\\", r + "/c/Player/"},
        {"c:\\player\\New\\File.ini", r + "/c/Player/New/File.ini"}, // missing tail as given
        {"c:\\Player\\CD_DATA", r + "/c/Player/CD_DATA"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paths::resolve(c.in), c.want) << c.in;
    EXPECT_EQ(paths::programFile("resource\\ORVANTA\\btn_on.BMP"), box.programDir + "/Resource/Orvanta/Btn_On.bmp");
    // Relative paths resolve against the current folder (the sandbox).
    vxtest::writeFile(box.root + "/Rel/Dir/x.TXT", "d");
    EXPECT_EQ(paths::resolve("rel\\dir\\X.txt"), "Rel/Dir/x.TXT");
}

TEST(Paths, NamesFromOutsideStayInTheirFolder) {
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"camera1.bmp", true}, {"Sound 1.wav", true}, {"..x", true}, {"\xe9t\xe9", true},
        {"", false},           {".", false},          {"..", false}, {"a/b", false},
        {"..\\x", false},      {"c:x", false},        {"/etc", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paths::isSafeName(c.name), c.safe) << c.name;
        EXPECT_EQ(paths::childPath("/base", c.name).has_value(), c.safe) << c.name;
    }
    // The length is given because a plain literal would end at the zero byte and pass as the name
    // a.
    EXPECT_FALSE(paths::isSafeName(std::string("a\0b", 3)));
    EXPECT_EQ(paths::childPath("/base", "x.ini"), "/base/x.ini");
    EXPECT_EQ(paths::childPath("/base/", "x.ini"), "/base/x.ini");
    // An empty folder adds no slash, which would turn the name into a path from the root.
    EXPECT_EQ(paths::childPath("", "x.ini"), "x.ini");
}

} // namespace
