#pragma once
// Whole-system processor load, in place of the idle counter of the
// performance registry: the share of time all processors together were not
// idle between two samples.
#include <cstdint>

namespace vx {

class CpuLoadMeter {
public:
    // 0 to 100 since the previous sample; -1 for the first sample, when the
    // figures cannot be read, or when no time passed.
    int Sample();

private:
    bool m_have = false;
    std::uint64_t m_idle = 0;
    std::uint64_t m_total = 0;
};

} // namespace vx
