// Button faces shared by the skin sets.
#include <QFont>
#include <QPainter>
#include <QRectF>

#include "tools/artgen/art.h"

namespace artgen {
namespace {
QColor backOf(Look look) {
    switch (look) {
    case Look::Normal: return kFace;
    case Look::Pressed: return kFaceDown;
    case Look::Checked: return QColor(0x2B, 0x64, 0xB8);
    case Look::CheckedPressed: return QColor(0x1A, 0x47, 0x86);
    }
    return kFace;
}
} // namespace

void drawLabel(QPainter& p, const QRectF& area, const QString& text, const QColor& ink, int pixelSize, bool bold) {
    QFont f("Liberation Sans");
    // Qt rejects pixel sizes of zero or less, so those become 10.
    f.setPixelSize(pixelSize > 0 ? pixelSize : 10);
    f.setBold(bold);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(area, Qt::AlignCenter, text);
}

QImage buttonFace(int w, int h, Look look, const Glyph& glyph) {
    QImage img(w, h, QImage::Format_RGB32);
    const QColor back = backOf(look);
    img.fill(back);
    QPainter p(&img);
    // Flat face: a light rim on top and left, a dark one below and right;
    // swapped while pressed.
    const QColor hi = back.lighter(isDown(look) ? 70 : 145);
    // Factors below 100 work in reverse: lighter(70) darkens and darker(70) brightens, which is
    // what swaps the rim while pressed.
    const QColor lo = back.darker(isDown(look) ? 70 : 160);
    p.setPen(hi);
    p.drawLine(0, 0, w - 1, 0);
    p.drawLine(0, 0, 0, h - 1);
    p.setPen(lo);
    p.drawLine(0, h - 1, w - 1, h - 1);
    p.drawLine(w - 1, 0, w - 1, h - 1);
    if (isOn(look) && h > 8) {
        p.setPen(kAccent.lighter(130));
        p.drawLine(2, h - 2, w - 3, h - 2);
    }
    if (glyph) {
        p.setRenderHint(QPainter::Antialiasing, true);
        const qreal d = isDown(look) ? 1 : 0;
        // Two pixels stay free on each side: a 35 x 18 face gives an area of 31 x 14 at (2, 2), or
        // at (3, 3) while pressed.
        const QRectF area(2 + d, 2 + d, w - 4, h - 4);
        glyph(p, area, isOn(look) ? QColor(Qt::white) : kText);
    }
    return img;
}

QImage labelFace(int w, int h, Look look, const QString& label, int pixelSize) {
    // The fitted size stays within 8 to 12: height 12 gives 8, height 18 gives 10, height 52 gives
    // 12.
    const int px = pixelSize > 0 ? pixelSize : qMax(8, qMin(h - 8, 12));
    // Capturing by reference works because buttonFace calls the glyph before it returns.
    return buttonFace(w, h, look, [&](QPainter& p, const QRectF& a, const QColor& ink) {
        drawLabel(p, a, label, ink, px);
    });
}

} // namespace artgen
