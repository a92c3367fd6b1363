/*
 * Produces H.264 test material by running ffmpeg through the shell, and measures decoded pictures
 * against ffmpeg's own output. `MakeStream` comes first: it writes the file and cuts it into
 * access units, and `ReferencePictures` later decodes that same file through the path kept in the
 * `Stream`. Failed commands and unreadable files throw `std::runtime_error`. Loading a decoder
 * module is separate and reports a missing library through a null handle instead.
 */
#include "tests/link/dec_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/dynlib.h"

namespace dectest {
namespace {

// Makes one shell word of any path. Inside single quotes only the quote itself is special, so it
// closes the string, adds an escaped quote and reopens: a'b becomes 'a'\''b'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

void run(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error("command failed: " + cmd);
}

std::string capture(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        throw std::runtime_error("cannot run: " + cmd);
    char buf[256];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    // The tool ends its line with a newline, which would break a comparison with plain text such
    // as "320x240".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

} // namespace

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Stream MakeStream(const std::string& dir, int width, int height, int frames, int gop) {
    Stream s;
    s.width = width;
    s.height = height;
    s.path = dir + "/s" + std::to_string(width) + "x" + std::to_string(height) + "_" + std::to_string(frames) + ".h264";
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Without B-frames the pictures are stored in display order, so frame k of the stream matches
    // reference picture k. A `gop` of 0 makes the key interval as long as the stream.
    run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " +
        std::to_string(frames) + " -c:v libx264 -preset ultrafast -bf 0 -g " + std::to_string(gop > 0 ? gop : frames) +
        " -pix_fmt yuv420p -f h264 " + quoted(s.path));
    s.frames = SplitAccessUnits(ReadFile(s.path));
    // Checks the encoder and the splitter together: one access unit too many or too few would
    // shift every later comparison.
    if (static_cast<int>(s.frames.size()) != frames)
        throw std::runtime_error("unexpected frame count in " + s.path);
    return s;
}

// Works in two passes: the first finds the start codes and so the range and type of each NAL unit,
// the second joins the units into pictures. Start codes stay in the output, and bytes before the
// first one are dropped.
std::vector<Bytes> SplitAccessUnits(const Bytes& es) {
    // NAL units: [start, end) ranges after their start codes.
    struct Nal { std::size_t begin, end; int type; };
    std::vector<Nal> nals;
    std::size_t i = 0, n = es.size();
    auto startCodeAt = [&](std::size_t p) { return p + 3 <= n && es[p] == 0 && es[p + 1] == 0 && es[p + 2] == 1; };
    std::vector<std::size_t> starts;   // position of the 00 00 01 (or 00 00 00 01)
    while (i + 3 <= n) {
        if (startCodeAt(i)) {
            // A zero just before the match belongs to a four-byte start code: for 00 00 00 01 at
            // offset 10 the match is at 11 and 10 is recorded, which keeps that zero out of the
            // preceding unit.
            starts.push_back(i > 0 && es[i - 1] == 0 ? i - 1 : i);
            i += 3;
        } else {
            ++i;
        }
    }
    for (std::size_t k = 0; k < starts.size(); ++k) {
        std::size_t b = starts[k];
        std::size_t e = k + 1 < starts.size() ? starts[k + 1] : n;
        // The third byte tells the two start code lengths apart: it is 1 in the short form and 0
        // in the long one. A start code with no byte after it is skipped below.
        std::size_t hdr = es[b + 2] == 1 ? b + 3 : b + 4;
        if (hdr < e)
            nals.push_back({b, e, es[hdr] & 0x1F});
    }
    std::vector<Bytes> units;
    Bytes cur;
    bool haveSlice = false;
    for (const Nal& nal : nals) {
        bool vcl = nal.type == 1 || nal.type == 5;
        std::size_t hdr = es[nal.begin + 2] == 1 ? nal.begin + 3 : nal.begin + 4;
        // The field is Exp-Golomb coded, where 0 is the single bit 1, so the top bit after the
        // header byte is enough to recognise the first slice of a picture.
        bool firstSlice = vcl && hdr + 1 < nal.end && (es[hdr + 1] & 0x80);   // first_mb_in_slice == 0
        // Parameter sets and SEI belong to the picture that follows, so they open a unit only once
        // the current one has a slice. Types 7 8 5 1, each slice starting a picture, give {7, 8,
        // 5} and {1}; further slices of one picture stay together.
        bool opens = nal.type == 9 || ((nal.type == 6 || nal.type == 7 || nal.type == 8) && haveSlice) ||
                     (firstSlice && haveSlice);
        if (opens && !cur.empty()) {
            units.push_back(std::move(cur));
            cur.clear();
            haveSlice = false;
        }
        cur.insert(cur.end(), es.begin() + static_cast<long>(nal.begin), es.begin() + static_cast<long>(nal.end));
        haveSlice |= vcl;
    }
    if (!cur.empty())
        units.push_back(std::move(cur));
    return units;
}

// If either dimension is not positive, both fall back to the stream's own size and no scaling is
// asked for. The raw pictures are written beside the stream file and stay there.
std::vector<Bytes> ReferencePictures(const Stream& s, int w, int h) {
    std::string raw = s.path + ".bgra";
    std::string scale;
    if (w <= 0 || h <= 0) {
        w = s.width;
        h = s.height;
    } else {
        scale = " -vf scale=" + std::to_string(w) + ":" + std::to_string(h);
    }
    run("ffmpeg -nostdin -v error -y -i " + quoted(s.path) + scale + " -f rawvideo -pix_fmt bgra " + quoted(raw));
    Bytes all = ReadFile(raw);
    std::size_t one = static_cast<std::size_t>(w) * h * 4;
    // Raw video has no headers, so the size is the only check: at 320x240 a picture takes 307200
    // bytes, and a remainder means a wrong size or a cut-off file.
    if (one == 0 || all.size() % one != 0)
        throw std::runtime_error("unexpected reference size for " + s.path);
    std::vector<Bytes> pics;
    for (std::size_t off = 0; off < all.size(); off += one)
        pics.emplace_back(all.begin() + static_cast<long>(off), all.begin() + static_cast<long>(off + one));
    return pics;
}

std::string ProbeSize(const std::string& path) {
    return capture("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 " +
                   quoted(path));
}

double PsnrBgrx(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels) {
    double se = 0;
    for (std::size_t p = 0; p < pixels; ++p)
        for (int c = 0; c < 3; ++c) {
            double d = static_cast<double>(a[p * 4 + c]) - b[p * 4 + c];
            se += d * d;
        }
    // Identical pictures would divide by zero below. For scale, if every colour byte is off by 1
    // the mean square error is 1 and the result about 48.1 dB.
    if (se == 0)
        return 99.0;
    double mse = se / (static_cast<double>(pixels) * 3);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Callers need to check `ok()` before using the table. The casts are the only statement of each
// export's signature, so they must change together with the module.
DecApi LoadDecApi(const char* windowsName) {
    DecApi api;
    api.lib = vx::LoadLibrary(windowsName);
    if (!api.lib)
        return api;
    auto sym = [&](const char* name) { return vx::GetProcAddress(api.lib, name); };
    api.init = reinterpret_cast<int (*)(int)>(sym("VTX_Init_Decoder"));
    api.setBrightness = reinterpret_cast<int (*)(int, int, int)>(sym("VTX_SetBrightness"));
    api.setContrast = reinterpret_cast<int (*)(int, int, int)>(sym("VTX_SetContrast"));
    api.decode = reinterpret_cast<int (*)(const unsigned char*, int, unsigned char*, int, int, int)>(
        sym("VTX_DecodeH264_Split"));
    api.fetch = reinterpret_cast<int (*)(unsigned char*, int)>(sym("VTX_GetDecodeBuffer"));
    api.reinit = reinterpret_cast<int (*)(int)>(sym("VTX_ReinitH264"));
    api.deleteSws = reinterpret_cast<int (*)(int)>(sym("VTX_DeleteSWS"));
    api.fetchRows = reinterpret_cast<int (*)(unsigned char*, int, int, int, int)>(sym("VTX_GetDecodeRows"));
    return api;
}

} // namespace dectest
