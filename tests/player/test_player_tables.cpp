// The player's pure tables and its main window in this process: the text
// table, the start path and the list file, the backup path it reads from
// the client's settings, the connection manager, and the hand-over and exit
// of the real main window.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <climits>
#include <filesystem>
#include <set>

#include "platform/clock.h"
#include "platform/winmsg.h"
#include "player/cameo_panel.h"
#include "player/language_text.h"
#include "player/main_dlg.h"
#include "player/net_manager.h"
#include "player/start_file.h"
#include "site/client_settings.h"
#include "tests/support/command.h"
#include "tests/support/msgbox_recorder.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

TEST(PlayerTables, TextsAreFoundByTheirWholeKeyWithCase) {
    player::LanguageText texts;
    EXPECT_EQ(texts.GetText("EXIT"), "");   // nothing before Load
    texts.Load("/nowhere/Script.txt");
    EXPECT_EQ(texts.LineCount(), 109);
    const std::pair<const char*, const char*> cases[] = {
        {"EXIT", "Exit"},
        {"EXIT_PROGRAM", "Exit program"},
        {"EXIT_QUESTION", "Are you sure exit?"},
        {"SYSTEM_FONT", "Microsoft Sans Serif"},
        {"NO_AUDIO_DEVICE", "Can not find audio device for play sound. Please check your audio device."},
        {"ZOOM_OUT", "Zoom Out"},
        {"exit_program", ""},
        {"EXI", ""},
        {"NOT_A_KEY", ""},
        {"", ""},
    };
    for (const auto& [key, text] : cases)
        EXPECT_EQ(texts.GetText(key), text) << key;
}

TEST(PlayerTables, StartPathsSplitAtTheLastSeparatorAndIndexNamesOpenTheirData) {
    const struct {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {
        {"/ds/20240102/hd_idx.003", "/ds/20240102/", "hd_idx.003"},
        {"/ds/ix093000.003", "/ds/", "x093000.003"},
        {"C:\\rec\\IS120000.001", "C:\\rec\\", "S120000.001"},
        {"/ds/id.1", "/ds/", "id.1"},
        {"/ds/i", "/ds/", "i"},
        {"x1.0", "", "x1.0"},
    };
    for (const auto& c : cases) {
        const player::StartPath p = player::SplitStartPath(c.path);
        EXPECT_EQ(p.folder, c.folder) << c.path;
        EXPECT_EQ(p.name, c.name) << c.path;
    }
    EXPECT_TRUE(player::IsFileList("File.LST"));
    EXPECT_FALSE(player::IsFileList("file.lst2"));
}

TEST(PlayerTables, ListFilesNameChannelsAfterEachRecording) {
    using Entries = std::vector<std::pair<std::string, char>>;
    const std::string longName = "x" + std::string(player::kMaxPathText, '1');
    const std::pair<std::string, Entries> cases[] = {
        {"x093000 0 1 2", {{"x093000", '0'}, {"x093000", '1'}, {"x093000", '2'}}},
        {"x093000\n0 1", {{"x093000\n0", '1'}}},   // the line end joins the name
        {"x093000\r\n0 1\r\n", {{"x093000\r\n0", '1'}}},
        {"S120000 a F g 9", {{"S120000", 'a'}, {"S120000", 'F'}, {"S120000", '9'}}},
        {"x1 0 x2 1", {{"x1", '0'}, {"x2", '1'}}},
        {"0 1 x1", {}},                            // no name has ended
        {"x1 0", {{"x1", '0'}}},
        {longName + " 0", {}},
    };
    for (const auto& [text, want] : cases) {
        Entries got;
        for (const player::ListEntry& e : player::ScanFileList(text))
            got.emplace_back(e.name, e.digit);
        EXPECT_EQ(got, want) << text;
    }
    const std::set<std::string> files = {"/d/x1.0", "/d/x1.002", "/d/x1.016", "/d/x1.b"};
    auto exists = [&](const std::string& p) { return files.count(p) > 0; };
    EXPECT_EQ(player::ListEntryFile("/d/", {"x1", '0'}, exists), "x1.0");
    EXPECT_EQ(player::ListEntryFile("/d/", {"x1", '1'}, exists), "x1.002");
    EXPECT_EQ(player::ListEntryFile("/d/", {"x1", 'F'}, exists), "x1.016");
    EXPECT_EQ(player::ListEntryFile("/d/", {"x1", 'b'}, exists), "x1.b");
    EXPECT_EQ(player::ListEntryFile("/d/", {"x1", '2'}, exists), "");
}

// The backup path the player reads from the client's settings file.
TEST(PlayerTables, TheBackupPathFollowsTheClientsSettingsFile) {
    const std::string dir = vxtest::sandbox().root + "/inst/";
    const std::string ini = dir + "ClientSetup.ini";
    fs::create_directories(dir);
    ClientSettings missing;
    missing.Init("C:\\VTX\\");
    EXPECT_EQ(missing.GetBackupPath(), "C:\\VTX\\Backup\\");

    auto write = [&](const std::string& text, int secondsLater) {
        vxtest::writeFile(ini, text);
        fs::last_write_time(ini, fs::file_time_type::clock::now() + std::chrono::seconds(secondsLater));
    };
    write("[Backup Setup]\nBackup Path=D:\\rec\n", 0);
    ClientSettings s;
    s.Init(dir);
    EXPECT_EQ(s.GetBackupPath(), "D:\\rec\\");
    write("[Backup Setup]\nBackup Path=D:\\rec2\\\n", 2);
    EXPECT_EQ(s.GetBackupPath(), "D:\\rec2\\");
    fs::remove(ini);
    EXPECT_EQ(s.GetBackupPath(), "D:\\rec2\\");

    // Written as Python writes INI files: lower case, blanks around "=".
    const vxtest::CommandResult py = vxtest::runCommand(
        "python3 -c \"import configparser; c = configparser.ConfigParser(); c.optionxform = str; "
        "c['backup setup'] = {'backup path  ': 'E:\\\\\\\\new'}; c.write(open('" + ini + "', 'w'))\"");
    ASSERT_TRUE(py.ok);
    fs::last_write_time(ini, fs::file_time_type::clock::now() + std::chrono::seconds(4));
    EXPECT_EQ(s.GetBackupPath(), "E:\\new\\");
}

TEST(PlayerTables, TheConnectionManagerOwnsItsEngineAndFindsNoConnection) {
    std::string modulePath;
    int moduleInUse = 0;
    std::atomic<int> closing{0};
    player::NetManager net;
    EXPECT_EQ(player::NetManager::Instance(), &net);
    EXPECT_EQ(net.GetLiveControl(), nullptr);
    net.Init({&modulePath, &moduleInUse, &closing});
    ASSERT_NE(net.GetLiveControl(), nullptr);
    ASSERT_NE(net.GetLiveAudio(), nullptr);
    EXPECT_TRUE(net.GetLiveAudio()->IsReady());
    for (int peer : {INT_MIN, -1, 0, 1, 255, 256, INT_MAX}) {
        EXPECT_EQ(net.FindServer(peer), nullptr) << peer;
        EXPECT_EQ(net.GetSessionAt(peer), nullptr) << peer;
    }
    net.DisconnectAll();
    // The keep-alive runs and still finds nobody.
    EXPECT_TRUE(vx::PumpUntil([&] { return net.KeepAlivePasses() >= 1; }, 10000));
    EXPECT_EQ(net.FindServer(0), nullptr);
    closing = 1;
    EXPECT_TRUE(vx::PumpUntil([&] { return net.GetLiveControl()->IsDecodeThreadEnded(); }, 10000));
}

namespace {

void handOver(const std::string& path) {
    vx::WindowHandle w = vx::FindWindow("Zentho_Pro");
    ASSERT_TRUE(w);
    ASSERT_TRUE(vx::SendMessage(w, player::CMainDlg::kMsgFileBegin, 0, 0));
    for (char c : path)
        ASSERT_TRUE(vx::SendMessage(w, player::CMainDlg::kMsgFileByte, 0, static_cast<signed char>(c)));
    ASSERT_TRUE(vx::SendMessage(w, player::CMainDlg::kMsgFileOpen, 0, 0));
}

} // namespace

// Hand-overs skip a tile that plays, wrapping from tile 15 to 0, and a list
// fills the tiles after it; Escape asks before the window ends.
TEST(PlayerTables, TheMainWindowOpensHandedOverFilesOnTheNextFreeTileAndAsksBeforeItEnds) {
    const std::string dir = vxtest::sandbox().root + "/rec/";
    for (const char* name : {"a.001", "b.001", "x093000.0", "x093000.002", "x093000.3"})
        vxtest::writeFile(dir + name, name);
    vxtest::writeFile(dir + "file.lst", "x093000 0 1 2 3");
    vxtest::DialogRecorder boxes;
    player::CMainDlg dlg;
    int result = -1;
    QTimer::singleShot(0, &dlg, [&] {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Zentho_Pro"));
        EXPECT_TRUE(dlg.isVisible());
        player::CCameoPanel* wall = dlg.GetCameoPanel();
        dlg.SetSplitMode(7, 0, 0);
        ASSERT_EQ(wall->OpenLocalFile(15, dir, "a.001"), 0);
        wall->SelectCameo(15, true, false);
        handOver(dir + "b.001");
        EXPECT_EQ(dlg.GetSearchMode(0), 1);
        EXPECT_EQ(wall->GetSelectedIndex(), 0);
        handOver(dir + "file.lst");
        for (int n : {1, 2, 3})
            EXPECT_EQ(dlg.GetSearchMode(n), 1) << n;
        EXPECT_EQ(dlg.GetSearchMode(4), 0);
        EXPECT_EQ(wall->GetSelectedIndex(), 3);

        boxes.answerNext(vx::IDNO);
        QTest::keyClick(dlg.windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(dlg.isVisible());
        boxes.answerNext(vx::IDYES);
        QTest::keyClick(dlg.windowHandle(), Qt::Key_Escape);
    });
    result = dlg.DoModal();
    EXPECT_EQ(result, vx::IDCANCEL);
    ASSERT_EQ(boxes.boxes().size(), 2u);
    EXPECT_TRUE(boxes.shown(QStringLiteral("Are you sure exit?"), QStringLiteral("Exit program")));
    EXPECT_TRUE(dlg.Closing().load());
}
