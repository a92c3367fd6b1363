/*
 * Both directions return a copy of their input, so the result outlives the view passed in.
 */
#include "site/scrambler.h"

std::string CEncDescrypt::Encrypt(std::string_view /*key*/, std::string_view data) const {
    return std::string(data);
}

std::string CEncDescrypt::Decrypt(std::string_view /*key*/, std::string_view data) const {
    return std::string(data);
}
