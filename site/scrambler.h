#pragma once
// The pair through which recorder addresses, user IDs and passwords pass on
// their way into and out of the site-tree file. Both hand the data back
// unchanged and ignore the key: the file keeps these values as they are,
// and the e-map program reads the same file. The file itself is kept
// private to its owner instead (mode 0600).
#include <string>
#include <string_view>

class CEncDescrypt {
public:
    CEncDescrypt() = default;
    ~CEncDescrypt() = default;

    std::string Encrypt(std::string_view key, std::string_view data) const;
    std::string Decrypt(std::string_view key, std::string_view data) const;
};
