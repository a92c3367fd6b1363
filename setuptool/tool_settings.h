#pragma once
// The tool's per-user settings (text values by section and key, kept in the
// registry under the program's name) and the factory values that are
// settings of the tool rather than constants of the code.
#include <string>
#include <string_view>

namespace falbrek {

namespace ToolSettings {
// def when the value is missing or not a text.
std::string Get(std::string_view section, std::string_view key, std::string_view def);
bool Save(std::string_view section, std::string_view key, std::string_view value);
} // namespace ToolSettings

// The recorders' own factory password: the ADMIN account's and the PPPoE
// password of the factory settings. "Defaults"/"FactoryPassword" overrides
// it with 1 to 8 bytes without NUL; anything else keeps the shipped value.
// Never log or show the result.
std::string FactoryPassword();

// Factory server addresses: "Defaults"/"DdnsServer1", "DdnsServer2" and
// "NtpServer" override them with 1 to 31 bytes.
std::string FactoryDdnsServer1();
std::string FactoryDdnsServer2();
std::string FactoryNtpServer();

} // namespace falbrek
