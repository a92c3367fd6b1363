#pragma once
// The player's video wall of sixteen tiles, CCameoPanel (control 1001).
//
// LEAST BODY until the video wall is built: selection, which tiles the split
// shows, and opening a file on a tile (the file must open for reading; the
// main window marks the tile and its controller takes the source). No tile
// is drawn yet, but the wall shows its back buffer (the renderer's window).
// Tile 0 starts selected; a tile is in use while its search flag is set.
// The split's tiles lie in an even grid over the wall.
#include <array>
#include <string>

#include <QWidget>

#include "live/tile_surface.h"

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
    // The tiles of split mode `mode` from the selected tile's page; with
    // advance, pressing the split already shown, the next page.
    void SetLayout(int width, int height, int mode, int advance, int keepPage, int redraw);
    int FirstShown() const { return m_first; }
    int ShownCount() const { return m_count; }
    // The tile at a point of the wall, or -1.
    int CameoFromPoint(const QPoint& p) const;
    void ToggleSelectAll();
    bool IsInUse(int n) const;
    // The "Audio Out" command.
    void OnAudioOut();
    TileSurface& Surface() { return m_surface; }
    bool IsVisibleTile(int n) const;
    int FirstVisibleTile() const;

    // 0, or -1 when n is no tile or the file does not open for reading.
    int OpenLocalFile(int n, const std::string& folder, const std::string& name);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    TileSurface m_surface;
    CMainDlg* m_main = nullptr;
    std::array<int, kTiles> m_selected{};
    int m_first = 0;
    int m_count = 4;
};

} // namespace player
