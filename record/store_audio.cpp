/*
 * Appends raw audio to store files and cuts backup audio frames into per-camera pieces. A backup
 * frame is copied, put into the right byte order, split by a layout chosen from model code and
 * length, and each block is then appended to the file named for its kind, time and camera. Nothing
 * is kept between calls; each append opens its file anew.
 */
#include "record/store_audio.h"

#include <algorithm>

#include "platform/binfile.h"
#include "record/store_names.h"

namespace vx::store {

int LiveAudioKind(int deviceClass, int length) {
    // Class 3 wins over the length, so a 1024-byte packet there is still kind 3.
    if (deviceClass == 3)
        return 3;
    switch (length) {
    case 1024: return 1;
    case 320: return 2;
    default: return 0;
    }
}

bool AppendAudio(std::string_view path, const std::uint8_t* data, int length, int zeroSeconds) {
    if (length < 0 || (length > 0 && !data))
        return false;
    BinaryFile f;
    if (!f.Open(path, BinaryFile::Mode::kOpenAlways) || !f.SeekEnd())
        return false;
    // After the seek, Tell gives the file size, so the zero lead-in goes only into an empty file:
    // zeroSeconds 2 puts 32,000 bytes before the first packet.
    if (f.Tell() == 0 && zeroSeconds > 0) {
        const std::vector<std::uint8_t> zeros(16000, 0);
        for (int i = 0; i < zeroSeconds; ++i)
            if (!f.Write(zeros.data(), zeros.size()))
                return false;
    }
    return length == 0 || f.Write(data, static_cast<std::size_t>(length));
}

namespace {

void swapWords(std::vector<std::uint8_t>& b) {
    for (std::size_t i = 0; i + 4 <= b.size(); i += 4) {
        std::swap(b[i], b[i + 3]);
        std::swap(b[i + 1], b[i + 2]);
    }
}

bool begins(const std::vector<std::uint8_t>& b, std::uint8_t a0, std::uint8_t a1, std::uint8_t a2, std::uint8_t a3) {
    return b.size() >= 4 && b[0] == a0 && b[1] == a1 && b[2] == a2 && b[3] == a3;
}

} // namespace

std::vector<AudioBlock> SplitBackupAudio(const std::uint8_t* frame, int length, const BackupAudioFacts& facts) {
    std::vector<AudioBlock> out;
    if (!frame || length <= 0)
        return out;
    std::vector<std::uint8_t> b(frame, frame + length);
    int kind, first, step, size, blocks = 16;
    if (facts.modelCode == 19) {
        kind = 2, first = 4, step = 324, size = 320;
        // Length 1300 gives 1300 / 324 - 1 = 3 blocks; below 648 the count is 0 or less and the
        // loop never runs.
        blocks = std::min(16, length / 324 - 1);   // block k only while k < length / 324
    } else if (length == 8212) {
        if (begins(b, 0x06, 0x01, 0x00, 0x00))
            swapWords(b);
        // The subtraction wraps modulo 256: 0x80 becomes 0x00 and 0x00 becomes 0x80.
        for (std::size_t i = 16; i < b.size(); ++i)
            b[i] = static_cast<std::uint8_t>(b[i] - 128);
        kind = 0, first = 16, step = 512, size = 512;
    } else {
        if (begins(b, 0x00, 0x00, 0x01, 0x06))
            swapWords(b);
        kind = facts.modelAudioFlag == 1 ? 0 : 1, first = 28, step = 1024, size = 1024;
    }
    for (int k = 1; k <= blocks; ++k) {
        const int at = first + step * (k - 1);
        // Offsets only grow, so no later block can fit either.
        if (at + size > length)
            break;
        if (k - 1 >= facts.blockCameraCount || !facts.blockCameras)
            break;
        const int ccc = facts.blockCameras[k - 1] + 1;
        // A table entry of -1 gives 0 and skips just this block; later ones may still have a
        // camera.
        if (ccc < 1 || ccc > 16)
            continue;
        out.push_back({kind, ccc, std::vector<std::uint8_t>(b.begin() + at, b.begin() + at + size)});
    }
    return out;
}

bool WriteBackupAudio(std::string_view folder, int hour, int minute, const std::uint8_t* frame, int length,
                      const BackupAudioFacts& facts) {
    bool ok = true;
    // The append stands left of && so that one failure doesn't stop the remaining blocks from
    // being written. A frame yielding no blocks returns true.
    for (const AudioBlock& blk : SplitBackupAudio(frame, length, facts))
        ok = AppendAudio(BackupAudioName(folder, blk.kind, hour, minute, blk.camera1), blk.bytes.data(),
                         static_cast<int>(blk.bytes.size())) && ok;
    return ok;
}

} // namespace vx::store
