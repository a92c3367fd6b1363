#pragma once
// The back buffer of a window that shows live pictures (the video wall, the
// full-screen view, a playback pane): drawing threads put pixels into it,
// the UI thread presents it. However many puts come before the UI thread
// paints, it is asked to repaint once.
#include <QImage>
#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>

#include "platform/ddraw.h"

class TileSurface : public vx::DrawWindow {
public:
    explicit TileSurface(int width = 0, int height = 0);

    // The new client size; the picture turns black. Drawing threads see
    // the new size at their next put.
    void Resize(int width, int height);

    QSize ClientSize() const override;
    void PutPixels(const QImage& pixels, const QRect& source, const QPoint& at) override;

    // Called (from the putting thread) when a repaint becomes due; the next
    // one is due only after the UI thread painted.
    void SetRepaintHandler(std::function<void()> handler);
    bool RepaintPending() const { return pending_.load(); }

    // UI thread: draws the picture at `at` and takes the pending request.
    void Paint(QPainter& painter, const QPoint& at = {});

    // A copy of the whole picture.
    QImage Snapshot() const;

private:
    mutable std::mutex lock_;
    QImage image_;
    std::function<void()> handler_;
    std::atomic<bool> pending_{false};
};

// A window that shows a TileSurface, for tests and tools; the wall paints
// its surface the same way.
class TileSurfaceView : public QWidget {
public:
    explicit TileSurfaceView(TileSurface* surface, QWidget* parent = nullptr);
    ~TileSurfaceView() override;
    int PaintCount() const { return paints_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TileSurface* surface_;
    int paints_ = 0;
};
