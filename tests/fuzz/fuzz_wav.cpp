// libFuzzer target: the WAV reader of the sound input on arbitrary bytes as
// a file. Chunk sizes, channel counts and formats all come from the input:
// nothing may be read outside it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sound_internal.h"

namespace {

char gFolder[64];
char gFile[96];

const char* file() {
    static const bool made = [] {
        std::snprintf(gFolder, sizeof gFolder, "/tmp/vxfuzz_wavXXXXXX");
        if (!mkdtemp(gFolder))
            std::snprintf(gFolder, sizeof gFolder, "/tmp");
        std::snprintf(gFile, sizeof gFile, "%s/fuzz.wav", gFolder);
        std::atexit([] {
            std::remove(gFile);
            rmdir(gFolder);
        });
        return true;
    }();
    (void)made;
    return gFile;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20)
        return 0;
    const char* path = file();
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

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
