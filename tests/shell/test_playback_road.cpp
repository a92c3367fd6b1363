// The operator's whole road through recorded video, in the real main
// window against the simulator: the recorder connected from the tree,
// Search and the recorder list's Search open the multi search, a day, an
// hour and a minute chosen, "Ok" plays every camera in the playback window
// (pane pictures as ffmpeg decodes each channel), the window closed, and
// Backup copies a two-minute span of two channels and the audio row into
// the Direct tree, read back by the independent readers and decoded by
// ffmpeg, the audio split as Python splits the served frames.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "record/backup_dlg.h"
#include "record/playback_dlg.h"
#include "record/search_multi.h"
#include "record/search_view.h"
#include "shell/msg_dlg.h"
#include "site/dvr_list.h"
#include "site/vx_item_dvr.h"
#include "tests/shell/backup_support.h"
#include "tests/shell/live_road_support.h"
#include "tests/support/command.h"

using maintest::WaitFor;
namespace fs = std::filesystem;

namespace {

constexpr int kW = 352, kH = 240, kFps = 10, kFrames = 30, kCameras = 4;
constexpr int kAudioRow = kCameras;   // the backup list's row of the audio channel

std::vector<std::string> Framemd5(const std::string& path) {
    std::vector<std::string> md5;
    std::istringstream in(vxtest::commandOutput("ffmpeg -nostdin -v error -f h264 -i '" + path + "' -f framemd5 -"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#' && line.find(',') != std::string::npos)
            md5.push_back(line.substr(line.rfind(',') + 2));
    return md5;
}

struct Day {
    std::string data;
    std::vector<std::string> streams;
    std::vector<std::vector<QImage>> pictures;
};

// Three seconds from 08:00:59 on four channels, each of its own hue, and
// the recorder's audio channel beside them, on a recorder whose record map
// marks three minutes a word (firmware 3.18).
Day MakeDay() {
    Day d;
    const std::string dir = vxtest::sandbox().root;
    std::string cameras;
    for (int c = 0; c < kCameras; ++c) {
        const std::string stream = dir + "/road" + std::to_string(c) + ".h264";
        EXPECT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" +
                               std::to_string(kH) + ":rate=10 -vf hue=h=" + std::to_string(c * 60) +
                               " -frames:v 30 -c:v libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p -f h264 '" +
                               stream + "'").c_str()), 0);
        d.pictures.push_back(livetest::DecodedPictures(stream, kW, kH));
        EXPECT_FALSE(d.pictures.back().empty());
        d.streams.push_back(stream);
        cameras += std::string(c ? ", " : "") + R"({"channel": )" + std::to_string(c) + R"(, "stream": ")" + stream + "\"}";
    }
    d.data = dir + "/roadday";
    std::ofstream(dir + "/road.json") << R"({"class": 2, "day": "20240315", "channels": [)" << cameras
                                      << R"(], "fps": 10, "start": "080059", "parts": 4, )"
                                      << R"("audio": {"length": 8212, "per_second": 16, "index": )" << kCameras << "}}";
    EXPECT_EQ(std::system(("python3 '" + vxtest::sourceDir() + "/tools/dvrsim/recorded_day.py' '" + d.data + "' '" +
                           dir + "/road.json' > /dev/null").c_str()), 0);
    return d;
}

double BestOf(const QImage& shown, const std::vector<QImage>& pictures) {
    double best = 0;
    for (const QImage& p : pictures)
        best = std::max(best, livetest::Psnr(shown, p));
    return best;
}

} // namespace

TEST(PlaybackRoad, SearchOkPlaysEveryCameraAndTheBackupCopiesTheSpan) {
    livetest::LinkLiveProgramFiles();
    const Day day = MakeDay();
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", kCameras) + "device_class = 2\nfirmware = 3.18\n[search]\ndata = " +
                       day.data + "\n");
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Hall", sim.port(), kCameras}}));

    bool searchOpen = false, okEnabled = false, playing = false, closed = false;
    std::vector<double> psnr(kCameras, 0);
    int backupRows = 0, ticked = 0, spanStart = -1, spanEnd = -1;
    std::vector<VXBackupDlg::RowView> rows;
    livetest::RunMainWindow([&](CMainDlg& m) {
        if (livetest::ConnectRecorder(m, kCameras) < 0)
            return;
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        // Search, the recorder's row, the list's Search.
        QTest::mouseClick(m.Button(1144), Qt::LeftButton);
        CDVRList* list = m.GetDvrList();
        if (!list || !list->isVisible())
            return;
        CSiteTree* t = list->GetTree();
        t->expandAll();
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->GetItemRect(t->RowOf(dvr), true).center());
        QTest::mouseClick(static_cast<QPushButton*>(list->Control(CDVRList::kConnect)), Qt::LeftButton);
        auto* multi = dynamic_cast<VXSearchMulti*>(GetRecordWindows().searchMulti.load());
        searchOpen = multi && multi->Window()->isVisible();
        if (!searchOpen)
            return;
        WaitFor([&] { return !multi->Loading() && multi->DayList().size() == 1 && livetest::WaitBoxGone(m); }, 20000);
        for (int s = 0; s < multisearch::kCalendarSlots; ++s)
            if (multi->Window()->DayButton(s)->text() == QStringLiteral("15") && multi->Window()->DayButton(s)->isEnabled())
                QTest::mouseClick(multi->Window()->DayButton(s), Qt::LeftButton);
        okEnabled = WaitFor([&] { return multi->Window()->OkButton()->isEnabled() && livetest::WaitBoxGone(m); }, 30000);
        if (!okEnabled)
            return;
        QTest::mouseClick(multi->Window()->HourButton(8), Qt::LeftButton);
        QTest::qWait(50);
        multi->Window()->grab().save(QString::fromStdString(vxtest::outputPath("road_search.png")));
        QTest::mouseClick(multi->Window()->OkButton(), Qt::LeftButton);   // returns once the panes loaded

        VXPlaybackDlg& pb = *m.GetPlaybackDlg();
        playing = pb.isVisible() && pb.playMode.load() == CPlaybackDlg::kForward;
        for (int k = 0; k < kCameras; ++k) {
            auto* view = static_cast<VXSearchView*>(GetRecordWindows().TileView(kRecordingSlots + k));
            WaitFor([&] { return view->playing == 0; }, 20000);
            psnr[std::size_t(k)] = BestOf(livetest::PanePicture(*pb.Pane(k)), day.pictures[std::size_t(k)]);
        }
        WaitFor([] { return false; }, 400);
        pb.grab().save(QString::fromStdString(vxtest::outputPath("road_playback.png")));
        m.GetWaitBox()->OnCancel();
        QTest::keyClick(&pb, Qt::Key_Escape);
        closed = !pb.isVisible();

        // Backup: the recorder, the 15th, 08:00 to 08:02, cameras 1 and 2.
        VXBackupDlg* d = backuptest::OpenForFirstRecorder(m);
        if (!d)
            return;
        WaitFor([&] { return d->DayList().size() == 1 && livetest::WaitBoxGone(m); });
        if (QPushButton* b = backuptest::DayButton(*d, 15))
            QTest::mouseClick(b, Qt::LeftButton);
        WaitFor([&] { return d->CurrentHour() >= 0 && livetest::WaitBoxGone(m); });
        QTest::mouseDClick(d, Qt::LeftButton, {}, d->CellRect(0, 0).center());
        spanStart = d->SpanStart();
        spanEnd = d->SpanEnd();
        auto* table = static_cast<QTableWidget*>(d->Control(VXBackupDlg::kList));
        QTest::mouseClick(d->Control(VXBackupDlg::kRequireSpace), Qt::LeftButton);
        WaitFor([&] { return table->rowCount() >= 2 && livetest::WaitBoxGone(m); });
        backupRows = table->rowCount();
        for (int r = 0; r < backupRows; ++r) {
            const int ch = table->item(r, 0)->data(Qt::UserRole).toInt();
            if (ch > 1 && ch != kAudioRow)
                continue;
            backuptest::Tick(table, r);
            ticked += table->item(r, 0)->checkState() == Qt::Checked;
        }
        QTest::mouseClick(d->Control(VXBackupDlg::kStartStop), Qt::LeftButton);
        WaitFor([&] { return !d->CopyRunning(); }, 60000);
        QTest::qWait(50);
        d->grab().save(QString::fromStdString(vxtest::outputPath("road_backup.png")));
        for (const auto& r : d->Rows())
            if (r.channel <= 1 || r.channel == kAudioRow)
                rows.push_back(r);
        d->close();
    });
    ASSERT_TRUE(searchOpen);
    ASSERT_TRUE(okEnabled);
    EXPECT_TRUE(playing);
    for (int k = 0; k < kCameras; ++k)
        EXPECT_GT(psnr[std::size_t(k)], 40.0) << "pane " << k;
    EXPECT_TRUE(closed);
    // The span's minutes 08:00 and 08:01 (the recorded ones): the copy runs
    // to the end of its last minute.
    EXPECT_EQ(spanStart, 8 * 60);
    EXPECT_EQ(spanEnd, 8 * 60 + 1);
    const int firstSecond = 8 * 3600 + 59;
    const std::size_t copied = std::size_t(std::clamp((spanEnd * 60 + 59 - firstSecond + 1) * kFps, 0, kFrames));
    ASSERT_GE(backupRows, 3);
    ASSERT_EQ(ticked, 3);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& r : rows)
        EXPECT_EQ(r.state, VXBackupDlg::RowState::kComplete) << "channel " << r.channel;

    const fs::path folder = vx::paths::resolve(vxtest::sandbox().programDir + "/Backup/Direct/Hall/20240315");
    for (int ch = 1; ch <= 2; ++ch) {
        const std::string h = (folder / ("h080000.00" + std::to_string(ch))).string();
        const std::string ih = (folder / ("ih080000.00" + std::to_string(ch))).string();
        ASSERT_TRUE(fs::exists(h)) << h;
        const std::string counts = vxtest::commandOutput("python3 '" + vxtest::sourceDir() + "/tests/record/extract_frames.py' '" + h +
                                         "' '" + ih + "' '" + h + ".es' && echo ok");
        ASSERT_NE(counts.find("ok"), std::string::npos) << counts;
        const std::vector<std::string> source = Framemd5(day.streams[std::size_t(ch - 1)]);
        ASSERT_EQ(source.size(), std::size_t(kFrames));
        EXPECT_EQ(Framemd5(h + ".es"), std::vector<std::string>(source.begin(), source.begin() + std::ptrdiff_t(copied)))
            << h;
    }
    // The audio row: the blocks of the audio frames over the copied seconds,
    // each to the camera the recorder's channel map (one to one) gives it,
    // as Python splits the served frames.
    const std::string ref = vxtest::sandbox().root + "/road_audio_ref";
    char last[16];
    std::snprintf(last, sizeof last, "%02d%02d59", spanEnd / 60, spanEnd % 60);
    std::string map, want;
    for (int c = 0; c < 16; ++c) {
        map += (c ? "," : "") + std::to_string(c);
        want += "a0080000.0" + std::string(c < 9 ? "0" : "") + std::to_string(c + 1) + "\n";
    }
    const std::string names = vxtest::commandOutput("python3 '" + vxtest::sourceDir() + "/tests/shell/backup_audio_ref.py' '" + day.data +
                                    "' 20240315 " + std::to_string(kAudioRow) + " 080000 " + last + " " + map + " '" +
                                    ref + "'");
    EXPECT_EQ(names, want);
    for (int ccc = 1; ccc <= 16; ++ccc) {
        const std::string name = "a0080000.0" + std::string(ccc < 10 ? "0" : "") + std::to_string(ccc);
        const std::string got = vxtest::readFile((folder / name).string());
        EXPECT_EQ(got.size(), 3u * 16u * 512u) << name;   // 08:00:59 to 08:01:01, 16 frames each
        EXPECT_TRUE(got == vxtest::readFile(ref + "/" + name)) << name;
    }
}
