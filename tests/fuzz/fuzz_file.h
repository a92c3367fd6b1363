#pragma once
// The one file a fuzz target hands each input to its reader through: made
// in a private temporary folder on first use, removed at exit.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzzfile {

// The input written as the file `name`; null when it cannot be written.
inline const char* Write(const char* name, const std::uint8_t* data, std::size_t size) {
    static char folder[64];
    static char file[128];
    static const bool made = [name] {
        std::snprintf(folder, sizeof folder, "/tmp/vxfuzzXXXXXX");
        if (!mkdtemp(folder))
            std::snprintf(folder, sizeof folder, "/tmp");
        std::snprintf(file, sizeof file, "%s/%s", folder, name);
        std::atexit([] {
            std::remove(file);
            rmdir(folder);
        });
        return true;
    }();
    (void)made;
    FILE* f = std::fopen(file, "wb");
    if (!f)
        return nullptr;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    return file;
}

} // namespace fuzzfile
