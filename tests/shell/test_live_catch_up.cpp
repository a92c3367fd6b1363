// An hour file with its "a0" companion dropped on a tile of the real main
// window, Live Audio and Play from the tile's menu and the transport panel;
// the tile's decoding is then held for a while, as a slow machine would,
// and the picture must catch up with the audio's second, leaving out the
// rest of the seconds it lags.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "controls/owner_draw_menu.h"
#include "controls/skin_button.h"
#include "link/net_manager.h"
#include "link/record_services.h"
#include "live/vx_live_control.h"
#include "record/search_control.h"
#include "record/search_view.h"
#include "shell/cameo_panel.h"
#include "shell/main_dlg.h"
#include "tests/link/wave_support.h"
#include "tests/shell/live_road_support.h"

using maintest::WaitFor;

namespace {

constexpr int kSeconds = 12, kStart = 12 * 3600;

int SecondOf(const std::string& t) {
    return t.size() < 6 ? -1
                        : std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(2, 2)) * 60 + std::stoi(t.substr(4, 2));
}

} // namespace

TEST(LiveCatchUp, ATileWhosePictureLagsItsAudioCatchesUp) {
    livetest::LinkLiveProgramFiles();
    wavetest::UseWavSink();
    const std::string dir = vxtest::sandbox().root + "/store", src = vxtest::sandbox().root + "/src.h264";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=352x240:rate=10 -frames:v " +
                           std::to_string(kSeconds * 10) + " -c:v libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p"
                           " -f h264 '" + src + "'").c_str()),
              0);
    vxtest::writeFile("store.json", R"({"class": 2, "day": "20240315", "channel": 2, "stream": ")" + src +
                                        R"(", "fps": 10, "start": "120000", "store": true, "audio": "a0", "audio_seconds": )" +
                                        std::to_string(kSeconds) + "}");
    ASSERT_EQ(std::system(("python3 '" + vxtest::sourceDir() + "/tools/dvrsim/dataset_disk.py' '" + dir + "' '" +
                           vxtest::sandbox().root + "/store.json' > /dev/null").c_str()),
              0);

    std::map<int, int> perSecond;
    std::atomic<int> reached{-1}, heldAt{-1}, reachedOnceInStep{-1};
    int catchUps = -1, audioState = -1, lastSecond = -1;
    livetest::RunMainWindow([&](CMainDlg& m) {
        m.SetSplitMode(0, 0, 0);
        CCameoPanel& wall = *m.GetCameoPanel();
        auto* view = static_cast<VXSearchView*>(GetRecordWindows().TileView(0));
        livetest::DropFile(wall, 0, dir + "/h120000.003");
        if (!WaitFor([&] { return view->playing == 0 && !view->ShownFrames().empty(); }, 10000))
            return;
        livetest::ChooseFromTileMenu(wall, 0, cameo::kCmdLiveAudio);
        livetest::ChooseFromTileMenu(wall, 0, cameo::kCmdSearchControl);
        CSearchControl* panel = m.GetSearchControl();
        if (!WaitFor([&] { return panel->isVisible(); }, 3000))
            return;
        audioState = view->audioState;
        view->ClearShownFrames();
        // In second 2 the tile's decoder is held for 3 s: the picture stops,
        // the audio goes on.
        VXLiveControl* live = NetManager::Instance()->GetLiveControl();
        std::atomic<bool> done{false};
        std::thread holder([&] {
            while (!done && SecondOf(view->GetCurrentTime()) < kStart + 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (done)
                return;
            live->GetTileLock(0).lock();
            heldAt = SecondOf(view->GetCurrentTime()) - kStart;
            std::this_thread::sleep_for(std::chrono::seconds(3));
            reached = view->AudioSecondReached() - kStart;
            live->GetTileLock(0).unlock();
            // Where the audio is once the picture stands one second short of
            // where the audio was: it got there at once, not in real time.
            while (!done && SecondOf(view->GetCurrentTime()) - kStart + 1 < reached)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            reachedOnceInStep = view->AudioSecondReached() - kStart;
        });
        QTest::mouseClick(panel->Button(CSearchControl::kPlay), Qt::LeftButton);
        WaitFor([&] { return view->playing != 0; }, 5000);
        WaitFor([&] { return view->playing == 0; }, 40000);
        done = true;
        holder.join();
        for (const auto& s : view->ShownFrames())
            ++perSecond[SecondOf(s.time) - kStart];
        catchUps = view->AudioCatchUps();
        lastSecond = SecondOf(view->GetCurrentTime()) - kStart;
        view->Halt();
    });

    std::string shown;
    for (const auto& [s, n] : perSecond)
        shown += std::to_string(s) + ":" + std::to_string(n) + " ";
    std::printf("held in second %d, the audio at second %d when let go and at %d once the picture was in step; "
                "shown %s(%d catch-ups)\n",
                heldAt.load(), reached.load(), reachedOnceInStep.load(), shown.c_str(), catchUps);
    EXPECT_EQ(audioState, 2);
    ASSERT_EQ(heldAt.load(), 2);
    ASSERT_GE(reached.load(), 5) << "the audio went on while the picture was held";
    EXPECT_GE(catchUps, 1);
    EXPECT_GE(reachedOnceInStep.load(), reached.load());
    EXPECT_LE(reachedOnceInStep.load(), reached.load() + 1);
    // The seconds it lagged show their first picture only; it ends at the end.
    for (int s = 3; s + 1 < reached.load(); ++s)
        EXPECT_EQ(perSecond.count(s) ? perSecond.at(s) : 0, 1) << "second " << s;
    EXPECT_EQ(lastSecond, kSeconds - 1);
}
