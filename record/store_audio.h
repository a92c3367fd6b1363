#pragma once
// Audio files of the recording store: the live recorder's per-camera and
// per-recorder packets, and the per-channel blocks of a backup's audio
// frames.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx::store {

// Kind 0-3 of a live per-camera audio file (device classes 2 and 3).
int LiveAudioKind(int deviceClass, int length);

// Appends one packet to an audio file (created when missing). zeroSeconds:
// when the file is empty, that many all-zero 16,000-byte blocks go first
// (device class 3). False when the file cannot be opened or written.
bool AppendAudio(std::string_view path, const std::uint8_t* data, int length, int zeroSeconds = 0);

// One block of a backup audio frame, ready to append.
struct AudioBlock {
    int kind = 0;      // file a0, a1 or a2
    int camera1 = 0;   // file number CCC, 1-16
    std::vector<std::uint8_t> bytes;
};

// What the connection knows that decides the split.
struct BackupAudioFacts {
    int modelCode = 0;
    int modelAudioFlag = 0;       // 1: 1,024-byte blocks go to a0
    const int* blockCameras = nullptr;   // 0-based camera of block k-1 (16 or more entries)
    int blockCameraCount = 0;
};

// Splits one audio frame into its per-channel blocks: 8,212-byte frames in
// 512-byte blocks (swapped per 32-bit word when they begin 06 01 00 00,
// then re-biased by -128 from byte 16), model code 19 in 320-byte blocks of
// 324, others in 1,024-byte blocks from byte 28 (swapped when they begin
// 00 00 01 06). Blocks whose camera lies outside 1-16 and blocks that do not
// lie wholly inside the frame are left out.
std::vector<AudioBlock> SplitBackupAudio(const std::uint8_t* frame, int length, const BackupAudioFacts& facts);

// Splits and appends the blocks to "%sa%d%02d%02d00.%03d" in the folder.
// False when a file could not be written.
bool WriteBackupAudio(std::string_view folder, int hour, int minute, const std::uint8_t* frame, int length,
                      const BackupAudioFacts& facts);

} // namespace vx::store
