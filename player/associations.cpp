/*
 * Writes, for one file type after another, an extension key that names a document key, then the
 * icon under the document key and the open command under both. RegisterFileTypes builds the
 * command and icon texts once from the program path and hands them to registerType. Every write
 * ends in setDefault, which sets a key's default value.
 */
#include "player/associations.h"

#include <cstdio>

#include "platform/registry.h"

namespace player {
namespace {

void setDefault(const std::string& key, const std::string& value) {
    vx::RegSetString(vx::HKEY_CLASSES_ROOT, key, "", value);
}

// The keys of one extension E (".LST" carries its own document name).
void registerType(const std::string& ext, const std::string& document, const std::string& command,
                  const std::string& icon) {
    setDefault(ext, document);
    setDefault(document, "");
    setDefault(document + "\\DefaultIcon", icon);
    // The command goes under both keys, so a lookup finds it by extension or by document.
    for (const std::string& k : {ext, document}) {
        setDefault(k + "\\shell", "");
        setDefault(k + "\\shell\\open", "");
        setDefault(k + "\\shell\\open\\command", command);
    }
}

} // namespace

void RegisterFileTypes(const std::string& programPath) {
    // A path cut to the limit would name another file: none is written.
    if (programPath.empty() || programPath.size() > kMaxAssociationPath)
        return;
    const std::string& exe = programPath;
    const std::string command = exe + " \"%1\"";
    const std::string icon = exe + " ,0";
    registerType(".LST", ".LST.Document", command, icon);
    // i = 10 gives ".a", ".011" and ".011_hd".
    for (int i = 0; i < 16; ++i) {
        char hex[8], number[8], hd[12];
        std::snprintf(hex, sizeof hex, "%x", i);
        std::snprintf(number, sizeof number, "%03d", i + 1);
        std::snprintf(hd, sizeof hd, "%03d_hd", i + 1);
        for (const char* e : {hex, number, hd})
            registerType(std::string(".") + e, std::string(e) + ".Document", command, icon);
    }
}

} // namespace player
