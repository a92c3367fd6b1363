#pragma once
// The audio panel of the main window. So far only what the three
// panels share; its controls come with the panel itself.
#include "shell/skin_panel.h"

class CDlgAudio : public SkinPanel {
public:
    explicit CDlgAudio(QWidget* parent = nullptr) : SkinPanel(136, parent) {}
};
