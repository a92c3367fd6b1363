// libFuzzer target: the WAV reader of the sound input on arbitrary bytes as
// a file. Chunk sizes, channel counts and formats all come from the input:
// nothing may be read outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sound_internal.h"
#include "tests/fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20)
        return 0;
    const char* path = fuzzfile::Write("fuzz.wav", data, size);
    if (!path)
        return 0;

    std::vector<std::int16_t> samples;
    int rate = 0;
    std::string error;
    if (vx::sound::detail::ReadWavFile(path, &samples, &rate, &error)) {
        // Every sample came from a whole frame of the input.
        if (samples.size() > size)
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
