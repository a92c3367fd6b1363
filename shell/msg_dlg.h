#pragma once
// The wait box (dialog 179): a text over the connect skin with a running
// animation and Cancel, centred over the main window, which it disables
// while a wait runs. Steps are counted from any thread; the window work
// always runs on the UI thread.
#include <QBasicTimer>
#include <QDialog>
#include <QImage>
#include <QString>
#include <atomic>
#include <string>

#include "platform/sync.h"

class QAbstractButton;
class QPushButton;
class SkinButton;

class CMsgDlg : public QDialog {
public:
    static constexpr int kDialogId = 179;
    static constexpr int kCancelButton = 1140;
    static constexpr int kHiddenButton = 1036;
    static constexpr int kTimerAnimation = 999;
    static constexpr int kTimerPoll = 111;
    static constexpr int kTimerMs = 100;
    static constexpr int kFrames = 8;
    static constexpr int kFrameSize = 40;
    static constexpr int kFrameX = 140;
    static constexpr int kFrameY = 21;

    explicit CMsgDlg(QWidget* parent = nullptr);

    // Hidden, both counts 0; loads the skin from the install folder.
    bool CreateBox(QWidget* parent);
    // UI thread.
    void StartProgress(int count, const std::string& text, int mode, int kind);
    // Any thread; the window work goes to the UI thread.
    void StepProgress(const std::string& text);
    // Command 1140.
    void OnCancel();

    QAbstractButton* CancelButton() const;
    QString Text() const;
    // The text the box showed when its last wait ended ("" for none).
    QString ClosingText() const;
    bool TimerRunning(int id) const;
    static int AnimationFrame() { return s_frame.load(); }

    // Callers read these directly, and set them to close the box at once.
    std::atomic<int> m_expected{0};
    std::atomic<int> m_finished{0};
    std::atomic<int> m_kind{0};
    std::atomic<int> m_mode{0};

protected:
    void paintEvent(QPaintEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void reject() override {}

private:
    void LoadSkin(const std::string& folder);
    // enableBox: the step's close also enables the box window itself.
    void closeBox(bool enableBox, const std::string& lastText);
    void stopTimers();
    void drawFrame(QPainter& p) const;

    mutable vx::CriticalSection m_lock;   // counts, text and generation
    std::string m_text;
    std::string m_closingText;
    unsigned m_generation = 0;            // a new wait; late closes of an older one are dropped
    QImage m_background;
    QImage m_animation;
    SkinButton* m_cancel;
    QPushButton* m_hidden;
    QBasicTimer m_animationTimer;
    QBasicTimer m_pollTimer;
    static std::atomic<int> s_frame;
};
