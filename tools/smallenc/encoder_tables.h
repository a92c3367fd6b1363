/*
 * Declares the run/level code tables, the coefficient scan order and the quantiser matrices used
 * to code pictures and enhancement layers.
 */
#pragma once
#include <cstdint>

namespace smallenc {

struct VlcEntry {
    std::uint16_t code;
    std::uint8_t bits;     // without the sign bit
    std::uint8_t last, run, level;
};

extern const VlcEntry kInterCodes[102];
extern const VlcEntry kIntraCodes[102];
extern const std::uint8_t kScan[64];

const std::uint8_t* LumaMatrixA(int quant);
const std::uint8_t* ChromaMatrixA();
const std::uint8_t* MatrixB(int quant);

} // namespace smallenc
