#pragma once
// The record of one tile of the video wall, which the wall, the site tree,
// the live engine and the live recorder all read.
//
// Threads: every change runs on the UI thread. Channel threads, the live
// engine's threads and the socket-engine thread read the records (and write
// the frame counts, the key-frame wait and the recording state), so every
// word they touch is atomic; the live recorder's day folder and entry buffer
// sit under the record's own lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

constexpr int kCameoCount = 64;
constexpr int kDefaultLiveFrameRate = 15;
constexpr int kRecordEntryCount = 40;
constexpr int kRecordEntrySize = 56;
constexpr int kPcFolderSource = -999;   // playback source of recordings on the PC

// One tile of the video wall. Copying copies every field but the tile
// index, which stays with its record.
struct CameoInfo {
    CameoInfo() = default;
    CameoInfo(const CameoInfo& other) : index(other.index) { *this = other; }
    CameoInfo& operator=(const CameoInfo& other);

    int index = 0;                          // tile number, set once

    // The live recorder's file state (-1 = no file open).
    std::atomic<std::int64_t> keyFrameOffset{-1};   // latest key frame
    std::atomic<int> keyFrameLength{0};
    std::atomic<std::int64_t> prevFrameOffset{-1};
    // Frame entries of the current second; with dayFolder under recordLock.
    std::array<std::array<std::uint8_t, kRecordEntrySize>, kRecordEntryCount> entries{};
    std::atomic<int> entryCount{0};

    std::atomic<int> inUse{0};              // a camera or a playback source is assigned
    std::atomic<int> visible{0};            // on the current page
    std::atomic<int> waitKeyFrame{1};       // the live state: 1 after a reset or a resumed stream
    std::atomic<int> connection{-1};        // peer index of the live recorder, -1 none
    std::atomic<int> camera{-1};            // live camera, 0-based, -1 none
    std::atomic<int> playbackSource{-1};    // peer index, -999 a PC folder, -1 none
    std::atomic<int> playbackChannel{-1};
    std::atomic<int> stopped{0};            // live stream held; the last picture stays
    std::atomic<int> liveFrameRate{kDefaultLiveFrameRate};
    std::atomic<int> framesShown{0};        // frame-rate test: last second
    std::atomic<int> framesCounted{0};      // frame-rate test: this second
    std::atomic<int> brightness{0};         // as stored in Adjust.ini
    std::atomic<int> contrast{0};
    std::atomic<int> filter{0};
    std::atomic<float> zoom{1.0f};          // 1.0 = whole picture, steps of 0.5
    std::atomic<int> panX{0};               // top-left of the zoomed part, picture pixels
    std::atomic<int> panY{0};
    std::atomic<int> recordingState{0};     // 0 off, 1 start requested, 2 recording
    std::atomic<int> startDate{0};          // of the open recording, YYYYMMDD
    std::atomic<int> startTime{0};          // HHMMSS
    std::atomic<std::uint32_t> lastFrameTick{0};
    std::string dayFolder;                  // under recordLock
    std::atomic<int> playbackMode{0};       // the tile shows a recording

    // Read by the search views and the live recorder.
    std::atomic<int> liveEnabled{1};        // 0: the tile does not show all frames
    std::atomic<int> searchView{0};         // 1 while bound to its search view
    std::atomic<int> frameSlotHold{0};

    mutable std::mutex recordLock;

    // The state of a free tile; index, visible flag, file state and day
    // folder stay.
    void Reset();
};
