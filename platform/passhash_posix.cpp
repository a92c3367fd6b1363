/*
 * Wraps the reentrant calls of the crypt library, so hashing and salt making share no static
 * buffer between threads.
 */
#include "platform/passhash.h"

#include <crypt.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace vx {

std::string CryptWith(std::string_view password, const char* setting) {
    if (password.find('\0') != std::string_view::npos)
        return {};
    // On the heap because crypt_data is large for a thread's stack.
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    std::string pw(password);
    const char* out = crypt_r(pw.c_str(), setting, data.get());
    std::fill(pw.begin(), pw.end(), '\0');
    std::memset(data->input, 0, sizeof data->input);
    // A traditional DES hash has no leading '$' and so gives empty too.
    if (!out || out[0] != '$')   // failures answer "*0" or "*1"
        return {};
    // out points into data; the returned string copies it before data is freed.
    return out;
}

std::string NewSha512Salt() {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // No random bytes given: the library takes them from the system.
    if (!crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt))
        return {};
    return salt;
}

} // namespace vx
