#pragma once
// File > Save as Txt File: the readable settings report, a UTF-16LE text
// file with a byte-order mark and CR LF after every line.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

class QWidget;

namespace falbrek {

// Column widths of the report (characters).
struct ReportWidths {
    int Channel = 10;
    int Value = 15;
    int Wide = 20;
    int Label = 25;
    int Reverse = 40;
};

// JAPANESE, KOREAN and RUSSIAN write narrower columns and full-width
// characters; a LANGID of no language row counts as any other language.
bool IsFullWidthLanguage(std::int32_t langId);
ReportWidths ReportWidthsFor(std::int32_t langId);

// Printable ASCII to U+FF01..U+FF5E, the blank to U+3000, half-width katakana
// to their full-width forms (a voicing mark joins the kana before it);
// everything else, TAB included, stays.
QString ToFullWidth(const QString& text);

namespace MainFormReport {
// The line as written: full-width for the three languages, else unchanged.
QString ConvertReportLine(const QString& text, std::int32_t langId);
} // namespace MainFormReport

// A stored value that has no item or option to show it.
struct ReportFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes the lines (converted for langId, empty lines as they are) to a
// temporary file beside path and renames it over path once complete; false,
// with any earlier file left as it was, when it cannot.
bool WriteReportFile(const std::string& path, const QStringList& lines, std::int32_t langId);

// The save dialog of the report. Goes through the dialog hook first (kind
// "savefile", the title as caption, text "text File|*.txt"); nullopt on Cancel.
inline constexpr const char* kTextFileFilter = "text File|*.txt";
std::optional<std::string> AskTextFileName(QWidget* parent, const QString& title);
// "name" -> "name.txt" when the chosen name has no extension.
std::string WithTextSuffix(const std::string& path);

inline constexpr const char* kReportFailedText = "The text file could not be written.";

} // namespace falbrek
