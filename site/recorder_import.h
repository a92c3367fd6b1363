#pragma once
// Recorders from lists kept outside the tree: the old client's server list
// "C:/dvr.ini" (once, when there is no tree file) and a recorder list file
// "IPList.db" (the group menu's import command).
//
// Names from these files become item names and, later, folder names, so a
// line whose recorder or group name may not name an item (IsValidItemName,
// and not empty), whose port is not 1-65535 or whose value does not fit the
// connection record is refused and counted.
#include <functional>
#include <string>

class QWidget;
class VXItemCommon;
class VXLiveControl;

inline constexpr const char* kOldServerListFile = "C:/dvr.ini";
inline constexpr const char* kRecorderListFilter = "DVR List|IPList.db|";

struct RecorderImportResult {
    int imported = 0;   // recorders added
    int skipped = 0;    // lines the list leaves out: no web-CGI recorder, or its name is in the tree
    int refused = 0;    // lines refused (see above)
};

// "NumberOfServer" entries "Server%d" of section "Server List", each
// "group,#\32name,#\32address,#\32port,#\32ID,#\32password" (fields trimmed),
// as native recorders under groups of the root found by exact name or made.
// An empty entry ends the list. The tree is not saved here. A recorder whose
// name is in the tree already is refused.
RecorderImportResult ImportOldServerList(VXItemCommon& root, VXLiveControl* live,
                                         const std::string& file = kOldServerListFile);

// Every line "name,address,port,..." of the list file whose last byte is '2'
// as a web-CGI recorder (ID and password "NULLDATA") under group, unless an
// item of that name is in the tree; save runs after each recorder added.
// The file is taken up to its first zero byte; lines end with CR LF (or LF),
// and the last line may have no end. Nothing when group is no group or the
// file cannot be read.
RecorderImportResult ImportRecorderList(VXItemCommon& group, const std::string& path, VXLiveControl* live,
                                        const std::function<void()>& save);

// The import command's file-open dialog (filter kRecorderListFilter),
// through the dialog hook (kind "fileopen", text the filter, values[0] the
// chosen path) when one is installed. Empty when cancelled.
std::string AskRecorderListFile(QWidget* parent);
