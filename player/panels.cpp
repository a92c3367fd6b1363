/*
 * Gives the start-up panels and modal dialogs their small behaviours: a panel takes its dialog id
 * as object name and hides, and commands and modal runs leave a trace line.
 */
#include "player/panels.h"

#include "player/trace.h"

namespace player {

LeastBodyPanel::LeastBodyPanel(int dialogId, QWidget* parent) : QWidget(parent) {
    if (dialogId)
        setObjectName(QString::number(dialogId));
    hide();
}

void CSearchControl::OnBnClickedPause() { Trace("OnBnClickedPause"); }

void CDlgAlarm::OnPrint() { Trace("PRINT"); }

void CDlgAlarm::OnAvi() { Trace("AVI"); }

int CFullScreenDlg::DoModal() {
    (void)m_parent;
    Trace("CFullScreenDlg");
    return 2;
}

int COSDSetupDlg::DoModal() {
    (void)m_parent;
    Trace("COSDSetupDlg");
    return 2;
}

namespace {
CNotifyBox* g_notifyBox = nullptr;
}

CNotifyBox* CNotifyBox::Create() {
    // Made on the first call and shared by later ones; until then Instance() returns null.
    static CNotifyBox box;
    g_notifyBox = &box;
    return g_notifyBox;
}

CNotifyBox* CNotifyBox::Instance() { return g_notifyBox; }

} // namespace player
