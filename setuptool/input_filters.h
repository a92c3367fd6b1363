#pragma once
// The text boxes' shared helpers: key filters that drop characters while the
// operator types, commit checks that store a box's text into its settings
// field when the box loses the focus (or show the stored value again when
// the box was emptied), select-all, and the NUL padding of text fields.
//
// Numbers are read strictly as ASCII digits: 1 to 4 for a port, 1 to 3 for
// an address part, no sign, blank, exponent or fraction. The C library's
// address readers take octal, hex and short forms ("010" as 8, "10.1" as
// 10.0.0.1), which would store other bytes than the operator sees.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "setuptool/settings_records.h"

namespace falbrek {

class TextBox;

namespace ModPublicVariable {
// True for backspace (8) and the filter's characters; key codes are
// character codes, so only the ASCII letters count as letters.
// a-z A-Z 0-9 and - + = ( ) / . # $ _ @ ; and space.
bool IsTextKey(int keyAscii);
bool IsDigitKey(int keyAscii);
// 0-9 a-z A-Z _
bool IsNameKey(int keyAscii);
// 0-9 and .
bool IsAddressKey(int keyAscii);
bool IsAlphaNumKey(int keyAscii);

// The empty text, or four dot-separated parts of 1 to 3 digits, each 0..255.
bool IsValidAddress(const QString& text);
} // namespace ModPublicVariable

namespace ModCtrlFunction {
// Drop the key (set it to 0) when IsTextKey / IsDigitKey refuses it.
void CheckTextKey(int& keyAscii);
void CheckNumberKey(int& keyAscii);

void SelectAllText(TextBox* box);

// The bytes followed by NULs up to size; a longer text is cut to size.
std::string PadFixedString(std::string_view bytes, std::size_t size);

// A refused box: message number message, then the focus back into the box.
// While one refusal runs, a second one (of the box the focus left for) is
// not shown.
void Refuse(TextBox* box, int message);

// A port box leaving the focus. Empty: the stored number is shown again.
// Not 1 to 4 digits: message 270, the focus goes back, the field is kept.
// Otherwise the number is stored, most significant byte first.
bool CheckPortText(TextBox* box, Bytes<4>& field);
// An address box leaving the focus, the same way with message 271; the
// four parts are stored first part first.
bool CheckAddressText(TextBox* box, Bytes<4>& field);

// A fixed-length text box leaving the focus. A text the operator changed is
// stored padded (in the code page); an unchanged one is left alone, so a
// field filled to its end is never cut by being shown. An empty box shows
// the stored text again.
void CheckFixedTextBytes(TextBox* box, std::uint8_t* field, std::size_t size);
template <std::size_t N>
void CheckFixedText(TextBox* box, Text<N>& field) {
    CheckFixedTextBytes(box, field.data(), N);
}

// A text field as its box shows it: the bytes up to the first NUL, read in
// the code page.
QString FixedTextShown(const std::uint8_t* field, std::size_t size);
template <std::size_t N>
QString FixedTextShown(const Text<N>& field) {
    return FixedTextShown(field.data(), N);
}
} // namespace ModCtrlFunction

} // namespace falbrek
