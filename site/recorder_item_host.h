#pragma once
// The connection's questions about its recorder item, answered from the item
// that owns the connection (its camera items, counts, relays and hidden
// marks) and from nothing else. From any thread: the tree lock guards the
// items; their rows follow on the UI thread. The main window's host builds
// on it.
#include <string>

#include "link/net_server_host.h"

class RecorderItemHost : public NetServerHost {
public:
    std::string ItemName(VXNetServer& server) override;
    void UpdateIcon(VXNetServer& server) override;
    void RemoveCameraItems(VXNetServer& server) override;
    int CameraItemCount(VXNetServer& server) override;
    bool HasCameraItem(VXNetServer& server, int camera) override;
    void AddCameraItem(VXNetServer& server, int camera, const std::string& name) override;
    void SetCameraName(VXNetServer& server, int camera, const std::string& name) override;
    void SetCameraPtzInfo(VXNetServer& server, int camera, const std::string& protocol) override;
    void UpdateCamera(VXNetServer& server, int camera, const CameraUpdate& update) override;
    bool CameraHasVideo(VXNetServer& server, int camera) override;
    void SetRecorderCameraCount(VXNetServer& server, int count) override;
    void SetRelayCount(VXNetServer& server, int count) override;
    void SetAudioCount(VXNetServer& server, int count) override;
    void SetRelayState(VXNetServer& server, int relay, int state) override;
    void SetCameraHidden(VXNetServer& server, int camera, int hidden) override;
    bool IsCameraHidden(VXNetServer& server, int camera) override;
};
