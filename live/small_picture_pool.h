#pragma once
// Memory, per-channel options and output stage of the small-stream decoder.
// Process-wide state without locks: callers serialise through
// SmallDecoderLock. Only the decoder and its tests include this header.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace smalldec {

constexpr int kSlotCount = 68;          // 0-63 tiles, 65-67 enhancement layers 1-3
constexpr int kLayerSlot = 64;          // layer n lives in slot kLayerSlot + n
constexpr int kCompositionCount = 4;
constexpr int kFormatCount = 7;
constexpr int kDefaultFormat = 3;       // blue, green, red, 0: the engines' 32-bit buffers

// A YUV 4:2:0 picture; rows are the picture's width long (chroma half of it).
struct SmallPicture {
    std::vector<std::uint8_t> y, cb, cr;
};

// The header of the last picture read on a channel.
struct SmallHeader {
    int sequence = 0;
    int quant = 0;
    int type = 0;          // 1 intra
    int layerCount = 0;    // 1, 2 or 4
    int layerField = 0;
    int width = 0, height = 0;
    int halfWidth = 0, halfHeight = 0;
    int mbAcross = 0, mbDown = 0;
};

struct SmallOptions {
    std::uint8_t option1 = 0;
    std::int8_t brightness = 0;
    std::int8_t contrast = 0;
    std::uint8_t monochrome = 0;
    std::uint8_t unused = 0;
    std::uint8_t bottomUp = 0;
    std::uint8_t multiplier = 0;
};

struct SmallSlot {
    bool haveReference = false;
    int refWidth = 0, refHeight = 0;          // geometry of the last intra picture
    // Block-ordered: per macroblock four luma blocks in decoding order, then
    // Cb and Cr, 64 bytes each, rows of 8. Layer slots keep signed residuals.
    std::vector<std::uint8_t> reference;
    SmallPicture output;
};

class SmallPicturePool {
public:
    // All pictures for width x height; false (and nothing held) on failure.
    bool Allocate(int width, int height);
    void Free();
    bool Ready() const { return ready_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Luma samples every picture can hold.
    std::size_t Capacity() const { return static_cast<std::size_t>(width_) * height_; }

    SmallSlot& Slot(int i) { return slots_[i]; }
    SmallPicture& Composition(int i) { return composition_[i]; }

private:
    bool ready_ = false;
    int width_ = 0, height_ = 0;
    SmallSlot slots_[kSlotCount];
    SmallPicture composition_[kCompositionCount];
};

SmallPicturePool& Pool();
SmallOptions& Options(int channel);
SmallHeader& Header(int channel);
int OutputFormat();

// Bytes per pixel of an output format (0-6).
int BytesPerPixel(int format);

// Colour of one sample: Y with the Cb/Cr of its position.
void ConvertPixel(int y, int cb, int cr, int* r, int* g, int* b);

// Writes width x height pixels of pic in the given format.
void ConvertPicture(const SmallPicture& pic, int width, int height, std::uint8_t* out, int format,
                    bool bottomUp);
// Writes the 2*width x 2*height picture composed of the composition pictures
// (2 or 4 layers).
void ConvertComposed(const SmallPicture* comp, int layers, int width, int height, std::uint8_t* out,
                     int format, bool bottomUp);

} // namespace smalldec
