// Binary files as the recording store uses them: open modes, positions,
// lengths, deletion, the read-only mark and folders, through Windows paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/binfile.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

TEST(BinaryFile, OpenModesPositionsAndLengths) {
    const auto& box = vxtest::sandbox();
    // c:\Store\ maps under the drive root; the folder is made by the layer.
    ASSERT_TRUE(vx::CreateFolder("c:\\"));
    ASSERT_TRUE(vx::CreateFolder("c:\\Store\\"));
    ASSERT_TRUE(vx::CreateFolder("C:\\STORE"));   // exists: no error, any case
    EXPECT_FALSE(vx::CreateFolder("c:\\Store\\missing\\deeper"));
    const std::string native = box.driveRoot + "/c/Store/f.bin";

    vx::BinaryFile f;
    EXPECT_FALSE(f.Open("c:\\Store\\f.bin", vx::BinaryFile::Mode::kReadWrite));   // missing
    ASSERT_TRUE(f.Open("c:\\Store\\f.bin", vx::BinaryFile::Mode::kOpenAlways));
    EXPECT_EQ(f.Length(), 0);
    ASSERT_TRUE(f.Write("abcdef", 6));
    ASSERT_TRUE(f.WriteAt(10, "XY", 2));    // past the end: a hole of zeros
    EXPECT_EQ(f.Length(), 12);
    char buf[16] = {};
    ASSERT_TRUE(f.ReadAt(4, buf, 8));
    EXPECT_EQ(std::string(buf, 8), std::string("ef\0\0\0\0XY", 8));
    EXPECT_FALSE(f.ReadAt(11, buf, 4));     // only one byte left
    EXPECT_TRUE(f.Seek(11));
    EXPECT_EQ(f.Read(buf, 4), 1);
    EXPECT_FALSE(f.Seek(-1));
    f.Close();
    EXPECT_EQ(fs::file_size(native), 12u);

    // Open-always keeps the bytes, create-always empties them; the name is
    // found whatever its case.
    ASSERT_TRUE(f.Open("C:\\store\\F.BIN", vx::BinaryFile::Mode::kOpenAlways));
    EXPECT_EQ(f.Length(), 12);
    ASSERT_TRUE(f.Open("c:\\Store\\f.bin", vx::BinaryFile::Mode::kCreateAlways));
    EXPECT_EQ(f.Length(), 0);
    ASSERT_TRUE(f.SetLength(5000));
    EXPECT_EQ(f.Length(), 5000);
    f.Close();

    // A folder is no file: it cannot be opened or deleted as one.
    EXPECT_FALSE(f.Open("c:\\Store", vx::BinaryFile::Mode::kOpenAlways));
    EXPECT_FALSE(vx::DeleteFile("c:\\Store"));
    EXPECT_TRUE(vx::IsFolder("c:\\Store"));
}

TEST(BinaryFile, ReadOnlyMarkAndDeletion) {
    const auto& box = vxtest::sandbox();
    const std::string native = box.root + "/ro.bin";
    {
        vx::BinaryFile f;
        ASSERT_TRUE(f.Open(native, vx::BinaryFile::Mode::kCreateAlways));
        ASSERT_TRUE(f.Write("x", 1));
    }
    ASSERT_EQ(chmod(native.c_str(), 0444), 0);
    vx::BinaryFile f;
    if (geteuid() != 0) {   // root writes anyway
        EXPECT_FALSE(f.Open(native, vx::BinaryFile::Mode::kReadWrite));
    }
    EXPECT_TRUE(vx::ClearReadOnly(native));
    EXPECT_TRUE(f.Open(native, vx::BinaryFile::Mode::kReadWrite));
    f.Close();
    EXPECT_TRUE(vx::IsFile(native));
    EXPECT_TRUE(vx::DeleteFile(native));
    EXPECT_FALSE(vx::IsFile(native));
    EXPECT_TRUE(vx::DeleteFile(native));     // already gone
    EXPECT_FALSE(vx::ClearReadOnly(native));
}
