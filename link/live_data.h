#pragma once
// Live data (command 41) of one recorder connection: video fragments put
// back together into frames for the channel queues, audio fragments cut
// into blocks for the live-audio side. The receiver keeps the reassembly
// state; everything it asks of or hands to the connection goes through a
// LiveDataSink, so the same code runs under the connection and under tests.
//
// Engine thread only: one receiver is fed by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "link/queued_frame.h"

namespace live {

constexpr int kChannels = 20;
constexpr int kShortHeader = 32;
constexpr int kLongHeader = 40;
constexpr int kReassemblyBytes = 1572864;
constexpr int kStagingBytes = 17000;
constexpr int kBlockBytes = 4000;
constexpr int kProbePictureBytes = 1658880;   // 720 x 576 x 4
constexpr int kEmptyFrameLimit = 55;          // shorter frames carry no picture

// The fields of a live-data packet's header.
struct LiveHeader {
    int headerSize = kShortHeader;
    std::uint8_t statusByte = 0;    // [7]; bit 0x10: full-size hint
    std::uint8_t flags = 0;         // [12]
    std::uint8_t keyId = 0;         // [13]
    int channel = -1;               // [14], signed
    std::uint8_t frameType = 0;     // [15]
    std::int32_t frameLength = 0;   // [16-19]
    std::int32_t offset = 0;        // [20-23]
    std::int32_t time = 0;          // [24-27] HHMMSS
    std::int32_t date = 0;          // [28-31] YYYYMMDD
    std::uint32_t stamp = 0;        // u16 at 32, or i32 at 32 with the long header and bit 6
    bool wideStamp = false;         // the i32 form (wraps after 0xFFFFFFFF)
    std::uint8_t audioCodec = 0;    // [34]
    std::uint8_t byte36 = 0;        // 1: remote playback
    std::uint16_t mask36 = 0;       // [36-37] channels of interleaved audio
    std::uint8_t frameNumber = 0;   // [38]
    std::uint8_t byte39 = 0;        // bit 0 hold mark, bit 1 audio in the PC's byte order

    bool IsAudio() const;
};

// Reads the header of a packet of `length` bytes. longSeen is the
// connection's sticky 40-byte mark and is set here once a packet shows it.
// False when the packet is shorter than its header.
bool ParseLiveHeader(const std::uint8_t* packet, int length, bool* longSeen, LiveHeader* out);

// Device class 2 queues only frames that begin like a picture the decoder
// takes: 06 01 00 00, 00 00 01 06, or 00 00 00 01 followed by anything but
// 01 (a non-reference slice).
bool StartsWithQueuedCode(const std::uint8_t* frame, int length);

// Distance from the last time stamp to this one, across the counter's wrap.
std::uint32_t StampDistance(std::uint32_t stamp, std::uint32_t last, bool wide);

// The pacing target in ms for a distance d between two time stamps
// (hasPrevious false: the channel has none yet).
int PacingTarget(int deviceClass, std::uint32_t d, bool hasPrevious);

// What the receiver asks of the connection and hands to it.
class LiveDataSink {
public:
    virtual ~LiveDataSink() = default;
    virtual int PeerIndex() = 0;
    virtual int DeviceClass() = 0;
    virtual int ModelCode() = 0;
    virtual bool FrameNumbersAnnounced() = 0;
    virtual bool Audio8Bit() = 0;
    virtual std::uint32_t Now() = 0;   // ms tick

    // Per channel 0-19.
    virtual bool StreamOn(int channel) = 0;
    virtual int LastKeyId(int channel) = 0;
    virtual bool TakeStarted(int channel) = 0;          // clears the started flag
    virtual bool CameraPresent(int channel) = 0;
    virtual bool ThreadRunning(int channel) = 0;
    virtual bool Requested(int channel) = 0;            // bit of the requested-stream mask
    virtual void StopChannel(int channel) = 0;
    virtual std::uint32_t LastStamp(int channel) = 0;
    virtual std::uint32_t LastArrival(int channel) = 0;  // 0: no frame yet
    virtual void SetLastFrame(int channel, std::uint32_t stamp, std::uint32_t arrival) = 0;
    virtual void CountFrame(int channel) = 0;            // frame counter + 1 (from -1 to 1)
    virtual void QueueFrame(std::unique_ptr<QueuedFrame> frame) = 0;   // under the video-queue lock
    // A stream started (device class 2): the channel keeps a snapshot of
    // the first wide picture it decodes. The frame itself goes on to the
    // tile like any other.
    virtual void SnapshotDue(int channel) = 0;

    // Remote playback: false when there is no playback window.
    virtual bool PlaybackData(const std::uint8_t* packet, int length, const std::uint8_t* data,
                              int fragmentLength) = 0;

    // Audio. The selected live-audio channel (-1 none) and its camera.
    virtual int LiveAudioChannel() = 0;
    virtual int MapB(int channel) = 0;   // -1 when not mapped
    virtual void LiveAudio(int camera, const std::uint8_t* data, int length, int codec) = 0;
    virtual void QueueAudioBlock(int camera, const std::uint8_t* data, int length, int codec) = 0;
    virtual bool TileRecords(int camera) = 0;
    virtual void WriteLiveAudio(int camera, const std::uint8_t* data, int length, int time) = 0;

    // Pause after each queued frame.
    virtual void AfterQueued() = 0;
    // The debug trace ("Live Data Offset Error ..."): nothing by default.
    virtual void Trace(const char* text) { (void)text; }
};

class LiveDataReceiver {
public:
    LiveDataReceiver();
    ~LiveDataReceiver();
    LiveDataReceiver(const LiveDataReceiver&) = delete;
    LiveDataReceiver& operator=(const LiveDataReceiver&) = delete;

    // One command-41 packet of `length` bytes (the whole recorder packet).
    void OnPacket(const std::uint8_t* packet, int length, LiveDataSink& sink);
    // A new link: the 40-byte mark and every partial frame are forgotten.
    void Reset();

    bool LongHeaderSeen() const { return longSeen_; }
    int VideoFill() const { return videoFill_; }

private:
    void onVideo(const LiveHeader& h, const std::uint8_t* packet, int length, LiveDataSink& sink);
    void completeFrame(const LiveHeader& h, LiveDataSink& sink);
    void onAudio(const LiveHeader& h, const std::uint8_t* packet, int length, LiveDataSink& sink);
    void onAudioClass2(const LiveHeader& h, const std::uint8_t* data, int dataLength, int camera,
                       LiveDataSink& sink);
    void onAudioOther(const LiveHeader& h, const std::uint8_t* data, int dataLength, int camera,
                      LiveDataSink& sink);
    // Appends to the accumulation buffer; hands on every `block` bytes.
    template <typename Out>
    void accumulate(const std::uint8_t* data, int length, int block, Out out);

    bool longSeen_ = false;
    std::unique_ptr<std::uint8_t[]> video_;   // on first use
    int videoFill_ = 0;
    std::unique_ptr<std::uint8_t[]> staging_;  // on first use
    int stagingFill_ = 0;
    std::uint8_t acc_[kBlockBytes] = {};
    int accFill_ = 0;
};

} // namespace live
