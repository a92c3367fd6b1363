// The volume service against the system's own view: df's size and use, and
// volumes that are no fixed disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/volume.h"
#include "tests/support/sandbox.h"

namespace {

// Reads size and used space in bytes from df's last line, which skips its header. Returns false
// when the pipe cannot be opened or two numbers do not come out, as when df prints only an error.
bool Df(const std::string& path, unsigned long long* size, unsigned long long* used) {
    FILE* p = popen(("df -B1 --output=size,used '" + path + "' | tail -1").c_str(), "r");
    if (!p)
        return false;
    const bool ok = std::fscanf(p, "%llu %llu", size, used) == 2;
    pclose(p);
    return ok;
}

} // namespace

TEST(Volume, SizeAndUseAreThoseOfDf) {
    const std::string path = vxtest::sandbox().root;
    unsigned long long size = 0, used0 = 0, used1 = 0;
    vx::volume::Info v;
    ASSERT_TRUE(Df(path, &size, &used0));
    ASSERT_TRUE(vx::volume::Query(path, &v));
    ASSERT_TRUE(Df(path, &size, &used1));
    EXPECT_EQ(v.total, size);
    // Others write to the same disk: within what changed meanwhile.
    const unsigned long long used = v.total - v.free;
    // The 64 MiB slack is added on this side because subtracting it from a smaller unsigned use
    // would wrap round to a huge number.
    EXPECT_GE(used + (64ull << 20), std::min(used0, used1));
    EXPECT_LE(used, std::max(used0, used1) + (64ull << 20));
}

TEST(Volume, MissingPathsAndVolumesThatAreNoFixedDisk) {
    // Starts non-zero so that the zeros below show that a failed query clears the result.
    vx::volume::Info v{1, 1};
    EXPECT_FALSE(vx::volume::Query(vxtest::sandbox().root + "/no/such/folder", &v));
    EXPECT_EQ(v.total, 0u);
    EXPECT_EQ(v.free, 0u);
    EXPECT_FALSE(vx::volume::IsFixedDisk(vxtest::sandbox().root + "/no/such/folder"));
    EXPECT_FALSE(vx::volume::IsFixedDisk("/proc"));
    EXPECT_FALSE(vx::volume::IsFixedDisk("/sys"));
    EXPECT_FALSE(vx::volume::IsFixedDisk("/dev/shm"));
}

TEST(Volume, TheSeamAnswersForTheSystem) {
    vx::volume::SetSeamForTests([](const std::string&, vx::volume::Info* i) {
        i->total = 10;
        i->free = 4;
        return true;
    }, [](const std::string& p) { return p == "/proc"; });
    // The path need not exist, since the first function replaces the system's answer.
    vx::volume::Info v;
    EXPECT_TRUE(vx::volume::Query("/anything", &v));
    EXPECT_EQ(v.total, 10u);
    EXPECT_TRUE(vx::volume::IsFixedDisk("/proc"));
    // Empty functions bring the system's answers back; without this, later tests in the same
    // process would get the fake ones.
    vx::volume::SetSeamForTests({}, {});
    EXPECT_FALSE(vx::volume::IsFixedDisk("/proc"));
}
