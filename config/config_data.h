#pragma once
// The configuration record of the container: one field per INI key. The
// common sections' fields are here; each area adds its own as it is built.
#include <array>
#include <cstdint>
#include <string>

inline constexpr int kConfigChannels = 16;

// The seven system texts, in the order the system-information area shows
// them. Bytes as the file holds them.
enum SystemText {
    kTextVersion = 0,
    kTextProductDate,
    kTextHostId,
    kTextVideoStandard,
    kTextVideoChannels,
    kTextAudioChannels,
    kTextMacAddress,
    kSystemTextCount
};

struct ConfigData {
    std::int32_t maxChan = 0;
    std::int32_t maxAudio = 0;
    std::array<std::string, kSystemTextCount> systemText;
    std::int32_t videoFormat = 0;
    std::array<std::uint8_t, kConfigChannels> cameraType{};
    std::int64_t timeOffset = 0;
    std::array<std::int32_t, 4> qualityTable{};
    std::int32_t spotCount = 0;
    std::int32_t alarmOutCount = 0;
};
