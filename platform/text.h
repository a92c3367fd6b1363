#pragma once
// Texts between bytes and widgets. Names (cameras, recorders, groups,
// favourites) and our own files are UTF-8. Other 8-bit texts (recorder
// addresses, IDs and passwords, the recorder protocol's texts) are bytes in
// one legacy code page, the system's ANSI code page on Windows: here a
// setting, ISO-8859-1 unless VX_CODEPAGE names another iconv encoding
// ("CP1252", "CP949", ...). ISO-8859-1 maps every byte, so nothing is lost.
#include <QString>

#include <string>
#include <string_view>

namespace vx::text {

// True when the bytes are well-formed UTF-8 (shortest forms, no surrogates,
// nothing above U+10FFFF).
bool isUtf8(std::string_view bytes);

// UTF-8 text for a widget. Bytes that are not UTF-8 are legacy text: they
// are read in the code page, so no name turns into replacement marks.
QString toQt(std::string_view utf8);
// A widget's text as UTF-8.
std::string fromQt(const QString& text);

// Legacy 8-bit text for a widget, and back. Characters the code page cannot
// hold become '?'; bytes it cannot read become U+FFFD.
QString fromCodePage(std::string_view bytes);
std::string toCodePage(const QString& text);

// Bytes that should be UTF-8: kept when they are, else read as legacy text
// in the code page and given as UTF-8.
std::string toUtf8(std::string_view bytes);

// The code page's iconv name. setCodePage refuses (false, nothing changed)
// an encoding iconv does not know or one that does not keep ASCII as it is.
std::string codePage();
bool setCodePage(std::string_view name);

} // namespace vx::text
