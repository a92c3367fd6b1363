#pragma once
// The player's connection manager: the owner of the display engine and the
// audio receiver. The player opens no recorder connection, so every lookup
// of one finds none; the keep-alive timer runs and has nobody to reach.
// Everything here runs on the user-interface thread.
#include <list>
#include <map>
#include <memory>

#include <QTimer>

#include "player/live_audio.h"
#include "player/vx_live_control.h"

namespace player {

class VXNetServer;   // a recorder connection; the player never makes one

// The player's debug log: takes everything and keeps nothing.
void DebugLog(const char* source, int line, const char* format, ...);

class NetManager {
public:
    static constexpr int kKeepAliveMs = 2000;
    static constexpr int kMaxPeers = 256;

    NetManager();
    ~NetManager();
    NetManager(const NetManager&) = delete;
    NetManager& operator=(const NetManager&) = delete;

    static NetManager* Instance() { return s_instance; }

    // Creates and initialises the engine (bound as given) and the audio
    // receiver, then starts the keep-alive timer.
    void Init(const VXLiveControl::Binding& engine);

    VXNetServer* FindServer(int peerIndex);
    VXNetServer* GetSessionAt(int n);
    void DisconnectAll();

    VXLiveControl* GetLiveControl() const { return m_liveControl.get(); }
    CLiveAudio* GetLiveAudio() const { return m_liveAudio.get(); }
    // Keep-alive passes so far (each finds the list empty).
    int KeepAlivePasses() const { return m_keepAlivePasses; }

private:
    void keepAlive();

    static NetManager* s_instance;
    std::map<int, VXNetServer*> m_servers;
    std::list<VXNetServer*> m_sessions;
    std::unique_ptr<VXLiveControl> m_liveControl;
    std::unique_ptr<CLiveAudio> m_liveAudio;
    QTimer m_keepAlive;
    int m_keepAlivePasses = 0;
};

} // namespace player
