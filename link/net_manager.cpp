/*
 * Connects the engine's static callbacks to the connection registered under a peer index, and
 * drives connect, login and disconnect around that register. Init must come before the first
 * Connect, since it starts the engine and makes the sinks. Connect enters a connection in the map
 * and the list; from then on the engine thread finds it by peer index, counts it as in use, calls
 * it without the lock and releases it. Removed connections leave null entries in the map, so a
 * found key alone doesn't prove a live connection.
 */
#include "link/net_manager.h"

#include <vector>

#include <algorithm>

#include "link/live_sinks.h"
#include "link/net_engine.h"
#include "link/vx_net_server.h"
#include "platform/clock.h"
#include "platform/msgbox.h"

namespace {
std::atomic<NetManager*> g_manager{nullptr};
}

NetManager::NetManager() {
    // -1 marks a free slot, 1 a taken one.
    std::fill(std::begin(pseudoSlots_), std::end(pseudoSlots_), -1);
    g_manager = this;
}

NetManager::~NetManager() {
    // The sink is the only pointer deleted; liveControl_ came from the same maker call and is just
    // cleared.
    delete frameSink_;
    frameSink_ = nullptr;
    liveControl_ = nullptr;
    delete audioSink_;
    audioSink_ = nullptr;
    liveAudio_ = nullptr;
    NetManager* self = this;
    // Clears the global only while it still points here, so a manager constructed later stays
    // registered.
    g_manager.compare_exchange_strong(self, nullptr);
}

NetManager* NetManager::Instance() { return g_manager.load(); }

namespace {
// Init reads each maker once, so one installed later has no effect; without one the matching
// pointers stay null.
std::atomic<LiveVideoMaker> g_videoMaker{nullptr};
std::atomic<LiveAudioMaker> g_audioMaker{nullptr};
} // namespace

void SetLiveVideoMaker(LiveVideoMaker maker) { g_videoMaker = maker; }
void SetLiveAudioMaker(LiveAudioMaker maker) { g_audioMaker = maker; }
LiveVideoMaker GetLiveVideoMaker() { return g_videoMaker.load(); }
LiveAudioMaker GetLiveAudioMaker() { return g_audioMaker.load(); }

int NetManager::Init() {
    // Sockets need no start-up here.
    NetEngineConfig config;
    NetEngineInitConfig(&config);
    config.maxConnected = 100;
    config.maxAccepted = 0;
    config.control = OnEngineControl;
    config.packet = OnEnginePacket;
    config.event = OnEngineEvent;
    // Set before the engine thread starts, so its first pass already runs the hook.
    NetEngineSetPassHook(OnEnginePass);
    const bool started = NetEngineInit(&config) == 1;
    if (!started)
        vx::MessageBox(nullptr, "Failure to init middleware", "Error", vx::MB_OK);
    if (LiveVideoMaker make = GetLiveVideoMaker()) {
        const LiveVideoParts video = make(liveEngineHost_, liveDrawHost_);
        liveControl_ = video.engine;
        frameSink_ = video.sink;
    }
    if (LiveAudioMaker make = GetLiveAudioMaker()) {
        const LiveAudioParts audio = make();
        liveAudio_ = audio.receiver;
        audioSink_ = audio.sink;
    }
    return started ? 0 : -1;
}

void NetManager::SetLiveHosts(LiveEngineHost* engineHost, LiveDrawHost* drawHost) {
    liveEngineHost_ = engineHost;
    liveDrawHost_ = drawHost;
}

int NetManager::Connect(VXNetServer* server) {
    if (!server)
        return E_FAIL;
    // The start made no decoder: the first connect does.
    if (frameSink_)
        frameSink_->LoadDecoderModules();
    // Registered before a disconnect of the connection can run, so that a
    // disconnect never leaves an entry behind.
    const int r = server->ConnectDvr([this](VXNetServer& s) {
        const int peer = s.GetPeerIndex();
        std::lock_guard<std::mutex> lk(lock_);
        // An earlier registration of the same connection is stale now.
        for (auto& entry : serverMap_)
            if (entry.second == &s)
                entry.second = nullptr;
        serverMap_[peer] = &s;
        // Removing first keeps a reconnecting connection from being listed twice and moves it to
        // the end.
        serverList_.remove(&s);
        serverList_.push_back(&s);
    });
    if (r < 0)
        return E_FAIL;
    // The connection is registered before its login leaves, so the reply
    // finds it however soon it comes: no pause is needed here.
    if (server->SendLogin() != 0 && server->IsConnected()) {
        // The login never left: nothing would ever answer it. (A connection
        // that ended meanwhile keeps its login result for the poller.)
        Disconnect(server);
        return E_FAIL;
    }
    return 0;
}

void NetManager::Disconnect(VXNetServer* server) {
    if (!server)
        return;
    {
        std::lock_guard<std::mutex> lk(lock_);
        serverList_.remove(server);
        if (server->IsConnected()) {
            auto it = serverMap_.find(server->GetPeerIndex());
            // The index may meanwhile belong to another connection, whose entry must survive.
            if (it != serverMap_.end() && it->second == server)
                it->second = nullptr;
        }
    }
    // Runs with lock_ released, so engine callbacks can still look connections up meanwhile.
    server->Disconnect();
}

void NetManager::DisconnectAll() {
    // Takes the front afresh each round because the lock is dropped in between; Disconnect removes
    // that entry, which is what ends the loop.
    for (;;) {
        VXNetServer* first = nullptr;
        {
            std::lock_guard<std::mutex> lk(lock_);
            if (serverList_.empty())
                return;
            first = serverList_.front();
        }
        Disconnect(first);
    }
}

VXNetServer* NetManager::FindServer(int peerIndex) {
    std::lock_guard<std::mutex> lk(lock_);
    // The result is not counted as in use, unlike the one from acquire.
    auto it = serverMap_.find(peerIndex);
    return it == serverMap_.end() ? nullptr : it->second;
}

std::vector<VXNetServer*> NetManager::GetServerList() const {
    std::lock_guard<std::mutex> lk(lock_);
    return {serverList_.begin(), serverList_.end()};
}

void NetManager::Forget(VXNetServer* server) {
    std::lock_guard<std::mutex> lk(lock_);
    serverList_.remove(server);
    // Searches by pointer, not by peer index, so it also works for a connection that is no longer
    // connected.
    for (auto& entry : serverMap_)
        if (entry.second == server)
            entry.second = nullptr;
}

int NetManager::TakePseudoSlot() {
    std::lock_guard<std::mutex> lk(lock_);
    for (int k = 0; k < kPseudoSlots; ++k)
        if (pseudoSlots_[k] == -1) {
            pseudoSlots_[k] = 1;
            return k;
        }
    return -1;
}

void NetManager::ReleasePseudoSlot(int peerIndex) {
    // Takes the peer index, not the slot: slot 3 comes back as 103, giving k = 3. Engine peers 0
    // to 99 give a negative k and are ignored.
    const int k = peerIndex - kPseudoPeerBase;
    if (k < 0 || k >= kPseudoSlots)
        return;
    std::lock_guard<std::mutex> lk(lock_);
    pseudoSlots_[k] = -1;
}

VXNetServer* NetManager::acquire(int peerIndex) {
    std::lock_guard<std::mutex> lk(lock_);
    auto it = serverMap_.find(peerIndex);
    if (it == serverMap_.end() || !it->second)
        return nullptr;
    // Counted under the same lock as the lookup, so Forget cannot drop the entry between the two.
    ++it->second->callbackUsers_;
    return it->second;
}

// Must be a callback's last use of the connection.
void NetManager::release(VXNetServer* server) { --server->callbackUsers_; }

int NetManager::OnEngineControl(int peerIndex, const std::uint8_t* record, int length) {
    NetManager* m = Instance();
    VXNetServer* server = m ? m->acquire(peerIndex) : nullptr;
    if (!server)
        return -1;
    server->OnControlMessage(record, length);
    release(server);
    return 1;
}

int NetManager::OnEnginePacket(int peerIndex, std::uint8_t* packet, int length) {
    NetManager* m = Instance();
    VXNetServer* server = m ? m->acquire(peerIndex) : nullptr;
    if (!server)
        return -1;
    server->DispatchPacket(packet, length);
    release(server);
    return 1;
}

int NetManager::OnEnginePass() {
    NetManager* m = Instance();
    if (!m)
        return -1;
    // The connections are gathered and counted under the lock but run after it is released, so
    // RunDueWork may itself call manager methods that lock.
    std::vector<VXNetServer*> servers;
    {
        std::lock_guard<std::mutex> lk(m->lock_);
        for (const auto& [peer, server] : m->serverMap_)
            if (server) {
                ++server->callbackUsers_;
                servers.push_back(server);
            }
    }
    int next = -1;
    for (VXNetServer* server : servers) {
        const int due = server->RunDueWork();
        // Keeps the shortest wait, with negative meaning no wish: results -1, 40, 15 leave next at
        // -1, 40, then 15. A 0 counts as due at once.
        if (due >= 0 && (next < 0 || due < next))
            next = due;
        release(server);
    }
    return next;
}

int NetManager::OnEngineEvent(int peerIndex, int, int, int) {
    NetManager* m = Instance();
    return m && m->FindServer(peerIndex) ? 1 : -1;
}
