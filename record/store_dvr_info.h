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

} // namespace vx::store
