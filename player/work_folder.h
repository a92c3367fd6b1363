#pragma once
// The player's work folder c:\Player and the two companion files that lie
// appended at the end of the program file: the H.264 decoder kit (the
// 524,288 bytes that end 635,525 bytes before the end) and the codec
// installer (the last 635,525 bytes). The folder is the user's own
// (mode 0700), so nobody else can plant code in it.
#include <cstdint>
#include <string>

namespace player {

inline constexpr char kWorkFolder[] = "c:\\Player";
inline constexpr char kKitFile[] = "c:\\Player\\VTX_SDK_H264_Dec.dll";
inline constexpr char kInstallerFile[] = "c:\\Player\\XviD_Codec.exe";
inline constexpr char kCdDataFolder[] = "c:\\Player\\CD_DATA";

inline constexpr std::int64_t kKitBytes = 524288;
inline constexpr std::int64_t kInstallerBytes = 635525;

// Longest program path the start-up reads the program file by (the
// buffer of GetModuleFileName); a longer path counts as unreadable.
inline constexpr std::size_t kMaxProgramPath = 256;

// Writes the installer and CD_DATA, then the kit, from programFile. Each
// step is skipped when the program file cannot be read or is too short to
// hold the payloads. An old companion file is deleted first.
void WriteCompanionFiles(const std::string& programFile);

// The exit's clean-up, split as the exit orders it.
void DeleteInstaller();
void DeleteKit();
void RemoveCdData();

} // namespace player
