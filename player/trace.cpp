/*
 * Appends event lines to a file named by the environment, and reads a test delay from there.
 */
#include "player/trace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace player {

void Trace(std::string_view line) {
    // Looked up once, at the first call; changing the variable later has no effect.
    static const char* const path = std::getenv("VX_PLAYER_TRACE");
    if (!path || !*path)
        return;
    static std::mutex lock;
    std::lock_guard<std::mutex> lk(lock);
    if (std::FILE* f = std::fopen(path, "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

unsigned DecodeHoldMsForTests() {
    const char* v = std::getenv("VX_PLAYER_HOLD_DECODE_MS");
    return v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : 0u;
}

} // namespace player
