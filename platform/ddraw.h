#pragma once
// DirectDraw surfaces in software: a manager with a primary surface shown on
// one window and a back buffer, off-screen surfaces, pixel formats of 8, 15,
// 16, 24 and 32 bits with a row pitch, lock and unlock, stretch and colour
// fill blits, a device context (a QPainter over the surface memory) and the
// loss of every surface when the display mode changes.
//
// Surfaces are plain memory; the pitch is width x bytes per pixel rounded up
// to 4. The "display" whose format new surfaces take is a process-wide
// setting: 1920 x 1080 x 32 unless VX_SCREEN_BPP (15, 16, 24 or 32; 8 for a
// palette display) says otherwise at start, and SetDisplayMode changes it.
//
// Nothing here locks: the callers hold their renderer lock around every
// use of a manager and its surfaces.
#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <list>
#include <memory>

#include "platform/winerror.h"

class QPainter;

namespace vx {

using HRESULT = std::int32_t;

constexpr HRESULT DD_OK = 0;
// E_FAIL: platform/winerror.h.
constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DDERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DDERR_INVALIDOBJECT = static_cast<HRESULT>(0x88760082u);
constexpr HRESULT DDERR_SURFACEBUSY = static_cast<HRESULT>(0x887601AEu);
constexpr HRESULT DDERR_SURFACELOST = static_cast<HRESULT>(0x887601C2u);
constexpr HRESULT DDERR_NOTLOCKED = static_cast<HRESULT>(0x88760248u);
constexpr HRESULT DDERR_INVALIDPIXELFORMAT = static_cast<HRESULT>(0x88760091u);
constexpr HRESULT DDERR_NOHWND = static_cast<HRESULT>(0x88760239u);
constexpr HRESULT DDERR_INVALIDRECT = static_cast<HRESULT>(0x88760096u);

constexpr std::uint32_t DDLOCK_WAIT = 0x00000001u;
constexpr std::uint32_t DDBLT_COLORFILL = 0x00000400u;
constexpr std::uint32_t DDBLT_WAIT = 0x01000000u;
constexpr std::uint32_t DDPF_RGB = 0x00000040u;
constexpr std::uint32_t DDPF_PALETTEINDEXED8 = 0x00000020u;

// Where a surface lives. Software surfaces are all plain memory; the type
// is kept for the callers that ask for one.
constexpr int kVideoMemory = 0;
constexpr int kSystemMemory = 1;
constexpr int kAnyMemory = 2;

// The client area of a window as drawing threads see it. Pixels put there
// are copied at once; the window shows them on the UI thread (one repaint
// request however many puts come before it).
class DrawWindow {
public:
    virtual ~DrawWindow() = default;
    // Any thread.
    virtual QSize ClientSize() const = 0;
    // Copies `source` of `pixels` (any QImage format) to `at` in the client
    // area, clipped to it, and asks for a repaint.
    virtual void PutPixels(const QImage& pixels, const QRect& source, const QPoint& at) = 0;
};

struct DisplayMode {
    int width = 1920;
    int height = 1080;
    int bitsPerPixel = 32;   // 8, 15, 16, 24 or 32
};
DisplayMode GetDisplayMode();
// A change of size or bits per pixel loses every surface made before it.
void SetDisplayMode(const DisplayMode& mode);

// What a surface description tells of the pixels (DDPIXELFORMAT's fields).
struct DDPixelFormatDesc {
    std::uint32_t flags = 0;          // DDPF_RGB, DDPF_PALETTEINDEXED8
    int rgbBitCount = 0;
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
};

// DDSURFACEDESC2's fields that matter here; `bits` is set by Lock.
struct DDSurfaceDesc {
    int width = 0;
    int height = 0;
    int pitch = 0;
    int memoryType = kAnyMemory;
    DDPixelFormatDesc pixelFormat;
    std::uint8_t* bits = nullptr;
};

// The pixel-format record: masks shifted down to bit 0, their shifts, and
// the type 0 (none), 8, 15, 16, 24 or 32.
struct DDPixelFormat {
    std::uint8_t blueMask = 0, greenMask = 0, redMask = 0;
    std::uint8_t blueShift = 0, greenShift = 0, redShift = 0;
    int type = 0;
};

// 1 with the record filled, 0 when the format is not RGB (type 0).
int ReadPixelFormat(const DDPixelFormatDesc& desc, DDPixelFormat* out);
class DDrawSurface;
int ReadPixelFormat(const DDrawSurface& surface, DDPixelFormat* out);

// 1 when the processor has MMX (every x86-64 one does).
int HasMmx();

// The QImage format that shows pixels of a type (Invalid for type 0).
QImage::Format ImageFormatOf(int type);

class DDrawManager;

class DDrawSurface {
public:
    DDrawSurface();
    virtual ~DDrawSurface();
    DDrawSurface(const DDrawSurface&) = delete;
    DDrawSurface& operator=(const DDrawSurface&) = delete;

    // An off-screen surface in the display's format. On success the clip
    // rectangle is the whole surface and the surface is registered with the
    // manager under the next id.
    HRESULT CreateOffscreen(DDrawManager* manager, int width, int height, int memoryType);

    // Clamped to 0 and to the surface size.
    void SetClipRect(const QRect& rect);
    QRect ClipRect() const { return clip_; }

    // The first call opens a painter on the surface, limited to the clip
    // rectangle as it is at that moment; later calls count up and return the
    // same one; null on a lost or locked surface. On 32-bit surfaces it
    // paints the memory itself; on the others a 32-bit copy of the clip
    // rectangle, written back at the last release.
    QPainter* GetDC();
    // Counts down; the last release closes the painter (-1 when that fails).
    int ReleaseDC();

    // Fills the whole surface, or `area` clipped to the surface, with a
    // value in the surface's own pixel format.
    HRESULT ColorFill(std::uint32_t colour);
    HRESULT ColorFill(std::uint32_t colour, const QRect& area);

    // Stretches `srcRect` of `src` (null: all of it) into `dstRect` of this
    // surface (null: all of it), filtered; parts outside either surface (and,
    // for a primary surface, outside its window) are left out. With
    // DDBLT_COLORFILL, fills `dstRect` with `fillColour` instead.
    HRESULT Blt(const QRect* dstRect, DDrawSurface* src, const QRect* srcRect, std::uint32_t flags,
                std::uint32_t fillColour = 0);

    // The whole surface (area null) or a part of it; desc->bits points at
    // the area's first pixel, rows `pitch` bytes apart.
    HRESULT Lock(const QRect* area, DDSurfaceDesc* desc, std::uint32_t flags);
    HRESULT Unlock();
    HRESULT GetSurfaceDesc(DDSurfaceDesc* desc) const;

    const DDPixelFormat& GetPixelFormat() const { return format_; }

    // Pixel routines of the surface's type; raw pixel values, points outside
    // the clip rectangle ignored, line end points inclusive and swapped when
    // reversed. Alpha 0-256.
    void PutPixel(int x, int y, std::uint32_t value) { if (put_) put_(*this, x, y, value); }
    void BlendPixel(int x, int y, std::uint32_t value, int alpha) { if (blend_) blend_(*this, x, y, value, alpha); }
    std::uint32_t GetPixel(int x, int y) const { return get_ ? get_(*this, x, y) : 0; }
    void VLine(int x, int y1, int y2, std::uint32_t value) { if (vline_) vline_(*this, x, y1, y2, value); }
    void HLine(int x1, int x2, int y, std::uint32_t value) { if (hline_) hline_(*this, x1, x2, y, value); }

    // A QImage over the surface memory (no copy); null when there is none.
    QImage View();
    // The colour of one pixel as Qt reads it.
    QColor PixelColor(int x, int y);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Pitch() const { return pitch_; }
    int MemoryType() const { return memoryType_; }
    int Id() const { return id_; }
    int Mmx() const { return mmx_; }
    bool IsPrimary() const { return primary_; }
    DDrawManager* Manager() const { return manager_; }

    // Lost after a display-mode change or MarkLost; every operation then
    // answers DDERR_SURFACELOST.
    bool IsLost() const;
    void MarkLost() { lost_ = true; }
    // Test hook: Lock fails with DDERR_SURFACEBUSY while this is set.
    void InjectLockFailure(bool on) { failLock_ = on; }

private:
    friend class DDrawManager;
    using PutFn = void (*)(DDrawSurface&, int, int, std::uint32_t);
    using BlendFn = void (*)(DDrawSurface&, int, int, std::uint32_t, int);
    using GetFn = std::uint32_t (*)(const DDrawSurface&, int, int);
    using VLineFn = void (*)(DDrawSurface&, int, int, int, std::uint32_t);
    using HLineFn = void (*)(DDrawSurface&, int, int, int, std::uint32_t);

    HRESULT allocate(int width, int height, int memoryType, const DisplayMode& mode);
    void chooseRoutines();
    void showOnWindow(const QRect& area);
    void release();

    DDSurfaceDesc desc_;
    std::unique_ptr<std::uint8_t[]> memory_;
    int width_ = 0;
    int height_ = 0;
    int pitch_ = 0;
    int bytesPerPixel_ = 0;
    QPainter* dc_ = nullptr;
    QImage dcImage_;
    QRect dcArea_;
    bool dcScratch_ = false;
    int dcCount_ = 0;
    DDrawManager* manager_ = nullptr;
    int mmx_ = 0;
    QRect clip_;
    DDPixelFormat format_;
    int memoryType_ = kAnyMemory;
    int id_ = 0;
    PutFn put_ = nullptr;
    BlendFn blend_ = nullptr;
    GetFn get_ = nullptr;
    VLineFn vline_ = nullptr;
    HLineFn hline_ = nullptr;

    bool primary_ = false;
    bool locked_ = false;
    bool lost_ = false;
    bool failLock_ = false;
    QRect lockArea_;
    unsigned generation_ = 0;

    template <int Bpp> friend struct PixelOps;
};

class DDrawManager {
public:
    DDrawManager();
    virtual ~DDrawManager();
    DDrawManager(const DDrawManager&) = delete;
    DDrawManager& operator=(const DDrawManager&) = delete;

    // 0, or: -1 already initialised, -2 no window, -4 primary surface,
    // -8 back buffer (neither video nor system memory), -16 and lower the
    // clipper. The primary covers the window's client area; the back
    // buffer is width x height.
    int Init(DrawWindow* window, int width, int height);

    DDrawSurface* Primary() const { return primary_.get(); }
    DDrawSurface* BackBuffer() const { return back_.get(); }
    DrawWindow* Window() const { return window_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int ScreenBitsPerPixel() const { return screenBits_; }
    int SurfaceCount() const { return static_cast<int>(surfaces_.size()); }

private:
    friend class DDrawSurface;
    void add(DDrawSurface* s);
    void remove(DDrawSurface* s);
    int nextId();

    bool created_ = false;
    bool initialised_ = false;
    std::unique_ptr<DDrawSurface> primary_;
    std::unique_ptr<DDrawSurface> back_;
    DrawWindow* clipper_ = nullptr;   // the window that limits blits to the primary
    int width_ = 0;
    int height_ = 0;
    int screenBits_ = 0;
    DrawWindow* window_ = nullptr;
    int preferVideoMemory_ = 1;
    std::list<DDrawSurface*> surfaces_;
};

} // namespace vx
