#pragma once
// Section sizes of the parameter image, computed from the arrays as they are
// sized now, so that they always match the records.
#include <cstdint>

#include "setuptool/settings_records.h"

namespace falbrek::Struct {

std::int32_t GetCameraSetupSize(const SettingsRecords& r);   // 32 * C + 12
std::int32_t GetRecordSetupSize(const SettingsRecords& r);   // 177 * (C + 1) + 12
std::int32_t GetEventSetupSize(const SettingsRecords& r);    // 57 * C + 647
std::int32_t GetPlayBackSetupSize(const SettingsRecords& r); // 8
std::int32_t GetDisplaySetupSize(const SettingsRecords& r);  // 7
std::int32_t GetNetworkSetupSize(const SettingsRecords& r);  // 4 * (C + 1) + 183
std::int32_t GetSystemSetupSize(const SettingsRecords& r);   // 872
std::int32_t GetImageSize(const SettingsRecords& r);         // 270 * C + 1922

} // namespace falbrek::Struct
