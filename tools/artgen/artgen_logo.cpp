// The live client's program icon, shown by its logo dialog:
//   Orvanta.ico    32 x 32: a camera lens over a recorder front
#include <QPainter>

#include "tools/artgen/art.h"

namespace {

QImage programIcon(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double s = size / 32.0;
    p.setPen(QPen(artgen::kText, 1.2 * s));
    p.setBrush(artgen::kFace);
    p.drawRoundedRect(QRectF(2 * s, 18 * s, 28 * s, 11 * s), 2 * s, 2 * s);
    p.setBrush(artgen::kAccent);
    p.drawEllipse(QPointF(16 * s, 11 * s), 8 * s, 8 * s);
    p.setBrush(artgen::kBack);
    p.drawEllipse(QPointF(16 * s, 11 * s), 3.5 * s, 3.5 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3C, 0xC8, 0x5A));
    p.drawEllipse(QPointF(25 * s, 24 * s), 1.6 * s, 1.6 * s);
    return img;
}

} // namespace

static artgen::Register logoArt("logo", [](const QString& programDir) {
    artgen::save(programIcon(32), programDir, QStringLiteral("Orvanta.ico"));
});
