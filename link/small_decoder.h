#pragma once
// The software decoder of the recorders' small video streams. All state is
// process-wide: every call goes through SmallDecoderLock (vx_live_control.h).
#include <cstdint>

// Builds the pictures for w x h; 0, or -1 when memory ran out.
int SmallDecInit(int width, int height);
void SmallDecRelease();
// 0 when set, -1 for a rejected value or option, or the value asked for.
int SmallDecSetOption(int channel, int option, int value);
// width x 1,000 + height of the picture written to out, 0 for an empty
// frame, or an error code.
int SmallDecDecode(const std::uint8_t* payload, int length, std::uint8_t* out, int channel,
                   int fullSize, int ignored, int filterKind, int variant);
