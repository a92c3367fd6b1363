/*
 * Checks a recursive lock and auto-reset and manual-reset events. Lock ownership is probed from
 * short threads joined at once, because the owning thread could enter again and prove nothing.
 * Events are probed with short waits and by counting woken threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/sync.h"

TEST(Sync, CriticalSectionIsRecursiveAndExclusive) {
    vx::CriticalSection cs;
    cs.Enter();
    ASSERT_TRUE(cs.TryEnter());   // the same thread again
    // Starts as true so that the first probe has to write false itself.
    bool other = true;
    std::thread([&] { other = cs.TryEnter(); }).join();
    EXPECT_FALSE(other);
    cs.Leave();
    std::thread([&] { other = cs.TryEnter(); }).join();
    EXPECT_FALSE(other);   // still held once
    cs.Leave();
    std::thread([&] {
        other = cs.TryEnter();
        if (other)
            cs.Leave();
    }).join();
    EXPECT_TRUE(other);
}

TEST(Sync, EventStates) {
    struct Case {
        bool manual, initial;
        bool firstWait, secondWait;
    } cases[] = {
        {false, false, false, false},
        {false, true, true, false},   // auto-reset: one wait consumes it
        {true, true, true, true},     // manual: stays set
    };
    for (const Case& c : cases) {
        vx::Event e(c.manual, c.initial);
        EXPECT_EQ(e.Wait(0), c.firstWait);
        EXPECT_EQ(e.Wait(0), c.secondWait);
    }
    vx::Event m(true, false);
    m.Set();
    EXPECT_TRUE(m.Wait(0));
    m.Reset();
    EXPECT_FALSE(m.Wait(10));
}

TEST(Sync, AutoResetReleasesOneWaiterPerSetManualReleasesAll) {
    for (bool manual : {false, true}) {
        vx::Event e(manual, false);
        std::atomic<int> woken{0};
        std::thread a([&] { e.Wait(); ++woken; });
        std::thread b([&] { e.Wait(); ++woken; });
        // Set may come before either thread waits; the event stays set until a wait takes it, so
        // the start order does not matter.
        e.Set();
        ASSERT_TRUE(vx::PumpUntil([&] { return woken >= 1; }, 5000));
        if (!manual) {
            vx::Sleep(30);
            EXPECT_EQ(woken, 1);
            // Frees the second waiter, without which b or a would never join.
            e.Set();
        }
        EXPECT_TRUE(vx::PumpUntil([&] { return woken == 2; }, 5000));
        a.join();
        b.join();
    }
}
