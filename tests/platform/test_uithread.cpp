/*
 * Checks how functions reach the UI thread, which here is the thread running the tests. Queued
 * functions run only while that thread pumps events, so results are awaited with PumpUntil. The
 * order of pumping, joining and deleting is part of what is tested.
 */
#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/uithread.h"

TEST(UiThread, PostRunsOnTheUiThreadInOrder) {
    QThread* ui = QThread::currentThread();
    EXPECT_TRUE(vx::ui::isUiThread());
    std::vector<int> order;
    std::atomic<int> onUi{0};
    bool workerIsUi = true;
    std::thread worker([&] {
        workerIsUi = vx::ui::isUiThread();
        for (int i = 0; i < 3; ++i)
            vx::ui::post([&, i] {
                // A plain vector is enough: it is filled and read on the UI thread, and the worker
                // only queues.
                order.push_back(i);
                onUi += QThread::currentThread() == ui;
            });
    });
    worker.join();
    EXPECT_FALSE(workerIsUi);
    EXPECT_TRUE(order.empty());   // fire and forget: nothing ran yet
    ASSERT_TRUE(vx::PumpUntil([&] { return order.size() == 3; }, 5000));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(onUi, 3);
}

TEST(UiThread, CallWaitsForTheResultAndRunsInlineOnTheUiThread) {
    QThread* ui = QThread::currentThread();
    std::atomic<bool> done{false};
    int value = 0;
    bool ranOnUi = false;
    std::thread worker([&] {
        value = vx::ui::callResult([&] {
            ranOnUi = QThread::currentThread() == ui;
            return 42;
        });
        done = true;
    });
    // Pump first, join second: the worker blocks in callResult until this thread runs its
    // function, so joining first would deadlock.
    ASSERT_TRUE(vx::PumpUntil([&] { return done.load(); }, 5000));
    worker.join();
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(ranOnUi);

    bool inline_ = false;
    // Nothing pumps between this call and the check, so a queued function would leave the flag
    // false.
    EXPECT_TRUE(vx::ui::call([&] { inline_ = true; }));
    EXPECT_TRUE(inline_);
}

TEST(UiThread, PostToRunsOnTheContextsThreadUnlessTheContextWent) {
    QThread loop;
    loop.start();
    auto* there = new QObject;
    there->moveToThread(&loop);
    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<int> runs{0};
    EXPECT_TRUE(vx::ui::postTo(there, [&] {
        ranOn = QThread::currentThread();
        ++runs;
    }));
    ASSERT_TRUE(vx::PumpUntil([&] { return runs.load() == 1; }, 5000));
    EXPECT_EQ(ranOn.load(), &loop);

    // A context on the UI thread that goes before its turn: nothing runs.
    auto* here = new QObject;
    EXPECT_TRUE(vx::ui::postTo(here, [&] { ++runs; }));
    delete here;
    bool after = false;
    vx::ui::post([&] { after = true; });
    ASSERT_TRUE(vx::PumpUntil([&] { return after; }, 5000));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(vx::ui::postTo(nullptr, [] {}));

    std::atomic<bool> gone{false};
    // A QObject has to be deleted on the thread it lives in. The loop may quit only after gone is
    // set, or the deletion could stay in the queue.
    vx::ui::postTo(there, [there, &gone] {
        delete there;
        gone = true;
    });
    ASSERT_TRUE(vx::PumpUntil([&] { return gone.load(); }, 5000));
    loop.quit();
    loop.wait();
}
