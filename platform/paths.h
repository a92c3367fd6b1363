#pragma once
// Places: the program folder, Windows paths mapped to the native file system,
// case-insensitive lookup, and names from outside kept inside their folder.
//
// Environment (read once, at first use):
//   VX_PROGRAM_DIR    the program folder (default: the executable's folder)
//   VX_DRIVE_ROOT     the folder under which drive letters map ("c:\x" ->
//                     <root>/c/x); default: ~/.local/share/vx/drives
//   VX_REGISTRY_FILE  the registry file; default ~/.config/vx/registry.ini
//   VX_BUS_DIR        the message-bus folder (mode 0700); default
//                     $XDG_RUNTIME_DIR/vx-bus or /tmp/vx-bus-<uid>
#include <optional>
#include <string>
#include <string_view>

namespace vx::paths {

std::string programDir();           // no trailing slash
// The running program's file as the system reports it (GetModuleFileName);
// empty when it cannot be told.
std::string executablePath();
std::string driveRoot();
std::string registryFile();
std::string busDir();               // created with mode 0700 on first use

// programDir() + "/" + rel, with rel mapped like toNative and looked up
// case-insensitively.
std::string programFile(std::string_view rel);

// Backslashes become slashes; "c:\a\b" and "C:/a/b" map to driveRoot()/c/a/b
// (the letter in lower case, "c:" alone to driveRoot()/c); other paths keep
// their form. No file system access.
std::string toNative(std::string_view windowsPath);

// toNative, then, if the path does not exist with that spelling, each
// component is looked up case-insensitively (ASCII; the exact spelling wins,
// then the first match in byte order). Returns the existing part in the
// spelling found followed by the rest as given, so a new file lands in the
// existing folder whatever case the caller used.
std::string resolve(std::string_view path);

// True when name is a plain file or folder name: not empty, not "." or "..",
// no '/', '\\', ':' or NUL.
bool isSafeName(std::string_view name);

// folder + "/" + name when name is safe (just name when folder is empty);
// nullopt otherwise.
std::optional<std::string> childPath(std::string_view folder, std::string_view name);

// True when a listing of folder holds exactly this name, character for
// character (no case-insensitive match).
bool hasExactEntry(std::string_view folder, std::string_view name);

// Re-reads the environment (tests only).
void reloadForTests();

} // namespace vx::paths
