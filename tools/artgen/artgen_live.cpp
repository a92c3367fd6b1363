// Pictures of the live engine: the idle picture that tiles without video
// show, as bitmap resources of the live client (res/Orvanta/<id>.bmp):
//   214.bmp  336 x 224, logo on grey (LogoType 0)
//   223.bmp  336 x 224, second logo on grey (LogoType 1)
//   225.bmp  336 x 224, plain grey (any other LogoType)
#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include "tools/artgen/art.h"

namespace {

const QColor kIdleGrey{0x4A, 0x4F, 0x57};

QImage plainGrey() {
    QImage img(336, 224, QImage::Format_RGB32);
    img.fill(kIdleGrey);
    return img;
}

// A camera emblem above a name, centred on grey.
QImage logo(const QString& name, const QColor& mark) {
    QImage img = plainGrey();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    p.drawRoundedRect(QRectF(128, 62, 64, 42), 6, 6);   // body
    QPainterPath hood;
    hood.moveTo(192, 74);
    hood.lineTo(214, 64);
    hood.lineTo(214, 102);
    hood.lineTo(192, 92);
    hood.closeSubpath();
    p.drawPath(hood);
    p.setBrush(kIdleGrey);
    p.drawEllipse(QPointF(160, 83), 13, 13);          // lens
    p.setBrush(mark.lighter(130));
    p.drawEllipse(QPointF(160, 83), 7, 7);

    QFont f("Liberation Sans");
    f.setPixelSize(22);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(f);
    p.setPen(artgen::kText);
    p.drawText(QRect(0, 118, 336, 30), Qt::AlignCenter, name);
    p.setPen(mark);
    p.drawLine(QPointF(118, 154), QPointF(218, 154));
    return img;
}

artgen::Register live("live", [](const QString& programDir) {
    artgen::save(logo("ORVANTA", artgen::kAccent), programDir, "res/Orvanta/214.bmp");
    artgen::save(logo("VELK PRO", QColor(0xE0, 0x8A, 0x2E)), programDir, "res/Orvanta/223.bmp");
    artgen::save(plainGrey(), programDir, "res/Orvanta/225.bmp");
});

} // namespace
