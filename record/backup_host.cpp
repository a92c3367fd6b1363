/*
 * Keeps one program-wide host in an atomic pointer; null selects the detached default host.
 */
#include "record/backup_host.h"

#include <atomic>

namespace {
DetachedBackupHost g_defaultHost;
std::atomic<BackupHost*> g_host{nullptr};
} // namespace

void SetBackupHost(BackupHost* host) { g_host = host; }

BackupHost& GetBackupHost() {
    BackupHost* h = g_host.load();
    return h ? *h : g_defaultHost;
}
