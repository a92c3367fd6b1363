// The report file itself: widths by language, the full-width mapping, the
// UTF-16LE writer and the save dialog.
#include <QFile>
#include <QSaveFile>

#include <array>

#include "platform/dialogs.h"
#include "platform/msgbox.h"
#include "setuptool/language.h"
#include "setuptool/settings_file.h"
#include "setuptool/text_report.h"

namespace falbrek {

namespace {

// U+FF61..U+FF9F in their full-width forms.
constexpr std::array<char16_t, 0x3F> kKatakana{
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};

// True for a kana whose voiced form is the next code point. Plain and voiced kana alternate from
// U+30AB to U+30C2; the small tsu U+30C3 shifts the pairs by one, so the parity is counted afresh
// from U+30C4.
bool voicedByOne(char16_t k) {
    if (k >= 0x30AB && k <= 0x30C8)
        return k != 0x30C3 && ((k <= 0x30C2) ? (k - 0x30AB) % 2 == 0 : (k - 0x30C4) % 2 == 0);
    return k == 0x30CF || k == 0x30D2 || k == 0x30D5 || k == 0x30D8 || k == 0x30DB;
}

// These five kana stand in threes: plain, voiced, half-voiced. The half-voiced form is therefore
// two code points on, as U+30CF gives U+30D1.
bool halfVoiced(char16_t k) { return k == 0x30CF || k == 0x30D2 || k == 0x30D5 || k == 0x30D8 || k == 0x30DB; }

} // namespace

// Goes by the name in the language table, so renaming one of these three rows there changes both
// widths and character forms.
bool IsFullWidthLanguage(std::int32_t langId) {
    const int row = FindLanguageRow(langId);
    if (row < 0)
        return false;
    const QString name = QString::fromLatin1(LanguageTable()[static_cast<std::size_t>(row)].Name);
    return name == QLatin1String("JAPANESE") || name == QLatin1String("KOREAN") || name == QLatin1String("RUSSIAN");
}

ReportWidths ReportWidthsFor(std::int32_t langId) {
    // The values follow the field order of ReportWidths: Channel, Value, Wide, Label, Reverse.
    if (IsFullWidthLanguage(langId))
        return {7, 12, 17, 22, 28};
    return {};
}

QString ToFullWidth(const QString& text) {
    QString out;
    // Each pass appends one character and takes one or two, so the result never outgrows the text.
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x21 && c <= 0x7E) {
            // The two ranges lie a fixed distance apart: 0x21 + 0xFEE0 = 0xFF01 and 0x7E + 0xFEE0
            // = 0xFF5E.
            out.append(QChar(static_cast<char16_t>(c + 0xFEE0)));
        } else if (c == 0x20) {
            out.append(QChar(0x3000));
        } else if (c >= 0xFF61 && c <= 0xFF9F) {
            // 0xFF61 gives index 0 and 0xFF9F gives 0x3E, the last entry of the table.
            char16_t k = kKatakana[c - 0xFF61];
            // Zero at the end of the text matches neither mark.
            const char16_t next = i + 1 < text.size() ? text.at(i + 1).unicode() : 0;
            // U+FF76 maps to U+30AB; with U+FF9E after it the result is U+30AC and the mark is
            // skipped. U+30A6 is a case of its own because its voiced form, U+30F4, is not its
            // neighbour. A mark that joins nothing gets its own table entry on the next pass.
            if (next == 0xFF9E && (voicedByOne(k) || k == 0x30A6)) {
                k = k == 0x30A6 ? char16_t(0x30F4) : char16_t(k + 1);
                ++i;
            } else if (next == 0xFF9F && halfVoiced(k)) {
                k = static_cast<char16_t>(k + 2);
                ++i;
            }
            out.append(QChar(k));
        } else {
            out.append(QChar(c));
        }
    }
    return out;
}

namespace MainFormReport {
QString ConvertReportLine(const QString& text, std::int32_t langId) {
    return IsFullWidthLanguage(langId) ? ToFullWidth(text) : text;
}
} // namespace MainFormReport

bool WriteReportFile(const std::string& path, const QStringList& lines, std::int32_t langId) {
    // The byte-order mark; the low byte of each character goes first, as in the lambda below.
    QByteArray bytes("\xFF\xFE", 2);
    auto append = [&bytes](const QString& line) {
        for (QChar ch : line) {
            const char16_t u = ch.unicode();
            bytes.append(static_cast<char>(u & 0xFF));
            bytes.append(static_cast<char>(u >> 8));
        }
        // The length is given because the literal holds NUL bytes, where a plain C string would
        // end.
        bytes.append("\r\0\n\0", 4);
    };
    for (const QString& line : lines)
        append(line.isEmpty() ? line : MainFormReport::ConvertReportLine(line, langId));
    QSaveFile file(QFile::decodeName(path.c_str()));
    // Without this fallback, open() fails where no temporary file can be made, instead of writing
    // straight into the earlier file.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write drops the temporary file, so the earlier report is not replaced by a cut one.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<std::string> AskTextFileName(QWidget* parent, const QString& title) {
    return AskFileName(parent, true, title, {kTextFileFilter, "text File (*.txt)", "txt"});
}

std::string WithTextSuffix(const std::string& path) { return WithSuffix(path, "txt"); }

} // namespace falbrek
