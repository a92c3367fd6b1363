#pragma once
// The library's button: the shared skinned button, plus a look drawn from
// four colours (the side and tab buttons and the cells of the area pages).
// Captions are "Arial Bold", white, on the baseline h / 2 + offset + 4.
#include "controls/skin_button.h"

class CSkinButton : public SkinButton {
public:
    static constexpr int kCentred = 6; // TA_CENTER

    explicit CSkinButton(QWidget* parent = nullptr);

    // Colour mode from now on: all corners round, no tab fill.
    void SetColors(vx::COLORREF border, vx::COLORREF fill, vx::COLORREF activeFill, vx::COLORREF inner);
    void SetStyle(int roundTopLeft, int roundBottomLeft, int roundTopRight, int roundBottomRight, int tabFill);
    // Caption settings the pages change; each takes effect with the next paint.
    void SetShowText(bool on) { SetDrawCaption(on); }
    void SetFontHeight(int pixels) { SetCaptionHeight(pixels); }
    void SetTextShift(int offset);
    void SetTextAlign(int align) { SetCaptionLeft(align != kCentred); }

    bool ColourMode() const { return m_colourMode; }

protected:
    bool BuildFace(QImage& face) override;
    bool DrawsPictures() const override { return !m_colourMode; }

private:
    bool m_colourMode = false;
    bool m_round[4] = {true, true, true, true}; // TL, BL, TR, BR
    bool m_tabFill = false;
    vx::COLORREF m_border = 0, m_fill = 0, m_activeFill = 0, m_inner = 0;
};
