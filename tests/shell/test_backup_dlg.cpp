// The backup dialog against the recorder simulator without the main
// window: malformed replies change nothing, and a web-CGI recorder's day
// list and day map come from its HTTP link (a stand-in here).
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "link/cgi_link.h"
#include "link/net_manager.h"
#include "record/backup_dlg.h"
#include "tests/link/conn_support.h"
#include "tests/shell/backup_support.h"
#include "tests/support/command.h"
#include "tests/support/dvrsim.h"
#include "tests/support/sandbox.h"

using backuptest::ChooseFirstRecorder;
using backuptest::DayButton;
using backuptest::Tick;
using conntest::WaitFor;

namespace {

// The shell echoes ok only after the generator exits with success, so a failed run returns an
// empty path, which the caller asserts against.
std::string MakeDays() {
    const std::string data = vxtest::sandbox().root + "/recordings";
    const std::string tool = vxtest::sourceDir() + "/tools/dvrsim/dayset.py";
    return vxtest::commandLine("python3 '" + tool + "' make '" + data + "' && echo ok") == "ok" ? data : "";
}

// Pumps Qt events on every poll, because the dialog lives on this thread and could not finish
// loading while the test blocks. The result is false when the wait gives up; Load and Copy go on
// regardless and leave the verdict to the checks on what they collected.
bool Settled(VXBackupDlg& d) {
    return WaitFor([&] {
        QCoreApplication::processEvents();
        return !d.Loading();
    });
}

// What the dialog took from the recorder for the 1st.
struct Seen {
    // The defaults describe a load that brought nothing, so an early return compares unequal to a
    // good run.
    std::vector<int> days;
    int hour = -1, start = -1, end = -1;
    std::vector<int> timeline;   // rows 0-4 over the hour 10
    // Keyed by the channel number stored in the row's first cell, with the text of column 4 as the
    // value.
    std::map<int, std::string> sizes;
    // Compares every field, so a field added here joins the malformed-reply comparison by itself.
    bool operator==(const Seen&) const = default;
};

// Walks the dialog as a user would: choose the recorder, wait for the days, click the 1st, then
// ask for the sizes. Each step needs the previous replies to have arrived, hence a Settled between
// them.
Seen Load(VXBackupDlg& d) {
    Seen s;
    ChooseFirstRecorder(d);
    // A timeout is not reported here; the short day list ends up in the result and fails the
    // test's comparison.
    WaitFor([&] { QCoreApplication::processEvents(); return d.DayList().size() == 2; });
    Settled(d);
    s.days = d.DayList();
    // The button can be missing or disabled when the day list did not arrive, and then the day is
    // not loaded.
    if (QPushButton* b = DayButton(d, 1); b && b->isEnabled()) {
        QTest::mouseClick(b, Qt::LeftButton);
        QCoreApplication::processEvents();
        Settled(d);
    }
    s.hour = d.CurrentHour();
    s.start = d.SpanStart();
    s.end = d.SpanEnd();
    // Minutes count from midnight, so 600 to 659 is 10:00 to 10:59. Five rows of 60 minutes give
    // 300 values, stored row after row.
    for (int row = 0; row <= 4; ++row)
        for (int m = 600; m < 660; ++m)
            s.timeline.push_back(d.TimelineValue(row, m));
    // An hour of -1 means the day brought no data. The size request is skipped then and sizes
    // stays empty, which is what the cut case expects.
    if (s.hour >= 0) {
        auto* list = static_cast<QTableWidget*>(d.Control(VXBackupDlg::kList));
        QTest::mouseClick(d.Control(VXBackupDlg::kRequireSpace), Qt::LeftButton);
        Settled(d);
        QCoreApplication::processEvents();
        for (int r = 0; r < list->rowCount(); ++r)
            s.sizes[list->item(r, 0)->data(Qt::UserRole).toInt()] = list->item(r, 4)->text().toStdString();
    }
    return s;
}

// Each call builds its own simulator, connection and dialog, so no state carries over between
// modes. The simulator is declared first and therefore destroyed last, after the dialog and the
// server. A failed login returns the default Seen.
Seen LoadFrom(const std::string& data, const std::string& malformed) {
    vxtest::DvrSim sim(conntest::SimConfig("device_class = 2\nchannels = 4\n") + "[search]\ndata = " + data +
                       "\nfragment = 700\nmalformed = " + malformed + "\n");
    conntest::Client client;
    VXNetServer server;
    DvrConnectInfo info = conntest::Record("127.0.0.1", sim.port());
    server.Init(nullptr, &info);
    if (client.manager.Connect(&server) != 0 || !conntest::WaitLoginAnswer(server))
        return {};
    VXBackupDlg dlg;
    // The links reach the dialog through this shared pointer, so it is set before the dialog opens
    // and cleared before the dialog is destroyed.
    GetRecordWindows().backupDlg = &dlg;
    dlg.ShowDialog(5);
    Seen s = Load(dlg);
    GetRecordWindows().backupDlg = nullptr;
    client.manager.DisconnectAll();
    return s;
}

} // namespace

TEST(BackupDialog, MalformedRepliesChangeNothing) {
    const std::string data = MakeDays();
    ASSERT_FALSE(data.empty());
    // The reference for every later run; the assertions after it make sure that it holds data,
    // since two empty results would also compare equal.
    const Seen clean = LoadFrom(data, "");
    ASSERT_EQ(clean.days, (std::vector<int>{20240301, 20240315}));
    ASSERT_EQ(clean.hour, 10);
    ASSERT_EQ(clean.sizes.size(), 5u);
    // Fragments past the reply buffer or past the reply's end, totals
    // below the head, every fragment twice: what arrives whole is the same.
    for (const char* mode : {"beyond", "tiny", "past", "twice", "beyond,tiny,twice"}) {
        const Seen s = LoadFrom(data, mode);
        EXPECT_TRUE(s == clean) << mode;
    }
    // Short maps and heads count as replies without data: the day list
    // stands, the day holds nothing and nothing hangs.
    const Seen cut = LoadFrom(data, "cut");
    EXPECT_EQ(cut.days, clean.days);
    EXPECT_EQ(cut.hour, -1);
    // The timeline keeps its 300 entries, but each of them is 0.
    EXPECT_EQ(cut.timeline, std::vector<int>(clean.timeline.size(), 0));
    EXPECT_TRUE(cut.sizes.empty());
}

namespace {

// The HTTP link of a web-CGI recorder: opens at once; its day list and the
// day map of the 1st go to the backup dialog as the link hands them over.
struct StandInLink : CCgiLink {
    using CCgiLink::CCgiLink;
    int Open(const char*, const char*, const char*, const char*, int) override {
        open_ = true;
        state = 1;
        return 0;
    }
    void Close(int) override { open_ = false; }
    int IsOpen() override { return open_ ? 1 : 0; }
    // Answers with the day list, one day to a line, inside the call itself. Without an open dialog
    // the pointer is null and nothing is sent.
    void ClearDayMap() override {
        const std::string days = "20240301\n20240315\n";
        if (CDVRBackupDlg* d = GetRecordWindows().backupDlg.load())
            d->ShowHttpDayList(0, days.c_str(), int(days.size()));
    }
    void PublishDayMap(int day) override {
        auto map = std::make_unique<HttpDayMap>();
        // The requested day is handed back in the map. Days other than the 1st go out without
        // listed being set here and without minutes.
        map->day = day;
        if (day == 20240301) {
            map->listed = true;
            // Each minute holds a bit mask of channels, bit 0 for channel 1. Minutes 598 to 641
            // are 9:58 to 10:41 inclusive, so the recording crosses into hour 10.
            for (int m = 9 * 60 + 58; m <= 10 * 60 + 41; ++m)
                map->minutes[m] = 0x3;     // channels 1 and 2
            map->minutes[10 * 60 + 44] = 0x4;   // channel 3, the last minute
        }
        if (CDVRBackupDlg* d = GetRecordWindows().backupDlg.load())
            d->ShowHttpDayMap(*map);
    }
    std::atomic<bool> open_{false};
};

} // namespace

TEST(BackupDialog, WebCgiRecorderTakesItsDaysFromTheHttpLink) {
    conntest::Client client;
    // The factory is static and shared by all tests in the program, so it is installed before
    // connecting and reset at the end.
    CCgiLink::SetFactory([](VXNetServer* owner) -> CCgiLink* { return new StandInLink(owner); });
    VXNetServer web;
    DvrConnectInfo info;
    info.SetAddress("127.0.0.1");
    info.port = 8080;
    info.SetId("admin");
    info.SetPassword("1234");
    info.modelType = 1;
    web.Init(nullptr, &info);
    ASSERT_EQ(client.manager.Connect(&web), 0);

    VXBackupDlg dlg;
    GetRecordWindows().backupDlg = &dlg;
    dlg.ShowDialog(5);
    ChooseFirstRecorder(dlg);
    // One pass is enough here, as the link answers within the calls and no network reply has to be
    // awaited.
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.DayList(), (std::vector<int>{20240301, 20240315}));
    EXPECT_EQ(static_cast<QLabel*>(dlg.Control(VXBackupDlg::kMonthText))->text(), QStringLiteral("2024 - 03"));
    ASSERT_NE(DayButton(dlg, 1), nullptr);
    QTest::mouseClick(DayButton(dlg, 1), Qt::LeftButton);
    QCoreApplication::processEvents();
    // The last recorded minute is 10:44, or 644, and 644 / 60 gives hour 10. The span ends on that
    // minute and begins five minutes earlier, at 639.
    EXPECT_EQ(dlg.CurrentHour(), 10);
    EXPECT_EQ(dlg.SpanEnd(), 10 * 60 + 44);
    EXPECT_EQ(dlg.SpanStart(), 10 * 60 + 39);
    // At 10:00 the mask is 0x3: bit 0 is set, so row 0 shows 1, and bit 2 is clear, so row 2 shows
    // 0.
    EXPECT_EQ(dlg.TimelineValue(0, 10 * 60), 1);
    EXPECT_EQ(dlg.TimelineValue(2, 10 * 60), 0);

    QTest::mouseClick(dlg.Control(VXBackupDlg::kRequireSpace), Qt::LeftButton);
    auto* list = static_cast<QTableWidget*>(dlg.Control(VXBackupDlg::kList));
    // Channels 1 and 2 have minutes 639 to 641 within the span and channel 3 has 644, which makes
    // three rows.
    ASSERT_EQ(list->rowCount(), 3);
    // The day map supplied minutes but no sizes, so the size column shows a dash.
    for (int r = 0; r < list->rowCount(); ++r)
        EXPECT_EQ(list->item(r, 4)->text(), QStringLiteral("-"));
    // The row starts at the span's start and ends at channel 1's last recorded minute, 641, not at
    // the span's end.
    EXPECT_EQ(list->item(0, 2)->text(), QStringLiteral("10:39:00"));
    EXPECT_EQ(list->item(0, 3)->text(), QStringLiteral("10:41:00"));

    GetRecordWindows().backupDlg = nullptr;
    client.manager.Disconnect(&web);
    CCgiLink::SetFactory(nullptr);
}

namespace {

using RowState = VXBackupDlg::RowState;

// Hall is the name Copy gives the recorder, so the two must change together. The trailing slash
// lets callers append a file name.
std::string DirectDay() {
    return vxtest::sandbox().programDir + "/Backup/Direct/Hall/20240301/";
}

struct CopyRun {
    std::vector<int> channels;   // the list's rows
    // second stays empty unless START was pressed again; both are empty when the connection
    // failed.
    std::vector<VXBackupDlg::RowView> first, second;
    bool stoppedAtOnce = false;
};

// The rows of channels 0-3 and the audio row (4) over 10:31-10:33 ticked and started; with stop,
// STOP is pressed while channel 2's row waits for the read that is never
// answered, and with again START once more.
CopyRun Copy(const std::string& data, const std::string& faults, bool stop, bool again) {
    CopyRun out;
    // faults lands inside the [search] section, so it must consist of whole lines for that
    // section.
    vxtest::DvrSim sim(conntest::SimConfig("device_class = 2\nchannels = 4\n") + "[search]\ndata = " + data + "\n" +
                       faults);
    conntest::Client client;
    VXNetServer server;
    DvrConnectInfo info = conntest::Record("127.0.0.1", sim.port());
    server.Init(nullptr, &info);
    client.host.Name(server, "Hall");
    if (client.manager.Connect(&server) != 0 || !conntest::WaitLoginAnswer(server))
        return out;
    VXBackupDlg dlg;
    GetRecordWindows().backupDlg = &dlg;
    dlg.ShowDialog(5);
    if (!QTest::qWaitForWindowExposed(&dlg))
        return out;
    ChooseFirstRecorder(dlg);
    WaitFor([&] { QCoreApplication::processEvents(); return dlg.DayList().size() == 1; });
    Settled(dlg);
    QTest::mouseClick(DayButton(dlg, 1), Qt::LeftButton);
    Settled(dlg);
    QTest::mouseDClick(&dlg, Qt::LeftButton, {}, backuptest::Cell(dlg, 0, 631));
    auto* list = static_cast<QTableWidget*>(dlg.Control(VXBackupDlg::kList));
    QTest::mouseClick(dlg.Control(VXBackupDlg::kRequireSpace), Qt::LeftButton);
    Settled(dlg);
    QCoreApplication::processEvents();
    // A fatal assertion cannot be used in a function that returns a value, so this reports the
    // dialog's state and carries on.
    EXPECT_GT(list->rowCount(), 0) << "days " << dlg.DayList().size() << ", hour " << dlg.CurrentHour() << ", span "
                                   << dlg.SpanStart() << "-" << dlg.SpanEnd() << ", loading " << dlg.Loading();
    for (int r = 0; r < list->rowCount(); ++r) {
        out.channels.push_back(list->item(r, 0)->data(Qt::UserRole).toInt());
        Tick(list, r);
    }
    auto* start = dlg.Control(VXBackupDlg::kStartStop);
    QTest::mouseClick(start, Qt::LeftButton);
    if (stop) {
        // Row 1 downloading shows only that row 0 is done; the simulator's log then proves that
        // the unanswered read was really sent. STOP pressed earlier would test a different moment.
        WaitFor([&] {
            QCoreApplication::processEvents();
            const auto rows = dlg.Rows();
            return rows.size() > 1 && rows[1].state == RowState::kDownloading;
        });
        // The copy waits for the read that goes unanswered.
        const bool stalled = WaitFor([&] {
            // Looks at the log without waiting, so that events are pumped between the looks and
            // the copy can advance.
            QCoreApplication::processEvents();
            return sim.waitForLine("event copy fault stall", 0);
        }, 60000);
        if (!stalled) {
            const std::string log = sim.log();
            ADD_FAILURE() << "the copy never reached the unanswered read; the simulator's log ends:\n"
                          << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
        }
        QTest::mouseClick(start, Qt::LeftButton);   // STOP
        // Read before any further events are processed, so the copy must have ended within the
        // click itself.
        out.stoppedAtOnce = !dlg.CopyRunning();
    }
    // Serves both paths: a plain run waits here for its natural end, while a stopped run passes at
    // once if STOP took effect.
    WaitFor([&] { QCoreApplication::processEvents(); return !dlg.CopyRunning(); }, 60000);
    QCoreApplication::processEvents();
    out.first = dlg.Rows();
    if (again) {
        QTest::mouseClick(start, Qt::LeftButton);
        WaitFor([&] { QCoreApplication::processEvents(); return !dlg.CopyRunning(); }, 60000);
        QCoreApplication::processEvents();
        out.second = dlg.Rows();
    }
    GetRecordWindows().backupDlg = nullptr;
    client.manager.DisconnectAll();
    return out;
}

std::vector<RowState> States(const std::vector<VXBackupDlg::RowView>& rows) {
    std::vector<RowState> s;
    for (const auto& r : rows)
        s.push_back(r.state);
    return s;
}

} // namespace

TEST(BackupCopy, RowsEndAsTheCopyGoes) {
    const std::string data = vxtest::sandbox().root + "/copyset";
    ASSERT_EQ(vxtest::commandLine("python3 '" + vxtest::sourceDir() + "/tools/dvrsim/dayset.py' make '" + data +
                    "' 20240301:copy && echo ok"),
              "ok");
    constexpr RowState C = RowState::kComplete, E = RowState::kError, X = RowState::kCancel;
    struct Case {
        const char* what;
        std::string faults;
        bool stop;
        // One state for each list row in order, the audio row being the fifth.
        std::vector<RowState> want;   // channels 0-3
    } cases[] = {
        // Channel 2 ends through empty seconds, channel 3 holds one minute,
        // the audio row comes last.
        {"all complete", "", false, {C, C, C, C, C}},
        {"a read answered with a status", "fail_read = 401:10\n", false, {C, E, X, X, X}},
        {"STOP in the middle", "stall_read = 401:10\n", true, {C, X, X, X, X}},
        {"the connection dropped", "drop_read = 401:10\n", false, {C, E, X, X, X}},
        {"an audio read answered with a status", "fail_read = 404:5\n", false, {C, C, C, C, E}},
        // A stray fragment past the 1,572,864-byte frame buffer.
        {"a fragment past the frame buffer", "malformed = beyond\n", false, {E, X, X, X, X}},
    };
    // An error or a dropped connection ends the whole run: earlier rows stay complete, the failing
    // row shows the error and the rows after it are cancelled. STOP also cancels the row in
    // progress.
    for (const Case& c : cases) {
        const CopyRun run = Copy(data, c.faults, c.stop, false);
        ASSERT_EQ(run.channels, (std::vector<int>{0, 1, 2, 3, 4})) << c.what;
        EXPECT_EQ(States(run.first), c.want) << c.what;
        if (c.stop) {
            EXPECT_TRUE(run.stoppedAtOnce) << c.what;
        }
        for (const auto& r : run.first) {
            if (r.state == C) {
                EXPECT_EQ(r.permille, 1000) << c.what << " channel " << r.channel;
            }
        }
    }
}

TEST(BackupCopy, ASecondStartCopiesTheUnfinishedRowsAsIfNeverStopped) {
    const std::string data = vxtest::sandbox().root + "/copyset";
    ASSERT_EQ(vxtest::commandLine("python3 '" + vxtest::sourceDir() + "/tools/dvrsim/dayset.py' make '" + data +
                    "' 20240301:copy && echo ok"),
              "ok");
    // Run for the files it leaves on disk, which are the reference; its row states are not looked
    // at.
    Copy(data, "", false, false);
    std::map<std::string, std::string> whole;
    for (const char* f : {"h103100.002", "ih103100.002", "h103100.003", "ih103100.003", "a0103100.001",
                          "a0103100.004"})
        whole[f] = vxtest::readFile(DirectDay() + f);
    // Two empty reads would compare equal, so the reference has to hold bytes.
    ASSERT_FALSE(whole["h103100.002"].empty());
    // Without this the reference copy's own files could satisfy the comparison after the second
    // run.
    std::filesystem::remove_all(DirectDay());

    const CopyRun run = Copy(data, "stall_read = 401:10\n", true, true);
    EXPECT_EQ(States(run.first), (std::vector<RowState>{RowState::kComplete, RowState::kCancel, RowState::kCancel,
                                                        RowState::kCancel, RowState::kCancel}));
    // Includes row 0, which was already complete when STOP was pressed and must stay so.
    EXPECT_EQ(States(run.second), std::vector<RowState>(5, RowState::kComplete));
    // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message; only the
    // file name is printed.
    for (const auto& [name, bytes] : whole)
        EXPECT_TRUE(vxtest::readFile(DirectDay() + name) == bytes) << name;
}
