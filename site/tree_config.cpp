#include "site/tree_config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "link/net_manager.h"
#include "link/net_server_host.h"
#include "platform/file_stamp.h"
#include "platform/paths.h"
#include "platform/winerror.h"
#include "platform/winmsg.h"
#include "site/tree_line.h"
#include "site/vx_item_common.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"

namespace {

using Guard = std::lock_guard<vx::CriticalSection>;
using namespace vx::treeline;

// Larger is not a tree file; refused rather than held in memory.
constexpr std::size_t kMaxFileSize = 64u << 20;

bool IsReadType(int type) {
    switch (type) {
    case kItemGroup:
    case kItemDvr:
    case kItemFavoriteRoot:
    case kItemFavorite:
    case kItemFavoriteCameo:
    case kItemEMapRoot:
    case kItemEMap:
    case kItemEMapCamera:
    case kItemClientSetup:
        return true;
    default:
        return false;
    }
}

struct Header {
    std::string name;
    std::int32_t index = 0;
    int type = -1;
};

// "* name index type"; the name's underscores are blanks.
Header ParseHeader(std::string_view line) {
    const auto words = SplitWords(line);
    Header h;
    if (words.size() > 1)
        for (char c : words[1])
            h.name.push_back(c == '_' ? ' ' : c);
    if (words.size() > 2)
        h.index = ParseInt(words[2]).value_or(0);
    if (words.size() > 3)
        h.type = ParseInt(words[3]).value_or(-1);
    return h;
}

std::int32_t NumberAfterFirstWord(std::string_view line) {
    const auto words = SplitWords(line);
    return words.size() > 1 ? ParseInt(words[1]).value_or(0) : 0;
}

VXItemCommon* NewItem(const Header& h) {
    VXItemCommon* item = nullptr;
    switch (h.type) {
    case kItemGroup: {
        auto* g = new VXItemGroup;
        g->Setup(h.name);
        return g;
    }
    case kItemDvr: {
        auto* d = new VXItemDVR;
        NetManager* manager = NetManager::Instance();
        d->Setup(h.name, manager ? manager->GetLiveControl() : nullptr, nullptr);
        return d;
    }
    case kItemFavoriteRoot: item = new VXItemFavoriteRoot; break;
    case kItemFavorite: item = new VXItemFavorite; break;
    case kItemFavoriteCameo: item = new VXItemFavoriteCameo; break;
    case kItemEMapRoot: item = new VXItemeMapRoot; break;
    case kItemEMap: item = new VXItemeMap; break;
    case kItemEMapCamera: item = new VXItemeMapCamera; break;
    case kItemClientSetup: item = new VXItemClientSetup; break;
    default: return nullptr;
    }
    item->SetName(h.name);
    return item;
}

// One key line offered to the item. The recorder's camera count is written
// as "CAEMRANUM" and read under that key too; while the recorder is
// connected a merge keeps the count its login gave.
int OfferKeyLine(VXItemCommon& item, std::string_view line, std::string_view word, bool merge) {
    if (SameWord(word, "CAEMRANUM"))
        if (auto* dvr = dynamic_cast<VXItemDVR*>(&item)) {
            if (merge && dvr->GetNetServer().IsConnected())
                return 0;
            const std::size_t rest = static_cast<std::size_t>(word.data() - line.data()) + word.size();
            return dvr->LoadField("CAMERANUM" + std::string(line.substr(rest)));
        }
    return item.LoadField(line);
}

// The items of a tree by index and type, the first of each in tree order: a
// merge finds the item each block means without walking the tree per block.
class ItemsByKey {
public:
    explicit ItemsByKey(VXItemCommon& root) {
        std::vector<VXItemCommon*> todo{&root};
        while (!todo.empty()) {
            VXItemCommon* item = todo.back();
            todo.pop_back();
            Note(item);
            for (int n = item->GetChildCount(); n-- > 0;)
                if (VXItemCommon* c = item->GetChild(n))
                    todo.push_back(c);
        }
    }
    VXItemCommon* Find(std::int32_t index, int type) const {
        const auto it = m_items.find(Key(index, type));
        // An item whose index changed since is not the one asked for.
        return it != m_items.end() && it->second->GetIndex() == index ? it->second : nullptr;
    }
    void Note(VXItemCommon* item) { m_items.emplace(Key(item->GetIndex(), item->GetItemType()), item); }

private:
    static std::uint64_t Key(std::int32_t index, int type) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(index)) << 32) |
               static_cast<std::uint32_t>(type);
    }
    std::unordered_map<std::uint64_t, VXItemCommon*> m_items;
};

// Reads blocks into the tree with a stack of its own, so that a file nested
// however deep costs no stack of the thread. Blocks nested deeper than
// kMaxTreeDepth are skipped whole.
class BlockReader {
public:
    BlockReader(TreeFileReader& file, bool merge) : m_file(file), m_merge(merge) {}

    void Read(VXItemCommon& top) {
        std::unique_ptr<ItemsByKey> byKey;
        if (m_merge)
            byKey = std::make_unique<ItemsByKey>(*top.GetRoot());
        struct Open {
            VXItemCommon* item;
            bool orphan;   // not in the tree: read and dropped
        };
        std::vector<Open> open{{&top, false}};
        top.SetSeen(1, false);
        top.SetUnreadBlocks({});
        auto close = [&] {
            if (open.back().orphan)
                delete open.back().item;
            open.pop_back();
        };
        std::string_view line;
        while (!open.empty() && m_file.ReadLine(&line)) {
            VXItemCommon& item = *open.back().item;
            const std::string_view word = FirstWord(line);
            if (OfferKeyLine(item, line, word, m_merge) == 0)
                continue;
            if (SameWord(word, "INDEX")) {
                const std::int32_t index = NumberAfterFirstWord(line);
                item.SetIndex(index);
                VXItemCommon::RaiseIndexCounter(index);
                if (byKey)
                    byKey->Note(&item);
                continue;
            }
            if (word == "}") {
                close();
                continue;
            }
            if (word != "*")
                continue;
            const Header h = ParseHeader(line);
            VXItemCommon::RaiseIndexCounter(h.index);
            if (!IsReadType(h.type)) {
                m_file.SkipBlock(h.index);   // cameras among them: built again at login
                continue;
            }
            if (open.size() > kMaxTreeDepth) {
                // Not read, but kept as it is: a save must not lose it.
                ++m_tooDeep;
                item.AddUnreadBlock(m_file.TakeBlock(h.index));
                continue;
            }
            if (byKey) {
                // Same index and type: the item the file means, wherever it is here.
                if (VXItemCommon* found = byKey->Find(h.index, h.type)) {
                    found->SetName(h.name);
                    m_file.NoteFileParent(found, &item);
                    found->SetSeen(1, false);
                    found->SetUnreadBlocks({});
                    open.push_back({found, false});
                    continue;
                }
            }
            VXItemCommon* child = NewItem(h);
            // One that cannot be added is read all the same, so that the
            // lines after it keep their meaning.
            const bool added = item.AddChild(child) == 0;
            if (added && byKey)
                byKey->Note(child);
            child->SetSeen(1, false);
            open.push_back({child, !added});
        }
        while (!open.empty())
            close();
    }

    int TooDeep() const { return m_tooDeep; }

private:
    TreeFileReader& m_file;
    bool m_merge;
    int m_tooDeep = 0;
};

// What the reader refused goes to the program log.
void LogTreeFile(const std::string& text) {
    NetLogRecord record;
    record.text = text;
    GetNetServerHost().Log(record);
}

int ReadBody(VXItemCommon& item, TreeFileReader& file, bool merge) {
    BlockReader reader(file, merge);
    reader.Read(item);
    if (reader.TooDeep() > 0)
        LogTreeFile(file.Path() + ": " + std::to_string(reader.TooDeep()) + " blocks nested deeper than " +
                    std::to_string(kMaxTreeDepth) + " levels not read");
    return 0;
}

// The block rules without items: true when the block ends on a "}" line.
bool ScanBlock(const std::vector<std::string_view>& lines, std::size_t& pos) {
    std::size_t depth = 1;
    while (pos < lines.size()) {
        const std::string_view line = lines[pos++];
        const std::string_view word = FirstWord(line);
        if (word == "}") {
            if (--depth == 0)
                return true;
            continue;
        }
        if (word != "*")
            continue;
        const Header h = ParseHeader(line);
        if (IsReadType(h.type) && depth <= kMaxTreeDepth) {
            ++depth;
            continue;
        }
        bool closed = false;
        while (!closed && pos < lines.size()) {
            const auto words = SplitWords(lines[pos++]);
            closed = words.size() > 1 && words[0] == "}" && ParseInt(words[1]) == h.index;
        }
        if (!closed)
            return false;
    }
    return false;
}

bool HasDoomedAncestry(VXItemCommon* item) {
    for (VXItemCommon* p = item; p; p = p->GetParent())
        if (!p->GetSeen() && p->GetItemType() != kItemCamera)
            return true;
    return false;
}

// An item the file still shows, inside a branch that goes (its group was
// deleted, it was moved elsewhere), goes where the file shows it instead
// of with the branch. Keeps its index. Items are taken in tree order, so a
// rescued branch takes its rescued items with it; a pass is repeated only
// while one still moves something whose new place was rescued meanwhile.
void RescueSeenItems(VXItemCommon& root, const TreeFileReader& file) {
    std::vector<VXItemCommon*> waiting;
    {
        // Seen items below an unseen one, in tree order.
        struct Step {
            VXItemCommon* item;
            bool doomedAbove;
        };
        std::vector<Step> todo{{&root, false}};
        while (!todo.empty()) {
            const Step step = todo.back();
            todo.pop_back();
            VXItemCommon* item = step.item;
            const bool seen = item->GetSeen() != 0;
            if (item != &root && seen && step.doomedAbove && file.FileParentOf(item))
                waiting.push_back(item);
            const bool doomed = step.doomedAbove || (!seen && item->GetItemType() != kItemCamera);
            for (int n = item->GetChildCount(); n-- > 0;)
                if (VXItemCommon* c = item->GetChild(n))
                    todo.push_back({c, doomed});
        }
    }
    for (int pass = 0; pass < 64 && !waiting.empty(); ++pass) {
        std::vector<VXItemCommon*> still;
        bool moved = false;
        for (VXItemCommon* item : waiting) {
            if (!HasDoomedAncestry(item->GetParent()))
                continue;   // went with a rescued branch
            VXItemCommon* target = file.FileParentOf(item);
            if (!target || !VXItemCommon::IsLiveItem(target) || target->GetRoot() != &root ||
                HasDoomedAncestry(target)) {
                still.push_back(item);
                continue;
            }
            const std::int32_t index = item->GetIndex();
            if (target->AddChild(item) == 0) {
                item->SetIndex(index);
                moved = true;
            }
        }
        if (!moved)
            return;
        waiting.swap(still);
    }
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The text as a Windows text-mode stream writes it: every LF as CR LF.
std::string WithCrLf(const char* data, std::size_t size) {
    std::string out;
    out.reserve(size + size / 16);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            out.push_back('\r');
        out.push_back(data[i]);
    }
    return out;
}

} // namespace

// The file's lines.

int TreeFileReader::Open(const std::string& path) {
    m_text.clear();
    m_lines.clear();
    m_next = 0;
    m_path = path;
    std::string text;
    if (const int err = vx::detail::readWholeLimited(path, kMaxFileSize, &text)) {
        // A folder, a pipe or a device in its place is refused without
        // being read; so is a file too large to be a tree.
        if (err != ENOENT)
            LogTreeFile(path + ": not read (" + std::strerror(err) + ")");
        return err;
    }
    SetText(std::move(text));
    return 0;
}

void TreeFileReader::SetText(std::string text) {
    m_text = std::move(text);
    m_next = 0;
    SplitLines();
}

void TreeFileReader::SplitLines() {
    m_lines.clear();
    const std::string_view all(m_text);
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? all.size() : end + 1;
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view line = all.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        m_lines.push_back(line);
        start = next;
    }
}

bool TreeFileReader::ReadLine(std::string_view* line) {
    if (m_next >= m_lines.size())
        return false;
    *line = m_lines[m_next++];
    return true;
}

void TreeFileReader::SkipBlock(std::int32_t index) {
    std::string_view line;
    while (ReadLine(&line)) {
        const auto words = SplitWords(line);
        if (words.size() > 1 && words[0] == "}" && ParseInt(words[1]) == index)
            return;
    }
}

std::string TreeFileReader::TakeBlock(std::int32_t index) {
    const std::size_t first = m_next > 0 ? m_next - 1 : 0;
    SkipBlock(index);
    std::string text;
    for (std::size_t n = first; n < m_next; ++n) {
        text.append(m_lines[n]);
        text.push_back('\n');
    }
    return text;
}

bool TreeFileReader::IsComplete() const {
    if (m_lines.empty())
        return false;
    std::size_t pos = 1;   // after the root's header line
    return ScanBlock(m_lines, pos);
}

VXItemCommon* TreeFileReader::FileParentOf(VXItemCommon* item) const {
    const auto it = m_fileParent.find(item);
    return it == m_fileParent.end() ? nullptr : it->second;
}

std::string TreeHeaderName(std::string_view name) {
    if (name.empty())
        return "Blank";
    std::string out(name);
    // Any separator would split the header line (a line break would even
    // start a line of its own).
    for (char& c : out)
        if (IsSeparator(c) || c == '\0')
            c = '_';
    return out;
}

// Blocks.

vx::CriticalSection& TreeFileLock() {
    static vx::CriticalSection lock;
    return lock;
}

int VXItemCommon::WriteBlock(std::FILE* file, int depth) {
    Guard g(GetTreeLock());
    const std::int32_t index = GetIndex();
    const int type = GetItemType();
    int rc = 0;
    rc |= WriteTreeLine(file, depth, "* %s %d %d", TreeHeaderName(GetName()).c_str(), index, type);
    rc |= WriteTreeLine(file, depth, "{");
    rc |= WriteTreeLine(file, depth + 1, "INDEX\t\t%d", index);
    rc |= WriteTreeLine(file, depth + 1, "ITEMTYPE\t%d", type);
    SaveFields(file, depth + 1);   // E_FAIL only means "no key lines"
    rc |= WriteTreeLine(file, 0, "%s", "");
    for (VXItemCommon* child : m_children)
        rc |= child->WriteBlock(file, depth + 1);
    if (!m_unreadBlocks.empty() && std::fwrite(m_unreadBlocks.data(), 1, m_unreadBlocks.size(), file) !=
                                       m_unreadBlocks.size())
        rc = E_FAIL;
    rc |= WriteTreeLine(file, depth, "} %d", index);
    rc |= WriteTreeLine(file, 0, "%s", "");
    return rc == 0 ? 0 : E_FAIL;
}

int VXItemCommon::ReadBlock(TreeFileReader& file) {
    Guard g(GetTreeLock());
    return ReadBody(*this, file, false);
}

int VXItemCommon::MergeBlock(TreeFileReader& file) {
    Guard g(GetTreeLock());
    return ReadBody(*this, file, true);
}

void VXItemCommon::SweepUnseen(std::vector<VXItemDVR*>& disconnect) {
    Guard g(GetTreeLock());
    const std::vector<VXItemCommon*> children = m_children;
    for (VXItemCommon* c : children) {
        if (c->m_seen) {
            c->SweepUnseen(disconnect);
            continue;
        }
        if (c->m_type == kItemCamera)
            continue;   // never in the file as such: built at login
        std::vector<VXItemCommon*> recorders;
        c->CollectItems(kItemDvr, recorders);
        for (VXItemCommon* r : recorders)
            if (auto* dvr = dynamic_cast<VXItemDVR*>(r); dvr && dvr->GetNetServer().IsConnected())
                disconnect.push_back(dvr);
        c->Remove();
    }
}

// The root's operations.

int VXItemCommon::SaveTreeConfig(const std::string& path) {
    // Saves follow one another whole; the tree itself is held only while its
    // text is made, not while the disk takes it, so that the recorders'
    // threads are not kept from their items by a slow disk.
    std::lock_guard<vx::CriticalSection> file(TreeFileLock());
    std::string bytes;
    int written = E_FAIL;
    bool closed = false;
    {
        Guard g(GetTreeLock());
        char* data = nullptr;
        std::size_t size = 0;
        std::FILE* mem = open_memstream(&data, &size);
        if (!mem)
            return E_FAIL;
        written = WriteBlock(mem, 0);
        closed = std::fclose(mem) == 0;
        bytes = data ? WithCrLf(data, size) : std::string();
        std::free(data);
    }
    if (written != 0 || !closed) {
        LogTreeFile(path + ": not saved, the tree could not be written out");
        return E_FAIL;
    }

    // Both files hold the credentials: private from their creation, on the
    // disk before they count as saved.
    vx::detail::ReplaceOptions options;
    options.newFileMode = 0600;
    options.forceMode = true;
    options.sync = true;
    options.refuseLink = true;
    // A link in the file's place is written through only to a file of our
    // own; anything else is left as it is, and nothing is written.
    const std::string native = vx::paths::resolve(path);
    std::string target;
    if (const int err = vx::detail::ownReplaceTarget(native, &target)) {
        LogTreeFile(path + ": not saved, a link to " +
                    (err == EPERM ? "a file of another user" : "something that is no file"));
        return E_FAIL;
    }

    // The temporary file of the format, kept beside the file. A link planted
    // in its place is not written through: it goes (so does a pipe or a
    // read-only leftover), and a fresh file takes its place.
    const std::string temp = FolderOf(native) + kTreeTempFileName;
    if (!vx::detail::makeWayForFile(temp) || !vx::detail::replaceFile(temp, bytes, nullptr, options)) {
        LogTreeFile(path + ": not saved, " + kTreeTempFileName + " could not be written");
        return E_FAIL;
    }
    // Then the file itself, put in place whole; a read-only one is refused.
    if (!vx::detail::replaceFile(target, bytes, nullptr, options)) {
        LogTreeFile(path + ": not saved (read-only, or its folder is not writable)");
        return E_FAIL;
    }
    return 0;
}

int VXItemCommon::NotifyTreeChanged(bool dualMonitor, int instance) {
    const vx::WindowHandle emap = vx::FindWindow(kEmapWindowTitle);
    if (!emap)
        return 0;   // and the other instance is not told either
    int told = vx::SendMessage(emap, kTreeChangedMessage, 0, 0) ? 1 : 0;
    if (dualMonitor && (instance == 0 || instance == 1)) {
        const vx::WindowHandle other = vx::FindWindow(instance == 0 ? "VELK_PRO_2" : "VELK_PRO_1");
        if (other && vx::SendMessage(other, kTreeChangedMessage, 0, 0))
            ++told;
    }
    return told;
}

int VXItemCommon::LoadTreeConfig(const std::string& path, TreeLoadStatus* status) {
    std::lock_guard<vx::CriticalSection> fileLock(TreeFileLock());
    Guard g(GetTreeLock());
    const std::string native = vx::paths::resolve(path);
    // What saves killed in an earlier run left holds logins: it goes now.
    std::string target;
    if (vx::detail::ownReplaceTarget(native, &target) != 0)
        target = native;
    for (const std::string& file : {target, FolderOf(native) + kTreeTempFileName})
        vx::detail::removeStaleTemps(file);
    TreeFileReader file;
    const int err = file.Open(native);
    if (err != 0) {
        if (status)
            *status = err == ENOENT ? TreeLoadStatus::kMissing : TreeLoadStatus::kUnreadable;
        return E_FAIL;
    }
    if (status)
        *status = file.IsComplete() ? TreeLoadStatus::kLoaded : TreeLoadStatus::kIncomplete;
    std::string_view header;
    file.ReadLine(&header);
    ReadBlock(file);
    return 0;
}

int VXItemCommon::ReloadTreeConfig(const std::string& path) {
    std::vector<VXItemDVR*> disconnect;
    {
        std::lock_guard<vx::CriticalSection> fileLock(TreeFileLock());
        Guard g(GetTreeLock());
        TreeFileReader file;
        // Only a whole file is merged: what a broken one lacks is not gone.
        if (file.Open(vx::paths::resolve(path)) != 0 || !file.IsComplete())
            return E_FAIL;
        SetSeen(0, true);
        std::string_view header;
        file.ReadLine(&header);
        MergeBlock(file);
        RescueSeenItems(*this, file);
        SweepUnseen(disconnect);
    }
    // Disconnecting waits for the channel threads and handles window
    // messages meanwhile: not under the tree lock. The items are gone from
    // the tree already; recorder items stay valid for the whole run.
    NetManager* manager = NetManager::Instance();
    for (VXItemDVR* dvr : disconnect) {
        if (!dvr->GetNetServer().IsConnected())
            continue;
        if (manager)
            manager->Disconnect(&dvr->GetNetServer());
        else
            dvr->GetNetServer().Disconnect();
    }
    return 0;
}
