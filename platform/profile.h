#pragma once
// The application profile of an MFC program: int and string settings by
// section and entry.
//
// After SetRegistryKey("Quorin") they live in the registry under
// HKEY_CURRENT_USER\Software\<key>\<app name>\<section>: ints as REG_DWORD,
// strings as REG_SZ with their NUL. Without a registry key they live in the
// INI file "<app name>.INI" of the Windows folder (see ini.h). The app name
// is the executable's name without its extension unless set.
// Reads create no keys. Thread-safe.
#include <string>
#include <string_view>

namespace vx {

void SetRegistryKey(std::string_view key);
void SetProfileAppName(std::string_view app);
std::string ProfileRegistryKey(); // "" until set
std::string ProfileAppName();

// def when the entry is absent or not an int (not a string, for strings).
int GetProfileInt(const char* section, const char* entry, int def);
std::string GetProfileString(const char* section, const char* entry, const char* def = nullptr);

// A null entry deletes the section (a section key with subkeys stays); a
// null value deletes the entry.
bool WriteProfileInt(const char* section, const char* entry, int value);
bool WriteProfileString(const char* section, const char* entry, const char* value);

} // namespace vx
