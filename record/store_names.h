#pragma once
// Folders and file names of the recording store on the PC. Paths are built
// as Windows paths (backslashes) on the backup path, which ends with a
// backslash; the platform layer maps them.
#include <string>
#include <string_view>

namespace vx::store {

enum class StoreTree { kLive, kDirect };

// The recorder's name as one folder name: separators, the characters
// Windows forbids in a name and control bytes become '_', and so do the
// names "." and ".." and an empty name, so that no name leaves its tree.
std::string RecorderFolderName(std::string_view recorderName);

// B "Live\" N "\" D "\" (or "Direct\"), D = "%04d%02d%02d" of date.
std::string DayFolder(std::string_view backupPath, StoreTree tree, std::string_view recorderName, int date);
// Creates every missing level of DayFolder(...) below the backup path (the
// backup path itself too); false when one cannot be made.
bool CreateDayFolder(std::string_view backupPath, StoreTree tree, std::string_view recorderName, int date);

// "%sh%02d%02d%02d.%03d" and "%sih%02d%02d%02d.%03d" (folder, start time,
// camera counted from 1).
std::string HourDataName(std::string_view folder, int startTime, int camera1);
std::string HourIndexName(std::string_view folder, int startTime, int camera1);
// Live audio: "%s\a%d%02d%02d%02d.%03d" (kind 0-3) and "%s\ax%02d%02d%02d.a".
std::string LiveAudioName(std::string_view folder, int kind, int startTime, int camera1);
std::string RecorderAudioName(std::string_view folder, int startTime);
// Backup audio: "%sa%d%02d%02d00.%03d" (kind 0-2: a0, a1, a2).
std::string BackupAudioName(std::string_view folder, int kind, int hour, int minute, int camera1);
// "%sah%02d%02d00.%03d".
std::string WebBackupAudioName(std::string_view folder, int hour, int minute, int camera1);

} // namespace vx::store
