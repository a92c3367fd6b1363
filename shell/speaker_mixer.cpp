/*
 * Answers the calls of a speaker volume control without reaching any device: Open reports that
 * there is none, and later calls derive their result from the open flag alone.
 */
#include "shell/speaker_mixer.h"

int SpeakerMixer::Open() {
    m_channels = 1;
    m_lastResult = kNoDevice;
    m_open = false;
    return m_lastResult;
}

bool SpeakerMixer::GetVolume(std::uint32_t* volume) {
    (void)volume;
    // The caller's variable is left unwritten, so it must not be read after this false.
    return false;
}

int SpeakerMixer::SetVolume(std::uint32_t volume) {
    (void)volume;
    m_lastResult = m_open ? kNoError : kNoDevice;
    return m_lastResult;
}

int SpeakerMixer::SetMute(bool mute) {
    (void)mute;
    m_lastResult = m_open ? kNoError : kNoDevice;
    return m_lastResult;
}

void SpeakerMixer::Close() { m_open = false; }
