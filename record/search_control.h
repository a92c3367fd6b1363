#pragma once
// The search control panel (dialog 171): the transport of recorded video
// in the video wall. Each button acts at once on every selected tile whose
// search view shows a recorded picture: the tiles restart together in one
// new sync group and the wait box counts them. Made once at start-up as a
// window of the main window; the wall's command 32861 shows it.
#include <QDialog>
#include <QTimer>

#include <array>
#include <string>

class QLabel;
class SkinButton;
class VXSearchView;
class CTimeSlider;

class CSearchControl : public QDialog {
public:
    static constexpr int kDialogId = 171;
    static constexpr int kFirst = 1036, kLast = 1006, kStepBack = 1103, kStepFwd = 1099, kPlay = 1101,
                         kPlayBack = 1052, kPause = 1100, kFastFwd = 1104, kFastBack = 1102, kReopen = 1131,
                         kSlider = 1110, kTimeText = 1109;
    static constexpr int kButtonCount = 10;

    explicit CSearchControl(QWidget* parent = nullptr);

    // folder ends with its separator; a missing picture leaves the button
    // plain and working.
    void LoadSkin(const std::string& folder);
    void EnableButtons(bool on);

    SkinButton* Button(int id) const;
    CTimeSlider* Slider() const { return m_slider; }
    QLabel* TimeText() const { return m_time; }
    // The time text follows the first selected tile that plays a recording
    // (the timer's tick; while the slider is held, not).
    void FollowPlayingTile();

    // The handlers.
    void OnFirst();
    void OnLast();
    void OnFastBackward();
    void OnFastForward();
    void OnStepBackward();
    void OnStepForward();
    void OnPlayBackward();
    void OnPlay();
    void OnPause();
    void OnReopen();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    using Operation = void (VXSearchView::*)();
    void run(Operation op);
    void showTime(int position);

    std::array<SkinButton*, kButtonCount> m_buttons{};
    CTimeSlider* m_slider;
    QLabel* m_time;
    QTimer m_follow;
};
