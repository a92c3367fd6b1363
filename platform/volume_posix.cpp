#include "platform/volume.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace vx::volume {
namespace {

std::mutex g_lock;
QueryFn g_query;
FixedFn g_fixed;

bool ReadFirstLine(const std::string& path, std::string* line) {
    std::ifstream in(path);
    return in && std::getline(in, *line);
}

// The block device of dev, as /sys names it (a partition's own folder
// holds "partition"; its disk is the parent folder).
std::string SysBlockDir(dev_t dev) {
    std::ostringstream p;
    p << "/sys/dev/block/" << major(dev) << ':' << minor(dev);
    return p.str();
}

bool RealFixed(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    const dev_t dev = st.st_dev;
    // A file system without a block device (tmpfs, NFS, FUSE ...) has no
    // entry here; those are not fixed disks.
    std::ifstream mounts("/proc/self/mountinfo");
    std::string row;
    bool found = false;
    while (std::getline(mounts, row)) {
        std::istringstream f(row);
        std::string id, parent, majmin;
        if (!(f >> id >> parent >> majmin))
            continue;
        const auto colon = majmin.find(':');
        if (colon == std::string::npos)
            continue;
        const unsigned long ma = std::strtoul(majmin.c_str(), nullptr, 10);
        const unsigned long mi = std::strtoul(majmin.c_str() + colon + 1, nullptr, 10);
        if (ma != major(dev) || mi != minor(dev))
            continue;
        // The mount source follows " - <type> ".
        const auto dash = row.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream tail(row.substr(dash + 3));
        std::string type, source;
        tail >> type >> source;
        if (source.rfind("/dev/", 0) == 0)
            found = true;
    }
    if (!found || major(dev) == 0)
        return false;
    const std::string dir = SysBlockDir(dev);
    std::string line;
    if (!ReadFirstLine(dir + "/removable", &line)) {
        // A partition: its disk says whether it can be taken out.
        if (!ReadFirstLine(dir + "/../removable", &line))
            return false;
    }
    return line == "0";
}

bool RealQuery(const std::string& path, Info* info) {
    struct statvfs s {};
    if (::statvfs(path.c_str(), &s) != 0)
        return false;
    info->total = static_cast<std::uint64_t>(s.f_blocks) * s.f_frsize;
    info->free = static_cast<std::uint64_t>(s.f_bfree) * s.f_frsize;
    return true;
}

} // namespace

bool Query(const std::string& nativePath, Info* info) {
    *info = {};
    QueryFn q;
    {
        std::lock_guard<std::mutex> lk(g_lock);
        q = g_query;
    }
    const bool ok = q ? q(nativePath, info) : RealQuery(nativePath, info);
    if (!ok)
        *info = {};
    return ok;
}

bool IsFixedDisk(const std::string& nativePath) {
    FixedFn f;
    {
        std::lock_guard<std::mutex> lk(g_lock);
        f = g_fixed;
    }
    return f ? f(nativePath) : RealFixed(nativePath);
}

void SetSeamForTests(QueryFn query, FixedFn fixed) {
    std::lock_guard<std::mutex> lk(g_lock);
    g_query = std::move(query);
    g_fixed = std::move(fixed);
}

} // namespace vx::volume
