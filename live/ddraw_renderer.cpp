/*
 * Shows 32-bit pictures on a window in steps: UploadFrame converts a picture into the frame
 * surface, BltTo stretches it into the back buffer, and Present copies the back buffer to the
 * primary. Create stores the window and the sizes, so that Recreate can build the same objects
 * again after a loss. Tiles can also go straight into a 32-bit back buffer, copied by PutTile or
 * written by drawing threads between BeginCompose and EndCompose. The list and count of views out
 * are shared with those threads: destroy and the back buffer's other writers wait for views, while
 * Present copies around them.
 */
#include "live/ddraw_renderer.h"

#include <algorithm>
#include <cstring>

#include <QImage>
#include <QRegion>

#include "platform/clock.h"

using namespace vx;

DDrawRenderer::DDrawRenderer() = default;

DDrawRenderer::~DDrawRenderer() { Release(); }

// Callers hold the renderer lock, under which views are handed out, so the count can only fall
// during the wait. With an area, views that do not meet it are not waited for.
void DDrawRenderer::waitForViews(const QRect* area) {
    for (;;) {
        const int n = views_.load(std::memory_order_acquire);
        if (n == 0)
            return;
        if (area) {
            std::lock_guard<std::mutex> lk(viewsLock_);
            if (std::none_of(viewAreas_.begin(), viewAreas_.end(), [area](const QRect& v) { return v.intersects(*area); }))
                return;
        }
        // Returns at once if the count is no longer n, so a view given back between the check
        // above and this line is not missed.
        views_.wait(n, std::memory_order_acquire);
    }
}

void DDrawRenderer::destroy() {
    // Views point into the back buffer's bits, so they must be back before anything is freed. The
    // frame surface then goes before the manager it was made from.
    waitForViews();
    backIs32_ = false;
    frame_.reset();
    manager_.reset();
}

// Manager on the stored window, then the frame surface; on failure nothing
// is left.
int DDrawRenderer::build() {
    manager_ = std::make_unique<DDrawManager>();
    int rc = manager_->Init(window_, windowWidth_, windowHeight_);
    if (rc != 0) {
        destroy();
        return rc;
    }
    frame_ = std::make_unique<DDrawSurface>();
    rc = frame_->CreateOffscreen(manager_.get(), frameWidth_, frameHeight_, kAnyMemory);
    if (rc != DD_OK) {
        destroy();
        return rc;
    }
    // Set last, once both objects exist, because drawing threads read it without the lock to
    // choose their path.
    backIs32_ = manager_->BackBuffer() && manager_->BackBuffer()->GetPixelFormat().type == 32;
    return 0;
}

int DDrawRenderer::Create(DrawWindow* window, int windowWidth, int windowHeight, int frameWidth, int frameHeight) {
    destroy();
    // Stored before build() runs, so that a later Recreate can try again with the same values even
    // when this attempt fails.
    window_ = window;
    windowWidth_ = windowWidth;
    windowHeight_ = windowHeight;
    frameWidth_ = frameWidth;
    frameHeight_ = frameHeight;
    return build();
}

int DDrawRenderer::Attach(DrawWindow* window, int windowWidth, int windowHeight) {
    // The sizes outlive Release, so this works after it too; before a first Create the stored
    // frame size is still 0 x 0.
    return Create(window, windowWidth, windowHeight, frameWidth_, frameHeight_);
}

int DDrawRenderer::Recreate() {
    vx::Sleep(100);
    destroy();
    const int rc = build();
    if (rc != 0)
        return rc;
    // Trial lock of the new surface. If it fails, pitch stays 0 and the test below rejects the
    // surface; 2 bytes per pixel is the least convertRow writes, so a 704-pixel frame needs a
    // pitch of at least 1408.
    DDSurfaceDesc d;
    int pitch = 0;
    if (frame_->Lock(nullptr, &d, DDLOCK_WAIT) == DD_OK) {
        pitch = d.pitch;
        frame_->Unlock();
    }
    if (pitch < 2 * frameWidth_) {
        destroy();
        return E_FAIL;
    }
    manager_->BackBuffer()->ColorFill(0);
    return 0;
}

namespace {

void convertRow(const std::uint8_t* src, std::uint8_t* dst, int pixels, int type) {
    switch (type) {
    case 15:
        for (int x = 0; x < pixels; ++x, src += 4, dst += 2) {
            // Five bits per colour, red on top: blue 255, green 128, red 64 give 31, 16 and 8,
            // packed as 0x221F.
            const auto v = static_cast<std::uint16_t>(((src[2] >> 3) << 10) | ((src[1] >> 3) << 5) | (src[0] >> 3));
            // Copied as bytes because dst is a plain byte pointer with no promised 16-bit
            // alignment.
            std::memcpy(dst, &v, 2);
        }
        break;
    case 16:
        for (int x = 0; x < pixels; ++x, src += 4, dst += 2) {
            // Green keeps six bits here: blue 255, green 128, red 64 give 31, 32 and 8, packed as
            // 0x441F.
            const auto v = static_cast<std::uint16_t>(((src[2] >> 3) << 11) | ((src[1] >> 2) << 5) | (src[0] >> 3));
            std::memcpy(dst, &v, 2);
        }
        break;
    case 24:
        for (int x = 0; x < pixels; ++x, src += 4, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
        break;
    case 32:
        std::memcpy(dst, src, static_cast<std::size_t>(pixels) * 4);
        break;
    default:
        break;
    }
}

} // namespace

HRESULT DDrawRenderer::UploadFrame(const std::uint8_t* picture, int width, int height) {
    if ((!manager_ || !frame_) && Recreate() != 0)
        return E_FAIL;
    // An empty picture counts as done, but only after missing objects have been rebuilt above.
    if (!picture || width <= 0 || height <= 0)
        return DD_OK;
    DDSurfaceDesc d;
    HRESULT hr = frame_->Lock(nullptr, &d, DDLOCK_WAIT);
    // One rebuild and one more try; a second failure goes back to the caller as the lock's error.
    if (hr == DDERR_SURFACELOST) {
        if (Recreate() != 0)
            return E_FAIL;
        hr = frame_->Lock(nullptr, &d, DDLOCK_WAIT);
    }
    if (hr != DD_OK)
        return hr;
    // Never past the surface: the rest of a larger picture is left out.
    const int cols = std::min(width, d.width);
    const int rows = std::min(height, d.height);
    // Taken from the picture's full width, not from cols: an 800-pixel picture on a 704-pixel
    // surface converts 704 pixels per row, yet the next row still starts 3200 bytes on.
    const std::size_t srcPitch = static_cast<std::size_t>(width) * 4;
    const int type = frame_->GetPixelFormat().type;
    for (int y = 0; y < rows; ++y)
        convertRow(picture + y * srcPitch, d.bits + static_cast<std::size_t>(y) * d.pitch, cols, type);
    frame_->Unlock();
    return DD_OK;
}

HRESULT DDrawRenderer::BltTo(const QRect& source, const QRect& destination) {
    // The destination may cover a tile that another thread is still composing.
    waitForViews();
    if (!manager_ || !frame_)
        return E_FAIL;
    return manager_->BackBuffer()->Blt(&destination, frame_.get(), &source, DDBLT_WAIT);
}

bool DDrawRenderer::presentAround() {
    std::vector<QRect> out;
    {
        // Copied under the mutex and used after it, so that EndCompose is not held up while the
        // pixels are copied.
        std::lock_guard<std::mutex> lk(viewsLock_);
        out = viewAreas_;
    }
    if (out.empty())
        return false;
    // No new view is handed out while the caller holds the lock, and the
    // ones out only come back: what is copied here has no writer.
    DDrawSurface* back = manager_->BackBuffer();
    DDrawSurface* primary = manager_->Primary();
    if (back->GetPixelFormat().type != 32 || primary->GetPixelFormat().type != 32)
        return false;
    // The rows are copied by memcpy, which clips nothing, so the region must lie inside the window
    // and both surfaces.
    QRegion region(QRect(0, 0, windowWidth_, windowHeight_) & QRect(0, 0, back->Width(), back->Height()) &
                   QRect(0, 0, primary->Width(), primary->Height()));
    // A 1000 x 800 window with a view on its top left 500 x 400 leaves two rectangles: 500 x 400
    // beside the view and 1000 x 400 below it.
    for (const QRect& v : out)
        region -= v;
    DDSurfaceDesc from, to;
    if (back->Lock(nullptr, &from, DDLOCK_WAIT) != DD_OK)
        return true;
    // Unlocking the primary shows it on the window at once, in one piece.
    if (primary->Lock(nullptr, &to, DDLOCK_WAIT) != DD_OK) {
        back->Unlock();
        // True although nothing was shown: false would send Present to its plain Blt, which would
        // show the half-drawn views as well.
        return true;
    }
    for (const QRect& r : region) {
        const std::size_t bytes = static_cast<std::size_t>(r.width()) * 4;
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(to.bits + static_cast<std::size_t>(y) * to.pitch + static_cast<std::size_t>(r.x()) * 4,
                        from.bits + static_cast<std::size_t>(y) * from.pitch + static_cast<std::size_t>(r.x()) * 4,
                        bytes);
    }
    back->Unlock();
    primary->Unlock();
    ++presents_;
    return true;
}

HRESULT DDrawRenderer::Present() {
    if (!manager_ || !frame_)
        return E_FAIL;
    if (presentAround())
        return DD_OK;
    // Our primary is the window's client area itself, at (0, 0).
    const QRect client(0, 0, windowWidth_, windowHeight_);
    // A loss rebuilds everything and other errors are dropped, so the result is DD_OK either way;
    // only Presents() tells whether the picture got there.
    const HRESULT hr = manager_->Primary()->Blt(&client, manager_->BackBuffer(), nullptr, DDBLT_WAIT);
    if (hr == DDERR_SURFACELOST)
        Recreate();
    else if (hr == DD_OK)
        ++presents_;
    return DD_OK;
}

HRESULT DDrawRenderer::Clear(std::uint32_t colour) {
    waitForViews();
    if ((!manager_ || !frame_) && Recreate() != 0)
        return E_FAIL;
    // Both surfaces are filled, so the window changes now and the next present does not bring the
    // old picture back.
    manager_->BackBuffer()->ColorFill(colour);
    manager_->Primary()->ColorFill(colour);
    return DD_OK;
}

bool DDrawRenderer::PutTile(const QImage& tile, const QPoint& at) {
    const QRect area(at, tile.size());
    waitForViews(&area);
    if (!manager_ || !frame_ || tile.format() != QImage::Format_RGB32)
        return false;
    DDrawSurface* back = manager_->BackBuffer();
    if (!back || back->GetPixelFormat().type != 32)
        return false;
    const QRect dst = QRect(at, tile.size()) & QRect(0, 0, back->Width(), back->Height());
    // A tile wholly outside needs no writing and counts as put, so the caller does not try another
    // path.
    if (dst.isEmpty())
        return true;
    DDSurfaceDesc d;
    if (back->Lock(&dst, &d, DDLOCK_WAIT) != DD_OK)
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(dst.width()) * 4;
    // The bits start at the corner of dst, while the tile is read from its own offset: a tile at x
    // = -10 is copied from its column 10 on.
    for (int y = 0; y < dst.height(); ++y)
        std::memcpy(d.bits + static_cast<std::size_t>(y) * d.pitch,
                    tile.constScanLine(dst.y() - at.y() + y) + static_cast<std::size_t>(dst.x() - at.x()) * 4,
                    rowBytes);
    back->Unlock();
    return true;
}

bool DDrawRenderer::BeginCompose(const QRect& area, QImage* view) {
    if (!manager_ || !frame_ || !view)
        return false;
    DDrawSurface* back = manager_->BackBuffer();
    if (!back || back->GetPixelFormat().type != 32 || area.isEmpty() ||
        !QRect(0, 0, back->Width(), back->Height()).contains(area))
        return false;
    // Held from the overlap check to the entry in the list, so the list cannot change between the
    // two.
    std::lock_guard<std::mutex> lk(viewsLock_);
    if (std::any_of(viewAreas_.begin(), viewAreas_.end(), [&area](const QRect& v) { return v.intersects(area); }))
        return false;
    // The lock only checks the surface and finds the bits; they stay put
    // until destroy(), which waits for the view.
    DDSurfaceDesc d;
    if (back->Lock(&area, &d, DDLOCK_WAIT) != DD_OK)
        return false;
    back->Unlock();
    // A view of the same pixels is kept, and with it the paint engine Qt
    // made for it (a new one for every drawn tile cost about 1 %).
    if (view->constBits() != d.bits || view->size() != area.size() ||
        view->bytesPerLine() != static_cast<qsizetype>(d.pitch) || view->format() != QImage::Format_RGB32)
        *view = QImage(d.bits, area.width(), area.height(), static_cast<qsizetype>(d.pitch), QImage::Format_RGB32);
    viewAreas_.push_back(area);
    views_.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void DDrawRenderer::EndCompose(const QRect& area) {
    {
        std::lock_guard<std::mutex> lk(viewsLock_);
        const auto it = std::find(viewAreas_.begin(), viewAreas_.end(), area);
        // An area that is not out must not lower the count, or the waiters would see a wrong
        // number of views.
        if (it == viewAreas_.end())
            return;
        viewAreas_.erase(it);
    }
    // Lowered after the area has left the list, so a waiter woken by the change no longer finds it
    // there.
    views_.fetch_sub(1, std::memory_order_acq_rel);
    views_.notify_all();
}

QPainter* DDrawRenderer::GetSurfaceDC(const QRect* area) {
    waitForViews();
    if (!manager_ || !manager_->BackBuffer())
        return nullptr;
    DDrawSurface* back = manager_->BackBuffer();
    // Stays in force until ReleaseSurfaceDC sets the clip back to the whole buffer, so each
    // successful call needs its release.
    back->SetClipRect(area ? *area : QRect(0, 0, back->Width(), back->Height()));
    return back->GetDC();
}

void DDrawRenderer::ReleaseSurfaceDC() {
    if (!manager_ || !manager_->BackBuffer())
        return;
    DDrawSurface* back = manager_->BackBuffer();
    back->ReleaseDC();
    back->SetClipRect(QRect(0, 0, back->Width(), back->Height()));
}

// Window and sizes stay stored, so UploadFrame, Clear or Recreate can build the objects again.
void DDrawRenderer::Release() { destroy(); }
