/*
 * Reads and writes application settings either in the registry or in an INI file, chosen anew on
 * each call by whether a registry key name is set. The getters and writers take a copy of the two
 * names through where() and then work without the lock. A program should therefore set its names
 * before it first reads or writes: a later change sends the following calls to another place and
 * moves no stored settings.
 */
#include "platform/profile.h"

#include <climits>
#include <mutex>
#include <string>

#include <unistd.h>

#include "platform/ini.h"
#include "platform/registry.h"

namespace vx {
namespace {

std::mutex g_mutex;
std::string g_key;
std::string g_app;
// Separate from g_app, so that a name set on purpose to "" is not replaced by the executable's
// name.
bool g_appSet = false;

std::string exeStem() {
    char buf[PATH_MAX + 1];
    // readlink adds no NUL, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        return "app";
    std::string exe(buf, static_cast<size_t>(n));
    std::string name = exe.substr(exe.rfind('/') + 1);
    size_t dot = name.rfind('.');
    // A dot in first place is not an extension: "tool.bin" becomes "tool", while ".tool" stays
    // whole.
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// A snapshot of both names taken under one lock, so a call cannot mix an old key with a new
// application name.
struct Where {
    std::string key; // registry key name, "" for the INI file
    std::string app;
};

Where where() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The executable's name is looked up once, on first need, and kept for later calls.
    if (!g_appSet) {
        g_app = exeStem();
        g_appSet = true;
    }
    return {g_key, g_app};
}

std::string appKey(const Where& w) { return "Software\\" + w.key + "\\" + w.app; }
std::string sectionKey(const Where& w, const char* section) { return appKey(w) + "\\" + section; }
std::string iniName(const Where& w) { return w.app + ".INI"; }

} // namespace

void SetRegistryKey(std::string_view key) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_key = std::string(key);
}

void SetProfileAppName(std::string_view app) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_app = std::string(app);
    g_appSet = true;
}

std::string ProfileRegistryKey() { return where().key; }
std::string ProfileAppName() { return where().app; }

int GetProfileInt(const char* section, const char* entry, int def) {
    if (!section || !entry)
        return def;
    Where w = where();
    if (w.key.empty())
        return GetPrivateProfileInt(section, entry, def, iniName(w).c_str());
    auto v = RegGetDword(HKEY_CURRENT_USER, sectionKey(w, section), entry);
    // Negative numbers survive the unsigned storage: -1 is written as 0xFFFFFFFF and converts back
    // to -1.
    return v ? static_cast<int>(*v) : def;
}

std::string GetProfileString(const char* section, const char* entry, const char* def) {
    // A null def counts as "", so the result is a usable string in each case.
    std::string d = def ? def : "";
    if (!section || !entry)
        return d;
    Where w = where();
    if (w.key.empty())
        return ProfileString(section, entry, d, iniName(w));
    return RegGetString(HKEY_CURRENT_USER, sectionKey(w, section), entry, d);
}

bool WriteProfileInt(const char* section, const char* entry, int value) {
    if (!section || !entry)
        return false;
    Where w = where();
    // The INI file holds text, so the number is stored in decimal there.
    if (w.key.empty())
        return WritePrivateProfileString(section, entry, std::to_string(value).c_str(),
                                         iniName(w).c_str());
    return RegSetDword(HKEY_CURRENT_USER, sectionKey(w, section), entry, static_cast<DWORD>(value));
}

bool WriteProfileString(const char* section, const char* entry, const char* value) {
    if (!section)
        return false;
    Where w = where();
    if (w.key.empty())
        return WritePrivateProfileString(section, entry, value, iniName(w).c_str());
    if (!entry) {
        HKEY app = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, appKey(w).c_str(), 0, KEY_ALL_ACCESS, &app) != ERROR_SUCCESS)
            return false;
        // The section is deleted through its parent, the application's key. A section that does
        // not exist or still has subkeys makes the call answer false.
        LONG rc = RegDeleteKey(app, section);
        RegCloseKey(app);
        return rc == ERROR_SUCCESS;
    }
    if (!value) {
        HKEY sec = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, sectionKey(w, section).c_str(), 0, KEY_ALL_ACCESS, &sec) !=
            ERROR_SUCCESS)
            return false;
        // Deleting an entry that is not there gives false as well, because RegDeleteValue reports
        // it as not found.
        LONG rc = RegDeleteValue(sec, entry);
        RegCloseKey(sec);
        return rc == ERROR_SUCCESS;
    }
    HKEY sec = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, sectionKey(w, section).c_str(), 0, nullptr,
                       REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &sec, nullptr) != ERROR_SUCCESS)
        return false;
    std::string v(value);
    // The size counts the closing NUL, which RegSetString would leave out; that is why the value
    // is written through the handle calls.
    LONG rc = RegSetValueEx(sec, entry, 0, REG_SZ, reinterpret_cast<const unsigned char*>(v.c_str()),
                            static_cast<DWORD>(v.size() + 1));
    RegCloseKey(sec);
    return rc == ERROR_SUCCESS;
}

} // namespace vx
