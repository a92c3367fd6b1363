/*
 * Builds the line that names a list's languages, turning each letter into its row's name; a letter
 * that no row has adds nothing.
 */
#include "setuptool/hex_frames.h"

#include "setuptool/language.h"

namespace falbrek {

std::string LanguageErrorText(const LanguageList& list) {
    std::string text = "Language Error!! Selected Language - ";
    for (std::uint8_t l : list.Letters)
        for (const LanguageRow& row : LanguageTable())
            if (static_cast<std::uint8_t>(row.Letter) == l) {
                text += row.Name;
                text += ' ';
                break;
            }
    return text;
}

} // namespace falbrek
