#pragma once
// Helpers shared by the INI, registry and site-tree files: what identifies
// one version of a file on disk, reading one whole, and replacing a file
// through a temporary one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vx::detail {

struct FileStamp {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// stat() of the path (following links); nullopt when it does not exist or
// is not a regular file.
std::optional<FileStamp> stampOf(const std::string& path);

// Nanoseconds of the wall clock that file times are taken from.
std::int64_t wallNowNs();

// True when a file with this stamp, read at readAtNs, could still be
// rewritten without its stamp changing (the write would fall into the same
// time-stamp tick). Such a cached copy has to be checked against the bytes.
bool stampIsRacy(const FileStamp& stamp, std::int64_t readAtNs);

// Reads the whole file; nullopt when it cannot be opened or read. The stamp
// is taken from the open file.
std::optional<std::string> readWhole(const std::string& path, FileStamp* stamp);

// Reads the whole regular file into *out. 0, or why not as an errno value:
// ENOENT and the like from opening it, EISDIR for a folder, EINVAL for
// another kind of file, EFBIG when it holds more than maxSize bytes.
int readWholeLimited(const std::string& path, std::size_t maxSize, std::string* out);

// True when path is a regular file that can be opened for reading; a pipe
// or a device there is refused without waiting for its other side.
bool canReadRegular(const std::string& path);

// Makes way for a fresh file at path: a symbolic link, a pipe, a device, a
// socket or a read-only file standing there is removed. True when path is
// free afterwards or holds a regular file a replace writes over; false for a
// folder or when it could not be removed.
bool makeWayForFile(const std::string& path);

// Replaces path with bytes: a temporary file in the same folder, renamed over
// the old one (a symbolic link is followed, so the link stays). Keeps the old
// file's mode; refuses an existing file that is not writable. On success the
// stamp of the new file is stored in *stamp when given.
bool replaceFile(const std::string& path, const std::string& bytes, FileStamp* stamp,
                 unsigned newFileMode = 0666);

struct ReplaceOptions {
    // Mode of a file that did not exist (less the umask).
    unsigned newFileMode = 0666;
    // The new file gets exactly newFileMode, whatever the old file's mode and
    // the umask, from its creation on (a private file never is readable by
    // others, not even for a moment).
    bool forceMode = false;
    // Data on the disk before the rename, and the rename itself after it:
    // a crash leaves the old or the new file, never an empty one.
    bool sync = false;
    // A symbolic link at path is refused instead of followed.
    bool refuseLink = false;
};
bool replaceFile(const std::string& path, const std::string& bytes, FileStamp* stamp,
                 const ReplaceOptions& options);

// Where a replace of path may write when a symbolic link stands at path: the
// link's target, only when that is a regular file owned by the running user.
// 0 with *target (path itself when it is no link), else why not as an errno
// value: ENOENT for a link that leads nowhere, EINVAL for a target that is
// not a regular file, EPERM for one of another owner.
int ownReplaceTarget(const std::string& path, std::string* target);

// Removes the temporary files replaceFile left beside path in an earlier run
// (killed in the middle of a replace): those of this process and of
// processes that no longer exist. Returns how many went.
int removeStaleTemps(const std::string& path);

} // namespace vx::detail
