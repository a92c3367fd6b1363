/*
 * Unpacks a packet's 3-bit codes and decodes them in order with one continuing state.
 */
#include "audio/g726_24.h"

#include <cstdint>

#include "audio/g726.h"

G726Codec24::G726Codec24() {
    G726ResetState(m_state[0]);
    G726ResetState(m_state[1]);
}

G726Codec24::~G726Codec24() = default;

int G726Codec24::Decode(const unsigned char* in, int nbytes, short* out, int outCount) {
    if (nbytes < 0 || (!in && nbytes > 0))
        return -1;
    // The 64-bit product keeps nbytes * 8 from overflowing.
    const int n = static_cast<int>(static_cast<std::int64_t>(nbytes) * 8 / 3);
    if (!out)
        return n;
    if (outCount < n)
        return -1;
    for (int i = 0; i < n; ++i) {
        const int bit = 3 * i;
        const int byte = bit >> 3;
        int bits = in[byte];
        // Code 2 starts at bit 6 and takes its top bit from the next byte; the test avoids reading
        // past the packet's end.
        if (byte + 1 < nbytes)
            bits |= in[byte + 1] << 8;
        const int code = (bits >> (bit & 7)) & 7;
        // Saturated: the plain 16-bit product would wrap loud samples.
        out[i] = static_cast<short>(G726DecodeSample(m_state[1], code, kG726Linear16, 3));
    }
    return n;
}
