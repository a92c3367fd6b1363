#pragma once
// Private-profile (INI) files with the semantics the Windows functions give
// them. Texts are 8-bit bytes, passed through unchanged. File names are
// Windows-style or native paths; they are mapped with vx::paths::toNative and
// looked up case-insensitively when the exact spelling is absent.
//
//  - Section and key names match case-insensitively; blanks around names and
//    values are trimmed; a value in matching quotes ('..' or "..") loses them
//    on read; lines starting with ';' are comments.
//  - Writes keep everything else in the file byte for byte (other sections,
//    comments, blank lines, line endings). A new key is appended at the end of
//    its section, an existing key is changed in place. A null value deletes
//    the key, a null key deletes the section. The file is replaced through a
//    temporary file and a rename; a failed write returns false.
//  - Parsed files are cached by path and modification time.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Copies the value (or def when absent) into buf, cut to size - 1 bytes and
// NUL-terminated; returns the bytes copied without the NUL. With a null
// section: the section names as a double-NUL list; with a null key: the key
// names of the section as a double-NUL list (a list that does not fit is cut
// and ends with two NULs; the return is then size - 2). size 0 returns 0.
unsigned GetPrivateProfileString(const char* section, const char* key, const char* def,
                                 char* buf, unsigned size, const char* file);

// Leading decimal digits of the value, with an optional sign; def when the key
// is absent; 0 when the value has no leading digits.
int GetPrivateProfileInt(const char* section, const char* key, int def, const char* file);

// Creates the file and the section as needed. See the header comment for null
// key and value.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

// "key=value\0key=value\0\0" of one section; returns bytes copied without the
// final NUL (size - 2 when cut).
unsigned GetPrivateProfileSection(const char* section, char* buf, unsigned size, const char* file);

// Replaces the whole section with the given "key=value\0...\0\0" list.
bool WritePrivateProfileSection(const char* section, const char* data, const char* file);

// Conveniences over the same files and cache.
std::string ProfileString(std::string_view section, std::string_view key, std::string_view def,
                          std::string_view file, unsigned size = 4096);
std::vector<std::string> ProfileSectionNames(std::string_view file);
std::vector<std::string> ProfileKeyNames(std::string_view section, std::string_view file);

} // namespace vx
