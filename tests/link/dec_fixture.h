#pragma once
// H.264 material for the decoder tests and benchmarks: streams made with
// ffmpeg/libx264, cut into frames, and ffmpeg's own BGRA decode of them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/decmodule/dec_module.h"

namespace dectest {

using Bytes = std::vector<std::uint8_t>;

struct Stream {
    std::string path;            // the .h264 file
    int width = 0, height = 0;
    std::vector<Bytes> frames;   // one access unit each
};

// Encodes `frames` frames of a moving test picture (no B-frames, key frame
// first) into dir/<name>.h264 and cuts it into frames. Throws on failure.
Stream MakeStream(const std::string& dir, int width, int height, int frames, int gop = 0);

// Access units of an Annex B byte stream.
std::vector<Bytes> SplitAccessUnits(const Bytes& es);

// ffmpeg's decode of the file as BGRA pictures, scaled to w x h when given
// (w x h x 4 bytes each).
std::vector<Bytes> ReferencePictures(const Stream& s, int w = 0, int h = 0);

// "WxH" of the first video stream, as ffprobe reports it.
std::string ProbeSize(const std::string& path);

// PSNR over the three colour bytes of each 4-byte pixel (byte 3 ignored);
// 99 for identical pictures.
double PsnrBgrx(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels);

Bytes ReadFile(const std::string& path);

// The exports of one decoder module, loaded from the program folder.
struct DecApi {
    void* lib = nullptr;
    int (*init)(int) = nullptr;
    int (*setBrightness)(int, int, int) = nullptr;
    int (*setContrast)(int, int, int) = nullptr;
    int (*decode)(const unsigned char*, int, unsigned char*, int, int, int) = nullptr;
    int (*fetch)(unsigned char*, int) = nullptr;
    int (*reinit)(int) = nullptr;
    int (*deleteSws)(int) = nullptr;
    int (*fetchRows)(unsigned char*, int, int, int, int) = nullptr;
    bool ok() const { return lib && init && setBrightness && setContrast && decode && fetch && reinit && deleteSws && fetchRows; }
};
DecApi LoadDecApi(const char* windowsName);

} // namespace dectest
