#pragma once
// Shared libraries loaded by their Windows names from the program folder:
// "Dorvik.dll" is <programDir>/libDorvik.so, "DEC_MODULE_1.DLL" is
// libDEC_MODULE_1.so, matched case-insensitively, always by absolute path.
// Exports have C linkage.
#include <string>
#include <string_view>

namespace vx {

using HMODULE = void*;

// Null on failure; LastLibraryError() tells why.
HMODULE LoadLibrary(std::string_view windowsName);
// The file at exactly this path (Windows form mapped like vx::paths::resolve),
// whatever its name: a library written under a Windows name ("x.dll") with
// our own contents.
HMODULE LoadLibraryFile(std::string_view path);
void* GetProcAddress(HMODULE module, const char* name);
void FreeLibrary(HMODULE module);
std::string LastLibraryError();   // of the calling thread

// The .so file a Windows name maps to (found case-insensitively), or the
// expected path when none exists.
std::string LibraryPathFor(std::string_view windowsName);

} // namespace vx
