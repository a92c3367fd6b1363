/*
 * Runs a shell command through popen and collects its standard output up to end of file.
 */
#include "tests/support/command.h"

#include <cstdio>

namespace vxtest {

CommandResult runCommand(const std::string& cmd) {
    CommandResult r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        r.out.append(buf, n);
    // pclose waits for the shell, so a nonzero exit or a signal gives false.
    r.ok = ::pclose(p) == 0;
    return r;
}

std::string commandLine(const std::string& cmd) {
    std::string out = runCommand(cmd).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

} // namespace vxtest
