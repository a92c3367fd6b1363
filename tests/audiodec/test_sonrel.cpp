// Linked against libSonrel_DLL.so alone (no code of link/), as an outside
// application would be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audiodec/sonrel_dll.h"
#include "tests/link/audio_check.h"
#include "tests/link/audio_signal.h"
#include "tests/link/spandsp_ref.h"
#include "tests/support/command.h"

using audiotest::sameSequence;

namespace {

using Samples = std::vector<std::int16_t>;
using Bytes = std::vector<std::uint8_t>;

// A known stream: six direct frames of a speech-like signal, and the
// samples the frame decoder must give for them (the standard decoder's
// signal doubled, 32 samples late).
struct KnownStream {
    // Two-bit codes packed four to a byte: 4,800 samples make 1,200 bytes, which is 200 bytes a
    // frame.
    Bytes codes;
    Samples expected;
};

// Built at the first call and kept; callers get a const reference, so a test cannot change what
// another one compares with.
const KnownStream& knownStream() {
    static const KnownStream s = [] {
        KnownStream k;
        k.codes = audiotest::packLsbFirst(audiotest::SpanG726(2).encode(audiotest::speechLike(800 * 6, 20000, 3)), 2);
        // One reference decoder runs through the six frames without a reset, so the expected
        // samples of frame f fit only a decoder that has already had frames 0 to f - 1.
        const Samples ref = audiotest::SpanG726(2, G726_ENCODING_LINEAR, G726_PACKING_RIGHT).decode(k.codes);
        // The delay carries across frames: the expected samples of frame 1 start from ref[768],
        // and the last 32 samples of ref go unused.
        for (size_t t = 0; t < ref.size(); ++t)
            k.expected.push_back(t < 32 ? 0 : static_cast<std::int16_t>(ref[t - 32] / 2));
        return k;
    }();
    return s;
}

// Takes 200 bytes from frame * 200, so frame must be 0 to 5, and moves the state of c on. With law
// 'U' the result fills just the first 800 of the buffer's 1,600 bytes.
Samples decodeFrame(CSonrel& c, int frame, char law = 0) {
    Bytes in(knownStream().codes.begin() + frame * 200, knownStream().codes.begin() + (frame + 1) * 200);
    Samples out(800);
    EXPECT_EQ(c.Decode_Frame(1, law, in.data(), out.data(), 200), 800);
    return out;
}

} // namespace

// The size is checked because the application reserves the object itself: with 8-byte pointers 8 +
// 52 + 64 = 124 bytes, which alignment rounds up to 128; with 4-byte pointers 4 + 52 + 64 = 120.
TEST(SonrelDll, ExportsTheClass) {
    const std::string syms = vxtest::commandOutput(std::string("nm -DC --defined-only '") + SONREL_DLL_PATH + "'");
    for (const char* name : {"CSonrel::CSonrel()", "CSonrel::CSonrel(CSonrel const&)",
                             "CSonrel::operator=(CSonrel const&)", "CSonrel::~CSonrel()", "vtable for CSonrel",
                             "CSonrel::Init_Dec()", "CSonrel::Decode_Frame(int, char, unsigned char*, short*, int)"})
        EXPECT_NE(syms.find(name), std::string::npos) << name << " missing from\n" << syms;
    // Nothing of the static code behind it.
    EXPECT_EQ(syms.find("G726"), std::string::npos) << syms;
    EXPECT_EQ(syms.find("Mulaw"), std::string::npos) << syms;
    // The caller allocates: vtable pointer, 52-byte state, 32 samples.
    EXPECT_EQ(sizeof(CSonrel), sizeof(void*) == 8 ? 128u : 120u);
}

TEST(SonrelDll, DecodesAKnownStream) {
    CSonrel onStack;
    auto onHeap = std::make_unique<CSonrel>();
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        const Samples expected(knownStream().expected.begin() + f * 800, knownStream().expected.begin() + (f + 1) * 800);
        EXPECT_TRUE(sameSequence(decodeFrame(onStack, f), expected));
        // This decoder has its own state, so it must be given the same frames in the same order as
        // the one on the stack.
        const Samples u = decodeFrame(*onHeap, f, 'U');
        const auto* b = reinterpret_cast<const std::uint8_t*>(u.data());
        Bytes expectedU;
        for (std::int16_t v : expected)
            expectedU.push_back(linear_to_ulaw(v));
        EXPECT_TRUE(sameSequence(Bytes(b, b + 800), expectedU));
    }
}

TEST(SonrelDll, FreshDecoderAndFrameSizes) {
    CSonrel c;
    unsigned char zeros[200] = {};
    short out[800];
    EXPECT_EQ(c.Decode_Frame(1, 0, zeros, out, 200), 800);
    EXPECT_TRUE(std::all_of(out, out + 32, [](short v) { return v == 0; }));
    // With 0 as first argument a byte counts for eight samples, with 1 for four: 100 bytes give
    // 800, and 50 bytes give 400 or 200.
    EXPECT_EQ(c.Decode_Frame(0, 0, zeros, out, 100), 800);
    EXPECT_EQ(c.Decode_Frame(1, 0, zeros, out, 50), 200);
    EXPECT_EQ(c.Decode_Frame(0, 0, zeros, out, 50), 400);

    // Longer frames are cut to one frame; the output area stays 1,600 bytes.
    std::vector<unsigned char> big(4000, 0x5A);
    std::vector<short> guarded(800 + 16, short{0x7E7E});
    EXPECT_EQ(c.Decode_Frame(1, 0, big.data(), guarded.data(), 4000), 800);
    EXPECT_EQ(c.Decode_Frame(0, 0, big.data(), guarded.data(), 4000), 800);
    EXPECT_TRUE(std::all_of(guarded.begin() + 800, guarded.end(), [](short v) { return v == 0x7E7E; }));
    EXPECT_EQ(c.Decode_Frame(1, 0, nullptr, out, 200), 0);
}

TEST(SonrelDll, CopiesDecodeLikeTheOriginal) {
    CSonrel original;
    decodeFrame(original, 0);
    decodeFrame(original, 1);
    // Both copies are taken before the original decodes frame 2. If they shared its state, their
    // own frame 2 would start from the wrong place and differ.
    CSonrel copied(original);
    CSonrel assigned;
    decodeFrame(assigned, 4);  // some other state first
    assigned = original;
    const Samples a = decodeFrame(original, 2);
    EXPECT_TRUE(sameSequence(decodeFrame(copied, 2), a));
    EXPECT_TRUE(sameSequence(decodeFrame(assigned, 2), a));

    assigned.Init_Dec();
    CSonrel fresh;
    EXPECT_TRUE(sameSequence(decodeFrame(assigned, 0), decodeFrame(fresh, 0)));
}
