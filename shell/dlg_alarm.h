#pragma once
// The alarm-output panel of the main window. So far only what the three
// panels share; its controls come with the panel itself.
#include "shell/skin_panel.h"

class CDlgAlarm : public SkinPanel {
public:
    explicit CDlgAlarm(QWidget* parent = nullptr) : SkinPanel(135, parent) {}
};
