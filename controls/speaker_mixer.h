#pragma once
// The speaker's volume and mute, as the main windows' volume sliders use
// them: open, read and set the volume (0-65535), mute, close. Results are
// the mixer's codes (0 success). The speaker is the sound layer's master
// volume (platform/sound.h), which every sink hears.
#include <cstdint>

class SpeakerMixer {
public:
    static constexpr int kNoError = 0;
    static constexpr int kNoDevice = 2;   // no mixer to open

    SpeakerMixer() = default;
    ~SpeakerMixer() { Close(); }
    SpeakerMixer(const SpeakerMixer&) = delete;
    SpeakerMixer& operator=(const SpeakerMixer&) = delete;

    // Mixer 0, its speaker line, the volume and mute controls; the first
    // step that fails ends the opening and its code is kept.
    int Open();
    bool IsOpen() const { return m_open; }
    int LastResult() const { return m_lastResult; }
    int Channels() const { return m_channels; }

    // False when the volume cannot be read.
    bool GetVolume(std::uint32_t* volume);
    int SetVolume(std::uint32_t volume);
    int SetMute(bool mute);
    void Close();

private:
    bool m_open = false;
    int m_lastResult = kNoDevice;
    int m_channels = 1;
    // The volume a mute keeps, given back when it ends.
    bool m_muted = false;
    std::uint32_t m_beforeMute = 0;
};
