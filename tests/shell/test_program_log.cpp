/*
 * Checks that the program log hands its marks and recorder records to a watching sink and writes
 * them as stamped lines to its file, and that debug traces reach a sink only while one is set. The
 * hand-over tests read the records from a capturing sink. Tests that count the file's lines let
 * the log go out of scope first, because its destruction adds the end mark. Sinks are set through
 * global functions and hold references to a test's locals, so each is removed before those locals
 * go. The file tests use separate folders, which keeps their line counts apart.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/program_log.h"
#include "tests/support/sandbox.h"

using namespace vx;

namespace {

// Captures every record handed to any program log while it lives.
struct CapturedRecords {
    // The sink keeps a pointer to this object, so it has to stay in place while it is set. The
    // lock lets records arrive from several threads.
    CapturedRecords() {
        SetProgramLogSinkForTests([this](const ProgramLogRecord& r) {
            std::lock_guard<std::mutex> lk(mu);
            records.push_back(r);
        });
    }
    // Without this, a later log would call into a destroyed object.
    ~CapturedRecords() { SetProgramLogSinkForTests({}); }
    // Returns a copy made under the lock, so the caller can go through it while records still
    // arrive.
    std::vector<ProgramLogRecord> all() {
        std::lock_guard<std::mutex> lk(mu);
        return records;
    }
    std::mutex mu;
    std::vector<ProgramLogRecord> records;
};

// A final line break adds no empty entry: "a\nb\n" gives two lines, so the size is the number of
// lines written.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// Date, time with milliseconds and two spaces, as in "2024-01-01 00:00:00.000  ". The tests put it
// before the message and match the whole line.
const std::string kStamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  )";

} // namespace

// The log lives in an inner block so that its end mark is handed over while the sink is still set.
// The marks belong to no recorder, hence the empty names and zero numbers.
TEST(ProgramLog, StartAndDestructionHandOverTheTwoMarks) {
    CapturedRecords sink;
    {
        ProgramLog log;
        log.Start(vxtest::sandbox().programDir);
        EXPECT_EQ(log.Folder(), vxtest::sandbox().programDir);
    }
    auto got = sink.all();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, "---- Start Program ----");
    EXPECT_EQ(got[1].message, "---- End Program ----");
    for (const auto& r : got) {
        EXPECT_TRUE(r.recorderName.empty());
        EXPECT_TRUE(r.recorderAddress.empty());
        EXPECT_EQ(r.kind, 0);
        EXPECT_EQ(r.peerIndex, 0);
        EXPECT_EQ(r.treeIndex, 0);
    }
}

// Start is not called and the records are read while the log still lives, so neither mark is
// counted.
TEST(ProgramLog, RecorderRecordsCarryTheirFieldsAndAreCut) {
    CapturedRecords sink;
    ProgramLog log;
    log.Add(MakeLogRecord("Shop", "10.0.0.7", 3, 12, kLogLoginId, "admin"));
    log.Add(MakeLogRecord("Shop", "10.0.0.7", 3, 12, kLogCodecVersion, 41200, 1));
    log.Add(MakeLogRecord("Shop", "10.0.0.7", 3, 12, "%s", std::string(300, 'x').c_str()));
    // Built by hand, past MakeLogRecord, so that the cut to 259 characters has to happen in Add.
    auto big = std::make_unique<ProgramLogRecord>();
    big->message = std::string(300, 'y');   // a caller that did not cut
    log.Add(std::move(big));
    // A null record is dropped: five calls to Add leave four records.
    log.Add(nullptr);

    auto got = sink.all();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].recorderName, "Shop");
    EXPECT_EQ(got[0].recorderAddress, "10.0.0.7");
    EXPECT_EQ(got[0].peerIndex, 3);
    EXPECT_EQ(got[0].treeIndex, 12);
    EXPECT_EQ(got[0].kind, 0);
    EXPECT_EQ(got[0].message, "Login ID : admin");
    EXPECT_EQ(got[1].message, "Codec Ver 41200 1");
    EXPECT_EQ(got[2].message, std::string(259, 'x'));
    EXPECT_EQ(got[3].message, std::string(259, 'y'));
    EXPECT_EQ(FormatLogMessage("%s", std::string(1000, 'z').c_str()).size(), 259u);
}

TEST(ProgramLog, FileGetsOneLinePerRecord) {
    const std::string folder = vxtest::sandbox().root + "/install";
    // The log does not create a missing folder, so the test has to.
    std::filesystem::create_directories(folder);
    const std::string password = "s3cret-pass";
    std::string path;
    {
        ProgramLog log;
        // The trailing slash must not be doubled in the path; the second run gives the same folder
        // without it and reaches the same file.
        log.Start(folder + "/");
        path = log.FilePath();
        EXPECT_EQ(path, folder + "/Orvanta.log");
        // The login record of a recorder whose ID and password are known to
        // the connection: only the ID goes into the log.
        log.Add(MakeLogRecord("Shop", "10.0.0.7", 3, 12, kLogLoginId, "admin"));
        // A name from outside cannot start a forged line.
        log.Add(MakeLogRecord("Evil\r\n2024-01-01 00:00:00.000  ---- End Program ----", "10.0.0.8", 4, 13,
                              kLogConnect));
    }
    std::string text = vxtest::readFile(path);
    EXPECT_EQ(text.find(password), std::string::npos);
    auto l = lines(text);
    // The start mark, two records and the end mark. The line break inside the forged name would
    // have made it five.
    ASSERT_EQ(l.size(), 4u) << text;
    EXPECT_TRUE(std::regex_match(l[0], std::regex(kStamp + "---- Start Program ----"))) << l[0];
    EXPECT_TRUE(std::regex_match(l[1], std::regex(kStamp + R"(\[Shop \(10\.0\.0\.7\) peer 3 item 12\] Login ID : admin)")))
        << l[1];
    // The carriage return and the line feed each become a question mark, which keeps the forged
    // text inside its own record.
    EXPECT_TRUE(std::regex_match(l[2], std::regex(kStamp + R"(\[Evil\?\?2024.* peer 4 item 13\] Connect)"))) << l[2];
    EXPECT_TRUE(std::regex_match(l[3], std::regex(kStamp + "---- End Program ----"))) << l[3];

    // The next run appends.
    {
        ProgramLog log;
        log.Start(folder);
    }
    // Four lines from the first run plus the two marks of the second.
    EXPECT_EQ(lines(vxtest::readFile(path)).size(), 6u);
}

TEST(ProgramLog, WritesFromSeveralThreadsStayWholeLines) {
    const std::string folder = vxtest::sandbox().root + "/install-threads";
    std::filesystem::create_directories(folder);
    constexpr int kThreads = 4, kEach = 200;
    std::string path;
    {
        ProgramLog log;
        log.Start(folder);
        path = log.FilePath();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kEach; ++i)
                    log.Add(MakeLogRecord("R" + std::to_string(t), "127.0.0.1", t, t, kLogCameraCount, i));
            });
        // Joined inside the block, since the threads use the log by reference and it is destroyed
        // at the block's end.
        for (auto& th : threads)
            th.join();
    }
    auto l = lines(vxtest::readFile(path));
    // 4 x 200 records and the two marks, 802 lines. The first and last are skipped below, and the
    // order among threads is left open.
    ASSERT_EQ(l.size(), size_t(kThreads * kEach + 2));
    const std::regex record(kStamp + R"(\[R\d \(127\.0\.0\.1\) peer \d item \d\] Number of camera : \d+)");
    for (size_t i = 1; i + 1 < l.size(); ++i)
        ASSERT_TRUE(std::regex_match(l[i], record)) << l[i];
}

TEST(ProgramLog, ALargeOldFileIsSetAsideAtStart) {
    const std::string folder = vxtest::sandbox().root + "/install-old";
    // One byte over the limit, so Start moves the file to the name ending in .1 and begins a new
    // one.
    const std::string old = vxtest::writeFile("install-old/Orvanta.log",
                                              std::string(ProgramLog::kRotateBytes + 1, 'o'));
    {
        ProgramLog log;
        log.Start(folder);
    }
    EXPECT_EQ(std::filesystem::file_size(old + ".1"), std::uintmax_t(ProgramLog::kRotateBytes + 1));
    EXPECT_EQ(lines(vxtest::readFile(old)).size(), 2u);
}

// Neither Start nor Add may fail the program when the folder is missing; the log then simply has
// no file.
TEST(ProgramLog, UnwritableFolderLosesOnlyTheLog) {
    ProgramLog log;
    log.Start(vxtest::sandbox().root + "/missing/folder");
    log.Add(MakeLogRecord("Shop", "10.0.0.7", 1, 1, kLogDisconnect));
    EXPECT_FALSE(std::filesystem::exists(log.FilePath()));
}

TEST(DebugTrace, ReachesOnlyAWatchingSink) {
    DebugTraceFormat(kTracePacket, 0x1d, 40);   // nobody watching: nothing happens
    std::vector<std::string> seen;
    SetTraceSinkForTests([&seen](const std::string& t) { seen.push_back(t); });
    DebugTraceFormat(kTracePacket, 0x1d, 40);
    DebugTraceFormat(kTraceLiveOffset, 30000, 20000);
    DebugTrace("text");
    // Cleared while seen still exists, as the sink refers to it; the text traced afterwards must
    // not appear.
    SetTraceSinkForTests({});
    DebugTrace("after");
    // The first packet value is written in hexadecimal and the second in decimal: 0x1d and 40 give
    // "1d - 40".
    EXPECT_EQ(seen, (std::vector<std::string>{"Packet - 1d - 40", "Live Data Offset Error 30000 != 20000", "text"}));
}
