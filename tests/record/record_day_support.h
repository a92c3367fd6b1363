#pragma once
// A record-file recorder's day for the simulator: small-stream frames from
// ffmpeg's test picture through tools/smallenc, laid out as recordings by
// tools/dvrsim/record_day.py, and the frames as the generator lists them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "record/search_view.h"
#include "tests/support/sandbox.h"

namespace recordday {

struct Frame {
    VXSearchView::Shown at;   // part, second, offset and length in its data file
    bool key = false;
    int segment = 0;          // the recording of the day it belongs to
    std::uint64_t hash = 0;   // of the bytes the data file holds there
};

struct Day {
    std::string data;          // the simulator's [search] data folder
    std::vector<Frame> frames;  // in play order
    // The positions of frames, for comparing with what a view shows.
    std::vector<VXSearchView::Shown> Shown(const std::vector<int>& which) const {
        std::vector<VXSearchView::Shown> out;
        for (int i : which)
            out.push_back(frames[std::size_t(i)].at);
        return out;
    }
    std::vector<std::uint64_t> Hashes(const std::vector<int>& which) const {
        std::vector<std::uint64_t> out;
        for (int i : which)
            out.push_back(frames[std::size_t(i)].hash);
        return out;
    }
};

// layout: the JSON members after "stream" (segments, fps, parts, ...);
// frames: how many the encoder makes, a key frame every `key`.
inline Day MakeDay(int frames, int fps, int key, const std::string& layout) {
    Day d;
    static int made = 0;
    const std::string dir = vxtest::sandbox().root + "/recday" + std::to_string(++made);
    std::filesystem::create_directories(dir);
    const std::string y4m = dir + "/cam.y4m", vxs = dir + "/cam.vxs";
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=" + std::to_string(fps) +
                             " -frames:v " + std::to_string(frames) + " -pix_fmt yuv420p -f yuv4mpegpipe '" + y4m + "'";
    EXPECT_EQ(std::system(make.c_str()), 0);
    const std::string enc = std::string(VX_SMALLENC_PROGRAM) + " --key " + std::to_string(key) + " --fps " +
                            std::to_string(fps) + " '" + y4m + "' -o '" + vxs + "' > /dev/null";
    EXPECT_EQ(std::system(enc.c_str()), 0);
    d.data = dir + "/recorded";
    std::ofstream(dir + "/day.json") << R"({"day": "20240315", "channel": 0, "stream": ")" << vxs << R"(", "fps": )"
                                     << fps << ", " << layout << "}";
    const std::string gen = "python3 '" + vxtest::sourceDir() + "/tools/dvrsim/record_day.py' '" + d.data + "' '" +
                            dir + "/day.json' > '" + dir + "/day.txt'";
    EXPECT_EQ(std::system(gen.c_str()), 0);
    std::istringstream in(vxtest::readFile(dir + "/day.txt"));
    Frame f;
    int index, key01;
    std::string file;
    while (in >> f.at.part >> f.at.time >> index >> key01 >> f.at.offset >> f.at.length >> file) {
        f.key = key01 != 0;
        f.segment = d.frames.empty() ? 0 : d.frames.back().segment + (index == 0 ? 1 : 0);
        const std::string bytes = vxtest::readFile(file);
        EXPECT_LE(f.at.offset + std::uint64_t(f.at.length), bytes.size());
        f.hash = VXSearchView::FrameHash(reinterpret_cast<const std::uint8_t*>(bytes.data()) + f.at.offset,
                                         std::size_t(f.at.length));
        d.frames.push_back(f);
    }
    return d;
}

// The frame a seek to HHMMSS lands on: in the last recording that starts
// at or before it (the first when none does), its first frame of that
// second or later, else its last.
inline int SeekTarget(const Day& d, const std::string& hhmmss) {
    int segment = 0;
    for (const Frame& f : d.frames)
        if (f.at.time <= hhmmss && (&f == &d.frames.front() || f.segment != (&f - 1)->segment))
            segment = f.segment;
    int last = -1;
    for (std::size_t i = 0; i < d.frames.size(); ++i)
        if (d.frames[i].segment == segment) {
            last = int(i);
            if (d.frames[i].at.time >= hhmmss.substr(0, 6))
                return last;
        }
    return last;
}

// What a view pushes walking frames in order: a frame whose key frame the
// decoder has not had since the view entered the block comes after that
// key frame. block: frames a block.
inline std::vector<int> WithKeys(const Day& d, const std::vector<int>& walk, int block) {
    std::vector<int> out;
    int key = -1;
    for (int i : walk) {
        int k = i;
        while (k > 0 && !d.frames[std::size_t(k)].key && k % block != 0)
            --k;
        if (k != key && k != i)
            out.push_back(k);
        key = k;
        out.push_back(i);
    }
    return out;
}

inline std::vector<int> Range(int from, int to) {   // from .. to, either way
    std::vector<int> out;
    for (int i = from;; i += from <= to ? 1 : -1) {
        out.push_back(i);
        if (i == to)
            break;
    }
    return out;
}

} // namespace recordday
