#pragma once
// Runs one of this folder's Python helpers and hands back what it printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace sitetest {

inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string runPython(const std::string& script, const std::vector<std::string>& args) {
    std::string cmd = "python3 " + quoted(vxtest::sourceDir() + "/tests/site/" + script);
    for (const auto& a : args)
        cmd += " " + quoted(a);
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << cmd;
    return out;
}

// configparser's reading of an INI file: "[section]" lines and
// "section\tkey\tvalue" lines in file order.
inline std::string configparserDump(const std::string& file) { return runPython("ini_dump.py", {file}); }

// The same as values: "section/key" -> value.
inline std::map<std::string, std::string> configparserValues(const std::string& file) {
    std::map<std::string, std::string> out;
    std::istringstream in(configparserDump(file));
    for (std::string line; std::getline(in, line);) {
        const auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        if (t1 != std::string::npos && t2 != std::string::npos)
            out[line.substr(0, t1) + "/" + line.substr(t1 + 1, t2 - t1 - 1)] = line.substr(t2 + 1);
    }
    return out;
}

} // namespace sitetest
