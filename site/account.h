#pragma once
// "Account.ini" of the install folder: the administrator password that guards
// the client's start ([ADMIN] Password) and the setup dialog's language
// choice ([LANGUAGE] Index). The player shares the administrator password
// through the same file and must check it with VerifyAdminPassword.
//
// The password is kept as a salted crypt hash ("$6$..."), never in clear. A
// clear value left by an older installation is still accepted and replaced
// by its hash the first time it is read.
#include <string>
#include <string_view>

namespace account {

constexpr const char* kFileName = "Account.ini";

// The program folder's "Account.ini".
std::string DefaultFile();

// The installation's initial administrator password: HKLM
// "Software\VELK_PRO" "InitialPassword", the shipped value when unset.
std::string InitialAdminPassword();

// "ADMIN"/"Password" as stored, "null" when the key is missing. No writes.
std::string ReadStoredAdminPassword(const std::string& file);

// The stored value the prompt compares with: a missing key or "null" gets
// the initial password, a clear value its hash (both written to the file).
// When the file cannot be written the value is still returned.
std::string LoadAdminPassword(const std::string& file);

// True when entered is the password behind stored (a hash, or a clear value
// of an older installation; exact and case-sensitive).
bool VerifyAdminPassword(std::string_view entered, std::string_view stored);

// Stores the hash of password (any text, the empty one included).
bool WriteAdminPassword(const std::string& file, std::string_view password);

// "LANGUAGE"/"Index", default 0.
int ReadLanguageIndex(const std::string& file);
bool WriteLanguageIndex(const std::string& file, int index);

// A salted crypt hash of password; empty when hashing failed.
std::string HashPassword(std::string_view password);
bool IsPasswordHash(std::string_view value);

} // namespace account
