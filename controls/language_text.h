#pragma once
// The language table: every caption, tooltip and message of the live client
// is looked up by key ("NOTIFY", "EXIT_QUESTION", ...) in section [Orvanta]
// of "Script.txt", so that replacing that one file translates the client.
//
//  - A key the file lacks, or whose text is empty, yields the key itself, so
//    a missing file leaves the client usable with its keys as texts.
//  - The file is read on every lookup; an edited file counts at once.
//  - Texts are UTF-8; one longer than 259 bytes is cut to 259 bytes or less,
//    never inside a character.
//  - Each lookup returns a string of its own: a result stays valid however
//    many lookups follow, from any thread. Thread-safe.
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include <QString>

namespace vx {

class LanguageText {
public:
    // Longest text returned, in bytes (without the terminating zero).
    static constexpr std::size_t kMaxText = 259;

    LanguageText() = default;
    LanguageText(const LanguageText&) = delete;
    LanguageText& operator=(const LanguageText&) = delete;

    // Full path of the language file (a bare name would be looked up in the
    // Windows folder). Until a path is set every key yields itself. Returns
    // true.
    bool SetPath(std::string_view path);
    std::string Path() const;

    // The text of key, or key itself when there is none.
    std::string GetText(std::string_view key) const;
    // The same, decoded from UTF-8 for widgets.
    QString GetQText(std::string_view key) const;

    // "Script.txt" in the program folder.
    static std::string DefaultPath();

private:
    mutable std::mutex lock_;    // guards path_
    std::string path_;
};

} // namespace vx
