#pragma once
// What a recorder connection needs of the client around it: its recorder
// item, the video wall, the playback window's mode, the reconnect queue, the
// wait box, the login prompt, the live engine's redraw and the program log.
// The client installs its host at start-up; the default host answers as a
// program without windows would (no item, no tiles, the prompt cancelled
// unless the dialog hook answers it).
//
// Operations marked "UI thread" are only called there: the connection hands
// them over itself when it runs on another thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/dialogs.h"

class VXNetServer;

constexpr int kDroppedTileCount = 20;

// Changes of one camera item; fields left empty stay as they are.
struct CameraUpdate {
    std::optional<int> on, video, motion, sensor, covert, audio;
    bool refreshIcon = false;
};

struct NetLogRecord {
    std::string address;    // the recorder's address as stored
    std::string itemName;   // the recorder item's name
    int peerIndex = 0;
    std::string text;
};

class NetServerHost {
public:
    virtual ~NetServerHost() = default;

    // Any thread.
    // The install folder, ending with a separator ("C:\VTX\" and the like).
    virtual std::string InstallDir() = 0;
    // Name of the recorder item holding the connection; "" when none.
    virtual std::string ItemName(VXNetServer& server) = 0;
    virtual void Log(const NetLogRecord& record) = 0;
    // The main window shows recordings (its playback window is in use).
    virtual bool PlaybackMode() = 0;
    virtual void StepProgress(const char* text) = 0;
    virtual void RedrawAll() = 0;

    // UI thread.
    // The recorder login prompt: req.caption "Login - <address>", values
    // {ID, password} in and out. Returns vx::IDOK or vx::IDCANCEL.
    virtual int AskLogin(vx::dialogs::Request& req) = 0;
    virtual void UpdateIcon(VXNetServer& server) = 0;
    // Closes the tiles that play back the cameras of the recorder connected
    // under peer, then notes in tiles[camera] the tile that shows each camera
    // live (or -1) and closes it. The closed tiles show the idle picture.
    virtual void ReleaseTiles(VXNetServer& server, int peer, int tiles[kDroppedTileCount]) = 0;
    virtual void RemoveCameraItems(VXNetServer& server) = 0;
    // Queues a reconnect of the recorder with the tiles it showed.
    virtual void QueueConnect(VXNetServer& server, const int tiles[kDroppedTileCount], bool restorePlayback) = 0;

    // ---- receive dispatcher and the connection's threads ----------------
    // Any thread (the engine thread, the connection's workers): tree items
    // are plain data under the tree lock and carry their rows to the UI
    // thread themselves; tile records and main-window values are read as
    // single words.
    // Camera items of the recorder item: how many it has, whether camera
    // (its child) exists, adding one named name for camera index camera.
    virtual int CameraItemCount(VXNetServer& server) = 0;
    virtual bool HasCameraItem(VXNetServer& server, int camera) = 0;
    virtual void AddCameraItem(VXNetServer& server, int camera, const std::string& name) = 0;
    virtual void SetCameraName(VXNetServer& server, int camera, const std::string& name) = 0;
    // The PTZ protocol name the recorder reported for the camera.
    virtual void SetCameraPtzInfo(VXNetServer& server, int camera, const std::string& protocol) = 0;
    virtual void UpdateCamera(VXNetServer& server, int camera, const CameraUpdate& update) = 0;
    virtual bool CameraHasVideo(VXNetServer& server, int camera) = 0;
    // The recorder item's counts and marks.
    virtual void SetRecorderCameraCount(VXNetServer& server, int count) = 0;
    virtual void SetRelayCount(VXNetServer& server, int count) = 0;
    virtual void SetAudioCount(VXNetServer& server, int count) = 0;
    virtual void SetRelayState(VXNetServer& server, int relay, int state) = 0;
    virtual void SetCameraHidden(VXNetServer& server, int camera, int hidden) = 0;
    virtual bool IsCameraHidden(VXNetServer& server, int camera) = 0;
    // The main window's event action for one camera of a status reply.
    virtual void OnEventPopup(const std::string& recorderName, int camera, int motion, int sensor, int tile) = 0;
    // Main-window values.
    virtual int NetworkTestValue() = 0;
    virtual int CpuLoad() = 0;
    virtual bool RemoteSetupShown() = 0;
    // The wait box expects steps (its step count is above 0).
    virtual bool WaitBoxCountsSteps() = 0;
    // The wall: the tile that shows the camera live (-1 none), a tile's
    // live frame rate and whether it plays back.
    virtual int FindLiveCameo(VXNetServer& server, int camera) = 0;
    virtual int TileLiveRate(int tile) = 0;
    virtual bool TilePlaybackMode(int tile) = 0;
    // The remote-setup dialog: the recorder's 208-byte disk block, and a
    // chunk of the upload the recorder asks for (length 0: the rest).
    virtual void SetDiskBlock(VXNetServer& server, const std::uint8_t* block, std::size_t length) = 0;
    virtual void SendUploadChunk(VXNetServer& server, std::uint32_t offset, std::uint32_t length) = 0;

    // UI thread.
    virtual void RepaintTree() = 0;
    virtual void SaveTreeConfig() = 0;
    virtual void RestartLiveStreams() = 0;
    // The recorder has the whole upload.
    virtual void FinishUpload(VXNetServer& server) = 0;
    virtual void ScheduleSystemLog() = 0;
    // Hands a downloaded configuration to the remote-setup dialog's library.
    virtual void LoadConfigFile(const std::string& path) = 0;
};

// The answers while no window is attached (before the main window installs
// its host, after it leaves, and in programs of one unit without windows).
class DetachedNetServerHost : public NetServerHost {
public:
    std::string InstallDir() override;
    std::string ItemName(VXNetServer& server) override { (void)server; return {}; }
    void Log(const NetLogRecord& record) override { (void)record; }
    bool PlaybackMode() override { return false; }
    void StepProgress(const char* text) override { (void)text; }
    void RedrawAll() override {}
    int AskLogin(vx::dialogs::Request& req) override;
    void UpdateIcon(VXNetServer& server) override { (void)server; }
    void ReleaseTiles(VXNetServer& server, int peer, int tiles[kDroppedTileCount]) override;
    void RemoveCameraItems(VXNetServer& server) override { (void)server; }
    void QueueConnect(VXNetServer& server, const int tiles[kDroppedTileCount], bool restorePlayback) override {
        (void)server, (void)tiles, (void)restorePlayback;
    }
    int CameraItemCount(VXNetServer& server) override { (void)server; return 0; }
    bool HasCameraItem(VXNetServer& server, int camera) override { (void)server, (void)camera; return false; }
    void AddCameraItem(VXNetServer& server, int camera, const std::string& name) override {
        (void)server, (void)camera, (void)name;
    }
    void SetCameraName(VXNetServer& server, int camera, const std::string& name) override {
        (void)server, (void)camera, (void)name;
    }
    void SetCameraPtzInfo(VXNetServer& server, int camera, const std::string& protocol) override {
        (void)server, (void)camera, (void)protocol;
    }
    void UpdateCamera(VXNetServer& server, int camera, const CameraUpdate& update) override {
        (void)server, (void)camera, (void)update;
    }
    bool CameraHasVideo(VXNetServer& server, int camera) override { (void)server, (void)camera; return true; }
    void SetRecorderCameraCount(VXNetServer& server, int count) override { (void)server, (void)count; }
    void SetRelayCount(VXNetServer& server, int count) override { (void)server, (void)count; }
    void SetAudioCount(VXNetServer& server, int count) override { (void)server, (void)count; }
    void SetRelayState(VXNetServer& server, int relay, int state) override { (void)server, (void)relay, (void)state; }
    void SetCameraHidden(VXNetServer& server, int camera, int hidden) override {
        (void)server, (void)camera, (void)hidden;
    }
    bool IsCameraHidden(VXNetServer& server, int camera) override { (void)server, (void)camera; return false; }
    void OnEventPopup(const std::string& recorderName, int camera, int motion, int sensor, int tile) override {
        (void)recorderName, (void)camera, (void)motion, (void)sensor, (void)tile;
    }
    int NetworkTestValue() override { return 5000; }
    int CpuLoad() override { return 0; }
    bool RemoteSetupShown() override { return false; }
    bool WaitBoxCountsSteps() override { return false; }
    int FindLiveCameo(VXNetServer& server, int camera) override { (void)server, (void)camera; return -1; }
    int TileLiveRate(int tile) override { (void)tile; return 15; }
    bool TilePlaybackMode(int tile) override { (void)tile; return false; }
    void SetDiskBlock(VXNetServer& server, const std::uint8_t* block, std::size_t length) override {
        (void)server, (void)block, (void)length;
    }
    void SendUploadChunk(VXNetServer& server, std::uint32_t offset, std::uint32_t length) override {
        (void)server, (void)offset, (void)length;
    }
    void RepaintTree() override {}
    void SaveTreeConfig() override {}
    void RestartLiveStreams() override {}
    void FinishUpload(VXNetServer& server) override { (void)server; }
    void ScheduleSystemLog() override {}
    void LoadConfigFile(const std::string& path) override { (void)path; }
};

// Null restores the default host. The host must outlive every connection.
void SetNetServerHost(NetServerHost* host);
NetServerHost& GetNetServerHost();
