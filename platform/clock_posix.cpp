/*
 * Supplies millisecond tick counts, sleeping, local time and event pumping from POSIX clocks and
 * Qt. The tick functions share one monotonic clock divided by timeScale(), and Sleep multiplies by
 * the same factor, so waits and measured times stay in step. The wall clock read by GetLocalTime
 * is not scaled. PumpUntil builds its timeout and its pauses on the scaled functions.
 */
#include "platform/clock.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/uithread.h"

namespace vx {
namespace {

std::atomic<double> g_scale{0.0};   // 0: not read yet

double readScale() {
    const char* v = std::getenv("VX_TIME_SCALE");
    if (!v || !*v)
        return 1.0;
    char* end = nullptr;
    double s = std::strtod(v, &end);
    // The negated comparison also turns away NaN; "2x" fails because text is left after the
    // number.
    if (end == v || *end != '\0' || !(s > 0.0) || s > 1000.0)
        return 1.0;
    return s;
}

std::uint64_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    double ms = double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
    // With a scale of 10, 500 real milliseconds count as 50, and Sleep(50) takes 500 real ones.
    return static_cast<std::uint64_t>(ms / timeScale());
}

} // namespace

double timeScale() {
    double s = g_scale.load(std::memory_order_relaxed);
    // readScale() never returns 0, so 0 can mark the unread state; threads racing here merely read
    // the variable twice.
    if (s == 0.0) {
        s = readScale();
        g_scale.store(s, std::memory_order_relaxed);
    }
    return s;
}

void reloadTimeScaleForTests() { g_scale.store(readScale()); }

std::uint32_t GetTickCount() { return static_cast<std::uint32_t>(monotonicMs()); }

std::uint32_t timeGetTime() { return static_cast<std::uint32_t>(monotonicMs()); }

std::uint64_t MonotonicMs() { return monotonicMs(); }

void Sleep(std::uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    auto us = static_cast<long long>(double(ms) * 1000.0 * timeScale());
    std::this_thread::sleep_for(std::chrono::microseconds(us > 0 ? us : 1));
}

void GetLocalTime(SYSTEMTIME* st) {
    if (!st)
        return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &tm);
    st->wYear = static_cast<std::uint16_t>(tm.tm_year + 1900);
    st->wMonth = static_cast<std::uint16_t>(tm.tm_mon + 1);
    st->wDayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
    st->wDay = static_cast<std::uint16_t>(tm.tm_mday);
    st->wHour = static_cast<std::uint16_t>(tm.tm_hour);
    st->wMinute = static_cast<std::uint16_t>(tm.tm_min);
    // A leap second can give 60.
    st->wSecond = static_cast<std::uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    st->wMilliseconds = static_cast<std::uint16_t>(ts.tv_nsec / 1000000);
}

void PumpMessages() {
    if (ui::isUiThread())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool PumpUntil(const std::function<bool()>& done, std::uint32_t timeoutMs, std::uint32_t sleepMs) {
    const std::uint32_t start = GetTickCount();
    const bool pump = ui::isUiThread();
    for (;;) {
        if (done())
            return true;
        // Unsigned subtraction stays right when the 32-bit tick count wraps; a timeout of 0 waits
        // without limit.
        if (timeoutMs != 0 && GetTickCount() - start >= timeoutMs)
            return false;
        if (pump)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done())
            return true;
        // Sleep(0) would only yield, so a zero interval becomes 1 ms.
        Sleep(sleepMs ? sleepMs : 1);
    }
}

} // namespace vx
