// The remote-setup dialog in the real program, with the stand-in of the
// configuration library (and without it) and simulated recorders: what the
// library is handed, the recorder list, restart and system-log requests
// that the library sends through the message bus, the recorder's schedule
// policy, and the start of the setup tool for a web-CGI recorder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/dorvik_api.h"
#include "controls/language_text.h"
#include "link/vx_net_server.h"
#include "platform/clock.h"
#include "platform/winmsg.h"
#include "shell/msg_dlg.h"
#include "site/dvr_setup_dlg.h"
#include "site/site_tree_ctrl.h"
#include "site/vx_item_dvr.h"
#include "tests/shell/live_road_support.h"
#include "tests/site/python_run.h"

namespace fs = std::filesystem;
using maintest::WaitFor;

struct VXNetServerTestAccess {
    static void Describe(VXNetServer& s, int cameras, int model) {
        s.cameraCount_ = cameras;
        s.modelCode_ = model;
    }
};

namespace {

constexpr int kConfigButton = 1143;

// The stand-in library of a kind ("full", "noload") in the program folder;
// none for an empty kind.
// Built with VX_REAL_DORVIK, the suites that read no call log run with the
// real library in place of the full stand-in.
void UseLibrary(const std::string& kind) {
    std::error_code ec;
    fs::remove(vxtest::sandbox().programDir + "/libDorvik.so", ec);
#ifdef VX_REAL_DORVIK
    if (kind == "full") {
        fs::create_symlink(VX_REAL_DORVIK, vxtest::sandbox().programDir + "/libDorvik.so");
        return;
    }
#endif
    if (!kind.empty())
        fs::create_symlink(std::string(VX_STANDIN_DIR) + "/" + kind + "/libDorvik.so",
                           vxtest::sandbox().programDir + "/libDorvik.so");
}

// The stand-in library's calls so far, one line each.
std::vector<std::string> Calls() {
    std::ifstream in(vxtest::sandbox().programDir + "/dorvik.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<std::string> CallsNamed(const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& c : Calls())
        if (c.rfind(name, 0) == 0)
            out.push_back(c);
    return out;
}

// A list as the stand-in writes it: its length, count and entries.
std::string ListText(const std::vector<std::string>& entries) {
    std::string t = std::to_string(sizeof(ChoiceList)) + ":" + std::to_string(entries.size());
    for (const std::string& e : entries)
        t += "|" + e;
    return t;
}

std::string LoadConfigLine(const std::string& path, int disks, const std::vector<std::string> lists[5], int model) {
    return "LoadConfig path=" + path + " aux=104 disk=208 disks=" + std::to_string(disks) + " ddns=" +
           ListText(lists[0]) + " languages=" + ListText(lists[1]) + " zones=" + ListText(lists[2]) +
           " ptz=" + ListText(lists[3]) + " keyboards=" + ListText(lists[4]) + " r1=0 r2=0 model=" +
           std::to_string(model);
}

// configparser's values of a file: "section/key" -> value.
std::map<std::string, std::string> IniValues(const std::string& file) { return sitetest::configparserValues(file); }

void PostFromLibrary(int wParam) {
    vx::PostMessage(vx::FindWindow(CMainDlg::kTitle), DORVIK_MESSAGE, vx::WPARAM(wParam), 0);
}

void SaveShot(QWidget& w, const std::string& name) {
    const std::string path = vxtest::outputPath(name);
    w.grab().save(QString::fromStdString(path));
    ::testing::Test::RecordProperty("screenshot", path);
}

} // namespace

// Start-up creates the container once; the Config button hands the library
// Default.ini with its zeroed sections, the built-in lists and the file's
// model, and shows the container; pressed again while shown it changes
// nothing. The library's log request with the default setup empties the
// five log files and opens the viewer after the log timer; its restart
// request does nothing.
TEST(RemoteSetup, ConfigButtonHandsTheDefaultSetupToTheLibrary) {
    livetest::LinkLiveProgramFiles();
    UseLibrary("full");
    vxtest::writeFile("prog/Default.ini", "[SYSINFO]\nModel=5\n");
    for (int k = 0; k < 5; ++k)
        vxtest::writeFile("prog/zemalog" + std::to_string(k) + ".log", "old");
    vxtest::DialogRecorder dialogs;
    std::vector<std::string> atStart, afterConfig, afterSecond, logCalls;
    std::string folder;
    bool shown = false, logsGone = false, timerArmed = false;
    livetest::RunProgram(dialogs, {}, [&](CMainDlg& m) {
        folder = m.GetInstallDir();
        atStart = Calls();
        QTest::mouseClick(m.Button(kConfigButton), Qt::LeftButton);
        CDVRSetupDlg* d = m.GetSetupDlg();
        shown = d->isVisible() && d->GetShowState() == 5;
        afterConfig = Calls();
        QTest::mouseClick(m.Button(kConfigButton), Qt::LeftButton);
        afterSecond = Calls();
        WaitFor([&] { return d->findChild<QWidget*>(QStringLiteral("DorvikContainer")) != nullptr; }, 1000);
        SaveShot(*d, "remote-setup-dialog.png");

        PostFromLibrary(DORVIK_WPARAM_RESTART);
        PostFromLibrary(DORVIK_WPARAM_SYSTEM_LOG);
        WaitFor([&] { return d->TimerRunning(CDVRSetupDlg::kTimerLog); });
        timerArmed = CallsNamed("LoadSystemLog").empty();
        logsGone = true;
        for (int k = 0; k < 5; ++k)
            logsGone = logsGone && !fs::exists(folder + "zemalog" + std::to_string(k) + ".log");
        WaitFor([&] { return !CallsNamed("LoadSystemLog").empty(); });
        logCalls = CallsNamed("LoadSystemLog");
    });
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(atStart, (std::vector<std::string>{"CreateConfigDlg parent=1180 pos=0,0 folder=" + folder}));
    std::vector<std::string> lists[5];
    for (int l = 0; l < 5; ++l)
        lists[l] = CDVRSetupDlg::BuiltInList(l + 1);
    EXPECT_EQ(lists[2].size(), 67u);
    EXPECT_EQ(lists[2].front(), "GMT-12:00 International Date Line West");
    EXPECT_EQ(lists[2].back(), "GMT+13:00 Nuku'alofa");
    const std::vector<std::size_t> sizes = {6, 13, 67, 27, 10};
    for (int l = 0; l < 5; ++l)
        EXPECT_EQ(lists[l].size(), sizes[std::size_t(l)]);
    ASSERT_EQ(afterConfig.size(), 3u);
    EXPECT_EQ(afterConfig[1], LoadConfigLine(folder + "Default.ini", 0, lists, 5));
    EXPECT_EQ(afterConfig[2], "ShowConfigDlg 5");
    EXPECT_TRUE(shown);
    EXPECT_EQ(afterSecond, afterConfig) << "a shown dialog is only shown";
    auto ini = IniValues(folder + "Default.ini");
    EXPECT_EQ(ini["SYSINFO/Model"], "5");
    for (const char* key : {"AUDIOINFO/AudioOnOff0", "AUDIOINFO/AudioOnOff15", "RECINFO/Res15", "RECINFO/TimeFPS0",
                            "RECINFO/TimeQual7", "RECINFO/EventFPS3", "RECINFO/EventQual15", "RECINFO/ResIndex",
                            "OVERWRITEINFO/OnOff", "DATETIMEINFO/DATE", "DATETIMEINFO/TIME"})
        EXPECT_EQ(ini[key], "0") << key;
    EXPECT_TRUE(timerArmed) << "the viewer waits for the log timer";
    EXPECT_TRUE(logsGone);
    EXPECT_EQ(logCalls, (std::vector<std::string>{"LoadSystemLog 1"}));
    EXPECT_FALSE(dialogs.shown(QStringLiteral("Do you want to restart the DVR?")));
    EXPECT_TRUE(dialogs.boxes().empty());
}

// A library without an export, or none at all: each step names the export
// it missed, the dialog stays usable and nothing crashes.
struct MissingExports {
    std::string library;
    std::vector<std::string> missing;
    bool shows;
};

void PrintTo(const MissingExports& r, std::ostream* os) { *os << (r.library.empty() ? "no library" : r.library); }

class RemoteSetupLibrary : public ::testing::TestWithParam<MissingExports> {};

TEST_P(RemoteSetupLibrary, MissingExportsAreNamedAndSkipped) {
    const MissingExports& r = GetParam();
    livetest::LinkLiveProgramFiles();
    UseLibrary(r.library);
    vxtest::DialogRecorder dialogs;
    bool hidden = false, shownAgain = false;
    livetest::RunProgram(dialogs, {}, [&](CMainDlg& m) {
        QTest::mouseClick(m.Button(kConfigButton), Qt::LeftButton);
        CDVRSetupDlg* d = m.GetSetupDlg();
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("2")), Qt::LeftButton);
        hidden = !d->isVisible() && d->GetShowState() == 0;
        QTest::mouseClick(m.Button(kConfigButton), Qt::LeftButton);
        shownAgain = d->isVisible();
        d->ScheduleSystemLog();
        WaitFor([&] { return !d->TimerRunning(CDVRSetupDlg::kTimerLog); });
    });
    std::set<QString> named;
    for (const auto& b : dialogs.boxes()) {
        EXPECT_EQ(b.caption, QStringLiteral("error"));
        named.insert(b.text);
    }
    std::set<QString> expected;
    for (const std::string& e : r.missing)
        expected.insert(QStringLiteral("Can not found function. '%1'").arg(QString::fromStdString(e)));
    EXPECT_EQ(named, expected);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(shownAgain);
    EXPECT_EQ(CallsNamed("ShowConfigDlg 5").size(), r.shows ? 2u : 0u) << "once for each opening";
}

INSTANTIATE_TEST_SUITE_P(Libraries, RemoteSetupLibrary,
                         ::testing::Values(MissingExports{"noload", {"LoadConfig"}, true},
                                           MissingExports{"", {"CreateConfigDlg", "LoadConfig", "ShowConfigDlg",
                                                               "LoadSystemLog"}, false}),
                         [](const ::testing::TestParamInfo<MissingExports>& i) {
                             return i.param.library.empty() ? std::string("none") : i.param.library;
                         });

// Three recorders: two with setup rights ("Shop", "Shop2", one the start of
// the other's name) are listed, one without them is not. With the default
// setup selected a restart request sends nothing; choosing "Shop" starts
// its download under the wait box, and a restart request answered OK sends
// command 26 with code 1 to it alone. The recorder's own clock (a leap day,
// a Thursday) picks the schedule policy, a listed holiday policy class 7.
TEST(RemoteSetup, RecorderListRestartAndTheRecordersPolicy) {
    livetest::LinkLiveProgramFiles();
    UseLibrary("full");
    auto config = [](int rights) {
        return "[recorder]\nname = Sim\naddress = 127.0.0.1\nport = 0\nchannels = 4\nid = admin\npassword = 1234\n"
               "rights = " + std::to_string(rights) + "\nclock = 2024-02-29 13:05:00\n";
    };
    vxtest::DvrSim shop(config(7)), shop2(config(5)), guard(config(3));
    ASSERT_TRUE(shop.port() && shop2.port() && guard.port());
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site", {{"Shop", shop.port(), 4},
                                                                        {"Shop2", shop2.port(), 4},
                                                                        {"Guard", guard.port(), 4}}));
    vxtest::DialogRecorder dialogs;
    QStringList entries;
    bool waitBoxUp = false;
    std::map<std::string, std::string> weekday, holiday;
    std::string folder;
    std::vector<std::string> loads;
    int defaultRestarts = -1;
    livetest::RunProgram(dialogs, {}, [&](CMainDlg& m) {
        folder = m.GetInstallDir();
        for (const char* name : {"Shop", "Shop2", "Guard"}) {
            auto* item = static_cast<VXItemDVR*>(m.GetTreeRoot()->FindByName(name, true));
            ASSERT_NE(item, nullptr) << name;
            livetest::RunTreeCommand(m, item, sitetree::kCmdConnect);
            ASSERT_TRUE(WaitFor([&] { return item->GetNetServer().GetLoginResult() > 0; })) << name;
        }
        QTest::mouseClick(m.Button(kConfigButton), Qt::LeftButton);
        CDVRSetupDlg* d = m.GetSetupDlg();
        QComboBox* list = d->RecorderList();
        QTest::mouseClick(list, Qt::LeftButton);   // drops down: the list fills
        list->hidePopup();
        for (int i = 0; i < list->count(); ++i)
            entries << list->itemText(i);

        PostFromLibrary(DORVIK_WPARAM_RESTART);
        QTest::qWait(300);
        defaultRestarts = int(dialogs.boxes().size());

        const int at = list->findText(QStringLiteral("Shop"));
        ASSERT_GE(at, 0);
        list->setCurrentIndex(at);
        emit list->activated(at);
        waitBoxUp = m.GetWaitBox()->isVisible() && !m.isEnabled();
        ASSERT_TRUE(WaitFor([&] { return !shop.fromClient(71).empty(); }));

        // The end of the download hands the library the recorder's file.
        std::uint8_t disk[DORVIK_DISK_BLOCK_SIZE] = {};
        disk[DORVIK_DISK_COUNT_BYTE] = 2;
        d->SetDiskBlock(disk, sizeof disk);
        std::string ini = "[SYSINFO]\nModel=7\n[GENERAL]\noverWriteMode=1\n[AUDIORECORD]\nrecord0=1\nrecord15=1\n"
                          "[CAMERASETUP]\ncameraResol0=2\ncameraResol3=1\n[RECORDPOLICY]\n";
        for (int day = 0; day <= 7; ++day)
            for (int hour = 0; hour < 24; ++hour)
                ini += "custom" + std::to_string(day) + "_" + std::to_string(hour) + "=" +
                       std::to_string(day == 4 && hour == 13 ? 2 : day == 7 && hour == 13 ? 1 : 9) + "\n";
        ini += "[RECORD_SCHEDULE]\n";
        for (const char* p : {"day", "night", "weekend"})
            for (int n = 0; n < 16; ++n)
                ini += std::string(p) + "Fps" + std::to_string(n) + "=" + std::to_string(p[0] * 100 + n) + "\n" +
                       p + "Quality" + std::to_string(n) + "=" + std::to_string(p[0] * 100 + 20 + n) + "\n" +
                       p + "EventFps" + std::to_string(n) + "=" + std::to_string(p[0] * 100 + 40 + n) + "\n" +
                       p + "EventQuality" + std::to_string(n) + "=" + std::to_string(p[0] * 100 + 60 + n) + "\n";
        std::ofstream(folder + "DOWNLOAD.ini") << ini;
        d->LoadConfigFile(folder + "DOWNLOAD.ini");
        weekday = IniValues(folder + "DOWNLOAD.ini");
        std::ofstream(folder + "DOWNLOAD.ini") << ini << "[HOLIDAYS]\nholidayNum=2\nholidays0=1225\nholidays1=229\n";
        d->LoadConfigFile(folder + "DOWNLOAD.ini");
        holiday = IniValues(folder + "DOWNLOAD.ini");
        loads = CallsNamed("LoadConfig path=" + folder + "DOWNLOAD.ini");

        dialogs.answerNext(vx::IDOK);
        PostFromLibrary(DORVIK_WPARAM_RESTART);
        ASSERT_TRUE(WaitFor([&] { return !shop.fromClient(26).empty(); }));
        QTest::mouseClick(m.GetWaitBox()->CancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Default Setup"), QStringLiteral("Shop"), QStringLiteral("Shop2")}));
    EXPECT_EQ(defaultRestarts, 0) << "no question, nothing sent with the default setup";
    EXPECT_TRUE(waitBoxUp);
    const auto setup = shop.fromClient(71);
    ASSERT_EQ(setup.size(), 1u);
    ASSERT_GT(setup[0].bytes.size(), 8u);
    EXPECT_EQ(setup[0].bytes[8], 0) << "the download's 71 carries 0";
    const auto restart = shop.fromClient(26);
    ASSERT_EQ(restart.size(), 1u);
    ASSERT_EQ(restart[0].bytes.size(), 16u);
    EXPECT_EQ(restart[0].bytes[12], 1);
    EXPECT_EQ(restart[0].bytes[13], 0) << "no value";
    EXPECT_TRUE(shop2.fromClient(26).empty());
    EXPECT_TRUE(guard.fromClient(26).empty());
    EXPECT_TRUE(dialogs.shown(QStringLiteral("Do you want to restart the DVR?"), QStringLiteral("Restart")));

    // 29 February 2024 is a Thursday (4): weekend schedule by custom4_13 = 2.
    EXPECT_EQ(weekday["RECINFO/ResIndex"], "2");
    EXPECT_EQ(weekday["RECINFO/TimeFPS0"], std::to_string('w' * 100 + 0));
    EXPECT_EQ(weekday["RECINFO/TimeQual5"], std::to_string('w' * 100 + 25));
    EXPECT_EQ(weekday["RECINFO/EventFPS15"], std::to_string('w' * 100 + 55));
    EXPECT_EQ(weekday["RECINFO/EventQual1"], std::to_string('w' * 100 + 61));
    EXPECT_EQ(weekday["AUDIOINFO/AudioOnOff0"], "1");
    EXPECT_EQ(weekday["AUDIOINFO/AudioOnOff1"], "0");
    EXPECT_EQ(weekday["RECINFO/Res0"], "2");
    EXPECT_EQ(weekday["RECINFO/Res3"], "1");
    EXPECT_EQ(weekday["OVERWRITEINFO/OnOff"], "1");
    EXPECT_EQ(weekday.count("DATETIMEINFO/DATE"), 0u) << "not written for a recorder";
    // "0229" among the holidays: class 7, custom7_13 = 1, the night schedule.
    EXPECT_EQ(holiday["RECINFO/ResIndex"], "1");
    EXPECT_EQ(holiday["RECINFO/TimeFPS0"], std::to_string('n' * 100 + 0));
    ASSERT_EQ(loads.size(), 2u);
    const std::vector<std::string> none[5];
    EXPECT_EQ(loads[0], LoadConfigLine(folder + "DOWNLOAD.ini", 2, none, 7)) << "the recorder sent no lists";
}

// The recorder's weekday rule against Python for every day from 1900 to 2100.
TEST(RemoteSetup, WeekdayRuleMatchesTheCalendar) {
    FILE* p = popen("python3 -c \"import datetime\n"
                    "d = datetime.date(1900, 1, 1)\n"
                    "while d.year <= 2100:\n"
                    "    print(d.year, d.month, d.day, (d.weekday() + 1) % 7)\n"
                    "    d += datetime.timedelta(days=1)\"",
                    "r");
    ASSERT_NE(p, nullptr);
    int y, mo, day, w, days = 0, wrong = 0;
    while (std::fscanf(p, "%d %d %d %d", &y, &mo, &day, &w) == 4) {
        ++days;
        if (CDVRSetupDlg::DayOfWeek(y, mo, day) != w && ++wrong < 5)
            ADD_FAILURE() << y << "-" << mo << "-" << day << ": " << CDVRSetupDlg::DayOfWeek(y, mo, day) << " not " << w;
    }
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(days, 73414);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(CDVRSetupDlg::DayOfWeek(2024, 1, 1), 1);
}

// A web-CGI recorder's setup tool gets the eight fields with "*" for the
// password, which comes in its environment only; a missing tool, or a
// password the tool's field cannot hold, gives "Loading Fail".
TEST(RemoteSetup, SetupToolStartsWithThePasswordInItsEnvironment) {
    struct Row {
        bool tool;
        std::string password;
        bool started;
    };
    const Row rows[] = {{true, "pw 12", true}, {false, "1234", false}, {true, "123456789", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.password + (r.tool ? " with the tool" : " without the tool"));
        const std::string prog = vxtest::sandbox().programDir;
        fs::remove(prog + "/Falbrek_H264");
        fs::remove(prog + "/falbrek_args.txt");
        if (r.tool)
            fs::create_symlink(std::string(VX_STANDIN_DIR) + "/tool/Falbrek_H264", prog + "/Falbrek_H264");
        vxtest::DialogRecorder dialogs;
        CDVRSetupDlg dlg;
        dlg.Create(prog + "/", nullptr, nullptr);
        dialogs.requests();
        VXNetServer server;
        DvrConnectInfo& info = server.GetDvrInfo();
        info.SetAddress("127.0.0.1");
        info.port = 80;
        info.SetPassword(r.password);
        info.modelType = 1;
        VXNetServerTestAccess::Describe(server, 16, 19);
        const std::size_t before = dialogs.boxes().size();
        const bool started = dlg.StartSetupTool(server);
        EXPECT_EQ(started, r.started);
        if (!r.started) {
            ASSERT_EQ(dialogs.boxes().size(), before + 1);
            EXPECT_EQ(dialogs.boxes().back().text, QStringLiteral("Loading Fail"));
            EXPECT_FALSE(fs::exists(prog + "/falbrek_args.txt"));
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return fs::exists(prog + "/falbrek_args.txt"); }));
        std::ifstream in(prog + "/falbrek_args.txt");
        std::vector<std::string> args;
        std::string env, cmdline;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("arg ", 0) == 0)
                args.push_back(line.substr(4));
            else if (line.rfind("env ", 0) == 0)
                env = line.substr(4);
            else if (line.rfind("cmdline ", 0) == 0)
                cmdline = line.substr(8);
        }
        EXPECT_EQ(args, (std::vector<std::string>{"-16", "-NTSC", "-127.0.0.1", "-80", "-*", "-1033", "-1", "-19"}));
        EXPECT_EQ(env, r.password);
        EXPECT_EQ(cmdline.find(r.password), std::string::npos) << cmdline;
        EXPECT_EQ(dialogs.boxes().size(), before);
    }
}

// The library's log request with a recorder chosen: the recorder serves
// only "zemalog" (40,000 bytes, two chunks) and has none of the older ones;
// zemalog0.log is what it served, zemalog1.log to zemalog4.log stay as they
// were, and the viewer opens once, after the log timer.
TEST(RemoteSetup, SystemLogComesFromTheRecorder) {
    livetest::LinkLiveProgramFiles();
    UseLibrary("full");
    std::string served;
    for (int i = 0; served.size() < 40000; ++i)
        served += "line " + std::to_string(i) + " of the recorder's log\n";
    served.resize(40000);
    const std::string servedPath = vxtest::writeFile("served/zemalog", served);
    vxtest::DvrSim shop("[recorder]\nname = Shop\naddress = 127.0.0.1\nport = 0\nchannels = 4\nid = admin\n"
                        "password = 1234\nrights = 7\n[files]\nzemalog = " + servedPath + "\n");
    ASSERT_NE(shop.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site", {{"Shop", shop.port(), 4}}));
    for (int k = 1; k < 5; ++k)
        vxtest::writeFile("prog/zemalog" + std::to_string(k) + ".log", "old " + std::to_string(k));
    vxtest::DialogRecorder dialogs;
    std::string folder;
    bool waited = false, boxClosed = false;
    std::vector<std::string> viewer;
    livetest::RunProgram(dialogs, {}, [&](CMainDlg& m) {
        folder = m.GetInstallDir();
        auto* item = static_cast<VXItemDVR*>(m.GetTreeRoot()->FindByName("Shop", true));
        ASSERT_NE(item, nullptr);
        livetest::RunTreeCommand(m, item, sitetree::kCmdConnect);
        ASSERT_TRUE(WaitFor([&] { return item->GetNetServer().GetLoginResult() > 0; }));
        QTest::mouseClick(m.Button(kConfigButton), Qt::LeftButton);
        CDVRSetupDlg* d = m.GetSetupDlg();
        QComboBox* list = d->RecorderList();
        QTest::mouseClick(list, Qt::LeftButton);
        list->hidePopup();
        const int at = list->findText(QStringLiteral("Shop"));
        ASSERT_GE(at, 0);
        list->setCurrentIndex(at);
        emit list->activated(at);
        // The recorder has no configuration file: that download ends.
        WaitFor([&] { return !m.GetWaitBox()->isVisible(); });

        PostFromLibrary(DORVIK_WPARAM_SYSTEM_LOG);
        waited = WaitFor([&] { return m.GetWaitBox()->isVisible(); });
        boxClosed = WaitFor([&] { return !m.GetWaitBox()->isVisible(); });
        WaitFor([&] { return !CallsNamed("LoadSystemLog").empty(); });
        QTest::qWait(700);
        viewer = CallsNamed("LoadSystemLog");
    });
    EXPECT_TRUE(waited);
    EXPECT_TRUE(boxClosed);
    EXPECT_EQ(vxtest::readFile(folder + "zemalog0.log"), served);
    for (int k = 1; k < 5; ++k)
        EXPECT_EQ(vxtest::readFile(folder + "zemalog" + std::to_string(k) + ".log"), "old " + std::to_string(k));
    EXPECT_EQ(viewer, (std::vector<std::string>{"LoadSystemLog 1"}));
    const std::string log = shop.log();
    EXPECT_NE(log.find("event chunk 1111 0 32768"), std::string::npos);
    EXPECT_NE(log.find("event chunk 1111 32768 7232"), std::string::npos);
    for (const char* name : {"zemalog.1", "zemalog.2", "zemalog.3", "zemalog.4"})
        EXPECT_NE(log.find(std::string("event file request ") + std::to_string(1111 + (name[8] - '0')) + " " + name),
                  std::string::npos) << name;
    EXPECT_NE(log.find("event file done 1111"), std::string::npos);
}

// ---- the configuration's transfer to and from the recorder ------------------

namespace {

constexpr int kApplyButton = CDVRSetupDlg::kApplyButton;

// A model-19 recorder "Shop" (model id 0x1E) that reports its product date,
// MAC address, CPU type and audio inputs, four camera types and five lists.
std::string TransferSim(const std::string& setupLines, const std::string& files) {
    return "[recorder]\nname = Shop\naddress = 127.0.0.1\nport = 0\nchannels = 4\nid = admin\npassword = 1234\n"
           "rights = 7\nmodel = 0x1E\nfirmware = 3.12\n"
           "[login]\nproduct_date = 2024-03-05\nmac = 00 1A FF 05 0B C0\nflags46 = 1\naudio_count = 2\n"
           "channel_types = 4,5,6,7\n"
           "[setup]\ndisk_count = 2\nlist1 = NONE,members.dyndns.org\nlist2 = ENGLISH\nlist3 = GMT+01:00 Paris\n"
           "list4 = NONE,PELCO-D,PELCO-P\nlist5 = NONE\n" + setupLines + "[files]\n" + files;
}

const std::vector<std::string> kSimLists[5] = {
    {"NONE", "members.dyndns.org"}, {"ENGLISH"}, {"GMT+01:00 Paris"}, {"NONE", "PELCO-D", "PELCO-P"}, {"NONE"}};

// A configuration file of exactly size bytes that configparser reads.
std::string ServedConfig(std::size_t size) {
    std::string s = "[GENERAL]\noverWriteMode=1\n[NETWORK]\n";
    for (int i = 0; s.size() + 40 < size; ++i)
        s += "entry" + std::to_string(i) + "=value " + std::to_string(i * 7) + "\n";
    s += "pad=";
    s += std::string(size - s.size() - 1, 'p');
    s += "\n";
    return s;
}

std::string Sha256(const std::string& path) {
    FILE* p = popen(("sha256sum '" + path + "'").c_str(), "r");
    if (!p)
        return {};
    char line[200] = {};
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    return read ? std::string(line).substr(0, 64) : std::string();
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b.size() < at + 4 ? 0 : std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 |
                                       std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24;
}

// Connects "Shop", opens the Config window and picks the recorder, which
// starts its download under the wait box; returns once the box closed.
bool PickRecorder(CMainDlg& m, int waitMs = 15000) {
    auto* item = static_cast<VXItemDVR*>(m.GetTreeRoot()->FindByName("Shop", true));
    if (!item)
        return false;
    livetest::RunTreeCommand(m, item, sitetree::kCmdConnect);
    if (!WaitFor([&] { return item->GetNetServer().GetLoginResult() > 0; }))
        return false;
    QTest::mouseClick(m.Button(kConfigButton), Qt::LeftButton);
    QComboBox* list = m.GetSetupDlg()->RecorderList();
    QTest::mouseClick(list, Qt::LeftButton);
    list->hidePopup();
    const int at = list->findText(QStringLiteral("Shop"));
    if (at < 0)
        return false;
    list->setCurrentIndex(at);
    emit list->activated(at);
    if (!m.GetWaitBox()->isVisible())
        return false;
    return WaitFor([&] { return !m.GetWaitBox()->isVisible(); }, waitMs);
}

std::vector<std::string> ChunkLines(const std::string& log, int code) {
    std::vector<std::string> out;
    std::istringstream in(log);
    const std::string head = "event chunk " + std::to_string(code) + " ";
    for (std::string line; std::getline(in, line);)
        if (const auto at = line.find(head); at != std::string::npos)
            out.push_back(line.substr(at + 12));
    return out;
}

struct DownloadCase {
    std::size_t size;
    std::vector<std::string> chunks;   // "<code> <offset> <length>" the client asks for
};

void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.size << " bytes"; }

class RemoteSetupDownload : public ::testing::TestWithParam<DownloadCase> {};

} // namespace

// Picking a recorder in the Config window brings its configuration: the
// client asks chunk after chunk, DOWNLOAD.ini is the served bytes followed by
// the recorder's values, the library gets it with the recorder's five lists
// and disk block, and DownTemp.ini keeps the bytes as they came.
TEST_P(RemoteSetupDownload, ConfigurationComesWithTheRecordersValues) {
    const DownloadCase& c = GetParam();
    livetest::LinkLiveProgramFiles();
    UseLibrary("full");
    const std::string served = ServedConfig(c.size);
    ASSERT_EQ(served.size(), c.size);
    const std::string servedPath = vxtest::writeFile("served/setup.ini", served);
    vxtest::DvrSim shop(TransferSim("", "conf/setup.ini = " + servedPath + "\n"));
    ASSERT_NE(shop.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site", {{"Shop", shop.port(), 4}}));
    vxtest::DialogRecorder dialogs;
    std::string folder;
    bool closed = false;
    QString closing;
    livetest::RunProgram(dialogs, {}, [&](CMainDlg& m) {
        folder = m.GetInstallDir();
        closed = PickRecorder(m);
        closing = m.GetWaitBox()->ClosingText();
    });
    ASSERT_TRUE(closed);
    EXPECT_NE(closing, QStringLiteral("Remote Setup Fail"));
    EXPECT_EQ(ChunkLines(shop.log(), 81), c.chunks);
    const std::string download = vxtest::readFile(folder + "DOWNLOAD.ini");
    ASSERT_GT(download.size(), served.size());
    EXPECT_EQ(download.substr(0, served.size()), served) << "the additions follow the served bytes";
    EXPECT_EQ(Sha256(folder + "DownTemp.ini"), Sha256(servedPath));
    auto ini = IniValues(folder + "DOWNLOAD.ini");
    EXPECT_EQ(ini["GENERAL/overWriteMode"], "1");
    EXPECT_EQ(ini["SYSINFO/productdate"], "2024-03-05");
    EXPECT_EQ(ini["SYSINFO/maxAudio"], "2");
    EXPECT_EQ(ini["SYSINFO/macAddress"], "00:1A:FF:05:0B:C0");
    EXPECT_EQ(ini["SYSINFO/Model"], "7");
    EXPECT_EQ(ini["SYSINFO/CPUTYPE"], "1");
    const char* types[16] = {"1", "2", "3", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"};
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(ini["CAMARAGRID/cameraType" + std::to_string(n)], types[n]) << n;
        EXPECT_EQ(ini["CAMERA_IMG/ImagePath" + std::to_string(n)],
                  folder + "BACKUP\\Config\\Shop\\cam" + std::to_string(n) + ".bmp") << n;
    }
    EXPECT_EQ(CallsNamed("LoadConfig path=" + folder + "DOWNLOAD.ini"),
              std::vector<std::string>{LoadConfigLine(folder + "DOWNLOAD.ini", 2, kSimLists, 7)});
    EXPECT_NE(shop.log().find("event file done 81"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RemoteSetupDownload,
                         ::testing::Values(DownloadCase{32769, {"81 0 32768", "81 32768 1"}},
                                           DownloadCase{32768, {"81 0 32768"}}),
                         [](const ::testing::TestParamInfo<DownloadCase>& i) {
                             return "Bytes" + std::to_string(i.param.size);
                         });

// The checksum of the upload: the table form of 0x1021 over the bytes in the
// order they go out, one chunk after another.
TEST(RemoteSetup, UploadChecksumFoldsChunkAfterChunk) {
    struct Row {
        std::vector<std::string> chunks;
        std::uint16_t crc;
    };
    const Row rows[] = {
        {{"abc"}, 0x1EE4}, {{"a", "bc"}, 0x1EE4}, {{"ab", "", "c"}, 0x1EE4}, {{""}, 0}, {{"\x01"}, 0x0001},
    };
    for (const Row& r : rows) {
        std::uint16_t crc = 0;
        std::string all;
        for (const std::string& c : r.chunks) {
            crc = CDVRSetupDlg::UpdateChecksum(reinterpret_cast<const std::uint8_t*>(c.data()), c.size(), crc);
            all += c;
        }
        EXPECT_EQ(crc, r.crc) << all;
    }
}

namespace {

struct ApplyCase {
    const char* name;
    int result;      // byte of reply 27
    bool reboot;     // the Reboot box
    const char* closing;
};

void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }

class RemoteSetupApply : public ::testing::TestWithParam<ApplyCase> {};

} // namespace

// Apply sends the edited configuration: the recorder asks for the rest of
// the file from 40,000 on, gets exactly those bytes and the checksum of what
// it got, and the apply (command 26, code 3, the Reboot box) ends with its
// answer, or with the drop of a recorder that reboots.
TEST_P(RemoteSetupApply, EditedConfigurationGoesToTheRecorder) {
    const ApplyCase& c = GetParam();
    livetest::LinkLiveProgramFiles();
    UseLibrary("full");
    const std::string servedPath = vxtest::writeFile("served/setup.ini", ServedConfig(2000));
    const std::string received = vxtest::sandbox().root + "/received.ini";
    vxtest::DvrSim shop(TransferSim("upload_requests = 40000:0\nupload_path = " + received + "\napply_result = " +
                                        std::to_string(c.result) + "\n",
                                    "conf/setup.ini = " + servedPath + "\n"));
    ASSERT_NE(shop.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site", {{"Shop", shop.port(), 4}}));
    // What the library saves: 50,000 bytes of the edited configuration.
    std::string edited = "[GENERAL]\n";
    for (int i = 0; edited.size() < 50000; ++i)
        edited += "k" + std::to_string(i) + "=" + std::to_string(i * 31 % 977) + "\n";
    edited.resize(50000);
    vxtest::DialogRecorder dialogs;
    bool picked = false, closed = false, applyTimerRan = false;
    QString closing;
    livetest::RunProgram(dialogs, {}, [&](CMainDlg& m) {
        picked = PickRecorder(m);
        if (!picked)
            return;
        CDVRSetupDlg* d = m.GetSetupDlg();
        std::ofstream(m.GetInstallDir() + "TEMP.ini", std::ios::binary) << edited;
        auto* reboot = d->findChild<QCheckBox*>(QString::number(CDVRSetupDlg::kRebootBox));
        ASSERT_NE(reboot, nullptr);
        if (c.reboot)
            QTest::mouseClick(reboot, Qt::LeftButton, {}, QPoint(5, reboot->height() / 2));
        ASSERT_EQ(reboot->isChecked(), c.reboot);
        QTest::mouseClick(d->findChild<QPushButton*>(QString::number(kApplyButton)), Qt::LeftButton);
        closed = WaitFor([&] {
            applyTimerRan = applyTimerRan || d->TimerRunning(CDVRSetupDlg::kTimerApply);
            return !m.GetWaitBox()->isVisible();
        }, 15000);
        closing = m.GetWaitBox()->ClosingText();
    });
    ASSERT_TRUE(picked);
    EXPECT_TRUE(closed);
    EXPECT_EQ(closing, QString::fromLatin1(c.closing));
    EXPECT_TRUE(applyTimerRan);
    std::vector<vxtest::SimPacket> offers;
    for (const auto& p : shop.fromClient(15))
        if (Le32(p.bytes, 16) != 0)
            offers.push_back(p);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(Le32(offers[0].bytes, 12), 81u);
    EXPECT_EQ(Le32(offers[0].bytes, 16), 50000u);
    EXPECT_EQ(vxtest::readFile(received), edited.substr(40000)) << "exactly bytes 40000 to 49999";
    // The checksum against Python's CRC: without appended bytes the table
    // form is the CRC of all but the last two bytes, XOR those two.
    const std::string sentPath = vxtest::writeFile("sent.bin", edited.substr(40000));
    FILE* py = popen(("python3 -c \"import binascii,sys; m=open(sys.argv[1],'rb').read(); "
                      "print(binascii.crc_hqx(m[:-2],0) ^ int.from_bytes(m[-2:],'big'))\" '" + sentPath + "'").c_str(),
                     "r");
    ASSERT_NE(py, nullptr);
    unsigned expected = 0;
    EXPECT_EQ(std::fscanf(py, "%u", &expected), 1);
    pclose(py);
    const auto announce = shop.fromClient(17);
    ASSERT_EQ(announce.size(), 1u);
    ASSERT_EQ(announce[0].bytes.size(), 22u);
    EXPECT_EQ(Le32(announce[0].bytes, 16), 50000u);
    EXPECT_EQ(unsigned(announce[0].bytes[20] | announce[0].bytes[21] << 8), expected);
    EXPECT_NE(shop.log().find("event upload checksum " + std::to_string(expected) + " " + std::to_string(expected) +
                              " match"),
              std::string::npos);
    const auto apply = shop.fromClient(26);
    ASSERT_EQ(apply.size(), 1u);
    ASSERT_EQ(apply[0].bytes.size(), 16u);
    EXPECT_EQ(apply[0].bytes[12], 3);
    EXPECT_EQ(apply[0].bytes[13], 1);
    EXPECT_EQ(apply[0].bytes[14], c.reboot ? 1 : 0);
    EXPECT_EQ(shop.log().find("event reboot") != std::string::npos, c.reboot);
}

INSTANTIATE_TEST_SUITE_P(Answers, RemoteSetupApply,
                         ::testing::Values(ApplyCase{"Accepted", 0, false, "Remote Setup Success"},
                                           ApplyCase{"Refused", 1, false, "Remote Setup Fail"},
                                           ApplyCase{"Rebooted", 0, true, "Remote Setup Success"}),
                         [](const ::testing::TestParamInfo<ApplyCase>& i) { return std::string(i.param.name); });

namespace {

struct HostileCase {
    const char* name;
    std::string setup;       // lines of the simulator's [setup] section
    std::size_t size;        // the served configuration
    bool fails;              // ends with "Remote Setup Fail" and no DOWNLOAD.ini
    double timeScale;        // 1, or faster for the silence
    bool blocked = false;    // a folder stands where DOWNLOAD.ini goes
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class RemoteSetupHostile : public ::testing::TestWithParam<HostileCase> {};

} // namespace

// A recorder that sends what no recorder should: chunks out of place or
// past the size, sizes that cannot be, or nothing at all ends the download
// with "Remote Setup Fail" and writes nothing, and so does a file that
// cannot be written; a short disk status and choice lists that overrun are
// cut and the download goes on.
TEST_P(RemoteSetupHostile, DownloadEndsOrGoesOnAsItShould) {
    const HostileCase& c = GetParam();
    if (c.timeScale != 1.0) {
        setenv("VX_TIME_SCALE", std::to_string(c.timeScale).c_str(), 1);
        vx::reloadTimeScaleForTests();
    }
    livetest::LinkLiveProgramFiles();
    UseLibrary("full");
    const std::string servedPath = vxtest::writeFile("served/setup.ini", ServedConfig(c.size));
    vxtest::DvrSim shop(TransferSim(c.setup, "conf/setup.ini = " + servedPath + "\n"));
    ASSERT_NE(shop.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site", {{"Shop", shop.port(), 4}}));
    if (c.blocked)
        fs::create_directories(vxtest::sandbox().programDir + "/DOWNLOAD.ini");
    vxtest::DialogRecorder dialogs;
    std::string folder;
    bool closed = false;
    QString closing;
    std::vector<std::string> lists[5];
    livetest::RunProgram(dialogs, {}, [&](CMainDlg& m) {
        folder = m.GetInstallDir();
        closed = PickRecorder(m, 20000);
        closing = m.GetWaitBox()->ClosingText();
        auto* item = static_cast<VXItemDVR*>(m.GetTreeRoot()->FindByName("Shop", true));
        for (int l = 0; l < 5 && item; ++l)
            lists[l] = item->GetNetServer().GetChoiceList(l + 1);
    });
    if (c.timeScale != 1.0) {
        unsetenv("VX_TIME_SCALE");
        vx::reloadTimeScaleForTests();
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(closing == QStringLiteral("Remote Setup Fail"), c.fails) << closing.toStdString();
    EXPECT_EQ(fs::is_regular_file(folder + "DOWNLOAD.ini"), !c.fails);
    EXPECT_EQ(fs::exists(folder + "DownTemp.ini"), !c.fails);
    const std::string name = c.name;
    if (name == "ShortDiskStatus") {
        // Byte 21 is within the 50 bytes, the rest of the block is zero.
        const auto loads = CallsNamed("LoadConfig path=" + folder + "DOWNLOAD.ini");
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_NE(loads[0].find(" disks=2 "), std::string::npos) << loads[0];
    } else if (name == "ListOf200") {
        ASSERT_EQ(lists[0].size(), 99u) << "99 entries a list";
        EXPECT_EQ(lists[0][0], "NONE");
        EXPECT_EQ(lists[4], kSimLists[4]) << "the lists after it come as well";
    } else if (name == "EntryPastThePacket") {
        EXPECT_EQ(lists[0], kSimLists[0]) << "the entries before the broken one";
        EXPECT_TRUE(lists[1].empty()) << "the file is asked for next";
        EXPECT_EQ(shop.fromClient(80).size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RemoteSetupHostile,
    ::testing::Values(HostileCase{"PastTheSize", "malformed = past\n", 1000, true, 1.0},
                      HostileCase{"OutOfOrder", "malformed = order\n", 1000, true, 1.0},
                      HostileCase{"Overlapping", "malformed = overlap\n", 40000, true, 1.0},
                      HostileCase{"SizeMinusOne", "malformed = size_neg\n", 1000, true, 1.0},
                      HostileCase{"SizeOf2GiB", "malformed = size_huge\n", 1000, true, 1.0},
                      HostileCase{"Silence", "malformed = silence\n", 1000, true, 0.02},
                      HostileCase{"ShortDiskStatus", "disk_length = 50\n", 1000, false, 1.0},
                      HostileCase{"ListOf200", "malformed = list_count\n", 1000, false, 1.0},
                      HostileCase{"EntryPastThePacket", "malformed = list_past\n", 1000, false, 1.0},
                      HostileCase{"DownloadCannotBeWritten", "", 1000, true, 1.0, true}),
    [](const ::testing::TestParamInfo<HostileCase>& i) { return std::string(i.param.name); });

// A recorder that refuses a chunk of the upload (reply 18 with a status)
// ends it: the wait box closes and nothing is announced.
TEST(RemoteSetup, RefusedUploadChunkClosesTheWaitBox) {
    livetest::LinkLiveProgramFiles();
    UseLibrary("full");
    const std::string servedPath = vxtest::writeFile("served/setup.ini", ServedConfig(2000));
    vxtest::DvrSim shop(TransferSim("malformed = chunk_status\n", "conf/setup.ini = " + servedPath + "\n"));
    ASSERT_NE(shop.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site", {{"Shop", shop.port(), 4}}));
    vxtest::DialogRecorder dialogs;
    bool picked = false, closed = false;
    QString closing;
    livetest::RunProgram(dialogs, {}, [&](CMainDlg& m) {
        picked = PickRecorder(m);
        if (!picked)
            return;
        CDVRSetupDlg* d = m.GetSetupDlg();
        QTest::mouseClick(d->findChild<QPushButton*>(QString::number(kApplyButton)), Qt::LeftButton);
        closed = WaitFor([&] { return !m.GetWaitBox()->isVisible(); });
        closing = m.GetWaitBox()->ClosingText();
        QTest::qWait(300);
    });
    ASSERT_TRUE(picked);
    EXPECT_TRUE(closed);
    EXPECT_NE(closing, QStringLiteral("Remote Setup Success"));
    EXPECT_TRUE(shop.fromClient(19).empty());
    EXPECT_TRUE(shop.fromClient(17).empty());
    EXPECT_TRUE(shop.fromClient(26).empty());
}
