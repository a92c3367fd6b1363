/*
 * Exports the G.726 frame decoder as a class whose object carries decoder state and history from
 * one frame to the next.
 */
#include "audiodec/sonrel_dll.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "audio/g726.h"
#include "audio/g726_frame.h"

static_assert(sizeof(G726State) == 52, "decoder state layout");
// With 8-byte pointers, 8 for the virtual table pointer, 52 of state and 64 of history make 124,
// which alignment pads to 128.
static_assert(sizeof(void*) != 8 || sizeof(CSonrel) == 128, "CSonrel layout");

CSonrel::CSonrel() { Init_Dec(); }

CSonrel::CSonrel(const CSonrel& other) : m_state(other.m_state) {
    std::memcpy(m_history, other.m_history, sizeof m_history);
}

CSonrel& CSonrel::operator=(const CSonrel& other) {
    m_state = other.m_state;
    std::memmove(m_history, other.m_history, sizeof m_history);
    return *this;
}

CSonrel::~CSonrel() = default;

void CSonrel::Init_Dec() {
    G726ResetState(m_state);
    std::fill(std::begin(m_history), std::end(m_history), short{0});
}

int CSonrel::Decode_Frame(int raw, char law, unsigned char* in, short* out, int nbytes) {
    return G726DecodeFrame16(m_state, m_history, raw, law, in, out, nbytes);
}
