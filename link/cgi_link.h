#pragma once
// One HTTP link to a recorder of the web-CGI family. A connection owns three
// (live, playback, control), creates them on first use with itself as owner
// and deletes them with itself. The control link is opened again in the
// audio kinds of a playback or a backup.
//
// The HTTP work lives with the recording side, which installs the factory
// that makes its links; without one a link cannot open (its state turns -1),
// so web-CGI connects fail cleanly.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class VXNetServer;

class CCgiLink {
public:
    enum CgiLinkKind { Live = 0, Playback = 1, Control = 2, PlaybackAudio = 3, BackupAudio = 4 };

    explicit CCgiLink(VXNetServer* owner) : owner_(owner) {}
    virtual ~CCgiLink() = default;
    CCgiLink(const CCgiLink&) = delete;
    CCgiLink& operator=(const CCgiLink&) = delete;

    using Factory = CCgiLink* (*)(VXNetServer* owner);
    // Null restores the default (links that cannot open).
    static void SetFactory(Factory factory);
    static CCgiLink* Create(VXNetServer* owner);

    // A decimal port text of 1-65,535 (nothing else, no wrap-around).
    static bool ParsePort(const char* text, std::uint16_t* port);

    VXNetServer* Owner() const { return owner_; }

    // Stores the parameters, sets the live-audio channel to -1 and the state
    // to 0, and starts the reader thread, which connects, logs in and
    // streams. The caller waits for the state to leave 0. cid: the live or
    // playback link's CID, for the control link.
    virtual int Open(const char* address, const char* port, const char* id, const char* password,
                     int cid = 0);
    // Marks the link stopped, sends the stop request when connected, waits
    // for the reader thread and releases the link's handles.
    virtual void Close(int flag);
    virtual int IsOpen() { return 0; }

    virtual void SendChannelRequest(std::uint16_t channelMask) { (void)channelMask; }
    virtual void SendPtzGo(int channel, int preset) { (void)channel, (void)preset; }
    virtual void SendPtzSet(int channel, int preset) { (void)channel, (void)preset; }
    virtual void SendPtzMove(int channel, int moveCode, int speed) { (void)channel, (void)moveCode, (void)speed; }
    virtual void SendPtzPreset(int tourStart, int tourEnd, int tourInterval, int channel) {
        (void)tourStart, (void)tourEnd, (void)tourInterval, (void)channel;
    }
    virtual void SendPtzStop(int channel) { (void)channel; }
    virtual void PublishDayMap(int value) { (void)value; }
    virtual void ClearDayMap() {}
    // The command request MODE 5, OP 8 with the value; waits for it while
    // the link runs. 1 when it was sent.
    virtual int SendRecordDayRequest(int request) { (void)request; return 0; }

    // Frees the reply buffer of a pending request.
    void FreeRequestBuffer();

    std::atomic<int> mode{Live};          // the link kind
    std::atomic<int> state{0};            // 0 connecting, -1 failed, else running
    std::atomic<int> cid{0};              // the recorder's id of this client, from the stream
    std::atomic<int> liveAudioChannel{-1};
    std::atomic<int> readerRunning{0};
    std::atomic<int> busy{0};             // a waited command request runs
    // Backup audio: bit c set = channel c's audio file is deleted before
    // its first write.
    std::atomic<std::uint32_t> deleteFirstMask{0};
    std::atomic<int> frameDate{0};        // YYYYMMDD of the frame being delivered
    std::atomic<int> frameTime{0};        // HHMMSS
    // What a playback link asks for when it opens (set before Open).
    std::atomic<int> startDate{0};        // YYMMDD (YYYYMMDD is taken too)
    std::atomic<int> startTime{0};        // HHMMSS
    std::atomic<int> endTime{-1};         // HHMMSS, -1 none
    std::mutex bufferLock;                // guards channelText and replyBuffer
    std::string channelText = "FFFF";
    std::vector<std::uint8_t> replyBuffer;

protected:
    VXNetServer* owner_;
};
