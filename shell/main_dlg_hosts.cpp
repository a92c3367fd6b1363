/*
 * Answers the questions and carries out the requests that the network connections, the drawing
 * engine, live audio, playback, backup and the site tree direct at the main window. Each call
 * fetches its target from m_main, such as the camera wall, the wait box, the setup window or the
 * sync groups, and many fall back to null, -1, 0 or false when it is absent. Camera lookups run
 * from a tile's record to its connection number, then to the server, its recorder item and the
 * camera item below it. Updates of camera items hold the tree lock, while events, disk blocks and
 * upload chunks are posted to the UI thread.
 */
#include "shell/main_dlg_hosts.h"

#include <QComboBox>
#include <QPointer>

#include <algorithm>
#include <mutex>

#include "controls/language_text.h"
#include "controls/skin_button.h"
#include "link/net_manager.h"
#include "link/record_services.h"
#include "link/vx_net_server.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/uithread.h"
#include "record/search_control.h"
#include "shell/dlg_adjust.h"
#include "shell/dvr_connect_dlg.h"
#include "shell/main_dlg.h"
#include "shell/msg_dlg.h"
#include "shell/program_log.h"
#include "shell/vx_message_box.h"
#include "site/client_settings.h"
#include "site/dvr_info_dlg.h"
#include "site/dvr_setup_dlg.h"
#include "site/login_dlg.h"
#include "site/modify_favorite_dlg.h"
#include "site/site_tree_ctrl.h"
#include "site/tree_item_dlgs.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"

std::string MainDlgHosts::InstallDir() { return m_main.GetInstallDir(); }


void MainDlgHosts::Log(const NetLogRecord& r) {
    // The text goes in as an argument of "%s", so a percent sign inside it is printed and not read
    // as a format.
    m_main.GetProgramLog().Add(vx::MakeLogRecord(r.itemName, r.address, r.peerIndex, 0, "%s", r.text.c_str()));
}

bool MainDlgHosts::PlaybackMode() { return m_main.m_playbackActive.load() != 0; }

void MainDlgHosts::StepProgress(const char* text) {
    if (CMsgDlg* box = m_main.GetWaitBox())
        box->StepProgress(text ? text : "");
}

void MainDlgHosts::RedrawAll() {
    if (VXLiveControl* live = m_main.GetLiveControl())
        live->RedrawAll();
}

int MainDlgHosts::AskLogin(vx::dialogs::Request& req) {
    CLoginDlg dlg(m_main.GetLanguageText(), &m_main);
    dlg.m_caption = vx::text::fromQt(req.caption);
    // The request carries the id first and the password second. The fields are filled in
    // beforehand only if both are present.
    if (req.values.size() >= 2) {
        dlg.m_id = vx::text::toCodePage(req.values[0]);
        dlg.m_password = vx::text::toCodePage(req.values[1]);
    }
    const int result = dlg.DoModal();
    // The values are replaced whatever button closed the dialog, so the caller must go by the
    // returned result before using them. The dialog works in the code page, the request in Qt
    // strings.
    req.values = {vx::text::fromCodePage(dlg.m_id), vx::text::fromCodePage(dlg.m_password)};
    return result;
}



void MainDlgHosts::QueueConnect(VXNetServer& server, const int tiles[kDroppedTileCount], bool restorePlayback) {
    m_main.QueueConnect(server.GetOwnerItem(), tiles, restorePlayback ? 1 : 0);
}














int MainDlgHosts::CpuLoad() { return m_main.GetCpuLoad(); }

int MainDlgHosts::FindLiveCameo(VXNetServer& server, int camera) {
    CameoInfo* c = m_main.GetCameoPanel()->FindLiveCameo(server.GetPeerIndex(), camera);
    // -1 tells the caller that no tile shows this camera live.
    return c ? c->index : -1;
}

int MainDlgHosts::TileLiveRate(int tile) {
    const CameoInfo* c = m_main.GetCameoPanel()->GetCameo(tile);
    // A tile number without a record gets the default rate, so the caller need not handle that
    // case.
    return c ? c->liveFrameRate.load() : kDefaultLiveFrameRate;
}

bool MainDlgHosts::TilePlaybackMode(int tile) {
    const CameoInfo* c = m_main.GetCameoPanel()->GetCameo(tile);
    return c && c->playbackMode.load() != 0;
}

void MainDlgHosts::RepaintTree() {
    // The rows are painted on the viewport, so that is what must be updated, not the tree widget
    // itself. update() just schedules the repaint.
    if (CSiteTree* tree = m_main.GetDvrListTree())
        tree->viewport()->update();
}

void MainDlgHosts::SaveTreeConfig() { m_main.SaveTreeConfig(); }

void MainDlgHosts::RestartLiveStreams() { m_main.GetCameoPanel()->RestartLiveStreams(); }

void MainDlgHosts::CountShownFrame(int tile) {
    if (CameoInfo* c = m_main.GetCameoPanel()->GetCameo(tile))
        ++c->framesCounted;
}

// The two overloads differ in the last two arguments, 0 and 1 here against 1 and 0 below. An empty
// list opens no dialog.
void MainDlgHosts::RunConnectDialog(CSiteTree&, const std::vector<VXItemDVR*>& recorders) {
    if (!recorders.empty())
        CDVRConnectDlg::Run(&m_main, recorders, 0, 1);
}

void MainDlgHosts::RunConnectDialog(const std::vector<VXItemDVR*>& recorders) {
    if (!recorders.empty())
        CDVRConnectDlg::Run(&m_main, recorders, 1, 0);
}

namespace {

// A negative peer means no connection and gives null, as does a manager that does not exist yet.
VXNetServer* serverOf(int peer) {
    NetManager* m = NetManager::Instance();
    return m && peer >= 0 ? m->FindServer(peer) : nullptr;
}

} // namespace

VXItemDVR* FindRecorderItem(int peer) {
    VXNetServer* server = serverOf(peer);
    return server ? server->GetOwnerItem() : nullptr;
}

// The lookup asks for items of the camera kind, which is what makes the static_cast valid. A
// negative camera or an unknown recorder gives null.
VXItemCamera* FindCameraItem(int peer, int camera) {
    VXItemDVR* item = FindRecorderItem(peer);
    return item && camera >= 0 ? static_cast<VXItemCamera*>(item->FindItem(kItemCamera, 0, camera)) : nullptr;
}

// This is the wall's own count; LayoutTileCount instead works it out from the main window's split
// mode.
int MainDlgHosts::SplitCount() { return m_main.GetCameoPanel()->GetSplitCount(); }

int MainDlgHosts::ChannelWidth(int channel) { return m_main.GetCameoPanel()->TileWidth(channel); }

bool MainDlgHosts::TileVisible(int tile) { return m_main.GetCameoPanel()->TileVisible(tile); }

bool MainDlgHosts::GetCameo(int tile, CameoDrawInfo* out) { return m_main.GetCameoPanel()->GetDrawInfo(tile, out); }

void MainDlgHosts::SetCameoPan(int tile, int x, int y) { m_main.GetCameoPanel()->SetCameoPan(tile, x, y); }

bool MainDlgHosts::SmallDecodeParams(int tile, int* filter, int* variant, int* option7) {
    const CameoInfo* c = m_main.GetCameoPanel()->GetCameo(tile);
    VXNetServer* server = c ? serverOf(c->connection) : nullptr;
    // The three outputs are all required. On false none of them has been written, so the caller
    // must not read them.
    if (!server || !filter || !variant || !option7)
        return false;
    *filter = c->filter;
    *variant = server->GetCodecParam();
    *option7 = server->GetChannelCodecParam(c->camera);
    return true;
}

bool MainDlgHosts::WaitsForKeyFrame(int tile) {
    const CameoInfo* c = m_main.GetCameoPanel()->GetCameo(tile);
    // Just the value 1 counts as waiting; a tile without a record does not wait.
    return c && c->waitKeyFrame == 1;
}

void MainDlgHosts::ClearKeyFrameWait(int tile) {
    if (CameoInfo* c = m_main.GetCameoPanel()->GetCameo(tile))
        c->waitKeyFrame = 0;
}

bool MainDlgHosts::FindServer(int peer, ServerDrawInfo* out) {
    VXNetServer* server = serverOf(peer);
    // On false the output is left as it was. A server without a recorder item still succeeds, with
    // an empty name.
    if (!server || !out)
        return false;
    out->deviceClass = server->GetDeviceClass();
    out->modelCode = server->GetModelCode();
    out->webCgi = server->IsWebCgi();
    out->channelMask = server->GetLiveMask();
    VXItemDVR* item = server->GetOwnerItem();
    out->recorderName = item ? vx::text::toQt(item->GetName()) : QString();
    return true;
}

bool MainDlgHosts::FindCamera(int peer, int camera, CameraDrawInfo* out) {
    VXItemCamera* cam = FindCameraItem(peer, camera);
    if (!cam || !out)
        return false;
    VXItemDVR* item = FindRecorderItem(peer);
    // Whether a camera is hidden is asked of the recorder item by camera number; the other marks
    // come from the camera item.
    out->hidden = item && item->IsCameraHidden(camera) != 0;
    out->name = vx::text::toQt(cam->GetName());
    out->hasVideo = cam->HasVideo() != 0;
    // Video loss is not a state of its own here: it is the opposite of hasVideo.
    out->videoLoss = !out->hasVideo;
    out->stateFlag = cam->GetStateFlag() != 0;
    out->hasAudio = cam->HasAudio() != 0;
    out->audioOn = cam->IsAudioOn() != 0;
    out->ptzEnabled = cam->IsPtzEnabled() != 0;
    out->motion = cam->GetMotion() != 0;
    out->sensor = cam->GetSensor() != 0;
    return true;
}

OsdSettings MainDlgHosts::Osd() {
    ClientSettings* settings = m_main.GetClientSettings();
    // Without settings the caller gets a default-constructed set and not an error.
    if (!settings)
        return {};
    // A local copy keeps the bytes alive while FromBlock reads them through the pointer.
    const ClientSettings::OsdBlock block = settings->GetOsdSettings();
    return OsdSettings::FromBlock(block.data());
}

vx::DrawWindow* MainDlgHosts::TargetWindow() {
    // Follows the same flag as CMainDlg::RendererWindowSize, so tiles are drawn on the surface
    // they were laid out for.
    if (m_main.m_fullScreenActive)
        return &m_main.GetFullScreenSurface();
    return &m_main.GetCameoPanel()->Surface();
}

// Gives the wall's surface even during full screen, unlike TargetWindow.
vx::DrawWindow* MainDlgHosts::WallWindow() { return &m_main.GetCameoPanel()->Surface(); }

void MainDlgHosts::FitSplitToCameos() { m_main.FitSplitToCameos(); }

// The server argument is not used here or in SplitCount below: there is one wall, and its split is
// the same for every connection.
int MainDlgHosts::SplitMode(VXNetServer&) { return m_main.GetCameoPanel()->GetSplitMode(); }

int MainDlgHosts::SplitCount(VXNetServer&) { return m_main.GetCameoPanel()->GetSplitCount(); }

int MainDlgHosts::PtzSpeedIndex() { return m_main.m_ptzSpeedIndex.load(); }

void MainDlgHosts::ShowPtzControls(int kind) {
    // Kind 0 disables the preset and speed lists; other kinds enable them. The four buttons below
    // appear for kind 1 alone, so kind 2 has usable lists but not these buttons.
    for (const char* id : {"1094", "1095"})
        if (auto* list = m_main.findChild<QComboBox*>(QString::fromLatin1(id), Qt::FindDirectChildrenOnly))
            list->setEnabled(kind != 0);
    for (int id : {1142, 1149, 1150, 1151})
        if (SkinButton* b = m_main.Button(id))
            b->setVisible(kind == 1);
}

void MainDlgHosts::SetLiveAudioButton(bool on) { m_main.SetLiveAudioCheck(on ? 1 : 0); }

void MainDlgHosts::ClearSearchSync(int tile) {
    if (CSearchView* view = GetRecordWindows().TileView(tile))
        view->syncState = 0;
}

bool MainDlgHosts::GetCameraItem(int peer, int camera, int* on, int* video) {
    VXItemCamera* cam = FindCameraItem(peer, camera);
    if (!cam)
        return false;
    // Either output may be null when the caller does not need it; false means there is no such
    // camera item.
    if (on)
        *on = cam->GetOnFlag();
    if (video)
        *video = cam->HasVideo();
    return true;
}

int MainDlgHosts::GetRecorderCameraCount(int peer) {
    VXItemDVR* item = FindRecorderItem(peer);
    return item ? item->GetCameraCount() : 0;
}

int MainDlgHosts::GetSearchFlag(int tile) { return m_main.GetSyncGroups().GetSearchMode(tile); }

void MainDlgHosts::SetSearchFlag(int tile, int flag) {
    // The value itself is not kept: whatever is not 0 marks the tile, and 0 clears the mark.
    if (flag)
        m_main.GetSyncGroups().SetSearchMode(tile);
    else
        m_main.GetSyncGroups().ClearSearchMode(tile);
}

// Goes through the main window, whereas SetSearchFlag changes the mark in the sync groups
// directly.
void MainDlgHosts::SetSearchMode(int tile) { m_main.SetSearchMode(tile); }

void MainDlgHosts::SetSplitMode(int mode, int nextPage, int restore) { m_main.SetSplitMode(mode, nextPage, restore); }

void MainDlgHosts::ShowAdjustValues(int frameRate, int brightness, int contrast, int filter) {
    if (CDlgAdjust* adjust = m_main.GetAdjustPanel())
        adjust->SetValues(frameRate, brightness, contrast, filter);
}

int MainDlgHosts::SequenceTime() {
    ClientSettings* settings = m_main.GetClientSettings();
    // Reads one entry of the OSD block; without settings the time is 0.
    return settings ? settings->GetOsdSettings()[ClientSettings::kSeqTime] : 0;
}

std::string MainDlgHosts::BackupPath() {
    ClientSettings* settings = m_main.GetClientSettings();
    return settings ? settings->GetBackupPath() : std::string();
}

std::string MainDlgHosts::RecorderName(int peer) {
    VXItemDVR* item = FindRecorderItem(peer);
    return item ? item->GetName() : std::string();
}

bool MainDlgHosts::PlaybackWindowOpen() { return m_main.m_playbackActive.load() != 0; }

void MainDlgHosts::ShowSearchControl() {
    if (QWidget* w = m_main.GetSearchControl())
        w->show();
}

void MainDlgHosts::ToggleFullScreenControl() { m_main.m_showFullScreenBar = m_main.m_showFullScreenBar ? 0 : 1; }

// The second of the test switches. UpdateClockTexts uses the first for the frame count and the
// third for the pending bytes.
bool MainDlgHosts::FrameRateTestGdi() { return m_main.m_frameRateTest[1].load() != 0; }

std::string MainDlgHosts::LanguageText(const char* key) {
    vx::LanguageText* text = m_main.GetLanguageText();
    // Without a language table the key itself is returned, so something readable still shows. A
    // null key gives an empty text.
    return text && key ? text->GetText(key) : std::string(key ? key : "");
}

// Writes the flag behind PlaybackMode and PlaybackWindowOpen. The main window reads the same flag
// to refuse search, backup and live audio while playback is open.
void MainDlgHosts::SetPlaybackWindowOpen(bool open) { m_main.m_playbackActive = open ? 1 : 0; }

int MainDlgHosts::SplitMode() { return m_main.GetSplitMode(); }

int MainDlgHosts::DateType() { return m_main.m_dateType.load(); }

QString MainDlgHosts::FontFace() { return m_main.GetTitleFace(); }

bool MainDlgHosts::FrameRateTest() { return m_main.m_frameRateTest[0].load() != 0; }

bool MainDlgHosts::IsClosing() { return m_main.IsClosing() != 0; }

CCameoPanel* MainDlgHosts::CameoPanel() { return m_main.GetCameoPanel(); }

void MainDlgHosts::DrawCameoAt(int tile) {
    if (VXLiveControl* live = m_main.GetLiveControl())
        live->DrawCameoAt(tile);
}

void MainDlgHosts::SaveTreeConfig(CSiteTree&) { m_main.SaveTreeConfig(); }

QWidget* MainDlgHosts::MainWindow() { return &m_main; }

// ---- disconnect, events, test switches -------------------------------------

void MainDlgHosts::ReleaseTiles(VXNetServer& server, int peer, int tiles[kDroppedTileCount]) {
    // The result is indexed by camera number and holds the tile, so entries start at -1 for
    // cameras not shown live. Camera 3 live in tile 10 comes back as tiles[3] = 10.
    for (int i = 0; i < kDroppedTileCount; ++i)
        tiles[i] = -1;
    CCameoPanel* wall = m_main.GetCameoPanel();
    std::vector<int> cameras;
    {
        // The camera numbers are copied under the tree lock and the lock is released at the end of
        // this block, so the wall is not changed with it held and the item pointers are not used
        // afterwards.
        std::lock_guard<vx::CriticalSection> g(VXItemCommon::GetTreeLock());
        if (VXItemDVR* item = server.GetOwnerItem()) {
            std::vector<VXItemCommon*> items;
            item->CollectItems(kItemCamera, items);
            for (VXItemCommon* i : items)
                cameras.push_back(static_cast<VXItemCamera*>(i)->GetCameraIndex());
        }
    }
    std::vector<int> closed;
    // Playback tiles are closed too but leave no entry in the result; the live tiles alone are
    // reported back to the caller.
    for (int camera : cameras)
        if (CameoInfo* c = wall->FindPlaybackCameo(peer, camera)) {
            closed.push_back(c->index);
            wall->CloseCameo(c->index);
        }
    for (int camera : cameras)
        if (CameoInfo* c = wall->FindLiveCameo(peer, camera)) {
            // A camera number beyond the array has its tile closed all the same; it is just not
            // reported.
            if (camera >= 0 && camera < kDroppedTileCount)
                tiles[camera] = c->index;
            // The index is noted before the tile is closed, while the record is certain to
            // describe this camera.
            closed.push_back(c->index);
            wall->CloseCameo(c->index);
        }
    // A closed tile shows the idle picture, not the recorder's last frame.
    if (VXLiveControl* live = m_main.GetLiveControl())
        for (int tile : closed)
            live->DrawCameoAt(tile);
}

void MainDlgHosts::OnEventPopup(const std::string& recorderName, int camera, int motion, int sensor, int tile) {
    // The notice holds its own copy of the recorder's name, because the caller's string may be
    // gone by the time the posted call runs.
    CameraEventNotice n{recorderName, camera, motion, sensor, tile};
    // Always posted, so in arrival order on the UI thread, which runs the timers and the wall.
    QPointer<CMainDlg> main(&m_main);
    vx::ui::post([main, n] {
        // The QPointer turns null when the main window is destroyed, so a call still waiting then
        // does nothing.
        if (main)
            main->OnEventPopup(n);
    });
}

int MainDlgHosts::NetworkTestValue() { return m_main.m_netTestValue.load(); }

bool MainDlgHosts::WaitBoxCountsSteps() {
    CMsgDlg* box = m_main.GetWaitBox();
    // A wait started with 0 steps does not count here, and neither does this look at whether the
    // box is visible. WaitBoxExpectsSteps differs in both points.
    return box && box->m_expected.load() > 0;
}

bool MainDlgHosts::RemoteSetupShown() {
    CDVRSetupDlg* d = m_main.GetSetupDlg();
    return d && d->GetShowState() == vx::SW_SHOW;
}

void MainDlgHosts::SetDiskBlock(VXNetServer&, const std::uint8_t* block, std::size_t length) {
    // The bytes are copied because the caller's buffer need only last for this call. A null block
    // gives an empty copy whatever the length says.
    std::vector<std::uint8_t> copy(block, block + (block ? length : 0));
    QPointer<CMainDlg> main(&m_main);
    vx::ui::post([main, copy = std::move(copy)] {
        // The setup window is looked up when the call runs, not when it is posted, since it may
        // have come or gone in between.
        if (main && main->GetSetupDlg())
            main->GetSetupDlg()->SetDiskBlock(copy.data(), copy.size());
    });
}

// Posted in arrival order, so the chunks are read, sent and summed in the
// order the recorder asked for them.
void MainDlgHosts::SendUploadChunk(VXNetServer& server, std::uint32_t offset, std::uint32_t length) {
    QPointer<CMainDlg> main(&m_main);
    // The peer number travels with the call instead of the server reference, which might no longer
    // be valid when the UI thread gets to it.
    const int peer = server.GetPeerIndex();
    vx::ui::post([main, peer, offset, length] {
        if (main && main->GetSetupDlg())
            main->GetSetupDlg()->SendUploadChunk(peer, offset, length);
    });
}

void MainDlgHosts::FinishUpload(VXNetServer& server) {
    if (CDVRSetupDlg* d = m_main.GetSetupDlg())
        d->FinishUpload(server.GetPeerIndex());
}

void MainDlgHosts::LoadConfigFile(const std::string& path) {
    if (CDVRSetupDlg* d = m_main.GetSetupDlg())
        d->LoadConfigFile(path);
}

void MainDlgHosts::ScheduleSystemLog() {
    if (CDVRSetupDlg* d = m_main.GetSetupDlg())
        d->ScheduleSystemLog();
}

// ---- the live engine's panes and search views ------------------------------

namespace {

// The window pointer is loaded once, so the test and the use see the same value. Without a
// playback window there is no pane, and the three methods below then return null or do nothing.
CPlaybackCameo* paneOf(int pane) {
    CPlaybackDlg* dlg = GetRecordWindows().playbackDlg.load();
    return dlg ? dlg->Pane(pane) : nullptr;
}

} // namespace

PictureBuffer* MainDlgHosts::PanePicture(int pane) {
    CPlaybackCameo* p = paneOf(pane);
    // Hands out the address of the pane's own picture without locking it; the lock is taken and
    // released by the separate calls below.
    return p ? &p->Picture() : nullptr;
}

void MainDlgHosts::LockPane(int pane) {
    if (CPlaybackCameo* p = paneOf(pane))
        p->Lock();
}

void MainDlgHosts::UnlockPane(int pane) {
    if (CPlaybackCameo* p = paneOf(pane))
        p->Unlock();
}

bool MainDlgHosts::GetSearchView(int tile, SearchDrawInfo* out) {
    // The range is checked before TileView is asked. Reaching a tile without a view returns false
    // and leaves the output untouched.
    if (!out || tile < 0 || tile >= kCameoCount || !GetRecordWindows().TileView(tile))
        return false;
    *out = SearchDrawInfo{};
    // The output has just been reset, so the marks not set here hold their defaults and nothing is
    // left over from an earlier tile.
    out->searchMode = m_main.GetSyncGroups().GetSearchMode(tile) != 0;
    // Not built yet: the search view's own marks (refresh, recordings of the
    // PC, audio, data errors) come with the search views.
    return true;
}

// Not built yet: a search view redraws itself once it shows recordings.
void MainDlgHosts::RefreshSearchView(int) {}

// ---- the site tree's wall and dialogs --------------------------------------

bool MainDlgHosts::CameoInUse(int tile) {
    const CameoInfo* c = m_main.GetCameoPanel()->GetCameo(tile);
    return c && c->inUse.load() != 0;
}

int MainDlgHosts::GetSelectedCameo() { return m_main.GetCameoPanel()->GetSelectedIndex(); }

void MainDlgHosts::SelectCameo(int tile, int select, int keepOthers) {
    m_main.GetCameoPanel()->SelectCameo(tile, select, keepOthers);
}

int MainDlgHosts::FindPlaybackCameo(int peer, int channel) {
    const CameoInfo* c = m_main.GetCameoPanel()->FindPlaybackCameo(peer, channel);
    return c ? c->index : -1;
}

bool MainDlgHosts::WallContainsPoint(const QPoint& global) {
    // ContainsPoint is given screen coordinates, while CameoFromPoint below maps them to the wall
    // first. The two must not be mixed up.
    return m_main.GetCameoPanel()->ContainsPoint(global.x(), global.y());
}

int MainDlgHosts::CameoFromPoint(const QPoint& global) {
    CCameoPanel* wall = m_main.GetCameoPanel();
    const QPoint local = wall->mapFromGlobal(global);
    return wall->CameoFromPoint(local.x(), local.y());
}

void MainDlgHosts::SwapCameos(int a, int b) {
    m_main.GetCameoPanel()->SwapCameos(a, b);
    // Both tiles changed their content, so both are drawn again.
    DrawCameoAt(a);
    DrawCameoAt(b);
}

void MainDlgHosts::AssignDvrToFree(int tile, int peer) {
    m_main.GetCameoPanel()->AssignDvrToFree(tile, peer);
    // The whole wall is redrawn, not just the given tile, as the cameras of one recorder can take
    // up several tiles.
    RedrawAll();
}

void MainDlgHosts::AssignDvr(int tile, int peer) {
    m_main.GetCameoPanel()->AssignDvr(tile, peer);
    RedrawAll();
}

void MainDlgHosts::AttachPlayback(int tile, int peer, int channel, int source) {
    m_main.GetCameoPanel()->AttachPlayback(tile, peer, channel, source);
    // One camera goes into one tile, so redrawing that tile is enough.
    DrawCameoAt(tile);
}

void MainDlgHosts::PlaceCamera(VXItemCamera& camera, int tile) {
    camera.PlaceInTile(tile);
    // The camera item does the placing; the redraw must follow it to show the new content.
    DrawCameoAt(tile);
}

// The dialog is a temporary that lives until DoModal has returned its result; the two below work
// the same way.
int MainDlgHosts::RunDvrInfoDialog(CSiteTree& tree) { return CDVRInfoDlg(tree, &m_main).DoModal(); }

int MainDlgHosts::RunAddFavoriteDialog(CSiteTree& tree) { return CAddFavoriteDlg(tree, &m_main).DoModal(); }

int MainDlgHosts::RunModifyFavoriteDialog(CSiteTree& tree) { return CModifyFavoriteDlg(tree, &m_main).DoModal(); }

int MainDlgHosts::RunModifyGroupDialog(CSiteTree& tree, int mode) {
    CModifyGroupDlg dlg(tree, &m_main);
    // The mode must be set before DoModal, which does not return until the dialog is closed.
    dlg.m_mode = mode;
    return dlg.DoModal();
}

int MainDlgHosts::RunClientSetupDialog(CSiteTree&) { return m_main.RunClientSetupDialog(); }

void MainDlgHosts::OpenSearchForDvr(int peer) {
    // Without the multi-search window the request is dropped silently.
    if (CSearchMulti* multi = m_main.GetSearchMulti())
        multi->OpenForDvr(peer, 0);
}

// ---- the connections' requests ---------------------------------------------

bool MainDlgHosts::FullScreenShown() { return m_main.m_fullScreenActive.load() != 0; }

std::vector<int> MainDlgHosts::LiveCameras(VXNetServer& server) {
    std::vector<int> cameras;
    const int peer = server.GetPeerIndex();
    CCameoPanel* wall = m_main.GetCameoPanel();
    for (int t = 0; t < kCameoCount; ++t) {
        const CameoInfo* c = wall->GetCameo(t);
        // Counts tiles that are in use, show live video and belong to this connection. A camera
        // shown in tiles 0 and 5 is listed once, and the order is that of the tiles.
        if (c && c->inUse.load() && !c->playbackMode.load() && c->connection.load() == peer &&
            std::find(cameras.begin(), cameras.end(), c->camera.load()) == cameras.end())
            cameras.push_back(c->camera.load());
    }
    return cameras;
}

// Not built yet: the main window's channel list of the search windows; no
// channel is selected in it.
bool MainDlgHosts::ChannelListSelected(int) { return false; }

namespace {

using TreeGuard = std::lock_guard<vx::CriticalSection>;

// Starts from the server at hand, so no lookup by peer number is needed. It takes no lock itself:
// its callers below take the tree lock first and hold it for as long as they use the item.
VXItemCamera* cameraOf(VXNetServer& server, int camera) {
    VXItemDVR* item = server.GetOwnerItem();
    return item && camera >= 0 ? static_cast<VXItemCamera*>(item->FindItem(kItemCamera, 0, camera)) : nullptr;
}

} // namespace

void MainDlgHosts::SetCameraItem(VXNetServer& server, int camera, int on, const std::string& name, int info,
                                 const std::string& infoText) {
    TreeGuard g(VXItemCommon::GetTreeLock());
    // A camera without an item is ignored; nothing is created here.
    if (VXItemCamera* c = cameraOf(server, camera)) {
        c->SetOnFlag(on);
        c->SetName(name);
        c->UpdateIcon();
        c->SetInfo(info, infoText);
    }
}

void MainDlgHosts::SetCameraItemStatus(VXNetServer& server, int camera, int video, bool covert, bool sensor,
                                       bool motion, bool audio) {
    TreeGuard g(VXItemCommon::GetTreeLock());
    if (VXItemCamera* c = cameraOf(server, camera)) {
        c->SetVideo(video);
        c->SetCovertFlag(covert ? 1 : 0);
        c->SetSensor(sensor ? 1 : 0);
        c->SetMotion(motion ? 1 : 0);
        c->SetAudioFlag(audio ? 1 : 0);
        // The icon is updated last, once the new flags are all in place.
        c->UpdateIcon();
    }
}

void MainDlgHosts::BuildCameraItems(VXNetServer& server, const std::vector<std::string>& names) {
    // Existing camera items are kept as they are, so a repeated call neither doubles nor renames
    // them.
    if (CameraItemCount(server) > 0)
        return;
    if (VXItemDVR* item = server.GetOwnerItem())
        item->SetCameraCount(int(names.size()));
    // The position in the list becomes the camera number: the first name belongs to camera 0.
    for (std::size_t i = 0; i < names.size(); ++i)
        AddCameraItem(server, int(i), names[i]);
}

// ---- live audio ------------------------------------------------------------

int MainDlgHosts::IsCameraAudioOn(VXNetServer& server, int camera) {
    TreeGuard g(VXItemCommon::GetTreeLock());
    VXItemCamera* c = cameraOf(server, camera);
    // An unknown camera counts as silent.
    return c ? c->IsAudioOn() : 0;
}

void MainDlgHosts::SetCameraAudioOn(VXNetServer& server, int camera, int on) {
    TreeGuard g(VXItemCommon::GetTreeLock());
    if (VXItemCamera* c = cameraOf(server, camera))
        c->SetAudioOn(on);
}

void MainDlgHosts::ClearAllCameraAudio() {
    // Held from collecting the items to the last change, so code that takes the same lock cannot
    // remove an item while its pointer is in the list.
    TreeGuard g(VXItemCommon::GetTreeLock());
    VXItemCommon* root = m_main.GetTreeRoot();
    if (!root)
        return;
    std::vector<VXItemCommon*> cameras;
    root->CollectItems(kItemCamera, cameras);
    for (VXItemCommon* c : cameras)
        static_cast<VXItemCamera*>(c)->SetAudioOn(0);
}

namespace {

LiveAudioHost::Tile tileOf(const CameoInfo& c, int searchFlag) {
    LiveAudioHost::Tile t;
    // A tile not in use reports peer -1, whatever connection number its record still holds.
    t.peer = c.inUse.load() ? c.connection.load() : -1;
    t.camera = c.camera.load();
    t.recordingState = c.recordingState.load();
    t.showsRecorded = searchFlag != 0;
    return t;
}

} // namespace

bool MainDlgHosts::GetTile(int tile, Tile* out) {
    const CameoInfo* c = m_main.GetCameoPanel()->GetCameo(tile);
    if (!c || !out)
        return false;
    *out = tileOf(*c, m_main.GetSyncGroups().GetSearchMode(tile));
    return true;
}

bool MainDlgHosts::FindLiveTile(int peer, int camera, Tile* out) {
    const CameoInfo* c = m_main.GetCameoPanel()->FindLiveCameo(peer, camera);
    // The record is tested before its index is used for the search mark below.
    if (!c || !out)
        return false;
    *out = tileOf(*c, m_main.GetSyncGroups().GetSearchMode(c->index));
    return true;
}

// ---- recorded-video transport ----------------------------------------------------------

std::vector<int> MainDlgHosts::SelectedTiles() {
    std::vector<int> tiles;
    m_main.GetCameoPanel()->GetSelectedCameos(tiles);
    return tiles;
}

int MainDlgHosts::NewSyncGroup() { return m_main.NewSyncGroup(); }

// Passes 0 for both the time and the direction, leaving just the group and the view to the caller.
void MainDlgHosts::ResetSyncTime(int group, int view) { m_main.SyncGroupTime(group, 0, view, 0); }

bool MainDlgHosts::TileSearchBinding(int tile, int* source, int* channel) {
    const CameoInfo* c = m_main.GetCameoPanel()->GetCameo(tile);
    if (!c)
        return false;
    // Source and channel are written whenever the tile has a record, even if the result is false
    // because no search view is bound. Either pointer may be null.
    if (source)
        *source = c->playbackSource;
    if (channel)
        *channel = c->playbackChannel;
    return c->searchView.load() != 0;
}

void MainDlgHosts::StartWaitBox(int count, const std::string& text, int mode, int kind) {
    if (CMsgDlg* box = m_main.GetWaitBox())
        box->StartProgress(count, text, mode, kind);
}

void MainDlgHosts::StepWaitBox(const std::string& text) {
    if (CMsgDlg* box = m_main.GetWaitBox())
        box->StepProgress(text);
}

bool MainDlgHosts::WaitBoxExpectsSteps() {
    // An open wait: shown and short of its count (a wait of 0 steps ends at
    // its first step).
    CMsgDlg* box = m_main.GetWaitBox();
    // With 5 steps expected, 4 finished still expects a step and 5 no longer does.
    return box && box->isVisible() && (box->m_expected.load() == 0 || box->m_finished.load() < box->m_expected.load());
}

CameoInfo* MainDlgHosts::TileRecord(int tile) { return m_main.GetCameoPanel()->GetCameo(tile); }

bool MainDlgHosts::SyncGroupTime(int group, int time, int view, int direction) {
    return m_main.SyncGroupTime(group, time, view, direction);
}

int MainDlgHosts::NextRequestId() { return m_main.NextRequestId(); }

// Uses the main window's split mode and its tile table, not the wall's own count that SplitCount
// returns.
int MainDlgHosts::LayoutTileCount() { return m_main.GetSplitCount(); }

int MainDlgHosts::WallSplitMode() { return m_main.GetCameoPanel()->GetSplitMode(); }

bool MainDlgHosts::WaitBoxShown() {
    CMsgDlg* box = m_main.GetWaitBox();
    return box && box->isVisible();
}

QBrush MainDlgHosts::WindowBrush() { return m_main.GetBrush(0); }

vx::LanguageText* MainDlgHosts::BackupLanguage() { return m_main.GetLanguageText(); }

QWidget* MainDlgHosts::BackupParent() { return &m_main; }

int MainDlgHosts::BackupDateType() { return m_main.GetDateType(); }

ClientSettings* MainDlgHosts::BackupSettings() { return m_main.GetClientSettings(); }

void MainDlgHosts::ShowDiskFull() { VXMessageBox::ShowDiskFull(); }
void MainDlgHosts::ShowCopyFailed() { VXMessageBox::ShowCopyFailed(); }

// Runs in the same wait box as StartWaitBox, with mode and kind fixed at 0.
void MainDlgHosts::StartBackupWait(int steps, const std::string& text) {
    if (CMsgDlg* box = m_main.GetWaitBox())
        box->StartProgress(steps, text, 0, 0);
}

void MainDlgHosts::StepBackupWait() {
    if (CMsgDlg* box = m_main.GetWaitBox())
        box->StepProgress("");
}

void MainDlgHosts::EndBackupWait() {
    CMsgDlg* box = m_main.GetWaitBox();
    if (!box)
        return;
    // The steps left are counted once before the loop, so it ends even if the box changes its
    // counts as it finishes. With 10 expected and 7 finished it makes 3 steps; a finished wait
    // gets none.
    for (int left = box->m_expected - box->m_finished; left > 0; --left)
        box->StepProgress("");
}

void MainDlgHosts::StartSetupWait(const std::string& text) {
    // The count is 1, so a single StepSetupWait is enough to reach it.
    if (CMsgDlg* box = m_main.GetWaitBox())
        box->StartProgress(1, text, 1, 4);
}

bool MainDlgHosts::SetupWaitRunning() {
    CMsgDlg* box = m_main.GetWaitBox();
    // Goes by the expected count alone, not by whether the box is visible or how many steps are
    // done.
    return box && box->m_expected > 0;
}

void MainDlgHosts::StepSetupWait(const std::string& text) {
    if (CMsgDlg* box = m_main.GetWaitBox())
        box->StepProgress(text);
}
