#pragma once
// The player's video wall of sixteen tiles, CCameoPanel (control 1001).
//
// LEAST BODY until the video wall is built: selection, which tiles the split
// shows, and opening a file on a tile (the file must open for reading; the
// main window marks the tile and its controller takes the source). No tile
// is drawn yet. Tile 0 starts selected.
#include <array>
#include <string>

#include <QWidget>

namespace player {

class CMainDlg;

class CCameoPanel : public QWidget {
public:
    static constexpr int kTiles = 16;

    explicit CCameoPanel(QWidget* parent = nullptr);

    void Init(CMainDlg* main);

    int GetSelectedIndex() const;
    bool IsSelected(int n) const;
    void SelectCameo(int n, bool select, bool keepOthers);
    // Tiles first .. first + count - 1 are shown.
    void SetLayout(int first, int count);
    bool IsVisibleTile(int n) const;
    int FirstVisibleTile() const;

    // 0, or -1 when n is no tile or the file does not open for reading.
    int OpenLocalFile(int n, const std::string& folder, const std::string& name);

private:
    CMainDlg* m_main = nullptr;
    std::array<int, kTiles> m_selected{};
    int m_first = 0;
    int m_count = 4;
};

} // namespace player
