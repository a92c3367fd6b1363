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
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "link/net_server_host.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/winerror.h"

class VXItemDVR;
class VXLiveControl;
class CCgiLink;

constexpr std::size_t kDvrTextField = 260;
constexpr std::size_t kDvrConnectInfoSize = 784;
constexpr const char* kNullData = "NULLDATA";  // no ID or password stored

constexpr int kServerChannels = 20;
constexpr int kPtzChannels = 16;
constexpr int kPseudoPeerBase = 100;             // web-CGI recorders: 100 + slot
constexpr std::size_t kVideoBufferSize = 1572864;
constexpr std::size_t kAudioStagingSize = 17000;
constexpr std::size_t kAudioAccumulationSize = 4000;

// The recorder's connection record. As bytes (784): address 0-259, port
// 260-261 (little-endian), ID 262-521, password 522-781, model type 782, one
// pad byte. Texts are zero-terminated, at most 259 bytes.
struct DvrConnectInfo {
    char address[kDvrTextField] = {};
    std::uint16_t port = 0;
    char id[kDvrTextField] = {};
    char password[kDvrTextField] = {};
    std::uint8_t modelType = 0;   // 1: web-CGI family, 0: native protocol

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

    int Init(VXLiveControl* liveEngine, const DvrConnectInfo* info);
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
    VXLiveControl* GetLiveControl() const { return live_.load(); }
    std::string GetResolvedAddress() const;
    std::string GetUserId() const;
    int GetStatusCount() const { return statusCount_.load(); }
    int GetDeviceClass() const { return deviceClass_.load(); }
    int GetModelCode() const { return modelCode_.load(); }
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
    CCgiLink* GetControlLink() const { return controlLink_.get(); }
    CCgiLink* GetPlaybackLink() const { return playbackLink_.get(); }
    CCgiLink* GetDataLink() const { return dataLink_.get(); }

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
    void stopDataLinkAudio();
    // Window work on the UI thread: inline when already there, else posted.
    void onUi(std::function<void(VXNetServer&)> work);
    std::string ptzFolder() const;   // "" when the item's name is no plain name
    void readPtzConf();
    void writePtzConf();
    int sendPacket(std::vector<std::uint8_t>& packet);
    void setRecorderClock(int date, int time);
    bool anyChannelThreadRunning();

    // Link and identity.
    DvrConnectInfo info_;
    std::atomic<VXLiveControl*> live_{nullptr};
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
    std::unique_ptr<CCgiLink> controlLink_, playbackLink_, dataLink_;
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
};
