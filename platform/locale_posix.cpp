/*
 * Cuts a locale name down to its language and country, then searches a constant table from the
 * most to the least exact form: the whole name, the language alone, US English. The environment
 * lookup only picks which variable supplies the name and hands it to that mapping. Nothing is
 * cached, so a change of environment shows at the next call.
 */
#include "platform/locale.h"

#include <array>
#include <cstdlib>
#include <string>

namespace vx {

namespace {

struct LocaleId {
    std::string_view name;  // "ll_CC" or "ll" (the primary form)
    LANGID id;
};

// Languages first by their primary form, then the country forms that differ.
constexpr std::array kLocales{
    LocaleId{"en", 1033},    LocaleId{"en_US", 1033}, LocaleId{"en_GB", 2057}, LocaleId{"en_AU", 3081},
    LocaleId{"en_CA", 4105}, LocaleId{"en_NZ", 5129}, LocaleId{"en_IE", 6153},
    LocaleId{"ko", 1042},    LocaleId{"ja", 1041},    LocaleId{"es", 1034},    LocaleId{"es_MX", 2058},
    LocaleId{"de", 1031},    LocaleId{"de_CH", 2055}, LocaleId{"de_AT", 3079},
    LocaleId{"fr", 1036},    LocaleId{"fr_BE", 2060}, LocaleId{"fr_CA", 3084}, LocaleId{"fr_CH", 4108},
    LocaleId{"pl", 1045},    LocaleId{"ru", 1049},    LocaleId{"it", 1040},    LocaleId{"it_CH", 2064},
    LocaleId{"sk", 1051},    LocaleId{"tr", 1055},    LocaleId{"cs", 1029},    LocaleId{"da", 1030},
    LocaleId{"et", 1061},    LocaleId{"nb", 1044},    LocaleId{"no", 1044},    LocaleId{"nn", 2068},
    LocaleId{"nl", 1043},    LocaleId{"nl_BE", 2067}, LocaleId{"zh", 2052},    LocaleId{"zh_CN", 2052},
    LocaleId{"zh_TW", 1028}, LocaleId{"zh_HK", 3076}, LocaleId{"zh_SG", 4100}, LocaleId{"hu", 1038},
    LocaleId{"pt", 2070},    LocaleId{"pt_BR", 1046}, LocaleId{"sv", 1053},    LocaleId{"fi", 1035},
    LocaleId{"el", 1032},    LocaleId{"uk", 1058},    LocaleId{"ro", 1048},    LocaleId{"bg", 1026},
    LocaleId{"hr", 1050},    LocaleId{"sl", 1060},    LocaleId{"lt", 1063},    LocaleId{"lv", 1062},
};

constexpr LANGID kUsEnglish = 1033;

// The match is exact and case-sensitive, so "de_de" misses "de_DE". The pointer leads into the
// static table and stays valid.
const LocaleId* find(std::string_view name) {
    for (const auto& l : kLocales)
        if (l.name == name)
            return &l;
    return nullptr;
}

} // namespace

LANGID LangIdOfLocale(std::string_view locale) {
    // "ll_CC.codeset@modifier": only language and country count.
    const std::size_t end = locale.find_first_of(".@");
    // The cut comes before the tests below, so "C.UTF-8" counts as "C".
    if (end != std::string_view::npos)
        locale = locale.substr(0, end);
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return kUsEnglish;
    if (const LocaleId* l = find(locale))
        return l->id;
    // A country without its own entry falls back to its language: "de_LU" misses, "de" gives 1031.
    const std::size_t bar = locale.find('_');
    if (bar != std::string_view::npos)
        if (const LocaleId* l = find(locale.substr(0, bar)))
            return l->id;
    return kUsEnglish;
}

LANGID GetSystemDefaultLangID() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        // A variable set to an empty text counts as unset. The first non-empty one decides, even
        // when its language is unknown: LC_ALL=xx gives 1033 although LANG says de_DE.
        if (v && *v)
            return LangIdOfLocale(v);
    }
    return kUsEnglish;
}

} // namespace vx
