#pragma once
// Critical sections (recursive, as on Windows) and auto/manual-reset events.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vx {

constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;

class CriticalSection {
public:
    void Enter() { m_.lock(); }
    void Leave() { m_.unlock(); }
    bool TryEnter() { return m_.try_lock(); }
    // BasicLockable, for std::lock_guard / std::unique_lock.
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool try_lock() { return m_.try_lock(); }

private:
    std::recursive_mutex m_;
};

class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~CriticalSectionLock() { cs_.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& cs_;
};

// Auto-reset: a successful wait resets the event and releases one waiter.
// Manual-reset: stays set until Reset, releasing every waiter.
class Event {
public:
    explicit Event(bool manualReset = false, bool initialState = false);
    void Set();
    void Reset();
    // True when signalled within ms (INFINITE waits for ever); ms follows the
    // test time scale like Sleep.
    bool Wait(std::uint32_t ms = INFINITE);

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool manual_;
    bool state_;
};

} // namespace vx
