#include "player/search_view.h"

#include "player/trace.h"

namespace player {

CSearchView::CSearchView(int tile, QWidget* parent) : QWidget(parent), m_tile(tile) {
    setObjectName(QStringLiteral("CSearchView%1").arg(tile));
    hide();
}

int CSearchView::OpenLocalData(const std::string& name, const std::string& folder, int tile, bool keep) {
    (void)keep;
    (void)tile;
    (void)name;
    (void)folder;
    m_open = true;
    m_frameState = 0;
    return 0;
}

void CSearchView::StopThread() { Trace("StopThread " + std::to_string(m_tile)); }

void CSearchView::Pause() { Trace("Pause " + std::to_string(m_tile)); }

} // namespace player
