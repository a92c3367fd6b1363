// Pictures of the backup dialog: the calendar's day buttons
// (Resource/Orvanta/Search/ButtonDay1.bmp normal, ButtonDay2.bmp the chosen
// day, ButtonDay3.bmp a day without recordings; 28 x 20) and the hour
// buttons as bitmap resources (res/Orvanta/227.bmp normal, 228 the current
// hour, 229 an hour without recordings; 30 x 15). The dialog writes the
// numbers over them.
#include <QPainter>

#include "tools/artgen/art.h"

namespace {

QImage plate(int w, int h, const QColor& back, const QColor& edge) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(back);
    QPainter p(&img);
    p.setPen(edge);
    p.drawRect(0, 0, w - 1, h - 1);
    return img;
}

artgen::Register backup("backup", [](const QString& programDir) {
    const QString search = QStringLiteral("Resource/Orvanta/Search/");
    artgen::save(plate(28, 20, artgen::kFace, artgen::kFaceHot), programDir, search + "ButtonDay1.bmp");
    artgen::save(plate(28, 20, artgen::kFaceDown, artgen::kAccent), programDir, search + "ButtonDay2.bmp");
    artgen::save(plate(28, 20, artgen::kFaceOff, artgen::kFaceOff), programDir, search + "ButtonDay3.bmp");
    artgen::save(plate(30, 15, artgen::kFace, artgen::kFaceHot), programDir, "res/Orvanta/227.bmp");
    artgen::save(plate(30, 15, artgen::kFaceDown, artgen::kAccent), programDir, "res/Orvanta/228.bmp");
    artgen::save(plate(30, 15, artgen::kFaceOff, artgen::kFaceOff), programDir, "res/Orvanta/229.bmp");
});

} // namespace
