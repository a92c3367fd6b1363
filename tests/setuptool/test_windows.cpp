// The windows themselves: frame, menus, page buttons, icons, the about box,
// and screenshots for a person to look at.
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "setuptool/date_time_form.h"
#include "setuptool/info_form.h"
#include "setuptool/model_table.h"
#include "tests/setuptool/tool_windows_support.h"

namespace {

using namespace toolwin;

// Checks the tool's windows as a user meets them: the main window's frame, menus and page buttons,
// the icons, the about box, and the menu commands for closing, saving, opening and restoring
// defaults. Most tests start a ToolRun from this argument list, which leads straight to the main
// window; an empty list leads to the model selection window instead, whose OK button opens the
// main one. A run lives in its own block where a test needs a second one, so the first tool is
// gone before the next starts. Screenshots are written for viewing and are not compared.
const std::vector<std::string> kPalLine{"-16", "-PAL", "-0.0.0.0", "-0", "-00000000", "-1033", "-1", "-18"};

// The test framework builds a new fixture for each test, so both helpers run before that test's
// first ToolRun.
class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        englishLocale();
        clearToolValues();
    }
};

// Returns void because a fatal assertion leaves the function with a plain return. The null check
// comes first so that a failed grab is reported as such and not as a failed write.
void save(const QImage& img, const std::string& name) {
    ASSERT_FALSE(img.isNull());
    ASSERT_TRUE(img.save(QString::fromStdString(vxtest::outputPath(name))));
}

// QIcon has no equality operator, so icons are compared as pixels. A common size and format are
// needed, as images that differ in either are unequal whatever they show.
QImage iconImage(const QIcon& icon) { return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32); }

// Closes the modal window that opens next, handing it to check first.
void whenModalOpens(std::function<void(QWidget*)> check) {
    // A zero timer fires once an event loop runs, which here is the nested loop of the modal
    // window. It must therefore be set before the action that opens the window, because that call
    // does not return until the window closes.
    QTimer::singleShot(0, [check] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        check(w);
        // Return is sent only after the check, while the window's widgets can still be examined.
        QTest::keyClick(w, Qt::Key_Return);
    });
}

TEST_F(Windows, TheMainWindowFrameHasItsMenusButtonsPagesAndStatusBar) {
    linkProgramFiles();
    ToolRun run(kPalLine);
    MainForm* form = run.app->mainForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Falbrek_H264 - " + QString::fromStdString(ModComFunction::GetModelName(18)) + "(PAL)");
    EXPECT_EQ(form->size(), QSize(848, 640));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);

    // Menus by design name, in design order.
    QStringList bar;
    for (QAction* a : form->menuBar()->actions())
        bar << a->objectName();
    EXPECT_EQ(bar, QStringList({"Menu_File", "Menu_System", "Menu_Option", "Menu_Language", "Menu_DVRSetup",
                                "Menu_About"}));
    auto names = [&](const char* menu) {
        QStringList out;
        for (QAction* a : form->menuNamed(menu)->actions())
            out << a->objectName();
        return out;
    };
    EXPECT_EQ(names("Menu_File"), QStringList({"Menu_Open", "Menu_Save", "Menu_Save_txt", "seperate", "Menu_Exit"}));
    EXPECT_EQ(names("Menu_System"), QStringList({"Menu_UpLoad", "Menu_DownLoad", "Menu_default"}));
    EXPECT_EQ(names("Menu_Option"), QStringList({"Menu_Network", "Menu_Serial"}));
    EXPECT_EQ(names("Menu_Serial"), QStringList({"Menu_Com1", "Menu_Com2", "Menu_Com3", "Menu_Com4"}));
    EXPECT_EQ(names("Menu_DVRSetup"), QStringList({"Menu_DateTimeSetup"}));
    const QStringList language = names("Menu_Language");
    // Nineteen languages and one separator make twenty. The separator follows Language(0), so from
    // position 2 on the number is one less than the position: position 19 holds Language(18).
    ASSERT_EQ(language.size(), 20);
    EXPECT_EQ(language[0], "Language(0)");
    EXPECT_EQ(language[1], "langseperate");
    EXPECT_EQ(language[19], "Language(18)");
    EXPECT_FALSE(form->actionNamed("Language(0)")->isVisible());
    EXPECT_EQ(form->actionNamed("Language(18)")->text(), "HUNGARIAN");

    // Page buttons, the page area and the seven pages by size; the playback
    // page stands on ALL after the defaults, without its audio row.
    const char* pages[] = {"CameraSetup", "RecordSetup", "EventSetup", "PlayBackSetup",
                           "DisplaySetup", "NetworkSetup", "SystemSetup"};
    const QSize sizes[] = {{585, 385}, {305, 377}, {649, 417}, {267, 89}, {361, 225}, {665, 333}, {617, 537}};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(pages[i]);
        auto* button = child<QPushButton>(form, QStringLiteral("Menu(%1)").arg(i).toLatin1().constData());
        // The positions are given in twips, 15 to a pixel: the first button is at 960 / 15 = 64,
        // each next one 48 lower, and the seventh at 352.
        EXPECT_EQ(button->geometry(), QRect(24, Twips(960 + 720 * i), 137, 41));
        EXPECT_EQ(child<QGroupBox>(form, pages[i])->size(), sizes[i]);
    }
    EXPECT_FALSE(child<QPushButton>(form, "Menu(7)")->isVisible());
    EXPECT_FALSE(child<QPushButton>(form, "cmdPort")->isVisible());
    EXPECT_EQ(child(form, "Frame")->geometry(), QRect(168, 0, 665, 601));
    // The label stands one step below the seventh button, at 352 + 48 = 400, the place an eighth
    // button would take; Menu(7) is hidden.
    EXPECT_EQ(child(form, "Label7")->geometry(), QRect(24, 400, 137, 41));
    EXPECT_EQ(child<QLabel>(form, "Label7")->font().pointSize(), 24);
    for (const char* t : {"Timer_Network", "Timer_Send", "Timer_Receive"})
        EXPECT_NE(form->findChild<QTimer*>(t), nullptr) << t;
    for (const char* p : {"status", "Comport", "Setup"})
        EXPECT_NE(child<QStatusBar>(form, "StatusBar")->findChild<QLabel*>(p), nullptr) << p;
    EXPECT_FALSE(child<QLabel>(form, "status")->pixmap().isNull()) << "the OFF picture";

    // The camera page is shown; the buttons switch pages and light the chosen one.
    EXPECT_TRUE(child(form, "CameraSetup")->isVisible());
    // Counting down makes the very first click change the page, since the camera page (0) is
    // already showing. It also ends on page 0, which the last check relies on.
    for (int i = 6; i >= 0; --i) {
        QTest::mouseClick(child<QPushButton>(form, QStringLiteral("Menu(%1)").arg(i).toLatin1().constData()),
                          Qt::LeftButton);
        // All seven pages are checked after each click, so a page left visible beneath the new one
        // is caught too.
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(child(form, pages[k])->isVisible(), k == i) << i << " " << k;
        QWidget* shown = child(form, pages[i]);
        const QRect frame = child(form, "Frame")->geometry();
        // Pages are centred across the frame: the camera page, 585 wide in a frame of 665 that
        // starts at 168, begins at 168 + 40 = 208.
        EXPECT_EQ(shown->x(), frame.x() + (frame.width() - shown->width()) / 2);
        EXPECT_EQ(child<QPushButton>(form, QStringLiteral("Menu(%1)").arg(i).toLatin1().constData())
                      ->palette()
                      .color(QPalette::Button),
                  QColor(255, 224, 192));
    }
    // Button 1 was lit one click earlier, so this shows that a button loses the highlight when
    // another is chosen.
    EXPECT_NE(child<QPushButton>(form, "Menu(1)")->palette().color(QPalette::Button), QColor(255, 224, 192));
}

TEST_F(Windows, ScreenshotsOfTheStartUpWindowTheMainWindowWithEachMenuAndTheAboutBox) {
    linkProgramFiles();
    {
        ToolRun run({});
        SelectModelForm* sm = run.app->selectModel();
        ASSERT_NE(sm, nullptr);
        EXPECT_FALSE(sm->windowIcon().isNull());
        save(sm->grab().toImage(), "setuptool_select_model.png");
    }
    ToolRun run(kPalLine);
    MainForm* form = run.app->mainForm();
    ASSERT_NE(form, nullptr);
    QApplication::setActiveWindow(form);
    // Lets pending show and paint events run before the window is grabbed.
    QTest::qWait(20);
    save(form->grab().toImage(), "setuptool_main_form.png");
    for (QAction* top : form->menuBar()->actions()) {
        QMenu* menu = top->menu();
        // A menu bar entry without a submenu has nothing to drop down and is skipped.
        if (!menu)
            continue;
        form->menuBar()->setActiveAction(top);
        QTest::qWait(20);
        ASSERT_TRUE(menu->isVisible()) << top->objectName().toStdString();
        // The open menu drawn over the window where it drops down.
        QImage shot = form->grab().toImage();
        {
            // An open menu is a window of its own and is missing from the form's grab, so it is
            // painted in at its screen position converted to form coordinates. The inner block
            // ends the painter before the image is saved.
            QPainter p(&shot);
            p.drawPixmap(form->mapFromGlobal(menu->pos()), menu->grab());
        }
        save(shot, "setuptool_main_form_" + top->objectName().toStdString() + ".png");
        // Closes this menu before the next is opened, so that two do not overlap in a screenshot.
        menu->hide();
        QTest::qWait(10);
    }

    bool seen = false;
    // The callback captures by reference, which is sound because trigger() below returns only
    // after the modal window has closed. The flag then proves that the callback ran and met the
    // right window.
    whenModalOpens([&](QWidget* w) {
        seen = w->objectName() == "InfoForm";
        EXPECT_FALSE(w->windowIcon().isNull());
        EXPECT_FALSE(w->findChild<QLabel*>("Picture1")->pixmap().isNull());
        EXPECT_EQ(w->findChild<QPushButton*>("cmdOK")->text(), "OK");
        save(w->grab().toImage(), "setuptool_info_form.png");
    });
    form->actionNamed("Menu_About")->trigger();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(run.boxTexts().empty());
}

TEST_F(Windows, EveryWindowWearsTheToolsIconAndNoneWithoutTheFile) {
    linkProgramFiles(true);
    // The expected image goes through the same scaling and conversion as the window icons, so
    // equality means the same file and not merely a similar picture.
    const QImage file = iconImage(QIcon(QString::fromStdString(vxtest::sandbox().programDir + "/Falbrek.ico")));
    ASSERT_FALSE(file.isNull());
    {
        ToolRun run({});
        EXPECT_EQ(iconImage(run.app->selectModel()->windowIcon()), file);
        QTest::mouseClick(child<QPushButton>(run.app->selectModel(), "cmd_OK"), Qt::LeftButton);
        ASSERT_NE(run.app->mainForm(), nullptr);
        EXPECT_EQ(iconImage(run.app->mainForm()->windowIcon()), file);
        // The two dialogs are built and loaded directly, without a modal loop, so no timer is
        // needed to inspect them.
        InfoForm info(run.state, run.app->mainForm());
        info.FormLoad();
        EXPECT_EQ(iconImage(info.windowIcon()), file);
        DVRDateTimeSetupForm clock(run.state, true, nullptr, run.app->mainForm());
        clock.FormLoad();
        EXPECT_EQ(iconImage(clock.windowIcon()), file);
    }
    // The file is removed between the two runs, once the first tool is gone, so the second one
    // starts without it.
    std::filesystem::remove(vxtest::sandbox().programDir + "/Falbrek.ico");
    {
        ToolRun run({});
        EXPECT_TRUE(run.app->selectModel()->windowIcon().isNull());
        QTest::mouseClick(child<QPushButton>(run.app->selectModel(), "cmd_OK"), Qt::LeftButton);
        ASSERT_NE(run.app->mainForm(), nullptr);
        EXPECT_TRUE(run.app->mainForm()->windowIcon().isNull());
        InfoForm info(run.state, run.app->mainForm());
        info.FormLoad();
        EXPECT_TRUE(info.windowIcon().isNull());
        EXPECT_TRUE(info.findChild<QLabel*>("Picture1")->pixmap().isNull());
        DVRDateTimeSetupForm clock(run.state, true, nullptr, run.app->mainForm());
        clock.FormLoad();
        EXPECT_TRUE(clock.windowIcon().isNull());
        // A missing icon file leaves the windows without an icon but must not raise a message box.
        EXPECT_TRUE(run.boxTexts().empty());
    }
}

// The two blocks depend on their order. Closing stores 0; the second run sets 1 and leaves through
// Exit, so a value that is still 0 shows that Exit wrote nothing. The fallback "-" would reveal a
// value that was not stored at all.
TEST_F(Windows, ClosingTheMainWindowSavesTheTransportAndExitDoesNot) {
    linkProgramFiles();
    {
        ToolRun run(kPalLine);
        run.state.CommunicationType = 0;
        run.app->mainForm()->close();
        EXPECT_TRUE(run.app->ended());
        EXPECT_EQ(vx::RegGetString(vx::HKEY_CURRENT_USER, "Software\\Falbrek_H264\\Communication", "Value", "-"), "0");
    }
    {
        ToolRun run(kPalLine);
        run.state.CommunicationType = 1;
        run.app->mainForm()->actionNamed("Menu_Exit")->trigger();
        EXPECT_TRUE(run.app->ended());
        EXPECT_EQ(vx::RegGetString(vx::HKEY_CURRENT_USER, "Software\\Falbrek_H264\\Communication", "Value", "-"), "0");
    }
}

} // namespace

namespace {

// Goes round once: mark the records, save them, overwrite them with the defaults, then open the
// file and find the mark again. The defaults step is essential, as without it the mark could
// simply have stayed in memory.
TEST_F(Windows, FileMenuSavesAndOpensSettingsAndDefaultValueSettingRestoresThem) {
    linkProgramFiles();
    ToolRun run(kPalLine);
    MainForm* form = run.app->mainForm();
    ASSERT_NE(form, nullptr);
    const std::string path = vxtest::sandbox().root + "/site.qm4";
    // One handler answers both the save and the open dialog with the same path, so the file read
    // back is the one just written.
    run.boxes.onPrompt([&](vx::dialogs::Request& r) {
        r.values.assign(1, QString::fromStdString(path));
        return vx::IDOK;
    });
    // The name is cleared and given a single letter that differs from the default's first
    // character, so one byte tells the saved state from the default one.
    run.state.Records.System.DvrName.fill(0);
    run.state.Records.System.DvrName[0] = 'Q';
    form->actionNamed("Menu_Save")->trigger();
    EXPECT_TRUE(std::filesystem::exists(path));
    ASSERT_FALSE(run.boxTexts().empty());
    // Only the last box is compared, which leaves room for others raised earlier in the save.
    EXPECT_EQ(run.boxTexts().back(), ModResource::GetResString(265, 1033));

    form->actionNamed("Menu_default")->trigger();
    EXPECT_EQ(run.state.Records.System.DvrName[0], '1') << "16CH DVR";
    EXPECT_EQ(run.state.Records.Record.Channels[0].RecordMode, 1);

    form->actionNamed("Menu_Open")->trigger();
    EXPECT_EQ(run.state.Records.System.DvrName[0], 'Q');
    // Opening the file must leave the model and the video standard in the title as they were at
    // the start.
    EXPECT_EQ(form->windowTitle(), "Falbrek_H264 - " + QString::fromStdString(ModComFunction::GetModelName(18)) + "(PAL)");
}

} // namespace
