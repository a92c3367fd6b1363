#pragma once
// Shared by the connection and connection-manager suites: a client host
// that records what the connections ask of it, and the simulator's config.
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "link/net_engine.h"
#include "link/net_manager.h"
#include "link/net_server_host.h"
#include "link/vx_net_server.h"
#include "platform/clock.h"
#include "tests/support/dvrsim.h"
#include "tests/support/sandbox.h"

namespace conntest {

class RecordingHost : public DetachedNetServerHost {
public:
    void Name(VXNetServer& s, const std::string& name) {
        std::lock_guard<std::mutex> lk(mu_);
        names_[&s] = name;
    }
    std::string InstallDir() override { return vxtest::sandbox().programDir + "/"; }
    std::string ItemName(VXNetServer& s) override {
        std::lock_guard<std::mutex> lk(mu_);
        auto it = names_.find(&s);
        return it == names_.end() ? std::string() : it->second;
    }
    void Log(const NetLogRecord& r) override {
        std::lock_guard<std::mutex> lk(mu_);
        logs_.push_back(r);
    }
    // Log lines that start with this text.
    int CountStartingWith(const std::string& text) {
        std::lock_guard<std::mutex> lk(mu_);
        int n = 0;
        for (auto& r : logs_)
            n += r.text.compare(0, text.size(), text) == 0;
        return n;
    }
    // Item names of the log lines with this text, in order.
    std::vector<std::string> LinesWith(const std::string& text) {
        std::lock_guard<std::mutex> lk(mu_);
        std::vector<std::string> out;
        for (auto& r : logs_)
            if (r.text == text)
                out.push_back(r.itemName);
        return out;
    }

private:
    std::mutex mu_;
    std::map<VXNetServer*, std::string> names_;
    std::vector<NetLogRecord> logs_;
};

// A recorder config: the simulator's default, where "key = value" lines of
// extra replace or add keys.
inline std::string SimConfig(const std::string& extra = "") {
    auto keyOf = [](const std::string& line) { return line.substr(0, line.find_first_of(" =")); };
    std::set<std::string> replaced;
    std::istringstream in(extra);
    for (std::string line; std::getline(in, line);)
        replaced.insert(keyOf(line));
    std::istringstream def(vxtest::DvrSim::defaultConfig("admin", "1234", 4));
    std::string out;
    for (std::string line; std::getline(def, line);)
        if (!replaced.count(keyOf(line)))
            out += line + "\n";
    return out + extra;
}

inline DvrConnectInfo Record(const std::string& address, std::uint16_t port, const std::string& id = "admin",
                             const std::string& password = "1234", std::uint8_t modelType = 0) {
    DvrConnectInfo info;
    info.SetAddress(address);
    info.port = port;
    info.SetId(id);
    info.SetPassword(password);
    info.modelType = modelType;
    return info;
}

// Real milliseconds, whatever the test time scale; UI work runs meanwhile.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    return vxtest::waitUntil([&] {
        vx::PumpMessages();
        return done();
    }, timeoutMs);
}

// Until the login was answered: refused, or logged in with the status.
inline bool WaitLoginAnswer(VXNetServer& s, int timeoutMs = 10000) {
    return WaitFor([&] {
        int r = 0, n = 0;
        s.GetLoginState(&r, &n);
        return r < 0 || (r > 0 && n > 0);
    }, timeoutMs);
}

// The manager with a started engine and the recording host for one test.
struct Client {
    Client() {
        SetNetServerHost(&host);
        manager.Init();
    }
    ~Client() {
        NetEngineShutdown();
        vx::PumpMessages();   // window work posted by other threads
        SetNetServerHost(nullptr);
    }
    RecordingHost host;
    NetManager manager;
};

} // namespace conntest
