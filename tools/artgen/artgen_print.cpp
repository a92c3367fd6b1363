// Pictures of the print-and-save dialog (res/Orvanta/<id>.bmp): the logo
// blended into the preview (its mark has no red at all, the rest is white so
// that it stays out) and a second plain picture of 640 x 480.
#include <QPainter>

#include "tools/artgen/art.h"

namespace {

QImage logo() {
    QImage img(59, 33, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    const QColor mark(0, 0x9A, 0xE6);   // no red: these pixels blend
    p.setBrush(mark);
    p.drawRect(6, 8, 22, 16);           // camera body
    QPolygon hood;
    hood << QPoint(28, 12) << QPoint(38, 7) << QPoint(38, 28) << QPoint(28, 21);
    p.drawPolygon(hood);
    p.fillRect(42, 8, 4, 18, mark);     // a bar of the mark
    p.fillRect(49, 8, 4, 18, mark);
    return img;
}

QImage second() {
    QImage img(640, 480, QImage::Format_RGB32);
    img.fill(artgen::kBack);
    QPainter p(&img);
    artgen::drawLabel(p, QRectF(0, 0, 640, 480), QStringLiteral("Live Print"), artgen::kText, 40);
    return img;
}

artgen::Register print("print", [](const QString& programDir) {
    artgen::save(logo(), programDir, "res/Orvanta/209.bmp");
    artgen::save(second(), programDir, "res/Orvanta/210.bmp");
});

} // namespace
