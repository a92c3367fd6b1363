// The store's index readers on hand-made bytes: the minute walk of both
// heads, the spans, the entry-block strides and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "record/store_bytes.h"
#include "record/store_index.h"

using namespace vx::store;

namespace {

// Builds a zeroed head with a single hour's minute mask set; hour must be 0 to 23. The 8-byte
// masks start at byte 16 in format 1 and at 24 in format 2, so hour 5 of format 2 lands at byte
// 64. The first-record offset sits at byte 8 in both.
std::vector<std::uint8_t> head(int format, std::uint32_t first, int hour, std::uint64_t mask) {
    std::vector<std::uint8_t> h(HeadBytes(format), 0);
    PutU32(h.data(), format == 1 ? 1 : 0x23000003);
    PutU32(h.data() + 8, first);
    PutU64(h.data() + (format == 1 ? 16 : 24) + 8 * std::size_t(hour), mask);
    return h;
}

// Collects hour and minute pairs in ascending time order, so callers can compare against a literal
// list written in that order.
std::vector<std::pair<int, int>> presentMinutes(const IndexHead& h) {
    std::vector<std::pair<int, int>> out;
    for (int hour = 0; hour < 24; ++hour)
        for (int m = 0; m < 60; ++m)
            if (h.minutes[std::size_t(hour)][std::size_t(m)].present)
                out.emplace_back(hour, m);
    return out;
}

} // namespace

TEST(StoreIndex, MinuteMasksWalkBothHeads) {
    struct Case {
        int format;
        int hour;
        std::uint64_t mask;
        std::vector<std::pair<int, int>> minutes;
    };
    const std::vector<Case> cases = {
        // Minute 31 is bit 31 of the low half, 32-59 the high half's bits 0-27.
        {2, 5, 1ull << 31, {{5, 31}}},
        {2, 5, 1ull << 32, {{5, 32}}},
        {1, 5, 1ull << 59, {{5, 59}}},
        // Bits 60-63 stand for no minute, of this hour or the next.
        {2, 5, 0xFull << 60, {}},
        {1, 23, 0xFull << 60 | 1, {{23, 0}}},
    };
    for (const Case& c : cases) {
        IndexHead h;
        // The first-record offset is set to the end of the head, so a recording starts at midnight
        // and no minute is clamped or dropped here.
        const auto bytes = head(c.format, HeadBytes(c.format), c.hour, c.mask);
        ASSERT_TRUE(ParseHead(c.format, bytes.data(), bytes.size(), h));
        EXPECT_EQ(presentMinutes(h), c.minutes) << c.format << " " << c.mask;
        // A minute's offset assumes one record per second of the day. For 05:31 in format 2 that
        // is minute 331, so 512 + 16 * 60 * 331 = 318272.
        for (auto [hh, mm] : c.minutes)
            EXPECT_EQ(h.minutes[std::size_t(hh)][std::size_t(mm)].offset,
                      HeadBytes(c.format) + std::uint64_t(RecordBytes(c.format)) * 60 * std::uint64_t(hh * 60 + mm));
    }
    IndexHead h;
    // The buffer holds all 512 bytes but only 511 are declared, so the refusal must come from the
    // length argument.
    const auto shortHead = head(2, 512, 0, 1);
    EXPECT_FALSE(ParseHead(2, shortHead.data(), 511, h));
}

TEST(StoreIndex, FirstRecordClampsAndThePlayersFormat1Table) {
    // Format 2: a masked minute before header[8] starts at header[8].
    const std::uint32_t first2 = 512 + 16 * (8 * 3600 + 10 * 60 + 30);
    IndexHead h2;
    // The first record is at 08:10:30, offset 471392. Minute 08:09 would start at 469952, before
    // it, and is moved up; 08:11 starts at 471872 and keeps its own offset.
    auto b2 = head(2, first2, 8, 1ull << 9 | 1ull << 10 | 1ull << 11);
    ASSERT_TRUE(ParseHead(2, b2.data(), b2.size(), h2));
    const IndexHead p2 = PlayerMinutes(h2);
    EXPECT_EQ(presentMinutes(p2), (std::vector<std::pair<int, int>>{{8, 9}, {8, 10}, {8, 11}}));
    EXPECT_EQ(p2.minutes[8][9].offset, first2);
    EXPECT_EQ(p2.minutes[8][11].offset, 512u + 960u * (8 * 60 + 11));

    // Format 1: such minutes are absent, and header[8]'s minute is present even unmasked.
    const std::uint32_t first1 = 224 + 36 * (8 * 3600 + 10 * 60 + 30);
    IndexHead h1;
    // Bit 10 is left out on purpose: 08:10 must appear because the first record falls inside it,
    // while the masked 08:09 lies wholly before that record and must vanish.
    auto b1 = head(1, first1, 8, 1ull << 9 | 1ull << 11);
    ASSERT_TRUE(ParseHead(1, b1.data(), b1.size(), h1));
    const IndexHead p1 = PlayerMinutes(h1);
    EXPECT_EQ(presentMinutes(p1), (std::vector<std::pair<int, int>>{{8, 10}, {8, 11}}));
    EXPECT_EQ(p1.minutes[8][10].offset, first1);
}

TEST(StoreIndex, SpansOfBothFormats) {
    struct Case {
        int format;
        std::uint32_t first;
        std::int64_t length;
        bool ok;
        int firstSecond, lastSecond;
    };
    // Seconds count records from the end of the head, and the last one is inclusive: 512 + 16 *
    // 100 bytes hold slots 0 to 99. A first offset equal to the file length leaves no record and
    // is refused. Format 1 accepts a first offset of 0 as the start of the records, but refuses
    // 100, which points inside the head.
    const std::vector<Case> cases = {
        {2, 512, 512 + 16 * 100, true, 0, 99},
        // The last whole 16-byte slot ends the file.
        {2, 512 + 16 * 7, 512 + 16 * 100 + 9, true, 7, 99},
        {2, 500, 512 + 16 * 100, false, 0, 0},
        {2, 512, 527, false, 0, 0},
        {2, 512 + 16 * 100, 512 + 16 * 100, false, 0, 0},
        {1, 0, 224 + 36 * 10, true, 0, 9},
        {1, 224 + 36 * 4, 224 + 36 * 10 + 35, true, 4, 9},
        {1, 100, 224 + 36 * 10, false, 0, 0},
        {1, 224 + 36 * 10, 224 + 36 * 10, false, 0, 0},
    };
    for (const Case& c : cases) {
        IndexSpan s;
        const bool ok = c.format == 1 ? Format1Span(c.first, c.length, s) : Format2Span(c.first, c.length, s);
        ASSERT_EQ(ok, c.ok) << c.format << " " << c.first << " " << c.length;
        // The span is compared only after success; the zeros in the refused rows are placeholders,
        // not expected results.
        if (ok) {
            EXPECT_EQ(std::make_pair(s.firstSecond, s.lastSecond), std::make_pair(c.firstSecond, c.lastSecond));
        }
    }
}

TEST(StoreIndex, EntryBlockStrides) {
    struct Case {
        int strideBitAt;   // -1: none
        int entries;
        std::size_t bytes;
        std::size_t expect;
    };
    const std::vector<Case> cases = {
        {-1, 10, kBlockBytes, 10},
        {0, 10, kBlockBytes, 10},
        {3, 10, kBlockBytes, 10},
        // 40 entries 336 bytes apart fill the block exactly; a 41st is never taken.
        {0, 41, kBlockBytes + 336, 40},
        // A block cut short holds only its whole entries.
        {0, 10, 336 * 4 + 55, 4},
    };
    for (const Case& c : cases) {
        // The backing store always has room for 41 entries at the wide stride, whatever length the
        // case declares, so the loop below can write past the length that the walk is given.
        std::vector<std::uint8_t> block(std::max<std::size_t>(c.bytes, 336 * 41 + 56), 0);
        int stride = 56;
        for (int k = 0; k < c.entries; ++k) {
            FrameEntry e;
            // Both accepted marks alternate, so a walk that knew only one of them would stop after
            // a single entry.
            e.w[0] = k % 2 ? kEntryMark : kEntryMarkCodec3;
            e.w[1] = std::uint32_t(k + 1) << 9;
            e.w[2] = k == c.strideBitAt ? 1u << 24 : 0;
            // The stride multiplies the index from the block's start. With the bit on entry 3,
            // entries 0 to 3 sit at 0, 56, 112 and 168, and entry 4 at 336 * 4 = 1344, not 336
            // bytes after entry 3.
            e.Pack(block.data() + std::size_t(stride * k));
            if (k == c.strideBitAt)
                stride = 336;
        }
        const auto got = WalkEntryBlock(block.data(), c.bytes);
        ASSERT_EQ(got.size(), c.expect) << c.strideBitAt << " " << c.bytes;
        // Each entry was given its index plus one as length, so this catches skipped, repeated or
        // misplaced entries that the count alone would miss.
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_EQ(got[k].Length(), int(k + 1));
    }
    // The list ends at the first w0 that is neither 511 nor 497.
    std::vector<std::uint8_t> block(kBlockBytes, 0);
    FrameEntry e;
    e.w[0] = kEntryMark;
    e.Pack(block.data());
    e.w[0] = 0x1FE;
    e.Pack(block.data() + 56);
    // A valid mark follows the bad one, so the expected count of 1 shows that the walk ends there
    // instead of skipping ahead.
    e.w[0] = kEntryMark;
    e.Pack(block.data() + 112);
    EXPECT_EQ(WalkEntryBlock(block.data(), block.size()).size(), 1u);
}

TEST(StoreIndex, EntryFieldsAndFramesTooLongForTheBuffer) {
    FrameEntry e;
    e.w[1] = 0x7FFFFFu << 9;
    e.w[2] = 0x7FFFFF | 1u << 24;
    e.w[4] = 1 << 1 | 25 << 3;
    e.w[9] = 0xFFFFFF;
    // The second of the day takes bits 10 to 26 and the day of the month bits 27 to 31. 45296 is
    // 12:34:56; with month 2 and year 2024 from the next word the date reads 20240228.
    e.w[11] = (45296u << 10) | (28u << 27);
    e.w[12] = 2 | 2024u << 4;
    EXPECT_EQ(e.ReadLength(), 2ull * 0x7FFFFF);
    EXPECT_TRUE(e.StrideBit());
    EXPECT_TRUE(e.IsKeyFrame());
    EXPECT_EQ(e.Fps(), 25);
    int second = 0, date = 0;
    EntryTime(e, second, date);
    EXPECT_EQ(second, 45296);
    EXPECT_EQ(date, 20240228);
    std::vector<std::uint8_t> out;
    // 16 MB, and a key frame of 16 MB: refused before any read.
    EXPECT_EQ(ReadEntryFrame("/nonexistent", e, false, kPlayerFrameBuffer, out), kFrameRefused);
    EXPECT_EQ(ReadEntryFrame("/nonexistent", e, true, kPlayerFrameBuffer, out), kFrameRefused);
    // The limit is inclusive: a frame of exactly the buffer's size fits, one byte more does not.
    EXPECT_FALSE(FrameFits(kPlayerFrameBuffer + 1, kPlayerFrameBuffer));
    EXPECT_TRUE(FrameFits(kPlayerFrameBuffer, kPlayerFrameBuffer));
}
