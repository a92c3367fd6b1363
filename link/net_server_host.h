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
    virtual std::string InstallDir();
    // Name of the recorder item holding the connection; "" when none.
    virtual std::string ItemName(VXNetServer& server) { (void)server; return {}; }
    virtual void Log(const NetLogRecord& record) { (void)record; }
    // The main window shows recordings (its playback window is in use).
    virtual bool PlaybackMode() { return false; }
    virtual void StepProgress(const char* text) { (void)text; }
    virtual void RedrawAll() {}

    // UI thread.
    // The recorder login prompt: req.caption "Login - <address>", values
    // {ID, password} in and out. Returns vx::IDOK or vx::IDCANCEL.
    virtual int AskLogin(vx::dialogs::Request& req);
    virtual void UpdateIcon(VXNetServer& server) { (void)server; }
    // Closes the tiles that play back the recorder's cameras, then notes in
    // tiles[camera] the tile that shows each camera live (or -1) and closes it.
    virtual void ReleaseTiles(VXNetServer& server, int tiles[kDroppedTileCount]);
    virtual void RemoveCameraItems(VXNetServer& server) { (void)server; }
    // Queues a reconnect of the recorder with the tiles it showed.
    virtual void QueueConnect(VXNetServer& server, const int tiles[kDroppedTileCount], bool restorePlayback) {
        (void)server, (void)tiles, (void)restorePlayback;
    }

    // ---- receive dispatcher and the connection's threads ----------------
    // Any thread (the engine thread, the connection's workers): tree items
    // are plain data under the tree lock and carry their rows to the UI
    // thread themselves; tile records and main-window values are read as
    // single words.
    // Camera items of the recorder item: how many it has, whether camera
    // (its child) exists, adding one named name for camera index camera.
    virtual int CameraItemCount(VXNetServer& server) { (void)server; return 0; }
    virtual bool HasCameraItem(VXNetServer& server, int camera) { (void)server, (void)camera; return false; }
    virtual void AddCameraItem(VXNetServer& server, int camera, const std::string& name) {
        (void)server, (void)camera, (void)name;
    }
    virtual void SetCameraName(VXNetServer& server, int camera, const std::string& name) {
        (void)server, (void)camera, (void)name;
    }
    // The PTZ protocol name the recorder reported for the camera.
    virtual void SetCameraPtzInfo(VXNetServer& server, int camera, const std::string& protocol) {
        (void)server, (void)camera, (void)protocol;
    }
    virtual void UpdateCamera(VXNetServer& server, int camera, const CameraUpdate& update) {
        (void)server, (void)camera, (void)update;
    }
    virtual bool CameraHasVideo(VXNetServer& server, int camera) { (void)server, (void)camera; return true; }
    // The recorder item's counts and marks.
    virtual void SetRecorderCameraCount(VXNetServer& server, int count) { (void)server, (void)count; }
    virtual void SetRelayCount(VXNetServer& server, int count) { (void)server, (void)count; }
    virtual void SetAudioCount(VXNetServer& server, int count) { (void)server, (void)count; }
    virtual void SetRelayState(VXNetServer& server, int relay, int state) { (void)server, (void)relay, (void)state; }
    virtual void SetCameraHidden(VXNetServer& server, int camera, int hidden) {
        (void)server, (void)camera, (void)hidden;
    }
    virtual bool IsCameraHidden(VXNetServer& server, int camera) { (void)server, (void)camera; return false; }
    // The main window's event action for one camera of a status reply.
    virtual void OnEventPopup(const std::string& recorderName, int camera, int motion, int sensor, int tile) {
        (void)recorderName, (void)camera, (void)motion, (void)sensor, (void)tile;
    }
    // Main-window values.
    virtual int NetworkTestValue() { return 5000; }
    virtual int CpuLoad() { return 0; }
    virtual bool RemoteSetupShown() { return false; }
    // The wait box expects steps (its step count is above 0).
    virtual bool WaitBoxCountsSteps() { return false; }
    // The wall: the tile that shows the camera live (-1 none), a tile's
    // live frame rate and whether it plays back.
    virtual int FindLiveCameo(VXNetServer& server, int camera) { (void)server, (void)camera; return -1; }
    virtual int TileLiveRate(int tile) { (void)tile; return 15; }
    virtual bool TilePlaybackMode(int tile) { (void)tile; return false; }
    // The remote-setup dialog: the recorder's 208-byte disk block, and a
    // chunk of the upload the recorder asks for.
    virtual void SetDiskBlock(VXNetServer& server, const std::uint8_t* block, std::size_t length) {
        (void)server, (void)block, (void)length;
    }
    virtual void SendUploadChunk(std::uint32_t offset, std::uint32_t length) { (void)offset, (void)length; }

    // UI thread.
    virtual void RepaintTree() {}
    virtual void SaveTreeConfig() {}
    virtual void RestartLiveStreams() {}
    virtual void FinishUpload() {}
    virtual void ScheduleSystemLog() {}
};

// Null restores the default host. The host must outlive every connection.
void SetNetServerHost(NetServerHost* host);
NetServerHost& GetNetServerHost();
