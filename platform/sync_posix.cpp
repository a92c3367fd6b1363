/*
 * Keeps an event as a flag under a mutex, which Wait tests before sleeping, so a Set that comes
 * first is not lost.
 */
#include "platform/sync.h"

#include <chrono>

#include "platform/clock.h"

namespace vx {

Event::Event(bool manualReset, bool initialState) : manual_(manualReset), state_(initialState) {}

void Event::Set() {
    {
        std::lock_guard<std::mutex> lk(m_);
        state_ = true;
    }
    if (manual_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void Event::Reset() {
    std::lock_guard<std::mutex> lk(m_);
    state_ = false;
}

bool Event::Wait(std::uint32_t ms) {
    std::unique_lock<std::mutex> lk(m_);
    auto signalled = [this] { return state_; };
    if (ms == INFINITE) {
        cv_.wait(lk, signalled);
    } else {
        // Time-outs follow the test time scale like every other designed timing.
        auto us = std::chrono::microseconds(static_cast<long long>(double(ms) * 1000.0 * timeScale()));
        // The flag is tested once more at the deadline; an ms of 0 just polls.
        if (!cv_.wait_for(lk, us, signalled))
            return false;
    }
    // Cleared under the same lock, so two Sets before a Wait release one waiter, not two.
    if (!manual_)
        state_ = false;
    return true;
}

} // namespace vx
