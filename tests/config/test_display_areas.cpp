// The display and playback areas inside the live client: container buttons
// 1554 and 1553 open them over the remote-setup dialog, their value buttons
// are clicked as the window system clicks, and the setup the dialog's Save
// writes is read back with Python's configparser.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/ini.h"
#include "site/dvr_setup_dlg.h"
#include "tests/config/dorvik_support.h"
#include "tests/shell/live_road_support.h"

using namespace dorviktest;
using maintest::WaitFor;

namespace {

constexpr int kConfigButton = 1143;
constexpr int kPlayback = 1553, kDisplay = 1554;
// Both pages use these ids: border colour, blending and saver on the display page; channel,
// starting point and audio on the playback page.
constexpr int kRow1 = 4319, kRow2 = 4324, kRow3 = 4326;
constexpr int kRows[3] = {kRow1, kRow2, kRow3};

std::string Prog() { return vxtest::sandbox().programDir + "/"; }
std::string WorkingCopy() { return Prog() + "TEMP.ini"; }

// Waits until the dialog's window is exposed, because Click sends its events to that window's
// handle. Returns null if the dialog does not appear in time.
QWidget* OpenConfig(CMainDlg& m) {
    Click(m.Button(kConfigButton));
    CDVRSetupDlg* d = m.GetSetupDlg();
    if (!d || !WaitFor([&] { return d->isVisible() && d->windowHandle() && d->windowHandle()->isExposed(); }))
        return nullptr;
    return Container(d->ContainerFrame());
}

QAbstractButton* Cell(QWidget* page, int id) { return page->findChild<QAbstractButton*>(QString::number(id)); }
// A missing button reads "?", so a wrong page shows up as a failed comparison and not as a crash.
QString Text(QWidget* page, int id) { return Cell(page, id) ? Cell(page, id)->text() : QStringLiteral("?"); }

// Changes the working copy behind the container's back, so it has to run before the page that
// should read the value opens.
void Put(const char* section, const char* key, const char* value) {
    ASSERT_TRUE(vx::WritePrivateProfileString(section, key, value, WorkingCopy().c_str()));
}

// One step per page the container opens, in order; each ends its page.
using PageStep = std::function<void(QDialog& page)>;

// Runs the client: opens the container, then for each (button, step) opens
// the area and works it; finally saves the setup through the dialog's Save
// into saved. before(i) runs before page i opens.
void RunAreas(vxtest::DialogRecorder& dialogs, const std::vector<std::pair<int, PageStep>>& pages,
         const std::string& saved, const std::function<void(size_t)>& before) {
    // Counts the pages really opened. The page hook takes its step by this index and not by the
    // button, so buttons and pages stay paired only while each click opens one page.
    size_t next = 0;
    livetest::RunProgram(dialogs, {}, [&](CMainDlg& m) {
        QWidget* c = OpenConfig(m);
        ASSERT_NE(c, nullptr);
        for (size_t i = 0; i < pages.size(); ++i) {
            if (before)
                before(i);
            // The page is modal: its step runs inside this click, and the loop goes on when the
            // page has ended. That is why before(i) sees what page i - 1 saved.
            Click(c->findChild<QWidget*>(QString::number(pages[i].first)));
        }
        Click(m.GetSetupDlg()->findChild<QWidget*>(QString::number(CDVRSetupDlg::kSaveButton)));
    }, [&](QDialog& page) {
        // A page beyond the list gets no step and is simply closed below.
        if (next < pages.size())
            pages[next++].second(page);
        // Button 2 is CLOSE, which drops edits. It ends a page whose step left it open, so a step
        // that just reads need not close it.
        if (page.isVisible())
            Click(Cell(&page, 2));
        return int(page.result());
    }, [&](vx::dialogs::Request& r) {
        // Other requests are cancelled; the one for a file name is answered with the path in
        // saved.
        if (r.kind != "filesave" || r.values.empty())
            return int(vx::IDCANCEL);
        r.values[0] = QString::fromStdString(saved);
        return int(vx::IDOK);
    });
    EXPECT_EQ(next, pages.size()) << "pages opened";
}

// UseRealLibrary removes the libDorvik.so it finds in the program folder before linking the built
// one, so it comes after the other program files. Generate puts the output path behind its first
// argument, "default".
void StartingPoint() {
    livetest::LinkLiveProgramFiles();
    UseRealLibrary();
    Generate("prog/Default.ini", {"default", Prog(), "Default"});
}

// Makes the folder too, so that the dialog's Save has somewhere to write.
std::string SavedPath() {
    const std::string saved = vxtest::sandbox().root + "/saved/setup.ini";
    std::filesystem::create_directories(std::filesystem::path(saved).parent_path());
    return saved;
}

void Shot(QWidget& w, const std::string& name) { w.window()->grab().save(QString::fromStdString(vxtest::outputPath(name))); }

} // namespace

// Four visits to one page: save untouched, click each value once and save, click blending from 10
// and save, then click and close. Absent values are saved as -1, and the last visit must leave the
// file as it was.
TEST(DisplayArea, AbsentValuesSaveBackAndClicksCycle) {
    StartingPoint();
    const std::string saved = SavedPath();
    vxtest::DialogRecorder dialogs;
    QString shownAbsent[3], afterClick[3], afterWrap;
    std::string shaBefore, shaAfter;
    RunAreas(dialogs,
        {{kDisplay, [&](QDialog& p) {
              for (int i = 0; i < 3; ++i)
                  shownAbsent[i] = Text(&p, kRows[i]);
              Shot(p, "dorvik-display-area.png");
              // Button 1 is SAVE, which writes the working copy and ends the page.
              Click(Cell(&p, 1));
          }},
         {kDisplay, [&](QDialog& p) {
              for (int id : {kRow1, kRow2, kRow3})
                  Click(Cell(&p, id));
              for (int i = 0; i < 3; ++i)
                  afterClick[i] = Text(&p, kRows[i]);
              Click(Cell(&p, 1));
          }},
         {kDisplay, [&](QDialog& p) {
              Click(Cell(&p, kRow2));
              afterWrap = Text(&p, kRow2);
              Click(Cell(&p, 1));
          }},
         {kDisplay, [&](QDialog& p) {
              // Both hashes are taken inside the step, around the clicks and CLOSE, so a write by
              // either would show.
              shaBefore = Sha256(WorkingCopy());
              for (int id : {kRow1, kRow2, kRow3})
                  Click(Cell(&p, id));
              Click(Cell(&p, 2));
              shaAfter = Sha256(WorkingCopy());
          }}},
        saved, [&](size_t i) {
            // Runs after the first page's SAVE and before the second page opens, the one moment
            // when the -1 values can be read.
            if (i == 1) {
                auto v = IniValues(WorkingCopy());
                EXPECT_EQ(v["MONITOR/borderColor"], "-1");
                EXPECT_EQ(v["MONITOR/alphaBlending"], "-1");
                EXPECT_EQ(v["MONITOR/saverEnable"], "-1");
            }
            // 10 is the last blending value: one click from here must wrap to 0.
            if (i == 2)
                Put("MONITOR", "alphaBlending", "10");
        });
    EXPECT_EQ(shownAbsent[0], "-");
    EXPECT_EQ(shownAbsent[1], "-1");
    EXPECT_EQ(shownAbsent[2], "-");
    EXPECT_EQ(afterClick[0], "BLACK");
    EXPECT_EQ(afterClick[1], "0");
    EXPECT_EQ(afterClick[2], "OFF");
    EXPECT_EQ(afterWrap, "0");
    EXPECT_EQ(shaBefore, shaAfter) << "CLOSE wrote the working copy";
    auto v = IniValues(saved);
    EXPECT_EQ(v["MONITOR/borderColor"], "0");
    EXPECT_EQ(v["MONITOR/alphaBlending"], "0");
    EXPECT_EQ(v["MONITOR/saverEnable"], "0");
    EXPECT_TRUE(dialogs.boxes().empty());
}

// One click each takes channel 16 to ALL and starting point 6 to FIRST, both saved as 0. ALL
// disables the audio button, yet its value 1 must come through the save and show as ON again.
TEST(PlaybackArea, AllChannelsDisablesAudioAndKeepsItsValue) {
    StartingPoint();
    const std::string saved = SavedPath();
    vxtest::DialogRecorder dialogs;
    QString channel, start, reopened[3];
    // Starts as true so that the check for a disabled button fails if the step never ran.
    bool audioEnabled = true;
    std::string shaBefore, shaAfter;
    RunAreas(dialogs,
        {{kPlayback, [&](QDialog& p) {
              Click(Cell(&p, kRow1));
              channel = Text(&p, kRow1);
              audioEnabled = Cell(&p, kRow3)->isEnabled();
              Click(Cell(&p, kRow2));
              start = Text(&p, kRow2);
              Shot(p, "dorvik-playback-area.png");
              Click(Cell(&p, 1));
          }},
         {kPlayback, [&](QDialog& p) {
              shaBefore = Sha256(WorkingCopy());
              Click(Cell(&p, kRow1));
              Click(Cell(&p, kRow2));
              Click(Cell(&p, 2));
              shaAfter = Sha256(WorkingCopy());
          }},
         {kPlayback, [&](QDialog& p) {
              for (int i = 0; i < 3; ++i)
                  reopened[i] = Text(&p, kRows[i]);
          }}},
        saved, [](size_t i) {
            // The container is open by now and the working copy filled, so loading the default
            // setup cannot overwrite these values.
            if (i == 0) {
                Put("PLAYBACK", "selectChannel", "16");
                Put("PLAYBACK", "startingPoint", "6");
                Put("PLAYBACK", "audioOnOff", "1");
            }
        });
    EXPECT_EQ(channel, "ALL");
    EXPECT_FALSE(audioEnabled);
    EXPECT_EQ(start, "FIRST");
    EXPECT_EQ(shaBefore, shaAfter);
    EXPECT_EQ(reopened[0], "ALL");
    EXPECT_EQ(reopened[1], "FIRST");
    EXPECT_EQ(reopened[2], "ON");
    auto v = IniValues(saved);
    EXPECT_EQ(v["PLAYBACK/selectChannel"], "0");
    EXPECT_EQ(v["PLAYBACK/startingPoint"], "0");
    EXPECT_EQ(v["PLAYBACK/audioOnOff"], "1");
}

// A working copy that cannot be written: SAVE says so and the page stays
// with its edits; once the file can be written again, SAVE stores them.
TEST(DisplayArea, SaveThatCannotWriteKeepsThePageAndItsEdits) {
    StartingPoint();
    const std::string saved = SavedPath();
    const std::string kept = WorkingCopy() + ".kept";
    vxtest::DialogRecorder dialogs;
    bool openAfterFailure = false;
    QString shownAfterFailure;
    size_t boxesAfterFailure = 0;
    RunAreas(dialogs,
             {{kDisplay, [&](QDialog& p) {
                   // Two clicks lead from the absent value over BLACK, 0, to GRAY, 1, so the edit
                   // differs from both the file and the first choice.
                   Click(Cell(&p, kRow1));
                   Click(Cell(&p, kRow1));
                   // Not even root writes a file where a folder stands.
                   std::filesystem::rename(WorkingCopy(), kept);
                   std::filesystem::create_directory(WorkingCopy());
                   // This SAVE fails on the folder; the page's state and the number of boxes are
                   // noted before the second SAVE can change them.
                   Click(Cell(&p, 1));
                   openAfterFailure = p.isVisible();
                   shownAfterFailure = Text(&p, kRow1);
                   boxesAfterFailure = dialogs.boxes().size();
                   // The folder must go first, as a file cannot be renamed onto a folder.
                   std::filesystem::remove(WorkingCopy());
                   std::filesystem::rename(kept, WorkingCopy());
                   Click(Cell(&p, 1));
               }}},
             saved, {});
    EXPECT_TRUE(openAfterFailure);
    EXPECT_EQ(shownAfterFailure, "GRAY");
    EXPECT_EQ(boxesAfterFailure, 1u);
    EXPECT_TRUE(dialogs.shown(QStringLiteral("The settings could not be written to the working copy."),
                              QStringLiteral("Dorvik")));
    // Nothing was clicked between the two SAVEs, so a 1 here proves that the edit outlived the
    // failure.
    EXPECT_EQ(IniValues(saved)["MONITOR/borderColor"], "1");
}
