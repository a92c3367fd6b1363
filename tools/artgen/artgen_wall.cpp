// Icons of the video wall, as bitmap resources of the live client
// (res/Orvanta/<id>.bmp); magenta pixels are the icon's mask:
//   152.bmp  64 x 64, drag image: a tile with a camera
//   153.bmp  16 x 16, a tile
//   156.bmp  16 x 16, View Single
//   157.bmp  16 x 16, Zoom In
//   158.bmp  16 x 16, Zoom Out
//   159.bmp  16 x 16, OSD Setup
//   160.bmp  16 x 16, Print & Save
#include <QPainter>
#include <QPainterPath>

#include "tools/artgen/art.h"

namespace {

const QColor kMask(255, 0, 255);

QImage canvas(int size) {
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(kMask);
    return img;
}

// Flat shapes only: no anti-aliasing, so no pixel blends into the mask.
void solid(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
}

QImage tile() {
    QImage img = canvas(16);
    QPainter p(&img);
    solid(p);
    p.fillRect(1, 2, 14, 12, artgen::kText);
    p.fillRect(2, 3, 12, 10, artgen::kFace);
    p.fillRect(4, 6, 6, 4, artgen::kAccent);
    p.fillRect(10, 7, 2, 2, artgen::kAccent);
    return img;
}

QImage single() {
    QImage img = canvas(16);
    QPainter p(&img);
    solid(p);
    p.fillRect(1, 2, 14, 12, artgen::kText);
    p.fillRect(2, 3, 12, 10, artgen::kAccent);
    return img;
}

QImage magnifier(bool plus) {
    QImage img = canvas(16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(artgen::kText, 2));
    p.setBrush(artgen::kFace);
    p.drawEllipse(QRect(2, 2, 9, 9));
    p.setPen(Qt::NoPen);
    p.fillRect(4, 6, 6, 2, artgen::kAccent);
    if (plus)
        p.fillRect(6, 4, 2, 6, artgen::kAccent);
    for (int i = 0; i < 4; ++i)   // the handle
        p.fillRect(11 + i, 11 + i, 2, 2, artgen::kText);
    return img;
}

QImage osd() {
    QImage img = canvas(16);
    QPainter p(&img);
    solid(p);
    p.fillRect(1, 2, 14, 12, artgen::kFace);
    p.fillRect(2, 4, 7, 2, artgen::kText);
    p.fillRect(2, 8, 5, 2, artgen::kText);
    p.fillRect(10, 4, 4, 2, artgen::kAccent);
    return img;
}

QImage printer() {
    QImage img = canvas(16);
    QPainter p(&img);
    solid(p);
    p.fillRect(4, 1, 8, 5, artgen::kText);     // paper
    p.fillRect(1, 6, 14, 6, artgen::kFace);    // body
    p.fillRect(12, 7, 2, 1, artgen::kAccent);
    p.fillRect(4, 10, 8, 5, artgen::kText);    // print out
    p.fillRect(5, 12, 6, 1, artgen::kFace);
    return img;
}

QImage dragImage() {
    QImage img = canvas(64);
    QPainter p(&img);
    solid(p);
    p.fillRect(2, 8, 60, 48, artgen::kText);
    p.fillRect(4, 10, 56, 44, artgen::kBack);
    p.setBrush(artgen::kAccent);
    p.drawRect(14, 22, 26, 18);                 // camera body
    QPainterPath hood;
    hood.moveTo(40, 27);
    hood.lineTo(50, 22);
    hood.lineTo(50, 40);
    hood.lineTo(40, 35);
    hood.closeSubpath();
    p.drawPath(hood);
    p.setBrush(artgen::kBack);
    p.drawEllipse(QRect(21, 25, 12, 12));       // lens
    return img;
}

artgen::Register wall("wall", [](const QString& programDir) {
    artgen::save(dragImage(), programDir, "res/Orvanta/152.bmp");
    artgen::save(tile(), programDir, "res/Orvanta/153.bmp");
    artgen::save(single(), programDir, "res/Orvanta/156.bmp");
    artgen::save(magnifier(true), programDir, "res/Orvanta/157.bmp");
    artgen::save(magnifier(false), programDir, "res/Orvanta/158.bmp");
    artgen::save(osd(), programDir, "res/Orvanta/159.bmp");
    artgen::save(printer(), programDir, "res/Orvanta/160.bmp");
});

} // namespace
