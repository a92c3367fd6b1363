// One presentation of the playback window's 16 panes of 704 x 480 (each
// picture uploaded, stretched into its pane of the back buffer, annotated,
// framed, and the back buffer shown) beside a plain QPainter composition
// of the same pictures into an image of the video area. "ratio" = window
// time / plain time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "live/vx_live_control.h"
#include "record/playback_dlg.h"

namespace {

// Built on the first call and kept for the whole process. QApplication holds references to argc
// and argv, so these are static too.
QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_playback_present";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        // Has to come before the constructor, which picks the platform plugin; no display is then
        // needed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *a;
}

constexpr int kW = 704, kH = 480;

void PresentSixteenPanes(benchmark::State& state) {
    app();
    VXPlaybackDlg dlg;
    std::vector<QImage> pictures;
    for (int k = 0; k < kPlaybackPanes; ++k) {
        QImage img(kW, kH, QImage::Format_RGB32);
        for (int y = 0; y < kH; ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            // The mask wraps each channel and k shifts it, so the panes differ: x = 100 in pane 15
            // gives red (100 + 240) & 255 = 84.
            for (int x = 0; x < kW; ++x)
                row[x] = qRgb((x + k * 16) & 255, (y + k * 8) & 255, (x ^ y) & 255);
        }
        pictures.push_back(img);
        CPlaybackCameo* pane = dlg.Pane(k);
        pane->Lock();
        pane->Picture().Reallocate(kW, kH, 0);
        // One copy is enough because RGB32 rows of 704 * 4 = 2816 bytes carry no padding.
        std::memcpy(pane->Picture().Data(), img.constBits(), std::size_t(kW) * kH * 4);
        std::snprintf(pane->timeText, sizeof pane->timeText, "08:00:%02d", k);
        pane->frameTime = 80000 + k;
        pane->Unlock();
    }
    dlg.SetLayout(16, 1);
    const QSize area = dlg.Area();
    QImage plain(area, QImage::Format_RGB32);
    double windowNs = 0, plainNs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < kPlaybackPanes; ++k) {
            CPlaybackCameo* pane = dlg.Pane(k);
            pane->Lock();
            pane->Redraw();
            pane->Unlock();
        }
        dlg.Present();
        const auto t1 = std::chrono::steady_clock::now();
        {
            // The painter's scope closes before t2 is taken, so finishing the painting counts as
            // plain time.
            QPainter p(&plain);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            for (int k = 0; k < kPlaybackPanes; ++k) {
                const QRect r = dlg.PaneWindow(k)->Rect().translated(-11, -11);
                p.drawImage(QRectF(r), pictures[std::size_t(k)]);
                p.setPen(Qt::white);
                p.drawText(r.left() + 5, r.top() + 17, QStringLiteral("CAM"));
                // A one-pixel outline covers one pixel more than the rectangle's width and height;
                // the adjustment keeps it inside the pane.
                p.drawRect(r.adjusted(0, 0, -1, -1));
            }
        }
        const auto t2 = std::chrono::steady_clock::now();
        // Keeps the compiler from dropping the composition, whose result is not read otherwise.
        benchmark::DoNotOptimize(plain.constBits());
        windowNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        plainNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    // Nanoseconds summed over all iterations become milliseconds per iteration: 50,000,000 ns over
    // 10 iterations is 5 ms.
    state.counters["window_ms"] = windowNs / 1e6 / double(state.iterations());
    state.counters["plain_ms"] = plainNs / 1e6 / double(state.iterations());
    // Both sums cover the same iterations, so their count cancels out.
    state.counters["ratio"] = plainNs > 0 ? windowNs / plainNs : 0;
}
// The library's own time spans both halves of an iteration; only the counters tell them apart.
BENCHMARK(PresentSixteenPanes)->Unit(benchmark::kMillisecond);

} // namespace
