// Second process of the tree-file tests:
//   tree_peer window <title> <log>   registers a window; each message is
//       appended to <log> as "msg wParam lParam"; <log>.ready appears once
//       it is registered; message 0x7fff ends it
//   tree_peer send <title> <msg>     sends once (wParam 0, lParam 0); exit 0
//       when delivered, 3 when no window had the title, 4 when it failed
//   tree_peer saveloop <a> <b> <target>   loads the tree files a and b into
//       two trees and saves them to target in turn, for ever; <target>.ready
//       appears after the first save
#include <QApplication>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/winmsg.h"
#include "site/tree_config.h"
#include "site/tree_rows.h"
#include "site/vx_item_common.h"

namespace {

void touch(const std::string& path) { std::ofstream(path, std::ios::trunc) << "ready"; }

} // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    const std::string mode = argv[1];
    if (mode == "send") {
        QCoreApplication app(argc, argv);
        const vx::WindowHandle h = vx::FindWindow(argv[2]);
        if (!h)
            return 3;
        return vx::SendMessage(h, static_cast<vx::UINT>(std::strtoul(argv[3], nullptr, 0)), 0, 0) ? 0 : 4;
    }
    if (mode == "window") {
        QCoreApplication app(argc, argv);
        const std::string log = argv[3];
        vx::TitledWindow win(argv[2], [&](vx::UINT msg, vx::WPARAM w, vx::LPARAM l) -> vx::LRESULT {
            std::ofstream(log, std::ios::app) << msg << " " << w << " " << l << "\n";
            if (msg == 0x7fff)
                app.quit();
            return 0;
        });
        touch(log + ".ready");
        return app.exec();
    }
    if (mode == "saveloop" && argc >= 5) {
        QApplication app(argc, argv);
        QTreeWidget widget;
        TreeRows rows(&widget);
        VXItemCommon a, b;
        a.SetTreeCtrl(&rows);
        b.SetTreeCtrl(&rows);
        if (a.LoadTreeConfig(argv[2]) != 0 || b.LoadTreeConfig(argv[3]) != 0)
            return 5;
        const std::string target = argv[4];
        if (a.SaveTreeConfig(target) != 0)
            return 6;
        touch(target + ".ready");
        for (;;) {
            b.SaveTreeConfig(target);
            a.SaveTreeConfig(target);
        }
    }
    return 2;
}
