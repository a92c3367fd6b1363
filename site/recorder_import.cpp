/*
 * Reads two text formats of recorder lists and adds a recorder item for each entry that passes the
 * checks. Both imports split an entry into fields, convert the names to UTF-8, check name, port
 * and field lengths, fill a DvrConnectInfo and hand it to AddRecorder. The old server list finds
 * or makes a group for each entry; the other list puts all its recorders under the given group and
 * can save after each one. Names are looked up in the tree entry by entry, so a name added earlier
 * in the same run counts as taken.
 */
#include "site/recorder_import.h"

#include <QFile>
#include <QStringList>

#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "link/vx_net_server.h"
#include "platform/dialogs.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "site/tree_line.h"
#include "site/vx_item_common.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"

namespace {

// Five characters: a comma, a hash, a backslash, a 3 and a 2. The backslash is literal and starts
// no escape.
constexpr std::string_view kFieldSeparator = ",#\\32";
constexpr unsigned kEntryLimit = 1u << 16;   // far above any entry: a long one is read whole, not cut

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The decimal value as the old clients read it (leading blanks, then
// digits; what follows them is ignored), only when it is a port.
std::optional<std::uint16_t> PortOf(std::string_view text) {
    const auto v = vx::treeline::ParseInt(Trim(text));
    // Checked before the cast to 16 bits, where 70000 would wrap to 4464 and pass as a port.
    if (!v || *v < 1 || *v > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

// Strictly below the field size, which leaves one byte for a terminating zero.
bool FitsRecord(std::string_view text) { return text.size() < kDvrTextField; }

bool AcceptableName(const std::string& name) { return !name.empty() && IsValidItemName(name.c_str()) == 1; }

// Adds a recorder under parent; false (and nothing added) when it cannot.
bool AddRecorder(VXItemCommon& parent, const std::string& name, VXLiveControl* live, const DvrConnectInfo& info) {
    auto* dvr = new VXItemDVR;
    dvr->Setup(name, live, &info);
    // Once AddChild returns 0 the item belongs to the tree; with any other result it is still
    // owned here and must be deleted.
    if (parent.AddChild(dvr) != 0) {
        delete dvr;
        return false;
    }
    return true;
}

// "A|a.x|B|b.y|" as a Qt name filter "A (a.x);;B (b.y)".

} // namespace

RecorderImportResult ImportOldServerList(VXItemCommon& root, VXLiveControl* live, const std::string& file) {
    RecorderImportResult result;
    const int count = vx::GetPrivateProfileInt("Server List", "NumberOfServer", 0, file.c_str());
    for (int i = 0; i < count; ++i) {
        const std::string entry =
            vx::ProfileString("Server List", "Server" + std::to_string(i), "", file, kEntryLimit);
        if (entry.empty())
            break;
        std::vector<std::string> fields;
        std::string_view rest(entry);
        while (fields.size() < 6) {
            const std::size_t at = rest.find(kFieldSeparator);
            fields.emplace_back(Trim(rest.substr(0, at)));
            if (at == std::string_view::npos)
                break;
            rest.remove_prefix(at + kFieldSeparator.size());
        }
        // Missing fields become empty. An empty group, name or port then refuses the entry, while
        // an empty address, ID or password passes. Text after a sixth separator is ignored.
        fields.resize(6);
        // Files of the older programs hold names in the legacy code page.
        const std::string groupName = vx::text::toUtf8(fields[0]);
        const std::string name = vx::text::toUtf8(fields[1]);
        const auto port = PortOf(fields[3]);
        // Done before the group is looked up or made, so an entry refused here leaves no new empty
        // group behind.
        if (!AcceptableName(groupName) || !AcceptableName(name) || !port || !FitsRecord(fields[2]) ||
            !FitsRecord(fields[4]) || !FitsRecord(fields[5]) || root.FindByName(name, true)) {
            ++result.refused;
            continue;
        }

        VXItemCommon* group = nullptr;
        std::vector<VXItemCommon*> groups;
        // Collected anew for each entry, so that a group made for an earlier entry is found.
        root.CollectItems(kItemGroup, groups);
        for (VXItemCommon* g : groups)
            if (g->GetName() == groupName) {
                group = g;
                break;
            }
        if (!group) {
            if (root.FindByName(groupName, true)) {   // another item's name
                ++result.refused;
                continue;
            }
            auto* made = new VXItemGroup;
            made->Setup(groupName);
            if (root.AddChild(made) != 0) {
                delete made;
                ++result.refused;
                continue;
            }
            group = made;
        }

        DvrConnectInfo info;
        info.SetAddress(fields[2]);
        info.port = *port;
        info.SetId(fields[4]);
        info.SetPassword(fields[5]);
        // 0 stands for a native recorder; ImportRecorderList writes 1 for a web-CGI one.
        info.modelType = 0;
        if (AddRecorder(*group, name, live, info))
            ++result.imported;
        else
            ++result.refused;
    }
    return result;
}

RecorderImportResult ImportRecorderList(VXItemCommon& group, const std::string& path, VXLiveControl* live,
                                        const std::function<void()>& save) {
    RecorderImportResult result;
    if (group.GetItemType() != kItemGroup)
        return result;
    std::ifstream in(vx::paths::resolve(path), std::ios::binary);
    if (!in)
        return result;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return result;
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);

    VXItemCommon* root = group.GetRoot();
    std::string_view all(text);
    while (!all.empty()) {
        const std::size_t end = all.find('\n');
        std::string_view line = all.substr(0, end);
        // Steps over the line feed. A last line without one empties the view, which ends the loop.
        all.remove_prefix(end == std::string_view::npos ? all.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        // Tested after the carriage return is gone, since that would otherwise be the last byte.
        // "Gate,host,80,2" passes and gives name "Gate", address "host" and port 80.
        if (line.back() != '2') {
            ++result.skipped;
            continue;
        }
        std::string_view fields[3];
        std::string_view rest = line;
        // Missing fields stay empty, so a line without a port is refused below. Fields after the
        // third are not looked at.
        for (int f = 0; f < 3; ++f) {
            const std::size_t comma = rest.find(',');
            fields[f] = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        const std::string name = vx::text::toUtf8(fields[0]);
        const auto port = PortOf(fields[2]);
        if (!AcceptableName(name) || !port || !FitsRecord(fields[1])) {
            ++result.refused;
            continue;
        }
        if (root->FindByName(name, true)) {
            ++result.skipped;
            continue;
        }
        DvrConnectInfo info;
        info.SetAddress(fields[1]);
        info.port = *port;
        info.SetId(kNullData);
        info.SetPassword(kNullData);
        info.modelType = 1;
        if (!AddRecorder(group, name, live, info)) {
            ++result.refused;
            continue;
        }
        ++result.imported;
        // Saving inside the loop keeps the recorders added so far if the import does not reach its
        // end.
        if (save)
            save();
    }
    return result;
}

std::string AskRecorderListFile(QWidget* parent) { return vx::dialogs::askOpenFile(parent, kRecorderListFilter); }
