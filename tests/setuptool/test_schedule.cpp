// The schedule dialog opened from the record page of the real main window:
// drags in every direction painted through the right-click menu against a
// rectangle oracle, Cancel and OK, the in-cell list, stored values no mode
// has, the ALL entry, and the roads that must open nothing.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "setuptool/form_controls.h"
#include "setuptool/schedule_setup.h"
#include "tests/setuptool/tool_windows_support.h"

namespace {

using namespace toolwin;

std::vector<std::string> line(int channels, const char* video, int model, int notify) {
    return {"-" + std::to_string(channels), std::string("-") + video, "-0.0.0.0", "-0", "-00000000", "-1033",
            "-" + std::to_string(notify), "-" + std::to_string(model)};
}

// Picks an entry as a user would. setCurrentIndex does not emit activated, which Qt keeps for user
// choices, so it is emitted by hand. A failed range check returns from this helper alone; the
// calling test goes on.
void choose(QComboBox* list, int index) {
    ASSERT_LT(index, list->count());
    list->setCurrentIndex(index);
    emit list->activated(index);
}

QPoint cellCentre(QTableWidget* g, int row, int column) {
    return g->visualRect(g->model()->index(row, column)).center();
}

// Selects a rectangle of cells with one press, one move and one release. The move jumps straight
// from the first cell to the last, so the cells between them must follow from the two corners,
// whichever way the drag runs.
void drag(QTableWidget* g, int r0, int c0, int r1, int c1) {
    QWidget* vp = g->viewport();
    const QPoint a = cellCentre(g, r0, c0);
    const QPoint b = cellCentre(g, r1, c1);
    QTest::mousePress(vp, Qt::LeftButton, {}, a);
    // Built by hand so that the event carries the left button as held; an item view extends its
    // selection on a move with the button down. The button that caused the event is none, as Qt
    // has it for moves.
    QMouseEvent move(QEvent::MouseMove, b, vp->mapToGlobal(b), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, b);
}

// Right-click in the grid and the menu item of a mode.
void paintByMenu(ScheduleSetup* d, int mode, int row, int column) {
    // Posted before the right press, so that it is already waiting when the popup comes up. Posted
    // after the press, it would come too late if the press returned only once the menu had closed.
    QTimer::singleShot(0, d, [d, mode] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu, d->menu());
        for (QAction* a : menu->actions())
            if (a->objectName() == ArrayName("Menu_RecMode", mode))
                a->trigger();
        // Triggering an action from code does not close its menu, so it is closed here. This also
        // ends the popup when no item matched the mode; the cells then keep their old modes and
        // the caller's checks fail.
        menu->close();
    });
    QTest::mousePress(d->grid()->viewport(), Qt::RightButton, {}, cellCentre(d->grid(), row, column));
    QApplication::setActiveWindow(d);
    EXPECT_TRUE(QTest::qWaitForWindowActive(d));
}

// One launched tool with its record page up. run must stay declared before f, because f is
// initialised from run.app. The signal handler holds this, so the object must not be copied or
// moved once built.
struct ScheduleRun {
    ToolRun run;
    MainForm* f;
    int opened = 0;
    std::function<void(ScheduleSetup*)> drive;

    ScheduleRun(int channels, int model, int notify = 1)
        : run(line(channels, "NTSC", model, notify)), f(run.app->mainForm()) {
        // Counts each opening, wanted or not, so a test that expects no dialog can check for zero
        // afterwards.
        QObject::connect(f, &MainForm::scheduleOpening, [this](QDialog* dialog, int) {
            ++opened;
            auto* d = static_cast<ScheduleSetup*>(dialog);
            // No test may leave a modal dialog open.
            QTimer::singleShot(20000, d, [d] { d->reject(); });
            // Deferred to the next turn of the event loop, so that drive works on a dialog that is
            // up and running instead of inside the signal that announces it.
            QTimer::singleShot(0, d, [this, d] {
                // Outside open() there is no drive. A dialog that appears then is rejected at
                // once: the test sees it in opened and does not hang on a modal window.
                if (!drive) {
                    d->reject();
                    return;
                }
                QApplication::setActiveWindow(d);
                EXPECT_TRUE(QTest::qWaitForWindowActive(d));
                drive(d);
            });
        });
        QTest::mouseClick(child<QPushButton>(f, "Menu(1)"), Qt::LeftButton);
    }
    // Puts the record page on entry and chooses SCHEDULE, running drive in the dialog.
    void open(int entry, std::function<void(ScheduleSetup*)> d) {
        // Choosing the channel shows its mode; keep that from opening the dialog.
        run.state.Records.Record.Channels[static_cast<std::size_t>(entry)].RecordMode = kRecordManual;
        choose(child<QComboBox>(f, "Combo_RecordChannel"), entry);
        // Set after the channel has been chosen and cleared after the mode has been, so it serves
        // this one opening. The tests' drives capture locals by reference, which relies on the
        // choice below returning after the dialog has closed.
        drive = std::move(d);
        choose(child<QComboBox>(f, "Combo_RecordMode"), kRecordSchedule);
        drive = nullptr;
    }
    // Gives the live bytes in the tool's state, used both to seed a schedule before opening and to
    // check it afterwards. Entries count from 0, and the index after the last channel is the ALL
    // entry. Copy the result to keep a value for comparison.
    ScheduleBytes& schedule(int entry) { return run.state.Records.Record.Channels[static_cast<std::size_t>(entry)].Schedule; }
};

class Schedule : public ::testing::Test {
protected:
    void SetUp() override {
        englishLocale();
        clearToolValues();
        linkProgramFiles();
    }
};

// Keeps a second schedule, the oracle, painted by plain loops, and compares it with the dialog
// after every drag. Both use the same layout: the byte of a cell is 24 * day + hour, with days as
// columns and hours as rows.
TEST_F(Schedule, DragsInEveryDirectionPaintExactlyTheRectangle) {
    ScheduleRun r(4, 12);
    ASSERT_NE(r.f, nullptr);
    r.schedule(0).fill(0);
    struct Drag {
        int r0, c0, r1, c1, mode;
    };
    // Later drags overlap earlier ones on purpose of the check: the third covers hours 4 to 10 of
    // days 0 to 3 and so repaints hours 4 to 6 of days 1 to 3 from the first, and the single cell
    // lies inside the third. The last paint must win.
    const Drag drags[] = {
        {2, 1, 6, 4, 1},    // down-right
        {20, 6, 15, 2, 2},  // up-left
        {10, 0, 4, 3, 3},   // up-right
        {8, 5, 12, 1, 4},   // down-left
        {7, 3, 7, 3, 5},    // one cell
    };
    ScheduleBytes oracle{};
    r.open(0, [&](ScheduleSetup* d) {
        EXPECT_EQ(d->windowTitle(), "Schedule");
        EXPECT_EQ(d->grid()->rowCount(), 24);
        EXPECT_EQ(d->grid()->columnCount(), 7);
        EXPECT_EQ(d->grid()->horizontalHeaderItem(0)->text(), "SUN");
        EXPECT_EQ(d->grid()->verticalHeaderItem(23)->text(), "23~24");
        EXPECT_EQ(d->grid()->columnWidth(3), 99);
        // A never-edited entry is all Manual.
        for (int day = 0; day < 7; ++day)
            for (int h = 0; h < 24; ++h)
                EXPECT_EQ(d->grid()->item(h, day)->background().color(), QColor(64, 64, 64));
        for (const Drag& g : drags) {
            drag(d->grid(), g.r0, g.c0, g.r1, g.c1);
            paintByMenu(d, g.mode, g.r1, g.c1);
            // Sorting the corners makes the direction irrelevant. The drag from 20,6 to 15,2
            // becomes hours 15 to 20 of days 2 to 6, and its first byte is 24 * 2 + 15 = 63.
            for (int row = std::min(g.r0, g.r1); row <= std::max(g.r0, g.r1); ++row)
                for (int col = std::min(g.c0, g.c1); col <= std::max(g.c0, g.c1); ++col)
                    oracle[static_cast<std::size_t>(24 * col + row)] = static_cast<std::uint8_t>(g.mode);
            // Compares the whole week, not just the rectangle, so paint outside it shows up too. A
            // failed ASSERT leaves the lambda before OK is clicked; the 20-second timer then
            // rejects the dialog.
            for (int day = 0; day < 7; ++day)
                for (int h = 0; h < 24; ++h)
                    ASSERT_EQ(d->CellMode(day, h), oracle[static_cast<std::size_t>(24 * day + h)])
                        << "day " << day << " hour " << h << " after the drag to " << g.r1 << "," << g.c1;
        }
        QTest::mouseClick(child<QPushButton>(d, "cmd_OK"), Qt::LeftButton);
    });
    EXPECT_EQ(r.opened, 1);
    EXPECT_EQ(r.schedule(0), oracle);

    // Saturday 23~24 up to Sunday 00~01 paints every cell.
    r.open(0, [&](ScheduleSetup* d) {
        // The two opposite corners span 24 rows by 7 columns, 168 cells, and the drag runs up and
        // to the left.
        drag(d->grid(), 23, 6, 0, 0);
        paintByMenu(d, 2, 0, 0);
        QTest::mouseClick(child<QPushButton>(d, "cmd_OK"), Qt::LeftButton);
    });
    ScheduleBytes motion;
    motion.fill(2);
    EXPECT_EQ(r.schedule(0), motion);
}

TEST_F(Schedule, CancelAndUnchangedOkKeepEveryByteAlsoOnesNoModeHas) {
    ScheduleRun r(8, 16);
    ASSERT_NE(r.f, nullptr);
    ScheduleBytes start;
    for (std::size_t i = 0; i < start.size(); ++i)
        start[i] = static_cast<std::uint8_t>(i % 6);
    // Overwrites two bytes of the repeating 0 to 5 pattern with a value outside it: 24 is 24 * 1 +
    // 0 and 167 is 24 * 6 + 23, the last byte.
    start[24] = 9;   // Monday 00~01
    start[167] = 9;  // Saturday 23~24
    r.schedule(1) = start;
    r.open(1, [&](ScheduleSetup* d) {
        EXPECT_EQ(d->grid()->item(0, 1)->background().color(), ScheduleSetup::UnknownColour());
        // Hours 0 to 5 of days 0 to 5, which includes the unknown cell at Monday 00~01, so Cancel
        // has to discard a repaint of that one as well.
        drag(d->grid(), 0, 0, 5, 5);
        paintByMenu(d, 4, 5, 5);
        QTest::mouseClick(child<QPushButton>(d, "cmd_Cancel"), Qt::LeftButton);
    });
    EXPECT_EQ(r.schedule(1), start) << "Cancel stores nothing";
    r.open(1, [&](ScheduleSetup* d) { QTest::mouseClick(child<QPushButton>(d, "cmd_OK"), Qt::LeftButton); });
    EXPECT_EQ(r.schedule(1), start) << "OK without a change, the 9s included";

    // A painted 9 takes the mode; the untouched one stays.
    r.open(1, [&](ScheduleSetup* d) {
        drag(d->grid(), 0, 1, 0, 1);
        paintByMenu(d, 3, 0, 1);
        QTest::mouseClick(child<QPushButton>(d, "cmd_OK"), Qt::LeftButton);
    });
    ScheduleBytes expected = start;
    expected[24] = 3;
    EXPECT_EQ(r.schedule(1), expected);
    EXPECT_EQ(r.opened, 3);
}

TEST_F(Schedule, InCellListStartsAtTheStoredModeAndTheAllEntryAloneChanges) {
    ScheduleRun r(4, 12);
    ASSERT_NE(r.f, nullptr);
    const int all = 4;
    for (int e = 0; e <= all; ++e)
        r.schedule(e).fill(0);
    const ScheduleBytes channel1 = r.schedule(0);
    // Byte 51, Tuesday 03~04. Mode 1 is what the list must start from later, although the cell is
    // painted with mode 2 first.
    r.schedule(all)[24 * 2 + 3] = 1;
    r.open(all, [&](ScheduleSetup* d) {
        QTableWidget* g = d->grid();
        drag(g, 3, 2, 3, 2);
        paintByMenu(d, 2, 3, 2);
        EXPECT_EQ(d->CellMode(2, 3), 2);
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, 3, 2));
        QApplication::processEvents();
        ASSERT_TRUE(d->cellList()->isVisible());
        EXPECT_EQ(d->cellList()->currentText(), "Continuous") << "the stored mode, not the painted one";
        // Enter accepts the entry the list started on, so the cell goes from the painted 2 back to
        // the stored 1.
        QTest::keyClick(d->cellList(), Qt::Key_Return);
        EXPECT_FALSE(d->cellList()->isVisible());
        EXPECT_EQ(d->CellMode(2, 3), 1);
        EXPECT_EQ(g->item(3, 2)->background().color(), QColor(255, 0, 0));
        // Leaving the cell while the list is open paints the cell left, and
        // the grid stays on the cell it was moved to.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        // The waits on both sides exceed the double-click interval, so this click is not paired
        // with the double-click before it or the one after it.
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, 5, 5));
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, 5, 5));
        ASSERT_TRUE(d->cellList()->isVisible());
        // Changes the list without activated, so nothing has been confirmed yet. Moving the
        // current cell must commit the 4 to 5,5, where the list was opened, and leave 6,6 at 0.
        d->cellList()->setCurrentIndex(4);
        g->setCurrentCell(6, 6);
        EXPECT_FALSE(d->cellList()->isVisible());
        EXPECT_EQ(g->currentRow(), 6);
        EXPECT_EQ(g->currentColumn(), 6);
        EXPECT_EQ(d->CellMode(5, 5), 4);
        EXPECT_EQ(d->CellMode(6, 6), 0);
        // Enter in the grid opens it; a choice, then OK, stores it.
        g->setCurrentCell(10, 6);
        g->setFocus();
        QTest::keyClick(g, Qt::Key_Return);
        ASSERT_TRUE(d->cellList()->isVisible());
        d->cellList()->setCurrentIndex(5);
        // OK is clicked with the list still open. The pending choice must reach byte 24 * 6 + 10 =
        // 154 before the schedule is stored.
        QTest::mouseClick(child<QPushButton>(d, "cmd_OK"), Qt::LeftButton);
    });
    EXPECT_EQ(r.schedule(all)[24 * 6 + 10], 5);
    EXPECT_EQ(r.schedule(all)[24 * 2 + 3], 1);
    EXPECT_EQ(r.schedule(all)[24 * 5 + 5], 4);
    EXPECT_EQ(r.schedule(0), channel1) << "only the ALL entry changes";
    for (int e = 1; e < all; ++e)
        EXPECT_EQ(r.schedule(e), channel1);
}

TEST_F(Schedule, StoredScheduleModeShownByFileOpenOrAReadOpensNothing) {
    ScheduleRun r(4, 12);
    ASSERT_NE(r.f, nullptr);
    r.run.state.Records.Record.Channels[0].RecordMode = kRecordSchedule;
    const std::string path = vxtest::sandbox().root + "/schedule.qm4";
    // Answers both file prompts with the same path, so the file saved below is the one read back.
    r.run.boxes.onPrompt([&](vx::dialogs::Request& q) {
        q.values.assign(1, QString::fromStdString(path));
        return vx::IDOK;
    });
    r.f->actionNamed("Menu_Save")->trigger();
    ASSERT_TRUE(std::filesystem::exists(path));
    r.f->actionNamed("Menu_Open")->trigger();
    // Shows that the schedule mode really came back from the file; without it, the zero openings
    // below would prove nothing.
    EXPECT_EQ(r.run.state.Records.Record.Channels[0].RecordMode, kRecordSchedule);
    EXPECT_EQ(r.opened, 0);
    // The pages shown again while a read from the recorder is under way.
    r.run.state.UpLoadInProgress = true;
    r.f->CtrlValueSetting();
    r.run.state.UpLoadInProgress = false;
    EXPECT_EQ(r.opened, 0);
}

TEST_F(Schedule, LegendAndGridShowTheSixColours) {
    ScheduleRun r(4, 12, 0);
    ASSERT_NE(r.f, nullptr);
    ScheduleBytes s{};
    // The first six days take one mode each and the last cycles through the six by hour: byte 24 *
    // 2 + 7 = 55 holds 2, byte 24 * 6 + 7 = 151 holds 1.
    for (int day = 0; day < 7; ++day)
        for (int h = 0; h < 24; ++h)
            s[static_cast<std::size_t>(24 * day + h)] = static_cast<std::uint8_t>(day < 6 ? day : h % 6);
    r.schedule(0) = s;
    r.open(0, [&](ScheduleSetup* d) {
        EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint) << "notify flag 0";
        EXPECT_FALSE(d->windowIcon().isNull());
        EXPECT_TRUE(d->isModal());
        d->show();
        QApplication::processEvents();
        const QImage shot = d->grab().toImage();
        for (int i = 0; i < ScheduleSetup::kModes; ++i) {
            auto* legend = child<QLabel>(d, ArrayName("RecColor", i).toLatin1());
            // Three pixels in from the corner, to sample the label's fill away from its edge.
            // geometry() is relative to the label's parent, so the point fits the grabbed picture
            // as long as the legend labels sit directly on the dialog.
            const QPoint p = legend->geometry().topLeft() + QPoint(3, 3);
            EXPECT_EQ(QColor(shot.pixel(p)), ScheduleSetup::ModeColours()[static_cast<std::size_t>(i)]) << i;
        }
        EXPECT_TRUE(shot.save(QString::fromStdString(vxtest::outputPath("setuptool_schedule.png"))));
        QTest::mouseClick(child<QPushButton>(d, "cmd_Cancel"), Qt::LeftButton);
    });
    EXPECT_EQ(r.opened, 1);
    EXPECT_EQ(r.schedule(0), s);
}

} // namespace
