/*
 * Keeps the one shared SetupState and sizes its per-channel arrays from Target.HighestChannel, so
 * that field has to be set before ReDimChannelArrays runs.
 */
#include "setuptool/setup_state.h"

namespace falbrek {

void SetTargetPassword(SetupTarget& target, std::string_view password) {
    // Zeroing first keeps bytes of a longer earlier password from staying behind a shorter new
    // one.
    target.Password.fill(0);
    for (std::size_t i = 0; i < target.Password.size() && i < password.size(); ++i)
        target.Password[i] = static_cast<std::uint8_t>(password[i]);
}

SetupState& Setup() {
    static SetupState state;
    return state;
}

namespace {

template <typename T>
void resized(std::vector<T>& v, std::size_t n) {
    v.assign(n, T{});
}

} // namespace

namespace SelectModel {

bool ReDimChannelArrays(SetupState& s) {
    const int n = s.Target.HighestChannel;
    if (n < 0 || n > kMaxHighestChannel)
        return false;
    const auto c = static_cast<std::size_t>(n + 1);
    // The arrays sized with this get one more slot, index n + 1, after the last channel: n = 15
    // gives c = 16 and withAll = 17.
    const std::size_t withAll = c + 1;
    SettingsRecords& r = s.Records;
    resized(r.Camera.Cameras, c);
    resized(r.Camera.Ptz, c);
    resized(r.Camera.Pictures, c);
    resized(r.Event.MotionSensitivity, c);
    resized(r.Event.MotionZone, c);
    resized(r.Event.SensorInputType, c);
    resized(r.Event.SensorChannelLink, c);
    resized(r.Record.Channels, withAll);
    resized(r.Event.SensorAlarmOutput, withAll);
    resized(r.Event.MotionAlarmOutput, withAll);
    resized(r.Event.FtpTriggerSensor, withAll);
    resized(r.Event.FtpTriggerMotion, withAll);
    resized(r.Network.Dual, withAll);
    return true;
}

} // namespace SelectModel

} // namespace falbrek
