#pragma once
// The recorder being set up and the tool's parameter set: the state the
// start-up form fixes and every page, file and transfer reads.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "setuptool/hex_frames.h"
#include "setuptool/parameter_image.h"
#include "setuptool/settings_records.h"

namespace falbrek {

struct SetupTarget {
    std::int16_t ModelCode = 12;      // 12..21 from the model list; a file may carry any
    std::int16_t HighestChannel = 3;  // n: 3, 7 or 15; fixed after start-up
    Bytes<8> Password{};              // NUL after a shorter password
    std::string Address;
    std::uint16_t Port = 0;
};

// Fills a password field: the text cut to 8 bytes, NUL after it.
void SetTargetPassword(SetupTarget& target, std::string_view password);

enum VideoType : std::int16_t {
    kVideoNtsc = 0,
    kVideoPal = 1,
};

struct SetupState {
    SetupTarget Target;
    std::int16_t CurrentVideoType = kVideoNtsc;
    SettingsRecords Records;
    // The six factory account names, which account deletion consults.
    std::vector<std::string> DefaultAccountNames;

    // The last packed, received or loaded image, and the section sizes of
    // the last packing.
    ParameterImage Image{};
    std::array<std::int32_t, kSectionCount> SectionSizes{};
    // Set while an opened settings file is being shown.
    bool FileOpenInProgress = false;
    // Set from the start of a read from the recorder until its window closes.
    bool UpLoadInProgress = false;
    // The rest of the state of a read or a write.
    TransferState Transfer;

    // Start-up state: the command line's notify flag (1 without one; 0: the
    // windows stay topmost and the exit notice is posted), whether it carried
    // connection data, and whether the one automatic read was started.
    std::int16_t NotifyFlag = 1;
    bool ConnectInfoGiven = false;
    bool AutoReadDone = false;
    // The user-interface language (a LANGID that may match no language row)
    // and whether its language file was found at start.
    std::int32_t CurrentLanguage = 0;
    bool LanguageLoaded = false;
    // The transport: 0 network, 1 serial port.
    std::int16_t CommunicationType = 0;
};

// The tool's one instance, alive for the whole run.
SetupState& Setup();

namespace SelectModel {
// Sizes every per-channel array for Target.HighestChannel, discarding the old
// contents (new entries are 0). false, and nothing changed, when n is outside
// 0..15: the image has no room for more channels.
bool ReDimChannelArrays(SetupState& s);
} // namespace SelectModel

// Factory defaults. Each writes the factory values of one record for the
// channel arrays as sized and the target's model and video type; reserved
// fields and fields without a factory value keep what they hold.
namespace ModPublicVariable {
void SetCameraDefault(SetupState& s);
void SetRecordDefault(SetupState& s);
void SetEventDefault(SetupState& s);
void SetPlayBackDefault(SetupState& s);
void SetDisplayDefault(SetupState& s);
void SetNetworkDefault(SetupState& s);
void SetSystemDefault(SetupState& s);
} // namespace ModPublicVariable

// The seven defaults in page order, as the main window runs them on load.
void SetAllDefaults(SetupState& s);

// System Parameter > Default Value Setting, on the records: the seven
// defaults in page order, showPage (when given) after each with the section
// number 0..6, then the record page's selection of the first channel and its
// CONTINUOUS mode, so channel 0 records continuously afterwards.
void RestoreFactoryDefaults(SetupState& s, const std::function<void(int section)>& showPage = {});

} // namespace falbrek
