// The backup dialog through the whole client: the main window's Backup
// button, a class-2 recorder of the simulator with two recorded days, the
// recorder, a day and an hour chosen, the timeline's span and its mouse,
// and "REQUIRE_SPACE" against what Python computes from the same index.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "platform/paths.h"
#include "record/backup_dlg.h"
#include "record/store_writer.h"
#include "shell/msg_dlg.h"
#include "shell/vx_message_box.h"
#include "site/client_settings.h"
#include "site/vx_item_dvr.h"
#include "tests/shell/backup_support.h"
#include "tests/shell/live_road_support.h"
#include "tests/support/command.h"
#include "tests/support/dvrsim.h"

using backuptest::Cell;
using backuptest::DayButton;
using backuptest::Tick;
using livetest::WaitBoxGone;
using maintest::WaitFor;

namespace {

// The script is used two ways here: its "make" command builds the recordings the simulator serves,
// and its "size" command works out from the same files what the dialog's list should show.
std::string DaySet() { return vxtest::sourceDir() + "/tools/dvrsim/dayset.py"; }

// Takes a minute of the day and gives the four digits the script expects: 632 becomes 632 / 60 =
// 10 and 632 % 60 = 32, so "1032". Four digits and the terminator fit the buffer for every minute
// of a day.
std::string Hhmm(int minute) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d%02d", minute / 60, minute % 60);
    return b;
}

// Python's size text of a channel's part of the span, "-" for none.
std::string PythonSize(const std::string& data, const std::string& date, int channel, int start, int end) {
    // Both ends go out as minutes of the day turned into clock digits. The text that comes back is
    // compared as it stands with the list's size column, so the script and the dialog have to
    // agree on rounding and unit, not only on the byte count.
    return vxtest::commandLine("python3 '" + DaySet() + "' size '" + data + "' " + date + " " + std::to_string(channel) + " " +
               Hhmm(start) + " " + Hhmm(end));
}

// The list's size column by channel.
std::map<int, std::string> Sizes(QTableWidget* list) {
    // Column 0 carries the channel number as user data and column 4 the size text. Keying by
    // channel keeps the comparison independent of row order. The items are used without a null
    // check, so callers wait until the rows exist.
    std::map<int, std::string> out;
    for (int r = 0; r < list->rowCount(); ++r)
        out[list->item(r, 0)->data(Qt::UserRole).toInt()] = list->item(r, 4)->text().toStdString();
    return out;
}

// Sets the span through the dialog's own gestures: a left double click places the start, a right
// one the end. Callers give either a minute of the hour (32) or a minute of the day (630).
void SetSpan(VXBackupDlg& d, int start, int end) {
    // The end goes to the hour's last minute first because a start placed at or past the current
    // end is held one minute before it. With an old span of 36 to 37, asking for 40 to 45 directly
    // would leave the start at 36.
    QTest::mouseDClick(&d, Qt::RightButton, {}, Cell(d, 0, 59));
    QTest::mouseDClick(&d, Qt::LeftButton, {}, Cell(d, 0, start));
    QTest::mouseDClick(&d, Qt::RightButton, {}, Cell(d, 0, end));
}

} // namespace

// Everything is read inside the main window's callback and stored in locals, then checked after
// the window has gone. The run has three stages: the default span measured, the span widened and
// measured again, then the mouse gestures and the second day.
TEST(LiveBackup, BackupButtonShowsTheDialogThatMeasuresARecordedSpan) {
    livetest::LinkLiveProgramFiles();
    const std::string data = vxtest::sandbox().root + "/recordings";
    // The "echo ok" turns the script's exit status into text that can be compared: a failing
    // script leaves the "ok" out.
    ASSERT_EQ(vxtest::commandLine("python3 '" + DaySet() + "' make '" + data + "' && echo ok"), "ok");
    // The device_class line joins whichever section the default configuration ends with, so it has
    // to come before the new [search] header.
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) + "device_class = 2\n[search]\ndata = " +
                       data + "\n");
    ASSERT_NE(sim.port(), 0);
    // Written after the simulator starts, because the tree needs the port it was given, and before
    // the main window runs and loads the tree.
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Hall", sim.port(), 4}}));

    // These starting values make a run that returns early fail below: shown stays false, and the
    // minute and hour values stay at -1, which no real span or hour has.
    bool shown = false;
    std::vector<int> days;
    std::vector<int> enabledDays;
    std::string month;
    int start = -1, end = -1, hour = -1, earlyStart = -1, earlyEnd = -1;
    std::vector<int> hours;
    QImage shot;
    std::map<int, std::string> sizes, sizesFromEmpty;
    struct Mouse {
        const char* what;
        int start, end;   // after the gesture
    };
    std::vector<Mouse> mouse;
    livetest::RunMainWindow([&](CMainDlg& m) {
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        if (!livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect) || !dvr->GetNetServer().IsConnected())
            return;
        VXBackupDlg* d = backuptest::OpenForFirstRecorder(m);
        shown = d && d->isVisible() && d->showState == 5;
        if (!shown)
            return;
        // Two conditions are needed: the day list has both days, and the wait box has gone so that
        // it no longer stands in the way of the clicks that follow.
        WaitFor([&] { return d->DayList().size() == 2 && WaitBoxGone(m); });
        days = d->DayList();
        month = static_cast<QLabel*>(d->Control(VXBackupDlg::kMonthText))->text().toStdString();
        // Tries all 31 numbers and skips those without a button, so the result lists exactly the
        // days that can be clicked. It must match the recorded days, with no extra day enabled.
        for (int day = 1; day <= 31; ++day)
            if (QPushButton* b = DayButton(*d, day); b && b->isEnabled())
                enabledDays.push_back(day);

        // The 1st: maps and heads fill the timeline.
        QTest::mouseClick(DayButton(*d, 1), Qt::LeftButton);
        WaitFor([&] { return d->CurrentHour() >= 0 && WaitBoxGone(m); });
        // Gives the event loop a moment to deliver pending updates before the span is read and the
        // dialog is grabbed.
        QTest::qWait(50);
        start = d->SpanStart();
        end = d->SpanEnd();
        hour = d->CurrentHour();
        for (int h = 0; h < 24; ++h)
            if (d->Control(VXBackupDlg::HourButtonId(h))->isEnabled())
                hours.push_back(h);
        // A fixed 32-bit format makes the pixel reads below independent of the screen's own
        // format. The picture is taken while the span is still the default 10:32 to 10:37, which
        // the colour checks rely on.
        shot = d->grab().toImage().convertToFormat(QImage::Format_RGB32);
        shot.save(QString::fromStdString(vxtest::outputPath("backup_dialog.png")));

        auto* require = static_cast<QPushButton*>(d->Control(VXBackupDlg::kRequireSpace));
        auto* list = static_cast<QTableWidget*>(d->Control(VXBackupDlg::kList));
        QTest::mouseClick(require, Qt::LeftButton);
        // Five rows are the four channels and the audio row, which is numbered channel 4.
        WaitFor([&] { return list->rowCount() == 5 && WaitBoxGone(m); });
        sizes = Sizes(list);

        // A span whose first second is empty on channel 1 (10:30:00).
        QTest::mouseDClick(d, Qt::LeftButton, {}, Cell(*d, 0, 630));
        QTest::mouseClick(require, Qt::LeftButton);
        // The list still has five rows from the first measurement, so the row count alone could be
        // true before the new one has begun. The span's start confirms the double click, and the
        // pause with a second wait lets the new sizes arrive.
        WaitFor([&] { return list->rowCount() == 5 && WaitBoxGone(m) && d->SpanStart() == 630; });
        QTest::qWait(50);
        WaitFor([&] { return list->rowCount() == 5 && WaitBoxGone(m); });
        sizesFromEmpty = Sizes(list);

        // The timeline's mouse, each from 10:32-10:37.
        auto record = [&](const char* what) { mouse.push_back({what, d->SpanStart() - 600, d->SpanEnd() - 600}); };
        // Presses, moves by way of the midpoint and releases, so the dialog sees a real drag
        // rather than a jump: from 32 to 35 it passes minute 33. The row is 1, not the 0 used by
        // SetSpan, so the gestures are tried on another channel's row as well.
        auto drag = [&](int from, int to) {
            QTest::mousePress(d, Qt::LeftButton, {}, Cell(*d, 1, from));
            QTest::mouseMove(d, Cell(*d, 1, (from + to) / 2));
            QTest::mouseMove(d, Cell(*d, 1, to));
            QTest::mouseRelease(d, Qt::LeftButton, {}, Cell(*d, 1, to));
        };
        // Most gestures start from a freshly set span, so a wrong result in one does not spoil the
        // next. The recorded values are minutes of the hour: a span start of 632 is stored as 32.
        SetSpan(*d, 32, 37);
        record("set");
        drag(32, 35);
        record("start dragged on");
        SetSpan(*d, 32, 37);
        // The start cannot pass the end: dragged to 50 with the end at 37, it stops at 36.
        drag(32, 50);
        record("start dragged past the end");
        SetSpan(*d, 32, 37);
        drag(37, 45);
        record("end dragged on");
        SetSpan(*d, 32, 37);
        // The mirror case: the end dragged to 10 with the start at 32 stops at 33, so the span
        // keeps at least one minute between its ends.
        drag(37, 10);
        record("end dragged before the start");
        SetSpan(*d, 32, 37);
        // Minute 34 is neither end of the span, so the press takes hold of nothing and 32 to 37
        // must remain.
        drag(34, 50);
        record("a drag from inside the span");
        // The four double clicks after this build on one another without a reset: 20 to 37, then
        // 36 to 37, then 36 to 50, and 36 to 37 again. Changing their order changes the expected
        // values.
        SetSpan(*d, 32, 37);
        QTest::mouseDClick(d, Qt::LeftButton, {}, Cell(*d, 2, 20));
        record("left double click before");
        QTest::mouseDClick(d, Qt::LeftButton, {}, Cell(*d, 2, 40));
        record("left double click past the end");
        QTest::mouseDClick(d, Qt::RightButton, {}, Cell(*d, 2, 50));
        record("right double click later");
        QTest::mouseDClick(d, Qt::RightButton, {}, Cell(*d, 2, 5));
        record("right double click before the start");

        // The 15th ends at 10:03.
        QTest::mouseClick(DayButton(*d, 15), Qt::LeftButton);
        WaitFor([&] { return d->CurrentHour() >= 0 && WaitBoxGone(m); });
        // The 15th shows the default span cut short at the hour. On the 1st it runs from five
        // minutes before 10:37, but five minutes before 10:03 would be 9:58, so the start is
        // expected at 10:00.
        earlyStart = d->SpanStart();
        earlyEnd = d->SpanEnd();
        d->close();
    });

    // Checked first because the callback returns early when the connection or the dialog fails,
    // and nothing after that point would mean anything.
    ASSERT_TRUE(shown);
    EXPECT_EQ(days, (std::vector<int>{20240301, 20240315}));
    EXPECT_EQ(month, "2024 - 03");
    EXPECT_EQ(enabledDays, (std::vector<int>{1, 15}));
    EXPECT_EQ(hours, (std::vector<int>{10}));
    EXPECT_EQ(hour, 10);
    EXPECT_EQ(start, 10 * 60 + 32);
    EXPECT_EQ(end, 10 * 60 + 37);
    EXPECT_EQ(earlyStart, 10 * 60);
    EXPECT_EQ(earlyEnd, 10 * 60 + 3);

    // Colours on the grab: the marked minutes of channel 1, plain recorded
    // minutes outside the span, green inside, red at the span's ends.
    ASSERT_FALSE(shot.isNull());
    // A second dialog that is not shown, used only to ask where a cell lies. The one that was
    // grabbed belonged to the main window's run, and the same layout gives the same rectangles.
    VXBackupDlg probe;
    auto colourAt = [&](int row, int minute) {
        // Samples the middle of the cell, away from grid lines and from the marks at the span's
        // ends. The mask drops the alpha byte so that only red, green and blue are compared.
        const QRect c = probe.CellRect(row, minute);
        return QColor(shot.pixel(c.center())).rgb() & 0xFFFFFF;
    };
    // The dialog's colours are COLORREF values, with red in the lowest byte, while QRgb has blue
    // there. Converting through QColor puts both sides in the same order before the comparison.
    auto rgb = [](std::uint32_t colorref) { return vx::toQColor(colorref).rgb() & 0xFFFFFF; };
    EXPECT_EQ(colourAt(0, 22), rgb(VXBackupDlg::kMarkedColour));
    EXPECT_EQ(colourAt(0, 24), rgb(VXBackupDlg::kMarkedColour));
    EXPECT_EQ(colourAt(0, 21), rgb(VXBackupDlg::kRecordedColour));
    EXPECT_EQ(colourAt(0, 34), rgb(VXBackupDlg::kSpanColour));
    EXPECT_EQ(colourAt(4, 30), rgb(VXBackupDlg::kRecordedColour));   // the audio row
    EXPECT_NE(colourAt(0, 45), rgb(VXBackupDlg::kRecordedColour));   // nothing recorded
    // The end mark is looked for at the cell's top left corner, not at its centre as for the other
    // colours.
    const QRect startCell = probe.CellRect(0, 32);
    EXPECT_EQ(QColor(shot.pixel(startCell.topLeft())).rgb() & 0xFFFFFF, rgb(VXBackupDlg::kSpanEndColour));

    // Each row's size is Python's; channel 2 ends on 10:37:05 alone and
    // walks back to 10:33, channel 3 holds 10:37:00 alone.
    ASSERT_EQ(sizes.size(), 5u);
    for (const auto& [channel, size] : sizes)
        EXPECT_EQ(size, PythonSize(data, "20240301", channel, 632, 637)) << "channel " << channel;
    ASSERT_EQ(sizesFromEmpty.size(), 5u);
    for (const auto& [channel, size] : sizesFromEmpty)
        EXPECT_EQ(size, PythonSize(data, "20240301", channel, 630, 637)) << "channel " << channel;
    // Guards the second measurement: if the list still held the first sizes, channel 0 would show
    // the same text twice.
    EXPECT_NE(sizesFromEmpty[0], sizes[0]);

    // The expected spans stand in the order the gestures were recorded. Adding a gesture above
    // means adding its row here at the same place.
    struct Want {
        const char* what;
        int start, end;
    } want[] = {
        {"set", 32, 37},
        {"start dragged on", 35, 37},
        {"start dragged past the end", 36, 37},
        {"end dragged on", 32, 45},
        {"end dragged before the start", 32, 33},
        {"a drag from inside the span", 32, 37},
        {"left double click before", 20, 37},
        {"left double click past the end", 36, 37},
        {"right double click later", 36, 50},
        {"right double click before the start", 36, 37},
    };
    // Has to stop the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(mouse.size(), std::size(want));
    for (std::size_t k = 0; k < mouse.size(); ++k) {
        EXPECT_STREQ(mouse[k].what, want[k].what);
        EXPECT_EQ(mouse[k].start, want[k].start) << want[k].what;
        EXPECT_EQ(mouse[k].end, want[k].end) << want[k].what;
    }
}

namespace {

// Gives one MD5 per decoded picture, so two streams can be compared by what they show instead of
// by their bytes. An ffmpeg that cannot read the file prints no frames, and the list stays empty.
std::vector<std::string> Framemd5(const std::string& path) {
    std::vector<std::string> md5;
    std::istringstream in(vxtest::commandLine("ffmpeg -nostdin -v error -f h264 -i '" + path + "' -f framemd5 -"));
    // Lines starting with '#' are the format's header. In a frame line the hash is the last
    // comma-separated field, and the + 2 steps over the comma and the space before it.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#' && line.find(',') != std::string::npos)
            md5.push_back(line.substr(line.rfind(',') + 2));
    return md5;
}

// Whether the notify box is up, and what it says.
void noteNotice(bool& shown, MessageBoxParam& request) {
    // The request is copied only while the box is up. Otherwise the caller's value stays at its
    // defaults, so its texts mean something only together with the shown flag.
    VXMessageBox* box = VXMessageBox::Instance();
    shown = box && box->IsShown();
    if (shown)
        request = box->Request();
}

// What one copy run showed, held outside the window so that it can be checked after the run. The
// defaults describe a run in which nothing happened, which the tests' size checks reject.
struct CopySeen {
    int rows = 0, ticked = 0, modelCode = -1;
    std::vector<VXBackupDlg::RowView> states;
    std::string percent;
    std::vector<std::string> midPercents;   // the rows' percent seen while the copy ran
    bool boxShown = false;
    MessageBoxParam box;
};

// The 1st's span 10:31 to 10:33 (it starts inside a key-frame group) of the
// copy set, chosen and measured through the Backup button; the rows of the
// channels given (the audio row is channel 4) are ticked and START pressed.
CopySeen CopyThroughTheWindow(const std::string& data, const std::vector<int>& channels, bool diskFull) {
    // The channel map 1,0,3,2 swaps neighbouring channels, so an audio split that ignored the map
    // would put the blocks into the wrong files.
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) +
                       "device_class = 2\n[login]\nchannel_map = 1,0,3,2\n[search]\ndata = " + data + "\n");
    CopySeen seen;
    if (sim.port() == 0)
        return seen;
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Hall", sim.port(), 4}}));
    livetest::RunMainWindow([&](CMainDlg& m) {
        // The store's disk as the test wants it, whatever this machine's holds.
        m.GetClientSettings()->SetVolumeQuery([diskFull](const std::string&, std::uint64_t* total, std::uint64_t* free) {
            *total = 1ull << 40;
            *free = 1ull << 39;
            // The figures describe a disk half full, 512 GiB free of 1 TiB. A full disk is played
            // by the query reporting failure, not by a small free count.
            return !diskFull;
        });
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        if (!livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect) || !dvr->GetNetServer().IsConnected())
            return;
        // Kept for the check of the index file, whose first word is derived from the recorder's
        // model code.
        seen.modelCode = dvr->GetNetServer().GetModelCode();
        VXBackupDlg* d = backuptest::OpenForFirstRecorder(m);
        if (!d)
            return;
        WaitFor([&] { return d->DayList().size() == 1 && WaitBoxGone(m); });
        if (QPushButton* b = DayButton(*d, 1))
            QTest::mouseClick(b, Qt::LeftButton);
        WaitFor([&] { return d->CurrentHour() >= 0 && WaitBoxGone(m); });
        // Moves only the start, to minute 631 of the day, which is 10:31. The end stays where
        // choosing the day put it.
        QTest::mouseDClick(d, Qt::LeftButton, {}, Cell(*d, 0, 631));
        auto* list = static_cast<QTableWidget*>(d->Control(VXBackupDlg::kList));
        QTest::mouseClick(d->Control(VXBackupDlg::kRequireSpace), Qt::LeftButton);
        WaitFor([&] { return list->rowCount() == 5 && WaitBoxGone(m); });
        seen.rows = list->rowCount();
        for (int r = 0; r < seen.rows; ++r) {
            const int ch = list->item(r, 0)->data(Qt::UserRole).toInt();
            // Rows are picked by the channel stored in the first column, not by row number, so the
            // list's order does not matter.
            if (std::find(channels.begin(), channels.end(), ch) == channels.end())
                continue;
            Tick(list, r);
            // Counts the boxes that really turned to checked, so a click that missed shows up as a
            // wrong count before the copy is judged.
            seen.ticked += list->item(r, 0)->checkState() == Qt::Checked;
        }
        QTest::mouseClick(d->Control(VXBackupDlg::kStartStop), Qt::LeftButton);
        bool shot = false;
        // The wait's condition also does the sampling: each time it is evaluated it looks at the
        // rows, and it ends the wait once the copy stops. Progress can only be seen here, because
        // afterwards just the final percent is left.
        WaitFor([&] {
            for (int r = 0; r < list->rowCount() && d->CopyRunning(); ++r) {
                const std::string pct = list->item(r, 5)->text().toStdString();
                // Leaves out the two end values, so what is collected proves steps in between. A
                // row going from "0.0 %" straight to "100.0 %" adds nothing.
                if (list->item(r, 6)->text() != QStringLiteral("Downloading") || pct == "0.0 %" || pct == "100.0 %")
                    continue;
                // Skips a percent equal to the last one stored, since the condition is evaluated
                // far more often than the text changes.
                if (seen.midPercents.empty() || seen.midPercents.back() != pct)
                    seen.midPercents.push_back(pct);
                if (!shot)
                    shot = d->grab().save(QString::fromStdString(vxtest::outputPath("live_backup_copying.png")));
            }
            return !d->CopyRunning();
        }, 60000);
        QTest::qWait(50);
        // Keeps the rows of the requested channels in list order, ticked or not, so the results
        // can be indexed in that order by the tests.
        for (const auto& r : d->Rows())
            if (std::find(channels.begin(), channels.end(), r.channel) != channels.end())
                seen.states.push_back(r);
        seen.percent = list->item(0, 5)->text().toStdString();
        noteNotice(seen.boxShown, seen.box);
        d->close();
    });
    return seen;
}

// The day folder whatever case an earlier case of the process gave the
// backup folder.
std::filesystem::path DirectDay() {
    return vx::paths::resolve(vxtest::sandbox().programDir + "/Backup/Direct/Hall/20240301");
}

// Entries of a written hour file whose word 3 is not 0.
int EntriesWithWord3(const std::string& h, const std::string& ih) {
    return std::atoi(vxtest::commandLine("python3 -c \"import sys; sys.path.insert(0, sys.argv[1]); import store_reader as sr; "
                                         "print(sum(e.w[3] != 0 for _, es in sr.walk_entry_block(sys.argv[2], sys.argv[3])[2] "
                                         "for e in es))\" '" + vxtest::sourceDir() + "/tests/record' '" + h + "' '" + ih + "'")
                         .c_str());
}

} // namespace

// Copies two video channels and the audio row, then compares the files with the source the
// recorder was fed from and with an audio split made by Python.
TEST(LiveBackup, StartCopiesTheTickedChannelsIntoTheDirectTree) {
    livetest::LinkLiveProgramFiles();
    const std::string data = vxtest::sandbox().root + "/copyset";
    ASSERT_EQ(vxtest::commandLine("python3 '" + DaySet() + "' make '" + data + "' 20240301:copy && echo ok"), "ok");
    const CopySeen seen = CopyThroughTheWindow(data, {0, 1, 4}, false);

    ASSERT_EQ(seen.rows, 5);
    ASSERT_EQ(seen.ticked, 3);
    ASSERT_EQ(seen.states.size(), 3u);
    for (const auto& r : seen.states) {
        EXPECT_EQ(r.state, VXBackupDlg::RowState::kComplete) << "channel " << r.channel;
        EXPECT_EQ(r.permille, 1000);
    }
    EXPECT_EQ(seen.percent, "100.0 %");
    EXPECT_FALSE(seen.boxShown);
    // The percent is drawn as the copy goes, not only at its end.
    EXPECT_GE(seen.midPercents.size(), 2u);

    const std::filesystem::path day = DirectDay();
    // The source's pictures over the span: the key frame of the group the
    // span starts in, then every frame from 10:31:00 to the end of 10:33.
    const std::vector<std::string> source = Framemd5(data + "/source.h264");
    // The slice below reads up to frame 1199, so a shorter source must stop the test before the
    // iterators are formed.
    ASSERT_GE(source.size(), 1200u);
    // Gives 901 pictures: the key frame at 294 and the 900 frames from 300 to 1199. Those 900
    // cover three minutes, 180 seconds at 5 frames a second. Without the earlier key frame the
    // first frames of the span could not be decoded.
    std::vector<std::string> want{source[294]};
    want.insert(want.end(), source.begin() + 300, source.begin() + 1200);
    // Files are numbered from 1, so list channels 0 and 1 become the endings .001 and .002. The
    // "h" file holds the data and the "ih" file of the same name is its index.
    for (int ch = 1; ch <= 2; ++ch) {
        const std::string h = (day / ("h103100.00" + std::to_string(ch))).string();
        const std::string ih = (day / ("ih103100.00" + std::to_string(ch))).string();
        ASSERT_TRUE(std::filesystem::exists(h)) << h;
        // The script prints its own counts as well, so success is found by searching for "ok"
        // rather than by comparing the whole output.
        const std::string counts = vxtest::commandLine("python3 '" + vxtest::sourceDir() + "/tests/record/extract_frames.py' '" + h +
                                         "' '" + ih + "' '" + h + ".es' && echo ok");
        ASSERT_NE(counts.find("ok"), std::string::npos) << counts;
        EXPECT_EQ(Framemd5(h + ".es"), want) << h;
        // The recorder's entries carry their seconds since 1970; the copy's word 3 is 0.
        EXPECT_EQ(EntriesWithWord3(h, ih), 0) << h;
        const std::string index = vxtest::readFile(ih);
        // Four bytes must be there before the first word is copied out of the string.
        ASSERT_GE(index.size(), 4u);
        std::uint32_t w0 = 0;
        std::memcpy(&w0, index.data(), 4);
        EXPECT_EQ(w0, vx::store::EntryBlockWriter::IndexWord0(seen.modelCode));
    }
    // The audio row: the blocks of every audio frame over the span, split by
    // the recorder's channel map as Python splits the served frames.
    const std::string ref = vxtest::sandbox().root + "/audio_ref";
    // Makes the reference files from the same served data: four channels, 10:31:00 to 10:33:59,
    // with the same channel map as the simulator's.
    const std::string names = vxtest::commandLine("python3 '" + vxtest::sourceDir() + "/tests/shell/backup_audio_ref.py' '" + data +
                                    "' 20240301 4 103100 103359 1,0,3,2 '" + ref + "'");
    EXPECT_EQ(names, "a0103100.001\na0103100.002\na0103100.003\na0103100.004");
    // Goes on to 16 to show that no files appear for channels the recorder does not have. Those
    // names need padding to three digits: 5 gives .005 and 12 gives .012.
    for (int ccc = 1; ccc <= 16; ++ccc) {
        const std::string name = "a0103100.00" + std::to_string(ccc);
        if (ccc > 4) {
            EXPECT_FALSE(std::filesystem::exists(day / ("a0103100.0" + std::string(ccc < 10 ? "0" : "") +
                                                        std::to_string(ccc))));
            continue;
        }
        const std::string got = vxtest::readFile((day / name).string());
        // 180 blocks of 512 bytes are 92,160 bytes, one block for each second of the three
        // minutes.
        EXPECT_EQ(got.size(), 180u * 512u) << name;
        // Compared inside EXPECT_TRUE so that a difference does not print two binary files into
        // the log.
        EXPECT_TRUE(got == vxtest::readFile(ref + "/" + name)) << name;
    }
    // Reads the first section whatever it is called, so the check depends only on the recorder's
    // name and on the file being readable as an INI file.
    const std::string info = vxtest::commandLine("python3 -c \"import configparser,sys; c=configparser.ConfigParser(); "
                                   "c.read(sys.argv[1]); print(c[c.sections()[0]]['name'])\" '" +
                                   (day / "DvrInfo.ini").string() + "'");
    EXPECT_EQ(info, "Hall");
}

TEST(LiveBackup, AFullDiskEndsTheCopyWithTheNotifyBox) {
    livetest::LinkLiveProgramFiles();
    const std::string data = vxtest::sandbox().root + "/copyset";
    ASSERT_EQ(vxtest::commandLine("python3 '" + DaySet() + "' make '" + data + "' 20240301:copy && echo ok"), "ok");
    // What an earlier case of the same process copied is not this one's.
    std::filesystem::remove_all(DirectDay());
    const CopySeen seen = CopyThroughTheWindow(data, {0, 1}, true);
    // Must hold before the two rows are indexed. It also catches a run that never reached the
    // copy.
    ASSERT_EQ(seen.states.size(), 2u);
    // The failure is charged to the row being copied, and the row still waiting is cancelled
    // instead of being tried against the same full disk.
    EXPECT_EQ(seen.states[0].state, VXBackupDlg::RowState::kError);
    EXPECT_EQ(seen.states[1].state, VXBackupDlg::RowState::kCancel);
    ASSERT_TRUE(seen.boxShown);
    EXPECT_EQ(seen.box.text1, "Disk is full !!");
    EXPECT_EQ(seen.box.text2, "Check disk free space.");
    EXPECT_EQ(seen.box.showOk, 1);
    EXPECT_EQ(seen.box.animation, 0);
    EXPECT_FALSE(std::filesystem::exists(DirectDay() / "h103100.002"));
}

namespace {

// The day list of a web-CGI recorder: one 32-byte record per recorded
// minute (big-endian start, end 0xFFFFFFFF, channel mask).
std::string WebDayList(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& minutes) {
    // Each record is four 32-bit words, 0, start, end and mask, followed by 16 zero bytes: 16 + 16
    // = 32. The shifts from 24 down to 0 write the highest byte first, so mask 0x3 becomes 00 00
    // 00 03.
    std::string r;
    for (const auto& [t, mask] : minutes) {
        const std::uint32_t w[4] = {0, t, 0xFFFFFFFFu, mask};
        for (std::uint32_t v : w)
            for (int s = 24; s >= 0; s -= 8)
                r += char(v >> s);
        r += std::string(16, '\0');
    }
    return r;
}

// Starts from the usual tree text and changes the model type from 0 to 1, which makes the entry a
// web-CGI recorder. The search text must match TreeFile's spacing exactly: if it is not found,
// replace throws. Only the first match changes, enough for a tree with one recorder.
std::string WebTree(int port) {
    std::string t = livetest::TreeFile("Site_One", {{"Web_Gate", port, 2}});
    const std::string plain = "MODELTYPE    0";
    t.replace(t.find(plain), plain.size(), "MODELTYPE    1");
    return t;
}

// Results of the stopped copy and of the finished one. The two running flags begin as true, so a
// run that ends before setting them fails the checks for a stopped copy.
struct WebCopy {
    std::vector<int> days;
    int rows = 0;
    std::vector<VXBackupDlg::RowView> stopped, done;
    bool runningAfterStop = true, runningAfterDone = true;
    std::string percent, button;
};

} // namespace

// A web-CGI recorder's backup through its HTTP link: the day list and the
// day's map come from the recorder, START plays the span back for the
// ticked channels into the Direct tree, STOP cancels it, and the end of a
// whole span's stream completes the rows.
TEST(LiveBackup, AWebCgiRecorderBacksUpASpanOverItsHttpLink) {
    // One window run makes two copies: the first is stopped on purpose, the second runs to its
    // end, and only the second one's files are compared.
    livetest::LinkLiveProgramFiles();
    const std::string source = vxtest::sandbox().root + "/web.h264";
    // Thirty frames at 10 a second, a key frame every 10 and no B-frames, so the pictures come out
    // in the order they were sent and the clip can be repeated from its start.
    ASSERT_EQ(vxtest::commandLine("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=352x288:rate=10 -frames:v 30 -c:v libx264 "
                    "-preset ultrafast -profile:v baseline -bf 0 -g 10 -pix_fmt yuv420p -f h264 '" +
                    source + "' && echo ok"),
              "ok");
    const std::string days = vxtest::sandboxPath("days", ".bin");
    // 2024-03-01 10:38 and 10:39 UTC, channels 1 and 2.
    vxtest::writeFile(days, WebDayList({{1709289480u, 0x3}, {1709289540u, 0x3}}));
    // Playbacks go 20 times faster than recorded.
    vxtest::WebCgiSim sim("password = 1234\nchannels = 2\nsize = 352x288\nfps = 10\naudio = 1\nplayback_speed = 20\ndaylist = " +
                          days + "\nstream = " + source);
    ASSERT_GT(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", WebTree(sim.port()));

    WebCopy seen;
    livetest::RunMainWindow([&](CMainDlg& m) {
        m.GetClientSettings()->SetVolumeQuery([](const std::string&, std::uint64_t* total, std::uint64_t* free) {
            *total = 1ull << 40;
            *free = 1ull << 39;
            return true;
        });
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        // Inside the callback this leaves only the callback, not the test. The row count checked
        // after the window closes then fails as well.
        ASSERT_NE(dvr, nullptr);
        livetest::PressConnectInList(m, dvr);
        // The connection comes up after the press, so it is awaited with a longer limit, and the
        // test goes on only if it is really there.
        WaitFor([&] { return dvr->GetNetServer().IsConnected(); }, 20000);
        if (!dvr->GetNetServer().IsConnected())
            return;
        VXBackupDlg* d = backuptest::OpenForFirstRecorder(m);
        if (!d)
            return;
        WaitFor([&] { return !d->DayList().empty(); }, 10000);
        seen.days = d->DayList();
        if (QPushButton* b = DayButton(*d, 1))
            QTest::mouseClick(b, Qt::LeftButton);
        WaitFor([&] { return d->CurrentHour() == 10; });
        auto* list = static_cast<QTableWidget*>(d->Control(VXBackupDlg::kList));
        auto* start = d->Control(VXBackupDlg::kStartStop);
        // Sets a span, asks for its size and ticks both rows. The wait for two rows comes before
        // the ticking because the items must exist. Audio has no row of its own in this list.
        auto measure = [&](int from, int to) {
            SetSpan(*d, from, to);
            QTest::mouseClick(d->Control(VXBackupDlg::kRequireSpace), Qt::LeftButton);
            WaitFor([&] { return list->rowCount() == 2; });
            for (int r = 0; r < list->rowCount(); ++r)
                Tick(list, r);
        };

        // 10:30 to 10:39: STOP once both rows take frames.
        measure(630, 639);
        seen.rows = list->rowCount();
        QTest::mouseClick(start, Qt::LeftButton);
        // Both rows must be taking frames before STOP is pressed, otherwise the test would cancel
        // a copy that had not yet begun for one of the channels.
        WaitFor([&] {
            const auto rows = d->Rows();
            return rows.size() == 2 && rows[0].state == VXBackupDlg::RowState::kDownloading &&
                   rows[1].state == VXBackupDlg::RowState::kDownloading;
        }, 15000);
        QTest::mouseClick(start, Qt::LeftButton);   // STOP
        // Read straight after the click with no wait between, so stopping has to take effect
        // within the click itself.
        seen.runningAfterStop = d->CopyRunning();
        seen.stopped = d->Rows();

        // 10:39 to 10:40, whose rows hold the one minute 10:39: the stream
        // ends after 10:40:00.
        measure(639, 640);
        QTest::mouseClick(start, Qt::LeftButton);
        WaitFor([&] { return !d->CopyRunning(); }, 20000);
        QTest::qWait(50);
        seen.runningAfterDone = d->CopyRunning();
        seen.done = d->Rows();
        seen.percent = list->item(0, 5)->text().toStdString();
        seen.button = static_cast<QPushButton*>(start)->text().toStdString();
        d->close();
    });

    EXPECT_EQ(seen.days, (std::vector<int>{20240301}));
    ASSERT_EQ(seen.rows, 2);
    EXPECT_FALSE(seen.runningAfterStop);
    ASSERT_EQ(seen.stopped.size(), 2u);
    ASSERT_EQ(seen.done.size(), 2u);
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(seen.stopped[std::size_t(r)].state, VXBackupDlg::RowState::kCancel) << r;
        EXPECT_EQ(seen.done[std::size_t(r)].state, VXBackupDlg::RowState::kComplete) << r;
    }
    EXPECT_FALSE(seen.runningAfterDone);
    // This recorder's finished rows show the percent without a decimal, unlike the "100.0 %" of
    // the recorders copied by frame.
    EXPECT_EQ(seen.percent, "100 %");
    EXPECT_EQ(seen.button, "Start");   // the language table's START

    // The playbacks asked: the spans with the ticked channels.
    std::vector<std::string> playbacks;
    // Keeps the requests of mode 2 and cuts each one before its ID field, so only the mode and the
    // two times are compared.
    for (const std::string& b : sim.lines("body"))
        if (b.rfind("MODE=2&", 0) == 0)
            playbacks.push_back(b.substr(0, b.find("&ID=")));
    // One request per START, although two channels were ticked. The times are year, month, day,
    // hour, minute and second in two digits each, so 240301103900 is 10:39:00 on the 1st.
    EXPECT_EQ(playbacks, (std::vector<std::string>{"MODE=2&STARTTIME=240301103000&ENDTIME=240301103900",
                                                   "MODE=2&STARTTIME=240301103900&ENDTIME=240301104000"}));

    // Each channel's 10:39:00 to 10:40:00: codec-3 files whose frames ffmpeg
    // decodes to the pictures of the stream as sent (it repeats its 30).
    const std::vector<std::string> sent = Framemd5(source);
    ASSERT_EQ(sent.size(), 30u);
    std::vector<std::string> want;
    // 610 frames at 10 a second are 61 seconds: the minute from 10:39:00 and the whole second
    // 10:40:00. The clip of 30 repeats, so frame 609 is picture 609 % 30 = 9.
    for (int k = 0; k < 610; ++k)
        want.push_back(sent[std::size_t(k % 30)]);
    // The tree file writes the name as Web_Gate, while the folder carries it with a space.
    const std::filesystem::path day = vx::paths::resolve(vxtest::sandbox().programDir + "/Backup/Direct/Web Gate/20240301");
    for (int ch = 1; ch <= 2; ++ch) {
        const std::string h = (day / ("h103900.00" + std::to_string(ch))).string();
        const std::string ih = (day / ("ih103900.00" + std::to_string(ch))).string();
        ASSERT_TRUE(std::filesystem::exists(h)) << h;
        const std::string counts = vxtest::commandLine("python3 '" + vxtest::sourceDir() + "/tests/record/extract_frames.py' '" + h +
                                         "' '" + ih + "' '" + h + ".es' && echo ok");
        ASSERT_NE(counts.find("ok"), std::string::npos) << counts;
        EXPECT_EQ(Framemd5(h + ".es"), want) << h;
    }
    EXPECT_TRUE(std::filesystem::exists(day / "DvrInfo.ini"));
    // The channels' audio over the same span: whole 3,200-byte blocks.
    for (int ch = 1; ch <= 2; ++ch) {
        // The length is checked as a lower bound, 100 blocks or 320,000 bytes, and as a multiple
        // of the block size. The last check makes sure the blocks hold sound data and not just
        // zeros.
        const std::string ah = vxtest::readFile((day / ("ah103900.00" + std::to_string(ch))).string());
        EXPECT_GE(ah.size(), 3200u * 100) << ch;
        EXPECT_EQ(ah.size() % 3200, 0u) << ch;
        EXPECT_NE(ah.find_first_not_of('\0'), std::string::npos) << ch;
    }
}

namespace {

// A recorder of device class 1 (224-byte index heads, 36-byte records
// over 104-byte frame heads): 60 seconds of camera 1 at 5 frames a second
// from 10:31:30, a key frame every 2 s, as tools/dvrsim/recorded_day.py
// lays them out.
struct Format1Day {
    std::string data, source;
};

// 300 frames at 5 a second give the 60 seconds, and a key frame every 10 frames gives one every 2
// seconds. The checks are EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value.
Format1Day MakeFormat1Day() {
    Format1Day d;
    const std::string dir = vxtest::sandbox().root;
    d.source = dir + "/cam1.h264";
    EXPECT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=352x240:rate=5 -frames:v 300 -c:v "
                           "libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p -f h264 '" + d.source + "'").c_str()),
              0);
    d.data = dir + "/recorded1";
    // The stream path is placed between two raw string pieces, so the JSON quotes need no
    // escaping. The four parts become the folders part0 to part3.
    vxtest::writeFile("day1.json", R"({"class": 1, "day": "20240315", "channel": 0, "stream": ")" + d.source +
                                       R"(", "fps": 5, "start": "103130", "parts": 4})");
    // The script's own output is thrown away so that "ok" is the only text left to compare.
    EXPECT_EQ(vxtest::commandLine("python3 '" + vxtest::sourceDir() + "/tools/dvrsim/recorded_day.py' '" + d.data + "' '" +
                                  dir + "/day1.json' > /dev/null && echo ok"),
              "ok");
    return d;
}

// Filled inside the window's run and checked after it. The hour of -1 and the zero rows remain
// when the run ends early.
struct Format1Copy {
    int hour = -1, rows = 0;
    std::vector<int> timeline;   // camera 1's timeline over 10:29-10:34
    std::string size;
    std::vector<VXBackupDlg::RowView> states;
    std::string percent, status;
    bool boxShown = false;
    MessageBoxParam box;
};

// The 15th chosen through the Backup button, its default span measured and
// the camera's row ticked and copied.
Format1Copy CopyFormat1(const std::string& data) {
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 1) + "device_class = 1\n[search]\ndata = " + data +
                       "\n");
    Format1Copy seen;
    if (sim.port() == 0)
        return seen;
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Hall", sim.port(), 1}}));
    livetest::RunMainWindow([&](CMainDlg& m) {
        m.GetClientSettings()->SetVolumeQuery([](const std::string&, std::uint64_t* total, std::uint64_t* free) {
            *total = 1ull << 40;
            *free = 1ull << 39;
            return true;
        });
        auto* dvr = livetest::FindItem<VXItemDVR>(m, kItemDvr);
        if (!livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect) || !dvr->GetNetServer().IsConnected())
            return;
        VXBackupDlg* d = backuptest::OpenForFirstRecorder(m);
        if (!d)
            return;
        WaitFor([&] { return d->DayList().size() == 1 && WaitBoxGone(m); });
        if (QPushButton* b = DayButton(*d, 15))
            QTest::mouseClick(b, Qt::LeftButton);
        WaitFor([&] { return d->CurrentHour() >= 0 && WaitBoxGone(m); });
        seen.hour = d->CurrentHour();
        // Reads one minute before the recording's first and goes on past its last, so the blank
        // minutes around it are checked too.
        for (int minute = 10 * 60 + 29; minute <= 10 * 60 + 34; ++minute)
            seen.timeline.push_back(d->TimelineValue(0, minute));
        auto* list = static_cast<QTableWidget*>(d->Control(VXBackupDlg::kList));
        QTest::mouseClick(d->Control(VXBackupDlg::kRequireSpace), Qt::LeftButton);
        WaitFor([&] { return list->rowCount() == 1 && WaitBoxGone(m); });
        seen.rows = list->rowCount();
        // Stops before the cell reads below, which need the row to exist.
        if (seen.rows != 1)
            return;
        seen.size = list->item(0, 4)->text().toStdString();
        Tick(list, 0);
        QTest::mouseClick(d->Control(VXBackupDlg::kStartStop), Qt::LeftButton);
        WaitFor([&] { return !d->CopyRunning(); }, 60000);
        QTest::qWait(50);
        seen.states = d->Rows();
        seen.percent = list->item(0, 5)->text().toStdString();
        seen.status = list->item(0, 6)->text().toStdString();
        noteNotice(seen.boxShown, seen.box);
        d->close();
    });
    return seen;
}

} // namespace

// The day's timeline in its own hour, the size of the span and a copy of
// every frame of it: the written hour file, walked by the Python reader,
// decodes to the source's pictures.
TEST(LiveBackup, AFrameHeaderRecorderIsCopiedFrameByFrame) {
    livetest::LinkLiveProgramFiles();
    const Format1Day day = MakeFormat1Day();
    const Format1Copy seen = CopyFormat1(day.data);

    EXPECT_EQ(seen.hour, 10);
    // The recording runs from 10:31:30 to 10:32:30, so it touches the minutes 10:31 and 10:32, the
    // third and fourth of the six values from 10:29 to 10:34.
    EXPECT_EQ(seen.timeline, (std::vector<int>{0, 0, 1, 1, 0, 0}));
    ASSERT_EQ(seen.rows, 1);
    EXPECT_NE(seen.size, "0.00 MB");
    ASSERT_EQ(seen.states.size(), 1u);
    EXPECT_EQ(seen.states[0].state, VXBackupDlg::RowState::kComplete);
    EXPECT_EQ(seen.percent, "100.0 %");
    EXPECT_FALSE(seen.boxShown);

    const std::filesystem::path folder = vx::paths::resolve(vxtest::sandbox().programDir + "/Backup/Direct/Hall/20240315");
    // The files are named for 10:31:00, the start of the minute, although the first frame is from
    // 10:31:30.
    const std::string h = (folder / "h103100.001").string(), ih = (folder / "ih103100.001").string();
    ASSERT_TRUE(std::filesystem::exists(h)) << h;
    const std::string counts = vxtest::commandLine("python3 '" + vxtest::sourceDir() + "/tests/record/extract_frames.py' '" +
                                                   h + "' '" + ih + "' '" + h + ".es'");
    // 300 frames, of which 300 / 10 = 30 are key frames.
    EXPECT_EQ(counts, "300 30");
    const std::vector<std::string> source = Framemd5(day.source);
    ASSERT_EQ(source.size(), 300u);
    // Compares the complete list, so a missing, repeated or misplaced frame fails as well as a
    // damaged one.
    EXPECT_EQ(Framemd5(h + ".es"), source);
    EXPECT_EQ(EntriesWithWord3(h, ih), 0);
}

// The same recorder without its frames: every read of a frame head is
// refused, so the row ends in error with the notify box and nothing claims
// to be complete.
TEST(LiveBackup, ARecorderWhoseFramesCannotBeReadEndsInError) {
    livetest::LinkLiveProgramFiles();
    const Format1Day day = MakeFormat1Day();
    // Takes away only the frame data and leaves the index files, so the day, its timeline and its
    // size can still be shown and the failure comes from the copy. It has to happen before
    // CopyFormat1 starts the simulator on this folder.
    for (int part = 0; part < 4; ++part)
        std::filesystem::remove(day.data + "/part" + std::to_string(part) + "/disk.bin");
    const Format1Copy seen = CopyFormat1(day.data);

    ASSERT_EQ(seen.rows, 1);
    ASSERT_EQ(seen.states.size(), 1u);
    EXPECT_EQ(seen.states[0].state, VXBackupDlg::RowState::kError);
    // A failed copy must not look finished, so the percent is checked in addition to the row's
    // state and its status text.
    EXPECT_NE(seen.percent, "100.0 %");
    EXPECT_EQ(seen.status, "Error");
    ASSERT_TRUE(seen.boxShown);
    EXPECT_EQ(seen.box.text1, "Backup failed !!");
    EXPECT_EQ(seen.box.showOk, 1);
}
