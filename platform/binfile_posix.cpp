/*
 * Keeps a binary file as a descriptor plus a position held in the object: reads and writes pass
 * pos_ to pread and pwrite and move it by the bytes transferred, so the kernel's own file offset
 * plays no part. Open comes first; while fd_ is -1, seeks, reads and writes fail. The functions at
 * the end work on paths and need no open file. Paths go through paths::resolve before they reach
 * the system.
 */
#include "platform/binfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace vx {

// The source is left closed, so its destructor cannot close the descriptor that now belongs here.
BinaryFile::BinaryFile(BinaryFile&& other) noexcept : fd_(other.fd_), pos_(other.pos_) {
    other.fd_ = -1;
    other.pos_ = 0;
}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        pos_ = other.pos_;
        other.fd_ = -1;
        other.pos_ = 0;
    }
    return *this;
}

bool BinaryFile::Open(std::string_view path, Mode mode) {
    Close();
    const std::string native = paths::resolve(path);
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::kRead: flags |= O_RDONLY; break;
    case Mode::kReadWrite: flags |= O_RDWR; break;
    case Mode::kOpenAlways: flags |= O_RDWR | O_CREAT; break;
    case Mode::kCreateAlways: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    // Opened without blocking, so that a pipe or a device in a file's place
    // is refused at once instead of waiting for a writer.
    flags |= O_NONBLOCK | O_NOCTTY;
    int fd;
    do {
        fd = ::open(native.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    // The checks use the open descriptor rather than the path, so they judge the very file that
    // was opened. O_NONBLOCK is then removed again, leaving the other status flags as they were.
    struct stat st {};
    const int status = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 ||
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    pos_ = 0;
    return true;
}

void BinaryFile::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    pos_ = 0;
}

bool BinaryFile::Seek(std::int64_t offset) {
    if (fd_ < 0 || offset < 0)
        return false;
    // No system call and no check against the length: past the end, Read returns 0 and Write
    // leaves a gap that reads as zeros.
    pos_ = offset;
    return true;
}

bool BinaryFile::SeekEnd() {
    const std::int64_t n = Length();
    return n >= 0 && Seek(n);
}

std::int64_t BinaryFile::Length() const {
    if (fd_ < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return -1;
    return st.st_size;
}

long BinaryFile::Read(void* buffer, std::size_t n) {
    if (fd_ < 0)
        return -1;
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        // pread may deliver less than asked, hence the loop. With n = 100 and 60 bytes left, r is
        // 60, then 0, and the result is 60. An error after a partial read returns -1 with pos_
        // already advanced.
        const ssize_t r = ::pread(fd_, p + done, n - done, pos_);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        done += static_cast<std::size_t>(r);
        pos_ += r;
    }
    return static_cast<long>(done);
}

bool BinaryFile::Write(const void* buffer, std::size_t n) {
    if (fd_ < 0)
        return false;
    const auto* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd_, p + done, n - done, pos_);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Without this a write that makes no progress would loop forever.
        if (w == 0)
            return false;
        done += static_cast<std::size_t>(w);
        pos_ += w;
    }
    return true;
}

bool BinaryFile::WriteAt(std::int64_t offset, const void* buffer, std::size_t n) {
    return Seek(offset) && Write(buffer, n);
}

bool BinaryFile::ReadAt(std::int64_t offset, void* buffer, std::size_t n) {
    return Seek(offset) && Read(buffer, n) == static_cast<long>(n);
}

bool BinaryFile::SetLength(std::int64_t n) {
    if (fd_ < 0 || n < 0)
        return false;
    int r;
    do {
        // pos_ stays put, so after a cut it can lie beyond the new end.
        r = ::ftruncate(fd_, static_cast<off_t>(n));
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool DeleteFile(std::string_view path) {
    const std::string native = paths::resolve(path);
    struct stat st {};
    // lstat does not follow a symbolic link, so the link itself is removed and its target stays.
    if (::lstat(native.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return false;
    return ::unlink(native.c_str()) == 0 || errno == ENOENT;
}

bool ClearReadOnly(std::string_view path) {
    const std::string native = paths::resolve(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_mode & S_IWUSR)
        return true;
    // The mask drops the file type bits: 0100444 becomes 0444, then 0644 with the owner's write
    // bit.
    return ::chmod(native.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool CreateFolder(std::string_view path) {
    const std::string native = paths::resolve(path);
    if (::mkdir(native.c_str(), 0755) == 0)
        return true;
    return errno == EEXIST && IsFolder(path);
}

bool IsFolder(std::string_view path) {
    struct stat st {};
    return ::stat(paths::resolve(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(std::string_view path) {
    struct stat st {};
    return ::stat(paths::resolve(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace vx
