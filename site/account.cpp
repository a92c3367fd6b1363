/*
 * Keeps the administrator password as a salted crypt hash in a private profile file and checks
 * entered passwords against it; the language index is kept by the same means. LoadAdminPassword
 * takes the stored value, or the initial one when there is none, and replaces clear text with its
 * hash in the file. Its result is in the form VerifyAdminPassword expects as the stored value. The
 * functions hold no state between calls, and the callers name the file.
 */
#include "site/account.h"

#include "platform/ini.h"
#include "platform/passhash.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace account {

namespace {

constexpr const char* kAdmin = "ADMIN";
constexpr const char* kPassword = "Password";
// The default handed to the profile read, so getting it back means that no password is stored.
constexpr const char* kMissing = "null";
// What the installations ship with; the setting below replaces it.
constexpr const char* kShippedInitialPassword = "840362";

bool sameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // Every byte is visited and the differences are collected, so the running time does not depend
    // on where the first mismatch lies.
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}


// "$6$salt$hash" (or "$6$rounds=N$salt$hash"); other crypt methods alike.
bool looksLikeHash(std::string_view v) {
    if (v.size() < 20 || v[0] != '$')
        return false;
    // The position of the second $ limits the method id to one to three characters: "$6$" gives 2
    // and "$2b$" gives 3.
    std::size_t second = v.find('$', 1);
    return second != std::string_view::npos && second >= 2 && second <= 4;
}

// The file holds the administrator's password hash: the owner's alone.
const char* privateFile(const std::string& file) {
    // Called on each password access and before each write, as the file may have been created
    // since. The returned pointer belongs to the caller's string and is valid only as long as that
    // string.
    vx::KeepPrivateProfileFile(file.c_str());
    return file.c_str();
}

} // namespace

std::string DefaultFile() { return vx::paths::programDir() + "/" + kFileName; }

std::string InitialAdminPassword() {
    return vx::RegGetString(vx::HKEY_LOCAL_MACHINE, "Software\\VELK_PRO", "InitialPassword",
                            kShippedInitialPassword);
}

std::string ReadStoredAdminPassword(const std::string& file) {
    // A SHA-512 crypt string, at most 123 characters even with a rounds field, fits with room to
    // spare.
    char buf[256];
    vx::GetPrivateProfileString(kAdmin, kPassword, kMissing, buf, sizeof buf, privateFile(file));
    return buf;
}

std::string LoadAdminPassword(const std::string& file) {
    std::string stored = ReadStoredAdminPassword(file);
    // The initial password is hashed and written back below like any clear value, so once that is
    // stored, later loads no longer consult the setting.
    if (stored == kMissing)
        stored = InitialAdminPassword();
    if (IsPasswordHash(stored))
        return stored;
    std::string hash = HashPassword(stored);
    // Without a hash the file is left as it was, and the next load tries the conversion again.
    if (hash.empty())
        return stored;
    vx::WritePrivateProfileString(kAdmin, kPassword, hash.c_str(), privateFile(file));
    return hash;
}

bool VerifyAdminPassword(std::string_view entered, std::string_view stored) {
    if (looksLikeHash(stored)) {
        std::string setting(stored);
        // The stored hash serves as the setting, because crypt reads the method, rounds and salt
        // from its front. The right password therefore reproduces the whole stored string.
        std::string h = vx::CryptWith(entered, setting.c_str());
        if (!h.empty())
            return sameBytes(h, stored);
    }
    return sameBytes(entered, stored);   // a clear value of an older installation
}

bool WriteAdminPassword(const std::string& file, std::string_view password) {
    std::string hash = HashPassword(password);
    // The hash is tested first, so a failed hashing leaves the stored password in place instead of
    // overwriting it with nothing.
    return !hash.empty() && vx::WritePrivateProfileString(kAdmin, kPassword, hash.c_str(), privateFile(file));
}

int ReadLanguageIndex(const std::string& file) {
    // Index 0 is used when the file or the key does not exist.
    return vx::GetPrivateProfileInt("LANGUAGE", "Index", 0, file.c_str());
}

bool WriteLanguageIndex(const std::string& file, int index) {
    return vx::WritePrivateProfileString("LANGUAGE", "Index", std::to_string(index).c_str(), privateFile(file));
}

std::string HashPassword(std::string_view password) {
    // Each call takes a new salt, so hashing one password twice gives different strings. Compare
    // with VerifyAdminPassword, not by hashing again.
    const std::string salt = vx::NewSha512Salt();
    return salt.empty() ? std::string() : vx::CryptWith(password, salt.c_str());
}

bool IsPasswordHash(std::string_view v) {
    if (!looksLikeHash(v))
        return false;
    std::string s(v);
    // A trial run: the result is discarded, and only whether crypt accepts the value as a setting
    // counts. This rejects a clear password that merely has the shape of a hash.
    return !vx::CryptWith("", s.c_str()).empty();
}

} // namespace account
