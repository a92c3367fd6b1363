#pragma once
// The registry, kept in one per-user file (vx::paths::registryFile()), with
// the Windows calls the programs use and a few C++ helpers over them.
//
//  - Roots HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE; each
//    is its own tree in the file. Key and value names match case-insensitively
//    (ASCII) and keep the spelling they were created with. Empty path parts
//    are skipped, so "Software\\\\A\\\\" is "Software\A".
//  - Values are typed bytes (REG_SZ, REG_DWORD, ...) stored as given; any
//    byte survives. A REG_SZ stored without its NUL is read back with one
//    (the size reported includes it). A null or "" value name is the key's
//    default value.
//  - Every change is written at once through a temporary file and a rename,
//    under a lock file so that processes do not lose each other's changes;
//    a reader re-reads the file when it changed.
//  - Handles stay valid when their key is deleted; calls on them then answer
//    ERROR_KEY_DELETED. Thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using REGSAM = DWORD;
struct HKEY__;
using HKEY = HKEY__*;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t{0x80000000u});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001u});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002u});

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_KEY_DELETED = 1018;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Access masks and options are accepted and not checked (one user owns the
// file). subKey null or "" opens the key itself again.
LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM sam, HKEY* result);
// Creates the key and any missing parents; *disposition (when given) says
// whether it was new.
LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, char* cls, DWORD options,
                    REGSAM sam, void* security, HKEY* result, DWORD* disposition);
// data null: only type and size. A buffer that is too small answers
// ERROR_MORE_DATA with the size needed in *cbData.
LONG RegQueryValueEx(HKEY key, const char* name, DWORD* reserved, DWORD* type, unsigned char* data,
                     DWORD* cbData);
LONG RegSetValueEx(HKEY key, const char* name, DWORD reserved, DWORD type, const unsigned char* data,
                   DWORD cbData);
LONG RegDeleteValue(HKEY key, const char* name);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some);
// subKey "" deletes the key of the handle itself. Roots cannot be deleted.
LONG RegDeleteKey(HKEY key, const char* subKey);
LONG RegCloseKey(HKEY key);

// Helpers over the calls above: one root and a subkey path.
std::optional<std::string> RegGetString(HKEY root, std::string_view subKey, std::string_view name);
std::string RegGetString(HKEY root, std::string_view subKey, std::string_view name,
                         std::string_view def);
std::optional<DWORD> RegGetDword(HKEY root, std::string_view subKey, std::string_view name);
DWORD RegGetDword(HKEY root, std::string_view subKey, std::string_view name, DWORD def);
// Create the key when needed. A string is stored without its NUL.
bool RegSetString(HKEY root, std::string_view subKey, std::string_view name, std::string_view value);
bool RegSetDword(HKEY root, std::string_view subKey, std::string_view name, DWORD value);
bool RegKeyExists(HKEY root, std::string_view subKey);

// Forgets what was read, so that the next call reads the file again (tests
// that change the registry file or its location).
void RegReloadForTests();

} // namespace vx
