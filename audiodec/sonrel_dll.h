#pragma once
// Sonrel_DLL (libSonrel_DLL.so): the 16 kbit/s G.726 frame decoder as the
// exported C++ class CSonrel (Itanium C++ ABI).
//
// Callers allocate the object themselves, so this declaration fixes its
// layout: virtual table pointer, decoder state, 32-sample history.
//
// Decode_Frame (raw, law, in, out, nbytes): one frame of 2-bit codes, the
// first code of a byte in its lowest bits. raw not 0: 200 code bytes, one
// sample per code, output lagging the codes by 32 samples; raw 0: 100 code
// bytes interpolated to 800 samples. law 'u'/'U': mu-law bytes at the start
// of out. out always receives 1,600 bytes. nbytes beyond one frame is cut to
// one frame. Returns nbytes x 4 (raw not 0) or nbytes x 8 (raw 0), 0 when a
// pointer is null.
#include "audio/g726_state.h"

#define SONREL_API __attribute__((visibility("default")))

class SONREL_API CSonrel {
public:
    CSonrel();
    CSonrel(const CSonrel& other);
    CSonrel& operator=(const CSonrel& other);
    virtual ~CSonrel();

    void Init_Dec();
    int Decode_Frame(int raw, char law, unsigned char* in, short* out, int nbytes);

private:
    G726State m_state;
    short m_history[32];
};
