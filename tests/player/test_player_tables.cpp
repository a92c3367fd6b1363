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
#include <thread>
#include <vector>

#include "controls/shell_utils.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/winerror.h"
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

// A lookup needs the exact key: "exit_program" misses because of its case and "EXI" because it is
// only the start of "EXIT". A miss gives an empty text rather than an error.
TEST(PlayerTables, TextsAreFoundByTheirWholeKeyWithCase) {
    player::LanguageText texts;
    EXPECT_EQ(texts.GetText("EXIT"), "");   // nothing before Load
    // The test never creates this path, yet it expects all 109 lines, so Load must fill the table
    // without that file.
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
    // The ending matches in either case, but it must be the whole ending.
    EXPECT_TRUE(player::IsFileList("File.LST"));
    EXPECT_FALSE(player::IsFileList("file.lst2"));
}

// A blank ends a name, and the hex digits after it each give one entry under that name until
// another name starts. Other characters are passed over: "S120000 a F g 9" yields a, F and 9 but
// nothing for g.
TEST(PlayerTables, ListFilesNameChannelsAfterEachRecording) {
    using Entries = std::vector<std::pair<std::string, char>>;
    // One character more than kMaxPathText. Such a name is dropped together with the channels
    // after it, not cut to fit.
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
    // A channel's file ends either in the digit itself or in its value plus one as three digits:
    // '0' finds x1.0, '1' finds x1.002 and 'F' (15) finds x1.016. For '2' neither x1.2 nor x1.003
    // is here, so the result is empty.
    const std::set<std::string> files = {"/d/x1.0", "/d/x1.002", "/d/x1.016", "/d/x1.b"};
    // The check is asked about folder and name joined, while ListEntryFile returns the bare name.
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

    // Each rewrite gets a clearly later modification time (0, 2, then 4 seconds ahead). Writes in
    // quick succession could otherwise carry equal times, and a reader that compares them would
    // keep the old text.
    auto write = [&](const std::string& text, int secondsLater) {
        vxtest::writeFile(ini, text);
        fs::last_write_time(ini, fs::file_time_type::clock::now() + std::chrono::seconds(secondsLater));
    };
    write("[Backup Setup]\nBackup Path=D:\\rec\n", 0);
    ClientSettings s;
    s.Init(dir);
    EXPECT_EQ(s.GetBackupPath(), "D:\\rec\\");
    write("[Backup Setup]\nBackup Path=D:\\rec2\\\n", 2);
    // There is no second Init: the getter itself has to notice that the file changed.
    EXPECT_EQ(s.GetBackupPath(), "D:\\rec2\\");
    // Losing the file keeps the last path read instead of going back to the default.
    fs::remove(ini);
    EXPECT_EQ(s.GetBackupPath(), "D:\\rec2\\");

    // Written as Python writes INI files: lower case, blanks around "=".
    const vxtest::CommandResult py = vxtest::runCommand(
        "python3 -c \"import configparser; c = configparser.ConfigParser(); c.optionxform = str; "
        "c['backup setup'] = {'backup path  ': 'E:\\\\\\\\new'}; c.write(open('" + ini + "', 'w'))\"");
    // The eight backslashes above become four in C++, two after the shell's double quotes and one
    // in Python, so the file holds E:\new. Had the script failed there would be no file, and
    // setting its time below would throw.
    ASSERT_TRUE(py.ok);
    fs::last_write_time(ini, fs::file_time_type::clock::now() + std::chrono::seconds(4));
    EXPECT_EQ(s.GetBackupPath(), "E:\\new\\");
}

TEST(PlayerTables, TheConnectionManagerOwnsItsEngineAndFindsNoConnection) {
    // Init receives the addresses of these three locals, so they are declared before net and are
    // destroyed after it.
    std::string modulePath;
    int moduleInUse = 0;
    std::atomic<int> closing{0};
    player::NetManager net;
    EXPECT_EQ(player::NetManager::Instance(), &net);
    // Constructing the manager already makes it the instance, but its engine exists only after
    // Init.
    EXPECT_EQ(net.GetLiveControl(), nullptr);
    net.Init({&modulePath, &moduleInUse, &closing});
    ASSERT_NE(net.GetLiveControl(), nullptr);
    ASSERT_NE(net.GetLiveAudio(), nullptr);
    EXPECT_TRUE(net.GetLiveAudio()->IsReady());
    // The values reach both ends of int, so a lookup must check its range, negative numbers
    // included, before it indexes anything.
    for (int peer : {INT_MIN, -1, 0, 1, 255, 256, INT_MAX}) {
        EXPECT_EQ(net.FindServer(peer), nullptr) << peer;
        EXPECT_EQ(net.GetSessionAt(peer), nullptr) << peer;
    }
    net.DisconnectAll();
    // The keep-alive runs and still finds nobody.
    EXPECT_TRUE(vx::PumpUntil([&] { return net.KeepAlivePasses() >= 1; }, 10000));
    EXPECT_EQ(net.FindServer(0), nullptr);
    // The manager holds only a pointer to this flag; raising it is what tells the decode thread to
    // end. The wait lets that happen while the flag still exists.
    closing = 1;
    EXPECT_TRUE(vx::PumpUntil([&] { return net.GetLiveControl()->IsDecodeThreadEnded(); }, 10000));
}

namespace {

// Sends a path to the window as a begin message, one message per byte and an open message. Bytes
// go as signed char, so 0xE9 arrives as -23. A failed ASSERT leaves only this helper, and the
// calling test carries on.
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
    // DoModal blocks until the window ends, so the steps are queued first and run from its event
    // loop.
    QTimer::singleShot(0, &dlg, [&] {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Zentho_Pro"));
        EXPECT_TRUE(dlg.isVisible());
        player::CCameoPanel* wall = dlg.GetCameoPanel();
        // Mode 7 shows sixteen tiles, which puts tile 15 on the wall as the last one.
        dlg.SetSplitMode(7, 0, 0);
        ASSERT_EQ(wall->OpenLocalFile(15, dir, "a.001"), 0);
        wall->SelectCameo(15, true, false);
        handOver(dir + "b.001");
        EXPECT_EQ(dlg.GetSearchMode(0), 1);
        EXPECT_EQ(wall->GetSelectedIndex(), 0);
        // The list names four channels but only three have files: 0 as .0, 1 as .002 and 3 as .3.
        // Channel 2 has neither .2 nor .003 and uses up no tile, so tiles 1 to 3 fill and tile 4
        // stays idle.
        handOver(dir + "file.lst");
        for (int n : {1, 2, 3})
            EXPECT_EQ(dlg.GetSearchMode(n), 1) << n;
        EXPECT_EQ(dlg.GetSearchMode(4), 0);
        EXPECT_EQ(wall->GetSelectedIndex(), 3);

        // The answer must be waiting before the key press, because the question comes up while
        // keyClick is still running.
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

// Request numbers run 1 ... 9999, 0, 1; eight threads at once get every
// number of a wrap exactly once.
TEST(PlayerTables, RequestNumbersWrapAfter9999AndNoTwoCallersShareOne) {
    int last = player::CMainDlg::NextRequestId();
    bool wrapped = false;
    // The cycle has 10,000 numbers, so 10,001 steps pass from 9999 to 0 wherever the counter
    // starts.
    for (int i = 0; i < 10001; ++i) {
        const int next = player::CMainDlg::NextRequestId();
        ASSERT_EQ(next, last == 9999 ? 0 : last + 1);
        wrapped = wrapped || (last == 9999 && next == 0);
        last = next;
    }
    EXPECT_TRUE(wrapped);
    // 160,000 calls are sixteen whole wraps from wherever the counter stands.
    std::vector<std::vector<int>> got(8);
    std::vector<std::thread> threads;
    // Each thread appends only to its own vector, so the counter is the only thing they share.
    for (auto& g : got)
        threads.emplace_back([&g] {
            g.reserve(20000);
            for (int i = 0; i < 20000; ++i)
                g.push_back(player::CMainDlg::NextRequestId());
        });
    for (auto& t : threads)
        t.join();
    std::vector<int> count(10000);
    for (const auto& g : got)
        for (int v : g) {
            // These checks also guard the index into count.
            ASSERT_GE(v, 0);
            ASSERT_LE(v, 9999);
            ++count[static_cast<std::size_t>(v)];
        }
    // 160,000 calls over 10,000 numbers make 16 each; a number handed out twice would show as a
    // count other than 16.
    for (int v = 0; v < 10000; ++v)
        ASSERT_EQ(count[static_cast<std::size_t>(v)], 16) << v;
}

// Modes outside 0 to 11 count as a single tile.
TEST(PlayerTables, SplitCountsAndFileNamesOfPaths) {
    const std::pair<int, int> splits[] = {{0, 1},  {1, 4},  {2, 6},   {3, 7},  {4, 9},  {5, 10}, {6, 13},
                                          {7, 16}, {8, 25}, {9, 36},  {10, 49}, {11, 64}, {12, 1}, {-1, 1}};
    for (const auto& [mode, tiles] : splits)
        EXPECT_EQ(player::CMainDlg::SplitCount(mode), tiles) << mode;
    const std::pair<const char*, const char*> names[] = {
        {"C:\\rec\\ch01\\x093000.003", "x093000.003"},
        {"/ds/20240102/hd_idx.003", "hd_idx.003"},
        {"a\\b/c.avi", "c.avi"},
        {"\\name.avi", "\\name.avi"},   // a separator at position 0 is not looked at
        {"/name.avi", "/name.avi"},
        {"name.avi", "name.avi"},
        {"dir\\", ""},
        {"", ""},
    };
    for (const auto& [path, name] : names)
        EXPECT_EQ(vx::GetFileNameFromPath(path), name) << path;
}

// The registry writers create their key and write strings and numbers;
// a missing subkey, name or text writes nothing and leaves E_INVALIDARG,
// as Python reading the registry file sees.
TEST(PlayerTables, RegistryWritersRefuseMissingArgumentsAndWriteNothing) {
    // Reads the registry file itself, so a write that stayed in memory would not show.
    auto dump = [] {
        return vxtest::commandOutput("python3 '" + vxtest::sourceDir() + "/tests/player/reg_dump.py' '" +
                                     vxtest::sandbox().registry + "'");
    };
    vx::SetLastError(0);
    vx::WriteRegistryString(vx::HKEY_CURRENT_USER, "Software\\Quorin\\Player", "Text", "hello");
    vx::WriteRegistryValue(vx::HKEY_CURRENT_USER, "Software\\Quorin\\Player", "Number", "1234", vx::REG_DWORD);
    // Type 3 is not written, and no error is set for it either.
    vx::WriteRegistryValue(vx::HKEY_CURRENT_USER, "Software\\Quorin\\Player", "Binary", "1", 3);
    EXPECT_EQ(vx::GetLastError(), 0u);
    const std::string written = dump();
    EXPECT_NE(written.find("HKEY_CURRENT_USER\\Software\\Quorin\\Player\tText\thello\n"), std::string::npos) << written;
    EXPECT_NE(written.find("HKEY_CURRENT_USER\\Software\\Quorin\\Player\tNumber\t"), std::string::npos) << written;
    EXPECT_EQ(written.find("Binary"), std::string::npos);
    // The text "1234" was converted, so it reads back as a number.
    EXPECT_EQ(vx::RegGetDword(vx::HKEY_CURRENT_USER, "Software\\Quorin\\Player", "Number", 0), 1234u);
    std::string text;
    EXPECT_EQ(vx::ReadRegistryString(vx::HKEY_CURRENT_USER, "Software\\Quorin\\Player", "Text", text), 1);
    EXPECT_EQ(text, "hello");

    const struct {
        const char* subKey;
        const char* name;
        const char* text;
    } refused[] = {{"", "Text", "x"}, {nullptr, "Text", "x"}, {"Software\\Quorin\\Refused", nullptr, "x"},
                   {"Software\\Quorin\\Refused", "Text", nullptr}};
    for (const auto& r : refused) {
        // Reset before each call, or the error left by the previous refusal would satisfy the next
        // check.
        vx::SetLastError(0);
        vx::WriteRegistryString(vx::HKEY_CURRENT_USER, r.subKey, r.name, r.text);
        EXPECT_EQ(vx::GetLastError(), static_cast<std::uint32_t>(E_INVALIDARG));
        vx::SetLastError(0);
        vx::WriteRegistryValue(vx::HKEY_CURRENT_USER, r.subKey, r.name, r.text, vx::REG_DWORD);
        EXPECT_EQ(vx::GetLastError(), static_cast<std::uint32_t>(E_INVALIDARG));
    }
    EXPECT_EQ(dump(), written);
    // The arguments must be checked before the key is created, or a refused call would leave an
    // empty key behind.
    EXPECT_FALSE(vx::RegKeyExists(vx::HKEY_CURRENT_USER, "Software\\Quorin\\Refused"));
}
