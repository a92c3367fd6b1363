#pragma once
// Lines of the site-tree file "TreeConfig.ini": a line is depth tab
// characters, its text and a line feed. Reading ignores indentation; the
// first word is the key (compared without regard to ASCII case) and the
// words after it are its values.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Writes one line: depth tabs, the formatted text, a line feed. The text is
// never cut. Returns 0, or -1 when the file refused the write.
int WriteTreeLine(std::FILE* file, int depth, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

namespace vx::treeline {

// Words are runs of bytes other than blank, tab, CR, LF, VT and FF (bytes
// 0x80 and above are always part of a word, whatever the locale).
bool IsSeparator(char c);
std::vector<std::string_view> SplitWords(std::string_view line);
std::string_view FirstWord(std::string_view line);

// ASCII case-insensitive comparison of two words.
bool SameWord(std::string_view a, std::string_view b);

// A decimal number at the start of word: optional sign, then digits; what
// follows the digits is ignored. Empty when there are no digits or the value
// does not fit 32 bits.
std::optional<int> ParseInt(std::string_view word);

// Text values are one word in the file: every blank is written as a grave
// accent (0x60) and read back as a blank.
inline constexpr char kBlankMark = '`';
std::string EscapeBlanks(std::string_view text);
std::string UnescapeBlanks(std::string_view word);
// True when text comes back unchanged through EscapeBlanks, a line of the
// file and UnescapeBlanks: no grave accent, no separator other than the
// blank, no NUL.
bool CarriesIntact(std::string_view text);

} // namespace vx::treeline
