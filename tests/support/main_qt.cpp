#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/dialogs.h"
#include "platform/msgbox.h"
#include "tests/support/sandbox.h"

// Widget tests run offscreen; the QApplication lives on the main thread for
// the whole process, so a test's main thread is the UI thread.
int main(int argc, char** argv) {
    vxtest::setUpSandbox();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    int rc;
    {
        QApplication app(argc, argv);
        // A box that no test expected must neither block nor pass unseen;
        // tests that expect boxes install a vxtest::DialogRecorder instead.
        vx::dialogs::setHook([](vx::dialogs::Request& r) {
            if (r.kind == vx::dialogs::kBeep)
                return 0;
            ADD_FAILURE() << "unexpected " << r.kind << ": " << r.text.toStdString();
            return r.kind == vx::dialogs::kMessageBox ? vx::DefaultButtonResult(r.flags)
                                                      : vx::IDCANCEL;
        });
        rc = RUN_ALL_TESTS();
        vx::dialogs::setHook({});
    }
    vxtest::tearDownSandbox();
    return rc;
}
