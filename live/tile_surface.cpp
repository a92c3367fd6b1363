/*
 * Keeps one RGB32 image that drawing threads write and the UI thread paints, with one mutex around
 * the image and the handler. PutPixels clips and copies, then asks for a repaint unless one is
 * pending; Paint takes that request back and draws the image. TileSurfaceView joins the two: its
 * handler posts an update to the UI thread, and the paint event that follows calls Paint.
 */
#include "live/tile_surface.h"

#include <QPainter>
#include <QPointer>

#include <cstdint>

#include "platform/uithread.h"

namespace {

// The surface and the pictures put on it never share rows.
void opaqueRow(std::uint32_t* __restrict d, const std::uint32_t* __restrict s, int n) {
    for (int x = 0; x < n; ++x)
        d[x] = s[x] | 0xFF000000u;
}

} // namespace

TileSurface::TileSurface(int width, int height) { Resize(width, height); }

// A side of zero or less leaves a null image; puts are then dropped and ClientSize gives 0 x 0.
void TileSurface::Resize(int width, int height) {
    std::lock_guard<std::mutex> lk(lock_);
    if (width <= 0 || height <= 0) {
        image_ = QImage();
        return;
    }
    image_ = QImage(width, height, QImage::Format_RGB32);
    image_.fill(Qt::black);
}

QSize TileSurface::ClientSize() const {
    std::lock_guard<std::mutex> lk(lock_);
    return image_.size();
}

void TileSurface::PutPixels(const QImage& pixels, const QRect& source, const QPoint& at) {
    {
        std::lock_guard<std::mutex> lk(lock_);
        if (image_.isNull() || pixels.isNull())
            return;
        const QRect src = source & pixels.rect();
        if (src.isEmpty())
            return;
        // What is cut off the source's left or top moves the target by as much: a source starting
        // at x = -10 and put at x = 20 begins with pixel column 0 at x = 30.
        const QPoint to = at + (src.topLeft() - source.topLeft());
        const QRect dst = QRect(to, src.size()) & image_.rect();
        if (dst.isEmpty())
            return;
        const QRect from(src.topLeft() + (dst.topLeft() - to), dst.size());
        if (pixels.format() == QImage::Format_RGB32) {
            // The fourth byte of our pictures is not always 0xFF, which Qt
            // expects of this format.
            for (int y = 0; y < dst.height(); ++y)
                opaqueRow(reinterpret_cast<std::uint32_t*>(image_.scanLine(dst.y() + y)) + dst.x(),
                          reinterpret_cast<const std::uint32_t*>(pixels.constScanLine(from.y() + y)) + from.x(),
                          dst.width());
        } else {
            QPainter p(&image_);
            // Replaces the target pixels; the default mode would blend them by the source's alpha.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(dst.topLeft(), pixels, from);
        }
    }
    if (!pending_.exchange(true)) {
        std::function<void()> h;
        {
            std::lock_guard<std::mutex> lk(lock_);
            h = handler_;
        }
        // Called without the lock, so the handler may call back into the surface.
        if (h)
            h();
    }
}

void TileSurface::SetRepaintHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lk(lock_);
    handler_ = std::move(handler);
}

void TileSurface::Paint(QPainter& painter, const QPoint& at) {
    // Taken before the copy: a put that lands meanwhile asks again.
    pending_ = false;
    std::lock_guard<std::mutex> lk(lock_);
    if (!image_.isNull())
        painter.drawImage(at, image_);
}

QImage TileSurface::Snapshot() const {
    std::lock_guard<std::mutex> lk(lock_);
    return image_.copy();
}

TileSurfaceView::TileSurfaceView(TileSurface* surface, QWidget* parent) : QWidget(parent), surface_(surface) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The posted call can run after the view is gone, so it tests this guarded pointer on the UI
    // thread.
    QPointer<TileSurfaceView> self(this);
    surface_->SetRepaintHandler([self] {
        vx::ui::post([self] {
            if (self)
                self->update();
        });
    });
}

// The surface must outlive the view, because its handler is removed here.
TileSurfaceView::~TileSurfaceView() { surface_->SetRepaintHandler({}); }

void TileSurfaceView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ++paints_;
    surface_->Paint(p);
}
