/*
 * Holds the small-stream decoder's memory, options and output conversion as process-wide state.
 * SmallDecInit makes the pool allocate its slots and composition pictures and fill the colour
 * tables, which the converters read, so it has to come before a conversion. A finished picture
 * goes through ConvertPicture, and two or four layer pictures through ConvertComposed; both hand
 * single rows to PutRow, which picks the pixel writer for the format. Options and headers lie
 * outside the pool and keep their values when it is freed or allocated again.
 */
#include "live/small_picture_pool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "live/small_decoder.h"

namespace smalldec {

namespace {

SmallOptions g_options[kSlotCount];
SmallHeader g_headers[kSlotCount];
int g_format = kDefaultFormat;

// Colour tables, indexed by the chroma value.
int g_crR[256], g_crG[256], g_cbG[256], g_cbB[256];

int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Chroma is stretched by 1.5 around 128 and limited to -128..127 before the conversion factors are
// applied. For v = 228 the stretch gives 150, limited to 127, so g_crR holds 177; v = 128 gives 0
// in the four tables, so grey stays grey.
void BuildColourTables() {
    for (int v = 0; v < 256; ++v) {
        int c = static_cast<int>(std::trunc((v - 128) * 1.5));
        c = std::clamp(c, -128, 127);
        g_crR[v] = static_cast<int>(std::trunc(1.4013377926421404 * c));
        g_crG[v] = static_cast<int>(std::trunc(-0.7136038186157518 * c));
        g_cbG[v] = static_cast<int>(std::trunc(-0.34441087613293053 * c));
        g_cbB[v] = static_cast<int>(std::trunc(1.7734138972809665 * c));
    }
}

bool ValidChannel(int channel) { return channel >= 0 && channel < kLayerSlot; }

// The format is a template argument, so the layout is chosen at compile time and not per pixel.
// The sums can leave the byte range, hence the clamp: y = 200 with g_crR = 177 gives 377, stored
// as 255.
template <int Format>
inline void PutPixel(std::uint8_t* p, int y, int cb, int cr) {
    const auto r = static_cast<std::uint8_t>(Clamp255(y + g_crR[cr]));
    const auto g = static_cast<std::uint8_t>(Clamp255(y + g_crG[cr] + g_cbG[cb]));
    const auto b = static_cast<std::uint8_t>(Clamp255(y + g_cbB[cb]));
    if constexpr (Format <= 1) {
        p[0] = b; p[1] = g; p[2] = r;
    } else if constexpr (Format == 2) {
        p[0] = r; p[1] = g; p[2] = b;
    } else if constexpr (Format == 3) {
        p[0] = b; p[1] = g; p[2] = r; p[3] = 0;
    } else if constexpr (Format == 4) {
        p[0] = r; p[1] = g; p[2] = b; p[3] = 0;
    } else {
        // Format 5 has red in the top five bits, format 6 blue, and the low byte is stored first.
        // Pure red in format 5 is 31 << 11 = 0xF800, written as 0x00, 0xF8.
        const unsigned hi = Format == 5 ? r : b, lo = Format == 5 ? b : r;
        const unsigned v = ((hi >> 3) << 11) | (unsigned(g >> 2) << 5) | (lo >> 3);
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
}

template <int Format>
void PutRowAs(std::uint8_t* dst, const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
              int step) {
    constexpr int bpp = Format <= 2 ? 3 : (Format <= 4 ? 4 : 2);
    // With step 2 the target skips a pixel after each one written while the source still advances
    // by one. Two neighbouring columns share the chroma sample x / 2.
    for (int x = 0; x < width; ++x)
        PutPixel<Format>(dst + static_cast<std::size_t>(x) * step * bpp, y[x], cb[x / 2], cr[x / 2]);
}

// One row of pixels from a picture row; every second pixel when step is 2.
void PutRow(std::uint8_t* dst, int format, const SmallPicture& pic, int width, int row, int step) {
    // Rows are packed at width, so it must be the width the picture was stored with. Rows 6 and 7
    // both read chroma row 3.
    const std::uint8_t* y = pic.y.data() + static_cast<std::size_t>(row) * width;
    const std::uint8_t* cb = pic.cb.data() + static_cast<std::size_t>(row / 2) * (width / 2);
    const std::uint8_t* cr = pic.cr.data() + static_cast<std::size_t>(row / 2) * (width / 2);
    switch (format) {
    case 0:
    case 1: PutRowAs<0>(dst, y, cb, cr, width, step); break;
    case 2: PutRowAs<2>(dst, y, cb, cr, width, step); break;
    case 3: PutRowAs<3>(dst, y, cb, cr, width, step); break;
    case 4: PutRowAs<4>(dst, y, cb, cr, width, step); break;
    case 5: PutRowAs<5>(dst, y, cb, cr, width, step); break;
    default: PutRowAs<6>(dst, y, cb, cr, width, step); break;
    }
}

void AverageRows(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b, int pixels, int format) {
    if (format == 3 || format == 4) {
        for (int i = 0; i < pixels * 4; ++i)
            dst[i] = static_cast<std::uint8_t>((a[i] + b[i]) >> 1);
        return;
    }
    // 16-bit pixels: 5, 6 and 5 bits averaged field by field.
    for (int i = 0; i < pixels; ++i) {
        // Averaging the whole word would carry bits from one colour into the next. 0xF800 and
        // 0x0000 give 31 >> 1 = 15 in the top field.
        const unsigned va = a[2 * i] | (unsigned(a[2 * i + 1]) << 8);
        const unsigned vb = b[2 * i] | (unsigned(b[2 * i + 1]) << 8);
        const unsigned hi = (((va >> 11) & 31) + ((vb >> 11) & 31)) >> 1;
        const unsigned mid = (((va >> 5) & 63) + ((vb >> 5) & 63)) >> 1;
        const unsigned lo = ((va & 31) + (vb & 31)) >> 1;
        const unsigned v = (hi << 11) | (mid << 5) | lo;
        dst[2 * i] = static_cast<std::uint8_t>(v);
        dst[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
}

} // namespace

// Starts by freeing the old memory, so a refused size or a failed allocation leaves an empty pool
// with Ready() false. Sides from 1 to 4096 are accepted.
bool SmallPicturePool::Allocate(int width, int height) {
    Free();
    if (width < 1 || height < 1 || width > 4096 || height > 4096)
        return false;
    const std::size_t luma = static_cast<std::size_t>(width) * height;
    try {
        auto make = [&](SmallPicture& p) {
            p.y.assign(luma, 0);
            // Luma 0 with chroma 128 shows as black until a picture is decoded.
            p.cb.assign(luma / 4, 128);
            p.cr.assign(luma / 4, 128);
        };
        for (SmallSlot& s : slots_) {
            // Luma plus two quarter-size chroma planes: 672 x 544 takes 548,352 bytes.
            s.reference.assign(luma * 3 / 2, 0);
            make(s.output);
            s.haveReference = false;
            s.refWidth = s.refHeight = 0;
        }
        for (SmallPicture& c : composition_)
            make(c);
    } catch (const std::bad_alloc&) {
        Free();
        return false;
    }
    width_ = width;
    height_ = height;
    BuildColourTables();
    ready_ = true;
    return true;
}

void SmallPicturePool::Free() {
    for (SmallSlot& s : slots_) {
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<std::uint8_t>().swap(s.reference);
        std::vector<std::uint8_t>().swap(s.output.y);
        std::vector<std::uint8_t>().swap(s.output.cb);
        std::vector<std::uint8_t>().swap(s.output.cr);
        s.haveReference = false;
        s.refWidth = s.refHeight = 0;
    }
    for (SmallPicture& c : composition_) {
        std::vector<std::uint8_t>().swap(c.y);
        std::vector<std::uint8_t>().swap(c.cb);
        std::vector<std::uint8_t>().swap(c.cr);
    }
    ready_ = false;
    width_ = height_ = 0;
}

SmallPicturePool& Pool() {
    static SmallPicturePool pool;
    return pool;
}

SmallOptions& Options(int channel) { return g_options[channel]; }
SmallHeader& Header(int channel) { return g_headers[channel]; }
int OutputFormat() { return g_format; }

int BytesPerPixel(int format) {
    if (format <= 2)
        return 3;
    if (format <= 4)
        return 4;
    return 2;
}

void ConvertPixel(int y, int cb, int cr, int* r, int* g, int* b) {
    *r = Clamp255(y + g_crR[cr]);
    *g = Clamp255(y + g_crG[cr] + g_cbG[cb]);
    *b = Clamp255(y + g_cbB[cb]);
}

void ConvertPicture(const SmallPicture& pic, int width, int height, std::uint8_t* out, int format,
                    bool bottomUp) {
    const std::size_t stride = static_cast<std::size_t>(width) * BytesPerPixel(format);
    for (int row = 0; row < height; ++row) {
        const int dstRow = bottomUp ? height - 1 - row : row;
        PutRow(out + dstRow * stride, format, pic, width, row, 1);
    }
}

// The layer pictures are interleaved: picture 0 fills the even and picture 1 the odd columns of
// even rows, pictures 2 and 3 do the same in odd rows. With four layers, output column 5 of row 3
// is column 2, row 1 of picture 3.
void ConvertComposed(const SmallPicture* comp, int layers, int width, int height, std::uint8_t* out,
                     int format, bool bottomUp) {
    const int bpp = BytesPerPixel(format);
    const int outW = width * 2, outH = height * 2;
    const std::size_t stride = static_cast<std::size_t>(outW) * bpp;
    auto rowPtr = [&](int row) { return out + (bottomUp ? outH - 1 - row : row) * stride; };
    for (int row = 0; row < outH; ++row) {
        const int half = row / 2;
        if ((row & 1) == 0) {
            PutRow(rowPtr(row), format, comp[0], width, half, 2);
            PutRow(rowPtr(row) + bpp, format, comp[1], width, half, 2);
        } else if (layers == 4) {
            PutRow(rowPtr(row), format, comp[2], width, half, 2);
            PutRow(rowPtr(row) + bpp, format, comp[3], width, half, 2);
        }
    }
    if (layers == 4)
        return;
    // Two layers: the odd rows are made from the even ones.
    for (int row = 1; row < outH; row += 2) {
        // The last odd row has no even row below it, so it is copied; averaging there would read
        // past the buffer.
        if (format <= 2 || row == outH - 1)
            std::memcpy(rowPtr(row), rowPtr(row - 1), stride);
        else
            AverageRows(rowPtr(row), rowPtr(row - 1), rowPtr(row + 1), outW, format);
    }
}

} // namespace smalldec

using namespace smalldec;

int SmallDecInit(int width, int height) { return Pool().Allocate(width, height) ? 0 : -1; }

void SmallDecRelease() { Pool().Free(); }

void SmallDecoder::ReleaseAll() { SmallDecRelease(); }

// Options 1 to 7 store a value and return 0, while 8 and 9 ignore value and return a field of the
// channel's last header.
int SmallDecSetOption(int channel, int option, int value) {
    if (!ValidChannel(channel))
        return -1;
    SmallOptions& o = g_options[channel];
    switch (option) {
    case 1: o.option1 = value > 0; return 0;
    case 2:
    case 3:
        if (value < -127 || value > 127)
            return -1;
        (option == 2 ? o.brightness : o.contrast) = static_cast<std::int8_t>(value);
        return 0;
    case 4: o.monochrome = value > 0; return 0;
    case 5:
        if (value < 0 || value >= kFormatCount)
            return -1;
        // Applies to the whole decoder, although the channel argument must still be valid.
        g_format = value;
        return 0;
    case 6: o.bottomUp = value > 0; return 0;
    case 7: o.multiplier = static_cast<std::uint8_t>(value < 0 ? 0 : value); return 0;
    case 8: return g_headers[channel].quant;
    case 9: return g_headers[channel].layerCount;
    default: return -1;
    }
}
