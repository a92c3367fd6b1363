// The audio panel of the real main window against the recorder simulator:
// the recorder list, the microphone button and what reaches the recorder as
// talk, with the microphone fed from a WAV file of a sine.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio/wave_player.h"
#include "controls/skin_button.h"
#include "controls/tool_tip_ctrl.h"
#include "link/net_manager.h"
#include "link/vx_net_server.h"
#include "platform/winmsg.h"
#include "shell/dlg_audio.h"
#include "site/site_tree_ctrl.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "tests/link/spandsp_ref.h"
#include "tests/link/wave_support.h"
#include "tests/shell/live_road_support.h"

using maintest::WaitFor;

namespace {

constexpr int kAudioTab = 1051;
constexpr double kTone = 1000;
constexpr double kPeak = 8000;

int CountLines(const vxtest::DvrSim& sim, const std::string& prefix) {
    int n = 0;
    std::istringstream in(sim.log());
    for (std::string line; std::getline(in, line);)
        n += line.rfind(prefix, 0) == 0;
    return n;
}

// Line number of the first log line starting with prefix, -1 none.
int FirstLine(const vxtest::DvrSim& sim, const std::string& prefix) {
    std::istringstream in(sim.log());
    int k = 0;
    for (std::string line; std::getline(in, line); ++k)
        if (line.rfind(prefix, 0) == 0)
            return k;
    return -1;
}

std::string Config(int deviceClass, int audioMode, const std::string& talkFile) {
    return vxtest::DvrSim::defaultConfig("admin", "1234", 4) + "device_class = " + std::to_string(deviceClass) +
           "\n[login]\naudio_mode = " + std::to_string(audioMode) + "\n[audio]\ntalk_file = " + talkFile + "\n";
}

// The main window with the administrator logged in; body runs once it is up.
void RunMain(vxtest::DialogRecorder& dialogs, const std::function<void(CMainDlg&)>& body) {
    maintest::AnswerLogin(dialogs, true);
    maintest::Steps steps;
    steps.at("reconnect_worker", [&] {
        QTimer::singleShot(0, [&] {
            CMainDlg* m = CMainDlg::Instance();
            body(*m);
            vx::PostMessage(vx::FindWindow(CMainDlg::kTitle), CMainDlg::kMsgExitWithoutQuestion, 0, 0);
        });
    });
    CMainDlg dlg;
    dlg.DoModal();
}

// The operator's way to the panel and a recorder: the audio tab, the list
// dropped down and its first row clicked.
void PickFirstRecorder(CMainDlg& m) {
    QTest::mouseClick(m.Button(kAudioTab), Qt::LeftButton);
    CDlgAudio* panel = m.GetAudioPanel();
    RecorderListBox* list = panel->RecorderList();
    list->showPopup();
    QAbstractItemView* view = list->view();
    WaitFor([&] { return view->isVisible(); }, 2000);
    const QModelIndex first = view->model()->index(0, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(first).center());
    WaitFor([&] { return !view->isVisible(); }, 2000);
}

void PressMic(CMainDlg& m) { QTest::mouseClick(m.GetAudioPanel()->MicButton(), Qt::LeftButton); }

bool Connect(CMainDlg& m, const std::string& name) {
    auto* dvr = static_cast<VXItemDVR*>(m.GetTreeRoot()->FindByName(name, true));
    return dvr && livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect) && dvr->GetNetServer().IsConnected();
}

// The sine as the microphone gives it: a WAV file the sound layer reads.
std::string SineSource(int seconds) {
    return wavetest::WriteWav(wavetest::Tone(seconds * 8000, kTone, kPeak));
}

// Python's audioop.lin2ulaw of the WAV file's samples.
std::string PythonMuLaw(const std::string& wav) {
    const std::string out = vxtest::sandboxPath("pyulaw", ".raw");
    const std::string cmd = "python3 -W ignore -c \"import audioop, wave, sys; w = wave.open(sys.argv[1]); "
                            "open(sys.argv[2], 'wb').write(audioop.lin2ulaw(w.readframes(w.getnframes()), 2))\" '" +
                            wav + "' '" + out + "'";
    return std::system(cmd.c_str()) == 0 ? vxtest::readFile(out) : std::string();
}

// Frequency (zero crossings) and RMS of a stretch of samples.
struct Tone {
    double freq = 0, rms = 0;
};
Tone Measure(const std::vector<std::int16_t>& x, std::size_t from, std::size_t to) {
    Tone t;
    to = std::min(to, x.size());
    if (to <= from + 10)
        return t;
    double sum = 0;
    int up = 0;
    for (std::size_t i = from; i < to; ++i) {
        sum += double(x[i]) * x[i];
        up += i > from && x[i - 1] < 0 && x[i] >= 0;
    }
    t.rms = std::sqrt(sum / double(to - from));
    t.freq = up * 8000.0 / double(to - from);
    return t;
}

std::vector<std::int16_t> FfmpegG726(const std::string& path, int codeSize) {
    const std::string raw = vxtest::sandboxPath("ffdec", ".s16");
    const std::string cmd = "ffmpeg -nostdin -v error -y -f g726le -code_size " + std::to_string(codeSize) +
                            " -sample_rate 8000 -i '" + path + "' -ac 1 -f s16le '" + raw + "'";
    if (std::system(cmd.c_str()) != 0)
        return {};
    const std::string b = vxtest::readFile(raw);
    std::vector<std::int16_t> s(b.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(std::uint16_t(std::uint8_t(b[2 * i]) | std::uint8_t(b[2 * i + 1]) << 8));
    return s;
}

std::vector<std::int16_t> SpanG726Decode(const std::string& path, int bits) {
    const std::string b = vxtest::readFile(path);
    audiotest::SpanG726 dec(bits, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
    return dec.decode(reinterpret_cast<const std::uint8_t*>(b.data()), int(b.size()));
}

} // namespace

// Audio mode 3 to a device-class-0 recorder: talk on, then 16,384-byte
// mu-law packets equal to Python's coding of the same samples, the rest of
// the fifth buffer carried into the next packet; the second press ends it.
TEST(AudioPanel, MuLawTalkToAClassZeroRecorder) {
    livetest::LinkLiveProgramFiles();
    const std::string source = SineSource(6);
    wavetest::UseNullDevices();
    setenv("VX_AUDIO_SOURCE", ("wav:" + source).c_str(), 1);
    const std::string talk = vxtest::sandboxPath("talk", ".raw");
    vxtest::DvrSim sim(Config(0, 3, talk));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));

    bool connected = false, available = false, talking = false, stopped = false, capturing = true;
    int encoding = -2, listCount = 0;
    QString listText, micTip;
    QImage shot;
    double firstPacketSeconds = 0;
    vxtest::DialogRecorder dialogs;
    RunMain(dialogs, [&](CMainDlg& m) {
        if (!(connected = Connect(m, "Front Door")))
            return;
        CDlgAudio* panel = m.GetAudioPanel();
        PickFirstRecorder(m);
        listCount = panel->RecorderList()->count();
        listText = panel->RecorderList()->currentText();
        micTip = panel->GetToolTip()->GetText(panel->MicButton());
        const auto start = std::chrono::steady_clock::now();
        PressMic(m);
        available = panel->IsRecorderAvailable();
        talking = panel->IsTalking();
        encoding = panel->GetTalkEncoding();
        shot = livetest::Grab(m);
        WaitFor([&] { return CountLines(sim, "event talk audio") >= 1; }, 10000);
        firstPacketSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        WaitFor([&] { return CountLines(sim, "event talk audio") >= 2; }, 10000);
        PressMic(m);
        stopped = !panel->IsTalking() && panel->GetTalkEncoding() == -1;
        capturing = panel->GetWaveRecorder()->IsStarted();
        sim.waitForLine("event talk off", 3000);
    });

    ASSERT_TRUE(connected);
    EXPECT_TRUE(available);
    EXPECT_EQ(listCount, 1);
    EXPECT_EQ(listText, "Front Door");
    EXPECT_EQ(micTip, "Audio In");
    EXPECT_TRUE(talking);
    EXPECT_EQ(encoding, CDlgAudio::kMuLaw);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(capturing) << "the second press stops the capture";
    std::printf("first talk packet %.2f s after the press\n", firstPacketSeconds);

    const std::string out = vxtest::outputPath("audio-panel.png");
    shot.copy(QRect(806, 440, 218, 150)).save(QString::fromStdString(vxtest::outputPath("audio-panel-close.png")));
    shot.save(QString::fromStdString(out));
    ::testing::Test::RecordProperty("screenshot", out);

    // Talk on before any talk audio, talk off after it.
    const int on = FirstLine(sim, "event talk on"), first = FirstLine(sim, "event talk audio");
    EXPECT_GE(on, 0);
    EXPECT_LT(on, first);
    EXPECT_GT(FirstLine(sim, "event talk off"), first);
    EXPECT_EQ(CountLines(sim, "event error"), 0);
    EXPECT_EQ(CountLines(sim, "event talk audio"), CountLines(sim, "event talk audio 16384"));
    const auto packets = sim.fromClient(41);
    ASSERT_GE(packets.size(), 2u);
    EXPECT_EQ(packets[0].bytes.size(), 16416u);
    EXPECT_EQ(vxtest::toHex(packets[0].bytes.data() + 9, 4), "20400012");
    EXPECT_EQ(vxtest::toHex(packets[0].bytes.data() + 16, 4), "20400000");

    // The packets carry the samples in order: the first the samples 0-16,383,
    // the second starts with the 3,616 left of the fifth buffer.
    const std::string said = vxtest::readFile(talk);
    const std::string python = PythonMuLaw(source);
    ASSERT_GE(said.size(), 2u * 16384);
    ASSERT_GE(python.size(), 2u * 16384);
    std::size_t differ = 0, firstDiffer = said.size();
    int largest = 0;
    for (std::size_t i = 0; i < 2 * 16384; ++i)
        if (said[i] != python[i]) {
            ++differ;
            firstDiffer = std::min(firstDiffer, i);
            largest = std::max(largest, std::abs(int(std::uint8_t(said[i])) - int(std::uint8_t(python[i]))));
        }
    if (differ) {
        vxtest::writeFile(vxtest::outputPath("talk-said.raw"), said);
        vxtest::writeFile(vxtest::outputPath("talk-python.raw"), python);
    }
    std::printf("mu-law codes that differ from Python's: %zu (first at %zu, largest step %d)\n", differ,
                firstDiffer, largest);
    EXPECT_TRUE(said.compare(0, 16384, python, 0, 16384) == 0) << "first packet";
    EXPECT_TRUE(said.compare(16384, 3616, python, 16384, 3616) == 0) << "carried over";
    EXPECT_TRUE(said.compare(0, 2 * 16384, python, 0, 2 * 16384) == 0) << "second packet";
}

// G.726 talk (audio modes 1 and 2): the simulator's talk file, decoded by the
// outside references, gives back the sine.
class AudioPanelG726 : public ::testing::TestWithParam<int> {};

TEST_P(AudioPanelG726, TalkDecodesBackToTheSine) {
    const int mode = GetParam();
    livetest::LinkLiveProgramFiles();
    const std::string source = SineSource(6);
    wavetest::UseNullDevices();
    setenv("VX_AUDIO_SOURCE", ("wav:" + source).c_str(), 1);
    const std::string talk = vxtest::sandboxPath("talk", ".raw");
    vxtest::DvrSim sim(Config(0, mode, talk));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));

    bool connected = false;
    int encoding = -2;
    vxtest::DialogRecorder dialogs;
    RunMain(dialogs, [&](CMainDlg& m) {
        if (!(connected = Connect(m, "Front Door")))
            return;
        PickFirstRecorder(m);
        PressMic(m);
        encoding = m.GetAudioPanel()->GetTalkEncoding();
        WaitFor([&] { return CountLines(sim, "event talk audio") >= 6; }, 15000);
        PressMic(m);
        sim.waitForLine("event talk off", 3000);
    });
    ASSERT_TRUE(connected);
    EXPECT_EQ(encoding, mode == 1 ? CDlgAudio::kG726_16 : CDlgAudio::kG726_32);
    EXPECT_EQ(CountLines(sim, "event error"), 0);
    const int sent = CountLines(sim, "event talk audio");
    ASSERT_GE(sent, 6);
    EXPECT_EQ(CountLines(sim, "event talk audio 1000"), sent);

    // The first packets: 0.5 s (mode 1) or 0.25 s (mode 2) of the sine each.
    const std::size_t samples = mode == 1 ? 8000 : 4000;
    const double rms = kPeak / std::sqrt(2.0);
    struct Ref {
        const char* name;
        std::vector<std::int16_t> pcm;
    } refs[] = {{"spandsp", SpanG726Decode(talk, mode == 1 ? 2 : 4)},
                {"ffmpeg", FfmpegG726(talk, mode == 1 ? 2 : 4)}};
    for (const Ref& r : refs) {
        ASSERT_GE(r.pcm.size(), samples) << r.name;
        const Tone t = Measure(r.pcm, 800, samples);
        std::printf("mode %d %s: %.1f Hz, rms %.0f (sine %.0f)\n", mode, r.name, t.freq, t.rms, rms);
        EXPECT_NEAR(t.freq, kTone, 15) << r.name;
        // 16 kbit/s frames carry the signal at twice its level for a plain
        // G.726 decoder (our frame decoder takes that back).
        const double level = mode == 1 ? 2 * rms : rms;
        EXPECT_NEAR(t.rms, level, level * 0.25) << r.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, AudioPanelG726, ::testing::Values(1, 2));

// Device class 2: the microphone's 8,192-byte buffers go to the
// connection's talk queue and leave as 512-byte (audio mode 3) or 1,024-byte
// (audio mode 4) packets.
class AudioPanelClass2 : public ::testing::TestWithParam<int> {};

TEST_P(AudioPanelClass2, BuffersLeaveThroughTheTalkQueue) {
    const int mode = GetParam();
    livetest::LinkLiveProgramFiles();
    const std::string source = SineSource(4);
    wavetest::UseNullDevices();
    setenv("VX_AUDIO_SOURCE", ("wav:" + source).c_str(), 1);
    const std::string talk = vxtest::sandboxPath("talk", ".raw");
    vxtest::DvrSim sim(Config(2, mode, talk));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));

    bool connected = false;
    int encoding = -2;
    const int perBuffer = mode == 3 ? 16 : 4;
    vxtest::DialogRecorder dialogs;
    RunMain(dialogs, [&](CMainDlg& m) {
        if (!(connected = Connect(m, "Front Door")))
            return;
        PickFirstRecorder(m);
        PressMic(m);
        encoding = m.GetAudioPanel()->GetTalkEncoding();
        WaitFor([&] { return CountLines(sim, "event talk audio") >= 2 * perBuffer; }, 15000);
        PressMic(m);
        sim.waitForLine("event talk off", 3000);
    });
    ASSERT_TRUE(connected);
    EXPECT_EQ(encoding, CDlgAudio::kPassThrough);
    EXPECT_EQ(CountLines(sim, "event error"), 0);
    const int sent = CountLines(sim, "event talk audio");
    EXPECT_GE(sent, 2 * perBuffer);
    EXPECT_EQ(CountLines(sim, mode == 3 ? "event talk audio 512" : "event talk audio 1024"), sent);
    const auto packets = sim.fromClient(41);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets[0].bytes.size(), mode == 3 ? 40u + 512 : 40u + 12 + 1024);
    if (mode == 4) {
        // Mu-law of the sine, back at its frequency.
        const auto m = wavetest::ToneCheck("ulaw", talk);
        EXPECT_NEAR(m.at("freq"), kTone, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, AudioPanelClass2, ::testing::Values(3, 4));

// The silence rule (audio mode 1): buffers handed over one in a second each
// bring one silent packet after the next second's first buffer (from the
// talk's second full second on); two a second bring none.
TEST(AudioPanel, ASecondWithOtherThanTwoBuffersAddsSilence) {
    livetest::LinkLiveProgramFiles();
    wavetest::UseNullDevices();
    const std::string talk = vxtest::sandboxPath("talk", ".raw");
    vxtest::DvrSim sim(Config(0, 1, talk));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));

    const std::vector<std::uint8_t> sine = wavetest::Bytes(wavetest::Tone(4000, kTone, kPeak));
    struct Case {
        std::vector<int> seconds;   // one buffer handed over at each
        int packets;
        std::vector<int> silent;    // packet numbers that carry silence
    };
    const std::vector<Case> cases = {
        // The talk's first second began part-way: it is not judged.
        {{10, 11, 12, 13}, 6, {3, 5}},
        {{20, 20, 21, 21, 22, 22}, 6, {}},
    };
    bool connected = false;
    std::vector<int> before(cases.size()), after(cases.size());
    vxtest::DialogRecorder dialogs;
    RunMain(dialogs, [&](CMainDlg& m) {
        if (!(connected = Connect(m, "Front Door")))
            return;
        CDlgAudio* panel = m.GetAudioPanel();
        PickFirstRecorder(m);
        for (std::size_t c = 0; c < cases.size(); ++c) {
            PressMic(m);
            // Only the buffers of the test reach the panel.
            panel->GetWaveRecorder()->Stop();
            std::int64_t now = 0;
            panel->SetSecondsClock([&now] { return now; });
            before[c] = CountLines(sim, "event talk audio");
            for (int s : cases[c].seconds) {
                now = s;
                panel->OnMicData(sine.data(), int(sine.size()), CDlgAudio::kKindLinear);
            }
            WaitFor([&] { return CountLines(sim, "event talk audio") >= before[c] + cases[c].packets; }, 5000);
            maintest::WaitFor([] { return false; }, 300);
            after[c] = CountLines(sim, "event talk audio");
            PressMic(m);
            panel->SetSecondsClock({});
        }
    });
    ASSERT_TRUE(connected);
    const std::vector<std::int16_t> pcm = FfmpegG726(talk, 2);
    for (std::size_t c = 0; c < cases.size(); ++c) {
        EXPECT_EQ(after[c] - before[c], cases[c].packets) << "case " << c;
        for (int k = 0; k < cases[c].packets; ++k) {
            const std::size_t at = std::size_t(before[c] + k) * 4000;
            const Tone t = Measure(pcm, at + 200, at + 4000);
            const bool silent = std::find(cases[c].silent.begin(), cases[c].silent.end(), k) != cases[c].silent.end();
            if (silent)
                EXPECT_LT(t.rms, 100) << "case " << c << " packet " << k;
            else
                EXPECT_GT(t.rms, 1000) << "case " << c << " packet " << k;
        }
    }
}

// The boxes of the microphone button, and the ends of talk that come from
// outside: no input device, an empty list, a recorder that goes away.
TEST(AudioPanel, BoxesAndTheRecorderThatGoesAway) {
    livetest::LinkLiveProgramFiles();
    wavetest::UseNullDevices();
    setenv("VX_AUDIO_SOURCE", "none", 1);   // names no device
    {
        vxtest::DialogRecorder dialogs;
        bool available = true;
        RunMain(dialogs, [&](CMainDlg& m) {
            QTest::mouseClick(m.Button(kAudioTab), Qt::LeftButton);
            PressMic(m);
            available = m.GetAudioPanel()->IsRecorderAvailable();
        });
        EXPECT_FALSE(available);
        EXPECT_TRUE(dialogs.shown("No audio device is available.", "Notify"));
    }
    setenv("VX_AUDIO_SOURCE", "null", 1);
    const std::string talk = vxtest::sandboxPath("talk", ".raw");
    vxtest::DvrSim sim(Config(0, 3, talk));
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));
    vxtest::DialogRecorder dialogs;
    bool emptyBox = false, connected = false, talking = false, stoppedLocally = false, capturing = true;
    RunMain(dialogs, [&](CMainDlg& m) {
        QTest::mouseClick(m.Button(kAudioTab), Qt::LeftButton);
        PressMic(m);
        emptyBox = dialogs.shown("Please select a DVR.", "Notify");
        if (!(connected = Connect(m, "Front Door")))
            return;
        CDlgAudio* panel = m.GetAudioPanel();
        PickFirstRecorder(m);
        PressMic(m);
        talking = panel->IsTalking();
        sim.waitForLine("event talk on", 3000);
        auto* group = livetest::FindItem<VXItemCommon>(m, 1);
        livetest::RunTreeCommand(m, group, sitetree::kCmdGroupDisconnect);
        // The next capture buffer finds the recorder gone.
        stoppedLocally = WaitFor([&] { return !panel->IsTalking(); }, 5000);
        capturing = panel->GetWaveRecorder()->IsStarted();
    });
    EXPECT_TRUE(emptyBox);
    ASSERT_TRUE(connected);
    EXPECT_TRUE(talking);
    EXPECT_TRUE(stoppedLocally);
    EXPECT_FALSE(capturing);
    EXPECT_EQ(CountLines(sim, "event talk off"), 0) << "no command to a recorder that went away";
    EXPECT_TRUE(sim.fromClient(64).empty());
}
