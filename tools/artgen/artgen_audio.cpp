// The audio panel: its background (magenta where the main window shows
// through) and the four looks of the microphone button.
#include <QPainter>
#include <QPainterPath>

#include "tools/artgen/art.h"

namespace artgen {
namespace {

const QColor kPanelFill{0x2A, 0x2F, 0x37};
const QColor kMagenta{0xFF, 0x00, 0xFF};

QImage audioBack() {
    QImage img(140, 103, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the fill must come before any painting; what the
    // plate leaves uncovered stays magenta.
    img.fill(kMagenta);
    QPainter p(&img);
    // Smoothing would mix magenta into the plate's edge, and such blended pixels would no longer
    // match the transparent colour.
    p.setRenderHint(QPainter::Antialiasing, false);
    // A plate with cut corners; the corners stay transparent.
    QPainterPath plate;
    plate.addRoundedRect(QRectF(0, 0, 140, 103), 6, 6);
    p.fillPath(plate, kPanelFill);
    p.setPen(kFace.lighter(140));
    // The half-pixel inset keeps the outline inside the picture: 0.5 + 139 ends at 139.5 of 140.
    p.drawRoundedRect(QRectF(0.5, 0.5, 139, 102), 6, 6);
    drawLabel(p, QRectF(8, 10, 124, 20), "TALK", kTextOff, 10);
    drawLabel(p, QRectF(8, 62, 82, 14), "DVR", kTextOff, 8, false);
    drawLabel(p, QRectF(98, 62, 40, 14), "MIC", kTextOff, 8, false);
    return img;
}

void microphone(QPainter& p, const QRectF& a, const QColor& ink) {
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c = a.center();
    p.setPen(QPen(ink, 1.4));
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(c.x() - 2.5, a.top() + 2, 5, 8), 2.5, 2.5);
    p.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock, so 180 degrees
    // on from 180 is the lower half: a cradle under the capsule. With the area's top at 2 it runs
    // from y = 10 down to 15.
    p.drawArc(QRectF(c.x() - 5, a.top() + 3, 10, 10), 180 * 16, 180 * 16);
    p.drawLine(QPointF(c.x(), a.top() + 13), QPointF(c.x(), a.bottom() - 1.5));
}

void drawAudio(const QString& dir) {
    save(audioBack(), dir, "Resource/Orvanta/Audio/main.bmp");
    for (Look l : {Look::Normal, Look::Pressed, Look::Checked, Look::CheckedPressed})
        save(buttonFace(35, 18, l, microphone), dir,
             QString("Resource/Orvanta/Audio/Microphone%1.bmp").arg(int(l)));
}

Register reg("audio_panel", drawAudio);

} // namespace
} // namespace artgen
