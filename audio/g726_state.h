#pragma once
// State of one G.726 coder direction, in the standard's fixed-point forms.
// Kept free of other includes: the layout is part of the Sonrel_DLL class,
// which callers allocate themselves.
#include <cstdint>

struct G726State {
    std::int32_t yl;     // locked scale factor (19 bits)
    std::int16_t yu;     // unlocked scale factor (13 bits)
    std::int16_t dms;    // short-term mean of F(I)
    std::int16_t dml;    // long-term mean of F(I)
    std::int16_t ap;     // speed control
    std::int16_t a[2];   // pole predictor a1, a2 (Q14)
    std::int16_t b[6];   // zero predictor b1-b6 (Q14)
    std::int16_t pk[2];  // signs of the last two partial signals
    std::int16_t dq[6];  // quantised differences, 11-bit floating form
    std::int16_t sr[2];  // reconstructed signals, 11-bit floating form
    std::int8_t td;      // tone detected
};
