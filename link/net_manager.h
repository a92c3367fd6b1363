#pragma once
// The live client's one connection manager: starts the socket engine, owns
// the live engine and the live-audio receiver, and keeps the register of
// connected recorders: the map from peer index to connection that the
// engine's callbacks, the wall and the audio path look connections up in,
// and the list of connections in the order they connected.
//
// The connections belong to their recorder items; the manager never creates
// or deletes one. One lock guards the map, the list and the pseudo slots; it
// is never held while calling into a connection.
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <vector>

class VXNetServer;
class VXLiveControl;
class CLiveAudio;
class LiveDrawHost;
class LiveEngineHost;
class LiveFrameSink;
class LiveAudioSink;

constexpr int kPseudoSlots = 100;

class NetManager {
public:
    NetManager();
    ~NetManager();
    NetManager(const NetManager&) = delete;
    NetManager& operator=(const NetManager&) = delete;

    // The program-wide manager (null before construction, after destruction).
    static NetManager* Instance();

    // Starts the engine (100 connected peers, 0 accepted) and creates the
    // live engine and the live-audio receiver (by the makers installed in
    // link/live_sinks.h), also when the engine fails ("Failure to init
    // middleware"). 0, or -1 when the engine did not start.
    int Init();
    // Before Init: the hosts the live engine is made with (null: its own
    // defaults). The engine's threads start in its Init and read them.
    void SetLiveHosts(LiveEngineHost* engineHost, LiveDrawHost* drawHost);

    // Connects and logs in one recorder. 0 or E_FAIL (nothing registered).
    int Connect(VXNetServer* server);
    void Disconnect(VXNetServer* server);
    void DisconnectAll();
    // The connection registered under the peer index, or null.
    VXNetServer* FindServer(int peerIndex);
    // The connections in the order they connected (a copy).
    std::vector<VXNetServer*> GetServerList() const;
    // Drops every entry of a connection that goes away; no callback finds it
    // afterwards.
    void Forget(VXNetServer* server);

    VXLiveControl* GetLiveControl() const { return liveControl_; }
    CLiveAudio* GetLiveAudio() const { return liveAudio_; }
    // The same two as the link calls them (null when the program has none).
    LiveFrameSink* GetFrameSink() const { return frameSink_; }
    LiveAudioSink* GetAudioSink() const { return audioSink_; }

    // Web-CGI recorders: the first free slot k (pseudo peer index 100 + k),
    // or -1 when all 100 are taken; giving the pseudo peer index back.
    int TakePseudoSlot();
    void ReleasePseudoSlot(int peerIndex);

    // Engine callbacks (engine thread): -1 when no connection is registered
    // under the peer index, else 1.
    static int OnEngineControl(int peerIndex, const std::uint8_t* record, int length);
    static int OnEnginePacket(int peerIndex, std::uint8_t* packet, int length);
    static int OnEngineEvent(int peerIndex, int a, int b, int c);
    // Each engine pass: the connections' work that came due; the ms until
    // the next (-1: none).
    static int OnEnginePass();

private:
    // The registered connection, counted as in use until release.
    VXNetServer* acquire(int peerIndex);
    static void release(VXNetServer* server);

    mutable std::mutex lock_;
    int pseudoSlots_[kPseudoSlots];
    std::map<int, VXNetServer*> serverMap_;
    std::list<VXNetServer*> serverList_;
    VXLiveControl* liveControl_ = nullptr;
    LiveEngineHost* liveEngineHost_ = nullptr;
    LiveDrawHost* liveDrawHost_ = nullptr;
    CLiveAudio* liveAudio_ = nullptr;
    LiveFrameSink* frameSink_ = nullptr;
    LiveAudioSink* audioSink_ = nullptr;
};
