// The search control panel's and the playback window's transport buttons
// (Resource/Orvanta/Search/, 30 x 29, the four looks of each; the split
// buttons 56 x 29, plain and checked) and the playback picture-adjust popup's
// background (Resource/Orvanta/Adjust/playback.bmp, 210 x 76): labels on
// the left, magenta (transparent) where the two sliders sit.
#include <QPainter>

#include "tools/artgen/art.h"

namespace {

const QString kSearch = QStringLiteral("Resource/Orvanta/Search/");

QImage adjustBack() {
    QImage img(210, 76, QImage::Format_RGB32);
    img.fill(artgen::kFaceOff);
    QPainter p(&img);
    const QColor magenta(0xFF, 0x00, 0xFF);
    p.fillRect(38, 8, 166, 26, magenta);
    p.fillRect(38, 42, 166, 26, magenta);
    artgen::drawLabel(p, QRectF(4, 8, 32, 26), QStringLiteral("BRT"), artgen::kText, 10);
    artgen::drawLabel(p, QRectF(4, 42, 32, 26), QStringLiteral("CON"), artgen::kText, 10);
    return img;
}

} // namespace

static artgen::Register transportArt("transport", [](const QString& programDir) {
    const struct {
        const char* name;
        const char* label;
    } buttons[] = {{"FirstFrame", "|<"},  {"LastFrame", ">|"},      {"PrevFrame", "<|"},
                   {"NextFrame", "|>"},   {"ForwardPlay", ">"},     {"BackwardPlay", "<"},
                   {"Pause", "||"},       {"ForwardFastPlay", ">>"}, {"BackwardFastPlay", "<<"}};
    for (const auto& b : buttons)
        for (int look = 1; look <= 4; ++look)
            artgen::save(artgen::labelFace(30, 29, artgen::Look(look), QString::fromLatin1(b.label), 12),
                         programDir, kSearch + QString::fromLatin1(b.name) + QString::number(look) + ".bmp");
    artgen::save(adjustBack(), programDir, QStringLiteral("Resource/Orvanta/Adjust/playback.bmp"));
    // The playback window's audio, adjust and split buttons.
    for (int look = 1; look <= 4; ++look)
        artgen::save(artgen::labelFace(30, 29, artgen::Look(look), QStringLiteral("A"), 12), programDir,
                     kSearch + "Audio" + QString::number(look) + ".bmp");
    for (int look = 1; look <= 2; ++look) {
        artgen::save(artgen::labelFace(30, 29, artgen::Look(look), QStringLiteral("OPT"), 10), programDir,
                     kSearch + "Adjust" + QString::number(look) + ".bmp");
        for (int n : {1, 4, 9, 16})
            artgen::save(artgen::labelFace(56, 29, artgen::Look(look == 1 ? 1 : 3), QString::number(n), 12),
                         programDir, kSearch + "s" + QString::number(n) + "scr" + QString::number(look) + ".bmp");
    }
});
