#pragma once
// The press-and-hold PTZ button of the main window. So far the skinned
// button with its PTZ code, preset and repeat flag; sending the commands
// comes with the button itself.
#include "shell/skin_button.h"

class PTZButton : public SkinButton {
public:
    explicit PTZButton(QWidget* parent = nullptr) : SkinButton(parent) {}

    void SetPtzCode(int code) { m_code = code; }
    int GetPtzCode() const { return m_code; }
    void SetPreset(int preset) { m_preset = preset; }
    int GetPreset() const { return m_preset; }
    void SetSpeed(int speed) { m_speed = speed; }
    int GetSpeed() const { return m_speed; }
    void SetNoRepeat(int flag) { m_noRepeat = flag; }
    int GetNoRepeat() const { return m_noRepeat; }

private:
    int m_code = 0;
    int m_preset = 0;
    int m_speed = 0;
    int m_noRepeat = 1;
};
