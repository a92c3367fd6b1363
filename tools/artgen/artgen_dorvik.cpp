// The configuration library's area buttons (res/Dorvik/<id>.bmp, 126 x 143,
// the 84 x 88 dialog units of the container's buttons): a normal and a
// pressed face each, captioned with the area's name.
#include "tools/artgen/art.h"

namespace {

struct AreaButton {
    const char* caption;
    int normal;
    int pressed;
};

constexpr AreaButton kAreas[] = {
    {"CAMERA", 4036, 4037},   {"RECORD", 4042, 4039},  {"EVENT", 4014, 4015},    {"PLAYBACK", 4073, 4074},
    {"DISPLAY", 4069, 4070},  {"NETWORK", 4040, 4041}, {"SYSTEM", 4002, 4003},   {"BACKUP", 4067, 4068},
    {"SYSTEM LOG", 4075, 4076}, {"INFO", 4035, 4038},
};

constexpr int kWidth = 126;
constexpr int kHeight = 143;

artgen::Register dorvik("dorvik", [](const QString& programDir) {
    for (const AreaButton& b : kAreas) {
        const QString caption = QString::fromLatin1(b.caption);
        artgen::save(artgen::labelFace(kWidth, kHeight, artgen::Look::Normal, caption, 15), programDir,
                     QStringLiteral("res/Dorvik/%1.bmp").arg(b.normal));
        artgen::save(artgen::labelFace(kWidth, kHeight, artgen::Look::Pressed, caption, 15), programDir,
                     QStringLiteral("res/Dorvik/%1.bmp").arg(b.pressed));
    }
    // The area pages: SAVE and CLOSE (48 x 20 dialog units), the page's
    // background (452 x 238) and the sub-pages' (316 x 167).
    const struct {
        const char* caption;
        int normal, pressed;
    } pageButtons[] = {{"SAVE", 4021, 4018}, {"CLOSE", 4019, 4020}};
    for (const auto& b : pageButtons) {
        const QString caption = QString::fromLatin1(b.caption);
        artgen::save(artgen::labelFace(72, 33, artgen::Look::Normal, caption, 13), programDir,
                     QStringLiteral("res/Dorvik/%1.bmp").arg(b.normal));
        artgen::save(artgen::labelFace(72, 33, artgen::Look::Pressed, caption, 13), programDir,
                     QStringLiteral("res/Dorvik/%1.bmp").arg(b.pressed));
    }
    artgen::save(artgen::face(678, 387, QColor(24, 30, 40)), programDir, QStringLiteral("res/Dorvik/4024.bmp"));
    artgen::save(artgen::face(474, 271, QColor(32, 40, 52)), programDir, QStringLiteral("res/Dorvik/4078.bmp"));
    artgen::save(artgen::face(474, 271, QColor(28, 36, 48)), programDir, QStringLiteral("res/Dorvik/4080.bmp"));
});

} // namespace
