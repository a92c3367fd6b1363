/*
 * Keeps drawing surfaces in ordinary memory and copies the primary's pixels to a window.
 * allocate() takes the display's format, works out pitch and masks, and has chooseRoutines() bind
 * the pixel functions for that depth. Blt, Lock and GetDC shut one another out through locked_ and
 * dc_, while the pixel routines check only memory and clip rectangle. Blt, Unlock and ReleaseDC
 * pass changed areas of the primary on to its window; the pixel routines do not. A display change
 * raises g_generation, and a surface stamped with another number counts as lost.
 */
#include "platform/ddraw.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/stretch.h"

namespace vx {
namespace {

// At 4 bytes per pixel this bounds the pitch to 65536 bytes and a surface to 1 GiB, so the int
// arithmetic for the pitch cannot overflow.
constexpr int kMaxSurfaceSide = 16384;

std::mutex g_displayLock;
DisplayMode g_display;
bool g_displayRead = false;
std::atomic<unsigned> g_generation{1};
std::atomic<int> g_nextSurfaceId{1};

bool validBits(int bpp) { return bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32; }

// The caller must hold g_displayLock. The environment is read on the first call alone; atoi gives
// 0 for text that is no number, which validBits() turns away, so the default depth stays.
DisplayMode displayLocked() {
    if (!g_displayRead) {
        g_displayRead = true;
        if (const char* env = std::getenv("VX_SCREEN_BPP")) {
            const int bpp = std::atoi(env);
            if (validBits(bpp))
                g_display.bitsPerPixel = bpp;
        }
    }
    return g_display;
}

DDPixelFormatDesc formatOfDisplay(int bpp) {
    DDPixelFormatDesc d;
    // 15-bit pixels occupy two bytes, so the count says 16 and only the masks tell the two formats
    // apart; ReadPixelFormat() gets the 15 back from them.
    d.rgbBitCount = bpp == 15 ? 16 : bpp;
    switch (bpp) {
    case 8:
        d.flags = DDPF_PALETTEINDEXED8;
        break;
    case 15:
        d.flags = DDPF_RGB;
        d.redMask = 0x7C00;
        d.greenMask = 0x03E0;
        d.blueMask = 0x001F;
        break;
    case 16:
        d.flags = DDPF_RGB;
        d.redMask = 0xF800;
        d.greenMask = 0x07E0;
        d.blueMask = 0x001F;
        break;
    default:
        d.flags = DDPF_RGB;
        d.redMask = 0xFF0000;
        d.greenMask = 0x00FF00;
        d.blueMask = 0x0000FF;
        break;
    }
    return d;
}

// Moves a mask down to bit 0 and counts the steps: 0x07E0 gives 0x3F with shift 5. An empty mask
// gives 0 with shift 32, which blend() takes as a channel to skip.
void shiftDown(std::uint32_t mask, std::uint8_t* shifted, std::uint8_t* shift) {
    int n = 0;
    while (n < 32 && mask && !(mask & 1u)) {
        mask >>= 1;
        ++n;
    }
    if (!mask)
        n = 32;
    *shifted = static_cast<std::uint8_t>(mask & 0xFFu);
    *shift = static_cast<std::uint8_t>(n);
}

QRect bounds(int w, int h) { return QRect(0, 0, w, h); }

} // namespace

// ---- display ---------------------------------------------------------------

DisplayMode GetDisplayMode() {
    std::lock_guard<std::mutex> lk(g_displayLock);
    return displayLocked();
}

void SetDisplayMode(const DisplayMode& mode) {
    std::lock_guard<std::mutex> lk(g_displayLock);
    // Going through displayLocked() uses up the one reading of the environment before g_display is
    // overwritten; otherwise a later GetDisplayMode() would put the environment's depth over the
    // mode set here.
    DisplayMode old = displayLocked();
    DisplayMode next = mode;
    if (!validBits(next.bitsPerPixel))
        next.bitsPerPixel = old.bitsPerPixel;
    // One bad side discards both, so the old width is never paired with a new height.
    if (next.width <= 0 || next.height <= 0) {
        next.width = old.width;
        next.height = old.height;
    }
    g_display = next;
    // Setting the mode already in force leaves existing surfaces usable. No surface is visited
    // here: IsLost() notices the new number the next time it is asked.
    if (next.width != old.width || next.height != old.height || next.bitsPerPixel != old.bitsPerPixel)
        ++g_generation;
}

// ---- pixel formats -----------------------------------------------------------

int ReadPixelFormat(const DDPixelFormatDesc& desc, DDPixelFormat* out) {
    *out = DDPixelFormat{};
    // Palette formats return before the RGB test, with masks and shifts left at 0.
    if (desc.rgbBitCount <= 8) {
        out->type = desc.rgbBitCount > 0 ? desc.rgbBitCount : 0;
        return out->type ? 1 : 0;
    }
    if (!(desc.flags & DDPF_RGB))
        return 0;
    shiftDown(desc.redMask, &out->redMask, &out->redShift);
    shiftDown(desc.greenMask, &out->greenMask, &out->greenShift);
    shiftDown(desc.blueMask, &out->blueMask, &out->blueShift);
    switch (desc.rgbBitCount) {
    case 16:
        // Three 5-bit masks shift down to 31 each, 93 in all; 5-6-5 gives 31 + 63 + 31 = 125 and
        // so type 16.
        out->type = out->redMask + out->greenMask + out->blueMask == 93 ? 15 : 16;
        break;
    case 24:
    case 32:
        out->type = desc.rgbBitCount;
        break;
    default:
        out->type = 0;
        return 0;
    }
    return 1;
}

int ReadPixelFormat(const DDrawSurface& surface, DDPixelFormat* out) {
    DDSurfaceDesc d;
    if (surface.GetSurfaceDesc(&d) != DD_OK) {
        *out = DDPixelFormat{};
        return 0;
    }
    return ReadPixelFormat(d.pixelFormat, out);
}

int HasMmx() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("mmx") ? 1 : 0;
#else
    return 0;
#endif
}

QImage::Format ImageFormatOf(int type) {
    switch (type) {
    // Palette indexes are shown as grey levels, since no palette is kept.
    case 8: return QImage::Format_Grayscale8;
    case 15: return QImage::Format_RGB555;
    case 16: return QImage::Format_RGB16;
    // Blue is the lowest byte of a 24-bit value and PixelOps<3> stores that byte first, so the
    // order in memory is blue, green, red.
    case 24: return QImage::Format_BGR888;
    case 32: return QImage::Format_RGB32;
    default: return QImage::Format_Invalid;
    }
}

// ---- pixel routines ------------------------------------------------------------

template <int Bpp>
struct PixelOps {
    // Raw bytes are copied with memcpy or one by one, so the pointer needs no particular alignment
    // or type.
    static std::uint32_t load(const std::uint8_t* p) {
        if constexpr (Bpp == 1) {
            return *p;
        } else if constexpr (Bpp == 2) {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        } else if constexpr (Bpp == 3) {
            return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                   (static_cast<std::uint32_t>(p[2]) << 16);
        } else {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
    static void store(std::uint8_t* p, std::uint32_t v) {
        if constexpr (Bpp == 1) {
            *p = static_cast<std::uint8_t>(v);
        } else if constexpr (Bpp == 2) {
            const auto w = static_cast<std::uint16_t>(v);
            std::memcpy(p, &w, 2);
        } else if constexpr (Bpp == 3) {
            p[0] = static_cast<std::uint8_t>(v);
            p[1] = static_cast<std::uint8_t>(v >> 8);
            p[2] = static_cast<std::uint8_t>(v >> 16);
        } else {
            std::memcpy(p, &v, 4);
        }
    }
    // Does no range check: callers clip first, or pass an area already cut to the surface.
    static std::uint8_t* at(const DDrawSurface& s, int x, int y) {
        return s.memory_.get() + static_cast<std::size_t>(y) * s.pitch_ + static_cast<std::size_t>(x) * Bpp;
    }
    // allocate() and SetClipRect() keep clip_ within the surface, so a point inside it is also
    // inside the memory. The memory test is still needed because release() leaves clip_ as it was.
    static bool inClip(const DDrawSurface& s, int x, int y) {
        return s.memory_ && x >= s.clip_.x() && x < s.clip_.x() + s.clip_.width() && y >= s.clip_.y() &&
               y < s.clip_.y() + s.clip_.height();
    }

    static void put(DDrawSurface& s, int x, int y, std::uint32_t v) {
        if (inClip(s, x, y))
            store(at(s, x, y), v);
    }
    static std::uint32_t get(const DDrawSurface& s, int x, int y) {
        return inClip(s, x, y) ? load(at(s, x, y)) : 0;
    }
    static void blend(DDrawSurface& s, int x, int y, std::uint32_t v, int alpha) {
        if (!inClip(s, x, y))
            return;
        if constexpr (Bpp == 1) {
            // Indexes cannot be mixed like channels, so the new value replaces the old one
            // whatever the alpha.
            store(at(s, x, y), v);
        } else {
            alpha = std::clamp(alpha, 0, 256);
            const DDPixelFormat& f = s.format_;
            const std::uint32_t old = load(at(s, x, y));
            // Starting from the old pixel keeps the bits that belong to no channel, such as the
            // top byte at 32 bits.
            std::uint32_t out = old;
            const std::uint8_t masks[3] = {f.blueMask, f.greenMask, f.redMask};
            const std::uint8_t shifts[3] = {f.blueShift, f.greenShift, f.redShift};
            for (int c = 0; c < 3; ++c) {
                // Shifting a 32-bit value by 32 is undefined, so a channel without a mask must be
                // passed over.
                if (shifts[c] >= 32)
                    continue;
                const int m = masks[c];
                const int o = static_cast<int>((old >> shifts[c]) & m);
                const int n = static_cast<int>((v >> shifts[c]) & m);
                // Alpha 256 gives exactly the new channel and 0 the old one. With old 10, new 31
                // and alpha 128, 21 * 128 >> 8 is 10, so the result is 20.
                const int r = o + (((n - o) * alpha) >> 8);
                out = (out & ~(static_cast<std::uint32_t>(m) << shifts[c])) |
                      (static_cast<std::uint32_t>(r & m) << shifts[c]);
            }
            store(at(s, x, y), out);
        }
    }
    static void vline(DDrawSurface& s, int x, int y1, int y2, std::uint32_t v) {
        if (!s.memory_ || x < s.clip_.x() || x >= s.clip_.x() + s.clip_.width())
            return;
        // The ends are put in order before clipping, as the limits below assume y1 is the upper
        // one. A line wholly above or below the clip rectangle then has y1 > y2 and draws nothing.
        if (y1 > y2)
            std::swap(y1, y2);
        y1 = std::max(y1, s.clip_.y());
        y2 = std::min(y2, s.clip_.y() + s.clip_.height() - 1);
        for (int y = y1; y <= y2; ++y)
            store(at(s, x, y), v);
    }
    static void hline(DDrawSurface& s, int x1, int x2, int y, std::uint32_t v) {
        if (!s.memory_ || y < s.clip_.y() || y >= s.clip_.y() + s.clip_.height())
            return;
        if (x1 > x2)
            std::swap(x1, x2);
        x1 = std::max(x1, s.clip_.x());
        x2 = std::min(x2, s.clip_.x() + s.clip_.width() - 1);
        for (int x = x1; x <= x2; ++x)
            store(at(s, x, y), v);
    }
    // Unclipped fill of an area inside the surface.
    static void fill(DDrawSurface& s, const QRect& r, std::uint32_t v) {
        for (int y = r.y(); y < r.y() + r.height(); ++y) {
            // Each row starts from the pitch again, because padding bytes may follow the last
            // pixel of the row before.
            std::uint8_t* p = at(s, r.x(), y);
            if constexpr (Bpp == 4) {
                // Pitch and pixel size are both multiples of 4 here, so each pixel is aligned for
                // 32-bit writes.
                std::uint32_t* q = reinterpret_cast<std::uint32_t*>(p);
                std::fill(q, q + r.width(), v);
            } else if constexpr (Bpp == 1) {
                std::memset(p, static_cast<int>(v & 0xFF), static_cast<std::size_t>(r.width()));
            } else {
                for (int x = 0; x < r.width(); ++x, p += Bpp)
                    store(p, v);
            }
        }
    }
};

namespace {
// Turns the run-time pixel size into the matching template. A size of 0, as after release(), fills
// nothing.
void fillArea(DDrawSurface& s, int bytesPerPixel, const QRect& r, std::uint32_t v) {
    switch (bytesPerPixel) {
    case 1: PixelOps<1>::fill(s, r, v); break;
    case 2: PixelOps<2>::fill(s, r, v); break;
    case 3: PixelOps<3>::fill(s, r, v); break;
    case 4: PixelOps<4>::fill(s, r, v); break;
    default: break;
    }
}
} // namespace

// ---- surfaces ------------------------------------------------------------------

DDrawSurface::DDrawSurface() = default;

DDrawSurface::~DDrawSurface() { release(); }

// Returns the surface to its unallocated state, for the destructor and before CreateOffscreen()
// allocates anew. The painter has to end and go before its image, and the image before the memory
// it may point into. A scratch copy still open is dropped without being written back.
void DDrawSurface::release() {
    if (dc_) {
        dc_->end();
        delete dc_;
        dc_ = nullptr;
        dcImage_ = QImage();
        dcCount_ = 0;
    }
    if (manager_)
        manager_->remove(this);
    manager_ = nullptr;
    memory_.reset();
    width_ = height_ = pitch_ = bytesPerPixel_ = 0;
    put_ = nullptr;
    blend_ = nullptr;
    get_ = nullptr;
    vline_ = nullptr;
    hline_ = nullptr;
    locked_ = false;
}

HRESULT DDrawSurface::allocate(int width, int height, int memoryType, const DisplayMode& mode) {
    if (width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide)
        return DDERR_INVALIDPARAMS;
    const DDPixelFormatDesc pf = formatOfDisplay(mode.bitsPerPixel);
    const int bytes = pf.rgbBitCount / 8;
    // Rounds up to a multiple of 4: five 24-bit pixels take 15 bytes and get a pitch of 16.
    const int pitch = (width * bytes + 3) & ~3;
    // The trailing parentheses zero the memory, so a new surface starts with every pixel 0. The
    // members change only after this succeeds, so a failed call leaves the surface as it was.
    std::unique_ptr<std::uint8_t[]> mem(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(pitch) * height]());
    if (!mem)
        return DDERR_OUTOFMEMORY;
    memory_ = std::move(mem);
    width_ = width;
    height_ = height;
    pitch_ = pitch;
    bytesPerPixel_ = bytes;
    memoryType_ = memoryType;
    desc_ = DDSurfaceDesc{};
    desc_.width = width;
    desc_.height = height;
    desc_.pitch = pitch;
    desc_.memoryType = memoryType;
    desc_.pixelFormat = pf;
    ReadPixelFormat(pf, &format_);
    chooseRoutines();
    mmx_ = HasMmx();
    clip_ = bounds(width, height);
    // Ties the surface to the current display mode; IsLost() compares this number with the global
    // one.
    generation_ = g_generation.load();
    lost_ = false;
    locked_ = false;
    return DD_OK;
}

void DDrawSurface::chooseRoutines() {
    put_ = nullptr;
    blend_ = nullptr;
    get_ = nullptr;
    vline_ = nullptr;
    hline_ = nullptr;
    // The argument carries only a type: its value is never used, and decltype picks the set of
    // static functions.
    auto pick = [this](auto ops) {
        using Ops = decltype(ops);
        put_ = &Ops::put;
        blend_ = &Ops::blend;
        get_ = &Ops::get;
        vline_ = &Ops::vline;
        hline_ = &Ops::hline;
    };
    switch (format_.type) {
    case 8: pick(PixelOps<1>{}); break;
    case 15:
    // 15 and 16 bits share the two-byte routines; blend() tells them apart by the masks in
    // format_.
    case 16: pick(PixelOps<2>{}); break;
    case 24: pick(PixelOps<3>{}); break;
    case 32: pick(PixelOps<4>{}); break;
    default: break;
    }
}

HRESULT DDrawSurface::CreateOffscreen(DDrawManager* manager, int width, int height, int memoryType) {
    if (!manager || !manager->created_)
        return DDERR_INVALIDOBJECT;
    if (memoryType < kVideoMemory || memoryType > kAnyMemory)
        return DDERR_INVALIDPARAMS;
    // Arguments checked above leave the old surface intact, but from here on its contents are
    // gone, even if allocate() then refuses the size or runs out of memory.
    release();
    const HRESULT hr = allocate(width, height, memoryType, GetDisplayMode());
    if (hr != DD_OK)
        return hr;
    manager_ = manager;
    manager->add(this);
    id_ = manager->nextId();
    return DD_OK;
}

// Three separate causes: marked by hand or by a dying manager, nothing allocated, or made under an
// earlier display mode. A surface lost for the last reason keeps its memory until it is released.
bool DDrawSurface::IsLost() const { return lost_ || !memory_ || generation_ != g_generation.load(); }

void DDrawSurface::SetClipRect(const QRect& rect) {
    const int l = std::clamp(rect.x(), 0, width_);
    const int t = std::clamp(rect.y(), 0, height_);
    // The lower limit is the clamped left edge, so the width cannot turn negative. On a 100 x 100
    // surface, (-10, 20) sized 50 x 200 becomes (0, 20) sized 40 x 80.
    const int r = std::clamp(rect.x() + rect.width(), l, width_);
    const int b = std::clamp(rect.y() + rect.height(), t, height_);
    clip_ = QRect(l, t, r - l, b - t);
}

QImage DDrawSurface::View() {
    const QImage::Format f = ImageFormatOf(format_.type);
    if (!memory_ || f == QImage::Format_Invalid)
        return QImage();
    // The image does not own the pixels, so it must not be used after release().
    return QImage(memory_.get(), width_, height_, pitch_, f);
}

QColor DDrawSurface::PixelColor(int x, int y) {
    // A released surface has zero size, so it returns here before an empty view could be asked for
    // a pixel.
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return QColor();
    return View().pixelColor(x, y);
}

QPainter* DDrawSurface::GetDC() {
    // Nested calls skip the checks below and ignore a clip rectangle changed since the first one.
    // Each needs its own ReleaseDC().
    if (dc_) {
        ++dcCount_;
        return dc_;
    }
    if (IsLost() || locked_ || clip_.isEmpty())
        return nullptr;
    // Qt's mono glyphs come out wrong on 16-bit 5-6-5 images: text on the
    // smaller formats is drawn on a 32-bit copy. (The view must not be
    // shared while painted, or the painter would detach from the memory.)
    dcScratch_ = format_.type != 32;
    // Remembered because SetClipRect() may move clip_ while the painter is open, and the
    // write-back must hit the area that was copied.
    dcArea_ = clip_;
    dcImage_ = dcScratch_ ? View().copy(clip_).convertToFormat(QImage::Format_RGB32) : View();
    if (dcImage_.isNull())
        return nullptr;
    auto* p = new QPainter();
    if (!p->begin(&dcImage_)) {
        delete p;
        dcImage_ = QImage();
        return nullptr;
    }
    // The copy begins at the clip rectangle's corner; the shift lets callers use surface
    // coordinates on both paths. It must come before setClipRect(), which takes its rectangle in
    // the shifted coordinates.
    if (dcScratch_)
        p->translate(-clip_.topLeft());
    p->setClipRect(clip_);
    dc_ = p;
    dcCount_ = 1;
    return dc_;
}

int DDrawSurface::ReleaseDC() {
    if (!dc_ || dcCount_ <= 0)
        return -1;
    if (--dcCount_ > 0)
        return 0;
    // The painter must be finished before its image is read back or dropped.
    const bool ok = dc_->end();
    delete dc_;
    dc_ = nullptr;
    if (dcScratch_ && memory_) {
        const QImage back = dcImage_.convertToFormat(ImageFormatOf(format_.type));
        // The converted image has its own row length, so rows are copied one at a time. The whole
        // area is replaced, including pixels written straight to the surface while the painter was
        // open.
        const std::size_t rowBytes = static_cast<std::size_t>(dcArea_.width()) * bytesPerPixel_;
        for (int y = 0; y < dcArea_.height(); ++y)
            std::memcpy(memory_.get() + static_cast<std::size_t>(dcArea_.y() + y) * pitch_ +
                            static_cast<std::size_t>(dcArea_.x()) * bytesPerPixel_,
                        back.constScanLine(y), rowBytes);
    }
    dcImage_ = QImage();
    dcScratch_ = false;
    if (primary_)
        showOnWindow(dcArea_);
    return ok ? 0 : -1;
}

HRESULT DDrawSurface::ColorFill(std::uint32_t colour) { return ColorFill(colour, bounds(width_, height_)); }

HRESULT DDrawSurface::ColorFill(std::uint32_t colour, const QRect& area) {
    return Blt(&area, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, colour);
}

HRESULT DDrawSurface::Blt(const QRect* dstRect, DDrawSurface* src, const QRect* srcRect, std::uint32_t flags,
                          std::uint32_t fillColour) {
    if (IsLost())
        return DDERR_SURFACELOST;
    // Writing under an open lock or painter is refused; a scratch copy written back later would
    // cover the result.
    if (locked_ || dc_)
        return DDERR_SURFACEBUSY;
    const QRect dst = dstRect ? *dstRect : bounds(width_, height_);
    if (dst.width() <= 0 || dst.height() <= 0)
        return DDERR_INVALIDRECT;
    // What may be written: the surface, and for the primary its window.
    QRect writable = bounds(width_, height_);
    // The window's current size is asked for at each call, so a window that has shrunk since
    // Init() narrows what is written.
    if (primary_ && manager_ && manager_->clipper_)
        writable &= QRect(QPoint(0, 0), manager_->clipper_->ClientSize());

    if (flags & DDBLT_COLORFILL) {
        // Only the surface and window limit a fill; the clip rectangle set by SetClipRect() plays
        // no part in Blt. A fill that falls wholly outside still succeeds.
        const QRect area = dst & writable;
        if (!area.isEmpty()) {
            fillArea(*this, bytesPerPixel_, area, fillColour);
            if (primary_)
                showOnWindow(area);
        }
        return DD_OK;
    }

    if (!src)
        return DDERR_INVALIDPARAMS;
    if (src->IsLost())
        return DDERR_SURFACELOST;
    if (src->locked_ || src->dc_)
        return DDERR_SURFACEBUSY;
    const QRect s = srcRect ? *srcRect : bounds(src->width_, src->height_);
    if (s.width() <= 0 || s.height() <= 0)
        return DDERR_INVALIDRECT;

    // Parts of the source outside its surface are left out, with the
    // matching part of the destination.
    const QRect sc = s & bounds(src->width_, src->height_);
    if (sc.isEmpty())
        return DD_OK;
    // The scale comes from the full rectangles, not the clipped source, so cutting off a part does
    // not change it. With a source of x -10, width 100 and a destination of x 100, width 200, the
    // factor is 2 and the visible 90 columns land at x 120, width 180.
    const double fx = static_cast<double>(dst.width()) / s.width();
    const double fy = static_cast<double>(dst.height()) / s.height();
    const QRectF target(dst.x() + (sc.x() - s.x()) * fx, dst.y() + (sc.y() - s.y()) * fy, sc.width() * fx,
                        sc.height() * fy);
    // Rounded outward, so pixels the target covers only in part are included.
    const QRect touched = target.toAlignedRect() & writable;
    if (touched.isEmpty())
        return DD_OK;

    if (sc.size() == dst.size() && src->format_.type == format_.type && src != this) {
        // 1:1 in one format: a copy of the rows that land on the surface.
        const int dx = dst.x() + (sc.x() - s.x()) - sc.x();
        const int dy = dst.y() + (sc.y() - s.y()) - sc.y();
        const std::size_t rowBytes = static_cast<std::size_t>(touched.width()) * bytesPerPixel_;
        for (int y = touched.y(); y < touched.y() + touched.height(); ++y) {
            const std::uint8_t* from = src->memory_.get() + static_cast<std::size_t>(y - dy) * src->pitch_ +
                                       static_cast<std::size_t>(touched.x() - dx) * bytesPerPixel_;
            std::uint8_t* to = memory_.get() + static_cast<std::size_t>(y) * pitch_ +
                               static_cast<std::size_t>(touched.x()) * bytesPerPixel_;
            std::memcpy(to, from, rowBytes);
        }
    } else {
        const QImage::Format sf = ImageFormatOf(src->format_.type);
        QImage dstView = View();
        if (sf == QImage::Format_Invalid || dstView.isNull())
            return DDERR_INVALIDPIXELFORMAT;
        // A view of just the source part, so that filtering never reads
        // pixels beyond it.
        const QImage part(src->memory_.get() + static_cast<std::size_t>(sc.y()) * src->pitch_ +
                              static_cast<std::size_t>(sc.x()) * src->bytesPerPixel_,
                          sc.width(), sc.height(), src->pitch_, sf);
        QImage copy;
        const QImage* from = &part;
        // A surface stretched onto itself needs its source copied first, or later pixels would be
        // read from memory already overwritten.
        if (src == this) {
            copy = part.copy();
            from = &copy;
        }
        // A clipped source can land on fractions of a pixel; those targets, and the other formats,
        // go to QPainter, which accepts a fractional rectangle.
        if (sf == QImage::Format_RGB32 && dstView.format() == QImage::Format_RGB32 && target.toRect() == target) {
            // The tiles' own stretch, so that both drawing paths agree.
            StretchBilinear(*from, dstView, target.toRect(), touched, false);
        } else {
            QPainter p(&dstView);
            p.setClipRect(touched);
            // Source mode replaces the old pixels instead of blending over them.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(target, *from, QRectF(0, 0, sc.width(), sc.height()));
            p.end();
        }
    }
    if (primary_)
        showOnWindow(touched);
    return DD_OK;
}

HRESULT DDrawSurface::Lock(const QRect* area, DDSurfaceDesc* desc, std::uint32_t flags) {
    (void)flags;   // nothing to wait for: software surfaces are never busy drawing
    if (IsLost())
        return DDERR_SURFACELOST;
    if (failLock_ || locked_ || dc_)
        return DDERR_SURFACEBUSY;
    const QRect r = area ? *area : bounds(width_, height_);
    // Unlike a blit, a lock is not clipped: an area reaching past the surface is refused, since
    // the caller would write there through the pointer.
    if (r.isEmpty() || !bounds(width_, height_).contains(r))
        return DDERR_INVALIDPARAMS;
    if (desc) {
        *desc = desc_;
        // At 32 bits and a pitch of 400, an area at (10, 2) starts 840 bytes in. The width and
        // height in the description remain those of the whole surface.
        desc->bits = memory_.get() + static_cast<std::size_t>(r.y()) * pitch_ +
                     static_cast<std::size_t>(r.x()) * bytesPerPixel_;
    }
    locked_ = true;
    // Kept so that Unlock() shows just this area.
    lockArea_ = r;
    return DD_OK;
}

HRESULT DDrawSurface::Unlock() {
    if (!locked_)
        return DDERR_NOTLOCKED;
    locked_ = false;
    // A surface lost while locked is still unlocked, but its pixels are not shown.
    if (primary_ && !IsLost())
        showOnWindow(lockArea_);
    return DD_OK;
}

HRESULT DDrawSurface::GetSurfaceDesc(DDSurfaceDesc* desc) const {
    if (!memory_)
        return DDERR_INVALIDOBJECT;
    *desc = desc_;
    // The pointer is handed out by Lock() alone. The rest of the description remains readable on a
    // lost surface that still has memory.
    desc->bits = nullptr;
    return DD_OK;
}

void DDrawSurface::showOnWindow(const QRect& area) {
    // The same rectangle serves as source and position, because the primary matches the client
    // area pixel for pixel.
    if (!manager_ || !manager_->window_ || area.isEmpty())
        return;
    const QImage v = View();
    if (!v.isNull())
        manager_->window_->PutPixels(v, area, area.topLeft());
}

// ---- manager ---------------------------------------------------------------------

DDrawManager::DDrawManager() : created_(true), preferVideoMemory_(1) {}

DDrawManager::~DDrawManager() {
    // Surfaces made on this manager outlive it only as lost ones.
    for (DDrawSurface* s : surfaces_) {
        // Without this, the surface's own release() would later call remove() on a manager that is
        // gone.
        s->manager_ = nullptr;
        s->lost_ = true;
    }
    surfaces_.clear();
    // Both buffers call remove() as they go, so they are destroyed here, while surfaces_ still
    // exists; members are destroyed in reverse order, which would take the list first.
    back_.reset();
    primary_.reset();
    clipper_ = nullptr;
}

int DDrawManager::Init(DrawWindow* window, int width, int height) {
    if (!created_ || initialised_)
        return -1;
    if (!window)
        return -2;
    // Set before the steps that can fail, so Init() runs once per manager: after -4 or -8 a
    // further call answers -1.
    initialised_ = true;
    window_ = window;
    // Read once, so that primary and back buffer get the same format.
    const DisplayMode mode = GetDisplayMode();
    screenBits_ = mode.bitsPerPixel == 15 ? 16 : mode.bitsPerPixel;

    const QSize client = window->ClientSize();
    auto primary = std::make_unique<DDrawSurface>();
    if (primary->allocate(client.width(), client.height(), kVideoMemory, mode) != DD_OK)
        return -4;
    primary->primary_ = true;
    // Set directly, not through add(): the two buffers belong to the manager, are left out of
    // SurfaceCount() and keep id 0.
    primary->manager_ = this;
    primary_ = std::move(primary);

    auto back = std::make_unique<DDrawSurface>();
    HRESULT hr = preferVideoMemory_ ? back->allocate(width, height, kVideoMemory, mode) : E_FAIL;
    // Both attempts use ordinary memory and differ only in the type recorded, so a size refused
    // the first time is refused again.
    if (hr != DD_OK)
        hr = back->allocate(width, height, kSystemMemory, mode);
    if (hr != DD_OK)
        return -8;
    back->manager_ = this;
    back_ = std::move(back);

    // From here on Blt limits the primary to the window's client area.
    clipper_ = window;
    width_ = width;
    height_ = height;
    primary_->SetClipRect(QRect(0, 0, primary_->Width(), primary_->Height()));
    back_->SetClipRect(QRect(0, 0, width, height));
    return 0;
}

// The list holds plain pointers and owns nothing; a surface takes itself off in release().
void DDrawManager::add(DDrawSurface* s) {
    if (std::find(surfaces_.begin(), surfaces_.end(), s) == surfaces_.end())
        surfaces_.push_back(s);
}

void DDrawManager::remove(DDrawSurface* s) { surfaces_.remove(s); }

// The counter is shared by all managers, so ids do not repeat between them, and a surface created
// again gets a new one.
int DDrawManager::nextId() { return g_nextSurfaceId.fetch_add(1); }

} // namespace vx
