#pragma once
// The press-and-hold PTZ button of the main window and the full-screen
// control bar: a press sends the button's PTZ command to the camera of the
// selected tile, holding a direction repeats it with rising speed, and the
// end of the press sends stop.
#include <QBasicTimer>

#include <functional>

#include "controls/skin_button.h"

class VXNetServer;

class PTZButton : public SkinButton {
    Q_OBJECT
public:
    static constexpr int kRepeatMs = 400;
    static constexpr int kTopSpeed = 7;

    // The camera a press steers: the selected tile's connection (by peer
    // index) and camera, and whether that camera has PTZ.
    struct Target {
        int peer = -1;
        int camera = -1;
        bool ptzEnabled = false;
    };
    using TargetFinder = std::function<bool(Target*)>;

    explicit PTZButton(QWidget* parent = nullptr);
    ~PTZButton() override;

    // False from the finder: no selected tile or no connection.
    void SetTargetFinder(TargetFinder finder) { m_finder = std::move(finder); }

    void SetCode(int code) { m_code = code; }
    void SetPtzCode(int code) { m_code = code; }
    int GetPtzCode() const { return m_code; }
    void SetPreset(int preset) { m_preset = preset & 0xFF; }
    int GetPreset() const { return m_preset; }
    void SetSpeed(int speed) { m_speed = speed; }
    int GetSpeed() const { return m_speed; }
    void SetNoRepeat(int flag) { m_noRepeat = flag; }
    int GetNoRepeat() const { return m_noRepeat; }

    bool IsRepeating() const { return m_repeat.isActive(); }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool event(QEvent* e) override;

private:
    static bool isDirection(int code) { return code >= 2 && code <= 9; }
    static bool sendsStop(int code) { return !(code >= 26 && code <= 32) && code != 64 && code != 65; }
    VXNetServer* server(int peer) const;
    // Stops the repeat and, when this press moved the camera, sends stop.
    void endPress();

    TargetFinder m_finder;
    int m_speed = 1;
    int m_code = 0;
    int m_preset = 0;
    int m_noRepeat = 0;
    QBasicTimer m_repeat;
    Target m_held;           // the camera of the press in progress
    bool m_moving = false;   // a command went out that wants its stop
    bool m_ignoreRelease = false;
};
