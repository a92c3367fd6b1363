// The hex frames: requests, blocks, end and language frames, the reply
// readers, the block cutter checked by an independent Python reading, and
// the receive assembler on the hostile shapes of a byte stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "setuptool/byte_helpers.h"
#include "setuptool/frame_assembler.h"
#include "setuptool/hex_frames.h"
#include "tests/setuptool/setup_fixtures.h"
#include "tests/support/sandbox.h"

namespace {

using namespace falbrek;
using namespace setupfix;

// Each expected frame reads as X, the code, the model and the block count as four hex digits each,
// 08 for eight password bytes, the password padded with zeros, a sum and Y. In the first row 01 +
// 0C + 00 + BF + 08 gives D4, and BF is the 191 blocks of a four-channel set. In the second row
// the bytes add up to 22F and just 2F is kept, so the sum is taken modulo 256.
TEST(HexFrames, RequestFramesCarryModelCountAndPaddedPassword) {
    struct Case {
        std::uint8_t code;
        std::int16_t model;
        std::int16_t n;
        const char* password;
        const char* frame;
    };
    const Case cases[] = {
        {0x01, 12, 3, "", "X01000C00BF080000000000000000D4Y"},
        {0x01, 18, 15, "abcd", "X01001201890861626364000000002FY"},
        {0x14, 14, 7, "840362", "X14000E010208383430333632000064Y"},
        {0x11, 12, 3, "abcdefgh", "X11000C00BF08616263646566676808Y"},
    };
    for (const Case& c : cases) {
        SetupState s = sized(c.model, c.n);
        SetTargetPassword(s.Target, c.password);
        // A count left over from an earlier transfer. The upload request must put it back to 0,
        // while the other commands must leave the 9 alone.
        s.Transfer.ReceivedBlockCount = 9;
        const std::string f = c.code == 0x01 ? ModNetworkTransmit::MakeUpLoadRequest(s)
                                             : ModNetworkTransmit::MakeCommandFrame(s, c.code);
        EXPECT_EQ(f, c.frame);
        EXPECT_EQ(f.size(), 32u);
        EXPECT_EQ(s.Transfer.RequestFrameText, f) << "kept as the last request";
        EXPECT_EQ(s.Transfer.ReceivedBlockCount, c.code == 0x01 ? 0 : 9);
    }
}

TEST(HexFrames, WorkedExamplesAndReplyChecks) {
    EXPECT_EQ(ModDownLoad::kLanguageRequest, "X3030Y");
    // 500 is 01F4 in hex, and 16 + 01 + F4 = 10B, of which 0B is sent.
    EXPECT_EQ(ModDownLoad::MakeEndFrame(500), "X1601F40BY");

    SetupState s = started(12, 3);
    ModDownLoad::MakeParameterImage(s);
    // With the image zeroed, the code 15 and the length 10 (sixteen bytes) are the only non-zero
    // bytes, so the sum must be 25.
    s.Image.fill(0);
    s.Transfer.CurrentBlockNumber = 0;
    const std::string first = ModDownLoad::MakeBlockFrame(s.Image, s.Transfer);
    EXPECT_EQ(first, "X1500000000100000000000000000000000000000000025Y");
    EXPECT_EQ(first.size(), 48u);

    // After code 31 come the number of letters, the letters and the sum: 31 + 02 + 45 + 4B = C3.
    // An empty list is valid as well, its sum being the code itself.
    const LanguageList ek = ReadLanguageList("X3102454BC3Y");
    EXPECT_TRUE(ek.SumOk);
    EXPECT_EQ(ek.Letters, (std::vector<std::uint8_t>{'E', 'K'}));
    EXPECT_EQ(LanguageErrorText(ek), "Language Error!! Selected Language - ENGLISH KOREAN ");
    EXPECT_FALSE(LanguageMatches(ek, 'G'));
    EXPECT_TRUE(LanguageMatches(ek, 'K'));
    const LanguageList none = ReadLanguageList("X310031Y");
    EXPECT_TRUE(none.SumOk);
    EXPECT_EQ(LanguageErrorText(none), "Language Error!! Selected Language - ");
    EXPECT_TRUE(ReadLanguageList("x3102454bc3y").SumOk) << "lower-case digits are read";

    struct Check {
        const char* frame;
        std::size_t bytes;
        bool holds;
    };
    // The number is how many bytes are summed, the code included; the byte after them must equal
    // that sum. For 12 03 00 00 BF the sum is D4. A missing closing Y does no harm, but a missing
    // sum or a digit that is not hex fails.
    const Check checks[] = {
        {"X1717Y", 1, true},          {"X1716Y", 1, false},        {"X1818Y", 1, true},
        {"X1202000004BD18Y", 5, false}, {"X12030000BFD4Y", 5, true}, {"X12030000bfd4Y", 5, true},
        {"X05000005Y", 3, true},    {"X1717", 1, true},          {"X17", 1, false},
        {"X17G7Y", 1, false},         {"", 1, false},              {"X12030000BF", 5, false},
    };
    for (const Check& c : checks)
        EXPECT_EQ(Hex::SumHolds(c.frame, c.bytes), c.holds) << c.frame;

    // Positions count from 1, so 4 points at the 0 of 0A. A field that runs past the end or holds
    // a blank gives no value at all, not a zero.
    EXPECT_EQ(Hex::At("X130A", 4, 2), 10u) << "reason 0A is ten";
    EXPECT_EQ(Hex::At("X13", 4, 2), std::nullopt);
    EXPECT_EQ(Hex::At("X13 1", 4, 2), std::nullopt);
    EXPECT_EQ(Hex::Code("X"), std::nullopt);
    EXPECT_EQ(Hex::Code("Xzz"), std::nullopt);
    // A list announcing more letters than it carries reads as a bad sum.
    EXPECT_FALSE(ReadLanguageList("X3105454BY").SumOk);
    // FF announces 255 letters where the text ends at once, so the reader has to check the length
    // before it reads on.
    EXPECT_FALSE(ReadLanguageList("X31FF").SumOk);
}

// Cuts the whole image block by block and holds the frames against known addresses, the announced
// block count and the image itself. Blocks are numbered from 0, so 191 blocks end at number 190.
TEST(HexFrames, CuttingAFourChannelImage) {
    SetupState s = started(12, 3);
    ModDownLoad::MakeParameterImage(s);
    std::vector<std::string> frames;
    // The empty string is the end mark. The loop has no other limit, so the cutter must return it
    // once all sections are used up.
    for (s.Transfer.CurrentBlockNumber = 0;; ++s.Transfer.CurrentBlockNumber) {
        const std::string f = ModDownLoad::MakeBlockFrame(s.Image, s.Transfer);
        if (f.empty())
            break;
        EXPECT_EQ(s.Transfer.LastBlockBuilt, s.Transfer.CurrentBlockNumber == 190) << s.Transfer.CurrentBlockNumber;
        frames.push_back(f);
    }
    ASSERT_EQ(frames.size(), 191u);
    EXPECT_EQ(ModComFunction::GetBlockCount(s.Records), 191);
    // In a block frame the address stands at positions 8 to 11 and the length at 12 and 13, behind
    // X, the code and the block number.
    auto addressAndLength = [&](int n) {
        const std::string& f = frames[static_cast<std::size_t>(n)];
        return std::make_pair(*Hex::At(f, 8, 4), *Hex::At(f, 12, 2));
    };
    EXPECT_EQ(addressAndLength(65), std::make_pair(0x0780u, 1u)) << "Record's last block";
    EXPECT_EQ(addressAndLength(66), std::make_pair(0x1200u, 16u)) << "Event's first";
    EXPECT_EQ(addressAndLength(121), std::make_pair(0x1900u, 8u)) << "Playback";
    // Block 122 is 7A in hex. The block carries its seven bytes without filling up to sixteen, and
    // its bytes add up to 134, sent as 34.
    EXPECT_EQ(frames[122], "X15007A1980070101010100000134Y") << "Display";
    EXPECT_EQ(addressAndLength(190), std::make_pair(0x1E60u, 8u)) << "System's last";
    // After the last block nothing more comes and nothing changes.
    const auto cursor = s.Transfer.Cursor;
    EXPECT_EQ(ModDownLoad::GetBlockData(s.Image, s.Transfer), "");
    for (std::size_t k = 0; k < kSectionCount; ++k)
        EXPECT_EQ(s.Transfer.Cursor[k].BytesLeft, cursor[k].BytesLeft);
    EXPECT_TRUE(s.Transfer.LastBlockBuilt);
    // Every kept block text passes its check and decodes into place.
    ParameterImage back{};
    for (const std::string& f : frames) {
        // The receiving side keeps a block without its X and Y, so both are cut off before the
        // text is checked.
        const std::string kept = f.substr(1, f.size() - 2);
        EXPECT_TRUE(ModUpLoad::CheckBlockText(kept));
        EXPECT_TRUE(ModUpLoad::DecodeBlockText(kept, back));
    }
    // The copy began as zeros, so this also requires zeros wherever no block reaches, such as
    // between Record's last byte at 0780 and Event's start at 1200.
    EXPECT_EQ(back, s.Image);
    std::string broken = frames[5].substr(1, frames[5].size() - 2);
    // Position 14 is the high digit of the second data byte. Swapping it moves the sum by a
    // multiple of 16 below 256, so the check cannot miss it.
    broken[14] = broken[14] == '0' ? '1' : '0';
    EXPECT_FALSE(ModUpLoad::CheckBlockText(broken));
}

TEST(HexFrames, PythonRebuildsThePackedImageFromTheFrames) {
    struct Case {
        std::int16_t model;
        std::int16_t n;
        std::size_t blocks;
    };
    for (const Case c : {Case{12, 3, 191}, Case{14, 7, 258}, Case{15, 15, 393}}) {
        SetupState s = sized(c.model, c.n);
        randomize(s, static_cast<std::uint32_t>(c.n));
        ModDownLoad::MakeParameterImage(s);
        const std::string dir = vxtest::sandbox().root + "/oracle" + std::to_string(c.n);
        std::filesystem::create_directories(dir);
        {
            // The inner block closes the stream, which puts all frames on disk before Python opens
            // the file.
            std::ofstream out(dir + "/frames.txt");
            std::size_t count = 0;
            for (s.Transfer.CurrentBlockNumber = 0;; ++s.Transfer.CurrentBlockNumber, ++count) {
                const std::string f = ModDownLoad::MakeBlockFrame(s.Image, s.Transfer);
                if (f.empty())
                    break;
                out << f << "\n";
            }
            EXPECT_EQ(count, c.blocks);
            out << ModDownLoad::MakeEndFrame(static_cast<std::uint16_t>(count)) << "\n";
        }
        const std::string cmd = "python3 '" + vxtest::sourceDir() + "/tests/setuptool/frame_oracle.py' '" + dir +
                                "/frames.txt' '" + dir + "/image.bin' > '" + dir + "/count.txt'";
        // The result is 0 only when the script ran and ended with exit code 0, so a missing
        // interpreter fails here too.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << c.n;
        std::ifstream in(dir + "/image.bin", std::ios::binary);
        const std::vector<char> rebuilt{std::istreambuf_iterator<char>(in), {}};
        // The size has to be settled first, because the comparison below reads as many bytes from
        // the rebuilt file as the image holds.
        ASSERT_EQ(rebuilt.size(), kImageSize);
        EXPECT_TRUE(std::equal(s.Image.begin(), s.Image.end(), reinterpret_cast<const std::uint8_t*>(rebuilt.data())))
            << c.n;
    }
}

TEST(FrameAssembler, HandsEveryFrameOverOnceWhateverTheChunks) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> frames;
    };
    // Together with its X this makes 1101 characters without a Y. The assembler must give the text
    // up, ignore the tail in the next chunk and still find the frame after it.
    const std::string big(1100, '0');
    // The noise row passes its length of 12 because the text holds a NUL, at which a plain literal
    // would end.
    const Case cases[] = {
        {"one chunk", {"X1717Y"}, {"X1717Y"}},
        {"three chunks", {"X1", "71", "7Y"}, {"X1717Y"}},
        {"Y alone", {"X1717", "Y"}, {"X1717Y"}},
        {"noise first", {"junk", "X1717Y"}, {"X1717Y"}},
        {"noise in the chunk", {std::string("\n\0junkX1717Y", 12)}, {"X1717Y"}},
        {"two in one", {"X1717YX1818Y"}, {"X1717Y", "X1818Y"}},
        {"end of one, start of the next", {"X17", "17YX18", "18Y"}, {"X1717Y", "X1818Y"}},
        {"overlong text dropped", {"X" + big, "1717Y", "X1818Y"}, {"X1818Y"}},
        {"no X", {"1717Y"}, {}},
    };
    for (const Case& c : cases) {
        // One assembler takes all chunks of a case, since a half frame has to survive from one
        // Feed to the next.
        FrameAssembler a;
        std::vector<std::string> got;
        for (const std::string& chunk : c.chunks)
            for (std::string& f : a.Feed(chunk))
                got.push_back(std::move(f));
        EXPECT_EQ(got, c.frames) << c.name;
        // No case may end with a frame still open, neither after noise nor after the overlong
        // text.
        EXPECT_FALSE(a.Started()) << c.name;
    }
}

} // namespace
