#pragma once
// The site suites' connection host: the recorder item answers come from the
// client's own RecorderItemHost, the window questions as a program without
// windows answers them.
#include "site/recorder_item_host.h"

namespace sitetest {

class WindowlessItemHost : public RecorderItemHost {
public:
    std::string InstallDir() override { return fallback_.InstallDir(); }
    void Log(const NetLogRecord& record) override { (void)record; }
    bool PlaybackMode() override { return false; }
    void StepProgress(const char* text) override { (void)text; }
    void RedrawAll() override {}
    int AskLogin(vx::dialogs::Request& req) override { return fallback_.AskLogin(req); }
    void ReleaseTiles(VXNetServer& server, int peer, int tiles[kDroppedTileCount]) override {
        fallback_.ReleaseTiles(server, peer, tiles);
    }
    void QueueConnect(VXNetServer& server, const int tiles[kDroppedTileCount], bool restorePlayback) override {
        (void)server, (void)tiles, (void)restorePlayback;
    }
    void OnEventPopup(const std::string& recorderName, int camera, int motion, int sensor, int tile) override {
        (void)recorderName, (void)camera, (void)motion, (void)sensor, (void)tile;
    }
    int NetworkTestValue() override { return 5000; }
    int CpuLoad() override { return 0; }
    bool RemoteSetupShown() override { return false; }
    bool WaitBoxCountsSteps() override { return false; }
    int FindLiveCameo(VXNetServer& server, int camera) override { (void)server, (void)camera; return -1; }
    int TileLiveRate(int tile) override { (void)tile; return 15; }
    bool TilePlaybackMode(int tile) override { (void)tile; return false; }
    void SetDiskBlock(VXNetServer& server, const std::uint8_t* block, std::size_t length) override {
        (void)server, (void)block, (void)length;
    }
    void SendUploadChunk(std::uint32_t offset, std::uint32_t length) override { (void)offset, (void)length; }
    void RepaintTree() override {}
    void SaveTreeConfig() override {}
    void RestartLiveStreams() override {}
    void FinishUpload() override {}
    void ScheduleSystemLog() override {}

private:
    DetachedNetServerHost fallback_;
};

} // namespace sitetest
