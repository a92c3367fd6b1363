/*
 * Reads and writes single text values in the registry. A read opens the key, asks for type and
 * size, fetches the data into a fixed buffer or, when that is too small, into one of the reported
 * size, and closes the key again. The caller's text changes only when a value was really read.
 */
#include "setuptool/mod_registry.h"

#include <algorithm>

namespace falbrek::ModRegistry {

namespace {
constexpr std::size_t kMaxChars = 255;
}

bool GetRegString(vx::HKEY root, std::string_view keyPath, std::string_view name, std::string& text) {
    const std::string path(keyPath);
    const std::string value(name);
    vx::HKEY key = nullptr;
    if (vx::RegOpenKeyEx(root, path.c_str(), 0, vx::KEY_READ, &key) != vx::ERROR_SUCCESS)
        return false;
    bool ok = false;
    vx::DWORD type = 0;
    vx::DWORD size = 0;
    if (vx::RegQueryValueEx(key, value.c_str(), nullptr, &type, nullptr, &size) == vx::ERROR_SUCCESS &&
        type == vx::REG_SZ) {
        // One buffer of 256 characters: a longer value is cut to 255.
        unsigned char buf[kMaxChars + 1] = {};
        vx::DWORD got = sizeof buf;
        const vx::LONG rc = vx::RegQueryValueEx(key, value.c_str(), nullptr, &type, buf, &got);
        if (rc == vx::ERROR_SUCCESS || rc == vx::ERROR_MORE_DATA) {
            if (rc == vx::ERROR_MORE_DATA) {
                std::string whole(size, '\0');
                got = size;
                // If the value grew since its size was asked, this read fails too and text stays
                // unchanged.
                if (vx::RegQueryValueEx(key, value.c_str(), nullptr, &type,
                                        reinterpret_cast<unsigned char*>(whole.data()), &got) == vx::ERROR_SUCCESS) {
                    whole.resize(std::min<std::size_t>(got, whole.size()));
                    text = whole.substr(0, std::min(whole.find('\0'), kMaxChars));
                    ok = true;
                }
            } else {
                const std::string read(reinterpret_cast<const char*>(buf), std::min<std::size_t>(got, kMaxChars));
                // Stored text may or may not end in NUL; the cut at the first one handles both, as
                // npos takes the whole string.
                text = read.substr(0, read.find('\0'));
                ok = true;
            }
        }
    }
    vx::RegCloseKey(key);
    return ok;
}

bool SetRegString(vx::HKEY root, std::string_view keyPath, std::string_view name, std::string_view text) {
    return vx::RegSetString(root, keyPath, name, text);
}

} // namespace falbrek::ModRegistry
