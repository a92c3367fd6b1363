/*
 * Keeps the process-wide host pointer, which a null install turns back to the static default, and
 * holds the default answers that need a body.
 */
#include "link/net_server_host.h"

#include <atomic>

#include "platform/msgbox.h"
#include "platform/paths.h"

namespace {
DetachedNetServerHost g_defaultHost;
std::atomic<NetServerHost*> g_host{&g_defaultHost};
} // namespace

std::string DetachedNetServerHost::InstallDir() { return vx::paths::programDir() + "/"; }

int DetachedNetServerHost::AskLogin(vx::dialogs::Request& req) {
    int result = vx::IDCANCEL;
    if (!vx::dialogs::ask(req, &result))
        return vx::IDCANCEL;
    return result;
}

void DetachedNetServerHost::ReleaseTiles(VXNetServer&, int, int tiles[kDroppedTileCount]) {
    // Writes all 20 entries, so the caller reads "no live tile" and not what the array held.
    for (int i = 0; i < kDroppedTileCount; ++i)
        tiles[i] = -1;
}

void SetNetServerHost(NetServerHost* host) { g_host = host ? host : &g_defaultHost; }

NetServerHost& GetNetServerHost() { return *g_host.load(); }
