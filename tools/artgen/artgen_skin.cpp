// The live client's main window: background, button bar, split-mode,
// panel-tab, PTZ and alarm pictures, and the slider pictures of its bitmap
// resources.
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QTransform>
#include <cmath>
#include <vector>

#include "tools/artgen/art.h"

namespace artgen {
namespace {

// Shared by the main picture, the panel backgrounds and the slider pictures. The sliders carry it
// as their own background, so it has to stay one value for all of them.
const QColor kPanel{0x2A, 0x2F, 0x37};   // right column and panels
const QColor kClockBack{3, 31, 82};      // the clock's own background
const QColor kRecRed{0xE0, 0x3A, 0x3A};
const QColor kGroove{0x16, 0x19, 0x1E};

const Look kLooks[4] = {Look::Normal, Look::Pressed, Look::Checked, Look::CheckedPressed};

// The number of the enumerator becomes the file's suffix, so renumbering Look would rename the
// pictures.
QString num(Look l) { return QString::number(static_cast<int>(l)); }

// Writes stem + "1".."4" (or only the looks given) with the given separator.
void writeLooks(const QString& dir, const QString& folder, const QString& stem, const QString& sep, int w, int h,
                const Glyph& g, std::initializer_list<Look> looks = {Look::Normal, Look::Pressed, Look::Checked,
                                                                        Look::CheckedPressed}) {
    // The glyph is not told which look it is drawn for. Pictures whose symbol changes with the
    // look, such as REC and the speaker, therefore run their own loops with a lambda.
    for (Look l : looks)
        save(buttonFace(w, h, l, g), dir, folder + stem + sep + num(l) + ".bmp");
}

// Round caps reach half the pen width past each end point, so a line drawn with width 2 comes out
// one pixel longer at both ends.
QPen inkPen(const QColor& ink, qreal w) {
    QPen pen(ink, w);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Keeps the centre of a and ignores its size, so a symbol larger than the area sticks out evenly.
// In an area of 42 x 33 from (0, 0), a 22 x 14 frame starts at (10, 9.5).
QRectF centred(const QRectF& a, qreal w, qreal h) {
    return QRectF(a.center().x() - w / 2, a.center().y() - h / 2, w, h);
}

// --- symbols ------------------------------------------------------------

void plug(QPainter& p, const QRectF& a, const QColor& ink) {
    QRectF r = centred(a, 22, 14);
    p.setPen(inkPen(ink, 1.6));
    p.setBrush(Qt::NoBrush);
    // The body spans y 2 to 12 of the frame, so its middle is 7. The prongs at 4.5 and 9.5 lie
    // evenly about that line, and the cable runs along it.
    p.drawRoundedRect(QRectF(r.left() + 6, r.top() + 2, 9, 10), 2, 2);
    p.drawLine(QPointF(r.left() + 15, r.top() + 4.5), QPointF(r.right(), r.top() + 4.5));
    p.drawLine(QPointF(r.left() + 15, r.top() + 9.5), QPointF(r.right(), r.top() + 9.5));
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.left() + 6, r.center().y()));
}

void playIcon(QPainter& p, const QRectF& a, const QColor& ink) {
    QRectF r = centred(a, 22, 16);
    p.setPen(inkPen(ink, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 2, 2);
    QPolygonF tri;
    tri << QPointF(r.center().x() - 3.5, r.top() + 3.5) << QPointF(r.center().x() + 5, r.center().y())
        << QPointF(r.center().x() - 3.5, r.bottom() - 3.5);
    // The brush is set only now so that the frame above stays hollow. The pen is still active and
    // rounds the triangle's corners.
    p.setBrush(ink);
    p.drawPolygon(tri);
}

void gear(QPainter& p, const QRectF& a, const QColor& ink) {
    const QPointF c = a.center();
    QPainterPath path;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        // Sixteen steps of 22.5 degrees take turns between radius 9 (tooth) and 6.5 (gap). Each
        // covers 11.25 degrees to either side, so one step ends at the angle where the next begins
        // and the joining line is a straight radial flank.
        const double ang = i * M_PI / teeth;
        const double r = (i % 2 == 0) ? 9.0 : 6.5;
        const double a1 = ang - M_PI / teeth / 2, a2 = ang + M_PI / teeth / 2;
        QPointF p1(c.x() + r * std::cos(a1), c.y() + r * std::sin(a1));
        QPointF p2(c.x() + r * std::cos(a2), c.y() + r * std::sin(a2));
        // The first point has to open the outline; a lineTo on an empty path would start at (0, 0)
        // and drag a spike in from the picture's corner.
        if (i == 0)
            path.moveTo(p1);
        else
            path.lineTo(p1);
        path.lineTo(p2);
    }
    path.closeSubpath();
    path.addEllipse(c, 3, 3);
    // Under the odd-even rule the circle of radius 3 lies inside two outlines and stays unfilled,
    // so the button face shows through as the hub.
    path.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(path);
}

void magnifier(QPainter& p, const QPointF& c, qreal r, const QColor& ink, qreal width) {
    p.setPen(inkPen(ink, width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r, r);
    // At 45 degrees the ring lies about 0.707 r away on each axis, so 0.72 starts the handle right
    // at its edge. For r = 6 the handle runs from 4.32 to 9.12 on both axes.
    const qreal k = r * 0.72;
    p.drawLine(QPointF(c.x() + k, c.y() + k), QPointF(c.x() + k + r * 0.8, c.y() + k + r * 0.8));
}

void searchIcon(QPainter& p, const QRectF& a, const QColor& ink) {
    // The lens moves up and left to make room for the handle at the lower right.
    magnifier(p, a.center() - QPointF(2.5, 2.5), 6, ink, 2);
}

void backupIcon(QPainter& p, const QRectF& a, const QColor& ink) {
    QRectF r = centred(a, 20, 18);
    p.setPen(inkPen(ink, 1.8));
    p.setBrush(Qt::NoBrush);
    const qreal cx = r.center().x();
    p.drawLine(QPointF(cx, r.top()), QPointF(cx, r.top() + 10));
    p.drawLine(QPointF(cx - 4.5, r.top() + 5.5), QPointF(cx, r.top() + 10));
    p.drawLine(QPointF(cx + 4.5, r.top() + 5.5), QPointF(cx, r.top() + 10));
    // The tray begins one pixel below the arrow's tip, at 11 against 10. It is drawn as a polyline
    // because a polygon would close its top.
    QPolygonF tray;
    tray << QPointF(r.left(), r.top() + 11) << QPointF(r.left(), r.bottom()) << QPointF(r.right(), r.bottom())
         << QPointF(r.right(), r.top() + 11);
    p.drawPolyline(tray);
}

void configIcon(QPainter& p, const QRectF& a, const QColor& ink) {
    QRectF r = centred(a, 22, 16);
    const qreal knobs[3] = {0.3, 0.7, 0.45};
    for (int i = 0; i < 3; ++i) {
        const qreal y = r.top() + 2 + i * 6;
        // The pen is set again on each pass because the knob below switches it off. The lines lie
        // at 2, 8 and 14 of the 16 pixel frame; the first knob, at 0.3 of 22, spans x 4.6 to 8.6.
        p.setPen(inkPen(ink, 1.4));
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRect(QRectF(r.left() + knobs[i] * r.width() - 2, y - 3, 4, 6));
    }
}

void recIcon(QPainter& p, const QRectF& a, const QColor& ink, bool on) {
    // With radius 6 the dot covers x 5 to 17 of the area, and the caption starts at 17. The ink
    // colours only the caption; the dot stays red and just gets lighter when on.
    const QPointF c(a.left() + 11, a.center().y());
    p.setPen(Qt::NoPen);
    p.setBrush(on ? kRecRed.lighter(125) : kRecRed);
    p.drawEllipse(c, 6, 6);
    drawLabel(p, QRectF(a.left() + 17, a.top(), a.width() - 17, a.height()), "REC", ink, 9);
}

void fullIcon(QPainter& p, const QRectF& a, const QColor& ink) {
    QRectF r = centred(a, 22, 16);
    p.setPen(inkPen(ink, 1.8));
    const qreal k = 5;
    // dx and dy are 1 or -1 and point into the frame. The top right corner, for example, takes
    // (-1, 1) and gets arms of 5 pixels to the left and downwards.
    auto corner = [&](QPointF c, qreal dx, qreal dy) {
        p.drawLine(c, c + QPointF(dx * k, 0));
        p.drawLine(c, c + QPointF(0, dy * k));
    };
    corner(r.topLeft(), 1, 1);
    corner(r.topRight(), -1, 1);
    corner(r.bottomLeft(), 1, -1);
    corner(r.bottomRight(), -1, -1);
}

void speaker(QPainter& p, const QRectF& a, const QColor& ink, bool waves) {
    // The body sits left of the middle because the waves or the cross need the space on its right.
    const QPointF c = a.center() - QPointF(4, 0);
    QPolygonF body;
    body << QPointF(c.x() - 6, c.y() - 3.5) << QPointF(c.x() - 2, c.y() - 3.5) << QPointF(c.x() + 3, c.y() - 8)
         << QPointF(c.x() + 3, c.y() + 8) << QPointF(c.x() - 2, c.y() + 3.5) << QPointF(c.x() - 6, c.y() + 3.5);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(body);
    p.setBrush(Qt::NoBrush);
    p.setPen(inkPen(waves ? kAccent.lighter(150) : ink, 1.6));
    if (waves) {
        // Qt counts arc angles in sixteenths of a degree from three o'clock. Starting at -50 and
        // sweeping 100 opens the wave evenly to the right.
        p.drawArc(QRectF(c.x() - 2, c.y() - 6, 12, 12), -50 * 16, 100 * 16);
        p.drawArc(QRectF(c.x() - 4, c.y() - 10, 20, 20), -50 * 16, 100 * 16);
    } else {
        p.drawLine(QPointF(c.x() + 7, c.y() - 4), QPointF(c.x() + 13, c.y() + 4));
        p.drawLine(QPointF(c.x() + 13, c.y() - 4), QPointF(c.x() + 7, c.y() + 4));
    }
}

// The layout of a split mode as a small grid: square counts are n x n;
// the others are grids with some cells merged into 2 x 2 tiles.
void splitGlyph(QPainter& p, const QRectF& a, const QColor& ink, int tiles) {
    // Both sides of the grid come from the width; the height only decides what is left for the
    // caption. An area of 52 x 52 gives a grid of 34 from y 3 to 37 and a caption 14 high.
    const QRectF g(a.left() + 9, a.top() + 3, a.width() - 18, a.width() - 18);
    // The top left cell of a merged tile. It must leave room for a second column and row, or the
    // marking of covered cells below would leave the grid.
    struct Big { int col, row; };
    int n;
    std::vector<Big> bigs;
    // Each merged tile replaces four cells with one, so the count is n * n minus 3 for each: 7 is
    // 16 - 9 and 10 is 16 - 6. The default expects a square number of at least 1; another count
    // would be drawn as the nearest square grid and still captioned with its own number.
    switch (tiles) {
    case 6: n = 3; bigs = {{0, 0}}; break;
    case 7: n = 4; bigs = {{0, 0}, {2, 0}, {0, 2}}; break;
    case 10: n = 4; bigs = {{0, 0}, {2, 0}}; break;
    case 13: n = 4; bigs = {{0, 0}}; break;
    default: n = static_cast<int>(std::lround(std::sqrt(double(tiles)))); break;
    }
    const qreal cell = g.width() / n;
    // One flag for each cell, row by row, so that the last loop skips cells already drawn as part
    // of a merged tile.
    std::vector<bool> covered(n * n, false);
    // From 6 x 6 upwards the cells are small, and a thinner line keeps them open.
    p.setPen(QPen(ink, n > 5 ? 0.8 : 1.2));
    p.setBrush(Qt::NoBrush);
    for (const Big& b : bigs) {
        p.drawRect(QRectF(g.left() + b.col * cell, g.top() + b.row * cell, 2 * cell, 2 * cell));
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                covered[(b.row + dy) * n + b.col + dx] = true;
    }
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if (!covered[r * n + c])
                p.drawRect(QRectF(g.left() + c * cell, g.top() + r * cell, cell, cell));
    drawLabel(p, QRectF(a.left(), g.bottom() + 1, a.width(), a.bottom() - g.bottom() - 1), QString::number(tiles),
              ink, 11);
}

void arrow(QPainter& p, const QRectF& a, const QColor& ink, qreal degrees) {
    // A solid triangle pointing right, turned by degrees (clockwise).
    const qreal s = std::min(a.width(), a.height()) * 0.42;
    QPolygonF tri;
    // The triangle is built around (0, 0) so that it turns about its own centre. With s = 8.4 the
    // tip is at x 8.4 and the back edge at -5.88.
    tri << QPointF(s, 0) << QPointF(-s * 0.7, -s * 0.85) << QPointF(-s * 0.7, s * 0.85);
    QTransform t;
    // Qt applies the later call to the points first: they are rotated, then moved to the middle of
    // the area. In the other order the arrow would swing away from the centre.
    t.translate(a.center().x(), a.center().y());
    t.rotate(degrees);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(t.map(tri));
}

void plusMinus(QPainter& p, const QPointF& c, qreal r, bool plus, const QColor& ink) {
    p.setPen(inkPen(ink, 2));
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
    if (plus)
        p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
}

void zoomIcon(QPainter& p, const QRectF& a, const QColor& ink, bool plus) {
    // Five pixels up clear the bottom 11 for the caption, and three to the left allow for the
    // handle. The sign shares the lens's centre, and its arms of 4 fit inside the radius of 8.
    const QPointF c = a.center() - QPointF(3, 5);
    magnifier(p, c, 8, ink, 2);
    plusMinus(p, c, 4, plus, ink);
    drawLabel(p, QRectF(a.left(), a.bottom() - 11, a.width(), 11), "ZOOM", ink, 8);
}

void focusIcon(QPainter& p, const QRectF& a, const QColor& ink, bool plus) {
    const QPointF c = a.center() - QPointF(0, 5);
    p.setPen(inkPen(ink, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 9, 9);
    p.drawEllipse(c, 2, 2);
    // Four marks at quarter turns run from radius 6 to 11 and so cross the ring at 9.
    for (int i = 0; i < 4; ++i) {
        const double ang = i * M_PI / 2;
        p.drawLine(QPointF(c.x() + 6 * std::cos(ang), c.y() + 6 * std::sin(ang)),
                   QPointF(c.x() + 11 * std::cos(ang), c.y() + 11 * std::sin(ang)));
    }
    // The centre is taken by the small circle, so the sign goes outside the ring at the upper
    // right.
    plusMinus(p, c + QPointF(12, -8), 3, plus, ink);
    drawLabel(p, QRectF(a.left(), a.bottom() - 11, a.width(), 11), "FOCUS", ink, 8);
}

// --- sets -----------------------------------------------------------------

void mainBackground(const QString& dir) {
    QImage img(1024, 768, QImage::Format_RGB32);
    img.fill(kBack);
    QPainter p(&img);
    // Right column with the button bar, PTZ block and panels.
    p.fillRect(QRect(806, 0, 218, 768), kPanel);
    p.setPen(kFace.lighter(130));
    p.drawLine(806, 0, 806, 767);
    // Bottom strip under the wall with the split buttons.
    p.fillRect(QRect(0, 590, 806, 178), kPanel);
    p.drawLine(0, 590, 806, 590);
    // The clock draws on its own dark blue.
    p.fillRect(QRect(818, 76, 184, 60), kClockBack);
    p.setPen(kAccent);
    // An outline drawn with a one pixel pen covers one pixel more than the rectangle's size. Hence
    // 183 x 59 for a fill of 184 x 60, and 1023 x 767 for the outer edge.
    p.drawRect(QRect(818, 76, 183, 59));
    // Frames around the groups.
    p.setPen(kFace.lighter(150));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRect(810, 140, 200, 178), 4, 4); // PTZ
    p.drawRoundedRect(QRect(815, 318, 182, 88), 4, 4);  // program buttons
    p.drawRoundedRect(QRect(818, 420, 178, 152), 4, 4); // panels and tabs
    drawLabel(p, QRectF(14, 612, 60, 20), "SPLIT", kTextOff, 11);
    drawLabel(p, QRectF(814, 584, 100, 16), "LIVE AUDIO", kTextOff, 9);
    // The outer edge.
    p.setPen(kFace.lighter(170));
    p.drawRoundedRect(QRect(0, 0, 1023, 767), 10, 10);
    save(img, dir, "Resource/Orvanta/main.bmp");
}

void buttonBar(const QString& dir) {
    const QString f = "Resource/Orvanta/";
    for (Look l : kLooks)
        save(buttonFace(42, 33, l,
                        [l](QPainter& p, const QRectF& a, const QColor& ink) { recIcon(p, a, ink, isOn(l)); }),
             dir, f + "rec_start" + num(l) + ".bmp");

    {
        // The logo has a single look, and so no number in its file name.
        QImage logo = buttonFace(184, 41, Look::Normal, [](QPainter& p, const QRectF& a, const QColor& ink) {
            drawLabel(p, QRectF(a.left(), a.top(), a.width(), 24), "ORVANTA", ink, 20);
            drawLabel(p, QRectF(a.left(), a.top() + 23, a.width(), 13), "NETWORK VIDEO CLIENT", kAccent.lighter(140),
                      9);
        });
        save(logo, dir, f + "bmp_logo.bmp");
    }

    for (Look l : kLooks)
        save(buttonFace(36, 36, l,
                        [l](QPainter& p, const QRectF& a, const QColor& ink) { speaker(p, a, ink, isOn(l)); }),
             dir, f + "LiveAudio" + num(l) + ".bmp");

    // These two get no checked pictures, only normal and pressed.
    for (Look l : {Look::Normal, Look::Pressed}) {
        save(labelFace(80, 27, l, "MINIMIZE", 11), dir, f + "minimize" + num(l) + ".bmp");
        save(buttonFace(80, 27, l,
                        [](QPainter& p, const QRectF& a, const QColor& ink) {
                            // The cross has its own red instead of the ink. It reaches x 16 of the
                            // area, and the caption starts at 18.
                            p.setPen(inkPen(kRecRed.lighter(120), 2));
                            const QPointF c(a.left() + 12, a.center().y());
                            p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
                            p.drawLine(c + QPointF(4, -4), c + QPointF(-4, 4));
                            drawLabel(p, QRectF(a.left() + 18, a.top(), a.width() - 22, a.height()), "EXIT", ink,
                                      11);
                        }),
             dir, f + "Exit" + num(l) + ".bmp");
    }

    // A plain function pointer is enough for symbols that need nothing but painter, area and ink.
    // One that takes a further argument cannot go into this table.
    struct Prog {
        const char* stem;
        void (*icon)(QPainter&, const QRectF&, const QColor&);
    };
    const Prog progs[] = {{"connect_", plug},      {"player_", playIcon}, {"setup_", gear},
                          {"search_", searchIcon}, {"backup_", backupIcon}, {"config_", configIcon}};
    for (const Prog& pr : progs)
        writeLooks(dir, f, pr.stem, "", 42, 33, pr.icon, {Look::Normal, Look::Pressed});

    for (Look l : kLooks)
        save(buttonFace(42, 33, l, fullIcon), dir, f + "ScrMode/fullscr" + num(l) + ".bmp");
}

void splitButtons(const QString& dir) {
    // Eleven layouts in three looks make 33 files; there is none for Checked. A new count that is
    // not a square number also needs its own case in splitGlyph.
    for (int tiles : {1, 4, 6, 7, 9, 10, 13, 16, 36, 49, 64})
        for (Look l : {Look::Normal, Look::Pressed, Look::CheckedPressed})
            save(buttonFace(52, 52, l,
                            [tiles](QPainter& p, const QRectF& a, const QColor& ink) { splitGlyph(p, a, ink, tiles); }),
                 dir, QString("Resource/Orvanta/ScrMode/%1Scr%2.bmp").arg(tiles).arg(num(l)));
}

void panelTabs(const QString& dir) {
    // The stem names the file and the label is what the user reads, and they can differ: the
    // Adjust tab says IMAGE.
    const struct {
        const char* stem;
        const char* label;
    } tabs[] = {{"Adjust", "IMAGE"}, {"Alarm", "ALARM"}, {"Audio", "AUDIO"}};
    for (const auto& t : tabs)
        for (Look l : {Look::Normal, Look::Pressed, Look::CheckedPressed})
            save(labelFace(55, 32, l, t.label, 11), dir,
                 QString("Resource/Orvanta/OptionMode/%1%2.bmp").arg(t.stem).arg(num(l)));
}

void ptzButtons(const QString& dir) {
    const QString f = "Resource/Orvanta/";
    for (Look l : {Look::Normal, Look::Pressed}) {
        const QString n = num(l);
        save(buttonFace(47, 21, l), dir, f + "button" + n + ".bmp");
        // Covers the arrows, which differ only in name, size and angle. The angle is copied into
        // the glyph, while the look and the folder come from the enclosing loop.
        auto dirButton = [&](const QString& name, int w, int h, qreal deg) {
            save(buttonFace(w, h, l, [deg](QPainter& p, const QRectF& a, const QColor& ink) { arrow(p, a, ink, deg); }),
                 dir, f + name);
        };
        // Angles count clockwise from pointing right, because y grows downwards: -90 is up, 90 is
        // down and -135 is up and to the left.
        dirButton("up" + n + ".bmp", 21, 15, -90);
        dirButton("down" + n + ".bmp", 21, 16, 90);
        dirButton("left" + n + ".bmp", 15, 21, 180);
        dirButton("right" + n + ".bmp", 16, 21, 0);
        dirButton("leftup" + n + ".bmp", 20, 20, -135);
        dirButton("rightup" + n + ".bmp", 20, 20, -45);
        dirButton("rightDown" + n + ".bmp", 20, 20, 45);
        dirButton("LeftDown" + n + ".bmp", 20, 20, 135);
        // The name differs from LeftDown1.bmp only in its first letter. Where file names are
        // case-sensitive this adds a second file; elsewhere it writes the same picture over the
        // first.
        if (l == Look::Normal)
            dirButton("leftDown1.bmp", 20, 20, 135);
        save(buttonFace(41, 42, l, [](QPainter& p, const QRectF& a, const QColor& ink) { zoomIcon(p, a, ink, true); }),
             dir, f + "zoom+" + n + ".bmp");
        save(buttonFace(43, 42, l, [](QPainter& p, const QRectF& a, const QColor& ink) { zoomIcon(p, a, ink, false); }),
             dir, f + "zoom-" + n + ".bmp");
        save(buttonFace(43, 42, l, [](QPainter& p, const QRectF& a, const QColor& ink) { focusIcon(p, a, ink, true); }),
             dir, f + "focus+" + n + ".bmp");
        save(buttonFace(41, 42, l, [](QPainter& p, const QRectF& a, const QColor& ink) { focusIcon(p, a, ink, false); }),
             dir, f + "focus-" + n + ".bmp");
    }
}

// Magenta outside the rounded face: the main window shows through there.
QImage panelBack(const QStringList& rowLabels) {
    QImage img(140, 103, QImage::Format_RGB32);
    img.fill(QColor(0xFF, 0x00, 0xFF));
    QPainter p(&img);
    // Smoothed corners would mix the edge with magenta and leave pixels that no longer match the
    // mask colour.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(kFace.lighter(140));
    p.setBrush(kPanel);
    p.drawRoundedRect(QRect(0, 0, 139, 102), 10, 10);
    // Captions start at y 14, 44 and 74, the same step of 30 as the sliders. An empty list gives a
    // bare panel.
    for (int i = 0; i < rowLabels.size(); ++i)
        drawLabel(p, QRectF(2, 14 + 30 * i, 32, 20), rowLabels[i], kTextOff, 9);
    return img;
}

void panels(const QString& dir) {
    // The adjust panel's sliders sit at y 17, 47 and 77: frame rate,
    // brightness, contrast.
    save(panelBack({"FPS", "BRT", "CON"}), dir, "Resource/Orvanta/Adjust/main.bmp");
    // The same background without row captions.
    save(panelBack({}), dir, "Resource/Orvanta/Alarm/main.bmp");
    // Output buttons: the caption (the output number) is drawn by the button.
    QImage off = buttonFace(30, 22, Look::Normal, [](QPainter& p, const QRectF& a, const QColor&) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x55, 0x2A, 0x2A));
        p.drawEllipse(QPointF(a.right() - 2.5, a.top() + 2.5), 2, 2);
    });
    // The lit state differs in three ways: the Checked face, a brighter red and a slightly larger
    // dot. The dot stays in the top right corner, away from the middle of the button.
    QImage on = buttonFace(30, 22, Look::Checked, [](QPainter& p, const QRectF& a, const QColor&) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0x50, 0x50));
        p.drawEllipse(QPointF(a.right() - 2.5, a.top() + 2.5), 2.5, 2.5);
    });
    save(off, dir, "Resource/Orvanta/Alarm/alarm.bmp");
    save(on, dir, "Resource/Orvanta/Alarm/alarmon.bmp");
}

// Slider pictures of the bitmap resources. The corner pixel of each is the
// panel colour, so they also work with "the colour of pixel (0, 0)" as the
// transparent colour.
QImage channel(int w, int h, int grooveTop, bool active, const QString& label) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(kPanel);
    QPainter p(&img);
    // The groove keeps one pixel clear at the left and right and starts below the top, so pixel
    // (0, 0) remains in the panel colour.
    const QRect groove(1, grooveTop, w - 2, 4);
    p.fillRect(groove, active ? kAccent : kGroove);
    p.setPen(active ? kAccent.lighter(140) : kFace.lighter(120));
    // One less in each direction puts the outline on the groove's own outer pixels, which leaves
    // two rows of fill between its long sides.
    p.drawRect(groove.adjusted(0, 0, -1, -1));
    // The caption gets the rows above the groove less a gap of 6: 17 pixels for a groove at 23.
    // With a groove at 6 nothing would be left for one.
    if (!label.isEmpty())
        drawLabel(p, QRectF(0, 0, w, grooveTop - 6), label, kTextOff, 10);
    return img;
}

QImage thumb(bool active) {
    QImage img(10, 12, QImage::Format_RGB32);
    img.fill(kPanel);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor body = active ? kAccent.lighter(120) : QColor(0xC8, 0xCD, 0xD4);
    p.setPen(active ? kAccent.darker(150) : QColor(0x5A, 0x60, 0x6A));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(0.5, 0.5, 9, 11), 2, 2);
    p.setPen(active ? Qt::white : QColor(0x70, 0x76, 0x80));
    p.drawLine(5, 3, 5, 8);
    return img;
}

void sliderResources(const QString& dir) {
    const QString f = "res/Orvanta/";
    // Picture-adjust sliders: 100 x 16 with the thumb at top margin 2.
    save(channel(100, 16, 6, false, {}), dir, f + "133.bmp");
    // The active picture has the same geometry as the idle one, so swapping them changes only the
    // colours.
    save(channel(100, 16, 6, true, {}), dir, f + "134.bmp");
    // The thumb is 12 high; at margin 2 its middle is at y 8, which is also the middle of the
    // groove from 6 to 10.
    save(thumb(false), dir, f + "135.bmp");
    save(thumb(true), dir, f + "136.bmp");
    // Speaker volume: the thumb runs 19 pixels down, under the label.
    save(channel(100, 32, 23, false, "VOLUME"), dir, f + "221.bmp");
    // A 12 pixel thumb placed at 19 has its middle at 25, in line with the groove from 23 to 27.
    // It ends at 31, just inside the height of 32.
    save(channel(100, 32, 23, true, "VOLUME"), dir, f + "222.bmp");
}

// Each step writes its own files and reads nothing from the others, so their order does not
// matter. A new set of pictures has to be called from here to be written.
void drawSkin(const QString& dir) {
    mainBackground(dir);
    buttonBar(dir);
    splitButtons(dir);
    panelTabs(dir);
    ptzButtons(dir);
    panels(dir);
    sliderResources(dir);
}

// Hands drawSkin over under the name "skin"; nothing in this namespace calls it directly.
Register reg("skin", drawSkin);

} // namespace
} // namespace artgen
