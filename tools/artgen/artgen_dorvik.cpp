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
});

} // namespace
