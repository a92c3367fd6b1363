/*
 * Edits which recorder camera each tile of a favourite shows. OnInitDialog copies the favourite's
 * tiles into m_layout, where a recorder is held as its position in m_recorders; the rows show 16
 * of those entries at a time and OnSelChange writes list changes back. The tree is not touched
 * until OnOK, which rebuilds the favourite's children from m_layout under the tree lock. While
 * m_filling is set, list and tab signals caused by the dialog itself are ignored.
 */
#include "site/modify_favorite_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>

#include <algorithm>
#include <mutex>

#include "platform/msgbox.h"
#include "platform/text.h"
#include "site/cameo_wall.h"
#include "site/site_tree_ctrl.h"
#include "site/tree_host.h"
#include "site/tree_item_dlgs.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"

using sitedlg::Dlu;
using sitedlg::Text;

namespace {

using Guard = std::lock_guard<vx::CriticalSection>;

vx::CriticalSection& Lock() { return VXItemCommon::GetTreeLock(); }

constexpr int kTabIcon = 141;
constexpr int kRowTop = 26;     // dialog units
constexpr int kRowPitch = 16;

QString Id(int id) { return QString::number(id); }

} // namespace

CModifyFavoriteDlg::CModifyFavoriteDlg(CSiteTree& tree, QWidget* parent) : QDialog(parent), m_tree(tree) {
    setObjectName(QStringLiteral("207"));
    setFont(vx::fonts::fromPoints(QStringLiteral("MS Shell Dlg"), 8));
    setFixedSize(Dlu(0, 0, 250, 322).size());

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(Id(kTabControl));
    m_tabs->setGeometry(Dlu(7, 7, 236, 15));
    m_tabs->setExpanding(false);
    for (int r = 0; r < kRows; ++r) {
        const int y = kRowTop + r * kRowPitch;
        m_labels[r] = new QLabel(this);
        m_labels[r]->setObjectName(Id(kTileLabel + r));
        m_labels[r]->setGeometry(Dlu(12, y + 2, 40, 10));
        m_recorderLists[r] = new QComboBox(this);
        m_recorderLists[r]->setObjectName(Id(kRecorderList + r));
        m_recorderLists[r]->setGeometry(Dlu(56, y, 120, 14));
        m_cameraLists[r] = new QComboBox(this);
        m_cameraLists[r]->setObjectName(Id(kCameraList + r));
        m_cameraLists[r]->setGeometry(Dlu(182, y, 61, 14));
        // Both lists of a row share a handler that carries no row number, since OnSelChange
        // compares the whole shown tab with m_layout.
        for (QComboBox* list : {m_recorderLists[r], m_cameraLists[r]})
            connect(list, &QComboBox::currentIndexChanged, this, [this] {
                // Without this test, filling a row would call OnSelChange halfway through and
                // store half-loaded rows in m_layout.
                if (!m_filling)
                    OnSelChange();
            });
    }
    m_currentView = new QCheckBox(this);
    m_currentView->setObjectName(Id(kCurrentView));
    m_currentView->setGeometry(Dlu(7, 286, 160, 10));
    m_ok = new QPushButton(this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setGeometry(Dlu(138, 302, 50, 14));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("2"));
    m_cancel->setGeometry(Dlu(193, 302, 50, 14));

    connect(m_tabs, &QTabBar::currentChanged, this, [this](int t) {
        // QTabBar reports index -1 when its last tab is removed, which is no tab to show.
        if (!m_filling && t >= 0)
            ShowTab(t);
    });
    connect(m_currentView, &QCheckBox::toggled, this, [this] { OnCurrentViewCheck(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Escape and the window's close box arrive here as well as the Cancel button, so they all end with
// the same result code.
void CModifyFavoriteDlg::reject() { done(vx::IDCANCEL); }

// Resets what an earlier run left behind, so the same dialog object can be opened again.
void CModifyFavoriteDlg::OnInitDialog() {
    sitedlg::CenterOverMainWindow(*this);
    setWindowTitle(Text("MODIFY_FAVORITE"));
    m_currentView->setText(Text("SET_CURRENT_VIEW"));
    m_ok->setText(Text("OK"));
    m_cancel->setText(Text("CANCEL"));
    m_layout.fill(Entry{});
    m_favorite = nullptr;
    m_recorders.clear();

    m_filling = true;
    const QString cameo = Text("CAMEO");
    const QIcon icon(sitetree::LoadMenuIcon(kTabIcon));
    // Tabs of an earlier opening go first; otherwise a second run would show eight.
    while (m_tabs->count())
        m_tabs->removeTab(0);
    for (int t = 0; t < kTabs; ++t)
        m_tabs->addTab(icon, QStringLiteral("%1 %2~%3").arg(cameo).arg(t * kRows + 1).arg((t + 1) * kRows));

    QStringList recorderTexts;
    {
        // The lock covers the whole walk, as other threads could otherwise change the tree while
        // item pointers are collected and followed.
        Guard g(Lock());
        VXItemCommon* selected = m_tree.GetSelectedTreeItem();
        if (selected && selected->GetItemType() == kItemFavorite)
            m_favorite = static_cast<VXItemFavorite*>(selected);
        std::vector<VXItemCommon*> items;
        m_tree.GetRootItem()->CollectItems(kItemDvr, items);
        // m_recorders and recorderTexts grow in the same loop, so a position in the combo box is
        // also the index into m_recorders. Sorting or filtering one of them alone would assign the
        // wrong recorder.
        for (VXItemCommon* item : items) {
            m_recorders.push_back(static_cast<VXItemDVR*>(item));
            VXItemCommon* group = item->GetParent();
            recorderTexts << QStringLiteral("%1 : %2")
                                 .arg(vx::text::toQt(group ? group->GetName() : std::string()),
                                      vx::text::toQt(item->GetName()));
        }
        if (m_favorite) {
            std::vector<VXItemCommon*> tiles;
            m_favorite->CollectItems(kItemFavoriteCameo, tiles);
            for (VXItemCommon* item : tiles) {
                auto* tile = static_cast<VXItemFavoriteCameo*>(item);
                const int e = tile->GetCameoIndex();
                const int camera = tile->GetCameraIndex();
                const auto it = std::find(m_recorders.begin(), m_recorders.end(), tile->GetRecorder());
                // A tile or camera number out of range is no tile of ours.
                if (it == m_recorders.end() || e < 0 || e >= kTiles || camera < 0 || camera >= kCameras)
                    continue;
                // A tile with cameo index 20, the fourth recorder and camera index 4 becomes
                // m_layout[20] = {3, 4}: second tab, fifth row, shown as camera 5.
                m_layout[static_cast<std::size_t>(e)] = {static_cast<int>(it - m_recorders.begin()), camera};
            }
        }
    }
    QStringList cameraTexts;
    const QString cameraText = Text("CAMERA");
    for (int c = 1; c <= kCameras; ++c)
        cameraTexts << QStringLiteral("%1 %2").arg(cameraText).arg(c);
    for (int r = 0; r < kRows; ++r) {
        m_recorderLists[r]->clear();
        m_recorderLists[r]->addItems(recorderTexts);
        m_cameraLists[r]->clear();
        m_cameraLists[r]->addItems(cameraTexts);
    }
    m_tabs->setCurrentIndex(0);
    m_filling = false;
    // setChecked emits toggled only when the state changes, so OnCurrentViewCheck is called
    // directly to enable the lists in the other case too.
    m_currentView->setChecked(false);
    OnCurrentViewCheck();
    ShowTab(0);
}

int CModifyFavoriteDlg::DoModal() {
    OnInitDialog();
    return sitedlg::RunModal(*this);
}

// Puts the earlier value of m_filling back instead of clearing it: ShowTab calls this with the
// flag set and still needs it for its remaining rows, while ClearOthers calls it with the flag
// clear. An index of -1 leaves a list without a selection.
void CModifyFavoriteDlg::SetRow(int row, const Entry& entry) {
    const bool filling = m_filling;
    m_filling = true;
    m_recorderLists[row]->setCurrentIndex(entry.recorder);
    m_cameraLists[row]->setCurrentIndex(entry.camera);
    m_filling = filling;
}

void CModifyFavoriteDlg::ShowTab(int tab) {
    if (tab < 0 || tab >= kTabs)
        return;
    // m_tab changes together with the rows, because OnSelChange uses it to find the tiles the
    // lists stand for. Row 5 of tab 2 is tile 2 * 16 + 5 = 37, labelled 38.
    m_tab = tab;
    m_filling = true;
    if (m_tabs->currentIndex() != tab)
        m_tabs->setCurrentIndex(tab);
    const QString cameo = Text("CAMEO");
    for (int r = 0; r < kRows; ++r) {
        const int e = tab * kRows + r;
        m_labels[r]->setText(QStringLiteral("%1 %2").arg(cameo).arg(e + 1));
        SetRow(r, m_layout[static_cast<std::size_t>(e)]);
    }
    m_filling = false;
}

void CModifyFavoriteDlg::ClearOthers(int tile, const Entry& pair) {
    if (pair == Entry{})
        return;   // empty tiles stay empty
    for (int f = 0; f < kTiles; ++f) {
        if (f == tile || m_layout[static_cast<std::size_t>(f)] != pair)
            continue;
        m_layout[static_cast<std::size_t>(f)] = Entry{};
        // Tiles of the other tabs have no widgets at the moment; ShowTab reads their cleared
        // entries from m_layout later.
        if (f / kRows == m_tab)
            SetRow(f % kRows, Entry{});
    }
}

// Takes the recorder and the camera in two steps, each clearing other holders of the pair before
// storing its half. Say tile 0 holds {2, 4} and row 3 of the first tab holds {2, -1}: picking
// camera index 4 in row 3 gives the pair {2, 4}, ClearOthers empties tile 0 and its lists, then
// tile 3 becomes {2, 4}. As m_layout and the lists are cleared together, the emptied row does not
// count as a new change.
void CModifyFavoriteDlg::OnSelChange() {
    for (int r = 0; r < kRows; ++r) {
        Entry& entry = m_layout[static_cast<std::size_t>(m_tab * kRows + r)];
        const int tile = m_tab * kRows + r;
        Entry pair{m_recorderLists[r]->currentIndex(), m_cameraLists[r]->currentIndex()};
        if (pair.recorder != entry.recorder) {
            ClearOthers(tile, pair);
            entry.recorder = pair.recorder;
        }
        // A row cleared above shows its new state.
        pair = {m_recorderLists[r]->currentIndex(), m_cameraLists[r]->currentIndex()};
        if (pair.camera != entry.camera) {
            ClearOthers(tile, pair);
            entry.camera = pair.camera;
        }
    }
}

// The lists are disabled while the box is ticked because OnOK then ignores m_layout. Their
// contents stay, so unticking brings the edited layout back into use.
void CModifyFavoriteDlg::OnCurrentViewCheck() {
    const bool lists = !m_currentView->isChecked();
    for (int r = 0; r < kRows; ++r) {
        m_recorderLists[r]->setEnabled(lists);
        m_cameraLists[r]->setEnabled(lists);
    }
}

// Compares the favourite's saved tiles, not m_layout, with the wall; one tile showing the same
// connection and camera at its own cameo index is enough. The caller must hold the tree lock, as
// OnOK does.
bool CModifyFavoriteDlg::IsOpenOnWall() {
    CameoWall* wall = GetTreeItemHost().CameoPanel();
    if (!wall || !m_favorite)
        return false;
    std::vector<VXItemCommon*> tiles;
    m_favorite->CollectItems(kItemFavoriteCameo, tiles);
    for (VXItemCommon* item : tiles) {
        auto* tile = static_cast<VXItemFavoriteCameo*>(item);
        VXItemDVR* recorder = tile->GetRecorder();
        if (!recorder || !VXItemCommon::IsLiveItem(recorder) || !recorder->GetNetServer().IsConnected())
            continue;
        const CameoInfo* c = wall->GetCameo(tile->GetCameoIndex());
        if (c && c->inUse.load() && c->connection.load() == recorder->GetNetServer().GetPeerIndex() &&
            c->camera.load() == tile->GetCameraIndex())
            return true;
    }
    return false;
}

void CModifyFavoriteDlg::OnOK() {
    bool reopen = false;
    {
        Guard g(Lock());
        VXItemCommon* root = m_tree.GetRootItem();
        // The lock was not held while the dialog was open, so m_favorite may point to a deleted
        // item. IsLiveItem has to stay ahead of the member calls: short-circuit evaluation keeps
        // them from running on a dead pointer.
        if (!m_favorite || !VXItemCommon::IsLiveItem(m_favorite) || m_favorite->GetItemType() != kItemFavorite ||
            m_favorite->GetRoot() != root) {
            done(vx::IDCANCEL);   // gone while the dialog was open
            return;
        }
        if (m_currentView->isChecked()) {
            m_favorite->RemoveChildren();
        } else {
            // Must come before RemoveChildren, since IsOpenOnWall looks at the children that call
            // takes away.
            reopen = IsOpenOnWall();
            m_favorite->RemoveChildren();
            const std::string camera = GetSiteTreeHost().LanguageText("CAMERA");
            for (int e = 0; e < kTiles; ++e) {
                const Entry& entry = m_layout[static_cast<std::size_t>(e)];
                // A row with only a recorder or only a camera chosen gives no tile.
                if (entry.recorder < 0 || entry.camera < 0 ||
                    entry.recorder >= static_cast<int>(m_recorders.size()))
                    continue;
                VXItemDVR* recorder = m_recorders[static_cast<std::size_t>(entry.recorder)];
                if (!VXItemCommon::IsLiveItem(recorder) || recorder->GetRoot() != root)
                    continue;   // removed while the dialog was open
                auto* tile = new VXItemFavoriteCameo;
                // The stored camera counts from 0 and the name from 1: recorder "Gate" with camera
                // index 4 and the text "Camera" gives "Gate:Camera5".
                tile->Setup(recorder->GetName() + ":" + camera + std::to_string(entry.camera + 1), e, recorder,
                            entry.camera);
                // A nonzero result means the favourite did not take the tile, so it is still owned
                // here and must be deleted.
                if (m_favorite->AddChild(tile) != 0)
                    delete tile;
            }
        }
    }
    // Both calls come after the guarded block, when this function has given up the tree lock.
    // Connect runs only if the old layout was on the wall, so editing a favourite that is not
    // shown leaves the wall alone.
    if (m_currentView->isChecked())
        m_favorite->CaptureWall();
    else if (reopen)
        m_favorite->Connect();   // the new layout shows
    done(vx::IDOK);
}
