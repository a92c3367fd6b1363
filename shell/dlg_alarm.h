#pragma once
// The alarm-output panel of the main window: the relay outputs of one
// connected native recorder, switched on and off with eight buttons.
#include <string>

#include "shell/skin_panel.h"

class SkinButton;

class CDlgAlarm : public SkinPanel {
public:
    static constexpr int kOutputCount = 8;
    static constexpr int kFirstButton = 1036;   // to 1043

    explicit CDlgAlarm(QWidget* parent = nullptr);

    SkinButton* OutputButton(int output) const;
    RecorderList* Recorders() const { return m_list; }

    // Command handlers: the list's selection change, output button i.
    void OnRecorderSelected();
    void OnOutput(int output);

protected:
    void LoadSkin(const std::string& folder) override;

private:
    SkinButton* m_buttons[kOutputCount] = {};
    RecorderList* m_list = nullptr;
};
