/*
 * Identifies a version of a file by device, inode, size and times, reads regular files whole, and
 * replaces a file by writing a temporary sibling and renaming it over the target. Reading starts
 * in openRegular, which turns away other kinds of file, and both whole-file readers share
 * readRest. stampIsRacy weighs a stamp against the moment of the read. removeStaleTemps parses the
 * temporary names that replaceFile builds, so the two must agree on their format. The only shared
 * state is the atomic counter used in those names.
 */
#include "platform/file_stamp.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::detail {
namespace {

std::int64_t ns(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

FileStamp fromStat(const struct stat& st) {
    FileStamp s;
    s.dev = static_cast<std::uint64_t>(st.st_dev);
    s.ino = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::int64_t>(st.st_size);
    s.mtimeNs = ns(st.st_mtim);
    s.ctimeNs = ns(st.st_ctim);
    return s;
}

// Keeps temporary names apart between threads of this process; the pid in the name does so between
// processes.
std::atomic<unsigned> g_tempCounter{0};

} // namespace

std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return fromStat(st);
}

std::int64_t wallNowNs() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return ns(t);
}

bool stampIsRacy(const FileStamp& stamp, std::int64_t readAtNs) {
    // File times come from a coarse clock (a few ms per tick); file systems
    // without sub-second times round to whole (or even two) seconds.
    bool coarse = stamp.mtimeNs % 1000000000LL == 0 || stamp.ctimeNs % 1000000000LL == 0;
    // A whole-second time suggests a coarse file system and gets 2.5 s, more than a two-second
    // tick; others get 50 ms. With a newest time of 10.000 s, a read at 11.2 s is still racy; with
    // 10.004 s, a read at 10.1 s is 96 ms later and is not.
    std::int64_t margin = coarse ? 2500000000LL : 50000000LL;
    // The later time counts, since setting mtime back still moves ctime. A read time before the
    // stamp gives a negative difference and so counts as racy.
    std::int64_t newest = stamp.mtimeNs > stamp.ctimeNs ? stamp.mtimeNs : stamp.ctimeNs;
    return readAtNs - newest < margin;
}

namespace {

// Opens a regular file for reading: 0 with *fd and *st, or an errno value
// (EISDIR for a folder, EINVAL for another kind of file). Opened without
// blocking, so that a pipe or a device in its place is refused at once
// instead of waiting for a writer.
int openRegular(const std::string& path, int* fd, struct stat* st) {
    *fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (*fd < 0)
        return errno;
    int err = 0;
    if (fstat(*fd, st) != 0)
        err = errno;
    else if (!S_ISREG(st->st_mode))
        err = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
    else {
        // Non-blocking mode was wanted for the open alone; it is taken off again before the
        // descriptor is handed out.
        const int flags = fcntl(*fd, F_GETFL);
        if (flags < 0 || fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            err = errno;
    }
    // The caller owns the descriptor only when 0 is returned. After an error it is already closed,
    // and *fd must not be used or closed again.
    if (err != 0)
        close(*fd);
    return err;
}

// The rest of the open file into *out: 0, an errno value, or EFBIG past
// maxSize bytes. *out is empty after a failure.
int readRest(int fd, std::size_t maxSize, std::string* out) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            out->clear();
            return err;
        }
        if (n == 0)
            return 0;
        out->append(buf, static_cast<size_t>(n));
        // Checked after each block, so *out can pass maxSize by up to one buffer before it is
        // dropped. A file of exactly maxSize bytes is accepted.
        if (out->size() > maxSize) {
            out->clear();
            return EFBIG;
        }
    }
}

} // namespace

std::optional<std::string> readWhole(const std::string& path, FileStamp* stamp) {
    int fd = -1;
    struct stat st;
    if (openRegular(path, &fd, &st) != 0)
        return std::nullopt;
    std::string out;
    // The size is only a hint for the allocation; readRest goes on until read reports the end,
    // whatever st_size said.
    if (st.st_size > 0)
        out.reserve(static_cast<size_t>(st.st_size));
    if (readRest(fd, out.max_size(), &out) != 0) {
        close(fd);
        return std::nullopt;
    }
    if (stamp) {
        // The file may have grown while we read; the stamp must describe
        // what we hold, so take it after the read and keep our size.
        struct stat after;
        *stamp = fromStat(fstat(fd, &after) == 0 ? after : st);
        // If 100 bytes were read and the file has grown to 120 by the fstat, the sizes differ and
        // the stamp is spoiled on purpose.
        if (stamp->size != static_cast<std::int64_t>(out.size()))
            stamp->size = -1; // never matches: read again next time
    }
    close(fd);
    return out;
}

int readWholeLimited(const std::string& path, std::size_t maxSize, std::string* out) {
    out->clear();
    int fd = -1;
    struct stat st;
    if (const int err = openRegular(path, &fd, &st))
        return err;
    const int err = readRest(fd, maxSize, out);
    close(fd);
    return err;
}

bool canReadRegular(const std::string& path) {
    int fd = -1;
    struct stat st;
    if (openRegular(path, &fd, &st) != 0)
        return false;
    close(fd);
    return true;
}

bool makeWayForFile(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return false;
    // lstat describes a link itself, so a link goes on to the unlink even when its target is a
    // writable file. The mode bits are tested besides access because access grants root writing to
    // a read-only file.
    if (S_ISREG(st.st_mode) && (st.st_mode & 0222) != 0 && access(path.c_str(), W_OK) == 0)
        return true;
    // ENOENT means someone else removed it in the meantime, which leaves the path just as free.
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool replaceFile(const std::string& path, const std::string& bytes, FileStamp* stamp,
                 unsigned newFileMode) {
    ReplaceOptions options;
    options.newFileMode = newFileMode;
    return replaceFile(path, bytes, stamp, options);
}

bool replaceFile(const std::string& path, const std::string& bytes, FileStamp* stamp,
                 const ReplaceOptions& options) {
    std::string target = path;
    struct stat lst;
    // Renaming onto a link would replace the link, so the work moves to the file it leads to.
    if (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (options.refuseLink)
            return false;
        if (char* real = realpath(path.c_str(), nullptr)) {
            target = real;
            free(real);
        }
    }
    struct stat old;
    bool existed = stat(target.c_str(), &old) == 0;
    // A file without any write bit is read-only even for root, like the
    // read-only attribute.
    if (existed && (!S_ISREG(old.st_mode) || (old.st_mode & 0222) == 0 ||
                    access(target.c_str(), W_OK) != 0))
        return false;

    size_t slash = target.rfind('/');
    // Keeps its trailing slash, or stays empty for the current folder, so that names can be
    // appended directly. The temporary file has to share the target's folder because rename cannot
    // cross file systems.
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    const bool keepMode = existed && !options.forceMode;
    const mode_t mode = keepMode ? (old.st_mode & 07777) : (options.newFileMode & 07777);
    std::string temp;
    int fd = -1;
    // O_EXCL refuses a name that exists, perhaps left by an earlier process with the same pid, and
    // the next counter value is tried. Any other error gives up at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + "." + base + ".tmp" + std::to_string(getpid()) + "." +
               std::to_string(g_tempCounter.fetch_add(1));
        // A forced mode is narrowed by the umask at creation only until the
        // fchmod below, never widened.
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  options.forceMode ? (mode & 0700) : mode);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool ok = true;
    // The umask may have narrowed the mode at creation: an old mode of 0664 under umask 022 starts
    // as 0644 and is put back here. Failure counts only for a forced mode. A new file without one
    // keeps what the umask left.
    if (keepMode || options.forceMode)
        ok = fchmod(fd, mode) == 0 || !options.forceMode;

    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // Has to precede the rename, or after a crash the new name could stand for data that never
    // reached the disk.
    if (ok && options.sync && fsync(fd) != 0)
        ok = false;
    // close can report a write error held back until now, so its result is checked while the old
    // file is still in place.
    if (close(fd) != 0)
        ok = false;
    if (ok && rename(temp.c_str(), target.c_str()) != 0)
        ok = false;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself last. The new file is already in place, so a
    // failure here does not change the result.
    if (options.sync) {
        int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            fsync(dfd);
            close(dfd);
        }
    }
    // Taken after the rename, which can itself change ctime. If the file cannot be examined, size
    // -1 makes the stamp match no real file.
    if (stamp) {
        auto s = stampOf(target);
        *stamp = s ? *s : FileStamp{};
        if (!s)
            stamp->size = -1;
    }
    return true;
}

int ownReplaceTarget(const std::string& path, std::string* target) {
    *target = path;
    struct stat lst;
    // A path that is missing or is no link returns 0 with *target equal to path, so a first write
    // is allowed.
    if (lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode))
        return 0;
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return ENOENT;
    *target = real;
    free(real);
    struct stat st;
    if (stat(target->c_str(), &st) != 0)
        return ENOENT;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    if (st.st_uid != geteuid())
        return EPERM;
    return 0;
}

int removeStaleTemps(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string prefix = "." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp";
    DIR* d = opendir(dir.c_str());
    if (!d)
        return 0;
    int removed = 0;
    const pid_t self = getpid();
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // ".<name>.tmp<pid>.<n>"
        const char* p = name.c_str() + prefix.size();
        char* end = nullptr;
        errno = 0;
        // For "a.ini", the name ".a.ini.tmp4711.3" leaves "4711.3" here: strtol reads 4711 and
        // must stop at a dot. Names that merely share the prefix are left alone.
        const long pid = std::strtol(p, &end, 10);
        if (errno != 0 || end == p || *end != '.' || pid <= 0 || pid > INT_MAX)
            continue;
        // Signal 0 only probes: ESRCH proves the process gone, while EPERM means it lives under
        // another user. This process's own pid counts as stale, so do not call this while another
        // thread is replacing the same path.
        const bool gone = pid == self || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
        struct stat st;
        const std::string full = (slash == std::string::npos ? std::string() : dir) + name;
        // lstat keeps a link from passing for a regular file, and only files of the effective user
        // are removed.
        if (gone && lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            unlink(full.c_str()) == 0)
            ++removed;
    }
    closedir(d);
    return removed;
}

} // namespace vx::detail
