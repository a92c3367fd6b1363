#pragma once
// The area pages the container's buttons open, and the system-log viewer.
// LEAST BODIES until their own issues land: each is a modal page with its
// template id as object name, its title and a CLOSE button (control 2), and
// nothing of its area yet.
#include <QDialog>

class CConfig_STDlg;

class AreaPageLeastBody : public QDialog {
public:
    AreaPageLeastBody(CConfig_STDlg* container, int templateId, const char* title);
};

class CConfig_System : public AreaPageLeastBody {
public:
    explicit CConfig_System(CConfig_STDlg* c) : AreaPageLeastBody(c, 201, "SYSTEM SETUP") {}
};
class CConfig_Camera : public AreaPageLeastBody {
public:
    // Registered as the container's open page until it closes (the
    // container's pointer to it also lapses when it goes).
    explicit CConfig_Camera(CConfig_STDlg* c);
};
class CConfig_Record : public AreaPageLeastBody {
public:
    explicit CConfig_Record(CConfig_STDlg* c) : AreaPageLeastBody(c, 203, "RECORD SETUP") {}
};
class CConfig_Event : public AreaPageLeastBody {
public:
    explicit CConfig_Event(CConfig_STDlg* c) : AreaPageLeastBody(c, 4021, "EVENT SETUP") {}
};
class CConfig_Network : public AreaPageLeastBody {
public:
    explicit CConfig_Network(CConfig_STDlg* c) : AreaPageLeastBody(c, 204, "NETWORK SETUP") {}
};
class CConfig_Playback : public AreaPageLeastBody {
public:
    explicit CConfig_Playback(CConfig_STDlg* c) : AreaPageLeastBody(c, 4045, "PLAYBACK SETUP") {}
};
class CConfig_Display : public AreaPageLeastBody {
public:
    explicit CConfig_Display(CConfig_STDlg* c) : AreaPageLeastBody(c, 4046, "DISPLAY SETUP") {}
};
class CConfig_SysInfo : public AreaPageLeastBody {
public:
    explicit CConfig_SysInfo(CConfig_STDlg* c) : AreaPageLeastBody(c, 4040, "SYSTEM INFO") {}
};

// LEAST BODY of the viewer (template 4042): caption "SYSTEM LOG", no list
// yet, closed by Escape or its close box.
class CSystemLog : public QDialog {
public:
    explicit CSystemLog(QWidget* parent);
};

// Runs a page made with new through the dialog hook and destroys it, unless
// its parent took it down meanwhile.
void RunPage(QDialog* page);
