#include "controls/language_text.h"

#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace vx {

namespace {

constexpr char kSection[] = "Orvanta";

// Cuts text to at most max bytes without splitting a UTF-8 sequence: when the
// first byte dropped continues a character, that whole character goes too.
void cutAtCharBoundary(std::string& text, std::size_t max) {
    if (text.size() <= max)
        return;
    std::size_t n = max;
    // A UTF-8 character has at most three continuation bytes; bytes that are
    // not UTF-8 are kept as they are.
    for (int back = 0; back < 3 && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80; ++back)
        --n;
    if ((static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        n = max;   // not a character we know: cut at the byte limit
    text.resize(n);
}

} // namespace

bool LanguageText::SetPath(std::string_view path) {
    std::lock_guard<std::mutex> lk(lock_);
    path_.assign(path);
    return true;
}

std::string LanguageText::Path() const {
    std::lock_guard<std::mutex> lk(lock_);
    return path_;
}

std::string LanguageText::GetText(std::string_view key) const {
    std::string k(key);
    std::string path = Path();
    // An empty key or one with a NUL inside names nothing in the file.
    if (path.empty() || k.empty() || k.find('\0') != std::string::npos)
        return k;

    // A few bytes beyond the limit, so that a text cut by the read is seen
    // as too long and cut here at a character boundary instead.
    char buf[kMaxText + 1 + 4] = {};
    unsigned got = GetPrivateProfileString(kSection, k.c_str(), "", buf, sizeof buf, path.c_str());
    if (got == 0)
        return k;
    std::string text(buf, got);
    cutAtCharBoundary(text, kMaxText);
    return text.empty() ? k : text;
}

QString LanguageText::GetQText(std::string_view key) const {
    return vx::text::toQt(GetText(key));
}

std::string LanguageText::DefaultPath() {
    return paths::programFile("Script.txt");
}

} // namespace vx
