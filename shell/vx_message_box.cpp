#include "shell/vx_message_box.h"

#include <QPointer>

#include "shell/main_dlg.h"

namespace {
QPointer<VXMessageBox> g_box;
}

VXMessageBox::VXMessageBox(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("199"));
    resize(273, 163);   // 182 x 100 dialog units
    hide();
}

VXMessageBox* VXMessageBox::Instance() {
    if (!g_box)
        g_box = new VXMessageBox(CMainDlg::Instance());
    return g_box;
}

int VXMessageBox::Show(const MessageBoxParam* request) {
    if (!request)
        return 0;
    m_request = *request;
    return 1;
}

int VXMessageBox::Hide() {
    hide();
    return 1;
}
