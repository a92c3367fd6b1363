#pragma once
// The full-screen view (dialog 151): the wall's current page on a frameless
// window covering the screen, with a floating control bar (dialog 177) of
// split buttons, Hide, Exit and the PTZ buttons. While it runs the live
// engine draws into the main window's full-screen back buffer instead of
// the wall's, and the wall's tiles are laid out at the screen's size.
//
// The bar follows the main window's show-control-bar flag on a 100 ms timer
// and the page advances every 5 s while sequencing is on; both run on the UI
// thread.
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QPushButton>
#include <QTimer>

#include <array>

class CMainDlg;
class PTZButton;

class CFullScreenCtrlDlg : public QWidget {
public:
    static constexpr int kDialogId = 177;
    static constexpr int kPtzWidth = 157;      // the PTZ part, hidden while narrowed
    static constexpr int kExitId = 1000;
    static constexpr int kHideId = 1140;
    static constexpr int kPtzToggleId = 1049;
    static constexpr int kPresetListId = 1196;
    static constexpr int kGotoId = 1042;
    // Split buttons of modes 0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11.
    static constexpr std::array<int, 11> kSplitIds = {1008, 1009, 1012, 1013, 1010, 1014,
                                                      1015, 1011, 1019, 1018, 1016};
    static constexpr std::array<int, 11> kSplitModes = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11};
    // PTZ buttons and their codes.
    static constexpr std::array<int, 11> kPtzIds = {1028, 1037, 1030, 1032, 1034, 1035, 1031, 1033, 1040, 1041, 1042};
    static constexpr std::array<int, 11> kPtzCodes = {2, 3, 4, 5, 6, 7, 8, 9, 14, 15, 26};

    CFullScreenCtrlDlg(CMainDlg& main, QWidget* parent);

    // Texts, PTZ codes and presets; placed at the parent's bottom-right
    // corner and narrowed so that the PTZ part is hidden.
    void OnInitDialog();
    // 0: no PTZ; 1: all PTZ buttons; 2: no diagonals. Others change nothing.
    void SetPtzKind(int kind);
    void OnCommand(int id);
    void OnPresetSelected(int index);
    bool PtzShown() const { return m_ptzShown; }
    PTZButton* PtzButton(int id) const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    CMainDlg& m_main;
    std::array<PTZButton*, 11> m_ptz{};
    QImage m_faceUp, m_faceDown;   // plain faces of the PTZ buttons
    QComboBox* m_presets = nullptr;
    QPushButton* m_ptzToggle = nullptr;
    bool m_ptzShown = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

class CFullScreenDlg : public QDialog {
public:
    static constexpr int kDialogId = 151;
    static constexpr int kBarPeriodMs = 100;
    static constexpr int kPagePeriodMs = 5000;
    static constexpr int kSequenceAfterMs = 5000;   // the wall's period afterwards
    static constexpr unsigned kCmdShowBar = 32910;

    // mode: the PTZ kind of the selection (0 none, 1 native, 2 web-CGI).
    CFullScreenDlg(int mode, QWidget* parent);
    ~CFullScreenDlg() override;

    int DoModal();
    // The dialog that runs now (null when none).
    static CFullScreenDlg* Current();

    CFullScreenCtrlDlg* ControlBar() const { return m_bar; }
    // True while its modal loop runs (after the start, before the end).
    bool IsRunning() const { return m_running; }
    void OnCommand(unsigned command);
    // Exit: the main window is shown before this window closes.
    void Exit();
    int m_mode;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    bool onInitDialog();
    void onDestroy();
    void followBar();
    void nextPage();
    void kindToBar();

    CMainDlg* m_main;
    CFullScreenCtrlDlg* m_bar = nullptr;
    QTimer m_barTimer;
    QTimer m_pageTimer;
    int m_barShown = -1;   // the flag value the bar last followed
    bool m_captured = false;
    bool m_running = false;
    QPoint m_anchor;
    QPoint m_anchorPan;
};
