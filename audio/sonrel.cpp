/*
 * Ties the G.726 frame functions to one object holding their running state, so that successive
 * calls continue one stream in each direction.
 */
#include "audio/sonrel.h"

#include <algorithm>
#include <iterator>

#include "audio/g726.h"

CSonrel::CSonrel() {
    Init_Dec();
    G726ResetState(m_encState);
    std::fill(std::begin(m_encWindow), std::end(m_encWindow), std::int16_t{0});
}

CSonrel::~CSonrel() = default;

// Touches the decode side only; a talk stream being encoded goes on undisturbed.
void CSonrel::Init_Dec() {
    G726ResetState(m_decState);
    std::fill(std::begin(m_decHistory), std::end(m_decHistory), std::int16_t{0});
}

int CSonrel::Decode_Frame(int raw, char law, unsigned char* in, short* out, int nbytes) {
    return G726DecodeFrame16(m_decState, m_decHistory, raw, law, in, out, nbytes);
}

int CSonrel::Encode_Frame(int raw, char law, unsigned char* in, unsigned char* out, int nbytes) {
    return G726EncodeFrame16(m_encState, m_encWindow, raw, law, in, out, nbytes);
}
