/*
 * Computes the byte size of each settings section and of the whole image. Sections with arrays are
 * a fixed part plus the bytes per entry times the current array length, so the arrays must have
 * their final sizes before a result is used; the others are constants.
 */
#include "setuptool/section_sizes.h"

namespace falbrek::Struct {

namespace {
// Signed 32-bit, so the sums stay in the return type.
std::int32_t entries(std::size_t n) { return static_cast<std::int32_t>(n); }
} // namespace

std::int32_t GetCameraSetupSize(const SettingsRecords& r) {
    const CameraSettings& c = r.Camera;
    return 16 * entries(c.Cameras.size()) + 8 * entries(c.Ptz.size()) + 8 * entries(c.Pictures.size()) + 12;
}

std::int32_t GetRecordSetupSize(const SettingsRecords& r) {
    // With 17 entries this is 177 * 17 + 12 = 3021.
    return 177 * entries(r.Record.Channels.size()) + 12;
}

std::int32_t GetEventSetupSize(const SettingsRecords& r) {
    const EventSettings& e = r.Event;
    // Arrays without a factor count one byte per entry.
    return 50 * entries(e.MotionZone.size()) + entries(e.MotionSensitivity.size()) + 643 +
           entries(e.SensorInputType.size()) + entries(e.SensorChannelLink.size()) +
           entries(e.SensorAlarmOutput.size()) + entries(e.MotionAlarmOutput.size()) +
           entries(e.FtpTriggerSensor.size()) + entries(e.FtpTriggerMotion.size());
}

std::int32_t GetPlayBackSetupSize(const SettingsRecords&) { return 8; }
std::int32_t GetDisplaySetupSize(const SettingsRecords&) { return 7; }

std::int32_t GetNetworkSetupSize(const SettingsRecords& r) {
    // With 17 entries this is 4 * 17 + 183 = 251.
    return 4 * entries(r.Network.Dual.size()) + 183;
}

std::int32_t GetSystemSetupSize(const SettingsRecords&) { return 872; }

std::int32_t GetImageSize(const SettingsRecords& r) {
    return GetCameraSetupSize(r) + GetRecordSetupSize(r) + GetEventSetupSize(r) + GetPlayBackSetupSize(r) +
           GetDisplaySetupSize(r) + GetNetworkSetupSize(r) + GetSystemSetupSize(r);
}

} // namespace falbrek::Struct
