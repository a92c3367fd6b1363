/*
 * Turns a Windows library name into the path of a .so file, opens it with dlopen and keeps a table
 * of the handles it gave out. LoadLibrary and LoadLibraryFile differ in how they find the path;
 * both end in openLibrary, which registers the handle. GetProcAddress and FreeLibrary act only on
 * handles in that table, so a handle has to come from one of the two loaders first. A failed load
 * or lookup leaves its reason in a per-thread text that LastLibraryError returns.
 */
#include "platform/dynlib.h"

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

#include "platform/paths.h"

namespace vx {
namespace {

// Per thread, so a failure elsewhere cannot replace the reason a caller is about to read. A
// successful load or lookup clears it; FreeLibrary leaves it as it was.
thread_local std::string t_error;

// Guards both maps. dlopen, dlsym and dlclose run outside it, because a library's start-up or exit
// code may call back into these functions.
std::mutex g_mu;
std::map<HMODULE, std::string> g_loaded;   // handle -> path, for error texts
// dlopen gives the same handle for a library that is already open, so loads are counted per handle
// and both map entries go when the count reaches zero.
std::map<HMODULE, int> g_refs;

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() &&
           strncasecmp(s.data() + s.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

bool isRegularFile(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Splits a Windows name into the folder to look in and the .so file name.
void mapName(std::string_view windowsName, std::string* folder, std::string* file) {
    std::string_view base = windowsName;
    std::string_view dir;
    size_t cut = windowsName.find_last_of("\\/");
    if (cut != std::string_view::npos) {
        base = windowsName.substr(cut + 1);
        dir = windowsName.substr(0, cut);
    }
    // In "\x.dll" the separator is the first character and leaves dir empty; without this case the
    // root would be mistaken for "no folder given" and the program folder used.
    if (dir.empty() && cut == 0)
        dir = "/";
    *folder = dir.empty() ? paths::programDir() : paths::resolve(dir);
    if (endsWithNoCase(base, ".so")) {
        *file = std::string(base);
        return;
    }
    // "Dorvik" and "Dorvik.DLL" both become libDorvik.so; only a name already ending in .so is
    // kept unwrapped.
    if (endsWithNoCase(base, ".dll"))
        base.remove_suffix(4);
    *file = "lib" + std::string(base) + ".so";
}

} // namespace

std::string LibraryPathFor(std::string_view windowsName) {
    std::string folder, file;
    mapName(windowsName, &folder, &file);
    std::string exact = folder + "/" + file;
    if (isRegularFile(exact))
        return exact;
    // Reached only when the exact spelling is missing. If several files differ only in case, the
    // first one readdir yields wins.
    if (DIR* d = opendir(folder.c_str())) {
        std::string found;
        while (dirent* e = readdir(d)) {
            if (strcasecmp(e->d_name, file.c_str()) == 0 && isRegularFile(folder + "/" + e->d_name)) {
                found = folder + "/" + e->d_name;
                break;
            }
        }
        closedir(d);
        if (!found.empty())
            return found;
    }
    return exact;
}

namespace {

HMODULE openLibrary(std::string_view windowsName, const std::string& path) {
    if (!isRegularFile(path)) {
        t_error = "cannot load " + std::string(windowsName) + ": " + path + " not found";
        return nullptr;
    }
    // Drops any older error text. RTLD_NOW then makes unresolved functions fail here instead of at
    // their first call, and RTLD_LOCAL keeps the library's symbols from resolving those of
    // libraries loaded later.
    dlerror();
    HMODULE h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = dlerror();
        t_error = "cannot load " + std::string(windowsName) + ": " + (why ? why : path);
        return nullptr;
    }
    std::lock_guard<std::mutex> lk(g_mu);
    g_loaded[h] = path;
    ++g_refs[h];
    t_error.clear();
    return h;
}

} // namespace

HMODULE LoadLibrary(std::string_view windowsName) {
    if (windowsName.empty()) {
        t_error = "LoadLibrary: empty library name";
        return nullptr;
    }
    return openLibrary(windowsName, LibraryPathFor(windowsName));
}

HMODULE LoadLibraryFile(std::string_view path) {
    if (path.empty()) {
        t_error = "LoadLibrary: empty library path";
        return nullptr;
    }
    std::string native = paths::resolve(path);
    // A name without a slash would send dlopen through the system's search.
    if (native.find('/') == std::string::npos)
        native = "./" + native;
    return openLibrary(path, native);
}

void* GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name || !*name) {
        t_error = "GetProcAddress: no library or no symbol name";
        return nullptr;
    }
    std::string path;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        auto it = g_loaded.find(module);
        if (it == g_loaded.end()) {
            t_error = std::string("GetProcAddress: '") + name + "': not a loaded library";
            return nullptr;
        }
        path = it->second;
    }
    // Cleared first so that the dlerror after dlsym speaks of this lookup alone. A symbol whose
    // address is null counts as not found as well.
    dlerror();
    void* sym = dlsym(module, name);
    const char* why = dlerror();
    if (!sym || why) {
        t_error = std::string("symbol '") + name + "' not found in " + path;
        return nullptr;
    }
    t_error.clear();
    return sym;
}

void FreeLibrary(HMODULE module) {
    if (!module)
        return;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        auto it = g_refs.find(module);
        if (it == g_refs.end())
            return;   // not ours, or already freed: never dlclose twice
        if (--it->second == 0) {
            g_refs.erase(it);
            g_loaded.erase(module);
        }
    }
    // Runs once per counted load, which keeps dlopen's own count in step with g_refs.
    dlclose(module);
}

std::string LastLibraryError() { return t_error; }

} // namespace vx
