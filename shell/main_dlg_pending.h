#pragma once
// Dialogs the main window's buttons open that this build does not have yet:
// each runs as though the operator cancelled it at once.
#include <QWidget>

#include "platform/msgbox.h"

// The PTZ preset tour setup of one camera: start preset, end preset and
// the interval in seconds.
class CPTZSetup {
public:
    explicit CPTZSetup(QWidget* parent) : m_parent(parent) {}
    int DoModal() { return vx::IDCANCEL; }
    int m_start = 0;
    int m_end = 0;
    int m_interval = 0;
    QWidget* m_parent;
};

// The client setup dialog.
class CClientSetupDlg {
public:
    explicit CClientSetupDlg(QWidget* parent) : m_parent(parent) {}
    int DoModal() { return vx::IDCANCEL; }
    QWidget* m_parent;
};

// The logo and software-upgrade dialog.
class CDVRLogo {
public:
    explicit CDVRLogo(QWidget* parent) : m_parent(parent) {}
    int DoModal() { return vx::IDCANCEL; }
    QWidget* m_parent;
};
