#pragma once
// A trace of what the player did, for the suites that run the real program:
// one line per event, appended to the file VX_PLAYER_TRACE names. Without
// the variable nothing is written. Texts are written as their bytes.
#include <string_view>

namespace player {

void Trace(std::string_view line);

// Test hook: VX_PLAYER_HOLD_DECODE_MS keeps the engine's decode thread
// running that long after the closing flag. 0 without the variable.
unsigned DecodeHoldMsForTests();

} // namespace player
