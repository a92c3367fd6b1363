#pragma once
// The bytes of a .qm4 settings file: the model code and the video type
// (16-bit little-endian each), then the seven image sections back to back in
// the sizes of the file's layout.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace falbrek {

struct SetupState;

// Files of this size or more are no settings files.
constexpr std::size_t kMaxSettingsFileSize = 32768;

enum class OpenResult {
    Opened,      // layout found, records replaced
    NoLayout,    // size matches no layout, or the model code no model: factory
                 // defaults, target unchanged
    Unreadable,  // cannot be read or too large: nothing changed
};

// Packs the image (current layout) and returns the file's bytes.
std::vector<std::uint8_t> BuildSettingsFileBytes(SetupState& s);

// Takes a file's bytes into the image and the records. On success the file's
// model code and video type (any value but 0 reads as PAL) replace the
// target's and *layout tells which layout it had. A refused file changes
// neither the target, the image nor the records.
OpenResult ParseSettingsFileBytes(SetupState& s, const std::uint8_t* data, std::size_t size,
                                  std::int16_t* layout = nullptr);

} // namespace falbrek
