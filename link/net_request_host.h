#pragma once
// What the requests of a recorder connection read of the windows around
// them: the wall's split, the full-screen view, the PTZ speed list, the
// tiles that show the recorder live and the main window's channel list; and
// what they change there: the recorder item's camera items. The main window
// installs its host; the default one reads the split from the live engine's
// hosts and knows no tiles, no selection and no items.
#include <string>
#include <vector>

class VXNetServer;

class NetRequestHost {
public:
    virtual ~NetRequestHost() = default;

    // Any thread.
    // The wall's split mode (0: 1 tile, 1: 4, ... 7: 16, 9: 36, 10: 49, 11: 64).
    virtual int SplitMode(VXNetServer& server) = 0;
    // How many tiles the split shows.
    virtual int SplitCount(VXNetServer& server) = 0;
    virtual bool FullScreenShown() = 0;
    // The selection index of the PTZ speed list.
    virtual int PtzSpeedIndex() = 0;
    // The camera numbers of the recorder that tiles show live.
    virtual std::vector<int> LiveCameras(VXNetServer& server) = 0;
    // The channel is selected in the main window's channel list.
    virtual bool ChannelListSelected(int channel) = 0;

    // UI thread.
    // Camera item of the recorder: on flag, name, and the info value with
    // its text.
    virtual void SetCameraItem(VXNetServer& server, int camera, int on, const std::string& name, int info,
                               const std::string& infoText) = 0;
    virtual void SetCameraItemStatus(VXNetServer& server, int camera, int video, bool covert, bool sensor,
                                     bool motion, bool audio) = 0;
    // When the recorder item has no camera items: sets its camera count to
    // names.size() and creates one item of each name.
    virtual void BuildCameraItems(VXNetServer& server, const std::vector<std::string>& names) = 0;
};

// The answers while no window is attached (before the main window installs
// its host, after it leaves, and in programs of one unit without windows).
class DetachedNetRequestHost : public NetRequestHost {
public:
    int SplitMode(VXNetServer& server) override;
    int SplitCount(VXNetServer& server) override;
    bool FullScreenShown() override { return false; }
    int PtzSpeedIndex() override { return 0; }
    std::vector<int> LiveCameras(VXNetServer& server) override { (void)server; return {}; }
    bool ChannelListSelected(int channel) override { (void)channel; return false; }
    void SetCameraItem(VXNetServer& server, int camera, int on, const std::string& name, int info,
                               const std::string& infoText) override {
        (void)server, (void)camera, (void)on, (void)name, (void)info, (void)infoText;
    }
    void SetCameraItemStatus(VXNetServer& server, int camera, int video, bool covert, bool sensor,
                                     bool motion, bool audio) override {
        (void)server, (void)camera, (void)video, (void)covert, (void)sensor, (void)motion, (void)audio;
    }
    void BuildCameraItems(VXNetServer& server, const std::vector<std::string>& names) override {
        (void)server, (void)names;
    }
};

// Null restores the default host. The host must outlive every connection.
void SetNetRequestHost(NetRequestHost* host);
NetRequestHost& GetNetRequestHost();
