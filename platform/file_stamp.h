#pragma once
// Helpers shared by the INI and registry files: what identifies one version
// of a file on disk, and replacing a file through a temporary one.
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

// Replaces path with bytes: a temporary file in the same folder, renamed over
// the old one (a symbolic link is followed, so the link stays). Keeps the old
// file's mode; refuses an existing file that is not writable. On success the
// stamp of the new file is stored in *stamp when given.
bool replaceFile(const std::string& path, const std::string& bytes, FileStamp* stamp,
                 unsigned newFileMode = 0666);

} // namespace vx::detail
