// The record page in the real main window: the frame-rate budget over every
// model, standard and resolution, message 287 on single channels only, the
// ALL entries carried into the channels of the packed image, and the JPEG
// list following the video type.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <fstream>
#include <random>
#include <sstream>

#include "setuptool/form_controls.h"
#include "setuptool/model_table.h"
#include "setuptool/parameter_image.h"
#include "tests/setuptool/tool_windows_support.h"

namespace {

using namespace toolwin;

// The video standard is given without its dash. The other arguments are fixed: a zero address and
// port, since these tests never reach a recorder, and 1033 for English.
std::vector<std::string> line(int channels, const char* video, int model) {
    return {"-" + std::to_string(channels), std::string("-") + video, "-0.0.0.0", "-0", "-00000000", "-1033", "-1",
            "-" + std::to_string(model)};
}

// A pick in a list, as the operator's click delivers it.
void choose(QComboBox* list, int index) {
    // These assertions leave choose() only, not the test. An index of -1, as a failed search in a
    // list would give, is refused here.
    ASSERT_GE(index, 0);
    ASSERT_LT(index, list->count()) << list->objectName().toStdString();
    list->setCurrentIndex(index);
    // Qt sends activated for a user's pick but not for setCurrentIndex, so it is sent by hand. It
    // also goes out when the index was already the current one, as with a real click on the same
    // item.
    emit list->activated(index);
    QApplication::processEvents();
}

QStringList items(QComboBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

// Counts the boxes with exactly the text of message 287 since the boxes were last cleared; other
// messages do not count.
int overBudgetBoxes(const ToolRun& run) {
    int n = 0;
    for (const QString& t : run.boxTexts())
        n += t == MessageText(kLangEnglish, 287) ? 1 : 0;
    return n;
}

// Bytes of a packed image as Python's struct reads them: one line of
// "offset value" pairs in, the values out.
std::vector<int> pythonBytes(const ParameterImage& image, const std::vector<std::size_t>& offsets) {
    const std::string path = vxtest::sandbox().root + "/image.bin";
    // The file is overwritten on each call. The temporary stream closes it at the end of the
    // statement, before Python starts.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    std::ostringstream list;
    for (std::size_t o : offsets)
        list << o << ' ';
    const char* script = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
print(' '.join(str(struct.unpack_from('B', data, int(o))[0]) for o in sys.argv[2].split()))
)";
    QProcess py;
    // The offsets travel as one argument that the script splits, so the values come back in the
    // order in which they were asked for.
    py.start("python3", {"-c", script, QString::fromStdString(path), QString::fromStdString(list.str())});
    EXPECT_TRUE(py.waitForFinished(30000));
    std::istringstream in(py.readAllStandardOutput().toStdString());
    std::vector<int> out;
    for (int v; in >> v;)
        out.push_back(v);
    // If the script fails, too few numbers arrive and its error output is printed with this check.
    EXPECT_EQ(out.size(), offsets.size()) << py.readAllStandardError().toStdString();
    return out;
}

constexpr std::size_t kEntryBytes = 177;
// The entries start 4 bytes into the record section and follow each other without gaps. With 16
// channels the ALL entry is number 16, at 4 + 177 * 16 = 2836 from the start of the section.
std::size_t entryOffset(int entry) { return kSectionOffsets[kRecordSection] + 4 + kEntryBytes * static_cast<std::size_t>(entry); }

class RecordPage : public ::testing::Test {
protected:
    void SetUp() override {
        englishLocale();
        clearToolValues();
        linkProgramFiles();
    }
    static void showPage(MainForm* f) {
        // Menu(1) opens the record page. Clicked while that page is already open, it also carries
        // the ALL entries into the channels, which the packing test uses.
        QTest::mouseClick(child<QPushButton>(f, "Menu(1)"), Qt::LeftButton);
        QApplication::processEvents();
    }
};

TEST_F(RecordPage, AllListAndSingleChannelWarningsFollowTheBudgetOfEveryModel) {
    for (int model = 12; model <= 21; ++model)
        for (std::int16_t video : {kVideoNtsc, kVideoPal}) {
            const int channels = GroupChannels(GetBudgetGroup(static_cast<std::int16_t>(model)));
            ToolRun run(line(channels, video == kVideoNtsc ? "NTSC" : "PAL", model));
            MainForm* f = run.app->mainForm();
            ASSERT_NE(f, nullptr);
            showPage(f);
            // The last channel's index, so n + 1 is the ALL entry and n is also the number of
            // channels besides the first.
            const int n = channels - 1;
            const FrameRateRow& rates = FrameRateRowOf(video);
            auto* recordChannel = child<QComboBox>(f, "Combo_RecordChannel");
            auto* fps = child<QComboBox>(f, "Combo_FPS");
            // Filled over the three resolutions and checked by one Python call per model and
            // standard, since the last packed image must hold all three stored rates.
            std::vector<std::size_t> offsets;
            std::vector<int> expected;
            for (int res = 0; res < 3; ++res) {
                SCOPED_TRACE(testing::Message() << "model " << model << " video " << video << " res " << res);
                const int budget = ModModel::GetMaxTotalFps(static_cast<std::int16_t>(model), video,
                                                            static_cast<std::int16_t>(res));
                // The resolution comes first, because both the budget and the rates offered on ALL
                // depend on it.
                QTest::mouseClick(child<QRadioButton>(f, ArrayName("Resolution", res).toLatin1()), Qt::LeftButton);
                choose(recordChannel, n + 1);
                QStringList within;
                int last = 0;
                for (int k = 0; k < kFrameRateCount; ++k)
                    if (channels * rates[static_cast<std::size_t>(k)] <= budget) {
                        // On ALL a rate counts once for each channel. With 16 channels and a
                        // budget of 240, 16 * 15 = 240 is still offered but 16 * 30 = 480 is not.
                        // The last index that fits is kept as the per-channel limit.
                        within << QString::number(rates[static_cast<std::size_t>(k)]);
                        last = k;
                    }
                EXPECT_EQ(items(fps), within);
                EXPECT_EQ(child<QLabel>(f, "Max")->text(), QString::number(budget));
                EXPECT_EQ(child<QLabel>(f, "MaxEvent")->text(), QString::number(budget));
                run.boxes.clear();
                choose(fps, last);
                EXPECT_EQ(child<QLabel>(f, "Current")->text(),
                          QString::number(channels * rates[static_cast<std::size_t>(last)]));
                EXPECT_EQ(overBudgetBoxes(run), 0) << "the ALL entry never warns";

                // Channels 2.. at the per-channel limit; channel 1 brings the
                // total as close to the budget as a rate can.
                for (int c = 1; c <= n; ++c)
                    run.state.Records.Record.Channels[static_cast<std::size_t>(c)].Fps[static_cast<std::size_t>(res)] =
                        static_cast<std::uint8_t>(last);
                // Written straight to the record before the channel is picked, so that the page
                // starts from a total without the first channel.
                run.state.Records.Record.Channels[0].Fps[static_cast<std::size_t>(res)] = 0;
                choose(recordChannel, 0);
                // A single channel is offered the full list of rates; there the budget is guarded
                // by the message and not by leaving rates out.
                EXPECT_EQ(fps->count(), kFrameRateCount);
                // What the other channels use together. For 16 channels at a rate of 15 this is 15
                // * 15 = 225, which leaves 15 of a 240 budget for the first channel.
                const int others = n * rates[static_cast<std::size_t>(last)];
                int fit = 0;
                for (int k = 0; k < kFrameRateCount; ++k)
                    if (others + rates[static_cast<std::size_t>(k)] <= budget)
                        fit = k;
                run.boxes.clear();
                choose(fps, fit);
                EXPECT_EQ(overBudgetBoxes(run), 0);
                EXPECT_EQ(child<QLabel>(f, "Current")->text(),
                          QString::number(others + rates[static_cast<std::size_t>(fit)]));
                int stored = fit;
                // If the highest rate still fits, no pick can exceed the budget and the message
                // cannot be tested.
                if (fit + 1 < kFrameRateCount) {
                    choose(fps, fit + 1);
                    EXPECT_EQ(overBudgetBoxes(run), 1) << "one step more: exactly one message";
                    // The message warns but does not refuse: the rate over the budget stays in the
                    // list, in the record and in the packed image.
                    stored = fit + 1;
                    EXPECT_EQ(fps->currentIndex(), stored) << "the choice stays selected";
                }
                EXPECT_EQ(run.state.Records.Record.Channels[0].Fps[static_cast<std::size_t>(res)], stored);
                ModDownLoad::MakeParameterImage(run.state);
                // The three rates follow the entry's first byte, one byte per resolution. What is
                // stored is the index in the list, not the rate itself.
                offsets.push_back(entryOffset(0) + 1 + static_cast<std::size_t>(res));
                expected.push_back(stored);
            }
            EXPECT_EQ(pythonBytes(run.state.Image, offsets), expected) << "model " << model;
        }
}

TEST_F(RecordPage, SixteenChannelsAtTheBudgetAndOneStepOver) {
    ToolRun run(line(16, "NTSC", 21));
    MainForm* f = run.app->mainForm();
    ASSERT_NE(f, nullptr);
    showPage(f);
    QTest::mouseClick(child<QRadioButton>(f, "Resolution(0)"), Qt::LeftButton);
    auto* recordChannel = child<QComboBox>(f, "Combo_RecordChannel");
    auto* fps = child<QComboBox>(f, "Combo_FPS");
    // Index 9 is a rate of 15, so channels 1 to 15 use 225 of the 240 and the first channel can
    // take exactly 15 more.
    for (int c = 1; c < 16; ++c)
        run.state.Records.Record.Channels[static_cast<std::size_t>(c)].Fps[0] = 9;
    choose(recordChannel, 0);
    EXPECT_EQ(child<QLabel>(f, "Max")->text(), "240");
    run.boxes.clear();
    choose(fps, 9);
    EXPECT_EQ(child<QLabel>(f, "Current")->text(), "240");
    EXPECT_EQ(overBudgetBoxes(run), 0) << "a total equal to the budget is accepted";
    // Index 10 is a rate of 30: 225 + 30 = 255, which is 15 over the budget.
    choose(fps, 10);
    EXPECT_EQ(child<QLabel>(f, "Current")->text(), "255");
    EXPECT_EQ(overBudgetBoxes(run), 1);
    EXPECT_EQ(run.state.Records.Record.Channels[0].Fps[0], 10);
    // Index 0 takes the channel out of the total.
    choose(fps, 0);
    EXPECT_EQ(child<QLabel>(f, "Current")->text(), "225");

    // On ALL: ten rates, 16 x 15 shown as 240, never a message.
    run.boxes.clear();
    choose(recordChannel, 16);
    EXPECT_EQ(items(fps), QStringList({"0", "1", "2", "3", "4", "5", "6", "8", "10", "15"}));
    choose(fps, 9);
    EXPECT_EQ(child<QLabel>(f, "Current")->text(), "240");
    // Going to another page applies the ALL entry to the channels. That step must not bring up the
    // message either.
    QTest::mouseClick(child<QPushButton>(f, "Menu(2)"), Qt::LeftButton);
    EXPECT_EQ(overBudgetBoxes(run), 0);
}

TEST_F(RecordPage, EventControlsFollowTheModeAndStoredValuesOutsideTheListsStay) {
    ToolRun run(line(8, "NTSC", 16));
    MainForm* f = run.app->mainForm();
    ASSERT_NE(f, nullptr);
    showPage(f);
    auto* mode = child<QComboBox>(f, "Combo_RecordMode");
    QWidget* contEvent = child(f, "ContEventRecordSetup");
    choose(mode, kRecordContEvent);
    EXPECT_TRUE(contEvent->isVisible());
    choose(mode, kRecordMotion);
    EXPECT_FALSE(contEvent->isVisible());

    // A file of another model: a channel selection and rates past the lists.
    auto& rec = run.state.Records.Record;
    // Written to the records behind the controls, as opening a file would do. 40 and 99 are past
    // the ends of the lists.
    rec.Channels[0].Fps[rec.Resolution] = 40;
    rec.Channels[0].Quality = 99;
    rec.RecordChannel = 200;
    // Showing the page must not push the stored values into the range of the lists.
    f->ShowRecordSetup();
    EXPECT_EQ(rec.RecordChannel, 200) << "a selection the list does not hold stays stored";
    choose(child<QComboBox>(f, "Combo_RecordChannel"), 0);
    EXPECT_EQ(rec.Channels[0].Fps[rec.Resolution], 40);
    EXPECT_EQ(rec.Channels[0].Quality, 99);
    // Qt answers an index outside the list with no selection, -1. The stored 40 must not be
    // replaced by it.
    EXPECT_EQ(child<QComboBox>(f, "Combo_FPS")->currentIndex(), -1);

    // A resolution no button has: the ALL entry's other fields reach every
    // channel, and no rate is read or written past its three resolutions.
    choose(child<QComboBox>(f, "Combo_RecordChannel"), 8);
    // Set after ALL, entry 8, has been picked and before the page is left, so the invalid
    // resolution is in force when the entry is applied. The rate arrays have room for indexes 0 to
    // 2.
    rec.Resolution = 7;
    rec.Channels[8].Quality = 1;
    rec.Channels[8].RecordMode = kRecordMotion;
    // A copy, not a reference, since leaving the page changes the channels it is compared with.
    const auto before = rec.Channels;
    QTest::mouseClick(child<QPushButton>(f, "Menu(2)"), Qt::LeftButton);
    for (std::size_t c = 0; c < 8; ++c) {
        EXPECT_EQ(rec.Channels[c].Quality, 1);
        EXPECT_EQ(rec.Channels[c].RecordMode, kRecordMotion);
        EXPECT_EQ(rec.Channels[c].Fps, before[c].Fps);
        EXPECT_EQ(rec.Channels[c].EventFps, before[c].EventFps);
    }
}

TEST_F(RecordPage, ApplyAllChannelCarriesTheAllEntriesIntoThePackedImage) {
    ToolRun run(line(16, "NTSC", 21));
    MainForm* f = run.app->mainForm();
    ASSERT_NE(f, nullptr);
    showPage(f);
    const int n = 15;
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937 rng(59);
    auto& rec = run.state.Records.Record;
    auto& net = run.state.Records.Network;
    auto& ev = run.state.Records.Event;
    // The upper limit for the random rate indexes, taken at resolution 1, where ALL is applied
    // below. The remainder by maxAll + 1 gives 0 to maxAll.
    const int maxAll = ModModel::GetMaxFpsIndex(21, kVideoNtsc, 1);
    // The loop includes the ALL entry behind the channels. Because the entries get different
    // contents, a later copy of ALL can be recognized.
    for (auto& e : rec.Channels) {
        e.Quality = static_cast<std::uint8_t>(rng() % 3);
        e.EventQuality = static_cast<std::uint8_t>(rng() % 3);
        for (int r = 0; r < 3; ++r) {
            e.Fps[static_cast<std::size_t>(r)] = static_cast<std::uint8_t>(rng() % (maxAll + 1));
            e.EventFps[static_cast<std::size_t>(r)] = static_cast<std::uint8_t>(rng() % (maxAll + 1));
        }
        e.RecordMode = static_cast<std::uint8_t>(rng() % 6);
        for (auto& b : e.Schedule)
            b = static_cast<std::uint8_t>(rng() % 6);
    }
    for (auto& d : net.Dual)
        for (auto& b : d.DualFps)
            b = static_cast<std::uint8_t>(rng() % 4);
    for (auto& b : net.JpegFps)
        b = static_cast<std::uint8_t>(rng() % 11);
    for (auto& b : ev.SensorAlarmOutput)
        b = static_cast<std::uint8_t>(rng() % 2);
    for (auto& b : ev.MotionAlarmOutput)
        b = static_cast<std::uint8_t>(rng() % 2);

    // Every list on a single channel: the image stays byte for byte.
    for (const char* name : {"Combo_RecordChannel", "Combo_DualRecordChannel", "Combo_Jpeg_FPS_CH",
                             "Combo_AlarmSensor", "Combo_AlarmMotion"})
        choose(child<QComboBox>(f, name), 2);
    ModDownLoad::MakeParameterImage(run.state);
    const ParameterImage untouched = run.state.Image;
    // The same click that later applies ALL. With single channels selected it must leave the image
    // as it was.
    showPage(f);
    ModDownLoad::MakeParameterImage(run.state);
    EXPECT_TRUE(run.state.Image == untouched);

    // ALL at resolution 1.
    QTest::mouseClick(child<QRadioButton>(f, "Resolution(1)"), Qt::LeftButton);
    choose(child<QComboBox>(f, "Combo_RecordChannel"), n + 1);
    ModDownLoad::MakeParameterImage(run.state);
    // Packed with ALL selected but not yet applied, so the difference from the next image is the
    // work of that one click.
    const ParameterImage before = run.state.Image;
    showPage(f);
    ModDownLoad::MakeParameterImage(run.state);
    const ParameterImage after = run.state.Image;
    std::vector<std::size_t> offsets;
    for (int e = 0; e <= n + 1; ++e)
        for (std::size_t k = 0; k < kEntryBytes; ++k)
            offsets.push_back(entryOffset(e) + k);
    const std::vector<int> got = pythonBytes(after, offsets);
    ASSERT_EQ(got.size(), offsets.size());
    // The bytes of entries 0 to 16 lie end to end in got, so byte k of entry e is at e * 177 + k.
    auto at = [&](int e, std::size_t k) { return got[static_cast<std::size_t>(e) * kEntryBytes + k]; };
    for (int e = 0; e <= n; ++e)
        for (std::size_t k = 0; k < kEntryBytes; ++k) {
            // The rates sit in bytes 1 to 3 and 5 to 7, and resolution 1 uses 2 and 6. The
            // neighbours 1, 3, 5 and 7 belong to the other resolutions and must keep each
            // channel's own value. The remaining bytes are copied from ALL.
            const bool otherResolution = k == 1 || k == 3 || k == 5 || k == 7;
            if (otherResolution)
                EXPECT_EQ(at(e, k), before[entryOffset(e) + k]) << "entry " << e << " byte " << k;
            else
                EXPECT_EQ(at(e, k), at(n + 1, k)) << "entry " << e << " byte " << k;
        }
    // Nothing outside the record entries 0..n changed.
    for (std::size_t i = 0; i < kImageSize; ++i) {
        // The upper limit is the start of the ALL entry, so ALL itself is among the bytes that
        // must not change.
        if (i < entryOffset(0) || i >= entryOffset(n + 1)) {
            ASSERT_EQ(after[i], before[i]) << "image byte " << i;
        }
    }

    // The other four lists on their ALL entries.
    for (const char* name : {"Combo_DualRecordChannel", "Combo_Jpeg_FPS_CH", "Combo_AlarmSensor", "Combo_AlarmMotion"})
        choose(child<QComboBox>(f, name), n + 1);
    const DualCodecChannel dualAll = net.Dual[static_cast<std::size_t>(n + 1)];
    // Copied before the click, because net refers to the live records and the old rates are needed
    // for the comparison.
    const auto dualBefore = net.Dual;
    showPage(f);
    for (int c = 0; c <= n; ++c) {
        const auto u = static_cast<std::size_t>(c);
        EXPECT_EQ(net.JpegFps[u], net.JpegFps[static_cast<std::size_t>(n + 1)]);
        EXPECT_EQ(ev.SensorAlarmOutput[u], ev.SensorAlarmOutput[static_cast<std::size_t>(n + 1)]);
        EXPECT_EQ(ev.MotionAlarmOutput[u], ev.MotionAlarmOutput[static_cast<std::size_t>(n + 1)]);
        EXPECT_EQ(net.Dual[u].DualQuality, dualAll.DualQuality);
        const std::size_t r = net.DualResolution;
        // Only the rate at the current dual resolution comes from ALL; the other two must still be
        // the channel's own. With resolution 0, for instance, indexes 1 and 2 stay.
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(net.Dual[u].DualFps[k], k == r ? dualAll.DualFps[k] : dualBefore[u].DualFps[k]);
    }
}

TEST_F(RecordPage, JpegListFollowsTheVideoTypeAlsoOnAll) {
    ToolRun run(line(4, "NTSC", 12));
    MainForm* f = run.app->mainForm();
    ASSERT_NE(f, nullptr);
    showPage(f);
    QStringList pal;
    // Row 1 of the table is the PAL row.
    for (std::int16_t r : FrameRateTable[1])
        pal << QString::number(r);
    // Settings shown again in PAL while the record list stands on ALL, as a
    // read from the recorder shows them.
    auto* recordChannel = child<QComboBox>(f, "Combo_RecordChannel");
    choose(recordChannel, 4);
    run.state.CurrentVideoType = kVideoPal;
    run.state.Records.Record.RecordChannel = 4;
    // The lists are filled for the new standard first, then the stored values are selected in
    // them. The record list must stand on ALL again after its items have been replaced.
    f->FillComboList();
    f->CtrlValueSetting();
    EXPECT_EQ(recordChannel->currentIndex(), 4);
    EXPECT_EQ(items(child<QComboBox>(f, "Combo_Jpeg_FPS")), pal);

    // File > Open of a PAL file while the tool stands in NTSC on ALL.
    const std::string path = vxtest::sandbox().root + "/pal.qm4";
    // The same path answers both the save and the open dialog, so Open reads the file that Save
    // wrote.
    run.boxes.onPrompt([&](vx::dialogs::Request& r) {
        r.values.assign(1, QString::fromStdString(path));
        return vx::IDOK;
    });
    // Saved while the state is still PAL, which puts the standard into the file. The tool is then
    // set back to NTSC, so that PAL after Open can only come from the file.
    f->actionNamed("Menu_Save")->trigger();
    run.state.CurrentVideoType = kVideoNtsc;
    f->FillComboList();
    f->CtrlValueSetting();
    choose(recordChannel, 4);
    f->actionNamed("Menu_Open")->trigger();
    EXPECT_EQ(run.state.CurrentVideoType, kVideoPal);
    EXPECT_EQ(items(child<QComboBox>(f, "Combo_Jpeg_FPS")), pal);

    // Screenshots of the page on a channel and on ALL.
    choose(recordChannel, 0);
    EXPECT_TRUE(f->grab().save(QString::fromStdString(vxtest::outputPath("setuptool_record_channel.png"))));
    choose(recordChannel, 4);
    EXPECT_TRUE(f->grab().save(QString::fromStdString(vxtest::outputPath("setuptool_record_all.png"))));
}

} // namespace
