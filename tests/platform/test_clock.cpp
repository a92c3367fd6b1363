#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/clock.h"
#include "platform/uithread.h"

TEST(Clock, TickCountsAdvanceAtLeastBySleep) {
    std::uint32_t t0 = vx::GetTickCount(), m0 = vx::timeGetTime();
    vx::Sleep(25);
    EXPECT_GE(vx::GetTickCount() - t0, 25u);
    EXPECT_GE(vx::timeGetTime() - m0, 25u);
}

TEST(Clock, LocalTimeMatchesTheCalendar) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        time_t now = time(nullptr);
        vx::SYSTEMTIME st{};
        vx::GetLocalTime(&st);
        std::tm tm{};
        localtime_r(&now, &tm);
        if (tm.tm_sec != st.wSecond)
            continue;   // a second boundary fell in between
        EXPECT_EQ(st.wYear, tm.tm_year + 1900);
        EXPECT_EQ(st.wMonth, tm.tm_mon + 1);
        EXPECT_EQ(st.wDay, tm.tm_mday);
        EXPECT_EQ(st.wDayOfWeek, tm.tm_wday);
        EXPECT_EQ(st.wHour, tm.tm_hour);
        EXPECT_EQ(st.wMinute, tm.tm_min);
        EXPECT_LT(st.wMilliseconds, 1000);
        return;
    }
    FAIL() << "clock kept crossing seconds";
}

TEST(Clock, TimeScaleFromEnvironment) {
    struct Case {
        const char* value;
        double scale;
    } cases[] = {{"", 1.0}, {"0.5", 0.5}, {"2", 2.0}, {"abc", 1.0}, {"0", 1.0}, {"-3", 1.0}, {"0.5x", 1.0}};
    for (const Case& c : cases) {
        setenv("VX_TIME_SCALE", c.value, 1);
        vx::reloadTimeScaleForTests();
        EXPECT_DOUBLE_EQ(vx::timeScale(), c.scale) << "'" << c.value << "'";
    }

    // Under a scale, sleeps and ticks stay consistent: 40 designed ms pass in
    // ticks while only about half of it passes in real time.
    setenv("VX_TIME_SCALE", "0.5", 1);
    vx::reloadTimeScaleForTests();
    auto real0 = std::chrono::steady_clock::now();
    std::uint32_t t0 = vx::GetTickCount();
    vx::Sleep(40);
    EXPECT_GE(vx::GetTickCount() - t0, 40u);
    EXPECT_GE(std::chrono::steady_clock::now() - real0, std::chrono::milliseconds(20));
    unsetenv("VX_TIME_SCALE");
    vx::reloadTimeScaleForTests();
}

TEST(Clock, PumpUntilProcessesEventsOnlyOnTheUiThread) {
    std::atomic<bool> flag{false};
    vx::ui::post([&] { flag = true; });
    EXPECT_TRUE(vx::PumpUntil([&] { return flag.load(); }, 5000));

    // A worker only sleeps: the posted work cannot run while the UI thread
    // is busy joining the worker, so its wait runs into the time-out.
    std::atomic<bool> late{false};
    bool workerResult = true;
    std::thread worker([&] {
        vx::ui::post([&] { late = true; });
        workerResult = vx::PumpUntil([&] { return late.load(); }, 30);
    });
    worker.join();
    EXPECT_FALSE(workerResult);
    EXPECT_FALSE(late);
    EXPECT_TRUE(vx::PumpUntil([&] { return late.load(); }, 5000));

    EXPECT_FALSE(vx::PumpUntil([] { return false; }, 20));
}
