#include "link/net_server_host.h"

#include <atomic>

#include "platform/msgbox.h"
#include "platform/paths.h"

namespace {
NetServerHost g_defaultHost;
std::atomic<NetServerHost*> g_host{&g_defaultHost};
} // namespace

std::string NetServerHost::InstallDir() { return vx::paths::programDir() + "/"; }

int NetServerHost::AskLogin(vx::dialogs::Request& req) {
    int result = vx::IDCANCEL;
    if (!vx::dialogs::ask(req, &result))
        return vx::IDCANCEL;
    return result;
}

void NetServerHost::ReleaseTiles(VXNetServer&, int tiles[kDroppedTileCount]) {
    for (int i = 0; i < kDroppedTileCount; ++i)
        tiles[i] = -1;
}

void SetNetServerHost(NetServerHost* host) { g_host = host ? host : &g_defaultHost; }

NetServerHost& GetNetServerHost() { return *g_host.load(); }
