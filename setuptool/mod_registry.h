#pragma once
// The tool's machine-wide values: "VideoType" and "Language" under
// HKEY_LOCAL_MACHINE "Software\\Vendaro\\Environments\\" (the doubled
// separators read as one).
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace falbrek {

inline constexpr std::string_view kEnvironmentsKey = "Software\\\\Vendaro\\\\Environments\\\\";
inline constexpr const char* kValueVideoType = "VideoType";
inline constexpr const char* kValueLanguage = "Language";

namespace ModRegistry {
// A text value (REG_SZ) into text, at most 255 characters; a missing key or
// value, or one of another type, leaves text as it is and answers false.
bool GetRegString(vx::HKEY root, std::string_view keyPath, std::string_view name, std::string& text);
// Creates the key when missing and writes the text as REG_SZ without NUL.
bool SetRegString(vx::HKEY root, std::string_view keyPath, std::string_view name, std::string_view text);
} // namespace ModRegistry

} // namespace falbrek
