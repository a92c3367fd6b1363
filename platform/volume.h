#pragma once
// The volume (file system) that holds a path: its size and room, and whether
// it is a fixed local disk (GetDiskFreeSpaceEx, GetDriveType). A fixed disk
// is a file system on a local block device that is not removable; network,
// memory and removable volumes are not. Tests replace the answers.
#include <cstdint>
#include <functional>
#include <string>

namespace vx::volume {

struct Info {
    std::uint64_t total = 0;   // bytes of the volume
    std::uint64_t free = 0;    // bytes free on it (the superuser's reserve included)
};

// False when the volume of nativePath cannot be asked (then *info is zero).
bool Query(const std::string& nativePath, Info* info);

// True when nativePath lies on a fixed local disk.
bool IsFixedDisk(const std::string& nativePath);

// Replace the answers (tests); empty functions restore the real ones.
using QueryFn = std::function<bool(const std::string&, Info*)>;
using FixedFn = std::function<bool(const std::string&)>;
void SetSeamForTests(QueryFn query, FixedFn fixed);

} // namespace vx::volume
