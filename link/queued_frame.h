#pragma once
// One reassembled live video frame waiting in its channel's queue: made on
// the engine thread, taken and freed by the channel thread.
#include <cstdint>
#include <vector>

struct QueuedFrame {
    int peerIndex = 0;
    int channel = 0;
    std::vector<std::uint8_t> payload;   // the whole frame, at most 1,572,864 bytes
    int length = 0;                      // bytes of payload that count (never more than its size)
    std::uint8_t frameType = 0;          // 0 inter, 1 key, 2 empty
    std::uint8_t keyId = 0;              // the key frame the frame belongs to
    int fullSizeHint = 0;
    int date = 0;                        // YYYYMMDD
    int time = 0;                        // HHMMSS
    int frameInterval = 1;               // ms to wait before showing it
    int stampDistance = 1000;            // ms to the channel's previous frame, 1-1,000
    std::uint32_t timeStamp = 0;
    std::uint8_t codec = 0;              // the recorder's device class: 0 small, 1 scaled, 2 H.264
    std::uint8_t frameNumber = 0;        // within the key-frame group; 0 when not announced
    std::uint8_t hold = 0;
};
