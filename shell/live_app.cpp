/*
 * Start-up installs the font substitutions, checks that a TCP socket can be opened and then runs
 * the main window modally. The window's test fields get their defaults before the test switch is
 * applied, so a switch overrides them and its absence leaves them alone. A failed socket check
 * shows a box and ends start-up before the window is built.
 */
#include "shell/live_app.h"

#include <QString>

#include <cstdlib>
#include <mutex>

#include "platform/fonts.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/socket.h"
#include "shell/main_dlg.h"

namespace {

std::mutex& probeLock() {
    static std::mutex m;
    return m;
}
std::function<bool()>& probe() {
    static std::function<bool()> p;
    return p;
}

constexpr const char* kAppCaption = "Orvanta";
constexpr const char kNetTestPrefix[] = "NET_TEST-";

} // namespace

void CLiveApp::SetSocketProbeForTests(std::function<bool()> p) {
    std::lock_guard<std::mutex> lk(probeLock());
    probe() = std::move(p);
}

bool CLiveApp::SocketsAvailable() {
    std::function<bool()> p;
    {
        // Copied under the lock and called outside it: the mutex is not recursive, so a probe that
        // sets another probe would otherwise hang.
        std::lock_guard<std::mutex> lk(probeLock());
        p = probe();
    }
    if (p)
        return p();
    vx::net::Socket s = vx::net::OpenTcp();
    if (s == vx::net::kNoSocket)
        return false;
    vx::net::Close(s);
    return true;
}

void CLiveApp::ApplyTestSwitch(const std::vector<std::string>& args, CMainDlg& main) {
    // With two or more arguments the main window takes the first two as its position, so a switch
    // counts only when it stands alone.
    if (args.size() != 1)
        return;
    const std::string& a = args[0];
    auto announce = [&] { vx::MessageBox(nullptr, QString::fromStdString(a), QString::fromLatin1(kAppCaption)); };
    if (a == "FRATE_TEST") {
        announce();
        main.m_frameRateTest[0] = 1;
    } else if (a == "FRATE_TEST2") {
        announce();
        main.m_frameRateTest[0] = 1;
        main.m_frameRateTest[1] = 1;
    } else if (a == "FRATE_TEST3") {
        announce();
        main.m_frameRateTest[0] = 1;
        main.m_frameRateTest[1] = 1;
        main.m_frameRateTest[2] = 1;
    } else if (a.compare(0, sizeof kNetTestPrefix - 1, kNetTestPrefix) == 0) {
        announce();
        // sizeof includes the closing zero, hence the minus one: the prefix is 9 characters,
        // "NET_TEST-250" stores 250, and a suffix without digits stores 0.
        main.m_netTestValue = std::atoi(a.c_str() + sizeof kNetTestPrefix - 1);
    }
}

bool CLiveApp::InitInstance() {
    // Common controls, OLE and the control container need nothing here.
    vx::fonts::installSubstitutions();
    if (!SocketsAvailable()) {
        vx::MessageBox(nullptr, QString::fromLatin1(kSocketFailureText), QString::fromLatin1(kAppCaption));
        return false;
    }
    vx::SetRegistryKey("Quorin");
    // The 1 ms timer resolution is what this system gives anyway.

    CMainDlg dlg;
    dlg.SetCommandLine(m_args);
    dlg.m_frameRateTest[0] = 0;
    dlg.m_frameRateTest[1] = 0;
    dlg.m_frameRateTest[2] = 0;
    dlg.m_netTestValue = 5000;
    ApplyTestSwitch(m_args, dlg);
    dlg.DoModal();
    return false;
}
