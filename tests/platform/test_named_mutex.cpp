/*
 * Checks that a named mutex has one owner at a time, within a process and across two. Ownership is
 * tried by creating further objects of the same name, and it must be free again after the owner is
 * destroyed or its process is killed.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/clock.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

TEST(NamedMutex, SecondCreatorSeesItTaken) {
    for (const char* name : {"Zentho_Pro", "a/../b\\c"}) {
        auto first = std::make_unique<vx::NamedMutex>(name);
        ASSERT_TRUE(first->valid());
        EXPECT_TRUE(first->owned());
        EXPECT_FALSE(first->alreadyExisted());
        vx::NamedMutex second(name);
        EXPECT_TRUE(second.alreadyExisted()) << name;
        EXPECT_FALSE(second.owned());
        // second is still alive here but never owned the lock, so releasing first is enough for
        // third to get it.
        first.reset();
        vx::NamedMutex third(name);
        EXPECT_TRUE(third.owned());
    }
    // Whatever the name, the lock lives in the bus folder.
    for (auto& e : fs::directory_iterator(vxtest::sandbox().root))
        EXPECT_TRUE(e.path().filename() != "b\\c.lock" && e.path().filename() != "a") << e.path();
}

TEST(NamedMutex, FreedWhenTheOwningProcessIsKilled) {
    std::string ready = vxtest::sandbox().root + "/mutex-ready";
    int pid = vx::StartProgram(SYS_PEER_EXE, {"mutex", "Zentho_Pro", ready});
    ASSERT_GT(pid, 0) << vx::LastStartError();
    // The file tells that the peer has tried to take the mutex; checking earlier could find it
    // still free.
    ASSERT_TRUE(vx::PumpUntil([&] { return fs::exists(ready); }, 10000));
    std::ifstream in(ready);
    std::string state;
    in >> state;
    ASSERT_EQ(state, "owned");

    {
        vx::NamedMutex again("Zentho_Pro");
        EXPECT_TRUE(again.alreadyExisted());
        EXPECT_FALSE(again.owned());
    }
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // SIGKILL runs no destructors, and kill can return before the process is gone, so the attempt
    // is repeated. Each try uses a temporary that gives the lock up again.
    bool owned = vx::PumpUntil([] { return vx::NamedMutex("Zentho_Pro").owned(); }, 10000);
    EXPECT_TRUE(owned);
}
