#pragma once
// The live-audio receiver: takes the audio blocks of the connections and the
// recorded audio of the search views and plays the one being listened to.
#include <atomic>
#include <cstdint>

class CLiveAudio {
public:
    CLiveAudio() = default;
    virtual ~CLiveAudio() = default;
    CLiveAudio(const CLiveAudio&) = delete;
    CLiveAudio& operator=(const CLiveAudio&) = delete;

    int Init();
    int IsInitialised() const { return initialised_; }
    void StartListen();
    void StopListen();
    int IsListening() const { return listening_; }
    void OnAudioData(int peerIndex, int camera, const std::uint8_t* data, int length, int codecType);

private:
    std::atomic<int> initialised_{0};
    std::atomic<int> listening_{0};
};
