// The main window's commands on the running window: the split buttons and
// the wall's layout, fitting the split to the tiles in use, the clock texts
// by date type and test flag, the panel tabs and PTZ lists, the player
// button, and a picture of the window with its wall.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "controls/skin_button.h"
#include "platform/registry.h"
#include "platform/winmsg.h"
#include "shell/cameo_panel.h"
#include "shell/ptz_button.h"
#include "tests/shell/main_dlg_support.h"

namespace fs = std::filesystem;
using maintest::AnswerLogin;
using maintest::Steps;
using maintest::WaitFor;

namespace {

// Runs the window, runs body once it is up, then leaves without the question.
void RunWindow(const std::function<void(CMainDlg&)>& body, Steps* steps = nullptr) {
    vxtest::DialogRecorder dialogs;
    AnswerLogin(dialogs, true);
    std::optional<Steps> own;   // one recorder of the steps at a time
    if (!steps)
        own.emplace();
    Steps& s = steps ? *steps : *own;
    bool ran = false;
    s.at("reconnect_worker", [&] {
        QTimer::singleShot(0, [&] {
            CMainDlg* m = CMainDlg::Instance();
            body(*m);
            ran = true;
            m->OnWindowMessage(CMainDlg::kMsgExitWithoutQuestion, 0, 0);
        });
    });
    CMainDlg dlg;
    EXPECT_EQ(dlg.DoModal(), vx::IDCANCEL);
    EXPECT_TRUE(ran);
}

void Click(CMainDlg& m, int id) {
    SkinButton* b = m.Button(id);
    ASSERT_NE(b, nullptr) << id;
    b->click();
}

void FreeAllTiles(CCameoPanel& wall) {
    for (int t = 0; t < kCameoCount; ++t)
        wall.GetCameo(t)->inUse = 0;
}

std::string Format(const char* f, int a, int b, int c) {
    char text[32];
    std::snprintf(text, sizeof text, f, a, b, c);
    return text;
}

} // namespace

// Each split button sets the window's split and the wall's layout, and only
// its own button is checked; the same button again pages the wall.
TEST(MainCommands, SplitButtonsLayTheWallOut) {
    maintest::LinkProgramFiles();
    const struct {
        int id, mode, tiles;
    } buttons[] = {
        {1008, 0, 1}, {1009, 1, 4},  {1012, 2, 6},  {1013, 3, 7},  {1010, 4, 9},  {1014, 5, 10},
        {1015, 6, 13}, {1011, 7, 16}, {1019, 9, 36}, {1018, 10, 49}, {1016, 11, 64},
    };
    RunWindow([&](CMainDlg& m) {
        CCameoPanel& wall = *m.GetCameoPanel();
        EXPECT_EQ(wall.parentWidget(), &m);
        EXPECT_EQ(wall.geometry(), QRect(32, 33, 770, 548));
        EXPECT_EQ(wall.GetSplitMode(), 7) << "the start-up split";
        for (const auto& b : buttons) {
            SCOPED_TRACE(b.id);
            Click(m, b.id);
            EXPECT_EQ(m.GetSplitMode(), b.mode);
            EXPECT_EQ(m.GetSplitCount(), b.tiles);
            EXPECT_EQ(wall.GetSplitMode(), b.mode);
            EXPECT_EQ(wall.GetSplitCount(), b.tiles);
            EXPECT_EQ(wall.GetLayoutWidth(), 770);
            EXPECT_EQ(wall.GetLayoutHeight(), 548);
            for (const auto& other : buttons)
                EXPECT_EQ(m.Button(other.id)->GetCheck(), other.id == b.id ? 1 : 0) << other.id;
        }

        // A mode that is no layout changes nothing.
        m.SetSplitMode(8, 1, 0);
        EXPECT_EQ(m.GetSplitMode(), 11);
        EXPECT_EQ(wall.GetSplitMode(), 11);

        // Four tiles with tiles 0-7 in use: the 4-split button pages 0, 4, 0.
        for (int t = 0; t < 8; ++t)
            wall.GetCameo(t)->inUse = 1;
        wall.SelectCameo(0, 1, 0);
        Click(m, 1009);
        EXPECT_EQ(wall.GetPageStart(), 0);
        Click(m, 1009);
        EXPECT_EQ(wall.GetPageStart(), 4);
        EXPECT_TRUE(wall.TileVisible(4));
        EXPECT_FALSE(wall.TileVisible(0));
        Click(m, 1009);
        EXPECT_EQ(wall.GetPageStart(), 0);
        FreeAllTiles(wall);
    });
}

TEST(MainCommands, FitSplitToCameos) {
    maintest::LinkProgramFiles();
    const struct {
        const char* name;
        int shown;          // split mode before
        int selected;
        int firstUsed, lastUsed;   // tiles in use (-1: none)
        int mode;           // split mode after
    } cases[] = {
        {"9 shown, 0-4 used, selection inside", 4, 2, 0, 4, 4},
        {"9 shown, selection outside", 4, 10, 0, 4, 4},
        {"tile 40 used", 7, 0, 40, 40, 10},
        {"tile 60 used, 64 shown", 11, 5, 60, 60, 11},
        {"tile 60 used, 16 shown", 7, 0, 60, 60, 11},
        {"tile 10 used", 4, 0, 10, 10, 7},
        {"none used", 7, 3, -1, -1, 0},
        {"tile 0 used, 1 shown", 0, 0, 0, 0, 0},
        {"tiles 0-3 used, 16 shown", 7, 0, 0, 3, 1},
    };
    RunWindow([&](CMainDlg& m) {
        CCameoPanel& wall = *m.GetCameoPanel();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            FreeAllTiles(wall);
            m.SetSplitMode(c.shown, 0, 0);
            wall.SelectCameo(c.selected, 1, 0);
            if (c.firstUsed >= 0)
                for (int t = c.firstUsed; t <= c.lastUsed; ++t)
                    wall.GetCameo(t)->inUse = 1;
            const int start = wall.GetPageStart();
            m.FitSplitToCameos();
            EXPECT_EQ(m.GetSplitMode(), c.mode);
            EXPECT_EQ(wall.GetSplitMode(), c.mode);
            EXPECT_EQ(wall.GetSelectedIndex(), 0);
            if (c.mode == c.shown && c.mode != 0 && c.selected < 9) {
                EXPECT_EQ(wall.GetPageStart(), start);
            }
        }
        FreeAllTiles(wall);
    });
}

// Date type 5 keeps the date text (empty at start-up); 0, 1 and 2 give the
// three date forms; the test flags show the frame count and byte count.
TEST(MainCommands, ClockTextsFollowTheDateTypeAndTestFlags) {
    maintest::LinkProgramFiles();
    ASSERT_TRUE(vx::RegSetString(vx::HKEY_LOCAL_MACHINE, "Software\\VELK_PRO", "DateType", "5"));
    Steps steps;
    std::string dateAtStart = "unset";
    steps.at("login", [&] { dateAtStart = CMainDlg::Instance()->GetDateText(); });
    RunWindow([&](CMainDlg& m) {
        EXPECT_EQ(m.m_dateType.load(), 5);
        const struct {
            int type;
            const char* format;
            int order[3];   // year 0, month 1, day 2
        } forms[] = {
            {0, "%02d-%02d-%04d", {1, 2, 0}},
            {1, "%04d-%02d-%02d", {0, 1, 2}},
            {2, "%02d-%02d-%04d", {2, 1, 0}},
        };
        for (const auto& f : forms) {
            SCOPED_TRACE(f.type);
            m.m_dateType = f.type;
            vx::SYSTEMTIME before, after;
            vx::GetLocalTime(&before);
            m.UpdateClockTexts();
            vx::GetLocalTime(&after);
            auto expect = [&](const vx::SYSTEMTIME& t) {
                const int parts[3] = {t.wYear, t.wMonth, t.wDay};
                return Format(f.format, parts[f.order[0]], parts[f.order[1]], parts[f.order[2]]);
            };
            const std::string date = m.GetDateText();
            EXPECT_TRUE(date == expect(before) || date == expect(after)) << date;
            const std::string time = m.GetTimeText();
            EXPECT_TRUE(time == Format("%02d:%02d:%02d", before.wHour, before.wMinute, before.wSecond) ||
                        time == Format("%02d:%02d:%02d", after.wHour, after.wMinute, after.wSecond))
                << time;
        }
        const std::string kept = m.GetDateText();
        m.m_dateType = 5;
        m.UpdateClockTexts();
        EXPECT_EQ(m.GetDateText(), kept);

        // Frame counts of the last second, summed over the tiles.
        CCameoPanel& wall = *m.GetCameoPanel();
        wall.GetCameo(3)->framesCounted = 7;
        wall.GetCameo(63)->framesCounted = 5;
        m.m_frameRateTest[0] = 1;
        m.UpdateClockTexts();
        EXPECT_EQ(m.GetTimeText(), "0012");
        EXPECT_EQ(wall.GetCameo(3)->framesShown.load(), 7);
        EXPECT_EQ(wall.GetCameo(63)->framesShown.load(), 5);
        EXPECT_EQ(wall.GetCameo(3)->framesCounted.load(), 0);
        m.UpdateClockTexts();
        EXPECT_EQ(m.GetTimeText(), "0000");
        EXPECT_EQ(m.GetDateText(), kept) << "no recorder under peer index 0";
        m.m_frameRateTest[0] = 0;
        m.m_frameRateTest[2] = 1;
        m.UpdateClockTexts();
        EXPECT_EQ(m.GetDateText(), "00000000");
        m.m_frameRateTest[2] = 0;
        EXPECT_GE(m.GetCpuLoad(), 0);
        EXPECT_LE(m.GetCpuLoad(), 100);
    }, &steps);
    EXPECT_EQ(dateAtStart, "");
}

TEST(MainCommands, PanelTabsAndPtzLists) {
    maintest::LinkProgramFiles();
    RunWindow([&](CMainDlg& m) {
        EXPECT_EQ(m.GetPanelTab(), 0);
        EXPECT_EQ(m.Button(1048)->GetCheck(), 1);
        const struct {
            int id, tab;
        } tabs[] = {{1050, 2}, {1051, 3}, {1048, 0}};
        for (const auto& t : tabs) {
            Click(m, t.id);
            EXPECT_EQ(m.GetPanelTab(), t.tab);
            for (const auto& other : tabs)
                EXPECT_EQ(m.Button(other.id)->GetCheck(), other.id == t.id ? 1 : 0);
        }

        auto* speed = m.findChild<QComboBox*>(QStringLiteral("1095"));
        auto* preset = m.findChild<QComboBox*>(QStringLiteral("1094"));
        ASSERT_NE(speed, nullptr);
        ASSERT_NE(preset, nullptr);
        auto ptz = [&](int id) { return static_cast<PTZButton*>(m.Button(id)); };
        EXPECT_EQ(ptz(1134)->GetSpeed(), 5) << "Fast at start";
        const int values[4] = {1, 3, 5, 6};
        for (int i : {0, 3, 1, 2}) {
            speed->setCurrentIndex(i);
            EXPECT_EQ(m.m_ptzSpeedIndex.load(), i);
            for (int id : {1134, 1135, 1132, 1133, 1142, 1149, 1150, 1151, 1147})
                EXPECT_EQ(ptz(id)->GetSpeed(), values[i]) << id;
        }
        preset->setCurrentIndex(4);
        EXPECT_EQ(ptz(1147)->GetPreset(), 5);
        EXPECT_EQ(ptz(1148)->GetPreset(), 5);
    });
}

// The player is started from its path, so an install folder with a blank
// in it is no problem.
TEST(MainCommands, PlayerButtonStartsThePlayer) {
    maintest::LinkProgramFiles();
    const std::string inst = vxtest::sandbox().root + "/Program Files/VTX";
    const std::string marker = vxtest::sandbox().root + "/player-ran";
    vxtest::writeFile("Program Files/VTX/Zentho_Pro",
                      "#!/bin/sh\necho \"args:$#\" > '" + marker + "'\n");
    fs::permissions(inst + "/Zentho_Pro", fs::perms::owner_all);
    ASSERT_TRUE(vx::RegSetString(vx::HKEY_LOCAL_MACHINE, "Software\\VELK_PRO", "InstallDir", inst));
    RunWindow([&](CMainDlg& m) {
        Click(m, 1140);
        EXPECT_TRUE(WaitFor([&] { return fs::exists(marker) && !vxtest::readFile(marker).empty(); }));
    });
    EXPECT_EQ(vxtest::readFile(marker), "args:0\n");
}

// The button starts the real player from the install folder: its window
// comes up on the message bus, and it ends on the player's quiet close.
TEST(MainCommands, PlayerButtonStartsTheRealPlayer) {
    maintest::LinkProgramFiles();
    vxtest::linkFromBuild("Zentho_Pro");
    vxtest::linkFromBuild("libVTX_SDK_H264_Dec.so");
    ASSERT_TRUE(vx::RegSetString(vx::HKEY_LOCAL_MACHINE, "Software\\VELK_PRO", "InstallDir",
                                 vxtest::sandbox().programDir));
    RunWindow([&](CMainDlg& m) {
        Click(m, 1140);
        EXPECT_TRUE(WaitFor([] { return bool(vx::FindWindow("Zentho_Pro")); }, 30000));
        EXPECT_TRUE(vx::SendMessage(vx::FindWindow("Zentho_Pro"), 0x1E58, 0, 0));
        EXPECT_TRUE(WaitFor([] { return !vx::FindWindow("Zentho_Pro"); }, 30000));
    });
}

// The window with the real wall, kept in /tmp/main-wall.png: the wall's
// tiles at its place, the clock white on blue.
TEST(MainCommands, ScreenshotWithTheWall) {
    maintest::LinkProgramFiles();
    QImage shot, wallShot;
    RunWindow([&](CMainDlg& m) {
        m.SetSplitMode(7, 0, 0);
        vx::PumpMessages();
        shot = m.grab().toImage();
        wallShot = m.GetCameoPanel()->grab().toImage().convertToFormat(shot.format());
    });
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QStringLiteral("/tmp/main-wall.png")));
    // The wall's picture sits at its place in the window.
    EXPECT_EQ(shot.copy(32, 33, 770, 548), wallShot);
    bool white = false, blue = false;
    for (int y = 82; y < 112; ++y)
        for (int x = 850; x < 990; ++x) {
            const QColor c = shot.pixelColor(x, y);
            white = white || c == QColor(Qt::white);
            blue = blue || c == QColor(3, 31, 82);
        }
    EXPECT_TRUE(white);
    EXPECT_TRUE(blue);
}
