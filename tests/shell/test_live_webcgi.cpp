// A web-CGI recorder through the whole client: connected from the recorder
// list over its HTTP links, its cameras' pictures on the wall as ffmpeg
// decodes the frames sent, and REC recording them into the store.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "link/cgi_link.h"
#include "shell/cameo_panel.h"
#include "site/vx_item_dvr.h"
#include "tests/shell/live_road_support.h"
#include "tests/support/dvrsim.h"
#include "tests/support/command.h"

namespace fs = std::filesystem;
using maintest::WaitFor;

namespace {

constexpr int kRecordButton = 1032;
constexpr int kLiveAudioButton = 1033;
constexpr double kMatch = 28.0;   // dB: the tile shows this picture (measured 31-33)

// Turns the helper's one-recorder tree into one of the web family by changing the first MODELTYPE
// line, which suffices because the tree lists a single recorder. If that exact text, blanks
// included, is absent, find returns npos and replace throws, so the test cannot run on against the
// wrong family.
std::string WebTree(int port) {
    std::string t = livetest::TreeFile("Site_One", {{"Web_Gate", port, 2}});
    const std::string plain = "MODELTYPE    0";
    t.replace(t.find(plain), plain.size(), "MODELTYPE    1");
    return t;
}

// Text that is not a JSON object gives an empty object; its lookups then yield empty arrays and
// strings, and the comparisons fail without a crash.
QJsonObject Form(const std::string& json) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

// Folds success and failure into one string. Callers test for the prefix with rfind("FAILED", 0),
// which matches at position 0 only, so the word further on in normal output does no harm.
std::string run(const std::string& cmd) {
    const vxtest::CommandResult r = vxtest::runCommand(cmd);
    return r.ok ? r.out : "FAILED " + r.out;
}

// Bytes of the sound sink's file past its 44-byte head that are not 0.
long NonZeroBytes(const std::string& wav) {
    const std::string d = vxtest::readFile(wav);
    // The size test comes first because begin() + 44 would lie past the end of a shorter file.
    return d.size() <= 44 ? 0 : long(std::count_if(d.begin() + 44, d.end(), [](char c) { return c != 0; }));
}

// Every file below the program folder that holds text.
bool AnyFileHolds(const std::string& root, const std::string& text) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // A failed file_size returns the largest value of its type, so the 8 MiB limit skips that
        // file too.
        if (ec || !it->is_regular_file(ec) || it->file_size(ec) > (8u << 20))
            continue;
        if (vxtest::readFile(it->path().string()).find(text) != std::string::npos)
            return true;
    }
    return false;
}

// A picture as a tile of a multi-tile wall shows it for a recorder of
// this family: 97 % of the rows, the edge trim over the border lines,
// stretched to the tile.
QImage WebTilePicture(const QImage& picture, const QSize& tile) {
    // For a 704x480 picture h is 46560 / 100 = 465, and the cut below is 688 columns from x = 2
    // and 461 rows from y = 4.
    const int h = picture.height() * 97 / 100;
    const QRect src(2, 4, picture.width() - 16, h - 4);
    QImage out(tile, QImage::Format_RGB32);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The picture is cut before it is scaled, so the smoothing cannot blend in pixels from outside
    // the cut.
    p.drawImage(QRectF(0, 0, tile.width(), tile.height()), picture.copy(src), QRectF(0, 0, src.width(), src.height()));
    return out;
}

// The inner area is in tile coordinates: it is moved to the tile's place for the window shot, but
// used as it stands on the expected picture, which starts at 0,0.
double WebTilePsnr(const QImage& shot, const QRect& tile, const QImage& picture) {
    const QRect inner = livetest::InnerArea(tile.size());
    return livetest::Psnr(shot.copy(inner.translated(tile.topLeft())), WebTilePicture(picture, tile.size()).copy(inner));
}

} // namespace

// The lambda works the window and mostly just collects values; the checks follow once the window
// has ended. An ASSERT inside the lambda leaves only the lambda, so the variables start at values
// that fail the later checks.
TEST(LiveWebCgi, ARecorderOfTheWebFamilyConnectsFromTheListAndShowsAndRecordsItsCameras) {
    livetest::LinkLiveProgramFiles();
    const std::vector<livetest::StillStream> streams = livetest::MakeStillStreams(2, 704, 480);
    const std::string wav = vxtest::sandboxPath("sink", ".wav");
    setenv("VX_AUDIO_SINK", ("wav:" + wav).c_str(), 1);
    // Each channel gets its own still picture, so a swapped pair of tiles shows up. The size here
    // must agree with the streams above and with the raw frame size used on the recording below.
    vxtest::WebCgiSim sim("password = 1234\nchannels = 2\naudio = 1\nsize = 704x480\nfps = 10\nnames = Gate,Yard\nstream = " +
                          streams[0].path + "," + streams[1].path);
    ASSERT_GT(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", WebTree(sim.port()));

    bool connected = false;
    int placed = 0, recording = 0, listened = -1;
    long silentBefore = -1, heard = 0;
    double db0 = 0, db1 = 0, wrong = 0;
    livetest::RunMainWindow([&](CMainDlg& m) {
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        ASSERT_NE(dvr, nullptr);
        livetest::PressConnectInList(m, dvr);
        WaitFor([&] { return dvr->GetNetServer().IsConnected(); }, 20000);
        connected = dvr->GetNetServer().IsConnected();
        if (!connected)
            return;
        CCameoPanel& wall = *m.GetCameoPanel();
        const int peer = dvr->GetNetServer().GetPeerIndex();
        WaitFor([&] { return livetest::TilesPlaced(wall, peer, 0, 2) == 2; }, 10000);
        placed = livetest::TilesPlaced(wall, peer, 0, 2);
        const QRect t0 = livetest::TileInWindow(m, 0), t1 = livetest::TileInWindow(m, 1);
        // Both tiles must match in the same shot, as all three figures below are taken from it.
        const QImage shot = livetest::WaitForShot(m, [&](const QImage& s) {
            return WebTilePsnr(s, t0, streams[0].picture) > kMatch &&
                   WebTilePsnr(s, t1, streams[1].picture) > kMatch;
        }, 15000);
        db0 = WebTilePsnr(shot, t0, streams[0].picture);
        db1 = WebTilePsnr(shot, t1, streams[1].picture);
        // The counter-check: tile 0 against the other camera's picture. With db0 at 31 dB this
        // must stay under 26, or the measure could not tell the cameras apart.
        wrong = WebTilePsnr(shot, t0, streams[1].picture);
        shot.save(QString::fromStdString(vxtest::outputPath("live-webcgi.png")));

        // t0 is in window coordinates, while the click wants the wall's own, so the wall's origin
        // is subtracted: with the wall at (32, 33), window point (132, 133) becomes (100, 100).
        QTest::mouseClick(&wall, Qt::LeftButton, {}, t0.center() - wall.mapTo(&m, QPoint()));
        QTest::mouseClick(m.Button(kRecordButton), Qt::LeftButton);
        WaitFor([&] { return wall.GetCameo(0)->recordingState == 2; }, 10000);
        recording = wall.GetCameo(0)->recordingState;
        // At 10 frames a second this leaves time for about 25 frames; the check on the recording
        // asks for 5.
        QTest::qWait(2500);
        QTest::mouseClick(m.Button(kRecordButton), Qt::LeftButton);

        // The camera's live audio, from the audio button, to the sound sink.
        silentBefore = NonZeroBytes(wav);
        QTest::mouseClick(m.Button(kLiveAudioButton), Qt::LeftButton);
        // Read straight after the click with no wait, so the button's handler must have set the
        // channel by the time it returns.
        listened = dvr->GetNetServer().GetControlLink()->liveAudioChannel.load();
        WaitFor([&] { return NonZeroBytes(wav) > silentBefore + 3200; }, 10000);
        heard = NonZeroBytes(wav) - silentBefore;
        QTest::mouseClick(m.Button(kLiveAudioButton), Qt::LeftButton);
    });
    // Cleared ahead of the ASSERTs, since one that fails returns at once and would leave the
    // variable set for later tests in this process.
    unsetenv("VX_AUDIO_SINK");

    ASSERT_TRUE(connected);
    EXPECT_EQ(placed, 2);
    std::printf("tiles against ffmpeg's decode: %.1f dB, %.1f dB (other picture %.1f dB)\n", db0, db1, wrong);
    EXPECT_GT(db0, kMatch);
    EXPECT_GT(db1, kMatch);
    EXPECT_LT(wrong, db0 - 5);

    // The live link first, then the control link with the stream's CID + 100.
    const auto forms = sim.lines("form");
    std::vector<std::string> modes;
    for (const std::string& f : forms)
        modes.push_back(Form(f)["MODE"].toArray().at(0).toString().toStdString());
    // Guards the indexing of the first two forms below.
    ASSERT_GE(modes.size(), 2u);
    EXPECT_EQ(modes[0], "0");
    EXPECT_EQ(modes[1], "10");
    EXPECT_EQ(Form(forms[1])["CID"].toArray(), QJsonArray{"107"});
    EXPECT_EQ(Form(forms[0])["PW"].toArray(), QJsonArray{"1234"});
    EXPECT_EQ(sim.lines("agent")[0], "HTTPCONNECT");

    // REC: the recorded frames decode with ffmpeg to the camera's picture.
    EXPECT_EQ(recording, 2);
    std::vector<fs::path> data;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(vxtest::sandbox().programDir, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A letter, six characters, a dot and three more make 11. The index file beside it has an
        // "i" before the whole name, so at 12 characters it is not picked up.
        if (it->path().string().find("Web Gate") != std::string::npos && name.size() == 11 &&
            (name[0] == 'h' || name[0] == 'x') && name[7] == '.')
            data.push_back(it->path());
    }
    ASSERT_FALSE(data.empty()) << "no recording of the web-CGI camera";
    const fs::path& f = data.front();
    const std::string es = f.string() + ".es";
    const std::string index = (f.parent_path() / ("i" + f.filename().string())).string();
    // An "x" file goes to ffmpeg as it is, so counts stays empty and passes the check below; an
    // "h" file first has its frames extracted to the .es file with the help of its index.
    const std::string counts = f.filename().string()[0] == 'x'
                                   ? std::string()
                                   : run("python3 '" + vxtest::sourceDir() + "/tests/record/extract_frames.py' '" +
                                         f.string() + "' '" + index + "' '" + es + "'");
    ASSERT_EQ(counts.rfind("FAILED", 0), std::string::npos) << counts;
    const std::string decoded = f.string() + ".bgra";
    // The paths are quoted because the recording's path has a blank in it, "Web Gate".
    const std::string out = run("ffmpeg -nostdin -v error -y -f h264 -i '" +
                                (f.filename().string()[0] == 'x' ? f.string() : es) +
                                "' -f rawvideo -pix_fmt bgra '" + decoded + "'");
    ASSERT_EQ(out.rfind("FAILED", 0), std::string::npos) << out;
    const std::string pixels = vxtest::readFile(decoded);
    const std::size_t one = 704u * 480u * 4u;
    // One frame is 704 * 480 * 4 = 1351680 bytes. This must hold before the QImage below is made,
    // as that reads straight from pixels without copying; pixels must also outlive it.
    ASSERT_GE(pixels.size(), 5 * one) << "frames recorded: " << pixels.size() / one;
    const QImage first(reinterpret_cast<const uchar*>(pixels.data()), 704, 480, QImage::Format_RGB32);
    // The limit is higher than for the tiles because this frame is compared at its own size, with
    // no trimming or scaling.
    EXPECT_GT(livetest::Psnr(first, streams[0].picture), 40.0);

    // The live audio of camera 1 on the control link reached the sink.
    EXPECT_EQ(listened, 0);
    std::printf("sound sink: %ld bytes of sound after the audio button (%ld before)\n", heard, silentBefore);
    EXPECT_GT(heard, 3200);

    // The password never reaches a file of ours.
    EXPECT_FALSE(AnyFileHolds(vxtest::sandbox().programDir, "PW=1234"));
}
