// The search view's buttons (Resource/Orvanta/Search/). Day captions are
// black, so the day faces are light:
//   ButtonDay1.bmp  a day without recordings (checked look): dim grey
//   ButtonDay2.bmp  a day with recordings: light face
//   ButtonDay3.bmp  pressed: light face, sunken edge
//   ButtonDay4.bmp  the selected day: light face with an accent frame
//   Button01.bmp    "Ok" and "Close", normal
//   Button02.bmp    pressed
#include <QPainter>

#include "tools/artgen/art.h"

namespace {

const QString kFolder = QStringLiteral("Resource/Orvanta/Search/");

QImage day(const QColor& fill, const QColor& edge, int border) {
    QImage img(28, 22, QImage::Format_RGB32);
    img.fill(edge);
    QPainter p(&img);
    p.fillRect(border, border, img.width() - 2 * border, img.height() - 2 * border, fill);
    return img;
}

} // namespace

static artgen::Register searchArt("search", [](const QString& programDir) {
    artgen::save(day(QColor(0x8A, 0x8F, 0x98), QColor(0x6A, 0x6F, 0x78), 1), programDir, kFolder + "ButtonDay1.bmp");
    artgen::save(day(QColor(0xE8, 0xEC, 0xF2), QColor(0xA0, 0xA6, 0xB0), 1), programDir, kFolder + "ButtonDay2.bmp");
    artgen::save(day(QColor(0xC4, 0xCC, 0xD8), QColor(0x50, 0x56, 0x60), 2), programDir, kFolder + "ButtonDay3.bmp");
    artgen::save(day(QColor(0xE8, 0xEC, 0xF2), artgen::kAccent, 3), programDir, kFolder + "ButtonDay4.bmp");
    artgen::save(artgen::buttonFace(70, 24, artgen::Look::Normal), programDir, kFolder + "Button01.bmp");
    artgen::save(artgen::buttonFace(70, 24, artgen::Look::Pressed), programDir, kFolder + "Button02.bmp");
});
