#pragma once
// The failure result of the COM style that the tree items, the recorder
// connection and the DirectDraw surfaces return (0 is success).
#include <cstdint>

inline constexpr int E_FAIL = static_cast<int>(std::uint32_t{0x80004005u});
