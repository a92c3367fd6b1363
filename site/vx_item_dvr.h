#pragma once
// The recorder item: one recorder of the site tree, carrying its connection
// for its whole life, and the recorder facts the tree, the panels and the
// tree file need (camera count, alarm-output states and count, audio
// channels, hidden cameras).
//
// The counts and marks are written on the socket-engine thread and read on
// the UI thread, each a single atomic 32-bit value.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "link/vx_net_server.h"
#include "site/vx_item_common.h"

class VXLiveControl;

class VXItemDVR : public VXItemCommon {
public:
    static constexpr int kRelayCount = 8;
    static constexpr int kHiddenCount = 20;
    static constexpr int kSavedHiddenCount = 16;   // the file keeps 0-15
    static constexpr int kMaxCameraCount = 20;

    VXItemDVR();
    ~VXItemDVR() override;

    void Reset();
    // Reset, the connection's Init with the engine and the record (or none),
    // then the name. Returns 0.
    int Setup(std::string_view name, VXLiveControl* live, const DvrConnectInfo* info);

    int SaveFields(std::FILE* file, int depth) override;
    int LoadField(std::string_view line) override;
    // Mode 0: the connection is connected under the peer index in key.
    int Match(int mode, const ItemKey& key) const override;

    VXNetServer& GetNetServer() { return m_server; }
    const VXNetServer& GetNetServer() const { return m_server; }

    int GetCameraCount() const { return m_cameraCount.load(); }
    void SetCameraCount(int n) { m_cameraCount = n; }
    // Relays 0-7; others are ignored and read as 0.
    void SetRelayState(int n, int state);
    int GetRelayState(int n) const;
    int GetRelayOutputCount() const { return m_relayCount.load(); }
    void SetRelayCount(int n) { m_relayCount = n; }
    int GetAudioChannelCount() const { return m_audioCount.load(); }
    void SetAudioCount(int n) { m_audioCount = n; }
    // Cameras 0-19; others are ignored and read as 0. The camera's row
    // follows at once.
    void SetCameraHidden(int n, int hidden);
    int IsCameraHidden(int n) const;

    // Picture 2 while connected, 3 otherwise.
    void UpdateIcon();

private:
    class OwnedNetServer final : public VXNetServer {
    public:
        explicit OwnedNetServer(VXItemDVR* owner) : owner_(owner) {}
        VXItemDVR* GetOwnerItem() override { return owner_; }

    private:
        VXItemDVR* owner_;
    };

    OwnedNetServer m_server{this};
    std::atomic<std::int32_t> m_cameraCount{0};
    std::atomic<std::int32_t> m_relayState[kRelayCount] = {};
    std::atomic<std::int32_t> m_relayCount{8};
    std::atomic<std::int32_t> m_audioCount{0};
    std::atomic<std::int32_t> m_hidden[kHiddenCount] = {};
};
