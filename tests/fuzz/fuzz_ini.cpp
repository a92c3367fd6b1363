// libFuzzer target: the private-profile reader on arbitrary bytes as a file
// (section and key lists, values, whole sections, numbers, then one write
// that must keep the rest), and the site tree's line words on each line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini.h"
#include "site/tree_line.h"
#include "tests/fuzz/fuzz_file.h"

namespace {

// Takes the text line by line, with the '\n' dropped, and checks that any word CarriesIntact
// accepts comes back unchanged from EscapeBlanks followed by UnescapeBlanks.
void treeLines(std::string_view text) {
    using namespace vx::treeline;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        const auto words = SplitWords(line);
        if (!words.empty()) {
            (void)SameWord(FirstWord(line), "ITEMTYPE");
            for (std::string_view w : words) {
                (void)ParseInt(w);
                const std::string plain = UnescapeBlanks(w);
                // The round trip is demanded only of the unescaped form, and only where
                // CarriesIntact vouches for it; other words are merely run through the functions.
                if (CarriesIntact(plain) && UnescapeBlanks(EscapeBlanks(plain)) != plain)
                    std::abort();
            }
        }
        // The last line has no '\n'. The loop must end here, because npos + 1 wraps to 0 and
        // remove_prefix(0) would repeat the same line forever.
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Inputs of up to 65536 bytes are taken; longer ones are skipped.
    if (size > 1 << 16)
        return 0;
    treeLines(std::string_view(reinterpret_cast<const char*>(data), size));

    const char* path = fuzzfile::Write("fuzz.ini", data, size);
    if (!path)
        return 0;
    // The cache must not hand back the previous input's parse.
    vx::WritePrivateProfileString(nullptr, nullptr, nullptr, path);

    static char buf[8192];
    // Seven bytes are too few for most names and values, so the same queries also go through the
    // reader's truncation.
    static char small[7];
    (void)vx::GetPrivateProfileString(nullptr, nullptr, "", small, sizeof small, path);
    const auto sections = vx::ProfileSectionNames(path);
    int n = 0;
    // At most 16 sections with 16 keys each are queried, which bounds the time spent on one input.
    for (const std::string& s : sections) {
        if (++n > 16)
            break;
        (void)vx::GetPrivateProfileSection(s.c_str(), buf, sizeof buf, path);
        (void)vx::GetPrivateProfileSection(s.c_str(), small, sizeof small, path);
        (void)vx::GetPrivateProfileString(s.c_str(), nullptr, "", small, sizeof small, path);
        int k = 0;
        for (const std::string& key : vx::ProfileKeyNames(s, path)) {
            if (++k > 16)
                break;
            (void)vx::GetPrivateProfileString(s.c_str(), key.c_str(), "d ", buf, sizeof buf, path);
            (void)vx::GetPrivateProfileString(s.c_str(), key.c_str(), nullptr, small, sizeof small, path);
            (void)vx::GetPrivateProfileInt(s.c_str(), key.c_str(), -1, path);
        }
    }
    // The write goes into the file's own first section if it has one, otherwise into a new "fuzz";
    // the null value afterwards deletes the key again.
    const std::string first = sections.empty() ? std::string("fuzz") : sections.front();
    if (vx::WritePrivateProfileString(first.c_str(), "fuzzkey", "1", path)) {
        (void)vx::GetPrivateProfileInt(first.c_str(), "fuzzkey", 0, path);
        (void)vx::WritePrivateProfileString(first.c_str(), "fuzzkey", nullptr, path);
    }
    (void)vx::WritePrivateProfileSection("fuzzsection", "a=1\0b=2\0", path);
    (void)vx::ProfileSectionNames(path);
    return 0;
}
