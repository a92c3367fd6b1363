#pragma once
// The 8,192-byte parameter image: the seven records packed field by field
// into seven sections at fixed offsets (the tool's wire and file format),
// and the image unpacked back into the records, also from the three older
// layouts of settings files.
#include <array>
#include <cstddef>
#include <cstdint>

#include "setuptool/settings_records.h"

namespace falbrek {

constexpr std::size_t kImageSize = 8192;
using ParameterImage = std::array<std::uint8_t, kImageSize>;

enum ImageSection { kCameraSection, kRecordSection, kEventSection, kPlaybackSection,
                    kDisplaySection, kNetworkSection, kSystemSection, kSectionCount };

inline constexpr std::array<std::size_t, kSectionCount> kSectionOffsets{0, 1024, 4608, 6400, 6528, 6656, 6912};

// Layout numbers: 3 current, 0..2 older settings files, -1 none.
constexpr std::int16_t kLayoutCurrent = 3;
constexpr std::int16_t kLayoutNone = -1;

struct SetupState;

namespace ModDownLoad {
// Each writes its record into its section; the rest of the image is untouched.
void PackCameraSetup(const SettingsRecords& r, ParameterImage& image);
void PackRecordSetup(const SettingsRecords& r, ParameterImage& image);
void PackEventSetup(const SettingsRecords& r, ParameterImage& image);
void PackPlayBackSetup(const SettingsRecords& r, ParameterImage& image);
void PackDisplaySetup(const SettingsRecords& r, ParameterImage& image);
void PackNetworkSetup(const SettingsRecords& r, ParameterImage& image);
void PackSystemSetup(const SettingsRecords& r, ParameterImage& image);

// Zeroes s.Image, runs the seven packers and keeps the section sizes in
// s.SectionSizes for the block encoder.
void MakeParameterImage(SetupState& s);
} // namespace ModDownLoad

namespace ModUpLoad {
// Each fills its record from its section, read with the current channel
// count. Camera reads the older form for layouts 0..2, event for 0 and 1,
// system for 0; fields an older form does not carry keep their values.
void UnpackCameraSetup(SettingsRecords& r, const ParameterImage& image, std::int16_t layout);
void UnpackRecordSetup(SettingsRecords& r, const ParameterImage& image, std::int16_t layout);
void UnpackEventSetup(SettingsRecords& r, const ParameterImage& image, std::int16_t layout);
void UnpackPlayBackSetup(SettingsRecords& r, const ParameterImage& image, std::int16_t layout);
void UnpackDisplaySetup(SettingsRecords& r, const ParameterImage& image, std::int16_t layout);
void UnpackNetworkSetup(SettingsRecords& r, const ParameterImage& image, std::int16_t layout);
void UnpackSystemSetup(SettingsRecords& r, const ParameterImage& image, std::int16_t layout);

// The seven unpackers of s.Image in section order; a layout outside 0..3
// changes nothing.
void UnpackParameterImage(SetupState& s, std::int16_t layout);
} // namespace ModUpLoad

// Section sizes of the older layouts, for the current channel count.
namespace Struct2 {
std::int32_t GetCameraSetupSize(const SettingsRecords& r);  // 28 * C + 12
std::int32_t GetImageSize(const SettingsRecords& r);
} // namespace Struct2
namespace Struct1 {
std::int32_t GetEventSetupSize(const SettingsRecords& r);   // 57 * C + 392
std::int32_t GetImageSize(const SettingsRecords& r);
} // namespace Struct1
namespace Struct0 {
std::int32_t GetSystemSetupSize(const SettingsRecords& r);  // 832
std::int32_t GetImageSize(const SettingsRecords& r);
} // namespace Struct0

// The seven section sizes of a layout (0..3) for the current channel count.
std::array<std::int32_t, kSectionCount> SectionSizesOf(const SettingsRecords& r, std::int16_t layout);

namespace ModComFunction {
// The layout whose section total equals size (tested 3, 0, 1, 2), or -1.
std::int16_t GetLayoutVersion(const SettingsRecords& r, std::int32_t size);
} // namespace ModComFunction

} // namespace falbrek
