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
#include <string>

#include "platform/dialogs.h"

class VXNetServer;

constexpr int kDroppedTileCount = 20;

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
};

// Null restores the default host. The host must outlive every connection.
void SetNetServerHost(NetServerHost* host);
NetServerHost& GetNetServerHost();
