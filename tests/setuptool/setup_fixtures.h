#pragma once
// Shared helpers of the setup tool's tests.
#include <cstdint>
#include <random>

#include "setuptool/parameter_image.h"
#include "setuptool/section_sizes.h"
#include "setuptool/setup_state.h"

namespace setupfix {

using namespace falbrek;

inline SetupState sized(std::int16_t code, std::int16_t n, std::int16_t video = kVideoNtsc) {
    SetupState s;
    s.Target.ModelCode = code;
    s.Target.HighestChannel = n;
    s.CurrentVideoType = video;
    SelectModel::ReDimChannelArrays(s);
    return s;
}

inline SetupState started(std::int16_t code, std::int16_t n, std::int16_t video = kVideoNtsc) {
    SetupState s = sized(code, n, video);
    SetAllDefaults(s);
    return s;
}

// Random bytes in every section of s.Image (zero outside them), then the
// records filled from it: every field, reserved ones included, random.
inline void randomize(SetupState& s, std::uint32_t seed) {
    std::mt19937 rng(seed);
    s.Image.fill(0);
    const auto sizes = SectionSizesOf(s.Records, kLayoutCurrent);
    for (int k = 0; k < kSectionCount; ++k)
        for (std::int32_t i = 0; i < sizes[static_cast<std::size_t>(k)]; ++i)
            s.Image[kSectionOffsets[static_cast<std::size_t>(k)] + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(rng());
    ModUpLoad::UnpackParameterImage(s, kLayoutCurrent);
}

} // namespace setupfix
