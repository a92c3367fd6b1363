// Recordings from a folder on the PC in a search view: data sets and hour
// files written by tools/dvrsim/dataset_disk.py from an ffmpeg stream, read
// from disk and shown frame by frame in the order the generator predicts;
// cut and corrupt files end in the no-video picture or the message, never a
// crash.
#include <gtest/gtest.h>

#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "record/search_view.h"
#include "record/store_dataset.h"
#include "record/store_record_file.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace {

// The same index goes to Init and to OpenLocalData in the View helper, so both calls address one
// view.
constexpr int kView = 5;

// Polls done every 10 ms. The time counted is the sum of the requested waits, not a clock, so the
// real limit can be longer than ms. Most callers ignore the result; a timeout then shows up in the
// expectations that follow.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (done())
            return true;
        // qWait runs the Qt event loop while it waits; a plain sleep would leave queued events and
        // timers undelivered on this thread.
        QTest::qWait(10);
    }
    return done();
}

// Encodes the test picture once per frame count and reuses the file afterwards. The count is the
// only variable part of the name, so any new encoder parameter has to enter the name too, or an
// older stream would be returned.
std::string Stream(int frames) {
    const std::string path = vxtest::sandbox().root + "/src" + std::to_string(frames) + ".h264";
    if (!fs::exists(path)) {
        // No B-frames keeps decoding order equal to display order, which the frame-by-frame
        // comparison depends on. With -g 10 key frames are at most ten frames apart, so 25 frames
        // hold at least three.
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=10 -frames:v " +
                                 std::to_string(frames) + " -c:v libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p"
                                 " -f h264 '" + path + "'";
        // A non-fatal check, because ASSERT macros return without a value and cannot be used in a
        // function that returns a string.
        EXPECT_EQ(std::system(make.c_str()), 0);
    }
    return path;
}

struct Made {
    std::string opened;                       // the file to open
    std::vector<VXSearchView::Shown> frames;  // in order
};

// A data set or hour file as dataset_disk.py lays it out; extra: more keys of
// its layout (",\"owner\": true").
Made MakeSet(const std::string& extra, int frames = 25) {
    // A fresh folder per call lets a test cut or overwrite its files without touching another
    // test's set.
    static int made = 0;
    const std::string dir = vxtest::sandbox().root + "/set" + std::to_string(++made);
    fs::create_directories(dir);
    // The extra keys come last, so a layout may name class or channel a second time; this relies
    // on the JSON reader keeping the later value, as Python's json module does. The temporary
    // stream closes at the end of the statement, so the file is complete before the generator
    // starts.
    std::ofstream(dir + ".json") << R"({"class": 2, "day": "20240315", "channel": 0, "stream": ")" << Stream(frames)
                                 << R"(", "fps": 10, "start": "120000")" << extra << "}";
    // The generator's standard output is its listing: the path to open on the first line, then one
    // line per frame.
    const std::string gen = "python3 '" + vxtest::sourceDir() + "/tools/dvrsim/dataset_disk.py' '" + dir + "' '" +
                            dir + ".json' > '" + dir + ".txt'";
    EXPECT_EQ(std::system(gen.c_str()), 0);
    Made m;
    std::istringstream in(vxtest::readFile(dir + ".txt"));
    std::getline(in, m.opened);
    VXSearchView::Shown s;
    // index and key are read only to step over their columns. The loop ends at the first line that
    // doesn't parse, so a failed generator leaves few or no frames, which shows in the size checks
    // of the callers.
    int index, key;
    while (in >> s.time >> index >> key >> s.offset >> s.length)
        m.frames.push_back(s);
    return m;
}

// Owns one view per test step. The destructor stops the view's thread in its body, which runs
// before the member view is destroyed.
struct View {
    View() { view.Init(kView); }
    ~View() { view.StopThread(); }
    // Splits the path because the view takes the file name and the folder apart, the folder with
    // its trailing slash. Returns once playing is 0 or the wait has run out, so callers can look
    // at the first picture straight away.
    void Open(const std::string& path) {
        const fs::path p(path);
        view.OpenLocalData(p.filename().string(), p.parent_path().string() + "/", kView);
        WaitFor([&] { return view.playing == 0; });
    }
    // Clears the list before Play, so the picture shown by Open isn't counted: a set of 25 frames
    // returns 24.
    std::vector<VXSearchView::Shown> PlayToEnd() {
        view.ClearShownFrames();
        view.Play();
        WaitFor([&] { return view.playing == 0; }, 30000);
        return view.ShownFrames();
    }
    VXSearchView view;
};

// Every box the view shows, answered OK.
struct Boxes {
    // The hook captures this, so a Boxes object must neither move nor die while the hook is set;
    // the destructor takes it out again. Every request is answered 1, but only message boxes leave
    // their text.
    Boxes() {
        vx::dialogs::setHook([this](vx::dialogs::Request& r) {
            if (r.kind == vx::dialogs::kMessageBox)
                texts.push_back(r.text.toStdString());
            return 1;
        });
    }
    ~Boxes() { vx::dialogs::setHook({}); }
    std::vector<std::string> texts;
};

} // namespace

// layout is a piece of JSON that starts with its own comma, or is empty for the default set. what
// also becomes the test's name.
struct SetCase {
    const char* what;
    const char* layout;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SetCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.what; }

class LocalSets : public ::testing::TestWithParam<SetCase> {};

// Opened, the view waits paused on the first picture; Play shows every
// other frame in order and stops at the end.
TEST_P(LocalSets, OpensPausedOnTheFirstPictureAndPlaysEveryFrame) {
    const Made set = MakeSet(GetParam().layout);
    // Fatal, because frames[0] and the loop below index into this list.
    ASSERT_EQ(set.frames.size(), 25u);
    View v;
    v.Open(set.opened);
    const auto first = v.view.ShownFrames();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], set.frames[0]);
    EXPECT_EQ(v.view.playState, VXSearchView::kPaused);
    EXPECT_EQ(v.view.source, -999);
    // The first picture is already on show, so played[0] belongs to frame 1 and played[23] to
    // frame 24.
    const auto played = v.PlayToEnd();
    // Fatal too: with more frames played than predicted, frames[k + 1] would run past the end.
    ASSERT_EQ(played.size(), set.frames.size() - 1);
    for (std::size_t k = 0; k < played.size(); ++k)
        EXPECT_EQ(played[k], set.frames[k + 1]) << k;
    EXPECT_EQ(v.view.playState, VXSearchView::kAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LocalSets,
    ::testing::Values(SetCase{"entry blocks", ""}, SetCase{"frame heads", R"(, "class": 1)"},
                      SetCase{"frame heads carrying audio",
                              R"(, "class": 1, "channel": 1, "frame_audio": {"every": 3})"},
                      SetCase{"owner", R"(, "channel": 2, "owner": true, "decoy": true)"},
                      SetCase{"missing own stream", R"(, "channel": 2, "fallback": true)"},
                      SetCase{"upper case", R"(, "channel": 1, "upper": true)"},
                      SetCase{"upper case frame heads", R"(, "class": 1, "channel": 3, "upper": true, "owner": true)"},
                      SetCase{"hd index", R"(, "hd": true, "channel": 4)"},
                      SetCase{"numbered stream", R"(, "number": 37)"},
                      SetCase{"six-digit stream", R"(, "number": 5, "six": true)"},
                      SetCase{"ih word 1: 224-byte layout", R"(, "class": 1, "store": true, "channel": 2)"},
                      SetCase{"frame heads from offset 0", R"(, "class": 1, "store": true, "offset0": true)"},
                      SetCase{"entry blocks from offset 0", R"(, "store": true, "offset0": true)"},
                      SetCase{"ih other word: 512-byte layout", R"(, "store": true, "channel": 2, "word0": 7)"},
                      SetCase{"ih model-3 word", R"(, "store": true, "word0": 805306368)"}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, and must differ within the
        // suite. "ih word 1: 224-byte layout" becomes ih_word_1__224_byte_layout, so two cases
        // differing only in punctuation would clash.
        std::string n = info.param.what;
        // The cast matters because isalnum is undefined for a negative char.
        for (char& c : n)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return n;
    });

// The layout follows the index's first word, whatever the name: an
// intra_idx. file written in the 224-byte layout is read so, and the
// 512-byte one by a name of the 224-byte kind.
TEST(LocalNames, RecognisesNamesAndRefusesShortOnes) {
    using vx::store::LocalKind;
    // channel is the number behind the dot less one, so .003 gives 2; a record file and a refused
    // name give -1. An intra_idx. name leads to stream_000.001 whatever its own number, while
    // hd_idx.005 keeps its number and gains _hd.
    const struct {
        const char* name;
        LocalKind kind;
        const char* index;
        const char* data;
        int channel;
    } cases[] = {
        {"intra_idx.003", LocalKind::kIntraIndex, "/r/d/intra_idx.003", "/r/stream/stream_000.001", 2},
        {"INTRA_IDX.012", LocalKind::kIntraIndex, "/r/d/INTRA_IDX.012", "/r/stream/stream_000.001", 11},
        {"hd_idx.005", LocalKind::kHdIndex, "/r/d/hd_idx.005", "/r/stream/stream_000.005_hd", 4},
        {"h120000.003", LocalKind::kHourFile, "/r/d/ih120000.003", "/r/d/h120000.003", 2},
        {"x120000.002", LocalKind::kRecordFile, "/r/d/ix120000.002", "/r/d/x120000.002", -1},
        {"intra_idx.", LocalKind::kNone, "", "", -1},
        {"hd_idx.1", LocalKind::kNone, "", "", -1},
        {"h1.003", LocalKind::kNone, "", "", -1},
        {"..", LocalKind::kNone, "", "", -1},
    };
    for (const auto& c : cases) {
        // The folder is passed without a trailing slash, yet the expected paths have one between
        // folder and name.
        const auto s = vx::store::RecogniseLocal("/r/d", c.name);
        EXPECT_EQ(s.kind, c.kind) << c.name;
        EXPECT_EQ(s.indexPath, c.index) << c.name;
        EXPECT_EQ(s.dataPath, c.data) << c.name;
        EXPECT_EQ(s.channel, c.channel) << c.name;
    }
    // Numbered files stay in the stream folder beside the day folder.
    EXPECT_EQ(vx::store::StreamPath("/r/d/", "stream_001.003"), "/r/stream/stream_001.003");
    // A name that would climb out of the stream folder gives an empty path.
    EXPECT_EQ(vx::store::StreamPath("/r/d/", "../x"), "");
    // The file number replaces the three digits by six, and the ending .003_hd stays. A name that
    // isn't a stream file comes back unchanged.
    EXPECT_EQ(vx::store::NumberedDataFile("/r/stream/stream_000.003_hd", 12), "/r/stream/stream_000012.003_hd");
    EXPECT_EQ(vx::store::NumberedDataFile("/r/d/h120000.003", 12), "/r/d/h120000.003");
    // The low five bits of the number sit from bit 24, the rest from bit 8. 37 is 1 * 32 + 5, so
    // the word is 0x05000100.
    EXPECT_EQ(vx::store::DataFileNumber(((37u >> 5) << 8) | ((37u & 31) << 24)), 37u);
}

// Cut and corrupt files: the no-video picture or the message, never a read
// out of bounds (the sanitizer builds run these too).
TEST(LocalFaults, CutAndCorruptFilesShowNoVideoOrTheMessage) {
    // Declared before the views, so the hook is in place for the whole test and outlives each of
    // them.
    Boxes boxes;
    const struct {
        const char* what;
        // A function rather than a path, so that each set is generated and damaged in its own
        // turn, under the trace of its case.
        std::function<std::string()> make;   // the file to open
        bool framesBefore;                   // some frames play before the fault
    } cases[] = {
        {"index missing", [] { return vxtest::sandbox().root + "/none/intra_idx.001"; }, false},
        {"index cut inside its head", [] {
             const Made m = MakeSet("");
             // 300 bytes end before offset 512, where the records of this layout begin.
             fs::resize_file(m.opened, 300);
             return m.opened;
         }, false},
        {"index cut inside the records", [] {
             const Made m = MakeSet("");
             fs::resize_file(m.opened, fs::file_size(m.opened) - 24);   // the last record and a half
             return m.opened;
         }, true},
        {"stream missing", [] {
             const Made m = MakeSet(R"(, "number": 3)");
             // The opened index lies in the day folder, so two steps up lead to the folder that
             // also holds stream.
             fs::remove_all(fs::path(m.opened).parent_path().parent_path() / "stream");
             return m.opened;
         }, false},
        {"stream cut", [] {
             const Made m = MakeSet("");
             const fs::path s = fs::path(m.opened).parent_path().parent_path() / "stream" / "stream_000.001";
             // Half the file leaves the early frames whole, so playback has something to show
             // before it meets the cut.
             fs::resize_file(s, fs::file_size(s) / 2);
             return m.opened;
         }, true},
        {"frame heads cut", [] {
             const Made m = MakeSet(R"(, "class": 1)");
             const fs::path s = fs::path(m.opened).parent_path().parent_path() / "stream" / "stream_000.001";
             fs::resize_file(s, fs::file_size(s) / 2);
             return m.opened;
         }, true},
        {"offsets past the end", [] {
             const Made m = MakeSet("");
             // Opened for reading and writing so the contents stay; out alone would truncate the
             // file.
             std::fstream f(m.opened, std::ios::in | std::ios::out | std::ios::binary);
             // Every record's block offset far past the data file.
             const auto n = fs::file_size(m.opened);
             // Records are 16 bytes each from offset 512, with the block offset in their second
             // half. at points to that field, so at - 8 is the record's start.
             for (std::uint64_t at = 512 + 8; at + 4 <= n; at += 16) {
                 f.seekg(std::streamoff(at - 8));
                 char used[8];
                 f.read(used, 8);
                 // A record whose first half is all zero is left as it is.
                 if (std::string(used, 8) == std::string(8, '\0'))
                     continue;
                 // Besides choosing the place, this seek is required between a read and a write on
                 // the same file stream.
                 f.seekp(std::streamoff(at));
                 // Little-endian 0x7FFFFFF0, just under the largest signed 32-bit value.
                 f.write("\xF0\xFF\xFF\x7F", 4);
             }
             return m.opened;
         }, false},
        {"entry lengths past the end", [] {
             const Made m = MakeSet(R"(, "store": true)");
             std::fstream f(m.opened, std::ios::in | std::ios::out | std::ios::binary);
             // The first block's first entry: a frame length of 8 MB.
             f.seekp(4096 + 4);
             // The length is given explicitly because the bytes start with zeros, at which a plain
             // string insertion would stop.
             f.write("\x00\x00\x00\xF0", 4);
             return m.opened;
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.make();
        View v;
        v.Open(path);
        if (!c.framesBefore) {
            EXPECT_TRUE(v.view.ShownFrames().empty());
            EXPECT_EQ(v.view.playState, VXSearchView::kNoVideo);
            // Play on a view without video must come back to rest as well; nothing is expected of
            // it beyond not crashing.
            v.view.Play();
            WaitFor([&] { return v.view.playing == 0; });
            continue;
        }
        const auto played = v.PlayToEnd();
        EXPECT_FALSE(played.empty());
        // An undamaged set would play 24 frames after the first picture, so fewer shows that the
        // fault ended playback early.
        EXPECT_LT(played.size(), 24u);
    }
    // None of the eight cases above raises a message; they end in the no-video state or in a
    // shorter playback. The boxes counted below therefore come from the record files alone.
    EXPECT_TRUE(boxes.texts.empty());

    // A record file without blocks.
    const std::string dir = vxtest::sandbox().root + "/rec/";
    fs::create_directories(dir);
    // 84 bytes is the size of a head record with one block, but here it is all zero, its closing
    // length included. The second pair is far too short for any head.
    std::ofstream(dir + "ix120000.001", std::ios::binary) << std::string(84, '\0');
    std::ofstream(dir + "x120000.001", std::ios::binary) << std::string(1000, '\x01');
    std::ofstream(dir + "ix120000.002", std::ios::binary) << "short";
    std::ofstream(dir + "x120000.002", std::ios::binary) << "short";
    for (const char* name : {"x120000.001", "x120000.002"}) {
        View v;
        v.Open(dir + name);
        EXPECT_TRUE(v.view.ShownFrames().empty()) << name;
    }
    // One message per file, and no other.
    EXPECT_EQ(boxes.texts, std::vector<std::string>(2, "No video information or corrupt file!"));
}

// A record file plays its frames in order from the open data file.
TEST(LocalRecordFile, PlaysTheFramesOfItsBlock) {
    const std::string dir = vxtest::sandbox().root + "/rec2/";
    fs::create_directories(dir);
    vx::store::CRecordFile writer;
    std::vector<std::vector<std::uint8_t>> frames;
    for (int k = 0; k < 12; ++k) {
        // Each frame has its own length, 400 to 510 bytes, so a frame out of order tends to show
        // in the length check below.
        frames.emplace_back(std::size_t(400 + 10 * k), std::uint8_t(k + 1));
        ASSERT_EQ(writer.WriteFrame(dir, "20240315120000x", "Gate", frames.back().data(), int(frames.back().size()),
                                    100, 0, 0, 0, k % 4 == 0),
                  0);
    }
    // The writer chose the file names. The index starts with i, so a leading x picks out the data
    // file.
    std::string name;
    for (auto& f : fs::directory_iterator(dir))
        if (f.path().filename().string()[0] == 'x')
            name = f.path().filename().string();
    ASSERT_FALSE(name.empty());
    View v;
    v.Open(dir + name);
    ASSERT_EQ(v.view.ShownFrames().size(), 1u);
    EXPECT_EQ(v.view.playState, VXSearchView::kPaused);
    const auto played = v.PlayToEnd();
    ASSERT_EQ(played.size(), 11u);
    // The length is checked as a lower bound because the writer can pad a frame to whole units.
    for (std::size_t k = 0; k < played.size(); ++k)
        EXPECT_GE(played[k].length, int(frames[k + 1].size())) << k;
    EXPECT_EQ(v.view.playState, VXSearchView::kAtEnd);
}

// The audio companions of h120000.003, in the order they are tried.
TEST(LocalAudio, CompanionsOfAnHourFileAreTriedInOrder) {
    // Channel 2 gives the ending .003 on which the companion names below are built.
    const Made m = MakeSet(R"(, "store": true, "channel": 2)", 10);
    const std::string folder = fs::path(m.opened).parent_path().string() + "/";
    const std::vector<std::string> order = {"ah120000.003", "ah120000.000", "a0120000.003", "a1120000.003",
                                            "a2120000.003"};
    // The order of the cases matters, since files made by earlier ones stay in the folder. Each
    // new companion stands ahead of those already there: a1120000.003 is found fourth although
    // a2120000.003 still exists. Sorting the cases the other way would keep the first file
    // winning.
    const struct {
        const char* present;
        int kind;
        std::size_t tried;
    } cases[] = {
        {nullptr, 0, 5}, {"a2120000.003", 17, 5}, {"a1120000.003", 16, 4}, {"a0120000.003", 9, 3},
        {"ah120000.000", 8, 2}, {"ah120000.003", 7, 1},
    };
    for (const auto& c : cases) {
        if (c.present)
            std::ofstream(folder + c.present, std::ios::binary) << std::string(24000, '\x80');
        // A new view per case starts with its own list of tried files.
        View v;
        v.Open(m.opened);
        std::vector<std::string> tried;
        for (const std::string& p : v.view.LocalFilesTried())
            tried.push_back(fs::path(p).filename().string());
        // The search stops at the first companion present, so the list is the leading part of
        // order up to and including the one found, or all five when there is none.
        EXPECT_EQ(tried, std::vector<std::string>(order.begin(), order.begin() + long(c.tried)))
            << (c.present ? c.present : "none");
        EXPECT_EQ(v.view.LocalAudioKind(), c.kind);
        EXPECT_EQ(v.view.audioState.load(), c.kind ? 1 : 0);
    }
}
