// Remote playback of a record-file recorder from the real main window, for
// both forms of its index: the tile's Search, a day, a minute inside the
// day's second recording, "Ok", then backward and forward play over the
// border between the recordings.
// The frames handed to the live engine are the recorder's, byte for byte,
// and their pace follows their durations and the wall's layout.
#include <gtest/gtest.h>

#include <QSlider>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "controls/owner_draw_menu.h"
#include "record/search_view.h"
#include "shell/msg_dlg.h"
#include "tests/record/record_day_support.h"
#include "tests/shell/live_road_support.h"

using maintest::WaitFor;
using recordday::Range;

namespace {

// Milliseconds between the pushes, in order.
std::vector<int> Gaps(const std::vector<VXSearchView::Pushed>& p) {
    std::vector<int> out;
    for (std::size_t i = 1; i < p.size(); ++i)
        out.push_back(int(p[i].tick - p[i - 1].tick));
    return out;
}

int Median(std::vector<int> v) {
    if (v.empty())
        return -1;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

std::vector<std::uint64_t> HashesOf(const std::vector<VXSearchView::Pushed>& p) {
    std::vector<std::uint64_t> out;
    for (const auto& f : p)
        out.push_back(f.hash);
    return out;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The two index forms of a recording: its tables inside the index file,
// fetched whole by kind 13 with frames by kind 14, or kept apart and read
// by batch reads, which the recorder answers by command 103 or 67.
struct IndexForm {
    const char* what;
    const char* layout;   // more of the generator's layout
    const char* sim;      // more of the simulator's [search] section
    bool batches;
};

void PrintTo(const IndexForm& f, std::ostream* os) { *os << f.what; }

} // namespace

class LiveRecordFiles : public ::testing::TestWithParam<IndexForm> {};

TEST_P(LiveRecordFiles, TwoRecordingsPlayInTileZeroAtTheirPace) {
    const IndexForm& form = GetParam();
    livetest::LinkLiveProgramFiles();
    // 44 frames at 30 a second in each recording, a key frame every 4.
    const recordday::Day day = recordday::MakeDay(
        88, 30, 4, R"("segments": [["080000", 44], ["080100", 44]], "parts": 4, "segment_parts": {"080100": 1})" +
                       std::string(form.layout));
    ASSERT_EQ(day.frames.size(), 88u);
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) + "device_class = 0\n[search]\ndata = " +
                       day.data + "\n" + form.sim);
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));

    std::vector<VXSearchView::Shown> afterOk, back, forward;
    std::vector<VXSearchView::Pushed> pushedForward, pushedSplit7;
    int modeBack = -1, modeEnd = -1, directionEnd = -1;
    bool boxAfterOk = true, boxAtEnd = true;
    livetest::RunMainWindow([&](CMainDlg& m) {
        if (livetest::ConnectRecorder(m, 4) < 0)
            return;
        CCameoPanel& wall = *m.GetCameoPanel();
        CMsgDlg& box = *m.GetWaitBox();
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
        w->Slider()->setValue(8 * 60 + 1);
        // One tile that shows 30 pictures a second.
        m.SetSplitMode(0, 0, 0);
        wall.GetCameo(0)->liveFrameRate = 30;
        QTest::mouseClick(w->OkButton(), Qt::LeftButton);
        WaitFor([&] { return view->playing == 0 && !view->ShownFrames().empty(); }, 10000);
        afterOk = view->ShownFrames();
        boxAfterOk = !WaitFor([&] { return !box.isVisible(); }, 5000);

        auto run = [&](const std::function<void()>& command) {
            view->ClearShownFrames();
            command();
            WaitFor([&] { return view->playing == 0; }, 30000);
            return view->ShownFrames();
        };
        back = run([&] { view->PlayBackward(); });
        modeBack = view->playState;
        const std::size_t before = view->PushedFrames().size();
        forward = run([&] { view->Play(); });
        modeEnd = view->playState;
        directionEnd = view->Direction();
        boxAtEnd = box.isVisible();
        auto all = view->PushedFrames();
        pushedForward.assign(all.begin() + std::ptrdiff_t(before), all.end());
        livetest::Grab(m).copy(livetest::TileInWindow(m, 0)).save(
            QString::fromStdString(vxtest::outputPath("live_record_files.png")));

        // Sixteen tiles: a picture at most every 125 ms, the frames between skipped.
        m.SetSplitMode(7, 0, 0);
        run([&] { view->GoToStart(); });
        const std::size_t from = view->PushedFrames().size();
        run([&] { view->Play(); });
        all = view->PushedFrames();
        pushedSplit7.assign(all.begin() + std::ptrdiff_t(from), all.end());
    });

    ASSERT_EQ(afterOk.size(), 1u);
    EXPECT_EQ(afterOk[0], day.frames[44].at);
    EXPECT_FALSE(boxAfterOk);
    // Backward over the border: each frame after its key frame, to the start.
    EXPECT_EQ(back, day.Shown(recordday::WithKeys(day, Range(43, 0), 4)));
    EXPECT_EQ(modeBack, VXSearchView::kAtStart);
    // Forward to the last frame of the day, the wait box closed.
    EXPECT_EQ(forward, day.Shown(Range(1, 87)));
    EXPECT_EQ(HashesOf(pushedForward), day.Hashes(Range(1, 87)));
    EXPECT_EQ(modeEnd, VXSearchView::kAtEnd);
    EXPECT_EQ(directionEnd, 0);
    EXPECT_FALSE(boxAtEnd);
    // Each frame stays its own 33 ms in one tile; every fourth of 30 a
    // second in sixteen, each recording from its first frame.
    // The skipping stops at a recording's last frame, which is shown too.
    std::vector<int> every4;
    for (int first : {0, 44}) {
        if (first > 0)
            every4.push_back(first);
        for (int f = first + 4; f < first + 44 + 3; f += 4)
            every4.push_back(std::min(f, first + 43));
    }
    EXPECT_EQ(HashesOf(pushedSplit7), day.Hashes(every4));
    const std::vector<int> one = Gaps(pushedForward), sixteen = Gaps(pushedSplit7);
    std::printf("push gaps: one tile median %d ms (min %d, max %d), sixteen tiles median %d ms (min %d, max %d)\n",
                Median(one), one.empty() ? -1 : *std::min_element(one.begin(), one.end()),
                one.empty() ? -1 : *std::max_element(one.begin(), one.end()), Median(sixteen),
                sixteen.empty() ? -1 : *std::min_element(sixteen.begin(), sixteen.end()),
                sixteen.empty() ? -1 : *std::max_element(sixteen.begin(), sixteen.end()));
    EXPECT_GE(Median(one), 28);
    EXPECT_LE(Median(one), 45);
    EXPECT_GE(Median(sixteen), 120);
    // The form the recorder served: block records (request 100 + the view
    // index 0) by batch reads, or the whole index and frames by kind.
    const std::string log = sim.log();
    EXPECT_EQ(Count(log, "event batch read 102 100 part 1 length 36 at ") > 0, form.batches);
    EXPECT_EQ(Count(log, "event search 14 ") > 0, !form.batches);
}

INSTANTIATE_TEST_SUITE_P(
    IndexForms, LiveRecordFiles,
    ::testing::Values(IndexForm{"tables_in_the_index", "", "", false},
                      IndexForm{"tables_apart_by_103", R"(, "separate": true)", "fragment = 700\n", true},
                      IndexForm{"tables_apart_by_67", R"(, "separate": true)", "batch67 = yes\n", true}),
    [](const auto& info) { return std::string(info.param.what); });
