// Search from the real main window's wall against a simulated recorder with
// a recorded month: the tile's Search opens its search view, which shows the
// recorder's days and, after a day is chosen, that day's timeline; Close
// gives the tile back to live.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "record/search_view.h"
#include "shell/msg_dlg.h"
#include "controls/owner_draw_menu.h"
#include "tests/shell/live_road_support.h"

using maintest::WaitFor;
namespace fs = std::filesystem;

namespace {

// Four parts (one per camera of a class-2 recorder of 4 cameras): camera 0
// recorded 08:00-09:00 of the 15th, with an event at 08:30.
std::string RecordedMonth() {
    const fs::path root = fs::path(vxtest::sandbox().root) / "recordings";
    const fs::path json = fs::path(vxtest::sandbox().root) / "recordings.json";
    std::string marks;
    for (int slot = 160; slot < 180; ++slot)
        marks += (marks.empty() ? "" : ", ") + std::string("[0, ") + std::to_string(slot) + ", 1]";
    std::ofstream(json) << R"({"parts": 4, "days": {"20240314": {}, "20240315": {"record": [)" << marks
                        << R"(], "events": [[1, 8, 30, 0, [1]]]}}})";
    const std::string cmd = std::string("python3 '") + vxtest::sourceDir() + "/tools/dvrsim/daymaps.py' '" +
                            root.string() + "' '" + json.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return root.string();
}

// Stream requests naming the camera: command 3, or 135 with which a
// device-class-2 connection asks for its main stream.
int StreamStartsFor(const vxtest::DvrSim& sim, int camera) {
    int n = 0;
    for (int command : {3, 135})
        for (const vxtest::SimPacket& p : sim.fromClient(command))
            n += p.bytes.size() >= 14 && ((p.bytes[12] | p.bytes[13] << 8) >> camera & 1);
    return n;
}

} // namespace

TEST(LiveSearch, TileSearchShowsTheRecordersDaysAndTimeline) {
    livetest::LinkLiveProgramFiles();
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) + "device_class = 2\n[search]\ndata = " +
                       RecordedMonth() + "\nfragment = 600\n");
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));

    int views = 0, sharedIndex = -1, peer = -1;
    bool shown = false, freeHidden = false, tileClosedHidden = false, waitBoxGone = false;
    QString month, combo, time;
    std::vector<std::string> days;
    searchview::TimelineRow row{};
    int startsBefore = 0, startsAfterClose = 0, freeBefore = 0, freeAfter = 0, flagAfterClose = -1;
    livetest::RunMainWindow([&](CMainDlg& m) {
        RecordWindows& rw = GetRecordWindows();
        for (int i = 0; i < kTileSearchViews; ++i)
            views += dynamic_cast<VXSearchView*>(rw.TileView(i)) != nullptr && rw.TileView(i) != nullptr &&
                     static_cast<VXSearchView*>(rw.TileView(i))->ViewIndex() == i;
        if (auto* s = dynamic_cast<VXSearchView*>(rw.sharedView.load()))
            sharedIndex = s->ViewIndex(), views += 1;
        peer = livetest::ConnectRecorder(m, 4);
        if (peer < 0)
            return;
        CCameoPanel& wall = *m.GetCameoPanel();
        auto* view = static_cast<VXSearchView*>(rw.TileView(0));

        // Search from tile 0's menu.
        livetest::ChooseFromTileMenu(wall, 0, cameo::kCmdSearch);
        shown = WaitFor([&] { return view->Window()->isVisible(); }, 5000);
        WaitFor([&] { return view->Month() == 3 && view->PendingRequest() == -1; }, 10000);
        days = view->DayList();
        waitBoxGone = WaitFor([&] { return livetest::WaitBoxGone(m); }, 5000);

        // The 15th, then the minute slider to 08:30.
        SearchViewWindow* w = view->Window();
        for (int s = 0; s < searchview::kCalendarSlots; ++s)
            if (w->DayButton(s)->text() == QStringLiteral("15"))
                QTest::mouseClick(w->DayButton(s), Qt::LeftButton);
        WaitFor([&] { return w->OkButton()->isEnabled(); }, 10000);
        w->Slider()->setValue(8 * 60 + 30);
        month = w->MonthText()->text();
        combo = w->Combo()->currentText();
        time = w->TimeText()->text();
        row = view->TimelineOf(0);
        w->grab().save(QString::fromStdString(vxtest::outputPath("live_search_view.png")));

        // Close: tile 0 is in use, so its camera's stream is asked again.
        startsBefore = StreamStartsFor(sim, 0);
        QTest::mouseClick(w->CloseButton(), Qt::LeftButton);
        tileClosedHidden = !w->isVisible();
        flagAfterClose = m.GetSyncGroups().GetSearchMode(0);
        WaitFor([&] { return StreamStartsFor(sim, 0) > startsBefore; }, 5000);
        startsAfterClose = StreamStartsFor(sim, 0);

        // A view of a free tile only hides.
        auto* free = static_cast<VXSearchView*>(rw.TileView(10));
        free->OpenChannel(peer, 1, 10, 0);
        free->ShowAndLoadInfo();
        WaitFor([&] { return free->PendingRequest() == -1; }, 10000);
        freeBefore = int(sim.fromClient(3).size() + sim.fromClient(135).size());
        QTest::mouseClick(free->Window()->CloseButton(), Qt::LeftButton);
        freeHidden = !free->Window()->isVisible();
        QTest::qWait(300);
        freeAfter = int(sim.fromClient(3).size() + sim.fromClient(135).size());
    });

    EXPECT_EQ(views, 81);
    EXPECT_EQ(sharedIndex, 85);
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(days, (std::vector<std::string>{"20240314", "20240315"}));
    EXPECT_TRUE(waitBoxGone);
    EXPECT_EQ(month, QStringLiteral("2024 - 03"));
    EXPECT_EQ(combo, QStringLiteral("Cam01"));
    EXPECT_EQ(time, QStringLiteral("08:30:00"));
    for (int slot = 0; slot < searchview::kSlots; ++slot)
        EXPECT_EQ(row[std::size_t(slot)], slot == 170 ? 2 : (slot >= 160 && slot < 180 ? 1 : 0)) << slot;
    // Requests as the recorder saw them: four parts each, for view 0.
    const std::string log = sim.log();
    for (const char* kind : {"9", "12", "11"})
        for (int part = 0; part < 4; ++part)
            EXPECT_NE(log.find(std::string("event search ") + kind + " part " + std::to_string(part) + " "),
                      std::string::npos)
                << kind << " part " << part;
    EXPECT_NE(log.find("date 20240315 time 0 0 offset 0 size 0 requester 0 "), std::string::npos);
    EXPECT_TRUE(tileClosedHidden);
    EXPECT_EQ(flagAfterClose, 0);
    EXPECT_GT(startsAfterClose, startsBefore);
    EXPECT_TRUE(freeHidden);
    EXPECT_EQ(freeAfter, freeBefore);
}
