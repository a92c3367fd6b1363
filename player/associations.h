#pragma once
// The file types the player opens, registered at every start under
// HKEY_CLASSES_ROOT of our own registry (the desktop's own database is left
// alone): ".LST" and, for the sixteen channels, ".0"-".f", ".001"-".016"
// and ".001_hd"-".016_hd", each opened by the program with "%1" and shown
// with its icon. Failed writes are ignored; a program path past 260
// characters registers nothing.
#include <string>

namespace player {

inline constexpr std::size_t kMaxAssociationPath = 260;

void RegisterFileTypes(const std::string& programPath);

} // namespace player
