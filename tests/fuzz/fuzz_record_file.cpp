// libFuzzer target: the record file's reader on arbitrary bytes, as a whole
// index and as the three pieces a recorder sends (the first byte splits
// them). Any input must parse or fail without touching bytes outside it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "record/store_record_file.h"

using vx::store::CRecordFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Copies sized exactly, so that a read past them is caught.
    const std::vector<std::uint8_t> whole(data, data + size);
    vx::store::RecordIndex index;
    CRecordFile::ParseIndex(&index, whole.data(), whole.size());
    if (size < 2)
        return 0;
    const std::size_t cut1 = 1 + data[0] % 32;
    const std::size_t cut2 = cut1 + (data[1] % 8) * 12;
    if (cut2 > size)
        return 0;
    const std::vector<std::uint8_t> head(data + 1, data + cut1);
    const std::vector<std::uint8_t> keys(data + cut1, data + cut2);
    const std::vector<std::uint8_t> entries(data + cut2, data + size);
    vx::store::RecordBlock block;
    if (CRecordFile::ParseBlockHead(&block, head.data(), head.size()) &&
        CRecordFile::ParseKeyList(&block, keys.data(), keys.size()))
        CRecordFile::ParseFrameEntries(&block, entries.data(), entries.size(), data[0] & 0x80);
    return 0;
}
