#pragma once
// Our own art: every picture the programs load is drawn here. Each set
// registers a function that writes its files below the program folder.
#include <QColor>
#include <QImage>
#include <QString>
#include <functional>

class QPainter;
class QRectF;

namespace artgen {

using SetFn = std::function<void(const QString& programDir)>;

struct Register {
    Register(const char* name, SetFn fn);
};

// Shared look: a dark flat skin.
inline const QColor kBack{0x22, 0x26, 0x2C};
inline const QColor kFace{0x35, 0x3B, 0x45};
inline const QColor kFaceHot{0x46, 0x4F, 0x5C};
inline const QColor kFaceDown{0x1E, 0x5A, 0x96};
inline const QColor kFaceOff{0x2A, 0x2D, 0x33};
inline const QColor kText{0xE6, 0xE9, 0xEE};
inline const QColor kTextOff{0x80, 0x86, 0x90};
inline const QColor kAccent{0x3D, 0x8B, 0xFD};

// Writes img to programDir/relPath (folders created); the format follows the
// extension (.bmp, .png, .jpg). Aborts the build on failure.
void save(const QImage& img, const QString& programDir, const QString& relPath);

// A flat labelled face of w x h: the common shape of buttons and bars.
QImage face(int w, int h, const QColor& back, const QString& label = {},
            const QColor& text = kText);

// The four looks of a skinned button, in the order of its picture files
// 1 to 4: normal, pressed, checked, checked-pressed.
enum class Look { Normal = 1, Pressed = 2, Checked = 3, CheckedPressed = 4 };
inline bool isDown(Look l) { return l == Look::Pressed || l == Look::CheckedPressed; }
inline bool isOn(Look l) { return l == Look::Checked || l == Look::CheckedPressed; }

// Paints a symbol or label into area with the ink colour of the look.
using Glyph = std::function<void(QPainter& p, const QRectF& area, const QColor& ink)>;

// A flat button face in a look; pressed looks move the glyph one pixel right
// and down, checked looks are lit with the accent colour.
QImage buttonFace(int w, int h, Look look, const Glyph& glyph = {});
// The same with a centred text label (pixel size 0: fitted to the face).
QImage labelFace(int w, int h, Look look, const QString& label, int pixelSize = 0);
// Draws text centred in area at a pixel size, bold when asked.
void drawLabel(QPainter& p, const QRectF& area, const QString& text, const QColor& ink, int pixelSize,
               bool bold = true);

} // namespace artgen
