// libFuzzer target: the small-stream decoder on arbitrary payloads. The first
// two bytes choose the call's arguments and the channel's options; every
// result must be a picture size, 0 or one of the decoder's error codes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "live/small_decoder.h"

namespace {

bool Defined(int r) {
    const auto u = static_cast<std::uint32_t>(r);
    if (r >= 0)
        return r == 0 || r == 320224 || r == 320240 || r == 320256 || r == 320272 || r == 336224 || r == 336240 ||
               r == 336256 || r == 336272 || r == 640448 || r == 640480 || r == 640512 || r == 640544 ||
               r == 672448 || r == 672480 || r == 672512 || r == 672544;
    if (u == 0x80000001u || u == 0x80000010u || u == 0x80000020u || u == 0x80000040u)
        return true;
    return (u & 0x801F0000u) == u && (u & 0x001F0000u) != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = SmallDecInit(480, 272) == 0;
    // The largest picture: 672 x 544 pixels of 4 bytes.
    static std::vector<std::uint8_t> out(kSmallDecMaxOutputBytes);
    if (!ready)
        __builtin_trap();
    if (size < 2 || size > (1u << 20))
        return 0;
    const unsigned call = data[0], opt = data[1];
    const int channel = static_cast<int>(call & 1);
    SmallDecSetOption(channel, 5, static_cast<int>(opt & 7));   // 7 is refused
    SmallDecSetOption(channel, 2, (opt & 8) ? 40 : 0);
    SmallDecSetOption(channel, 3, (opt & 16) ? -60 : ((opt & 32) ? 90 : 0));
    SmallDecSetOption(channel, 4, (opt >> 6) & 1);
    SmallDecSetOption(channel, 6, (opt >> 7) & 1);
    SmallDecSetOption(channel, 7, static_cast<int>((call >> 6) & 3));
    const int r = SmallDecDecode(data + 2, static_cast<int>(size - 2), (call & 32) ? nullptr : out.data(), channel,
                                 static_cast<int>((call >> 1) & 1), 0, static_cast<int>((call >> 2) & 3),
                                 static_cast<int>((call >> 4) & 1));
    if (!Defined(r))
        __builtin_trap();
    return 0;
}
