#pragma once
// Dialog 207: the layout of a favourite's 64 tiles, four tabs of 16 rows,
// each row a recorder list and a camera list (cameras 1 to 20). One camera of
// a recorder occupies at most one tile: choosing it for a tile empties the
// tile that held it. "SET_CURRENT_VIEW" takes what the video wall shows
// instead. Acts on the site tree's caret item (a favourite); runs as the
// other tree dialogs do (site/tree_item_dlgs.h).
#include <QDialog>
#include <array>
#include <vector>

class CSiteTree;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabBar;
class VXItemDVR;
class VXItemFavorite;

class CModifyFavoriteDlg : public QDialog {
public:
    static constexpr int kTiles = 64;
    static constexpr int kRows = 16;
    static constexpr int kTabs = 4;
    static constexpr int kCameras = 20;
    // Control ids: row r has label kTileLabel + r, lists kRecorderList + r
    // and kCameraList + r.
    static constexpr int kTabControl = 1018;
    static constexpr int kTileLabel = 21052;
    static constexpr int kRecorderList = 1035;
    static constexpr int kCameraList = 1019;
    static constexpr int kCurrentView = 1052;

    // One tile: the position in the recorder list and the camera, -1 none.
    struct Entry {
        int recorder = -1;
        int camera = -1;
        bool operator==(const Entry&) const = default;
    };

    explicit CModifyFavoriteDlg(CSiteTree& tree, QWidget* parent = nullptr);

    // Texts, tabs, the lists and the layout read from the favourite.
    void OnInitDialog();
    // IDOK after the favourite's tiles were replaced.
    int DoModal();

    void ShowTab(int tab);
    // A row's list changed: every row of the shown tab is taken into the
    // layout.
    void OnSelChange();
    void OnCurrentViewCheck();
    void OnOK();

    const Entry& GetEntry(int tile) const { return m_layout.at(static_cast<std::size_t>(tile)); }
    int GetShownTab() const { return m_tab; }
    // The recorders the lists offer, in tree order.
    const std::vector<VXItemDVR*>& Recorders() const { return m_recorders; }

protected:
    void reject() override;

private:
    // Empties every tile but tile that holds the pair; rows of the shown tab
    // follow.
    void ClearOthers(int tile, const Entry& pair);
    void SetRow(int row, const Entry& entry);
    // True while the wall shows one of the favourite's tiles.
    bool IsOpenOnWall();

    CSiteTree& m_tree;
    VXItemFavorite* m_favorite = nullptr;
    std::vector<VXItemDVR*> m_recorders;
    std::array<Entry, kTiles> m_layout{};
    int m_tab = 0;
    bool m_filling = false;   // lists changed by the dialog itself

    QTabBar* m_tabs;
    std::array<QLabel*, kRows> m_labels{};
    std::array<QComboBox*, kRows> m_recorderLists{};
    std::array<QComboBox*, kRows> m_cameraLists{};
    QCheckBox* m_currentView;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
