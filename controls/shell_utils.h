#pragma once
// Small helpers of the live client: a beep that does not block, the file
// name of a path, centring a dialog over a window, host-name lookup, a
// registry string and the size texts of disks and copies.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

class QWidget;

namespace vx {

// A short beep for refused actions and event sound 0; returns at once.
void StartBeep();

// The part of path after its last '\' or '/'; a separator at the very
// start does not count, so "\name" and a path without separators come back
// whole. "dir\" gives "".
std::string GetFileNameFromPath(std::string_view path);

// Moves dialog, keeping its size, so that its centre lies on the centre of
// reference (screen coordinates, halves rounded down), and repaints it.
void CenterWindowOn(QWidget* reference, QWidget* dialog);

// A recorder address as a dotted IPv4 text: a dotted address stays as it
// is, a host name is looked up (first address). Empty when that fails. May
// wait for the resolver: not for the UI thread with names that need DNS.
std::string ResolveHostAddress(std::string_view host);

// A string value of at most 249 bytes: 1 and the text in out; 0 and out
// unchanged when the key or value is missing, the value is not a string or
// is longer.
int ReadRegistryString(HKEY root, const char* subKey, const char* valueName, std::string& out);

// Creates subKey when missing and writes text as a string value. A null or
// empty subKey, or a null name or text, writes nothing and leaves
// E_INVALIDARG as the thread's last error (GetLastError).
void WriteRegistryString(HKEY root, const char* subKey, const char* valueName, const char* text);
// The same with type REG_SZ (1) or REG_DWORD (4, the decimal number in
// text); other types write nothing.
void WriteRegistryValue(HKEY root, const char* subKey, const char* valueName, const char* text, DWORD type);

// "%.2f GB" of the whole MiB / 1024 when the count is above 1 GiB in whole
// KiB, else "%.2f MB" of the whole KiB / 1024.
std::string FormatDiskSize(std::uint64_t bytes);

} // namespace vx
