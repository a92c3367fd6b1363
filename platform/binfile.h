#pragma once
// Binary files as the recording store uses them (CreateFile, SetFilePointer,
// ReadFile, WriteFile, GetFileSize, DeleteFile, SetFileAttributes NORMAL,
// CreateDirectory). Paths are Windows-style or native; they are mapped with
// vx::paths::resolve, so an existing file or folder is found whatever the
// case of the spelling, and a new one lands in the existing folder.
//
// Positions are 64-bit here; callers that store 32-bit offsets check their
// own limit. Handles are not shared between threads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

class BinaryFile {
public:
    enum class Mode {
        kRead,              // existing file, read only
        kReadWrite,         // existing file
        kOpenAlways,        // read-write, created when missing (kept when present)
        kCreateAlways,      // read-write, created or emptied
    };

    BinaryFile() = default;
    ~BinaryFile() { Close(); }
    BinaryFile(BinaryFile&& other) noexcept;
    BinaryFile& operator=(BinaryFile&& other) noexcept;
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // False when the file cannot be opened that way (missing, no rights,
    // anything but a regular file there: a folder, a pipe or a device is
    // refused without waiting); the handle is then closed.
    bool Open(std::string_view path, Mode mode);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // The position for the next Read or Write; false for a negative offset
    // or a closed file.
    bool Seek(std::int64_t offset);
    bool SeekEnd();
    std::int64_t Tell() const { return pos_; }
    // Bytes in the file; -1 when closed or unknown.
    std::int64_t Length() const;

    // Bytes read (0 at the end), -1 on failure. Reads until n bytes or the end.
    long Read(void* buffer, std::size_t n);
    // Writes all n bytes at the position or reports false (the position
    // then stands behind what was written).
    bool Write(const void* buffer, std::size_t n);
    // Seek and Write in one.
    bool WriteAt(std::int64_t offset, const void* buffer, std::size_t n);
    // Seek and Read in one; true only when all n bytes were read.
    bool ReadAt(std::int64_t offset, void* buffer, std::size_t n);
    // Cuts or extends (with zeros, sparse where the file system can) to n bytes.
    bool SetLength(std::int64_t n);

private:
    int fd_ = -1;
    std::int64_t pos_ = 0;
};

// True when the file is gone afterwards (a missing file counts as deleted);
// false for a folder or when it could not be removed.
bool DeleteFile(std::string_view path);
// Takes the read-only mark off a file (SetFileAttributes NORMAL); false when
// there is no such file.
bool ClearReadOnly(std::string_view path);
// Creates one folder; true when it exists as a folder afterwards (an
// existing folder is no error), false when its parent is missing or a file
// stands at the name.
bool CreateFolder(std::string_view path);
// Folder and regular-file tests on the mapped path.
bool IsFolder(std::string_view path);
bool IsFile(std::string_view path);

} // namespace vx
