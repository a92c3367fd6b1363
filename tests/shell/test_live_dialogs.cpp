// The small dialogs of the live client, opened from its real window against
// the simulator: the client setup (Setup button), the recorder information
// (the site tree's command), the logo dialog's upgrade launcher and the PTZ
// tour setup (the PTZ "Conf." button).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "controls/language_text.h"
#include "controls/shell_utils.h"
#include "controls/skin_button.h"
#include "link/vx_net_server.h"
#include "platform/process.h"
#include "platform/winmsg.h"
#include "shell/cameo_panel.h"
#include "shell/dvr_connect_dlg.h"
#include "shell/live_app.h"
#include "site/client_setup_dlg.h"
#include "site/dvr_info_dlg.h"
#include "site/dvr_list.h"
#include "site/ptz_setup_dlg.h"
#include "site/site_tree_ctrl.h"
#include "site/tree_item_dlgs.h"
#include "site/upgrade_launcher.h"
#include "site/vx_item_dvr.h"
#include "tests/shell/live_road_support.h"
#include "tests/site/python_run.h"

namespace fs = std::filesystem;
using maintest::WaitFor;

namespace {

// Drives four dialogs of the running client with real mouse clicks and compares what they show and
// store with the simulator, df and the ini files. Each test first writes its files into the
// sandbox and sets the handlers of a Client, then calls Run, whose body clicks in the main window.
// While a click is being handled, the handlers recognise the dialog by its object name, copy its
// contents into locals captured by reference, and press its buttons. Most expectations are checked
// after Run has returned, so a dialog that never opened shows up as a local still holding its
// start value.
constexpr int kSetupButton = 1141;
constexpr int kLogoButton = 1203;
constexpr int kPtzSetupButton = 1153;

// The whole program with the administrator logged in; dialogs that go
// through the modal hook are worked by step (by object name), the other
// requests (file and folder dialogs) by other.
struct Client {
    // Gets each dialog and returns its result code. The tests answer IDCANCEL for an object name
    // they do not expect, so a stray dialog is dismissed instead of being worked by mistake.
    std::function<int(QDialog&)> step;
    std::function<int(vx::dialogs::Request&)> other;
    vxtest::DialogRecorder dialogs;

    // Hands over step and other as they are at this call, so both must be set before it; one left
    // unset goes along as an empty function.
    void Run(const std::function<void(CMainDlg&)>& body) { livetest::RunProgram(dialogs, {}, body, step, other); }
};

// Controls carry their numeric id as object name, so id 1545 is looked up as "1545", at any depth
// below the dialog. The result is null when the id is missing or belongs to another widget class;
// callers that use it directly count on it being there.
template <class W>
W* Child(QDialog& d, int id) {
    return d.findChild<W*>(QString::number(id));
}

// The assertion leaves this function alone: a missing button is recorded as a failure, but the
// calling step goes on.
void Press(QDialog& d, int id) {
    auto* b = Child<QPushButton>(d, id);
    ASSERT_NE(b, nullptr) << id;
    QTest::mouseClick(b, Qt::LeftButton);
}

void SaveShot(QWidget& w, const std::string& name) {
    const std::string path = vxtest::outputPath(name);
    w.grab().save(QString::fromStdString(path));
    ::testing::Test::RecordProperty("screenshot", path);
}

// configparser's values of a file: "section/key" -> value.
std::map<std::string, std::string> IniValues(const std::string& file) {
    std::map<std::string, std::string> out;
    // The dump is read as one "section TAB key TAB value" per line.
    std::string dump = sitetest::configparserDump(file), line;
    std::size_t pos = 0;
    while (pos < dump.size()) {
        const std::size_t end = dump.find('\n', pos);
        // A last line without a newline is taken up to the end of the text, and pos then moves to
        // the size, which ends the loop.
        line = dump.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? dump.size() : end + 1;
        // For "Backup Setup", tab, "Disk Use", tab, "90" the tabs are at 12 and 21, so the key is
        // the 8 characters from 13 on. Without a first tab, t1 + 1 wraps round to 0 and the second
        // search fails as well, so the line is skipped.
        const auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        if (t1 != std::string::npos && t2 != std::string::npos)
            out[line.substr(0, t1) + "/" + line.substr(t1 + 1, t2 - t1 - 1)] = line.substr(t2 + 1);
    }
    return out;
}

// df -B1's size and used bytes of path.
bool DiskFree(const std::string& path, std::uint64_t* size, std::uint64_t* used) {
    // tail drops df's heading and leaves the line with the two numbers; the path is quoted because
    // it passes through the shell.
    FILE* p = popen(("df -B1 --output=size,used " + sitetest::quoted(path) + " | tail -1").c_str(), "r");
    if (!p)
        return false;
    // Starting from zero lets a caller that ignores the return value still notice df output that
    // could not be read: the size is then 0.
    unsigned long long s = 0, u = 0;
    const bool ok = std::fscanf(p, "%llu %llu", &s, &u) == 2;
    pclose(p);
    *size = s;
    *used = u;
    return ok;
}

// A snapshot to be compared with ==: a file added, removed or written with a new time makes two
// maps differ. Directories themselves are not recorded.
std::map<std::string, fs::file_time_type> FileTimes(const std::string& root) {
    std::map<std::string, fs::file_time_type> out;
    for (auto& e : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied))
        if (e.is_regular_file())
            out[e.path().string()] = e.last_write_time();
    return out;
}

// The cast is unchecked, so name must be that of a recorder; a null result stays null. Names are
// given as displayed: "Front_Door" in the tree file is "Front Door" here.
VXItemDVR* Recorder(CMainDlg& m, const std::string& name) {
    return static_cast<VXItemDVR*>(m.GetTreeRoot()->FindByName(name, true));
}

} // namespace

// Disk Use 72 opens as 90% and is stored as 90; Base Number stays; with
// overwrite ticked the list and the warning are disabled and still stored;
// the figures are those of df.
TEST(LiveDialogs, ClientSetupStoresTheDiskSettingsAndShowsTheDisk) {
    livetest::LinkLiveProgramFiles();
    const std::string store = vxtest::sandbox().root + "/store";
    fs::create_directories(store);
    // The start values are picked so that a change can be seen: Camera Name 1 and DVR Name 0 are
    // each toggled once below and must come back as 0 and 1, while Seq Time 3 and Cameo Number 1
    // are left alone and must survive the save.
    vxtest::writeFile("prog/ClientSetup.ini",
                      "[Orvanta OSD Setup]\nCamera Name=1\nDVR Name=0\nDate=1\nTime=1\nEvent=0\nColor=255\n"
                      "Cameo Number=1\nBase Number=1\nSeq Time=3\n"
                      "[Backup Setup]\nBackup Path=" + store + "/\nDisk Overwrite=1\nDisk Use=72\n"
                      "Disk Full Warning=0\n");
    vxtest::writeFile("prog/Account.ini", "[LANGUAGE]\nIndex=2\n");
    Client c;
    QString colourStart;
    // values[0] carries the colour the dialog opens with and, on IDOK, takes the chosen one back.
    // The stored Color=255 is not what is expected here: the opening colour is checked to be
    // black.
    c.other = [&](vx::dialogs::Request& r) {
        if (r.kind != "color" || r.values.empty())
            return vx::IDCANCEL;
        colourStart = r.values[0];
        r.values[0] = QStringLiteral("#00ff00");
        return vx::IDOK;
    };
    QString selected, used, total;
    bool listEnabled = true, warningEnabled = true;
    std::uint64_t size0 = 0, used0 = 0, size1 = 0, used1 = 0;
    int result = 0;
    c.step = [&](QDialog& d) {
        if (d.objectName() != QLatin1String("180"))
            return vx::IDCANCEL;
        // df is read before and after the labels, so that the used figure shown can be held
        // against both readings.
        DiskFree(store, &size0, &used0);
        selected = Child<QComboBox>(d, 1545)->currentText();
        listEnabled = Child<QComboBox>(d, 1545)->isEnabled();
        warningEnabled = Child<QCheckBox>(d, 1544)->isEnabled();
        used = Child<QLabel>(d, 1463)->text();
        total = Child<QLabel>(d, 1543)->text();
        DiskFree(store, &size1, &used1);
        SaveShot(d, "client-setup-dialog.png");
        // Opens the colour choice, which c.other answers with green. This and the two toggles have
        // to come before button 1, which accepts the dialog and stores the values.
        Press(d, 1036);
        QTest::mouseClick(Child<QCheckBox>(d, 1070), Qt::LeftButton);
        QTest::mouseClick(Child<QCheckBox>(d, 1071), Qt::LeftButton);
        Press(d, 1);
        return vx::IDOK;
    };
    c.Run([&](CMainDlg& m) {
        QTest::mouseClick(m.Button(kSetupButton), Qt::LeftButton);
        // Reached only when the click has returned, that is, after the modal dialog was closed.
        result = 1;
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(selected, QStringLiteral("90%"));
    EXPECT_FALSE(listEnabled);
    EXPECT_FALSE(warningEnabled);
    // The results of DiskFree were ignored in the step; a size of 0 means that df failed or the
    // dialog never appeared, and the comparisons below would mean nothing.
    ASSERT_GT(size0, 0u);
    EXPECT_EQ(total.toStdString(), vx::FormatDiskSize(size0));
    // Others write to the same disk meanwhile: near the two readings (the
    // text has GB or MB with two decimals).
    {
        const QStringList parts = used.split(QLatin1Char(' '));
        ASSERT_EQ(parts.size(), 2) << used.toStdString();
        const double unit = parts[1] == QLatin1String("GB") ? 1073741824.0 : 1048576.0;
        const double shown = parts[0].toDouble() * unit;
        // Usage may fall as well as rise between the readings, hence the min and max.
        const double low = double(std::min(used0, used1)), high = double(std::max(used0, used1));
        // The margin is 2 % plus a hundredth of the unit for the rounding to two decimals: with
        // 100 GB used at both readings, 97.99 to 102.01 GB passes.
        EXPECT_GE(shown, low - low / 50 - unit / 100) << used.toStdString();
        EXPECT_LE(shown, high + high / 50 + unit / 100) << used.toStdString();
    }
    // Read after the program has ended, so these are the values on disk. A missing key gives an
    // empty string through operator[] and fails its comparison.
    auto ini = IniValues(vxtest::sandbox().programDir + "/ClientSetup.ini");
    EXPECT_EQ(ini["Backup Setup/Disk Use"], "90");
    EXPECT_EQ(ini["Backup Setup/Disk Overwrite"], "1");
    EXPECT_EQ(ini["Backup Setup/Disk Full Warning"], "0");
    EXPECT_EQ(ini["Orvanta OSD Setup/Base Number"], "1");
    EXPECT_EQ(ini["Orvanta OSD Setup/Seq Time"], "3");
    EXPECT_EQ(colourStart, QStringLiteral("#000000")) << "the colour dialog opens on black";
    // COLORREF is 0x00bbggrr, so full green is 255 * 256 = 65280.
    EXPECT_EQ(ini["Orvanta OSD Setup/Color"], "65280") << "green as COLORREF";
    EXPECT_EQ(ini["Orvanta OSD Setup/Camera Name"], "0");
    EXPECT_EQ(ini["Orvanta OSD Setup/DVR Name"], "1");
    EXPECT_EQ(ini["Orvanta OSD Setup/Cameo Number"], "1");
    EXPECT_EQ(IniValues(vxtest::sandbox().programDir + "/Account.ini")["LANGUAGE/Index"], "2");
}

// Before login 0 cameras and 8 outputs; after the simulator's login its
// counts; a port above 32767 as it stands; never the password; no file
// changed by the dialog.
TEST(LiveDialogs, RecorderInformationShowsWhatTheRecorderReported) {
    livetest::LinkLiveProgramFiles();
    // 4 relays differ from the 8 outputs shown before the login, so the reported count cannot be
    // confused with the default.
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 16) + "[login]\nrelays = 4\naudio_count = 2\n");
    ASSERT_NE(sim.port(), 0);
    // Port 40000 would appear as -25536 if it went through a signed 16-bit number. Nothing has to
    // listen there, since Back Gate is never connected.
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 0},
                                                                             {"Back_Gate", 40000, 4}}));
    Client c;
    std::vector<std::vector<std::string>> shown;
    bool passwordShown = false;
    c.step = [&](QDialog& d) {
        if (d.objectName() != QLatin1String("153"))
            return vx::IDCANCEL;
        std::vector<std::string> row;
        // This order fixes the columns the expectations use; index 2 is the port. A missing box
        // gives "?" and one that is not read-only gets a suffix, so either spoils the comparison
        // of a whole row.
        for (int id : {1013, 1016, 1015, 1017, 1084, 1085, 1086, 1087, 1088}) {
            auto* box = Child<QLineEdit>(d, id);
            row.push_back(box ? box->text().toStdString() : "?");
            if (box && !box->isReadOnly())
                row.back() += " (editable)";
        }
        // Looks beyond the nine boxes at every line edit and label. text() returns the real
        // content even where the echo mode hides it, so a masked password would count too.
        for (QWidget* w : d.findChildren<QWidget*>()) {
            QString t;
            if (auto* e = qobject_cast<QLineEdit*>(w))
                t = e->text();
            else if (auto* l = qobject_cast<QLabel*>(w))
                t = l->text();
            if (t == QLatin1String("1234"))
                passwordShown = true;
        }
        // One row is already stored at the second opening, the one after the login, so the picture
        // shows the reported counts.
        if (shown.size() == 1)
            SaveShot(d, "dvr-info-dialog.png");
        shown.push_back(row);
        Press(d, 1);
        return vx::IDOK;
    };
    bool unchanged = false;
    c.Run([&](CMainDlg& m) {
        VXItemDVR* front = Recorder(m, "Front Door");
        VXItemDVR* back = Recorder(m, "Back Gate");
        // Leaves only this lambda; shown then stays empty and the size check after Run stops the
        // test.
        ASSERT_TRUE(front && back);
        livetest::RunTreeCommand(m, front, sitetree::kCmdDvrInfo);
        livetest::PressConnectInList(m, front);
        // The counts arrive some time after the button press. Should they not come, the second row
        // shows the old numbers and fails.
        WaitFor([&] { return front->GetCameraCount() == 16 && front->GetAudioChannelCount() == 2; });
        // Taken after the login, so files written by connecting do not count; only the two
        // openings lie between the snapshots.
        const auto before = FileTimes(vxtest::sandbox().programDir);
        livetest::RunTreeCommand(m, front, sitetree::kCmdDvrInfo);
        livetest::RunTreeCommand(m, back, sitetree::kCmdDvrInfo);
        unchanged = FileTimes(vxtest::sandbox().programDir) == before;
    });
    ASSERT_EQ(shown.size(), 3u);
    const std::string port = std::to_string(sim.port());
    EXPECT_EQ(shown[0], (std::vector<std::string>{"Front Door", "127.0.0.1", port, "admin", "0", "0", "8", "0", "0"}));
    EXPECT_EQ(shown[1], (std::vector<std::string>{"Front Door", "127.0.0.1", port, "admin", "16", "16", "4", "2", "2"}));
    EXPECT_EQ(shown[2][2], "40000");
    EXPECT_FALSE(passwordShown);
    EXPECT_TRUE(unchanged) << "the dialog changes no file";
}

// Family 0 and a firmware file with a blank: Upgrade gets the five
// arguments whole; family 1 starts Tollan bare; Cancel starts nothing.
TEST(LiveDialogs, TheUpgradeButtonStartsTheToolsWithTheirArguments) {
    livetest::LinkLiveProgramFiles();
    const std::string prog = vxtest::sandbox().programDir;
    const std::string log = vxtest::sandbox().root + "/started.log";
    vxtest::linkFromBuild("Orvanta.ico");
    for (const char* tool : {"Upgrade", "Tollan"}) {
        const std::string exe = prog + "/" + tool;
        // writeFile is given a path relative to the sandbox root, so the root and the slash behind
        // it are cut off: /r/prog/Upgrade becomes prog/Upgrade when the root is /r.
        vxtest::writeFile(exe.substr(vxtest::sandbox().root.size() + 1),
                          std::string("#!/bin/sh\n{ echo '") + tool + "' \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } >> '" +
                              log + "'\n");
        fs::permissions(exe, fs::perms::owner_all);
    }
    const std::string firmware = vxtest::sandbox().root + "/a b/dvr_upgrade_1.tgz";
    vxtest::writeFile("a b/dvr_upgrade_1.tgz", "firmware");

    // Each run: family (-1 cancels the choice), file answer ("" cancels).
    struct Run {
        int family;
        std::string file;
    };
    // The two runs that start a tool come first; the two cancelled ones must then leave the log as
    // it was.
    std::vector<Run> runs = {{0, firmware}, {1, ""}, {-1, ""}, {0, ""}};
    // Shared between the body and the handlers: it has to be set before each click, because the
    // handlers run during that click.
    Run current{};
    Client c;
    std::vector<std::string> filters;
    bool iconShown = false;
    c.step = [&](QDialog& d) {
        if (d.objectName() == QLatin1String("221")) {
            for (QLabel* l : d.findChildren<QLabel*>())
                iconShown = iconShown || l->pixmap().width() == 32;
            SaveShot(d, "logo-dialog.png");
            // The family choice, dialog 228, comes up during this press, so this function is
            // entered again before the next line closes the logo dialog.
            Press(d, CDVRLogo::kUpgradeButton);
            Press(d, 1);
            return vx::IDOK;
        }
        if (d.objectName() == QLatin1String("228")) {
            if (current.family < 0) {
                Press(d, 2);
                return vx::IDCANCEL;
            }
            static_cast<CDVRSelect&>(d).FamilyBox()->setCurrentIndex(current.family);
            Press(d, 1);
            return vx::IDOK;
        }
        return vx::IDCANCEL;
    };
    c.other = [&](vx::dialogs::Request& r) {
        if (r.kind != "fileopen")
            return vx::IDCANCEL;
        // Recorded before the cancel is decided, so both runs with family 0 count and the expected
        // number is 2.
        filters.push_back(r.text.toStdString());
        if (current.file.empty())
            return vx::IDCANCEL;
        r.values = {QString::fromStdString(current.file)};
        return vx::IDOK;
    };
    std::vector<std::string> logs;
    c.Run([&](CMainDlg& m) {
        for (const Run& run : runs) {
            current = run;
            QTest::mouseClick(m.Button(kLogoButton), Qt::LeftButton);
            // A started tool writes its line soon; give one that was not
            // started as long to show up.
            WaitFor([&] { return fs::exists(log) && vxtest::readFile(log).size() > (logs.empty() ? 0 : logs.back().size()); },
                    (run.family == 0 && !run.file.empty()) || run.family == 1 ? 10000 : 1000);
            // Each entry is the whole log so far, not just the new part; a run that starts nothing
            // therefore repeats the entry before it.
            logs.push_back(fs::exists(log) ? vxtest::readFile(log) : std::string());
        }
    });
    EXPECT_TRUE(iconShown) << "the program icon";
    ASSERT_EQ(logs.size(), 4u);
    EXPECT_EQ(logs[0], "Upgrade 5\n[-]\n[-]\n[" + firmware + "]\n[dvr_upgrade_1.tgz]\n[1]\n");
    EXPECT_EQ(logs[1], logs[0] + "Tollan 0\n");
    EXPECT_EQ(logs[2], logs[1]) << "a cancelled family choice starts nothing";
    EXPECT_EQ(logs[3], logs[1]) << "a cancelled file dialog starts nothing";
    ASSERT_EQ(filters.size(), 2u) << "the file dialog only for family 0";
    EXPECT_EQ(filters[0], "UPGRADE FILE|dvr_upgrade_*.zip;dvr_upgrade_*.tgz;dvr_upgrade_*.tar.gz|");
}

// The tour of the selected tile's camera: the lists, the kept interval and
// a start outside the list, an end before the start, and ptz.ini after the
// disconnect.
TEST(LiveDialogs, PtzSetupEditsTheTourAndTheRecorderFileKeepsIt) {
    livetest::LinkLiveProgramFiles();
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));
    Client c;
    // -2 means never read, which keeps it apart from Qt's -1 for a combo box with nothing
    // selected.
    int count = 0, startIndex = -2, endIndex = -2, intervalIndex = -2;
    std::string first, hundredth, last, okText, cancelText, preset;
    int round = 0;
    c.step = [&](QDialog& d) {
        if (d.objectName() != QLatin1String("223"))
            return vx::IDCANCEL;
        auto* start = Child<QComboBox>(d, 1200);
        auto* end = Child<QComboBox>(d, 1201);
        auto* interval = Child<QComboBox>(d, 1202);
        // The counter goes up within the comparison: the first opening leaves 1, the second finds
        // 1 and leaves 2 for the test below, the third leaves 3 and falls through to the plain OK.
        if (round++ == 0) {
            count = start->count();
            first = start->itemText(0).toStdString();
            // Item n stands for preset n + 1, so 99 is preset 100 and 254 is preset 255.
            hundredth = start->itemText(99).toStdString();
            last = end->itemText(254).toStdString();
            startIndex = start->currentIndex();
            endIndex = end->currentIndex();
            intervalIndex = interval->currentIndex();
            okText = Child<QPushButton>(d, 1)->text().toStdString();
            cancelText = Child<QPushButton>(d, 2)->text().toStdString();
            SaveShot(d, "ptz-setup-dialog.png");
            // Index 1 is preset 2, while the start stays at preset 3.
            end->setCurrentIndex(1);   // before the start
            Press(d, 1);
            return vx::IDOK;
        }
        if (round == 2) {   // changed, then cancelled
            // Would make the start preset 51 if the cancel were not respected; the test expects it
            // still to be 3.
            start->setCurrentIndex(50);
            Press(d, 2);
            return vx::IDCANCEL;
        }
        Press(d, 1);   // a start outside the list, nothing selected
        return vx::IDOK;
    };
    int s0 = 0, e0 = 0, i0 = 0, s1 = 0, e1 = 0, i1 = 0, afterCancel = 0;
    std::string name;
    c.Run([&](CMainDlg& m) {
        VXItemDVR* dvr = Recorder(m, "Front Door");
        ASSERT_NE(dvr, nullptr);
        livetest::PressConnectInList(m, dvr);
        preset = m.GetLanguageText()->GetQText("PRESET").toStdString();
        VXNetServer& server = dvr->GetNetServer();
        const int peer = server.GetPeerIndex();
        CCameoPanel& wall = *m.GetCameoPanel();
        // The button works on the selected tile's camera, so the four tiles must be placed before
        // anything is clicked.
        ASSERT_TRUE(WaitFor([&] { return livetest::TilesPlaced(wall, peer, 0, 4) == 4; }));
        m.GetDvrList()->SetVisible(CDVRList::kHide);
        // Channel, start, end, interval: presets 3 and 9 open as indexes 2 and 8, and 25 is not
        // among the intervals offered. Channel 1 below starts at 0, for which the list, beginning
        // with preset 1, has no item.
        server.SetTour(0, 3, 9, 25);
        server.SetTour(1, 0, 7, 10);
        ASSERT_EQ(wall.GetSelectedIndex(), 0);
        QTest::mouseClick(m.Button(kPtzSetupButton), Qt::LeftButton);
        // Read between the clicks, since the next opening must be shown to leave these values
        // alone.
        s0 = server.GetTourStart(0), e0 = server.GetTourEnd(0), i0 = server.GetTourInterval(0);
        QTest::mouseClick(m.Button(kPtzSetupButton), Qt::LeftButton);
        afterCancel = server.GetTourStart(0);
        wall.SelectCameo(1, 1, 0);
        ASSERT_EQ(wall.GetSelectedIndex(), 1);
        QTest::mouseClick(m.Button(kPtzSetupButton), Qt::LeftButton);
        s1 = server.GetTourStart(1), e1 = server.GetTourEnd(1), i1 = server.GetTourInterval(1);
        name = dvr->GetName();
        // The same command that connected the recorder now disconnects it; the tour file is looked
        // for after that.
        livetest::PressConnectInList(m, dvr);
        WaitFor([&] { return !server.IsConnected(); });
    });
    EXPECT_EQ(count, 255);
    ASSERT_FALSE(preset.empty());
    EXPECT_EQ(first, preset + " 01");
    EXPECT_EQ(hundredth, preset + " 100");
    EXPECT_EQ(last, preset + " 255");
    EXPECT_EQ(startIndex, 2);
    EXPECT_EQ(endIndex, 8);
    EXPECT_EQ(intervalIndex, -1);
    EXPECT_EQ(okText, "확인");
    EXPECT_EQ(cancelText, "취소");
    EXPECT_EQ(round, 3);
    EXPECT_EQ(s0, 3);
    EXPECT_EQ(e0, 2) << "an end before the start is taken";
    EXPECT_EQ(i0, 25) << "an interval not in the list survives OK";
    EXPECT_EQ(afterCancel, 3);
    EXPECT_EQ(s1, 0) << "a start outside the list survives OK";
    EXPECT_EQ(e1, 7);
    EXPECT_EQ(i1, 10);
    std::string ini;
    // Searched by name alone below the sandbox, so the check does not depend on the folder the
    // recorder's file is kept in.
    for (auto& e : fs::recursive_directory_iterator(vxtest::sandbox().root))
        if (e.path().filename() == "ptz.ini")
            ini = e.path().string();
    ASSERT_FALSE(ini.empty());
    auto v = IniValues(ini);
    EXPECT_EQ(v["PTZ Conf/TourStart0"], "3");
    EXPECT_EQ(v["PTZ Conf/TourEnd0"], "2");
    EXPECT_EQ(v["PTZ Conf/TourInterval0"], "25");
    EXPECT_EQ(v["PTZ Conf/TourStart1"], "0");
}
