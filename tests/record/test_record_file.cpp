// The record file's writer byte by byte, its reader on what the writer made
// and on crafted indexes, and the live recorder's codec-0 gap rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "record/store_record_file.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;
using vx::store::CRecordFile;
using vx::store::RecordIndex;

namespace {

// Returns unsigned bytes, so values such as 0xF5 compare as written. The braces pick the
// iterator-range constructor, as a string iterator can't convert to a byte.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
    const std::string s = vxtest::readFile(path);
    return {s.begin(), s.end()};
}

// Gives each test an empty folder. The writer extends an index it finds, so leftovers from another
// test would change every size checked here. folder is initialised before the constructor body
// creates it.
struct Files {
    std::string folder = vxtest::sandbox().root + "/rf" + std::to_string(counter++) + "/";
    static inline int counter = 0;
    Files() { fs::create_directories(folder); }
    // These two names follow from kName's time and channel 0, whose files end in .001; changing
    // kName means changing them.
    std::string index() const { return folder + "ix103005.001"; }
    std::string data() const { return folder + "x103005.001"; }
};

// Date, time and the letter of the data file; the reader test below gets 20261227 and 103005 back.
constexpr const char* kName = "20261227103005x";

} // namespace

TEST(RecordFile, ConversionsOfLengthsAndDurations) {
    // A unit is a sixtieth of a second, rounded rather than cut off: 16 ms is 0.96 units and gives
    // 1.
    struct Case { int ms, units; } durations[] = {{1000, 60}, {16, 1}, {400, 24}, {0, 0}, {2400 % 1000, 24}};
    for (const Case& c : durations)
        EXPECT_EQ(CRecordFile::FieldUnits(c.ms), c.units) << c.ms;
    // The code is not the size itself: 2 stands for single bytes, 6 for eight and 0 for two.
    EXPECT_EQ(CRecordFile::UnitBytes(2), 1);
    EXPECT_EQ(CRecordFile::UnitBytes(6), 8);
    EXPECT_EQ(CRecordFile::UnitBytes(0), 2);
    EXPECT_EQ(CRecordFile::DataName("F\\", "103005", 0), "F\\x103005.001");
    EXPECT_EQ(CRecordFile::IndexName("F\\", "103005", 0), "F\\ix103005.001");
}

TEST(RecordFile, FirstFramesIndexBytesAndGrowth) {
    Files f;
    CRecordFile rf;
    // An odd length forces padding: 1,001 bytes take 501 two-byte units, 0x01F5, and so 1,002
    // bytes, 0x03EA.
    std::vector<std::uint8_t> frame(1001, 0xAB);
    ASSERT_EQ(rf.WriteFrame(f.folder, kName, "Door camera with a long name", frame.data(), 1001, 1000, 0, 0, 0, 0), 0);
    std::vector<std::uint8_t> ix = ReadAll(f.index());
    // 6 bytes of entry, 32 of block head with one key, and 84 of head record. The first frame gets
    // a key entry even though it is written with a key flag of 0.
    ASSERT_EQ(ix.size(), 122u);
    // Entry: 501 units (padded), alternative length 501, 60 field units.
    EXPECT_EQ(std::vector<std::uint8_t>(ix.begin(), ix.begin() + 6),
              (std::vector<std::uint8_t>{0xF5, 0x01, 0xF5, 0x01, 0x00, 60}));
    // The block total counts the pad: 1,002 bytes, the data file's size.
    const std::vector<std::uint8_t> head = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xEA, 0x03, 0, 0, 32, 0, 1, 0, 15, 0, 1, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(ix.begin() + 6, ix.begin() + 26), head);
    // The key entry of frame 0, whose own entry lies at 0, so all its bytes are zero.
    EXPECT_EQ(std::vector<std::uint8_t>(ix.begin() + 26, ix.begin() + 38), std::vector<std::uint8_t>(12, 0));
    // The head record's length closes the file, which lets a reader start at the end and step back
    // to the record.
    EXPECT_EQ(std::vector<std::uint8_t>(ix.end() - 4, ix.end()), (std::vector<std::uint8_t>{84, 0, 0, 0}));
    EXPECT_EQ(fs::file_size(f.data()), 1002u) << "padded to whole units";
    // The name field holds 20 bytes, so a longer camera name is cut.
    EXPECT_EQ(std::string(ix.begin() + 38 + 20, ix.begin() + 38 + 40), std::string("Door camera with a l"));

    // A non-key frame, then a key frame.
    ASSERT_EQ(rf.WriteFrame(f.folder, kName, "Door", frame.data(), 100, 40, 0, 0, 0, 0), 0);
    ix = ReadAll(f.index());
    // Only a 6-byte entry is added, in front of the block head. That head moves from 6 to 12 and
    // the head record from 38 to 44, which the offsets below count from.
    ASSERT_EQ(ix.size(), 128u);
    EXPECT_EQ(ix[12 + 14], 2);
    EXPECT_EQ(ix[44 + 44], 2);
    EXPECT_EQ(ix[44 + 48], 2);
    ASSERT_EQ(rf.WriteFrame(f.folder, kName, "Door", frame.data(), 100, 40, 0, 0, 0, 1), 0);
    ix = ReadAll(f.index());
    // A key frame adds 18 bytes: 6 for its entry and 12 for its key, which puts the block head at
    // 18.
    ASSERT_EQ(ix.size(), 146u);
    EXPECT_EQ(ix[18 + 12], 44) << "head length 20 + 2 key entries";
    EXPECT_EQ(ix[18 + 18], 2);
    EXPECT_EQ(ix[18 + 32], 2) << "key entry: frame 2";
    EXPECT_EQ(ix[18 + 34], 12) << "key entry: its entry at 12";

    RecordIndex r;
    ASSERT_TRUE(CRecordFile::ParseIndex(&r, ix.data(), ix.size()));
    EXPECT_EQ(r.date, 20261227);
    EXPECT_EQ(r.startTime, 103005);
    EXPECT_EQ(r.version, 401);
    EXPECT_EQ(r.frameCount, 3u);
    ASSERT_EQ(r.blocks.size(), 1u);
    const auto& b = r.blocks[0];
    ASSERT_EQ(b.frames.size(), 3u);
    // Offsets count units, padding included: 501 for the first frame, then 50 more for 100 bytes.
    EXPECT_EQ(b.frames[1].offset, 501);
    EXPECT_EQ(b.frames[2].offset, 551);
    // 60 units for the first frame and 2 for the second, as 40 ms is 2.4 units.
    EXPECT_EQ(b.frames[2].time, 62);
    // keyNumber is the index of the last key at or before the frame, so frame 1 belongs to key 0
    // and frame 2 starts key 1.
    EXPECT_EQ(b.frames[1].keyNumber, 0);
    EXPECT_EQ(b.frames[2].keyNumber, 1);

    // Every truncated prefix fails cleanly.
    for (std::size_t n = 0; n < ix.size(); ++n) {
        // A vector of exactly n bytes lets a sanitizer catch any read past the cut; n = 0 covers
        // the empty index.
        std::vector<std::uint8_t> cut(ix.begin(), ix.begin() + static_cast<long>(n));
        RecordIndex t;
        EXPECT_FALSE(CRecordFile::ParseIndex(&t, cut.data(), cut.size())) << n;
    }
}

TEST(RecordFile, TheFrameAfterAFullBlockIsRefusedAndTheIndexStays) {
    Files f;
    CRecordFile rf;
    const std::uint8_t frame[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int i = 0; i < CRecordFile::kMaxFrames; ++i)
        ASSERT_EQ(rf.WriteFrame(f.folder, kName, "cam", frame, 10, 33, 2, 0, 0, i % 30 == 0), 0) << i;
    // Taken with the block exactly full, so the refused call can be compared with it.
    const auto before = ReadAll(f.index());
    const auto dataBefore = fs::file_size(f.data());
    EXPECT_EQ(rf.WriteFrame(f.folder, kName, "cam", frame, 10, 33, 2, 0, 0, 0), -1);
    EXPECT_EQ(ReadAll(f.index()), before);
    // The refused frame's bytes still reach the data file, so it ends in 10 bytes that no index
    // entry covers.
    EXPECT_EQ(fs::file_size(f.data()), dataBefore + 10);
    RecordIndex r;
    ASSERT_TRUE(CRecordFile::ParseIndex(&r, before.data(), before.size()));
    EXPECT_EQ(r.blocks[0].frames.size(), 3000u);
    // A key at every thirtieth of 3,000 frames.
    EXPECT_EQ(r.blocks[0].keys.size(), 100u);
}

TEST(RecordFile, AnIndexLargerThanTheBufferIsRefused) {
    Files f;
    // writeFile takes a path relative to the sandbox, so the root and its slash are cut off. The
    // index is a single byte over the limit.
    vxtest::writeFile(f.index().substr(vxtest::sandbox().root.size() + 1), std::string(CRecordFile::kIndexBuffer + 1, 'x'));
    CRecordFile rf;
    const std::uint8_t frame[4] = {};
    EXPECT_EQ(rf.WriteFrame(f.folder, kName, "cam", frame, 4, 33, 2, 0, 0, 1), -1);
    // An unchanged size shows that the refusal came before the index was rewritten.
    EXPECT_EQ(fs::file_size(f.index()), static_cast<std::uintmax_t>(CRecordFile::kIndexBuffer + 1));
}

namespace {

// An index laid out by hand: blocks of raw entry bytes with their keys, then
// the head record.
struct Block {
    // frames is given apart from the bytes so a test can claim more frames than the entries hold.
    // Each key pairs a frame number with the byte offset of its entry inside the block.
    std::vector<std::uint8_t> entries;
    int frames;
    std::vector<std::pair<int, int>> keys;
};

// Appends the low n bytes of v, lowest first. Fields wider than 8 bytes are filled with zeros,
// since shifting a 64-bit value by 64 or more is undefined.
void put(std::vector<std::uint8_t>& b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        b.push_back(i < 8 ? static_cast<std::uint8_t>(v >> (8 * i)) : 0);
}

// Builds each block as entries followed by its head, then the single head record that points back
// to them. kind 1 selects the long form, with other block records.
std::vector<std::uint8_t> Index(const std::vector<Block>& blocks, int version, int year = 2026, int kind = 0) {
    std::vector<std::uint8_t> b;
    std::vector<std::uint32_t> heads;
    for (const Block& k : blocks) {
        b.insert(b.end(), k.entries.begin(), k.entries.end());
        // Noted before the marker is written: the head record's table refers to block heads, not
        // to the start of the entries.
        heads.push_back(static_cast<std::uint32_t>(b.size()));
        put(b, 0xFFFFFFFF, 4);
        put(b, 0, 4);
        // A fixed total that isn't computed from the entries, so these tests say nothing about a
        // reader checking it.
        put(b, 1000, 4);
        put(b, 20 + 12 * k.keys.size(), 2);
        put(b, static_cast<std::uint64_t>(k.frames), 2);
        put(b, 15, 1);
        put(b, 0, 1);
        put(b, k.keys.size(), 2);
        for (auto [frame, at] : k.keys) {
            put(b, static_cast<std::uint64_t>(frame), 2);
            put(b, static_cast<std::uint64_t>(at), 2);
            put(b, 0, 8);
        }
    }
    const std::size_t start = b.size();
    put(b, 0xFFFFFFFF, 4);
    put(b, static_cast<std::uint64_t>(year), 2);
    for (int v : {12, 27, 10, 30, 5, 0})
        put(b, static_cast<std::uint64_t>(v), 1);
    put(b, static_cast<std::uint64_t>(version), 2);
    put(b, 240, 2);
    put(b, 3, 4);
    for (int i = 0; i < 20; ++i)
        put(b, i < 3 ? 'c' : 0, 1);
    put(b, 0, 4);
    put(b, 7, 4);
    put(b, 7, 4);
    put(b, 1, 1);
    put(b, 2, 1);
    put(b, static_cast<std::uint64_t>(kind), 1);
    put(b, 0, 1);
    put(b, 0, 4);
    put(b, blocks.size(), 4);
    // The long form has 24 further bytes and then 28 per block; the short one has 16 per block,
    // the last four being the block head's position.
    if (kind == 1) {
        put(b, 0, 24);
        for (std::size_t i = 0; i < blocks.size(); ++i)
            put(b, i + 1, 28);
    } else {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            put(b, 0, 12);
            put(b, heads[i], 4);
        }
    }
    // The length counts its own four bytes, hence + 4: with one short block, 64 + 16 + 4 = 84.
    put(b, b.size() - start + 4, 4);
    return b;
}

} // namespace

TEST(RecordFile, ReaderTablesOfCraftedIndexes) {
    // Version 401: len 10 alt 10 dur 5; a run of 3 (durations 1, 2, escape 127 -> 300);
    // len 4 alt 4, flagged escape 255 -> 500.
    const Block a{{10, 0, 10, 0, 0, 5, 0x03, 0x80, 1, 2, 127, 0x2C, 0x01, 4, 0, 4, 0, 0, 255, 0xF4, 0x01}, 5, {{0, 0}, {4, 13}}};
    // The second key's offset follows from the entries: 6 bytes for the first frame, 2 for the
    // run's count and 5 for its three durations put frame 4 at 13.
    RecordIndex r;
    std::vector<std::uint8_t> ix = Index({a}, 401);
    ASSERT_TRUE(CRecordFile::ParseIndex(&r, ix.data(), ix.size()));
    EXPECT_EQ(r.cameraName, "ccc");
    EXPECT_EQ(r.fieldRate, 50.0);
    EXPECT_EQ(r.unitCode, 2);
    // Five frames from three entries, because a run expands into one frame per duration. Run
    // frames hold no data and don't advance the offset, so frame 4 starts at 10, but their
    // durations do move its time on to 308.
    const auto& f = r.blocks.at(0).frames;
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0].length, 10);
    EXPECT_EQ(f[1].hasData, 0);
    EXPECT_EQ(f[3].runPosition, 3);
    EXPECT_EQ(f[3].duration, 300);
    EXPECT_EQ(f[4].duration, 500);
    EXPECT_EQ(f[4].flag, 1);
    EXPECT_EQ(f[4].time, 5 + 1 + 2 + 300);
    EXPECT_EQ(f[4].offset, 10);
    EXPECT_EQ(f[3].keyNumber, 0);
    EXPECT_EQ(f[4].keyNumber, 1);

    // Version 400: no alternative lengths; two blocks, the second without keys.
    const Block b1{{6, 0, 10, 8, 0, 10}, 2, {{0, 0}}};
    const Block b2{{2, 0, 3}, 1, {}};
    // Without the alternative length and the byte after it, an entry here is three bytes: a 16-bit
    // length and a duration.
    ix = Index({b1, b2}, 400);
    ASSERT_TRUE(CRecordFile::ParseIndex(&r, ix.data(), ix.size()));
    ASSERT_EQ(r.blocks.size(), 2u);
    EXPECT_EQ(r.blocks[0].frames[1].offset, 6);
    EXPECT_EQ(r.blocks[0].frames[1].time, 10);
    EXPECT_EQ(r.blocks[1].frames.at(0).length, 2);
    // A block without keys gives its frames -1 rather than the last key of the block before.
    EXPECT_EQ(r.blocks[1].frames[0].keyNumber, -1);

    // The long segment form: values kept, no blocks.
    ix = Index({b1}, 401, 2026, 1);
    // r still holds two blocks from the parse above, so an empty list shows that parsing clears
    // earlier results.
    ASSERT_TRUE(CRecordFile::ParseIndex(&r, ix.data(), ix.size()));
    EXPECT_TRUE(r.blocks.empty());
    EXPECT_EQ(r.longRecords.size(), 1u);

    // Year 0, a head length beyond the file, a frame count beyond the bytes.
    ix = Index({a}, 401, 0);
    EXPECT_FALSE(CRecordFile::ParseIndex(&r, ix.data(), ix.size()));
    ix = Index({a}, 401);
    // Sets the third byte of the closing length, which raises it from 84 to more than eight
    // million.
    ix[ix.size() - 2] = 0x7F;
    EXPECT_FALSE(CRecordFile::ParseIndex(&r, ix.data(), ix.size()));
    Block big = a;
    // The entry bytes still describe only five frames, so the reader has to stop at the end of the
    // entries rather than trust the count.
    big.frames = 3000;
    ix = Index({big}, 401);
    EXPECT_FALSE(CRecordFile::ParseIndex(&r, ix.data(), ix.size()));
    for (std::size_t n = 0; n + 1 < Index({a}, 401).size(); ++n) {
        std::vector<std::uint8_t> cut = Index({a}, 401);
        cut.resize(n);
        EXPECT_FALSE(CRecordFile::ParseIndex(&r, cut.data(), cut.size())) << n;
    }
}
