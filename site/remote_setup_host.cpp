/*
 * Holds the installed host in an atomic pointer and answers with a do-nothing host while it is
 * null.
 */
#include "site/remote_setup_host.h"

#include <atomic>

namespace {
DetachedRemoteSetupHost g_defaultHost;
std::atomic<RemoteSetupHost*> g_host{nullptr};
} // namespace

void SetRemoteSetupHost(RemoteSetupHost* host) { g_host = host; }

RemoteSetupHost& GetRemoteSetupHost() {
    RemoteSetupHost* h = g_host.load();
    return h ? *h : g_defaultHost;
}
