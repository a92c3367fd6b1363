// What the read and write suites share: the tool started on the simulator's
// connection for either transport, with the login answered for it and one
// transfer chosen from the menu and waited for.
#pragma once

#include <QDialog>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/serial.h"
#include "setuptool/transmit_form.h"
#include "tests/setuptool/serial_sim.h"
#include "tests/setuptool/tool_windows_support.h"

namespace transfertest {

using namespace toolwin;

enum Transport { kSerial, kHttp };

inline const char* transportName(Transport t) { return t == kSerial ? "serial" : "http"; }

inline std::vector<std::string> commandLine(int channels, int model) {
    return {"-" + std::to_string(channels), "-NTSC", "-0.0.0.0", "-0", "-00000000", "-1033", "-1",
            "-" + std::to_string(model)};
}

// The network's 60 ticks of a test run in 60 x 50 ms.
inline void scaleNetworkTicks(bool on) {
    if (on)
        setenv("VX_TIME_SCALE", "0.05", 1);
    else
        unsetenv("VX_TIME_SCALE");
    vx::reloadTimeScaleForTests();
}

// The tool shown on the simulator's connection; on the serial line COM1 is
// opened. Each progress window that opens is handed to onOpening.
struct TransferRun {
    ToolRun run;
    MainForm* f = nullptr;
    Transport transport;
    int progressMaximum = -1;
    std::function<void(QDialog*)> onOpening;

    TransferRun(const SerialSim& sim, int channels, int model, Transport t)
        : run(startOnNetwork(sim, commandLine(channels, model))), transport(t) {
        f = run.app->mainForm();
        f->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
        QObject::connect(f, &MainForm::transmitOpening, [this](QDialog* d) {
            progressMaximum = d->findChild<QProgressBar*>(QStringLiteral("Progress"))->maximum();
            if (onOpening)
                onOpening(d);
        });
        if (t == kSerial) {
            chooseMenu(f, {"Menu_Option", "Menu_Serial", "Menu_Com1"});
            EXPECT_TRUE(pumpUntil([&] { return f->serialPort()->IsOpen(); }));
        }
    }

    // The login with the simulator's password, and on the network its
    // address and port.
    static void answerLogin(vx::dialogs::Request& r, Transport t, int port) {
        if (t == kSerial)
            r.values = {QStringLiteral("1234")};
        else
            r.values = {QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("1234")};
    }

    // One transfer chosen from the System menu, waited for until its
    // progress window is gone.
    void transfer(const char* item, int timeoutMs) {
        bool done = false;
        QTimer::singleShot(0, f, [&] {
            chooseMenu(f, {"Menu_System", item});
            done = true;
        });
        EXPECT_TRUE(pumpUntil([&] { return done && f->transmitForm() == nullptr; }, timeoutMs));
    }
};

// English texts, no saved values, the program files in place, and the
// network chosen; the network's ticks back to real time afterwards.
class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        englishLocale();
        clearToolValues();
        linkProgramFiles();
        ToolSettings::Save("Communication", "Value", "0");
    }
    void TearDown() override { scaleNetworkTicks(false); }
};

} // namespace transfertest
