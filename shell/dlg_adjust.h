#pragma once
// The picture-adjust panel of the main window. So far only what the three
// panels share; its controls come with the panel itself.
#include "shell/skin_panel.h"

class CDlgAdjust : public SkinPanel {
public:
    explicit CDlgAdjust(QWidget* parent = nullptr) : SkinPanel(133, parent) {}
};
