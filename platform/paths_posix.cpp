/*
 * Works out the program's folders from the environment and maps Windows-style paths onto them. The
 * folders are read once into a shared record behind a mutex, and the getters return copies. Path
 * lookup runs in two stages: a purely textual mapping of backslashes and drive letters, then a
 * walk through the real directories that corrects the case of each component. The mutex is not
 * recursive, so code that holds it must not call a public getter, nor the mapping functions, which
 * call getters themselves.
 */
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::paths {
namespace {

// Guarded by g_mutex. The two flags are separate because the paths are read at the first getter
// call, while the bus folder is made only when busDir is called.
struct Places {
    bool loaded = false;
    std::string programDir;
    std::string driveRoot;
    std::string registryFile;
    std::string busDir;
    bool busMade = false;
};

std::mutex g_mutex;
Places g_places;

// A variable set to an empty text counts as unset, so callers need test only for empty.
std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

// Stops at one character so that the root survives: "/a//" becomes "/a", "//" becomes "/".
std::string stripTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// Tries HOME, then the user database, then /tmp, so the result is never empty.
std::string homeDir() {
    std::string h = envOr("HOME");
    if (!h.empty())
        return stripTrailingSlashes(h);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return stripTrailingSlashes(pw->pw_dir);
    return "/tmp";
}

std::string exeDir() {
    std::vector<char> buf(PATH_MAX + 1);
    // readlink adds no terminating NUL, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return ".";
    std::string exe(buf.data(), static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A program directly in the root, "/x", would otherwise give an empty folder.
    if (slash == 0)
        return "/";
    return exe.substr(0, slash);
}

// Called with g_mutex held.
Places& places() {
    if (g_places.loaded)
        return g_places;
    // Filled locally and moved into place at the end, so an exception on the way leaves loaded
    // false and the next call starts again.
    Places p;
    p.loaded = true;
    p.programDir = envOr("VX_PROGRAM_DIR");
    p.programDir = p.programDir.empty() ? exeDir() : stripTrailingSlashes(p.programDir);
    p.driveRoot = envOr("VX_DRIVE_ROOT");
    p.driveRoot = p.driveRoot.empty() ? homeDir() + "/.local/share/vx/drives"
                                      : stripTrailingSlashes(p.driveRoot);
    p.registryFile = envOr("VX_REGISTRY_FILE");
    if (p.registryFile.empty())
        p.registryFile = homeDir() + "/.config/vx/registry.ini";
    p.busDir = envOr("VX_BUS_DIR");
    if (p.busDir.empty()) {
        std::string run = envOr("XDG_RUNTIME_DIR");
        p.busDir = run.empty() ? "/tmp/vx-bus-" + std::to_string(getuid())
                               : stripTrailingSlashes(run) + "/vx-bus";
    } else {
        p.busDir = stripTrailingSlashes(p.busDir);
    }
    g_places = std::move(p);
    return g_places;
}

bool isDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

bool exists(const std::string& p) {
    struct stat st;
    // lstat does not follow links, so a link with a missing target still counts as existing.
    return lstat(p.c_str(), &st) == 0;
}

// The entry of dir whose name equals want ignoring ASCII case; the first in
// byte order when several do, so the answer does not depend on readdir order.
std::optional<std::string> findNoCase(const std::string& dir, std::string_view want) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return std::nullopt;
    std::optional<std::string> best;
    while (dirent* e = readdir(d)) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..")
            continue;
        // With both "Foo" and "foo" present, "FOO" finds "Foo", since 'F' sorts before 'f'.
        if (equalNoCase(name, want) && (!best || name < *best))
            best = std::string(name);
    }
    closedir(d);
    return best;
}

} // namespace

std::string programDir() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The copy is made while the lock is still held, so a reload in another thread cannot disturb
    // it.
    return places().programDir;
}

std::string executablePath() {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

std::string driveRoot() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return places().driveRoot;
}

std::string registryFile() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return places().registryFile;
}

std::string busDir() {
    std::lock_guard<std::mutex> lock(g_mutex);
    Places& p = places();
    if (!p.busMade) {
        // Create each missing level; only the last one is ours to restrict.
        std::string path;
        size_t pos = 0;
        // For "/a/b" this makes "/a" with mode 0755, then "/a/b" with 0700, because the last
        // search finds no further slash. Results are ignored, as levels that exist already make
        // mkdir fail.
        while (pos != std::string::npos) {
            size_t next = p.busDir.find('/', pos + 1);
            path = p.busDir.substr(0, next);
            if (!path.empty())
                mkdir(path.c_str(), next == std::string::npos ? 0700 : 0755);
            pos = next;
        }
        struct stat st;
        // lstat, so that a symbolic link is not taken for the folder. If the test fails, busMade
        // stays false and the next call tries again.
        if (lstat(p.busDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
            // Covers a folder that was there before with another mode.
            if ((st.st_mode & 0777) != 0700)
                chmod(p.busDir.c_str(), 0700);
            p.busMade = true;
        }
    }
    return p.busDir;
}

std::string toNative(std::string_view windowsPath) {
    std::string p(windowsPath);
    std::replace(p.begin(), p.end(), '\\', '/');
    // Slashes after the colon shrink to one: "C:\\\\a" and "c:a" both give driveRoot()/c/a. "c:\"
    // alone keeps a closing slash, "c:" does not. driveRoot() takes g_mutex, so this must run
    // without it.
    if (p.size() >= 2 && isDriveLetter(p[0]) && p[1] == ':') {
        std::string rest = p.substr(2);
        size_t skip = 0;
        while (skip < rest.size() && rest[skip] == '/')
            ++skip;
        std::string out = driveRoot() + "/" + lowerAscii(p[0]);
        if (skip < rest.size())
            out += "/" + rest.substr(skip);
        else if (skip > 0)
            out += "/";
        return out;
    }
    return p;
}

std::string resolve(std::string_view path) {
    std::string mapped = toNative(path);
    // The usual case ends here: a path that exists as spelled needs no directory scan.
    if (mapped.empty() || exists(mapped))
        return mapped;

    // Walk the components; keep the found spelling of each existing one and
    // the given spelling from the first one that is missing.
    bool absolute = mapped[0] == '/';
    bool trailing = mapped.size() > 1 && mapped.back() == '/';
    std::vector<std::string> parts;
    size_t pos = 0;
    // Empty pieces are dropped, so "a//b" gives "a" and "b". Leading and trailing slashes get lost
    // here too, which is why they were noted above.
    while (pos <= mapped.size()) {
        size_t next = mapped.find('/', pos);
        if (next == std::string::npos)
            next = mapped.size();
        if (next > pos)
            parts.emplace_back(mapped.substr(pos, next - pos));
        pos = next + 1;
    }

    std::string cur = absolute ? "/" : "";
    bool found = true;
    for (const std::string& part : parts) {
        std::string base = cur;
        std::string candidate = (cur.empty() || cur.back() == '/') ? cur + part : cur + "/" + part;
        // Say only "/data/foo" exists and "/data/Foo/New.txt" is asked for: "Foo" is found as
        // "foo", "New.txt" has no match, and the result is "/data/foo/New.txt". After the first
        // miss nothing more is looked up, as there is no folder to search.
        if (found && part != "." && part != ".." && !exists(candidate)) {
            if (auto hit = findNoCase(base.empty() ? "." : base, part)) {
                candidate = (base.empty() || base.back() == '/') ? base + *hit : base + "/" + *hit;
            } else {
                found = false;
            }
        }
        cur = candidate;
    }
    if (trailing && !cur.empty() && cur.back() != '/')
        cur += '/';
    return cur.empty() ? mapped : cur;
}

std::string programFile(std::string_view rel) {
    std::string r = toNative(rel);
    // Leading slashes go, so "\data\x" still lands below the program folder.
    while (!r.empty() && r.front() == '/')
        r.erase(r.begin());
    return resolve(programDir() + "/" + r);
}

// childPath relies on this to add exactly one level. The colon is refused because toNative reads a
// letter and a colon as a drive.
bool isSafeName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '\0')
            return false;
    return true;
}

std::optional<std::string> childPath(std::string_view folder, std::string_view name) {
    if (!isSafeName(name))
        return std::nullopt;
    std::string out(folder);
    // An empty folder gets no slash, which would turn a relative name into one at the root.
    if (!out.empty() && out.back() != '/')
        out += '/';
    out += name;
    return out;
}

bool hasExactEntry(std::string_view folder, std::string_view name) {
    if (name.empty())
        return false;
    const std::string dir(folder);
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return false;
    bool found = false;
    // Compares the listed names themselves, because on a file system that ignores case a stat call
    // would also accept another spelling.
    while (dirent* e = readdir(d)) {
        if (name == e->d_name) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

void reloadForTests() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Clears both flags, so the next getter reads the environment anew and busDir checks its
    // folder again.
    g_places = Places{};
}

} // namespace vx::paths
