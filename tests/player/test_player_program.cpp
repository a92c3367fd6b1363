// The player as a user starts it: real Zentho_Pro processes from the
// program folder under the offscreen platform, a second start handing its
// file to the first, message 0x1E58 from another process, and what the
// program leaves in its work folder and the registry.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "tests/support/command.h"
#include "tests/support/sandbox.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string tracePath() { return vxtest::sandbox().root + "/player-trace.txt"; }
std::string trace() { return fs::exists(tracePath()) ? vxtest::readFile(tracePath()) : std::string(); }
std::string workFolder() { return vxtest::sandbox().driveRoot + "/c/Player"; }

// The player started from exe with argument bytes as given (no text
// conversion on the way), the trace file and extra variables set.
pid_t startPlayer(const std::string& exe, const std::vector<std::string>& args,
                  const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env = {"VX_PLAYER_TRACE=" + tracePath(), "QT_QPA_PLATFORM=offscreen"};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);   // later duplicates lose: ours come first
    std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

// The exit code, or -1 when it had not ended in timeoutMs (then it is killed).
int waitExit(pid_t pid, int timeoutMs, double* tookMs = nullptr) {
    const auto start = Clock::now();
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            if (tookMs)
                *tookMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        }
        if (Clock::now() - start > std::chrono::milliseconds(timeoutMs)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool traceHas(const std::string& line) { return ("\n" + trace()).find("\n" + line + "\n") != std::string::npos; }

// Message 0x1E58 from another program on the message bus.
bool sendQuietClose() {
    return vxtest::runCommand(std::string("'") + SYS_PEER_EXE + "' send Zentho_Pro 0x1E58 0 0").ok;
}

// The program in the sandbox's program folder, with the kit beside it.
std::string programInSandbox() {
    vxtest::linkFromBuild("Zentho_Pro");
    vxtest::linkFromBuild("libVTX_SDK_H264_Dec.so");
    return vxtest::sandbox().programDir + "/Zentho_Pro";
}

// The files of the process's address space.
std::string mappedFiles(pid_t pid) { return vxtest::readFile("/proc/" + std::to_string(pid) + "/maps"); }

// A first instance up; killed at the end of the test when still running,
// so no failure leaves a player behind.
struct FirstInstance {
    pid_t pid = -1;
    FirstInstance(const std::string& exe, const std::vector<std::string>& args,
                  const std::vector<std::string>& extraEnv = {}) {
        fs::remove(tracePath());
        pid = startPlayer(exe, args, extraEnv);
        if (pid > 0 && !waitFor([] { return traceHas("started"); }))
            end(0);
    }
    ~FirstInstance() { end(0); }
    // The exit code, or -1 when it had not ended in timeoutMs.
    int end(int timeoutMs, double* tookMs = nullptr) {
        const int code = pid > 0 ? waitExit(pid, timeoutMs, tookMs) : -1;
        pid = -1;
        return code;
    }
};

} // namespace

// A second start hands its path over byte for byte, Latin-1 bytes included,
// and the first opens it on the next tile and pauses; a start without an
// argument only brings the first window forward; a path past the limit is
// dropped. 0x1E58 then ends the first without its question, and the work
// folder is cleared.
TEST(PlayerProgram, SecondStartsHandOverTheirFileAndTheQuietCloseEndsTheFirst) {
    const std::string exe = programInSandbox();
    const std::string first = vxtest::writeFile("ds/20240102/hd_idx.003", "first");
    const std::string folder = vxtest::sandbox().root + "/ds/rec\xe9/";
    const std::string second = vxtest::writeFile(folder + "h\xe9\xff" "000.005", "second");
    FirstInstance player(exe, {first});
    ASSERT_GT(player.pid, 0);
    EXPECT_TRUE(traceHas("OpenLocalFile 0 " + vxtest::sandbox().root + "/ds/20240102/ hd_idx.003"));

    double tookMs = 0;
    EXPECT_EQ(waitExit(startPlayer(exe, {second}), 30000, &tookMs), 0);
    std::printf("second start with a path ended after %.0f ms\n", tookMs);
    EXPECT_TRUE(traceHas("OpenLocalFile 1 " + folder + " h\xe9\xff" "000.005"));
    const std::string afterHandOver = trace();
    const std::size_t open = afterHandOver.find("OpenLocalFile 1 ");
    EXPECT_NE(afterHandOver.find("OnBnClickedPause", open), std::string::npos);

    EXPECT_EQ(waitExit(startPlayer(exe, {}), 30000), 0);
    EXPECT_EQ(waitExit(startPlayer(exe, {folder + std::string(300, 'x')}), 30000), 0);
    const std::string later = trace().substr(afterHandOver.size());
    EXPECT_NE(later.find("foreground"), std::string::npos);
    EXPECT_EQ(later.find("OpenLocalFile"), std::string::npos) << later;

    ASSERT_TRUE(fs::exists(workFolder() + "/XviD_Codec.exe"));
    ASSERT_TRUE(sendQuietClose());
    EXPECT_EQ(player.end(30000), 0);
    EXPECT_TRUE(traceHas("exit"));
    for (const char* name : {"XviD_Codec.exe", "VTX_SDK_H264_Dec.dll", "CD_DATA"})
        EXPECT_FALSE(fs::exists(workFolder() + "/" + name)) << name;
}

// The appended payloads come out byte for byte into a folder only the user
// may enter, the kit is loaded from there, the stand-in installer records
// the codec and touches nothing else, and the file types are registered.
TEST(PlayerProgram, WritesItsCompanionFilesAndRegistersItsFileTypes) {
    const std::string exe = programInSandbox();
    FirstInstance player(exe, {});
    ASSERT_GT(player.pid, 0);
    const std::string kit = workFolder() + "/VTX_SDK_H264_Dec.dll";
    const std::string installer = workFolder() + "/XviD_Codec.exe";
    EXPECT_TRUE(vxtest::runCommand("cmp '" + kit + "' '" + PAYLOAD_KIT + "'").ok);
    EXPECT_TRUE(vxtest::runCommand("cmp '" + installer + "' '" + PAYLOAD_INSTALLER + "'").ok);
    EXPECT_NE(vxtest::commandOutput("file -b '" + kit + "'").find("ELF"), std::string::npos);
    EXPECT_NE(vxtest::commandOutput("file -b '" + kit + "'").find("shared object"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(workFolder() + "/CD_DATA"));
    EXPECT_EQ(fs::status(workFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_NE(mappedFiles(player.pid).find(kit), std::string::npos);

    // Nothing but the registry changes when the stand-in runs.
    auto listing = [] {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(vxtest::sandbox().root))
            if (e.is_regular_file() && e.path() != tracePath())
                files[e.path().string()] = vxtest::readFile(e.path().string());
        return files;
    };
    auto before = listing();
    EXPECT_TRUE(vxtest::runCommand("'" + installer + "'").ok);
    auto after = listing();
    EXPECT_NE(before[vxtest::sandbox().registry], after[vxtest::sandbox().registry]);
    before.erase(vxtest::sandbox().registry);
    after.erase(vxtest::sandbox().registry);
    EXPECT_TRUE(before == after);

    const std::string dump = vxtest::commandOutput("python3 '" + vxtest::sourceDir() + "/tests/player/reg_dump.py' '" +
                                                   vxtest::sandbox().registry + "'");
    std::map<std::string, std::string> values;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a != std::string::npos && b != std::string::npos)
            values[line.substr(0, a) + "|" + line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
    }
    EXPECT_EQ(values["HKEY_CURRENT_USER\\Software\\GNU\\Xvid|Supported_4CC"].empty(), false);
    const std::string program = vxtest::buildProgramDir() + "/Zentho_Pro";
    const std::string real = fs::canonical(program).string();
    EXPECT_EQ(values["HKEY_CLASSES_ROOT\\.LST|"], ".LST.Document");
    EXPECT_EQ(values["HKEY_CLASSES_ROOT\\.LST\\shell\\open\\command|"], real + " \"%1\"");
    std::vector<std::string> exts;
    for (int i = 0; i < 16; ++i) {
        char hex[4], number[8];
        std::snprintf(hex, sizeof hex, "%x", i);
        std::snprintf(number, sizeof number, "%03d", i + 1);
        exts.insert(exts.end(), {hex, number, std::string(number) + "_hd"});
    }
    ASSERT_EQ(exts.size(), 48u);
    for (const std::string& e : exts) {
        const std::string root = "HKEY_CLASSES_ROOT\\";
        EXPECT_EQ(values[root + "." + e + "|"], e + ".Document");
        EXPECT_EQ(values[root + "." + e + "\\shell\\open\\command|"], real + " \"%1\"") << e;
        EXPECT_EQ(values[root + e + ".Document\\shell\\open\\command|"], real + " \"%1\"") << e;
        EXPECT_EQ(values[root + e + ".Document\\DefaultIcon|"], real + " ,0") << e;
    }

    ASSERT_TRUE(sendQuietClose());
    EXPECT_EQ(player.end(30000), 0);
}

// A program file whose path cannot be read by (past the 256 characters the
// start-up reads it by) leaves the work folder and the file types alone,
// and the kit is loaded by its plain name from the program folder.
TEST(PlayerProgram, AnUnreadableProgramFileTakesTheKitFromTheProgramFolder) {
    programInSandbox();
    std::string deep = vxtest::sandbox().root;
    while (deep.size() < 300)
        deep += "/" + std::string(40, 'd');
    fs::create_directories(deep);
    const std::string exe = deep + "/Zentho_Pro";
    fs::copy_file(vxtest::buildProgramDir() + "/Zentho_Pro", exe);
    fs::permissions(exe, fs::perms::owner_all);
    FirstInstance player(exe, {});
    ASSERT_GT(player.pid, 0);
    EXPECT_FALSE(fs::exists(workFolder() + "/XviD_Codec.exe"));
    EXPECT_FALSE(fs::exists(workFolder() + "/VTX_SDK_H264_Dec.dll"));
    // Nor are file types registered to a path cut short.
    EXPECT_FALSE(vx::RegKeyExists(vx::HKEY_CLASSES_ROOT, ".LST"));
    EXPECT_NE(mappedFiles(player.pid).find(fs::canonical(vxtest::buildProgramDir() + "/libVTX_SDK_H264_Dec.so").string()),
              std::string::npos);
    ASSERT_TRUE(sendQuietClose());
    EXPECT_EQ(player.end(30000), 0);
}

// A decode thread that does not end keeps the exit waiting no longer than
// its bound; the kit stays loaded for it, and the work folder is cleared.
TEST(PlayerProgram, TheExitWaitsForAHeldDecodeThreadOnlyToItsBound) {
    const std::string exe = programInSandbox();
    FirstInstance player(exe, {}, {"VX_PLAYER_HOLD_DECODE_MS=600000"});
    ASSERT_GT(player.pid, 0);
    ASSERT_TRUE(sendQuietClose());
    double tookMs = 0;
    EXPECT_EQ(player.end(60000, &tookMs), 0);
    std::printf("the exit with a held decode thread took %.0f ms\n", tookMs);
    EXPECT_TRUE(traceHas("decode thread still running"));
    EXPECT_TRUE(traceHas("unload kept the kit"));
    for (const char* name : {"XviD_Codec.exe", "VTX_SDK_H264_Dec.dll", "CD_DATA"})
        EXPECT_FALSE(fs::exists(workFolder() + "/" + name)) << name;
}

// A list file on the command line opens its channel files on consecutive
// tiles from the selected one; a missing one is skipped.
TEST(PlayerProgram, AStartListOpensItsChannelsOnConsecutiveTiles) {
    const std::string exe = programInSandbox();
    const std::string dir = vxtest::sandbox().root + "/cd/";
    vxtest::writeFile(dir + "x093000.0", "a");
    vxtest::writeFile(dir + "x093000.002", "b");
    vxtest::writeFile(dir + "x093000.3", "d");
    const std::string list = vxtest::writeFile(dir + "FILE.LST", "x093000 0 1 2 3");
    FirstInstance player(exe, {list});
    ASSERT_GT(player.pid, 0);
    EXPECT_TRUE(traceHas("OpenLocalFile 0 " + dir + " x093000.0"));
    EXPECT_TRUE(traceHas("OpenLocalFile 1 " + dir + " x093000.002"));
    EXPECT_TRUE(traceHas("OpenLocalFile 2 " + dir + " x093000.3"));
    EXPECT_EQ(trace().find("x093000.003"), std::string::npos);
    ASSERT_TRUE(sendQuietClose());
    EXPECT_EQ(player.end(30000), 0);
}
