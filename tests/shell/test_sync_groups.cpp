// Playback sync groups and request numbers: who may go on, the request
// number cycle under many threads, and handing out free group numbers.
#include <gtest/gtest.h>

#include <QTimer>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/record_services.h"
#include "shell/sync_groups.h"

namespace {

// Tile views registered as the main window does, unregistered at the end.
class Views {
public:
    Views() {
        for (int i = 0; i < kTileSearchViews; ++i) {
            views_[static_cast<std::size_t>(i)] = std::make_unique<CSearchView>();
            GetRecordWindows().tileViews[i] = views_[static_cast<std::size_t>(i)].get();
        }
    }
    ~Views() {
        for (auto& v : GetRecordWindows().tileViews)
            v = nullptr;
    }
    CSearchView& operator[](int i) { return *views_[static_cast<std::size_t>(i)]; }

private:
    std::array<std::unique_ptr<CSearchView>, kTileSearchViews> views_;
};

} // namespace

TEST(SyncGroups, WhoMayGoOn) {
    Views views;
    struct Case {
        const char* name;
        int g, t, v, d;
        int otherTime;        // view 1's report in group 3 (-1 none)
        bool otherSearch, otherPlaying;
        bool goOn;
    };
    const Case cases[] = {
        {"forward ahead waits", 3, 120, 0, 1, 100, true, true, false},
        {"forward behind goes", 3, 100, 0, 1, 120, true, true, true},
        {"forward equal goes", 3, 100, 0, 0, 100, true, true, true},
        {"reverse behind waits", 3, 100, 0, -1, 120, true, true, false},
        {"reverse ahead goes", 3, 120, 0, -1, 100, true, true, true},
        {"reverse equal goes", 3, 100, 0, -1, 100, true, true, true},
        {"other not in search mode", 3, 120, 0, 1, 100, false, true, true},
        {"other not playing", 3, 120, 0, 1, 100, true, false, true},
        {"other has no time", 3, 120, 0, 1, -1, true, true, true},
        {"shared view is held back", 3, 120, 80, 1, 100, true, true, false},
        {"pane slot is held back", 3, 120, 70, 1, 100, true, true, false},
        {"no group goes on", -1, 100, 0, 1, -1, true, true, true},
        {"no group goes on though a member is behind", -1, 120, 0, 1, 100, true, true, true},
        {"other negative group goes on", -7, 120, 0, -1, 100, true, true, true},
        {"shared view 85 is held back", 3, 120, 85, 1, 100, true, true, false},
        {"shared view 85 goes on behind", 3, 90, 85, 1, 100, true, true, true},
        {"no view 84", 3, 100, 84, 1, -1, true, true, false},
        {"group past the table", 64, 100, 0, 1, -1, true, true, false},
        {"view past the table", 3, 100, 81, 1, -1, true, true, false},
        {"negative view", 3, 100, -1, 1, -1, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncGroups sync;
        if (c.otherSearch)
            sync.SetSearchMode(1);
        views[1].playing = c.otherPlaying ? 1 : 0;
        if (c.otherTime >= 0) {
            ASSERT_TRUE(sync.SyncGroupTime(3, c.otherTime, 1, c.d));
        }
        EXPECT_EQ(sync.SyncGroupTime(c.g, c.t, c.v, c.d), c.goOn);
        const bool inTable = c.g >= 0 && c.g < 64 && SyncGroups::SlotOf(c.v) >= 0;
        EXPECT_EQ(sync.SlotTime(c.g, c.v), inTable ? c.t : -1);
    }
}

// A fresh table holds nobody back, pane slots included; the shared view
// never holds a tile view back.
TEST(SyncGroups, FreshTableAndSharedSlotHoldNobodyBack) {
    Views views;
    SyncGroups sync;
    for (int g = 0; g < 64; ++g)
        for (int v = 0; v <= 80; ++v)
            ASSERT_EQ(sync.SlotTime(g, v), -1);
    for (int i = 0; i < 80; ++i) {
        sync.SetSearchMode(i);
        views[i].playing = 1;
    }
    EXPECT_TRUE(sync.SyncGroupTime(5, 1000, 0, 1));
    EXPECT_TRUE(sync.SyncGroupTime(6, 10, 80, 1));
    EXPECT_TRUE(sync.SyncGroupTime(6, 50, 2, 1));
    EXPECT_TRUE(sync.SyncGroupTime(6, 20, 85, 1));
    EXPECT_EQ(sync.SlotTime(6, 80), 20);     // view 85 keeps slot 80
    EXPECT_EQ(sync.SetSearchMode(85), 85);   // ignored, not out of bounds
    EXPECT_EQ(sync.GetSearchMode(85), 0);
}

TEST(SyncGroups, RequestNumbersCycleWithoutDuplicates) {
    {
        SyncGroups sync;
        EXPECT_EQ(sync.NextRequestId(), 1);
        for (int k = 2; k < 9998; ++k)
            sync.NextRequestId();
        EXPECT_EQ(sync.NextRequestId(), 9998);
        EXPECT_EQ(sync.NextRequestId(), 9999);
        EXPECT_EQ(sync.NextRequestId(), 0);
        EXPECT_EQ(sync.NextRequestId(), 1);
    }
    // 80,000 numbers are eight whole cycles: every number exactly eight times.
    SyncGroups sync;
    std::mutex mu;
    std::map<int, int> seen;
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&] {
            std::vector<int> mine;
            for (int i = 0; i < 10000; ++i)
                mine.push_back(sync.NextRequestId());
            std::lock_guard<std::mutex> lk(mu);
            for (int n : mine)
                ++seen[n];
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(seen.size(), 10000u);
    for (const auto& [n, count] : seen)
        ASSERT_EQ(count, 8) << n;
    EXPECT_EQ(seen.begin()->first, 0);
    EXPECT_EQ(seen.rbegin()->first, 9999);
}

TEST(SyncGroups, NewGroupSkipsCarriedNumbersAndReleasesTheSelection) {
    Views views;
    SyncGroups sync;
    // Tiles 0-2 play in groups 1-3; tile 5, selected, leaves group 7.
    for (int tile = 0; tile < 3; ++tile) {
        sync.SetSearchMode(tile);
        views[tile].groupNumber = tile + 1;
    }
    sync.SetSearchMode(5);
    views[5].active = 1;
    views[5].groupNumber = 7;
    ASSERT_TRUE(sync.SyncGroupTime(7, 500, 5, 1));
    // A number carried by a tile without search mode does not count.
    views[9].groupNumber = 4;

    EXPECT_EQ(sync.NewSyncGroup({5}), 4);
    EXPECT_EQ(views[5].groupNumber.load(), -1);
    EXPECT_EQ(sync.SlotTime(7, 5), -1);
    EXPECT_EQ(sync.NewSyncGroup({}), 5);

    // An inactive selected view keeps its group.
    views[6].groupNumber = 9;
    sync.SetSearchMode(6);
    EXPECT_EQ(sync.NewSyncGroup({6}), 6);
    EXPECT_EQ(views[6].groupNumber.load(), 9);
    EXPECT_EQ(sync.NewSyncGroup({}), 7);
    EXPECT_EQ(sync.NewSyncGroup({}), 8);
    EXPECT_EQ(sync.NewSyncGroup({}), 10) << "9 is carried";
}

// All 64 numbers carried: the search ends and fails, and no group's times
// are lost.
TEST(SyncGroups, NewGroupFailsWhenEveryNumberIsCarried) {
    Views views;
    SyncGroups sync;
    for (int tile = 0; tile < 64; ++tile) {
        sync.SetSearchMode(tile);
        views[tile].groupNumber = tile;
    }
    ASSERT_TRUE(sync.SyncGroupTime(1, 40, 75, 1));
    ASSERT_TRUE(sync.SyncGroupTime(1, 40, 80, 1));
    EXPECT_EQ(sync.NewSyncGroup({}), -1);
    EXPECT_EQ(sync.SlotTime(1, 80), 40);
}

// The search pumps window events while it holds the sync lock: a handler
// that asks for a group meanwhile gets one.
TEST(SyncGroups, NewGroupFromAHandlerDuringTheSearch) {
    Views views;
    SyncGroups sync;
    int inner = -2;
    QTimer::singleShot(0, [&] { inner = sync.NewSyncGroup({}); });
    const int outer = sync.NewSyncGroup({});
    EXPECT_GE(inner, 0);
    EXPECT_GE(outer, 0);
    EXPECT_NE(inner, outer);
}
