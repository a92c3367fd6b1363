/*
 * Hands out request numbers and playback group numbers, and decides for each reported frame time
 * whether a view may go on or must wait for its group. The table holds one time per group and
 * slot, with -1 for none, and the search-mode flags say which tiles count. NewSyncGroup empties a
 * group's row before its number is used, after which SyncGroupTime fills the row from the play
 * threads. Times and flags are atomics, so reporting a frame takes neither lock.
 */
#include "shell/sync_groups.h"

#include "link/record_services.h"
#include "platform/clock.h"

SyncGroups::SyncGroups() {
    // Every slot starts empty, pane slots included, so no stale time can
    // hold a view back.
    for (auto& row : m_table)
        for (auto& slot : row)
            slot.store(-1, std::memory_order_relaxed);
    for (auto& f : m_searchMode)
        f.store(0, std::memory_order_relaxed);
}

int SyncGroups::NextRequestId() {
    vx::CriticalSectionLock lk(m_requestLock);
    // After 9999 the increment gives 10000, which is past the limit, so 0 is handed out next and
    // then 1.
    if (++m_requestCounter > kMaxRequestId)
        m_requestCounter = 0;
    return m_requestCounter;
}

int SyncGroups::SetSearchMode(int n) {
    if (n >= 0 && n < kTileViews)
        m_searchMode[static_cast<std::size_t>(n)] = 1;
    return n;
}

void SyncGroups::ClearSearchMode(int n) {
    if (n >= 0 && n < kTileViews)
        m_searchMode[static_cast<std::size_t>(n)] = 0;
}

int SyncGroups::GetSearchMode(int n) const {
    return n >= 0 && n < kTileViews ? m_searchMode[static_cast<std::size_t>(n)].load() : 0;
}

int SyncGroups::SlotOf(int v) {
    // The shared view's index 85 lies past the table, so it is mapped to slot 80. Indexes 81 to 84
    // have no slot and give -1.
    if (v == kSharedView)
        return kSharedSlot;
    return v >= 0 && v < kSlotCount ? v : -1;
}

int SyncGroups::SlotTime(int g, int v) const {
    v = SlotOf(v);
    if (g < 0 || g >= kGroupCount || v < 0)
        return -1;
    return m_table[static_cast<std::size_t>(g)][static_cast<std::size_t>(v)].load();
}

bool SyncGroups::SyncGroupTime(int g, int t, int v, int d) {
    // A view in no group (the playback window's panes, a view never started
    // with its tiles) follows nobody.
    if (g < 0)
        return true;
    v = SlotOf(v);
    if (g >= kGroupCount || v < 0)
        return false;
    auto& row = m_table[static_cast<std::size_t>(g)];
    // The time is stored before the comparison, so a view told to wait still shows the others how
    // far it is.
    row[static_cast<std::size_t>(v)] = t;
    const RecordWindows& views = GetRecordWindows();
    // Only tile slots are compared; the shared view's time is recorded in slot 80 but holds nobody
    // back.
    for (int i = 0; i < kTileViews; ++i) {
        if (i == v)
            continue;
        const int other = row[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
        if (other < 0 || !m_searchMode[static_cast<std::size_t>(i)].load(std::memory_order_relaxed))
            continue;
        const CSearchView* view = views.TileView(i);
        // A paused or stopped view no longer advances, so waiting for its last time would stall
        // the group.
        if (!view || !view->playing.load(std::memory_order_relaxed))
            continue;
        // Going forward, t = 1200 waits while another view is at 1000; in reverse, t = 1000 waits
        // while another is at 1200. Equal times pass, otherwise views at the same time would block
        // each other.
        if (d >= 0 ? t > other : t < other)
            return false;
    }
    return true;
}

int SyncGroups::NewSyncGroup(const std::vector<int>& selectedTiles) {
    vx::CriticalSectionLock lk(m_syncLock);
    RecordWindows& views = GetRecordWindows();
    for (int tile : selectedTiles) {
        CSearchView* view = views.TileView(tile);
        // GetSearchMode also rejects tile numbers outside 0 to 79, which keeps the table index
        // below in range.
        if (!GetSearchMode(tile) || !view || !view->active)
            continue;
        const int g = view->groupNumber;
        // The old group forgets this view's time, so the views remaining there do not wait for one
        // that has left.
        if (g >= 0 && g < kGroupCount)
            m_table[static_cast<std::size_t>(g)][static_cast<std::size_t>(tile)] = -1;
        view->groupNumber = -1;
    }
    auto carried = [&](int g) {
        for (int i = 0; i < kGroupCount; ++i) {
            const CSearchView* view = views.TileView(i);
            if (view && GetSearchMode(i) && view->groupNumber == g)
                return true;
        }
        return false;
    };
    // The play threads may post to windows meanwhile: keep the UI going.
    bool found = false;
    for (int tries = 0; tries < kGroupCount && !found; ++tries) {
        vx::PumpMessages();
        vx::Sleep(1);
        // The counter moves on before the test, so the first group is 1, and after 63 comes 0. The
        // search resumes from the last number, so one just given up is not reused at once.
        m_groupCounter = (m_groupCounter + 1) % kGroupCount;
        found = !carried(m_groupCounter);
    }
    if (!found)   // every number is carried: refuse rather than share one
        return -1;
    // Times left from the number's earlier use would hold the new group's views back.
    for (auto& slot : m_table[static_cast<std::size_t>(m_groupCounter)])
        slot = -1;
    return m_groupCounter;
}
