#pragma once
// The player's slider: it seeks while dragged and on release, tells its
// owner when the pointer hovers over it (it holds the mouse while the
// pointer is inside) and never moves by the keyboard. Every instance
// reports to the player's main window.
#include <QSlider>

namespace player {

class CTimeSlider : public QSlider {
public:
    explicit CTimeSlider(QWidget* parent = nullptr);
    bool Hover() const { return m_hover; }
    bool Dragging() const { return m_dragging; }

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool m_hover = false;
    bool m_dragging = false;
};

// Where the slider reports: the player's main window and its transport
// panel.
void SeekToSlider(CTimeSlider& slider);
void OnSliderHover(bool hover);
void PauseForSlider();
} // namespace player
