#include "player/player_app.h"

#include "controls/bitmap_resource.h"
#include "platform/fonts.h"
#include "platform/named_mutex.h"
#include "platform/profile.h"
#include "platform/winmsg.h"
#include "player/main_dlg.h"
#include "player/start_file.h"

namespace player {

std::string CPlayerApp::startFile() const { return m_args.empty() ? std::string(kNoStartFile) : m_args[0]; }

void CPlayerApp::handOver(const std::string& start) const {
    vx::WindowHandle first = vx::FindWindow(CMainDlg::kTitle);
    if (!first)
        return;
    vx::SendMessage(first, CMainDlg::kMsgSysCommand, CMainDlg::kScRestore, 0);
    if (start == kNoStartFile)
        return;
    // Each byte is sent and handled before the next, so they arrive in order.
    vx::SendMessage(first, CMainDlg::kMsgFileBegin, 0, 0);
    for (char c : start)
        vx::SendMessage(first, CMainDlg::kMsgFileByte, 0, static_cast<vx::LPARAM>(static_cast<signed char>(c)));
    vx::SendMessage(first, CMainDlg::kMsgFileOpen, 0, 0);
}

bool CPlayerApp::InitInstance() {
    const std::string start = startFile();
    vx::NamedMutex mutex(kMutexName);
    if (mutex.alreadyExisted()) {
        handOver(start);
        return false;
    }
    // Common controls, OLE and the control container need nothing here.
    vx::fonts::installSubstitutions();
    vx::SetRegistryKey("Quorin");
    vx::setBitmapResourceModule("Zentho_Pro");

    CMainDlg dlg;
    // A start file past the path limit is ignored.
    if (start != kNoStartFile && start.size() <= kMaxPathText)
        dlg.SetFileToOpen(start);
    dlg.DoModal();
    mutex.release();
    return false;
}

} // namespace player
