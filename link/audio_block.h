#pragma once
// One received live-audio block waiting in a connection's audio-in queue
// for its audio-in thread, which hands it to the live-audio receiver.
#include <cstdint>

constexpr int kAudioBlockBytes = 4000;

struct AudioBlock {
    std::int32_t peerIndex = 0;
    std::int32_t channel = 0;   // camera index
    std::uint8_t data[kAudioBlockBytes] = {};
    std::int32_t length = 0;    // at most kAudioBlockBytes
    std::int32_t codecType = 0;
};
