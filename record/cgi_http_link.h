#pragma once
// The HTTP link to a recorder of the web-CGI family: one long POST whose
// body is a stream of framed packets, read by the link's reader thread, and
// short command POSTs, each on a thread of its own with its own body and
// transfer. Installed over the link base with CCgiHttpLink::Install().
//
// Timings: a wait for stream bytes that brings none within the receive
// time-out (10 s) is an empty poll; three in a row reconnect, at most once
// a second. The live link's watchdog disconnects the recorder when no byte
// came for 60 s, and 1 s after its reader ended by itself. Close stops the
// transfer and joins the reader: nothing is ended forcibly.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/g726_24.h"
#include "link/cgi_link.h"
#include "platform/http.h"
#include "record/cgi_stream.h"

class CCgiHttpLink : public CCgiLink {
public:
    static constexpr std::uint32_t kReceiveTimeoutMs = 10000;
    static constexpr std::uint32_t kWatchdogMs = 60000;
    static constexpr std::uint32_t kReconnectGapMs = 1000;
    static constexpr int kReadBytes = 10000;
    static constexpr int kKeyChannels = 20;

    explicit CCgiHttpLink(VXNetServer* owner);
    ~CCgiHttpLink() override;

    static void Install();   // the factory of every connection's links

    int Open(const char* address, const char* port, const char* id, const char* password, int cid = 0) override;
    void Close(int flag) override;
    int IsOpen() override;

    void SendChannelRequest(std::uint16_t channelMask) override;
    int SendRecordDayRequest(int request) override;
    void SendPtzGo(int channel, int preset) override;
    void SendPtzSet(int channel, int preset) override;
    void SendPtzMove(int channel, int moveCode, int speed) override;
    void SendPtzPreset(int tourStart, int tourEnd, int tourInterval, int channel) override;
    void SendPtzStop(int channel) override;
    void ClearDayMap() override;
    void PublishDayMap(int day) override;

    // The reader thread's parse of one read (public for the suites).
    void ParseStream(const std::uint8_t* data, int count);
    int Connected() const { return connected_.load(); }
    int ResolutionCode() const { return resolution_.load(); }
    int ConnectCount() const { return connects_.load(); }
    const cgi::DayMap& DayMapData() const { return dayMap_; }

private:
    struct Command;

    void readerThread();
    bool readerLoop();   // true: the watchdog fired
    bool connect();
    // Waits ms (scaled), ending early on Close; false when stopped.
    bool pause(std::uint32_t ms);
    std::uint32_t scaled(std::uint32_t ms) const;

    void onVideoPacket(int type, const std::uint8_t* p, int length);
    void onAudioPacket(const std::uint8_t* p, int length);
    void onChannelInfo(const std::uint8_t* p, int length);
    void deliverFrame(int channel, const std::uint8_t* data, int length, int kind);
    void writeBackupAudio(int channel, const std::uint8_t* bytes);

    // Starts a command request with its own copy of the body.
    void post(const std::string& body, bool waited);
    void runCommand(Command& c);
    void reapCommands(bool all);
    void wipeSecrets();

    std::string server_;
    std::uint16_t port_ = 0;
    std::string id_, password_;
    std::mutex paramLock_;   // the four above, read by command threads

    vx::http::Stream stream_;
    std::thread reader_;
    std::atomic<int> stop_{0};
    std::atomic<int> connected_{0};
    std::atomic<int> connects_{0};
    std::mutex waitMu_;
    std::condition_variable waitCv_;

    cgi::CgiPacketAssembler assembler_;
    std::vector<std::uint8_t> frame_;   // kMaxPayload + room for the parameter sets
    int keySeen_[kKeyChannels] = {};
    std::atomic<int> resolution_{255};
    int width_ = 0, height_ = 0;
    G726Codec24 decoder_;
    std::int16_t samples_[cgi::kAudioCapacity] = {};
    std::uint8_t audioBytes_[cgi::kAudioBytes] = {};

    cgi::DayMap dayMap_;

    std::mutex commandLock_;
    std::list<std::unique_ptr<Command>> commands_;
};
