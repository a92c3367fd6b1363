#include "player/net_manager.h"

#include <iterator>

namespace player {

NetManager* NetManager::s_instance = nullptr;

void DebugLog(const char* source, int line, const char* format, ...) {
    (void)source;
    (void)line;
    (void)format;
}

NetManager::NetManager() { s_instance = this; }

NetManager::~NetManager() {
    m_keepAlive.stop();
    m_liveControl.reset();
    m_liveAudio.reset();
    if (s_instance == this)
        s_instance = nullptr;
}

void NetManager::Init(const VXLiveControl::Binding& engine) {
    // Sockets need no start-up here, so the engine is always made. No
    // socket engine runs: nothing would ever arrive.
    m_liveControl = std::make_unique<VXLiveControl>();
    m_liveControl->Init(engine);
    m_liveAudio = std::make_unique<CLiveAudio>();
    m_liveAudio->Init();
    m_keepAlive.setInterval(kKeepAliveMs);
    QObject::connect(&m_keepAlive, &QTimer::timeout, [this] { keepAlive(); });
    m_keepAlive.start();
}

VXNetServer* NetManager::FindServer(int peerIndex) {
    auto it = m_servers.find(peerIndex);
    return it == m_servers.end() ? nullptr : it->second;
}

VXNetServer* NetManager::GetSessionAt(int n) {
    if (n < 0 || n >= static_cast<int>(m_sessions.size()))
        return nullptr;
    return *std::next(m_sessions.begin(), n);
}

void NetManager::DisconnectAll() {
    // No connection is ever listed.
}

void NetManager::keepAlive() {
    ++m_keepAlivePasses;
    // The 12-byte keep-alive goes to every listed connection: there is none.
}

} // namespace player
