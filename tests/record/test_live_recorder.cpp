// The live recorder on its own: tiles, connections and the disk answered by
// a host of the test, the clock stepped by hand, and what lands in the store
// read back (the Python reader of the store for the hour files).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "link/live_frame.h"
#include "platform/winerror.h"
#include "record/live_recorder.h"
#include "record/store_names.h"
#include "record/store_record_file.h"
#include "record/store_writer.h"
#include "shell/cameo_panel.h"
#include "tests/support/sandbox.h"
#include "tests/support/command.h"

namespace fs = std::filesystem;
using vx::store::CRecordFile;

namespace {

class TestHost final : public LiveRecorderHost {
public:
    // The tiles array is handed out by pointer, so what the recorder changes in a tile
    // (recordingState, startTime, startDate) can be read straight from host.tiles by the test.
    TestHost() {
        for (int t = 0; t < kRecordingSlots; ++t)
            tiles[t].index = t;
        // The running counter gives a new host its own store folder. The tests reuse recorder
        // names and the same day, so a shared folder would mix their files and break the exact
        // name lists.
        backup = vxtest::sandbox().root + "/store" + std::to_string(counter++) + "/";
        fs::create_directories(backup);
    }
    CameoInfo* Tile(int t) override { return t >= 0 && t < kRecordingSlots ? &tiles[t] : nullptr; }
    // An unknown peer leaves *out untouched and returns false, which is how a test plays a
    // recorder that is not connected.
    bool FindConnection(int peer, Connection* out) override {
        auto it = connections.find(peer);
        if (it == connections.end())
            return false;
        *out = it->second;
        return true;
    }
    // Cameras count from 0 but their names from 1, so camera 0 is "Camera 1", the name the record
    // file test reads back from the index.
    bool FindCamera(int peer, int camera, std::string* name) override {
        if (noItem.count({peer, camera}))
            return false;
        *name = "Camera " + std::to_string(camera + 1);
        return true;
    }
    // The lowest matching tile wins and recordingState plays no part in the match; -1 means that
    // no tile shows this camera.
    int FindLiveTile(int peer, int camera) override {
        for (int t = 0; t < kRecordingSlots; ++t)
            if (tiles[t].connection == peer && tiles[t].camera == camera)
                return t;
        return -1;
    }
    std::string BackupPath() override { return backup; }
    // The wanted size is ignored: diskFull alone decides between -1 for full and 0 for enough
    // room.
    int FreeDiskSpace(std::uint64_t) override { return diskFull ? -1 : 0; }
    void ShowDiskFull() override { ++diskFullShown; }
    // A fixed noon. The times in the expected file names differ from it, so they show that the
    // name comes from the frame.
    int TimeOfDay() override { return 120000; }
    std::uint32_t Tick() override { return tick.load(); }

    // Tile t shows camera c of peer p and is asked to record.
    void Place(int t, int p, int c) {
        tiles[t].connection = p;
        tiles[t].camera = c;
        tiles[t].inUse = 1;
        // State 1 is asked to record but still waiting for a key frame, 2 is recording with open
        // files, and 0 is off. The tests follow a tile through these values.
        tiles[t].recordingState = 1;
    }
    // The path ends in a slash, so a file name can be appended directly.
    std::string Day(const std::string& recorder, int date) const {
        return backup + "Live/" + recorder + "/" + std::to_string(date) + "/";
    }

    CameoInfo tiles[kRecordingSlots];
    std::map<int, Connection> connections;
    std::set<std::pair<int, int>> noItem;
    std::string backup;
    bool diskFull = false;
    int diskFullShown = 0;
    // Atomic because the threaded test steps the clock from four threads while the recorder may be
    // reading it through Tick().
    std::atomic<std::uint32_t> tick{1000};
    static inline int counter = 0;
};

LiveRecorderHost::Connection Recorder(const std::string& name, int deviceClass, int codecParam = 0) {
    LiveRecorderHost::Connection c;
    c.name = name;
    c.deviceClass = deviceClass;
    c.codecParam = codecParam;
    return c;
}

// Builds a payload of `length` bytes of `fill`. For codec 1 the first 104 bytes become a header:
// zeros, the camera in byte 8 and the size of the rest in bytes 20 and 21, low byte first. A
// length of 404 leaves 300, or 0x012C, so byte 20 is 0x2C and byte 21 is 0x01. The size has just
// these 16 bits, so the rest must stay below 65,536 bytes.
LiveFrame Frame(int codec, bool key, int date, int time, int length, int camera = 0, std::uint8_t fill = 0x11) {
    LiveFrame f;
    f.codec = codec;
    f.frameType = key ? 1 : 0;
    f.date = date;
    f.time = time;
    f.camera = camera;
    f.payload.assign(static_cast<std::size_t>(length), fill);
    if (codec == 1 && length >= 104) {
        std::fill(f.payload.begin(), f.payload.begin() + 104, 0);
        f.payload[8] = static_cast<std::uint8_t>(camera);
        const int n = length - 104;
        f.payload[20] = static_cast<std::uint8_t>(n);
        f.payload[21] = static_cast<std::uint8_t>(n >> 8);
    }
    f.length = length;
    return f;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    // With an error code the iterator does not throw on a folder that does not exist. The list
    // then comes back empty, which is what the refusal tests look for.
    std::error_code ec;
    for (auto& e : fs::directory_iterator(folder, ec))
        out.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted to compare with a fixed list. Index
    // files beginning with "ih" therefore follow the "h" files, while "ix" comes before "x".
    std::sort(out.begin(), out.end());
    return out;
}

// Frames and key frames of an hour recording by the Python reader.
std::string PythonCount(const std::string& data, const std::string& index) {
    // The third argument is a path beside the data file, in the folder under test. Call Names()
    // before this function, as the tests here do, so that an extra file there cannot upset the
    // list.
    const std::string cmd = "python3 '" + vxtest::sourceDir() + "/tests/record/extract_frames.py' '" + data + "' '" +
                            index + "' '" + data + ".es'";
    const vxtest::CommandResult r = vxtest::runCommand(cmd);
    // A failed run gives a text starting with "FAILED", which can't equal an expected pair such as
    // "5 1" and shows the script's output in the test's message.
    std::string out = r.ok ? r.out : "FAILED " + r.out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Dates are yyyymmdd integers. The tests add 1 to get the next day, which works because the 27th
// is not the end of a month.
constexpr int kDay = 20261227;

} // namespace

TEST(LiveRecorder, StartsAtTheFirstKeyFrameAndNamesTheFilesByIt) {
    TestHost host;
    host.connections[5] = Recorder("Gate", 2);
    VXLiveRecorder rec(&host);
    rec.Init();
    host.Place(0, 5, 0);
    // Frames ahead of the first key frame are refused, yet the tile must stay at 1 so that the key
    // frame can still start the recording.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(rec.WriteLiveVideo(Frame(2, false, kDay, 103002 + k, 500), 0), E_FAIL);
    EXPECT_EQ(host.tiles[0].recordingState, 1);
    EXPECT_EQ(rec.WriteLiveVideo(Frame(2, true, kDay, 103005, 900), 0), 0);
    for (int k = 0; k < 4; ++k) {
        host.tick += 40;
        // k / 2 puts two frames in each second: 103005, 103005, 103006, 103006. With the key frame
        // that makes five frames and one key frame, the "5 1" expected below.
        EXPECT_EQ(rec.WriteLiveVideo(Frame(2, false, kDay, 103005 + k / 2, 300), 0), 0);
    }
    EXPECT_EQ(host.tiles[0].recordingState, 2);
    EXPECT_EQ(host.tiles[0].startTime, 103005);
    EXPECT_NE(rec.StartTick(0), 0u);
    rec.FinishRecording(0);
    const std::string day = host.Day("Gate", kDay);
    // The extension is the camera number counted from 1, so camera 0 gives .001.
    EXPECT_EQ(Names(day), (std::vector<std::string>{"h103005.001", "ih103005.001"}));
    EXPECT_EQ(PythonCount(day + "h103005.001", day + "ih103005.001"), "5 1");
}

TEST(LiveRecorder, RefusalsLeaveNoFiles) {
    TestHost host;
    host.connections[5] = Recorder("Gate", 2);
    VXLiveRecorder rec(&host);
    rec.Init();
    // A playback tile whose frames carry play mode -1.
    host.Place(0, 5, 0);
    host.tiles[0].playbackMode = 1;
    host.tiles[0].playbackSource = 5;
    host.tiles[0].playbackChannel = 0;
    LiveFrame f = Frame(2, true, kDay, 100000, 100);
    f.playState = -1;
    EXPECT_EQ(rec.WriteLiveVideo(f, 0), E_FAIL);
    // A tile of a recorder that is not connected.
    host.Place(1, 9, 0);
    EXPECT_EQ(rec.WriteLiveVideo(Frame(2, true, kDay, 100000, 100), 1), E_FAIL);
    // A camera without its item in the tree.
    host.Place(2, 5, 3);
    host.noItem.insert({5, 3});
    // Unlike the other refusals this one returns 0, so the result can't tell that nothing was
    // stored; the empty folder below does.
    EXPECT_EQ(rec.WriteLiveVideo(Frame(2, true, kDay, 100000, 100, 3), 2), 0);
    EXPECT_TRUE(Names(host.Day("Gate", kDay)).empty());
    // A tile switched off while its frame was on the way.
    host.Place(3, 5, 1);
    // Place() has just set the state to 1, so it is taken back to 0 afterwards.
    host.tiles[3].recordingState = 0;
    EXPECT_EQ(rec.WriteLiveVideo(Frame(2, true, kDay, 100000, 100, 1), 3), E_FAIL);
    EXPECT_TRUE(Names(host.Day("Gate", kDay)).empty());
}

TEST(LiveRecorder, AFullDiskStopsTheStartOnceAndWritesNothing) {
    TestHost host;
    host.connections[5] = Recorder("Gate", 2);
    host.diskFull = true;
    VXLiveRecorder rec(&host);
    rec.Init();
    host.Place(0, 5, 0);
    EXPECT_EQ(rec.WriteLiveVideo(Frame(2, true, kDay, 100000, 100), 0), E_FAIL);
    // The failed start turns the tile off. The second key frame is then refused without showing
    // the message again, so the count stays at 1.
    EXPECT_EQ(host.tiles[0].recordingState, 0);
    EXPECT_EQ(host.diskFullShown, 1);
    EXPECT_EQ(rec.WriteLiveVideo(Frame(2, true, kDay, 100000, 100), 0), E_FAIL);
    EXPECT_EQ(host.diskFullShown, 1);
    EXPECT_TRUE(Names(host.Day("Gate", kDay)).empty());
}

TEST(LiveRecorder, MidnightStartsNewFilesInTheNextDaysFolder) {
    for (int codec : {2, 1}) {
        TestHost host;
        host.connections[5] = Recorder("Gate", codec);
        VXLiveRecorder rec(&host);
        rec.Init();
        host.Place(0, 5, 0);
        // 404 is the 104-byte header of codec 1 plus 300 bytes, the same picture size as the bare
        // 300 of codec 2.
        const int len = codec == 1 ? 404 : 300;
        EXPECT_EQ(rec.WriteLiveVideo(Frame(codec, true, kDay, 235959, len), 0), 0);
        EXPECT_EQ(rec.WriteLiveVideo(Frame(codec, false, kDay, 235959, len), 0), 0);
        // The first frame of the new day is no key frame: new files wait for one.
        EXPECT_EQ(rec.WriteLiveVideo(Frame(codec, false, kDay + 1, 0, len), 0), 0);
        // The frame that crosses midnight returns 0, but the tile is back to waiting. It is in
        // neither file: both days count two frames, and the new files carry the time of the key
        // frame, 000001.
        EXPECT_EQ(host.tiles[0].recordingState, 1);
        EXPECT_EQ(rec.WriteLiveVideo(Frame(codec, true, kDay + 1, 1, len), 0), 0);
        EXPECT_EQ(rec.WriteLiveVideo(Frame(codec, false, kDay + 1, 1, len), 0), 0);
        EXPECT_EQ(host.tiles[0].startDate, kDay + 1);
        rec.FinishRecording(0);
        const std::string d1 = host.Day("Gate", kDay), d2 = host.Day("Gate", kDay + 1);
        EXPECT_EQ(Names(d1), (std::vector<std::string>{"h235959.001", "ih235959.001"})) << codec;
        EXPECT_EQ(Names(d2), (std::vector<std::string>{"h000001.001", "ih000001.001"})) << codec;
        EXPECT_EQ(PythonCount(d1 + "h235959.001", d1 + "ih235959.001"), "2 1") << codec;
        EXPECT_EQ(PythonCount(d2 + "h000001.001", d2 + "ih000001.001"), "2 1") << codec;
    }
}

TEST(LiveRecorder, RecordFileGapsAndAFullBlock) {
    TestHost host;
    host.connections[5] = Recorder("Old", 0, 0);
    VXLiveRecorder rec(&host);
    rec.Init();
    host.Place(0, 5, 0);
    EXPECT_EQ(rec.WriteLiveVideo(Frame(0, true, kDay, 103005, 1001), 0), 0);
    const std::string day = host.Day("Old", kDay);
    const std::string index = day + "ix103005.001";
    EXPECT_EQ(fs::file_size(index), 122u);
    // A gap of 2,400 ticks comes out as 144 duration units, stored as 60 + 60 + 24. The second
    // frame therefore adds three entries to the index, and with the first frame's 0 the block
    // holds four.
    host.tick += 2400;
    EXPECT_EQ(rec.WriteLiveVideo(Frame(0, false, kDay, 103007, 200), 0), 0);
    const std::string s = vxtest::readFile(index);
    std::vector<std::uint8_t> ix(s.begin(), s.end());
    vx::store::RecordIndex r;
    ASSERT_TRUE(CRecordFile::ParseIndex(&r, ix.data(), ix.size()));
    ASSERT_EQ(r.blocks.size(), 1u);
    std::vector<int> durations;
    for (const auto& f : r.blocks[0].frames)
        durations.push_back(f.duration);
    EXPECT_EQ(durations, (std::vector<int>{0, 60, 60, 24}));
    EXPECT_EQ(r.cameraName, "Camera 1");
    EXPECT_EQ(r.date, kDay);
    EXPECT_EQ(r.startTime, 103005);

    // Fill the block: 4 frames so far.
    for (int k = 4; k < CRecordFile::kMaxFrames; ++k) {
        host.tick += 40;
        ASSERT_EQ(rec.WriteLiveVideo(Frame(0, false, kDay, 103010, 20), 0), 0);
    }
    EXPECT_EQ(host.tiles[0].recordingState, 2);
    host.tick += 40;
    // The frame that no longer fits returns 0 and sends the tile back to waiting. After that a
    // plain frame is refused, and the key frame at 103102 opens the second pair of files.
    EXPECT_EQ(rec.WriteLiveVideo(Frame(0, false, kDay, 103100, 20), 0), 0);
    EXPECT_EQ(host.tiles[0].recordingState, 1) << "the 3,001st frame";
    EXPECT_EQ(rec.WriteLiveVideo(Frame(0, false, kDay, 103101, 20), 0), E_FAIL);
    EXPECT_EQ(rec.WriteLiveVideo(Frame(0, true, kDay, 103102, 20), 0), 0);
    EXPECT_EQ(Names(day), (std::vector<std::string>{"ix103005.001", "ix103102.001", "x103005.001", "x103102.001"}));
}

TEST(LiveRecorder, AudioFilesOfTheDeviceClasses) {
    TestHost host;
    host.connections[5] = Recorder("Three", 3);
    host.connections[6] = Recorder("Zero", 0);
    host.connections[7] = Recorder("Other", 0);
    VXLiveRecorder rec(&host);
    rec.Init();
    host.Place(0, 5, 0);
    const std::vector<std::uint8_t> block(500, 0x7E);
    EXPECT_EQ(rec.WriteLiveAudio(5, 0, block.data(), 500, 100005), E_FAIL) << "not recording yet";
    ASSERT_EQ(rec.WriteLiveVideo(Frame(3, true, kDay, 100000, 300), 0), 0);
    // A successful write returns 1 for this class 3 recorder but 0 for the class 0 ones further
    // down, so success can't be tested as one value.
    EXPECT_EQ(rec.WriteLiveAudio(5, 0, block.data(), 500, 100005), 1);
    const std::string a3 = vxtest::readFile(host.Day("Three", kDay) + "a3100000.001");
    // The audio arrives at 100005, five seconds after the video began at 100000. The gap is filled
    // with 80,000 zero bytes, 16,000 a second, so that the sound stays in step with the picture;
    // the 500 bytes follow.
    ASSERT_EQ(a3.size(), 80000u + 500u);
    EXPECT_EQ(a3.find_first_not_of('\0'), 80000u);

    // Two tiles of one recorder started in the same second, one of another.
    host.Place(1, 6, 0);
    host.Place(2, 6, 1);
    host.Place(3, 7, 0);
    for (int t : {1, 2, 3})
        ASSERT_EQ(rec.WriteLiveVideo(Frame(0, true, kDay, 110000, 100, host.tiles[t].camera), t), 0);
    // The name ax110000.a holds no camera number, so both tiles of this recorder would write to
    // the same file. The lower tile has it and the higher one is refused, which keeps its counter
    // at 0.
    EXPECT_EQ(rec.WriteLiveAudio(6, 1, block.data(), 500, -1), E_FAIL) << "the higher tile";
    EXPECT_EQ(rec.WriteLiveAudio(6, 0, block.data(), 500, -1), 0);
    EXPECT_EQ(rec.WriteLiveAudio(7, 0, block.data(), 500, -1), 0) << "another recorder writes its own";
    EXPECT_EQ(fs::file_size(host.Day("Zero", kDay) + "ax110000.a"), 500u);
    EXPECT_EQ(fs::file_size(host.Day("Other", kDay) + "ax110000.a"), 500u);
    EXPECT_EQ(rec.AudioCounter(1), 500);
    EXPECT_EQ(rec.AudioCounter(2), 0);
}

// Two frame-header tiles and two entry-block tiles at once, each on its own
// thread as channel threads deliver them, while the wall ends recordings.
TEST(LiveRecorder, TilesRecordAtOnceOnTheirOwnThreads) {
    TestHost host;
    host.connections[1] = Recorder("Fh", 1);
    host.connections[2] = Recorder("Eb", 2);
    VXLiveRecorder rec(&host);
    rec.Init();
    host.Place(0, 1, 0);
    host.Place(1, 1, 1);
    host.Place(2, 2, 0);
    host.Place(3, 2, 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const int codec = t < 2 ? 1 : 2;
            for (int k = 0; k < 200; ++k) {
                host.tick += 1;
                // A key frame every 25 frames, with the time moving on by a second at each, gives
                // eight possible starts with different file names. Results are not checked, as
                // they depend on when the main thread ends a recording.
                rec.WriteLiveVideo(Frame(codec, k % 25 == 0, kDay, 120000 + k / 25, 400, t % 2, static_cast<std::uint8_t>(t)),
                                   t);
            }
        });
    // Runs while the four threads are still writing, so a recording may be ended between two
    // frames of its tile.
    for (int k = 0; k < 20; ++k)
        rec.FinishRecording(k % 4);
    for (auto& th : threads)
        th.join();
    // Only after the join is it certain that no thread opens another file, so what is still
    // recording is finished here, before the folders are read.
    for (int t = 0; t < 4; ++t)
        rec.FinishRecording(t);
    // Data and index files come in pairs, so an odd count would mean that one was left without the
    // other.
    EXPECT_EQ(Names(host.Day("Fh", kDay)).size() % 2, 0u);
    EXPECT_FALSE(Names(host.Day("Eb", kDay)).empty());
}

TEST(LiveRecorder, AFullDataFileMovesTheRecordingToNewFiles) {
    // The limit is set for the process and not for one recorder, so it is put back at the end for
    // the tests that follow.
    vx::store::SetDataFileLimit(20000);
    for (int codec : {2, 1}) {
        TestHost host;
        host.connections[5] = Recorder("Gate", codec);
        VXLiveRecorder rec(&host);
        rec.Init();
        host.Place(0, 5, 0);
        // 4,000-byte frames, a key frame every fifth, a second apart.
        // Past the bound the frames wait for the next key frame.
        for (int k = 0; k < 10; ++k)
            rec.WriteLiveVideo(Frame(codec, k % 5 == 0, kDay, 100000 + k, 4000), 0);
        rec.FinishRecording(0);
        const std::string day = host.Day("Gate", kDay);
        const std::vector<std::string> names = Names(day);
        ASSERT_GE(names.size(), 4u) << codec;
        for (const std::string& n : names) {
            if (n[0] != 'h')
                continue;
            const std::string counted = PythonCount(day + n, day + "i" + n);
            EXPECT_EQ(counted.rfind("FAILED", 0), std::string::npos) << n << ": " << counted;
            // The text after the space is the count of key frames. One per file shows that the new
            // file began at the second key frame.
            EXPECT_EQ(counted.substr(counted.find(' ') + 1), "1") << n << " starts at its key frame";
            EXPECT_LE(fs::file_size(day + n), 20000u) << n;
        }
    }
    vx::store::SetDataFileLimit(0);
}

TEST(LiveRecorder, ARecordFileRecordingMovesToTheNextDayAtMidnight) {
    TestHost host;
    host.connections[5] = Recorder("Old", 0, 0);
    VXLiveRecorder rec(&host);
    rec.Init();
    host.Place(0, 5, 0);
    EXPECT_EQ(rec.WriteLiveVideo(Frame(0, true, kDay, 235959, 100), 0), 0);
    host.tick += 500;
    // A key frame opens the new day, so the same call closes the old files and starts the next
    // ones, with no wait in between.
    EXPECT_EQ(rec.WriteLiveVideo(Frame(0, true, kDay + 1, 0, 100), 0), 0);
    EXPECT_EQ(Names(host.Day("Old", kDay)), (std::vector<std::string>{"ix235959.001", "x235959.001"}));
    EXPECT_EQ(Names(host.Day("Old", kDay + 1)), (std::vector<std::string>{"ix000000.001", "x000000.001"}));
}

TEST(LiveRecorder, ATileThatNowShowsAnotherCameraRecordsItIntoNewFiles) {
    TestHost host;
    host.connections[5] = Recorder("Gate", 2);
    VXLiveRecorder rec(&host);
    rec.Init();
    host.Place(0, 5, 0);
    EXPECT_EQ(rec.WriteLiveVideo(Frame(2, true, kDay, 100000, 300, 0), 0), 0);
    host.tiles[0].camera = 1;   // exchanged on the wall, recording state kept
    // The first frame of the other camera ends the old recording, but it is no key frame and is
    // refused. The new files take the time of the key frame after it and the extension .002 of
    // camera 1.
    EXPECT_EQ(rec.WriteLiveVideo(Frame(2, false, kDay, 100001, 300, 1), 0), E_FAIL);
    EXPECT_EQ(host.tiles[0].recordingState, 1);
    EXPECT_EQ(rec.WriteLiveVideo(Frame(2, true, kDay, 100002, 300, 1), 0), 0);
    rec.FinishRecording(0);
    EXPECT_EQ(Names(host.Day("Gate", kDay)),
              (std::vector<std::string>{"h100000.001", "h100002.002", "ih100000.001", "ih100002.002"}));
}

namespace {

// The direct states a backup window keeps for an HTTP copy.
struct DirectWindow final : DetachedBackupDlg {
    int DirectState(int c) override { return c >= 0 && c < 16 ? state[c] : 0; }
    // Called when a channel's copy begins. It moves the state from 1 to 2 and keeps the time and
    // folder for the test to compare.
    void StartDirect(int c, int, int hhmmss, const std::string& f) override {
        state[c] = 2;
        time[c] = hhmmss;
        folder[c] = f;
    }
    void StopDirect(int c) override { state[c] = 0; }
    // 0 is a channel outside the copy, 1 one that waits for its key frame, 2 one being copied.
    int state[16] = {};
    int time[16] = {};
    std::string folder[16];
};

} // namespace

TEST(LiveRecorder, DirectFramesGoToTheChannelsOfTheCopy) {
    TestHost host;
    host.connections[5] = Recorder("Gate", 2);
    host.connections[5].address = "10.1.2.3";
    host.connections[5].cameraNames = {"Door", "Yard", "Lane"};
    // Held by pointer so that the test can destroy the recorder, and so finish its files, before
    // it reads them back.
    auto rec = std::make_unique<VXLiveRecorder>(&host);
    rec->Init();
    DirectWindow window;
    // The pointer is shared by the whole process and `window` lives on this test's stack, so it
    // has to be cleared before the test returns.
    GetRecordWindows().backupDlg = &window;
    window.state[0] = 1;
    window.state[2] = 1;
    const std::string day = host.backup + "Direct/Gate/" + std::to_string(kDay) + "/";

    // Channel 0: the copy starts at its first key frame, whose time names the files.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(rec->WriteDirectVideo(Frame(3, false, kDay, 103000 + k, 400, 0), 5), E_FAIL);
    EXPECT_EQ(window.state[0], 1);
    EXPECT_EQ(rec->WriteDirectVideo(Frame(3, true, kDay, 103003, 900, 0), 5), 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(rec->WriteDirectVideo(Frame(3, false, kDay, 103003 + k / 2, 300, 0), 5), 0);
    // Frames of another codec are not stored, and a channel outside the copy takes none.
    EXPECT_EQ(rec->WriteDirectVideo(Frame(2, false, kDay, 103004, 300, 0), 5), 0);
    EXPECT_EQ(rec->WriteDirectVideo(Frame(3, true, kDay, 103004, 300, 1), 5), E_FAIL);
    // A recorder that is gone.
    EXPECT_EQ(rec->WriteDirectVideo(Frame(3, true, kDay, 103004, 300, 2), 9), E_FAIL);
    EXPECT_EQ(window.state[0], 2);
    EXPECT_EQ(window.time[0], 103003);
    EXPECT_EQ(window.folder[0], vx::store::DayFolder(host.backup, vx::store::StoreTree::kDirect, "Gate", kDay));

    // Channel 2 on a full disk: the notify box, the channel turned off, the
    // frame at hand still stored.
    host.diskFull = true;
    // The write succeeds even as the channel is turned off, so its file holds exactly this key
    // frame, "1 1". The plain frame after it finds state 0 and is refused.
    EXPECT_EQ(rec->WriteDirectVideo(Frame(3, true, kDay, 103005, 700, 2), 5), 0);
    EXPECT_EQ(window.state[2], 0);
    EXPECT_EQ(host.diskFullShown, 1);
    EXPECT_EQ(rec->WriteDirectVideo(Frame(3, false, kDay, 103005, 300, 2), 5), E_FAIL);
    GetRecordWindows().backupDlg = nullptr;
    // Channel 0 was still being copied, but without a window there is no state to ask for, so its
    // frame is refused.
    EXPECT_EQ(rec->WriteDirectVideo(Frame(3, false, kDay, 103005, 300, 0), 5), E_FAIL);
    rec.reset();   // the open files are finished

    EXPECT_EQ(Names(day), (std::vector<std::string>{"DvrInfo.ini", "h103003.001", "h103005.003", "ih103003.001",
                                                    "ih103005.003"}));
    EXPECT_EQ(PythonCount(day + "h103003.001", day + "ih103003.001"), "5 1");
    EXPECT_EQ(PythonCount(day + "h103005.003", day + "ih103005.003"), "1 1");
    const std::string info = vxtest::readFile(day + "DvrInfo.ini");
    for (const char* want : {"Gate", "10.1.2.3", "Door", "Yard", "Lane"})
        EXPECT_NE(info.find(want), std::string::npos) << want;
}
