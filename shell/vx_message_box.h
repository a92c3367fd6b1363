#pragma once
// The single notify box of the live client (dialog 199): two lines of text
// over a skinned background, an optional OK button and a four-frame
// animation. It disables a window while shown and ends by itself at its
// time-out. The main window creates it once at start-up; the live recorder
// and the backup show their disk warnings with it.
//
// Show and Hide may be called from any thread: the request is copied under
// the box's lock and every change of the window is posted to the UI thread,
// in the order the calls were made.
#include <QBasicTimer>
#include <QDialog>
#include <QString>
#include <QImage>
#include <QPointer>

#include <cstdint>
#include <string>

#include "platform/sync.h"
#include "platform/winmsg.h"

class SkinButton;

struct MessageBoxParam {
    std::string text1;
    std::string text2;
    int showOk = 0;
    int timeoutMs = 20000;
    QWidget* disable = nullptr;   // must outlive the call only
    int animation = 1;
    int beep = 0;
};

class VXMessageBox : public QDialog {
public:
    static constexpr int kDialogId = 199;
    static constexpr int kOkButton = 1034;
    // wParam 1 shows the window, any other value hides it.
    static constexpr vx::UINT kMsgShowBox = 1809;
    static constexpr int kFrameSize = 40;
    static constexpr int kFrameCount = 4;
    static constexpr int kTickMs = 100;

    // Created hidden on the first call, with the main window as parent.
    // UI thread (the main window makes it at start-up).
    static VXMessageBox* Instance();

    // Shows the request or, while shown, replaces it and restarts the
    // time-out. 1, or 0 for a null request. Any thread.
    int Show(const MessageBoxParam* request);
    // Enables the request's window again and hides the box. 1. Any thread.
    int Hide();
    // The notice that a recording or a copy stopped on a full disk. Any thread.
    static void ShowDiskFull();
    static void ShowCopyFailed();

    // The box's own messages (UI thread).
    vx::LRESULT OnMessage(vx::UINT msg, vx::WPARAM wParam, vx::LPARAM lParam);

    bool IsShown() const;
    MessageBoxParam Request() const;
    SkinButton* OkButton() const { return m_ok; }
    bool TimerRunning() const { return m_timer.isActive(); }
    // The frame the next paint draws (0 to 3), shared by every showing.
    static int AnimationFrame();
    // The text font's height for the main window's face.
    static int TextHeight(const QString& face);

protected:
    void paintEvent(QPaintEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    // Escape and Enter do not end a notice.
    void reject() override {}
    void accept() override {}

private:
    explicit VXMessageBox(QWidget* parent);
    ~VXMessageBox() override;
    void loadPictures();
    void applyShow(std::uint64_t showing, bool newly, bool showOk, QPointer<QWidget> disable);
    void applyHide(QPointer<QWidget> enable);
    void tick();
    void drawFrame(QPainter& p) const;
    QString face() const;

    mutable vx::CriticalSection m_lock;   // guards the request and the four fields below it
    MessageBoxParam m_request;
    QPointer<QWidget> m_disable;
    int m_shown = 0;
    std::uint64_t m_lastShowMs = 0;
    std::uint64_t m_showing = 0;   // counts new showings

    QImage m_background;
    QImage m_animation;
    SkinButton* m_ok;
    QBasicTimer m_timer;
};
