/*
 * Keeps the process-wide search panel host in an atomic pointer that is never null, because
 * setting null selects the built-in detached host.
 */
#include "link/search_panel_host.h"

#include <atomic>

#include "platform/paths.h"

namespace {
DetachedSearchPanelHost g_defaultHost;
std::atomic<SearchPanelHost*> g_host{&g_defaultHost};
} // namespace

std::string DetachedSearchPanelHost::InstallDir() { return vx::paths::programDir() + "/"; }

void SetSearchPanelHost(SearchPanelHost* host) { g_host = host ? host : &g_defaultHost; }

SearchPanelHost& GetSearchPanelHost() { return *g_host.load(); }
