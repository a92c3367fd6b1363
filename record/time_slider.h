#pragma once
// The live client's time sliders. Each keeps the drawing of the plain
// slider and acts when the left button is released:
// - CTimeSlider: 480 steps of 3 minutes; seeks the selected tiles' views;
// - CTimeSlider2: minutes of the day (0-1439); seeks the playback window;
// - CCustomSlider: an adjust value (0-140); redraws the paused playback
//   window's panes with the new brightness and contrast.
#include <QSlider>

#include <functional>
#include <string>

// "%02d:%02d:00" of 3-minute steps, of minutes; and the hhmm00 of such a text.
std::string StepTimeText(int position);
std::string MinuteTimeText(int position);
std::string SeekTimeOf(const std::string& timeText);

class CTimeSlider : public QSlider {
public:
    explicit CTimeSlider(QWidget* parent = nullptr);
    int LastPosition() const { return m_last; }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void act();
    int m_last = 0;
};

class CTimeSlider2 : public QSlider {
public:
    static constexpr int kId = 1023;
    explicit CTimeSlider2(QWidget* parent = nullptr);
    int LastPosition() const { return m_last; }
    bool Dragging() const { return m_dragging; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void act();
    int m_last = 0;
    bool m_dragging = false;
};

class CCustomSlider : public QSlider {
public:
    explicit CCustomSlider(QWidget* parent = nullptr);
    int LastPosition() const { return m_last; }
    bool Dragging() const { return m_dragging; }
    // Called after the release (the owner hides its value tip).
    void SetReleased(std::function<void()> fn) { m_released = std::move(fn); }

    // Fetches the last decoded picture of a playback channel again with the
    // current brightness and contrast; the engine's size code. Tests
    // replace it; null restores the live engine's.
    using Refetch = std::function<int(int channel, bool webCgi)>;
    static void SetRefetch(Refetch fn);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void act();
    int m_last = 70;
    bool m_dragging = false;
    std::function<void()> m_released;
};
