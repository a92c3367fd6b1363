/*
 * Splits a start path, recognises the list file and turns a list's bytes into channel file names;
 * the caller's exists() answers for the disk. ScanFileList yields pairs of name and digit, and
 * ListEntryFile tries each pair under two spellings. Letters are compared through an ASCII-only
 * lower(), so the locale has no say.
 */
#include "player/start_file.h"

#include <cstdio>

namespace player {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

StartPath SplitStartPath(std::string_view path) {
    StartPath out;
    const std::size_t cut = path.find_last_of("\\/");
    if (cut != std::string_view::npos) {
        out.folder = std::string(path.substr(0, cut + 1));
        out.name = std::string(path.substr(cut + 1));
    } else {
        out.name = std::string(path);
    }
    // "ixabc.0" becomes "xabc.0", while "info" stays whole because its second letter is neither x
    // nor s.
    if (out.name.size() >= 2 && lower(out.name[0]) == 'i' && (lower(out.name[1]) == 'x' || lower(out.name[1]) == 's'))
        out.name.erase(0, 1);
    return out;
}

bool IsFileList(std::string_view name) {
    static constexpr std::string_view kList = "file.lst";
    if (name.size() != kList.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (lower(name[i]) != kList[i])
            return false;
    return true;
}

std::vector<ListEntry> ScanFileList(std::string_view text) {
    std::vector<ListEntry> out;
    enum { kNone, kGathering, kEnded } state = kNone;
    std::string name;
    for (char c : text) {
        if (lower(c) == 'x' || lower(c) == 's') {
            name.assign(1, c);
            state = kGathering;
        } else if (state == kGathering) {
            if (c == ' ')
                state = name.size() <= kMaxPathText ? kEnded : kNone;
            else
                name += c;
        } else if (state == kEnded && hexValue(c) >= 0) {
            // The state stays kEnded, so "x12 0a" gives two entries named x12, with digits 0 and
            // a.
            out.push_back({name, c});
        }
    }
    return out;
}

std::string ListEntryFile(const std::string& folder, const ListEntry& entry,
                          const std::function<bool(const std::string& path)>& exists) {
    std::string file = entry.name + "." + entry.digit;
    if (exists(folder + file))
        return file;
    char number[8];
    // Digit 'f' has the value 15, so the second spelling ends in ".016".
    std::snprintf(number, sizeof number, "%03d", hexValue(entry.digit) + 1);
    file = entry.name + "." + number;
    return exists(folder + file) ? file : std::string();
}

} // namespace player
