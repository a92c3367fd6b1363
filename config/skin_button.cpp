/*
 * Draws the button's colour look in layers, each covering part of the one before: border
 * rectangle, inner rim, fill, and the caption last. SetColors switches this look on and resets the
 * corners, so SetStyle must be called after it; until then BuildFace leaves the work to the base
 * class. A checked or pressed button takes the active fill.
 */
#include "config/skin_button.h"

#include <QPainterPath>
#include <algorithm>

namespace {

// GDI's Rectangle with pen and brush of one colour: the corners may come in
// any order, the right and bottom edges are left out.
void gdiRect(QPainter& p, int l, int t, int r, int b, const QColor& c) {
    const int x0 = std::min(l, r), x1 = std::max(l, r);
    const int y0 = std::min(t, b), y1 = std::max(t, b);
    if (x1 > x0 && y1 > y0)
        p.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), c);
}

// A closed line with the wide round pen the bands are drawn with.
void band(QPainter& p, int l, int t, int r, int b, const QColor& c) {
    QPainterPath path;
    path.moveTo(l, t);
    path.lineTo(r, t);
    path.lineTo(r, b);
    path.lineTo(l, b);
    path.closeSubpath();
    p.strokePath(path, QPen(c, 15, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

} // namespace

CSkinButton::CSkinButton(QWidget* parent) : SkinButton(parent) {
    SetCaptionFace(QStringLiteral("Arial Bold"));
    SetTextShift(0);
}

void CSkinButton::SetTextShift(int offset) {
    // Normal and pressed captions get the same offset, so the text does not move while the button
    // is held.
    SetTextOffset(1, offset + 4);
    SetPressedTextOffset(1, offset + 4);
}

void CSkinButton::SetColors(vx::COLORREF border, vx::COLORREF fill, vx::COLORREF activeFill, vx::COLORREF inner) {
    m_colourMode = true;
    std::fill(std::begin(m_round), std::end(m_round), true);
    m_tabFill = false;
    m_border = border;
    m_fill = fill;
    m_activeFill = activeFill;
    m_inner = inner;
}

void CSkinButton::SetStyle(int roundTopLeft, int roundBottomLeft, int roundTopRight, int roundBottomRight,
                           int tabFill) {
    m_round[0] = roundTopLeft != 0;
    m_round[1] = roundBottomLeft != 0;
    m_round[2] = roundTopRight != 0;
    m_round[3] = roundBottomRight != 0;
    m_tabFill = tabFill != 0;
}

bool CSkinButton::BuildFace(QImage& face) {
    if (!m_colourMode)
        return SkinButton::BuildFace(face);
    const int w = face.width(), h = face.height();
    const bool active = GetCheck() || IsPressed();
    const QColor f = vx::toQColor(active ? m_activeFill : m_fill);
    const QColor inner = vx::toQColor(m_inner);
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing, false);
    gdiRect(p, 0, 0, w, h, vx::toQColor(m_border));
    band(p, 7, 7, w - 8, h - 8, inner);
    // Square corners, patched over the round ones.
    if (!m_round[0]) gdiRect(p, 0, 0, 5, 5, inner);
    if (!m_round[1]) gdiRect(p, 0, 5, 5, h, inner);
    if (!m_round[2]) gdiRect(p, 5, 0, w, 5, inner);
    // The patches reach past their corners: this one covers everything from (5, 5) on with the
    // inner colour, so all four must come before the fill.
    if (!m_round[3]) gdiRect(p, 5, 5, w, h, inner);
    // Two pixels further in than the first band, which leaves the inner colour as a rim about 2
    // pixels wide.
    band(p, 9, 9, w - 10, h - 10, f);
    if (!m_round[0]) gdiRect(p, 2, 2, 7, 7, f);
    if (!m_round[1]) gdiRect(p, 2, 7, 7, h - 2, f);
    if (!m_round[2]) gdiRect(p, 7, 2, w - 2, 7, f);
    if (!m_round[3]) gdiRect(p, 7, 7, w - 2, h - 2, f);
    if (m_tabFill && active)
        gdiRect(p, 2, 15, w - 2, h + 1, f);
    if (h > 15)
        gdiRect(p, 15, 15, w - 15, h - 15, f);
    DrawCaption(p);
    return true;
}
