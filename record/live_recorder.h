#pragma once
// The live recorder of the client: every frame of a recording tile, every
// audio block of a recorder that feeds one, and the frames of a direct
// backup go into the recording store on the PC. The live engine makes it
// through the factory the main window installs.
//
// Writers run on the threads that deliver the frames; each tile slot has its
// own lock and its own file writers, so tiles never share scratch state.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/record_services.h"

struct CameoInfo;

// What the recorder asks of the windows above it. The main window's answer
// is MainWindowRecorderHost() (in the shell); tests of one unit pass their own.
class LiveRecorderHost {
public:
    struct Connection {
        std::string name;     // the recorder's name in the site tree
        int deviceClass = 0;
        int modelCode = 0;
        int codecParam = 0;   // unit code of record files
        int cameraCount = 16;
        std::string address;                 // as entered in its connection record
        std::vector<std::string> cameraNames;
    };

    virtual ~LiveRecorderHost() = default;
    // The tile record, null when there is none.
    virtual CameoInfo* Tile(int tile) = 0;
    // The connection under the peer index; false when there is none.
    virtual bool FindConnection(int peer, Connection* out) = 0;
    // The camera's item under the recorder's item; false when there is none.
    virtual bool FindCamera(int peer, int camera, std::string* name) = 0;
    // The tile that shows the camera live, -1 when none does.
    virtual int FindLiveTile(int peer, int camera) = 0;
    virtual std::string BackupPath() = 0;
    // 0 go on, -1 the disk is full.
    virtual int FreeDiskSpace(std::uint64_t bytes) = 0;
    // "Disk is full !!" / "Check disk free space." with OK and a beep.
    virtual void ShowDiskFull() = 0;
    // HHMMSS of the present, for audio without a time.
    virtual int TimeOfDay() = 0;
    // The multimedia clock (timeGetTime: ms, wraps).
    virtual std::uint32_t Tick() = 0;
};

LiveRecorderHost& MainWindowRecorderHost();

class VXLiveRecorder final : public CLiveRecorder {
public:
    static constexpr std::uint64_t kRecordFileSpace = 20971520;   // asked for at a codec-0 start
    static constexpr int kMaxZeroSeconds = 3600;                   // a3 lead-in cap
    static constexpr int kAudioBlockMs = 500;

    explicit VXLiveRecorder(LiveRecorderHost* host);
    ~VXLiveRecorder() override;

    // Installs the factory: from now on the live engine makes this recorder,
    // answered by the main window (defined with the main window's host).
    static void Install();

    void Init() override;
    int WriteLiveVideo(const LiveFrame& frame, int tile) override;
    int WriteDirectVideo(const LiveFrame& frame, int peerIndex) override;
    int WriteLiveAudio(int peerIndex, int camera, const std::uint8_t* data, int length, int time) override;
    void FinishRecording(int tile) override;

    std::uint32_t StartTick(int tile) const;
    int AudioCounter(int tile) const;

    struct Slot;
    static constexpr int kDirectChannels = 16;

private:
    int startRecording(Slot& s, CameoInfo& c, const LiveFrame& f, int peer, const LiveRecorderHost::Connection& conn);
    int writeFrame(Slot& s, CameoInfo& c, const LiveFrame& f, int peer, const LiveRecorderHost::Connection& conn,
                   int interval, const std::string& cameraName);

    LiveRecorderHost& host_;
    std::unique_ptr<Slot> slots_[kRecordingSlots];
    // The direct writer's files of channels 0-15 (their state is the
    // backup dialog's).
    struct Direct;
    std::unique_ptr<Direct> direct_[kDirectChannels];
};
