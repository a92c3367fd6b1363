/*
 * Loads shared libraries through the Windows-style calls and checks both the handles and the error
 * texts. The tests link or copy one small probe library into the sandbox, load it by a bare
 * Windows name or by a full drive path, and call a function in it to prove that the right file was
 * loaded. Failed loads and lookups must return null and leave a message naming what was asked for.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dynlib.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace {
void installProbe() {
    // create_symlink throws when the name exists, so an older link goes first; ec keeps a failed
    // removal from throwing.
    std::error_code ec;
    fs::remove(vxtest::sandbox().programDir + "/libSysProbe.so", ec);
    fs::create_symlink(SYS_PROBE_LIB, vxtest::sandbox().programDir + "/libSysProbe.so");
}
} // namespace

TEST(DynLib, LoadsByWindowsNameFromTheProgramFolder) {
    installProbe();
    // All four spellings, with or without the extension, must lead to the one file libSysProbe.so.
    for (const char* name : {"SysProbe.dll", "SYSPROBE.DLL", "sysprobe.Dll", "SysProbe"}) {
        vx::HMODULE h = vx::LoadLibrary(name);
        ASSERT_NE(h, nullptr) << name << ": " << vx::LastLibraryError();
        EXPECT_EQ(vx::LibraryPathFor(name), vxtest::sandbox().programDir + "/libSysProbe.so");
        // The cast must match the signature in sys_probe_lib.cpp, where extern "C" keeps the
        // exported name unmangled so that it can be looked up as plain text.
        auto add = reinterpret_cast<int (*)(int, int)>(vx::GetProcAddress(h, "SysProbe_Add"));
        ASSERT_NE(add, nullptr) << vx::LastLibraryError();
        EXPECT_EQ(add(2, 40), 42);
        vx::FreeLibrary(h);
    }
}

TEST(DynLib, FailuresSayWhat) {
    EXPECT_EQ(vx::LoadLibrary("Dorvik.dll"), nullptr);
    std::string err = vx::LastLibraryError();
    EXPECT_NE(err.find("Dorvik.dll"), std::string::npos) << err;
    // The message must also give the native path that was tried, not just the name the caller
    // passed.
    EXPECT_NE(err.find(vxtest::sandbox().programDir + "/libDorvik.so"), std::string::npos) << err;

    // A file that is no library.
    vxtest::writeFile(vxtest::sandbox().programDir + "/libBroken.so", "not an ELF file");
    EXPECT_EQ(vx::LoadLibrary("Broken.dll"), nullptr);
    EXPECT_NE(vx::LastLibraryError().find("Broken.dll"), std::string::npos);

    // Installs the link again so that this test does not depend on another having run.
    installProbe();
    vx::HMODULE h = vx::LoadLibrary("SysProbe.dll");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(vx::GetProcAddress(h, "LoadConfig"), nullptr);
    EXPECT_NE(vx::LastLibraryError().find("LoadConfig"), std::string::npos) << vx::LastLibraryError();
    EXPECT_EQ(vx::GetProcAddress(nullptr, "SysProbe_Add"), nullptr);
    vx::FreeLibrary(h);
    vx::FreeLibrary(h);   // a second free is ignored
}

// A library written under a Windows name with our contents loads from its
// exact path, in any spelling of a mapped drive path; a missing one says so.
TEST(DynLib, LoadsAFileByItsExactPath) {
    fs::create_directories(vxtest::sandbox().driveRoot + "/c/Work");
    fs::copy_file(SYS_PROBE_LIB, vxtest::sandbox().driveRoot + "/c/Work/Probe.dll");
    for (const char* path : {"c:\\Work\\Probe.dll", "C:\\WORK\\probe.DLL"}) {
        vx::HMODULE h = vx::LoadLibraryFile(path);
        ASSERT_NE(h, nullptr) << path << ": " << vx::LastLibraryError();
        auto add = reinterpret_cast<int (*)(int, int)>(vx::GetProcAddress(h, "SysProbe_Add"));
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add(1, 2), 3);
        vx::FreeLibrary(h);
    }
    EXPECT_EQ(vx::LoadLibraryFile("c:\\Work\\Missing.dll"), nullptr);
    EXPECT_NE(vx::LastLibraryError().find("Missing.dll"), std::string::npos);
}
