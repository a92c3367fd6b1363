// The wave player and the wave recorder on the sound layer's WAV devices.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "audio/g711.h"
#include "audio/wave_player.h"
#include "tests/link/wave_support.h"
#include "tests/support/msgbox_recorder.h"

using namespace wavetest;

namespace {

// Two bytes make one 16-bit sample. Four pieces count as 1.000 s at 8000 Hz in the first test, so
// a piece is 2000 samples, or 250 ms.
constexpr int kPieceSamples = kWavePieceBytes / 2;
// What a buffer holds beyond its piece. Pieces follow each other without a gap, so this silence is
// expected once, after the last piece.
constexpr int kTailSamples = (kWaveBufferBytes - kWavePieceBytes) / 2;

// A piece whose samples all hold value.
std::vector<std::uint8_t> Level(int value) { return Bytes(std::vector<std::int16_t>(kPieceSamples, std::int16_t(value))); }

// The values of the whole pieces the sink got, and the silent samples after.
void SplitPieces(const std::vector<std::int16_t>& s, std::vector<int>* pieces, std::size_t* silence) {
    // A zero sample at a piece boundary ends the scan, so this works only for pieces whose level
    // is not 0. A failed ASSERT returns from this helper alone: the caller goes on with the pieces
    // found so far and its own initial silence count.
    std::size_t at = 0;
    while (at + kPieceSamples <= s.size() && s[at] != 0) {
        for (int i = 0; i < kPieceSamples; ++i)
            ASSERT_EQ(s[at + i], s[at]) << "piece cut at " << at + i;
        pieces->push_back(s[at]);
        at += kPieceSamples;
    }
    for (std::size_t i = at; i < s.size(); ++i)
        ASSERT_EQ(s[i], 0) << "sound after the pieces at " << i;
    *silence = s.size() - at;
}

} // namespace

TEST(WavePlayer, StartsAtTheThresholdAndPlaysPiecesBackToBack) {
    const std::string sink = UseWavSink();
    // Must come after UseWavSink, which sets the speed back to 1.
    SpeedUp(10);
    CWavePlayer player;
    ASSERT_EQ(player.Open(nullptr, 8000, 16), 0);
    player.SetStartThreshold(4);
    const auto tone = Bytes(Tone(4 * kPieceSamples, 1000, 12000));

    for (int k = 0; k < 3; ++k)
        player.Write(tone.data() + k * kWavePieceBytes, kWavePieceBytes);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.GetQueuedCount(), 3);
    // At ten times the speed this is about 50 ms of real time, and it would cover two pieces if
    // playback had begun by mistake.
    vx::Sleep(500);   // audio time
    EXPECT_TRUE(ReadWav(sink).empty()) << "three pieces must stay silent";

    player.Write(tone.data() + 3 * kWavePieceBytes, kWavePieceBytes);
    EXPECT_TRUE(player.IsPlaying());
    const auto s = WaitForWav(sink, 4 * kPieceSamples + kTailSamples, 100);
    // WaitForWav returns what it has even when it times out, so the length is asserted before the
    // iterators below reach 4 * kPieceSamples into the vector.
    ASSERT_EQ(s.size(), std::size_t(4 * kPieceSamples + kTailSamples)) << "four pieces and the last silent tail";
    EXPECT_EQ(Bytes({s.begin(), s.begin() + 4 * kPieceSamples}), tone) << "pieces back to back, unchanged";
    for (std::size_t i = 4 * kPieceSamples; i < s.size(); ++i)
        ASSERT_EQ(s[i], 0);

    const auto m = ToneCheck("wav", sink);
    EXPECT_EQ(m.at("rate"), 8000);
    EXPECT_EQ(m.at("channels"), 1);
    EXPECT_EQ(m.at("width"), 2);
    // Start and end are counted in samples. A few are allowed for because a sine begins at zero,
    // which cannot be told from silence.
    EXPECT_NEAR(m.at("end") - m.at("start"), 4 * kPieceSamples, 4);   // 1.000 s of tone
    EXPECT_NEAR(m.at("freq"), 1000, 2);
}

TEST(WavePlayer, TrimmingKeepsTheNewestPieces) {
    const std::string sink = UseWavSink();
    SpeedUp(10);
    CWavePlayer player;
    ASSERT_EQ(player.Open(nullptr, 8000, 16), 0);
    player.SetQueueMode(0, 4);
    // The threshold lies above the limit of four, so six pieces are written before sound is due.
    // Levels 1000 and 2000 are the oldest and must be gone, leaving 3000 to 6000.
    player.SetStartThreshold(6);
    for (int k = 1; k <= 6; ++k) {
        const auto piece = Level(1000 * k);
        player.Write(piece.data(), int(piece.size()));
    }
    const auto s = WaitForWav(sink, 4 * kPieceSamples + kTailSamples, 100);
    std::vector<int> pieces;
    std::size_t silence = 0;
    SplitPieces(s, &pieces, &silence);
    EXPECT_EQ(pieces, (std::vector<int>{3000, 4000, 5000, 6000}));
    EXPECT_EQ(silence, std::size_t(kTailSamples));
}

TEST(WavePlayer, ResetLetsTheCurrentPieceFinishAndNothingMore) {
    const std::string sink = UseWavSink();
    SpeedUp(10);
    CWavePlayer player;
    ASSERT_EQ(player.Open(nullptr, 8000, 16), 0);
    for (int k = 1; k <= 4; ++k) {
        const auto piece = Level(1000 * k);
        player.Write(piece.data(), int(piece.size()));
    }
    // Reset has to land while a piece is sounding, so wait for the first samples in the file. At
    // this speed a piece lasts only about 25 ms of real time.
    ASSERT_TRUE(vxtest::waitUntil([&] { return !ReadWav(sink).empty(); }));
    player.Reset();
    EXPECT_EQ(player.GetQueuedCount(), 0);
    const auto s = WaitForWav(sink, kPieceSamples + kTailSamples, 150);
    std::vector<int> pieces;
    std::size_t silence = 0;
    SplitPieces(s, &pieces, &silence);
    ASSERT_GE(pieces.size(), 1u);
    // With all four pieces in the file, Reset would have had nothing left to drop and the test
    // would prove nothing.
    ASSERT_LT(pieces.size(), 4u) << "Reset came too late to tell";
    for (std::size_t k = 0; k < pieces.size(); ++k)
        EXPECT_EQ(pieces[k], 1000 * int(k + 1));
    EXPECT_EQ(silence, std::size_t(kTailSamples));
    EXPECT_FALSE(player.IsPlaying());
}

TEST(WavePlayer, MulawStagingMovesEveryFullHeader) {
    const std::string sink = UseWavSink();
    SpeedUp(10);
    CWavePlayer player;
    ASSERT_EQ(player.Open(nullptr, 8000, 16), 0);
    std::vector<std::uint8_t> bytes(5000, 0x80);
    std::vector<int> staged;
    // The fourth write brings the staged bytes to 4 * 512 = 2048, a full header, so the count
    // falls back to 0 instead of showing 2048.
    for (int k = 0; k < 8; ++k) {
        player.WriteMulaw(bytes.data(), 512);
        staged.push_back(player.GetMulawStaged());
    }
    EXPECT_EQ(staged, (std::vector<int>{512, 1024, 1536, 0, 512, 1024, 1536, 0}));

    // One mu-law byte becomes one 16-bit sample, so the header size in bytes is also its length in
    // samples.
    WaitForWav(sink, 2 * kMulawHeaderBytes, 100);   // both headers played
    player.WriteMulaw(bytes.data(), 5000);
    // Staging was empty before this write, so two headers of 2048 leave 5000 - 4096 = 904 bytes.
    EXPECT_EQ(player.GetMulawStaged(), 5000 - 2 * kMulawHeaderBytes);
    // Reset also discards a partly filled header, not just queued sound.
    player.Reset();
    EXPECT_EQ(player.GetMulawStaged(), 0);
}

TEST(WavePlayer, MulawPlaysEachHeaderOnceInOrder) {
    const std::string sink = UseWavSink();
    SpeedUp(10);
    CWavePlayer player;
    ASSERT_EQ(player.Open(nullptr, 8000, 16), 0);
    const auto tone = Tone(4 * kMulawHeaderBytes + 300, 700, 9000);
    std::vector<std::uint8_t> law(tone.size());
    for (std::size_t i = 0; i < tone.size(); ++i)
        law[i] = LinearToUlaw(tone[i]);
    // The 300 bytes beyond the last full header stay staged.
    player.WriteMulaw(law.data(), int(law.size()));
    const auto s = WaitForWav(sink, 4 * kMulawHeaderBytes, 100);
    ASSERT_GE(s.size(), std::size_t(4 * kMulawHeaderBytes));
    EXPECT_LT(s.size(), std::size_t(4 * kMulawHeaderBytes + 40)) << "only the last step is padded";
    // The reference is the decoded mu-law byte, not the tone, because mu-law coding rounds the
    // samples.
    for (int i = 0; i < 4 * kMulawHeaderBytes; ++i)
        ASSERT_EQ(s[std::size_t(i)], UlawToLinear(law[std::size_t(i)])) << "sample " << i;
    EXPECT_EQ(player.GetMulawStaged(), 300);
}

TEST(SoundDevices, AMissingDeviceFailsCleanly) {
    struct Case {
        const char* sink;
        const char* source;
        const char* box;   // expected when opening the player, or null
    };
    const std::string missingFile = vxtest::sandbox().root + "/no-such.wav";
    const Case cases[] = {
        {"portaudio:vx-no-such-device", "portaudio:vx-no-such-device", nullptr},
        {"wav:/vx-no-such-folder/out.wav", nullptr, "Fail to Create Sound"},
        {"something-else", "something-else", nullptr},
        {"null", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sink);
        // Made anew for each case, so a box from one case cannot count for the next.
        vxtest::DialogRecorder boxes;
        setenv("VX_AUDIO_SINK", c.sink, 1);
        // A null source stands for the missing file, so the recorder must fail even where the null
        // sink lets the player open. The temporary string lives until setenv returns, and setenv
        // copies the value.
        setenv("VX_AUDIO_SOURCE", c.source ? c.source : ("wav:" + missingFile).c_str(), 1);
        {
            CWavePlayer player;
            const int r = player.Open(nullptr, 8000, 16);
            if (std::string(c.sink) == "null")
                EXPECT_EQ(r, 0);
            else
                EXPECT_EQ(r, E_FAIL);
            // A player that did not open takes pieces and drops them.
            const auto piece = Level(100);
            player.Write(piece.data(), int(piece.size()));
            player.WriteMulaw(piece.data(), int(piece.size()));
            player.Reset();
        }
        CWaveRecorder recorder;
        EXPECT_EQ(recorder.Open(8000, 8000, 16, [](const std::uint8_t*, int) {}), E_FAIL);
        EXPECT_EQ(recorder.Start(), E_FAIL);
        EXPECT_EQ(recorder.Stop(), E_FAIL);
        recorder.Close();
        // Handle queued messages before looking at the boxes.
        vx::PumpMessages();
        if (c.box) {
            EXPECT_TRUE(boxes.shown(c.box));
        } else {
            EXPECT_TRUE(boxes.boxes().empty());
        }
    }
}

TEST(WaveRecorder, HandsOverTheInputInFullBuffers) {
    struct Case {
        int bufferBytes;
        int bits;
    };
    // The buffers hold 4000 samples at 16 bits and 8192 at 8 bits, while the source file is 16-bit
    // in both cases.
    for (const Case c : {Case{8000, 16}, Case{8192, 8}}) {
        SCOPED_TRACE(c.bits);
        const auto tone = Tone(3 * 4000 + 123, 1000, 10000);
        UseWavSink(WriteWav(tone));
        SpeedUp(10);
        // Guards got between the callback and the test. Both are declared before the recorder, so
        // they outlive it even when an ASSERT leaves the test early.
        std::mutex mu;
        std::vector<std::vector<std::uint8_t>> got;
        CWaveRecorder recorder;
        ASSERT_EQ(recorder.Open(c.bufferBytes, 8000, c.bits, [&](const std::uint8_t* d, int n) {
            std::lock_guard<std::mutex> lk(mu);
            got.emplace_back(d, d + n);
        }), 0);
        EXPECT_EQ(recorder.Stop(), E_FAIL) << "not started";
        ASSERT_EQ(recorder.Start(), 0);
        EXPECT_EQ(recorder.Start(), E_FAIL) << "already started";
        auto count = [&] {
            std::lock_guard<std::mutex> lk(mu);
            return got.size();
        };
        // The whole buffers in the file plus the one where it ends: 12123 samples give 24246 /
        // 8000 = 3, plus 1, at 16 bits, and 12123 / 8192 = 1, plus 1, at 8 bits.
        const std::size_t wanted = std::size_t(tone.size() * (c.bits / 8) / std::size_t(c.bufferBytes)) + 1;
        ASSERT_TRUE(vxtest::waitUntil([&] { return count() >= wanted; }, 10000));
        ASSERT_EQ(recorder.Stop(), 0);
        const std::size_t atStop = count();
        vx::Sleep(2000);   // audio time: two more buffers' worth
        recorder.Close();
        EXPECT_LE(count(), atStop + 1) << "capture ends after the buffer in progress";

        std::vector<std::uint8_t> all;
        // Read without the lock, which relies on Close having ended the callbacks.
        for (auto& b : got) {
            ASSERT_EQ(b.size(), std::size_t(c.bufferBytes));
            all.insert(all.end(), b.begin(), b.end());
        }
        // The file's samples in order, nothing lost, then silence.
        for (std::size_t i = 0; i < all.size() / (c.bits / 8); ++i) {
            // Past the end of the file the recorder must deliver silence, which is 0 at 16 bits
            // and 128 at 8 bits. A sample of 10000 becomes (10000 >> 8) + 128 = 167 in the 8-bit
            // case.
            const int s = i < tone.size() ? tone[i] : 0;
            if (c.bits == 16)
                ASSERT_EQ(std::int16_t(all[2 * i] | all[2 * i + 1] << 8), s) << "sample " << i;
            else
                ASSERT_EQ(all[i], std::uint8_t((s >> 8) + 128)) << "sample " << i;
        }
    }
}
