#pragma once
// The failure result of the COM style that the tree items, the recorder
// connection and the DirectDraw surfaces return (0 is success).
#include <cstdint>

inline constexpr int E_FAIL = static_cast<int>(std::uint32_t{0x80004005u});
inline constexpr int E_INVALIDARG = static_cast<int>(std::uint32_t{0x80070057u});

namespace vx {
// The calling thread's last error code, as helpers that report failure
// only through it leave it.
inline std::uint32_t& lastErrorSlot() {
    thread_local std::uint32_t code = 0;
    return code;
}
inline void SetLastError(std::uint32_t code) { lastErrorSlot() = code; }
inline std::uint32_t GetLastError() { return lastErrorSlot(); }
} // namespace vx
