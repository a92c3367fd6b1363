/*
 * Checks number-to-byte conversion, single-bit access and section sizes against fixed tables. The
 * byte cases cover both directions, so byte order and unsigned reading are both pinned. The bit
 * cases probe the ends of the accepted range and the values just past them. The size cases resize
 * the channel arrays first, because the sizes are taken from those records.
 */
#include <gtest/gtest.h>

#include "setuptool/byte_helpers.h"
#include "setuptool/section_sizes.h"
#include "setuptool/setup_state.h"

using namespace falbrek;

TEST(SetupByteHelpers, LongToBytesIsBigEndianAndReadsBackUnsigned) {
    struct Case {
        std::uint32_t value;
        Bytes<4> bytes;
    };
    // 7100 is 0x1BBC, hence the ending 1B BC. The last two values would come back negative if read
    // as signed.
    const Case cases[] = {
        {7100, {0x00, 0x00, 0x1B, 0xBC}},
        {25, {0x00, 0x00, 0x00, 0x19}},
        {65535, {0x00, 0x00, 0xFF, 0xFF}},
        {0x80000001u, {0x80, 0x00, 0x00, 0x01}},
        {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        Bytes<4> b{};
        ModPublicVariable::LongToBytes(c.value, b);
        EXPECT_EQ(b, c.bytes) << c.value;
        EXPECT_EQ(ModPublicVariable::BytesToLong(c.bytes), c.value) << c.value;
    }
}

// 65541 is 0x10005; the upper half is dropped and 00 05 remains.
TEST(SetupByteHelpers, IntToBytesKeepsSixteenBits) {
    Bytes<2> b{};
    ModComFunction::IntToBytes(65536 + 5, b);
    EXPECT_EQ(b, (Bytes<2>{0x00, 0x05}));
    ModComFunction::IntToBytes(0xFFFF, b);
    EXPECT_EQ(b, (Bytes<2>{0xFF, 0xFF}));
    EXPECT_EQ(ModComFunction::BytesToInt({0x01, 0x02}), 258);
    EXPECT_EQ(ModComFunction::BytesToInt({0xFF, 0xFF}), 65535);
}

TEST(SetupByteHelpers, IsBitSetAtItsEdges) {
    struct Case {
        std::int16_t bit;
        std::int32_t mask;
        bool set;
    };
    // Bits 0 to 30 are tested; negative numbers and 31 upward give false even for -1, which has
    // every bit set.
    const Case cases[] = {
        {0, 0x0001, true},   {0, 0xFFFE, false},  {15, 0x8000, true}, {15, 0x7FFF, false},
        {30, 1 << 30, true}, {-1, -1, false},     {-5, -1, false},    {31, -1, false},
        {32, -1, false},     {16, 0x10000, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModComFunction::IsBitSet(c.bit, c.mask), c.set) << c.bit << " " << c.mask;
}

TEST(SetupByteHelpers, SetBitChangesOneChannelBitOnly) {
    struct Case {
        std::int16_t bit;
        bool on;
        std::int32_t mask;
        std::int32_t result;
    };
    // A bit number outside 0 to 15 returns the mask unchanged, so clearing bit 16 of 0x10000
    // leaves 0x10000.
    const Case cases[] = {
        {0, true, 0x0000, 0x0001},  {0, false, 0xFFFF, 0xFFFE}, {15, true, 0x0000, 0x8000},
        {15, false, 0xFFFF, 0x7FFF}, {3, true, 0x0008, 0x0008}, {-1, true, 0x0005, 0x0005},
        {-1, false, 0x0005, 0x0005}, {16, true, 0x0000, 0x0000}, {16, false, 0x10000, 0x10000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModRegistry::SetBit(c.bit, c.on, c.mask), c.result) << c.bit << " " << c.on;
}

TEST(SetupByteHelpers, SectionSizesAndBlockCountsFollowTheArrays) {
    struct Case {
        std::int16_t n;
        std::int32_t sections[7];
        std::int32_t total;
        std::int16_t blocks;
    };
    // n is the highest channel index, so 3 means four channels. The block counts match each
    // section rounded up to 16 bytes separately: for n = 3, 9 + 57 + 55 + 1 + 1 + 13 + 55 = 191,
    // while rounding the total 3002 would give 188.
    const Case cases[] = {
        {3, {140, 897, 875, 8, 7, 203, 872}, 3002, 191},
        {7, {268, 1605, 1103, 8, 7, 219, 872}, 4082, 258},
        {15, {524, 3021, 1559, 8, 7, 251, 872}, 6242, 393},
    };
    for (const Case& c : cases) {
        SetupState s;
        s.Target.HighestChannel = c.n;
        ASSERT_TRUE(SelectModel::ReDimChannelArrays(s));
        const SettingsRecords& r = s.Records;
        const std::int32_t got[7] = {
            Struct::GetCameraSetupSize(r),   Struct::GetRecordSetupSize(r),  Struct::GetEventSetupSize(r),
            Struct::GetPlayBackSetupSize(r), Struct::GetDisplaySetupSize(r), Struct::GetNetworkSetupSize(r),
            Struct::GetSystemSetupSize(r),
        };
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(got[i], c.sections[i]) << "n=" << c.n << " section " << i;
        EXPECT_EQ(Struct::GetImageSize(r), c.total);
        EXPECT_EQ(ModComFunction::GetBlockCount(r), c.blocks);
    }
}
