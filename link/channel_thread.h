#pragma once
// What the live channel threads need beyond the connection and the live
// engine: the wall's frame-rate test count, and how many frames may wait in
// a channel's queue before inter frames are dropped to catch up.

// Inter frames are dropped while more than this many frames wait; the next
// key frame is then shown at once. About 0.4 s at 25 frames a second, so a
// tile never lags far behind the recorder and the queue cannot grow.
constexpr int kChannelBacklogFrames = 10;

class LiveTileHost {
public:
    virtual ~LiveTileHost() = default;
    // "FRATE_TEST": one more frame drawn into the tile.
    virtual void CountShownFrame(int tile) = 0;
};

// The answers while no window is attached (before the main window installs
// its host, after it leaves, and in programs of one unit without windows).
class DetachedLiveTileHost : public LiveTileHost {
public:
    void CountShownFrame(int tile) override { (void)tile; }
};

// Null restores the default host (counts nothing). The host must outlive
// every channel thread.
void SetLiveTileHost(LiveTileHost* host);
LiveTileHost& GetLiveTileHost();
