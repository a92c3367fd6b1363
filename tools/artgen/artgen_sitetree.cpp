// Icons of the site tree, as bitmap resources of the live client
// (res/Orvanta/<id>.bmp, 16 x 16); magenta pixels are the icon's mask.
//
// The context menu's pictures 6 to 15 (0 to 5 are the wall's):
//   161 Connect, 162 Disconnect, 163 Modify, 164 Add Favorite,
//   165 Delete Favorite, 166 Delete All Favorites, 167 DVR Information,
//   168 View All Cameras, 207 Search, 433 List.
// The rows' pictures 1 to 10 (picture 0 is the wall's 153):
//   138 group, 139 recorder connected, 154 recorder not connected,
//   141 camera, 155 camera off or hidden, 142 favourites, 143 favourite,
//   144 favourite tile, 434 video loss, 435 camera of model 21.
#include <QPainter>
#include <QPolygon>

#include "tools/artgen/art.h"

namespace {

// Icon fills its whole canvas with this first, so each pixel that a drawing leaves alone keeps
// exactly this value. No icon may use it as a visible colour.
const QColor kMask(255, 0, 255);
const QColor kGreen(0x3C, 0xC8, 0x64);
const QColor kRed(0xE8, 0x4A, 0x4A);
const QColor kGold(0xF2, 0xC2, 0x3A);
const QColor kGrey(0x8A, 0x90, 0x9A);

// Flat shapes only: no anti-aliasing, so no pixel blends into the mask.
struct Icon {
    // The image is declared before the painter, so it is destroyed after it; a QPainter must not
    // outlive the device it paints on.
    QImage img{16, 16, QImage::Format_RGB32};
    QPainter p;
    Icon() {
        img.fill(kMask);
        p.begin(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        // With no pen, polygons and ellipses are pure fills. The helpers below count on this state
        // and put it back when they change it.
        p.setPen(Qt::NoPen);
    }
    // Ends the painter before the image is handed out. After that nothing more can be drawn, so
    // each picture needs its own Icon.
    QImage done() {
        p.end();
        return img;
    }
    void rect(int x, int y, int w, int h, const QColor& c) { p.fillRect(x, y, w, h, c); }
    // The flat cap stops the stroke at its end points. The pen is cleared again because a later
    // poly or star would otherwise get an outline.
    void line(int x1, int y1, int x2, int y2, const QColor& c, int width = 2) {
        p.setPen(QPen(c, width, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(x1, y1, x2, y2);
        p.setPen(Qt::NoPen);
    }
    void poly(const QPolygon& shape, const QColor& c) {
        p.setBrush(c);
        p.drawPolygon(shape);
    }
    // Ten points clockwise from the top tip, outer and inner in turn. They reach 6 pixels from the
    // centre each way, so the centre must stay near the middle: star(8, 9) spans y 3 to 15.
    void star(int cx, int cy, const QColor& c) {
        poly(QPolygon({QPoint(cx, cy - 6), QPoint(cx + 2, cy - 2), QPoint(cx + 6, cy - 2), QPoint(cx + 3, cy + 1),
                       QPoint(cx + 4, cy + 6), QPoint(cx, cy + 3), QPoint(cx - 4, cy + 6), QPoint(cx - 3, cy + 1),
                       QPoint(cx - 6, cy - 2), QPoint(cx - 2, cy - 2)}),
             c);
    }
};

// A camera body facing right.
void camera(Icon& i, const QColor& body) {
    i.rect(1, 5, 10, 7, body);
    i.poly(QPolygon({QPoint(11, 7), QPoint(15, 5), QPoint(15, 12), QPoint(11, 10)}), body);
    i.rect(3, 7, 3, 3, artgen::kBack);
}

// A recorder box with its lamp.
QImage recorder(const QColor& lamp) {
    Icon i;
    i.rect(0, 4, 16, 9, artgen::kText);
    i.rect(1, 5, 14, 7, artgen::kFace);
    i.rect(3, 8, 7, 1, artgen::kTextOff);
    i.rect(11, 7, 3, 3, lamp);
    return i.done();
}

QImage folder(const QColor& body) {
    Icon i;
    i.rect(1, 3, 6, 2, body);
    i.rect(1, 5, 14, 9, body);
    // The darker front covers x 2 to 13 and y 7 to 12, which leaves a rim of one pixel at the
    // sides and bottom and two at the top.
    i.rect(2, 7, 12, 6, body.darker(130));
    return i.done();
}

QImage group() { return folder(artgen::kAccent); }

QImage cameraIcon(const QColor& body) {
    Icon i;
    camera(i, body);
    return i.done();
}

QImage videoLoss() {
    Icon i;
    camera(i, kGrey);
    // Drawn after the camera so that the red slash lies on top of it.
    i.line(2, 14, 14, 2, kRed);
    return i.done();
}

QImage cameraModel21() {
    Icon i;
    camera(i, artgen::kAccent);
    // The patch fills the corner under the hood, where the camera has no pixels, so it hides
    // nothing.
    i.rect(12, 12, 3, 3, kGold);
    return i.done();
}

QImage favorites() {
    Icon i;
    i.rect(1, 5, 14, 9, artgen::kFace);
    i.star(8, 9, kGold);
    return i.done();
}

QImage favorite() {
    Icon i;
    i.star(8, 8, kGold);
    return i.done();
}

QImage favoriteTile() {
    Icon i;
    i.rect(1, 3, 14, 11, artgen::kText);
    i.rect(2, 4, 12, 9, artgen::kFace);
    i.rect(9, 9, 4, 3, kGold);
    return i.done();
}

QImage connect() {
    Icon i;
    i.rect(1, 6, 5, 4, artgen::kText);          // plug
    i.rect(6, 5, 2, 2, artgen::kText);
    i.rect(6, 9, 2, 2, artgen::kText);
    i.rect(9, 4, 6, 8, kGreen);                 // socket
    i.rect(10, 6, 2, 1, artgen::kBack);
    i.rect(10, 9, 2, 1, artgen::kBack);
    return i.done();
}

QImage disconnect() {
    Icon i;
    i.rect(0, 6, 5, 4, artgen::kText);
    i.rect(11, 4, 5, 8, kGrey);
    i.line(6, 3, 10, 13, kRed);
    return i.done();
}

QImage modify() {
    Icon i;
    i.line(3, 13, 12, 4, kGold, 3);             // pencil
    i.rect(12, 2, 2, 2, kRed);
    i.rect(2, 13, 2, 2, artgen::kText);
    return i.done();
}

// The flat bar alone reads as a minus. For add, an upright bar is laid across its middle: x 9 to
// 15 is crossed at x 11 to 13, which makes a plus.
QImage favoriteWith(bool add) {
    Icon i;
    i.star(7, 8, kGold);
    i.rect(9, 12, 7, 2, add ? kGreen : kRed);
    if (add)
        i.rect(11, 10, 3, 6, kGreen);
    return i.done();
}

QImage deleteAll() {
    Icon i;
    i.rect(1, 2, 10, 3, kGold);
    i.rect(1, 6, 10, 3, kGold);
    i.rect(1, 10, 10, 3, kGold);
    // The cross comes last and covers the right ends of the two lower bars.
    i.line(9, 8, 15, 14, kRed);
    i.line(15, 8, 9, 14, kRed);
    return i.done();
}

QImage info() {
    Icon i;
    i.p.setBrush(artgen::kAccent);
    // Icon has no helper for ellipses, so its painter is used directly; the pen is still off,
    // which gives a disc without an outline.
    i.p.drawEllipse(QRect(1, 1, 13, 13));
    i.rect(7, 3, 2, 2, artgen::kText);
    i.rect(7, 6, 2, 6, artgen::kText);
    return i.done();
}

QImage allCameras() {
    Icon i;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            // Tiles start at x 1 and 8 and at y 2 and 8. At 6 x 5 pixels each, one pixel of mask
            // remains between them.
            i.rect(1 + x * 7, 2 + y * 6, 6, 5, artgen::kText);
            i.rect(2 + x * 7, 3 + y * 6, 4, 3, artgen::kAccent);
        }
    return i.done();
}

QImage search() {
    Icon i;
    // The ring needs a real pen, unlike the other shapes, so it is set here and cleared again
    // before the handle.
    i.p.setPen(QPen(artgen::kText, 2));
    i.p.setBrush(artgen::kFace);
    i.p.drawEllipse(QRect(2, 2, 8, 8));
    i.p.setPen(Qt::NoPen);
    i.line(10, 10, 14, 14, artgen::kText, 3);
    return i.done();
}

QImage list() {
    Icon i;
    // Rows start at y 2, 5, 8 and 11; each is two pixels high with one pixel between.
    for (int n = 0; n < 4; ++n) {
        i.rect(1, 2 + n * 3, 2, 2, artgen::kAccent);
        i.rect(4, 2 + n * 3, 11, 2, artgen::kText);
    }
    return i.done();
}

artgen::Register sitetree("sitetree", [](const QString& dir) {
    // Ties a picture to its file: put(connect(), 161) writes res/Orvanta/161.bmp below dir. The
    // ids must agree with the list at the top.
    auto put = [&dir](const QImage& img, int id) { artgen::save(img, dir, QStringLiteral("res/Orvanta/%1.bmp").arg(id)); };
    // Context menu.
    put(connect(), 161);
    put(disconnect(), 162);
    put(modify(), 163);
    put(favoriteWith(true), 164);
    put(favoriteWith(false), 165);
    put(deleteAll(), 166);
    put(info(), 167);
    put(allCameras(), 168);
    put(search(), 207);
    put(list(), 433);
    // Rows.
    put(group(), 138);
    put(recorder(kGreen), 139);
    // Same box as 139; only the lamp colour tells the two states apart.
    put(recorder(kGrey), 154);
    put(cameraIcon(artgen::kAccent), 141);
    put(cameraIcon(kGrey), 155);
    put(favorites(), 142);
    put(favorite(), 143);
    put(favoriteTile(), 144);
    put(videoLoss(), 434);
    put(cameraModel21(), 435);
});

} // namespace
