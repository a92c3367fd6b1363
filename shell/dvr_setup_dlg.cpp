/*
 * Keeps the dialog hidden after creation and merely counts the log and restart requests it
 * receives.
 */
#include "shell/dvr_setup_dlg.h"

CDVRSetupDlg::CDVRSetupDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("217"));
}

bool CDVRSetupDlg::Create() {
    hide();
    return true;
}

void CDVRSetupDlg::RequestSystemLog() { ++m_systemLogRequests; }

void CDVRSetupDlg::RestartRecorder() { ++m_restartRequests; }
