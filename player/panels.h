#pragma once
// The player's panels and dialogs that start-up creates.
//
// LEAST BODIES until their windows are built: each is an empty child of the
// main window with its design name and dialog id, created hidden, and Init
// does nothing more. The transport panel's pause only reports itself.
#include <QDialog>
#include <QWidget>

namespace player {

// A panel or dialog of the main window, hidden, named by its dialog id.
class LeastBodyPanel : public QWidget {
public:
    LeastBodyPanel(int dialogId, QWidget* parent);
    void Init() {}
};

class CDlgAdjust : public LeastBodyPanel {
public:
    explicit CDlgAdjust(QWidget* parent) : LeastBodyPanel(0, parent) {}
};

class CDlgAlarm : public LeastBodyPanel {
public:
    explicit CDlgAlarm(QWidget* parent) : LeastBodyPanel(0, parent) {}
    // The PRINT and AVI commands.
    void OnPrint();
    void OnAvi();
};

class CDlgAudio : public LeastBodyPanel {
public:
    explicit CDlgAudio(QWidget* parent) : LeastBodyPanel(0, parent) {}
};

// The transport panel (dialog 171).
class CSearchControl : public LeastBodyPanel {
public:
    explicit CSearchControl(QWidget* parent) : LeastBodyPanel(171, parent) {}
    void OnBnClickedPause();
};

// The time search dialog (182).
class CSearchTime : public LeastBodyPanel {
public:
    explicit CSearchTime(QWidget* parent) : LeastBodyPanel(182, parent) {}
};

// The event search dialog (181).
class CSearchEvent : public LeastBodyPanel {
public:
    explicit CSearchEvent(QWidget* parent) : LeastBodyPanel(181, parent) {}
};

// The AVI export dialog (183).
class CAVIConvert : public LeastBodyPanel {
public:
    explicit CAVIConvert(QWidget* parent) : LeastBodyPanel(183, parent) {}
};

// The wait popup (179).
class CMsgDlg : public LeastBodyPanel {
public:
    explicit CMsgDlg(QWidget* parent) : LeastBodyPanel(179, parent) {}
};

// One preview thumbnail (314) of the ten along the time slider.
class CPreviewDlg : public LeastBodyPanel {
public:
    CPreviewDlg(int index, QWidget* parent) : LeastBodyPanel(314, parent), m_index(index) {}
    int Index() const { return m_index; }
    void ShowPreview(bool show) { setVisible(show); }

private:
    int m_index;
};

// The full-screen window, modal: here it only reports that it was asked for.
class CFullScreenDlg {
public:
    explicit CFullScreenDlg(QWidget* parent) : m_parent(parent) {}
    int DoModal();

private:
    QWidget* m_parent;
};

// The OSD setup dialog, modal; it only reports that it was asked for.
class COSDSetupDlg {
public:
    explicit COSDSetupDlg(QWidget* parent) : m_parent(parent) {}
    int DoModal();

private:
    QWidget* m_parent;
};

// The notify box, one for the program.
class CNotifyBox {
public:
    static CNotifyBox* Create();
    static CNotifyBox* Instance();
};

} // namespace player
