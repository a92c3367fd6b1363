// Peer program of the platform tests, run as a second process:
//   sys_peer window <title> <readyfile>   registers a window; each message is
//       appended to <readyfile>.log as "msg wParam lParam ui"; message 0x7001
//       answers wParam + lParam, 0x7002 sends 0x7003 back to the window
//       titled in the file <readyfile>.back, 0x7fff quits
//   sys_peer send <title> <msg> <w> <l>   sends once; prints the result;
//       exit 0 when delivered, 3 when no window had the title
//   sys_peer mutex <name> <readyfile>     takes the named mutex and sleeps
//   sys_peer args <outfile> [args...]     writes its arguments and
//       SYS_PEER_SECRET, one a line, then exits
#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/named_mutex.h"
#include "platform/winmsg.h"

namespace {

void touch(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << text;
    }
    std::rename(tmp.c_str(), path.c_str());
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    std::string mode = argv[1];
    if (mode == "args") {
        std::ofstream out(argv[2], std::ios::trunc);
        for (int i = 3; i < argc; ++i)
            out << argv[i] << "\n";
        const char* secret = std::getenv("SYS_PEER_SECRET");
        out << "secret=" << (secret ? secret : "(none)") << "\n";
        return 0;
    }
    if (mode == "mutex" && argc >= 4) {
        vx::NamedMutex m(argv[2]);
        touch(argv[3], m.owned() ? "owned" : "taken");
        for (;;)
            pause();
    }
    QCoreApplication app(argc, argv);
    if (mode == "send" && argc >= 6) {
        vx::WindowHandle h = vx::FindWindow(argv[2]);
        if (!h)
            return 3;
        vx::LRESULT r = 0;
        if (!vx::SendMessage(h, std::strtoul(argv[3], nullptr, 0), std::strtoul(argv[4], nullptr, 0),
                             std::strtol(argv[5], nullptr, 0), &r))
            return 4;
        std::printf("%ld\n", static_cast<long>(r));
        return 0;
    }
    if (mode == "window" && argc >= 4) {
        std::string ready = argv[3];
        QThread* ui = QThread::currentThread();
        vx::TitledWindow win(argv[2], [&](vx::UINT msg, vx::WPARAM w, vx::LPARAM l) -> vx::LRESULT {
            {
                std::ofstream log(ready + ".log", std::ios::app);
                log << msg << " " << w << " " << l << " " << (QThread::currentThread() == ui ? "ui" : "other")
                    << "\n";
            }
            if (msg == 0x7001)
                return static_cast<vx::LRESULT>(w) + l;
            if (msg == 0x7002) {
                vx::LRESULT back = 0;
                vx::WindowHandle h = vx::FindWindow(slurp(ready + ".back"));
                return h && vx::SendMessage(h, 0x7003, 0, 0, &back) ? back : -1;
            }
            if (msg == 0x7fff)
                app.quit();
            return 0;
        });
        touch(ready, win.reachableFromOtherProcesses() ? "ready" : "unreachable");
        return app.exec();
    }
    return 2;
}
