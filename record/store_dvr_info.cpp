#include "record/store_dvr_info.h"

#include <cstdio>

#include "platform/ini.h"

namespace vx::store {
namespace {

std::string oneLine(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '\r' && c != '\n' && c != '\0')
            out += c;
    return out;
}

} // namespace

bool WriteDvrInfo(std::string_view folder, std::string_view name, std::string_view address,
                  const std::vector<std::string>& cameraNames) {
    const std::string file = std::string(folder) + "DvrInfo.ini";
    bool ok = WritePrivateProfileString("DVR_INFO", "NAME", oneLine(name).c_str(), file.c_str());
    ok = WritePrivateProfileString("DVR_INFO", "IP", oneLine(address).c_str(), file.c_str()) && ok;
    for (std::size_t n = 0; n < cameraNames.size(); ++n) {
        char key[32];
        std::snprintf(key, sizeof key, "CAM%02zu", n);
        ok = WritePrivateProfileString("DVR_INFO", key, oneLine(cameraNames[n]).c_str(), file.c_str()) && ok;
    }
    return ok;
}

} // namespace vx::store
