#pragma once
// Time and waits.
#include <cstdint>
#include <functional>

namespace vx {

struct SYSTEMTIME {
    std::uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

std::uint32_t GetTickCount();   // ms since an arbitrary start, wraps at 2^32
std::uint32_t timeGetTime();    // multimedia time, ms
// The same clock in 64 bits: never wraps (for deadlines that must hold
// past the 49.7 days of the 32-bit counts).
std::uint64_t MonotonicMs();
void Sleep(std::uint32_t ms);   // scaled by the test time scale
void GetLocalTime(SYSTEMTIME* st);   // wDayOfWeek 0 = Sunday

// Test-only time scale from VX_TIME_SCALE (1 everywhere else): Sleep(ms)
// sleeps ms * scale, and the tick counts advance 1 / scale ms per real ms,
// so that code measuring designed timings by ticks stays consistent with
// its sleeps. Designed timings stay the same in the code.
double timeScale();
// Re-reads VX_TIME_SCALE (tests only).
void reloadTimeScaleForTests();

// Waits until done() is true. On the UI thread it processes Qt events between
// short sleeps (handlers may re-enter); on other threads it only sleeps.
// Returns false when timeoutMs (0 = no limit) passed first.
bool PumpUntil(const std::function<bool()>& done, std::uint32_t timeoutMs = 0,
               std::uint32_t sleepMs = 1);

// Processes pending UI events once when called on the UI thread.
void PumpMessages();

} // namespace vx
