// The playback window's "A" in the real main window: a class-2 recorder of
// 8 cameras whose recorded day carries audio frames, the multi search's
// "Ok" plays it, pane 3 chosen and "A" pressed; the WAV sink receives that
// channel's blocks as ffmpeg decodes them, and pausing stops the sound.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "record/playback_dlg.h"
#include "record/search_multi.h"
#include "record/search_view.h"
#include "shell/msg_dlg.h"
#include "site/dvr_list.h"
#include "site/vx_item_dvr.h"
#include "tests/shell/live_road_support.h"
#include "tests/link/wave_support.h"

using livetest::WaitBoxGone;
using maintest::WaitFor;
namespace fs = std::filesystem;

namespace {

constexpr int kPane = 3, kCameras = 8;

// Channels 0 to 3 with three seconds of pictures from 08:00:00, and audio
// frames of the given layout for every camera.
std::string MakeDay(int length, int perSecond) {
    const std::string dir = vxtest::sandbox().root + "/audio" + std::to_string(length);
    fs::create_directories(dir);
    const std::string stream = dir + "/day.h264";
    EXPECT_TRUE(wavetest::WritePictureStream(stream));
    std::string cameras;
    for (int c = 0; c <= kPane; ++c)
        cameras += std::string(c ? ", " : "") + R"({"channel": )" + std::to_string(c) + R"(, "stream": ")" + stream + "\"}";
    std::ofstream(dir + "/day.json") << R"({"class": 2, "day": "20240315", "channels": [)" << cameras
                                     << R"(], "fps": 10, "start": "080000", "parts": )"
                                     << kCameras << R"(, "audio": {"length": )" << length << R"(, "per_second": )"
                                     << perSecond << R"(, "index": )" << kCameras << "}}";
    EXPECT_EQ(std::system(("python3 '" + vxtest::sourceDir() + "/tools/dvrsim/recorded_day.py' '" + dir +
                           "/recorded' '" + dir + "/day.json' > /dev/null").c_str()), 0);
    return dir + "/recorded";
}

// Search, the recorder's row, the list's Search, the 15th at 08:00, "Ok".
bool SearchAndPlay(CMainDlg& m) {
    if (livetest::ConnectRecorder(m, kCameras) < 0)
        return false;
    auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
    QTest::mouseClick(m.Button(1144), Qt::LeftButton);
    CDVRList* list = m.GetDvrList();
    if (!list || !list->isVisible())
        return false;
    CSiteTree* t = list->GetTree();
    t->expandAll();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->GetItemRect(t->RowOf(dvr), true).center());
    QTest::mouseClick(static_cast<QPushButton*>(list->Control(CDVRList::kConnect)), Qt::LeftButton);
    auto* multi = dynamic_cast<VXSearchMulti*>(GetRecordWindows().searchMulti.load());
    if (!multi || !multi->Window()->isVisible())
        return false;
    WaitFor([&] { return !multi->Loading() && multi->DayList().size() == 1 && WaitBoxGone(m); }, 20000);
    for (int s = 0; s < multisearch::kCalendarSlots; ++s)
        if (multi->Window()->DayButton(s)->text() == QStringLiteral("15") && multi->Window()->DayButton(s)->isEnabled())
            QTest::mouseClick(multi->Window()->DayButton(s), Qt::LeftButton);
    if (!WaitFor([&] { return multi->Window()->OkButton()->isEnabled() && WaitBoxGone(m); }, 30000))
        return false;
    QTest::mouseClick(multi->Window()->HourButton(8), Qt::LeftButton);
    QTest::mouseClick(multi->Window()->OkButton(), Qt::LeftButton);
    return m.GetPlaybackDlg()->isVisible();
}

} // namespace

TEST(PlaybackAudio, ThePanesAudioPlaysAsDecodedAndPausingStopsIt) {
    struct Case {
        int length, perSecond;
        const char* format;   // of the blocks, as ffmpeg reads them
        bool pause;           // paused while the audio plays
    };
    // The view keeps back what does not fill a 4,000-byte piece, and the
    // player what does not reach its start of 4 pieces of 2,000.
    constexpr std::size_t kHeld = 4000 + 3 * 2000;
    livetest::LinkLiveProgramFiles();
    for (const Case& c : {Case{8212, 16, "u8", false}, Case{16416, 8, "mulaw", false}, Case{8212, 16, "u8", true}}) {
        SCOPED_TRACE(std::to_string(c.length) + (c.pause ? " paused" : ""));
        const std::string data = MakeDay(c.length, c.perSecond);
        const std::string wav = vxtest::sandbox().root + "/sink" + std::to_string(c.length) + (c.pause ? "p" : "") + ".wav";
        setenv("VX_AUDIO_SINK", ("wav:" + wav).c_str(), 1);
        vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", kCameras) +
                           "device_class = 2\nfirmware = 3.18\n[search]\ndata = " + data + "\n");
        ASSERT_NE(sim.port(), 0);
        vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Hall", sim.port(), kCameras}}));
        bool opened = false, closed = false, loaded = false, pauseEnded = false, atStart = false, served = false, stopped = false;
        int selected = -1;
        std::size_t atPause = 0;
        livetest::RunMainWindow([&](CMainDlg& m) {
            if (!(opened = SearchAndPlay(m)))
                return;
            VXPlaybackDlg& pb = *m.GetPlaybackDlg();
            auto* shared = static_cast<VXSearchView*>(GetRecordWindows().sharedView.load());
            auto* view = static_cast<VXSearchView*>(GetRecordWindows().TileView(kRecordingSlots + kPane));
            loaded = WaitFor([&] { return view->Loaded() && WaitBoxGone(m); }, 20000);
            // Paused (the window is the operator's again), at the start, pane 3 chosen, "A", then forward play.
            QTest::mouseClick(pb.Button(VXPlaybackDlg::kPauseButton), Qt::LeftButton);
            pauseEnded = WaitFor([&] { return WaitBoxGone(m); }, 5000);
            QTest::mouseClick(pb.Button(VXPlaybackDlg::kFirst), Qt::LeftButton);
            atStart = WaitFor([&] {
                return pb.playMode.load() == CPlaybackDlg::kGoToStart && view->playing == 0 && WaitBoxGone(m);
            }, 10000);
            // The click lands on whatever control lies at pane 3's centre.
            const QPoint centre = pb.PaneWindow(kPane)->Rect().center();
            QWidget* under = pb.childAt(centre);
            if (under)
                QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&pb, centre));
            selected = pb.selectedPane.load();
            QTest::mouseClick(pb.Button(VXPlaybackDlg::kAudio), Qt::LeftButton);
            WaitFor([&] { return WaitBoxGone(m); }, 10000);
            QTest::mouseClick(pb.Button(VXPlaybackDlg::kPlay), Qt::LeftButton);
            served = WaitFor([&] { return shared->ServedPane() == kPane; }, 5000);
            if (c.pause) {
                WaitFor([&] { return !wavetest::ReadWav(wav).empty(); }, 5000);
                QTest::mouseClick(pb.Button(VXPlaybackDlg::kPauseButton), Qt::LeftButton);
                stopped = shared->playing.load() == 0;
                atPause = wavetest::ReadWav(wav).size();
                QTest::qWait(2000);
            } else {
                stopped = WaitFor([&] { return shared->playing == 0; }, 15000);
                wavetest::WaitWhileWavGrows(wav, [] { QTest::qWait(400); });
            }
            QTest::keyClick(&pb, Qt::Key_Escape);
            closed = !pb.isVisible();
        });
        unsetenv("VX_AUDIO_SINK");
        ASSERT_TRUE(opened);
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(pauseEnded);
        EXPECT_TRUE(atStart);
        EXPECT_EQ(selected, kPane);
        EXPECT_TRUE(served);
        EXPECT_TRUE(stopped);
        EXPECT_TRUE(closed);
        const std::vector<std::int16_t> want = wavetest::FfmpegPcm(data + "/audio_" + std::to_string(kPane) + ".raw", c.format);
        const std::vector<std::int16_t> got = wavetest::ReadWav(wav);
        ASSERT_FALSE(want.empty());
        const wavetest::SinkMatch match =
            wavetest::MatchSink(got, want, c.pause ? static_cast<long>(atPause) : -1);
        const std::size_t same = match.same, loud = match.loud;
        std::printf("%zu samples received of %zu, the first %zu as decoded, %zu after %s not silent\n", got.size(),
                    want.size(), same, loud, c.pause ? "the pause" : "them");
        EXPECT_GT(same, 0u);
        if (c.pause) {
            // The piece that played at the pause plays out, then no more sound.
            EXPECT_LT(same + kHeld, want.size());
            EXPECT_LE(loud, 2000u);
        } else {
            EXPECT_GE(same + kHeld, want.size());
            EXPECT_EQ(loud, 0u);
        }
    }
}
