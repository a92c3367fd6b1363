#pragma once
// What the recorded-video transport controls (the search control panel and
// the time sliders of the client) ask of the main window: the wall's
// selection, the sync groups, the search flags, the tiles' playback
// bindings, the wait box and the language texts; the search views also
// reach the tiles' records, the wall's layout and the sync groups' clock
// through it. The main window installs its host; the default one knows no
// tiles and no box. UI thread; the views' workers also ask for the tile
// records, the layout, the sync clock and IsClosing.
#include <QBrush>

#include <string>
#include <vector>

#include "link/cameo_info.h"

class QWidget;

class SearchPanelHost {
public:
    virtual ~SearchPanelHost() = default;

    // The selected tiles of the video wall, in the wall's order.
    virtual std::vector<int> SelectedTiles() = 0;
    // A sync group no tile in search mode carries (the selected tiles leave
    // theirs); -1 when none is free.
    virtual int NewSyncGroup() = 0;
    // The main window's sync-group time of (group, view) becomes 0.
    virtual void ResetSyncTime(int group, int view) = 0;
    virtual int GetSearchFlag(int tile) = 0;
    virtual void SetSearchMode(int tile) = 0;
    // The tile is bound to its search view; its playback source and channel.
    virtual bool TileSearchBinding(int tile, int* source, int* channel) = 0;

    // The wait box.
    virtual void StartWaitBox(int count, const std::string& text, int mode, int kind) = 0;
    virtual void StepWaitBox(const std::string& text) = 0;
    // A wait is open and short of its count.
    virtual bool WaitBoxExpectsSteps() = 0;

    virtual std::string LanguageText(const char* key) = 0;
    // The main window's mark that the playback window is open.
    virtual void SetPlaybackWindowOpen(bool open) = 0;
    // The program folder, ending with its separator.
    virtual std::string InstallDir() = 0;

    // The tile's record; null without a wall or such a tile.
    virtual CameoInfo* TileRecord(int tile) = 0;
    // The tile that plays the source's channel, or -1.
    virtual int FindPlaybackCameo(int peer, int channel) = 0;
    virtual void AttachPlayback(int tile, int peer, int channel, int source) = 0;
    // Flag 0 takes the tile out of search mode.
    virtual void SetSearchFlag(int tile, int flag) = 0;
    // False while the view must wait for the other views of its group.
    virtual bool SyncGroupTime(int group, int time, int view, int direction) = 0;
    // The next request number (0..9999), or -1 without a window.
    virtual int NextRequestId() = 0;
    // Tiles of the main window's layout and the wall's split mode.
    virtual int LayoutTileCount() = 0;
    virtual int WallSplitMode() = 0;
    virtual bool IsClosing() = 0;
    virtual bool WaitBoxShown() = 0;
    // The main window's background; no brush without a window.
    virtual QBrush WindowBrush() = 0;
    // The parent of message boxes; null without a window.
    virtual QWidget* MainWindow() = 0;
};

// The answers while no window is attached.
class DetachedSearchPanelHost : public SearchPanelHost {
public:
    std::vector<int> SelectedTiles() override { return {}; }
    int NewSyncGroup() override { return -1; }
    void ResetSyncTime(int group, int view) override { (void)group, (void)view; }
    int GetSearchFlag(int tile) override { (void)tile; return 0; }
    void SetSearchMode(int tile) override { (void)tile; }
    bool TileSearchBinding(int tile, int* source, int* channel) override {
        (void)tile, (void)source, (void)channel;
        return false;
    }
    void StartWaitBox(int count, const std::string& text, int mode, int kind) override {
        (void)count, (void)text, (void)mode, (void)kind;
    }
    void StepWaitBox(const std::string& text) override { (void)text; }
    bool WaitBoxExpectsSteps() override { return false; }
    std::string LanguageText(const char* key) override { return key; }
    void SetPlaybackWindowOpen(bool open) override { (void)open; }
    std::string InstallDir() override;
    CameoInfo* TileRecord(int tile) override { (void)tile; return nullptr; }
    int FindPlaybackCameo(int peer, int channel) override { (void)peer, (void)channel; return -1; }
    void AttachPlayback(int tile, int peer, int channel, int source) override {
        (void)tile, (void)peer, (void)channel, (void)source;
    }
    void SetSearchFlag(int tile, int flag) override { (void)tile, (void)flag; }
    bool SyncGroupTime(int group, int time, int view, int direction) override {
        (void)group, (void)time, (void)view, (void)direction;
        return true;
    }
    int NextRequestId() override { return -1; }
    int LayoutTileCount() override { return 1; }
    int WallSplitMode() override { return 0; }
    bool IsClosing() override { return false; }
    bool WaitBoxShown() override { return false; }
    QBrush WindowBrush() override { return {}; }
    QWidget* MainWindow() override { return nullptr; }
};

// Null restores the default host. The host must outlive the controls.
void SetSearchPanelHost(SearchPanelHost* host);
SearchPanelHost& GetSearchPanelHost();
