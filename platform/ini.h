#pragma once
// Private-profile (INI) files with the semantics the Windows functions give
// them. Texts are 8-bit bytes, passed through unchanged. File names are
// Windows-style or native paths; they are mapped with vx::paths::toNative and
// looked up case-insensitively when the exact spelling is absent. A bare file
// name (no folder, no drive) lives in the Windows folder "c:\Windows\", as on
// Windows; callers that mean the program folder pass a full path.
//
//  - Section and key names match case-insensitively (ASCII); blanks around
//    names and values are trimmed; a value in matching quotes ('..' or "..")
//    loses them when read as one key (not in section or list reads); lines
//    whose first non-blank is ';' are comments. A section header is '[' up to
//    the first ']'. Lines before the first section belong to none.
//  - When a name occurs twice, the first section of that name and the first
//    key of that name in it are the ones read and changed; lists name each
//    distinct name once, in file order.
//  - A line without '=' in a section is no key (not listed, reads the
//    default) but is part of the section as a whole.
//  - Lines end at CR LF, LF or a CR alone. A line is read up to its first
//    NUL byte, so a NUL never starts or makes an entry.
//  - Writes keep everything else in the file byte for byte (other sections,
//    comments, blank lines, line endings). A new key goes after the last
//    entry of its section, an existing key is changed in place ("key=value",
//    the key spelled as in the file). A new section goes at the end of the
//    file. New lines take the file's first line end ("\r\n" for a new file). A
//    null value deletes the key, a null key deletes every section of that
//    name. The file is replaced through a temporary file and a rename; a
//    failed write returns false, and so does a write of a text that would
//    break the file's structure (a line break anywhere, ']' in a section
//    name, '=' in a key name, a key starting with '[' or ';'), or of a file
//    that exists but is read-only.
//  - Parsed files are cached by path, size, inode and modification and change
//    times (nanoseconds); a file changed within the last tick of the file
//    clock is compared byte for byte, so quick rewrites by others are seen.
//    Thread-safe.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Copies the value (or def when absent) into buf, cut to size - 1 bytes and
// NUL-terminated; returns the bytes copied without the NUL. With a null
// section: the section names as a double-NUL list; with a null key: the key
// names of the section as a double-NUL list (a list that does not fit is cut
// and ends with two NULs; the return is then size - 2, and so it is for a
// section-name list that fills the buffer exactly). size 0 returns 0.
// Trailing blanks of def are dropped; a null def is "". A missing file, an
// empty key name, and (with a null key) a missing or keyless section give
// def.
unsigned GetPrivateProfileString(const char* section, const char* key, const char* def,
                                 char* buf, unsigned size, const char* file);

// Leading decimal digits of the value, with an optional sign (32-bit, wrapping
// as on Windows); def when the key is absent or its value is empty; 0 when
// the value has no leading digits.
int GetPrivateProfileInt(const char* section, const char* key, int def, const char* file);

// Creates the file and the section as needed (not missing folders). See the
// header comment for null key and value. All three null: forget the cached
// copy of the file (returns true).
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

// "key=value\0key=value\0\0" of one section (names and values trimmed,
// quotes kept, comments and blank lines left out); returns bytes copied
// without the final NUL (size - 2 when cut).
unsigned GetPrivateProfileSection(const char* section, char* buf, unsigned size, const char* file);

// Replaces the whole section with the given "key=value\0...\0\0" list, each
// string written as one line as given; comments inside the section go, the
// header and the blank lines after the section's entries stay. A missing
// section is added at the end; later sections of the same name go. A null
// data deletes the section.
bool WritePrivateProfileSection(const char* section, const char* data, const char* file);

// The file holds secrets: every later write of it leaves it readable and
// writable by its owner alone (0600 from its first byte on), and an existing
// file of the running user is narrowed to that now. False when an existing
// file could not be narrowed.
bool KeepPrivateProfileFile(const char* file);

// Conveniences over the same files and cache.
std::string ProfileString(std::string_view section, std::string_view key, std::string_view def,
                          std::string_view file, unsigned size = 4096);
std::vector<std::string> ProfileSectionNames(std::string_view file);
std::vector<std::string> ProfileKeyNames(std::string_view section, std::string_view file);

} // namespace vx
