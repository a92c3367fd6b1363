#pragma once
// libspandsp's G.726 and G.711 as reference coders for the tests.
#include <cstdint>
#include <vector>

extern "C" {
#include <spandsp/telephony.h>
#include <spandsp/bit_operations.h>
#include <spandsp/bitstream.h>
#include <spandsp/g711.h>
#include <spandsp/g726.h>
}

namespace audiotest {

// coding: G726_ENCODING_*; packing: G726_PACKING_NONE (one code per byte)
// or G726_PACKING_RIGHT (least significant bits first).
class SpanG726 {
public:
    explicit SpanG726(int bits, int coding = G726_ENCODING_LINEAR, int packing = G726_PACKING_NONE)
        : m_bits(bits), m_s(g726_init(nullptr, bits * 8000, coding, packing)) {}
    ~SpanG726() { g726_free(m_s); }
    SpanG726(const SpanG726&) = delete;
    SpanG726& operator=(const SpanG726&) = delete;

    std::vector<std::uint8_t> encode(const std::vector<std::int16_t>& x) {
        std::vector<std::uint8_t> out(x.size() + 8);
        out.resize(g726_encode(m_s, out.data(), x.data(), static_cast<int>(x.size())));
        return out;
    }
    // G.711 codes in, one per byte (how spandsp takes them).
    std::vector<std::uint8_t> encodeBytes(const std::vector<std::uint8_t>& x) {
        std::vector<std::uint8_t> out(x.size() + 8);
        out.resize(g726_encode(m_s, out.data(), reinterpret_cast<const std::int16_t*>(x.data()),
                               static_cast<int>(x.size())));
        return out;
    }
    std::vector<std::int16_t> decode(const std::uint8_t* data, int n) {
        std::vector<std::int16_t> out(static_cast<size_t>(n) * 8 / m_bits + 8);
        out.resize(g726_decode(m_s, out.data(), data, n));
        return out;
    }
    std::vector<std::int16_t> decode(const std::vector<std::uint8_t>& d) {
        return decode(d.data(), static_cast<int>(d.size()));
    }
    // G.711 codes out, one per byte.
    std::vector<std::uint8_t> decodeBytes(const std::vector<std::uint8_t>& d) {
        std::vector<std::uint8_t> out(d.size() * 2 + 16);
        out.resize(g726_decode(m_s, reinterpret_cast<std::int16_t*>(out.data()), d.data(),
                               static_cast<int>(d.size())));
        return out;
    }

private:
    int m_bits;
    g726_state_t* m_s;
};

// Codes packed least significant bits first, the first code lowest.
inline std::vector<std::uint8_t> packLsbFirst(const std::vector<std::uint8_t>& codes, int bits) {
    std::vector<std::uint8_t> out((codes.size() * bits + 7) / 8, 0);
    size_t bit = 0;
    for (std::uint8_t c : codes)
        for (int b = 0; b < bits; ++b, ++bit)
            if ((c >> b) & 1)
                out[bit >> 3] |= static_cast<std::uint8_t>(1 << (bit & 7));
    return out;
}

} // namespace audiotest
