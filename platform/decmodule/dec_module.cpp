// One H.264 decoder module over libavcodec and libswscale; see dec_module.h.
// Built six times under the names of the six modules; each copy keeps its
// own instances (hidden symbols, bound inside the library).
#include "platform/decmodule/dec_module.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#define VTX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One decoder with its kept picture, its converters and its colour settings. The exports lock mu
// once find has returned the instance and hold it until they return; the helpers below take no
// lock and rely on that.
struct Instance {
    std::mutex mu;
    AVCodecContext* ctx = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* work = nullptr;
    AVFrame* kept = nullptr;   // newest decoded picture
    bool opened = false;       // the decoder is opened by the first frame
    // Fetches test this flag, not kept itself, which may be allocated and still hold no picture.
    bool haveKept = false;
    int outW = 0, outH = 0;    // its size after the scale step
    int outRows = 0;           // rows a fetch writes: outH, or the top 97 % in mode 2

    SwsContext* sws = nullptr;
    // What sws was built for and the colours it was last given; prepareScaler compares them with
    // the kept picture to choose between reuse and rebuild.
    int swsSrcW = 0, swsSrcH = 0, swsSrcFmt = -1, swsDstW = 0, swsDstH = 0;
    int swsCs = -1, swsRange = -1;
    std::vector<std::uint8_t> scratch;   // padded rows when dest cannot take SIMD writes
    // Converters of bands of rows (their height and context), for unscaled
    // pictures: each row of the plain conversion depends on its own row of
    // the picture only, so a band converts alone to the same pixels.
    struct Band {
        SwsContext* sws = nullptr;
        int srcW = 0, rows = 0, srcFmt = -1, cs = -1, range = -1;
    };
    // Two, because fetching a picture in equal bands usually ends with a shorter one: 1080 rows by
    // 64 are 16 bands of 64 and one of 56, and both converters survive from picture to picture.
    Band bands[2];
    int nextBand = 0;

    int brightness = VTX_NEUTRAL_BRIGHTNESS;
    int contrast = VTX_NEUTRAL_CONTRAST;
    // The settings lut was built for. They start neutral while the table is still all zero;
    // applyAdjust returns before reading it as long as the settings are neutral.
    int lutBrightness = VTX_NEUTRAL_BRIGHTNESS, lutContrast = VTX_NEUTRAL_CONTRAST;
    std::array<std::uint8_t, 256> lut{};

    // These calls all accept null, so an instance that never decoded is torn down the same way.
    ~Instance() {
        for (Band& b : bands)
            sws_freeContext(b.sws);
        sws_freeContext(sws);
        av_frame_free(&kept);
        av_frame_free(&work);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
    }
};

// Serialises the creation of instances only; find reads the table without it.
std::mutex g_tableMu;
// Slots are filled in order and not emptied again, so a pointer from find stays valid after the
// lookup.
std::array<std::unique_ptr<Instance>, VTX_MAX_INSTANCES> g_instances;
std::atomic<int> g_count{0};

Instance* find(int handle) {
    // The acquire pairs with the release store in VTX_Init_Decoder: a thread that sees the higher
    // count also sees the slot filled before it.
    if (handle < 0 || handle >= g_count.load(std::memory_order_acquire))
        return nullptr;
    return g_instances[handle].get();
}

bool openDecoder(Instance& in) {
    if (in.opened)
        return true;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec)
        return false;
    // A failed open is tried again with a fresh context at the next frame.
    avcodec_free_context(&in.ctx);
    in.ctx = avcodec_alloc_context3(codec);
    // The packet and frames may be left from an attempt that failed, so only what is missing is
    // allocated.
    if (!in.pkt)
        in.pkt = av_packet_alloc();
    if (!in.work)
        in.work = av_frame_alloc();
    if (!in.kept)
        in.kept = av_frame_alloc();
    if (!in.ctx || !in.pkt || !in.work || !in.kept)
        return false;
    // One frame in, its picture out: live tiles show every frame at once.
    in.ctx->thread_count = 1;
    in.ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    in.opened = avcodec_open2(in.ctx, codec, nullptr) == 0;
    return in.opened;
}

// Brightness ends up in -150 to 50 and contrast in -70 to 130, which keeps the gain in applyAdjust
// between 0 and 200 percent.
int clampAround(int v, int neutral) { return std::clamp(v, neutral - 100, neutral + 100); }

// Full-range YUVJ formats are their plain twins with the full range flag.
AVPixelFormat plainFormat(int fmt, int* fullRange) {
    // Only ever raises fullRange to 1. Callers set it from the frame's colour range first, and a
    // plain format leaves that value alone.
    switch (fmt) {
    case AV_PIX_FMT_YUVJ420P: *fullRange = 1; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: *fullRange = 1; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: *fullRange = 1; return AV_PIX_FMT_YUV444P;
    default: return static_cast<AVPixelFormat>(fmt);
    }
}

// The stream's own matrix when it names one (BT.601 otherwise).
void setColours(SwsContext* sws, const AVFrame* f, int fullRange, int* setCs, int* setRange) {
    // The AVCOL_SPC numbers are handed to sws_getCoefficients as they are, since the SWS_CS
    // numbers follow them (BT.709 is 1 in both). Values without a matrix of their own take the
    // default.
    int cs = f->colorspace;
    if (cs == AVCOL_SPC_UNSPECIFIED || cs == AVCOL_SPC_RGB || cs > AVCOL_SPC_BT2020_CL)
        cs = SWS_CS_DEFAULT;
    if (cs != *setCs || fullRange != *setRange) {
        // The output is full range; brightness 0 and contrast and saturation 1 << 16 (1.0 in 16.16
        // fixed point) leave the picture alone, as applyAdjust does the user's settings
        // afterwards.
        sws_setColorspaceDetails(sws, sws_getCoefficients(cs), fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                 1 << 16, 1 << 16);
        *setCs = cs;
        *setRange = fullRange;
    }
}

bool prepareScaler(Instance& in) {
    const AVFrame* f = in.kept;
    int fullRange = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    AVPixelFormat src = plainFormat(f->format, &fullRange);
    if (!in.sws || in.swsSrcW != f->width || in.swsSrcH != f->height || in.swsSrcFmt != src ||
        in.swsDstW != in.outW || in.swsDstH != in.outH) {
        // The pointer is overwritten at once, so after a failed creation it is null and the next
        // call tries again.
        sws_freeContext(in.sws);
        in.sws = sws_getContext(f->width, f->height, src, in.outW, in.outH, AV_PIX_FMT_BGRA,
                                SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!in.sws)
            return false;
        in.swsSrcW = f->width;
        in.swsSrcH = f->height;
        in.swsSrcFmt = src;
        in.swsDstW = in.outW;
        in.swsDstH = in.outH;
        // A new context has default colours; -1 matches no matrix, so setColours is bound to set
        // them.
        in.swsCs = -1;
    }
    setColours(in.sws, f, fullRange, &in.swsCs, &in.swsRange);
    return true;
}

// A converter of `rows` rows of the kept picture at its own size, from one
// of the instance's two band converters.
SwsContext* bandScaler(Instance& in, int rows) {
    const AVFrame* f = in.kept;
    int fullRange = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    AVPixelFormat src = plainFormat(f->format, &fullRange);
    Instance::Band* b = nullptr;
    // Width, row count and format must all match. The band's position does not matter, because the
    // caller moves the source pointers to it.
    for (Instance::Band& c : in.bands)
        if (c.sws && c.srcW == f->width && c.rows == rows && c.srcFmt == src)
            b = &c;
    if (!b) {
        // With no match, the two slots are replaced in turn.
        b = &in.bands[in.nextBand];
        in.nextBand = (in.nextBand + 1) % 2;
        sws_freeContext(b->sws);
        b->sws = sws_getContext(f->width, rows, src, f->width, rows, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr,
                                nullptr);
        if (!b->sws)
            return nullptr;
        b->srcW = f->width;
        b->rows = rows;
        b->srcFmt = src;
        b->cs = -1;
    }
    setColours(b->sws, f, fullRange, &b->cs, &b->range);
    return b->sws;
}

// Works in place on packed rows of outW pixels, so it has to run after any copy out of the padded
// scratch rows.
void applyAdjust(Instance& in, std::uint8_t* dest, std::size_t rows) {
    if (in.brightness == VTX_NEUTRAL_BRIGHTNESS && in.contrast == VTX_NEUTRAL_CONTRAST)
        return;
    if (in.lutBrightness != in.brightness || in.lutContrast != in.contrast) {
        int add = in.brightness - VTX_NEUTRAL_BRIGHTNESS;
        int gain = 100 + in.contrast - VTX_NEUTRAL_CONTRAST;
        // With brightness -30 and contrast 80, add is 20 and gain 150: byte 100 becomes 128 - 42 +
        // 20 = 106, and byte 200 would be 256 and is held at 255.
        for (int v = 0; v < 256; ++v)
            in.lut[v] = static_cast<std::uint8_t>(std::clamp(128 + (v - 128) * gain / 100 + add, 0, 255));
        in.lutBrightness = in.brightness;
        in.lutContrast = in.contrast;
    }
    std::size_t n = static_cast<std::size_t>(in.outW) * rows * 4;
    // Steps over whole pixels and leaves byte 3 as the scaler wrote it.
    for (std::size_t i = 0; i < n; i += 4) {
        dest[i] = in.lut[dest[i]];
        dest[i + 1] = in.lut[dest[i + 1]];
        dest[i + 2] = in.lut[dest[i + 2]];
    }
}

// Writes the top outRows rows of the kept picture, exactly outW x outRows x 4
// bytes, into dest.
bool convert(Instance& in, std::uint8_t* dest) {
    if (!prepareScaler(in))
        return false;
    const int rowBytes = in.outW * 4;
    // The scaler's vector code may round a row up to whole blocks; give it
    // such rows straight only when they are whole and aligned, and only when
    // dest takes the whole picture.
    bool direct = (in.outW % 16) == 0 && (reinterpret_cast<std::uintptr_t>(dest) % 16) == 0 &&
                  in.outRows == in.outH;
    std::uint8_t* planes[4] = {dest, nullptr, nullptr, nullptr};
    int strides[4] = {rowBytes, 0, 0, 0};
    // Row width rounded up to 32 pixels: 720 becomes 736, or 2944 bytes.
    int padded = ((in.outW + 31) & ~31) * 4;
    if (!direct) {
        // Sized by outH, not outRows, because the scaler writes the whole picture even in mode 2.
        // The extra 64 bytes leave room to move the start to a 64-byte boundary.
        std::size_t need = static_cast<std::size_t>(padded) * in.outH + 64;
        if (in.scratch.size() < need)
            in.scratch.resize(need);
        std::uintptr_t p = reinterpret_cast<std::uintptr_t>(in.scratch.data());
        // An address 16 bytes past a boundary moves on by 48; one already on a boundary stays.
        planes[0] = in.scratch.data() + ((64 - p % 64) % 64);
        strides[0] = padded;
    }
    int rows = sws_scale(in.sws, in.kept->data, in.kept->linesize, 0, in.kept->height, planes, strides);
    if (rows != in.outH)
        return false;
    if (!direct)
        for (int y = 0; y < in.outRows; ++y)
            std::memcpy(dest + static_cast<std::size_t>(y) * rowBytes, planes[0] + static_cast<std::size_t>(y) * padded,
                        rowBytes);
    applyAdjust(in, dest, static_cast<std::size_t>(in.outRows));
    return true;
}

// Rows [first, first + count) of what convert writes, into dest.
bool convertRows(Instance& in, std::uint8_t* dest, int first, int count) {
    const AVFrame* f = in.kept;
    const std::size_t rowBytes = static_cast<std::size_t>(in.outW) * 4;
    // The descriptor tells how far the chroma rows are subsampled. Unknown formats, palettes and
    // chroma coarser than two rows take the whole-picture path.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    const bool unscaled = in.outW == f->width && in.outH == f->height;
    if (!unscaled || !d || (d->flags & AV_PIX_FMT_FLAG_PAL) || d->log2_chroma_h > 1) {
        // Scaled pictures mix rows: the whole picture, then its rows.
        if (!prepareScaler(in))
            return false;
        // Room for all outH rows, though convert fills only outRows; the caller has already held
        // first + count to outRows.
        std::vector<std::uint8_t> whole(rowBytes * static_cast<std::size_t>(in.outH));
        if (!convert(in, whole.data()))
            return false;
        std::memcpy(dest, whole.data() + rowBytes * static_cast<std::size_t>(first), rowBytes * static_cast<std::size_t>(count));
        return true;
    }
    // A band starts on a row of its own chroma row.
    const int sub = d->log2_chroma_h;
    const int begin = first >> sub << sub;
    // The end is rounded up to a whole chroma row but not past the picture. In 4:2:0, rows 5 to 7
    // become the band 4 to 8; in a picture 135 rows high an end of 135 rounds to 136 and is cut
    // back to 135.
    int end = first + count;
    end = std::min(f->height, ((end + (1 << sub) - 1) >> sub) << sub);
    const int rows = end - begin;
    SwsContext* sws = bandScaler(in, rows);
    if (!sws)
        return false;
    const std::uint8_t* src[4] = {};
    int strides[4] = {};
    for (int p = 0; p < 4 && f->data[p]; ++p) {
        // Planes 1 and 2 carry chroma, so a band from row 4 starts at their row 2 in 4:2:0. The
        // offset is signed because a linesize may be negative.
        const int shift = (p == 1 || p == 2) ? sub : 0;
        src[p] = f->data[p] + static_cast<std::ptrdiff_t>(begin >> shift) * f->linesize[p];
        strides[p] = f->linesize[p];
    }
    // A widened band must go through scratch, or the scaler would write rows into dest that were
    // not asked for.
    const bool direct = begin == first && end == first + count && (in.outW % 16) == 0 &&
                        (reinterpret_cast<std::uintptr_t>(dest) % 16) == 0;
    std::uint8_t* planes[4] = {dest, nullptr, nullptr, nullptr};
    int outStrides[4] = {static_cast<int>(rowBytes), 0, 0, 0};
    const int padded = ((in.outW + 31) & ~31) * 4;
    if (!direct) {
        const std::size_t need = static_cast<std::size_t>(padded) * static_cast<std::size_t>(rows) + 64;
        if (in.scratch.size() < need)
            in.scratch.resize(need);
        const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(in.scratch.data());
        planes[0] = in.scratch.data() + ((64 - p % 64) % 64);
        outStrides[0] = padded;
    }
    if (sws_scale(sws, src, strides, 0, rows, planes, outStrides) != rows)
        return false;
    // The first - begin rows that were added for chroma alignment are skipped here.
    if (!direct)
        for (int y = 0; y < count; ++y)
            std::memcpy(dest + static_cast<std::size_t>(y) * rowBytes,
                        planes[0] + static_cast<std::size_t>(first - begin + y) * static_cast<std::size_t>(padded),
                        rowBytes);
    applyAdjust(in, dest, static_cast<std::size_t>(count));
    return true;
}

// kept is still null if no frame has been decoded since the instance was made.
void dropKept(Instance& in) {
    if (in.kept)
        av_frame_unref(in.kept);
    in.haveKept = false;
    in.outW = in.outH = in.outRows = 0;
}

} // namespace

VTX_EXPORT int VTX_Init_Decoder(int kind) {
    (void)kind;
    // Held from reading the count to storing it, so two callers cannot get the same number.
    std::lock_guard<std::mutex> lk(g_tableMu);
    int n = g_count.load(std::memory_order_relaxed);
    if (n >= VTX_MAX_INSTANCES)
        return VTX_EARG;
    // Opened by its first frame: most instances of a wall never decode.
    auto in = std::make_unique<Instance>();
    // Failing here discards the new instance and uses up no handle.
    if (!avcodec_find_decoder(AV_CODEC_ID_H264))
        return VTX_ENOMEM;
    // The slot must be filled before the count is raised, since find trusts every number below the
    // count.
    g_instances[n] = std::move(in);
    g_count.store(n + 1, std::memory_order_release);
    return n;
}

VTX_EXPORT int VTX_SetBrightness(int reserved, int value, int handle) {
    (void)reserved;
    Instance* in = find(handle);
    if (!in)
        return VTX_EARG;
    std::lock_guard<std::mutex> lk(in->mu);
    // Only stored; the table is rebuilt at the next conversion, so the kept picture itself does
    // not change.
    in->brightness = clampAround(value, VTX_NEUTRAL_BRIGHTNESS);
    return 0;
}

VTX_EXPORT int VTX_SetContrast(int reserved, int value, int handle) {
    (void)reserved;
    Instance* in = find(handle);
    if (!in)
        return VTX_EARG;
    std::lock_guard<std::mutex> lk(in->mu);
    in->contrast = clampAround(value, VTX_NEUTRAL_CONTRAST);
    return 0;
}

VTX_EXPORT int VTX_DecodeH264_Split(const unsigned char* payload, int length, unsigned char* out,
                                    int handle, int outputMode, int scaleStep) {
    if (!payload || length <= 0 || (outputMode != 0 && outputMode != 2) || scaleStep < 0 ||
        scaleStep > VTX_MAX_SCALE_STEP)
        return VTX_EARG;
    Instance* in = find(handle);
    if (!in)
        return VTX_EARG;
    std::lock_guard<std::mutex> lk(in->mu);
    if (!openDecoder(*in))
        return VTX_ENOMEM;

    av_packet_unref(in->pkt);
    // The packet gets its own buffer because the decoder may read past the end of the data, and
    // av_new_packet adds the zeroed padding for that.
    if (av_new_packet(in->pkt, length) < 0)
        return VTX_ENOMEM;
    std::memcpy(in->pkt->data, payload, static_cast<std::size_t>(length));

    bool got = false;
    // Takes every picture that is ready and keeps the last. kept is emptied first, as
    // av_frame_move_ref expects an empty target and would leak the old reference.
    auto drain = [&] {
        while (avcodec_receive_frame(in->ctx, in->work) == 0) {
            av_frame_unref(in->kept);
            av_frame_move_ref(in->kept, in->work);
            got = true;
        }
    };
    int rc = avcodec_send_packet(in->ctx, in->pkt);
    // EAGAIN means the decoder wants its output read before it takes more input, so it is drained
    // and the packet sent once more.
    if (rc == AVERROR(EAGAIN)) {
        drain();
        rc = avcodec_send_packet(in->ctx, in->pkt);
    }
    drain();
    if (!got) {
        // A failed decode keeps the picture from before.
        return rc < 0 ? VTX_EDECODE : VTX_NO_PICTURE;
    }
    int w = in->kept->width, h = in->kept->height;
    int ow = 0, oh = 0;
    // At step 2 a 1920 x 1080 picture becomes 720 wide and 405 high, rounded down to 404; its code
    // is 720404.
    vtx_scaled_size(w, h, scaleStep, &ow, &oh);
    int code = vtx_size_code(ow, oh);
    // The drain has already replaced the earlier picture, so nothing is left to fall back on and
    // the instance ends up with none.
    if (code < 0 || w <= 0 || h <= 0) {
        dropKept(*in);
        return VTX_ESIZE;
    }
    in->haveKept = true;
    in->outW = ow;
    in->outH = oh;
    // 576 rows give 558 in mode 2. The value stays with the picture, so later fetches follow the
    // mode of its decode.
    in->outRows = outputMode == 2 ? vtx_mode2_rows(oh) : oh;
    // A null out decodes only. If the conversion fails the picture is still kept, and a later
    // fetch can convert it again.
    if (out && !convert(*in, out))
        return VTX_ENOMEM;
    return code;
}

VTX_EXPORT int VTX_GetDecodeBuffer(unsigned char* dest, int handle) {
    Instance* in = find(handle);
    if (!in || !dest)
        return VTX_EARG;
    std::lock_guard<std::mutex> lk(in->mu);
    if (!in->haveKept)
        return VTX_NO_PICTURE;
    if (!convert(*in, dest))
        return VTX_ENOMEM;
    return vtx_size_code(in->outW, in->outH);
}

VTX_EXPORT int VTX_GetDecodeRows(unsigned char* dest, int destBytes, int handle, int first, int count) {
    Instance* in = find(handle);
    if (!in || !dest || first < 0 || count <= 0)
        return VTX_EARG;
    std::lock_guard<std::mutex> lk(in->mu);
    if (!in->haveKept)
        return VTX_NO_PICTURE;
    // Testing count first keeps the subtraction from going negative, and avoids first + count,
    // which could overflow. With 558 rows and count 8, first may be at most 550.
    if (count > in->outRows || first > in->outRows - count ||
        static_cast<long long>(in->outW) * 4 * count > destBytes)
        return VTX_EARG;
    if (!convertRows(*in, dest, first, count))
        return VTX_ENOMEM;
    return vtx_size_code(in->outW, in->outH);
}

VTX_EXPORT int VTX_ReinitH264(int handle) {
    Instance* in = find(handle);
    if (!in)
        return VTX_EARG;
    std::lock_guard<std::mutex> lk(in->mu);
    // Before the first successful open there is no open context to flush.
    if (in->opened)
        avcodec_flush_buffers(in->ctx);
    dropKept(*in);
    return 0;
}

VTX_EXPORT int VTX_DeleteSWS(int handle) {
    Instance* in = find(handle);
    if (!in)
        return VTX_EARG;
    std::lock_guard<std::mutex> lk(in->mu);
    sws_freeContext(in->sws);
    in->sws = nullptr;
    for (Instance::Band& b : in->bands) {
        sws_freeContext(b.sws);
        // Clearing the whole entry also removes its key, so bandScaler builds a new converter. The
        // kept picture is untouched and can still be fetched.
        b = Instance::Band{};
    }
    in->scratch.clear();
    // clear alone would keep the memory.
    in->scratch.shrink_to_fit();
    return 0;
}
