#pragma once
// Runs a shell command of a test (a Python reference, ffmpeg, a script) and
// hands back what it printed on standard output.
#include <string>

namespace vxtest {

struct CommandResult {
    std::string out;
    bool ok = false;   // started and exited with 0
};

CommandResult runCommand(const std::string& cmd);

// The output alone, whatever the exit.
inline std::string commandOutput(const std::string& cmd) { return runCommand(cmd).out; }

// The output without its trailing line ends: a one-line answer.
std::string commandLine(const std::string& cmd);

} // namespace vxtest
