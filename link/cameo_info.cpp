/*
 * Copies a tile record between instances and returns one to its free state. The entries and day
 * folder move together under both records' locks, while the atomic fields follow one by one
 * without a lock. A reader on another thread can therefore meet a mix of old and new values during
 * a copy or a reset.
 */
#include "link/cameo_info.h"

CameoInfo& CameoInfo::operator=(const CameoInfo& o) {
    // Self-assignment has to leave here, since the lock below would otherwise be handed the same
    // mutex twice.
    if (this == &o)
        return *this;
    constexpr auto r = std::memory_order_relaxed;
    {
        // Taking both mutexes in one step avoids a deadlock when two threads copy the same pair of
        // records in opposite directions.
        std::scoped_lock lk(recordLock, o.recordLock);
        entries = o.entries;
        dayFolder = o.dayFolder;
    }
    keyFrameOffset.store(o.keyFrameOffset.load(r), r);
    keyFrameLength.store(o.keyFrameLength.load(r), r);
    prevFrameOffset.store(o.prevFrameOffset.load(r), r);
    entryCount.store(o.entryCount.load(r), r);
    inUse.store(o.inUse.load(r), r);
    visible.store(o.visible.load(r), r);
    waitKeyFrame.store(o.waitKeyFrame.load(r), r);
    connection.store(o.connection.load(r), r);
    camera.store(o.camera.load(r), r);
    playbackSource.store(o.playbackSource.load(r), r);
    playbackChannel.store(o.playbackChannel.load(r), r);
    stopped.store(o.stopped.load(r), r);
    liveFrameRate.store(o.liveFrameRate.load(r), r);
    framesShown.store(o.framesShown.load(r), r);
    framesCounted.store(o.framesCounted.load(r), r);
    brightness.store(o.brightness.load(r), r);
    contrast.store(o.contrast.load(r), r);
    filter.store(o.filter.load(r), r);
    zoom.store(o.zoom.load(r), r);
    panX.store(o.panX.load(r), r);
    panY.store(o.panY.load(r), r);
    recordingState.store(o.recordingState.load(r), r);
    startDate.store(o.startDate.load(r), r);
    startTime.store(o.startTime.load(r), r);
    lastFrameTick.store(o.lastFrameTick.load(r), r);
    playbackMode.store(o.playbackMode.load(r), r);
    liveEnabled.store(o.liveEnabled.load(r), r);
    searchView.store(o.searchView.load(r), r);
    frameSlotHold.store(o.frameSlotHold.load(r), r);
    return *this;
}

// liveEnabled, searchView and frameSlotHold also keep their values here.
void CameoInfo::Reset() {
    inUse = 0;
    connection = -1;
    camera = -1;
    waitKeyFrame = 1;
    playbackSource = -1;
    playbackChannel = -1;
    liveFrameRate = kDefaultLiveFrameRate;
    framesShown = 0;
    framesCounted = 0;
    brightness = 0;
    contrast = 0;
    filter = 0;
    zoom = 1.0f;
    panX = 0;
    panY = 0;
    stopped = 0;
    recordingState = 0;
    startDate = 0;
    startTime = 0;
    lastFrameTick = 0;
    playbackMode = 0;
}
