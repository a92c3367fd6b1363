// The whole-system processor load: unknown at first, a percentage after,
// high while every processor spins.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cpu_load.h"

namespace {

int processorCount() {
    std::ifstream f("/proc/stat");
    std::string line;
    int n = 0;
    // The total line begins with "cpu" and a space, the per-processor lines with "cpu0", "cpu1"
    // and so on, so only a digit in fourth place counts. The size test guards line[3].
    while (std::getline(f, line))
        if (line.size() > 3 && line.compare(0, 3, "cpu") == 0 && std::isdigit(static_cast<unsigned char>(line[3])))
            ++n;
    return n > 0 ? n : 1;
}

} // namespace

TEST(CpuLoad, FirstSampleIsUnknownThenAPercentage) {
    vx::CpuLoadMeter meter;
    EXPECT_EQ(meter.Sample(), -1);
    // A load is the difference between two samples, so time has to pass for the counters to move.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const int load = meter.Sample();
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
}

TEST(CpuLoad, RisesAboveEightyWhileEveryProcessorIsBusy) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    for (int i = 0; i < processorCount(); ++i)
        spinners.emplace_back([&] {
            // volatile keeps the compiler from dropping the otherwise useless counting.
            volatile unsigned long x = 0;
            while (!stop.load(std::memory_order_relaxed))
                x = x + 1;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    vx::CpuLoadMeter meter;
    // Sets the starting point after the spinners are running, so the measured half second holds
    // only busy time.
    meter.Sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int load = meter.Sample();
    stop = true;
    // Destroying a joinable std::thread ends the process, so all are joined before the vector
    // goes.
    for (auto& t : spinners)
        t.join();
    EXPECT_GE(load, 80);
    EXPECT_LE(load, 100);
}
