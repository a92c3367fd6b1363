/*
 * Plays the receiver's side of live audio with tables in memory, and is the registered live audio
 * host from construction to destruction. Tests put cameras on tiles, the audio code looks them up
 * and switches flags through the host interface, and the tests read back the flags and the number
 * of clears. One mutex guards the tables and the counter, so tests and audio threads may call in
 * together. A free function gives the simulator's received packets as hex for comparison.
 */
#pragma once
// Shared by the live-audio and talk suites: a receiver host with camera
// items and tiles of its own.
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/live_audio.h"
#include "link/vx_net_server.h"
#include "tests/link/conn_support.h"
#include "tests/link/wave_support.h"

namespace audiotest {

class FakeAudioHost : public DetachedLiveAudioHost {
public:
    explicit FakeAudioHost(int cameras = 4) : cameras_(cameras) { SetLiveAudioHost(this); }
    ~FakeAudioHost() override { SetLiveAudioHost(nullptr); }

    void ShowLive(int tile, int peer, int camera, int recordingState = 0) {
        std::lock_guard<std::mutex> lk(mu_);
        // No range check here: tile must be 0 to 63.
        tiles_[std::size_t(tile)] = Tile{peer, camera, recordingState, false};
    }
    // Takes no lock itself, because the call below locks mu_, which is not recursive.
    int Flag(VXNetServer& s, int camera) { return IsCameraAudioOn(s, camera); }
    int Clears() {
        std::lock_guard<std::mutex> lk(mu_);
        return clears_;
    }

    int IsCameraAudioOn(VXNetServer& s, int camera) override {
        std::lock_guard<std::mutex> lk(mu_);
        auto it = on_.find({&s, camera});
        // A camera that was never set reads as 0, and the lookup adds no entry.
        return it == on_.end() ? 0 : it->second;
    }
    void SetCameraAudioOn(VXNetServer& s, int camera, int on) override {
        // With the default of 4 cameras, 0 to 3 are stored and 4 is ignored, so its flag still
        // reads 0.
        if (camera < 0 || camera >= cameras_)
            return;   // no such camera item
        std::lock_guard<std::mutex> lk(mu_);
        on_[{&s, camera}] = on;
    }
    void ClearAllCameraAudio() override {
        std::lock_guard<std::mutex> lk(mu_);
        // Drops the flags of every connection, not just one; the counter shows that a clear
        // happened even if nothing was set.
        on_.clear();
        ++clears_;
    }
    bool GetTile(int tile, Tile* out) override {
        std::lock_guard<std::mutex> lk(mu_);
        *out = tiles_[std::size_t(tile)];
        return true;
    }
    bool FindLiveTile(int peer, int camera, Tile* out) override {
        std::lock_guard<std::mutex> lk(mu_);
        // The lowest matching tile wins; without a match *out stays untouched.
        for (const Tile& t : tiles_)
            if (t.peer == peer && t.camera == camera) {
                *out = t;
                return true;
            }
        return false;
    }

private:
    const int cameras_;
    std::mutex mu_;
    std::map<std::pair<VXNetServer*, int>, int> on_;
    std::array<Tile, 64> tiles_{};
    int clears_ = 0;
};

// The packets the simulator got with this command, as hex.
inline std::vector<std::string> HexFromClient(const vxtest::DvrSim& sim, int command) {
    std::vector<std::string> out;
    for (auto& p : sim.fromClient(command))
        out.push_back(vxtest::toHex(p.bytes));
    return out;
}

} // namespace audiotest
