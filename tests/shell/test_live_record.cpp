// Recording on the PC through the whole client: tiles selected on the wall,
// the main window's REC button, the simulator's stream into the recording
// store, and what is stored read back by the independent Python reader and
// decoded by ffmpeg to exactly a run of what the simulator sent.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "controls/skin_button.h"
#include "link/net_manager.h"
#include "live/vx_live_control.h"
#include "record/live_recorder.h"
#include "record/store_record_file.h"
#include "shell/cameo_panel.h"
#include "shell/vx_message_box.h"
#include "site/client_settings.h"
#include "site/vx_item_dvr.h"
#include "tests/shell/live_road_support.h"
#include "tests/support/command.h"

namespace fs = std::filesystem;
using maintest::WaitFor;

namespace {

constexpr int kRecordButton = 1032;
constexpr int kGop = 10;
constexpr int kFrames = 50;

std::string run(const std::string& cmd) {
    const vxtest::CommandResult r = vxtest::runCommand(cmd);
    return r.ok ? r.out : "FAILED " + r.out;
}

// The md5 of every decoded picture, in order.
std::vector<std::string> Framemd5(const std::string& path) {
    std::vector<std::string> md5;
    std::istringstream in(run("ffmpeg -nostdin -v error -f h264 -i '" + path + "' -f framemd5 -"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#' && line.find(',') != std::string::npos)
            md5.push_back(line.substr(line.rfind(',') + 2));
    return md5;
}

std::string MovingStream() {
    const std::string path = vxtest::sandbox().root + "/moving.h264";
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v " +
                             std::to_string(kFrames) + " -c:v libx264 -preset ultrafast -bf 0 -g " +
                             std::to_string(kGop) + " -keyint_min " + std::to_string(kGop) +
                             " -sc_threshold 0 -pix_fmt yuv420p -f h264 '" + path + "'";
    if (std::system(make.c_str()) != 0)
        return {};
    return path;
}

struct Recording {
    std::string data, index;
};

// The recordings below <backup>Live/<recorder>/, by file name.
std::vector<Recording> Recordings(const std::string& recorder) {
    std::vector<Recording> out;
    // Another part of the client may have made the backup folder first, in
    // its own spelling.
    fs::path root;
    std::error_code ec;
    for (auto& d : fs::directory_iterator(vxtest::sandbox().programDir, ec)) {
        std::string n = d.path().filename().string();
        std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
        if (n == "backup")
            root = d.path() / "Live" / recorder;
    }
    for (auto& day : fs::directory_iterator(root, ec))
        for (auto& f : fs::directory_iterator(day.path(), ec)) {
            const std::string name = f.path().filename().string();
            if (name.size() == 11 && (name[0] == 'h' || name[0] == 'x') && name[7] == '.')
                out.push_back({f.path().string(), (day.path() / ("i" + name)).string()});
        }
    std::sort(out.begin(), out.end(), [](const Recording& a, const Recording& b) { return a.data < b.data; });
    return out;
}

// The recorded frames as ffmpeg decodes them are a run of the source's
// pictures that starts at a key frame and has no gap.
void ExpectRunOfSource(const Recording& r, const std::vector<std::string>& source, int minFrames) {
    // A record file holds the frames themselves (zeros between them are
    // trailing bytes to the decoder); hour files need the reader.
    const bool recordFile = fs::path(r.data).filename().string()[0] == 'x';
    const std::string out = recordFile ? r.data : r.data + ".es";
    const std::string counts = recordFile ? std::string() : run("python3 '" + vxtest::sourceDir() + "/tests/record/extract_frames.py' '" + r.data +
                                   "' '" + r.index + "' '" + out + "'");
    ASSERT_EQ(counts.rfind("FAILED", 0), std::string::npos) << counts;
    const std::vector<std::string> got = Framemd5(out);
    ASSERT_GE(static_cast<int>(got.size()), minFrames) << r.data << ": " << counts;
    const int n = static_cast<int>(source.size());
    // The small-stream path of the link passes only the key frames of an
    // H.264 stream on: a record file holds a run of those.
    const int stride = recordFile ? kGop : 1;
    auto at = [&](int k) { return source[static_cast<std::size_t>(k % n)]; };
    auto keyOf = [&](const std::string& md5) {
        for (int k = 0; k < n; k += kGop)
            if (at(k) == md5)
                return k;
        return -1;
    };
    if (recordFile) {
        const std::string ix = vxtest::readFile(r.index);
        vx::store::RecordIndex table;
        ASSERT_TRUE(vx::store::CRecordFile::ParseIndex(&table, reinterpret_cast<const std::uint8_t*>(ix.data()),
                                                       ix.size()));
        ASSERT_EQ(table.blocks.size(), 1u);
        EXPECT_EQ(table.blocks[0].frames.size(), got.size()) << "every frame indexed";
        // The block total counts each frame with its pad, so it is the data
        // file's size; each frame read back at its offset is a whole access
        // unit and the next begins where it ends.
        const std::string data = vxtest::readFile(r.data);
        EXPECT_EQ(std::size_t(table.blocks[0].totalBytes), data.size());
        const std::int64_t unit = vx::store::CRecordFile::UnitBytes(table.unitCode);
        std::int64_t end = 0;
        std::string back;
        for (const vx::store::RecordFrame& f : table.blocks[0].frames) {
            EXPECT_EQ(f.offset * unit, end);
            ASSERT_LE((f.offset + f.length) * unit, std::int64_t(data.size()));
            const std::string frame = data.substr(std::size_t(f.offset * unit), std::size_t(f.length * unit));
            EXPECT_EQ(frame.compare(0, 4, std::string("\0\0\0\1", 4)), 0) << "frame at " << f.offset * unit;
            back += frame;
            end = (f.offset + f.length) * unit;
        }
        EXPECT_TRUE(back == data) << "the frames read back are the data file";
    }
    // The pictures follow the source from a key frame on. A live link that
    // falls behind drops the rest of a key-frame group and goes on at the
    // next key frame; the recording then does the same, so a gap may only
    // end at a key frame. Gaps are counted for the report.
    int pos = keyOf(got[0]);
    ASSERT_GE(pos, 0) << r.data << ": the recording does not begin at a key frame";
    int gaps = 0;
    for (std::size_t i = 1; i < got.size(); ++i) {
        if (got[i] == at(pos + stride)) {
            pos += stride;
            continue;
        }
        const int k = keyOf(got[i]);
        ASSERT_GE(k, 0) << r.data << ": picture " << i << " of " << got.size() << " follows no earlier picture";
        pos = k;
        ++gaps;
    }
    ::testing::Test::RecordProperty("gaps_" + fs::path(r.data).filename().string(), gaps);
    if (gaps > 0)
        std::printf("%s: %d gaps where the live link dropped frames\n", r.data.c_str(), gaps);
}

} // namespace

class LiveRecord : public ::testing::TestWithParam<int> {};

TEST_P(LiveRecord, RecButtonRecordsTheSelectedTilesIntoTheStore) {
    const int deviceClass = GetParam();
    const std::string recorder = "Lobby" + std::to_string(deviceClass);
    livetest::LinkLiveProgramFiles();
    const std::string stream = MovingStream();
    ASSERT_FALSE(stream.empty());
    const std::vector<std::string> source = Framemd5(stream);
    ASSERT_EQ(static_cast<int>(source.size()), kFrames);
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) + "device_class = " +
                       std::to_string(deviceClass) + "\n[live]\nstream = " + stream + "\nfps = 15\n");
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{recorder, sim.port(), 4}}));
    // Frame-header recorders name the camera in their own head, which the
    // simulator leaves 0: one tile there, two otherwise.
    const int tiles = deviceClass == 1 ? 1 : 2;

    bool records = false;
    int recording = 0, afterOff = -1;
    livetest::RunMainWindow([&](CMainDlg& m) {
        records = CLiveRecorder::Records();
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        if (!livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect))
            return;
        CCameoPanel& wall = *m.GetCameoPanel();
        const int peer = dvr->GetNetServer().GetPeerIndex();
        WaitFor([&] { return livetest::TilesPlaced(wall, peer, 0, 4) == 4; });
        QTest::mouseClick(&wall, Qt::LeftButton, {}, livetest::TileInWindow(m, 0).center() - wall.mapTo(&m, QPoint()));
        if (tiles == 2)
            wall.SelectCameo(1, 1, 1);
        QTest::mouseClick(m.Button(kRecordButton), Qt::LeftButton);
        WaitFor([&] {
            recording = 0;
            for (int t = 0; t < tiles; ++t)
                recording += wall.GetCameo(t)->recordingState == 2;
            return recording == tiles;
        }, 10000);
        QTest::qWait(3000);
        QTest::mouseClick(m.Button(kRecordButton), Qt::LeftButton);
        afterOff = 0;
        for (int t = 0; t < tiles; ++t)
            afterOff += wall.GetCameo(t)->recordingState;
    });

    EXPECT_TRUE(records);
    EXPECT_EQ(recording, tiles);
    EXPECT_EQ(afterOff, 0);
    const std::vector<Recording> files = Recordings(recorder);
    ASSERT_EQ(static_cast<int>(files.size()), tiles);
    for (int t = 0; t < tiles; ++t) {
        const std::string name = fs::path(files[t].data).filename().string();
        EXPECT_EQ(name.substr(8), (tiles == 1 ? std::string("001") : "00" + std::to_string(t + 1))) << name;
        EXPECT_TRUE(fs::exists(files[t].index)) << files[t].index;
        ExpectRunOfSource(files[t], source, deviceClass == 0 ? 3 : 25);
    }
}

INSTANTIATE_TEST_SUITE_P(DeviceClass, LiveRecord, ::testing::Values(2, 1, 0));

TEST(LiveRecordDisk, AFullDiskStopsTheRecordingWithTheNotifyBoxOnce) {
    livetest::LinkLiveProgramFiles();
    const std::string stream = MovingStream();
    ASSERT_FALSE(stream.empty());
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) + "device_class = 2\n[live]\nstream = " +
                       stream + "\nfps = 25\n");
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Hall", sim.port(), 4}}));
    int state = -1, shows = 0;
    MessageBoxParam shown;
    livetest::RunMainWindow([&](CMainDlg& m) {
        m.GetClientSettings()->SetVolumeQuery([](const std::string&, std::uint64_t*, std::uint64_t*) { return false; });
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        if (!livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect))
            return;
        CCameoPanel& wall = *m.GetCameoPanel();
        const int peer = dvr->GetNetServer().GetPeerIndex();
        WaitFor([&] { return livetest::TilesPlaced(wall, peer, 0, 4) == 4; });
        wall.SelectCameo(0, 1, 0);
        QTest::mouseClick(m.Button(kRecordButton), Qt::LeftButton);
        VXMessageBox* box = VXMessageBox::Instance();
        WaitFor([&] { return box->IsShown(); }, 10000);
        shown = box->Request();
        QTest::qWait(1500);
        state = wall.GetCameo(0)->recordingState;
        shows = box->IsShown() ? 1 : 0;
    });
    EXPECT_EQ(state, 0);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(shown.text1, "Disk is full !!");
    EXPECT_EQ(shown.text2, "Check disk free space.");
    EXPECT_EQ(shown.showOk, 1);
    EXPECT_EQ(shown.animation, 0);
    EXPECT_TRUE(Recordings("Hall").empty());
}

namespace {

// Red text pixels in the tile's bottom-right corner, where "REC" is drawn.
int RecPixels(const QImage& shot, const QRect& tile) {
    int n = 0;
    for (int y = tile.bottom() - 30; y <= tile.bottom(); ++y)
        for (int x = tile.right() - tile.width() / 4; x <= tile.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            n += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
        }
    return n;
}

} // namespace

// A small-stream camera's tile shows "REC" while it records, and not after.
TEST(LiveRecordMark, ASmallStreamTileShowsRecWhileItRecords) {
    livetest::LinkLiveProgramFiles();
    const std::string dir = vxtest::sandbox().root + "/";
    const std::string y4m = dir + "cam.y4m", vxs = dir + "cam.vxs";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x406080:size=320x240:rate=10 -frames:v 40 "
                           "-pix_fmt yuv420p -f yuv4mpegpipe '" + y4m + "'").c_str()),
              0);
    ASSERT_EQ(std::system((std::string(VX_SMALLENC_PROGRAM) + " --key 10 --fps 10 '" + y4m + "' -o '" + vxs +
                           "' > /dev/null").c_str()),
              0);
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) + "device_class = 0\n[live]\nstream = " + vxs +
                       "\nfps = 10\n");
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Lobby", sim.port(), 4}}));
    int before = -1, recording = -1, after = -1, state = -1;
    livetest::RunMainWindow([&](CMainDlg& m) {
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        if (!livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect))
            return;
        CCameoPanel& wall = *m.GetCameoPanel();
        WaitFor([&] { return livetest::TilesPlaced(wall, dvr->GetNetServer().GetPeerIndex(), 0, 4) == 4; });
        const QRect tile = livetest::TileInWindow(m, 0);
        // A blue-grey picture: nothing red but the mark.
        QTest::qWait(1500);
        before = RecPixels(livetest::Grab(m), tile);
        QTest::mouseClick(&wall, Qt::LeftButton, {}, tile.center() - wall.mapTo(&m, QPoint()));
        QTest::mouseClick(m.Button(kRecordButton), Qt::LeftButton);
        WaitFor([&] { return wall.GetCameo(0)->recordingState == 2; }, 10000);
        state = wall.GetCameo(0)->recordingState;
        const QImage on = livetest::WaitForShot(m, [&](const QImage& s) { return RecPixels(s, tile) > 20; }, 5000);
        recording = RecPixels(on, tile);
        on.copy(tile).save(QString::fromStdString(vxtest::outputPath("live_record_small_rec.png")));
        QTest::mouseClick(m.Button(kRecordButton), Qt::LeftButton);
        after = RecPixels(livetest::WaitForShot(m, [&](const QImage& s) { return RecPixels(s, tile) == 0; }, 5000), tile);
    });
    EXPECT_EQ(state, 2);
    EXPECT_EQ(before, 0);
    EXPECT_GT(recording, 20);
    EXPECT_EQ(after, 0);
}
