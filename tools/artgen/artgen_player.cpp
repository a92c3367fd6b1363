// The player's bitmap resources (res/Zentho_Pro/<id>.bmp):
//   302        the main window's background, 1024 x 768
//   230, 231   "_" and "X", 80 x 27
//   232-248    the split buttons and "F", 52 x 52 (looks per button below)
//   304-309    "avi", "OSD" and "CAP", 41 x 41
//   310, 311   "Live Audio" lit and plain, 36 x 36
//   312, 313   the volume slider's channel, plain and active, 100 x 16
//   179, 180   its thumb, plain and active, 10 x 16
//   128        the program icon, 32 x 32
#include <QPainter>
#include <QPainterPath>

#include "tools/artgen/art.h"

namespace {

using artgen::Look;

const QString kRes = QStringLiteral("res/Zentho_Pro/");
const QColor kPanel{0x2C, 0x31, 0x39};

// The id becomes the file name: 302 is written to res/Zentho_Pro/302.bmp.
void put(const QImage& img, const QString& dir, int id) { artgen::save(img, dir, kRes + QString::number(id) + ".bmp"); }

QImage background() {
    QImage img(1024, 768, QImage::Format_RGB32);
    img.fill(artgen::kBack);
    QPainter p(&img);
    // The wall's frame, the right column with the tree, the bottom strip.
    p.fillRect(QRect(810, 0, 214, 768), kPanel);
    // The strip stops where the column begins, and together they reach the picture's edges: 810 +
    // 214 = 1024 and 584 + 184 = 768.
    p.fillRect(QRect(0, 584, 810, 184), kPanel);
    p.setPen(artgen::kFace.lighter(140));
    // A drawn outline reaches one pixel beyond the given size, so this frame covers x 30 to 803
    // and y 31 to 582, just above the dividing line at 584.
    p.drawRect(QRect(30, 31, 773, 551));
    p.drawLine(810, 0, 810, 767);
    p.drawLine(0, 584, 810, 584);
    artgen::drawLabel(p, QRectF(20, 655, 90, 24), QStringLiteral("ZENTHO PRO"), artgen::kTextOff, 12);
    artgen::drawLabel(p, QRectF(810, 582, 100, 18), QStringLiteral("LIVE AUDIO"), artgen::kTextOff, 9);
    // drawLabel leaves its ink set as the pen, so this border comes out in kTextOff, not in the
    // lighter face colour used for the lines above. No brush is set, so the picture inside is
    // kept.
    p.drawRoundedRect(QRect(0, 0, 1023, 767), 10, 10);
    return img;
}

// A speaker with sound waves when lit.
void speaker(QPainter& p, const QRectF& a, const QColor& ink, bool waves) {
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = a.center();
    QPainterPath body;
    body.moveTo(c.x() - 9, c.y() - 4);
    body.lineTo(c.x() - 4, c.y() - 4);
    body.lineTo(c.x() + 2, c.y() - 10);
    body.lineTo(c.x() + 2, c.y() + 10);
    body.lineTo(c.x() - 4, c.y() + 4);
    body.lineTo(c.x() - 9, c.y() + 4);
    body.closeSubpath();
    p.fillPath(body, ink);
    if (waves) {
        p.setPen(QPen(ink, 2));
        // Both arcs run from -60 to +60 degrees and so open to the right. On the 36 x 36 face the
        // centre is x = 18, which puts the outer wave's edge at 32, still inside the glyph area
        // that ends at 34.
        p.drawArc(QRectF(c.x() - 2, c.y() - 6, 10, 12), -60 * 16, 120 * 16);
        p.drawArc(QRectF(c.x() - 2, c.y() - 11, 16, 22), -60 * 16, 120 * 16);
    }
}

QImage channel(bool active) {
    QImage img(100, 16, QImage::Format_RGB32);
    // The same colour as the background's column and strip, so the margin around the groove blends
    // in when the slider lies on them.
    img.fill(kPanel);
    QPainter p(&img);
    // Rows 6 to 9 of 16, so the groove sits in the middle of the height.
    p.fillRect(QRect(1, 6, 98, 4), active ? artgen::kAccent : artgen::kFace.lighter(120));
    return img;
}

QImage thumb(bool active) {
    QImage img(10, 16, QImage::Format_RGB32);
    img.fill(kPanel);
    QPainter p(&img);
    p.setPen(active ? artgen::kAccent.darker(150) : QColor(0x5A, 0x60, 0x6A));
    p.setBrush(active ? artgen::kAccent.lighter(120) : QColor(0xC8, 0xCD, 0xD4));
    // With the half-pixel inset the outline spans 0.5 to 9.5 across and 0.5 to 15.5 down, within
    // the 10 x 16 picture.
    p.drawRoundedRect(QRectF(0.5, 0.5, 9, 15), 2, 2);
    return img;
}

QImage icon() {
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(artgen::kAccent);
    QPainter p(&img);
    QPainterPath play;
    // The triangle's centre of mass is at x = (11 + 25 + 11) / 3, about 15.7, and y = 16, so it
    // looks centred in the square.
    play.moveTo(11, 8);
    play.lineTo(25, 16);
    play.lineTo(11, 24);
    play.closeSubpath();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(play, Qt::white);
    return img;
}

} // namespace

static artgen::Register playerArt("Zentho_Pro", [](const QString& dir) {
    put(background(), dir, 302);
    put(artgen::labelFace(80, 27, Look::Normal, QStringLiteral("_"), 14), dir, 230);
    put(artgen::labelFace(80, 27, Look::Normal, QStringLiteral("X"), 14), dir, 231);
    // Per split button: normal, pressed, checked (the checked-pressed look
    // shares the checked picture).
    const struct {
        // The ids follow no common step (1 has its checked picture before the normal one, the
        // others after), so each is written out and none may be computed from another.
        const char* label;
        int normal, pressed, checked;
    } splits[] = {{"1", 233, 234, 232}, {"4", 237, 238, 239}, {"9", 240, 241, 242}, {"16", 243, 244, 245}};
    for (const auto& s : splits) {
        const QString l = QString::fromLatin1(s.label);
        // The size is given because the fitted one would stop at 12 pixels even on a face this
        // tall.
        put(artgen::labelFace(52, 52, Look::Normal, l, 18), dir, s.normal);
        put(artgen::labelFace(52, 52, Look::Pressed, l, 18), dir, s.pressed);
        put(artgen::labelFace(52, 52, Look::Checked, l, 18), dir, s.checked);
    }
    // 64 and F have no checked picture, so they stay out of the table, whose rows need three ids.
    put(artgen::labelFace(52, 52, Look::Normal, QStringLiteral("64"), 18), dir, 246);
    put(artgen::labelFace(52, 52, Look::Pressed, QStringLiteral("64"), 18), dir, 247);
    put(artgen::labelFace(52, 52, Look::Normal, QStringLiteral("F"), 18), dir, 248);
    put(artgen::labelFace(52, 52, Look::Pressed, QStringLiteral("F"), 18), dir, 236);
    put(artgen::labelFace(52, 52, Look::Normal, QStringLiteral("|||"), 18), dir, 235);
    put(artgen::labelFace(41, 41, Look::Normal, QStringLiteral("avi"), 12), dir, 304);
    put(artgen::labelFace(41, 41, Look::Pressed, QStringLiteral("avi"), 12), dir, 306);
    // The order of the ids differs per button: OSD has its pressed picture at the lower id, avi
    // and CAP at the higher one.
    put(artgen::labelFace(41, 41, Look::Normal, QStringLiteral("OSD"), 12), dir, 309);
    put(artgen::labelFace(41, 41, Look::Pressed, QStringLiteral("OSD"), 12), dir, 305);
    put(artgen::labelFace(41, 41, Look::Normal, QStringLiteral("CAP"), 12), dir, 307);
    put(artgen::labelFace(41, 41, Look::Pressed, QStringLiteral("CAP"), 12), dir, 308);
    // The lambda fits speaker to the Glyph signature by fixing its waves argument. The lit picture
    // uses the checked look, which brings the white ink and the accent line.
    put(artgen::buttonFace(36, 36, Look::Checked,
                           [](QPainter& p, const QRectF& a, const QColor& ink) { speaker(p, a, ink, true); }),
        dir, 310);
    put(artgen::buttonFace(36, 36, Look::Normal,
                           [](QPainter& p, const QRectF& a, const QColor& ink) { speaker(p, a, ink, false); }),
        dir, 311);
    put(channel(false), dir, 312);
    put(channel(true), dir, 313);
    put(thumb(false), dir, 179);
    put(thumb(true), dir, 180);
    put(icon(), dir, 128);
});
