#include "link/net_request_host.h"

#include <atomic>

#include "link/vx_live_control.h"
#include "link/vx_net_server.h"

namespace {
DetachedNetRequestHost g_defaultHost;
std::atomic<NetRequestHost*> g_host{&g_defaultHost};
} // namespace

int DetachedNetRequestHost::SplitMode(VXNetServer& server) {
    VXLiveControl* live = server.GetLiveControl();
    return live ? live->DrawHost().SplitMode() : 7;
}

int DetachedNetRequestHost::SplitCount(VXNetServer& server) {
    VXLiveControl* live = server.GetLiveControl();
    return live ? live->Host().SplitCount() : 16;
}

void SetNetRequestHost(NetRequestHost* host) { g_host = host ? host : &g_defaultHost; }

NetRequestHost& GetNetRequestHost() { return *g_host.load(); }
