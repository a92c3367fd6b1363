#include "platform/cpu_load.h"

#include <cstdio>
#include <cstring>

namespace vx {
namespace {

// The "cpu" line of /proc/stat: the sums over all processors in clock
// ticks. Idle time counts idle and iowait; guest time is already in user.
bool readTotals(std::uint64_t* idle, std::uint64_t* total) {
    std::FILE* f = std::fopen("/proc/stat", "r");
    if (!f)
        return false;
    char line[512];
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got || std::strncmp(line, "cpu ", 4) != 0)
        return false;
    unsigned long long v[8] = {};
    const int n = std::sscanf(line + 4, "%llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3],
                              &v[4], &v[5], &v[6], &v[7]);
    if (n < 4)
        return false;
    std::uint64_t sum = 0;
    for (int k = 0; k < n; ++k)
        sum += v[k];
    *idle = v[3] + (n > 4 ? v[4] : 0);
    *total = sum;
    return true;
}

} // namespace

int CpuLoadMeter::Sample() {
    std::uint64_t idle = 0, total = 0;
    if (!readTotals(&idle, &total))
        return -1;
    const bool had = m_have;
    const std::uint64_t dIdle = idle - m_idle, dTotal = total - m_total;
    const bool forward = idle >= m_idle && total >= m_total;
    m_have = true;
    m_idle = idle;
    m_total = total;
    if (!had || !forward || dTotal == 0)
        return -1;
    const std::uint64_t idlePercent = (dIdle < dTotal ? dIdle : dTotal) * 100 / dTotal;
    return 100 - static_cast<int>(idlePercent);
}

} // namespace vx
