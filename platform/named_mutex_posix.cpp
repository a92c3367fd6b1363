#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/paths.h"

namespace vx {
namespace {

// The name becomes a file name in the bus folder; anything but a plain name
// is spelled in hex so it cannot leave the folder.
std::string lockFileFor(std::string_view name) {
    std::string safe;
    if (paths::isSafeName(name) && name.size() <= 100) {
        safe = "n-" + std::string(name);
    } else {
        static const char* hex = "0123456789abcdef";
        safe = "x-";
        for (unsigned char c : name.substr(0, 60)) {
            safe.push_back(hex[c >> 4]);
            safe.push_back(hex[c & 15]);
        }
        if (name.size() > 60) {
            // Long names: the rest counts through a hash.
            std::uint64_t h = 1469598103934665603ull;
            for (unsigned char c : name)
                h = (h ^ c) * 1099511628211ull;
            safe += "-";
            for (int i = 15; i >= 0; --i)
                safe.push_back(hex[(h >> (4 * i)) & 15]);
        }
    }
    return paths::busDir() + "/mutex-" + safe + ".lock";
}

} // namespace

NamedMutex::NamedMutex(std::string_view name) {
    std::string path = lockFileFor(name);
    // Close-on-exec: a program we start must not inherit our ownership.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "named mutex %s: cannot open %s\n", std::string(name).c_str(), path.c_str());
        return;
    }
    ok_ = true;
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) {
        fd_ = fd;
        return;
    }
    existed_ = errno == EWOULDBLOCK;
    ok_ = existed_;
    ::close(fd);
}

NamedMutex::~NamedMutex() { release(); }

void NamedMutex::release() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace vx
