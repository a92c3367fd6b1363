#include "shell/main_dlg_hosts.h"

#include <QComboBox>

#include <algorithm>
#include <mutex>

#include "link/net_manager.h"
#include "link/record_services.h"
#include "link/vx_net_server.h"
#include "platform/text.h"
#include "shell/dvr_connect_dlg.h"
#include "shell/language_text.h"
#include "shell/main_dlg.h"
#include "shell/msg_dlg.h"
#include "shell/program_log.h"
#include "site/client_settings.h"
#include "site/login_dlg.h"
#include "site/site_tree_ctrl.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "shell/skin_button.h"

std::string MainDlgHosts::InstallDir() { return m_main.GetInstallDir(); }


void MainDlgHosts::Log(const NetLogRecord& r) {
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
    if (req.values.size() >= 2) {
        dlg.m_id = vx::text::toCodePage(req.values[0]);
        dlg.m_password = vx::text::toCodePage(req.values[1]);
    }
    const int result = dlg.DoModal();
    req.values = {vx::text::fromCodePage(dlg.m_id), vx::text::fromCodePage(dlg.m_password)};
    return result;
}



void MainDlgHosts::QueueConnect(VXNetServer& server, const int tiles[kDroppedTileCount], bool restorePlayback) {
    m_main.QueueConnect(server.GetOwnerItem(), tiles, restorePlayback ? 1 : 0);
}














int MainDlgHosts::CpuLoad() { return m_main.GetCpuLoad(); }

int MainDlgHosts::FindLiveCameo(VXNetServer& server, int camera) {
    CameoInfo* c = m_main.GetCameoPanel()->FindLiveCameo(server.GetPeerIndex(), camera);
    return c ? c->index : -1;
}

int MainDlgHosts::TileLiveRate(int tile) {
    const CameoInfo* c = m_main.GetCameoPanel()->GetCameo(tile);
    return c ? c->liveFrameRate.load() : NetServerHost::TileLiveRate(tile);
}

bool MainDlgHosts::TilePlaybackMode(int tile) {
    const CameoInfo* c = m_main.GetCameoPanel()->GetCameo(tile);
    return c && c->playbackMode.load() != 0;
}

void MainDlgHosts::RepaintTree() {
    if (CSiteTree* tree = m_main.GetDvrListTree())
        tree->viewport()->update();
}

void MainDlgHosts::SaveTreeConfig() { m_main.SaveTreeConfig(); }

void MainDlgHosts::RestartLiveStreams() { m_main.GetCameoPanel()->RestartLiveStreams(); }

void MainDlgHosts::CountShownFrame(int tile) {
    if (CameoInfo* c = m_main.GetCameoPanel()->GetCameo(tile))
        ++c->framesCounted;
}

void MainDlgHosts::RunConnectDialog(CSiteTree&, const std::vector<VXItemDVR*>& recorders) {
    if (!recorders.empty())
        CDVRConnectDlg::Run(&m_main, recorders, 0, 1);
}

void MainDlgHosts::RunConnectDialog(const std::vector<VXItemDVR*>& recorders) {
    if (!recorders.empty())
        CDVRConnectDlg::Run(&m_main, recorders, 1, 0);
}

namespace {

VXNetServer* serverOf(int peer) {
    NetManager* m = NetManager::Instance();
    return m && peer >= 0 ? m->FindServer(peer) : nullptr;
}

} // namespace

VXItemDVR* FindRecorderItem(int peer) {
    VXNetServer* server = serverOf(peer);
    return server ? server->GetOwnerItem() : nullptr;
}

VXItemCamera* FindCameraItem(int peer, int camera) {
    VXItemDVR* item = FindRecorderItem(peer);
    return item && camera >= 0 ? static_cast<VXItemCamera*>(item->FindItem(kItemCamera, 0, camera)) : nullptr;
}

int MainDlgHosts::SplitCount() { return m_main.GetCameoPanel()->GetSplitCount(); }

int MainDlgHosts::ChannelWidth(int channel) { return m_main.GetCameoPanel()->TileWidth(channel); }

bool MainDlgHosts::TileVisible(int tile) { return m_main.GetCameoPanel()->TileVisible(tile); }

bool MainDlgHosts::GetCameo(int tile, CameoDrawInfo* out) { return m_main.GetCameoPanel()->GetDrawInfo(tile, out); }

void MainDlgHosts::SetCameoPan(int tile, int x, int y) { m_main.GetCameoPanel()->SetCameoPan(tile, x, y); }

bool MainDlgHosts::SmallDecodeParams(int tile, int* filter, int* variant, int* option7) {
    const CameoInfo* c = m_main.GetCameoPanel()->GetCameo(tile);
    VXNetServer* server = c ? serverOf(c->connection) : nullptr;
    if (!server || !filter || !variant || !option7)
        return false;
    *filter = c->filter;
    *variant = server->GetCodecParam();
    *option7 = server->GetChannelCodecParam(c->camera);
    return true;
}

bool MainDlgHosts::WaitsForKeyFrame(int tile) {
    const CameoInfo* c = m_main.GetCameoPanel()->GetCameo(tile);
    return c && c->waitKeyFrame == 1;
}

void MainDlgHosts::ClearKeyFrameWait(int tile) {
    if (CameoInfo* c = m_main.GetCameoPanel()->GetCameo(tile))
        c->waitKeyFrame = 0;
}

bool MainDlgHosts::FindServer(int peer, ServerDrawInfo* out) {
    VXNetServer* server = serverOf(peer);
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
    out->hidden = item && item->IsCameraHidden(camera) != 0;
    out->name = vx::text::toQt(cam->GetName());
    out->hasVideo = cam->HasVideo() != 0;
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
    if (!settings)
        return {};
    const ClientSettings::OsdBlock block = settings->GetOsdSettings();
    return OsdSettings::FromBlock(block.data());
}

vx::DrawWindow* MainDlgHosts::TargetWindow() { return &m_main.GetCameoPanel()->Surface(); }

vx::DrawWindow* MainDlgHosts::WallWindow() { return &m_main.GetCameoPanel()->Surface(); }

void MainDlgHosts::FitSplitToCameos() { m_main.FitSplitToCameos(); }

int MainDlgHosts::SplitMode(VXNetServer&) { return m_main.GetCameoPanel()->GetSplitMode(); }

int MainDlgHosts::SplitCount(VXNetServer&) { return m_main.GetCameoPanel()->GetSplitCount(); }

int MainDlgHosts::PtzSpeedIndex() { return m_main.m_ptzSpeedIndex.load(); }

void MainDlgHosts::ShowPtzControls(int kind) {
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
    if (flag)
        m_main.GetSyncGroups().SetSearchMode(tile);
    else
        m_main.GetSyncGroups().ClearSearchMode(tile);
}

void MainDlgHosts::SetSearchMode(int tile) { m_main.SetSearchMode(tile); }

bool MainDlgHosts::FrameRateTestGdi() { return m_main.m_frameRateTest[1].load() != 0; }

std::string MainDlgHosts::LanguageText(const char* key) {
    vx::LanguageText* text = m_main.GetLanguageText();
    return text && key ? text->GetText(key) : std::string(key ? key : "");
}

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
