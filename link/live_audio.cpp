/*
 * Sets the receiver's two atomic flags, which other threads can read unlocked.
 */
#include "link/live_audio.h"

int CLiveAudio::Init() {
    initialised_ = 1;
    return 0;
}

void CLiveAudio::StartListen() { listening_ = 1; }

void CLiveAudio::StopListen() { listening_ = 0; }

void CLiveAudio::OnAudioData(int, int, const std::uint8_t*, int, int) {}
