#pragma once
// ITU-T G.711 mu-law.
//
// Two encoders: LinearToUlaw codes the top 14 bits of a sample (bias 33,
// magnitudes clipped at 8,159); LinearToMulaw codes full 16-bit samples
// (bias 132, magnitudes beyond the last segment give the largest code).
// Both expansions give 16-bit samples with a largest magnitude of 32,124.

unsigned char LinearToUlaw(short sample);
short UlawToLinear(unsigned char code);

// count samples; in and out may be the same buffer (in place).
void LinearToMulaw(const short* in, unsigned char* out, int count);
void MulawToLinear(const unsigned char* in, short* out, int count);
