#pragma once
// The tool's languages and their texts.
//
// Every caption and message is a text number looked up in the language file
// of the current language: "<library stem>.lng" in the program folder
// (FBLanEnglish.lng, FBLanKorean.lng, ...), UTF-8, INI-shaped, a section per
// LANGID ("[1033]") of "number=text" lines.
#include <QString>

#include <array>
#include <cstdint>
#include <string>

class QWidget;

namespace falbrek {

struct LanguageRow {
    const char* Name;       // "ENGLISH"
    std::int32_t LangId;    // 1033
    const char* Library;    // "FBLanEnglish.dll": the name the recorder's side knows
    char Letter;            // 'E': the recorder's code of the language
};

constexpr int kLanguageCount = 18;
const std::array<LanguageRow, kLanguageCount>& LanguageTable();

constexpr std::int32_t kLangEnglish = 1033;

// The first row of a LANGID, -1 when none.
int FindLanguageRow(std::int32_t langId);

// "FBLanEnglish.lng" for row 0; "" for a row outside 0..17.
std::string LanguageFileName(int row);
// The row's file lies in the program folder under exactly its name.
bool LanguageFileExists(int row);
// "'FBLanKorean.lng' Load Error".
QString LoadErrorText(int row);

namespace ModResource {
// The text number id of the language langId: "" when no row has the LANGID,
// its file is missing or unreadable, the file has no section of exactly
// that LANGID or the section no such number.
QString GetResString(std::int32_t id, std::int32_t langId);
} // namespace ModResource

// The font of a language: "MS UI Gothic" for Japanese, "Gulim" for Korean,
// "Arial" for the others.
const char* LanguageFontName(std::int32_t langId);
constexpr int kLanguageFontPoints = 9;
constexpr int kGridFontPoints = 11;

// The program's title, over every message box.
inline constexpr const char* kProgramTitle = "Falbrek_H264";

// Shows text number id of the language langId in an OK box without an icon
// under the program's title (or text number titleId); a number the language
// has no text for shows its English text, so no box is ever empty.
void ShowMessage(QWidget* parent, std::int32_t langId, std::int32_t id, std::int32_t titleId = 0);
// The text ShowMessage shows.
QString MessageText(std::int32_t langId, std::int32_t id);
// A fixed text (one the language files have no number for).
void ShowFixedMessage(QWidget* parent, const QString& text);

} // namespace falbrek
