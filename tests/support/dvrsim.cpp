/*
 * Starts Python simulators as child processes and reads back what they log. A simulator object
 * writes its configuration into the sandbox, launches the script, then waits for the port file to
 * learn where to connect. From then on the log file is the only channel back: each query reads it
 * afresh from the start, and the waiting calls repeat such a query through waitUntil. Deleting the
 * PythonProcess ends the child.
 */
#include "tests/support/dvrsim.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/sandbox.h"

namespace vxtest {

std::string toHex(const std::uint8_t* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string toHex(const std::vector<std::uint8_t>& v) { return toHex(v.data(), v.size()); }

// Parsing ends at the first character whose value falls outside 0 to 15, such as 'g', and keeps
// the bytes so far. A last digit without a partner is dropped: "00 A1 f" gives 0x00 and 0xa1.
std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    int hi = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                            : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (v < 0 || v > 15)
            break;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(std::uint8_t(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

// The condition is tested before the deadline, so it runs at least once even with a timeout of 0.
// The steady clock keeps changes of the system time from altering the wait.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// One counter serves all stems, and being atomic it gives different numbers to threads that ask at
// once.
std::string sandboxPath(const std::string& stem, const std::string& suffix) {
    static std::atomic<int> counter{0};
    return sandbox().root + "/" + stem + "-" + std::to_string(++counter) + suffix;
}

PythonProcess::PythonProcess(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"python3", "-u", script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // The pointers are taken only once argv is complete, since a later insertion could move the
    // strings.
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // Read before the fork so that the child can compare it with its current parent.
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The child must not outlive a test that crashes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no signal will come; the changed parent id
        // reveals that case.
        if (getppid() != parent)
            _exit(127);
        execvp("python3", cargv.data());
        _exit(127);
    }
    // A failed fork stores -1 here, which running() and stop() treat as no process.
    pid_ = pid;
}

PythonProcess::~PythonProcess() { stop(); }

// Also reaps a child that has ended and clears pid_, so that a later stop() cannot signal a
// process that has since been given the same id.
bool PythonProcess::running() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void PythonProcess::stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    // The polled waitpid reaps the child as well, so the blocking wait below is needed only after
    // SIGKILL.
    bool ended = waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 2000);
    if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

// The wait ends early when the child has gone, leaving port at 0. A missing, empty or nonpositive
// entry is also reset to 0 and tried again.
int PythonProcess::waitForPortFile(const std::string& path, int timeoutMs) {
    int port = 0;
    waitUntil([&] {
        std::ifstream in(path);
        if (in >> port && port > 0)
            return true;
        port = 0;
        return !running();
    }, timeoutMs);
    return port;
}

std::string DvrSim::defaultConfig(const std::string& id, const std::string& password, int channels) {
    std::ostringstream s;
    s << "[recorder]\n"
      << "name = Test DVR\n"
      << "address = 127.0.0.1\n"
      << "port = 0\n"
      << "channels = " << channels << "\n"
      << "id = " << id << "\n"
      << "password = " << password << "\n"
      << "rights = 7\n";
    return s.str();
}

DvrSim::DvrSim() : DvrSim(defaultConfig()) {}

DvrSim::DvrSim(const std::string& config) {
    configPath_ = sandboxPath("dvrsim", ".ini");
    portPath_ = sandboxPath("dvrsim", ".port");
    logPath_ = sandboxPath("dvrsim", ".log");
    writeFile(configPath_, config);
    proc_ = new PythonProcess(sourceDir() + "/tools/dvrsim/dvrsim.py",
                              {"--config", configPath_, "--port", "0", "--port-file", portPath_,
                               "--log", logPath_});
    port_ = std::uint16_t(proc_->waitForPortFile(portPath_));
}

DvrSim::~DvrSim() { delete proc_; }

std::string DvrSim::log() const { return readFile(logPath_); }

// Lines not starting with "in" or "out", or lacking a number or hex field, are skipped. "in 5
// 0a0b" becomes a client packet with command 5 and bytes 0x0a, 0x0b.
std::vector<SimPacket> DvrSim::packets() const {
    std::vector<SimPacket> out;
    std::istringstream in(log());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string dir, hex;
        int cmd = -1;
        if (!(f >> dir) || (dir != "in" && dir != "out") || !(f >> cmd >> hex))
            continue;
        out.push_back({dir == "in", cmd, fromHex(hex)});
    }
    return out;
}

std::vector<SimPacket> DvrSim::fromClient(int command) const {
    std::vector<SimPacket> out;
    for (auto& p : packets())
        if (p.fromClient && p.command == command)
            out.push_back(p);
    return out;
}

bool DvrSim::waitForLine(const std::string& prefix, int timeoutMs) const {
    return waitUntil([&] {
        std::istringstream in(log());
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }, timeoutMs);
}

WebCgiSim::WebCgiSim(const std::string& webLines) {
    configPath_ = sandboxPath("webcgi", ".ini");
    portPath_ = sandboxPath("webcgi", ".port");
    logPath_ = sandboxPath("webcgi", ".log");
    writeFile(configPath_, "[web]\n" + webLines + "\n");
    proc_ = new PythonProcess(sourceDir() + "/tools/dvrsim/webcgi.py",
                              {"--config", configPath_, "--port-file", portPath_, "--log", logPath_});
    // The first start makes its H.264 and G.726 with ffmpeg.
    port_ = std::uint16_t(proc_->waitForPortFile(portPath_, 60000));
}

WebCgiSim::~WebCgiSim() { delete proc_; }

std::string WebCgiSim::log() const { return readFile(logPath_); }

// The space is part of the match: "event connection 1" yields "1" for the prefix "event
// connection", while a line ending right after the prefix is not counted.
std::vector<std::string> WebCgiSim::lines(const std::string& prefix) const {
    std::vector<std::string> out;
    std::istringstream in(log());
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix + " ", 0) == 0)
            out.push_back(line.substr(prefix.size() + 1));
    return out;
}

bool WebCgiSim::waitForLine(const std::string& prefix, int timeoutMs) const {
    return waitUntil([&] { return !lines(prefix).empty(); }, timeoutMs);
}

} // namespace vxtest
