#pragma once
// One playback controller per tile, CSearchView.
//
// LEAST BODY until the playback controller is built: it remembers the
// source it was given and reports it open; nothing is read or played.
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

private:
    int m_tile;
    bool m_open = false;
    int m_frameState = 0;
};

} // namespace player
