#pragma once
// Frames of 16 kbit/s G.726 (2-bit codes, the first code of a byte in its
// lowest bits) to and from frames of 800 samples.
//
// Direct mode (raw not 0): 200 code bytes per frame, one code per sample;
// decoded signals are doubled and the output lags the codes by 32 samples;
// the encoder halves its input and its codes lag the input by 32 samples.
// Interpolating mode (raw 0): 100 code bytes per frame at 4 kHz; the decoder
// zero-stuffs and filters with the half-band filter, the encoder filters and
// keeps every second sample.
//
// law 'u' or 'U' selects mu-law bytes instead of 16-bit samples on the
// PCM side.
#include <cstdint>

#include "audio/g726_state.h"

constexpr int kG726FrameHistory = 32;
constexpr int kG726FrameSamples = 800;
constexpr int kG726FrameWindow = kG726FrameHistory + kG726FrameSamples;
constexpr int kG726DirectFrameBytes = 200;
constexpr int kG726InterpFrameBytes = 100;
constexpr int kG726FrameOutputBytes = 2 * kG726FrameSamples;

// Half-band low-pass, Q15, sum 32,767.
extern const std::int16_t kG726HalfBandTaps[32];

// Decodes one frame of nbytes code bytes (at most one frame's worth is
// read: 200 direct, 100 interpolating). Writes 1,600 bytes to out: 800
// samples, or with mu-law 800 mu-law bytes followed by the samples 400-799
// that an in-place conversion leaves. A shorter frame still gives 800
// samples, of which only the first nbytes x 4 (x 8) are new; the rest come
// from silence. Returns nbytes x 4 (direct) or nbytes x 8 (interpolating),
// or 0 with nothing changed when a pointer is null.
int G726DecodeFrame16(G726State& state, std::int16_t history[kG726FrameHistory], int raw,
                      char law, const unsigned char* in, short* out, int nbytes);

// Encodes one frame of 800 samples: 1,600 bytes of 16-bit samples, or 800
// mu-law bytes, from in (nbytes must cover them). window holds the 32 kept
// samples in its first places. Writes 200 (direct) or 100 (decimating) code
// bytes and returns that count; 0 when the input is short or a pointer null.
int G726EncodeFrame16(G726State& state, std::int16_t window[kG726FrameWindow], int raw,
                      char law, const unsigned char* in, unsigned char* out, int nbytes);
