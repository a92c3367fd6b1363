#pragma once
// The recorder simulator of the serial line (tools/dvrsim/serial_recorder.py)
// on a pseudo-terminal for one test, and the sandbox's COM names linked to it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/dvrsim.h"
#include "tests/support/sandbox.h"

namespace toolwin {

class SerialSim {
public:
    // recorder and hostile: "key = value" lines of the two sections.
    explicit SerialSim(const std::string& recorder = "", const std::string& hostile = "") {
        const std::string stem = vxtest::sandboxPath("serial", "");
        log_ = stem + ".log";
        ptyFile_ = stem + ".pty";
        imageOut_ = stem + ".image";
        const std::string config = stem + ".ini";
        std::ofstream(config) << "[recorder]\nlog = " << log_ << "\npty_file = " << ptyFile_
                              << "\nimage_out = " << imageOut_ << "\n"
                              << recorder << "\n[hostile]\n"
                              << hostile << "\n";
        proc_ = std::make_unique<vxtest::PythonProcess>(vxtest::sourceDir() + "/tools/dvrsim/serial_recorder.py",
                                                        std::vector<std::string>{config});
        EXPECT_TRUE(vxtest::waitUntil([&] { return access(ptyFile_.c_str(), R_OK) == 0; }, 10000));
        std::ifstream(ptyFile_) >> slave_;
    }

    const std::string& slave() const { return slave_; }

    // COM n of the sandbox becomes this terminal.
    void linkAs(int port) const {
        const std::string name = vxtest::sandbox().root + "/com" + std::to_string(port);
        unlink(name.c_str());
        EXPECT_EQ(symlink(slave_.c_str(), name.c_str()), 0);
    }

    // The logged lines of one kind ("in", "out", "raw"), without their stamps.
    std::vector<std::string> lines(const std::string& kind) const {
        std::vector<std::string> out;
        std::ifstream in(log_);
        std::string stamp, k, rest;
        for (std::string line; std::getline(in, line);) {
            std::istringstream l(line);
            l >> stamp >> k;
            std::getline(l >> std::ws, rest);
            if (k == kind)
                out.push_back(rest);
        }
        return out;
    }

private:
    std::string log_, ptyFile_, imageOut_, slave_;
    std::unique_ptr<vxtest::PythonProcess> proc_;
};

} // namespace toolwin
