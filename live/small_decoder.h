#pragma once
// The software decoder of the recorders' small video streams. All state is
// process-wide: every call goes through SmallDecoderLock (vx_live_control.h).
#include <cstddef>
#include <cstdint>

// Builds the pictures for w x h; 0, or -1 when memory ran out (decoding is
// then refused).
int SmallDecInit(int width, int height);
void SmallDecRelease();
// 0 when set, -1 for a rejected value or option, or the value asked for.
int SmallDecSetOption(int channel, int option, int value);
// width x 1,000 + height of the picture written to out, 0 for an empty
// frame, or an error code (negative). The caller's buffer must hold the
// largest picture the stream can give, before the call: 672 x 544 pixels in
// the output format when fullSize is set, 336 x 272 otherwise.
int SmallDecDecode(const std::uint8_t* payload, int length, std::uint8_t* out, int channel,
                   int fullSize, int ignored, int filterKind, int variant);

// Bytes of the largest picture SmallDecDecode writes (672 x 544, 4 bytes).
constexpr std::size_t kSmallDecMaxOutputBytes = 672u * 544u * 4u;

// Error codes of SmallDecDecode. The last five are OR-ed into one status word.
constexpr int kSmallErrNotInitialised = static_cast<int>(0x80000001u);
constexpr int kSmallErrNoReference = static_cast<int>(0x80000010u);
constexpr int kSmallErrNoPicture = static_cast<int>(0x80000020u);
constexpr int kSmallErrBadHeader = static_cast<int>(0x80000040u);
constexpr int kSmallErrIntraMbType = static_cast<int>(0x80010000u);
constexpr int kSmallErrInterMbType = static_cast<int>(0x80020000u);
constexpr int kSmallErrIntraLuma = static_cast<int>(0x80040000u);
constexpr int kSmallErrInterLuma = static_cast<int>(0x80080000u);
constexpr int kSmallErrCoefficient = static_cast<int>(0x80100000u);

// The player's name for the release at exit.
class SmallDecoder {
public:
    static void ReleaseAll();
};
