#pragma once
// G.726 at 24 kbit/s: packets of 3-bit codes to 16-bit samples.
//
// Codes are packed least significant bits first: every 3 bytes carry 8
// codes, and a trailing 1 or 2 bytes carry 2 or 5. The state continues from
// packet to packet.
#include "audio/g726_state.h"

class G726Codec24 {
public:
    G726Codec24();
    virtual ~G726Codec24();

    // Sample count n = nbytes x 8 / 3. With out null: returns n and leaves
    // the state alone. With outCount below n: returns -1, nothing decoded.
    // Otherwise decodes n samples into out and returns n. -1 also for a
    // negative nbytes or a null in with bytes to read.
    int Decode(const unsigned char* in, int nbytes, short* out, int outCount);

private:
    G726State m_state[2];  // the second one decodes
};
