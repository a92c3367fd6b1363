// Remote playback in a tile from the real main window against a simulated
// recorder holding a recorded day (tools/dvrsim/recorded_day.py): Search on
// the tile, a day, a minute, "Ok", then play and step. The frames the tile
// shows are those the recorder holds, in order, and its pictures are
// ffmpeg's decode of them.
#include <gtest/gtest.h>

#include <QSlider>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "record/search_view.h"
#include "controls/owner_draw_menu.h"
#include "tests/shell/live_road_support.h"

using maintest::WaitFor;
namespace fs = std::filesystem;

namespace {

constexpr int kW = 352, kH = 240, kFps = 10, kFrames = 30;

struct RecordedDay {
    std::string data;                         // the simulator's [search] data folder
    std::vector<VXSearchView::Shown> frames;  // as the generator laid them out, in order
    std::vector<bool> keys;
    std::vector<QImage> pictures;             // ffmpeg's decode of each frame
};

// Three seconds at 10 frames a second from 08:00:59 on channel 0, one key
// frame a second; for device class 2 the minute 08:01 lies on part 1, the
// rest on part 0.
RecordedDay MakeRecordedDay(int deviceClass) {
    RecordedDay d;
    const std::string dir = vxtest::sandbox().root;
    const std::string stream = dir + "/day.h264";
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" +
                             std::to_string(kH) + ":rate=" + std::to_string(kFps) + " -frames:v " +
                             std::to_string(kFrames) + " -c:v libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p"
                             " -f h264 '" + stream + "'";
    EXPECT_EQ(std::system(make.c_str()), 0);
    d.pictures = livetest::DecodedPictures(stream, kW, kH);
    EXPECT_FALSE(d.pictures.empty());
    d.data = dir + "/recorded";
    std::ofstream(dir + "/day.json") << R"({"class": )" << deviceClass << R"(, "day": "20240315", "channel": 0,
        "stream": ")" << stream << R"(", "fps": 10, "start": "080059", "parts": 4, "minute_parts": {"0801": )" << (deviceClass == 2 ? 1 : 0) << "}}";
    const std::string gen = std::string("python3 '") + vxtest::sourceDir() + "/tools/dvrsim/recorded_day.py' '" +
                            d.data + "' '" + dir + "/day.json' > '" + dir + "/day.txt'";
    EXPECT_EQ(std::system(gen.c_str()), 0);
    std::istringstream in(vxtest::readFile(dir + "/day.txt"));
    VXSearchView::Shown s;
    int index, key;
    while (in >> s.part >> s.time >> index >> key >> s.offset >> s.length) {
        d.frames.push_back(s);
        d.keys.push_back(key != 0);
    }
    return d;
}

QImage TileShot(CMainDlg& m) { return livetest::Grab(m); }

// How close a tile is to a picture as the wall draws it, over the part
// clear of the texts: class 2 pictures whole; class 1 pictures from the
// scaled decoder (97 % of the rows) with the edge trim over a recorder's
// border lines (2 left, 4 top, 14 right).
double PlaybackPsnr(int deviceClass, const QImage& shot, const QRect& tile, const QImage& picture) {
    QImage shown = picture;
    if (deviceClass != 2) {
        const int rows = picture.height() * 97 / 100;
        shown = picture.copy(2, 4, picture.width() - 16, rows - 4);
    }
    const QRect inner = livetest::InnerArea(tile.size());
    const QImage want = shown.scaled(tile.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return livetest::Psnr(shot.copy(inner.translated(tile.topLeft())), want.copy(inner));
}

} // namespace

namespace {

// Search, a day, a minute, Ok, steps, play to the end and a step back.
void PlayRecordedDay(int deviceClass) {
    livetest::LinkLiveProgramFiles();
    const RecordedDay day = MakeRecordedDay(deviceClass);
    ASSERT_EQ(day.frames.size(), std::size_t(kFrames));
    ASSERT_EQ(day.pictures.size(), std::size_t(kFrames));
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) + "device_class = " + std::to_string(deviceClass) + "\n[search]\ndata = " +
                       day.data + "\n");
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));

    std::vector<VXSearchView::Shown> afterOk, stepped, played;
    std::vector<double> psnrs;
    int modeAfterOk = -1, modeAtEnd = -1, modeAfterBack = -1;
    std::vector<VXSearchView::Shown> back;
    livetest::RunMainWindow([&](CMainDlg& m) {
        if (livetest::ConnectRecorder(m, 4) < 0)
            return;
        CCameoPanel& wall = *m.GetCameoPanel();
        auto* view = static_cast<VXSearchView*>(GetRecordWindows().TileView(0));
        livetest::ChooseFromTileMenu(wall, 0, cameo::kCmdSearch);
        if (!WaitFor([&] { return view->Month() == 3 && view->PendingRequest() == -1; }, 10000))
            return;
        SearchViewWindow* w = view->Window();
        for (int s = 0; s < searchview::kCalendarSlots; ++s)
            if (w->DayButton(s)->text() == QStringLiteral("15"))
                QTest::mouseClick(w->DayButton(s), Qt::LeftButton);
        if (!WaitFor([&] { return w->OkButton()->isEnabled(); }, 10000))
            return;
        w->Slider()->setValue(8 * 60);   // 08:00, whose first recorded second is 08:00:59
        // One tile on the wall: every frame is shown at speed 1.
        m.SetSplitMode(0, 0, 0);
        QTest::mouseClick(w->OkButton(), Qt::LeftButton);
        WaitFor([&] { return view->playing == 0 && !view->ShownFrames().empty(); }, 10000);
        afterOk = view->ShownFrames();
        modeAfterOk = view->playState;
        const QRect tile = livetest::TileInWindow(m, 0);
        auto psnrOf = [&](int frame) {
            QImage shot;
            double best = 0;
            livetest::WaitForShot(m, [&](const QImage& s) {
                best = PlaybackPsnr(deviceClass, s, tile, day.pictures[std::size_t(frame)]);
                shot = s;
                return best > 30;
            }, 3000);
            return best;
        };
        psnrs.push_back(psnrOf(0));
        for (int k = 1; k <= 2; ++k) {
            view->StepForward();
            WaitFor([&] { return view->playing == 0; }, 5000);
            psnrs.push_back(psnrOf(k));
        }
        stepped = view->ShownFrames();
        view->ClearShownFrames();
        view->Play();
        WaitFor([&] { return view->playing == 0; }, 20000);
        played = view->ShownFrames();
        modeAtEnd = view->playState;
        psnrs.push_back(psnrOf(kFrames - 1));
        TileShot(m).copy(tile).save(QString::fromStdString(
            vxtest::outputPath("live_playback_class" + std::to_string(deviceClass) + ".png")));
        view->ClearShownFrames();
        view->StepBackward();
        WaitFor([&] { return view->playing == 0; }, 5000);
        back = view->ShownFrames();
        modeAfterBack = view->playState;
        if (deviceClass == 2)
            psnrs.push_back(psnrOf(10));
    });

    ASSERT_EQ(afterOk.size(), 1u);
    EXPECT_EQ(afterOk[0], day.frames[0]);
    EXPECT_EQ(modeAfterOk, VXSearchView::kPaused);
    ASSERT_EQ(stepped.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(stepped[k], day.frames[k]) << k;
    // Play: every frame after the third, in order, across the minute and the part.
    ASSERT_EQ(played.size(), day.frames.size() - 3);
    for (std::size_t k = 0; k < played.size(); ++k)
        EXPECT_EQ(played[k], day.frames[k + 3]) << k;
    EXPECT_EQ(modeAtEnd, VXSearchView::kAtEnd);
    // Back from the last frame: class 2 the key frame of the second before
    // (backward steps go by key frames), class 1 the frame before.
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], day.frames[deviceClass == 2 ? 10 : kFrames - 2]);
    EXPECT_EQ(modeAfterBack, VXSearchView::kStepBackward);
    ASSERT_EQ(psnrs.size(), deviceClass == 2 ? 5u : 4u);
    for (double p : psnrs)
        EXPECT_GT(p, 30.0);
}

} // namespace

TEST(LivePlayback, EntryBlockDayPlaysInTileZero) { PlayRecordedDay(2); }

TEST(LivePlayback, FrameHeadDayPlaysInTileZero) { PlayRecordedDay(1); }
