// Reading a profile file of a few hundred sections many times, as the site
// tree and the configuration pages do.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/ini.h"

namespace {

// 300 sections of 12 keys. The strides 7, 13 and 11 used below share no factor with 300, so
// stepping by any of them visits every section once before repeating.
constexpr int kSections = 300;
constexpr int kKeys = 12;

// The lambda runs once, on the first call, so all benchmarks share one file. Each calls this
// before its timed loop, which keeps the writing and the sleep out of the figures.
const std::string& benchFile() {
    static const std::string path = [] {
        std::string dir = (std::filesystem::temp_directory_path() / "vxbench.XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, so it needs the writable buffer of a non-const
        // string.
        if (!mkdtemp(dir.data()))
            std::abort();
        std::string p = dir + "/TreeConfig.ini";
        std::ofstream out(p, std::ios::binary);
        out << "; site tree\r\n";
        for (int s = 0; s < kSections; ++s) {
            out << "[DVR_" << s << "]\r\n";
            for (int k = 0; k < kKeys; ++k)
                out << "Key" << k << " = value of " << s << "." << k << "\r\n";
            out << "\r\n";
        }
        // Closing flushes the last bytes before the wait below, so the time stamp no longer
        // changes while it ages.
        out.close();
        // Let the file's time stamp age past the clock tick, as a file on
        // disk normally has.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return p;
    }();
    return path;
}

std::string sectionName(int i) { return "DVR_" + std::to_string(i % kSections); }
// Gives "key3" where the file holds "Key3", so the lookups also depend on names matching in any
// case.
std::string keyName(int i) { return "key" + std::to_string(i % kKeys); }

void BM_ReadString(benchmark::State& state) {
    const std::string& f = benchFile();
    char buf[260];
    int i = 0;
    for (auto _ : state) {
        std::string s = sectionName(i * 7), k = keyName(i);
        benchmark::DoNotOptimize(
            vx::GetPrivateProfileString(s.c_str(), k.c_str(), "", buf, sizeof buf, f.c_str()));
        ++i;
    }
}
BENCHMARK(BM_ReadString);

void BM_ReadInt(benchmark::State& state) {
    const std::string& f = benchFile();
    int i = 0;
    for (auto _ : state) {
        std::string s = sectionName(i * 13), k = keyName(i);
        benchmark::DoNotOptimize(vx::GetPrivateProfileInt(s.c_str(), k.c_str(), 0, f.c_str()));
        ++i;
    }
}
BENCHMARK(BM_ReadInt);

void BM_SectionNames(benchmark::State& state) {
    const std::string& f = benchFile();
    // The 300 names take 1990 characters and 300 terminators, far below 65536, so the list is not
    // cut short.
    std::string buf(65536, '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(vx::GetPrivateProfileString(nullptr, nullptr, "", buf.data(),
                                                             static_cast<unsigned>(buf.size()), f.c_str()));
}
BENCHMARK(BM_SectionNames);

// Every read after the cache was dropped: the cost of parsing the file.
void BM_ReadUncached(benchmark::State& state) {
    const std::string& f = benchFile();
    char buf[260];
    for (auto _ : state) {
        vx::WritePrivateProfileString(nullptr, nullptr, nullptr, f.c_str());
        // Section 150 lies halfway down the file; the value found is "value of 150.3".
        benchmark::DoNotOptimize(vx::GetPrivateProfileString("DVR_150", "Key3", "", buf, sizeof buf, f.c_str()));
    }
}
BENCHMARK(BM_ReadUncached);

void BM_WriteKey(benchmark::State& state) {
    const std::string& f = benchFile();
    int i = 0;
    for (auto _ : state) {
        std::string s = sectionName(i * 11), v = std::to_string(i);
        // benchFile writes no Counter key, so the first pass adds one to each section and later
        // passes replace its value.
        vx::WritePrivateProfileString(s.c_str(), "Counter", v.c_str(), f.c_str());
        ++i;
    }
}
BENCHMARK(BM_WriteKey);

} // namespace
