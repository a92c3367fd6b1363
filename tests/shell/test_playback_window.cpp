// The remote playback window of the real main window: its splits and
// pages, the pane menu, cleared panes, and native playback of eight
// cameras of a simulated recorder's recorded day (tools/dvrsim), whose
// pane pictures are ffmpeg's decode of each channel's recorded frames.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "controls/owner_draw_menu.h"
#include "record/cgi_http_link.h"
#include "record/playback_adjust.h"
#include "record/playback_dlg.h"
#include "record/search_view.h"
#include "record/time_slider.h"
#include "shell/msg_dlg.h"
#include "shell/sync_groups.h"
#include "tests/shell/live_road_support.h"
#include "tests/support/dvrsim.h"

using maintest::WaitFor;

namespace {

// MakeDay also divides the generated rows by kFrames to find their channel. The -g 10 in the
// ffmpeg command is one second of frames at this kFps, so change the two together.
constexpr int kW = 352, kH = 240, kFps = 10, kFrames = 30;
constexpr int kChannels = 8;

// Both vectors share one index: pictures[i] is the decode of the frame that frames[i] describes.
// The playback test relies on this when it finds a shown frame in one and compares against the
// other, so it first checks that both hold kFrames entries.
struct Channel {
    std::vector<VXSearchView::Shown> frames;
    std::vector<QImage> pictures;   // ffmpeg's decode of each frame
};

// Data is the path prefix that the recorder simulator is given; channels is indexed by channel
// number.
struct RecordedDay {
    std::string data;
    std::vector<Channel> channels;
};

// Three seconds at 10 frames a second from 08:00:59 on channels 0-7, each
// channel a picture of its own hue; device class 2.
RecordedDay MakeDay(int channels) {
    RecordedDay d;
    // The streams, the JSON description and the generated listing are all written to the sandbox
    // directory. Their paths go into shell commands inside single quotes.
    const std::string dir = vxtest::sandbox().root;
    std::string cameras;
    d.channels.resize(std::size_t(channels));
    for (int c = 0; c < channels; ++c) {
        const std::string stream = dir + "/ch" + std::to_string(c) + ".h264";
        // No B frames (-bf 0) keeps decode order equal to display order, so picture i belongs to
        // frame i. A key frame falls on frames 0, 10 and 20, one for each second. The hue step of
        // 45 degrees gives eight channels the hues 0 to 315 without a repeat.
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" +
                                 std::to_string(kH) + ":rate=" + std::to_string(kFps) + " -vf hue=h=" +
                                 std::to_string(c * 45) + " -frames:v " + std::to_string(kFrames) +
                                 " -c:v libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p -f h264 '" + stream + "'";
        // EXPECT is used because a gtest ASSERT cannot return from a function that yields a value.
        // After a failure the run goes on, and the caller's size checks stop the test.
        EXPECT_EQ(std::system(make.c_str()), 0);
        d.channels[std::size_t(c)].pictures = livetest::DecodedPictures(stream, kW, kH);
        EXPECT_FALSE(d.channels[std::size_t(c)].pictures.empty());
        cameras += std::string(c ? ", " : "") + R"({"channel": )" + std::to_string(c) + R"(, "stream": ")" + stream + "\"}";
    }
    d.data = dir + "/recorded";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the Python script reads it.
    std::ofstream(dir + "/day.json") << R"({"class": 2, "day": "20240315", "channels": [)" << cameras
                                     << R"(], "fps": 10, "start": "080059", "parts": 4})";
    // The script takes the output prefix and the description, and its standard output becomes the
    // listing of frames parsed below.
    const std::string gen = std::string("python3 '") + vxtest::sourceDir() + "/tools/dvrsim/recorded_day.py' '" +
                            d.data + "' '" + dir + "/day.json' > '" + dir + "/day.txt'";
    EXPECT_EQ(std::system(gen.c_str()), 0);
    std::istringstream in(vxtest::readFile(dir + "/day.txt"));
    VXSearchView::Shown s;
    // These two columns are read to keep the extraction in step with the row, and then dropped.
    int index, key;
    std::size_t row = 0;
    // Rows come channel after channel, kFrames for each: rows 0-29 go to channel 0, rows 30-59 to
    // channel 1. The min puts surplus rows into the last channel, so with eight channels row 240
    // lands in channel 7 and shows up as a wrong frame count instead of an index out of range.
    while (in >> s.part >> s.time >> index >> key >> s.offset >> s.length)
        d.channels[std::min(row++ / kFrames, std::size_t(channels - 1))].frames.push_back(s);
    return d;
}

// The pane's part of the window's grab, clear of its texts and border.
QImage PaneShot(VXPlaybackDlg& dlg, int pane) {
    // The margins must equal those in Expected, or the comparison is made between shifted
    // pictures. A pane of 160x120 gives a shot of 152x92: 4 pixels go from the left, right and
    // bottom, 24 from the top.
    const QRect r = dlg.PaneWindow(pane)->Rect();
    const QImage shot = dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
    return shot.copy(r.adjusted(4, 24, -4, -4));
}

// What PaneShot should see for a picture: it is stretched to the whole pane first and cropped
// second, in the order the window works, so that both crops cover the same part of the picture.
QImage Expected(const QImage& picture, const QRect& pane) {
    const QImage scaled =
        picture.scaled(pane.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    return scaled.copy(QRect(QPoint(0, 0), pane.size()).adjusted(4, 24, -4, -4));
}

// Opens the pane view of pane k on channel k of the recorder and shows
// 08:00's first picture, as the multi search's "Ok" does.
bool LoadPaneView(CMainDlg& m, int peer, int k) {
    // Pane k uses the search view in slot kRecordingSlots + k, and the same number serves as
    // search mode, tile and view channel here. The mode is set before the view is opened.
    m.GetSyncGroups().SetSearchMode(kRecordingSlots + k);
    auto* view = static_cast<VXSearchView*>(GetRecordWindows().TileView(kRecordingSlots + k));
    view->OpenChannel(peer, k, kRecordingSlots + k, k);
    view->ShowAndLoadInfo();
    // Both conditions are needed: the calendar must stand on the recorded month, and no request
    // may still be open when the day is clicked.
    if (!WaitFor([&] { return view->Month() == 3 && view->PendingRequest() == -1; }, 10000))
        return false;
    SearchViewWindow* w = view->Window();
    // The day's place in the calendar grid depends on the weekday the month starts on, so the
    // button is found by its text and not by a fixed slot.
    for (int s = 0; s < searchview::kCalendarSlots; ++s)
        if (w->DayButton(s)->text() == QStringLiteral("15"))
            QTest::mouseClick(w->DayButton(s), Qt::LeftButton);
    // A click on a disabled button does nothing, so the test waits until Ok can be pressed.
    if (!WaitFor([&] { return w->OkButton()->isEnabled(); }, 10000))
        return false;
    // The slider counts minutes of the day: 8 * 60 = 480 is 08:00.
    w->Slider()->setValue(8 * 60);
    QTest::mouseClick(w->OkButton(), Qt::LeftButton);
    // A play count of zero alone would also fit a view that has shown nothing yet, so at least one
    // shown frame is asked for as well.
    const bool shown = WaitFor([&] { return view->playing == 0 && !view->ShownFrames().empty(); }, 10000);
    w->hide();
    return shown;
}

// Presses one split button several times and notes the selected pane after each press, which is
// where the page starts. An empty page is noted as -1, a value that none of the expected lists
// contains.
std::vector<int> Pages(VXPlaybackDlg& dlg, int button, int presses) {
    std::vector<int> starts;
    for (int i = 0; i < presses; ++i) {
        QTest::mouseClick(dlg.Button(button), Qt::LeftButton);
        starts.push_back(dlg.PageOf().empty() ? -1 : dlg.selectedPane.load());
    }
    return starts;
}

} // namespace

// Paging, single view and the pane menu's states, pressed and chosen on
// the real window.
TEST(PlaybackWindow, SplitsPageAndThePaneMenuFollowsTheZoom) {
    livetest::LinkLiveProgramFiles();
    // One row is a run of presses that starts from sixteen panes with pane 0 selected.
    struct PageCase {
        int button, presses;
        std::vector<int> selected;   // the page start (selected pane) after each press
        std::vector<int> lastPage;   // the panes of the last page, in order
    };
    // The first press changes the split and shows the page from pane 0; further presses of the
    // same button move on by the page size and wrap after pane 15. A second page of nine has only
    // panes 9-15, seven of them, so panes 0 and 1 fill it up and stand first in the order.
    const PageCase pages[] = {
        {VXPlaybackDlg::kSplit4, 5, {0, 4, 8, 12, 0}, {0, 1, 2, 3}},
        {VXPlaybackDlg::kSplit9, 3, {0, 9, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {VXPlaybackDlg::kSplit9, 2, {0, 9}, {0, 1, 9, 10, 11, 12, 13, 14, 15}},
        {VXPlaybackDlg::kSplit1, 3, {0, 1, 2}, {2}},
    };
    // The state of the menu after a number of zoom-in choices, counted from a zoom of 1.0.
    struct MenuCase {
        int zoomInPresses;
        bool zoomIn, zoomOut;
        std::string inText, outText;
    };
    // The text names the factor that the choice would lead to, over the steps 1.0, 1.5 and 2.0. At
    // 1.5 the menu offers 2.0 and 1.0. At 2.0 zooming in is grayed and loses its factor, and a
    // third choice leaves everything as it was after two.
    const MenuCase menus[] = {
        {0, true, false, "Zoom In     x1.5", "Zoom Out"},
        {1, true, true, "Zoom In     x2.0", "Zoom Out   x1.0"},
        {2, false, true, "Zoom In", "Zoom Out   x1.5"},
        {3, false, true, "Zoom In", "Zoom Out   x1.5"},
    };
    // Results are gathered in the callback and checked after the main window has ended, because an
    // ASSERT inside the lambda would leave only the lambda and not the test.
    std::vector<std::vector<int>> seen, lastPages;
    std::vector<VXPlaybackDlg::MenuState> states;
    std::vector<bool> menuEnabled;
    std::vector<std::string> viewTexts;
    livetest::RunMainWindow([&](CMainDlg& m) {
        VXPlaybackDlg& dlg = *m.GetPlaybackDlg();
        dlg.show();
        for (const PageCase& c : pages) {
            // Puts each case back to the same start. Without it the second run of kSplit9 would
            // find that split already shown, and its first press would turn to pane 9 instead of
            // giving 0.
            dlg.SetLayout(16, 1);
            dlg.SelectPane(0);
            seen.push_back(Pages(dlg, c.button, c.presses));
            lastPages.push_back(dlg.PageOf());
        }
        // Sixteen panes, the third chosen, then its menu: zoom in step by step.
        QTest::mouseClick(dlg.Button(VXPlaybackDlg::kSplit16), Qt::LeftButton);
        EXPECT_EQ(dlg.PreviousSplit(), 16);
        for (const MenuCase& c : menus) {
            // The zoom belongs to the pane and would otherwise carry over from the case before.
            dlg.PaneWindow(2)->SetZoom(1.0f);
            for (int i = 0; i < c.zoomInPresses; ++i) {
                // The tracker takes the place of the menu on screen: the number it returns counts
                // as the operator's choice, and 0 means that nothing was chosen.
                dlg.SetMenuTracker([](OwnerDrawMenu&, const QPoint&) { return unsigned(VXPlaybackDlg::kCmdZoomIn); });
                // The event needs the point in pane coordinates and on the screen. sendEvent
                // delivers it at once, so the event may live on the stack and the zoom has changed
                // before the next round.
                QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), dlg.PaneWindow(2)->mapToGlobal(QPoint(5, 5)));
                QApplication::sendEvent(dlg.PaneWindow(2), &e);
            }
            OwnerDrawMenu* shown = nullptr;
            dlg.SetMenuTracker([&](OwnerDrawMenu& menu, const QPoint&) {
                shown = &menu;
                // Two entries are added per menu, zoom in first and zoom out second. The checks at
                // the end read them back as 2 * i and 2 * i + 1.
                menuEnabled.push_back(!(menu.GetMenuState(VXPlaybackDlg::kCmdZoomIn, 0) & vx::MF_GRAYED));
                menuEnabled.push_back(!(menu.GetMenuState(VXPlaybackDlg::kCmdZoomOut, 0) & vx::MF_GRAYED));
                return 0u;
            });
            QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), dlg.PaneWindow(2)->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(dlg.PaneWindow(2), &e);
            states.push_back(dlg.PaneMenuState(2));
        }
        EXPECT_EQ(dlg.selectedPane.load(), 2);
        viewTexts.push_back(dlg.PaneMenuState(2).viewText);
        // A double click shows the pane alone, the menu then offers the wall again.
        QTest::mouseDClick(dlg.PaneWindow(2), Qt::LeftButton);
        viewTexts.push_back(dlg.PaneMenuState(2).viewText);
        EXPECT_EQ(dlg.split.load(), 1);
        EXPECT_EQ(dlg.PageOf(), std::vector<int>{2});
        QTest::mouseDClick(dlg.PaneWindow(2), Qt::LeftButton);
        EXPECT_EQ(dlg.split.load(), 16);
        // The last tracker holds references to locals of the loop and of the test, so it must be
        // gone before another menu could open.
        dlg.SetMenuTracker({});
        dlg.hide();
    });
    // The size checks come before the loops that index by case, so a callback that ended early
    // fails here and does not read past the end.
    ASSERT_EQ(seen.size(), std::size(pages));
    for (std::size_t i = 0; i < std::size(pages); ++i) {
        EXPECT_EQ(seen[i], pages[i].selected) << i;
        EXPECT_EQ(lastPages[i], pages[i].lastPage) << i;
    }
    ASSERT_EQ(states.size(), std::size(menus));
    ASSERT_EQ(menuEnabled.size(), 2 * std::size(menus));
    for (std::size_t i = 0; i < std::size(menus); ++i) {
        EXPECT_EQ(states[i].zoomInText, menus[i].inText) << i;
        EXPECT_EQ(states[i].zoomOutText, menus[i].outText) << i;
        // An element of vector<bool> is a proxy object; the conversion gives gtest a plain bool to
        // compare and print.
        EXPECT_EQ(bool(menuEnabled[2 * i]), menus[i].zoomIn) << i;
        EXPECT_EQ(bool(menuEnabled[2 * i + 1]), menus[i].zoomOut) << i;
    }
    EXPECT_EQ(viewTexts, (std::vector<std::string>{"Single View", "Multi View"}));
}

// The display thread's pace by kind of recorder, mode and split.
TEST(PlaybackWindow, PresentsAtTheSplitsPace) {
    // One combination of recorder kind, play mode and split, with the milliseconds expected
    // between two presents.
    struct Case {
        bool web;
        int mode, split, ms;
    };
    // The fewer panes, the faster the pace: 250 ms is four presents a second, 125 ms eight, 66 ms
    // about fifteen and 33 ms about thirty. In the fast modes the first kind of recorder gets 300
    // ms with one pane as well as with sixteen, while a web recorder gets 100 ms.
    const Case cases[] = {
        {false, CPlaybackDlg::kForward, 16, 250}, {false, CPlaybackDlg::kForward, 9, 125},
        {false, CPlaybackDlg::kForward, 4, 66},   {false, CPlaybackDlg::kPause, 1, 33},
        {false, CPlaybackDlg::kFastForward, 1, 300}, {false, CPlaybackDlg::kFastBackward, 16, 300},
        {true, CPlaybackDlg::kForward, 16, 100},  {true, CPlaybackDlg::kForward, 4, 66},
        {true, CPlaybackDlg::kForward, 1, 33},    {true, CPlaybackDlg::kFastForward, 1, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VXPlaybackDlg::DisplayInterval(c.web, c.mode, c.split), c.ms) << c.web << " " << c.mode << " " << c.split;
}

// A packet of another request, or one whose fragment lies beyond its frame
// or beyond the window's buffer, is dropped; a whole frame is assembled.
TEST(PlaybackWindow, PlaybackDataOfAnotherRequestOrOutOfBoundsIsDropped) {
    livetest::LinkLiveProgramFiles();
    // The header values of one packet, the size of its fragment, and which of the two counters has
    // to move.
    struct Case {
        int request, total, offset, fragment;
        bool assembled, dropped;
    };
    // The bounds are tested on the sum of offset and length: 60 + 60 = 120 is beyond a frame of
    // 100 bytes, although each number alone would fit.
    const Case cases[] = {
        {0, 100, 0, 100, true, false},            // whole in one packet
        {1, 100, 0, 100, false, true},            // a previous request
        {0, 100, 60, 60, false, true},            // runs past its frame
        {0, 2000000, 0, 100, false, true},        // larger than the buffer
        {0, 100, -8, 50, false, true},            // before the buffer
        {0, 4, 0, 4, false, false},               // audio: nothing kept
    };
    std::vector<std::pair<int, int>> counts;
    livetest::RunMainWindow([&](CMainDlg& m) {
        VXPlaybackDlg& dlg = *m.GetPlaybackDlg();
        // Larger than the biggest fragment in the table, so the window can read each fragment in
        // full. The row with a total of 2000000 still hands over just 100 bytes.
        std::vector<std::uint8_t> data(200, 0x5A);
        for (const Case& c : cases) {
            // A 44-byte header that is zero except for the fields under test: total size at byte
            // 16, fragment offset at byte 20, both little-endian, and the request number at byte
            // 37.
            std::uint8_t packet[44] = {};
            packet[37] = std::uint8_t(c.request);
            // Going through uint32 keeps the bits of a negative offset: -8 becomes F8 FF FF FF,
            // which reads as -8 again in a signed 32-bit field.
            for (int b = 0; b < 4; ++b) {
                packet[16 + b] = std::uint8_t(std::uint32_t(c.total) >> (8 * b));
                packet[20 + b] = std::uint8_t(std::uint32_t(c.offset) >> (8 * b));
            }
            // The counters run on over all the cases, so each case is judged by the difference it
            // makes.
            const int a = dlg.FramesAssembled(), d = dlg.PacketsDropped();
            dlg.OnPlaybackData(packet, 44, data.data(), c.fragment);
            counts.push_back({dlg.FramesAssembled() - a, dlg.PacketsDropped() - d});
        }
    });
    ASSERT_EQ(counts.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(counts[i].first, cases[i].assembled ? 1 : 0) << i;
        EXPECT_EQ(counts[i].second, cases[i].dropped ? 1 : 0) << i;
    }
}

// Eight cameras of the recorder play together in the window: every pane
// shows its own channel's recorded frames, the fast titles count up and
// wrap, a cleared pane without a camera shows the no-video picture and the
// others are black.
TEST(PlaybackWindow, EightCamerasPlayAsFfmpegDecodesThem) {
    livetest::LinkLiveProgramFiles();
    const RecordedDay day = MakeDay(kChannels);
    // These checks make it sound to use one index for frames and pictures, and to take the last
    // frame of a channel further down.
    for (const Channel& c : day.channels) {
        ASSERT_EQ(c.frames.size(), std::size_t(kFrames));
        ASSERT_EQ(c.pictures.size(), std::size_t(kFrames));
    }
    // The device class in the simulator's settings must agree with the class written to day.json,
    // and data points it at the files that MakeDay generated.
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 16) + "device_class = 2\n[search]\ndata = " +
                       day.data + "\n");
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 16}}));

    // Sized in advance so that a callback that returns early leaves empty entries for the checks
    // to find, not missing ones.
    std::vector<std::vector<VXSearchView::Shown>> shown(kChannels);
    // A quality of 0 dB is below both limits, so a pane that is skipped during the comparison
    // fails at the end.
    std::vector<double> picturePsnr(kChannels, 0), panePsnr(kChannels, 0);
    std::vector<std::string> titles;
    std::string base;
    double noVideoPsnr = 0;
    std::vector<std::pair<int, int>> adjusted;
    std::vector<int> refetched;
    std::vector<std::string> seekTimes;
    std::string sliderText;
    bool popupShown = false, popupHidden = false;
    QPoint popupAt;
    int brightnessAfter = 0;
    bool paused = false, pauseEnded = false, seekEnded = false;
    // The two start values differ on purpose: if the callback returns before the panes are
    // cleared, the equality at the end cannot hold by accident.
    int blackPixels = -1, paneArea = 0;
    livetest::RunMainWindow([&](CMainDlg& m) {
        const int peer = livetest::ConnectRecorder(m, 16);
        if (peer < 0)
            return;
        VXPlaybackDlg& dlg = *m.GetPlaybackDlg();
        dlg.source = peer;
        {
            // The window's date text is shared state, and it is written under its lock.
            std::lock_guard<std::mutex> lk(dlg.textLock);
            dlg.dateText = "20240315";
        }
        // Source and date are set before this call. Nothing in the test shows the window itself,
        // so the visibility check that follows expects ResetPanes to have opened it.
        dlg.ResetPanes();
        if (!dlg.isVisible())
            return;
        // Taken before the fast buttons add their factor; the titles are compared against it.
        base = dlg.BaseTitle();
        for (int k = 0; k < kChannels; ++k) {
            // Marks the pane as one that has a camera but no picture yet, which a cleared pane
            // later shows as black and not as the no-video picture.
            dlg.Pane(k)->frameTime = VXPlaybackDlg::kNoFrameYet;
            if (!LoadPaneView(m, peer, k))
                return;
        }
        // One press starts all the loaded panes. The loop after it waits for each view to finish
        // and copies its frames before the fast play and the seek start the views again.
        QTest::mouseClick(dlg.Button(VXPlaybackDlg::kPlay), Qt::LeftButton);
        for (int k = 0; k < kChannels; ++k) {
            auto* view = static_cast<VXSearchView*>(GetRecordWindows().TileView(kRecordingSlots + k));
            WaitFor([&] { return view->playing == 0; }, 20000);
            shown[std::size_t(k)] = view->ShownFrames();
        }
        // The condition never holds, so this is a plain delay. At the 250 ms pace of sixteen panes
        // it leaves room for two presents.
        WaitFor([] { return false; }, 600);   // a present or two
        dlg.grab().save(QString::fromStdString(vxtest::outputPath("playback_window_16.png")));
        for (int k = 0; k < kChannels; ++k) {
            const Channel& c = day.channels[std::size_t(k)];
            const auto& s = shown[std::size_t(k)];
            if (s.empty())
                continue;
            // Looks up the recorded frame that the pane showed last, since its index also gives
            // ffmpeg's picture.
            std::size_t at = 0;
            while (at < c.frames.size() && !(c.frames[at] == s.back()))
                ++at;
            // The frame is not one of the channel's own; the zeros stay in place and fail the
            // limits later.
            if (at == c.frames.size())
                continue;
            // The first value compares the decoded picture held by the pane, the second the pixels
            // of the window after scaling and painting. Together they tell a decoding error from a
            // drawing error.
            picturePsnr[std::size_t(k)] = livetest::Psnr(livetest::PanePicture(*dlg.Pane(k)), c.pictures[at]);
            const QRect r = dlg.PaneWindow(k)->Rect();
            panePsnr[std::size_t(k)] = livetest::Psnr(PaneShot(dlg, k), Expected(c.pictures[at], r));
        }
        // Four panes, then the first pane zoomed.
        QTest::mouseClick(dlg.Button(VXPlaybackDlg::kSplit4), Qt::LeftButton);
        WaitFor([] { return false; }, 300);
        dlg.grab().save(QString::fromStdString(vxtest::outputPath("playback_window_4.png")));
        // Sends the menu's command straight to the pane, twice, which takes the zoom from 1.0 over
        // 1.5 to 2.0. The picture is saved for viewing and not compared.
        dlg.OnPaneCommand(0, VXPlaybackDlg::kCmdZoomIn);
        dlg.OnPaneCommand(0, VXPlaybackDlg::kCmdZoomIn);
        WaitFor([] { return false; }, 300);
        dlg.grab().save(QString::fromStdString(vxtest::outputPath("playback_window_zoomed.png")));
        // Back to sixteen panes, because the later refetch covers the shown panes and is expected
        // for all eight cameras.
        QTest::mouseClick(dlg.Button(VXPlaybackDlg::kSplit16), Qt::LeftButton);

        // Five presses give x2 to x6, and the sixth starts over at x2.
        for (int i = 0; i < 6; ++i) {
            QTest::mouseClick(dlg.Button(VXPlaybackDlg::kFastFwd), Qt::LeftButton);
            titles.push_back(dlg.windowTitle().toStdString());
        }
        QTest::mouseClick(dlg.Button(VXPlaybackDlg::kPauseButton), Qt::LeftButton);
        // Every view must have stopped before the adjust popup is tried, as that part tests a
        // release while paused.
        for (int k = 0; k < kChannels; ++k) {
            auto* view = static_cast<VXSearchView*>(GetRecordWindows().TileView(kRecordingSlots + k));
            WaitFor([&] { return view->playing == 0; }, 10000);
        }
        // The pause's wait box closes by itself: the window is the operator's again.
        pauseEnded = WaitFor([&] { return livetest::WaitBoxGone(m); }, 5000);

        // The window's adjust popup: the start values on the 16 playback
        // channels, its place beside OPT, and a release while paused
        // fetching again the shown panes only.
        VXLiveControl* engine = VXLiveControl::Current();
        // Without an engine the loop does not run, and the size check on adjusted reports it.
        for (int c = kRecordingSlots; c < kRecordingSlots + kPlaybackPanes && engine; ++c)
            adjusted.push_back({engine->ModuleBrightness(c), engine->ModuleContrast(c)});
        // The button is a toggle: this press opens the popup, and the one further down closes it.
        QTest::mouseClick(dlg.Button(VXPlaybackDlg::kOpt), Qt::LeftButton);
        popupShown = dlg.Adjust()->isVisible();
        // Measured from the top left corner of the button on the screen, so the expected offset
        // does not depend on where the window stands.
        popupAt = dlg.Adjust()->pos() - dlg.mapToGlobal(dlg.Button(VXPlaybackDlg::kOpt)->geometry().topLeft());
        // Replaces the fetch by one that notes the channel. It returns the picture size packed
        // into one number, width times 1000 plus height: 352 * 1000 + 240 = 352240.
        CCustomSlider::SetRefetch([&](int channel, bool) {
            refetched.push_back(channel);
            return kW * 1000 + kH;
        });
        CCustomSlider* brightness = dlg.Adjust()->Brightness();
        // The press and the release frame the change of position as a drag does. The new value
        // takes effect for all channels, which is why another channel than the first is read
        // afterwards.
        QTest::mousePress(brightness, Qt::LeftButton, {}, QPoint(2, brightness->height() / 2));
        brightness->setSliderPosition(100);
        QTest::mouseRelease(brightness, Qt::LeftButton, {}, QPoint(2, brightness->height() / 2));
        paused = dlg.playMode.load() == CPlaybackDlg::kPause;
        // The hook is static and refers to a local of this test, so it is removed as soon as the
        // release has been handled.
        CCustomSlider::SetRefetch({});
        if (engine)
            brightnessAfter = engine->ModuleBrightness(kRecordingSlots + 5);
        QTest::mouseClick(dlg.Button(VXPlaybackDlg::kOpt), Qt::LeftButton);
        popupHidden = !dlg.Adjust()->isVisible();

        // The day-time slider released at 08:00 seeks every pane view there.
        CTimeSlider2* slider = dlg.Slider();
        // Pressed, moved and released like a real drag, with 480 minutes standing for 08:00. The
        // time text is read right after the release, without waiting for the pictures.
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(2, slider->height() / 2));
        slider->setSliderPosition(8 * 60);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(2, slider->height() / 2));
        sliderText = dlg.TimeText()->text().toStdString();
        for (int k = 0; k < kChannels; ++k) {
            auto* view = static_cast<VXSearchView*>(GetRecordWindows().TileView(kRecordingSlots + k));
            WaitFor([&] { return view->playing == 0; }, 10000);
            seekTimes.push_back(view->GetCurrentTime());
        }
        seekEnded = WaitFor([&] { return livetest::WaitBoxGone(m); }, 5000);

        // The display thread's pace, measured (logged, not asserted).
        for (int split : {16, 1}) {
            dlg.SetLayout(split, 1);
            QElapsedTimer t;
            // The counter runs from the window's start, so only the difference belongs to this
            // split. With no present at all the output uses 0.0 to avoid a division by zero.
            const int before = dlg.PresentCount();
            t.start();
            WaitFor([] { return false; }, 2000);
            const int n = dlg.PresentCount() - before;
            std::printf("split %d: %d presents in %lld ms, one every %.0f ms\n", split, n, t.elapsed(),
                        n ? double(t.elapsed()) / n : 0.0);
        }
        // Panes 12 and 13 have to be on the page for the grab below, so the split goes back to
        // sixteen.
        dlg.SetLayout(16, 1);

        // Pane 12 has no camera; pane 13 is cleared with one.
        dlg.Pane(12)->frameTime = VXPlaybackDlg::kNoCamera;
        dlg.Pane(13)->frameTime = VXPlaybackDlg::kNoFrameYet;
        dlg.ClearPane(12);
        dlg.ClearPane(13);
        dlg.Present();
        WaitFor([] { return false; }, 300);
        const QImage shot = dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect r12 = dlg.PaneWindow(12)->Rect(), r13 = dlg.PaneWindow(13)->Rect();
        VXLiveControl* live = VXLiveControl::Current();
        // If there is no idle picture the value stays at 0 and the check fails.
        if (live && live->IdlePicture()) {
            // This image uses the engine's memory without copying it; the last number gives the
            // length of a row, four bytes per pixel. The scaled result is an image of its own.
            const QImage idle(live->IdlePicture(), kIdlePictureWidth, kIdlePictureHeight, kIdlePictureWidth * 4,
                              QImage::Format_RGB32);
            noVideoPsnr = livetest::Psnr(shot.copy(r12.adjusted(4, 4, -4, -4)),
                                         idle.scaled(r12.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                             .convertToFormat(QImage::Format_RGB32)
                                             .copy(QRect(QPoint(0, 0), r12.size()).adjusted(4, 4, -4, -4)));
        }
        // Two pixels are cut from every side to leave the pane's border out of the count.
        const QImage inner = shot.copy(r13.adjusted(2, 2, -2, -2));
        paneArea = inner.width() * inner.height();
        blackPixels = 0;
        // The mask drops the top byte, which is FF in this format, so that a black pixel compares
        // equal to 0.
        for (int y = 0; y < inner.height(); ++y)
            for (int x = 0; x < inner.width(); ++x)
                blackPixels += (inner.pixel(x, y) & 0xFFFFFF) == 0;
        shot.save(QString::fromStdString(vxtest::outputPath("playback_window_cleared.png")));
        QTest::keyClick(&dlg, Qt::Key_Escape);
        EXPECT_FALSE(dlg.isVisible());
    });
    for (int k = 0; k < kChannels; ++k) {
        const auto& s = shown[std::size_t(k)];
        // Stops before the last shown frame is taken from an empty list.
        ASSERT_FALSE(s.empty()) << k;
        // Every frame shown is one of the channel's own, in the recorded order.
        const Channel& c = day.channels[std::size_t(k)];
        // The position is not set back between frames, so the search moves forward only. A frame
        // shown twice in a row still matches, but after frame 20 a frame 10 is not found: the
        // position runs to the end and this and all later frames fail.
        std::size_t at = 0;
        for (const auto& f : s) {
            while (at < c.frames.size() && !(c.frames[at] == f))
                ++at;
            EXPECT_LT(at, c.frames.size()) << "pane " << k;
        }
        // Sixteen panes take a picture a second: the last is the last second's key frame.
        EXPECT_EQ(s.back().time, c.frames.back().time) << k;
        // The decoded picture should be nearly equal to ffmpeg's, hence 40 dB. The window's pixels
        // have been scaled on another path, so 25 dB is enough for them.
        EXPECT_GT(picturePsnr[std::size_t(k)], 40.0) << k;
        EXPECT_GT(panePsnr[std::size_t(k)], 25.0) << k;
    }
    ASSERT_EQ(titles.size(), 6u);
    // Press i shows factor i + 2, so the first gives x2 and the fifth x6.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(titles[std::size_t(i)], base + " x" + std::to_string(i + 2));
    EXPECT_EQ(titles[5], base + " x2");
    ASSERT_EQ(adjusted.size(), std::size_t(kPlaybackPanes));
    // The start values are brightness -50 and contrast 30 on all sixteen playback channels,
    // including those without a camera.
    for (const auto& a : adjusted)
        EXPECT_EQ(a, std::make_pair(-50, 30));
    EXPECT_TRUE(popupShown);
    EXPECT_EQ(popupAt, QPoint(-213, -78));
    EXPECT_TRUE(popupHidden);
    // The slider's position is 120 above the engine's value, so position 100 gives a brightness of
    // -20.
    EXPECT_EQ(brightnessAfter, 100 - 120);
    EXPECT_TRUE(paused);
    EXPECT_TRUE(pauseEnded);
    EXPECT_TRUE(seekEnded);
    // The comparison covers the order as well: the eight panes with cameras in ascending order,
    // each once, and none of the empty panes.
    std::vector<int> shownChannels;
    for (int k = 0; k < kChannels; ++k)
        shownChannels.push_back(kRecordingSlots + k);
    EXPECT_EQ(refetched, shownChannels);
    EXPECT_EQ(sliderText, "08:00:00");
    ASSERT_EQ(seekTimes.size(), std::size_t(kChannels));
    // Only hour and minute are compared, as the seconds depend on the picture that the view ended
    // on.
    for (const std::string& t : seekTimes)
        EXPECT_EQ(t.substr(0, 4), "0800") << t;
    EXPECT_GT(noVideoPsnr, 25.0);
    EXPECT_EQ(blackPixels, paneArea);
}

namespace {

// A day-list reply: one 32-byte record (big-endian seconds at +4, none at
// +8, channel mask at +12) per recorded minute of 2024-03-15 from 08:00 to 08:02.
std::string DayListFile() {
    std::string bytes;
    // The bounds are inclusive, so three records are written, for minutes 480, 481 and 482.
    for (int minute = 8 * 60; minute <= 8 * 60 + 2; ++minute) {
        const std::uint32_t t = 1710460800u + std::uint32_t(minute) * 60u;   // 2024-03-15 00:00 UTC + minute
        unsigned char r[32] = {};
        // The highest byte goes first: the shift falls from 24 to 0. Of the mask 3, for channels 0
        // and 1, only the last byte, at +15, is not zero.
        for (int b = 0; b < 4; ++b) {
            r[4 + b] = std::uint8_t(t >> (24 - 8 * b));
            r[8 + b] = 0xFF;
            r[12 + b] = std::uint8_t(3u >> (24 - 8 * b));
        }
        // Appended with its length, because the record contains zero bytes that would end a C
        // string.
        bytes.append(reinterpret_cast<const char*>(r), sizeof r);
    }
    const std::string path = vxtest::sandboxPath("daylist", ".bin");
    vxtest::writeFile(path, bytes);
    return path;
}

// The fields of one form sent to the recorder that the tests look at; a field that was not sent is
// an empty string.
struct Form {
    std::string mode, op, req, start;
};

// Reads the simulator's log anew on each call. One log line gives one entry, so a count of lines
// taken earlier serves as the index of the first form that came after it.
std::vector<Form> Forms(const vxtest::WebCgiSim& sim) {
    std::vector<Form> out;
    for (const std::string& line : sim.lines("form")) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        // Each value is logged as an array, of which the first entry is taken.
        auto field = [&](const char* k) {
            return o.contains(k) ? o[k].toArray().at(0).toString().toStdString() : std::string();
        };
        out.push_back({field("MODE"), field("OP"), field("REQ"), field("STARTTIME")});
    }
    return out;
}

// Picks the playback commands, the forms with MODE 5 and OP 8, from a given position on and
// returns their REQ values in the order sent.
std::vector<std::string> Commands(const std::vector<Form>& forms, std::size_t from) {
    std::vector<std::string> reqs;
    for (std::size_t i = from; i < forms.size(); ++i)
        if (forms[i].mode == "5" && forms[i].op == "8")
            reqs.push_back(forms[i].req);
    return reqs;
}

} // namespace

// A web-CGI recorder's playback steered from the window: ">>" gives the
// commands 4, 3 and 3 half a second apart, a slider release past the
// recorded minutes starts the stream again at the last one, every other
// button gives its command or restart, the wait box of each closes once
// it is done, and closing opens the control link again.
TEST(PlaybackWindow, WebRecorderTakesTheFastCommandsSeeksClampedAndGetsItsControlLinkBack) {
    livetest::LinkLiveProgramFiles();
    const std::string daylist = DayListFile();
    vxtest::WebCgiSim sim("password = 1234\nchannels = 2\nsize = 352x240\nfps = 10\ndaylist = " + daylist);
    ASSERT_GT(sim.port(), 0);
    std::string tree = livetest::TreeFile("Site_One", {{"Web_Gate", sim.port(), 2}});
    // Turns the recorder's entry into a web one. The 14 is the length of the replaced text; if the
    // text were not there, replace would throw and the test would fail at once.
    tree.replace(tree.find("MODELTYPE    0"), 14, "MODELTYPE    1");
    vxtest::writeFile("prog/TreeConfig.ini", tree);

    // Buttons pressed after the seek: the command (REQ) or the restart (STARTTIME) each gives.
    struct Press {
        int button;
        std::string req, start;
        int mode;
    };
    // First and last give the ends of the day list, 08:00:00 and 08:02:00, with the date and time
    // written as yyMMddHHmmss.
    const Press presses[] = {
        {VXPlaybackDlg::kPlay, "4", "", CPlaybackDlg::kForward},
        {VXPlaybackDlg::kPauseButton, "5", "", CPlaybackDlg::kPause},
        {VXPlaybackDlg::kStepFwd, "7", "", CPlaybackDlg::kStepForward},
        {VXPlaybackDlg::kPlayBack, "6", "", CPlaybackDlg::kBackward},
        {VXPlaybackDlg::kFirst, "", "240315080000", CPlaybackDlg::kGoToStart},
        {VXPlaybackDlg::kLast, "", "240315080200", CPlaybackDlg::kGoToEnd},
    };
    struct Pressed {
        bool sent, ended;
        int mode;
    };
    std::vector<Pressed> pressed;
    bool connected = false, listed = false, fastEnded = false, seekEnded = false;
    // Positions in the form log, taken just before each action, so that later checks count the
    // forms from there on.
    std::size_t beforeFast = 0, beforeSeek = 0, beforeClose = 0;
    std::vector<double> gaps;
    int clampedTo = -1;
    livetest::RunMainWindow([&](CMainDlg& m) {
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        livetest::PressConnectInList(m, dvr);
        WaitFor([&] { return dvr->GetNetServer().IsConnected(); }, 20000);
        connected = dvr->GetNetServer().IsConnected();
        if (!connected)
            return;
        VXNetServer& server = dvr->GetNetServer();
        // The cast gives null if the live link is not the web kind; the callback then ends, and
        // the check on listed fails.
        auto* live = dynamic_cast<CCgiHttpLink*>(server.GetLiveLink());
        if (!live)
            return;
        // The map is emptied first, so a day count above zero can only come from a list that
        // arrived afterwards.
        live->ClearDayMap();
        listed = WaitFor([&] { return live->DayMapData().DayCount() > 0; }, 10000);
        VXPlaybackDlg& dlg = *m.GetPlaybackDlg();
        dlg.source = server.GetPeerIndex();
        {
            std::lock_guard<std::mutex> lk(dlg.textLock);
            dlg.dateText = "20240315";
        }
        dlg.ResetPanes();
        for (int k = 0; k < 2; ++k)
            dlg.Pane(k)->frameTime = VXPlaybackDlg::kNoFrameYet;
        // As the multi search starts it: forward play of both cameras from 08:00.
        dlg.playMode = CPlaybackDlg::kForward;
        // The mask 3 is 1 + 2, the two cameras of this recorder. The same mask goes with the
        // request that starts the stream at 80000, which is 08:00:00.
        dlg.SetChannelMask(3);
        server.HttpStartPlaybackChannels(240315, 80000, 3, 0);
        // The playback link must be open before the first fast command is given.
        WaitFor([&] { return server.GetPlaybackLink() && server.GetPlaybackLink()->IsOpen(); }, 5000);

        beforeFast = sim.lines("form").size();
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(dlg.Button(VXPlaybackDlg::kFastFwd), Qt::LeftButton);
        // Counts the commands already timed. The condition runs again and again, and only new
        // commands get a time; the first has nothing before it and gives no gap. The times are
        // those of the polls, which is why the gaps are printed and not checked.
        std::size_t seen = 0;
        double last = 0;
        WaitFor([&] {
            const auto reqs = Commands(Forms(sim), beforeFast);
            for (; seen < reqs.size(); ++seen) {
                const double now = double(clock.elapsed());
                if (seen)
                    gaps.push_back(now - last);
                last = now;
            }
            return reqs.size() >= 3;
        }, 5000);

        // The box waited for the command alone: the window is the operator's again.
        fastEnded = WaitFor([&] { return livetest::WaitBoxGone(m); }, 5000);

        // Released at 23:00, past the recorded minutes: the stream starts at 08:02.
        beforeSeek = sim.lines("form").size();
        CTimeSlider2* slider = dlg.Slider();
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(2, slider->height() / 2));
        slider->setSliderPosition(23 * 60);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(2, slider->height() / 2));
        // Read directly after the release, so the clamping is seen in the window's own time and
        // not just in the request that follows.
        clampedTo = dlg.CurrentTime();
        WaitFor([&] {
            for (const Form& f : Forms(sim))
                if (f.mode == "2" && f.start == "240315080200")
                    return true;
            return false;
        }, 5000);
        seekEnded = WaitFor([&] { return livetest::WaitBoxGone(m); }, 5000);

        // Each button's command or restart, and each time the box closes by itself.
        for (const Press& p : presses) {
            // Taken before the click, because a command of an earlier step can have the same
            // number: Play gives 4, as the fast mode did.
            const std::size_t before = sim.lines("form").size();
            QTest::mouseClick(dlg.Button(p.button), Qt::LeftButton);
            const bool sent = WaitFor([&] {
                const auto forms = Forms(sim);
                for (std::size_t i = before; i < forms.size(); ++i)
                    if (p.start.empty() ? forms[i].mode == "5" && forms[i].op == "8" && forms[i].req == p.req
                                        : forms[i].mode == "2" && forms[i].start == p.start)
                        return true;
                return false;
            }, 8000);
            const bool ended = WaitFor([&] { return livetest::WaitBoxGone(m); }, 5000);
            // The mode is noted before the next press changes it.
            pressed.push_back({sent, ended, dlg.playMode.load()});
        }

        beforeClose = sim.lines("form").size();
        QTest::keyClick(&dlg, Qt::Key_Escape);
        WaitFor([&] {
            const auto forms = Forms(sim);
            for (std::size_t i = beforeClose; i < forms.size(); ++i)
                if (forms[i].mode == "10")
                    return true;
            return false;
        }, 5000);
    });
    ASSERT_TRUE(connected);
    ASSERT_TRUE(listed);
    const std::vector<Form> forms = Forms(sim);
    const auto fast = Commands(forms, beforeFast);
    ASSERT_GE(fast.size(), 3u);
    // Further commands may follow while the fast mode lasts, so only the first three are compared.
    EXPECT_EQ(std::vector<std::string>(fast.begin(), fast.begin() + 3), (std::vector<std::string>{"4", "3", "3"}));
    for (double g : gaps)
        std::printf("fast command gap: %.0f ms\n", g);
    // The time is a number without a leading zero: 80200 is 08:02:00.
    EXPECT_EQ(clampedTo, 80200);
    bool restarted = false, controlAgain = false;
    for (std::size_t i = beforeSeek; i < forms.size(); ++i)
        restarted = restarted || (forms[i].mode == "2" && forms[i].start == "240315080200");
    for (std::size_t i = beforeClose; i < forms.size(); ++i)
        controlAgain = controlAgain || forms[i].mode == "10";
    EXPECT_TRUE(restarted);
    // The fast mode goes on after the seek: its commands again.
    const auto afterSeek = Commands(forms, beforeSeek);
    ASSERT_GE(afterSeek.size(), 1u);
    EXPECT_EQ(afterSeek.front(), "4");
    EXPECT_TRUE(controlAgain);
    EXPECT_TRUE(fastEnded);
    EXPECT_TRUE(seekEnded);
    ASSERT_EQ(pressed.size(), std::size(presses));
    for (std::size_t i = 0; i < pressed.size(); ++i) {
        EXPECT_TRUE(pressed[i].sent) << i;
        EXPECT_TRUE(pressed[i].ended) << i;
        EXPECT_EQ(pressed[i].mode, presses[i].mode) << i;
    }
}

// Sixteen writers fill and draw their panes while the window lays itself
// out again, selects and presents, and its display thread presents too
// (the suite of the thread sanitizer's build).
TEST(PlaybackWindow, SixteenPanesDrawWhileTheWindowLaysOutAndPresents) {
    // The window is built on its own here, without the main window or a recorder; the threads
    // below deliver the pictures.
    VXPlaybackDlg dlg;
    dlg.show();
    std::atomic<bool> stop{false};
    std::atomic<int> drawn{0};
    std::vector<std::thread> writers;
    // The pane number is captured by value because the loop goes on changing it. The rest is
    // captured by reference and stays alive until the threads are joined.
    for (int k = 0; k < kPlaybackPanes; ++k)
        writers.emplace_back([&, k] {
            CPlaybackCameo* pane = dlg.Pane(k);
            int n = 0;
            while (!stop.load()) {
                // The lock is held from the size check to ShowFrame, so that a reader under the
                // same lock sees buffer, size and time of one frame and not a mixture.
                pane->Lock();
                PictureBuffer& pb = pane->Picture();
                // The size changes with every frame, 704x480 for even numbers and 352x240 for odd
                // ones, so the buffer is reallocated all the time while the window draws.
                const int w = n % 2 ? 352 : 704, h = n % 2 ? 240 : 480;
                if (pb.Width() != w || pb.Height() != h)
                    pb.Reallocate(w, h, 0);
                // Four bytes per pixel, filled with a value that differs by pane and frame: pane 3
                // at frame 20 gives 48 + 20 = 68.
                std::memset(pb.Data(), (k * 16 + n) & 255, std::size_t(w) * h * 4);
                // The remainders keep both numbers at two digits, so the text has a fixed length;
                // frame 125 reads 08:02:05.
                std::snprintf(pane->timeText, sizeof pane->timeText, "08:%02d:%02d", n / 60 % 60, n % 60);
                pane->frameTime = 80000 + n % 60;
                pane->ShowFrame(w, h);
                pane->Unlock();
                ++n;
                ++drawn;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));   // a decoder's pause between frames
            }
        });
    // The order runs down to one pane and up again, so panes are both taken from the page and put
    // back while their writers draw.
    const int splits[] = {16, 9, 4, 1, 4, 9, 16};
    for (int round = 0; round < 6; ++round)
        for (int s : splits) {
            dlg.SetLayout(s, 0);
            // Changes with round and split and stays within the panes: in round 5 with split 9 it
            // is 24 % 16 = 8. The pane selected may lie outside the page just laid out.
            dlg.SelectPane((round * 3 + s) % kPlaybackPanes);
            dlg.resize(665 + round * 10, 618 + round * 6);
            // Lets the pending layout and paint events run now, in this thread, against the
            // writers.
            QApplication::processEvents();
        }
    // The layout rounds may end before the writers have done much, so they go on until more than
    // 200 frames have been drawn in all.
    WaitFor([&] { return drawn.load() > 200; }, 10000);
    // The writers use panes of the window and locals of this test. They must be stopped and joined
    // before those go away, and destroying a thread that was not joined would end the program.
    stop = true;
    for (auto& t : writers)
        t.join();
    // Handles what the writers' last frames left in the event queue while the window still exists.
    QApplication::processEvents();
    EXPECT_GT(drawn.load(), 200);
    EXPECT_GT(dlg.PresentCount(), 0);
}
