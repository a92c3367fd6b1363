// Fuzzes the receive dispatcher of a connected connection: the input is a
// run of packets, each a 16-bit little-endian length and the packet's bytes
// from its command byte on, delivered in a heap buffer of exactly its size.
// Windows and tree items are present and read every byte they are handed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "link/dvr_packet.h"
#include "link/net_server_host.h"
#include "link/record_services.h"
#include "link/vx_net_server.h"

// The fuzzer plays a connected peer without an engine behind it.
struct VXNetServerTestAccess {
    static void SetConnected(VXNetServer& s, bool on) {
        s.peerIndex_ = on ? 3 : 0;
        s.connected_ = on;
    }
};

namespace {

volatile std::uint8_t g_sink;

void touch(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        g_sink = g_sink ^ p[i];
}

void touchPayload(const std::uint8_t* packet, int length, const std::uint8_t* data) {
    if (length < 0 || data < packet || data > packet + length)
        __builtin_trap();
    touch(packet, std::size_t(length));
}

// Every reply path ends in the reassembly, with small caps so that the
// fuzzer reaches the bounds; what completes is read whole.
void assemble(dvr::ReplyAssembly& a, const std::uint8_t* p, int n, bool searchReply) {
    dvr::ReplyFragment f;
    const bool ok = searchReply ? dvr::ReadSearchFragment(p, std::size_t(n), &f)
                                : dvr::ReadDataFragment(p, std::size_t(n), &f);
    if (!ok)
        return;
    if (f.data < p || f.data + f.length > p + n)
        __builtin_trap();
    const dvr::ReplyAssembly::Result r = a.Add(f);
    if (r == dvr::ReplyAssembly::kComplete || r == dvr::ReplyAssembly::kStatus) {
        if (a.Length() > a.Capacity() || a.Allocated() > a.Capacity())
            __builtin_trap();
        touch(a.Data(), a.Length());
    }
}

constexpr dvr::ReplyAssembly::Options kViewOptions{true, true, true, false};
constexpr dvr::ReplyAssembly::Options kBackupOptions{true, false, false, true};

struct View : CSearchView {
    void OnSearchData(const std::uint8_t* p, int n, const std::uint8_t* d) override {
        touchPayload(p, n, d);
        assemble(search, p, n, true);
    }
    void OnPlaybackFrame(const std::uint8_t* p, int n) override { touchPayload(p, n, p); }
    void OnStreamData(const std::uint8_t* p, int n, const std::uint8_t* d) override { region(p, n, d); }
    void OnDayList(const std::uint8_t* p, int n, const std::uint8_t* d) override { region(p, n, d); }
    void OnTimeList(const std::uint8_t* p, int n, const std::uint8_t* d) override { region(p, n, d); }
    void OnFrameIndex(const std::uint8_t* p, int n, const std::uint8_t* d) override { region(p, n, d); }
    void OnFrameData(const std::uint8_t* p, int n, const std::uint8_t* d) override { region(p, n, d); }
    void region(const std::uint8_t* p, int n, const std::uint8_t* d) {
        touchPayload(p, n, d);
        assemble(data, p, n, false);
    }
    dvr::ReplyAssembly search{4096, kViewOptions};
    dvr::ReplyAssembly data{4096};
};

struct Multi : DetachedSearchMulti {
    void OnSearchReply(const std::uint8_t* p, int n, const std::uint8_t* d) override {
        touchPayload(p, n, d);
        assemble(search, p, n, true);
    }
    dvr::ReplyAssembly search{2048};
};

struct Backup : DetachedBackupDlg {
    void OnSearchData(const std::uint8_t* p, int n, const std::uint8_t* d) override {
        touchPayload(p, n, d);
        assemble(search, p, n, true);
    }
    void OnBackupIndex(const std::uint8_t* p, int n, const std::uint8_t* d) override {
        touchPayload(p, n, d);
        assemble(data, p, n, false);
    }
    void OnBackupData(const std::uint8_t* p, int n, const std::uint8_t* d) override {
        touchPayload(p, n, d);
        assemble(data, p, n, false);
    }
    dvr::ReplyAssembly search{1024, kBackupOptions};
    dvr::ReplyAssembly data{3000, kBackupOptions};
};

// Even views search, odd ones do not.
struct Flags : SearchFlagTable {
    int GetSearchMode(int v) const override { return v >= 0 && v < kTileSearchViews && v % 2 == 0; }
};

// Camera items exist for every index the dispatcher asks about; each index
// must be one a recorder can have.
struct Host : DetachedNetServerHost {
    static void check(int camera) {
        if (camera < 0 || camera >= kServerChannels)
            __builtin_trap();
    }
    int CameraItemCount(VXNetServer&) override { return items; }
    bool HasCameraItem(VXNetServer&, int camera) override { return camera >= 0 && camera < items; }
    void AddCameraItem(VXNetServer&, int camera, const std::string& name) override {
        check(camera);
        touch(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
        items = std::max(items, camera + 1);
    }
    void SetCameraName(VXNetServer&, int camera, const std::string& name) override {
        check(camera);
        touch(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    }
    void SetCameraPtzInfo(VXNetServer&, int camera, const std::string& protocol) override {
        check(camera);
        touch(reinterpret_cast<const std::uint8_t*>(protocol.data()), protocol.size());
    }
    void UpdateCamera(VXNetServer&, int camera, const CameraUpdate&) override { check(camera); }
    void SetCameraHidden(VXNetServer&, int camera, int) override { check(camera); }
    void SetRelayState(VXNetServer&, int relay, int) override {
        if (relay < 0 || relay >= 8)
            __builtin_trap();
    }
    void SetDiskBlock(VXNetServer&, const std::uint8_t* block, std::size_t length) override { touch(block, length); }
    int items = 0;
};

Host g_host;
View g_views[kTileSearchViews];
View g_shared;
Multi g_multi;
Backup g_backup;
Flags g_flags;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Pauses of the dispatcher and the workers shrink to almost nothing.
    setenv("VX_TIME_SCALE", "0.001", 1);
    SetNetServerHost(&g_host);
    RecordWindows& w = GetRecordWindows();
    for (int i = 0; i < kTileSearchViews; ++i)
        w.tileViews[i] = &g_views[i];
    w.sharedView = &g_shared;
    w.searchMulti = &g_multi;
    w.backupDlg = &g_backup;
    w.searchFlags = &g_flags;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_host.items = 0;
    auto server = std::make_unique<VXNetServer>();
    VXNetServerTestAccess::SetConnected(*server, true);
    std::size_t at = 0;
    while (at + 2 <= size) {
        std::size_t n = std::size_t(data[at]) | std::size_t(data[at + 1]) << 8;
        at += 2;
        n = std::min(n, size - at);
        // Bytes 0-5 are the engine's: length and type.
        const std::size_t total = 6 + n;
        std::unique_ptr<std::uint8_t[]> packet(new std::uint8_t[total]);
        const std::uint32_t engine = std::uint32_t(total - 4);
        packet[0] = std::uint8_t(engine >> 24);
        packet[1] = std::uint8_t(engine >> 16);
        packet[2] = std::uint8_t(engine >> 8);
        packet[3] = std::uint8_t(engine);
        packet[4] = 0;
        packet[5] = 0xA1;
        if (n)
            std::memcpy(packet.get() + 6, data + at, n);
        at += n;
        server->DispatchPacket(packet.get(), int(total));
    }
    // The workers end once the connection is not connected; the destructor
    // waits for them.
    VXNetServerTestAccess::SetConnected(*server, false);
    server.reset();
    return 0;
}
