#pragma once
// DvrInfo.ini of a Direct day folder: [DVR_INFO] NAME, IP and CAM00 ... the
// names of the recorder's cameras.
#include <string>
#include <string_view>
#include <vector>

namespace vx::store {

// Line breaks and NUL bytes of the texts are left out, so a name from the
// recorder cannot add a line, key or section. False when the file could not
// be written.
bool WriteDvrInfo(std::string_view folder, std::string_view name, std::string_view address,
                  const std::vector<std::string>& cameraNames);

// What a reader takes from DvrInfo.ini: each value at most 254 characters;
// a missing one reads "@@@" and is given as empty.
struct DvrInfo {
    std::string name;
    std::string address;
    std::string camera;   // of the asked channel; "CAM-%02d" (1-based) when empty
};
// Reads `folder` + "DvrInfo.ini" for the 0-based channel (key "CAM%02d").
// A missing file gives empty texts and the fallback camera name.
DvrInfo ReadDvrInfo(std::string_view folder, int channel);

} // namespace vx::store
