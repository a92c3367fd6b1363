#pragma once
// Windows font faces on this system, and the 96-dpi measures layouts assume.
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>

namespace vx::fonts {

// Once at start, after the application object exists: each Windows face
// the programs name ("MS Shell Dlg", "Arial", "Gulim", ...) is substituted by
// the installed fonts that stand in for it, best first.
void installSubstitutions();

// The installed fonts that stand in for a Windows face (empty when the face
// is not one of ours or none of its stand-ins is installed).
QStringList substitutesFor(const QString& windowsFace);

// Windows font weights: FW_NORMAL 400, FW_BOLD 700 (the same scale as Qt 6).
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

// A font of a Windows face at a point size, measured at 96 dpi
// (8 pt = 11 px), whatever the screen's dpi.
QFont fromPoints(const QString& face, double points, int weight = FW_NORMAL, bool italic = false);

// A font from a LOGFONT height: negative = character height in pixels,
// positive = cell height (character plus internal leading), 0 = 8 pt.
QFont fromHeight(const QString& face, int height, int weight = FW_NORMAL, bool italic = false);

// Dialog base units of a font: average character width and height in pixels.
struct BaseUnits {
    int x = 6;    // MS Shell Dlg 8 at 96 dpi
    int y = 13;
};
BaseUnits baseUnitsOf(const QFont& font);

// Dialog units to pixels (MapDialogRect): x * base.x / 4, y * base.y / 8,
// rounded half away from zero. With the default base units 1 DLU is 1.5 px
// across and 1.625 px down.
int dluToPixelsX(int dlu, BaseUnits base = {});
int dluToPixelsY(int dlu, BaseUnits base = {});
QRect dluToPixels(const QRect& dlu, BaseUnits base = {});

} // namespace vx::fonts
