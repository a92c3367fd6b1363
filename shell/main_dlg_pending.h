#pragma once
// Dialogs the main window's buttons open that this build does not have yet:
// each runs as though the operator cancelled it at once.
#include <QWidget>

#include "platform/msgbox.h"

// The full-screen view (mode 0 plain, 1 native PTZ bar, 2 web-CGI PTZ bar).
class CFullScreenDlg {
public:
    CFullScreenDlg(int mode, QWidget* parent) : m_mode(mode), m_parent(parent) {}
    int DoModal() { return vx::IDCANCEL; }
    int m_mode;
    QWidget* m_parent;
};
