#pragma once
// One video frame on its way to a tile: built by the channel thread from a
// queued frame, read by the live engine and the live recorder.
#include <cstdint>
#include <vector>

constexpr int kMaxFramePayload = 1572864;

struct LiveFrame {
    int peerIndex = -1;
    int camera = -1;
    int date = 0;              // YYYYMMDD
    int time = 0;              // HHMMSS
    std::uint32_t arrivalTime = 0;   // ms, multimedia clock
    std::uint8_t frameType = 0;      // 0 inter, 1 key, 2 empty, 3 dropped (local playback)
    int fullSizeHint = 0;
    int width = 0;             // size of the tile's picture in its picture buffer
    int height = 0;
    std::vector<std::uint8_t> payload;   // sized to the data, at most kMaxFramePayload
    int length = 0;
    int decodeOnly = 0;
    int playState = -1;        // -1 live; 0-8 playback picture kinds; 99 no data
    int secondPlayState = -1;
    int keyId = 0;
    int codec = 0;             // 0 small, 1 scaled H.264, 2 H.264
    int stampDistance = 0;     // passed through from the queued frame
    int firstOfGroup = 0;
};
