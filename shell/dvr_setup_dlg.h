#pragma once
// The remote-setup dialog (dialog 217), created hidden at start-up. So far
// only the two requests the configuration library sends through the main
// window; they do nothing until the dialog's transfers exist.
#include <QDialog>

class CDVRSetupDlg : public QDialog {
public:
    explicit CDVRSetupDlg(QWidget* parent = nullptr);

    bool Create();
    // Message 2249, wParam 4 and 5.
    void RequestSystemLog();
    void RestartRecorder();

    int SystemLogRequests() const { return m_systemLogRequests; }
    int RestartRequests() const { return m_restartRequests; }

private:
    int m_systemLogRequests = 0;
    int m_restartRequests = 0;
};
