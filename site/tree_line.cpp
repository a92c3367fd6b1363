/*
 * Writes and takes apart the lines of the tree file. The writer builds a whole line in memory and
 * hands it over in one write; the readers cut a line into views of the caller's text, which must
 * therefore outlive them. Character tests are plain ASCII comparisons, so the locale has no
 * influence.
 */
#include "site/tree_line.h"

#include <cstdarg>
#include <limits>

int WriteTreeLine(std::FILE* file, int depth, const char* format, ...) {
    if (!file || !format)
        return -1;
    std::string line(depth > 0 ? static_cast<std::size_t>(depth) : 0u, '\t');
    va_list ap;
    va_start(ap, format);
    va_list copy;
    va_copy(copy, ap);
    // The first pass only measures. It uses up its argument list, hence the copy; the second pass
    // needs ap untouched.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n > 0) {
        const std::size_t start = line.size();
        // One byte more than the text, because vsnprintf ends with a NUL; the next resize drops it
        // again.
        line.resize(start + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(line.data() + start, static_cast<std::size_t>(n) + 1, format, ap);
        line.resize(start + static_cast<std::size_t>(n));
    }
    va_end(ap);
    line.push_back('\n');
    return std::fwrite(line.data(), 1, line.size(), file) == line.size() ? 0 : -1;
}

namespace vx::treeline {

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsSeparator(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsSeparator(line[i]))
            ++i;
        // Separators at the end of a line leave an empty run, which is no word: " a b " gives "a"
        // and "b".
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::string_view FirstWord(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && IsSeparator(line[i]))
        ++i;
    std::size_t end = i;
    while (end < line.size() && !IsSeparator(line[end]))
        ++end;
    return line.substr(i, end - i);
}

static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

std::optional<int> ParseInt(std::string_view word) {
    std::size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-'))
        negative = word[i++] == '-';
    if (i >= word.size() || word[i] < '0' || word[i] > '9')
        return std::nullopt;
    long long v = 0;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
        v = v * 10 + (word[i] - '0');
        // Lets 2147483648 through, one above the largest int, because "-2147483648" needs it
        // before the sign is applied; without a minus the range test below refuses it. Stopping
        // here also keeps long digit runs from overflowing v.
        if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(v);
}

std::string EscapeBlanks(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == ' ')
            c = kBlankMark;
    return out;
}

std::string UnescapeBlanks(std::string_view word) {
    std::string out(word);
    for (char& c : out)
        if (c == kBlankMark)
            c = ' ';
    return out;
}

// A grave accent fails because reading would turn it into a blank.
bool CarriesIntact(std::string_view text) {
    for (char c : text)
        if (c == kBlankMark || c == '\0' || (c != ' ' && IsSeparator(c)))
            return false;
    return true;
}

} // namespace vx::treeline
