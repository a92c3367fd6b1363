#include "shell/main_dlg_hosts.h"

#include "link/vx_net_server.h"
#include "shell/language_text.h"
#include "shell/main_dlg.h"
#include "shell/msg_dlg.h"
#include "shell/program_log.h"
#include "site/login_dlg.h"
#include "site/vx_item_dvr.h"

std::string MainDlgHosts::InstallDir() { return m_main.GetInstallDir(); }

std::string MainDlgHosts::ItemName(VXNetServer& server) {
    VXItemDVR* item = server.GetOwnerItem();
    return item ? item->GetName() : std::string();
}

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
    dlg.m_caption = req.caption.toStdString();
    if (req.values.size() >= 2) {
        dlg.m_id = req.values[0].toStdString();
        dlg.m_password = req.values[1].toStdString();
    }
    const int result = dlg.DoModal();
    req.values = {QString::fromStdString(dlg.m_id), QString::fromStdString(dlg.m_password)};
    return result;
}

void MainDlgHosts::UpdateIcon(VXNetServer& server) {
    if (VXItemDVR* item = server.GetOwnerItem())
        item->UpdateIcon();
}

void MainDlgHosts::RemoveCameraItems(VXNetServer& server) {
    // The cameras are the recorder item's children; login builds them again.
    if (VXItemDVR* item = server.GetOwnerItem())
        item->RemoveChildren();
}

void MainDlgHosts::QueueConnect(VXNetServer& server, const int tiles[kDroppedTileCount], bool restorePlayback) {
    m_main.QueueConnect(server.GetOwnerItem(), tiles, restorePlayback ? 1 : 0);
}

int MainDlgHosts::SplitCount() { return m_main.GetSplitCount(); }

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
