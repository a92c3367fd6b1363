#pragma once
// Every test process runs inside a fresh temporary folder. The program folder,
// the registry file, the drive root and the message-bus folder all point into
// it through the environment, before any code of ours reads them.
#include <string>

namespace vxtest {

struct Sandbox {
    std::string root;        // the temporary folder itself
    std::string programDir;  // VX_PROGRAM_DIR
    std::string driveRoot;   // VX_DRIVE_ROOT
    std::string busDir;      // VX_BUS_DIR
    std::string registry;    // VX_REGISTRY_FILE
};

// Created by the test main; valid for the whole process.
const Sandbox& sandbox();

// Creates the sandbox and exports the variables. Called once by main.
void setUpSandbox();
// Removes the folder unless VX_KEEP_SANDBOX is set.
void tearDownSandbox();

// The source tree and the build's program folder (built libraries, art, tools).
std::string sourceDir();
std::string buildProgramDir();

// A file of the test output folder (kept after the run, for a person to look
// at: screenshots and the like): <build>/test-output/<name>, or below
// VX_TEST_OUTPUT when set. The folder is created.
std::string outputPath(const std::string& name);

// Makes <name> of the build's program folder visible in the sandbox's program
// folder (a symbolic link), e.g. a shared library or the Resource folder.
void linkFromBuild(const std::string& name);

// Writes a text file below the sandbox root (folders created), returns its path.
std::string writeFile(const std::string& relPath, const std::string& content);
std::string readFile(const std::string& path);

} // namespace vxtest
