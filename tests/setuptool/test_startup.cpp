// Start-up of the setup tool: the live client's command line and a start by
// hand, against the sandbox registry, through the real start-up and main
// windows.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "platform/clock.h"
#include "platform/setup_handover.h"
#include "setuptool/model_table.h"
#include "tests/setuptool/tool_windows_support.h"

namespace {

using namespace toolwin;

// Cuts at each single space and keeps empty parts, so two spaces in a row give an empty field. An
// empty line gives one empty string and not an empty list, which is why a start by hand is written
// as ToolRun run({}).
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == ' ') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// Takes the whole field with its closing zeros and doesn't stop at the first one, so the padding
// is compared as well: "abcd" comes out as 8 characters.
std::string passwordOf(const SetupState& s) {
    return std::string(reinterpret_cast<const char*>(s.Target.Password.data()), s.Target.Password.size());
}

class StartUp : public ::testing::Test {
protected:
    // The variable and the registry values would otherwise carry over from an earlier test and
    // change how the next start behaves.
    void SetUp() override {
        linkProgramFiles();
        englishLocale();
        unsetenv(vx::kSetupPasswordEnv);
        clearToolValues();
    }
};

struct GoodLine {
    const char* line;
    // Used by the start only where the password field of the line is "*".
    const char* handed;  // the hand-over variable, or null
    std::int16_t model;
    std::int16_t highest;
    std::int16_t video;
    std::string password;
    bool connect;
    std::int16_t notify;
};

TEST_F(StartUp, WellFormedCommandLinesOpenTheMainWindowAtOnce) {
    using namespace std::string_literals;
    const GoodLine rows[] = {
        {"-16 -PAL -127.0.0.5 -80 -abcd -1033 -1 -18", nullptr, 18, 15, kVideoPal, "abcd\0\0\0\0"s, true, 1},
        {"-16 -PAL -127.0.0.5 -80 -abcd -1033 -1", nullptr, 12, 15, kVideoPal, "abcd\0\0\0\0"s, true, 1},
        {"-4 -NTSC -0.0.0.0 -0 -00000000 -1033 -1 -13", nullptr, 13, 3, kVideoNtsc, "00000000", false, 1},
        {"-4 -NTSC -0.0.0.1 -0 -00000000 -1033 -1 -13", nullptr, 13, 3, kVideoNtsc, "00000000", true, 1},
        {"-4 -NTSC -0.0.0.0 -1 -00000000 -1033 -1 -13", nullptr, 13, 3, kVideoNtsc, "00000000", true, 1},
        {"-4 -NTSC -0.0.0.0 -0 -00000001 -1033 -1 -13", nullptr, 13, 3, kVideoNtsc, "00000001", true, 1},
        {"-8 -ntsc -127.0.0.2 -8080 -12345678 -1033 --1 -20", nullptr, 20, 7, kVideoPal, "12345678", true, -1},
        {"-16 -NTSC -127.0.0.1 -80 -* -1033 -0 -21", "s3cret", 21, 15, kVideoNtsc, "s3cret\0\0"s, true, 0},
        {"-16 -NTSC -127.0.0.1 -80 -* -1033 -1 -21", "a b c", 21, 15, kVideoNtsc, "a b c\0\0\0"s, true, 1},
    };
    for (const GoodLine& row : rows) {
        SCOPED_TRACE(row.line);
        // Set or removed for each row before the tool starts, so no row sees the password of the
        // one before.
        if (row.handed)
            setenv(vx::kSetupPasswordEnv, row.handed, 1);
        else
            unsetenv(vx::kSetupPasswordEnv);
        // A line with connection data reads from its recorder at the first
        // activation; nothing answers on these loopback addresses, so the
        // read ends by its 60 network ticks, here 20 ms each.
        setenv("VX_TIME_SCALE", "0.02", 1);
        vx::reloadTimeScaleForTests();
        ToolRun run(split(row.line));
        unsetenv("VX_TIME_SCALE");
        vx::reloadTimeScaleForTests();
        // A line that is accepted leads straight to the main window, so the model window must not
        // exist.
        EXPECT_EQ(run.app->selectModel(), nullptr) << "the start-up window waited";
        ASSERT_NE(run.app->mainForm(), nullptr);
        EXPECT_TRUE(run.app->mainForm()->isVisible());
        EXPECT_EQ(run.state.Target.ModelCode, row.model);
        EXPECT_EQ(run.state.Target.HighestChannel, row.highest);
        // The table has one entry more than there are channels: 17 for 16 channels, where highest
        // is 15.
        EXPECT_EQ(run.state.Records.Record.Channels.size(), static_cast<std::size_t>(row.highest + 2));
        EXPECT_EQ(run.state.CurrentVideoType, row.video);
        EXPECT_EQ(passwordOf(run.state), row.password);
        EXPECT_EQ(run.state.ConnectInfoGiven, row.connect);
        EXPECT_EQ(run.state.NotifyFlag, row.notify);
        EXPECT_EQ(run.state.CurrentLanguage, 1033);
        EXPECT_TRUE(run.state.LanguageLoaded);
        // A start by command line stores the video type as well, without anybody pressing OK.
        EXPECT_EQ(regValue(kValueVideoType), std::to_string(row.video));
        const QString video = row.video == kVideoPal ? "(PAL)" : "(NTSC)";
        EXPECT_EQ(run.app->mainForm()->windowTitle(),
                  "Falbrek_H264 - " + QString::fromStdString(ModComFunction::GetModelName(row.model)) + video);
        // The first activation starts the one automatic read of a line with
        // connection data and selects the network.
        QApplication::setActiveWindow(run.app->mainForm());
        QApplication::processEvents();
        // Without connection data the activation must not start a read, so the flag has to equal
        // connect in both directions.
        EXPECT_EQ(run.state.AutoReadDone, row.connect);
        // Waits in steps of 10 ms for the read's progress window to close, for 10 seconds at most.
        for (int waited = 0; run.app->mainForm()->transmitForm() && waited < 10000; waited += 10)
            QTest::qWait(10);
        // More channels than the model's budget serves: the record page warns
        // while it is shown; the read says that no reply came.
        const bool overBudget = row.highest + 1 > GroupChannels(GetBudgetGroup(row.model));
        std::vector<QString> boxes = run.boxTexts();
        if (row.connect) {
            // The box of the failed read has to be the last one. It is taken off, so that what is
            // left are budget warnings alone.
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes.back(), MessageText(kLangEnglish, 269));
            boxes.pop_back();
        }
        // Warnings have to be there exactly when the budget is exceeded; how many there are is
        // left open, but each must be text 287.
        EXPECT_EQ(boxes.empty(), !overBudget);
        for (const QString& text : boxes)
            EXPECT_EQ(text, MessageText(kLangEnglish, 287));
        if (row.connect) {
            EXPECT_EQ(run.state.CommunicationType, 0);
            EXPECT_TRUE(run.app->mainForm()->actionNamed("Menu_Network")->isChecked());
        }
        // Takes away the stored video type, which could otherwise satisfy the check of the next
        // row.
        clearToolValues();
    }
}

struct BadLine {
    const char* line;
    const char* handed;
    const char* field;  // what the refusal names
};

TEST_F(StartUp, MalformedCommandLinesAreRefusedAndTheModelWindowWaits) {
    // Each row spoils one thing. Among them, 70000 is above the largest port 65535, "--80" is a
    // negative port, 99999 doesn't fit the 16-bit notify flag, and a password of 9 characters is
    // too long whether it comes from the line or from the variable. "*" without the variable is
    // refused too. 6 fields are too few, while 7 are enough, as a row of the table above shows.
    const BadLine rows[] = {
        {"-0 -PAL -1.2.3.4 -80 -abcd -1033 -1 -18", nullptr, "field 1 (channel count)"},
        {"-5 -PAL -1.2.3.4 -80 -abcd -1033 -1 -18", nullptr, "field 1 (channel count)"},
        {"-17 -PAL -1.2.3.4 -80 -abcd -1033 -1 -18", nullptr, "field 1 (channel count)"},
        {"-32 -PAL -1.2.3.4 -80 -abcd -1033 -1 -18", nullptr, "field 1 (channel count)"},
        {"-x16 -PAL -1.2.3.4 -80 -abcd -1033 -1 -18", nullptr, "field 1 (channel count)"},
        {"-16 -PAL -1.2.3.4 -8o -abcd -1033 -1 -18", nullptr, "field 4 (port)"},
        {"-16 -PAL -1.2.3.4 -70000 -abcd -1033 -1 -18", nullptr, "field 4 (port)"},
        {"-16 -PAL -1.2.3.4 --80 -abcd -1033 -1 -18", nullptr, "field 4 (port)"},
        {"-16 -PAL -1.2.3.4 -80 -abcdefghi -1033 -1 -18", nullptr, "field 5 (password)"},
        {"-16 -PAL -1.2.3.4 -80 -* -1033 -1 -18", nullptr, "field 5 (password)"},
        {"-16 -PAL -1.2.3.4 -80 -* -1033 -1 -18", "123456789", "field 5 (password)"},
        {"-16 -PAL -1.2.3.4 -80 -abcd -english -1 -18", nullptr, "field 6 (language)"},
        {"-16 -PAL -1.2.3.4 -80 -abcd -1033 -yes -18", nullptr, "field 7 (notify flag)"},
        {"-16 -PAL -1.2.3.4 -80 -abcd -1033 -99999 -18", nullptr, "field 7 (notify flag)"},
        {"-16 -PAL -1.2.3.4 -80 -abcd -1033 -1 -18x", nullptr, "field 8 (model code)"},
        {"-16 -PAL -1.2.3.4", nullptr, "3 fields"},
        {"-16 -PAL -1.2.3.4 -80 -abcd -1033", nullptr, "6 fields"},
    };
    for (const BadLine& row : rows) {
        SCOPED_TRACE(row.line);
        if (row.handed)
            setenv(vx::kSetupPasswordEnv, row.handed, 1);
        else
            unsetenv(vx::kSetupPasswordEnv);
        ToolRun run(split(row.line));
        const auto texts = run.boxTexts();
        // One box, even for a bad line; the test stops on another count because the checks below
        // take the first text.
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_TRUE(texts[0].contains(QString::fromLatin1(row.field))) << texts[0].toStdString();
        EXPECT_TRUE(texts[0].startsWith("The command line is not used"));
        // The refusal names the field but must not show the password, neither the one typed in the
        // line nor the one handed over by the variable.
        EXPECT_FALSE(texts[0].contains("abcdefghi"));
        EXPECT_FALSE(texts[0].contains("123456789"));
        EXPECT_EQ(run.boxes.boxes()[0].caption, "Falbrek_H264");
        // As without a command line: the model window waits on model 12.
        ASSERT_NE(run.app->selectModel(), nullptr);
        EXPECT_TRUE(run.app->selectModel()->isVisible());
        EXPECT_EQ(run.app->mainForm(), nullptr);
        // Nothing of the line may stick, not even its valid fields: the rows with "-16" still end
        // with 4 channels and 5 table entries.
        EXPECT_EQ(run.state.Target.ModelCode, 12);
        EXPECT_EQ(run.state.Target.HighestChannel, 3);
        EXPECT_EQ(run.state.Records.Record.Channels.size(), 5u);
        EXPECT_FALSE(run.state.ConnectInfoGiven);
        EXPECT_EQ(run.state.NotifyFlag, 1);
        // The video type is stored only when a start goes through, so the PAL of the refused line
        // leaves no trace.
        EXPECT_EQ(regValue(kValueVideoType), "<none>");
        clearToolValues();
    }
}

struct HandStart {
    const char* lang;         // LANG of the user
    const char* language;     // "Language" before the start, null: none
    const char* videoType;    // "VideoType" before the start, null: none
    const char* languageAfter;
    const char* box;          // the one box expected, null: none
    bool loaded;
    int preselected;          // Video_Type index
};

TEST_F(StartUp, StartByHandTakesLanguageAndVideoTypeFromTheRegistry) {
    // A stored language wins over LANG, and LANG is used and stored when there is none: de_DE
    // gives 1031. 9999 and Swedish have no language file to name, so they load nothing and show no
    // box, and for Swedish nothing is stored either. For the video type a missing value, an empty
    // one and "0" select index 0, while "7" selects index 1 just as "1" does.
    const HandStart rows[] = {
        {"de_DE.UTF-8", nullptr, nullptr, "1031", "'FBLanGerman.lng' Load Error", false, 0},
        {"C", nullptr, nullptr, "1033", nullptr, true, 0},
        {"C", "9999", nullptr, "9999", nullptr, false, 0},
        {"de_DE.UTF-8", "1033", "1", "1033", nullptr, true, 1},
        {"C", nullptr, "0", "1033", nullptr, true, 0},
        {"C", nullptr, "", "1033", nullptr, true, 0},
        {"C", nullptr, "7", "1033", nullptr, true, 1},
        {"C", "1042", nullptr, "1042", "'FBLanKorean.lng' Load Error", false, 0},
        {"sv_SE.UTF-8", nullptr, nullptr, "<none>", nullptr, false, 0},
    };
    for (const HandStart& row : rows) {
        SCOPED_TRACE(std::string(row.lang) + " Language=" + (row.language ? row.language : "-") +
                     " VideoType=" + (row.videoType ? row.videoType : "-"));
        clearToolValues();
        // Overrides the English locale of SetUp, and must come before the start that reads it.
        setenv("LANG", row.lang, 1);
        if (row.language)
            ModRegistry::SetRegString(vx::HKEY_LOCAL_MACHINE, kEnvironmentsKey, kValueLanguage, row.language);
        if (row.videoType)
            ModRegistry::SetRegString(vx::HKEY_LOCAL_MACHINE, kEnvironmentsKey, kValueVideoType, row.videoType);
        ToolRun run({});
        // A copy from before OK is pressed; its size is compared again at the end of the row.
        const auto texts = run.boxTexts();
        if (row.box) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], row.box);
        } else {
            EXPECT_TRUE(texts.empty());
        }
        // Read before OK, so the language was stored by the start itself.
        EXPECT_EQ(regValue(kValueLanguage), row.languageAfter);
        EXPECT_EQ(run.state.LanguageLoaded, row.loaded);
        SelectModelForm* sm = run.app->selectModel();
        ASSERT_NE(sm, nullptr);
        EXPECT_TRUE(sm->isVisible());
        // English captions either way: the built-in ones or the English file's.
        EXPECT_EQ(sm->windowTitle(), "Select Model");
        EXPECT_EQ(child<QPushButton>(sm, "cmd_Close")->text(), "Close");
        EXPECT_TRUE(child<QRadioButton>(sm, row.preselected ? "Video_Type(1)" : "Video_Type(0)")->isChecked());
        // The state must agree with the button already now, before OK confirms it.
        EXPECT_EQ(run.state.CurrentVideoType, row.preselected);
        EXPECT_EQ(run.state.NotifyFlag, 1);
        EXPECT_FALSE(run.state.ConnectInfoGiven);
        EXPECT_EQ(run.app->mainForm(), nullptr);

        // OK writes the video type and opens the main window, whose Language
        // menu works only with a language file.
        QTest::mouseClick(child<QPushButton>(sm, "cmd_OK"), Qt::LeftButton);
        QApplication::processEvents();
        // OK stores the selected index and not the old text, so a "7" in the registry has become
        // "1".
        EXPECT_EQ(regValue(kValueVideoType), std::to_string(row.preselected));
        ASSERT_NE(run.app->mainForm(), nullptr);
        EXPECT_EQ(run.app->mainForm()->menuNamed("Menu_Language")->isEnabled(), row.loaded);
        // The built-in captions and the English file's are the same, so this holds whether or not
        // a language was loaded.
        EXPECT_EQ(run.app->mainForm()->menuNamed("Menu_File")->title(), "File(&F)");
        EXPECT_EQ(texts.size(), run.boxTexts().size()) << "no further box";
    }
}

TEST_F(StartUp, TheModelWindowChoosesModelAndVideoTypeAndEnterActsAsOk) {
    ToolRun run({});
    SelectModelForm* sm = run.app->selectModel();
    ASSERT_NE(sm, nullptr);
    auto* list = child<QComboBox>(sm, "Combo_Model");
    // Ten models, with codes 12 to 21 in list order, so list index i belongs to code 12 + i.
    ASSERT_EQ(list->count(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(list->itemText(i).toStdString(), ModComFunction::GetModelName(static_cast<std::int16_t>(12 + i)));
    EXPECT_EQ(list->currentIndex(), 0);

    // Choosing a model sizes every table afresh.
    run.state.Records.Record.Channels[0].Quality = 9;
    list->setFocus();
    // End moves to the last entry, index 9, which is code 12 + 9 = 21, a model with 16 channels.
    // The choice takes effect at once, without OK.
    QTest::keyClick(list, Qt::Key_End);
    QApplication::processEvents();
    EXPECT_EQ(list->currentIndex(), 9);
    EXPECT_EQ(run.state.Target.ModelCode, 21);
    EXPECT_EQ(run.state.Target.HighestChannel, 15);
    EXPECT_EQ(run.state.Records.Record.Channels.size(), 17u);
    EXPECT_EQ(run.state.Records.Record.Channels[0].Quality, 0) << "cleared; the factory values come with the main window";

    QTest::mouseClick(child<QRadioButton>(sm, "Video_Type(1)"), Qt::LeftButton);
    // A click on the button changes the state straight away; the registry gets the value only with
    // OK.
    EXPECT_EQ(run.state.CurrentVideoType, kVideoPal);
    // Escape does nothing; Enter in the list is OK.
    QTest::keyClick(list, Qt::Key_Escape);
    // Checked before Enter is pressed, since a window closed by Escape could not react to it.
    EXPECT_FALSE(run.app->ended());
    QTest::keyClick(list, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_NE(run.app->mainForm(), nullptr);
    EXPECT_EQ(regValue(kValueVideoType), "1");
    EXPECT_EQ(run.app->mainForm()->windowTitle(),
              "Falbrek_H264 - " + QString::fromStdString(ModComFunction::GetModelName(21)) + "(PAL)");
    // Opening the main window must not put the channel count back to that of the first model.
    EXPECT_EQ(run.state.Target.HighestChannel, 15);
}

TEST_F(StartUp, CloseEndsTheProgramWithoutWritingTheVideoType) {
    ToolRun run({});
    QTest::mouseClick(child<QPushButton>(run.app->selectModel(), "cmd_Close"), Qt::LeftButton);
    EXPECT_TRUE(run.app->ended());
    EXPECT_EQ(run.app->mainForm(), nullptr);
    // Only OK stores the choice, so after Close the value is as absent as it was at the start.
    EXPECT_EQ(regValue(kValueVideoType), "<none>");
}

TEST(ToolRegistry, ValuesLiveUnderOneMachineKeyAndMissingOnesLeaveTheText) {
    std::string text;
    // There is no fixture here, so this relies on VideoType being absent when the test begins. The
    // false result and the untouched text belong together: a caller can put its default into text
    // beforehand and ignore the result.
    EXPECT_FALSE(ModRegistry::GetRegString(vx::HKEY_LOCAL_MACHINE, kEnvironmentsKey, "VideoType", text));
    EXPECT_EQ(text, "");
    text = "kept";
    EXPECT_FALSE(ModRegistry::GetRegString(vx::HKEY_LOCAL_MACHINE, kEnvironmentsKey, "Nothing", text));
    EXPECT_EQ(text, "kept");

    ASSERT_TRUE(ModRegistry::SetRegString(vx::HKEY_LOCAL_MACHINE, kEnvironmentsKey, "Language", "1031"));
    // Reads through the platform functions with the path written out, so a wrong key can't hide by
    // being used for both writing and reading.
    EXPECT_TRUE(vx::RegKeyExists(vx::HKEY_LOCAL_MACHINE, "Software\\Vendaro\\Environments"));
    EXPECT_EQ(vx::RegGetString(vx::HKEY_LOCAL_MACHINE, "Software\\Vendaro\\Environments", "Language", ""), "1031");
    ASSERT_TRUE(ModRegistry::GetRegString(vx::HKEY_LOCAL_MACHINE, kEnvironmentsKey, "Language", text));
    EXPECT_EQ(text, "1031");
    // The registry file holds it.
    EXPECT_NE(vxtest::readFile(vxtest::sandbox().registry).find("1031"), std::string::npos);

    // Not a text: left as it was. Longer than 255: cut.
    ASSERT_TRUE(vx::RegSetDword(vx::HKEY_LOCAL_MACHINE, "Software\\Vendaro\\Environments", "Number", 5));
    text = "kept";
    EXPECT_FALSE(ModRegistry::GetRegString(vx::HKEY_LOCAL_MACHINE, kEnvironmentsKey, "Number", text));
    EXPECT_EQ(text, "kept");
    // The platform stores more than the getter returns: of 300 characters 255 arrive, and the call
    // still reports success.
    ASSERT_TRUE(ModRegistry::SetRegString(vx::HKEY_LOCAL_MACHINE, kEnvironmentsKey, "Long", std::string(300, 'a')));
    ASSERT_TRUE(ModRegistry::GetRegString(vx::HKEY_LOCAL_MACHINE, kEnvironmentsKey, "Long", text));
    EXPECT_EQ(text, std::string(255, 'a'));
}

} // namespace
