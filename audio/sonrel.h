#pragma once
// The live client's G.726 frame codec: the frame decoder that Sonrel_DLL
// also offers, plus the talk encoder (see audio/g726_frame.h for the frame
// layouts). All state is per object; one thread at a time per direction.
#include <cstdint>

#include "audio/g726_frame.h"
#include "audio/g726_state.h"

class CSonrel {
public:
    // Both directions reset, history and kept samples silent.
    CSonrel();
    CSonrel(const CSonrel&) = default;
    CSonrel& operator=(const CSonrel&) = default;
    virtual ~CSonrel();

    void Init_Dec();
    // Returns nbytes x 4 (raw not 0) or nbytes x 8 samples; out receives
    // 1,600 bytes. nbytes beyond one frame (200 / 100) is cut to one frame.
    int Decode_Frame(int raw, char law, unsigned char* in, short* out, int nbytes);
    // One frame of 800 samples (nbytes = 1,600; 800 mu-law bytes with law
    // 'u') to 200 (raw not 0) or 100 code bytes; returns the code bytes.
    int Encode_Frame(int raw, char law, unsigned char* in, unsigned char* out, int nbytes);

private:
    G726State m_decState;
    std::int16_t m_decHistory[kG726FrameHistory];
    std::int16_t m_encWindow[kG726FrameWindow];
    G726State m_encState;
};
