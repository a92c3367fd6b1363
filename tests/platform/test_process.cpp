/*
 * Tests command-line splitting and the starting of programs, using a small peer program as the
 * child. The peer is linked under the name a test needs, started through WinExec, ShellExecute or
 * StartProgram, and writes the arguments and environment it received to a file. The tests wait for
 * that file and compare its lines, so they check what the child really got. Failed starts are
 * checked by their return codes, and the last test checks that a finished child leaves no zombie.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/process.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace {

// Links the peer into a folder under another name. An old entry is removed first because
// create_symlink fails on an existing name; the error code keeps a missing entry from throwing.
void installPeer(const std::string& folder, const std::string& name) {
    fs::create_directories(folder);
    std::error_code ec;
    fs::remove(folder + "/" + name, ec);
    fs::create_symlink(SYS_PEER_EXE, folder + "/" + name);
}

// Waits for the peer's "args" output and returns its lines.
std::vector<std::string> peerOutput(const std::string& path) {
    EXPECT_TRUE(vx::PumpUntil([&] { return fs::exists(path); }, 10000)) << path;
    // The file is complete once the peer wrote its last line.
    std::vector<std::string> lines;
    // Each try reads the whole file again and fills the lines only once the secret= line is there.
    // If that never happens, the result stays empty and the caller's comparison fails.
    vx::PumpUntil(
        [&] {
            std::ifstream in(path);
            std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (all.find("secret=") == std::string::npos)
                return false;
            std::stringstream s(all);
            lines.clear();
            for (std::string l; std::getline(s, l);)
                lines.push_back(l);
            return true;
        },
        10000);
    return lines;
}

} // namespace

TEST(Process, SplitsByWindowsRules) {
    using V = std::vector<std::string>;
    struct Case {
        const char* line;
        V args;
    } cases[] = {
        {"", {}},
        {"  prog  a   b ", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" \"two words\" c", {"C:\\Program Files\\x.exe", "two words", "c"}},
        {"C:\\VTX\\Zentho_Pro.exe", {"C:\\VTX\\Zentho_Pro.exe"}},
        {"p a\\\\b \\\"q\\\" \"x\\\"y\"", {"p", "a\\\\b", "\"q\"", "x\"y"}},
        {"p \"a\\\\\" b", {"p", "a\\", "b"}},
        {"p \"say \"\"hi\"\"\" \"\"", {"p", "say \"hi\"", ""}},
        {"Falbrek_H264.exe -4 -NTSC -10.0.0.5 -8000 -* -1033 -1 -3",
         {"Falbrek_H264.exe", "-4", "-NTSC", "-10.0.0.5", "-8000", "-*", "-1033", "-1", "-3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vx::SplitCommandLine(c.line), c.args) << c.line;
}

TEST(Process, WinExecMapsOurExeNamesAndPassesArgumentsAndEnvironment) {
    // The link is called Sys_Peer while the command asks for C:\VTX\SYS_PEER.EXE, so the folder
    // and the ending must be dropped and the case ignored for it to be found.
    installPeer(vxtest::sandbox().programDir, "Sys_Peer");
    int rc = vx::WinExec("C:\\VTX\\SYS_PEER.EXE args out.txt \"two words\" -5 $(touch pwned) ;rm", vx::SW_SHOW,
                         {{"SYS_PEER_SECRET", "pass word"}});
    ASSERT_GT(rc, 31) << vx::LastStartError();
    // The text that a shell would run arrives as plain arguments, split at the blanks. The
    // variable reaches the child with its blank intact.
    EXPECT_EQ(peerOutput(vxtest::sandbox().root + "/out.txt"),
              (std::vector<std::string>{"two words", "-5", "$(touch", "pwned)", ";rm", "secret=pass word"}));
    EXPECT_FALSE(fs::exists(vxtest::sandbox().root + "/pwned"));

    // ShellExecute: file and parameters apart, in a working folder of its own.
    std::string work = vxtest::sandbox().root + "/work";
    fs::create_directories(work);
    rc = vx::ShellExecute("open", "sys_peer.exe", "args out.txt -x", work, vx::SW_SHOWNORMAL);
    ASSERT_GT(rc, 32) << vx::LastStartError();
    // The file lies in the folder passed to the call, and the variable given to the first child is
    // not seen by this one.
    EXPECT_EQ(peerOutput(work + "/out.txt"), (std::vector<std::string>{"-x", "secret=(none)"}));

    // An unquoted path with blanks, found by trying ever longer prefixes.
    std::string tools = vxtest::sandbox().root + "/my tools";
    installPeer(tools, "peer");
    // The path is cut at its first blank to begin with, which ends in /my and names no program.
    // The next longer piece, ending in /my tools/peer, does.
    rc = vx::WinExec(tools + "/peer args out2.txt z", vx::SW_HIDE);
    ASSERT_GT(rc, 31) << vx::LastStartError();
    EXPECT_EQ(peerOutput(vxtest::sandbox().root + "/out2.txt"), (std::vector<std::string>{"z", "secret=(none)"}));
}

TEST(Process, FailuresReturnWindowsCodes) {
    vxtest::writeFile(vxtest::sandbox().programDir + "/Readme", "not a program");
    vxtest::writeFile(vxtest::sandbox().programDir + "/Tollan", "not a program either");
    // The calls run while the table is being built, so the files have to be written before it. The
    // same Readme gives kExecBadFormat from WinExec but kExecNoAssociation from ShellExecute, and
    // a missing working folder is reported ahead of the document.
    struct Case {
        int got, want;
        const char* what;
    } cases[] = {
        {vx::WinExec("Upgrade.exe file.zip", vx::SW_SHOW), vx::kExecFileNotFound, "missing"},
        {vx::WinExec("   ", vx::SW_SHOW), vx::kExecFileNotFound, "empty"},
        {vx::WinExec("Readme", vx::SW_SHOW), vx::kExecBadFormat, "not executable"},
        {vx::WinExec("C:\\VTX\\Tollan.exe", vx::SW_SHOW), vx::kExecBadFormat, "not executable .exe"},
        {vx::ShellExecute("open", "Falbrek_H264.exe", "", "", vx::SW_SHOWNORMAL), vx::kExecFileNotFound,
         "shell missing"},
        {vx::ShellExecute("print", "Readme", "", "", vx::SW_SHOWNORMAL), vx::kExecNoAssociation, "verb"},
        {vx::ShellExecute("open", "Readme", "", "", vx::SW_SHOWNORMAL), vx::kExecNoAssociation, "document"},
        {vx::ShellExecute("open", "Readme", "", "c:\\nowhere", vx::SW_SHOWNORMAL), vx::kExecPathNotFound,
         "folder"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_FALSE(vx::LastStartError().empty());
}

TEST(Process, ChildrenAreReaped) {
    std::string out = vxtest::sandbox().root + "/reap.txt";
    int pid = vx::StartProgram(SYS_PEER_EXE, {"args", out});
    ASSERT_GT(pid, 0) << vx::LastStartError();
    // Waiting for the output makes sure that the peer really ran before its pid is watched.
    peerOutput(out);
    // Once reaped, no zombie is left under the pid.
    EXPECT_TRUE(vx::PumpUntil([&] { return !fs::exists("/proc/" + std::to_string(pid)); }, 10000));
    EXPECT_EQ(vx::StartProgram(vxtest::sandbox().root + "/nothing", {}), -1);
    // The error text has to name the program that could not be started.
    EXPECT_NE(vx::LastStartError().find("nothing"), std::string::npos);
}
