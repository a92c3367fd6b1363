#pragma once
// One-way password hashing for stored account passwords (crypt(3) hashes such
// as "$6$salt$hash").
#include <string>
#include <string_view>

namespace vx {

// crypt of password with setting (a salt, or a whole hash to check against);
// empty on failure or when the password holds a NUL.
std::string CryptWith(std::string_view password, const char* setting);

// A fresh "$6$" salt with random bytes from the system; empty on failure.
std::string NewSha512Salt();

} // namespace vx
