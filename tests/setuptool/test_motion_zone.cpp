// The motion-zone dialog opened from the event page of the real main
// window: cells against Python's reading of the stored bits, OK and Cancel,
// the rows NTSC does not use, and the recorder's picture behind the cells.
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <random>
#include <sstream>

#include "setuptool/motion_zone.h"
#include "tests/setuptool/page_support.h"

namespace {

using namespace pagetest;

// Starts the tool with its main window on the event page and runs a test's steps inside the modal
// zone dialog. The constructor's lambda keeps this pointer, so an instance must stay where it was
// built.
struct ZoneRun {
    // Has to be declared before f, which is initialised from run.app.
    ToolRun run;
    MainForm* f;
    std::function<void(MotionDetectionZoneForm*)> drive;
    int opened = 0;

    ZoneRun(int channels, int model, const char* video)
        : run(line(channels, model, video)), f(run.app->mainForm()) {
        QObject::connect(f, &MainForm::zoneOpening, [this](QDialog* dialog, int) {
            ++opened;
            auto* d = static_cast<MotionDetectionZoneForm*>(dialog);
            // No test may leave a modal dialog open.
            QTimer::singleShot(20000, d, [d] { d->reject(); });
            // A zero timer fires once the dialog's own event loop is running, so the steps act on
            // a visible, active window. With d as context, the timer lapses if the dialog is gone.
            // Without a drive function the dialog is rejected at once.
            QTimer::singleShot(0, d, [this, d] {
                QApplication::setActiveWindow(d);
                EXPECT_TRUE(QTest::qWaitForWindowActive(d));
                if (drive)
                    drive(d);
                else
                    d->reject();
            });
        });
        QApplication::setActiveWindow(f);
        EXPECT_TRUE(QTest::qWaitForWindowActive(f));
        clickPage(f, 2);
    }
    // The dialog on motion channel index `channel`, driven by d.
    void open(int channel, std::function<void(MotionDetectionZoneForm*)> d) {
        pick(child<QComboBox>(f, "Combo_MotionChannel"), channel);
        drive = std::move(d);
        // The click returns only after the dialog has closed. That is why drive can be cleared
        // right after it, and why callers may capture locals by reference and check the stored
        // zone next.
        QTest::mouseClick(child<QPushButton>(f, "cmdDetectionSetting"), Qt::LeftButton);
        drive = nullptr;
    }
    // Gives a reference into the live settings, so a test can plant bits before opening the dialog
    // and read the result afterwards.
    MotionZoneBits& zone(int channel) { return run.state.Records.Event.MotionZone[static_cast<std::size_t>(channel)]; }
};

void press(MotionDetectionZoneForm* d, const char* button) {
    QTest::mouseClick(d->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
}

void clickCell(ZoneEditor* e, int row, int column) {
    QTest::mouseClick(e, Qt::LeftButton, {}, e->CellRect(row, column).center());
}

// The marked cells, row by row, as "k k k".
std::string markedCells(const ZoneCells& cells) {
    std::ostringstream out;
    // Cell k sits in row k / 22, column k % 22, so 67 is row 3, column 1. The single spaces match
    // the output of Python's join, and no marked cell gives an empty string.
    for (int k = 0; k < kMotionZoneRows * kMotionZoneColumns; ++k)
        if (cells[static_cast<std::size_t>(k / 22)][static_cast<std::size_t>(k % 22)])
            out << (out.tellp() > 0 ? " " : "") << k;
    return out.str();
}

class MotionZone : public PageSuite {
protected:
};

// Each pattern is planted in the state, read from the parameter image by Python, then compared
// with the converted cells and with the dialog before OK stores it again.
TEST_F(MotionZone, CellsAreTheStoredBitsAndOkWritesThemBack) {
    ZoneRun z(4, 12, "PAL");
    // The fixed seed gives the same random patterns on every run, so a failure can be repeated.
    std::mt19937 rng(64);
    struct Row {
        const char* what;
        MotionZoneBits bits;
    };
    std::vector<Row> rows;
    MotionZoneBits one{}, second{}, all{};
    one[0] = 1;
    // Value 64 is bit 6 of byte 2, thus cell 2 * 8 + 6 = 22, the first cell of row 1.
    second[2] = 64;
    all.fill(255);
    rows.push_back({"byte 0 = 1", one});
    rows.push_back({"byte 2 = 64", second});
    rows.push_back({"all 255", all});
    rows.push_back({"all 0", MotionZoneBits{}});
    for (int i = 0; i < 4; ++i) {
        MotionZoneBits r{};
        for (auto& b : r)
            b = static_cast<std::uint8_t>(rng());
        rows.push_back({"random", r});
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        z.zone(1) = r.bits;
        // Python reads the image and not the state, so the image is rebuilt after each change to
        // the zone.
        ModDownLoad::MakeParameterImage(z.run.state);
        // Channel 2's zone lies at 4608 + C + 50.
        const std::string oracle = python(
            z.run.state.Image,
            "v = int.from_bytes(data[4612 + 50:4612 + 100], 'little')\n"
            "print(' '.join(str(k) for k in range(396) if v >> k & 1))");
        EXPECT_EQ(markedCells(ConvertArraytoCtrlFormat(z.run.state, 1)), oracle);
        z.open(1, [&](MotionDetectionZoneForm* d) {
            EXPECT_EQ(markedCells(d->editor()->GetZone()), oracle);
            EXPECT_EQ(d->editor()->RowsInUse(), 18);
            press(d, "cmdDetectionSave");
        });
        MotionZoneBits expected = r.bits;
        // The 50 bytes hold 400 bits for 396 cells. Bits 396 to 399 are the upper half of byte 49
        // and belong to no cell, so they come back as zero.
        expected[49] &= 0x0F;
        EXPECT_EQ(z.zone(1), expected);
        if (r.bits == all) {
            ModDownLoad::MakeParameterImage(z.run.state);
            // With all cells marked, 49 bytes stay at 255 and the last one, at 4662 + 49 = 4711,
            // becomes 15.
            EXPECT_EQ(python(z.run.state.Image, "print(data[4662:4711] == b'\\xff' * 49, data[4711])"), "True 15");
        }
    }
    // The checks inside the dialog run only if it opens, so the count guards against a pass
    // without them.
    EXPECT_EQ(z.opened, static_cast<int>(rows.size()));
}

TEST_F(MotionZone, MarkedCellsAreStoredOnOkOnlyAndNtscKeepsItsUnusedRows) {
    ZoneRun z(8, 17, "NTSC");
    MotionZoneBits stored{};
    // Rows 15 to 17 (cells 330 to 395) hold a pattern NTSC does not show.
    for (int k = 330; k < 396; k += 3)
        stored[static_cast<std::size_t>(k / 8)] = static_cast<std::uint8_t>(stored[static_cast<std::size_t>(k / 8)] | (1 << (k % 8)));
    z.zone(0) = stored;
    // A copy taken beforehand, to show at the end that saving channel index 0 leaves its neighbour
    // alone.
    const MotionZoneBits other = z.zone(1);

    // Cancel after marking: nothing stored.
    z.open(0, [&](MotionDetectionZoneForm* d) {
        EXPECT_EQ(d->editor()->RowsInUse(), 15);
        // A row that is not in use has an empty rectangle, so there is no spot to click for it.
        EXPECT_TRUE(d->editor()->CellRect(15, 0).isEmpty());
        clickCell(d->editor(), 0, 0);
        clickCell(d->editor(), 14, 21);
        // Proves that the click did mark the cell, so the unchanged bits afterwards are due to
        // Cancel.
        EXPECT_EQ(d->editor()->GetZone()[0][0], 1);
        press(d, "cmdDetectionCancel");
    });
    EXPECT_EQ(z.zone(0), stored);

    // OK: the two cells, a drag over row 3, the hidden rows as they were.
    z.open(0, [&](MotionDetectionZoneForm* d) {
        ZoneEditor* e = d->editor();
        clickCell(e, 0, 0);
        clickCell(e, 14, 21);
        // The drag visits columns 2 to 6 one by one and must mark all five cells, 68 to 72,
        // including the one where it began.
        QTest::mousePress(e, Qt::LeftButton, {}, e->CellRect(3, 2).center());
        for (int c = 3; c <= 6; ++c)
            QTest::mouseMove(e, e->CellRect(3, c).center());
        QTest::mouseRelease(e, Qt::LeftButton, {}, e->CellRect(3, 6).center());
        const QString shot = QString::fromStdString(vxtest::outputPath("setuptool_zone_plain.png"));
        EXPECT_TRUE(d->grab().save(shot));
        press(d, "cmdDetectionSave");
    });
    MotionZoneBits expected = stored;
    // Cell 14 * 22 + 21 = 329 is bit 1 of byte 41, and hidden cell 330 is bit 2 of the same byte.
    // Saving must therefore merge bits and not replace whole bytes.
    for (int k : {0, 14 * 22 + 21, 3 * 22 + 2, 3 * 22 + 3, 3 * 22 + 4, 3 * 22 + 5, 3 * 22 + 6})
        expected[static_cast<std::size_t>(k / 8)] = static_cast<std::uint8_t>(expected[static_cast<std::size_t>(k / 8)] | (1 << (k % 8)));
    EXPECT_EQ(z.zone(0), expected);
    EXPECT_EQ(z.zone(1), other) << "the other channels keep their bytes";
}

TEST_F(MotionZone, TheRecordersPictureShowsOnlyForAStartWithConnectionData) {
    ZoneRun z(4, 12, "PAL");
    QDir().mkpath(QString::fromStdString(vx::paths::programDir() + "/tmp"));
    QImage picture(704, 480, QImage::Format_RGB32);
    // One flat colour means any unmarked cell's centre should show it, whatever the scaling.
    picture.fill(QColor(20, 160, 60));
    // The number in the file name is the zero-based channel index, so CH02 goes with zone(2).
    const QString path = QString::fromStdString(vx::paths::programDir() + "/tmp/MotionDetectImage_CH02.jpg");
    ASSERT_TRUE(picture.save(path, "JPG"));
    z.zone(2).fill(0);
    z.zone(2)[0] = 1;

    // Without connection data no picture is asked for.
    z.open(2, [&](MotionDetectionZoneForm* d) {
        EXPECT_TRUE(d->editor()->PicturePath().isEmpty());
        EXPECT_FALSE(d->editor()->HasPicture());
        press(d, "cmdDetectionCancel");
    });

    // The flag is changed between two openings of the same window, and the next dialog must
    // already follow it.
    z.run.state.ConnectInfoGiven = true;
    z.open(2, [&](MotionDetectionZoneForm* d) {
        ZoneEditor* e = d->editor();
        EXPECT_EQ(e->PicturePath(), path);
        EXPECT_TRUE(e->HasPicture());
        const QImage shown = e->grab().toImage();
        const QColor plain = shown.pixelColor(e->CellRect(5, 5).center());
        // JPEG is lossy, so the colour is compared with a tolerance of 12.
        EXPECT_NEAR(plain.green(), 160, 12);
        EXPECT_NEAR(plain.red(), 20, 12);
        const QColor marked = shown.pixelColor(e->CellRect(0, 0).center());
        EXPECT_GT(marked.red(), plain.red() + 40) << "a marked cell is drawn over the picture";
        EXPECT_TRUE(d->grab().save(QString::fromStdString(vxtest::outputPath("setuptool_zone_picture.png"))));
        press(d, "cmdDetectionCancel");
    });
    // The first channel's picture is missing: the grid on a plain background.
    z.open(0, [&](MotionDetectionZoneForm* d) {
        // The path is set even though no such file was written here. Only HasPicture tells whether
        // an image was loaded.
        EXPECT_TRUE(d->editor()->PicturePath().endsWith("tmp/MotionDetectImage_CH00.jpg"));
        EXPECT_FALSE(d->editor()->HasPicture());
        press(d, "cmdDetectionCancel");
    });
    EXPECT_EQ(z.opened, 3);
}

} // namespace
