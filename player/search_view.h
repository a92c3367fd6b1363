#pragma once
// One playback controller per tile, CSearchView.
//
// LEAST BODY until the playback controller is built: it remembers the
// source it was given and reports it open; nothing is read or played. An
// open source spans kLeastBodyRange seconds and sits where it was last
// sought; it is in index mode when opened from an index.
#include <string>

#include <QWidget>

namespace player {

class CSearchView : public QWidget {
public:
    CSearchView(int tile, QWidget* parent = nullptr);

    int Tile() const { return m_tile; }
    // 0, or -1 when no source can be taken (never here).
    int OpenLocalData(const std::string& name, const std::string& folder, int tile, bool keep);
    bool IsSourceOpen() const { return m_open; }
    // 2 when the source could not be read.
    int GetFrameState() const { return m_frameState; }
    void StopThread();
    void Pause();

    static constexpr int kLeastBodyRange = 3600;
    int GetTimeRange() const { return m_open ? kLeastBodyRange : 0; }
    int GetTimePosition() const { return m_position; }
    void Seek(int position);
    bool IsIndexMode() const { return m_open && m_indexMode; }
    void ResetAchievedRate() {}
    // The last frame's offset and length become -1: the next is drawn.
    void ForgetLastFrame() { m_lastFrameOffset = m_lastFrameLength = -1; }
    int LastFrameOffset() const { return m_lastFrameOffset; }

private:
    int m_tile;
    bool m_open = false;
    bool m_indexMode = false;
    int m_frameState = 0;
    int m_position = 0;
    int m_lastFrameOffset = 0, m_lastFrameLength = 0;
};

} // namespace player
