/*
 * Keeps the process-wide host pointer, which is never null because a null install selects the
 * static default object, and supplies that default's split answers.
 */
#include "link/net_request_host.h"

#include <atomic>

#include "link/live_sinks.h"
#include "link/vx_net_server.h"

namespace {
DetachedNetRequestHost g_defaultHost;
std::atomic<NetRequestHost*> g_host{&g_defaultHost};
} // namespace

int DetachedNetRequestHost::SplitMode(VXNetServer& server) {
    LiveFrameSink* live = server.GetLiveControl();
    // Without a live engine both answers agree: mode 7 is the 16-tile split.
    return live ? live->SplitMode() : 7;
}

int DetachedNetRequestHost::SplitCount(VXNetServer& server) {
    LiveFrameSink* live = server.GetLiveControl();
    return live ? live->SplitCount() : 16;
}

void SetNetRequestHost(NetRequestHost* host) { g_host = host ? host : &g_defaultHost; }

NetRequestHost& GetNetRequestHost() { return *g_host.load(); }
