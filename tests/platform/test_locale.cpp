// The user's language from the POSIX locale.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/locale.h"

namespace {

// The territory can change the result, as de_AT gives 3079 and de_DE 1031, while a charset after
// the dot or a modifier after @ does not. Unknown and empty names fall back to 1033.
TEST(Locale, LocaleNamesMapToLanguageIds) {
    const struct {
        const char* locale;
        vx::LANGID id;
    } rows[] = {
        {"de_DE.UTF-8", 1031}, {"de_DE", 1031},      {"de_AT.UTF-8", 3079}, {"de", 1031},
        {"en_GB.UTF-8", 2057}, {"en_US.UTF-8", 1033}, {"ko_KR.UTF-8", 1042}, {"ja_JP.eucJP", 1041},
        {"zh_CN.UTF-8", 2052}, {"hu_HU", 1038},       {"fr_FR@euro", 1036},  {"nb_NO.UTF-8", 1044},
        {"C", 1033},           {"C.UTF-8", 1033},     {"POSIX", 1033},       {"", 1033},
        {"xx_YY", 1033},       {"_", 1033},
    };
    for (const auto& r : rows)
        EXPECT_EQ(vx::LangIdOfLocale(r.locale), r.id) << r.locale;
}

TEST(Locale, TheEnvironmentDecidesInTheOrderOfPosix) {
    // Variables are added from the weakest to the strongest and earlier ones stay set, so each new
    // result shows one overriding another.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    EXPECT_EQ(vx::GetSystemDefaultLangID(), 1033);
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(vx::GetSystemDefaultLangID(), 1031);
    setenv("LC_MESSAGES", "en_GB.UTF-8", 1);
    EXPECT_EQ(vx::GetSystemDefaultLangID(), 2057);
    setenv("LC_ALL", "ko_KR.UTF-8", 1);
    EXPECT_EQ(vx::GetSystemDefaultLangID(), 1042);
    // An empty LC_ALL counts as unset, so LC_MESSAGES decides again and gives 2057.
    setenv("LC_ALL", "", 1);
    EXPECT_EQ(vx::GetSystemDefaultLangID(), 2057);
}

} // namespace
