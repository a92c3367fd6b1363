/*
 * Runs the wall of 64 camera tiles: which camera or recording a tile holds, where it lies and
 * which recorder streams run for it. Tile state sits in m_cameos, selection in m_selected and
 * rectangles in m_rects, indexed by tile number. Layout picks a page of tiles, places it and
 * restarts the streams; AssignCamera, CloseCameo and SuspendLive change single tiles, and swapping
 * and playback build on them. The live engine draws the pictures into a surface that paintEvent
 * puts on the widget. Init comes before the first Layout, and no rectangle can be looked up until
 * Layout has run.
 */
#include "shell/cameo_panel.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "controls/bitmap_resource.h"
#include "controls/language_text.h"
#include "controls/owner_draw_menu.h"
#include "controls/shell_utils.h"
#include "link/net_manager.h"
#include "link/record_services.h"
#include "link/vx_net_server.h"
#include "live/small_decoder.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/uithread.h"

// ---- split layouts ---------------------------------------------------------

namespace {

// One tile of a layout: column, row, and the cells it covers each way.
struct Cell {
    int col, row, span;
};

// The order of cells is the order in which a page's tiles fill them: cell k takes tile start + k,
// so the first entry goes to the first tile of the page.
struct SplitLayout {
    int mode;
    int grid;   // columns = rows
    std::vector<Cell> cells;
};

std::vector<Cell> rowByRow(int grid) {
    std::vector<Cell> cells;
    for (int r = 0; r < grid; ++r)
        for (int c = 0; c < grid; ++c)
            cells.push_back({c, r, 1});
    return cells;
}

// Mode numbers are looked up, not used as an index, and 8 has no entry. In mode 6 the large centre
// cell is listed first, so the page's first tile gets it; with the 12 small cells around it the
// page has 13 tiles.
const std::vector<SplitLayout>& layouts() {
    static const std::vector<SplitLayout> table = {
        {0, 1, {{0, 0, 1}}},
        {1, 2, rowByRow(2)},
        {2, 3, {{0, 0, 2}, {2, 0, 1}, {2, 1, 1}, {0, 2, 1}, {1, 2, 1}, {2, 2, 1}}},
        {3, 4, {{0, 0, 2}, {2, 0, 2}, {0, 2, 2}, {2, 2, 1}, {3, 2, 1}, {2, 3, 1}, {3, 3, 1}}},
        {4, 3, rowByRow(3)},
        {5, 4, {{0, 0, 2}, {2, 0, 2}, {0, 2, 1}, {1, 2, 1}, {2, 2, 1}, {3, 2, 1},
                {0, 3, 1}, {1, 3, 1}, {2, 3, 1}, {3, 3, 1}}},
        {6, 4, {{1, 1, 2}, {0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {0, 1, 1}, {3, 1, 1},
                {0, 2, 1}, {3, 2, 1}, {0, 3, 1}, {1, 3, 1}, {2, 3, 1}, {3, 3, 1}}},
        {7, 4, rowByRow(4)},
        {9, 6, rowByRow(6)},
        {10, 7, rowByRow(7)},
        {11, 8, rowByRow(8)},
    };
    return table;
}

const SplitLayout* layoutOf(int mode) {
    for (const SplitLayout& l : layouts())
        if (l.mode == mode)
            return &l;
    return nullptr;
}

bool validTile(int tile) { return tile >= 0 && tile < kCameoCount; }

} // namespace

int cameo::SplitTiles(int mode) {
    const SplitLayout* l = layoutOf(mode);
    return l ? static_cast<int>(l->cells.size()) : 0;
}

// ---- menu and pictures -------------------------------------------------------

void cameo::RegisterCameoMenu() {
    using namespace vx;
    // Appends one popup's items to the flat table. The caller marks the last item with MF_END
    // afterwards, because which item is last depends on the popup.
    auto items = [](vx::MenuTable& t, bool osdSetup) {
        t.push_back({MF_STRING, kCmdViewSingle, "View Single"});
        t.push_back({MF_STRING, kCmdZoomIn, "Zoom In"});
        t.push_back({MF_STRING, kCmdZoomOut, "Zoom Out"});
        t.push_back({MF_SEPARATOR, 0, ""});
        t.push_back({MF_STRING, kCmdLiveAudio, "Live Audio"});
        t.push_back({MF_STRING, kCmdFreeze, "Freeze"});
        t.push_back({MF_STRING, kCmdRecord, "Record"});
        t.push_back({MF_SEPARATOR, 0, ""});
        t.push_back({MF_STRING, kCmdSequencing, "Sequencing"});
        t.push_back({MF_SEPARATOR, 0, ""});
        t.push_back({MF_STRING, kCmdSearch, "Search"});
        t.push_back({MF_STRING, kCmdSearchControl, "Search Control"});
        t.push_back({MF_SEPARATOR, 0, ""});
        t.push_back({MF_STRING, kCmdPrintSave, "Print && Save"});
        t.push_back({MF_SEPARATOR, 0, ""});
        t.push_back({MF_STRING, kCmdUseDirectX, "Use DirectX"});
        if (osdSetup)
            t.push_back({MF_STRING, kCmdOsdSetup, "OSD Setup"});
    };
    vx::MenuTable t;
    // Popups 0-3 are never shown.
    const char* const names[kPopupCount] = {"Cameo", "Cameo_Full", "Cameo_Single", "Cameo_Single_Full",
                                            "Cameo_KORVATH", "Cameo_KORVATH_Full"};
    for (int p = 0; p < kPopupCount; ++p) {
        // MF_END on a popup's own entry marks the last popup of the top level, while the MF_END
        // set at the foot of the loop closes the items inside the popup. The table is flat, so
        // both marks are needed to tell where a level ends.
        t.push_back({MF_POPUP | (p == kPopupCount - 1 ? MF_END : 0u), 0, names[p]});
        items(t, p < kWallPopup);
        if (p == kFullScreenPopup) {
            t.push_back({MF_SEPARATOR, 0, ""});
            t.push_back({MF_STRING, kCmdFullScreenControl, "FullScreen Control"});
        }
        t.back().flags |= MF_END;
    }
    vx::RegisterMenuResource("Orvanta", kCameoMenuResource, std::move(t));
}

QPixmap cameo::LoadIconResource(int id) {
    QImage img = vx::loadBitmapResource(id);
    if (img.isNull())
        return {};
    // The conversion gives one 32-bit QRgb per pixel, which the scan line cast below relies on.
    // Magenta is the key colour: it is compared without the alpha byte and replaced by 0, which is
    // fully transparent.
    img = img.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = qRgb(255, 0, 255);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xFFFFFFu) == (key & 0xFFFFFFu))
                line[x] = 0;
    }
    return QPixmap::fromImage(img);
}

std::string DetachedCameoPanelHost::LanguageText(const char* key) {
    static vx::LanguageText* table = [] {
        auto* t = new vx::LanguageText();   // lives as long as the process
        t->SetPath(vx::LanguageText::DefaultPath());
        return t;
    }();
    return table->GetText(key);
}

// ---- the wall ------------------------------------------------------------------

CCameoPanel::CCameoPanel(QWidget* parent) : QWidget(parent), m_menu(std::make_unique<OwnerDrawMenu>()) {
    setObjectName(QStringLiteral("1001"));
    // Qt does not clear the background of an opaque widget before painting, so the surface has to
    // fill the whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);   // a recording file dropped on a tile plays there
    for (int i = 0; i < kCameoCount; ++i) {
        m_cameos[i].Reset();
        m_cameos[i].index = i;
    }
    // The repaint request is posted to the UI queue, since update() belongs on the UI thread. The
    // QPointer is tested when the task runs, so a task still queued after the panel is destroyed
    // does nothing.
    QPointer<CCameoPanel> self(this);
    m_surface.SetRepaintHandler([self] {
        vx::ui::post([self] {
            if (self)
                self->update();
        });
    });
}

CCameoPanel::~CCameoPanel() { m_surface.SetRepaintHandler({}); }

// Null brings back the built-in host, because m_host is used without a null test throughout.
void CCameoPanel::SetHost(CameoPanelHost* host) { m_host = host ? host : &m_defaultHost; }

void CCameoPanel::SetLiveControl(VXLiveControl* live) { m_live = live; }

// An engine set by SetLiveControl comes first, then the one of the network manager, then the
// current one. The result can still be null, so callers test it.
VXLiveControl* CCameoPanel::live() const {
    if (m_live)
        return m_live;
    if (NetManager* m = NetManager::Instance())
        if (VXLiveControl* l = m->GetLiveControl())
            return l;
    return VXLiveControl::Current();
}

// A tile without a camera has connection -1, so a negative peer gives null without asking the
// manager. Callers treat null as no recorder.
VXNetServer* CCameoPanel::findServer(int peer) const {
    NetManager* m = NetManager::Instance();
    return m && peer >= 0 ? m->FindServer(peer) : nullptr;
}

std::vector<VXNetServer*> CCameoPanel::servers() const {
    NetManager* m = NetManager::Instance();
    return m ? m->GetServerList() : std::vector<VXNetServer*>{};
}

void CCameoPanel::Init() {
    VXLiveControl* engine = live();
    const std::string adjust = vx::paths::programFile("Adjust.ini");
    for (int i = 0; i < kCameoCount; ++i) {
        CameoInfo& c = m_cameos[i];
        c.Reset();
        c.index = i;
        c.connection = -1;
        c.camera = -1;
        c.inUse = 0;
        c.visible = 0;
        char key[32];
        std::snprintf(key, sizeof key, "Brightness %02d", i);
        c.brightness = vx::GetPrivateProfileInt("CAMEO_ADJUST", key, 0, adjust.c_str());
        std::snprintf(key, sizeof key, "Contrast %02d", i);
        c.contrast = vx::GetPrivateProfileInt("CAMEO_ADJUST", key, 0, adjust.c_str());
        if (engine) {
            // The tile keeps the value as read, and the engine gets it shifted. A key absent from
            // the file reads as 0, which gives the engine -50 for brightness and 30 for contrast.
            // CloseCameo uses the same shifts, so the two places must change together.
            engine->SetModuleBrightness(i, c.brightness - 50);
            engine->SetModuleContrast(i, c.contrast + 30);
        }
    }
    // Mode 7 is the 4 by 4 wall. Only the number is set here; the rectangles and visible flags
    // stay empty until Layout runs.
    m_previousSplitMode = 7;
    m_splitMode = 7;

    m_menuImages.clear();
    for (int id : cameo::kMenuIcons) {
        QPixmap icon = cameo::LoadIconResource(id);
        if (!icon.isNull() && icon.size() != QSize(16, 16))
            icon = icon.scaled(16, 16);
        // An icon that fails to load still takes its place in the list, as menu items refer to
        // their pictures by number and later ones would otherwise shift.
        m_menuImages.push_back(icon);
    }
    cameo::RegisterCameoMenu();
    m_menu->DestroyMenu();
    m_menu->LoadMenu(kCameoMenuResource);
    // The order matters: entry k gets picture number k + 1, so View Single has 1 and Print & Save
    // has 5.
    const unsigned pictured[5] = {cameo::kCmdViewSingle, cameo::kCmdZoomIn, cameo::kCmdZoomOut, cameo::kCmdOsdSetup,
                                  cameo::kCmdPrintSave};
    for (int p = 0; p < cameo::kPopupCount; ++p)
        if (OwnerDrawMenu* popup = m_menu->GetSubMenu(p))
            for (int k = 0; k < 5; ++k)
                popup->ModifyItem(nullptr, pictured[k], &m_menuImages, k + 1);

    m_dragImage = cameo::LoadIconResource(cameo::kDragIcon);

    m_sequencing = 0;
    // The tiles have just lost their cameras, so this selects tile 0 and also makes the host hide
    // its PTZ controls.
    SelectCameo(0, 1, 0);

    // Replaces the English labels from RegisterCameoMenu with the texts of the chosen language.
    // View Single, the two zoom items and FullScreen Control have no key here and keep their
    // English label.
    const struct {
        unsigned command;
        const char* key;
    } texts[] = {{cameo::kCmdOsdSetup, "OSD_SETUP"},       {cameo::kCmdUseDirectX, "USE_DIRECTX"},
                 {cameo::kCmdFreeze, "FREEZE"},            {cameo::kCmdRecord, "RECORD"},
                 {cameo::kCmdSequencing, "SEQUENCING"},    {cameo::kCmdSearch, "SEARCH"},
                 {cameo::kCmdSearchControl, "SEARCH_CONTROL"}, {cameo::kCmdPrintSave, "PRINT_SAVE"},
                 {cameo::kCmdLiveAudio, "LIVE_AUDIO"}};
    for (int p = 0; p < cameo::kPopupCount; ++p)
        if (OwnerDrawMenu* popup = m_menu->GetSubMenu(p))
            for (const auto& t : texts)
                popup->SetItemText(t.command, vx::text::toQt(m_host->LanguageText(t.key)), vx::MF_BYCOMMAND);
}

// ---- lookups -------------------------------------------------------------------

CameoInfo* CCameoPanel::GetCameo(int tile) { return validTile(tile) ? &m_cameos[tile] : nullptr; }

const CameoInfo* CCameoPanel::GetCameo(int tile) const { return validTile(tile) ? &m_cameos[tile] : nullptr; }

CameoRect CCameoPanel::rectOf(int tile) const {
    const AtomicRect& a = m_rects[tile];
    return {a.left.load(), a.top.load(), a.right.load(), a.bottom.load()};
}

void CCameoPanel::setRect(int tile, const CameoRect& r) {
    AtomicRect& a = m_rects[tile];
    a.left = r.left;
    a.top = r.top;
    a.right = r.right;
    a.bottom = r.bottom;
}

// There is no rectangle before the first Layout, for a number outside the wall, or for a tile off
// the current page, whose edges placeTiles has set to 0. Callers can therefore take a missing
// value as not on screen.
std::optional<CameoRect> CCameoPanel::GetCameoRect(int tile) const {
    if (m_layoutWidth.load() < 0 || m_layoutHeight.load() < 0 || !validTile(tile))
        return std::nullopt;
    const CameoRect r = rectOf(tile);
    if (r.right == 0 && r.bottom == 0)
        return std::nullopt;
    return r;
}

int CCameoPanel::CameoFromPoint(int x, int y) const {
    for (int t = 0; t < kCameoCount; ++t) {
        // Tiles off the page have empty rectangles at the origin: never hit.
        const std::optional<CameoRect> r = GetCameoRect(t);
        // Both edges count as inside, and neighbouring tiles share an edge. On a 2 by 2 page 400
        // wide that starts at tile 0, x = 200 belongs to tiles 0 and 1, and the lower number wins.
        if (r && x >= r->left && x <= r->right && y >= r->top && y <= r->bottom)
            return t;
    }
    return -1;
}

bool CCameoPanel::ContainsPoint(int x, int y) const {
    const QPoint tl = mapToGlobal(QPoint(0, 0));
    return x >= tl.x() && x <= tl.x() + width() && y >= tl.y() && y <= tl.y() + height();
}

int CCameoPanel::CameoFromScreenPoint(int x, int y) const {
    const QPoint local = mapFromGlobal(QPoint(x, y));
    return CameoFromPoint(local.x(), local.y());
}

// The match does not look at playbackMode, so a tile playing a recording is found too if it still
// holds the live camera; AssignCamera depends on that. Pass real numbers: -1 and -1 would match an
// empty tile.
CameoInfo* CCameoPanel::FindLiveCameo(int peer, int camera) {
    for (CameoInfo& c : m_cameos)
        if (c.connection == peer && c.camera == camera)
            return &c;
    return nullptr;
}

CameoInfo* CCameoPanel::FindPlaybackCameo(int source, int channel) {
    for (CameoInfo& c : m_cameos)
        if (c.playbackMode && c.playbackSource == source && c.playbackChannel == channel)
            return &c;
    return nullptr;
}

// With several tiles selected the lowest number stands for the selection; Layout, the audio button
// and CloseCameo work from it. The result is -1 when nothing is selected.
int CCameoPanel::GetSelectedIndex() const {
    for (int i = 0; i < kCameoCount; ++i)
        if (m_selected[i])
            return i;
    return -1;
}

int CCameoPanel::GetSelectedCount() const {
    int n = 0;
    for (const auto& s : m_selected)
        n += s ? 1 : 0;
    return n;
}

int CCameoPanel::IsSelected(int tile) const { return validTile(tile) ? m_selected[tile].load() : 0; }

int CCameoPanel::GetSelectedCameos(std::vector<int>& list) const {
    int n = 0;
    for (int i = 0; i < kCameoCount; ++i)
        if (m_selected[i]) {
            // Tiles are appended in rising order and the list is not cleared first, so the caller
            // passes an empty one. The return value counts only the tiles added here.
            list.push_back(i);
            ++n;
        }
    return n;
}

int CCameoPanel::GetSplitCount() const { return cameo::SplitTiles(m_splitMode.load()); }

// ---- selection -------------------------------------------------------------------

void CCameoPanel::SelectCameo(int tile, int select, int keepOthers) {
    if (!validTile(tile))
        return;
    if (select) {
        if (!keepOthers)
            for (auto& s : m_selected)
                s = 0;
        m_selected[tile] = 1;
    } else {
        m_selected[tile] = 0;
    }
    // PTZ controls follow the PTZ cameras among the selected tiles.
    bool native = false, web = false;
    for (int t = 0; t < kCameoCount; ++t) {
        if (!m_selected[t])
            continue;
        const CameoInfo& c = m_cameos[t];
        VXNetServer* server = findServer(c.connection);
        CameraDrawInfo cam;
        if (!server || !m_host->FindCamera(c.connection, c.camera, &cam) || !cam.ptzEnabled)
            continue;
        (server->GetDeviceClass() == 3 ? web : native) = true;
    }
    // Reported after deselecting as well, so the controls go when the last PTZ tile is dropped.
    // One native recorder among the selected tiles gives 1 even beside web ones, web recorders
    // alone give 2, and 0 means no PTZ camera.
    m_host->ShowPtzControls(native ? 1 : (web ? 2 : 0));
}

// ---- layout -------------------------------------------------------------------------

void CCameoPanel::Layout(int width, int height, int mode, int nextPage, int restorePage, int keepPage) {
    const int oldStart = m_pageStart.load();
    bool restart = true;
    // -1 asks for the 8 by 8 wall without restarting the streams.
    if (mode == -1) {
        mode = 11;
        restart = false;
    }
    const SplitLayout* layout = layoutOf(mode);
    if (!layout)
        return;   // no such layout: the wall stays as it is
    const int tiles = static_cast<int>(layout->cells.size());
    const int current = m_splitMode.load();
    // Integer division rounds down to the first tile of the page that holds the tile: with 4 tiles
    // a page, tile 6 gives 6 / 4 * 4 = 4.
    auto alignDown = [&](int tile) { return mode == 0 ? tile : tile / tiles * tiles; };

    int start = oldStart;
    if (mode == current && nextPage) {
        // The page found may start off the grid after wrapping round, so it is aligned again. In
        // mode 2, with 6 tiles, the step from 60 leads to 66 % 64 = 2, which is aligned to 0.
        if (mode <= 7)
            start = alignDown(NextUsedPage(oldStart, tiles));
        else if (mode == 9)
            start = oldStart == 0 ? 28 : 0;
        else if (mode == 10)
            start = oldStart == 0 ? 15 : 0;
        else
            start = 0;
        SelectCameo(start, 1, 0);
    } else {
        // Without a page step the page follows the selection: with tile 6 selected, mode 1 shows
        // tiles 4 to 7 and mode 0 shows tile 6 alone. Modes 9 and 10 keep the old start, and a
        // restored page is not used for mode 0, which has to show the selected tile.
        int e = GetSelectedIndex();
        if (e < 0)
            e = 0;
        if (restorePage && mode != 0)
            start = m_savedPageStart;
        else if (mode <= 7)
            start = alignDown(e);
    }
    if (keepPage)
        start = oldStart;
    // The same mode on the same page means that only the size has changed, so the running streams
    // are left alone.
    if (mode == current && !nextPage && !restorePage && start == oldStart)
        restart = false;

    // Single view is not recorded as the previous mode, so the multi-tile layout used before it
    // can still be found.
    if (current != 0 && layoutOf(current))
        m_previousSplitMode = current;
    // Saved before mode 11 puts the start back to 0. Going from the page at 16 in mode 7 to mode
    // 11 saves 16, and a restorePage call directly after it returns to that page.
    if (mode != 0)
        m_savedPageStart = start;
    if (mode == 11)
        start = 0;
    m_layoutWidth = width;
    m_layoutHeight = height;
    m_splitMode = mode;
    m_pageStart = start;
    placeTiles(mode, start, width, height);

    // Comes last because RestartLiveStreams chooses its streams by the visible flags that
    // placeTiles has just set.
    if (restart)
        RestartLiveStreams();
}

// Needs a mode that layoutOf knows, which Layout has checked; the layout is used here without a
// test. Every tile is cleared first, so tiles of the old page lose both rectangle and visible
// flag.
void CCameoPanel::placeTiles(int mode, int start, int width, int height) {
    for (int t = 0; t < kCameoCount; ++t) {
        setRect(t, {});
        m_cameos[t].visible = 0;
    }
    const SplitLayout* layout = layoutOf(mode);
    const double cw = static_cast<double>(width) / layout->grid;
    const double ch = static_cast<double>(height) / layout->grid;
    // Edges are computed from the cell's column or row rather than by adding up widths, so
    // neighbours meet without a gap. At width 1000 in three columns the second inner edge is
    // 666.67: mode 2 rounds it to 667, mode 4 cuts it to 666.
    auto edge = [mode](double v) { return mode == 2 ? static_cast<int>(std::lround(v)) : static_cast<int>(v); };
    for (std::size_t k = 0; k < layout->cells.size(); ++k) {
        const Cell& c = layout->cells[k];
        // A page that runs past the last tile goes on from tile 0: mode 2 starting at 60 shows
        // tiles 60 to 63, then 0 and 1.
        const int tile = (start + static_cast<int>(k)) % kCameoCount;
        setRect(tile, {edge(c.col * cw), edge(c.row * ch), edge((c.col + c.span) * cw), edge((c.row + c.span) * ch)});
        m_cameos[tile].visible = 1;
    }
}

// Steps forward one page at a time to the next with a tile in use. With 16 tiles a page, start 0
// and only tile 40 in use, it tries 16 and returns 32. With 6 tiles from 54, an empty 60 to 63
// runs off the end and gives 0. If no page qualifies, start comes back unchanged.
int CCameoPanel::NextUsedPage(int start, int size) const {
    if (size <= 0)
        return 0;
    int candidate = start;
    for (int page = 0; page < kCameoCount / size; ++page) {
        candidate = (candidate + size) % kCameoCount;
        // A partial last page counts when one of its tiles up to 63 is in use.
        for (int t = candidate; t < candidate + size; ++t) {
            if (t > kCameoCount - 1)
                return 0;
            if (m_cameos[t].inUse)
                return candidate;
        }
    }
    return start;
}

// ---- streams -----------------------------------------------------------------------

void CCameoPanel::RestartLiveStreams() {
    // Everything is stopped first and only the wanted streams are started again below, so cameras
    // that have left the page stop sending. Device class 3 gets its channels updated as a whole.
    for (VXNetServer* s : servers()) {
        s->StopAllStreams();
        if (s->GetDeviceClass() == 3)
            s->HttpUpdateChannels();
    }
    VXLiveControl* engine = live();
    if (engine) {
        // The decoder lock keeps decoding out while the buffers are emptied. Stopped tiles are
        // passed over, so a suspended tile or one given over to playback keeps its picture.
        vx::CriticalSectionLock lk(engine->GetDecoderLock());
        for (int t = 0; t < kCameoCount; ++t)
            if (!m_cameos[t].stopped)
                engine->ClearFrameBuffer(t);
    }
    if (engine)
        engine->RedrawAll();
    vx::Sleep(50);
    for (int t = 0; t < kCameoCount; ++t) {
        const CameoInfo& c = m_cameos[t];
        // A tile that is recording gets its stream back even when it is off the page, as its
        // recording would otherwise receive no more frames.
        const bool shown = c.inUse && c.visible && !c.stopped;
        if (!shown && c.recordingState <= 0)
            continue;
        if (VXNetServer* s = findServer(c.connection))
            s->StartChannelStream(c.camera, c.liveFrameRate, 0);
    }
    // The button follows the lowest selected tile and lights only if that tile's camera has audio
    // and the audio is switched on.
    bool audio = false;
    const int sel = GetSelectedIndex();
    if (sel >= 0) {
        const CameoInfo& c = m_cameos[sel];
        CameraDrawInfo cam;
        audio = c.inUse && findServer(c.connection) && m_host->FindCamera(c.connection, c.camera, &cam) &&
                cam.hasAudio && cam.audioOn;
    }
    m_host->SetLiveAudioButton(audio);
}

void CCameoPanel::UpdateHttpChannels() {
    for (VXNetServer* s : servers())
        if (s->GetDeviceClass() == 3)
            s->HttpUpdateChannels();
}

// ---- picture adjustment and frame rate ---------------------------------------------------

void CCameoPanel::redrawStopped(int tile) {
    // A stopped tile gets no further live frames, so its last one is decoded and drawn again to
    // make the new setting visible.
    if (!m_cameos[tile].stopped)
        return;
    if (VXLiveControl* engine = live()) {
        engine->DecodeSmallFrame(tile);
        engine->DrawCameoAt(tile);
    }
}

void CCameoPanel::SetBrightness(int tile, int value) {
    if (!validTile(tile))
        return;
    m_cameos[tile].brightness = value;
    {
        // The inner block releases the decoder lock before redrawStopped goes into the engine to
        // decode.
        vx::CriticalSectionLock lk(SmallDecoderLock::Instance().Lock());
        SmallDecSetOption(tile, 2, value);
    }
    redrawStopped(tile);
}

void CCameoPanel::SetContrast(int tile, int value) {
    if (!validTile(tile))
        return;
    m_cameos[tile].contrast = value;
    {
        vx::CriticalSectionLock lk(SmallDecoderLock::Instance().Lock());
        SmallDecSetOption(tile, 3, value);
    }
    redrawStopped(tile);
}

void CCameoPanel::SetFilter(int tile, int value) {
    if (!validTile(tile))
        return;
    m_cameos[tile].filter = value;
    redrawStopped(tile);
}

void CCameoPanel::SetFrameRate(int tile, int rate, int restart) {
    if (!validTile(tile) || m_cameos[tile].liveFrameRate == rate)
        return;
    CameoInfo& c = m_cameos[tile];
    // Rates below 1 are stored as 1. The stream is restarted only for a tile that is shown and
    // live; other tiles use the new rate when their stream next starts.
    c.liveFrameRate = rate < 1 ? 1 : rate;
    m_host->ClearSearchSync(tile);
    if (restart && c.inUse && c.visible && !c.stopped)
        if (VXNetServer* s = findServer(c.connection))
            s->StartChannelStream(c.camera, c.liveFrameRate, 1);
}

// ---- what the tiles show ------------------------------------------------------------------

void CCameoPanel::drawTile(int tile) {
    if (VXLiveControl* engine = live())
        engine->DrawCameoAt(tile);
}

void CCameoPanel::AssignCamera(int tile, int peer, int camera, int findFree) {
    // The reconnect worker places cameras too; tiles change on the UI thread
    // only, in the order asked.
    if (QCoreApplication::instance() && !vx::ui::isUiThread()) {
        // The panel may be gone by the time the posted task runs, so the pointer is tested again
        // there.
        QPointer<CCameoPanel> self(this);
        vx::ui::post([self, tile, peer, camera, findFree] {
            if (self)
                self->AssignCamera(tile, peer, camera, findFree);
        });
        return;
    }
    if (!validTile(tile))
        return;
    int target = tile;
    if (m_cameos[tile].inUse) {
        if (findFree) {
            // The search starts at the asked tile and wraps round, so from 62 it tries 62, 63, 0
            // and so on. With no free tile the call ends without changing anything.
            target = -1;
            for (int k = 0; k < kCameoCount; ++k) {
                const int t = (tile + k) % kCameoCount;
                if (!m_cameos[t].inUse) {
                    target = t;
                    break;
                }
            }
            if (target < 0)
                return;
        } else {
            CloseCameo(tile);
        }
    }
    if (peer >= 0 && camera >= 0) {
        // A live camera belongs to one tile at a time, so the tile that held it before gives it
        // up. Leaving out the target itself avoids closing the tile about to be filled.
        if (CameoInfo* old = FindLiveCameo(peer, camera); old && old->index != target) {
            if (old->playbackMode) {
                // The recording it plays stays; only the live camera goes.
                old->connection = -1;
                old->camera = -1;
            } else {
                CloseCameo(old->index);
            }
        }
    }
    VXNetServer* server = findServer(peer);
    if (server && server->IsConnected() && camera >= 0) {
        CameoInfo& c = m_cameos[target];
        c.inUse = 1;
        c.connection = peer;
        c.camera = camera;
        // A tile off the page only notes its camera; RestartLiveStreams starts the stream when
        // Layout brings the tile into view.
        if (c.visible) {
            if (VXLiveControl* engine = live()) {
                vx::CriticalSectionLock lk(engine->GetDecoderLock());
                engine->ClearFrameBuffer(target);
            }
            vx::Sleep(5);
            // Web-CGI recorders get their channel mask from UpdateHttpChannels.
            if (server->GetDeviceClass() != 3)
                server->StartChannelStream(camera, c.liveFrameRate, 0);
        }
    }
    // The selection moves to the next tile, from 63 back to 0.
    SelectCameo((target + 1) % kCameoCount, 1, 0);
}

void CCameoPanel::assignRecorder(int tile, int peer, bool freeOnly) {
    if (!validTile(tile))
        return;
    VXNetServer* server = findServer(peer);
    if (!server || !server->IsConnected())
        return;
    int count = m_host->GetRecorderCameraCount(peer);
    if (count > kServerChannels)
        count = kServerChannels;
    int target = tile;
    for (int camera = 0; camera < count; ++camera) {
        int on = 0, video = 0;
        if (!m_host->GetCameraItem(peer, camera, &on, &video) || !on)
            continue;   // cameras that are off use no tile
        if (!freeOnly || !m_cameos[target].inUse)
            AssignCamera(target, peer, camera, 0);
        // The target moves on for each camera that is on, whether or not it was placed. Starting
        // at tile 4 with cameras 0 and 2 on and 1 off, camera 0 belongs to tile 4 and camera 2 to
        // tile 5.
        target = (target + 1) % kCameoCount;
    }
}

void CCameoPanel::AssignDvr(int tile, int peer) { assignRecorder(tile, peer, false); }

void CCameoPanel::AssignDvrToFree(int tile, int peer) { assignRecorder(tile, peer, true); }

void CCameoPanel::closeSearchView(int tile) {
    if (CSearchView* view = GetRecordWindows().TileView(tile)) {
        // The view's thread is ended before the view is closed, so it is not left running on a
        // closed view.
        view->StopThread();
        view->OnBnClickedClose();
    }
}

void CCameoPanel::SwapCameos(int a, int b) {
    if (!validTile(a) || !validTile(b) || a == b)
        return;
    // Both tiles are copied before anything changes, because the steps below close and reset them.
    CameoInfo copies[2] = {m_cameos[a], m_cameos[b]};
    const int tiles[2] = {a, b};
    for (int k = 0; k < 2; ++k) {
        CameoInfo& copy = copies[k];
        if (!copy.playbackMode)
            continue;
        const int t = tiles[k];
        m_host->SetSearchFlag(t, 0);
        closeSearchView(t);
        // The tile leaves playback with its copy, so that it resumes live (or
        // is released) instead of staying in playback without its view.
        for (CameoInfo* c : {&copy, &m_cameos[t]}) {
            c->playbackMode = 0;
            c->recordingState = 0;
            c->playbackSource = -1;
            c->playbackChannel = -1;
        }
        // playbackMode has to be 0 by now: with it still set, SuspendLive would only beep and
        // return without resuming the live picture.
        SuspendLive(t, 0);
    }
    for (int k = 0; k < 2; ++k) {
        const CameoInfo& from = copies[k];
        const int to = tiles[1 - k];
        if (!from.inUse)
            continue;
        // The first assignment closes the occupant of the other tile and also the tile the camera
        // came from, so the second finds its target free. An unused side is skipped, which turns a
        // swap with an empty tile into a move.
        AssignCamera(to, from.connection, from.camera, 0);
        // The settings follow the assignment, since closing a tile resets it and loads the
        // adjustment from the file, which would overwrite them.
        SetBrightness(to, from.brightness);
        SetContrast(to, from.contrast);
        SetFilter(to, from.filter);
        SetFrameRate(to, from.liveFrameRate, 1);
        CameoInfo& c = m_cameos[to];
        c.zoom = from.zoom.load();
        c.panX = from.panX.load();
        c.panY = from.panY.load();
        c.recordingState = from.recordingState.load();
        c.startDate = from.startDate.load();
        c.startTime = from.startTime.load();
        c.lastFrameTick = from.lastFrameTick.load();
    }
}

// The stream and the recording are ended before Reset, while the tile still knows its recorder and
// camera. A playback tile closes its search view instead of a live stream. Afterwards the
// adjustment saved for this tile number is loaded again, so the next camera placed here starts
// from it. A tile not in use is left untouched.
void CCameoPanel::CloseCameo(int tile) {
    if (!validTile(tile) || !m_cameos[tile].inUse)
        return;
    CameoInfo& c = m_cameos[tile];
    if (c.playbackMode) {
        m_host->SetSearchFlag(tile, 0);
        closeSearchView(tile);
    } else if (VXNetServer* server = findServer(c.connection); server && server->IsConnected()) {
        server->StopChannelStream(c.camera);
    }
    endRecording(tile);
    c.Reset();

    const std::string adjust = vx::paths::programFile("Adjust.ini");
    char key[32];
    std::snprintf(key, sizeof key, "Brightness %02d", tile);
    const int brightness = vx::GetPrivateProfileInt("CAMEO_ADJUST", key, 0, adjust.c_str());
    std::snprintf(key, sizeof key, "Contrast %02d", tile);
    const int contrast = vx::GetPrivateProfileInt("CAMEO_ADJUST", key, 0, adjust.c_str());
    VXLiveControl* engine = live();
    if (engine) {
        engine->SetModuleBrightness(tile, brightness - 50);
        engine->SetModuleContrast(tile, contrast + 30);
    }
    SetBrightness(tile, brightness);
    SetContrast(tile, contrast);

    if (GetSelectedIndex() == tile)
        m_host->SetLiveAudioButton(false);
    // Clearing the tile's frame also forgets its last decode result.
    if (engine)
        engine->ClearFrameBuffer(tile);
}

// With stop set, ends the live stream and keeps the camera assigned; otherwise resumes it as far
// as the camera's settings allow. If the recorder cannot be found the tile is closed in both
// cases.
void CCameoPanel::SuspendLive(int tile, int stop) {
    if (!validTile(tile))
        return;
    CameoInfo& c = m_cameos[tile];
    VXNetServer* server = findServer(c.connection);
    if (!server) {
        CloseCameo(tile);
        drawTile(tile);
        return;
    }
    if (stop) {
        if (server->IsConnected())
            server->StopChannelStream(c.camera);
        c.stopped = 1;
        return;
    }
    // A recording is still playing in the tile, so live cannot resume; AttachPlayback and
    // SwapCameos clear playbackMode before they come here.
    if (c.playbackMode) {
        vx::StartBeep();
        return;
    }
    int on = 0, video = 0;
    if (!m_host->GetCameraItem(c.connection, c.camera, &on, &video)) {
        // No camera item for the tile's camera: nothing to resume.
        CloseCameo(tile);
        drawTile(tile);
    } else if (video && on) {
        // Set before the stream starts, so the flag is already in place when the first new frame
        // arrives.
        c.waitKeyFrame = 1;
        if (server->IsConnected())
            server->StartChannelStream(c.camera, c.liveFrameRate, 0);
    } else if (video) {
        CloseCameo(tile);
        drawTile(tile);
    } else {
        // The camera is on record without video: the tile keeps its assignment and only its
        // picture is removed.
        if (VXLiveControl* engine = live())
            engine->SetCameoFrame(tile, nullptr);
        drawTile(tile);
    }
    c.stopped = 0;
}

void CCameoPanel::AttachPlayback(int tile, int source, int channel, int bind) {
    if (!validTile(tile))
        return;
    CameoInfo& c = m_cameos[tile];
    CSearchView* view = GetRecordWindows().TileView(tile);
    if (bind) {
        endRecording(tile);
        SuspendLive(tile, 1);
        // Written after SuspendLive, which closes and resets a used tile whose recorder is not
        // found and would take these values with it.
        c.playbackSource = source;
        c.playbackChannel = channel;
        m_host->SetSearchMode(tile);
        if (view)
            view->OpenChannel(source, channel, tile, 0);
        m_host->SetSearchFlag(tile, 1);
        if (view)
            view->ShowAndLoadInfo();
        return;
    }
    m_host->SetSearchFlag(tile, 0);
    // Cleared before the SuspendLive call below, which refuses to resume a tile that is in
    // playback.
    c.playbackMode = 0;
    endRecording(tile);
    closeSearchView(tile);
    c.playbackSource = -1;
    c.playbackChannel = -1;
    SuspendLive(tile, 0);
}

void CCameoPanel::endRecording(int tile) {
    if (!validTile(tile))
        return;
    // The exchange reads and clears the state in one step, so of two calls for the same recording
    // only one sees a value above 0 and finishes the files.
    const bool was = m_cameos[tile].recordingState.exchange(0) > 0;
    VXLiveControl* engine = live();
    if (CLiveRecorder* rec = engine ? engine->GetRecorder() : nullptr; rec && was)
        rec->FinishRecording(tile);
}

void CCameoPanel::ToggleRecording() {
    std::vector<int> tiles;
    GetSelectedCameos(tiles);
    for (int t : tiles) {
        CameoInfo& c = m_cameos[t];
        if (c.playbackMode)
            continue;
        VXNetServer* server = findServer(c.connection);
        if (!server)
            continue;
        CSearchView* view = GetRecordWindows().TileView(t);
        const bool searching = m_host->GetSearchFlag(t) != 0;
        const bool native = server->GetDvrInfo().modelType == 0;
        VXNetServer::ChannelState* ch = server->Channel(c.camera);
        if (c.recordingState == 0) {
            if (searching && view) {
                // The play state is read before EndPlay so that the test sees what the view was
                // doing. Only in states 3, 6 and 8 is playing started again, with the position set
                // to -1 first.
                const int state = view->playState;
                view->EndPlay();
                if (state == 3 || state == 6 || state == 8) {
                    view->playPosition = -1;
                    view->Play();
                }
                view->recordingMark = 1;
            }
            c.recordingState = 1;   // the live recorder opens its files with the next frame
            if (!native)
                continue;
            // The channel is marked before its stream is stopped and started again, so the mark is
            // already there when the new stream begins.
            if (server->GetDeviceClass() == 2 && ch)
                ch->liveRecording = 1;
            server->StopChannelStream(c.camera);
            vx::Sleep(10);
            server->StartChannelStream(c.camera, c.liveFrameRate, 0);
            if (server->GetAudioMode() == 1 || server->GetDeviceClass() == 2)
                server->StartLiveAudio(c.camera);
        } else {
            endRecording(t);
            if (native && server->IsConnected()) {
                if (ch)
                    ch->liveRecording = 0;
                // Only a tile that is shown and live has its stream started again.
                if (c.inUse && c.visible && !c.stopped)
                    server->StartChannelStream(c.camera, c.liveFrameRate, 0);
            }
            if (searching && view) {
                view->EndPlay();
                view->recordingMark = 0;
            }
        }
    }
}

void CCameoPanel::StopRecording() {
    std::vector<int> tiles;
    GetSelectedCameos(tiles);
    for (int t : tiles) {
        CameoInfo& c = m_cameos[t];
        // Does nothing for a tile that is not recording, so the whole selection can be passed
        // through. Unlike ToggleRecording, this loop also handles tiles in playback.
        endRecording(t);
        int on = 0, video = 0;
        if (VXNetServer* server = findServer(c.connection);
            server && m_host->GetCameraItem(c.connection, c.camera, &on, &video))
            if (VXNetServer::ChannelState* ch = server->Channel(c.camera))
                ch->liveRecording = 0;
        if (c.playbackSource != kPcFolderSource && m_host->GetSearchFlag(t))
            if (CSearchView* view = GetRecordWindows().TileView(t)) {
                view->EndPlay();
                view->recordingMark = 0;
            }
    }
}

// ---- drawing -------------------------------------------------------------------------------

bool CCameoPanel::GetDrawInfo(int tile, CameoDrawInfo* out) const {
    if (!validTile(tile) || !out)
        return false;
    const CameoInfo& c = m_cameos[tile];
    out->inUse = c.inUse;
    out->visible = c.visible;
    out->selected = m_selected[tile];
    out->playbackMode = c.playbackMode;
    out->livePeer = c.connection;
    out->liveCamera = c.camera;
    out->playbackSource = c.playbackSource;
    out->playbackChannel = c.playbackChannel;
    out->stopped = c.stopped;
    out->recordingState = c.recordingState;
    out->framesShown = c.framesShown;
    out->zoom = c.zoom;
    out->panX = c.panX;
    out->panY = c.panY;
    // A tile off the page still returns true, with hasRect false and an empty rectangle, so the
    // caller has to test hasRect before drawing.
    const std::optional<CameoRect> r = GetCameoRect(tile);
    out->hasRect = r.has_value();
    out->rect = r ? r->ToQRect() : QRect();
    return true;
}

void CCameoPanel::SetCameoPan(int tile, int x, int y) {
    if (!validTile(tile))
        return;
    m_cameos[tile].panX = x;
    m_cameos[tile].panY = y;
}

bool CCameoPanel::TileVisible(int tile) const { return validTile(tile) && m_cameos[tile].visible; }

int CCameoPanel::TileWidth(int tile) const {
    const std::optional<CameoRect> r = GetCameoRect(tile);
    return r ? r->right - r->left : 0;
}

void CCameoPanel::Place(int x, int y, int width, int height) {
    setGeometry(x, y, width, height);
    // Qt holds back the resize event of a hidden widget until it is shown, so the surface is sized
    // here. For a visible widget resizeEvent has already done it, and the test avoids a second new
    // buffer.
    if (m_surface.ClientSize() != QSize(width, height))
        m_surface.Resize(width, height);
}

void CCameoPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    m_surface.Paint(p);
}

void CCameoPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_surface.ClientSize() == event->size())
        return;
    // A new back buffer is black: the engine draws the tiles into it again.
    m_surface.Resize(event->size().width(), event->size().height());
    // Before the first Layout no tile has a rectangle, so there is nothing to draw again.
    if (m_layoutWidth.load() >= 0)
        if (VXLiveControl* engine = live())
            engine->RedrawAll();
}
