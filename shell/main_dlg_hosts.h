#pragma once
// What the main window answers to the parts that ask the windows around
// them: the recorder connections, the live engine and its drawing, the
// live audio, the site-tree items, the site tree, the connections' requests
// and the video wall. Installed by the main window at start-up, removed when
// it goes. What the engine asks about tiles is answered by the wall.
#include <string>
#include <vector>

#include "audio/live_audio.h"
#include "link/channel_thread.h"
#include "link/net_request_host.h"
#include "link/net_server_host.h"
#include "link/search_panel_host.h"
#include "live/live_draw.h"
#include "live/vx_live_control.h"
#include "record/backup_host.h"
#include "shell/cameo_panel.h"
#include "site/recorder_item_host.h"
#include "site/remote_setup_host.h"
#include "site/site_tree_ctrl.h"
#include "site/tree_host.h"

class CMainDlg;
class VXItemCamera;
class VXItemDVR;

// The recorder item of the connection under the peer index and its camera
// item (camera 0-based); null when there is none.
VXItemDVR* FindRecorderItem(int peer);
VXItemCamera* FindCameraItem(int peer, int camera);

class MainDlgHosts final : public RecorderItemHost,
                           public LiveEngineHost,
                           public LiveDrawHost,
                           public TreeItemHost,
                           public SiteTreeHost,
                           public LiveAudioHost,
                           public NetRequestHost,
                           public CameoPanelHost,
                           public LiveTileHost,
                           public SearchPanelHost,
                           public BackupHost,
                           public RemoteSetupHost {
public:
    explicit MainDlgHosts(CMainDlg& main) : m_main(main) {}

    // Connections.
    std::string InstallDir() override;
    void Log(const NetLogRecord& record) override;
    bool PlaybackMode() override;
    void StepProgress(const char* text) override;
    void RedrawAll() override;
    int AskLogin(vx::dialogs::Request& req) override;
    void QueueConnect(VXNetServer& server, const int tiles[kDroppedTileCount], bool restorePlayback) override;
    void ReleaseTiles(VXNetServer& server, int peer, int tiles[kDroppedTileCount]) override;
    void OnEventPopup(const std::string& recorderName, int camera, int motion, int sensor, int tile) override;
    int NetworkTestValue() override;
    bool WaitBoxCountsSteps() override;

    // Remote setup of a recorder.
    bool RemoteSetupShown() override;
    void SetDiskBlock(VXNetServer& server, const std::uint8_t* block, std::size_t length) override;
    void SendUploadChunk(VXNetServer& server, std::uint32_t offset, std::uint32_t length) override;
    void FinishUpload(VXNetServer& server) override;
    void ScheduleSystemLog() override;
    void LoadConfigFile(const std::string& path) override;

    // The recorder item and its camera items come from RecorderItemHost.
    int CpuLoad() override;
    int FindLiveCameo(VXNetServer& server, int camera) override;
    int TileLiveRate(int tile) override;
    bool TilePlaybackMode(int tile) override;
    void RepaintTree() override;
    void SaveTreeConfig() override;
    void RestartLiveStreams() override;

    // The live channels: one more frame shown in the tile.
    void CountShownFrame(int tile) override;

    // Live engine.
    int SplitCount() override;
    int ChannelWidth(int channel) override;
    bool TileVisible(int tile) override;
    bool FrameRateTestGdi() override;
    std::string LanguageText(const char* key) override;
    void SetPlaybackWindowOpen(bool open) override;
    bool SmallDecodeParams(int tile, int* filter, int* variant, int* option7) override;
    bool WaitsForKeyFrame(int tile) override;
    void ClearKeyFrameWait(int tile) override;
    PictureBuffer* PanePicture(int pane) override;
    void LockPane(int pane) override;
    void UnlockPane(int pane) override;

    // Drawing.
    int SplitMode() override;
    bool GetCameo(int tile, CameoDrawInfo* out) override;
    void SetCameoPan(int tile, int x, int y) override;
    bool FindServer(int peer, ServerDrawInfo* out) override;
    bool FindCamera(int peer, int camera, CameraDrawInfo* out) override;
    OsdSettings Osd() override;
    vx::DrawWindow* TargetWindow() override;
    vx::DrawWindow* WallWindow() override;
    int DateType() override;
    QString FontFace() override;
    bool FrameRateTest() override;
    bool IsClosing() override;
    bool GetSearchView(int tile, SearchDrawInfo* out) override;
    void RefreshSearchView(int tile) override;

    // Tree items and the site tree.
    CCameoPanel* CameoPanel() override;
    void DrawCameoAt(int tile) override;
    void SaveTreeConfig(CSiteTree& tree) override;
    void FitSplitToCameos() override;
    // The connect-progress dialog: from the site tree with every camera
    // shown, from a favourite with recorders already connected counting.
    void RunConnectDialog(CSiteTree& tree, const std::vector<VXItemDVR*>& recorders) override;
    void RunConnectDialog(const std::vector<VXItemDVR*>& recorders) override;
    bool CameoInUse(int tile) override;
    int GetSelectedCameo() override;
    void SelectCameo(int tile, int select, int keepOthers) override;
    int FindPlaybackCameo(int peer, int channel) override;
    bool WallContainsPoint(const QPoint& global) override;
    int CameoFromPoint(const QPoint& global) override;
    void SwapCameos(int a, int b) override;
    void AssignDvrToFree(int tile, int peer) override;
    void AssignDvr(int tile, int peer) override;
    void AttachPlayback(int tile, int peer, int channel, int source) override;
    void PlaceCamera(VXItemCamera& camera, int tile) override;
    int RunDvrInfoDialog(CSiteTree& tree) override;
    int RunAddFavoriteDialog(CSiteTree& tree) override;
    int RunModifyFavoriteDialog(CSiteTree& tree) override;
    int RunModifyGroupDialog(CSiteTree& tree, int mode) override;
    int RunClientSetupDialog(CSiteTree& tree) override;
    void OpenSearchForDvr(int peer) override;

    // Requests of the connections.
    int SplitMode(VXNetServer& server) override;
    int SplitCount(VXNetServer& server) override;
    int PtzSpeedIndex() override;
    bool FullScreenShown() override;
    std::vector<int> LiveCameras(VXNetServer& server) override;
    bool ChannelListSelected(int channel) override;
    void SetCameraItem(VXNetServer& server, int camera, int on, const std::string& name, int info,
                       const std::string& infoText) override;
    void SetCameraItemStatus(VXNetServer& server, int camera, int video, bool covert, bool sensor, bool motion,
                             bool audio) override;
    void BuildCameraItems(VXNetServer& server, const std::vector<std::string>& names) override;

    // The wall.
    void ShowPtzControls(int kind) override;
    void SetLiveAudioButton(bool on) override;
    void ClearSearchSync(int tile) override;
    bool GetCameraItem(int peer, int camera, int* on, int* video) override;
    int GetRecorderCameraCount(int peer) override;
    int GetSearchFlag(int tile) override;
    void SetSearchFlag(int tile, int flag) override;
    void SetSearchMode(int tile) override;
    void SetSplitMode(int mode, int nextPage, int restore) override;
    void ShowAdjustValues(int frameRate, int brightness, int contrast, int filter) override;
    int SequenceTime() override;
    std::string BackupPath() override;
    std::string RecorderName(int peer) override;
    bool PlaybackWindowOpen() override;
    void ShowSearchControl() override;
    void ToggleFullScreenControl() override;

    // Live audio: the window its player opens on, the camera items' live
    // audio flags and the tiles.
    QWidget* MainWindow() override;
    int IsCameraAudioOn(VXNetServer& server, int camera) override;
    void SetCameraAudioOn(VXNetServer& server, int camera, int on) override;
    void ClearAllCameraAudio() override;
    bool GetTile(int tile, Tile* out) override;
    bool FindLiveTile(int peer, int camera, Tile* out) override;

    // The recorded-video transport controls (selection, search flags and
    // the playback source come from the wall's answers above).
    std::vector<int> SelectedTiles() override;
    int NewSyncGroup() override;
    void ResetSyncTime(int group, int view) override;
    bool TileSearchBinding(int tile, int* source, int* channel) override;
    void StartWaitBox(int count, const std::string& text, int mode, int kind) override;
    void StepWaitBox(const std::string& text) override;
    bool WaitBoxExpectsSteps() override;

    // The search views (the playback binding and the search flag come from
    // the wall's answers above).
    CameoInfo* TileRecord(int tile) override;
    bool SyncGroupTime(int group, int time, int view, int direction) override;
    int NextRequestId() override;
    int LayoutTileCount() override;
    int WallSplitMode() override;
    bool WaitBoxShown() override;
    QBrush WindowBrush() override;

    // The backup dialog and its copy.
    vx::LanguageText* BackupLanguage() override;
    QWidget* BackupParent() override;
    int BackupDateType() override;
    ClientSettings* BackupSettings() override;
    void ShowDiskFull() override;
    void ShowCopyFailed() override;
    void StartBackupWait(int steps, const std::string& text) override;
    void StepBackupWait() override;
    void EndBackupWait() override;

    // The remote-setup dialog.
    void StartSetupWait(const std::string& text) override;
    bool SetupWaitRunning() override;
    void StepSetupWait(const std::string& text) override;

private:
    CMainDlg& m_main;
};
