#pragma once
// The picture-adjust panel of the main window. So far only what the three
// panels share and the values the wall's selection hands it; its controls
// come with the panel itself.
#include "shell/skin_panel.h"

class CDlgAdjust : public SkinPanel {
public:
    explicit CDlgAdjust(QWidget* parent = nullptr) : SkinPanel(133, parent) {}

    // The selected tile's live frame rate, brightness, contrast and filter
    // (15, 0, 0, 0 for several tiles). Kept until the panel's sliders show them.
    void SetValues(int frameRate, int brightness, int contrast, int filter) {
        m_frameRate = frameRate;
        m_brightness = brightness;
        m_contrast = contrast;
        m_filter = filter;
    }
    int m_frameRate = 15;
    int m_brightness = 0;
    int m_contrast = 0;
    int m_filter = 0;
};
