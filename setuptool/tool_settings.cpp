#include "setuptool/tool_settings.h"

#include "platform/registry.h"

namespace falbrek {

namespace {

constexpr std::string_view kRoot = "Software\\Falbrek_H264\\";
constexpr const char* kDefaults = "Defaults";

// The recorders ship with this password; it stands for their factory state.
constexpr std::string_view kShippedFactoryPassword = "840362";

std::string keyPath(std::string_view section) {
    std::string path(kRoot);
    path += section;
    return path;
}

// A configured value of 1..maxBytes bytes without NUL, else def.
std::string bounded(std::string_view key, std::string_view def, std::size_t maxBytes) {
    std::string v = ToolSettings::Get(kDefaults, key, "");
    if (v.empty() || v.size() > maxBytes || v.find('\0') != std::string::npos)
        return std::string(def);
    return v;
}

} // namespace

namespace ToolSettings {

std::string Get(std::string_view section, std::string_view key, std::string_view def) {
    return vx::RegGetString(vx::HKEY_CURRENT_USER, keyPath(section), key, def);
}

bool Save(std::string_view section, std::string_view key, std::string_view value) {
    return vx::RegSetString(vx::HKEY_CURRENT_USER, keyPath(section), key, value);
}

} // namespace ToolSettings

// The account password field holds 8 characters, the PPPoE one 12: a longer
// value would be cut differently in the two, so it is not taken.
std::string FactoryPassword() { return bounded("FactoryPassword", kShippedFactoryPassword, 8); }

std::string FactoryDdnsServer1() { return bounded("DdnsServer1", "192.0.2.10", 31); }
std::string FactoryDdnsServer2() { return bounded("DdnsServer2", "192.0.2.11", 31); }
std::string FactoryNtpServer() { return bounded("NtpServer", "pool.ntp.org", 31); }

} // namespace falbrek
