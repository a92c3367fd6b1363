#pragma once
// Shared by the search-view suites: a view bound to a simulated recorder
// through a real connection, and the day maps and recorded days written for
// the simulator by the generators in tools/dvrsim.
#include <gtest/gtest.h>

#include <QSlider>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "controls/skin_button.h"
#include "link/record_services.h"
#include "record/search_view.h"
#include "tests/link/conn_support.h"
#include "tests/support/sandbox.h"
#include "tests/support/command.h"

namespace searchtest {

using conntest::Client;
using conntest::Record;
using conntest::SimConfig;
using conntest::WaitFor;
using conntest::WaitLoginAnswer;
using vxtest::commandOutput;
namespace fs = std::filesystem;

constexpr int kView = 3;

// Writes the day list and maps described (JSON, tools/dvrsim/daymaps.py) into
// a data folder of the sandbox; its path.
inline std::string DayMaps(const std::string& description) {
    const fs::path root = fs::path(vxtest::sandbox().root) / "maps";
    const fs::path json = fs::path(vxtest::sandbox().root) / "maps.json";
    std::ofstream(json) << description;
    const std::string cmd = std::string("python3 '") + vxtest::sourceDir() + "/tools/dvrsim/daymaps.py' '" +
                            root.string() + "' '" + json.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return root.string();
}

struct Flags : SearchFlagTable {
    int GetSearchMode(int v) const override { return v == kView; }
};

// A connection to the simulator and a view registered under kView.
struct Bound {
    explicit Bound(const vxtest::DvrSim& sim) {
        vxtest::linkFromBuild("Resource");
        info = Record("127.0.0.1", sim.port());
        server.Init(nullptr, &info);
        ok = client.manager.Connect(&server) == 0 && WaitLoginAnswer(server) &&
             WaitFor([&] { return server.GetCameraCount() > 0; });
        view.Init(kView);
        GetRecordWindows().tileViews[kView] = &view;
        GetRecordWindows().searchFlags = &flags;
    }
    ~Bound() {
        view.StopThread();
        GetRecordWindows().tileViews[kView] = nullptr;
        GetRecordWindows().searchFlags = nullptr;
        client.manager.DisconnectAll();
    }
    int peer() { return server.GetPeerIndex(); }

    Client client;
    VXNetServer server;
    DvrConnectInfo info;
    Flags flags;
    VXSearchView view;
    bool ok = false;
};

inline int Count(const std::string& log, const std::string& prefix) {
    std::istringstream in(log);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.rfind(prefix, 0) == 0;
    return n;
}

inline SkinButton* DayButton(VXSearchView& v, int day) {
    for (int s = 0; s < searchview::kCalendarSlots; ++s)
        if (v.Window()->DayButton(s)->text() == QString::number(day))
            return v.Window()->DayButton(s);
    return nullptr;
}

} // namespace searchtest

// Found by the tests' printer beside the record it prints.
inline void PrintTo(const VXSearchView::Shown& s, std::ostream* os) {
    *os << "{part " << s.part << " " << s.time << " at " << s.offset << " +" << s.length << "}";
}

namespace searchtest {

// A recorded day of channel 0 written by tools/dvrsim/recorded_day.py from
// an ffmpeg stream of `frames` frames at 10 a second (a key frame each
// second), and the frames as the generator lists them, in order.
struct RecordedDay {
    std::string data;
    std::vector<VXSearchView::Shown> frames;
    std::vector<bool> keys;
};

inline RecordedDay MakeRecordedDay(int deviceClass, int frames, const std::string& extraSpec) {
    RecordedDay d;
    static int made = 0;   // a folder of its own for each day
    const std::string dir = vxtest::sandbox().root + "/day" + std::to_string(++made);
    fs::create_directories(dir);
    const std::string stream = dir + "/day.h264";
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=10 -frames:v " +
                             std::to_string(frames) + " -c:v libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p"
                             " -f h264 '" + stream + "'";
    EXPECT_EQ(std::system(make.c_str()), 0);
    d.data = dir + "/recorded";
    std::ofstream(dir + "/day.json") << R"({"class": )" << deviceClass << R"(, "day": "20240315", "channel": 0, "stream": ")"
                                     << stream << R"(", "fps": 10)" << extraSpec << "}";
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

// The view opened on channel 0, the 15th chosen and its maps loaded.
inline bool OpenDay(Bound& b) {
    b.view.OpenChannel(b.peer(), 0, kView, 0);
    b.view.ShowAndLoadInfo();
    if (!WaitFor([&] { return b.view.Month() == 3 && DayButton(b.view, 15) && b.view.PendingRequest() == -1; }))
        return false;
    QTest::mouseClick(DayButton(b.view, 15), Qt::LeftButton);
    return WaitFor([&] { return b.view.Window()->OkButton()->isEnabled(); });
}

constexpr int kPane = 3, kPaneView = 64 + kPane;

struct PaneFlags : SearchFlagTable {
    int GetSearchMode(int v) const override { return v == kPaneView; }
};

// The shared view and pane 3's view bound to a recorder through a real
// connection, the playback window's fields (on its base) with pane 3 chosen.
struct PaneViews {
    explicit PaneViews(const vxtest::DvrSim& sim) {
        vxtest::linkFromBuild("Resource");
        info = Record("127.0.0.1", sim.port());
        server.Init(nullptr, &info);
        ok = client.manager.Connect(&server) == 0 && WaitLoginAnswer(server) &&
             WaitFor([&] { return server.GetCameraCount() > 0; });
        shared.Init(85);
        pane.Init(kPaneView);
        RecordWindows& rw = GetRecordWindows();
        rw.sharedView = &shared;
        rw.tileViews[kPaneView] = &pane;
        rw.searchFlags = &flags;
        dlg.selectedPane = kPane;
        rw.playbackDlg = &dlg;
    }
    ~PaneViews() {
        pane.StopThread();
        shared.StopThread();
        RecordWindows& rw = GetRecordWindows();
        rw.sharedView = nullptr;
        rw.tileViews[kPaneView] = nullptr;
        rw.searchFlags = nullptr;
        rw.playbackDlg = nullptr;
        client.manager.DisconnectAll();
    }
    // The view bound to the channel, the 15th chosen, "Ok" waited for.
    bool Open(VXSearchView& v, int ch, int index, bool audio) {
        v.OpenChannel(server.GetPeerIndex(), ch, index, 1);
        v.ShowAndLoadInfo();
        if (!WaitFor([&] { return v.Month() == 3 && DayButton(v, 15) && v.PendingRequest() == -1; }))
            return false;
        QTest::mouseClick(DayButton(v, 15), Qt::LeftButton);
        if (!WaitFor([&] { return v.Window()->OkButton()->isEnabled(); }))
            return false;
        v.Window()->Slider()->setValue(8 * 60);
        if (audio)
            v.OnBnClickedOkWithAudio(1);
        else
            QTest::mouseClick(v.Window()->OkButton(), Qt::LeftButton);
        return WaitFor([&] { return v.playing == 0; }, 10000);
    }

    Client client;
    VXNetServer server;
    DvrConnectInfo info;
    PaneFlags flags;
    DetachedPlaybackDlg dlg;
    VXSearchView shared, pane;
    bool ok = false;
};

} // namespace searchtest
