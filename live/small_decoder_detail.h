#pragma once
// Building blocks of the small-stream decoder, visible to its tests.
#include <cstdint>

namespace smalldec {

struct CoefCode {
    int length = 0;        // bits, sign included; 0 when invalid
    int last = 0, run = 0, level = 0;
    bool escape = false;
    bool invalid = false;
};

// Looks up the coefficient code at the top of a 13-bit window.
CoefCode LookupCoefficient(std::uint32_t bits13, bool intraTable);

extern const std::uint8_t kZigzag[64];
// Variant A luma matrix, variant A chroma matrix, variant B matrix (row-major).
const std::uint8_t* MatrixA(int quant);
const std::uint8_t* MatrixChroma();
const std::uint8_t* MatrixB(int quant);

// Integer 8 x 8 inverse transform in place; outputs limited to -256..255.
void InverseTransform(int block[64]);

} // namespace smalldec
