// The language files: lookups against Python's configparser, damaged files,
// and a language switch through the real main window.
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRadioButton>
#include <QTest>

#include <fstream>
#include <filesystem>
#include <map>
#include <set>

#include "setuptool/info_form.h"
#include "tests/setuptool/tool_windows_support.h"

namespace {

using namespace toolwin;

// id -> text of one section, as Python's RawConfigParser reads the file
// (names kept as written).
std::map<int, QString> pythonSection(const std::string& file, const std::string& section) {
    // optionxform is replaced because configparser would otherwise turn the names into lower case.
    // The JSON is plain ASCII, with other characters escaped, so the encoding Python picks for its
    // output cannot change a text.
    const char* script = R"(
import configparser, json, sys
p = configparser.RawConfigParser(interpolation=None)
p.optionxform = str
with open(sys.argv[1], encoding='utf-8') as f:
    p.read_file(f)
json.dump(dict(p[sys.argv[2]]), sys.stdout, ensure_ascii=True)
)";
    QProcess py;
    py.start("python3", {"-c", script, QString::fromStdString(file), QString::fromStdString(section)});
    // A failed or slow Python run is reported but does not stop here: the map comes back empty,
    // and callers that need texts have to check its size.
    EXPECT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QByteArray out = py.readAllStandardOutput();
    std::map<int, QString> texts;
    // {"101": "Camera Setup", ...}: decode with Qt's JSON reader.
    const QJsonDocument doc = QJsonDocument::fromJson(out);
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it)
        texts[it.key().toInt()] = it.value().toString();
    return texts;
}

// Sets the English locale and clears the tool's stored values before each test, so a language
// saved by one test does not decide how the next one starts.
class Language : public ::testing::Test {
protected:
    void SetUp() override {
        englishLocale();
        clearToolValues();
    }
};

// Reads the shipped file twice, once with the tool's own lookup and once with configparser, and
// compares number by number. Python supplies the list of numbers, so a text the tool cannot find
// is noticed.
TEST_F(Language, EveryShippedEnglishTextReadsAsConfigparserReadsIt) {
    linkProgramFiles();
    const std::string file = vxtest::buildProgramDir() + "/FBLanEnglish.lng";
    const auto texts = pythonSection(file, "1033");
    // Without a minimum, an empty map would let the loop below pass with nothing compared.
    ASSERT_GT(texts.size(), 60u);
    // Two numbers share a wording only where the captions do: the PPPoE and
    // the account password, the account's network right and the menu item.
    const std::set<int> sharedWording{201, 205};
    std::set<QString> distinct;
    std::size_t counted = 0;
    for (const auto& [id, text] : texts) {
        EXPECT_EQ(ModResource::GetResString(id, 1033), text) << id;
        EXPECT_FALSE(text.isEmpty()) << id;
        if (sharedWording.count(id))
            continue;
        distinct.insert(text);
        ++counted;
    }
    EXPECT_EQ(distinct.size(), counted) << "every other text is distinct";
    EXPECT_EQ(texts.at(201), texts.at(168));
    EXPECT_EQ(texts.at(205), texts.at(249));
    // The design captions.
    EXPECT_EQ(ModResource::GetResString(245, 1033), "Read From DVR");
    // Qt takes a single ampersand in a caption as the mark of a shortcut letter, so the file holds
    // two to show one.
    EXPECT_EQ(ModResource::GetResString(332, 1033), "Date && Time Setup");
    EXPECT_EQ(ModResource::GetResString(238, 1033), "Select Model");
    // No number, no language: nothing.
    EXPECT_EQ(ModResource::GetResString(9999, 1033), "");
    EXPECT_EQ(ModResource::GetResString(245, 9999), "");
    EXPECT_EQ(ModResource::GetResString(245, 1042), "") << "no Korean file";
}

// Goes through the ways a language file can fail: wrong section, no file, binary content, a huge
// line and a folder in its place. Each must give an empty text, not a crash or a text from
// somewhere else.
TEST_F(Language, OtherSectionsMissingAndDamagedFilesGiveEmptyTexts) {
    const std::string path = vxtest::sandbox().programDir + "/FBLanEnglish.lng";
    // An earlier test of this run may have linked the built file here;
    // writing through the link would change the build's copy.
    std::filesystem::remove(path);
    // The stream is a temporary and closes at the end of the statement, so the lookup that follows
    // sees the whole file.
    auto write = [&](const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    // Both lookups must fail on this one file: 1042 looks for a file of another name, and 1033
    // finds the file but no section of its own.
    write("[1042]\n245=Read From DVR\n");
    EXPECT_EQ(ModResource::GetResString(245, 1042), "") << "the file of 1042 is FBLanKorean.lng";
    EXPECT_EQ(ModResource::GetResString(245, 1033), "") << "a section of another LANGID";

    std::filesystem::remove(path);
    EXPECT_EQ(ModResource::GetResString(245, 1033), "");

    // 7919 is odd, so each run of 256 steps yields every byte value once. NULs, line ends and
    // brackets are therefore all in the data, sixteen times over.
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 7919) & 0xFF);
    // First the damage stands behind a valid section head and is followed by a line of a megabyte.
    // The next write has the same bytes with no head at all.
    write("[1033]\n" + binary + "\n" + std::string(1 << 20, 'x') + "\n");
    EXPECT_EQ(ModResource::GetResString(245, 1033), "");
    write(binary);
    EXPECT_EQ(ModResource::GetResString(245, 1033), "");

    // A folder where the file should be.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_EQ(ModResource::GetResString(245, 1033), "");
}

// Neither 1042 nor 9999 has a text here, so the message falls back to 1033. The second call also
// names a caption by number, and the fallback has to cover that too; without a caption number the
// program's name stands there.
TEST_F(Language, MessagesWithoutATextInTheLanguageShowTheEnglishText) {
    linkProgramFiles();
    vxtest::DialogRecorder boxes;
    ShowMessage(nullptr, 1042, 307);
    ShowMessage(nullptr, 9999, 269, 260);
    ASSERT_EQ(boxes.boxes().size(), 2u);
    EXPECT_EQ(boxes.boxes()[0].text, ModResource::GetResString(307, 1033));
    EXPECT_EQ(boxes.boxes()[0].caption, "Falbrek_H264");
    EXPECT_EQ(boxes.boxes()[0].flags, vx::MB_OK);
    EXPECT_EQ(boxes.boxes()[1].caption, ModResource::GetResString(260, 1033));
}

// Every tagged widget of a window, the window first.
std::vector<QWidget*> tagged(QWidget* form) {
    std::vector<QWidget*> out;
    if (!TagOf(form).isEmpty())
        out.push_back(form);
    // findChildren goes down the whole tree, so widgets inside pages and group boxes are found as
    // well.
    for (QWidget* w : form->findChildren<QWidget*>())
        if (!TagOf(w).isEmpty())
            out.push_back(w);
    return out;
}

// Walks the start-up window, the main window and the about box, and looks up each tag that is a
// number. A tag without an English text would leave its control without a caption.
TEST_F(Language, EveryNumericTagOfEveryWindowHasAnEnglishText) {
    linkProgramFiles();
    ToolRun run({});
    std::vector<QWidget*> forms{run.app->selectModel()};
    // Without a command line the tool begins with the model choice; the main window exists once OK
    // has been clicked.
    QTest::mouseClick(child<QPushButton>(run.app->selectModel(), "cmd_OK"), Qt::LeftButton);
    ASSERT_NE(run.app->mainForm(), nullptr);
    forms.push_back(run.app->mainForm());
    InfoForm info(run.state, run.app->mainForm());
    // The box is not shown in this test, so its load step is called by hand.
    info.FormLoad();
    forms.push_back(&info);
    int numbers = 0;
    for (QWidget* form : forms) {
        for (QWidget* w : tagged(form)) {
            bool isNumber = false;
            const int id = TagOf(w).toInt(&isNumber);
            // Some tags are marks and not text numbers, such as the one for grids. They have no
            // entry in the language file.
            if (!isNumber)
                continue;
            ++numbers;
            EXPECT_FALSE(ModResource::GetResString(id, 1033).isEmpty())
                << form->objectName().toStdString() << "/" << w->objectName().toStdString() << " " << id;
        }
    }
    // Keeps the test from passing when no tags are found at all.
    EXPECT_GE(numbers, 20);
    // The menus are captioned by number too.
    for (const char* name : {"Menu_File", "Menu_Open", "Menu_Save", "Menu_Save_txt", "Menu_Exit", "Menu_System",
                             "Menu_UpLoad", "Menu_DownLoad", "Menu_default", "Menu_Option", "Menu_Network",
                             "Menu_Serial", "Menu_Language", "Menu_About", "Menu_DVRSetup", "Menu_DateTimeSetup"}) {
        // Menus and their items are both reached as actions here, so one loop covers the two.
        QAction* a = run.app->mainForm()->actionNamed(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_FALSE(a->text().isEmpty()) << name;
    }
}

// A Korean file with a text for every English number.
void writeKoreanFile() {
    // The numbers come from the English file, so the Korean one has no gaps. Each text repeats its
    // own number: a control that shows 101 at its end was captioned from text 101.
    const auto english = pythonSection(vxtest::buildProgramDir() + "/FBLanEnglish.lng", "1033");
    std::string body = "[1042]\n";
    for (const auto& [id, text] : english)
        body += std::to_string(id) + "=한국어 " + std::to_string(id) + "\n";
    std::ofstream(vxtest::sandbox().programDir + "/FBLanKorean.lng", std::ios::binary) << body;
}

// Switches to Korean, back to English and then to a language without a file. After each step it
// compares captions, fonts, check marks, the state and the stored registry value, which have to
// agree.
TEST_F(Language, SwitchingToKoreanAndBackRecaptionsTheMainWindow) {
    linkProgramFiles();
    writeKoreanFile();
    // Eight arguments, each with a leading dash, lead straight to the main window. The sixth is
    // the language, here 1033.
    ToolRun run({"-16", "-PAL", "-0.0.0.0", "-0", "-00000000", "-1033", "-1", "-18"});
    MainForm* form = run.app->mainForm();
    ASSERT_NE(form, nullptr);
    // A grid on a page, as the schedule window carries one.
    auto* grid = new QLabel("grid", form->page(1));
    SetTag(grid, kGridTag);
    auto* label7 = child<QLabel>(form, "Label7");
    auto* hiddenDefault = child<QPushButton>(form, "Menu(7)");
    auto* camera = child<QPushButton>(form, "Menu(0)");
    auto* setupPanel = child<QLabel>(form, "Setup");
    EXPECT_EQ(camera->text(), "Camera Setup");
    EXPECT_EQ(setupPanel->text(), "Network");
    EXPECT_EQ(camera->font().family(), "Arial");
    QAction* english = form->actionNamed("Language(1)");
    QAction* korean = form->actionNamed("Language(2)");
    QAction* japanese = form->actionNamed("Language(3)");
    ASSERT_TRUE(english && korean && japanese);
    EXPECT_TRUE(english->isChecked());
    EXPECT_EQ(korean->text(), "KOREAN");

    // Through the menu, as the operator picks it.
    QMenu* language = form->menuNamed("Menu_Language");
    ASSERT_TRUE(language->isEnabled());
    // Triggering the action takes the same path as a click in the menu, so the check marks and the
    // registry are tested along with the captions.
    korean->trigger();
    EXPECT_EQ(run.state.CurrentLanguage, 1042);
    // The language is stored as decimal text, the form in which a later start reads it.
    EXPECT_EQ(regValue(kValueLanguage), "1042");
    EXPECT_TRUE(korean->isChecked());
    EXPECT_FALSE(english->isChecked());
    for (QWidget* w : tagged(form)) {
        if (w == form)
            continue;
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(w->font().family(), "Gulim");
        // In Korean a grid gets 11 points and everything else 9. Back in English the grid has 9
        // points like the rest.
        EXPECT_EQ(w->font().pointSize(), w == grid ? 11 : 9);
    }
    EXPECT_EQ(camera->text(), "한국어 101");
    // The button and the group box of a page share one number, so both show text 101.
    EXPECT_EQ(child<QGroupBox>(form, "CameraSetup")->title(), "한국어 101");
    EXPECT_EQ(setupPanel->text(), "한국어 249");
    EXPECT_EQ(child<QStatusBar>(form, "StatusBar")->font().family(), "Gulim");
    EXPECT_EQ(form->menuNamed("Menu_File")->title(), "한국어 240");
    EXPECT_EQ(form->actionNamed("Menu_DateTimeSetup")->text(), "한국어 332");
    EXPECT_EQ(form->actionNamed("Menu_Com1")->text(), "Com1");
    // Language names are the same in every language, which lets an operator find the way back.
    EXPECT_EQ(korean->text(), "KOREAN");
    // Untagged controls keep their design captions.
    EXPECT_EQ(label7->text(), "H.264");
    EXPECT_EQ(hiddenDefault->text(), "Default Value Setting");
    EXPECT_EQ(grid->text(), "grid");

    english->trigger();
    EXPECT_EQ(regValue(kValueLanguage), "1033");
    for (QWidget* w : tagged(form)) {
        if (w == form)
            continue;
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(w->font().family(), "Arial");
        EXPECT_EQ(w->font().pointSize(), 9);
    }
    EXPECT_EQ(camera->text(), "Camera Setup");
    EXPECT_EQ(form->menuNamed("Menu_File")->title(), "File(&F)");

    // Japanese has no file: the box, and nothing moves.
    japanese->trigger();
    // One box in the whole run: the two switches that worked must not have shown any.
    ASSERT_EQ(run.boxTexts().size(), 1u);
    EXPECT_EQ(run.boxTexts()[0], "'FBLanJapan.lng' Load Error");
    // A checkable action ticks itself when it is triggered. After the failed load the tick has to
    // be back on the language that is still in use.
    EXPECT_TRUE(english->isChecked());
    EXPECT_FALSE(japanese->isChecked());
    EXPECT_EQ(run.state.CurrentLanguage, 1033);
    EXPECT_EQ(regValue(kValueLanguage), "1033");
}

// The language is put into the registry before the tool starts, and no argument overrides it. The
// model window must then come up in Korean at once, without a message box.
TEST_F(Language, AKoreanStartCaptionsTheStartUpWindow) {
    linkProgramFiles();
    writeKoreanFile();
    ModRegistry::SetRegString(vx::HKEY_LOCAL_MACHINE, kEnvironmentsKey, kValueLanguage, "1042");
    ToolRun run({});
    SelectModelForm* sm = run.app->selectModel();
    EXPECT_TRUE(run.boxTexts().empty());
    EXPECT_EQ(sm->windowTitle(), "한국어 238");
    EXPECT_EQ(child<QPushButton>(sm, "cmd_OK")->text(), "한국어 233");
    EXPECT_EQ(child<QPushButton>(sm, "cmd_OK")->font().family(), "Gulim");
    EXPECT_EQ(child<QGroupBox>(sm, "Frame_VideoType")->title(), "한국어 236");
    // The option buttons carry no number.
    EXPECT_EQ(child<QRadioButton>(sm, "Video_Type(1)")->text(), "PAL");
}

} // namespace
