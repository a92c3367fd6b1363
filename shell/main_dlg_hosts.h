#pragma once
// What the main window answers to the parts that ask the windows around
// them: the recorder connections, the live engine and its drawing, the
// live audio, the site-tree items and the site tree. Installed by the main window at start-up, removed when
// it goes.
#include <string>

#include "link/live_audio.h"
#include "link/live_draw.h"
#include "link/net_server_host.h"
#include "link/vx_live_control.h"
#include "site/site_tree_ctrl.h"
#include "site/tree_host.h"

class CMainDlg;

class MainDlgHosts final : public NetServerHost,
                           public LiveEngineHost,
                           public LiveDrawHost,
                           public TreeItemHost,
                           public SiteTreeHost,
                           public LiveAudioHost {
public:
    explicit MainDlgHosts(CMainDlg& main) : m_main(main) {}

    // Connections.
    std::string InstallDir() override;
    std::string ItemName(VXNetServer& server) override;
    void Log(const NetLogRecord& record) override;
    bool PlaybackMode() override;
    void StepProgress(const char* text) override;
    void RedrawAll() override;
    int AskLogin(vx::dialogs::Request& req) override;
    void UpdateIcon(VXNetServer& server) override;
    void RemoveCameraItems(VXNetServer& server) override;
    void QueueConnect(VXNetServer& server, const int tiles[kDroppedTileCount], bool restorePlayback) override;

    // Live engine.
    int SplitCount() override;
    bool FrameRateTestGdi() override;
    std::string LanguageText(const char* key) override;

    // Drawing.
    int SplitMode() override;
    int DateType() override;
    QString FontFace() override;
    bool FrameRateTest() override;
    bool IsClosing() override;

    // Tree items and the site tree.
    CCameoPanel* CameoPanel() override;
    void DrawCameoAt(int tile) override;
    void SaveTreeConfig(CSiteTree& tree) override;

    // Live audio: the window its player opens on.
    QWidget* MainWindow() override;

private:
    CMainDlg& m_main;
};
