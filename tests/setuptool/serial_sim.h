#pragma once
// The recorder simulator of the serial line (tools/dvrsim/serial_recorder.py)
// on a pseudo-terminal for one test, and its web side on loopback over the
// same recorder state; the sandbox's COM names linked to it, and the way
// the suites choose menu items with the mouse.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "setuptool/main_form.h"
#include "setuptool/tool_settings.h"
#include "tests/support/dvrsim.h"
#include "tests/support/sandbox.h"

namespace toolwin {

class SerialSim {
public:
    // recorder and hostile: "key = value" lines of the two sections.
    explicit SerialSim(const std::string& recorder = "", const std::string& hostile = "") {
        const std::string stem = vxtest::sandboxPath("serial", "");
        log_ = stem + ".log";
        ptyFile_ = stem + ".pty";
        imageOut_ = stem + ".image";
        const std::string portFile = stem + ".port";
        const std::string config = stem + ".ini";
        std::ofstream(config) << "[recorder]\nlog = " << log_ << "\npty_file = " << ptyFile_
                              << "\nimage_out = " << imageOut_ << "\nhttp_port_file = " << portFile << "\n"
                              << recorder << "\n[hostile]\n"
                              << hostile << "\n";
        proc_ = std::make_unique<vxtest::PythonProcess>(vxtest::sourceDir() + "/tools/dvrsim/serial_recorder.py",
                                                        std::vector<std::string>{config});
        EXPECT_TRUE(vxtest::waitUntil([&] { return access(ptyFile_.c_str(), R_OK) == 0; }, 10000));
        std::ifstream(ptyFile_) >> slave_;
        EXPECT_TRUE(vxtest::waitUntil([&] { return access(portFile.c_str(), R_OK) == 0; }, 10000));
        std::ifstream(portFile) >> httpPort_;
    }

    // The port of its web side on 127.0.0.1 (four digits at most).
    int httpPort() const { return httpPort_; }

    const std::string& slave() const { return slave_; }
    // The image it writes after each write.
    const std::string& imagePath() const { return imageOut_; }

    // COM n of the sandbox becomes this terminal.
    void linkAs(int port) const {
        const std::string name = vxtest::sandbox().root + "/com" + std::to_string(port);
        unlink(name.c_str());
        EXPECT_EQ(symlink(slave_.c_str(), name.c_str()), 0);
    }

    // The logged lines of one kind ("in", "out", "raw"), without their stamps.
    std::vector<std::string> lines(const std::string& kind) const {
        std::vector<std::string> out;
        std::ifstream in(log_);
        std::string stamp, k, rest;
        for (std::string line; std::getline(in, line);) {
            std::istringstream l(line);
            l >> stamp >> k;
            std::getline(l >> std::ws, rest);
            if (k == kind)
                out.push_back(rest);
        }
        return out;
    }

    // Every logged line as (kind, rest), in order.
    std::vector<std::pair<std::string, std::string>> events() const {
        std::vector<std::pair<std::string, std::string>> out;
        std::ifstream in(log_);
        std::string stamp, k, rest;
        for (std::string line; std::getline(in, line);) {
            std::istringstream l(line);
            l >> stamp >> k;
            rest.clear();
            std::getline(l >> std::ws, rest);
            out.emplace_back(k, rest);
        }
        return out;
    }

    // The times (seconds) of the logged lines of one kind.
    std::vector<double> stamps(const std::string& kind) const {
        std::vector<double> out;
        std::ifstream in(log_);
        std::string k;
        double stamp = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream l(line);
            l >> stamp >> k;
            if (k == kind)
                out.push_back(stamp);
        }
        return out;
    }

private:
    std::string log_, ptyFile_, imageOut_, slave_;
    int httpPort_ = 0;
    std::unique_ptr<vxtest::PythonProcess> proc_;
};

// A run of the table starts on the network with COM1 already on this
// case's simulator: an earlier case saved its serial choice, and its
// terminal is gone.
inline std::vector<std::string> startOnNetwork(const SerialSim& sim, std::vector<std::string> args) {
    falbrek::ToolSettings::Save("Communication", "Value", "0");
    sim.linkAs(1);
    return args;
}

inline void pump(int ms) { QTest::qWait(ms); }

inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Opens the menus of the path with the mouse and clicks its last item.
inline void chooseMenu(falbrek::MainForm* f, std::initializer_list<const char*> path) {
    auto it = path.begin();
    QMenuBar* bar = f->menuBar();
    QMenu* menu = f->menuNamed(QString::fromLatin1(*it));
    ASSERT_NE(menu, nullptr) << *it;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(pumpUntil([&] { return menu->isVisible(); })) << *it;
    for (++it; it != path.end(); ++it) {
        QAction* a = nullptr;
        for (QAction* x : menu->actions())
            if (x->objectName() == QLatin1String(*it))
                a = x;
        ASSERT_NE(a, nullptr) << *it;
        const QPoint at = menu->actionGeometry(a).center();
        QTest::mouseMove(menu, at);
        QTest::mouseClick(menu, Qt::LeftButton, {}, at);
        if (a->menu()) {
            menu = a->menu();
            ASSERT_TRUE(pumpUntil([&] { return menu->isVisible(); })) << *it;
        }
    }
}

} // namespace toolwin
