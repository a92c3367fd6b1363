#include "platform/dialogs.h"

#include <memory>
#include <mutex>

namespace vx::dialogs {
namespace {
std::mutex g_mu;
std::shared_ptr<Hook> g_hook;
} // namespace

void setHook(Hook hook) {
    std::lock_guard<std::mutex> lk(g_mu);
    g_hook = hook ? std::make_shared<Hook>(std::move(hook)) : nullptr;
}

bool hasHook() {
    std::lock_guard<std::mutex> lk(g_mu);
    return g_hook != nullptr;
}

bool ask(Request& req, int* result) {
    std::shared_ptr<Hook> h;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        h = g_hook;
    }
    if (!h)
        return false;
    int r = (*h)(req);   // outside the lock: the hook may ask again
    if (result)
        *result = r;
    return true;
}

} // namespace vx::dialogs
