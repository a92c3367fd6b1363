// Recordings from a folder on the PC through the whole client: a live
// recording made with the REC button from the simulator's stream, its hour
// file dropped on a tile of the wall, the tile waiting paused on the first
// picture and playing every frame, each compared with ffmpeg's decode of
// the stored payloads.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QTableWidget>
#include <QMimeData>
#include <QSet>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/bitmap_slider.h"
#include "controls/owner_draw_menu.h"
#include "controls/skin_button.h"
#include "link/record_services.h"
#include "platform/paths.h"
#include "record/backup_dlg.h"
#include "record/live_recorder.h"
#include "record/search_control.h"
#include "record/search_view.h"
#include "record/store_dataset.h"
#include "record/store_record_file.h"
#include "shell/cameo_panel.h"
#include "shell/dlg_adjust.h"
#include "shell/main_dlg.h"
#include "shell/msg_dlg.h"
#include "site/vx_item_dvr.h"
#include "tests/link/wave_support.h"
#include "tests/shell/backup_support.h"
#include "tests/shell/live_road_support.h"

namespace fs = std::filesystem;
using maintest::WaitFor;

constexpr int kW = 352, kH = 240;

namespace {

constexpr int kRecordButton = 1032;

std::string MovingStream() {
    const std::string path = vxtest::sandbox().root + "/moving.h264";
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" +
                             std::to_string(kH) + ":rate=25 -frames:v 40 -c:v libx264 -preset ultrafast -bf 0 -g 10"
                             " -keyint_min 10 -sc_threshold 0 -pix_fmt yuv420p -f h264 '" + path + "'";
    return std::system(make.c_str()) == 0 ? path : std::string();
}

// The newest hour file below the store's Live folder: an earlier case of
// the same process may have left its own.
std::string NewestHourFile() {
    std::error_code ec;
    std::string newest;
    fs::file_time_type at{};
    for (auto& e : fs::recursive_directory_iterator(vxtest::sandbox().programDir, ec)) {
        const std::string n = e.path().filename().string();
        if (n.size() == 11 && n[0] == 'h' && n[7] == '.' && e.path().string().find("/Live/") != std::string::npos &&
            (newest.empty() || e.last_write_time(ec) > at)) {
            newest = e.path().string();
            at = e.last_write_time(ec);
        }
    }
    return newest;
}

// ffmpeg's decode of the stored payloads, picture by picture.
std::vector<QImage> StoredPictures(const std::string& data, int width = kW, int height = kH) {
    const fs::path p(data);
    const std::string index = (p.parent_path() / ("i" + p.filename().string())).string();
    const std::string es = data + ".es";
    const std::string extract = "python3 '" + vxtest::sourceDir() + "/tests/record/extract_frames.py' '" + data +
                                "' '" + index + "' '" + es + "' > /dev/null";
    if (std::system(extract.c_str()) != 0)
        return {};
    return livetest::DecodedPictures(es, width, height, "-f h264");
}

// A picture of the PC as a single tile draws it: with the trim over a
// recorder's border lines (2 left, 4 top, 14 right).
double TilePsnr(const QImage& shot, const QRect& tile, const QImage& picture) {
    const QImage shown = picture.copy(2, 4, picture.width() - 16, picture.height() - 4);
    const QRect inner = livetest::InnerArea(tile.size());
    const QImage want = shown.scaled(tile.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return livetest::Psnr(shot.copy(inner.translated(tile.topLeft())), want.copy(inner));
}

// Tile 0's best PSNR against picture, waited for up to 3 s to pass 30 dB.
double ShownPsnr(CMainDlg& m, const QImage& picture) {
    const QRect tile = livetest::TileInWindow(m, 0);
    double best = 0;
    livetest::WaitForShot(m, [&](const QImage& s) {
        best = TilePsnr(s, tile, picture);
        return best > 30;
    }, 3000);
    return best;
}

// Live Audio and then the search control from tile 0's menu: the panel
// once it shows (null when it never does), the view's audio state after
// the first.
CSearchControl* AudioOnAndPanelShown(CMainDlg& m, const VXSearchView& view, int& audioAfterMenu) {
    CCameoPanel& wall = *m.GetCameoPanel();
    livetest::ChooseFromTileMenu(wall, 0, cameo::kCmdLiveAudio);
    audioAfterMenu = view.audioState;
    livetest::ChooseFromTileMenu(wall, 0, cameo::kCmdSearchControl);
    CSearchControl* panel = m.GetSearchControl();
    return WaitFor([&] { return panel->isVisible(); }, 3000) ? panel : nullptr;
}

} // namespace

namespace {

struct Dropped {
    std::string file;
    std::vector<QImage> pictures;   // ffmpeg's decode of the stored payloads
    std::vector<VXSearchView::Shown> first, played;
    int modeAtOpen = -1, modeAtEnd = -1, source = 0, sliderRate = -1, tileRate = -2;
    std::vector<double> psnrs;
};

// One tile on the wall, the hour file dropped on tile 0, then Play on the
// transport panel: every frame is shown at speed 1.
void DropAndPlay(CMainDlg& m, Dropped& d, double (*psnr)(CMainDlg&, const QImage&)) {
    d.pictures = StoredPictures(d.file);
    if (d.file.empty() || d.pictures.size() < 2)
        return;
    CCameoPanel& wall = *m.GetCameoPanel();
    m.SetSplitMode(0, 0, 0);
    auto* view = static_cast<VXSearchView*>(GetRecordWindows().TileView(0));
    // Another tile at the highest rate chosen last: the slider shows 30
    // until the drop chooses tile 0.
    wall.SetFrameRate(1, 30, 1);
    wall.SelectCameo(1, 1, 0);
    m.GetAdjustPanel()->SetValues(30, 0, 0, 0);
    livetest::DropFile(wall, 0, d.file);
    WaitFor([&] { return view->playing == 0 && !view->ShownFrames().empty(); }, 10000);
    d.first = view->ShownFrames();
    d.modeAtOpen = view->playState;
    d.source = view->source;
    // The frame-rate slider shows the rate the tile plays at.
    d.sliderRate = m.GetAdjustPanel()->Slider(CDlgAdjust::kFrameRate)->GetPos();
    d.tileRate = wall.GetCameo(0)->liveFrameRate;
    d.psnrs.push_back(psnr(m, d.pictures.front()));
    view->ClearShownFrames();
    livetest::ChooseFromTileMenu(wall, 0, cameo::kCmdSearchControl);
    CSearchControl* panel = m.GetSearchControl();
    if (!WaitFor([&] { return panel->isVisible(); }, 3000))
        return;
    QTest::mouseClick(panel->Button(CSearchControl::kPlay), Qt::LeftButton);
    WaitFor([&] { return view->playing != 0; }, 5000);
    WaitFor([&] { return view->playing == 0; }, 30000);
    d.played = view->ShownFrames();
    d.modeAtEnd = view->playState;
    d.psnrs.push_back(psnr(m, d.pictures.back()));
}

void ExpectEveryFramePlayed(const Dropped& d) {
    ASSERT_FALSE(d.file.empty());
    ASSERT_GE(d.pictures.size(), 10u) << d.file;
    EXPECT_EQ(d.source, -999);
    ASSERT_EQ(d.first.size(), 1u);
    EXPECT_EQ(d.modeAtOpen, VXSearchView::kPaused);
    EXPECT_EQ(d.sliderRate, d.tileRate);
    // Every stored frame in order: the first while paused, the rest by Play.
    EXPECT_EQ(d.played.size() + 1, d.pictures.size());
    for (std::size_t k = 1; k < d.played.size(); ++k)
        EXPECT_GT(d.played[k].offset, d.played[k - 1].offset) << k;
    EXPECT_EQ(d.modeAtEnd, VXSearchView::kAtEnd);
    ASSERT_EQ(d.psnrs.size(), 2u);
    for (double p : d.psnrs)
        EXPECT_GT(p, 30.0);
}

// Frames of the 104-byte-head layout are shown as a tile decodes them:
// 97 % of the rows.
double ShownPsnr97(CMainDlg& m, const QImage& picture) {
    return ShownPsnr(m, picture.copy(0, 0, picture.width(), picture.height() * 97 / 100));
}

} // namespace

class LiveLocalRecording : public ::testing::TestWithParam<int> {};

// A live recording made with REC on and off, dropped on a tile of the same
// window: every frame plays, from an entry-block file or a frame-header
// file whose first frame lies at offset 0.
TEST_P(LiveLocalRecording, DroppedOnATilePlaysEveryFrame) {
    const int deviceClass = GetParam();
    livetest::LinkLiveProgramFiles();
    const std::string stream = MovingStream();
    ASSERT_FALSE(stream.empty());
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) + "device_class = " +
                       std::to_string(deviceClass) + "\n[live]\nstream = " + stream + "\nfps = 10\n");
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Lobby", sim.port(), 4}}));

    Dropped d;
    livetest::RunMainWindow([&](CMainDlg& m) {
        if (livetest::ConnectRecorder(m, 4) < 0)
            return;
        CCameoPanel& wall = *m.GetCameoPanel();
        QTest::mouseClick(&wall, Qt::LeftButton, {}, wall.GetCameoRect(0)->ToQRect().center());
        QTest::mouseClick(m.Button(kRecordButton), Qt::LeftButton);
        if (!WaitFor([&] { return wall.GetCameo(0)->recordingState == 2; }, 10000))
            return;
        QTest::qWait(2500);
        QTest::mouseClick(m.Button(kRecordButton), Qt::LeftButton);
        WaitFor([&] { return wall.GetCameo(0)->recordingState == 0; }, 5000);
        d.file = NewestHourFile();
        DropAndPlay(m, d, deviceClass == 1 ? ShownPsnr97 : ShownPsnr);
        livetest::Grab(m).copy(livetest::TileInWindow(m, 0)).save(QString::fromStdString(
            vxtest::outputPath("live_local_hour_file_" + std::to_string(deviceClass) + ".png")));
    });
    ExpectEveryFramePlayed(d);
}

INSTANTIATE_TEST_SUITE_P(DeviceClass, LiveLocalRecording, ::testing::Values(2, 1));

// A frame-header hour file of the simulator's writer that starts at offset
// 0, as the PC's own writer lays it out.
TEST(LiveLocal, AFrameHeaderHourFileFromOffsetZeroPlaysEveryFrame) {
    livetest::LinkLiveProgramFiles();
    const std::string stream = MovingStream();
    ASSERT_FALSE(stream.empty());
    const std::string dir = vxtest::sandbox().root + "/store";
    vxtest::writeFile("store.json", R"({"class": 1, "day": "20240315", "channel": 0, "stream": ")" + stream +
                                        R"(", "fps": 10, "start": "120000", "store": true, "offset0": true})");
    ASSERT_EQ(std::system(("python3 '" + vxtest::sourceDir() + "/tools/dvrsim/dataset_disk.py' '" + dir + "' '" +
                           vxtest::sandbox().root + "/store.json' > /dev/null").c_str()),
              0);
    Dropped d;
    d.file = dir + "/h120000.001";
    livetest::RunMainWindow([&](CMainDlg& m) { DropAndPlay(m, d, ShownPsnr97); });
    ExpectEveryFramePlayed(d);
    EXPECT_EQ(d.first[0].offset, 0u);
}

namespace {

// The hour file of a backup of channel 1 from 10:31 on, made with the
// Backup button's dialog from the simulator's recorded day.
std::string MakeBackup(CMainDlg& m) {
    auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
    if (!livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect) || !dvr->GetNetServer().IsConnected())
        return {};
    VXBackupDlg* d = backuptest::OpenForFirstRecorder(m);
    if (!d)
        return {};
    auto closed = [&] { return livetest::WaitBoxGone(m); };
    WaitFor([&] { return d->DayList().size() == 1 && closed(); });
    if (QPushButton* b = backuptest::DayButton(*d, 1))
        QTest::mouseClick(b, Qt::LeftButton);
    WaitFor([&] { return d->CurrentHour() >= 0 && closed(); });
    QTest::mouseDClick(d, Qt::LeftButton, {}, d->CellRect(0, 31).center());
    auto* list = static_cast<QTableWidget*>(d->Control(VXBackupDlg::kList));
    QTest::mouseClick(d->Control(VXBackupDlg::kRequireSpace), Qt::LeftButton);
    WaitFor([&] { return list->rowCount() == 4 && closed(); });
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->item(r, 0)->data(Qt::UserRole).toInt() == 0)
            backuptest::Tick(list, r);
    QTest::mouseClick(d->Control(VXBackupDlg::kStartStop), Qt::LeftButton);
    WaitFor([&] { return !d->CopyRunning(); }, 60000);
    QTest::qWait(50);
    d->close();
    const fs::path h = vx::paths::resolve(vxtest::sandbox().programDir + "/Backup/Direct/Hall/20240301/h103100.001");
    return fs::exists(h) ? h.string() : std::string();
}

} // namespace

TEST(LiveLocal, ABackupDroppedOnATileWaitsOnItsFirstPictureAndSteps) {
    livetest::LinkLiveProgramFiles();
    const std::string data = vxtest::sandbox().root + "/copyset";
    ASSERT_EQ(std::system(("python3 '" + vxtest::sourceDir() + "/tools/dvrsim/dayset.py' make '" + data +
                           "' 20240301:copy > /dev/null").c_str()),
              0);
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) + "device_class = 2\n[search]\ndata = " +
                       data + "\n");
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Hall", sim.port(), 4}}));

    std::string file;
    std::vector<QImage> pictures;
    std::vector<VXSearchView::Shown> first, stepped;
    int modeAtOpen = -1;
    std::vector<double> psnrs;
    livetest::RunMainWindow([&](CMainDlg& m) {
        file = MakeBackup(m);
        if (file.empty())
            return;
        pictures = StoredPictures(file, 176, 144);
        if (pictures.size() < 4)
            return;
        m.SetSplitMode(0, 0, 0);
        CCameoPanel& wall = *m.GetCameoPanel();
        auto* view = static_cast<VXSearchView*>(GetRecordWindows().TileView(0));
        livetest::DropFile(wall, 0, file);
        WaitFor([&] { return view->playing == 0 && !view->ShownFrames().empty(); }, 10000);
        first = view->ShownFrames();
        modeAtOpen = view->playState;
        psnrs.push_back(ShownPsnr(m, pictures[0]));
        livetest::ChooseFromTileMenu(wall, 0, cameo::kCmdSearchControl);
        CSearchControl* panel = m.GetSearchControl();
        if (!WaitFor([&] { return panel->isVisible(); }, 3000))
            return;
        for (int k = 1; k <= 3; ++k) {
            QTest::mouseClick(panel->Button(CSearchControl::kStepFwd), Qt::LeftButton);
            WaitFor([&] { return view->ShownFrames().size() == std::size_t(k + 1) && view->playing == 0; }, 5000);
            psnrs.push_back(ShownPsnr(m, pictures[std::size_t(k)]));
        }
        stepped = view->ShownFrames();
        livetest::Grab(m).copy(livetest::TileInWindow(m, 0)).save(QString::fromStdString(vxtest::outputPath("live_local_backup.png")));
    });

    ASSERT_FALSE(file.empty());
    ASSERT_GE(pictures.size(), 4u);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].time, "103100");
    EXPECT_EQ(modeAtOpen, VXSearchView::kPaused);
    // The first picture and three steps, each the next stored frame.
    ASSERT_EQ(stepped.size(), 4u);
    for (std::size_t k = 1; k < stepped.size(); ++k)
        EXPECT_GT(stepped[k].offset, stepped[k - 1].offset) << k;
    ASSERT_EQ(psnrs.size(), 4u);
    for (double p : psnrs)
        EXPECT_GT(p, 30.0);
}

// Live Audio on a tile that plays an hour file, then Play: the companion's
// seconds come out of the sound layer as ffmpeg decodes the same bytes.
TEST(LiveLocal, LiveAudioOnAPlayingHourFilePlaysItsCompanion) {
    livetest::LinkLiveProgramFiles();
    const std::string sink = wavetest::UseWavSink();
    const std::string dir = vxtest::sandbox().root + "/store", src = vxtest::sandbox().root + "/src.h264";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=352x240:rate=10 -frames:v 30 -c:v "
                           "libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p -f h264 '" + src + "'").c_str()),
              0);
    vxtest::writeFile("store.json", R"({"class": 2, "day": "20240315", "channel": 2, "stream": ")" + src +
                                        R"(", "fps": 10, "start": "120000", "store": true, "audio": "a0", "audio_seconds": 3})");
    ASSERT_EQ(std::system(("python3 '" + vxtest::sourceDir() + "/tools/dvrsim/dataset_disk.py' '" + dir + "' '" +
                           vxtest::sandbox().root + "/store.json' > /dev/null").c_str()),
              0);
    const std::vector<std::int16_t> want = wavetest::FfmpegPcm(dir + "/a0120000.003.expect", "u8");
    ASSERT_EQ(want.size(), 24000u);

    int audioAtOpen = -1, audioAfterMenu = -1;
    std::vector<std::int16_t> got;
    livetest::RunMainWindow([&](CMainDlg& m) {
        CCameoPanel& wall = *m.GetCameoPanel();
        auto* view = static_cast<VXSearchView*>(GetRecordWindows().TileView(0));
        livetest::DropFile(wall, 0, dir + "/h120000.003");
        WaitFor([&] { return view->playing == 0 && !view->ShownFrames().empty(); }, 10000);
        audioAtOpen = view->audioState;
        CSearchControl* panel = AudioOnAndPanelShown(m, *view, audioAfterMenu);
        if (!panel)
            return;
        QTest::mouseClick(panel->Button(CSearchControl::kPlay), Qt::LeftButton);
        WaitFor([&] { return wavetest::ReadWav(sink).size() >= want.size(); }, 15000);
        got = wavetest::ReadWav(sink);
    });

    EXPECT_EQ(audioAtOpen, 1);
    EXPECT_EQ(audioAfterMenu, 2);
    ASSERT_GE(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "second " << i / 8000 << ", sample " << i % 8000;
}

namespace {

// A record file of camera 1 from small-stream frames of tools/smallenc, 40
// frames of 100 ms from 12:00:00, beside it a companion of kind 4 that
// holds the camera's channel alone: the mu-law bytes of a tone, three
// seconds of them. Returns the data file; `companion` names the companion.
std::string MakeRecordFile(const std::string& dir, const std::string& ending, std::string& companion,
                           std::vector<std::uint64_t>& hashes) {
    fs::create_directories(dir);
    const std::string y4m = dir + "cam.y4m", vxs = dir + "cam.vxs", law = dir + "tone.ulaw";
    if (std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 40 -pix_fmt "
                     "yuv420p -f yuv4mpegpipe '" + y4m + "'").c_str()) != 0 ||
        std::system((std::string(VX_SMALLENC_PROGRAM) + " --key 10 --fps 10 '" + y4m + "' -o '" + vxs +
                     "' > /dev/null").c_str()) != 0 ||
        std::system(("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000:duration=3 -ac 1 "
                     "-f mulaw '" + law + "'").c_str()) != 0)
        return {};
    const std::string small = vxtest::readFile(vxs);
    vx::store::CRecordFile writer;
    constexpr int kCamera = 1;
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, small.data() + at, 4);
        return v;
    };
    int frames = 0;
    for (std::size_t at = 16; at + 12 <= small.size(); ++frames) {
        const std::uint32_t n = u32(at);
        if (at + 12 + n > small.size() ||
            writer.WriteFrame(dir, "20240315120000x", "Gate",
                              reinterpret_cast<const std::uint8_t*>(small.data()) + at + 12, int(n), 100, 0, 0, kCamera,
                              small[at + 4] == 1) != 0)
            return {};
        // The data file holds each frame in whole 2-byte units.
        std::vector<std::uint8_t> stored(small.begin() + std::ptrdiff_t(at + 12),
                                         small.begin() + std::ptrdiff_t(at + 12 + n));
        stored.resize((stored.size() + 1) / 2 * 2, 0);
        hashes.push_back(VXSearchView::FrameHash(stored.data(), stored.size()));
        at += 12 + n;
    }
    std::string name;
    for (auto& f : fs::directory_iterator(dir))
        if (f.path().filename().string()[0] == 'x')
            name = f.path().filename().string();
    if (frames != 40 || name.size() < 7)
        return {};
    std::string head(48, '\0');
    const std::uint32_t mark = 0x11FF55AA, kind = 4;
    std::memcpy(head.data() + 4, &mark, 4);
    std::memcpy(head.data() + 8, &kind, 4);
    head[18] = char(1 << kCamera);
    companion = dir + "a" + name.substr(0, 7) + ending;
    const std::string bytes = head + vxtest::readFile(law);
    std::ofstream(companion, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return dir + name;
}

} // namespace

class LiveLocalRecordFile : public ::testing::TestWithParam<const char*> {};

// A record file dropped on a tile, Live Audio and Play: the companion
// beside it ("a…a", else "a…au") comes out of the sound layer as ffmpeg
// decodes the companion's bytes behind its head, while every frame goes to
// the live engine as the file holds it and the tile shows the pictures.
TEST_P(LiveLocalRecordFile, LiveAudioPlaysItsCompanion) {
    livetest::LinkLiveProgramFiles();
    const std::string sink = wavetest::UseWavSink();
    std::string companion;
    std::vector<std::uint64_t> hashes;
    const std::string file =
        MakeRecordFile(vxtest::sandbox().root + "/records" + GetParam() + "/", GetParam(), companion, hashes);
    ASSERT_FALSE(file.empty());
    const std::vector<std::int16_t> want = wavetest::FfmpegPcm(companion, "mulaw", "-skip_initial_bytes 48");
    ASSERT_EQ(want.size(), 24000u);

    int audioAtOpen = -1, audioAfterMenu = -1, kind = -1, source = 0;
    std::string path;
    std::size_t shown = 0;
    std::vector<std::uint64_t> pushed;
    int colours = 0;
    std::vector<std::int16_t> got;
    livetest::RunMainWindow([&](CMainDlg& m) {
        CCameoPanel& wall = *m.GetCameoPanel();
        auto* view = static_cast<VXSearchView*>(GetRecordWindows().TileView(0));
        m.SetSplitMode(0, 0, 0);
        livetest::DropFile(wall, 0, file);
        WaitFor([&] { return view->playing == 0 && !view->ShownFrames().empty(); }, 10000);
        audioAtOpen = view->audioState;
        kind = view->LocalAudioKind();
        path = view->LocalAudioPath();
        source = view->source;
        CSearchControl* panel = AudioOnAndPanelShown(m, *view, audioAfterMenu);
        if (!panel)
            return;
        view->ClearShownFrames();
        QTest::mouseClick(panel->Button(CSearchControl::kPlay), Qt::LeftButton);
        WaitFor([&] { return wavetest::ReadWav(sink).size() >= want.size() && view->playing == 0; }, 15000);
        got = wavetest::ReadWav(sink);
        shown = view->ShownFrames().size();
        for (const auto& p : view->PushedFrames())
            pushed.push_back(p.hash);
        // The last picture on the tile: the test pattern's colours, not a blank tile.
        const QRect tile = livetest::TileInWindow(m, 0);
        livetest::WaitForShot(m, [&](const QImage& s) {
            const QImage t = s.copy(tile).scaled(64, 48);
            QSet<QRgb> seen;
            for (int y = 0; y < t.height(); ++y)
                for (int x = 0; x < t.width(); ++x)
                    seen.insert(t.pixel(x, y));
            colours = int(seen.size());
            return colours > 200;
        }, 3000);
        livetest::Grab(m).copy(livetest::TileInWindow(m, 0)).save(
            QString::fromStdString(vxtest::outputPath(std::string("live_local_record_file") + GetParam() + ".png")));
    });

    EXPECT_EQ(source, -999);
    EXPECT_EQ(audioAtOpen, 1);
    EXPECT_EQ(kind, vx::store::kAudioRecordFile);
    EXPECT_EQ(fs::path(path).filename(), fs::path(companion).filename());
    EXPECT_EQ(audioAfterMenu, 2);
    // The first picture while paused, the other 39 by Play, byte for byte.
    EXPECT_EQ(shown, 39u);
    EXPECT_EQ(pushed, hashes);
    EXPECT_GT(colours, 200);
    ASSERT_GE(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "second " << i / 8000 << ", sample " << i % 8000;
}

INSTANTIATE_TEST_SUITE_P(Companions, LiveLocalRecordFile, ::testing::Values(".a", ".au"),
                         [](const auto& info) { return std::string(info.param + 1); });
