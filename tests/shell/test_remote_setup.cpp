// The remote-setup dialog in the real program, with the stand-in of the
// configuration library (and without it) and simulated recorders: what the
// library is handed, the recorder list, restart and system-log requests
// that the library sends through the message bus, the recorder's schedule
// policy, and the start of the setup tool for a web-CGI recorder.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/dorvik_api.h"
#include "link/vx_net_server.h"
#include "platform/winmsg.h"
#include "shell/dvr_setup_dlg.h"
#include "shell/language_text.h"
#include "shell/msg_dlg.h"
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
void UseLibrary(const std::string& kind) {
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
std::map<std::string, std::string> IniValues(const std::string& file) {
    std::map<std::string, std::string> out;
    std::istringstream in(sitetest::configparserDump(file));
    for (std::string line; std::getline(in, line);) {
        const auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        if (t1 != std::string::npos && t2 != std::string::npos)
            out[line.substr(0, t1) + "/" + line.substr(t1 + 1, t2 - t1 - 1)] = line.substr(t2 + 1);
    }
    return out;
}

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
