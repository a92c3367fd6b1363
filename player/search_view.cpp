/*
 * Keeps one tile's playback state without touching the source: opening classifies the name and
 * rewinds to 0, and the controls leave trace lines carrying the tile number.
 */
#include "player/search_view.h"

#include <cctype>

#include "player/trace.h"

namespace player {

CSearchView::CSearchView(int tile, QWidget* parent) : QWidget(parent), m_tile(tile) {
    setObjectName(QStringLiteral("CSearchView%1").arg(tile));
    hide();
}

int CSearchView::OpenLocalData(const std::string& name, const std::string& folder, int tile, bool keep) {
    (void)keep;
    (void)tile;
    (void)folder;
    std::string lower = name;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The prefix alone decides: "HD_IDX.0314" is lowered to "hd_idx.0314" and turns index mode on,
    // while "my_hd_idx.0" does not.
    m_indexMode = lower.rfind("hd_idx.", 0) == 0 || lower.rfind("intra_idx.", 0) == 0;
    m_position = 0;
    m_open = true;
    m_frameState = 0;
    return 0;
}

void CSearchView::StopThread() { Trace("StopThread " + std::to_string(m_tile)); }

void CSearchView::Seek(int position) {
    m_position = position;
    Trace("Seek " + std::to_string(m_tile) + " " + std::to_string(position));
}

void CSearchView::Pause() { Trace("Pause " + std::to_string(m_tile)); }

} // namespace player
