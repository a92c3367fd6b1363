#pragma once
// The start file of the command line and of the hand-over, and the list
// file "file.lst": how a path becomes folder and name, and which channel
// files a list names. No window and no file access here.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace player {

// Longest path or list name accepted (MAX_PATH less its NUL); longer input
// is ignored.
constexpr std::size_t kMaxPathText = 259;

struct StartPath {
    std::string folder;   // up to and including the last separator
    std::string name;     // the rest; an index name "ix..."/"is..." loses its 'i'
};

// '\' and '/' both separate.
StartPath SplitStartPath(std::string_view path);

// True for "file.lst" in any case.
bool IsFileList(std::string_view name);

// One channel file a list names: the recording name and the hex digit as
// written.
struct ListEntry {
    std::string name;
    char digit = '0';
};

// Scans a list's bytes: 'x' or 's' (any case) starts a name with itself,
// dropping what was gathered; a space ends a name, every other byte joins
// it (line ends too); after a name ends each hex digit names one channel
// file. Names longer than kMaxPathText are dropped with their digits.
std::vector<ListEntry> ScanFileList(std::string_view text);

// The file of an entry in folder: "<name>.<digit>" when exists() says it is
// there, else "<name>.<value + 1 in three digits>" when that is; empty when
// neither is.
std::string ListEntryFile(const std::string& folder, const ListEntry& entry,
                          const std::function<bool(const std::string& path)>& exists);

} // namespace player
