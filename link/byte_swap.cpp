/*
 * Mirrors the four bytes of each 32-bit word in place, so a second run restores the buffer.
 */
#include "link/byte_swap.h"

#include <utility>

void ByteSwapBuffer32(void* buffer, int length) {
    if (!buffer || length <= 0)
        return;
    auto* p = static_cast<unsigned char*>(buffer);
    const int words = length / 4 + (length % 4 ? 1 : 0);
    for (int w = 0; w < words; ++w, p += 4) {
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
}
