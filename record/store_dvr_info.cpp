/*
 * Writes and reads the small ini file that names a recorder and its cameras, going through the
 * platform's profile-string calls. Both directions use the section DVR_INFO and camera keys
 * counted from 0, so a change to the key format has to be made in both functions together. The
 * writer appends the file name directly, so its folder must already end in a separator.
 */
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
    // The call stands before && ok, so the remaining keys are still written after one has failed,
    // and a single failure makes the result false.
    ok = WritePrivateProfileString("DVR_INFO", "IP", oneLine(address).c_str(), file.c_str()) && ok;
    for (std::size_t n = 0; n < cameraNames.size(); ++n) {
        char key[32];
        std::snprintf(key, sizeof key, "CAM%02zu", n);
        ok = WritePrivateProfileString("DVR_INFO", key, oneLine(cameraNames[n]).c_str(), file.c_str()) && ok;
    }
    return ok;
}

namespace {

std::string value(const char* key, const std::string& file) {
    char buf[255] = {};
    vx::GetPrivateProfileString("DVR_INFO", key, "@@@", buf, sizeof buf, file.c_str());
    const std::string v(buf);
    return v == "@@@" ? std::string() : v;
}

} // namespace

DvrInfo ReadDvrInfo(std::string_view folder, int channel) {
    std::string f(folder);
    if (!f.empty() && f.back() != '/')
        f += '/';
    const std::string file = f + "DvrInfo.ini";
    DvrInfo info;
    info.name = value("NAME", file);
    info.address = value("IP", file);
    char key[32];
    std::snprintf(key, sizeof key, "CAM%02d", channel);
    info.camera = value(key, file);
    if (info.camera.empty()) {
        // The key buffer is reused for the shown name, which counts from 1: channel 0 looks up
        // CAM00 and falls back to CAM-01.
        std::snprintf(key, sizeof key, "CAM-%02d", channel + 1);
        info.camera = key;
    }
    return info;
}

} // namespace vx::store
