/*
 * Cuts two payloads from the tail of the program file into the work folder and deletes them again
 * on request. Both writes share readTail, which checks path and length before reading, and
 * replaceFile, which removes the old file before making a new one. File system errors are not
 * reported to the caller.
 */
#include "player/work_folder.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/binfile.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace player {
namespace {

// Creates the folder as the user's own, or takes an existing one back.
void makePrivateFolder(const char* windowsPath) {
    const std::string native = vx::paths::resolve(windowsPath);
    std::error_code ec;
    fs::create_directories(native, ec);
    // Set for a folder that already existed too, since create_directories leaves its mode as it
    // was.
    fs::permissions(native, fs::perms::owner_all, fs::perm_options::replace, ec);
}

// The bytes [end - fromEnd, end - fromEnd + count) of the program file.
bool readTail(const std::string& programFile, std::int64_t fromEnd, std::int64_t count,
              std::vector<unsigned char>* out) {
    if (programFile.empty() || programFile.size() > kMaxProgramPath)
        return false;
    vx::BinaryFile f;
    if (!f.Open(programFile, vx::BinaryFile::Mode::kRead))
        return false;
    const std::int64_t length = f.Length();
    // Keeps the read offset from going below zero when the file is shorter than the payload's
    // distance from the end.
    if (length < fromEnd)
        return false;
    out->resize(static_cast<std::size_t>(count));
    return f.ReadAt(length - fromEnd, out->data(), out->size());
}

bool replaceFile(const char* windowsPath, const std::vector<unsigned char>& bytes) {
    vx::ClearReadOnly(windowsPath);
    vx::DeleteFile(windowsPath);
    vx::BinaryFile f;
    return f.Open(windowsPath, vx::BinaryFile::Mode::kCreateAlways) && f.Write(bytes.data(), bytes.size());
}

void removeFile(const char* windowsPath) {
    vx::ClearReadOnly(windowsPath);
    vx::DeleteFile(windowsPath);
}

} // namespace

void WriteCompanionFiles(const std::string& programFile) {
    std::vector<unsigned char> bytes;
    if (readTail(programFile, kInstallerBytes, kInstallerBytes, &bytes)) {
        makePrivateFolder(kWorkFolder);
        if (replaceFile(kInstallerFile, bytes)) {
            // The option panel runs it.
            std::error_code ec;
            fs::permissions(vx::paths::resolve(kInstallerFile), fs::perms::owner_all, fs::perm_options::replace, ec);
        }
        vx::CreateFolder(kCdDataFolder);
    }
    // The kit lies right before the installer, so it starts 635,525 + 524,288 = 1,159,813 bytes
    // before the end. A file between the two sizes yields an installer and no kit.
    if (readTail(programFile, kInstallerBytes + kKitBytes, kKitBytes, &bytes))
        replaceFile(kKitFile, bytes);
}

void DeleteInstaller() { removeFile(kInstallerFile); }

void DeleteKit() { removeFile(kKitFile); }

void RemoveCdData() {
    std::error_code ec;
    fs::remove_all(vx::paths::resolve(kCdDataFolder), ec);
}

} // namespace player
