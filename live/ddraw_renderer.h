#pragma once
// Puts 32-bit pictures on a window through the DirectDraw surfaces: a
// picture is uploaded into one frame surface (converted to the display's
// format), stretched from there into a rectangle of the back buffer,
// annotated through the back buffer's device context, and the whole back
// buffer is then shown on the window.
//
// The renderer lock is taken by the callers (Lock/Unlock), never by the
// renderer's own operations; everything between an upload and the present
// of one picture happens under it.
#include <QRect>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ddraw.h"
#include "platform/sync.h"

class QImage;
class QPainter;

class DDrawRenderer {
public:
    DDrawRenderer();
    ~DDrawRenderer();
    DDrawRenderer(const DDrawRenderer&) = delete;
    DDrawRenderer& operator=(const DDrawRenderer&) = delete;

    // Replaces the objects: a manager on the window with a back buffer of
    // the window size and a frame surface of the frame size. 0, or the
    // failing step's negative code.
    int Create(vx::DrawWindow* window, int windowWidth, int windowHeight, int frameWidth, int frameHeight);
    // Create with the stored frame size.
    int Attach(vx::DrawWindow* window, int windowWidth, int windowHeight);

    // Copies a picture of width x height pixels (blue, green, red, one
    // ignored byte; rows width x 4 bytes apart) into the frame surface; the
    // part beyond the surface is left out. 0; E_FAIL when the objects cannot
    // be rebuilt; the lock's error (surface untouched) when it cannot be
    // locked.
    vx::HRESULT UploadFrame(const std::uint8_t* picture, int width, int height);
    // Stretches `source` of the frame surface into `destination` of the
    // back buffer.
    vx::HRESULT BltTo(const QRect& source, const QRect& destination);
    // Shows the back buffer on the window; a lost surface rebuilds
    // everything. It never waits for composing threads: the place of a view
    // still out keeps what the window showed there (the tile's last whole
    // picture) until a later present, and the window takes the present in
    // one piece.
    vx::HRESULT Present();
    // Presents that reached the window.
    long Presents() const { return presents_.load(); }
    // Fills the back buffer and the primary surface with a value in the
    // display's format (0 is black).
    vx::HRESULT Clear(std::uint32_t colour);

    // Copies a composed 32-bit tile 1:1 into the back buffer at `at`
    // (clipped to it), once no view out covers any of it. False, with
    // nothing written, when the back buffer is missing, busy, lost or not
    // 32-bit.
    bool PutTile(const QImage& tile, const QPoint& at);
    // Composing straight into the back buffer. Under the renderer lock,
    // BeginCompose hands out `view`, the part `area` of the back buffer
    // (wholly inside it), and keeps the surfaces as they are until
    // EndCompose, which the caller may call without the lock: several
    // drawing threads compose their own tiles at once, outside the lock.
    // Views out never share a pixel, so each pixel has one writer: an area
    // that meets a view out is refused. Present leaves the views' places
    // out; every other operation on the surfaces waits until no view is
    // out. False, with no view, when the back buffer is missing, busy, lost
    // or not 32-bit, `area` is not inside it or meets a view out. A `view`
    // that already shows the same pixels is left as it is. EndCompose takes
    // the area that BeginCompose handed out.
    bool BeginCompose(const QRect& area, QImage* view);
    void EndCompose(const QRect& area);
    // Whether the back buffer takes PutTile; readable without the lock.
    bool BackBufferIs32() const { return backIs32_.load(); }

    // The back buffer's device context, limited to `area` (null: all of it).
    QPainter* GetSurfaceDC(const QRect* area = nullptr);
    void ReleaseSurfaceDC();

    // Lock marks the renderer busy before it waits for the lock, Unlock
    // after it left it; a display thread that finds it busy skips its
    // present instead of waiting. Counted, so that one thread's Unlock does
    // not clear the mark of another that holds or waits.
    void Lock() {
        locked_.fetch_add(1);
        lock_.Enter();
    }
    void Unlock() {
        lock_.Leave();
        locked_.fetch_sub(1);
    }
    // A hint, read without the lock.
    bool IsLocked() const { return locked_.load() > 0; }
    vx::CriticalSection& LockObject() { return lock_; }

    void Release();
    // After a loss: waits 100 ms and builds everything again; the back
    // buffer is black afterwards. 0, or the failing step's code.
    int Recreate();

    vx::DDrawManager* Manager() const { return manager_.get(); }
    vx::DDrawSurface* FrameSurface() const { return frame_.get(); }
    int WindowWidth() const { return windowWidth_.load(); }
    int WindowHeight() const { return windowHeight_.load(); }
    int FrameWidth() const { return frameWidth_.load(); }
    int FrameHeight() const { return frameHeight_.load(); }

private:
    int build();
    void destroy();
    // Waits until every view of BeginCompose that meets `area` (null: any)
    // is given back.
    void waitForViews(const QRect* area = nullptr);
    // The back buffer to the primary but for the places of views out;
    // false when there is nothing to leave out.
    bool presentAround();

    std::unique_ptr<vx::DDrawManager> manager_;
    std::unique_ptr<vx::DDrawSurface> frame_;
    // Read by drawing threads before they take the lock (sizes change only
    // under it).
    std::atomic<int> windowWidth_{0};
    std::atomic<int> windowHeight_{0};
    std::atomic<int> frameWidth_{0};
    std::atomic<int> frameHeight_{0};
    vx::DrawWindow* window_ = nullptr;
    std::atomic<bool> backIs32_{false};
    std::atomic<int> views_{0};
    std::atomic<int> locked_{0};
    // The areas of the views out; added under the renderer lock, removed
    // without it.
    std::mutex viewsLock_;
    std::vector<QRect> viewAreas_;
    std::atomic<long> presents_{0};
    vx::CriticalSection lock_;
};
