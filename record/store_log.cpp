/*
 * Hands report lines to a replaceable sink, or to stderr when it is empty. One mutex is held
 * during the call, so a sink must not call either function itself.
 */
#include "record/store_log.h"

#include <cstdio>
#include <mutex>

namespace vx::store {
namespace {
std::mutex g_lock;
StoreLogSink g_sink;
} // namespace

void SetStoreLogSink(StoreLogSink sink) {
    std::lock_guard lk(g_lock);
    g_sink = std::move(sink);
}

void StoreLog(const std::string& line) {
    std::lock_guard lk(g_lock);
    if (g_sink)
        g_sink(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace vx::store
