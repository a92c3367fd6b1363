/*
 * Checks the mu-law conversions and the 32-bit byte swap. Expansion is compared for all 256 codes
 * and both encoders for all 65536 samples, with Python's audioop or spandsp supplying the
 * reference. The two encoders have different references, so one can't stand in for the other. The
 * byte swap is checked against fixed results, with lengths that are zero, negative or not a
 * multiple of four.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/g711.h"
#include "link/byte_swap.h"
#include "tests/link/audio_check.h"
#include "tests/link/spandsp_ref.h"

using audiotest::sameSequence;

namespace {

// Runs a Python 3 snippet that writes bytes to stdout.
std::vector<unsigned char> python(const std::string& code) {
    // The snippet is put between single quotes for the shell, so it may contain double quotes but
    // no single ones.
    const std::string cmd = "python3 -W ignore -c '" + code + "'";
    FILE* p = popen(cmd.c_str(), "r");
    std::vector<unsigned char> out;
    // An empty result is enough to signal failure, because each caller asserts the size first.
    if (!p)
        return out;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.insert(out.end(), buf, buf + n);
    EXPECT_EQ(pclose(p), 0) << "python3 with audioop is needed";
    return out;
}

std::vector<short> everySample() {
    std::vector<short> s;
    // The counter is an int because a short can't go past 32767, and the loop would never end.
    for (int v = -32768; v <= 32767; ++v)
        s.push_back(static_cast<short>(v));
    return s;
}

} // namespace

TEST(G711, ExpansionEqualsAudioop) {
    const auto raw = python("import audioop,sys; sys.stdout.buffer.write(audioop.ulaw2lin(bytes(range(256)), 2))");
    ASSERT_EQ(raw.size(), 512u);
    std::vector<short> ref(256), one(256), block(256);
    std::vector<unsigned char> codes(256);
    for (int c = 0; c < 256; ++c) {
        // Low byte first: code 0 gives 84 82, which is 0x8284 or 33412, and as a short -32124.
        ref[c] = static_cast<short>(raw[2 * c] | (raw[2 * c + 1] << 8));
        one[c] = UlawToLinear(static_cast<unsigned char>(c));
        codes[c] = static_cast<unsigned char>(c);
    }
    MulawToLinear(codes.data(), block.data(), 256);
    EXPECT_TRUE(sameSequence(one, ref));
    EXPECT_TRUE(sameSequence(block, ref));
    EXPECT_EQ(UlawToLinear(0x00), -32124);
    EXPECT_EQ(UlawToLinear(0x80), 32124);
}

TEST(G711, FourteenBitEncoderEqualsAudioop) {
    const auto ref = python(
        "import audioop,sys,struct; "
        "sys.stdout.buffer.write(audioop.lin2ulaw(struct.pack(\"<65536h\", *range(-32768, 32768)), 2))");
    ASSERT_EQ(ref.size(), 65536u);
    std::vector<unsigned char> ours;
    for (short v : everySample())
        ours.push_back(LinearToUlaw(v));
    EXPECT_TRUE(sameSequence(ours, ref));
}

TEST(G711, SixteenBitEncoderEqualsSpandsp) {
    const auto all = everySample();
    std::vector<unsigned char> ours(all.size()), ref;
    LinearToMulaw(all.data(), ours.data(), int(all.size()));
    for (short v : all)
        ref.push_back(linear_to_ulaw(v));
    EXPECT_TRUE(sameSequence(ours, ref));

    // In place, as the frame decoder uses it.
    std::vector<short> buf = all;
    // Works in place because a code is half as wide as a sample: code i goes to byte i, while
    // sample i lies at bytes 2i and 2i + 1, so a forward pass doesn't overwrite unread samples.
    LinearToMulaw(buf.data(), reinterpret_cast<unsigned char*>(buf.data()), int(buf.size()));
    const auto* b = reinterpret_cast<const unsigned char*>(buf.data());
    EXPECT_TRUE(sameSequence(std::vector<unsigned char>(b, b + all.size()), ref));
}

// A started word is swapped whole: length 6 also moves bytes 6 and 7, so the buffer must reach up
// to the next multiple of four. The 12-byte input shows whether bytes beyond that stay untouched.
TEST(ByteSwap, WholeWordsWithLengthRoundedUp) {
    struct Case {
        int length;
        std::vector<unsigned char> expected;
    };
    const std::vector<unsigned char> input = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (const Case& c : {Case{8, {4, 3, 2, 1, 8, 7, 6, 5, 9, 10, 11, 12}},
                          Case{6, {4, 3, 2, 1, 8, 7, 6, 5, 9, 10, 11, 12}},
                          Case{1, {4, 3, 2, 1, 5, 6, 7, 8, 9, 10, 11, 12}},
                          Case{0, input},
                          Case{-4, input}}) {
        std::vector<unsigned char> buf = input;
        ByteSwapBuffer32(buf.data(), c.length);
        EXPECT_EQ(buf, c.expected) << "length " << c.length;
    }
}
