#pragma once
// Child programs of a test: Python peers and the recorder simulator
// tools/dvrsim. Each runs for one test, dies with the test process, and is
// stopped when its object goes away. Files they need live in the sandbox.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vxtest {

std::string toHex(const std::uint8_t* p, std::size_t n);
std::string toHex(const std::vector<std::uint8_t>& v);
// Spaces are ignored: "00 00 00 10 00 A1".
std::vector<std::uint8_t> fromHex(const std::string& hex);

// A program started as python3 <script> <args...>.
class PythonProcess {
public:
    PythonProcess(const std::string& script, const std::vector<std::string>& args);
    ~PythonProcess();
    PythonProcess(const PythonProcess&) = delete;
    PythonProcess& operator=(const PythonProcess&) = delete;

    // Waits at most timeoutMs until path holds a port number; 0 when it does
    // not (or the program ended first).
    int waitForPortFile(const std::string& path, int timeoutMs = 10000);
    bool running();
    // Asks it to end (SIGTERM), then kills it when it does not; waits for it.
    void stop();
    int pid() const { return pid_; }

private:
    int pid_ = -1;
};

// A unique path below the sandbox root: <stem>-<n><suffix>.
std::string sandboxPath(const std::string& stem, const std::string& suffix);

// Waits at most timeoutMs, polling every few ms, until done() is true.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

struct SimPacket {
    bool fromClient = false;  // "in": sent by the client
    int command = -1;
    std::vector<std::uint8_t> bytes;  // whole engine message
};

class DvrSim {
public:
    // Writes config (an INI text for the simulator, defaultConfig() when
    // not given) into the sandbox and starts the simulator on 127.0.0.1
    // with a free port.
    DvrSim();
    explicit DvrSim(const std::string& config);
    ~DvrSim();

    static std::string defaultConfig(const std::string& id = "admin",
                                     const std::string& password = "1234", int channels = 4);

    // 0 when the simulator did not come up.
    std::uint16_t port() const { return port_; }
    // The packet log so far.
    std::vector<SimPacket> packets() const;
    std::vector<SimPacket> fromClient(int command) const;
    // Raw log text ("in ...", "out ...", "event ..." lines).
    std::string log() const;
    // Waits (bounded) until the log holds a line that starts with prefix.
    bool waitForLine(const std::string& prefix, int timeoutMs = 5000) const;

private:
    std::string configPath_, portPath_, logPath_;
    PythonProcess* proc_ = nullptr;
    std::uint16_t port_ = 0;
};

// The web-CGI recorder's HTTP side, tools/dvrsim/webcgi.py, on 127.0.0.1.
class WebCgiSim {
public:
    // config: the [web] section's lines ("channels = 2\naudio = 1").
    explicit WebCgiSim(const std::string& webLines = "");
    ~WebCgiSim();
    WebCgiSim(const WebCgiSim&) = delete;
    WebCgiSim& operator=(const WebCgiSim&) = delete;

    std::uint16_t port() const { return port_; }
    std::string log() const;
    // The text after "<prefix> " of every log line that starts so.
    std::vector<std::string> lines(const std::string& prefix) const;
    bool waitForLine(const std::string& prefix, int timeoutMs = 5000) const;
    int connections() const { return int(lines("event connection").size()); }

private:
    std::string configPath_, portPath_, logPath_;
    PythonProcess* proc_ = nullptr;
    std::uint16_t port_ = 0;
};

} // namespace vxtest
