/*
 * Gives the site tests a connection host that has no windows behind it. Each override here passes
 * its arguments unchanged to a private DetachedNetServerHost and returns what that object answers.
 * Whatever is not overridden here keeps the behaviour of RecorderItemHost, so a single object
 * serves both kinds of question.
 */
#pragma once
// The site suites' connection host: the recorder item answers come from the
// client's own RecorderItemHost, the window questions as a program without
// windows answers them.
#include "site/recorder_item_host.h"

namespace sitetest {

class WindowlessItemHost : public RecorderItemHost {
public:
    std::string InstallDir() override { return fallback_.InstallDir(); }
    void Log(const NetLogRecord& record) override { fallback_.Log(record); }
    bool PlaybackMode() override { return fallback_.PlaybackMode(); }
    void StepProgress(const char* text) override { fallback_.StepProgress(text); }
    void RedrawAll() override { fallback_.RedrawAll(); }
    // The request is passed by reference, so anything the fallback changes in it is seen by the
    // code that asked.
    int AskLogin(vx::dialogs::Request& req) override { return fallback_.AskLogin(req); }
    // An array parameter is really a pointer: the fallback works on the caller's own tiles, and
    // writes to them are not lost on return. QueueConnect takes its tiles as const instead.
    void ReleaseTiles(VXNetServer& server, int peer, int tiles[kDroppedTileCount]) override {
        fallback_.ReleaseTiles(server, peer, tiles);
    }
    void QueueConnect(VXNetServer& server, const int tiles[kDroppedTileCount], bool restorePlayback) override {
        fallback_.QueueConnect(server, tiles, restorePlayback);
    }
    void OnEventPopup(const std::string& recorderName, int camera, int motion, int sensor, int tile) override {
        fallback_.OnEventPopup(recorderName, camera, motion, sensor, tile);
    }
    int NetworkTestValue() override { return fallback_.NetworkTestValue(); }
    int CpuLoad() override { return fallback_.CpuLoad(); }
    bool RemoteSetupShown() override { return fallback_.RemoteSetupShown(); }
    bool WaitBoxCountsSteps() override { return fallback_.WaitBoxCountsSteps(); }
    int FindLiveCameo(VXNetServer& server, int camera) override { return fallback_.FindLiveCameo(server, camera); }
    int TileLiveRate(int tile) override { return fallback_.TileLiveRate(tile); }
    bool TilePlaybackMode(int tile) override { return fallback_.TilePlaybackMode(tile); }
    void SetDiskBlock(VXNetServer& server, const std::uint8_t* block, std::size_t length) override {
        fallback_.SetDiskBlock(server, block, length);
    }
    void SendUploadChunk(VXNetServer& server, std::uint32_t offset, std::uint32_t length) override {
        fallback_.SendUploadChunk(server, offset, length);
    }
    void RepaintTree() override { fallback_.RepaintTree(); }
    void SaveTreeConfig() override { fallback_.SaveTreeConfig(); }
    void RestartLiveStreams() override { fallback_.RestartLiveStreams(); }
    void FinishUpload(VXNetServer& server) override { fallback_.FinishUpload(server); }
    void ScheduleSystemLog() override { fallback_.ScheduleSystemLog(); }
    void LoadConfigFile(const std::string& path) override { fallback_.LoadConfigFile(path); }

private:
    // Held by value, so it lives exactly as long as this host, and two hosts never share one
    // fallback object.
    DetachedNetServerHost fallback_;
};

} // namespace sitetest
