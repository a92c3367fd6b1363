/*
 * Runs the GoogleTest suite between creating the sandbox and removing it.
 */
#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

int main(int argc, char** argv) {
    vxtest::setUpSandbox();
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    vxtest::tearDownSandbox();
    return rc;
}
