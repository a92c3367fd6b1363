#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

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
        rc = RUN_ALL_TESTS();
    }
    vxtest::tearDownSandbox();
    return rc;
}
