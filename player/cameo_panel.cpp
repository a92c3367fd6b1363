#include "player/cameo_panel.h"

#include "platform/binfile.h"
#include "player/main_dlg.h"
#include "player/search_view.h"
#include "player/trace.h"

namespace player {

CCameoPanel::CCameoPanel(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("1001")); }

void CCameoPanel::Init(CMainDlg* main) {
    m_main = main;
    m_selected.fill(0);
    m_selected[0] = 1;
}

int CCameoPanel::GetSelectedIndex() const {
    for (int i = 0; i < kTiles; ++i)
        if (m_selected[static_cast<std::size_t>(i)])
            return i;
    return -1;
}

bool CCameoPanel::IsSelected(int n) const { return n >= 0 && n < kTiles && m_selected[static_cast<std::size_t>(n)]; }

void CCameoPanel::SelectCameo(int n, bool select, bool keepOthers) {
    if (n < 0 || n >= kTiles)
        return;
    if (select && !keepOthers)
        m_selected.fill(0);
    m_selected[static_cast<std::size_t>(n)] = select ? 1 : 0;
}

void CCameoPanel::SetLayout(int first, int count) {
    m_first = first;
    m_count = count;
}

bool CCameoPanel::IsVisibleTile(int n) const { return n >= m_first && n < m_first + m_count && n < kTiles; }

int CCameoPanel::FirstVisibleTile() const {
    for (int i = 0; i < kTiles; ++i)
        if (IsVisibleTile(i))
            return i;
    return -1;
}

int CCameoPanel::OpenLocalFile(int n, const std::string& folder, const std::string& name) {
    if (n < 0 || n >= kTiles)
        return -1;
    Trace("OpenLocalFile " + std::to_string(n) + " " + folder + " " + name);
    vx::BinaryFile f;
    if (!f.Open(folder + name, vx::BinaryFile::Mode::kRead))
        return -1;
    f.Close();
    if (!m_main)
        return -1;
    m_main->SetSearchMode(n, 1);
    if (CSearchView* view = m_main->GetSearchView(n))
        view->OpenLocalData(name, folder, n, false);
    return 0;
}

} // namespace player
