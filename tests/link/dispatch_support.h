/*
 * Lets tests drive a connection's packet handling and look at what it told the client. `Reply` and
 * `Body` build a recorder packet, `Feed` hands it straight to the connection without a socket, and
 * the calls the connection makes on its host end up in `TreeHost`, where the test reads them back.
 * `Client` registers that host and starts the manager, so it must exist before connections that
 * report to it are used.
 */
#pragma once
// Shared by the dispatcher and worker-thread suites: a client host that keeps
// the camera items and window calls a connection makes, and builders for
// recorder packets.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/link/conn_support.h"

namespace disptest {

struct Camera {
    std::string name;
    CameraUpdate state;   // the last value of each field
    // Counts every `UpdateCamera` call, even one that changes no field.
    int updates = 0;
    std::string ptz;
    int hidden = 0;
};

// Calls may come from other threads, so the records are guarded by a mutex of this class, separate
// from the private one in the base. The getters return copies, which a test can examine without
// the lock. Setters index the map directly, so naming or updating an unknown camera creates its
// item and raises `CameraItemCount`.
class TreeHost : public conntest::RecordingHost {
public:
    int CameraItemCount(VXNetServer&) override {
        std::lock_guard<std::mutex> lk(mu_);
        return int(cameras_.size());
    }
    bool HasCameraItem(VXNetServer&, int camera) override {
        std::lock_guard<std::mutex> lk(mu_);
        return cameras_.count(camera) != 0;
    }
    void AddCameraItem(VXNetServer&, int camera, const std::string& name) override {
        std::lock_guard<std::mutex> lk(mu_);
        cameras_[camera].name = name;
    }
    void SetCameraName(VXNetServer&, int camera, const std::string& name) override {
        std::lock_guard<std::mutex> lk(mu_);
        cameras_[camera].name = name;
    }
    void SetCameraPtzInfo(VXNetServer&, int camera, const std::string& protocol) override {
        std::lock_guard<std::mutex> lk(mu_);
        cameras_[camera].ptz = protocol;
    }
    void UpdateCamera(VXNetServer&, int camera, const CameraUpdate& u) override {
        std::lock_guard<std::mutex> lk(mu_);
        Camera& c = cameras_[camera];
        // A field that tests false is skipped, so the state gathers values over several updates:
        // one that carries only `video` leaves an earlier `motion` in place.
        for (auto [from, to] : {std::pair{&u.on, &c.state.on}, {&u.video, &c.state.video}, {&u.motion, &c.state.motion},
                                {&u.sensor, &c.state.sensor}, {&u.covert, &c.state.covert}, {&u.audio, &c.state.audio}})
            if (*from)
                *to = *from;
        ++c.updates;
    }
    void SetCameraHidden(VXNetServer&, int camera, int hidden) override {
        std::lock_guard<std::mutex> lk(mu_);
        cameras_[camera].hidden = hidden;
    }
    void SetRelayState(VXNetServer&, int relay, int state) override {
        std::lock_guard<std::mutex> lk(mu_);
        relays_[relay] = state;
    }
    void SetDiskBlock(VXNetServer&, const std::uint8_t* block, std::size_t length) override {
        std::lock_guard<std::mutex> lk(mu_);
        // Copies the bytes, so the record does not depend on the packet buffer afterwards.
        disk_.assign(block, block + length);
    }
    void OnEventPopup(const std::string&, int camera, int, int, int) override {
        std::lock_guard<std::mutex> lk(mu_);
        popups_.push_back(camera);
    }
    int NetworkTestValue() override { return networkTest; }

    std::map<int, Camera> Cameras() {
        std::lock_guard<std::mutex> lk(mu_);
        return cameras_;
    }
    std::map<int, int> Relays() {
        std::lock_guard<std::mutex> lk(mu_);
        return relays_;
    }
    std::vector<std::uint8_t> Disk() {
        std::lock_guard<std::mutex> lk(mu_);
        return disk_;
    }
    std::vector<int> Popups() {
        std::lock_guard<std::mutex> lk(mu_);
        return popups_;
    }
    // Atomic because a test can change it directly while another thread asks for it; it is not
    // covered by the mutex.
    std::atomic<int> networkTest{5000};

private:
    std::mutex mu_;
    std::map<int, Camera> cameras_;
    std::map<int, int> relays_;
    std::vector<std::uint8_t> disk_;
    std::vector<int> popups_;
};

// The manager with a started engine and the tree host for one test.
struct Client {
    // The host is registered before `Init`, so it is already in place for whatever the manager
    // starts.
    Client() {
        SetNetServerHost(&host);
        manager.Init();
    }
    // Connections are closed while the engine and host still exist. Window work already posted is
    // then run before the host is unregistered, since it may still call it.
    ~Client() {
        manager.DisconnectAll();
        NetEngineShutdown();
        vx::PumpMessages();
        SetNetServerHost(nullptr);
    }
    // Declared before the manager so that it is destroyed after it.
    TreeHost host;
    NetManager manager;
};

// A received packet: header with command, status and parameter, the payload
// from byte 12 (bytes 0-3 and 9-11 filled as the engine delivers them).
inline std::vector<std::uint8_t> Reply(int command, const std::vector<std::uint8_t>& payload, int status = 0,
                                       int param = 0) {
    std::vector<std::uint8_t> p(12, 0);
    const std::size_t total = 12 + payload.size();
    // The leading length leaves out its own four bytes and is big-endian, while the one at bytes
    // 9-11 covers the whole packet and is little-endian. A payload of 300 bytes gives 308, stored
    // as 00 00 01 34, and 312, stored as 38 01 00.
    const std::size_t engine = total - 4;
    p[0] = std::uint8_t(engine >> 24);
    p[1] = std::uint8_t(engine >> 16);
    p[2] = std::uint8_t(engine >> 8);
    p[3] = std::uint8_t(engine);
    p[5] = 0xA1;
    p[6] = std::uint8_t(command);
    p[7] = std::uint8_t(status);
    p[8] = std::uint8_t(param);
    p[9] = std::uint8_t(total);
    p[10] = std::uint8_t(total >> 8);
    p[11] = std::uint8_t(total >> 16);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

inline void Feed(VXNetServer& s, std::vector<std::uint8_t> p) { s.DispatchPacket(p.data(), int(p.size())); }

// Payload bytes 12 .. 12 + n - 1, zero, with some set: {offset, value}.
inline std::vector<std::uint8_t> Body(std::size_t n, std::initializer_list<std::pair<std::size_t, int>> set = {}) {
    std::vector<std::uint8_t> b(n, 0);
    // Offsets count from the start of the packet, as in the handlers: {14, 5} sets b[2]. Offsets
    // in the header or past the end are ignored, and testing for 12 first keeps the unsigned
    // subtraction from wrapping.
    for (auto [off, v] : set)
        if (off >= 12 && off - 12 < n)
            b[off - 12] = std::uint8_t(v);
    return b;
}

// A simulator config with [recorder] keys replaced or added and a [login]
// section.
inline std::string Config(const std::string& recorder, const std::string& login = "") {
    // `SimConfig` puts the recorder text last, so a non-empty one must end with a newline or the
    // section header would be glued to its final line.
    return conntest::SimConfig(recorder) + "[login]\n" + login;
}

// Returns the matching log lines in log order with the prefix cut off; the prefix must stand at
// the very start of a line.
inline std::vector<std::string> EventLines(const vxtest::DvrSim& sim, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(sim.log());
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line.substr(prefix.size()));
    return out;
}

inline void UseTimeScale(const char* scale) {
    // The variable is set before the reload so that the new value is read. It belongs to the
    // process and stays in force for later tests until set again.
    setenv("VX_TIME_SCALE", scale, 1);
    vx::reloadTimeScaleForTests();
}

} // namespace disptest
