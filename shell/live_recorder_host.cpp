// The main window's answers to the live recorder.
#include "link/net_manager.h"
#include "link/vx_net_server.h"
#include "platform/clock.h"
#include "record/live_recorder.h"
#include "shell/cameo_panel.h"
#include "shell/main_dlg.h"
#include "shell/main_dlg_hosts.h"
#include "shell/vx_message_box.h"
#include "site/client_settings.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"

namespace {

// Keeps no pointers between calls: the main window, its settings and the connections are looked up
// each time. A question asked before the window exists or after it has gone therefore gets null,
// false, -1 or an empty text, and the recorder has to expect those.
class MainWindowHost final : public LiveRecorderHost {
public:
    CameoInfo* Tile(int tile) override {
        CMainDlg* m = CMainDlg::Instance();
        return m ? m->GetCameoPanel()->GetCameo(tile) : nullptr;
    }

    // Both the connection and its tree item are needed, as the name comes from the item. On false,
    // out is left untouched.
    bool FindConnection(int peer, Connection* out) override {
        NetManager* nm = NetManager::Instance();
        VXNetServer* server = nm ? nm->FindServer(peer) : nullptr;
        VXItemDVR* item = server ? server->GetOwnerItem() : nullptr;
        if (!server || !item)
            return false;
        out->name = item->GetName();
        out->deviceClass = server->GetDeviceClass();
        out->modelCode = server->GetModelCode();
        out->codecParam = server->GetCodecParam();
        // This count comes from the tree item while the names below come from the connection, so
        // cameraNames need not have cameraCount entries.
        out->cameraCount = item->GetCameraCount();
        out->address = server->GetDvrInfo().address;
        out->cameraNames.clear();
        for (int c = 0; c < server->GetCameraCount(); ++c)
            out->cameraNames.push_back(server->GetCameraName(c));
        return true;
    }

    // The name is written only when the camera item was found.
    bool FindCamera(int peer, int camera, std::string* name) override {
        VXItemCamera* cam = FindCameraItem(peer, camera);
        if (!cam)
            return false;
        *name = cam->GetName();
        return true;
    }

    int FindLiveTile(int peer, int camera) override {
        CMainDlg* m = CMainDlg::Instance();
        CameoInfo* c = m ? m->GetCameoPanel()->FindLiveCameo(peer, camera) : nullptr;
        return c ? c->index : -1;
    }

    std::string BackupPath() override {
        CMainDlg* m = CMainDlg::Instance();
        ClientSettings* s = m ? m->GetClientSettings() : nullptr;
        return s ? s->GetBackupPath() : std::string();
    }

    // The answer -1 also covers the case that no settings exist yet.
    int FreeDiskSpace(std::uint64_t bytes) override {
        CMainDlg* m = CMainDlg::Instance();
        ClientSettings* s = m ? m->GetClientSettings() : nullptr;
        return s ? s->FreeDiskSpace(bytes) : -1;
    }

    void ShowDiskFull() override { VXMessageBox::ShowDiskFull(); }

    int TimeOfDay() override {
        vx::SYSTEMTIME st{};
        vx::GetLocalTime(&st);
        // Packed as decimal hhmmss: 14:05:09 gives 140509. Differences of such values are not
        // seconds.
        return st.wHour * 10000 + st.wMinute * 100 + st.wSecond;
    }

    std::uint32_t Tick() override { return vx::timeGetTime(); }
};

} // namespace

LiveRecorderHost& MainWindowRecorderHost() {
    // Each recorder is given this object's address, so it has to live as long as the process and
    // not with a window.
    static MainWindowHost host;
    return host;
}

namespace {
CLiveRecorder* makeRecorder() { return new VXLiveRecorder(&MainWindowRecorderHost()); }
} // namespace

void VXLiveRecorder::Install() { CLiveRecorder::SetFactory(&makeRecorder); }
