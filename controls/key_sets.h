#pragma once
// Key sets of the text boxes: true for backspace (8) and the set's
// characters. Key codes are character codes, so only ASCII letters count.
namespace vx::keys {

constexpr int kBackspace = 8;

constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// a-z A-Z 0-9 and - + = ( ) / . # $ _ @ ; and space.
bool IsTextKey(int c);
constexpr bool IsDigitKey(int c) { return c == kBackspace || IsDigit(c); }
// 0-9 a-z A-Z _
constexpr bool IsNameKey(int c) { return c == kBackspace || IsDigit(c) || IsLetter(c) || c == '_'; }
// 0-9 and .
constexpr bool IsAddressKey(int c) { return c == kBackspace || IsDigit(c) || c == '.'; }
constexpr bool IsAlphaNumKey(int c) { return c == kBackspace || IsDigit(c) || IsLetter(c); }

} // namespace vx::keys
