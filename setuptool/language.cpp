/*
 * Looks up numbered texts in per-language files and shows them in message boxes. A LANGID selects
 * a table row, the row's library name yields the file name, and the LANGID serves once more as the
 * section inside that file. GetResString returns an empty text for whatever it can't find;
 * MessageText builds on it with a second lookup in English, and ShowMessage uses MessageText for
 * both text and title.
 */
#include "setuptool/language.h"

#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/text.h"


namespace falbrek {

namespace {

// The order counts: the main window's language menu uses the row number plus one as its index.
// Letters and LANGIDs are unique, and a letter isn't always the initial, such as L for SLOVAK
// beside S for SPANISH.
constexpr std::array<LanguageRow, kLanguageCount> kLanguages{{
    {"ENGLISH", 1033, "FBLanEnglish.dll", 'E'},
    {"KOREAN", 1042, "FBLanKorean.dll", 'K'},
    {"JAPANESE", 1041, "FBLanJapan.dll", 'J'},
    {"SPANISH", 1034, "FBLanSpain.dll", 'S'},
    {"GERMAN", 1031, "FBLanGerman.dll", 'G'},
    {"FRENCH", 1036, "FBLanFrench.dll", 'F'},
    {"POLISH", 1045, "FBLanPolish.dll", 'P'},
    {"RUSSIAN", 1049, "FBLanRussian.dll", 'R'},
    {"ITALIAN", 1040, "FBLanItalian.dll", 'I'},
    {"SLOVAK", 1051, "FBLanSlovak.dll", 'L'},
    {"TURKISH", 1055, "FBLanTurkish.dll", 'T'},
    {"CZECH", 1029, "FBLanCzech.dll", 'C'},
    {"DANISH", 1030, "FBLanDanish.dll", 'D'},
    {"ESTONIAN", 1061, "FBLanEstonian.dll", 'A'},
    {"NORWEGIAN", 1044, "FBLanNorwegian.dll", 'N'},
    {"DUTCH", 1043, "FBLanDutch.dll", 'M'},
    {"CHINESE_CN", 2052, "FBLanChineseCN.dll", 'B'},
    {"HUNGARIAN", 1038, "FBLanHungarian.dll", 'H'},
}};

// The language texts are short; a longer value is cut here.
constexpr unsigned kMaxTextBytes = 4096;

} // namespace

const std::array<LanguageRow, kLanguageCount>& LanguageTable() { return kLanguages; }

int FindLanguageRow(std::int32_t langId) {
    for (int i = 0; i < kLanguageCount; ++i)
        if (kLanguages[static_cast<std::size_t>(i)].LangId == langId)
            return i;
    return -1;
}

std::string LanguageFileName(int row) {
    if (row < 0 || row >= kLanguageCount)
        return {};
    std::string name = kLanguages[static_cast<std::size_t>(row)].Library;
    // Swaps the last four characters, so a Library name has to end in a dot and three letters.
    name.replace(name.size() - 4, 4, ".lng");
    return name;
}

bool LanguageFileExists(int row) {
    const std::string name = LanguageFileName(row);
    if (name.empty())
        return false;
    return vx::paths::hasExactEntry(vx::paths::programDir(), name);
}

QString LoadErrorText(int row) {
    return QStringLiteral("'") + QString::fromStdString(LanguageFileName(row)) + QStringLiteral("' Load Error");
}

namespace ModResource {

QString GetResString(std::int32_t id, std::int32_t langId) {
    // The last row of the LANGID names the file.
    int row = -1;
    for (int i = 0; i < kLanguageCount; ++i)
        if (kLanguages[static_cast<std::size_t>(i)].LangId == langId)
            row = i;
    if (row < 0)
        return {};
    const std::string path = vx::paths::programDir() + "/" + LanguageFileName(row);
    const std::string section = std::to_string(langId);
    const std::string key = std::to_string(id);
    // Text 270 in Korean is key 270 in section 1042 of FBLanKorean.lng.
    return vx::text::toQt(vx::ProfileString(section, key, "", path, kMaxTextBytes));
}

} // namespace ModResource

const char* LanguageFontName(std::int32_t langId) {
    switch (langId) {
    case 1041:
        return "MS UI Gothic";
    case 1042:
        return "Gulim";
    default:
        return "Arial";
    }
}

QString MessageText(std::int32_t langId, std::int32_t id) {
    QString t = ModResource::GetResString(id, langId);
    // An unknown LANGID lands here too, since GetResString gives it an empty text.
    if (t.isEmpty())
        t = ModResource::GetResString(id, kLangEnglish);
    return t;
}

void ShowMessage(QWidget* parent, std::int32_t langId, std::int32_t id, std::int32_t titleId) {
    // Title 0 stands for the program's title, so text number 0 can't be used as a title.
    const QString caption = titleId ? MessageText(langId, titleId) : QString::fromLatin1(kProgramTitle);
    vx::MessageBox(parent, MessageText(langId, id), caption, vx::MB_OK);
}

void ShowFixedMessage(QWidget* parent, const QString& text) {
    vx::MessageBox(parent, text, QString::fromLatin1(kProgramTitle), vx::MB_OK);
}

} // namespace falbrek
