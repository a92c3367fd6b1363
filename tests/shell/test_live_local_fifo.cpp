// A pipe in place of one file of a recording (an index, a stream, an audio
// companion), the recording dropped on a tile of the real main window: the
// window answers at once and the tile ends as it does when that file cannot
// be read at all.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/record_services.h"
#include "record/search_view.h"
#include "record/store_record_file.h"
#include "shell/cameo_panel.h"
#include "shell/main_dlg.h"
#include "tests/shell/live_road_support.h"

namespace fs = std::filesystem;
using maintest::WaitFor;

namespace {

// The clip is built once in the sandbox and shared by later calls. 20 frames at 10 per second give
// two seconds, and a key frame every 10 frames puts one at frame 0 and one at frame 10.
std::string Stream() {
    const std::string path = vxtest::sandbox().root + "/src.h264";
    if (!fs::exists(path))
        std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=10 -frames:v 20 -c:v libx264"
                     " -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p -f h264 '" + path + "'").c_str());
    return path;
}

// A data set or an hour file laid out by dataset_disk.py; the file to drop.
std::string MakeSet(const std::string& extra) {
    // Each call gets a folder of its own (set1, set2 and so on), so a file removed or turned into
    // a pipe by one case can't leak into the next.
    static int made = 0;
    const std::string dir = vxtest::sandbox().root + "/set" + std::to_string(++made);
    fs::create_directories(dir);
    // extra is spliced in just before the closing brace, so it must be empty or start with a
    // comma. The temporary stream closes at the end of the statement, which puts the JSON on disk
    // before the script reads it.
    std::ofstream(dir + ".json") << R"({"class": 2, "day": "20240315", "channel": 0, "stream": ")" << Stream()
                                 << R"(", "fps": 10, "start": "120000")" << extra << "}";
    const std::string gen = "python3 '" + vxtest::sourceDir() + "/tools/dvrsim/dataset_disk.py' '" + dir + "' '" +
                            dir + ".json' > '" + dir + ".txt'";
    // An empty result means the set could not be made; the test loop then skips the drops and the
    // final checks report the case.
    if (std::system(gen.c_str()) != 0)
        return {};
    std::string opened;
    std::istringstream in(vxtest::readFile(dir + ".txt"));
    // The script's first output line is taken as the path of the file to drop.
    std::getline(in, opened);
    return opened;
}

// A record file of camera 0 with ten made-up frames and a companion "a...a"
// beside it; the data file to drop.
std::string MakeRecordFile() {
    static int made = 0;
    // The trailing slash matters, because file names are appended to dir by plain concatenation
    // below.
    const std::string dir = vxtest::sandbox().root + "/records" + std::to_string(++made) + "/";
    fs::create_directories(dir);
    vx::store::CRecordFile writer;
    const std::vector<std::uint8_t> frame(400, 0x5A);
    for (int n = 0; n < 10; ++n)
        if (writer.WriteFrame(dir, "20240315120000x", "Gate", frame.data(), int(frame.size()), 100, 0, 0, 0, n == 0) != 0)
            return {};
    for (auto& f : fs::directory_iterator(dir)) {
        const std::string name = f.path().filename().string();
        // The length check guarantees seven characters for the companion's name: a data file
        // "x123456.dat" would get "ax123456.a".
        if (name[0] == 'x' && name.size() >= 7) {
            std::string head(48, '\0');
            // The casts are needed where char is signed, since 0xAA and 0xFF don't fit it. Bytes
            // not set here stay zero in the 48-byte head, which 8000 bytes of 0x7f follow.
            head[4] = char(0xAA), head[5] = 0x55, head[6] = char(0xFF), head[7] = 0x11, head[8] = 4, head[18] = 1;
            std::ofstream(dir + "a" + name.substr(0, 7) + ".a", std::ios::binary) << head << std::string(8000, '\x7f');
            return dir + name;
        }
    }
    return {};
}

// Swaps the last path component: "/d/set1/h" with "ih" gives "/d/set1/ih".
std::string Beside(const std::string& file, const std::string& name) {
    return (fs::path(file).parent_path() / name).string();
}

// The first file of the folder whose name starts with prefix (not an .expect).
std::string FirstNamed(const std::string& folder, const std::string& prefix) {
    // Directory order is unspecified, so the result is predictable only when a single file matches
    // the prefix.
    for (auto& f : fs::directory_iterator(folder)) {
        const std::string n = f.path().filename().string();
        if (n.rfind(prefix, 0) == 0 && f.path().extension() != ".expect")
            return f.path().string();
    }
    return {};
}

// Both functions run inside the loop, one case at a time. fifoFor receives the path that make
// returned and isn't called when that path is empty.
struct Case {
    const char* what;
    std::function<std::string()> make;                          // the file to drop
    std::function<std::string(const std::string&)> fifoFor;     // the file a pipe replaces
};

// What the tile ended with.
struct Answer {
    int playState = -1;
    std::size_t shown = 0;
    int audioState = -1;
    int audioKind = -1;
    // Counts only the boxes raised by one drop, as a difference of two totals, so boxes from
    // earlier drops don't spoil the comparison.
    std::size_t boxes = 0;
    bool operator==(const Answer&) const = default;
};

// Lets a failed comparison, and the printed summary, show the values in readable form.
std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << "play " << a.playState << ", shown " << a.shown << ", audio " << a.audioState << "/" << a.audioKind
              << ", boxes " << a.boxes;
}

// Opens the pipe's other side once when the window still hangs after a few
// seconds, so that a hang fails the test instead of stopping the suite.
class HangBreaker {
public:
    // The path is captured by value because the thread outlives the constructor's parameter.
    explicit HangBreaker(std::string fifo)
        : thread_([this, fifo] {
              std::unique_lock<std::mutex> lk(mu_);
              // The predicate also covers a destructor that ran before this wait began: done_ is
              // already true and the thread leaves without touching the pipe.
              if (cv_.wait_for(lk, std::chrono::seconds(5), [&] { return done_; }))
                  return;
              broke = true;
              // On Linux, opening a FIFO for both reading and writing doesn't wait for a peer, and
              // it supplies the missing side to an open that is stuck in either direction.
              const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
              lk.unlock();
              // The descriptor stays open briefly so the blocked open can complete; closing it
              // afterwards lets a reader reach end of file. The lock is released first so the
              // destructor isn't held up by the sleep.
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
              if (fd >= 0)
                  ::close(fd);
          }) {}
    ~HangBreaker() {
        {
            std::lock_guard<std::mutex> lk(mu_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    std::atomic<bool> broke{false};

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    // Must stay the last member: members are initialised in declaration order, and the thread uses
    // the mutex, the condition variable and both flags as soon as it starts.
    std::thread thread_;
};

} // namespace

TEST(LiveLocalFifo, APipeInPlaceOfAStoreFileIsRefusedAtOnceLikeAnUnreadableFile) {
    livetest::LinkLiveProgramFiles();
    // Indexes and companions sit in the dropped file's own folder. Streams sit in a sibling
    // folder: dropping "/set3/a/f" leads to "/set3/stream/stream_000.001".
    const std::vector<Case> cases = {
        {"hour file's index", [] { return MakeSet(R"(, "store": true)"); },
         [](const std::string& f) { return Beside(f, "i" + fs::path(f).filename().string()); }},
        {"hour file's audio companion", [] { return MakeSet(R"(, "store": true, "audio": "ah", "audio_seconds": 2)"); },
         [](const std::string& f) { return FirstNamed(fs::path(f).parent_path().string(), "ah"); }},
        {"data set's stream", [] { return MakeSet(""); },
         [](const std::string& f) { return (fs::path(f).parent_path().parent_path() / "stream" / "stream_000.001").string(); }},
        {"data set's audio channel index", [] { return MakeSet(R"(, "audio0": {"layout": 8212})"); },
         [](const std::string& f) { return Beside(f, "intra_idx.000"); }},
        {"hd index's stream", [] { return MakeSet(R"(, "hd": true)"); },
         [](const std::string& f) { return FirstNamed((fs::path(f).parent_path().parent_path() / "stream").string(), "stream_"); }},
        {"record file's index", [] { return MakeRecordFile(); },
         [](const std::string& f) { return Beside(f, "i" + fs::path(f).filename().string()); }},
        {"record file's audio companion", [] { return MakeRecordFile(); },
         [](const std::string& f) { return FirstNamed(fs::path(f).parent_path().string(), "a"); }},
    };
    // Results are collected while the window runs and checked afterwards, since a fatal assertion
    // inside the lambda would return from the lambda only.
    struct Seen {
        std::string what, dropped, fifo;
        Answer missing, piped;
        qint64 answeredMs = -1;
        bool hung = false;
    };
    std::vector<Seen> seen;
    vxtest::DialogRecorder dialogs;
    livetest::RunMainWindow(dialogs, [&](CMainDlg& m) {
        m.SetSplitMode(0, 0, 0);
        CCameoPanel& wall = *m.GetCameoPanel();
        auto* view = static_cast<VXSearchView*>(GetRecordWindows().TileView(0));
        // Gives the reference answer for a drop. A tile still playing after 10 seconds is recorded
        // as it stands.
        auto dropAndSettle = [&](const std::string& file) {
            const std::size_t boxesBefore = dialogs.boxes().size();
            livetest::DropFile(wall, 0, file);
            WaitFor([&] { return view->playing == 0; }, 10000);
            QTest::qWait(200);   // the seek thread's first picture, when there is one
            return Answer{view->playState, view->ShownFrames().size(), view->audioState, view->LocalAudioKind(),
                          dialogs.boxes().size() - boxesBefore};
        };
        for (const Case& c : cases) {
            Seen s;
            s.what = c.what;
            s.dropped = c.make();
            s.fifo = s.dropped.empty() ? std::string() : c.fifoFor(s.dropped);
            if (s.fifo.empty() || !fs::exists(s.fifo)) {
                // The cleared path marks the case as not prepared, which the assertion after the
                // run turns into a failure.
                s.fifo.clear();
                seen.push_back(s);
                continue;
            }
            // The file goes first for two reasons: the drop without it yields the answer to
            // compare with, and mkfifo fails on a path that exists.
            fs::remove(s.fifo);
            s.missing = dropAndSettle(s.dropped);
            if (::mkfifo(s.fifo.c_str(), 0600) != 0) {
                seen.push_back(s);
                continue;
            }
            const std::size_t boxesBefore = dialogs.boxes().size();
            {
                // Armed before the drop, because DropFile itself may block this thread. The scope
                // joins the helper thread before the tile's state is read.
                HangBreaker breaker(s.fifo);
                QElapsedTimer t;
                t.start();
                livetest::DropFile(wall, 0, s.dropped);
                // The window takes events again: a queued call comes through.
                bool answered = false;
                QTimer::singleShot(0, [&] { answered = true; });
                while (!answered && t.elapsed() < 10000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                // Counts from before the drop, so time blocked inside DropFile is included. It is
                // printed only; the pass or fail decision rests on hung.
                s.answeredMs = t.elapsed();
                s.hung = breaker.broke;
            }
            // Settles with the same waits as dropAndSettle, so both answers are taken under equal
            // conditions.
            WaitFor([&] { return view->playing == 0; }, 10000);
            QTest::qWait(200);
            s.piped = Answer{view->playState, view->ShownFrames().size(), view->audioState, view->LocalAudioKind(),
                             dialogs.boxes().size() - boxesBefore};
            seen.push_back(s);
        }
    });

    // Each path through the loop stores exactly one entry, so a smaller count means the run ended
    // early.
    ASSERT_EQ(seen.size(), cases.size());
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.what);
        ASSERT_FALSE(s.fifo.empty()) << "no file to replace beside " << s.dropped;
        std::printf("pipe as the %s: the window answered the drop after %lld ms; the tile: %s\n", s.what.c_str(),
                    static_cast<long long>(s.answeredMs), (std::ostringstream() << s.piped).str().c_str());
        EXPECT_FALSE(s.hung);
        // The expected values come from the drop with the file missing, not from constants, so the
        // check holds whatever state the tile uses for an unreadable file.
        EXPECT_EQ(s.piped, s.missing);
    }
}
