// The application object: the test switches of the command line, the stop
// when sockets cannot start, and the program itself started, found by its
// title and ended by message 7768.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/winmsg.h"
#include "shell/live_app.h"
#include "tests/shell/main_dlg_support.h"

extern char** environ;

namespace {

struct SwitchCase {
    std::vector<std::string> args;
    bool box;           // a box showing the argument
    int flags[3];
    int netTest;
};

} // namespace

TEST(LiveApp, CommandLineSwitches) {
    const SwitchCase cases[] = {
        {{"FRATE_TEST"}, true, {1, 0, 0}, 5000},
        {{"FRATE_TEST2"}, true, {1, 1, 0}, 5000},
        {{"FRATE_TEST3"}, true, {1, 1, 1}, 5000},
        {{"FRATE_TEST4"}, false, {0, 0, 0}, 5000},
        {{"frate_test"}, false, {0, 0, 0}, 5000},
        {{"NET_TEST-3"}, true, {0, 0, 0}, 3},
        {{"NET_TEST-12abc"}, true, {0, 0, 0}, 12},
        {{"NET_TEST-"}, true, {0, 0, 0}, 0},
        {{"NET_TEST-x7"}, true, {0, 0, 0}, 0},
        {{"net_test-3"}, false, {0, 0, 0}, 5000},
        {{"NET_TEST"}, false, {0, 0, 0}, 5000},
        {{"FRATE_TEST", "1"}, false, {0, 0, 0}, 5000},
        {{"100", "200"}, false, {0, 0, 0}, 5000},
        {{}, false, {0, 0, 0}, 5000},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
        vxtest::DialogRecorder dialogs;
        CMainDlg main;
        CLiveApp::ApplyTestSwitch(c.args, main);
        const auto boxes = dialogs.boxes();
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes[0].text.toStdString(), c.args[0]);
            EXPECT_EQ(boxes[0].flags & vx::MB_TYPEMASK, vx::MB_OK);
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(main.m_frameRateTest[i].load(), c.flags[i]) << "flag " << i + 1;
        EXPECT_EQ(main.m_netTestValue.load(), c.netTest);
    }
}

// The switch's box comes before anything else, its flags reach the window
// that runs, and the start ends with the program when the login is
// cancelled.
TEST(LiveApp, SwitchBoxFirstThenTheMainWindowRuns) {
    maintest::LinkProgramFiles();
    setenv("VX_TIME_SCALE", "0.1", 1);
    vx::reloadTimeScaleForTests();
    vxtest::DialogRecorder dialogs;
    maintest::AnswerLogin(dialogs, false);
    maintest::Steps steps;
    int flags[3] = {-1, -1, -1};
    int boxesAtInit = -1;
    steps.at("init", [&] { boxesAtInit = static_cast<int>(dialogs.boxes().size()); });
    steps.at("login", [&] {
        for (int i = 0; i < 3; ++i)
            flags[i] = CMainDlg::Instance()->m_frameRateTest[i].load();
    });
    CLiveApp app;
    app.SetArguments({"FRATE_TEST2"});
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(boxesAtInit, 1);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("FRATE_TEST2"));
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(flags[2], 0);
    EXPECT_TRUE(steps.seen("end_dialog"));
    EXPECT_EQ(CMainDlg::Instance(), nullptr);
}

TEST(LiveApp, SocketFailureEndsTheStartBeforeAnyWindow) {
    vxtest::DialogRecorder dialogs;
    maintest::Steps steps;
    CLiveApp::SetSocketProbeForTests([] { return false; });
    CLiveApp app;
    app.SetArguments({"FRATE_TEST"});
    EXPECT_FALSE(app.InitInstance());
    CLiveApp::SetSocketProbeForTests({});
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, QString::fromLatin1(CLiveApp::kSocketFailureText));
    EXPECT_TRUE(steps.all().empty());
    EXPECT_FALSE(vx::FindWindow("VELK_PRO"));
}

// The program itself, offscreen: it registers "VELK_PRO" and waits at the
// administrator login; message 7768 from this process ends it without a
// question, and it saves the tree file on the way out.
TEST(LiveApp, ProgramStartsRegistersItsTitleAndEndsOnMessage7768) {
    maintest::LinkProgramFiles();
    const std::string exe = vxtest::buildProgramDir() + "/Orvanta";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    setenv("VX_TIME_SCALE", "0.05", 1);   // for the child's exit pumps
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    vx::WindowHandle window;
    const bool found = vxtest::waitUntil([&] { return static_cast<bool>(window = vx::FindWindow("VELK_PRO")); }, 20000);
    int status = -1;
    if (found) {
        EXPECT_TRUE(vx::PostMessage(window, CMainDlg::kMsgExitWithoutQuestion, 0, 0));
    }
    const bool ended = vxtest::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(found);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(std::filesystem::exists(vxtest::sandbox().programDir + "/TreeConfig.ini"));
    EXPECT_FALSE(vx::FindWindow("VELK_PRO"));
}
