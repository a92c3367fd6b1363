#include "player/panels.h"

#include "player/trace.h"

namespace player {

LeastBodyPanel::LeastBodyPanel(int dialogId, QWidget* parent) : QWidget(parent) {
    if (dialogId)
        setObjectName(QString::number(dialogId));
    hide();
}

void CSearchControl::OnBnClickedPause() { Trace("OnBnClickedPause"); }

namespace {
CNotifyBox* g_notifyBox = nullptr;
}

CNotifyBox* CNotifyBox::Create() {
    static CNotifyBox box;
    g_notifyBox = &box;
    return g_notifyBox;
}

CNotifyBox* CNotifyBox::Instance() { return g_notifyBox; }

} // namespace player
