/*
 * Keeps the registry as an in-memory copy of one text file and carries out the Windows-style calls
 * on it. A call takes g_mutex, lets refresh bring the copy up to date, turns its handle into a
 * path with basePath and looks the key up by that path. Changes go through mutate, which takes the
 * lock file, refreshes again, edits a copy of the hive and adopts it once the file is written. The
 * internal functions expect g_mutex to be held already; it is not recursive, so they must not call
 * the public ones.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/file_stamp.h"
#include "platform/paths.h"

// The file is INI-shaped text, one section per key, one line per value:
//   [HKEY_CURRENT_USER\Software\Quorin]
//   Name=sz:some%20text
//   @=dword:0000002a
// Names, path parts and value bytes are percent-escaped, so any byte
// survives; "@" is the default value.
struct vx::HKEY__ {
    // A handle holds a path, not a position or pointer, so it outlives changes to the hive.
    // Whether the key still exists is decided on each use by basePath.
    std::string path; // root name and parts, '\'-separated, as created
};

namespace vx {
namespace {

using detail::FileStamp;

// An empty name is the default value. A REG_DWORD is held as four bytes, lowest first, whatever
// the machine's own byte order.
struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
};

// Keys are not nested: parent and child are related only through their paths.
struct Key {
    std::string path;
    std::vector<Value> values;

    Value* find(std::string_view name);
};

// Folds ASCII only, so the result does not depend on the locale and bytes above 0x7f stay
// unchanged.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

// The returned pointer lasts until a value is added to or erased from this key.
Value* Key::find(std::string_view name) {
    std::string want = lower(name);
    for (Value& v : values)
        if (lower(v.name) == want)
            return &v;
    return nullptr;
}

// The vector keeps the file order and the index gives fast lookup by path. The index stores
// positions, so erasing a key calls for reindex. Pointers to keys end with the next add, which may
// move the vector's contents.
struct Hive {
    std::vector<Key> keys;
    std::unordered_map<std::string, size_t> index; // lower-case path -> key

    void reindex() {
        index.clear();
        for (size_t i = 0; i < keys.size(); ++i)
            index.emplace(lower(keys[i].path), i);
    }
    Key* find(std::string_view path) {
        auto it = index.find(lower(path));
        return it == index.end() ? nullptr : &keys[it->second];
    }
    // The path must not be present yet. emplace keeps an existing index entry, so a duplicate
    // would be written to the file but could not be found.
    Key& add(std::string path) {
        keys.push_back(Key{std::move(path), {}});
        index.emplace(lower(keys.back().path), keys.size() - 1);
        return keys.back();
    }
};

const char* const kRoots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

// The roots are fixed numbers and not addresses of HKEY__ objects, so they are recognised by
// comparison and must not be dereferenced. Null means that the handle is not a root.
const char* rootName(HKEY k) {
    if (k == HKEY_CLASSES_ROOT)
        return kRoots[0];
    if (k == HKEY_CURRENT_USER)
        return kRoots[1];
    if (k == HKEY_LOCAL_MACHINE)
        return kRoots[2];
    return nullptr;
}

bool isRootPath(std::string_view p) {
    for (const char* r : kRoots)
        if (lower(p) == lower(r))
            return true;
    return false;
}

// ---- escaping -------------------------------------------------------------

bool plainByte(unsigned char c) {
    return c > 0x20 && c < 0x7f && !std::strchr("%=;[]\"'@\\", c);
}

// The bytes with a meaning in the file are escaped along with blanks, controls and non-ASCII
// bytes: "a=b" becomes "a%3Db". This lets parse search for "=", "]" and line ends without handling
// escapes first.
std::string escape(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (plainByte(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A "%" without two hex digits behind it is copied as it is, so a hand-written "100%"
        // reads as "100%".
        if (s[i] == '%' && i + 2 < s.size() + 0 && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::string> splitPath(std::string_view p) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= p.size()) {
        size_t next = p.find('\\', pos);
        if (next == std::string_view::npos)
            next = p.size();
        // Empty parts are dropped here, which makes "\A\\B\" and "A\B" the same path. An empty
        // path gives no parts.
        if (next > pos)
            parts.emplace_back(p.substr(pos, next - pos));
        pos = next + 1;
    }
    return parts;
}

std::string serialize(const Hive& h) {
    std::string out = "; registry of this user; written by the programs, edit with care\n";
    for (const Key& k : h.keys) {
        std::vector<std::string> parts = splitPath(k.path);
        out += "\n[";
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i)
                out += '\\';
            // The root name is written unescaped because parse compares it as it stands.
            out += i == 0 ? parts[i] : escape(parts[i]);
        }
        out += "]\n";
        for (const Value& v : k.values) {
            // A value really named "@" is escaped to "%40", so it cannot be mistaken for the
            // default value.
            out += v.name.empty() ? std::string("@") : escape(v.name);
            out += '=';
            // The bytes 2a 00 00 00 are put together from the last to the first and written as
            // 0000002a. A REG_DWORD of another length goes to the general form as "t4", which
            // keeps its bytes exactly.
            if (v.type == REG_DWORD && v.data.size() == 4) {
                DWORD d = 0;
                for (int i = 3; i >= 0; --i)
                    d = (d << 8) | static_cast<unsigned char>(v.data[static_cast<size_t>(i)]);
                char buf[16];
                std::snprintf(buf, sizeof buf, "%08x", d);
                out += "dword:";
                out += buf;
            } else {
                out += v.type == REG_SZ ? std::string("sz") : "t" + std::to_string(v.type);
                out += ':';
                out += escape(v.data);
            }
            out += '\n';
        }
    }
    return out;
}

// Removing the carriage return lets a file with Windows line ends be read. Data written by
// serialize loses nothing, as its blanks are escaped.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Lines that cannot be understood are skipped without failing the whole file. They do not enter
// the hive, so the next write leaves them out, as it does comments.
Hive parse(const std::string& raw) {
    Hive h;
    Key* cur = nullptr;
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t nl = raw.find('\n', pos);
        if (nl == std::string::npos)
            nl = raw.size();
        std::string_view line = trimmed(std::string_view(raw).substr(pos, nl - pos));
        pos = nl + 1;
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            // Reset before the header is checked, so that values under an unusable header are
            // dropped and not added to the key before it.
            cur = nullptr;
            if (close == std::string_view::npos)
                continue;
            std::vector<std::string> parts = splitPath(line.substr(1, close - 1));
            if (parts.empty() || !isRootPath(parts[0]))
                continue;
            std::string path;
            for (size_t i = 0; i < parts.size(); ++i)
                path += (i ? "\\" + unescape(parts[i]) : parts[i]);
            // A section that appears twice is merged into one key. cur stays valid while values
            // are read, because keys are added only here, where cur is set anew.
            cur = h.find(path);
            if (!cur)
                cur = &h.add(path);
            continue;
        }
        size_t eq = line.find('=');
        // The search starts at the "=", since a colon is not escaped in names. In "a:b=sz:x" the
        // colon at 6 ends the type, not the one at 1.
        size_t colon = line.find(':', eq == std::string_view::npos ? 0 : eq);
        if (!cur || eq == std::string_view::npos || colon == std::string_view::npos)
            continue;
        std::string_view name = line.substr(0, eq);
        std::string_view type = line.substr(eq + 1, colon - eq - 1);
        std::string_view data = line.substr(colon + 1);
        Value v;
        v.name = name == "@" ? std::string() : unescape(name);
        if (type == "dword") {
            DWORD d = static_cast<DWORD>(std::strtoul(std::string(data).c_str(), nullptr, 16));
            v.type = REG_DWORD;
            // Stores the lowest byte first, the order that serialize and RegGetDword expect: 2a
            // becomes 2a 00 00 00.
            for (int i = 0; i < 4; ++i)
                v.data += static_cast<char>((d >> (8 * i)) & 0xff);
        } else if (type == "sz") {
            v.type = REG_SZ;
            v.data = unescape(data);
        } else if (type.size() > 1 && type.front() == 't') {
            // The number after "t" is the type itself, so "t3" is REG_BINARY.
            v.type = static_cast<DWORD>(std::strtoul(std::string(type.substr(1)).c_str(), nullptr, 10));
            v.data = unescape(data);
        } else {
            continue;
        }
        // When a name is repeated within a key, the later line wins.
        if (Value* old = cur->find(v.name))
            *old = std::move(v);
        else
            cur->values.push_back(std::move(v));
    }
    return h;
}

// ---- the file ---------------------------------------------------------------

std::mutex g_mutex;
// The open handles. Membership is tested before a handle is dereferenced, so one that was closed
// answers ERROR_INVALID_HANDLE.
std::unordered_set<HKEY> g_handles;

// The file as last read or written: its parsed hive, its raw bytes and the stamp by which a change
// is noticed.
struct State {
    std::string path;
    bool known = false; // the file was looked at
    bool present = false;
    FileStamp stamp;
    std::int64_t readAtNs = 0;
    std::string raw;
    Hive hive;
} g_state;

// Brings the hive up to date with the file. Called with g_mutex held.
void refresh() {
    std::string path = paths::registryFile();
    // A new location discards the cached copy, so keys from the old file cannot show up in the new
    // one.
    if (path != g_state.path) {
        g_state = State{};
        g_state.path = path;
    }
    auto stamp = detail::stampOf(path);
    if (!stamp) {
        // A file that is gone means an empty registry. The hive is cleared on the first look or
        // when the file has just disappeared, not on each call.
        if (!g_state.known || g_state.present) {
            g_state.hive = Hive{};
            g_state.raw.clear();
        }
        g_state.known = true;
        g_state.present = false;
        return;
    }
    // An equal stamp is not enough by itself: if it counts as racy for the time of the last read,
    // the file is read again.
    if (g_state.known && g_state.present && g_state.stamp == *stamp &&
        !detail::stampIsRacy(*stamp, g_state.readAtNs))
        return;
    // Taken before the read, so that a write during the read does not seem older than it.
    std::int64_t readAt = detail::wallNowNs();
    FileStamp got;
    auto bytes = detail::readWhole(path, &got);
    if (!bytes)
        return; // keep what we had; the next call tries again
    // Unchanged bytes are not parsed again; only the stamp and the time below are renewed.
    if (!g_state.present || *bytes != g_state.raw) {
        g_state.hive = parse(*bytes);
        g_state.raw = std::move(*bytes);
    }
    g_state.known = true;
    g_state.present = true;
    g_state.stamp = got;
    g_state.readAtNs = readAt;
}

// Runs change on the current hive under the cross-process lock and writes
// the result. change answers an error code; ERROR_SUCCESS with changed
// false writes nothing. Called with g_mutex held.
LONG mutate(const std::function<LONG(Hive&, bool& changed)>& change) {
    std::string path = paths::registryFile();
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        // The owner-only permissions are set just when the folder is created here; an existing
        // folder keeps its own.
        if (!std::filesystem::exists(parent, ec)) {
            std::filesystem::create_directories(parent, ec);
            std::filesystem::permissions(parent, std::filesystem::perms::owner_all, ec);
        }
    }
    // The lock is on a file of its own because the registry file is replaced by a rename: a lock
    // on the old file would not hold back a process that opens the new one.
    int lockFd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd >= 0)
        while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    // Another process may have written between the caller's refresh and the lock. Without this
    // second look its change would be overwritten.
    refresh();
    // The change works on a copy, so an error code or a failed write leaves the cached hive as it
    // was.
    Hive next = g_state.hive;
    bool changed = false;
    LONG rc = change(next, changed);
    if (rc == ERROR_SUCCESS && changed) {
        std::string bytes = serialize(next);
        std::int64_t writeAt = detail::wallNowNs();
        FileStamp stamp;
        if (detail::replaceFile(path, bytes, &stamp, 0600)) {
            // The cache takes over what was just written, so the next refresh need not parse it
            // again unless another write follows.
            g_state.path = path;
            g_state.known = true;
            g_state.present = true;
            g_state.stamp = stamp;
            g_state.readAtNs = writeAt;
            g_state.raw = std::move(bytes);
            g_state.hive = std::move(next);
        } else {
            rc = ERROR_WRITE_FAULT;
        }
    }
    if (lockFd >= 0) {
        // The lock file itself stays in place; removing it could leave two processes holding locks
        // on different files.
        flock(lockFd, LOCK_UN);
        close(lockFd);
    }
    return rc;
}

// ---- paths and handles ------------------------------------------------------

// The path of a handle; ERROR_INVALID_HANDLE or ERROR_KEY_DELETED otherwise.
// Called with g_mutex held and the hive fresh.
LONG basePath(HKEY key, std::string& out) {
    if (const char* r = rootName(key)) {
        out = r;
        return ERROR_SUCCESS;
    }
    if (!key || !g_handles.count(key))
        return ERROR_INVALID_HANDLE;
    // A root opened through RegOpenKeyEx with an empty subkey gets a handle like other keys. It
    // may have no section in the file, so it is not looked up and does not count as deleted.
    if (!isRootPath(key->path) && !g_state.hive.find(key->path))
        return ERROR_KEY_DELETED;
    out = key->path;
    return ERROR_SUCCESS;
}

std::string join(const std::string& base, std::string_view sub) {
    std::string out = base;
    for (const std::string& p : splitPath(sub))
        out += "\\" + p;
    return out;
}

bool keyExists(Hive& h, const std::string& path) { return isRootPath(path) || h.find(path); }

// The stored spelling of an existing key.
std::string spelling(Hive& h, const std::string& path) {
    // Gives handles and new sections the stored spelling, however the caller wrote the path.
    if (Key* k = h.find(path))
        return k->path;
    for (const char* r : kRoots)
        if (lower(path) == lower(r))
            return r;
    return path;
}

// The caller of the public function owns the handle and gives it back with RegCloseKey, which
// deletes it.
HKEY newHandle(std::string path) {
    HKEY h = new HKEY__{std::move(path)};
    g_handles.insert(h);
    return h;
}

bool hasSubkeys(const Hive& h, const std::string& path) {
    // The trailing backslash keeps "Software\AB" from counting as a subkey of "Software\A".
    std::string prefix = lower(path) + "\\";
    for (const Key& k : h.keys)
        if (lower(k.path).starts_with(prefix))
            return true;
    return false;
}

bool isStringType(DWORD t) { return t == REG_SZ || t == REG_EXPAND_SZ; }

// The bytes a query hands out: strings always end in a NUL.
std::string outBytes(const Value& v) {
    std::string d = v.data;
    // A string stored as "abc" is handed out as 4 bytes; one that already ends in a NUL gets no
    // second one.
    if (isStringType(v.type) && (d.empty() || d.back() != '\0'))
        d += '\0';
    return d;
}

// Value lookup for the helpers; null when the key or value is missing.
const Value* findValue(HKEY root, std::string_view subKey, std::string_view name) {
    // The pointer returned leads into g_state, so it must be used before g_mutex is released or
    // the hive is refreshed.
    refresh();
    std::string base;
    if (basePath(root, base) != ERROR_SUCCESS)
        return nullptr;
    Key* k = g_state.hive.find(join(base, subKey));
    return k ? k->find(name) : nullptr;
}

// Shared by RegSetValueEx and the helpers. create decides what a missing key means: the helpers
// have it made, while a call through a handle answers ERROR_KEY_DELETED.
LONG setValue(HKEY root, std::string_view subKey, bool create, std::string_view name, DWORD type,
              std::string data) {
    refresh();
    std::string base;
    if (LONG rc = basePath(root, base); rc != ERROR_SUCCESS)
        return rc;
    std::string path = join(base, subKey);
    return mutate([&](Hive& h, bool& changed) -> LONG {
        // Tested inside the change, on the hive as it is under the lock, because another process
        // may have deleted the key since basePath.
        if (!keyExists(h, path)) {
            if (!create)
                return ERROR_KEY_DELETED;
            std::vector<std::string> parts = splitPath(path);
            std::string p = parts[0];
            // Adds each missing level from the top down; the root at 0 needs no section. For
            // "Software\A\B" these are "Software", "Software\A" and "Software\A\B".
            for (size_t i = 1; i < parts.size(); ++i) {
                p += "\\" + parts[i];
                if (!h.find(p))
                    h.add(p);
            }
        }
        Key* k = h.find(path);
        // Still missing here means a root that has had no values so far; it gets its section now.
        if (!k)
            k = &h.add(spelling(h, path));
        // An existing value keeps the spelling of its name and takes the new type and data.
        if (Value* v = k->find(name)) {
            v->type = type;
            v->data = std::move(data);
        } else {
            k->values.push_back(Value{std::string(name), type, std::move(data)});
        }
        changed = true;
        return ERROR_SUCCESS;
    });
}

} // namespace

// ---- the calls --------------------------------------------------------------

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD, REGSAM, HKEY* result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    refresh();
    std::string base;
    if (LONG rc = basePath(key, base); rc != ERROR_SUCCESS)
        return rc;
    std::string path = join(base, subKey ? subKey : "");
    if (!keyExists(g_state.hive, path))
        return ERROR_FILE_NOT_FOUND;
    *result = newHandle(spelling(g_state.hive, path));
    return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM, void*, HKEY* result,
                    DWORD* disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    refresh();
    std::string base;
    if (LONG rc = basePath(key, base); rc != ERROR_SUCCESS)
        return rc;
    std::string path = join(base, subKey ? subKey : "");
    bool created = false;
    LONG rc = mutate([&](Hive& h, bool& changed) -> LONG {
        // An existing key leaves changed false, so opening it this way writes nothing to the file.
        if (keyExists(h, path))
            return ERROR_SUCCESS;
        std::vector<std::string> parts = splitPath(path);
        std::string p = parts[0];
        for (size_t i = 1; i < parts.size(); ++i) {
            p += "\\" + parts[i];
            if (!h.find(p))
                h.add(p);
        }
        created = changed = true;
        return ERROR_SUCCESS;
    });
    // When the write fails no handle is made, *result stays null and *disposition is not touched.
    if (rc != ERROR_SUCCESS)
        return rc;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = newHandle(spelling(g_state.hive, path));
    return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const char* name, DWORD*, DWORD* type, unsigned char* data,
                     DWORD* cbData) {
    if (data && !cbData)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_mutex);
    refresh();
    std::string base;
    if (LONG rc = basePath(key, base); rc != ERROR_SUCCESS)
        return rc;
    // A root without a section has no values, so k may be null even though the handle is good.
    Key* k = g_state.hive.find(base);
    const Value* v = k ? k->find(name ? name : "") : nullptr;
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    std::string bytes = outBytes(*v);
    if (type)
        *type = v->type;
    if (!data) {
        if (cbData)
            *cbData = static_cast<DWORD>(bytes.size());
        return ERROR_SUCCESS;
    }
    // The buffer is left untouched when it is too small, but *type is already set. For "abc"
    // stored without its NUL, a buffer of 3 is refused and *cbData becomes 4.
    if (*cbData < bytes.size()) {
        *cbData = static_cast<DWORD>(bytes.size());
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    *cbData = static_cast<DWORD>(bytes.size());
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, const char* name, DWORD, DWORD type, const unsigned char* data,
                   DWORD cbData) {
    // Null data with a size of zero is allowed and stores an empty value.
    if (!data && cbData)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string bytes = data ? std::string(reinterpret_cast<const char*>(data), cbData) : std::string();
    // create is false so that writing through an old handle does not bring back a deleted key.
    return setValue(key, "", false, name ? name : "", type, std::move(bytes));
}

LONG RegDeleteValue(HKEY key, const char* name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    refresh();
    std::string base;
    if (LONG rc = basePath(key, base); rc != ERROR_SUCCESS)
        return rc;
    std::string want = lower(name ? name : "");
    return mutate([&](Hive& h, bool& changed) -> LONG {
        Key* k = h.find(base);
        if (!k)
            return ERROR_FILE_NOT_FOUND;
        auto it = std::find_if(k->values.begin(), k->values.end(),
                               [&](const Value& v) { return lower(v.name) == want; });
        // Returning an error from the change also keeps mutate from writing the file.
        if (it == k->values.end())
            return ERROR_FILE_NOT_FOUND;
        k->values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKey(HKEY key, const char* subKey) {
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_mutex);
    refresh();
    std::string base;
    if (LONG rc = basePath(key, base); rc != ERROR_SUCCESS)
        return rc;
    std::string path = join(base, subKey);
    // An empty subKey on a root handle ends here too, since join then gives the root's own path.
    if (isRootPath(path))
        return ERROR_ACCESS_DENIED;
    return mutate([&](Hive& h, bool& changed) -> LONG {
        Key* k = h.find(path);
        if (!k)
            return ERROR_FILE_NOT_FOUND;
        // Checked under the lock, so a subkey that another process has just added is seen and does
        // not lose its parent.
        if (hasSubkeys(h, path))
            return ERROR_ACCESS_DENIED;
        // The pointer is turned into a position for erase. The keys behind it move down by one,
        // which makes the index wrong until reindex has run.
        h.keys.erase(h.keys.begin() + (k - h.keys.data()));
        h.reindex();
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegCloseKey(HKEY key) {
    if (rootName(key))
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(g_mutex);
    // erase is both the test and the removal, so closing a handle a second time answers
    // ERROR_INVALID_HANDLE and does not free it again.
    if (!key || !g_handles.erase(key))
        return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

// ---- helpers ----------------------------------------------------------------

std::optional<std::string> RegGetString(HKEY root, std::string_view subKey, std::string_view name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const Value* v = findValue(root, subKey, name);
    if (!v || !isStringType(v->type))
        return std::nullopt;
    // Copied while the lock is held. Cutting at the NUL makes values stored with one and without
    // one read the same.
    return std::string(v->data.c_str()); // up to the first NUL
}

std::string RegGetString(HKEY root, std::string_view subKey, std::string_view name,
                         std::string_view def) {
    // Takes no lock itself, because the call it makes does; holding g_mutex here would deadlock.
    auto v = RegGetString(root, subKey, name);
    return v ? *v : std::string(def);
}

std::optional<DWORD> RegGetDword(HKEY root, std::string_view subKey, std::string_view name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const Value* v = findValue(root, subKey, name);
    // The length is checked too, since RegSetValueEx and a "t4" line accept a REG_DWORD of any
    // size.
    if (!v || v->type != REG_DWORD || v->data.size() != 4)
        return std::nullopt;
    DWORD d = 0;
    for (int i = 3; i >= 0; --i)
        d = (d << 8) | static_cast<unsigned char>(v->data[static_cast<size_t>(i)]);
    return d;
}

DWORD RegGetDword(HKEY root, std::string_view subKey, std::string_view name, DWORD def) {
    auto v = RegGetDword(root, subKey, name);
    return v ? *v : def;
}

bool RegSetString(HKEY root, std::string_view subKey, std::string_view name, std::string_view value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return setValue(root, subKey, true, name, REG_SZ, std::string(value)) == ERROR_SUCCESS;
}

bool RegSetDword(HKEY root, std::string_view subKey, std::string_view name, DWORD value) {
    std::string d;
    // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        d += static_cast<char>((value >> (8 * i)) & 0xff);
    std::lock_guard<std::mutex> lock(g_mutex);
    return setValue(root, subKey, true, name, REG_DWORD, std::move(d)) == ERROR_SUCCESS;
}

bool RegKeyExists(HKEY root, std::string_view subKey) {
    std::lock_guard<std::mutex> lock(g_mutex);
    refresh();
    std::string base;
    if (basePath(root, base) != ERROR_SUCCESS)
        return false;
    // A root exists even when the file has no section for it.
    return keyExists(g_state.hive, join(base, subKey));
}

void RegReloadForTests() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The empty path differs from the registry file's, which makes the next refresh start afresh.
    // Open handles stay in g_handles and are checked against the newly read hive.
    g_state = State{};
}

} // namespace vx
