// The channel thread of a live stream: takes the channel's reassembled
// frames, drops what cannot be shown, paces the rest by the recorder's frame
// interval, hands them to the live recorder when the tile records, decodes
// them and draws them into the tile that shows the camera.
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "link/channel_thread.h"
#include "link/live_frame.h"
#include "link/live_sinks.h"
#include "link/net_request_host.h"
#include "link/picture_buffer.h"
#include "link/record_services.h"
#include "link/vx_net_server.h"
#include "platform/clock.h"

namespace {

// Stands in until a host is set, so GetLiveTileHost has a valid object to return from the start.
DetachedLiveTileHost g_defaultTileHost;
std::atomic<LiveTileHost*> g_tileHost{&g_defaultTileHost};

constexpr int kPictureCode = 100000;   // size codes above this carry a picture
constexpr int kEmptyQueueSleepMs = 33;
constexpr int kModelFieldA = 20;       // field path while the wall shows one tile
constexpr int kModelFieldB = 21;       // field path always
constexpr int kEvenFrameMode = 3;      // the stream profile of model 21 that counts even frames

} // namespace

// Null brings back the default host. The pointer is not owned: a host must outlive its use by the
// channel threads, which may call it at any time.
void SetLiveTileHost(LiveTileHost* host) { g_tileHost = host ? host : &g_defaultTileHost; }
LiveTileHost& GetLiveTileHost() { return *g_tileHost.load(); }

// Runs one channel until the connection or the stream goes off. Each frame passes the checks in a
// fixed order: peer and channel, tile, key frame, frame number, pacing. A frame refused at any
// stage is freed by leaving the loop pass.
int VXNetServer::ChannelThread(int channel) {
    if (channel < 0 || channel >= kServerChannels)
        return 0;
    ChannelState& c = channels_[channel];
    c.threadRunning = 1;

    NetServerHost& host = GetNetServerHost();
    // In practice this holds the number of the last accepted frame, and the gate below adds the
    // step to it.
    int expected = 0;             // frame number the next frame must carry
    std::uint32_t decodeTime = 0; // of the last codec-1 frame
    bool shownAny = false;

    for (;;) {
        // Run check.
        if (!(connected_.load() && c.cameraPresent.load() && cameraCount_.load() != -1 && c.streamOn.load())) {
            // A missing camera alone does not empty the queue. A negative camera count does, yet
            // it does not end the thread.
            if (!connected_.load() || !c.streamOn.load() || cameraCount_.load() < 0) {
                clearChannelQueue(channel);
                // Repeated until a check finds the queue empty, since frames may still arrive
                // between a clear and the next look.
                for (;;) {
                    vx::Sleep(5);
                    if (GetQueuedFrameCount(channel) == 0)
                        break;
                    clearChannelQueue(channel);
                }
            }
            if (!(connected_.load() && c.streamOn.load()))
                break;
            decodeTime = 0;
        }

        // Take one frame.
        if (GetQueuedFrameCount(channel) == 0) {
            // A wake signal ends the wait early; otherwise the run check is repeated after 33 ms.
            c.wake.Wait(kEmptyQueueSleepMs);
            decodeTime = 0;
            continue;
        }
        vx::Sleep(1);
        std::unique_ptr<QueuedFrame> q = takeQueuedFrame(channel);
        // The queue can be emptied between the count above and the take, so null is a normal
        // result.
        if (!q)
            continue;

        // Validate.
        const int codec = q->codec;
        const int maxChannel = codec == 1 ? 19 : 15;
        const int peer = peerIndex_.load();
        // Drops frames left over from another peer index and frames of a channel whose request bit
        // has been cleared since they were queued.
        if (q->peerIndex != peer || q->channel != channel || !((requestedStreams_.load() >> channel) & 1u) ||
            q->length < 0 || q->peerIndex < 0 || q->channel < 0 || q->channel > maxChannel) {
            decodeTime = 0;
            vx::Sleep(1);
            continue;
        }

        // The tile showing the camera.
        const int tile = host.FindLiveCameo(*this, channel);
        if (tile < 0 || tile >= kLiveTileCount)
            continue;
        LiveFrameSink* live = live_.load();
        CameoDrawInfo cameo;
        if (!live || !live->TileCameo(tile, &cameo))
            cameo = CameoDrawInfo{};
        const bool key = q->frameType == 1;

        // Key-frame gate.
        if (codec == 1) {
            // A key frame opens its group by storing its id; other frames pass while they carry
            // the same id.
            if (key)
                c.lastKeyId = q->keyId;
            if (q->keyId != c.lastKeyId.load())
                continue;
        } else if (codec == 0 || codec == 2) {
            const bool late =
                GetQueuedFrameCount(channel) > static_cast<std::size_t>(kChannelBacklogFrames) || !cameo.visible;
            // A late key frame is still used, as it needs no earlier picture, but its interval is
            // cut to 1 ms so that the thread catches up.
            if (key) {
                if (late)
                    q->frameInterval = 1;
                c.lastKeyId = q->keyId;
            } else if (late || q->keyId != c.lastKeyId.load()) {
                // The frames after a dropped one lack their reference: the
                // rest of the group waits for the next key frame.
                c.lastKeyId = -1;
                continue;
            }
        }

        // Frame-number gate.
        NetRequestHost& requests = GetNetRequestHost();
        const bool singleTile = requests.SplitCount(*this) == 1;
        const int model = modelCode_.load();
        // Frame 0 is accepted whatever came before and restarts the count, so frame 1 must follow.
        if (q->frameNumber == 0) {
            expected = 0;
        } else {
            const bool evenOnly = model == kModelFieldB && c.profile.load() == kEvenFrameMode && singleTile;
            bool ok = true;
            // Odd frames pass unchecked here. After frame 4, frame 5 passes and frame 6 matches 4
            // + 2, while frame 8 fails. The -3 then makes the wanted number -1, so later even
            // frames fail until frame 0.
            if (evenOnly) {
                if ((q->frameNumber & 1) == 0) {
                    ok = q->frameNumber == expected + 2;
                    expected = ok ? q->frameNumber : -3;
                }
            } else {
                // After frame 4 only 5 is accepted. A gap sets -2, so the wanted number is -1 and
                // the frames that follow are refused until frame 0 restarts the count.
                ok = q->frameNumber == expected + 1;
                expected = ok ? q->frameNumber : -2;
            }
            if (!ok) {
                decodeTime = 0;
                // A refused frame still takes up its interval, which keeps the thread in step with
                // the recorder.
                vx::Sleep(static_cast<std::uint32_t>(std::max(0, q->frameInterval)));
                continue;
            }
        }

        // Pacing.
        if (codec == 1) {
            if (channel >= 16)
                vx::Sleep(static_cast<std::uint32_t>(std::max(0, q->frameInterval)));
        } else if (codec == 2) {
            const int rate = std::max(1, c.frameCounter.load());
            // The wait is used only if it fits the channel's rate. At rate 25 the limit is 40 ms:
            // a wait of 40 is kept, one of 50 falls back to 1 ms.
            const long long wait = static_cast<long long>(q->frameInterval) - decodeTime;
            vx::Sleep(wait > 0 && wait <= 1000 / rate ? static_cast<std::uint32_t>(wait) : 1);
        } else if (codec == 0) {
            const long long wait = static_cast<long long>(q->frameInterval) - decodeTime;
            // Here a long wait is capped instead: 2500 ms becomes 1000. Frames of type 2 and waits
            // already used up sleep 1 ms.
            vx::Sleep(q->frameType == 2 || wait <= 0 ? 1 : static_cast<std::uint32_t>(std::min(wait, 1000LL)));
        }

        // The frame record.
        std::unique_ptr<LiveFrame> f(new (std::nothrow) LiveFrame);
        if (!f)
            continue;
        // The length is limited to the bytes really held, and must be read before the payload is
        // moved away in the next step.
        const int length = std::min<int>(q->length, static_cast<int>(q->payload.size()));
        f->payload = std::move(q->payload);
        f->length = length;
        f->arrivalTime = vx::timeGetTime();
        f->frameType = q->frameType;
        f->peerIndex = q->peerIndex;
        f->camera = channel;
        f->date = q->date;
        f->time = q->time;
        f->fullSizeHint = q->fullSizeHint;
        f->keyId = q->keyId;
        f->stampDistance = q->stampDistance;
        f->playState = -1;
        f->secondPlayState = -1;
        f->firstOfGroup = q->frameNumber == 0 ? 1 : 0;
        const bool fieldPath = model == kModelFieldB || (model == kModelFieldA && singleTile);
        // The recorder sees codec 3 for field-path frames. The real codec is put back after
        // recording, before the frame reaches the tile.
        f->codec = fieldPath ? 3 : codec;
        // Applies to a held key frame while nothing has been shown: it is decoded but neither
        // stored nor drawn. Passing through the show branch sets shownAny, so the next held key
        // frame there is drawn.
        f->decodeOnly = key && q->hold && !shownAny ? 1 : 0;
        const bool draw = f->decodeOnly == 0;

        // Very short frames become type 2, which counts as empty below. The earlier key flag keeps
        // its value, whereas frameKey is taken after this change.
        if (f->length < live::kEmptyFrameLimit && deviceClass_.load() != 2)
            f->frameType = 2;

        // Recording, before decoding.
        if (live && cameo.recordingState > 0 && !host.IsCameraHidden(*this, channel))
            if (CLiveRecorder* rec = live->GetRecorder())
                rec->WriteLiveVideo(*f, tile);

        f->codec = codec;
        // The queued frame is finished with here; later steps must read from f.
        q.reset();
        const int fullSize = requests.SplitMode(*this) == 0 && f->fullSizeHint > 0 ? 1 : 0;
        if (!live)
            continue;
        const bool empty = f->frameType == 2;
        const bool frameKey = f->frameType == 1;

        auto decodeSmall = [&]() {
            int filter = 0, variant = 0, option7 = 0;
            if (!live->TileSmallDecodeParams(tile, &filter, &variant, &option7))
                filter = 0;
            return live->DecodeSmallInto(tile, f->payload.data(), f->length, fullSize, filter, 1, 0);
        };
        auto decodeH264 = [&]() {
            if (fieldPath)
                return live->DecodeH264Frame(f->payload.data(), f->length, tile);
            return live->DecodeH264Locked(f->payload.data(), f->length, tile, f->frameType, f->decodeOnly);
        };
        // Returns true only when the decoder reported a new size, which is then remembered for the
        // tile. Otherwise the frame takes the tile's last known size.
        auto takeSize = [&](int result) {
            int w = 0, h = 0;
            if (result > kPictureCode && ParsePictureSize(result, &w, &h)) {
                live->SetLastPictureSize(tile, w, h);
                f->width = w;
                f->height = h;
                return true;
            }
            f->width = live->LastPictureWidth(tile);
            f->height = live->LastPictureHeight(tile);
            return false;
        };

        if (cameo.inUse && cameo.visible) {
            // Decode and show.
            if (!empty) {
                int result;
                if (codec == 0) {
                    // A stopped tile still decodes its key frames but discards the result, so the
                    // picture on screen stays as it is.
                    if (cameo.stopped) {
                        if (frameKey)
                            decodeSmall();
                        continue;
                    }
                    result = decodeSmall();
                } else if (codec == 1) {
                    const std::uint32_t t0 = vx::GetTickCount();
                    result = live->DecodeH264Scaled(f->payload.data(), f->length, tile, 0);
                    decodeTime = vx::GetTickCount() - t0;
                } else if (codec == 2) {
                    if (cameo.stopped) {
                        if (frameKey)
                            decodeH264();
                        continue;
                    }
                    result = decodeH264();
                } else {
                    if (frameKey)
                        c.lastKeyId = -1;
                    continue;
                }
                if (result < kPictureCode) {
                    // A key frame that gave no picture: wait for the next one.
                    if (frameKey)
                        c.lastKeyId = -1;
                    continue;
                }
                takeSize(result);
            } else {
                // An empty frame has nothing to decode: it takes the last size and goes on to the
                // drawing step.
                takeSize(0);
            }
            // Show.
            if (!f->decodeOnly)
                live->SetCameoFrame(tile, f.get());
            if (draw)
                live->DrawCameo(tile, nullptr, nullptr, 0, live->UseDirectDraw());
            if (!empty && c.snapshotDue.load())
                saveFirstPicture(channel, tile, f->width, f->height);
            shownAny = true;
            if (cameo.liveCamera < 0)
                vx::Sleep(1);
            if (live->FrameRateTest())
                GetLiveTileHost().CountShownFrame(tile);
            continue;
        }

        // Not shown: keep the decoder's reference pictures current.
        int result = -1;
        // Codec 1 decodes each frame that gets here, while codecs 0 and 2 decode just non-empty
        // key frames, from which a tile can resume when it is shown again.
        if (codec == 1)
            result = live->DecodeH264Scaled(f->payload.data(), f->length, tile, 0);
        else if (codec == 2 && frameKey && !empty)
            result = decodeH264();
        else if (codec == 0 && frameKey && !empty)
            result = decodeSmall();
        else
            continue;
        // The frame is stored without drawing, and only if a new picture size came out of the
        // decoder.
        if (takeSize(result) && !f->decodeOnly)
            live->SetCameoFrame(tile, f.get());
        decodeTime = 0;
    }

    // Reached through the single break of the loop, after the queue was found empty.
    c.threadRunning = 0;
    return 0;
}

void VXNetServer::saveFirstPicture(int channel, int tile, int width, int height) {
    // Cleared before any test, so a picture that is refused below is not tried again until the
    // flag is set anew.
    channels_[channel].snapshotDue = false;
    LiveFrameSink* live = live_.load();
    // Wider than 300 pixels, as a stream's first picture must be to count.
    if (!live || width <= 0 || height <= 0 || static_cast<long long>(width) * 1000 + height <= 300200)
        return;
    // The pixels are copied under the tile lock and saved after it is released, so the saving does
    // not block users of the tile picture.
    std::vector<std::uint8_t> copy;
    {
        vx::CriticalSectionLock lk(live->GetTileLock(tile));
        const PictureBuffer& pb = live->TilePicture(tile);
        // Four bytes per pixel: 704 by 576 needs 1622016 bytes. The casts come before the
        // multiplication so that it is not done in int.
        const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        // Guards the copy against a tile buffer that is absent or smaller than the size reported
        // for this frame.
        if (!pb.Data() || pb.Capacity() < bytes)
            return;
        copy.assign(pb.Data(), pb.Data() + bytes);
    }
    SaveSnapshot(channel, width, height, copy.data(), copy.size());
}
