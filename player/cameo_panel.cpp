/*
 * Keeps the selection and the page of tiles for the video wall, and paints the wall from its back
 * buffer. m_first and m_count describe the page: SetLayout sets them, and hit testing, visibility
 * and select-all read them. Init must run before files are opened, since OpenLocalFile reaches the
 * tile's search view through m_main.
 */
#include "player/cameo_panel.h"

#include <QPainter>
#include <QResizeEvent>

#include "platform/binfile.h"
#include "player/main_dlg.h"
#include "player/search_view.h"
#include "player/trace.h"

namespace player {

CCameoPanel::CCameoPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("1001"));
    // Its clicks are its own: they never drag the main window.
    setAttribute(Qt::WA_NoMousePropagation);
    // Qt no longer fills the background, so what m_surface paints is all that appears.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The queued call makes update() run in the widget's own thread, whichever thread asks for the
    // repaint.
    m_surface.SetRepaintHandler([this] { QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection); });
}

void CCameoPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    m_surface.Paint(p);
}

void CCameoPanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The main window also resizes the surface itself; an event that brings the same size must not
    // do it again.
    if (m_surface.ClientSize() != e->size())
        m_surface.Resize(e->size().width(), e->size().height());
}

void CCameoPanel::Init(CMainDlg* main) {
    m_main = main;
    m_selected.fill(0);
    m_selected[0] = 1;
}

int CCameoPanel::GetSelectedIndex() const {
    // With several tiles selected, the lowest one counts.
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

void CCameoPanel::SetLayout(int width, int height, int mode, int advance, int keepPage, int redraw) {
    (void)width;
    (void)height;
    (void)redraw;
    const int count = CMainDlg::SplitCount(mode);
    // Pages of 6 start at 0, 6 and 12, then wrap to 0, as 18 is past the last tile.
    if (advance && count == m_count && count < kTiles)
        m_first = m_first + count >= kTiles ? 0 : m_first + count;
    else if (!keepPage) {
        const int selected = GetSelectedIndex();
        // Rounds down to the start of a page: tile 9 with 4 shown gives 8. SplitCount returns at
        // least 1, so the division holds.
        m_first = selected < 0 ? 0 : selected / count * count;
    }
    m_count = count;
}

int CCameoPanel::CameoFromPoint(const QPoint& p) const {
    if (!rect().contains(p) || m_count <= 0)
        return -1;
    // Finds the smallest square grid that holds the page: 6 tiles need side 3. Cells 6 to 8 of
    // that grid then hold no tile and give -1 below.
    int side = 1;
    while (side * side < m_count)
        ++side;
    const int col = p.x() * side / width(), row = p.y() * side / height();
    const int n = m_first + row * side + col;
    return IsVisibleTile(n) ? n : -1;
}

void CCameoPanel::ToggleSelectAll() {
    bool all = true;
    for (int i = m_first; i < m_first + m_count && i < kTiles; ++i)
        all = all && m_selected[static_cast<std::size_t>(i)];
    for (int i = m_first; i < m_first + m_count && i < kTiles; ++i)
        m_selected[static_cast<std::size_t>(i)] = all ? 0 : 1;
    // The wall keeps a selected tile when all shown ones are switched off. Tiles on other pages
    // are not touched.
    if (all)
        m_selected[static_cast<std::size_t>(m_first)] = 1;
    Trace("ToggleSelectAll");
}

bool CCameoPanel::IsInUse(int n) const { return m_main && m_main->GetSearchMode(n); }

void CCameoPanel::OnAudioOut() { Trace("Audio Out"); }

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
    // Opened only to see that it can be read; the view gets the name and folder, not this handle.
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
