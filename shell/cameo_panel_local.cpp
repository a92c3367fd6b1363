// Recordings from a folder on the PC on a tile: the operator drops a
// recording's file (a data set's index, an hour file of the store or a
// record file) on the tile that is to play it.
#include "shell/cameo_panel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "link/record_services.h"

namespace {

// The one local file a drag carries, empty when it carries anything else.
QString droppedFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1)
        return {};
    const QUrl url = mime->urls().front();
    if (!url.isLocalFile())
        return {};
    const QFileInfo info(url.toLocalFile());
    return info.isFile() ? info.absoluteFilePath() : QString();
}

} // namespace

void CCameoPanel::OpenLocalPlayback(int tile, const std::string& file, const std::string& folder) {
    if (tile < 0 || tile >= kCameoCount || file.empty())
        return;
    CameoInfo& c = m_cameos[tile];
    CSearchView* view = GetRecordWindows().TileView(tile);
    if (!view)
        return;
    // A tile that plays something else lets it go first.
    if (c.playbackMode && view->source != -999)
        AttachPlayback(tile, c.playbackSource, c.playbackChannel, 0);
    endRecording(tile);
    SuspendLive(tile, 1);
    c.playbackSource = -999;
    c.playbackMode = 1;
    // A free tile holds the recording now: the engine draws only tiles in use.
    c.inUse = 1;
    c.searchView = 1;
    m_host->SetSearchMode(tile);
    view->OpenLocalData(file, folder, tile);
    c.playbackChannel = view->channel.load();
    m_host->SetSearchFlag(tile, 1);
    SelectCameo(tile, 1, 0);
    showSelection();   // the adjust panel shows the rate the tile now plays at
}

void CCameoPanel::dragEnterEvent(QDragEnterEvent* e) {
    if (!droppedFile(e->mimeData()).isEmpty())
        e->acceptProposedAction();
    else
        e->ignore();
}

void CCameoPanel::dragMoveEvent(QDragMoveEvent* e) {
    const QPoint p = e->position().toPoint();
    if (!droppedFile(e->mimeData()).isEmpty() && CameoFromPoint(p.x(), p.y()) >= 0)
        e->acceptProposedAction();
    else
        e->ignore();
}

void CCameoPanel::dropEvent(QDropEvent* e) {
    const QString path = droppedFile(e->mimeData());
    const QPoint p = e->position().toPoint();
    const int tile = CameoFromPoint(p.x(), p.y());
    if (path.isEmpty() || tile < 0) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    const QFileInfo info(path);
    OpenLocalPlayback(tile, info.fileName().toStdString(), info.absolutePath().toStdString() + "/");
}
