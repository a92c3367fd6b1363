#pragma once
// What a recorder connection hands on to the live video engine and to the
// live-audio receiver above the link. The link owns these interfaces and
// never names the classes that answer them (the engine, the receiver); the
// connection manager gets both from the makers installed at start-up.
#include <QRect>

#include <cstddef>
#include <cstdint>

#include "platform/decmodule/dec_module.h"
#include "platform/sync.h"

struct LiveFrame;
class PictureBuffer;
class CLiveRecorder;
class VXLiveControl;
class CLiveAudio;
class LiveEngineHost;
class LiveDrawHost;

constexpr int kLiveTileCount = 64;
constexpr int kPlaybackPaneCount = 16;
constexpr int kDecoderChannelCount = kLiveTileCount + kPlaybackPaneCount;
constexpr int kPcSource = -999;       // recordings in a folder of the PC

// Width and height of a decoder's picture size code; false when the code
// carries no picture (100,000 or less).
inline bool ParsePictureSize(int code, int* width, int* height) {
    return vtx_parse_size_code(code, width, height) != 0;
}

// A tile as drawing sees it (the wall's tile record).
struct CameoDrawInfo {
    int inUse = 0;
    int visible = 0;
    int selected = 0;
    int playbackMode = 0;
    int livePeer = -1;          // live connection's peer index
    int liveCamera = -1;
    int playbackSource = -1;    // peer index, or -999 for recordings on the PC
    int playbackChannel = -1;
    int stopped = 0;
    int recordingState = 0;     // above 0 while the tile records to the PC
    int framesShown = 0;        // frame-rate test count
    float zoom = 1.0f;
    int panX = 0;
    int panY = 0;
    bool hasRect = false;       // the tile's rectangle on the wall
    QRect rect;
};

// The live video engine as the connections use it: decode a channel's frame
// into its tile, show it, and the wall's answers the channel threads need.
class LiveFrameSink {
public:
    virtual ~LiveFrameSink() = default;
    // Makes the decoders, once: the first connect asks before any stream.
    virtual void LoadDecoderModules() const = 0;
    // The wall's record of the tile; false: no such tile.
    virtual bool TileCameo(int tile, CameoDrawInfo* out) = 0;
    virtual bool TileSmallDecodeParams(int tile, int* filter, int* variant, int* option7) = 0;
    virtual int SplitMode() = 0;
    virtual int SplitCount() = 0;
    virtual int DateType() = 0;
    virtual bool FrameRateTest() = 0;
    virtual CLiveRecorder* GetRecorder() const = 0;

    // Picture size codes as the engine's decode paths return them.
    virtual int DecodeH264Locked(const std::uint8_t* payload, int length, int channel, int frameType,
                                 int decodeOnly) = 0;
    virtual int DecodeH264Frame(const std::uint8_t* payload, int length, int channel) = 0;
    virtual int DecodeH264Scaled(const std::uint8_t* payload, int length, int channel, int ignored) = 0;
    virtual int DecodeProbe(const std::uint8_t* payload, int length, std::uint8_t* out, int instance) = 0;
    virtual int DecodeSmallInto(int tile, const std::uint8_t* payload, int length, int fullSize, int filter,
                                int variant, int option7) = 0;
    virtual void SetLastPictureSize(int tile, int width, int height) = 0;
    virtual int LastPictureWidth(int tile) const = 0;
    virtual int LastPictureHeight(int tile) const = 0;
    virtual void SetCameoFrame(int tile, const LiveFrame* frame) = 0;
    virtual void DrawCameo(int tile, LiveFrame* frame, const std::uint8_t* picture, std::size_t pictureBytes,
                           int directDraw) = 0;
    virtual int UseDirectDraw() const = 0;
    // Read a tile's picture under its lock.
    virtual vx::CriticalSection& GetTileLock(int channel) const = 0;
    virtual const PictureBuffer& TilePicture(int tile) const = 0;
};

// The live-audio receiver as the connections use it.
class LiveAudioSink {
public:
    virtual ~LiveAudioSink() = default;
    virtual void OnAudioData(int peerIndex, int camera, const std::uint8_t* data, int length, int codecType,
                             int unused) = 0;
    virtual void StopListen() = 0;
    // The talk path's 16-bit little-endian samples as mu-law, one byte each.
    virtual void EncodeTalkMuLaw(const std::uint8_t* pcm, int samples, std::uint8_t* out) = 0;
};

// What the connection manager's Init makes: the engine (made and started
// with the given hosts, null for their defaults) and the receiver, each as
// the program's windows see it and as the link calls it.
struct LiveVideoParts {
    VXLiveControl* engine = nullptr;
    LiveFrameSink* sink = nullptr;   // the same object; owns it
};
struct LiveAudioParts {
    CLiveAudio* receiver = nullptr;
    LiveAudioSink* sink = nullptr;   // the same object; owns it
};
using LiveVideoMaker = LiveVideoParts (*)(LiveEngineHost* engineHost, LiveDrawHost* drawHost);
using LiveAudioMaker = LiveAudioParts (*)();
// Installed by live/ and audio/ in the programs that link vx_live_media;
// without one the manager runs without that side.
void SetLiveVideoMaker(LiveVideoMaker maker);
void SetLiveAudioMaker(LiveAudioMaker maker);
LiveVideoMaker GetLiveVideoMaker();
LiveAudioMaker GetLiveAudioMaker();
