#pragma once
// The player's table of user-visible texts by key. The English texts are
// built into the program; the language file's path is taken and not read.
// A key is matched with case against "KEY=" at the start of each line, the
// first line that matches wins, and a missing key gives an empty text.
// The table does not change after Load, so any thread may read it.
#include <array>
#include <string>
#include <string_view>

namespace player {

class LanguageText {
public:
    static constexpr int kMaxLines = 350;
    static constexpr std::size_t kMaxText = 259;   // what the lookup's buffer holds

    LanguageText() = default;

    // Builds the table from the built-in text; path is accepted and not used.
    void Load(std::string_view path);
    std::string GetText(std::string_view key) const;
    int LineCount() const { return m_count; }

    // The built-in text: one KEY=Text line per key, each ended by a line feed.
    static const char* BuiltInText();

private:
    std::array<std::string, kMaxLines> m_lines;
    int m_count = 0;
};

} // namespace player
