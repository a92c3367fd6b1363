#pragma once
// Playback sync groups and request numbers: the main window's services for
// the search views. Views started together form a group; each view's play
// thread reports its time and holds back while it runs ahead of the slowest
// view of its group (forward) or behind the fastest (reverse).
//
// The search views are the ones registered in GetRecordWindows(); the
// search-mode flags say which tiles show recorded data.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "link/record_services.h"
#include "platform/sync.h"

class SyncGroups : public SearchFlagTable {
public:
    static constexpr int kGroupCount = 64;
    static constexpr int kTileViews = 80;
    static constexpr int kSlotCount = 81;     // the tile views and the shared view
    static constexpr int kSharedSlot = 80;
    static constexpr int kSharedView = 85;    // the shared view's index, kept in slot 80
    static constexpr int kMaxRequestId = 9999;

    SyncGroups();

    // 1 to 9999, then 0, 1, ... (any thread).
    int NextRequestId();

    // Tile view n shows recorded data; n outside 0-79 is ignored. Returns n.
    int SetSearchMode(int n);
    void ClearSearchMode(int n);
    int GetSearchMode(int n) const override;

    // Records time t of view v in group g; false when v must wait (or g is
    // past the table, or v is no view). A negative group is no group: the
    // view goes on and nothing is recorded. v: 0-79 the tile views and
    // panes, 85 (or its slot 80) the shared view. Called for every frame of
    // every playing view.
    bool SyncGroupTime(int g, int t, int v, int d);

    // Takes the selected tiles' views out of their groups and hands out a
    // group number no tile view in search mode carries. When all 64 are
    // carried the bounded search gives up and returns -1.
    int NewSyncGroup(const std::vector<int>& selectedTiles);

    // The recorded time of view v (-1 none); -1 outside the table.
    int SlotTime(int g, int v) const;
    // The table slot of view index v; -1 for no view.
    static int SlotOf(int v);

private:
    vx::CriticalSection m_requestLock;
    vx::CriticalSection m_syncLock;
    int m_requestCounter = 0;
    int m_groupCounter = 0;
    std::array<std::array<std::atomic<int>, kSlotCount>, kGroupCount> m_table;
    std::array<std::atomic<std::uint8_t>, kTileViews> m_searchMode;
};
