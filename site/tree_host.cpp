/*
 * Keeps the installed host in an atomic pointer, with a detached one standing in for null.
 */
#include "site/tree_host.h"

#include <atomic>

namespace {
DetachedTreeItemHost g_defaultHost;
std::atomic<TreeItemHost*> g_host{nullptr};
} // namespace

void SetTreeItemHost(TreeItemHost* host) { g_host = host; }

TreeItemHost& GetTreeItemHost() {
    TreeItemHost* h = g_host.load();
    return h ? *h : g_defaultHost;
}
