#pragma once
// The user's language as a Windows language identifier (LANGID), from the
// POSIX locale: LC_ALL, then LC_MESSAGES, then LANG ("de_DE.UTF-8" -> 1031,
// "en_GB" -> 2057, "ko_KR" -> 1042). "C", "POSIX", an empty or missing
// locale is US English, 1033. A language we know without a country takes
// that language's primary form ("de" -> 1031); an unknown language gives
// 1033 as well.
#include <cstdint>
#include <string_view>

namespace vx {

using LANGID = std::uint16_t;

LANGID GetSystemDefaultLangID();

// The mapping itself, for one locale name.
LANGID LangIdOfLocale(std::string_view locale);

} // namespace vx
