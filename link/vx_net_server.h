#pragma once
// The client's connection with one recorder. Each recorder item of the site
// tree embeds one for its whole life; the NetManager registers it under its
// peer index while it is connected.
//
// Lifecycle: not connected (peer index 0) -> connecting (ConnectDvr, on a
// worker) -> connected (login result 0) -> logged in (login result above 0
// and status count 1) -> disconnecting (Disconnect, from any thread) -> not
// connected. Peer index 0 is also the engine's first peer: the peer index
// means nothing unless the connected flag is set.
//
// Fields other threads read are atomic; the recorder's texts are guarded by
// textLock_. Results: 0 (or a count) on success, vx::E_FAIL or a negative
// value on failure.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "link/audio_block.h"
#include "link/dvr_packet.h"
#include "link/live_data.h"
#include "link/net_server_host.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/winerror.h"

class VXItemDVR;
class LiveFrameSink;
class CCgiLink;
struct LiveFrame;
struct CameoDrawInfo;

constexpr std::size_t kDvrTextField = 260;
constexpr std::size_t kDvrConnectInfoSize = 784;
constexpr const char* kNullData = "NULLDATA";  // no ID or password stored

constexpr int kServerChannels = 20;
constexpr int kPtzChannels = 16;
constexpr int kPseudoPeerBase = 100;             // web-CGI recorders: 100 + slot
constexpr std::size_t kVideoBufferSize = 1572864;
constexpr std::size_t kAudioStagingSize = 17000;
constexpr std::size_t kAudioAccumulationSize = 4000;

// A byte that other threads may read while one thread writes it (the
// record's model type: the tree changes it, the engine thread reads it).
// Copies like a plain byte.
class SharedByte {
public:
    constexpr SharedByte(std::uint8_t v = 0) noexcept : v_(v) {}
    SharedByte(const SharedByte& o) noexcept : v_(o.load()) {}
    SharedByte& operator=(const SharedByte& o) noexcept {
        v_.store(o.load(), std::memory_order_relaxed);
        return *this;
    }
    SharedByte& operator=(std::uint8_t v) noexcept {
        v_.store(v, std::memory_order_relaxed);
        return *this;
    }
    operator std::uint8_t() const noexcept { return load(); }
    std::uint8_t load() const noexcept { return v_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint8_t> v_;
};
static_assert(sizeof(SharedByte) == 1);

// The recorder's connection record. As bytes (784): address 0-259, port
// 260-261 (little-endian), ID 262-521, password 522-781, model type 782, one
// pad byte. Texts are zero-terminated, at most 259 bytes.
struct DvrConnectInfo {
    char address[kDvrTextField] = {};
    std::uint16_t port = 0;
    char id[kDvrTextField] = {};
    char password[kDvrTextField] = {};
    SharedByte modelType = 0;     // 1: web-CGI family, 0: native protocol

    // Texts longer than 259 bytes are cut.
    void SetAddress(std::string_view text);
    void SetId(std::string_view text);
    void SetPassword(std::string_view text);

    void ToBytes(std::uint8_t out[kDvrConnectInfoSize]) const;
    // False when fewer than 784 bytes are given. Texts without their zero
    // are cut to 259 bytes.
    static bool FromBytes(const std::uint8_t* p, std::size_t len, DvrConnectInfo* out);
};
static_assert(sizeof(DvrConnectInfo) == kDvrConnectInfoSize, "783 bytes of fields, 2-byte alignment");

class VXNetServer {
public:
    VXNetServer();
    virtual ~VXNetServer();
    VXNetServer(const VXNetServer&) = delete;
    VXNetServer& operator=(const VXNetServer&) = delete;

    // The recorder item that embeds the connection; null outside an item.
    virtual VXItemDVR* GetOwnerItem() { return nullptr; }

    // The lookup of recorder addresses (dotted IPv4 text, "" when the name
    // does not resolve). Tests replace it; an empty function restores the
    // system's lookup. Dotted addresses never reach it.
    using AddressResolver = std::function<std::string(const std::string& host)>;
    static void SetAddressResolver(AddressResolver resolver);
    static std::string ResolveAddress(const std::string& host);
    // The recorder maker's DDNS domain and its alternative (settings), and
    // the fallback address for an address ending with the first; "" none.
    static std::string DdnsFallback(const std::string& address);

    int Init(LiveFrameSink* liveEngine, const DvrConnectInfo* info);
    void ResetState();

    // Resolves, asks for the login when none is stored, connects. 0 or E_FAIL.
    // onConnected runs after a successful connect, before any disconnect of
    // this connection can start (the manager registers it there).
    int ConnectDvr(const std::function<void(VXNetServer&)>& onConnected = {});
    // The login packet with the ID and password in use. 0, or -1 when it
    // could not be sent (the login result is then -1).
    int SendLogin();
    int HttpConnect();

    void GetLoginState(int* loginResult, int* statusCount) const;
    bool IsConnected() const { return connected_.load(); }
    int GetPeerIndex() const { return peerIndex_.load(); }
    int GetLoginResult() const { return loginResult_.load(); }
    DvrConnectInfo& GetDvrInfo() { return info_; }
    // The recorder's present time: PC time minus the kept offset.
    void GetDvrTime(vx::SYSTEMTIME* out) const;

    // E_FAIL when not connected (or another disconnect of it runs), else 0.
    int Disconnect();
    int HttpDisconnect();

    // An engine control record of this connection's peer (engine thread).
    void OnControlMessage(const std::uint8_t* record, int length);
    // One received packet (engine thread). Always 1.
    int DispatchPacket(std::uint8_t* packet, int length);

    // Formats at most 259 characters for the program log.
    void LogLine(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Requests of the login sequence and the stream and PTZ stops the
    // disconnect uses.
    int RequestClock();
    int RequestSystemInfo();
    int RequestCameraNames(int parameter);
    int RequestChannelTypes();
    int RequestChannelStatus();
    int StopAllStreams();
    void StopLiveAudio();
    void BeginPtzAction(int channel);
    void EndPtzAction(int channel);

    // ---- state read by the client ----------------------------------------
    LiveFrameSink* GetLiveControl() const { return live_.load(); }
    std::string GetResolvedAddress() const;
    std::string GetUserId() const;
    int GetStatusCount() const { return statusCount_.load(); }
    int GetDeviceClass() const { return deviceClass_.load(); }
    int GetModelCode() const { return modelCode_.load(); }
    // The web-CGI family: device class 3, or a connection record of model type 1.
    bool IsWebCgi() const;
    int GetFirmware() const { return firmware_.load(); }
    int GetCameraCount() const { return cameraCount_.load(); }
    int GetRights() const { return rights_.load(); }
    std::uint16_t GetLiveMask() const { return liveMask_.load(); }
    std::uint16_t GetPtzMask() const { return ptzMask_.load(); }
    std::uint16_t GetAudioMask(int which) const { return which ? audioMask2_.load() : audioMask1_.load(); }
    int GetQualityLevels() const { return qualityLevels_.load(); }
    std::uint32_t GetRequestedStreams() const { return requestedStreams_.load(); }
    std::int64_t GetFirstPacketTime() const { return firstPacketTime_.load(); }

    void SetReconnectWhenDropped(bool on) { reconnectWhenDropped_ = on ? 1 : 0; }
    bool GetReconnectWhenDropped() const { return reconnectWhenDropped_.load() != 0; }
    // The tiles that showed cameras 0-19 when the recorder was dropped (-1 none).
    int GetDroppedTile(int camera) const;
    void SetNoAutoReconnect(int mark) { noAutoReconnect_ = mark; }
    int GetNoAutoReconnect() const { return noAutoReconnect_.load(); }
    void SetRebootPending(int on) { rebootPending_ = on; }
    int GetRebootPending() const { return rebootPending_.load(); }

    // PTZ tours of channels 0-15 (start preset, end preset, interval in s).
    int GetTourStart(int channel) const;
    int GetTourEnd(int channel) const;
    int GetTourInterval(int channel) const;
    void SetTour(int channel, int start, int end, int interval);
    bool IsTourRunning(int channel) const;

    // The web-CGI links (null until first used).
    CCgiLink* GetLiveLink() const { return liveLink_.get(); }
    CCgiLink* GetPlaybackLink() const { return playbackLink_.get(); }
    CCgiLink* GetControlLink() const { return controlLink_.get(); }

    // Per-channel stream state (channels 0-19).
    struct ChannelState {
        std::atomic<int> streamOn{0};
        std::atomic<std::uint8_t> threadRunning{0};
        std::atomic<std::uint8_t> cameraPresent{0};
        std::atomic<int> frameRate{0};
        std::atomic<int> secondRate{0};
        std::atomic<int> profile{0};
        std::atomic<int> lastKeyId{0};
        std::atomic<std::int64_t> lastStamp{0};
        std::atomic<std::uint32_t> lastArrival{0};
        std::atomic<int> frameCounter{0};
        std::atomic<int> liveRecording{0};   // 1 while a tile records the camera
        // Set at a stream start: the channel thread saves the first wide
        // picture it decodes as the camera's snapshot.
        std::atomic<bool> snapshotDue{false};
        // Ends the channel thread's wait on an empty queue early: a frame
        // was queued or the stream stopped.
        vx::Event wake;
        void Reset();
    };
    ChannelState* Channel(int channel);

private:
    friend class NetManager;
    struct Claim;
    int connectNative(const DvrConnectInfo& info, const std::string& fallback);
    int httpConnectResolved();
    int disconnectNative();
    int disconnectHttp();
    void closeLinks();
    void stopControlLinkAudio();
    // Window work on the UI thread: inline when already there, else posted.
    void onUi(std::function<void(VXNetServer&)> work);
    std::string ptzFolder() const;   // "" when the item's name is no plain name
    // The snapshot due at a stream start, from a copy of the tile's decoded
    // picture of width x height (kept only when wide).
    void saveFirstPicture(int channel, int tile, int width, int height);
    void readPtzConf();
    void writePtzConf();
    int sendPacket(std::vector<std::uint8_t>& packet);
    void setRecorderClock(int date, int time);
    bool anyChannelThreadRunning();

    // Link and identity.
    DvrConnectInfo info_;
    std::atomic<LiveFrameSink*> live_{nullptr};
    mutable std::mutex textLock_;     // resolved address, ID and password in use, camera names
    std::string resolvedAddress_;
    std::string useId_;
    std::string usePassword_;
    std::atomic<int> peerIndex_{0};
    std::atomic<bool> connected_{false};
    std::atomic<bool> busy_{false};   // a connect or disconnect of this connection runs
    std::atomic<bool> peerEnded_{false};
    std::atomic<int> reconnectWhenDropped_{0};
    std::atomic<int> droppedTiles_[kDroppedTileCount];
    std::atomic<int> noAutoReconnect_{0};
    std::atomic<int> rebootPending_{0};
    std::unique_ptr<CCgiLink> liveLink_, playbackLink_, controlLink_;
    std::atomic<int> playbackLinkInUse_{0};
    std::atomic<std::int64_t> firstPacketTime_{-1};

    // Login and recorder description (written by the dispatcher).
    std::atomic<int> loginResult_{0};   // 0 none, >0 rights, -1 refused, -2 too many clients
    std::atomic<int> statusCount_{0};
    std::atomic<int> rights_{0};
    std::atomic<std::uint16_t> liveMask_{0}, ptzMask_{0}, audioMask1_{0}, audioMask2_{0};
    std::atomic<int> deviceClass_{0};   // 0, 1, 2; 3 web-CGI
    std::atomic<int> modelCode_{0};
    std::atomic<int> firmware_{0};      // major x 100 + minor
    std::atomic<int> codecVersionFlag_{0};
    std::atomic<int> cameraCount_{0};
    std::atomic<std::uint16_t> covertMask_{0};   // network byte order, as received
    std::atomic<int> videoStandardValue_{0};
    std::string videoStandard_;                  // under textLock_
    std::atomic<int> ipInputs_{0};
    std::atomic<int> audioMode_{0};
    std::atomic<int> audio8Bit_{0};
    std::atomic<int> byteOrderFlag_{0};
    std::uint8_t sysInfo_[104] = {};
    std::atomic<int> secondBatchForm_{0};
    std::atomic<int> secondStreams_{0};
    std::atomic<int> channelTypesRequest_{0};
    std::atomic<int> channelKinds_[kServerChannels];
    std::atomic<int> channelMapA_[16];
    std::atomic<int> channelMapB_[16];
    std::atomic<int> qualityLevels_{1};
    std::array<std::vector<std::string>, 5> choiceLists_;   // 99 texts each at most
    std::atomic<std::int64_t> clockOffsetMs_{0};   // PC local time - recorder time
    std::atomic<int> recorderDate_{0}, recorderTime_{0};
    std::atomic<int> fileRequest_[6];              // codes 81, 1111-1115
    std::atomic<std::uint32_t> fileBytesToCome_{0};

    // Stream control.
    std::atomic<std::uint32_t> requestedStreams_{0};
    std::atomic<int> newThreadChannel_{0};
    ChannelState channels_[kServerChannels];
    std::unique_ptr<std::uint8_t[]> videoBuffer_;   // shared by all channels, on first use

    // PTZ.
    std::atomic<int> ptzInfo_[kPtzChannels];
    std::atomic<int> tourStart_[kPtzChannels];
    std::atomic<int> tourEnd_[kPtzChannels];
    std::atomic<int> tourInterval_[kPtzChannels];
    std::atomic<int> tourRunning_[kPtzChannels];

    std::string cameraNames_[kServerChannels];   // device class 2, under textLock_
    int decoderOption_[kServerChannels] = {};

    // Queues and their locks, never nested.
    vx::CriticalSection videoLock_;
    vx::CriticalSection audioLock_;
    vx::CriticalSection talkLock_;
    vx::CriticalSection batchLock_;
    std::uint8_t audioAccumulation_[kAudioAccumulationSize] = {};
    std::unique_ptr<std::uint8_t[]> audioStaging_;   // on first use

    // Posted window work checks that the connection still exists.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    // Engine callbacks running on this connection (counted by the manager).
    std::atomic<int> callbackUsers_{0};

    // ---- live audio and talk (vx_net_server_audio.cpp) ----------------------------
public:
    // Live audio of a camera on and off: commands 61 and 62, or the HTTP
    // link's audio channel. A camera whose channel carries no audio is left
    // alone.
    void StartLiveAudio(int camera);
    void StopLiveAudio(int camera);
    // Commands 63 and 64.
    int SendTalkStart();
    int SendTalkStop();
    // A copy of 1 to 9,000 bytes of microphone data recorded for audio mode
    // 3 or 4, for the talk thread; E_FAIL for other lengths.
    int QueueTalkAudio(const std::uint8_t* data, int length, int audioMode);
    // One talk packet (command 41). For device class 2 data is changed in
    // place first (audio mode 3: 0x80 added to each byte; byte-order flag:
    // 32-bit words swapped). The third value is ignored.
    int SendTalkAudio(std::uint8_t* data, int length, int unused = 0);
    // A received block of at most 4,000 bytes for the audio-in thread.
    void QueueAudioBlock(int peerIndex, int camera, const std::uint8_t* data, int length, int codecType);
    // The device-class-2 threads; each returns once the connection is not
    // connected, after emptying its queue.
    void TalkThread();
    void AudioInThread();
    int GetAudioMode() const { return audioMode_.load(); }
    // The recorder channel of camera index 0-19 (from the recorder's channel
    // map when it sent one), -1 outside.
    int ChannelOfCamera(int camera) const;
    int GetLiveAudioChannel() const { return liveAudioChannel_.load(); }
    std::size_t GetAudioInQueueLength();
    std::size_t GetTalkQueueLength();

private:
    static constexpr int kTalkRecordBytes = 9000;
    struct TalkRecord {
        std::uint8_t data[kTalkRecordBytes];
        int length = 0;
        int audioMode = 0;
    };
    std::unique_ptr<TalkRecord> takeTalk();
    std::unique_ptr<AudioBlock> takeAudioBlock();
    std::deque<std::unique_ptr<TalkRecord>> talkQueue_;      // under talkLock_
    std::deque<std::unique_ptr<AudioBlock>> audioInQueue_;   // under audioLock_
    std::atomic<int> liveAudioChannel_{-1};                  // recorder channel, -1 none
    std::atomic<int> audioAssemblyCount_{0};                 // received audio collected so far

    // ---- Requests (vx_net_server_senders.cpp) ------------------------------------
    // The requests to the recorder and the web-CGI wrappers. A native request
    // goes out on the connection's peer; one whose rights or channel-mask
    // condition fails is not sent. Results: 0 sent, -1 not sent or refused
    // by the engine (web-CGI wrappers: as noted).
public:
    int RequestPtzInfo(int channel);
    int SendAlarmOut(int output, int state);
    int RequestKeyFrame(int channel);
    int RequestChannelMap();
    int SendSetupState(int value);
    int RequestFile(std::uint32_t fileCode, std::string_view name, std::uint32_t value);
    int SendFileDone(std::uint32_t fileCode);
    int SendSetupRequest(std::uint16_t checksum, std::uint32_t size);
    int RequestFileChunk(std::uint32_t fileCode, std::uint32_t offset, std::uint32_t length, int flag);
    // At most 32,768 bytes of the upload file (code 81).
    int UploadFile(std::uint32_t offset, const std::uint8_t* data, int length);
    // value 255: no value.
    int SendSystemCommand(int code, int value);
    int RequestChoiceList(int listNumber);
    // Also kept in the playback window's setting field.
    int SendPlaybackSetting(int value);
    // UTF-8 name, cut to 50 bytes at a character boundary.
    int SendCameraName(int camera, std::string_view name);
    // Reply 17 of a requested file (81, 1111-1115): the first chunk request.
    int ContinueFileDownload(std::uint32_t size, std::uint32_t fileCode);

    // Live streams of channels 0-19 (16-19: the IP-camera inputs of device
    // class 2). Starts and stops wait, pumping on the UI thread, for the
    // channel thread to start or end, at most a few seconds; -1 when it did
    // not.
    int StartChannelStream(int channel, int frameRate, int secondStream);
    int StartMainStream(int channel, int frameRate);
    int StopChannelStream(int channel);
    int InitStreamControl(int channel);
    int StartIpCameraStream(int input);
    // The main stream's frame rate under the wall's split mode.
    static int CapRateForSplit(int splitMode, int frameRate);
    // The started flag of channel 0-15, cleared by taking it (the first
    // complete frame after a start).
    bool TakeStreamStarted(int channel);
    bool IsStreamAnnounced(int channel) const;
    // The thread that takes a channel's frames to its tile; started by the
    // stream starts.
    int ChannelThread(int channel);

    int SendPtz(int channel, int action, int value, int speed);
    // The web-CGI link's move code of a PTZ action; -1 for none.
    static int CgiMoveCode(int action);

    // Request batches of 16-byte records. Batches that would not fit one
    // packet go out as several; none is cut.
    int SendBatch(const dvr::BatchRecord* records, int count, int kind);
    // The packets of either form (at most 49 records, or 98 output records
    // of the second form, each).
    static std::vector<dvr::Packet> BuildBatchFirst(int kind, const dvr::BatchRecord* records, int count);
    static std::vector<dvr::Packet> BuildBatchSecond(int kind, const dvr::BatchRecord* records, int count);

    // The search and backup windows' request record.
    struct SearchRequest {
        int peerIndex = 0;           // sent on this peer
        std::uint8_t requestId = 0;
        std::uint32_t value = 0;
        std::uint8_t first = 0, second = 0, third = 0;
        std::string number;          // decimal text
        std::string timeText;        // "0", "x...", or a time: six digits after the first character
        std::int32_t value2 = 0, value3 = 0;
    };
    // Pauses 5 ms first, except inside a reply handler: the dispatcher's
    // thread serves every recorder and never sleeps for one.
    int SendSearchRequest(const SearchRequest& request);
    // True on the thread that runs a search, batch or playback reply handler.
    static bool InReplyHandler();
    int SendPlaybackRequest(int a, int b, int c, int d, int e, int f);
    // One character (at most 3 bytes) of a camera title; 3 bytes a pixel, at
    // most 5,124 bytes.
    int SendPicture(int width, int height, std::string_view character, int length, const std::uint8_t* pixels);
    // Writes "cam<channel>.bmp" of width x height into the recorder item's
    // folder from a 32-bit top-down picture of that size: the one given, else
    // the live engine's picture of the channel (black without one). 0 or E_FAIL.
    int SaveSnapshot(int channel, int width, int height, const std::uint8_t* picture = nullptr,
                     std::size_t pictureBytes = 0);

    // Web-CGI wrappers; nothing happens unless the connection is connected.
    int HttpUpdateChannels();
    int HttpSendCommand(int request);          // 1 when posted
    int HttpPassRequest(int value);            // 1 when handed on
    int HttpStop();
    int HttpOpenControlLink();                 // 0 or E_FAIL
    // A backup span: date YYMMDD or YYYYMMDD text, times "HHMM00", mask "%04X".
    // The control link follows in the backup's audio kind. 1 started.
    int HttpStartPlayback(const std::string& dateText, const std::string& startText, const std::string& endText,
                          const std::string& maskText);
    // A remote playback from date YYMMDD, time HHMMSS, open-ended; the control
    // link follows in the playback's audio kind and sends request when not
    // 0. 0, or E_FAIL when the playback link did not start.
    int HttpStartPlaybackChannels(int date, int time, std::uint16_t channelMask, int request);
    // What the live link reads from its stream.
    void SetHttpChannelInfo(std::uint16_t covertMask, int cameraCount);
    void SetHttpVideoStandard(const char* text, int value);
    std::string GetVideoStandard() const;
    std::uint16_t GetCovertMask() const { return covertMask_.load(); }
    // The live link's reader ended by itself or its watchdog fired: the
    // connection goes, on the UI thread.
    void PostHttpDisconnect();
    void SetCameraName(int camera, int on, const std::string& name, int info);
    void SetCameraStatus(int camera, int skip, int video, int flags);
    void LoadPtzTours();

    int GetPtzInfo(int channel) const;
    int GetChannelCodecParam(int channel) const;
    int GetCodecParam() const;
    int HasChannel(int channel, int kind);

private:
    friend struct VXNetServerTestAccess;   // tests set the recorder's description
    int startChannelThread(int channel);
    // One thread per channel at a time, joined once it has ended: at the
    // channel's next start, after its stop, at the latest when the
    // connection goes (waiting at most waitMs for each to end).
    void joinChannelThread(int channel);
    void joinChannelThreads(std::uint32_t waitMs);
    // JoinEndedWorkers from inside the disconnect itself.
    bool joinWorkersAfterDisconnect(std::uint32_t waitMs);
    std::mutex channelThreadLock_;
    std::thread channelThreads_[kServerChannels];
    int openPlaybackLinks(int startDate, int startTime, int endTime, const std::string& channelText, int audioKind);
    void closePlaybackAndControlLinks();
    std::atomic<int> streamStarted_[kPtzChannels] = {};
    std::atomic<int> streamAnnounced_[kServerChannels] = {};

    // ---- Receive and worker threads (vx_net_server_dispatch.cpp, vx_net_server_threads.cpp) ----
public:
    // One element of the request-batch queue: up to 99 records of 16 bytes
    // and the kind they were queued with. SendBatch queues, the batch sender
    // merges, sends and frees.
    struct RequestBatch {
        static constexpr int kMaxRecords = 99;
        dvr::BatchRecord records[kMaxRecords];
        int count = 0;
        int kind = 0;
    };
    // Appends one element under the batch lock (any thread). Counts outside
    // 0-99 are cut to that range.
    void QueueRequestBatch(std::unique_ptr<RequestBatch> batch);
    std::size_t GetQueuedBatchCount();

    // The connection's worker threads. Each returns 0 by itself once the
    // connected flag is clear; the connection joins them, at the latest when
    // it goes.
    int BatchSenderThread();
    int KeepAliveThread();
    int PtzTourThread(int channel);   // channels 0-15; others return at once
    int RateAdaptThread();
    int GetRunningWorkerCount() const { return workers_.running.load(); }
    // Nothing of the connection runs: not connected, no connect or
    // disconnect under way, no worker, channel thread or engine callback.
    bool IsIdle() const;
    // After the disconnect (or while one runs): waits (pumping, at most
    // waitMs) until it is done and the workers noticed it, and joins those
    // that ended, so that nothing of theirs runs on when the hosts they ask
    // go. True when none is left.
    bool JoinEndedWorkers(std::uint32_t waitMs);

    // Device class, model code and 8-bit audio flag of a system-information
    // reply's model id ([12]), [73] and the audio mode [99].
    struct ModelInfo {
        int deviceClass = 0;
        int modelCode = 0;
        int audio8Bit = 0;
        int subModel = -1;      // -1 for ids below 16
        bool supported = true;  // false: 5, 10, 11, 15
    };
    static ModelInfo TranslateModelId(std::uint8_t id, std::uint8_t id73, std::uint8_t audioMode);
    // Keep-alive period in ms for a network-test value.
    static int KeepAlivePeriod(int networkTestValue);
    // A channel's second-stream rate after one adaptation pass: frames
    // counted in the pass, the rate so far, the CPU load, the tile's live rate.
    static int AdaptSecondRate(int frames, int rate, int cpuLoad, int tileRate);

    // Recorder description as the dispatcher kept it.
    int GetIpInputCount() const { return ipInputs_.load(); }
    int GetAudio8Bit() const { return audio8Bit_.load(); }
    int GetByteOrderFlag() const { return byteOrderFlag_.load(); }
    int GetFrameNumbersFlag() const { return frameNumbersFlag_.load(); }
    int GetStreamProfileFlag() const { return streamProfileFlag_.load(); }
    int GetSubModel() const { return subModel_.load(); }
    int GetFrameBudget() const { return frameBudget_.load(); }
    std::atomic<int>& FrameBudgetCounter() { return frameBudgetCounter_; }
    // Kind 0-3 of channel 0-19 (0 outside).
    int GetChannelKind(int channel) const;
    // Map A (position -> camera input) or B (camera input -> position), 0-15;
    // -1 outside.
    int GetChannelMap(int which, int index) const;
    // Choice list 1-5 (empty outside).
    std::vector<std::string> GetChoiceList(int list) const;
    // Camera name 0-19 kept for device class 2 ("" outside).
    std::string GetCameraName(int camera) const;
    // The first 104 bytes of the last system-information reply.
    void GetSystemInfoBytes(std::uint8_t out[104]) const;
    void GetRecorderClock(int* date, int* time) const;

    // Live data (command 41) of a connected connection, on the engine thread.
    void OnLiveData(const std::uint8_t* packet, int length);
    // Engine thread, every pass: the dispatcher's pauses that ran out (the
    // clock request after a login, the answer to a PTZ protocol, a camera
    // waiting for its old channel thread). The ms until the next, or -1.
    int RunDueWork();
    // The remote-setup transfers: the configuration download (command 71
    // with 0, the flag of code 81 set) and the system-log download (the flag
    // of 1111 only, command 15 for "zemalog").
    int StartConfigDownload();
    int StartLogDownload();
    // Offers the recorder an upload of its configuration (command 15 with
    // the size); the recorder then asks for it chunk by chunk.
    int StartUpload(std::uint32_t size);
    // One received chunk of a file transfer (code 81, 1111-1115).
    void OnFileChunk(const std::uint8_t* data, int length, std::uint32_t offset, std::uint32_t fileCode);
    // The recorder announced a requested file: false (the transfer ends as
    // failed) for a size of 0 or above kMaxTransferSize.
    bool BeginFileReceive(std::uint32_t fileCode, std::uint32_t size);
    // Ample for configuration and log files.
    static constexpr std::uint32_t kMaxTransferSize = 16u << 20;
    // Ends a running download without a word (the caller reports it): the
    // flags clear, the buffer goes.
    void EndTransfer();
    // Tick count of the last reply of a transfer (disk status, choice
    // lists, file replies, apply result); 0 before the first.
    std::uint32_t LastTransferReply() const { return transferHeard_.load(); }
    // Where the download's additions lie in the kept system information.
    static constexpr int kProductDateAt = 16, kProductDateLength = 16, kMacAt = 35, kCpuTypeAt = 46,
                         kAudioInputsAt = 98, kServerCameraTypes = 16;

private:
    void onLoginReply(const dvr::PacketReader& r, std::size_t len);
    void onSystemInfo(const std::uint8_t* packet, std::size_t len);
    void buildCameraItems();
    void onChannelStatus(const dvr::PacketReader& r, std::size_t len);
    void onCameraNames(const dvr::PacketReader& r, std::size_t len);
    void onChoiceList(const dvr::PacketReader& r, std::size_t len);
    void onFileStep(const std::uint8_t* packet, std::size_t len);
    void failTransferLocked();   // under transferLock_
    // A log file that came (bytes), or that the recorder does not have (null).
    void finishLogFile(std::uint32_t fileCode, const std::string* bytes);
    void finishConfigDownload(const std::string& bytes);
    // SYSINFO, CAMARAGRID and CAMERA_IMG of the downloaded file; false when a write failed.
    bool writeDownloadAdditions(const std::string& file);
    void noteTransferReply();
    std::atomic<std::uint32_t> transferHeard_{0};
    std::mutex transferLock_;                // the file being received
    std::vector<std::uint8_t> transfer_;
    std::uint32_t transferCode_ = 0;
    std::uint32_t transferSize_ = 0;
    void routeSearchReply(std::uint8_t* packet, std::size_t len);
    void routeSearchData(const std::uint8_t* packet, std::size_t len);
    void waitCameraPresent(int channel);
    // Work the dispatcher put off instead of sleeping on the engine thread
    // that every recorder shares: a tick count when it is due, 0 for none.
    void clearDueWork();
    static bool isDue(std::uint32_t due, std::uint32_t now) { return std::int32_t(now - due) >= 0; }
    std::atomic<std::uint32_t> clockDue_{0};
    std::array<std::atomic<std::uint32_t>, 256> ptzAnswerDue_{};
    std::array<std::atomic<std::uint32_t>, 20> presentDue_{};
    void rateAdaptPass();
    // Starts a counted, detached worker of a kind (0-7, or 8 + channel for a
    // PTZ tour). One of each kind runs at a time: a kind still running is
    // waited for briefly, then left to serve. False when none was started.
    enum : int { kBatchWorker, kKeepAliveWorker, kRateWorker, kAudioInWorker, kTalkWorker, kTourWorker = 8 };
    bool startWorker(int kind, std::function<void()> body);

    std::deque<std::unique_ptr<RequestBatch>> batchQueue_;   // under batchLock_
    std::atomic<int> frameNumbersFlag_{0};
    std::atomic<int> streamProfileFlag_{0};
    std::atomic<int> subModel_{-1};
    std::atomic<int> frameBudget_{0};
    std::atomic<int> frameBudgetCounter_{0};

    // ---- Live data (vx_net_server_live.cpp, vx_net_server_channel.cpp) ----------------
    // Reassembled frames wait per channel under videoLock_ for the channel
    // thread, which decodes and draws them into the tile showing the camera.
public:
    // Frames, and their payload bytes, waiting in the queue of channel 0-19
    // (0 outside).
    std::size_t GetQueuedFrameBytes(int channel);
    std::size_t GetQueuedFrameCount(int channel);

private:
    class LiveSink;
public:
    // The bound of one channel's live queue: what a recorder sends faster
    // than it is shown waits only up to here.
    static constexpr std::size_t kLiveQueueFrames = 120;
    static constexpr std::size_t kLiveQueueBytes = 8u << 20;
    // A full queue is logged once until the channel has been calm this long.
    static constexpr std::uint32_t kLiveQueueCalmMs = 2000;
private:
    std::unique_ptr<QueuedFrame> takeQueuedFrame(int channel);
    // Frees every waiting frame of the channel, 1 ms between frames.
    void clearChannelQueue(int channel);
    std::deque<std::unique_ptr<QueuedFrame>> videoQueues_[kServerChannels];   // under videoLock_
    std::size_t videoQueueBytes_[kServerChannels] = {};                       // under videoLock_
    // A channel whose queue reached its bound drops frames up to the next
    // key frame (under videoLock_).
    bool videoDropping_[kServerChannels] = {};
    // An overload episode (one log line) lasts from a bound reached until
    // the channel thread empties the queue kLiveQueueCalmMs or more after
    // the bound was last reached (under videoLock_).
    bool videoOverloaded_[kServerChannels] = {};
    std::uint32_t videoBoundTick_[kServerChannels] = {};
    void queueLiveFrame(std::unique_ptr<QueuedFrame> frame);
    live::LiveDataReceiver liveData_;                                          // engine thread

    // ---- HTTP-link frames (vx_net_server_http.cpp) ------------------------------------
    // Called by the HTTP links on their reader threads; the frame is shown
    // (or backed up) before the call returns. 1 when it was taken, 0 when it
    // was refused (not connected, no tile or a stopped one, no playback
    // link, a channel outside 0-19, or more than kHttpFrameMax bytes).
public:
    static constexpr int kHttpFrameMax = 524288;
    // A key frame may carry the link's parameter sets in front of it.
    static constexpr int kHttpFrameRoom = 32;
    int PushHttpLiveFrame(int channel, const std::uint8_t* payload, int length, int notKey);
    int PushHttpPlaybackFrame(int channel, const std::uint8_t* payload, int length, int notKey);
    // "%08d" of the last playback frame shown from the HTTP link ("" none).
    std::string GetHttpPlaybackDate() const;

private:
    struct HttpFrame {
        int peerIndex = 0;
        int channel = 0;
        const std::uint8_t* payload = nullptr;   // the link's buffer, valid during the call
        int length = 0;
        std::uint8_t key = 0;                    // 1 key frame, 0 other
        int date = 0;                            // YYYYMMDD
        int time = 0;                            // HHMMSS
    };
    // The frame as the link gives it; false when it cannot be taken.
    static bool takeHttpFrame(int peer, int channel, const std::uint8_t* payload, int length, int notKey,
                              HttpFrame* out);
    static std::unique_ptr<LiveFrame> makeHttpLiveFrame(const HttpFrame& frame);
    // Into the tile that shows the channel, as Push found it.
    void ShowHttpLiveFrame(int channel, LiveFrameSink& live, int tile, const CameoDrawInfo& cameo,
                           const HttpFrame& frame);
    void ShowHttpPlaybackFrame(int channel, const HttpFrame& frame);
    std::string httpPlaybackDate_;   // under textLock_

    // Running worker threads. Declared last: its destructor waits for them,
    // so every field above is still there while they end.
    struct WorkerCount {
        std::atomic<int> running{0};
        std::atomic<std::uint32_t> kinds{0};   // bit per running kind
        // The threads, joined once they ended (or here at the latest), so
        // that nothing of theirs outlives the connection.
        std::mutex lock;
        std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
        // Joins the threads that ended; the caller holds the lock.
        void joinEnded();
        ~WorkerCount();
    };
    WorkerCount workers_;
};
