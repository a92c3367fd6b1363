#pragma once
// The process's stderr (file descriptor 2, whoever writes to it) caught in a
// file of the sandbox while the object lives, and the lines ALSA and JACK
// print on their own.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace vxtest {

class StderrCapture {
public:
    StderrCapture() : path_(sandbox().root + "/stderr.txt") {
        std::fflush(stderr);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        saved_ = ::dup(2);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::vector<std::string> Lines() const {
        std::fflush(stderr);
        std::istringstream in(readFile(path_));
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }

private:
    std::string path_;
    int saved_ = -1;
};

// "ALSA lib pcm.c:...", "Cannot connect to server socket", "jack server is
// not running", "JackShmReadWritePtr::...".
inline bool IsSoundLibraryLine(std::string line) {
    std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* mark : {"alsa", "jack", "cannot connect to server"})
        if (line.find(mark) != std::string::npos)
            return true;
    return false;
}

inline std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    return all;
}

} // namespace vxtest
