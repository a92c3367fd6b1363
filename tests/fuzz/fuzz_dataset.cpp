// libFuzzer target: the store's readers of index heads, records, entry
// blocks, frame headers and audio companions on arbitrary bytes, first in
// memory, then as an index and a data file on disk. Lengths, offsets and
// header[8] all come from the input: nothing may be read outside it, and a
// frame that does not fit is refused (frame state 2).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "record/store_bytes.h"
#include "record/store_dataset.h"
#include "record/store_index.h"

using namespace vx::store;

namespace {

// The folder is made on the first call and reused for the whole process, so every input writes to
// the same two paths. If mkdtemp fails, the files go straight into /tmp.
const std::string& folder() {
    static const std::string f = [] {
        char templ[] = "/tmp/vxfuzz_dsXXXXXX";
        const char* d = mkdtemp(templ);
        std::atexit([] {
            std::remove((folder() + "intra_idx.001").c_str());
            std::remove((folder() + "stream_000.001").c_str());
            rmdir(folder().c_str());
        });
        return std::string(d ? d : "/tmp") + "/";
    }();
    return f;
}

// Mode wb empties an existing file, so nothing of a longer earlier input remains. With n = 0 the
// file is created empty.
void put(const std::string& path, const std::uint8_t* p, std::size_t n) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (n)
            std::fwrite(p, 1, n, f);
        std::fclose(f);
    }
}

// Feeds the same bytes to each parser as if they were its own kind of data. The results are mostly
// dropped, as the point is which bytes get read on the way.
void inMemory(const std::vector<std::uint8_t>& b, int format) {
    IndexHead head;
    if (ParseHead(format, b.data(), b.size(), head)) {
        IndexSpan span;
        // Both span functions get the head, whatever format it was parsed as.
        Format1Span(head.first, std::int64_t(b.size()), span);
        Format2Span(head.first, std::int64_t(b.size()), span);
        (void)PlayerMinutes(head);
    }
    const std::uint32_t size = RecordBytes(format);
    // Takes whole records only, so a short tail is never parsed, and stops after 64 of them to
    // keep long inputs quick.
    for (std::size_t at = 0; at + size <= b.size() && at < 64 * size; at += size) {
        if (format == 1)
            (void)ParseRecord1(b.data() + at);
        else
            (void)ParseRecord2(b.data() + at).FileNumber();
    }
    (void)LastPresentRecord(format, 0, b.data(), b.size());
    (void)FirstPresentInMinute(format, b.data(), b.size());
    for (const FrameEntry& e : WalkEntryBlock(b.data(), b.size())) {
        int second = 0, date = 0;
        EntryTime(e, second, date);
        (void)FrameFits(e.ReadLength(), kPlayerFrameBuffer);
    }
    FrameHeader h;
    if (FrameHeader::Parse(b.data(), b.size(), h)) {
        int second = 0, date = 0;
        h.Time(second, date);
        (void)h.AudioBlock(b.empty() ? 0 : b[0] % 4);
    }
    (void)ParseRecordAudio(b, b.empty() ? 0 : b[0] % 17);
}

} // namespace

// Runs one input through the memory parsers and then through the file readers. Two bytes are the
// minimum, because data[0] and data[1] both choose parameters. An index that is too short or has
// no valid head ends the run before the audio readers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // Copies sized exactly, so that a read past them is caught.
    const std::vector<std::uint8_t> whole(data, data + size);
    const int format = data[0] & 1 ? 1 : 2;
    inMemory(whole, format);

    // On disk: the input cut in two, an index and a data file; the last
    // byte says where.
    const std::size_t cut = std::min(size, std::size_t(data[size - 1]) * 64 + 2);
    // The cut is the last byte times 64, plus 2, but at most the input's size. A last byte of 3
    // cuts at 194: of 500 bytes, 306 go to the data file, while an input of 100 leaves it empty.
    const std::string index = folder() + "intra_idx.001", stream = folder() + "stream_000.001";
    put(index, data, cut);
    put(stream, data + cut, size - cut);
    std::vector<std::uint8_t> idx;
    // GetU32 below needs four bytes.
    if (!ReadWhole(index, 1 << 20, idx) || idx.size() < 4)
        return 0;
    // Here the format comes from the file's first word, so it may differ from the one data[0]
    // chose above.
    const int f = IndexFormat(GetU32(idx.data()));
    IndexHead head;
    IndexSpan span;
    if (!ParseHead(f, idx.data(), idx.size(), head))
        return 0;
    const bool ok = f == 1 ? Format1Span(head.first, std::int64_t(idx.size()), span)
                           : Format2Span(head.first, std::int64_t(idx.size()), span);
    std::vector<std::uint8_t> block, frame;
    // The span comes from the input and may be huge, so at most eight seconds are followed.
    for (int s = span.firstSecond; ok && s <= span.lastSecond && s < span.firstSecond + 8; ++s) {
        // Widened to 64 bits before multiplying, so that a large second cannot overflow the
        // offset.
        const std::uint64_t at = HeadBytes(f) + std::uint64_t(RecordBytes(f)) * std::uint64_t(s);
        if (at + RecordBytes(f) > idx.size())
            break;
        if (f == 2) {
            const Record2 r = ParseRecord2(idx.data() + at);
            if (!r.Present() || !ReadEntryBlock(stream, r.blockOffset, block))
                continue;
            for (const FrameEntry& e : WalkEntryBlock(block.data(), block.size())) {
                ReadEntryFrame(stream, e, false, kPlayerFrameBuffer, frame);
                ReadEntryFrame(stream, e, true, kPlayerFrameBuffer, frame);
            }
        } else {
            const Record1 r = ParseRecord1(idx.data() + at);
            FrameHeader h;
            std::uint64_t off = r.frameOffset;
            // The next offset is also input and may point back to an earlier frame. The limit of
            // eight is what ends such a circle.
            for (int n = 0; r.present && n < 8 && ReadFrameHeader(stream, off, h); ++n) {
                ReadHeaderFrame(stream, off, h, kPlayerFrameBuffer, frame);
                if (h.NextFrame() <= 0)
                    break;
                off = std::uint64_t(h.NextFrame());
            }
        }
    }
    // The audio readers over the same files.
    std::vector<std::uint8_t> bytes;
    int codec = 0;
    bool halves = false;
    const int second = data[1] % 8;
    AudioSource a;
    a.companion = {kAudioChannel0, stream, index};
    // Values from 0 to 16. The flags below reuse bits 1 and 2 of the same byte, so they vary along
    // with the channel.
    a.channel = data[0] % 17;
    a.model3 = data[0] & 2;
    a.codec3 = data[0] & 4;
    for (AudioReader reader : {AudioReader::kLiveClient, AudioReader::kPlayer})
        for (int kind : {kAudioChannel0, kAudioAh, kAudioAh000, kAudioA1}) {
            // Replaces the kind set above, so both readers go through all four kinds over the same
            // pair of files.
            a.companion.kind = kind;
            ReadAudioSecond(a, second, reader, bytes, codec, halves);
        }
    FrameAudioSecond(index, stream, data[0] % 4, second, bytes);
    return 0;
}
