#pragma once
// Reading input frames and writing stream files for the small-stream encoder.
//
// Stream file layout (all numbers little-endian):
//   file header, 16 bytes:
//     0  "VXSM"
//     4  u16 version (1)
//     6  u16 base picture width (320 or 336)
//     8  u16 base picture height (224, 240, 256 or 272)
//    10  u8  layer count (1, 2 or 4; a decoder composes twice the size)
//    11  u8  decode variant (1 = A, 0 = B)
//    12  u16 frames per second
//    14  u16 reserved (0)
//   then one record per frame:
//     0  u32 payload length n
//     4  u8  frame kind (1 key frame, 0 inter frame, 2 empty frame; the
//        encoder writes no empty frames, a player of the file may)
//     5  u8  quant index
//     6  u16 reserved (0)
//     8  u32 time in milliseconds from the first frame
//    12  n bytes of frame payload
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/smallenc/small_encoder.h"

namespace smallenc {

// Frames from raw I420 ("yuv", size given), YUV4MPEG2 ("y4m", 4:2:0 or mono)
// or binary PGM ("pgm", one or more images per file; chroma 128).
class FrameSource {
public:
    FrameSource() = default;
    ~FrameSource();
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    bool Open(const std::string& path, const std::string& format, int width, int height, std::string* error);
    // False at the end of the input or on a broken frame (error then set).
    bool Next(Image* frame, std::string* error);

private:
    bool ReadPgm(Image* frame, std::string* error);

    std::FILE* file_ = nullptr;
    std::string format_;
    int width_ = 0, height_ = 0;
    bool mono_ = false;
};

// Format name from a file name ("yuv", "y4m", "pgm"), empty when unknown.
std::string FormatFromName(const std::string& path);

// Crops or pads (repeating the last row and column) to width x height.
Image FitTo(const Image& in, int width, int height);

class StreamFileWriter {
public:
    StreamFileWriter() = default;
    ~StreamFileWriter();
    StreamFileWriter(const StreamFileWriter&) = delete;
    StreamFileWriter& operator=(const StreamFileWriter&) = delete;

    bool Open(const std::string& path, int width, int height, int layers, bool variantA, int fps);
    bool Write(int kind, int quant, std::uint32_t timeMs, const std::vector<std::uint8_t>& payload);
    // Flushes and renames the finished file into place.
    bool Close();

private:
    std::FILE* file_ = nullptr;
    std::string path_, temp_;
    bool ok_ = true;
};

} // namespace smallenc
