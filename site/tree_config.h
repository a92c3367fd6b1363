#pragma once
// The site tree's file "TreeConfig.ini": one nested block per item, written
// by the root's SaveTreeConfig, read by LoadTreeConfig at start-up and merged
// into the running tree by ReloadTreeConfig when another program announces a
// change (message 1034). The e-map program "Plandrik" and a second client
// instance share the file, so its text stays exactly what they read: CR LF
// line ends, tabs inside the key lines, recorder logins in clear. It is
// private to its owner instead (mode 0600).
//
// A save never leaves a moment without a whole file: the text is written to
// "TreeConfig_temp.ini" (kept beside the file afterwards) and to a private
// sibling, which is synced and renamed over the file. A reader of another
// process sees the old or the new file, never a part.
//
// The operations themselves are members of VXItemCommon (root.SaveTreeConfig
// and so on); this header holds what goes with them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sync.h"

class VXItemCommon;

inline constexpr unsigned kTreeChangedMessage = 1034;   // wParam 0, lParam 0
inline constexpr const char* kTreeFileName = "TreeConfig.ini";
inline constexpr const char* kTreeTempFileName = "TreeConfig_temp.ini";
inline constexpr const char* kEmapWindowTitle = "Plandrik";
// Blocks nested deeper are skipped whole when read (and logged).
inline constexpr std::size_t kMaxTreeDepth = 64;

// What the start-up load found.
enum class TreeLoadStatus : int {
    kLoaded,       // the whole file was read
    kMissing,      // no file: the caller imports the old server list
    kUnreadable,   // a file that could not be read: keep it, do not import
    kIncomplete,   // read up to its end, but the root block never closed
};

// True when a save may replace the file the start-up load looked at: it was
// read whole, or there was none. A file that could not be read, or only in
// part, is kept until the operator decides.
inline bool MaySaveOverTreeFile(TreeLoadStatus status) {
    return status == TreeLoadStatus::kLoaded || status == TreeLoadStatus::kMissing;
}

// The lines of a tree file, read whole: lines of any length, ended by CR LF
// or LF (the last one may have no end).
class TreeFileReader {
public:
    // 0, or the errno of the failure (ENOENT: no file).
    int Open(const std::string& path);
    // For tests and callers that hold the text already.
    void SetText(std::string text);
    // The file given to Open (for the log).
    const std::string& Path() const { return m_path; }

    // The next line without its end; false after the last.
    bool ReadLine(std::string_view* line);
    // Skips lines up to and including a "}" line with that number.
    void SkipBlock(std::int32_t index);
    // The lines from the one last read up to the next "}" line with that
    // number, as the file holds them (each with a line feed); the reader
    // stands after them.
    std::string TakeBlock(std::int32_t index);

    // True when, read by the block rules, the root block ends on its "}"
    // line rather than at the end of the file. Does not move the reader.
    bool IsComplete() const;

    // Where the file shows an item a merge found in the tree (the item whose
    // block held its block).
    void NoteFileParent(VXItemCommon* item, VXItemCommon* parent) { m_fileParent[item] = parent; }
    VXItemCommon* FileParentOf(VXItemCommon* item) const;

private:
    void SplitLines();

    std::string m_path;
    std::string m_text;
    std::vector<std::string_view> m_lines;
    std::size_t m_next = 0;
    std::map<VXItemCommon*, VXItemCommon*> m_fileParent;
};

// Held by a save, a load and a reload for their whole run, before the tree
// lock: two of them never interleave, while the tree is held only as long as
// it is read or changed.
vx::CriticalSection& TreeFileLock();

// The header name of an item: blanks (and any other separator) as "_", the
// empty name as "Blank".
std::string TreeHeaderName(std::string_view name);
