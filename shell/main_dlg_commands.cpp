// The main window's split modes, panel tabs, clock and timer dispatch, with
// the least the start-up needs; the buttons' commands come with them.
#include <cstdio>

#include "platform/clock.h"
#include "shell/dlg_adjust.h"
#include "shell/dlg_alarm.h"
#include "shell/dlg_audio.h"
#include "shell/main_dlg.h"

namespace {
constexpr int kSplitTiles[20] = {1, 4, 6, 7, 9, 10, 13, 16, 25, 36, 49, 64, 1, 6, 12, 20, 35, 48, 63, 64};
}

void CMainDlg::SetSplitMode(int mode, int nextPage, int restore) {
    (void)nextPage, (void)restore;
    m_splitMode = mode;
}

int CMainDlg::GetSplitCount() const {
    return m_splitMode >= 0 && m_splitMode < 20 ? kSplitTiles[m_splitMode] : 1;
}

void CMainDlg::SelectPanelTab(int tab) {
    m_panelTab = tab;
    if (m_adjust)
        m_adjust->setVisible(tab == 0);
    if (m_alarm)
        m_alarm->setVisible(tab == 2);
    if (m_audio)
        m_audio->setVisible(tab == 3);
}

void CMainDlg::UpdateClockTexts() {
    vx::SYSTEMTIME t;
    vx::GetLocalTime(&t);
    char time[32], date[32];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
    std::snprintf(date, sizeof date, "%04d/%02d/%02d", t.wYear, t.wMonth, t.wDay);
    m_timeText = time;
    m_dateText = date;
}

void CMainDlg::OnTimer(int id) {
    switch (id) {
    case kTimerClock:
        UpdateClockTexts();
        break;
    case kTimerEvent:
    case kTimerEventHold:
        break;
    default:
        KillTimer(id);
        break;
    }
}
