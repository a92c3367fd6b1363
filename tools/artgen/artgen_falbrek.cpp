// The setup tool Falbrek_H264:
//   Falbrek.ico                 the window icon of every window, 32 x 32
//   res/Falbrek_H264/ON.bmp     status bar: the serial port is open, 16 x 16
//   res/Falbrek_H264/OFF.bmp    status bar: no serial port, 16 x 16
#include <QPainter>
#include <QPainterPath>

#include "tools/artgen/art.h"

namespace {

// A recorder front with a gear-like dial: the setup tool's mark.
QImage icon(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double s = size / 32.0;
    p.setPen(QPen(artgen::kText, 1.2 * s));
    p.setBrush(artgen::kFace);
    p.drawRoundedRect(QRectF(2 * s, 7 * s, 28 * s, 18 * s), 3 * s, 3 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(artgen::kAccent);
    p.drawEllipse(QPointF(10 * s, 16 * s), 5 * s, 5 * s);
    p.setBrush(artgen::kFace);
    p.drawEllipse(QPointF(10 * s, 16 * s), 2 * s, 2 * s);
    p.setBrush(artgen::kText);
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(18 * s, (11 + 4 * i) * s, 9 * s, 2 * s));
    return img;
}

QImage lamp(bool on) {
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(artgen::kBack);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(artgen::kText, 1));
    p.setBrush(on ? QColor(0x3C, 0xC8, 0x5A) : QColor(0x5A, 0x5F, 0x68));
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    if (!on) {
        p.setPen(QPen(QColor(0xE0, 0x50, 0x50), 1.6));
        p.drawLine(QPointF(4.5, 11.5), QPointF(11.5, 4.5));
    }
    return img;
}

} // namespace

static artgen::Register falbrekArt("falbrek", [](const QString& programDir) {
    artgen::save(icon(32), programDir, QStringLiteral("Falbrek.ico"));
    artgen::save(lamp(true), programDir, QStringLiteral("res/Falbrek_H264/ON.bmp"));
    artgen::save(lamp(false), programDir, QStringLiteral("res/Falbrek_H264/OFF.bmp"));
});
