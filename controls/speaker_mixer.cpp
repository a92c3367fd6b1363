/*
 * Adds mute to the sound layer's master volume. SetMute saves the level and writes 0; while muted,
 * GetVolume and SetVolume work on the saved level, so a slider keeps its value. Open must come
 * first, or the other calls change nothing.
 */
#include "controls/speaker_mixer.h"

#include <algorithm>

#include "platform/sound.h"

int SpeakerMixer::Open() {
    m_channels = 1;
    m_open = true;
    m_lastResult = kNoError;
    return m_lastResult;
}

bool SpeakerMixer::GetVolume(std::uint32_t* volume) {
    if (!m_open || !volume)
        return false;
    *volume = m_muted ? m_beforeMute : vx::sound::GetMasterVolume();
    return true;
}

int SpeakerMixer::SetVolume(std::uint32_t volume) {
    m_lastResult = m_open ? kNoError : kNoDevice;
    if (!m_open)
        return m_lastResult;
    volume = std::min(volume, vx::sound::kMaxMasterVolume);
    if (m_muted)
        m_beforeMute = volume;
    else
        vx::sound::SetMasterVolume(volume);
    return m_lastResult;
}

int SpeakerMixer::SetMute(bool mute) {
    m_lastResult = m_open ? kNoError : kNoDevice;
    // A second mute must stop here, or it would save 0 as the level to restore.
    if (!m_open || mute == m_muted)
        return m_lastResult;
    if (mute) {
        m_beforeMute = vx::sound::GetMasterVolume();
        vx::sound::SetMasterVolume(0);
    } else {
        vx::sound::SetMasterVolume(m_beforeMute);
    }
    m_muted = mute;
    return m_lastResult;
}

void SpeakerMixer::Close() { m_open = false; }
