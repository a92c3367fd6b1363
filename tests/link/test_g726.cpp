/*
 * Compares the G.726 coders with spandsp, and in the last test with FFmpeg, by sending the same
 * signal or codes through both and matching the sequences. The tests climb from the core's
 * one-sample functions through the coders for 4-bit and 3-bit codes to CSonrel's frames of 2-bit
 * codes. Coding is adaptive, so each object and its reference must start fresh and take the same
 * codes in the same order; a code left out would upset what follows. Levels differ by layer:
 * spandsp's linear samples are four times the core's value, the direct frames twice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

#include "audio/g711.h"
#include "audio/g726.h"
#include "audio/g726_24.h"
#include "audio/g726_frame.h"
#include "audio/sonrel.h"
#include "tests/link/audio_check.h"
#include "tests/link/audio_signal.h"
#include "tests/link/ffmpeg_ref.h"
#include "tests/link/spandsp_ref.h"

using audiotest::packLsbFirst;
using audiotest::sameSequence;
using audiotest::SpanG726;
using audiotest::speechLike;

namespace {

using Samples = std::vector<std::int16_t>;
using Bytes = std::vector<std::uint8_t>;

// Symmetric about index 16, so a window that starts at w is centred on w[16]. Apart from that
// centre tap the even places are zero. The taps add up to 32,767, of which the centre gives 16,381
// and the odd places 16,386, so after the shift by 15 a constant signal passes at practically
// unity gain.
constexpr int kTaps[32] = {0, -7, 0, 68, 0, -211, 0, 466, 0, -890, 0, 1622, 0, -3183, 0, 10328,
                           16381, 10328, 0, -3183, 0, 1622, 0, -890, 0, 466, 0, -211, 0, 68, 0, -7};

// Reads the 32 samples from w onwards. Callers put 32 zeros ahead of a signal to stand for the
// empty history of a fresh codec.
std::int16_t halfBand(const std::int16_t* w) {
    std::int64_t sum = 0;
    for (int j = 0; j < 32; ++j)
        sum += std::int64_t(kTaps[j]) * w[j];
    // The shift rounds towards minus infinity, so a sum of -1 gives -1 and not 0. The magnitudes
    // of the taps add up to 49,931, about 1.5 times full scale, so a loud signal with unfavourable
    // signs can exceed 16 bits and has to be clamped.
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(sum >> 15, -32768, 32767));
}

// Takes bits 24 to 31 of each generator word and masks them to the code width, so widths up to 8
// work. With 8 the result is arbitrary bytes, which some tests use as packed input.
Bytes randomCodes(int count, int bits, std::uint32_t seed) {
    audiotest::Lcg rng(seed);
    Bytes c(count);
    for (auto& v : c)
        v = static_cast<std::uint8_t>(rng.next() >> 24) & ((1 << bits) - 1);
    return c;
}

int clamp16(int v) { return std::clamp(v, -32768, 32767); }

// Low byte first, whatever the byte order of the host: -2 becomes FE FF.
Bytes asBytes(const Samples& s) {
    Bytes b(s.size() * 2);
    for (size_t i = 0; i < s.size(); ++i) {
        b[2 * i] = static_cast<std::uint8_t>(s[i] & 0xFF);
        b[2 * i + 1] = static_cast<std::uint8_t>((s[i] >> 8) & 0xFF);
    }
    return b;
}

// The count is in samples, so b must hold twice as many bytes. The cast folds values from 32,768
// up back to negative ones: FE FF reads as 65,534 and becomes -2.
Samples fromBytes(const std::uint8_t* b, size_t count) {
    Samples s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = static_cast<std::int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return s;
}

} // namespace

// The core against spandsp: codes of a speech-like signal, then the decoding
// of those codes followed by random codes (which drive the state to its
// limits), for every code width and outside coding.
TEST(G726Core, MatchesSpandspAtEveryWidthAndCoding) {
    const Samples x = speechLike(24000, 30000, 7);
    for (int bits : {2, 3, 4}) {
        for (int coding : {kG726Linear16, kG726MuLaw, kG726ALaw}) {
            SCOPED_TRACE(::testing::Message() << "bits " << bits << " coding " << coding);
            const int spanCoding = coding == kG726Linear16 ? G726_ENCODING_LINEAR
                                   : coding == kG726MuLaw  ? G726_ENCODING_ULAW
                                                           : G726_ENCODING_ALAW;
            // Companded input for the mu-law and A-law rounds; the linear round codes x itself and
            // leaves these bytes unread.
            Bytes pcm(x.size());
            for (size_t i = 0; i < x.size(); ++i)
                pcm[i] = coding == kG726MuLaw ? linear_to_ulaw(x[i]) : linear_to_alaw(x[i]);

            SpanG726 refEnc(bits, spanCoding);
            const Bytes refCodes = coding == kG726Linear16 ? refEnc.encode(x) : refEnc.encodeBytes(pcm);
            G726State enc;
            G726ResetState(enc);
            Bytes codes(x.size());
            for (size_t i = 0; i < x.size(); ++i)
                codes[i] = static_cast<std::uint8_t>(
                    G726EncodeSample(enc, coding == kG726Linear16 ? x[i] : pcm[i], coding, bits));
            ASSERT_TRUE(sameSequence(codes, refCodes));

            Bytes stream = codes;
            const Bytes noise = randomCodes(8000, bits, 11 + bits);
            stream.insert(stream.end(), noise.begin(), noise.end());
            SpanG726 refDec(bits, spanCoding);
            // Decoding a code moves the state it is given, so each of the two decoding functions
            // has its own. Sharing one would advance it twice per code.
            G726State dec, core;
            G726ResetState(dec);
            G726ResetState(core);
            if (coding == kG726Linear16) {
                const Samples ref = refDec.decode(stream);
                Samples wrapped, ours, saturated;
                for (std::uint8_t c : stream) {
                    const int sr = G726DecodeLinear14(core, c, bits);
                    wrapped.push_back(static_cast<std::int16_t>(sr * 4));  // spandsp's plain product
                    // For sr = 9,000 the product 36,000 wraps to -29,536 in the list above and
                    // saturates to 32,767 in this one.
                    saturated.push_back(static_cast<std::int16_t>(clamp16(sr * 4)));
                    ours.push_back(static_cast<std::int16_t>(G726DecodeSample(dec, c, coding, bits)));
                }
                EXPECT_TRUE(sameSequence(wrapped, ref));
                EXPECT_TRUE(sameSequence(ours, saturated));
            } else {
                const Bytes ref = refDec.decodeBytes(stream);
                Bytes ours;
                for (std::uint8_t c : stream)
                    ours.push_back(static_cast<std::uint8_t>(G726DecodeSample(dec, c, coding, bits)));
                EXPECT_TRUE(sameSequence(ours, ref));
            }
        }
    }
}

// The reference codes all 12,000 samples in one go while the coder takes three blocks of 4,000, so
// a match shows that the adaptive state carries over between blocks. Four bits a sample turn 8,000
// bytes of PCM into 2,000 code bytes, the size given to Init.
TEST(G726Coder32, BlocksMatchSpandsp) {
    const Samples x = speechLike(4000 * 3, 24000, 3);
    const Bytes refCodes = SpanG726(4).encode(x);
    G726Coder32 enc, dec;
    enc.Init(2000);
    dec.Init(2000);
    SpanG726 refDec(4);
    for (int block = 0; block < 3; ++block) {
        SCOPED_TRACE(block);
        const Bytes in = asBytes(Samples(x.begin() + block * 4000, x.begin() + (block + 1) * 4000));
        Bytes codes(2000);
        ASSERT_EQ(enc.Encode(in.data(), codes.data(), static_cast<int>(in.size())), 2000);
        Bytes unpacked;
        for (std::uint8_t b : codes) {
            // The earlier sample of a pair sits in the low four bits: codes 3 and then 10 make the
            // byte A3.
            unpacked.push_back(b & 0x0F);
            unpacked.push_back(b >> 4);
        }
        EXPECT_TRUE(sameSequence(unpacked, Bytes(refCodes.begin() + block * 4000, refCodes.begin() + (block + 1) * 4000)));

        Bytes out(8000);
        ASSERT_EQ(dec.Decode(codes.data(), out.data()), 8000);
        EXPECT_TRUE(sameSequence(fromBytes(out.data(), 4000), refDec.decode(unpacked)));
    }
}

TEST(G726Coder32, SizesAndReset) {
    G726Coder32 c;
    unsigned char in[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char out[64] = {};
    EXPECT_EQ(c.Decode(in, out), 0);  // no block size yet
    c.Init(3);
    // Three code bytes hold six samples, which are 12 bytes of PCM. The 10 bytes encoded next hold
    // five samples, so two pairs become two code bytes.
    EXPECT_EQ(c.Decode(in, out), 12);
    EXPECT_EQ(c.Encode(in, out, 10), 2);  // a half pair is left out
    EXPECT_EQ(c.Encode(in, out, 0), 0);

    const Bytes pcm = asBytes(speechLike(800, 20000, 5));
    // The 800 bytes passed below are 400 samples, half of pcm, and fill these 200 code bytes. The
    // first run starts from Init alone, after the small calls above, the second from Clear and
    // Init, so equal codes mean that both ways lead to the same start.
    Bytes first(200), second(200);
    c.Init(100);
    c.Encode(pcm.data(), first.data(), 800);
    c.Clear();
    c.Init(100);
    c.Encode(pcm.data(), second.data(), 800);
    EXPECT_EQ(first, second);
}

TEST(G726Codec24, SampleCountsAndRefusals) {
    G726Codec24 codec;
    const Bytes data = randomCodes(302, 8, 21);
    // A packet gives as many whole 3-bit codes as fit: 302 bytes are 2,416 bits, so 805 samples
    // with one bit over. A null output with capacity 0 asks for the count alone.
    for (auto [bytes, samples] : {std::pair{300, 800}, {301, 802}, {302, 805}, {0, 0}, {1, 2}, {2, 5}}) {
        EXPECT_EQ(codec.Decode(data.data(), bytes, nullptr, 0), samples) << bytes;
    }
    EXPECT_EQ(codec.Decode(data.data(), -1, nullptr, 0), -1);
    EXPECT_EQ(codec.Decode(nullptr, 3, nullptr, 0), -1);

    short out[805];
    std::fill(std::begin(out), std::end(out), short{0x5A5A});
    // 805 samples do not fit into 804 places, and the call is refused as a whole: the marker value
    // must survive everywhere, so not even the part that would fit is written.
    EXPECT_EQ(codec.Decode(data.data(), 302, out, 804), -1);
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](short v) { return v == 0x5A5A; }));

    // Neither the counting calls nor the refusal touched the state.
    G726Codec24 fresh;
    short a[805], b[805];
    ASSERT_EQ(codec.Decode(data.data(), 302, a, 805), 805);
    ASSERT_EQ(fresh.Decode(data.data(), 302, b, 805), 805);
    EXPECT_TRUE(sameSequence(a, b));
}

// Packets of every remainder, against spandsp decoding the same codes
// continuously.
TEST(G726Codec24, PacketsMatchSpandsp) {
    const Samples x = speechLike(16000, 20000, 9);
    const Bytes codes = SpanG726(3).encode(x);
    G726Codec24 codec;
    Bytes used;
    Samples ours;
    size_t pos = 0;
    for (int round = 0; pos < codes.size(); ++round) {
        // The sizes cover every remainder modulo 3. Bits left over at the end of a packet are
        // dropped and the next packet starts at a byte boundary: one byte gives two codes and two
        // spare bits. Each packet is therefore packed by itself instead of being cut from one long
        // packed stream.
        const int bytes = std::vector<int>{300, 301, 302, 3, 1, 2, 297}[round % 7];
        const size_t n = std::min<size_t>(size_t(bytes) * 8 / 3, codes.size() - pos);
        // Stops at the first packet that the remaining codes cannot fill. Seven packets take 3,214
        // codes, so after four such cycles and six more packets 722 of the 16,000 are left, short
        // of the 792 that 297 bytes need. This is why the reference decodes the used codes rather
        // than all of them.
        if (n < size_t(bytes) * 8 / 3)
            break;
        const Bytes packet_codes(codes.begin() + pos, codes.begin() + pos + n);
        Bytes packet = packLsbFirst(packet_codes, 3);
        packet.resize(bytes, 0);  // the unused top bits of a remainder
        Samples out(n);
        ASSERT_EQ(codec.Decode(packet.data(), bytes, out.data(), static_cast<int>(n)), int(n));
        ours.insert(ours.end(), out.begin(), out.end());
        used.insert(used.end(), packet_codes.begin(), packet_codes.end());
        pos += n;
    }
    EXPECT_TRUE(sameSequence(ours, SpanG726(3).decode(used)));
}

// Loud output saturates where the plain 16-bit product would wrap (and
// does wrap in spandsp, which is otherwise equal).
TEST(G726Codec24, LoudOutputSaturates) {
    const Bytes codes = randomCodes(8000, 3, 31);
    const Bytes packed = packLsbFirst(codes, 3);  // 3,000 bytes
    G726Codec24 codec;
    Samples ours(codes.size());
    ASSERT_EQ(codec.Decode(packed.data(), int(packed.size()), ours.data(), int(ours.size())), 8000);
    const Samples ref = SpanG726(3).decode(codes);
    G726State core;
    G726ResetState(core);
    // Counts the samples that clamping changed, so that the test fails if the random codes turn
    // out too quiet to reach saturation.
    int saturated = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        const int sr = G726DecodeLinear14(core, codes[i], 3);
        ASSERT_EQ(static_cast<std::int16_t>(sr * 4), ref[i]) << i;
        ASSERT_EQ(ours[i], clamp16(sr * 4)) << i;
        saturated += sr * 4 != clamp16(sr * 4);
    }
    EXPECT_GT(saturated, 0);
}

TEST(G726Frame, FreshDecoderFrameSizes) {
    unsigned char zeros[200] = {};
    // A direct frame carries 800 codes of 2 bits in 200 bytes. The other kind carries 400 in 100
    // bytes and doubles the rate, so both give 800 samples.
    for (auto [raw, bytes] : {std::pair{1, 200}, {0, 100}}) {
        CSonrel codec;
        short out[800];
        std::fill(std::begin(out), std::end(out), short{0x1234});
        EXPECT_EQ(codec.Decode_Frame(raw, 0, zeros, out, bytes), 800);
        // The 32 silent samples belong to direct mode. In the other mode the filter window reaches
        // the first decoded sample from the third output on, so silence of that length cannot be
        // expected.
        if (raw) {
            EXPECT_TRUE(std::all_of(out, out + 32, [](short v) { return v == 0; }));
        }
        EXPECT_TRUE(std::none_of(std::begin(out), std::end(out), [](short v) { return v == 0x1234; }));
    }
}

// Direct frames: the core's signal doubled, 32 samples late; with 'u' the
// same as mu-law bytes. spandsp decodes the very same bytes (its "right"
// packing is least significant bits first).
TEST(G726Frame, DirectDecodeIsDoubledCoreLate) {
    const Bytes packed = packLsbFirst(SpanG726(2).encode(speechLike(800 * 6, 20000, 13)), 2);
    ASSERT_EQ(packed.size(), 1200u);
    const Samples ref = SpanG726(2, G726_ENCODING_LINEAR, G726_PACKING_RIGHT).decode(packed);
    // Each object decodes all six frames in a row, since both the coder state and the 32 samples
    // held back pass from one frame to the next.
    CSonrel linear, mulaw;
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        Bytes frame(packed.begin() + f * 200, packed.begin() + (f + 1) * 200);
        Samples out(800), outU(800);
        ASSERT_EQ(linear.Decode_Frame(1, 0, frame.data(), out.data(), 200), 800);
        ASSERT_EQ(mulaw.Decode_Frame(1, 'u', frame.data(), outU.data(), 200), 800);
        Samples expected(800);
        Bytes expectedU(800);
        for (int i = 0; i < 800; ++i) {
            // Frame 1 starts at t = 768, so its first 32 samples are the last ones decoded from
            // frame 0. As ref is four times the core's value, half of it is the doubled signal.
            const int t = f * 800 + i - 32;
            expected[i] = t < 0 ? 0 : static_cast<std::int16_t>(ref[t] / 2);
            expectedU[i] = linear_to_ulaw(expected[i]);
        }
        EXPECT_TRUE(sameSequence(out, expected));
        const auto* u = reinterpret_cast<const std::uint8_t*>(outU.data());
        EXPECT_TRUE(sameSequence(Bytes(u, u + 800), expectedU));
        // The second half keeps what converting in place leaves: samples 400-799.
        EXPECT_EQ(std::memcmp(u + 800, expected.data() + 400, 800), 0);
    }
}

// Interpolating frames: the doubled core signal at the odd places of a
// zero-stuffed sequence, through the half-band filter, continuous across
// frames.
TEST(G726Frame, InterpolatingDecodeFiltersStuffedSignal) {
    const Bytes packed = packLsbFirst(SpanG726(2).encode(speechLike(400 * 4, 16000, 17)), 2);
    const Samples ref = SpanG726(2, G726_ENCODING_LINEAR, G726_PACKING_RIGHT).decode(packed);
    // The zeros are the filter's empty history, and the decoded samples land on odd indexes, the
    // first on 33. An output with an odd index meets them through the centre tap alone, so output
    // 17 is about half of the first one. An even output is pieced together from the odd taps,
    // which also add up to about a half, so both kinds come out at the core's own level.
    Samples stuffed(32, 0);
    for (std::int16_t v : ref) {
        stuffed.push_back(0);
        stuffed.push_back(static_cast<std::int16_t>(v / 2));
    }
    CSonrel codec;
    for (int f = 0; f < 4; ++f) {
        Bytes frame(packed.begin() + f * 100, packed.begin() + (f + 1) * 100);
        Samples out(800), expected(800);
        ASSERT_EQ(codec.Decode_Frame(0, 0, frame.data(), out.data(), 100), 800);
        for (int i = 0; i < 800; ++i)
            expected[i] = halfBand(stuffed.data() + f * 800 + i);
        EXPECT_TRUE(sameSequence(out, expected)) << "frame " << f;
    }
}

// A frame longer than one frame's worth decodes one frame and writes 1,600
// bytes, never more.
TEST(G726Frame, OverlongFramesDecodeOneFrame) {
    for (auto [raw, bytes] : {std::pair{1, 201}, {1, 5000}, {0, 101}, {0, 5000}}) {
        SCOPED_TRACE(::testing::Message() << "raw " << raw << " bytes " << bytes);
        const Bytes in = randomCodes(bytes, 8, 41);
        CSonrel codec, twin;
        // The 32 extra shorts are a guard area behind the frame, where a write past 800 samples
        // would show.
        std::vector<short> out(800 + 32, short{0x2B2B});
        Samples expected(800);
        EXPECT_EQ(codec.Decode_Frame(raw, 0, const_cast<unsigned char*>(in.data()), out.data(), bytes), 800);
        // The twin gets the same bytes with the regular length, so equal output means that the
        // surplus bytes had no influence.
        twin.Decode_Frame(raw, 0, const_cast<unsigned char*>(in.data()), expected.data(), raw ? 200 : 100);
        EXPECT_TRUE(sameSequence(Samples(out.begin(), out.begin() + 800), expected));
        EXPECT_TRUE(std::all_of(out.begin() + 800, out.end(), [](short v) { return v == 0x2B2B; }));
    }
    CSonrel codec;
    unsigned char in[4] = {};
    short out[800];
    EXPECT_EQ(codec.Decode_Frame(1, 0, in, out, -5), 0);
    EXPECT_EQ(codec.Decode_Frame(1, 0, nullptr, out, 200), 0);
    EXPECT_EQ(codec.Decode_Frame(1, 0, in, nullptr, 200), 0);
}

// Direct encoding: the input halved, 32 samples late, through the core;
// mu-law input is expanded first.
TEST(G726Frame, DirectEncodeMatchesSpandsp) {
    const Samples x = speechLike(800 * 4, 14000, 19);
    for (char law : {char(0), 'u'}) {
        SCOPED_TRACE(int(law));
        Samples lin = x;
        Bytes mu(x.size());
        LinearToMulaw(x.data(), mu.data(), int(x.size()));
        if (law)
            MulawToLinear(mu.data(), lin.data(), int(x.size()));
        Samples late(32, 0);
        // The core has to see v >> 1, and spandsp's linear input is four times the core's scale.
        // The product must stay within 16 bits: v = 16,384 would give 32,768 and wrap, so the test
        // signal has to stay below that.
        for (std::int16_t v : lin)
            late.push_back(static_cast<std::int16_t>((v >> 1) * 4));
        // Drops the last 32 samples, which are still held back in the codec when the fourth frame
        // ends.
        late.resize(x.size());
        const Bytes expected = SpanG726(2, G726_ENCODING_LINEAR, G726_PACKING_RIGHT).encode(late);

        CSonrel codec;
        Bytes ours;
        const Bytes pcm = asBytes(x);
        for (int f = 0; f < 4; ++f) {
            unsigned char out[200];
            Bytes in = law ? Bytes(mu.begin() + f * 800, mu.begin() + (f + 1) * 800)
                           : Bytes(pcm.begin() + f * 1600, pcm.begin() + (f + 1) * 1600);
            ASSERT_EQ(codec.Encode_Frame(1, law, in.data(), out, int(in.size())), 200);
            ours.insert(ours.end(), out, out + 200);
        }
        EXPECT_TRUE(sameSequence(ours, expected));
    }
    CSonrel codec;
    unsigned char in[1600] = {}, out[200];
    // One byte short of a frame is refused: 1,600 bytes for linear input, 800 for mu-law.
    EXPECT_EQ(codec.Encode_Frame(1, 0, in, out, 1599), 0);
    EXPECT_EQ(codec.Encode_Frame(1, 'u', in, out, 799), 0);
}

// Decimating encoding: half-band filtered, every second sample, unscaled.
TEST(G726Frame, DecimatingEncodeMatchesSpandsp) {
    const Samples x = speechLike(800 * 4, 7000, 23);
    Samples w(32, 0);
    w.insert(w.end(), x.begin(), x.end());
    Samples decimated;
    // Window m ends at w[2m + 32], which is x[2m], and is centred on x[2m - 15]. The filtered
    // value goes into the core as it is, so the factor 4 merely makes up for spandsp's input
    // scale.
    for (size_t m = 0; m < x.size() / 2; ++m)
        decimated.push_back(static_cast<std::int16_t>(halfBand(w.data() + 2 * m + 1) * 4));
    const Bytes expected = SpanG726(2, G726_ENCODING_LINEAR, G726_PACKING_RIGHT).encode(decimated);

    CSonrel codec;
    Bytes ours;
    const Bytes pcm = asBytes(x);
    for (int f = 0; f < 4; ++f) {
        unsigned char out[100];
        ASSERT_EQ(codec.Encode_Frame(0, 0, const_cast<unsigned char*>(pcm.data()) + f * 1600, out, 1600), 100);
        ours.insert(ours.end(), out, out + 100);
    }
    EXPECT_TRUE(sameSequence(ours, expected));
}

// Talk and listen ends agree on the level: encoding then decoding gives the
// input back at about unity gain, late by both ends' 32 samples in direct
// mode and by the two filters' 16 each at 4 kHz.
TEST(G726Frame, RoundTripKeepsTheLevel) {
    const Samples x = speechLike(800 * 10, 16000, 29);
    const Bytes pcm = asBytes(x);
    for (int raw : {1, 0}) {
        SCOPED_TRACE(raw);
        CSonrel talk, listen;
        Samples y;
        for (int f = 0; f < 10; ++f) {
            unsigned char codes[200];
            const int n = talk.Encode_Frame(raw, 0, const_cast<unsigned char*>(pcm.data()) + f * 1600, codes, 1600);
            Samples out(800);
            ASSERT_EQ(listen.Decode_Frame(raw, 0, codes, out.data(), n), 800);
            y.insert(y.end(), out.begin(), out.end());
        }
        // At 4 kHz the encoder's window m is centred on x[2m - 15], and the decoder's centre tap
        // meets that code's sample at output 2m + 17, which makes 32 together.
        const int delay = raw ? 64 : 32;
        double sx = 0, sy = 0;
        for (size_t i = 0; i + delay < y.size(); ++i) {
            sx += double(x[i]) * x[i];
            sy += double(y[i + delay]) * y[i + delay];
        }
        // The root of the energy ratio over the stretch where both signals overlap; the limits 0.7
        // and 1.4 allow about 3 dB either way.
        const double gain = std::sqrt(sy / sx);
        EXPECT_GT(gain, 0.7);
        EXPECT_LT(gain, 1.4);
        const double snr = audiotest::snrDb(Samples(x.begin(), x.end() - delay), Samples(y.begin() + delay, y.end()));
        std::cout << (raw ? "direct" : "4 kHz") << " round trip: gain " << gain << ", SNR " << snr << " dB\n";
        // A 4 kHz rate cannot carry what lies above 2 kHz, and that loss counts as error here, so
        // its limit is lower.
        EXPECT_GT(snr, raw ? 6.0 : 3.0);
    }
}

// Streams made by FFmpeg's g726le encoder: our decoders give exactly
// spandsp's samples for the same bytes (so the bit order is FFmpeg's too);
// FFmpeg's own decoder, whose quantiser differs from the standard, is only
// close.
TEST(G726Ffmpeg, StreamsDecodeAsSpandspAndNearFfmpeg) {
    const Samples x = speechLike(24000, 20000, 37);
    for (int bits : {2, 3, 4}) {
        SCOPED_TRACE(bits);
        const Bytes stream = audiotest::FfG726(bits, true).encode(x);
        ASSERT_EQ(stream.size(), x.size() * bits / 8);
        const Samples ref = SpanG726(bits, G726_ENCODING_LINEAR, G726_PACKING_RIGHT).decode(stream);
        ASSERT_EQ(ref.size(), x.size());

        Samples ours;  // at the standard's 16-bit scale
        // Each width goes through its own class in whole blocks: 12,000 bytes as 6 blocks of 2,000
        // at 4 bits, 9,000 as 30 packets of 300 at 3 bits, and 6,000 as 30 frames of 200 at 2
        // bits.
        if (bits == 4) {
            G726Coder32 coder;
            coder.Init(2000);
            for (size_t pos = 0; pos < stream.size(); pos += 2000) {
                Bytes out(8000);
                ASSERT_EQ(coder.Decode(stream.data() + pos, out.data()), 8000);
                const Samples s = fromBytes(out.data(), 4000);
                ours.insert(ours.end(), s.begin(), s.end());
            }
        } else if (bits == 3) {
            G726Codec24 codec;
            for (size_t pos = 0; pos < stream.size(); pos += 300) {
                Samples out(800);
                ASSERT_EQ(codec.Decode(stream.data() + pos, 300, out.data(), 800), 800);
                ours.insert(ours.end(), out.begin(), out.end());
            }
        } else {
            CSonrel codec;
            Samples frames;
            Bytes padded = stream;
            padded.resize(stream.size() + 200, 0);  // one more frame flushes the lag
            for (size_t pos = 0; pos < padded.size(); pos += 200) {
                Samples out(800);
                ASSERT_EQ(codec.Decode_Frame(1, 0, padded.data() + pos, out.data(), 200), 800);
                frames.insert(frames.end(), out.begin(), out.end());
            }
            // Skips the lag and doubles the frame output, which is twice the core's value, to
            // reach spandsp's four times. The last t, 23,999, reads index 24,031, which lies in
            // the added frame.
            for (size_t t = 0; t < x.size(); ++t)
                ours.push_back(static_cast<std::int16_t>(clamp16(frames[t + 32] * 2)));
        }
        EXPECT_TRUE(sameSequence(ours, ref));

        const Samples ff = audiotest::FfG726(bits, false).decode(stream.data(), stream.size(), 3 * 200);
        ASSERT_EQ(ff.size(), x.size());
        const double snr = audiotest::snrDb(ff, ours);
        // At 8,000 samples a second, 2, 3 and 4 bits make 16, 24 and 32 kbit/s.
        std::cout << bits * 8 << " kbit/s: SNR against FFmpeg's decoder " << snr << " dB\n";
        EXPECT_GT(snr, 25.0);
    }
}
