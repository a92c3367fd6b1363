/*
 * Gives a test process a private temporary tree, points environment variables and the working
 * directory into it, and offers helpers that fill, read and remove it. setUpSandbox fills the one
 * shared g_box, whose paths linkFromBuild, writeFile and tearDownSandbox rely on, so it has to run
 * before them. The lookups of the source, build and output folders ask the environment first and
 * fall back to a default.
 */
#include "tests/support/sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vxtest {
namespace {
Sandbox g_box;
}

const Sandbox& sandbox() { return g_box; }

void setUpSandbox() {
    std::string tmpl = (fs::temp_directory_path() / "vxtest.XXXXXX").string();
    // mkdtemp replaces the X's inside the buffer, so tmpl holds the real folder name afterwards.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create sandbox");
    g_box.root = tmpl;
    g_box.programDir = g_box.root + "/prog";
    g_box.driveRoot = g_box.root + "/drives";
    g_box.busDir = g_box.root + "/bus";
    g_box.registry = g_box.root + "/registry.ini";
    fs::create_directories(g_box.programDir);
    fs::create_directories(g_box.driveRoot);
    fs::create_directories(g_box.busDir);
    chmod(g_box.busDir.c_str(), 0700);
    setenv("VX_PROGRAM_DIR", g_box.programDir.c_str(), 1);
    setenv("VX_DRIVE_ROOT", g_box.driveRoot.c_str(), 1);
    setenv("VX_BUS_DIR", g_box.busDir.c_str(), 1);
    setenv("VX_REGISTRY_FILE", g_box.registry.c_str(), 1);
    // Overwrite is 0 here, unlike above: an audio sink chosen by the caller stays in force.
    setenv("VX_AUDIO_SINK", "null", 0);
    // COM1..COM4 are names inside the sandbox, missing until a test links one.
    for (int n = 1; n <= 4; ++n)
        setenv(("VX_COM" + std::to_string(n)).c_str(), (g_box.root + "/com" + std::to_string(n)).c_str(), 1);
    if (chdir(g_box.root.c_str()) != 0)
        throw std::runtime_error("cannot enter sandbox");
}

void tearDownSandbox() {
    // An empty root means no sandbox was made, so there is nothing to remove.
    if (g_box.root.empty() || std::getenv("VX_KEEP_SANDBOX"))
        return;
    std::error_code ec;
    fs::remove_all(g_box.root, ec);
}

std::string sourceDir() {
    const char* v = std::getenv("VX_SOURCE_DIR");
    // A variable that is set but empty counts as unset.
    return v && *v ? v : VX_SOURCE_DIR_DEFAULT;
}

std::string buildProgramDir() {
    const char* v = std::getenv("VX_BUILD_PROGRAM_DIR");
    return v && *v ? v : VX_BUILD_PROGRAM_DIR_DEFAULT;
}

std::string outputPath(const std::string& name) {
    const char* v = std::getenv("VX_TEST_OUTPUT");
    const fs::path dir = v && *v ? v : VX_TEST_OUTPUT_DIR_DEFAULT;
    std::error_code ec;
    fs::create_directories(dir, ec);
    return (dir / name).string();
}

void linkFromBuild(const std::string& name) {
    fs::path from = fs::path(buildProgramDir()) / name;
    fs::path to = fs::path(g_box.programDir) / name;
    if (!fs::exists(from))
        throw std::runtime_error("not built: " + from.string());
    fs::create_directories(to.parent_path());
    std::error_code ec;
    // create_symlink fails on an existing name, so an earlier link goes first; a missing one is no
    // error.
    fs::remove(to, ec);
    fs::create_symlink(from, to);
}

std::string writeFile(const std::string& relPath, const std::string& content) {
    // An absolute path is taken as it is, not placed below the root.
    fs::path p = fs::path(relPath).is_absolute() ? fs::path(relPath) : fs::path(g_box.root) / relPath;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    return p.string();
}

// A file that cannot be opened yields an empty string, not an exception.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace vxtest
